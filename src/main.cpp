// VntDesktop: the tray program that serves the browser-side client.
#include <malloc.h>
#include <wx/app.h>

#include "ui/desktop-app.h"
#include "ui/toolkit-environment.h"
#include "util/log.h"

wxIMPLEMENT_APP_NO_MAIN(ui::App);

int main(int argc, char** argv) {
  // The toolkit's assertion reports would stop a tray program with a dialog.
  wxDisableAsserts();
  util::SetLogLevel(5);
  ui::DisableToolkitGl();
  // Blocks of a megabyte and more (pictures, their pieces for the page, large
  // requests) are mapped on their own and go back to the system when freed.
  // glibc otherwise raises this bound to the largest block freed so far, and
  // after one large request the next ones stay in the heap, which keeps them.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  return wxEntry(argc, argv);
}
