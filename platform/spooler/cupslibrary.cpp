/*
 * Defines the lazy loader that opens libcups.so.2 and fills the CupsApi table.
 */
#include "platform/spooler/cupslibrary.h"

namespace win::spool {

VNT_LAZY_LOADER(CupsApi, CupsLibrary, "libcups.so.2", VNT_CUPS_FUNCTIONS)

}  // namespace win::spool
