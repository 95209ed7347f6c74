/*
 * Runs our CUPS print jobs from creation to document, and reads or changes any job through IPP,
 * reporting failures as Windows errors in the thread's last error. A CupsJob creates its job held
 * on a fresh connection and records it in g_written. Write collects bytes in a nameless spool
 * file, and Submit or SubmitFile sends them on a new connection before releasing the job. A
 * cancellation that finds the scheduler down is queued in g_left. Connect and JobRequest retry
 * that queue before each contact, so such jobs are cancelled once the scheduler is back.
 */
#include "platform/spooler/cupsjob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/spooler/cupslibrary.h"
#include "platform/spooler/spoolerror.h"
#include "platform/tempfile.h"
#include "platform/winerror.h"

namespace win::spool {

namespace {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The successful IPP statuses occupy the lowest codes, so anything up to the last of them counts
// as success, including ignored-or-substituted and conflicting.
bool Succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string JobUri(int32_t job) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                   "/jobs/%d", job);
  return uri;
}

// Takes the first value of the attribute, whatever its tag; an empty string when the attribute is
// absent or has no string value.
std::string Text(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  return value ? value : "";
}

// Yields 0 when the attribute is absent, so callers cannot tell a missing value from a zero one.
int Number(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  return attr ? ippGetInteger(attr, 0) : 0;
}

std::string QueueOfUri(const std::string& uri) {
  size_t slash = uri.rfind('/');
  return slash == std::string::npos ? uri : uri.substr(slash + 1);
}

// Jobs of a queue that are still to print, oldest first.
std::vector<int> ActiveJobs(const std::string& queue) {
  // When cupsGetJobs2 fails it returns -1, so the loop adds nothing and the list is empty. Pairs
  // sort by creation time, and jobs created in the same second fall back to id order.
  cups_job_t* jobs = nullptr;
  int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  std::vector<std::pair<time_t, int>> order;
  for (int i = 0; i < count; ++i) order.push_back({jobs[i].creation_time, jobs[i].id});
  cupsFreeJobs(count, jobs);
  std::sort(order.begin(), order.end());
  std::vector<int> ids;
  for (const auto& entry : order) ids.push_back(entry.second);
  return ids;
}

}  // namespace

