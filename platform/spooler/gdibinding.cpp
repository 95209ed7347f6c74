// Joins the GDI layer to CUPS: printer device contexts get their pages from
// the printers' media, and finished documents become CUPS jobs. Installed
// when the library loads; tests may replace either hook.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/gdi/printerpage.h"
#include "platform/spooler/devmode.h"
#include "platform/spooler/printersettings.h"
#include "platform/spooler/printjobs.h"

namespace win {

size_t DevModeBytes(const DEVMODEW* settings) {
  if (!settings) return 0;
  constexpr size_t kSmallest = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);
  if (settings->dmSize < kSmallest || settings->dmSize > sizeof(DEVMODEW)) return 0;
  return static_cast<size_t>(settings->dmSize) + settings->dmDriverExtra;
}

namespace {

bool ResolveCupsPage(std::u16string_view device, const DEVMODEW* settings, PrinterPage& page) {
  SpoolerPage spooler{};
  if (!rurResolvePrinterPage(device, settings, spooler)) return false;
  page.paperWidth = spooler.paperWidth;
  page.paperLength = spooler.paperLength;
  page.marginLeft = spooler.marginLeft;
  page.marginTop = spooler.marginTop;
  page.marginRight = spooler.marginRight;
  page.marginBottom = spooler.marginBottom;
  page.dpiX = spooler.dpiX;
  page.dpiY = spooler.dpiY;
  page.orientation = spooler.orientation == DMORIENT_LANDSCAPE ? PageOrientation::Landscape : PageOrientation::Portrait;
  return true;
}

class CupsJobSink : public PrintJobSink {
 public:
  int32_t StartJob(const PrintJobStart& job) override {
    if (job.settings.empty()) return rurCupsStartJob(job.device, job.docName, nullptr);
    // A whole record, whatever dmSize the caller's had: the fields it lacks
    // stay zero and its dmFields says which ones count.
    DEVMODEW settings{};
    std::memcpy(&settings, job.settings.data(), std::min(job.settings.size(), sizeof settings));
    return rurCupsStartJob(job.device, job.docName, &settings);
  }
  bool SubmitJob(int32_t jobId, const std::string& pdfPath) override {
    return rurCupsSubmitJobFile(jobId, pdfPath, "application/pdf");
  }
  void CancelJob(int32_t jobId) override { rurCupsCancelJob(jobId); }
};

struct GdiBinding {
  GdiBinding() {
    SetPrinterPageResolver(ResolveCupsPage);
    SetPrintJobSink(std::make_shared<CupsJobSink>());
  }
};

const GdiBinding g_binding;

}  // namespace

}  // namespace win
