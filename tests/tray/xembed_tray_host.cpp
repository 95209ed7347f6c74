// A small legacy (XEmbed) tray host for the tray tests: it owns the system
// tray selection of the default screen of $DISPLAY, announces itself to the
// clients, and embeds every icon that asks to dock.
//
// Standard output, one line each: "ready <tray window>" once the selection is
// owned, "embedded <icon window>" after an icon was reparented into the tray
// and told so. It runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {

constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;
constexpr long kXembedMapped = 1;

// Maps the icon when its _XEMBED_INFO asks to be shown.
void MapIfAsked(Display* display, Window icon, Atom xembedInfo) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, icon, xembedInfo, 0, 2, False, xembedInfo, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    const long flags = count >= 2 ? reinterpret_cast<long*>(data)[1] : 0;
    if (flags & kXembedMapped) XMapWindow(display, icon);
    XFree(data);
  }
}

// Sends a 32-bit client message of `type` about `window` to `target`.
void SendMessage(Display* display, Window target, long mask, Window window, Atom type, long l0, long l1, long l2,
                 long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  const long data[5] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, target, False, mask, &event);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xembed_tray_host: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  char selectionName[32];
  std::snprintf(selectionName, sizeof selectionName, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(display, selectionName, False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom xembed = XInternAtom(display, "_XEMBED", False);
  const Atom xembedInfo = XInternAtom(display, "_XEMBED_INFO", False);
  const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);

  const Window tray = XCreateSimpleWindow(display, root, 0, 0, 256, 48, 0, 0, 0);
  XSelectInput(display, tray, StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
  const long horizontal = 0;
  XChangeProperty(display, tray, orientation, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&horizontal), 1);
  XMapWindow(display, tray);

  XSetSelectionOwner(display, selection, tray, CurrentTime);
  if (XGetSelectionOwner(display, selection) != tray) {
    std::fprintf(stderr, "xembed_tray_host: the tray selection is taken\n");
    return 1;
  }
  SendMessage(display, root, StructureNotifyMask, root, manager, CurrentTime, static_cast<long>(selection),
              static_cast<long>(tray), 0, 0);
  XSync(display, False);
  std::printf("ready %lu\n", tray);
  std::fflush(stdout);

  int next = 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == opcode &&
        event.xclient.data.l[1] == kRequestDock) {
      const Window icon = static_cast<Window>(event.xclient.data.l[2]);
      XSelectInput(display, icon, StructureNotifyMask | PropertyChangeMask);
      XAddToSaveSet(display, icon);
      XReparentWindow(display, icon, tray, 24 * next++, 0);
      // Version 0 of the protocol.
      SendMessage(display, icon, NoEventMask, icon, xembed, CurrentTime, kEmbeddedNotify, 0, static_cast<long>(tray),
                  0);
      MapIfAsked(display, icon, xembedInfo);
      XSync(display, False);
      std::printf("embedded %lu\n", icon);
      std::fflush(stdout);
    } else if (event.type == PropertyNotify && event.xproperty.atom == xembedInfo) {
      MapIfAsked(display, event.xproperty.window, xembedInfo);
    }
  }
}
