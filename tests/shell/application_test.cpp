#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <string>
#include <thread>

#include "ui/application.h"

namespace ui {
namespace {

// A GUI side whose "GUI thread" is the test's thread: posted calls wait in a
// queue until the test runs them.
class TestHost : public Application::Host {
 public:
  bool IsGuiThread() const override { return std::this_thread::get_id() == _gui; }
  bool Post(std::function<void()> call) override {
    std::lock_guard lock(_lock);
    if (_closed) return false;
    _queue.push_back(std::move(call));
    _posted.notify_all();
    return true;
  }
  void ShowStatus(const std::string& tooltip, const std::string& title) override {
    EXPECT_TRUE(IsGuiThread());
    _tooltip = tooltip;
    _title = title;
  }
  void ShowStatusField(const std::string& text) override { _field = text; }
  void LeaveMainLoop() override {
    EXPECT_TRUE(IsGuiThread());
    ++_leaves;
    _exitCodeSeen = GetApplication()->GetExitCode();
  }

  // Runs queued calls, waiting up to `count` of them to arrive.
  void RunQueued(size_t count) {
    for (size_t done = 0; done < count; ++done) {
      std::function<void()> call;
      {
        std::unique_lock lock(_lock);
        _posted.wait(lock, [&] { return !_queue.empty(); });
        call = std::move(_queue.front());
        _queue.pop_front();
      }
      call();
    }
  }
  size_t Queued() {
    std::lock_guard lock(_lock);
    return _queue.size();
  }
  void Close() {
    std::lock_guard lock(_lock);
    _closed = true;
    _queue.clear();
  }

  std::string _tooltip, _title, _field;
  int _leaves = 0;
  int32_t _exitCodeSeen = 1;

