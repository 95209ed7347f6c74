// CUPS print jobs for the spooler layer (internal): one job at a time on
// its own scheduler connection, so a job's document may be streamed from
// several calls, and its state read and changed through IPP. Errors are
// stored as Windows numbers in the calling thread's last error.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/spooler/cupsdest.h"
#include "platform/spooler/devmode.h"
#include "platform/wintypes.h"

typedef struct _http_s http_t;

namespace win::spool {

using JobOptions = std::vector<std::pair<std::string, std::string>>;

// The IPP job attributes that carry a DEVMODE's settings to the printer:
// media, media-source, sides, print-color-mode, copies,
// multiple-document-handling and printer-resolution, each only where the
// printer has the choice. The orientation is not sent: the document's pages
// are drawn in it.
JobOptions OptionsFromDevMode(const PrinterRecord& printer, const DEVMODEW& devMode);

// Windows error for the last CUPS failure of this thread.
DWORD LastCupsError();

class CupsJob {
 public:
  CupsJob() = default;
  ~CupsJob();
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  // Creates the job (no document yet); its id, or 0.
  int32_t Create(const std::string& queue, const std::string& title, const JobOptions& options);
  // Starts the job's one document ("application/pdf", "application/vnd.cups-raw", ...).
  bool StartDocument(const std::string& docName, const std::string& format);
  bool Write(std::span<const BYTE> data);
  // Ends the document; the job is then complete and printed.
  bool Finish();
  // Cancels the job (also one whose document was started).
  bool Cancel();

  int32_t Id() const { return _id; }
  bool DocumentStarted() const { return _documentStarted; }

 private:
  http_t* _http = nullptr;
  std::string _queue;
  int32_t _id = 0;
  bool _documentStarted = false;
};

// Job control through IPP on the default connection of the thread.
// op: an IPP operation (Hold-Job, Release-Job, Restart-Job, Cancel-Job).
bool JobOperation(int32_t job, int op);

struct JobState {
  std::string printerName;  // the queue of the job
  std::string name;
  std::string user;
  std::string host;
  std::string format;
  std::string message;      // job-printer-state-message, else job-state-message
  int state = 0;            // IPP job-state
  std::vector<std::string> reasons;
  int32_t pages = 0;         // job-impressions
  int32_t pagesPrinted = 0;  // job-impressions-completed
  int32_t position = 0;      // 1 for the first job in the queue; 0 when finished
  int64_t created = 0;       // time-at-creation, seconds since 1970
};

// Reads a job of a queue; false (ERROR_INVALID_PARAMETER) when the job does
// not exist or belongs to another queue.
bool ReadJob(const std::string& queue, int32_t job, JobState& state);

}  // namespace win::spool
