// The toolkit's message boxes and file dialogs, shown on the GUI thread.
#pragma once

#include "shell/dialogs.h"

namespace ui {

class WxDialogProvider : public DialogProvider {
 public:
  // Off the GUI thread the box is shown through the GUI thread and the caller
  // waits; when the main loop has ended it gets UnansweredChoice.
  MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                            MessageIcon icon) override;
  std::optional<std::string> ChooseFileToSave(std::string_view message, std::string_view wildcard) override;
  // GTK's choosers, without parent (the client's window is another
  // program's), modal to the program.
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
};

}  // namespace ui
