#include "platform/desktop/selection.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <mutex>

namespace win {

namespace {

// One connection and one window for every probe, kept for the process: an
// owner that wakes late still answers to a window that exists (a simple
// owner such as xclip ends on the error of a vanished one). Used under the
// lock only: Xlib connections are not shared between threads here.
struct Prober {
  std::mutex lock;
  Display* display = nullptr;
  Window requestor = None;
  Atom clipboard = None, targets = None, property = None;
  // The owner that left a probe unanswered, until it answers: asked again
  // meanwhile, it is still silent, with no new wait.
  Window silentOwner = None;

  bool Open() {
    if (display) return true;
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    clipboard = XInternAtom(display, "CLIPBOARD", False);
    targets = XInternAtom(display, "TARGETS", False);
    property = XInternAtom(display, "VNT_CLIPBOARD_PROBE", False);
    requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    return true;
  }

  bool IsAnswer(const XEvent& event) const {
    return event.type == SelectionNotify && event.xselection.requestor == requestor;
  }

  // Drops what earlier probes left (late answers and their data); true when
  // an answer came meanwhile.
  bool Drain() {
    bool answered = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      answered = answered || IsAnswer(event);
    }
    XDeleteProperty(display, requestor, property);
    return answered;
  }
};

Prober g_prober;

}  // namespace

bool ClipboardOwnerAnswers(std::chrono::milliseconds wait) {
  std::lock_guard guard(g_prober.lock);
  if (!g_prober.Open()) return true;
  Display* display = g_prober.display;
  if (g_prober.Drain()) g_prober.silentOwner = None;
  Window owner = XGetSelectionOwner(display, g_prober.clipboard);
  if (owner == None) return true;
  if (owner == g_prober.silentOwner) return false;
  XConvertSelection(display, g_prober.clipboard, g_prober.targets, g_prober.property, g_prober.requestor,
                    CurrentTime);
  XFlush(display);

  // An answer to an earlier probe that arrives now counts too: the owner
  // answers again.
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (g_prober.IsAnswer(event)) {
        g_prober.silentOwner = None;
        return true;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      g_prober.silentOwner = owner;
      return false;
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return true;
    if (connection.revents & (POLLERR | POLLHUP)) return true;  // the display went away: not the owner's fault
  }
}

}  // namespace win
