#include "rur/status.h"

#include <mutex>


namespace {

struct StatusState {
  std::mutex lock;
  std::string text = "[ws] ";
  StatusSink sink;
};

// Never destroyed: connection threads may still report while the process
// exits.
StatusState& State() {
  static StatusState* state = new StatusState;
  return *state;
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
  std::swap(state.sink, sink);
  return sink;
}

std::string rurStatusText() {
  StatusState& state = State();
  std::lock_guard guard(state.lock);
  return state.text;
}

void rurPublishStatus(const std::string& text) {
  StatusState& state = State();
  // Handed on under the lock so that the sink gets the texts in order; a sink
  // only queues the change to the GUI thread and never comes back here.
  std::lock_guard guard(state.lock);
  state.text = text;
  if (state.sink) state.sink(text);
}
