// The print and page-setup dialogs, behind a provider.
//
// The dialogs belong to the GUI thread: the program installs a provider that
// asks the GUI thread and waits for the user's answer; tests install a
// scripted one. The silent "return defaults" form needs no dialog (see
// rurGetPrinterSettings in platform/spooler/printersettings.h).
#pragma once

#include <memory>
#include <string>

#include "platform/spooler/devmode.h"
#include "platform/wintypes.h"

namespace win {

enum class PrintDialogKind {
  kPrint,       // the print dialog (printer, copies, settings)
  kPrintSetup,  // the older print-setup dialog
  kPageSetup,   // paper, orientation and margins
};

struct PrintDialogRequest {
  PrintDialogKind kind = PrintDialogKind::kPrint;
  HANDLE32 owner = 0;         // the owner window, 0 for none
  DWORD flags = 0;            // the caller's PD_* flags (print dialog)
  std::u16string device;      // the current printer; empty: the default
  const DEVMODEW* devMode = nullptr;  // its current settings, or none
};

enum class PrintDialogResult { kConfirmed, kCancelled, kFailed };

struct PrintDialogAnswer {
  std::u16string device;  // the printer chosen
  DEVMODEW devMode{};     // its settings as chosen
  int32_t copies = 0;     // copies asked for in the dialog, 0 when it has none
};

class PrintDialogProvider {
 public:
  virtual ~PrintDialogProvider() = default;
  // Called on the thread that asks; blocks until the user answers.
  virtual PrintDialogResult Ask(const PrintDialogRequest& request, PrintDialogAnswer& answer) = 0;
};

// Installs the provider (nullptr: none) and returns the previous one.
std::shared_ptr<PrintDialogProvider> SetPrintDialogProvider(std::shared_ptr<PrintDialogProvider> provider);

// Shows a dialog through the provider; kFailed when none is installed.
PrintDialogResult rurShowPrintDialog(const PrintDialogRequest& request, PrintDialogAnswer& answer);

}  // namespace win
