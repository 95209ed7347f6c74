// Message boxes and file dialogs behind one small provider, so that code on
// any thread can ask the user and tests can answer in their place.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MessageIcon { kNone, kInformation, kExclamation, kError, kQuestion };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

// The answer of a box that could not be shown: No where No is offered, else
// Cancel, else OK.
MessageAnswer UnansweredChoice(MessageButtons buttons);

// An open, save or folder chooser.
struct FileDialogRequest {
  enum class Kind { kOpen, kSave, kFolder };
  Kind kind = Kind::kOpen;
  std::string title;
  std::string folder;    // where it starts; empty: the toolkit's choice
  std::string fileName;  // open and save: the name proposed
  std::string wildcard;  // open and save: "description|pattern|..." pairs
  int filterIndex = 0;   // the pair shown first, from 0
  bool overwritePrompt = false;
  bool mustExist = false;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // A box without parent window; callable from any thread.
  virtual MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                                    MessageIcon icon) = 0;
  // A save dialog with overwrite prompt; nothing when cancelled.
  virtual std::optional<std::string> ChooseFileToSave(std::string_view message, std::string_view wildcard) = 0;
  // The chosen path (UTF-8); nothing when cancelled or not shown. Callable
  // from any thread; modal.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) { return std::nullopt; }
};

// The provider in use; the program installs the toolkit's at start. Without
// one, boxes are not shown and take UnansweredChoice.
DialogProvider* GetDialogProvider();
void SetDialogProvider(DialogProvider* provider);

// Shows a chooser through the provider in use (nothing without one).
std::optional<std::string> ChooseFile(const FileDialogRequest& request);

// Shows a box through the provider in use.
MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon);

// Answers from a script and records every box it was asked for. With a
// record file, each box is also appended there as "caption|text" (a test
// reads it from another process).
class ScriptedDialogProvider : public DialogProvider {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    MessageButtons buttons;
    MessageIcon icon;
  };

  explicit ScriptedDialogProvider(std::string recordFile = {}) : _recordFile(std::move(recordFile)) {}

  void QueueAnswer(MessageAnswer answer);
  void QueueFile(std::optional<std::string> path);

  MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                            MessageIcon icon) override;
  std::optional<std::string> ChooseFileToSave(std::string_view message, std::string_view wildcard) override;
  // Takes the next queued file, as ChooseFileToSave; recorded as a box whose
  // caption is "file dialog" and whose text is the request's title.
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

  // Queues answers and files from a text such as "yes,no,file:/tmp/a.txt,
  // cancel": yes, no, ok and cancel are answers, "file:" a chosen path and
  // "nofile" a cancelled chooser (for a test that drives the program).
  void QueueScript(std::string_view script);

  std::vector<Shown> Messages() const;

 private:
  mutable std::mutex _lock;
  std::string _recordFile;
  std::deque<MessageAnswer> _answers;
  std::deque<std::optional<std::string>> _files;
  std::vector<Shown> _shown;
};

}  // namespace ui
