// The process-wide table of printer handles (internal to the spooler layer;
// the job functions of the spooler use it too).
#pragma once

#include <memory>
#include <mutex>

#include "platform/handletable.h"
#include "platform/spooler/cupsdest.h"

namespace win::spool {

struct PrinterHandle {
  std::mutex lock;        // guards record (GetPrinter refreshes its state)
  PrinterRecord record;   // as read when the printer was opened
};

HandleTable<PrinterHandle>& PrinterHandles();

// The handle's object, or none with ERROR_INVALID_HANDLE.
std::shared_ptr<PrinterHandle> FindPrinter(HANDLE32 hPrinter);

}  // namespace win::spool
