// A private D-Bus session bus for one test: its own configuration (no
// service activation, so nothing of the machine starts on it), a socket in
// the test's folder, stopped by its pid. Ready once constructed: the daemon
// accepts connections at its address.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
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
    if (_address.empty()) {
      std::cerr << "session bus: dbus-daemon printed no address (it did not start)\n";
      return;
    }
    // The daemon prints its address once it listens: a connection proves it.
    if (!Accepts()) {
      std::cerr << "session bus: " << _address << " does not accept connections\n";
      _address.clear();
    }
  }
  ~SessionBus() {
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      ::waitpid(_pid, nullptr, 0);
    }
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The bus address, empty when the daemon did not start or accept.
  const std::string& address() const { return _address; }

 private:
  bool Accepts() const {
    const std::string prefix = "unix:path=";
    if (!_address.starts_with(prefix)) return false;
    const std::string path = _address.substr(prefix.size(), _address.find(',') - prefix.size());
    sockaddr_un where{};
    if (path.size() >= sizeof where.sun_path) return false;
    where.sun_family = AF_UNIX;
    path.copy(where.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    if (fd >= 0) ::close(fd);
    return accepted;
  }

  pid_t _pid = -1;
  std::string _address;
};

}  // namespace traytest
