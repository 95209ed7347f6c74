#include "ui/wx-clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/desktop/selection.h"
#include "shell/clipboard.h"
#include "ui/application.h"

namespace ui {
namespace {

// How long a read waits for another program that holds the clipboard. One
// that does not answer in that time (stopped or hung) counts as holding the
// clipboard open: the read finds no text, and neither the GUI thread nor the
// next worker waits on it.
constexpr std::chrono::seconds kOwnerWait{1};

// Runs `use` with the clipboard open, on the GUI thread; false when there is
// no GUI (or its main loop has ended) or the clipboard cannot be opened.
bool WithClipboard(const std::function<bool(wxClipboard&)>& use) {
  Application* app = GetApplication();
  bool result = false;
  auto run = [&] {
    wxClipboard* clipboard = wxTheClipboard;
    if (!clipboard || !clipboard->Open()) return;
    result = use(*clipboard);
    clipboard->Close();
  };
  return app && app->RunOnGuiAndWait(run) && result;
}

class WxClipboard : public ClipboardProvider {
 public:
  std::optional<std::string> GetText() override {
    if (!win::ClipboardOwnerAnswers(kOwnerWait)) return std::nullopt;
    std::string text;
    bool ok = WithClipboard([&](wxClipboard& clipboard) {
      if (!clipboard.IsSupported(wxDF_UNICODETEXT) && !clipboard.IsSupported(wxDF_TEXT)) return false;
      wxTextDataObject data;
      if (!clipboard.GetData(data)) return false;
      const wxString value = data.GetText();
      text = value.utf8_string();
      return text.size() <= kMaxClipboardText;
    });
    return ok ? std::optional<std::string>(std::move(text)) : std::nullopt;
  }

  bool SetText(std::string_view text) override {
    return WithClipboard([&](wxClipboard& clipboard) {
      wxString value = wxString::FromUTF8(text.data(), text.size());
      if (!clipboard.SetData(new wxTextDataObject(value))) return false;
      // Hands the text to a clipboard manager, when one runs, so that it
      // stays after the program ends.
      clipboard.Flush();
      return clipboard.IsSupported(wxDF_UNICODETEXT) || clipboard.IsSupported(wxDF_TEXT);
    });
  }

  bool HasText() override {
    if (!win::ClipboardOwnerAnswers(kOwnerWait)) return false;
    Application* app = GetApplication();
    bool present = false;
    auto ask = [&] {
      if (wxTheClipboard)
        present = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT);
    };
    return app && app->RunOnGuiAndWait(ask) && present;
  }
};

std::unique_ptr<WxClipboard> g_clipboard;

}  // namespace

void InstallClipboard() {
  g_clipboard = std::make_unique<WxClipboard>();
  SetClipboardProvider(g_clipboard.get());
}

void RemoveClipboard() {
  SetClipboardProvider(nullptr);
  // Kept alive: a worker may still be inside a call (it fails, as the main
  // loop has ended).
}

}  // namespace ui
