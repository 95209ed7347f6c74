#include "platform/dialogs/printdialogs.h"

#include <mutex>

namespace win {

namespace {

std::mutex g_lock;
std::shared_ptr<PrintDialogProvider> g_provider;

}  // namespace

std::shared_ptr<PrintDialogProvider> SetPrintDialogProvider(std::shared_ptr<PrintDialogProvider> provider) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::swap(g_provider, provider);
  return provider;
}

PrintDialogResult rurShowPrintDialog(const PrintDialogRequest& request, PrintDialogAnswer& answer) {
  std::shared_ptr<PrintDialogProvider> provider;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    provider = g_provider;
  }
  // The provider is called without the lock: it waits for the user.
  return provider ? provider->Ask(request, answer) : PrintDialogResult::kFailed;
}

}  // namespace win
