// VntDesktop: the tray program that serves the browser-side client.
#include <wx/app.h>

#include "ui/desktop_app.h"
#include "ui/toolkit_environment.h"
#include "util/log.h"

wxIMPLEMENT_APP_NO_MAIN(ui::App);

int main(int argc, char** argv) {
  // The toolkit's assertion reports would stop a tray program with a dialog.
  wxDisableAsserts();
  util::SetLogLevel(5);
  ui::DisableToolkitGl();
  return wxEntry(argc, argv);
}
