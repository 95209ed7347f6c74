// The process-wide table of printer handles (internal to the spooler layer;
// the job functions of the spooler use it too).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/handletable.h"
#include "platform/spooler/cupsdest.h"
#include "platform/spooler/cupsjob.h"

namespace win::spool {

// The document a handle is writing (StartDocPrinter to EndDocPrinter).
struct OpenDocument {
  int32_t jobId = 0;
  std::unique_ptr<CupsJob> job;  // none when printing to a file
  int fileFd = -1;               // the output file, when one was named
  std::string title;             // sent with the document at its end
  std::string format;
  bool pageOpen = false;
};

struct PrinterHandle {
  std::mutex lock;        // guards everything below
  PrinterRecord record;   // as read when the printer was opened
  std::unique_ptr<OpenDocument> document;
};

HandleTable<PrinterHandle>& PrinterHandles();

// The handle's object, or none with ERROR_INVALID_HANDLE.
std::shared_ptr<PrinterHandle> FindPrinter(HANDLE32 hPrinter);

}  // namespace win::spool
