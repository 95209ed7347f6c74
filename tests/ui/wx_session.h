// The toolkit on a private X server for the GUI tests of one process, and
// the GUI side of ui::Application as the program has it. Include after the
// platform's headers (the toolkit defines TRUE and FALSE as macros).
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ui/application.h"
#include "xvfb.h"

namespace shelltest {

// Started in SetUpTestSuite, ended in TearDownTestSuite.
class WxSession {
 public:
  // False when the X server or the toolkit did not start.
  static bool Start() {
    s_xvfb = new Xvfb;
    if (s_xvfb->display().empty()) return false;
    ::setenv("DISPLAY", (":" + s_xvfb->display()).c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return false;
    s_loop = new wxEventLoop;
    wxEventLoopBase::SetActive(s_loop);
    return true;
  }
  static void End() {
    wxEntryCleanup();
    delete s_xvfb;
    s_xvfb = nullptr;
  }
  static wxEventLoop* Loop() { return s_loop; }

 private:
  static inline Xvfb* s_xvfb = nullptr;
  static inline wxEventLoop* s_loop = nullptr;
};

// Calls from other threads are queued to the toolkit's main loop.
class QueueingHost : public ui::Application::Host {
 public:
  bool IsGuiThread() const override { return wxThread::IsMain(); }
  bool Post(std::function<void()> call) override {
    wxTheApp->CallAfter(std::move(call));
    return true;
  }
  void ShowStatus(const std::string&, const std::string&) override {}
  void LeaveMainLoop() override {}
};

}  // namespace shelltest
