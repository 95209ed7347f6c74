// Print jobs: a printer DC's document is a PDF file, written page by page by
// cairo and, at EndDoc, handed to the spooler layer's sink (or left in the
// file that DOCINFOW::lpszOutput names).
#include "platform/gdi/gdiobjects.h"  // first: glib macros

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/gdi/directpdf.h"
#include "platform/tempfile.h"
#include "platform/winerror.h"

namespace win {

namespace gdi {

namespace {

using Guard = std::unique_lock<std::recursive_mutex>;

std::shared_ptr<PrintJobSink>& Sink() {
  static std::shared_ptr<PrintJobSink>* sink = new std::shared_ptr<PrintJobSink>;
  return *sink;
}

// cairo's PDF surface passes a failed write over (its status stays
// success), so the DC keeps it.
cairo_status_t WriteToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* dc = static_cast<DeviceContext*>(closure);
  if (std::fwrite(data, 1, length, dc->pdfFile) == length) return CAIRO_STATUS_SUCCESS;
  dc->pdfFailed = true;
  return CAIRO_STATUS_WRITE_ERROR;
}

// A new private file for a spooled document (created exclusively, mode 0600).
FILE* CreateSpoolFile(std::string* path) {
  std::string name = TemporaryFolder() + "/vnt-print-XXXXXX.pdf";
  int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(name.c_str());
    return nullptr;
  }
  *path = name;
  return file;
}

FILE* CreateOutputFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

double Points(int32_t pixels, int32_t dpi) { return pixels * 72.0 / dpi; }

// A cairo context that met an error keeps it and draws nothing more; a
// surface likewise. What was drawn since is lost: the document fails at its
// end, as one that could not be written.
void KeepCairoError(DeviceContext& dc) {
  if (cairo_status(dc.cr) != CAIRO_STATUS_SUCCESS || cairo_surface_status(dc.surface) != CAIRO_STATUS_SUCCESS)
    dc.pdfFailed = true;
}

// Ends the document's PDF: the file is complete and closed, the DC draws on
// its scratch image again. False when writing failed or the drawing was lost.
bool FinishPdf(DeviceContext& dc) {
  bool ok = true;
  if (dc.directPdf) ok = FinishDirectPdf(dc);  // may leave it to cairo
  if (dc.pdf) {
    KeepCairoError(dc);
    cairo_surface_finish(dc.surface);
    ok = cairo_surface_status(dc.surface) == CAIRO_STATUS_SUCCESS && ok;
    UseScratchSurface(dc);
  }
  if (dc.pdfFile) {
    ok = std::fclose(dc.pdfFile) == 0 && ok;
    dc.pdfFile = nullptr;
  }
  ok = !dc.pdfFailed && ok;
  dc.docStarted = false;
  dc.pageStarted = false;
  dc.pdfFailed = false;
  return ok;
}

void ShowPage(DeviceContext& dc) {
  if (dc.directPdf) {
    DirectPdfEndPage(dc);
  } else {
    cairo_show_page(dc.cr);
    KeepCairoError(dc);
  }
}

// The DC of an open document, or none with the last error set.
std::shared_ptr<DeviceContext> FindDocument(HDC hdc) {
  auto dc = FindDc(hdc);
  if (dc && !dc->docStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return dc;
}

// Ends an open document's PDF and answers what the caller needs once the
// lock is released.
struct EndedDocument {
  bool written;
  std::string path;
  int32_t jobId;
  bool spooled;
  std::shared_ptr<PrintJobSink> sink;
};

EndedDocument EndDocument(DeviceContext& dc) {
  if (dc.pageStarted) ShowPage(dc);
  bool written = FinishPdf(dc);
  return {written, dc.pdfPath, dc.jobId, dc.spooled, Sink()};
}

}  // namespace

void StartCairoPdf(DeviceContext& dc) {
  const PageGeometry& g = dc.geometry;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(
      WriteToFile, &dc, Points(g.physicalWidth, g.dpiX), Points(g.physicalHeight, g.dpiY));
  if (!dc.pdfTitle.empty()) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, dc.pdfTitle.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "VntDesktop");
  if (dc.cr) cairo_destroy(dc.cr);
  if (dc.surface) cairo_surface_destroy(dc.surface);
  dc.surface = surface;
  dc.cr = cairo_create(surface);
  dc.pdf = true;
}

}  // namespace gdi

using namespace gdi;

