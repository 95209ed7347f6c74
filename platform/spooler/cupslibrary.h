// libcups, opened at the first printer or job request: an idle instance maps
// neither it nor what it brings (GnuTLS, Avahi, Kerberos...). The spooler
// code calls CUPS by the library's own names; inside win::spool those names
// are the calls below, which go through the table (see platform/lazylib.h).
#pragma once

#include <cups/cups.h>

#include "platform/lazylib.h"

namespace win::spool {

#define VNT_CUPS_FUNCTIONS(X)                                                                                  \
  X(cupsAddOption) X(cupsCancelJob2) X(cupsCreateJob) X(cupsDoRequest) X(cupsEncryption) X(cupsFinishDocument)  \
  X(cupsFreeDests) X(cupsFreeJobs) X(cupsFreeOptions) X(cupsGetDests2) X(cupsGetJobs2) X(cupsGetNamedDest)      \
  X(cupsGetOption) X(cupsLastError) X(cupsServer) X(cupsStartDocument) X(cupsUser) X(cupsWriteRequestData)     \
  X(httpAssembleURIf) X(httpClose) X(httpConnect2) X(ippAddString) X(ippAddStrings) X(ippDelete)               \
  X(ippFindAttribute) X(ippGetBoolean) X(ippGetCollection) X(ippGetCount) X(ippGetInteger) X(ippGetRange)      \
  X(ippGetResolution) X(ippGetStatusCode) X(ippGetString) X(ippNewRequest) X(ippPort) X(pwgMediaForLegacy)     \
  X(pwgMediaForPPD) X(pwgMediaForPWG)

// The table CupsApi and its loader CupsLibrary(), null when libcups cannot be
// loaded (then every call answers zero: no printers, no jobs, failed
// requests).
VNT_LAZY_LIBRARY(CupsApi, CupsLibrary, VNT_CUPS_FUNCTIONS)

}  // namespace win::spool
