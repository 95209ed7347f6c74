// The desktop clipboard through the toolkit (the X11 CLIPBOARD selection),
// used on the GUI thread while the asking worker waits.
#pragma once

namespace ui {

// Installs the toolkit's clipboard as the provider (start-up) or removes it
// (exit); on the GUI thread.
void InstallClipboard();
void RemoveClipboard();

}  // namespace ui
