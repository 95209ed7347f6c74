// What the toolkit reads from the environment when it starts, set by the
// program for itself only.
#pragma once

namespace ui {

// GDK opens the X display with a probe of the server's GL visuals, which
// loads the whole GL stack (libGL, the Mesa driver and LLVM: tens of MB and
// a good part of the start-up); no window here draws with GL. Call before
// the toolkit starts.
void DisableToolkitGl();

// Puts back what the user had, once the toolkit has started, so that the
// programs we start inherit the user's own environment.
void RestoreToolkitEnvironment();

}  // namespace ui
