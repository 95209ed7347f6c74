// A console host of the session layer for the end-to-end tests of the
// session: the listening control, the call-backs and the services under a
// plain main loop instead of the desktop shell. Ports come from
// VNT_TEST_PORTS ("first-last"), so the spare instance it starts (itself,
// with --restarted) takes over the same range. Exits with the application's
// exit code (-99 for a restart).
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/protocol.h"
#include "rur/listening.h"
#include "rur/status.h"
#include "ui/application.h"
#include "util/log.h"

namespace {

// Stands in for the desktop shell: posted calls queue up and are run by Run on the thread that
// built the host.
class LoopHost : public ui::Application::Host {
 public:
  bool IsGuiThread() const override { return std::this_thread::get_id() == _thread; }
  // After Run has ended, Post returns false so calls do not pile up with nothing left to run them.
  bool Post(std::function<void()> call) override {
    std::lock_guard guard(_lock);
    if (_ended) return false;
    _calls.push_back(std::move(call));
    _signal.notify_one();
    return true;
  }
  void ShowStatus(const std::string& tooltip, const std::string&) override {
    std::fprintf(stderr, "status: %s\n", tooltip.c_str());
  }
  void ShowStatusField(const std::string&) override {}
  void LeaveMainLoop() override { _leave = true; }

  // _leave is checked only between calls, so the call that asks to leave is the last one run.
  void Run() {
    while (!_leave) {
      std::function<void()> call;
      {
        std::unique_lock guard(_lock);
        // Blocks until a call is queued, so an idle host uses no CPU.
        _signal.wait(guard, [&] { return !_calls.empty(); });
        call = std::move(_calls.front());
        _calls.pop_front();
      }
      call();
    }
    std::lock_guard guard(_lock);
    _ended = true;
  }

 private:
  // The GUI thread is fixed at construction, so the host must be built on the thread that later
  // calls Run.
  std::thread::id _thread = std::this_thread::get_id();
  std::mutex _lock;
  std::condition_variable _signal;
  std::deque<std::function<void()>> _calls;
  bool _leave = false;
  bool _ended = false;
};

// readlink does not NUL-terminate its result, so the string takes length n; an empty path means
// the call failed.
std::string OwnPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const char* ports = std::getenv("VNT_TEST_PORTS");
  unsigned first = 0, last = 0;
  if (!ports || std::sscanf(ports, "%u-%u", &first, &last) != 2) {
    std::fprintf(stderr, "VNT_TEST_PORTS=first-last is required\n");
    return 2;
  }
  // --stopall and --killall send to every port in the range and exit with 0 without listening.
  // --killall passes true.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--stopall" || arg == "--killall") {
      rurSendToPorts(static_cast<uint16_t>(first), static_cast<uint16_t>(last), arg == "--killall");
      return 0;
    }
  }
  if (const char* level = std::getenv("VNT_TEST_LOG_LEVEL")) util::SetLogLevel(std::atoi(level));
  // Every record is prefixed with the process id, because a restarted spare instance writes to the
  // same stderr.
  util::SetLogSink([](const util::LogRecord& record) {
    std::fprintf(stderr, "[%d] %d %.*s\n", static_cast<int>(getpid()), record.level,
                 static_cast<int>(record.message.size()), record.message.data());
  });

  rurSetStatusSink([](const std::string& text) { std::fprintf(stderr, "status bar: %s\n", text.c_str()); });
  ui::Application app;
  app.SetInstalledPath(OwnPath());
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--lognetop") app.SetLogNetOp(true);
  LoopHost host;
  app.AttachHost(&host);
  rurRegisterServices();
  if (!rurStartListening("127.0.0.1", static_cast<uint16_t>(first), static_cast<uint16_t>(last))) {
    // The host is local and is destroyed before app, so it is detached before either return,
    // leaving app with no pointer to it.
    app.AttachHost(nullptr);
    return 255;
  }
  std::fprintf(stderr, "listening %u\n", rurListeningPort());
  host.Run();
  app.AttachHost(nullptr);
  rurStopListening();
  return app.GetExitCode();
}
