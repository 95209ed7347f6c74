// The desktop clipboard's text, behind one small provider so that the
// clipboard service runs on any thread and tests can stand in for the
// desktop.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// Longest text taken from the clipboard (other programs put it there).
constexpr size_t kMaxClipboardText = 16 * 1024 * 1024;

class ClipboardProvider {
 public:
  virtual ~ClipboardProvider() = default;
  // The text on the clipboard (UTF-8); none when there is no text or the
  // clipboard cannot be reached.
  virtual std::optional<std::string> GetText() = 0;
  // Places the text; true only when it is on the clipboard afterwards.
  virtual bool SetText(std::string_view text) = 0;
  virtual bool HasText() = 0;
};

// The provider in use; the program installs the toolkit's at start. Without
// one every operation fails.
ClipboardProvider* GetClipboardProvider();
void SetClipboardProvider(ClipboardProvider* provider);

// A clipboard in memory, for tests: text, something that is not text
// (an image), or nothing; `reachable` false makes every operation fail.
class ScriptedClipboard : public ClipboardProvider {
 public:
  std::optional<std::string> GetText() override;
  bool SetText(std::string_view text) override;
  bool HasText() override;

  void PutText(std::string text);
  void PutImage();
  void SetReachable(bool reachable);

 private:
  std::mutex _lock;
  std::optional<std::string> _text;
  bool _reachable = true;
};

}  // namespace ui
