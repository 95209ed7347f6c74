// Keeps SIGPIPE from ending the process while the calling thread writes to a
// socket it cannot pass MSG_NOSIGNAL to (TLS writes go through the TLS
// library's own write()). The signal is blocked for the scope and a SIGPIPE
// raised meanwhile is consumed before the previous mask comes back.
#pragma once

#include <signal.h>

namespace http {

class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();

  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t _previous;
  bool _wasPending = false;
};

}  // namespace http
