/*
 * Implements the program's message boxes and file and folder choosers with the toolkit's dialogs.
 * Each method presets a default result, then builds and runs its dialog inside a lambda that
 * writes the result through a reference. OnGuiThread runs that lambda in place on the GUI thread,
 * or otherwise through Application::RunOnGuiAndWait while the caller waits. When the lambda cannot
 * run, the preset result is returned: UnansweredChoice for message boxes and an empty path for
 * choosers.
 */
#include "ui/wx-dialogs.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/app.h>

#include "ui/application.h"

namespace ui {
namespace {

// Maps buttons and icon to toolkit style bits; for example, kYesNoCancel with kQuestion gives
// wxYES_NO | wxCANCEL | wxICON_QUESTION.
long StyleOf(MessageButtons buttons, MessageIcon icon) {
  long style = 0;
  switch (buttons) {
    case MessageButtons::kOk: style = wxOK; break;
    case MessageButtons::kOkCancel: style = wxOK | wxCANCEL; break;
    case MessageButtons::kYesNo: style = wxYES_NO; break;
    case MessageButtons::kYesNoCancel: style = wxYES_NO | wxCANCEL; break;
  }
  switch (icon) {
    case MessageIcon::kNone: style |= wxICON_NONE; break;
    case MessageIcon::kInformation: style |= wxICON_INFORMATION; break;
    case MessageIcon::kExclamation: style |= wxICON_EXCLAMATION; break;
    case MessageIcon::kError: style |= wxICON_ERROR; break;
    case MessageIcon::kQuestion: style |= wxICON_QUESTION; break;
  }
  return style;
}

MessageAnswer AnswerOf(int result, MessageButtons buttons) {
  switch (result) {
    case wxOK: return MessageAnswer::kOk;
    case wxYES: return MessageAnswer::kYes;
    case wxNO: return MessageAnswer::kNo;
    case wxCANCEL: return MessageAnswer::kCancel;
    // Any other result counts as the choice UnansweredChoice gives for these buttons.
    default: return UnansweredChoice(buttons);
  }
}

// Runs `call` on the GUI thread; false when it could not run there.
bool OnGuiThread(const std::function<void()>& call) {
  // Already on the GUI thread, the call runs in place and cannot be refused.
  if (wxThread::IsMain()) {
    call();
    return true;
  }
  Application* app = GetApplication();
  return app && app->RunOnGuiAndWait(call);
}

}  // namespace

MessageAnswer WxDialogProvider::ShowMessage(std::string_view text, std::string_view caption,
                                            MessageButtons buttons, MessageIcon icon) {
  // Preset, so that a box that never runs still returns an answer.
  MessageAnswer answer = UnansweredChoice(buttons);
  // The result of OnGuiThread is not checked: the preset answer covers that case.
  OnGuiThread([&] {
    const int result = wxMessageBox(wxString::FromUTF8(text.data(), text.size()),
                                    wxString::FromUTF8(caption.data(), caption.size()), StyleOf(buttons, icon));
    answer = AnswerOf(result, buttons);
  });
  return answer;
}

std::optional<std::string> WxDialogProvider::ChooseFileToSave(std::string_view message, std::string_view wildcard) {
  std::optional<std::string> path;
  OnGuiThread([&] {
    // The top window, when the application has one, parents the dialog.
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxFileDialog dialog(parent, wxString::FromUTF8(message.data(), message.size()), wxString(), wxString(),
                        wxString::FromUTF8(wildcard.data(), wildcard.size()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    // Only OK gives a path; cancelling leaves the result empty.
    if (dialog.ShowModal() == wxID_OK) path = dialog.GetPath().utf8_string();
  });
  return path;
}

std::optional<std::string> WxDialogProvider::ChooseFile(const FileDialogRequest& request) {
  std::optional<std::string> path;
  OnGuiThread([&] {
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // Folders take their own dialog, which accepts only an existing directory, and then return
    // early.
    if (request.kind == FileDialogRequest::Kind::kFolder) {
      wxDirDialog dialog(parent, wxString::FromUTF8(request.title), wxString::FromUTF8(request.folder),
                         wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
      if (dialog.ShowModal() == wxID_OK) path = dialog.GetPath().utf8_string();
      return;
    }
    // Any kind other than kSave opens a file.
    long style = request.kind == FileDialogRequest::Kind::kSave ? wxFD_SAVE : wxFD_OPEN;
    if (request.overwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
    if (request.mustExist) style |= wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(parent, wxString::FromUTF8(request.title), wxString::FromUTF8(request.folder),
                        wxString::FromUTF8(request.fileName), wxString::FromUTF8(request.wildcard), style);
    // Only a positive index is applied, so 0 keeps the dialog's own first filter.
    if (request.filterIndex > 0) dialog.SetFilterIndex(request.filterIndex);
    if (dialog.ShowModal() == wxID_OK) path = dialog.GetPath().utf8_string();
  });
  return path;
}

}  // namespace ui
