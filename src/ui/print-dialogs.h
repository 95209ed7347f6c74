// The print and page-setup dialogs of the desktop program, behind the
// platform's dialog provider (platform/dialogs/printdlg.h).
//
// Called on a worker thread: the printers, papers and settings are read from
// the spooler there; only the window runs on the GUI thread, while the
// worker waits (ui::Application::RunOnGuiAndWait). Dialogs asked by several
// workers are shown one after the other. When no GUI is running or the main
// loop ends first, the dialog answers Cancel.
//
// On OK the structure gets new global blocks for DEVNAMES and DEVMODE; the
// blocks the caller handed in stay the caller's, who frees them.
//
// This header stays free of the platform's declarations, whose TRUE and
// FALSE clash with the toolkit's macros.
#pragma once

namespace ui {

// Installs these dialogs as the platform's provider (start-up) or removes
// them again (exit); on the GUI thread.
void InstallPrintDialogs();
void RemovePrintDialogs();

}  // namespace ui
