/*
 * Blocks SIGPIPE for the calling thread while the guard lives. On destruction it discards a
 * SIGPIPE that became pending meanwhile, then restores the thread's saved mask.
 */
#include "http/sigpipe-guard.h"

#include <pthread.h>

#include <ctime>

namespace http {

namespace {

sigset_t SigpipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // A SIGPIPE already waiting belongs to someone else; leave it alone.
  _wasPending = sigismember(&pending, SIGPIPE) == 1;
  const sigset_t set = SigpipeSet();
  pthread_sigmask(SIG_BLOCK, &set, &_previous);
}

SigpipeGuard::~SigpipeGuard() {
  if (!_wasPending) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const sigset_t set = SigpipeSet();
      const timespec zero{0, 0};
      // A zero timeout makes sigtimedwait take the pending signal without waiting.
      sigtimedwait(&set, nullptr, &zero);
    }
  }
  // The mask is restored only after the pending signal is taken, so unblocking delivers nothing.
  pthread_sigmask(SIG_SETMASK, &_previous, nullptr);
}

}  // namespace http
