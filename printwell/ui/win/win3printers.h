// The library's printer list and current printer settings, and the
// w_spooler operations that read and change them.
#pragma once

#include <cstdint>

// Runs a printer operation; false in `handled` when op is not one of them.
int32_t w3PrinterOp(int32_t op, void* buf, int32_t type, bool& handled);

// Keeps the Windows error of a failed call for GET_SPOOL_ERR.
void w3KeepWindowsError(uint32_t error);
