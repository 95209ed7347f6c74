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
  XEvent announce{};
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = manager;
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = static_cast<long>(selection);
  announce.xclient.data.l[2] = static_cast<long>(tray);
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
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
      XEvent notify{};
      notify.xclient.type = ClientMessage;
      notify.xclient.window = icon;
      notify.xclient.message_type = xembed;
      notify.xclient.format = 32;
      notify.xclient.data.l[0] = CurrentTime;
      notify.xclient.data.l[1] = kEmbeddedNotify;
      notify.xclient.data.l[3] = static_cast<long>(tray);
      notify.xclient.data.l[4] = 0;  // protocol version
      XSendEvent(display, icon, False, NoEventMask, &notify);
      MapIfAsked(display, icon, xembedInfo);
      XSync(display, False);
      std::printf("embedded %lu\n", icon);
      std::fflush(stdout);
    } else if (event.type == PropertyNotify && event.xproperty.atom == xembedInfo) {
      MapIfAsked(display, event.xproperty.window, xembedInfo);
    }
  }
}
