/*
 * Routes message boxes and file choosers to the provider held in an atomic pointer, falling back
 * to UnansweredChoice or no file when none is installed. ScriptedDialogProvider answers in the
 * user's place from two FIFO queues, one of answers and one of files, filled by QueueAnswer,
 * QueueFile or QueueScript. It records each box or chooser in _shown, and also in the record file
 * when one is named. One mutex guards all of its state.
 */
#include "shell/dialogs.h"

#include <atomic>

#include "shell/log-line.h"

namespace ui {
namespace {

std::atomic<DialogProvider*> g_provider{nullptr};

}  // namespace

MessageAnswer UnansweredChoice(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kYesNo:
    case MessageButtons::kYesNoCancel:
      return MessageAnswer::kNo;
    case MessageButtons::kOkCancel:
      return MessageAnswer::kCancel;
    case MessageButtons::kOk:
      // kOk leaves the switch and reaches the final return, so every enumerator yields an answer.
      break;
  }
  return MessageAnswer::kOk;
}

DialogProvider* GetDialogProvider() { return g_provider.load(); }
void SetDialogProvider(DialogProvider* provider) { g_provider.store(provider); }

std::optional<std::string> ChooseFile(const FileDialogRequest& request) {
  DialogProvider* provider = GetDialogProvider();
  return provider ? provider->ChooseFile(request) : std::nullopt;
}

MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) {
  DialogProvider* provider = GetDialogProvider();
  return provider ? provider->ShowMessage(text, caption, buttons, icon) : UnansweredChoice(buttons);
}

void ScriptedDialogProvider::QueueAnswer(MessageAnswer answer) {
  std::lock_guard lock(_lock);
  _answers.push_back(answer);
}

void ScriptedDialogProvider::QueueFile(std::optional<std::string> path) {
  std::lock_guard lock(_lock);
  _files.push_back(std::move(path));
}

void ScriptedDialogProvider::QueueScript(std::string_view script) {
  while (!script.empty()) {
    size_t comma = script.find(',');
    std::string_view item = script.substr(0, comma);
    script = comma == std::string_view::npos ? std::string_view() : script.substr(comma + 1);
    // Example: "yes,,file:/tmp/a,maybe" queues answer Yes and file "/tmp/a"; the empty item and
    // the unknown word are skipped. A path cannot hold a comma, as a comma always ends the item.
    if (item == "yes") QueueAnswer(MessageAnswer::kYes);
    else if (item == "no") QueueAnswer(MessageAnswer::kNo);
    else if (item == "ok") QueueAnswer(MessageAnswer::kOk);
    else if (item == "cancel") QueueAnswer(MessageAnswer::kCancel);
    else if (item == "nofile") QueueFile(std::nullopt);
    else if (item.rfind("file:", 0) == 0) QueueFile(std::string(item.substr(5)));
  }
}

std::optional<std::string> ScriptedDialogProvider::ChooseFile(const FileDialogRequest& request) {
  {
    std::lock_guard lock(_lock);
    _shown.push_back({request.title, "file dialog", MessageButtons::kOkCancel, MessageIcon::kNone});
    if (!_recordFile.empty()) AppendLogFileLine(_recordFile, "file dialog|" + request.title + "\n");
  }
  // The lock is released before this call because ChooseFileToSave takes the same non-recursive
  // mutex.
  return ChooseFileToSave(request.title, request.wildcard);
}

MessageAnswer ScriptedDialogProvider::ShowMessage(std::string_view text, std::string_view caption,
                                                  MessageButtons buttons, MessageIcon icon) {
  std::lock_guard lock(_lock);
  _shown.push_back({std::string(text), std::string(caption), buttons, icon});
  if (!_recordFile.empty()) {
    std::string line(caption);
    line += '|';
    line += text;
    line += '\n';
    AppendLogFileLine(_recordFile, line);
  }
  // An empty answer queue answers like a box nobody saw; for kYesNo that is No.
  if (_answers.empty()) return UnansweredChoice(buttons);
  const MessageAnswer answer = _answers.front();
  _answers.pop_front();
  return answer;
}

std::optional<std::string> ScriptedDialogProvider::ChooseFileToSave(std::string_view, std::string_view) {
  std::lock_guard lock(_lock);
  if (_files.empty()) return std::nullopt;
  auto path = std::move(_files.front());
  _files.pop_front();
  return path;
}

std::vector<ScriptedDialogProvider::Shown> ScriptedDialogProvider::Messages() const {
  std::lock_guard lock(_lock);
  // Returns a copy, so the caller can read it while other threads keep adding boxes.
  return _shown;
}

}  // namespace ui
