// Listening control: the process-wide server on the first free port of a
// range, its status text, and the requests that stop or restart the
// instances listening on a range.
#pragma once

#include <cstdint>

#include "ui/listening.h"

// Recomputes the status text from the process-wide server (nothing once the
// program is stopping).
void rurUpdateStatus();
