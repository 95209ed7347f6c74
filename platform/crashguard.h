// The crash guard: runs foreign native code (a function of a library the
// client names) so that a hardware fault inside it fails that one call
// instead of ending the process.
//
// Contract:
// - GuardedCall(call, context) runs call(context) on the calling thread and
//   returns true when it returned normally. When SIGSEGV, SIGBUS, SIGFPE or
//   SIGILL is raised on this thread while the call runs, or the call aborts
//   (abort(): SIGABRT raised by this thread), the call is abandoned:
//   GuardedCall returns false, the last error is
//   ERROR_NOACCESS (998), *caughtSignal (when given) holds the signal and
//   the thread's signal mask is as it was before the call.
// - Abandoning skips every frame between the fault and GuardedCall without
//   running destructors (siglongjmp): `call` must keep no C++ object with a
//   destructor alive in its own frame across the foreign code, and whatever
//   the foreign code held (its locks, its memory) stays as the fault left it.
// - Guards are per thread and nest: a fault is taken by the innermost guard
//   of the faulting thread. A C++ exception leaving `call` passes through and
//   leaves the guard state as it was.
// - Stack overflow is caught too: the first guarded call on a thread gives it
//   an alternate signal stack, unless it already has one (a sanitizer's or a
//   runtime's), which is then used as it is. Ours is removed when the thread
//   ends.
// - A fault outside every guarded call, or on a thread without an active
//   guard, goes to the handler that was installed before the guard: an
//   SA_SIGINFO or plain handler is called, SIG_DFL (and SIG_IGN for a real
//   fault) ends the process with the signal as if no guard existed. So
//   abort() outside a guarded call, and a SIGABRT sent to the process, keep
//   their default action.
// - InstallCrashGuard() installs the handlers once per process (GuardedCall
//   calls it too); later calls do nothing, so the guard never replaces a
//   handler that was installed after it.
//
// Living beside a managed runtime (Mono): such runtimes install their own
// SIGSEGV/SIGBUS/SIGFPE/SIGILL handlers and use faults for their own checks
// in managed code. Call InstallCrashGuard() before the runtime starts and
// enable the runtime's signal chaining (mono_set_signal_chaining(TRUE) before
// mono_jit_init): the runtime then sees every fault first, handles those in
// managed code and passes the others on to this guard, which abandons a
// guarded native call or passes the fault on to what was there before.
// Installed after the runtime, the guard would sit in front of it: faults in
// managed code outside a guarded call still reach the runtime, but one inside
// a guarded call (managed code called back from the native function) would be
// taken by the guard.
#pragma once

namespace win {

void InstallCrashGuard();

bool GuardedCall(void (*call)(void* context), void* context, int* caughtSignal = nullptr);

// The same for any callable (a lambda); it is run through a pointer, so the
// callable itself lives in the caller's frame, outside the guarded frames.
template <typename Callable>
bool GuardedCall(Callable& callable, int* caughtSignal = nullptr) {
  return GuardedCall([](void* context) { (*static_cast<Callable*>(context))(); }, &callable, caughtSignal);
}

}  // namespace win
