// The connection text of the main window's status bar: "[ws] " and, while
// the server listens, "<host>:<port> (<connections>)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string rurFormatStatus(bool listening, std::string_view host, int32_t port, long connections);

// The last status text made.
std::string rurStatusText();

// Stores a new status text and shows it in the main window's status bar.
void rurPublishStatus(const std::string& text);