 private:
  std::thread::id _gui = std::this_thread::get_id();
  std::mutex _lock;
  std::condition_variable _posted;
  std::deque<std::function<void()>> _queue;
  bool _closed = false;
};

TEST(ApplicationTest, IsTheRunningApplicationWhileItLives) {
  EXPECT_EQ(GetApplication(), nullptr);
  {
    Application app;
    EXPECT_EQ(GetApplication(), &app);
    Application second;
    EXPECT_EQ(GetApplication(), &app);
  }
  EXPECT_EQ(GetApplication(), nullptr);
}

TEST(ApplicationTest, StatusFromAWorkerChangesOnlyWhenTheGuiRunsIt) {
  Application app;
  TestHost host;
  app.AttachHost(&host);
  std::thread([&] {
    app.SetStatus("Status: Waiting for alias");
    app.SetStatusField("[ws] 127.0.0.1:8081 (1)");
  }).join();
  EXPECT_EQ(host._tooltip, "");
  host.RunQueued(2);
  EXPECT_EQ(host._tooltip, "Ventaro Desktop Status: Waiting for alias");
  EXPECT_EQ(host._title, "Ventaro Desktop                       Status: Waiting for alias");
  EXPECT_EQ(host._field, "[ws] 127.0.0.1:8081 (1)");

  app.SetStatus("Status: Listening");  // on the GUI thread: at once
  EXPECT_EQ(host._tooltip, "Ventaro Desktop Status: Listening");
  app.AttachHost(nullptr);
}

TEST(ApplicationTest, StatusChangesFasterThanTheGuiCoalesce) {
  Application app;
  TestHost host;
  app.AttachHost(&host);
  std::thread([&] {
    for (int i = 1; i <= 1000; ++i) {
      app.SetStatusField("[ws] 127.0.0.1:8081 (" + std::to_string(i) + ")");
      app.SetStatus("Status: " + std::to_string(i));
    }
  }).join();
  EXPECT_EQ(host.Queued(), 2u);  // one waiting call per text, not one per change
  host.RunQueued(2);
  EXPECT_EQ(host._field, "[ws] 127.0.0.1:8081 (1000)");
  EXPECT_EQ(host._tooltip, "Ventaro Desktop Status: 1000");

  // Once shown, the next change queues again.
  std::thread([&] { app.SetStatusField("[ws] 127.0.0.1:8081 (0)"); }).join();
  EXPECT_EQ(host.Queued(), 1u);
  host.RunQueued(1);
  EXPECT_EQ(host._field, "[ws] 127.0.0.1:8081 (0)");

  // A host that takes nothing more (closing) leaves nothing waiting: after a
  // new host is attached, changes show again.
  host.Close();
  std::thread([&] { app.SetStatusField("lost"); }).join();
  TestHost next;
  app.AttachHost(&next);
  std::thread([&] { app.SetStatusField("[ws] 127.0.0.1:8082 (1)"); }).join();
  EXPECT_EQ(next.Queued(), 1u);
  app.AttachHost(nullptr);
}

TEST(ApplicationTest, ExitCodeTravelsWithTheRequestToLeave) {
  Application app;
  TestHost host;
  app.AttachHost(&host);
  std::thread([&] {
    app.SetExitCode(kExitRelaunch);
    app.ExitMainLoop();
  }).join();
  EXPECT_EQ(host._leaves, 0);
  host.RunQueued(1);
  EXPECT_EQ(host._leaves, 1);
  EXPECT_EQ(host._exitCodeSeen, kExitRelaunch);
  app.AttachHost(nullptr);
}

TEST(ApplicationTest, ExitAskedBeforeTheGuiIsThereIsKept) {
  Application app;
  std::thread([&] { app.ExitMainLoop(); }).join();
  TestHost host;
  app.AttachHost(&host);
  EXPECT_EQ(host._leaves, 1);  // attached on the GUI thread: runs at once
  app.AttachHost(nullptr);
}

TEST(ApplicationTest, WaitingCallsRunOnTheGuiOrGiveUpWhenItGoes) {
  Application app;
  TestHost host;
  app.AttachHost(&host);

  std::thread::id ranOn;
  auto answered = std::async(std::launch::async, [&] {
    return app.RunOnGuiAndWait([&] { ranOn = std::this_thread::get_id(); });
  });
  host.RunQueued(1);
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  // The main loop ends while a worker waits: the worker is released with
  // false and its call never runs.
  bool ran = false;
  auto pending = std::async(std::launch::async, [&] { return app.RunOnGuiAndWait([&] { ran = true; }); });
  while (host.Queued() == 0) std::this_thread::yield();
  app.AttachHost(nullptr);
  EXPECT_FALSE(pending.get());
  host.RunQueued(1);  // a queued call that still arrives does nothing
  EXPECT_FALSE(ran);
  EXPECT_FALSE(app.RunOnGuiAndWait([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(ApplicationTest, CallsWaitedForDoNotRunOnceTheEndIsAsked) {
  Application app;
  TestHost host;
  app.AttachHost(&host);

  // A worker's call (a dialog) waits in the GUI thread's queue when the client
  // goes and the end is asked: it does not run, for its loop would keep the
  // main loop from ending with nobody left to answer it.
  bool ran = false;
  auto queued = std::async(std::launch::async, [&] { return app.RunOnGuiAndWait([&] { ran = true; }); });
  while (host.Queued() == 0) std::this_thread::yield();
  std::thread([&] { app.ExitMainLoop(); }).join();
  host.RunQueued(2);  // the call, then the request to leave
  EXPECT_FALSE(queued.get());
  EXPECT_FALSE(ran);
  EXPECT_EQ(host._leaves, 1);

  // Asked after the end was: the same answer.
  auto later = std::async(std::launch::async, [&] { return app.RunOnGuiAndWait([&] { ran = true; }); });
  while (later.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    if (host.Queued()) host.RunQueued(1);
  EXPECT_FALSE(later.get());
  EXPECT_FALSE(ran);
  app.AttachHost(nullptr);
}

}  // namespace
}  // namespace ui
