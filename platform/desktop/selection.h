// Whether the program that holds the desktop clipboard answers at all. A
// stopped or hung owner never answers a request for the clipboard, and the
// toolkit waits half a minute for each of its requests; asking first, with a
// short wait, lets the clipboard service answer "no text" in time instead.
#pragma once

#include <chrono>

namespace win {

// Asks the owner of the X11 CLIPBOARD selection for its TARGETS on a
// connection of its own (kept for the process) and waits at most `wait` for
// the answer. True when it answers (with or without data), when nobody owns
// the selection, or when there is no display to ask (the caller's own request
// then fails on its own); false only when an owner exists and keeps silent.
// An owner that left an earlier probe unanswered is still silent: false at
// once, until it answers. Any thread; one probe at a time.
bool ClipboardOwnerAnswers(std::chrono::milliseconds wait);

}  // namespace win
