#include "rur/status.h"

#include <mutex>

#include "ui/application.h"

namespace {

struct StatusState {
  std::mutex lock;
  std::string text = "[ws] ";
};

StatusState& State() {
  static StatusState state;
  return state;
}

}  // namespace

std::string rurFormatStatus(bool listening, std::string_view host, int32_t port, long connections) {
  std::string text = "[ws] ";
  if (listening) {
    text.append(host);
    text += ":" + std::to_string(port) + " (" + std::to_string(connections) + ")";
  }
  return text;
}

std::string rurStatusText() {
  StatusState& state = State();
  std::lock_guard guard(state.lock);
  return state.text;
}

void rurPublishStatus(const std::string& text) {
  StatusState& state = State();
  // Handed on under the lock so that the status bar gets the texts in order
  // (SetStatusField only queues the change to the GUI thread).
  std::lock_guard guard(state.lock);
  state.text = text;
  if (ui::Application* app = ui::GetApplication()) app->SetStatusField(text);
}
