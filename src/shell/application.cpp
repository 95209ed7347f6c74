#include "ui/application.h"

#include <utility>

namespace ui {
namespace {

std::atomic<Application*> g_running{nullptr};

constexpr std::string_view kProductName = "Ventaro Desktop";

}  // namespace

Application* GetApplication() { return g_running.load(); }

Application::Application() {
  Application* none = nullptr;
  g_running.compare_exchange_strong(none, this);
}

Application::~Application() {
  Application* self = this;
  g_running.compare_exchange_strong(self, nullptr);
}

void Application::AttachHost(Host* host) {
  {
    std::lock_guard lock(_hostLock);
    _host = host;
  }
  // An exit asked for before the GUI side was there is honoured once it is.
  if (host && _exitRequested.load()) RunOnGui([](Host& h) { h.LeaveMainLoop(); });
}

void Application::RunOnGui(std::function<void(Host&)> call) {
  std::unique_lock lock(_hostLock);
  if (!_host) return;
  if (_host->IsGuiThread()) {
    Host& host = *_host;
    lock.unlock();
    call(host);
    return;
  }
  // The queued call looks the host up again: it may have gone by the time
  // the GUI thread runs it.
  _host->Post([this, call = std::move(call)] {
    Host* host;
    {
      std::lock_guard inner(_hostLock);
      host = _host;
    }
    if (host) call(*host);
  });
}

std::string Application::FormatTooltip(std::string_view status) {
  std::string text(kProductName);
  text += ' ';
  text += status;
  return text;
}

std::string Application::FormatTitle(std::string_view status) {
  std::string text(kProductName);
  text.append(23, ' ');
  text += status;
  return text;
}

void Application::SetStatus(std::string_view text) {
  RunOnGui([tooltip = FormatTooltip(text), title = FormatTitle(text)](Host& host) {
    host.ShowStatus(tooltip, title);
  });
}

void Application::ExitMainLoop() {
  _exitRequested.store(true);
  RunOnGui([](Host& host) { host.LeaveMainLoop(); });
}

}  // namespace ui
