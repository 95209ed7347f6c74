/*
 * Holds the process-wide clipboard provider in an atomic pointer, and gives tests an in-memory
 * clipboard whose operations each run under one mutex.
 */
#include "shell/clipboard.h"

#include <atomic>

namespace ui {
namespace {
std::atomic<ClipboardProvider*> g_provider{nullptr};
}  // namespace

ClipboardProvider* GetClipboardProvider() { return g_provider.load(); }
// Only the pointer is stored; the provider is not owned here and must stay alive while it is
// installed.
void SetClipboardProvider(ClipboardProvider* provider) { g_provider.store(provider); }

std::optional<std::string> ScriptedClipboard::GetText() {
  std::lock_guard lock(_lock);
  // An unreachable clipboard hides its text without dropping it, so SetReachable(true) brings the
  // same text back; PutText and PutImage work whatever the reachability.
  return _reachable ? _text : std::nullopt;
}

bool ScriptedClipboard::SetText(std::string_view text) {
  std::lock_guard lock(_lock);
  if (!_reachable) return false;
  _text = std::string(text);
  return true;
}

bool ScriptedClipboard::HasText() {
  std::lock_guard lock(_lock);
  return _reachable && _text.has_value();
}

void ScriptedClipboard::PutText(std::string text) {
  std::lock_guard lock(_lock);
  _text = std::move(text);
}

void ScriptedClipboard::PutImage() {
  std::lock_guard lock(_lock);
  _text.reset();
}

void ScriptedClipboard::SetReachable(bool reachable) {
  std::lock_guard lock(_lock);
  _reachable = reachable;
}

}  // namespace ui
