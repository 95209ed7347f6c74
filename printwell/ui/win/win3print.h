// The spooler entry w_spooler and its operation names.
#pragma once

#include <cstdint>

// The name the trace uses for an operation code; "Unknown" for others.
const char* SpoolerOpName(int32_t op);
