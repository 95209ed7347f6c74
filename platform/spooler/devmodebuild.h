// The printer's DEVMODE: its defaults and the merge of a caller's settings
// (internal to the spooler layer).
#pragma once

#include "platform/spooler/cupsdest.h"
#include "platform/spooler/devmode.h"

namespace win::spool {

constexpr WORD kDriverVersion = 0x0100;

// The DEVMODEW of the printer's defaults.
DEVMODEW DefaultDevMode(const PrinterRecord& printer);

// Applies each field of input whose dmFields bit is set and whose value the
// printer supports to devMode; fields outside input's dmSize are not read.
void MergeDevMode(const PrinterRecord& printer, const DEVMODEW& input, DEVMODEW& devMode);

}  // namespace win::spool
