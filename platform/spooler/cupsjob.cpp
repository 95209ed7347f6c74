#include "platform/spooler/cupsjob.h"

#include <cups/cups.h>

#include <algorithm>

#include "platform/spooler/spoolerror.h"
#include "platform/winerror.h"

namespace win::spool {

namespace {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

bool Succeeded(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string JobUri(int32_t job) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(),
                   "/jobs/%d", job);
  return uri;
}

std::string Text(ipp_t* response, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
  const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  return value ? value : "";
}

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

JobOptions OptionsFromDevMode(const PrinterRecord& printer, const DEVMODEW& dm) {
  const Capabilities& caps = printer.caps;
  JobOptions options;
  if (const Paper* paper = caps.FindPaper(dm.dmPaperSize)) options.push_back({"media", paper->keyword});
  if (const Bin* bin = caps.FindBin(dm.dmDefaultSource)) options.push_back({"media-source", bin->keyword});
  if (caps.duplex) {
    options.push_back({"sides", dm.dmDuplex == DMDUP_VERTICAL     ? "two-sided-long-edge"
                                : dm.dmDuplex == DMDUP_HORIZONTAL ? "two-sided-short-edge"
                                                                  : "one-sided"});
  }
  if (caps.color) {
    options.push_back({"print-color-mode", dm.dmColor == DMCOLOR_COLOR ? "color" : "monochrome"});
  }
  int copies = std::clamp<int>(dm.dmCopies, 1, caps.maxCopies);
  options.push_back({"copies", std::to_string(copies)});
  if (caps.collate && copies > 1) {
    options.push_back({"multiple-document-handling", dm.dmCollate == DMCOLLATE_TRUE
                                                         ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies"});
  }
  for (const Resolution& res : caps.resolutions) {
    if (caps.resolutions.size() > 1 && res.x == dm.dmPrintQuality && res.y == dm.dmYResolution) {
      options.push_back({"printer-resolution", res.x == res.y
                                                   ? std::to_string(res.x) + "dpi"
                                                   : std::to_string(res.x) + "x" + std::to_string(res.y) + "dpi"});
    }
  }
  return options;
}

CupsJob::~CupsJob() {
  if (_http) httpClose(_http);
}

int32_t CupsJob::Create(const std::string& queue, const std::string& title, const JobOptions& options) {
  _queue = queue;
  _http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
  if (!_http) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return 0;
  }
  cups_option_t* list = nullptr;
  int count = 0;
  for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
  _id = cupsCreateJob(_http, queue.c_str(), title.c_str(), count, list);
  cupsFreeOptions(count, list);
  if (_id <= 0) {
    _id = 0;
    SetLastError(LastCupsError());
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return _id;
}

bool CupsJob::StartDocument(const std::string& docName, const std::string& format) {
  if (!_http || _id == 0 || _documentStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (cupsStartDocument(_http, _queue.c_str(), _id, docName.c_str(), format.c_str(), 1) !=
      HTTP_STATUS_CONTINUE) {
    SetLastError(LastCupsError());
    return false;
  }
  _documentStarted = true;
  return true;
}

bool CupsJob::Write(std::span<const BYTE> data) {
  if (!_documentStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!data.empty() && cupsWriteRequestData(_http, reinterpret_cast<const char*>(data.data()), data.size()) !=
                           HTTP_STATUS_CONTINUE) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

bool CupsJob::Finish() {
  if (!_documentStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  _documentStarted = false;
  if (!Succeeded(cupsFinishDocument(_http, _queue.c_str()))) {
    SetLastError(LastCupsError());
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool CupsJob::Cancel() {
  if (!_http || _id == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (_documentStarted) {
    // The connection is in the middle of a request: end it on a fresh one.
    httpClose(_http);
    _http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    _documentStarted = false;
  }
  if (!_http || !Succeeded(cupsCancelJob2(_http, _queue.c_str(), _id, 0))) {
    SetLastError(_http ? LastCupsError() : RPC_S_SERVER_UNAVAILABLE);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// Sends a request about one job on the thread's default connection; the
// answer, or none with the last error set.
IppPtr JobRequest(int op, int32_t job) {
  ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(op));
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(job).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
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
  if (!SamePrinterName(state.printerName, queue)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  state.name = Text(r, "job-name");
  state.user = Text(r, "job-originating-user-name");
  state.host = Text(r, "job-originating-host-name");
  state.format = Text(r, "document-format");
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
  state.position = it == active.end() ? 0 : static_cast<int32_t>(it - active.begin() + 1);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win::spool
