// How the GDI layer meets the spooler layer: the page a printer device
// context draws on, and the hooks through which printer names become pages
// and finished documents become print jobs.
//
// The spooler layer (CUPS) fills PrinterPage from a printer's media and
// settings and registers the two hooks once at start-up; the GDI layer
// itself knows no printer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gditypes.h"

namespace win {

struct DEVMODEW;  // the spooler layer's record; GDI only passes it on

enum class PageOrientation : int16_t { Portrait = 1, Landscape = 2 };

// One printer page. Lengths in hundredths of a millimetre (the unit of CUPS
// media sizes and margins), always given for the portrait sheet.
struct PrinterPage {
  int32_t paperWidth = 21000;    // A4
  int32_t paperLength = 29700;
  int32_t marginLeft = 0;        // unprintable edges of the portrait sheet
  int32_t marginTop = 0;
  int32_t marginRight = 0;
  int32_t marginBottom = 0;
  int32_t dpiX = 0;              // 0: 600 dots per inch
  int32_t dpiY = 0;
  PageOrientation orientation = PageOrientation::Portrait;
};

// Resolves a printer name and its settings (DEVMODE, may be null: the
// printer's defaults) to its page. False with the last error set when the
// printer is unknown.
using PrinterPageResolver =
    std::function<bool(std::u16string_view device, const DEVMODEW* settings, PrinterPage& page)>;

// Installs the resolver used by CreateDCW, CreateICW and ResetDCW (empty: none).
void SetPrinterPageResolver(PrinterPageResolver resolver);

// The bytes a DEVMODEW record spans (dmSize + dmDriverExtra); 0 for null or
// a record whose dmSize is not a DEVMODEW size. Defined by the spooler layer.
size_t DevModeBytes(const DEVMODEW* settings);

struct PrintJobStart {
  std::u16string device;
  std::u16string docName;
  std::u16string dataType;
  PrinterPage page;  // the page at StartDoc
  // The DEVMODEW the device context was made with (its bytes; empty: the
  // printer's defaults), so the job gets its copies, paper and duplex.
  std::vector<uint8_t> settings;
};

// Receives the documents of printer device contexts. Every call comes from
// the thread that drives the device context, with no GDI lock held.
class PrintJobSink {
 public:
  virtual ~PrintJobSink() = default;
  // StartDoc: creates the job, so its number is known before drawing.
  // Returns the job id (> 0), or 0 with the last error set (StartDoc fails).
  virtual int32_t StartJob(const PrintJobStart& job) = 0;
  // EndDoc: the finished document as a PDF file. The GDI layer removes the
  // file when this returns. False with the last error set fails EndDoc.
  virtual bool SubmitJob(int32_t jobId, const std::string& pdfPath) = 0;
  // AbortDoc, or DeleteDC of a document that was never ended.
  virtual void CancelJob(int32_t jobId) = 0;
};

// Installs the sink (nullptr: none). Without one, StartDoc works only with
// DOCINFOW::lpszOutput naming a file ("print to file").
void SetPrintJobSink(std::shared_ptr<PrintJobSink> sink);

// The job id of a document printed to a file: one counter for drawn and
// raw documents, far above the ids CUPS hands out, so the two never meet.
int32_t NextFileJobId();

// The geometry of a page in device pixels, as GetDeviceCaps reports it.
struct PageGeometry {
  int32_t dpiX = 0, dpiY = 0;
  int32_t physicalWidth = 0, physicalHeight = 0;   // PHYSICALWIDTH/HEIGHT
  int32_t offsetX = 0, offsetY = 0;                // PHYSICALOFFSETX/Y
  int32_t horzRes = 0, vertRes = 0;                // printable area
  int32_t horzSizeMm = 0, vertSizeMm = 0;          // HORZSIZE/VERTSIZE
};

// Pixels from hundredths of a millimetre at dpi (rounded); landscape turns
// the sheet a quarter to the left: the portrait top edge becomes the left one.
PageGeometry ComputePageGeometry(const PrinterPage& page);

// Our addition for the spooler layer and tests: a printer device context
// (or, with informationOnly, an information context) for a page, without a
// resolver. 0 on failure.
HDC CreatePrinterDC(std::u16string_view device, const PrinterPage& page, bool informationOnly = false);

}  // namespace win
