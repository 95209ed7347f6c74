/*
 * Implements the Windows print and page-setup dialog entry points. A null structure fails at once.
 * A return-defaults flag builds new global blocks of the default printer's settings through the
 * spooler layer, and every other call goes to the provider installed by rurSetPrintDialogProvider.
 * The provider pointer is copied under a lock and called after the lock is released, so a dialog
 * waiting for the user never holds it, and a provider replaced meanwhile stays alive until its
 * call returns.
 */
#include "platform/dialogs/printdlg.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/gdi/globalmem.h"
#include "platform/spooler/printersettings.h"
#include "platform/winerror.h"

namespace win {

namespace {

std::mutex g_providerLock;
std::shared_ptr<PrintDialogProvider> g_provider;

std::shared_ptr<PrintDialogProvider> Provider() {
  std::lock_guard<std::mutex> guard(g_providerLock);
  // Setting the error here lets every caller return plain FALSE or E_FAIL while the last error
  // still says why.
  if (!g_provider) SetLastError(ERROR_NOT_SUPPORTED);
  return g_provider;
}

// The "return defaults" form: the default printer's pair, no window.
bool ReturnDefaults(HGLOBAL& devNames, HGLOBAL& devMode) { return rurAllocPrinterSettings(nullptr, devNames, devMode); }

}  // namespace

std::shared_ptr<PrintDialogProvider> rurSetPrintDialogProvider(std::shared_ptr<PrintDialogProvider> provider) {
  std::lock_guard<std::mutex> guard(g_providerLock);
  std::swap(g_provider, provider);
  return provider;
}

HGLOBAL rurGlobalCopy(const void* bytes, size_t size) {
  // GHND gives a movable, zero-filled block; the copy is written through a lock and the block is
  // left unlocked for the caller.
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) return 0;
  void* at = GlobalLock(block);
  if (!at) {
    GlobalFree(block);
    return 0;
  }
  std::memcpy(at, bytes, size);
  GlobalUnlock(block);
  return block;
}

bool rurAllocPrinterSettings(const WCHAR* printer, HGLOBAL& devNames, HGLOBAL& devMode) {
  PrinterSettings settings;
  if (!rurGetPrinterSettings(printer ? std::u16string_view(printer) : std::u16string_view(), settings)) return false;
  return rurAllocSettingsBlocks(settings, devNames, devMode);
}

// The outputs are written only after both blocks exist, so on failure the caller's handles keep
// their old values and a half-made pair never leaks.
bool rurAllocSettingsBlocks(const PrinterSettings& settings, HGLOBAL& devNames, HGLOBAL& devMode) {
  HGLOBAL names = rurGlobalCopy(settings.devNames.data(), settings.devNames.size());
  HGLOBAL mode = names ? rurGlobalCopy(&settings.devMode, sizeof settings.devMode) : 0;
  if (!mode) {
    if (names) GlobalFree(names);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  devNames = names;
  devMode = mode;
  return true;
}

BOOL PageSetupDlgW(PAGESETUPDLGW* dialog) {
  if (!dialog) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The defaults form replaces the handles with new blocks; the ones the structure held before are
  // not freed here.
  if (dialog->Flags & PSD_RETURNDEFAULT) return ReturnDefaults(dialog->hDevNames, dialog->hDevMode);
  auto provider = Provider();
  return provider ? provider->PageSetup(*dialog) : FALSE;
}

BOOL PrintDlgW(PRINTDLGW* dialog) {
  if (!dialog) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dialog->Flags & PD_RETURNDEFAULT) return ReturnDefaults(dialog->hDevNames, dialog->hDevMode);
  auto provider = Provider();
  return provider ? provider->Print(*dialog) : FALSE;
}

HRESULT PrintDlgExW(PRINTDLGEXW* dialog) {
  if (!dialog) return E_INVALIDARG;
  // Checked before the owner test, so the defaults form works without a window; PD_RESULT_APPLY
  // then reports the filled settings.
  if (dialog->Flags & PD_RETURNDEFAULT) {
    if (!ReturnDefaults(dialog->hDevNames, dialog->hDevMode)) return E_FAIL;
    dialog->dwResultAction = PD_RESULT_APPLY;
    return S_OK;
  }
  // As on Windows, the dialog needs an owner window.
  if (!dialog->hwndOwner) return E_HANDLE;
  auto provider = Provider();
  return provider ? provider->PrintEx(*dialog) : E_FAIL;
}

}  // namespace win
