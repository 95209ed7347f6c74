// The job, page and graphics records the print service exchanges with the
// spooler library (little-endian, packed).
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// 180 bytes: an 80-byte device name, five 32-bit fields from offset 80, and the text at offset
// 100.
struct JobStatus {
  char device[80];
  int32_t job;
  int32_t status;  // GET: JOB_STATUS bits; SET: the command
  int32_t position;
  int32_t total_pages;
  int32_t pages_printed;
  char status_text[80];
};

struct PrintMargins {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
  int32_t units;
};

// Two 16-bit counts, 4 bytes in all.
struct PageLayout {
  int16_t lines_per_page;
  int16_t columns_per_page;
};

// The four one-byte fields fill offsets 16 to 19, so the two colours start at 20.
struct PageColumn {
  int32_t start;
  int32_t indent;
  int32_t sep;
  int32_t font;
  uint8_t units;
  char alignment;
  uint8_t transp;
  uint8_t reserved;
  int32_t fontColor;
  int32_t fontColorNeg;
};

struct GraphShape {
  int32_t startx;
  int32_t starty;
  int32_t stopx;
  int32_t stopy;
  int16_t units;
  int16_t shape;
};

// reserved holds color at offset 4.
struct GraphBrush {
  int16_t style;
  uint8_t reserved[2];
  uint32_t color;
};

struct GraphPen {
  int16_t style;
  int16_t width;
  uint32_t color;
};

// reserved pads the record to 24 bytes.
struct BitmapPrint {
  int32_t bitmap;
  int32_t row;
  int32_t column;
  int32_t height;
  int32_t width;
  uint16_t flags;
  uint8_t reserved[2];
};
#pragma pack(pop)

// These checks stop the build if any change to a field moves the layout exchanged with the
// library.
static_assert(sizeof(JobStatus) == 180 && offsetof(JobStatus, status_text) == 100);
static_assert(sizeof(PrintMargins) == 20);
static_assert(sizeof(PageLayout) == 4);
static_assert(sizeof(PageColumn) == 28 && offsetof(PageColumn, fontColor) == 20);
static_assert(sizeof(GraphShape) == 20);
static_assert(sizeof(GraphBrush) == 8);
static_assert(sizeof(GraphPen) == 8);
static_assert(sizeof(BitmapPrint) == 24);
