// Pure mappings from IPP values to the Windows codes of the spooler layer.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace win::spool {

// The DMPAPER code of a paper size Windows knows (portrait, hundredths of a
// millimetre, 1 mm tolerance), 0 for any other size.
SHORT PaperCodeForSize(LONG width, LONG length);

// Paper codes for a printer's sizes in the order given: known sizes get
// their DMPAPER code, the others (and a second size with a code already
// given) 256, 257, ... in order, so the same list always numbers the same.
struct SizeInHundredths {
  LONG width;
  LONG length;
};
std::vector<SHORT> AssignPaperCodes(std::span<const SizeInHundredths> sizes);

// Bin codes for IPP media-source keywords in the order given: auto, manual,
// top, middle, bottom, envelope, large-capacity (and a few synonyms) get
// their DMBIN code once, the others 256, 257, ... in order.
std::vector<SHORT> AssignBinCodes(std::span<const std::string> sources);

// PRINTER_STATUS_* bits from printer-state (3 idle, 4 processing, 5 stopped)
// and printer-state-reasons (with or without the -report/-warning/-error
// suffix). An "-error" reason without a bit of its own sets
// PRINTER_STATUS_ERROR; "-report" reasons are ignored.
DWORD PrinterStatusFromIpp(int state, std::span<const std::string> reasons);

// The port shown for a device URI: the URI without a password in its user
// part ("smb://user:secret@host/q" -> "smb://user@host/q").
std::string PortFromDeviceUri(std::string_view uri);

}  // namespace win::spool
