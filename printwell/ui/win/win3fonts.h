// The print font and its cell, the margins and the page layout: SET_STD_FONT,
// SET_FONT, GET_PAGE_LAYOUT, SET_LINES_PER_PAGE, SET_MARGINS and GET_MARGINS.
#pragma once

#include <cstdint>

#include "platform/gdi/gditypes.h"
#include "printwell/printrecords.h"

// Chooses the print font for the page state's standard font, host font or
// preferred font, selects it into `dc` and measures the cell (0 dc: the
// host measures through w3get_font_info).
void w3ChoosePrintFont(win::HDC dc);

int32_t w3SetStdFont(const uint8_t* buf);
int32_t w3SetFont(int32_t handle);
int32_t w3GetPageLayout(PageLayout* layout);
int32_t w3SetLinesPerPage(int16_t lines);
int32_t w3SetMargins(const PrintMargins* margins);
int32_t w3GetMargins(PrintMargins* margins);
