#include "platform/spooler/printjobs.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/codepage.h"
#include "platform/spooler/cupsdest.h"
#include "platform/spooler/cupsjob.h"
#include "platform/spooler/devmodebuild.h"
#include "platform/winerror.h"

namespace win {

namespace {

// Jobs between their start and their document.
std::mutex g_lock;
std::map<int32_t, std::unique_ptr<spool::CupsJob>> g_jobs;

std::unique_ptr<spool::CupsJob> TakeJob(int32_t jobId) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = g_jobs.find(jobId);
  if (it == g_jobs.end()) return nullptr;
  auto job = std::move(it->second);
  g_jobs.erase(it);
  return job;
}

bool Printer(std::u16string_view name, spool::PrinterRecord& printer) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  return spool::CachedPrinter(WideToUtf8(name), printer);
}

spool::JobOptions Options(const spool::PrinterRecord& printer, const DEVMODEW* settings) {
  DEVMODEW dm = spool::DefaultDevMode(printer);
  if (settings) spool::MergeDevMode(printer, *settings, dm);
  return spool::OptionsFromDevMode(printer, dm);
}

}  // namespace

bool rurCupsJobOptions(std::u16string_view name, const DEVMODEW* settings,
                       std::vector<std::pair<std::string, std::string>>& options) {
  spool::PrinterRecord printer;
  if (!Printer(name, printer)) return false;
  options = Options(printer, settings);
  SetLastError(ERROR_SUCCESS);
  return true;
}

int32_t rurCupsStartJob(std::u16string_view name, std::u16string_view title, const DEVMODEW* settings) {
  spool::PrinterRecord printer;
  if (!Printer(name, printer)) return 0;
  auto job = std::make_unique<spool::CupsJob>();
  int32_t id = job->Create(printer.dest.queue, WideToUtf8(title), Options(printer, settings));
  if (id == 0) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  g_jobs[id] = std::move(job);
  return id;
}

bool rurCupsSubmitJobFile(int32_t jobId, const std::string& path, const std::string& format) {
  auto job = TakeJob(jobId);
  if (!job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return job->SubmitFile(path, path.substr(path.rfind('/') + 1), format);
}

bool rurCupsCancelJob(int32_t jobId) {
  auto job = TakeJob(jobId);
  if (!job) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return job->Cancel();
}

}  // namespace win
