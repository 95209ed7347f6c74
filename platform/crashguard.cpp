#include "platform/crashguard.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/winerror.h"

namespace win {

namespace {

constexpr std::array<int, 5> kGuardedSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The handlers in place before ours, indexed by signal number.
struct sigaction g_previous[NSIG];

// The innermost guard of this thread. initial-exec: the handler reads it and
// must not make the dynamic loader allocate TLS inside a signal handler.
struct Guard {
  sigjmp_buf jump;
  int signal = 0;
};
__attribute__((tls_model("initial-exec"))) thread_local Guard* t_guard = nullptr;

// The alternate signal stack this thread got from us, removed when it ends.
class AltStack {
 public:
  void EnsureInstalled() {
    if (_memory) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // someone else's
    long minimum = sysconf(_SC_SIGSTKSZ);
    size_t size = std::max<size_t>(minimum > 0 ? static_cast<size_t>(minimum) : 0, 64 * 1024);
    void* memory = std::malloc(size);
    if (!memory) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
      std::free(memory);
      return;
    }
    _memory = memory;
  }

  ~AltStack() {
    if (!_memory) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == _memory) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    std::free(_memory);
  }

 private:
  void* _memory = nullptr;
};
thread_local AltStack t_altStack;

// Hands a fault nobody guards to the handler that was there before us.
void PassOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previous[sig];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  // No handler: die of the signal as if we were not here. A real fault
  // (si_code > 0) happens again when the instruction is retried; a sent one is
  // raised again and arrives when this handler returns.
  bool sent = info == nullptr || info->si_code <= 0;
  if (previous.sa_handler == SIG_IGN && sent) return;
  signal(sig, SIG_DFL);
  if (sent) raise(sig);
}

// abort() raises SIGABRT at its own thread (glibc releases abort's lock
// before it raises, so leaving its frame by siglongjmp leaves no lock held); a SIGABRT sent to the process
// from outside is no fault of the guarded call and keeps its default action.
bool RaisedByThisThread(const siginfo_t* info) {
  return info && info->si_code == SI_TKILL && info->si_pid == getpid();
}

void OnFault(int sig, siginfo_t* info, void* context) {
  Guard* guard = t_guard;
  if (guard && (sig != SIGABRT || RaisedByThisThread(info))) {
    guard->signal = sig;
    siglongjmp(guard->jump, 1);
  }
  PassOn(sig, info, context);
}

}  // namespace

void InstallCrashGuard() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kGuardedSignals) sigaction(sig, &action, &g_previous[sig]);
  });
}

bool GuardedCall(void (*call)(void* context), void* context, int* caughtSignal) {
  InstallCrashGuard();
  t_altStack.EnsureInstalled();
  Guard guard;
  Guard* outer = t_guard;
  // The mask is saved (second argument 1), so the fault's signal, blocked
  // while its handler runs, is unblocked again when we land here.
  if (sigsetjmp(guard.jump, 1) != 0) {
    t_guard = outer;
    if (caughtSignal) *caughtSignal = guard.signal;
    SetLastError(ERROR_NOACCESS);
    return false;
  }
  t_guard = &guard;
  try {
    call(context);
  } catch (...) {
    t_guard = outer;
    throw;
  }
  t_guard = outer;
  return true;
}

}  // namespace win
