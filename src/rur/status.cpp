#include "rur/status.h"

#include <memory>
#include <mutex>

namespace {

struct StatusState {
  std::mutex lock;
  std::string text = "[ws] ";
  std::shared_ptr<StatusSink> sink;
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

StatusSink rurSetStatusSink(StatusSink sink) {
  StatusState& state = State();
  std::lock_guard guard(state.lock);
  std::shared_ptr<StatusSink> previous = std::move(state.sink);
  if (sink) state.sink = std::make_shared<StatusSink>(std::move(sink));
  return previous ? *previous : StatusSink();
}

std::string rurStatusText() {
  StatusState& state = State();
  std::lock_guard guard(state.lock);
  return state.text;
}

void rurPublishStatus(const std::string& text) {
  StatusState& state = State();
  // Published under the lock so that the sink sees the texts in order; a sink
  // only hands the text on and never comes back here.
  std::lock_guard guard(state.lock);
  state.text = text;
  if (state.sink) (*state.sink)(text);
}
