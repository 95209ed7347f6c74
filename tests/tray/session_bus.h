// A private D-Bus session bus for one test: its own configuration (no
// service activation, so nothing of the machine starts on it), a socket in
// the test's folder, stopped by its pid.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"
#include "xvfb.h"

namespace traytest {

class SessionBus {
 public:
  explicit SessionBus(const std::string& folder) {
    const std::string config = folder + "/bus.conf";
    shelltest::WriteFile(config,
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig>\n"
                         "  <type>session</type>\n"
                         "  <listen>unix:path=" + folder + "/bus</listen>\n"
                         "  <policy context=\"default\">\n"
                         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                         "    <allow eavesdrop=\"true\"/>\n"
                         "    <allow own=\"*\"/>\n"
                         "  </policy>\n"
                         "</busconfig>\n");
    int fds[2];
    if (::pipe(fds) != 0) return;
    _pid = shelltest::Spawn({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config, "--print-address=3"},
                            {}, fds[1], true);  // it warns that it cannot raise its file limit
    ::close(fds[1]);
    char c;
    while (_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') _address += c;
    ::close(fds[0]);
  }
  ~SessionBus() {
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      ::waitpid(_pid, nullptr, 0);
    }
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The bus address, empty when the daemon did not start.
  const std::string& address() const { return _address; }

 private:
  pid_t _pid = -1;
  std::string _address;
};

}  // namespace traytest
