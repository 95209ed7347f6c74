// The connection text of the main window's status bar: "[ws] " and, while
// the server listens, "<host>:<port> (<connections>)".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

std::string rurFormatStatus(bool listening, std::string_view host, int32_t port, long connections);

// Receives every new status text, on the thread that changed it; the desktop
// shell installs one that hands the text to the GUI thread. Returns the
// previous sink.
using StatusSink = std::function<void(const std::string&)>;
StatusSink rurSetStatusSink(StatusSink sink);

// The last status text made.
std::string rurStatusText();

// Stores a new status text and hands it to the sink.
void rurPublishStatus(const std::string& text);