int32_t NextFileJobId() {
  static std::atomic<int32_t> ids{0x40000000};
  return ++ids;
}

void SetPrintJobSink(std::shared_ptr<PrintJobSink> sink) {
  Guard guard(Lock());
  Sink() = std::move(sink);
}

int StartDocW(HDC hdc, const DOCINFOW* doc) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return SP_ERROR;
  if (dc->kind != DcKind::Printer || !doc) {
    SetLastError(dc->kind != DcKind::Printer ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (dc->docStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  std::u16string output = doc->lpszOutput ? std::u16string(doc->lpszOutput) : std::u16string();
  std::string path;
  FILE* file = nullptr;
  int32_t jobId = 0;
  bool spooled = output.empty();
  if (spooled) {
    std::shared_ptr<PrintJobSink> sink = Sink();
    if (!sink) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return SP_ERROR;
    }
    PrintJobStart start{dc->device, doc->lpszDocName ? doc->lpszDocName : u"",
                        doc->lpszDatatype ? doc->lpszDatatype : u"", dc->page, dc->settings};
    guard.unlock();  // the sink talks to the spooler
    jobId = sink->StartJob(start);
    guard.lock();
    if (jobId <= 0) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_GEN_FAILURE);
      return SP_ERROR;
    }
    file = CreateSpoolFile(&path);
    if (!file) {
      SetLastErrorFromErrno();
      sink->CancelJob(jobId);
      return SP_ERROR;
    }
  } else {
    path = WideToUtf8(output);
    file = CreateOutputFile(path);
    if (!file) {
      SetLastErrorFromErrno();
      return SP_ERROR;
    }
    jobId = NextFileJobId();
  }
  dc->pdfFile = file;
  dc->pdfTitle = doc->lpszDocName ? DrawableUtf8(doc->lpszDocName) : std::string();  // cairo's metadata too
  dc->pdfFailed = false;
  // Text documents are written by our own writer; cairo takes over what it cannot draw.
  if (!StartDirectPdf(*dc)) StartCairoPdf(*dc);
  dc->pdfPath = path;
  dc->spooled = spooled;
  dc->jobId = jobId;
  dc->docStarted = true;
  dc->pageStarted = false;
  return jobId;
}

int StartPage(HDC hdc) {
  Guard guard(Lock());
  auto dc = FindDocument(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->pageStarted) {
    const PageGeometry& g = dc->geometry;  // ResetDCW may have changed it
    if (dc->directPdf) DirectPdfBeginPage(*dc);
    else cairo_pdf_surface_set_size(dc->surface, Points(g.physicalWidth, g.dpiX), Points(g.physicalHeight, g.dpiY));
    dc->pageStarted = true;
  }
  return 1;
}

int EndPage(HDC hdc) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return SP_ERROR;
  if (!dc->pageStarted) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  ShowPage(*dc);
  dc->pageStarted = false;
  ABORTPROC abortProc = dc->abortProc;
  guard.unlock();
  if (abortProc && !abortProc(hdc, 0)) {
    AbortDoc(hdc);
    SetLastError(ERROR_CANCELLED);
    return SP_ERROR;
  }
  return 1;
}

int EndDoc(HDC hdc) {
  Guard guard(Lock());
  auto dc = FindDocument(hdc);
  if (!dc) return SP_ERROR;
  EndedDocument ended = EndDocument(*dc);
  guard.unlock();
  if (!ended.written) {
    SetLastError(ERROR_WRITE_FAULT);
    if (ended.spooled && ended.sink) ended.sink->CancelJob(ended.jobId);
    unlink(ended.path.c_str());
    return SP_ERROR;
  }
  if (!ended.spooled) return 1;
  bool submitted = ended.sink && ended.sink->SubmitJob(ended.jobId, ended.path);
  unlink(ended.path.c_str());
  return submitted ? 1 : SP_ERROR;
}

int AbortDoc(HDC hdc) {
  Guard guard(Lock());
  auto dc = FindDocument(hdc);
  if (!dc) return SP_ERROR;
  EndedDocument ended = EndDocument(*dc);
  guard.unlock();
  unlink(ended.path.c_str());  // a document printed to a file is not left half-written
  if (ended.spooled && ended.sink) ended.sink->CancelJob(ended.jobId);
  return 1;
}

int SetAbortProc(HDC hdc, ABORTPROC proc) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return SP_ERROR;
  dc->abortProc = proc;
  return 1;
}

}  // namespace win
