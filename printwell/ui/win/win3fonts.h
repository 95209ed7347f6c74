// The print font and its cell, the pixel margins and page layout.
#pragma once

#include <cstdint>

#include "platform/gdi/gditypes.h"
#include "printwell/printrecords.h"

// Chooses the print font for the page state's standard font, host font or
// preferred font, selects it into `dc` and measures the cell (0 dc: the
// host measures through w3get_font_info).
void w3ChoosePrintFont(win::HDC dc);
// Selects back the font the print font replaced; the library's own print
// font is deleted once no job keeps it.
void w3ReleasePrintFont();
// The pixel margins of the kept PrintMargins on `dc`.
void w3ComputeMargins(win::HDC dc);

int32_t w3SetStdFont(const uint8_t* buf);
int32_t w3SetFont(int32_t handle);
int32_t w3GetPageLayout(PageLayout* layout);
int32_t w3SetLinesPerPage(int16_t lines);
int32_t w3SetMargins(const PrintMargins* margins);
int32_t w3GetMargins(PrintMargins* margins);

// A measuring device context released after the operation: the current
// job's, or one made from the current settings and deleted (after the
// print font is deselected) when this goes.
class W3MeasuringDc {
 public:
  W3MeasuringDc();
  ~W3MeasuringDc();
  W3MeasuringDc(const W3MeasuringDc&) = delete;
  W3MeasuringDc& operator=(const W3MeasuringDc&) = delete;
  win::HDC get() const { return _dc; }

 private:
  win::HDC _dc = 0;
  bool _owned = false;
};
