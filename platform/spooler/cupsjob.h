// CUPS print jobs for the spooler layer (internal): our jobs from creation
// to their document, and any job's state read and changed through IPP. Errors are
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

// One job of ours, from its creation to its document. CUPS aborts a
// created job that gets no document within its MultipleOperationTimeout and
// cuts idle connections, while our jobs may stay open for an hour. So the
// job is created held ("job-hold-until" indefinite), the document's bytes
// wait in a private spool file (or the caller's file), and only at the end
// is the document sent, on a fresh connection, and the job released. A job
// paused by its owner while being written stays held after it.
class CupsJob {
 public:
  CupsJob() = default;
  // Cancels a job that was created and neither submitted nor cancelled.
  ~CupsJob();
  CupsJob(const CupsJob&) = delete;
  CupsJob& operator=(const CupsJob&) = delete;

  // Creates the job, held, without a document; its id, or 0.
  int32_t Create(const std::string& queue, const std::string& title, const JobOptions& options);
  // Appends to the document (kept in a private spool file until Submit).
  bool Write(std::span<const BYTE> data);
  // Sends what Write collected as the job's one document ("application/pdf",
  // "application/vnd.cups-raw", ...) and releases the job.
  bool Submit(const std::string& docName, const std::string& format);
  // The same with the bytes of a file.
  bool SubmitFile(const std::string& path, const std::string& docName, const std::string& format);
  // Cancels the job. When the scheduler cannot be reached, the job is
  // cancelled at the next contact with it (CancelJobsLeftHeld).
  bool Cancel();

  int32_t Id() const { return _id; }

 private:
  // Sends the document; a failure because the scheduler does not know the
  // job sets *unknownJob.
  bool SendDocument(int fd, const std::string& docName, const std::string& format, bool* unknownJob);
  // Sends the document and releases the job; a job the scheduler lost goes
  // again as a new one. On failure the job is cancelled.
  bool Deliver(int fd, const std::string& docName, const std::string& format);
  bool Release();
  bool FailAndCancel();
  void Forget();

  std::string _queue;
  std::string _title;
  JobOptions _options;
  int32_t _id = 0;
  int _spoolFd = -1;
};

// Writes all bytes to a descriptor (retrying interrupted writes); false
// with errno set when it fails.
bool WriteAll(int fd, const BYTE* data, size_t size);

// Cancels the jobs of ours whose cancellation found the scheduler down (see
// CupsJob::Cancel); every contact with the scheduler calls it first. The
// thread's last error is kept.
void CancelJobsLeftHeld();

// Our jobs still being written (created, document not yet sent): CUPS shows
// them held; they report as spooling.
bool IsJobBeingWritten(int32_t job);
// A pause or resume of one of them by its owner: it decides whether the job
// is released when its document has been sent. False for other jobs.
bool SetWrittenJobPaused(int32_t job, bool paused);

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