// Statuses not listed here, including other errors, become ERROR_GEN_FAILURE.
DWORD LastCupsError() {
  switch (cupsLastError()) {
    case IPP_STATUS_OK:
    case IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED:
    case IPP_STATUS_OK_CONFLICTING:
      return ERROR_SUCCESS;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_NOT_POSSIBLE:
      return ERROR_INVALID_PARAMETER;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return ERROR_ACCESS_DENIED;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return ERROR_NOT_READY;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      return ERROR_INVALID_DATATYPE;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return RPC_S_SERVER_UNAVAILABLE;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// A paper or bin code the printer does not list adds no option, so the queue's default applies.
JobOptions OptionsFromDevMode(const PrinterRecord& printer, const DEVMODEW& dm) {
  const Capabilities& caps = printer.caps;
  JobOptions options;
  if (const Paper* paper = caps.FindPaper(dm.dmPaperSize)) options.push_back({"media", paper->keyword});
  if (const Bin* bin = caps.FindBin(dm.dmDefaultSource)) options.push_back({"media-source", bin->keyword});
  if (caps.duplex) {
    // Any duplex value other than vertical or horizontal, simplex included, is sent as one-sided.
    options.push_back({"sides", dm.dmDuplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                                : dm.dmDuplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                                  : "one-sided"});
  }
  if (caps.color) {
    options.push_back({"print-color-mode", dm.dmColor == DMCOLOR_COLOR ? "color" : "monochrome"});
  }
  // For example, dmCopies 0 gives 1, and 50 with maxCopies 10 gives 10. caps.maxCopies must be at
  // least 1 for clamp's bounds to be in order.
  int copies = std::clamp<int>(dm.dmCopies, 1, caps.maxCopies);
  options.push_back({"copies", std::to_string(copies)});
  // Collation matters only with several copies, so a single copy never sends it.
  if (caps.collate && copies > 1) {
    options.push_back({"multiple-document-handling", dm.dmCollate == DMCOLLATE_TRUE
                                                         ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies"});
  }
  for (const Resolution& res : caps.resolutions) {
    // Only sent when the printer offers a choice and both axes match. For example, 300x300 gives
    // "300dpi" and 600x1200 gives "600x1200dpi".
    if (caps.resolutions.size() > 1 && res.x == dm.dmPrintQuality && res.y == dm.dmYResolution) {
      options.push_back({"printer-resolution", res.x == res.y
                                                   ? std::to_string(res.x) + "dpi"
                                                   : std::to_string(res.x) + "x" + std::to_string(res.y) + "dpi"});
    }
  }
  return options;
}

namespace {

// Jobs of this process between their creation and their document, with
// whether their owner paused them meanwhile.
std::mutex g_writtenLock;
// Maps the job id to its paused flag. An entry lives from a successful Create until Forget.
std::map<int32_t, bool> g_written;

// Jobs of ours whose cancellation found the scheduler down. They wait held
// and empty in their queues once it is back, for ever unless cancelled: the
// next contact with the scheduler cancels them.
std::mutex g_leftLock;
std::vector<std::pair<std::string, int32_t>> g_left;  // queue, job
// Lets CancelJobsLeftHeld return without taking g_leftLock when nothing is queued.
std::atomic<bool> g_anyLeft{false};

// Both statuses are taken to mean the scheduler was not reached, so the job is queued for a later
// cancellation rather than dropped.
bool Unreachable(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

void LeaveForLater(const std::string& queue, int32_t job) {
  std::lock_guard<std::mutex> guard(g_leftLock);
  g_left.emplace_back(queue, job);
  g_anyLeft.store(true);
}

// A new blocking connection with a 30-second timeout, separate from the thread's default one. Once
// it succeeds the scheduler is reachable, so leftover cancellations are retried first.
http_t* Connect() {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!http) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  CancelJobsLeftHeld();
  return http;
}

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

// A new private spool file, already unlinked: only its descriptor names it.
int CreateSpoolFile() { return CreateNamelessTempFile("vnt-spool-"); }

}  // namespace

// A write that returns 0 also ends in failure, so a descriptor that accepts no bytes cannot loop
// for ever.
bool WriteAll(int fd, const BYTE* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The queue is swapped out under the lock, and the cancellations run outside it. This matters
// because LeaveForLater takes the same lock to requeue jobs that are still unreachable.
void CancelJobsLeftHeld() {
  if (!g_anyLeft.load()) return;
  std::vector<std::pair<std::string, int32_t>> left;
  {
    std::lock_guard<std::mutex> guard(g_leftLock);
    left.swap(g_left);
    g_anyLeft.store(false);
  }
  // The caller's errors stay as they were.
  DWORD error = GetLastError();
  for (const auto& [queue, job] : left) {
    // A job the scheduler no longer knows, or that ended, needs nothing more.
    if (Unreachable(cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0))) LeaveForLater(queue, job);
  }
  SetLastError(error);
}

bool IsJobBeingWritten(int32_t job) {
  std::lock_guard<std::mutex> guard(g_writtenLock);
  return g_written.count(job) != 0;
}

// The flag is only read when the document has been sent: Release leaves a paused job held, and
// Deliver carries it over to a re-created job.
bool SetWrittenJobPaused(int32_t job, bool paused) {
  std::lock_guard<std::mutex> guard(g_writtenLock);
  auto it = g_written.find(job);
  if (it == g_written.end()) return false;
  it->second = paused;
  return true;
}

// After Submit or Cancel, Forget has already cleared _id, so only an abandoned job is cancelled
// here.
CupsJob::~CupsJob() {
  if (_id) Cancel();
  if (_spoolFd >= 0) close(_spoolFd);
}

// Clearing _id makes later Write, Submit and Cancel calls fail with ERROR_INVALID_PARAMETER, and
// keeps the destructor from cancelling.
void CupsJob::Forget() {
  std::lock_guard<std::mutex> guard(g_writtenLock);
  g_written.erase(_id);
  _id = 0;
}

int32_t CupsJob::Create(const std::string& queue, const std::string& title, const JobOptions& options) {
  // Queue, title and options are kept so that Deliver can create the job again if the scheduler
  // loses it.
  _queue = queue;
  _title = title;
  _options = options;
  HttpPtr http(Connect());
  if (!http) return 0;
  cups_option_t* list = nullptr;
  int count = 0;
  for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
  // Added after the caller's options; cupsAddOption replaces an option of the same name, so the
  // hold always wins.
  count = cupsAddOption("job-hold-until", "indefinite", count, &list);
  int32_t id = cupsCreateJob(http.get(), queue.c_str(), title.c_str(), count, list);
  cupsFreeOptions(count, list);
  if (id <= 0) {
    SetLastError(LastCupsError());
    return 0;
  }
  _id = id;
  {
    std::lock_guard<std::mutex> guard(g_writtenLock);
    g_written[_id] = false;
  }
  SetLastError(ERROR_SUCCESS);
  return _id;
}

bool CupsJob::Write(std::span<const BYTE> data) {
  if (!_id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The spool file is made on the first Write. Without any Write, _spoolFd stays -1 and Submit
  // sends an empty document.
  if (_spoolFd < 0 && (_spoolFd = CreateSpoolFile()) < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (!WriteAll(_spoolFd, data.data(), data.size())) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool CupsJob::SendDocument(int fd, const std::string& docName, const std::string& format, bool* unknownJob) {
  *unknownJob = false;
  HttpPtr http(Connect());
  if (!http) return false;
  if (cupsStartDocument(http.get(), _queue.c_str(), _id, docName.c_str(), format.c_str(), 1) != HTTP_STATUS_CONTINUE) {
    *unknownJob = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    SetLastError(LastCupsError());
    return false;
  }
  char buffer[65536];
  // Rewinds because Write leaves the spool file's position at its end. A descriptor below zero
  // skips reading and sends no data.
  bool ok = fd < 0 || lseek(fd, 0, SEEK_SET) == 0;
  while (ok && fd >= 0) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) SetLastErrorFromErrno();
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // Each chunk is at most 64 KiB. A refused chunk ends the loop with ERROR_WRITE_FAULT.
    ok = cupsWriteRequestData(http.get(), buffer, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
    if (!ok) SetLastError(ERROR_WRITE_FAULT);
  }
  if (!ok) return false;  // closing the connection mid-request abandons the document
  if (!Succeeded(cupsFinishDocument(http.get(), _queue.c_str()))) {
    *unknownJob = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    SetLastError(LastCupsError());
    return false;
  }
  return true;
}

bool CupsJob::Deliver(int fd, const std::string& docName, const std::string& format) {
  bool unknownJob = false;
  // Success releases the job. Any failure other than an unknown job cancels it, keeping the error.
  if (SendDocument(fd, docName, format, &unknownJob)) return Release();
  if (!unknownJob) return FailAndCancel();
  // The scheduler was restarted and lost the job (it keeps new jobs on disk
  // only now and then): the document goes again as a new job with the same
  // title and options, paused if the old one was.
  bool paused = false;
  {
    std::lock_guard<std::mutex> guard(g_writtenLock);
    auto it = g_written.find(_id);
    // Read before Forget erases the entry, since the new job starts unpaused.
    paused = it != g_written.end() && it->second;
  }
  Forget();
  if (Create(_queue, _title, _options) == 0) return false;
  if (paused) SetWrittenJobPaused(_id, true);
  // A second unknown-job failure is not retried; the new job is cancelled.
  if (!SendDocument(fd, docName, format, &unknownJob)) return FailAndCancel();
  return Release();
}

bool CupsJob::Submit(const std::string& docName, const std::string& format) {
  if (!_id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The document is the spool file, or empty when Write was never called.
  return Deliver(_spoolFd, docName, format);
}

bool CupsJob::SubmitFile(const std::string& path, const std::string& docName, const std::string& format) {
  if (!_id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return FailAndCancel();
  }
  bool ok = Deliver(fd, docName, format);
  // close may change the last error, so the error from Deliver is saved and put back.
  DWORD error = GetLastError();
  close(fd);
  SetLastError(error);
  return ok;
}

bool CupsJob::Release() {
  bool paused = false;
  {
    std::lock_guard<std::mutex> guard(g_writtenLock);
    auto it = g_written.find(_id);
    paused = it != g_written.end() && it->second;
  }
  int32_t id = _id;
  // Forgotten before releasing, so a failed release leaves the job held rather than cancelled by
  // the destructor.
  Forget();
  if (paused) {
    SetLastError(ERROR_SUCCESS);
    // A job paused by its owner stays held and still counts as a success.
    return true;
  }
  return JobOperation(id, IPP_OP_RELEASE_JOB);
}

bool CupsJob::FailAndCancel() {
  // Cancel overwrites the last error, so the failure that led here is restored.
  DWORD error = GetLastError();
  Cancel();
  SetLastError(error);
  return false;
}

bool CupsJob::Cancel() {
  if (!_id) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int32_t id = _id;
  // Forgotten first: the destructor never retries, and an unreachable scheduler is handled by
  // LeaveForLater.
  Forget();
  HttpPtr http(Connect());
  // A failed connection counts as unreachable, so the job is queued, and the call returns false
  // with RPC_S_SERVER_UNAVAILABLE from Connect.
  ipp_status_t status = http ? cupsCancelJob2(http.get(), _queue.c_str(), id, 0) : IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  if (Unreachable(status)) LeaveForLater(_queue, id);
  if (!http) return false;
  if (!Succeeded(status)) {
    SetLastError(LastCupsError());
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Sends a request about one job on the thread's default connection; the
// answer, or none with the last error set.
IppPtr JobRequest(int op, int32_t job) {
  // Retries leftover cancellations before using the thread's default connection.
  CancelJobsLeftHeld();
  ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(op));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(job).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
  // A response that carries an error status is discarded as well.
  if (!response || !Succeeded(cupsLastError())) {
    SetLastError(LastCupsError());
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return response;
}

bool JobOperation(int32_t job, int op) { return JobRequest(op, job) != nullptr; }

bool ReadJob(const std::string& queue, int32_t job, JobState& state) {
  if (job <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  IppPtr response = JobRequest(IPP_OP_GET_JOB_ATTRIBUTES, job);
  if (!response) return false;
  ipp_t* r = response.get();
  state = {};
  state.printerName = QueueOfUri(Text(r, "job-printer-uri"));
  // Compared without regard to ASCII case. A job of another queue is rejected just like a missing
  // one.
  if (!SamePrinterName(state.printerName, queue)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  state.name = Text(r, "job-name");
  state.user = Text(r, "job-originating-user-name");
  state.host = Text(r, "job-originating-host-name");
  state.format = Text(r, "document-format");
  // Falls back to the supplied format when document-format is absent or empty.
  if (state.format.empty()) state.format = Text(r, "document-format-supplied");
  state.message = Text(r, "job-printer-state-message");
  if (state.message.empty()) state.message = Text(r, "job-state-message");
  state.state = Number(r, "job-state");
  ipp_attribute_t* reasons = ippFindAttribute(r, "job-state-reasons", IPP_TAG_ZERO);
  for (int i = 0, n = ippGetCount(reasons); i < n; ++i) {
    if (const char* reason = ippGetString(reasons, i, nullptr)) state.reasons.emplace_back(reason);
  }
  state.pages = Number(r, "job-impressions");
  state.pagesPrinted = Number(r, "job-impressions-completed");
  state.created = Number(r, "time-at-creation");
  std::vector<int> active = ActiveJobs(state.printerName);
  auto it = std::find(active.begin(), active.end(), job);
  // Counts from 1 among the queue's active jobs, oldest first. For example, with active jobs [7,
  // 9, 12], job 9 gets 2, and a finished job, absent from the list, gets 0.
  state.position = it == active.end() ? 0 : static_cast<int32_t>(it - active.begin() + 1);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win::spool
