// A printer DC's document written by our own PDF writer while all it draws
// is plain text, the common print job: cairo's PDF surface records every
// page and writes it out again at the page's end, several times the cost.
//
// Every page and text run is also logged, in a nameless file of the
// temporary folder. The first drawing the writer cannot make (a line, a
// picture, clipped or rotated text, a font it cannot embed), or a log grown
// to its limit, hands the document to cairo: the file is emptied, the log
// replayed on a cairo PDF surface, and drawing goes on there as if it had
// been cairo's from the start.
//
// Callers hold the GDI lock.
#pragma once

#include "platform/gdi/textrun.h"  // first: glib macros

#include <memory>
#include <string_view>

namespace win::gdi {

struct DirectPdf;

// Starts dc's document (dc.pdfFile, a regular file) on the writer; false
// when it cannot, and the caller starts cairo's.
bool StartDirectPdf(DeviceContext& dc);
void DirectPdfBeginPage(DeviceContext& dc);
void DirectPdfEndPage(DeviceContext& dc);
// Draws a run of text whose cell's top-left corner is (x + left, y + top);
// false when the writer cannot, and the caller leaves the document to cairo.
bool DirectPdfText(DeviceContext& dc, const std::shared_ptr<RealizedFont>& font, const LOGFONTW& lf, const TextRun& run,
                   int x, int y, double left, double top, LONG width, std::u16string_view text);
// Ends the document: false when writing failed. A document the writer
// cannot end (a font it cannot embed) is left to cairo, to be finished there.
bool FinishDirectPdf(DeviceContext& dc);
// Hands the document to cairo: replays what was drawn on a PDF surface.
void LeaveDirectPdf(DeviceContext& dc);

// The size the log of a document may reach before the document goes on in
// cairo (32 MiB, about 3 000 pages of text); our addition for tests.
void SetDirectPdfLogLimit(size_t bytes);

// What the handing over needs from the rest of the layer: a cairo PDF
// surface on dc.pdfFile (printjob.cpp) and a text run drawn there
// (text.cpp), each as the DC would have had it.
void StartCairoPdf(DeviceContext& dc);
void DrawTextWithCairo(DeviceContext& dc, const std::shared_ptr<RealizedFont>& font, const LOGFONTW& lf, int x, int y,
                       std::u16string_view text);

}  // namespace win::gdi
