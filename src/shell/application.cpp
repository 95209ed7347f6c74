#include "ui/application.h"

#include <memory>
#include <utility>

#include "shell/autostart.h"
#include "shell/relaunch.h"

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
    _guiGone = host == nullptr;
    ++_attachCount;
  }
  {
    // Calls queued for the previous host may never run: nothing waits now.
    std::lock_guard lock(_statusLock);
    _status.queued = false;
    _statusField.queued = false;
  }
  // Waiters give up once the GUI is gone.
  _guiChanged.notify_all();
  // An exit asked for before the GUI side was there is honoured once it is.
  if (host && _exitRequested.load()) RunOnGui([](Host& h) { h.LeaveMainLoop(); });
}

bool Application::RunOnGui(std::function<void(Host&)> call) {
  std::unique_lock lock(_hostLock);
  if (!_host) return false;
  if (_host->IsGuiThread()) {
    Host& host = *_host;
    lock.unlock();
    call(host);
    return true;
  }
  // The queued call looks the host up again: it may have gone by the time
  // the GUI thread runs it.
  return _host->Post([this, call = std::move(call)] {
    Host* host;
    {
      std::lock_guard inner(_hostLock);
      host = _host;
    }
    if (host) call(*host);
  });
}

void Application::ShowNewest(PendingText& pending, std::string text, void (*show)(Host&, const std::string&)) {
  {
    std::lock_guard lock(_statusLock);
    pending.text = std::move(text);
    if (pending.queued) return;  // the call waiting shows this text
    pending.queued = true;
  }
  const bool runs = RunOnGui([this, &pending, show](Host& host) {
    std::string newest;
    {
      std::lock_guard lock(_statusLock);
      newest = std::move(pending.text);
      pending.queued = false;
    }
    show(host, newest);
  });
  if (!runs) {
    std::lock_guard lock(_statusLock);
    pending.queued = false;
  }
}

bool Application::RunOnGuiAndWait(const std::function<void()>& call) {
  std::unique_lock lock(_hostLock);
  if (!_host) return false;
  if (_host->IsGuiThread()) {
    lock.unlock();
    call();
    return true;
  }
  // Once the main loop's end is asked, a call waited for no longer runs: a
  // dialog shown then would run a loop of its own that nothing ends any more,
  // and the program would stay until someone answered it.
  if (_exitRequested.load()) return false;
  enum class State { kWaiting, kRan, kDropped };
  auto state = std::make_shared<State>(State::kWaiting);
  // The call runs only while the host it was posted to is attached, and the
  // waiter waits for it or for that host to go, so `call` never runs after
  // its caller returned. Hosts attach and detach on the GUI thread, where
  // this check and the call run.
  const uint64_t attached = _attachCount;
  const bool posted = _host->Post([this, state, &call, attached] {
    {
      std::lock_guard inner(_hostLock);
      if (_guiGone || _attachCount != attached) return;
      // The end was asked while the call waited in the GUI thread's queue.
      if (_exitRequested.load()) *state = State::kDropped;
    }
    if (*state == State::kWaiting) {
      call();
      std::lock_guard inner(_hostLock);
      *state = State::kRan;
    }
    _guiChanged.notify_all();
  });
  if (!posted) return false;
  _guiChanged.wait(lock, [&] { return *state != State::kWaiting || _attachCount != attached; });
  return *state == State::kRan;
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
  ShowNewest(_status, std::string(text),
             [](Host& host, const std::string& status) { host.ShowStatus(FormatTooltip(status), FormatTitle(status)); });
}

void Application::SetStatusField(std::string_view text) {
  ShowNewest(_statusField, std::string(text), [](Host& host, const std::string& field) { host.ShowStatusField(field); });
}

void Application::ExitMainLoop() {
  _exitRequested.store(true);
  RunOnGui([](Host& host) { host.LeaveMainLoop(); });
}

int Application::Relaunch(const std::string& installedPath, unsigned seconds) const {
  return RelaunchFromCopy(installedPath, seconds, _logNetOp);
}

bool Application::SetAutorun(bool enable) {
  const Application* app = GetApplication();
  auto runKey = OpenRunKey();
  return runKey && ui::SetAutorun(*runKey, enable, app ? app->GetInstalledPath() : std::string());
}

bool Application::IsAutorunEnabled() {
  auto runKey = OpenRunKey();
  return runKey && ui::IsAutorunEnabled(*runKey);
}

}  // namespace ui
