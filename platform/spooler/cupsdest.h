// The CUPS side of the spooler layer: destinations, their state and their
// capabilities, read with libcups and already mapped to the Windows codes.
// Internal to platform/spooler; texts are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace win::spool {

struct Paper {
  SHORT code;
  std::string keyword;  // IPP media name
  std::string name;     // display name
  LONG width;           // hundredths of a millimetre, portrait
  LONG length;
  LONG left, top, right, bottom;  // unprintable margins, hundredths of a mm
};

struct Bin {
  SHORT code;
  std::string keyword;  // IPP media-source
  std::string name;
};

struct Resolution {
  LONG x;
  LONG y;
};

struct Destination {
  std::string name;   // "queue" or "queue/instance": the Windows printer name
  std::string queue;  // the CUPS queue
  std::string instance;
  bool isDefault = false;
  std::string port;    // device URI without password
  std::string driver;  // make and model
  std::string comment;
  std::string location;
  bool shared = false;
  int state = 3;  // IPP printer-state
  std::vector<std::string> reasons;
};

struct Capabilities {
  bool known = false;  // the queue answered the attribute query
  std::vector<Paper> papers;
  std::vector<Bin> bins;
  std::vector<Resolution> resolutions;
  bool duplex = false;
  bool color = false;
  bool collate = false;
  bool landscape = true;
  int maxCopies = 1;
  int jobs = 0;  // queued-job-count
  // Custom size range (hundredths of a mm); the listed sizes' range when the
  // printer has no custom sizes.
  LONG minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
  // Defaults, already as Windows values.
  SHORT paper = 0;
  SHORT bin = 0;
  SHORT duplexMode = 1;     // DMDUP_*
  SHORT colorMode = 1;      // DMCOLOR_*
  SHORT orientation = 1;    // DMORIENT_*
  SHORT copies = 1;
  SHORT collateMode = 0;    // DMCOLLATE_*
  Resolution resolution{600, 600};

  const Paper* FindPaper(SHORT code) const;
  const Bin* FindBin(SHORT code) const;
};

struct PrinterRecord {
  Destination dest;
  Capabilities caps;
};

// Every destination, the default first, the rest in CUPS order. When CUPS
// names no default, the first destination becomes the default. False, with
// RPC_S_SERVER_UNAVAILABLE, when the scheduler cannot be reached.
bool ListDestinations(std::vector<Destination>& destinations);

// Case-insensitive comparison of printer names (ASCII, as CUPS compares).
bool SamePrinterName(std::string_view a, std::string_view b);

// One destination by its Windows name ("queue" or "queue/instance"),
// compared without regard to ASCII case. False with
// ERROR_INVALID_PRINTER_NAME when there is none.
bool FindDestination(std::string_view name, Destination& destination);

// The default destination's name (the first destination when CUPS names
// none); false with ERROR_FILE_NOT_FOUND when there are no printers.
bool DefaultDestinationName(std::string& name);

// Reads the queue's capabilities and refreshes the destination's state.
// A queue that does not answer gets the fall-back capabilities (A4 and
// Letter, 600 dpi) with known false.
Capabilities ReadCapabilities(Destination& destination);

// A destination with its capabilities by Windows name, served from a cache
// for a few seconds (capabilities seldom change; callers that need the
// current state read it with ReadCapabilities). False with the last error
// set as FindDestination does.
bool CachedPrinter(std::string_view name, PrinterRecord& printer);

}  // namespace win::spool
