// Raw documents and job control of the spooler layer (winspool.h).
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/gdi/printerpage.h"
#include "platform/spooler/printerhandles.h"
#include "platform/spooler/recordforms.h"
#include "platform/spooler/winspool.h"

namespace win {

namespace {

using spool::AnsiForm;
using spool::Fail;
using spool::FillBuffer;
using spool::Packer;
using spool::WideForm;

// Carries Windows-style raw printing and job control onto CUPS through printer handles found by
// spool::FindPrinter. StartDocPrinter opens one document per handle, either a file named by the
// caller's output path or a CUPS job on the handle's queue. StartPagePrinter, EndPagePrinter and
// WritePrinter need that document, and EndDocPrinter submits it or AbortPrinter cancels it, after
// which the handle can start another. Every step that reads or changes handle->document holds
// handle->lock. GetJob reads a job's state from the queue and packs it as a level-1 record in ANSI
// or wide form, and SetJob turns job-control commands into IPP operations.
std::string Format(const std::string& dataType) {
  if (dataType.empty() || dataType == "RAW" || dataType == "raw") return CUPS_FORMAT_RAW;
  if (dataType == "TEXT" || dataType == "text") return CUPS_FORMAT_TEXT;
  return {};
}

// The handle's open document, or none with the Windows error callers expect.
spool::OpenDocument* Document(spool::PrinterHandle& handle) {
  // The error is set only when there is no document; callers already hold handle.lock and turn a
  // null result into a failure.
  if (!handle.document) SetLastError(ERROR_INVALID_PRINTER_STATE);
  return handle.document.get();
}

// Shared body of StartDocPrinterA and StartDocPrinterW; F supplies the record layout and the
// conversion of its strings to UTF-8. Returns the new job id, or 0 on failure.
template <typename F>
DWORD StartDocPrinterT(HANDLE32 hPrinter, DWORD level, const BYTE* docInfo) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return 0;
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (!docInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  typename F::DocInfo1 info;
  // The record is copied out of the caller's bytes, so their address needs no particular alignment
  // for the struct.
  std::memcpy(&info, docInfo, sizeof(info));
  std::string title = F::Utf8(info.pDocName);
  std::string output = F::Utf8(info.pOutputFile);
  // Checked before the lock is taken: "RAW", "raw" or no datatype give CUPS raw, "TEXT" or "text"
  // give plain text, and anything else fails here.
  std::string format = Format(F::Utf8(info.pDatatype));
  if (format.empty()) {
    SetLastError(ERROR_INVALID_DATATYPE);
    return 0;
  }
  std::lock_guard<std::mutex> guard(handle->lock);
  // One document per handle: a second StartDocPrinter before EndDocPrinter or AbortPrinter fails
  // and leaves the first one open.
  if (handle->document) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  auto document = std::make_unique<spool::OpenDocument>();
  if (!output.empty()) {
    // An output path sends the document to that file instead of the queue; O_NOFOLLOW refuses a
    // symbolic link as the last component, and O_TRUNC empties an existing file.
    document->fileFd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (document->fileFd < 0) {
      SetLastErrorFromErrno();
      return 0;
    }
    // A file document has no CUPS job, so its id comes from a separate counter.
    document->jobId = NextFileJobId();
  } else {
    document->job = std::make_unique<spool::CupsJob>();
    document->jobId = document->job->Create(handle->record.dest.queue, title, {});
    // This function sets no error of its own here; nothing is stored on the handle.
    if (document->jobId == 0) return 0;
    // Title and format are kept for the Submit at EndDocPrinter; the job itself is created with
    // the title and no format.
    document->title = title;
    document->format = format;
  }
  DWORD id = static_cast<DWORD>(document->jobId);
  // The document is installed only after every step has succeeded, so a failed start leaves the
  // handle without one.
  handle->document = std::move(document);
  SetLastError(ERROR_SUCCESS);
  return id;
}

// Ends the handle's document: completes it, or cancels it. Returns the
// success of that step; the document is gone either way.
bool EndDocument(spool::PrinterHandle& handle, bool complete) {
  // Taken out of the handle first, so the handle has no document afterwards whether closing,
  // submitting or cancelling succeeds; the unique_ptr frees it on return.
  std::unique_ptr<spool::OpenDocument> document = std::move(handle.document);
  if (!document) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return false;
  }
  // For a file document, complete makes no difference: both ends just close the file and keep what
  // was written.
  if (document->fileFd >= 0) {
    bool ok = close(document->fileFd) == 0;
    if (!ok) SetLastErrorFromErrno();
    else SetLastError(ERROR_SUCCESS);
    return ok;
  }
  return complete ? document->job->Submit(document->title, document->format) : document->job->Cancel();
}

// Maps an IPP job state and its reasons onto JOB_STATUS bits. For example, a stopped job with
// reason "printer-stopped" gives PAUSED | BLOCKED_DEVQ, and a pending job with no reasons gives 0.
DWORD JobStatus(const spool::JobState& job, int32_t jobId) {
  DWORD status = 0;
  switch (job.state) {
    case IPP_JSTATE_HELD:
      // Ours, held while its document is written: spooling, not paused.
      status |= spool::IsJobBeingWritten(jobId) ? JOB_STATUS_SPOOLING : JOB_STATUS_PAUSED;
      break;
    case IPP_JSTATE_PROCESSING: status |= JOB_STATUS_PRINTING; break;
    case IPP_JSTATE_STOPPED: status |= JOB_STATUS_PAUSED | JOB_STATUS_BLOCKED_DEVQ; break;
    default: break;
  }
  // Reasons add bits on top of the state, so "job-incoming" marks even a processing job as
  // spooling.
  for (const std::string& reason : job.reasons) {
    if (reason == "job-incoming") status |= JOB_STATUS_SPOOLING;
    if (reason == "printer-stopped") status |= JOB_STATUS_BLOCKED_DEVQ;
  }
  return status;
}

// Converts Unix seconds to a SYSTEMTIME in UTC. tm_year counts from 1900 and tm_mon from 0, hence
// the +1900 and +1; milliseconds are always 0.
SYSTEMTIME SystemTime(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  gmtime_r(&t, &utc);
  return {static_cast<WORD>(utc.tm_year + 1900), static_cast<WORD>(utc.tm_mon + 1),
          static_cast<WORD>(utc.tm_wday),        static_cast<WORD>(utc.tm_mday),
          static_cast<WORD>(utc.tm_hour),        static_cast<WORD>(utc.tm_min),
          static_cast<WORD>(utc.tm_sec),         0};
}

// Strings go through pack even when slot is null, so pack sees the same text either way; only a
// non-null slot receives the fixed record.
template <typename F>
void WriteJob(const spool::JobState& job, DWORD jobId, BYTE* slot, Packer& pack) {
  using S = typename F::String;
  auto text = [&](std::string_view utf8) { return pack.Text(S(F::Text(utf8))); };
  typename F::Job1 info{};
  info.JobId = jobId;
  info.pPrinterName = text(job.printerName);
  info.pMachineName = text(job.host);
  info.pUserName = text(job.user);
  info.pDocument = text(job.name);
  // CUPS raw is reported back as "RAW", the name StartDocPrinter accepts; other formats appear as
  // their CUPS format string.
  info.pDatatype = text(job.format == CUPS_FORMAT_RAW ? "RAW" : job.format);
  // No message gives a null status string rather than an empty one.
  info.pStatus = job.message.empty() ? nullptr : text(job.message);
  info.Status = JobStatus(job, static_cast<int32_t>(jobId));
  info.Priority = 1;
  info.Position = static_cast<DWORD>(job.position);
  info.TotalPages = static_cast<DWORD>(job.pages);
  info.PagesPrinted = static_cast<DWORD>(job.pagesPrinted);
  info.Submitted = SystemTime(job.created);
  if (slot) std::memcpy(slot, &info, sizeof(info));
}

// Copies the queue name under the lock, so the job lookups that follow run without holding it.
std::string QueueOf(spool::PrinterHandle& handle) {
  std::lock_guard<std::mutex> guard(handle.lock);
  return handle.record.dest.queue;
}

// Relies on the IPP job-state order, in which canceled, aborted and completed are the highest
// values; pending, held, processing and stopped count as unfinished.
bool Finished(const spool::JobState& job) { return job.state >= IPP_JSTATE_CANCELED; }

// Shared body of GetJobA and GetJobW; only level 1 is accepted.
template <typename F>
BOOL GetJobT(HANDLE32 hPrinter, DWORD jobId, DWORD level, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded) {
  // Cleared first, so every early failure reports 0 bytes needed.
  if (pcbNeeded) *pcbNeeded = 0;
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  if (level != 1) {
    return Fail(ERROR_INVALID_LEVEL);
  }
  if (!pcbNeeded) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string queue = QueueOf(*handle);
  spool::JobState job;
  if (!spool::ReadJob(queue, static_cast<int32_t>(jobId), job)) return FALSE;
  if (Finished(job)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a finished job has left the queue
    return FALSE;
  }
  // The job is read once before FillBuffer, so every string WriteJob packs comes from that one
  // snapshot.
  return FillBuffer(sizeof(typename F::Job1), buffer, cbBuf, pcbNeeded,
                    [&](BYTE* base, Packer& pack) { WriteJob<F>(job, jobId, base, pack); });
}

// Only level 0, a bare command, is accepted. PAUSE holds, RESUME releases, CANCEL and DELETE both
// cancel, and RESTART restarts.
BOOL SetJobAny(HANDLE32 hPrinter, DWORD jobId, DWORD level, LPBYTE job, DWORD command) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  if (level != 0) {
    return Fail(ERROR_INVALID_LEVEL);
  }
  int op = 0;
  switch (command) {
    case JOB_CONTROL_PAUSE: op = IPP_OP_HOLD_JOB; break;
    case JOB_CONTROL_RESUME: op = IPP_OP_RELEASE_JOB; break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: op = IPP_OP_CANCEL_JOB; break;
    case JOB_CONTROL_RESTART: op = IPP_OP_RESTART_JOB; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  std::string queue = QueueOf(*handle);
  spool::JobState state;
  if (!spool::ReadJob(queue, static_cast<int32_t>(jobId), state)) return FALSE;
  // A finished job can only be restarted; any other command on it fails.
  if (Finished(state) && op != IPP_OP_RESTART_JOB) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // A job still being written stays held until its document is complete;
  // pausing or resuming it decides whether it is released then.
  if ((op == IPP_OP_HOLD_JOB || op == IPP_OP_RELEASE_JOB) &&
      spool::SetWrittenJobPaused(static_cast<int32_t>(jobId), op == IPP_OP_HOLD_JOB)) {
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  // Otherwise the IPP operation is sent by job id alone; the queue served only for the state read
  // above.
  return spool::JobOperation(static_cast<int32_t>(jobId), op) ? TRUE : FALSE;
}

}  // namespace

DWORD StartDocPrinterW(HANDLE32 hPrinter, DWORD Level, const BYTE* pDocInfo) {
  return StartDocPrinterT<WideForm>(hPrinter, Level, pDocInfo);
}

DWORD StartDocPrinterA(HANDLE32 hPrinter, DWORD Level, const BYTE* pDocInfo) {
  return StartDocPrinterT<AnsiForm>(hPrinter, Level, pDocInfo);
}

// Only marks a page open; no page boundary reaches the data. Without a document it fails with
// ERROR_INVALID_PRINTER_STATE.
BOOL StartPagePrinter(HANDLE32 hPrinter) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  std::lock_guard<std::mutex> guard(handle->lock);
  spool::OpenDocument* document = Document(*handle);
  if (!document) return FALSE;
  document->pageOpen = true;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL EndPagePrinter(HANDLE32 hPrinter) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  std::lock_guard<std::mutex> guard(handle->lock);
  spool::OpenDocument* document = Document(*handle);
  if (!document) return FALSE;
  document->pageOpen = false;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WritePrinter(HANDLE32 hPrinter, const void* pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten) *pcWritten = 0;
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  // A null buffer is accepted only with a length of 0, which writes nothing and succeeds.
  if (!pBuf && cbBuf > 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard<std::mutex> guard(handle->lock);
  spool::OpenDocument* document = Document(*handle);
  if (!document) return FALSE;
  auto* data = static_cast<const BYTE*>(pBuf);
  // File documents are written in full through WriteAll; queue documents go to the CUPS job.
  bool ok = document->fileFd >= 0 ? spool::WriteAll(document->fileFd, data, cbBuf)
                                  : document->job->Write(std::span<const BYTE>(data, cbBuf));
  if (!ok) {
    // Only the file path maps errno to the last error here.
    if (document->fileFd >= 0) SetLastErrorFromErrno();
    return FALSE;
  }
  // Success always reports the whole length as written.
  if (pcWritten) *pcWritten = cbBuf;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL EndDocPrinter(HANDLE32 hPrinter) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  std::lock_guard<std::mutex> guard(handle->lock);
  // Completes the document: closes the file, or submits the CUPS job with the title and format
  // kept at StartDocPrinter.
  return EndDocument(*handle, true) ? TRUE : FALSE;
}

BOOL AbortPrinter(HANDLE32 hPrinter) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return FALSE;
  std::lock_guard<std::mutex> guard(handle->lock);
  // Cancels the CUPS job; a file document is just closed, and its written bytes stay.
  return EndDocument(*handle, false) ? TRUE : FALSE;
}

BOOL GetJobW(HANDLE32 hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetJobT<WideForm>(hPrinter, JobId, Level, pJob, cbBuf, pcbNeeded);
}

BOOL GetJobA(HANDLE32 hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetJobT<AnsiForm>(hPrinter, JobId, Level, pJob, cbBuf, pcbNeeded);
}

BOOL SetJobW(HANDLE32 hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  return SetJobAny(hPrinter, JobId, Level, pJob, Command);
}

}  // namespace win
