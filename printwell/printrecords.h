/* The job, page, graphics and print-file records exchanged with w_spooler,
 * and the font and bitmap objects behind the host's handles: one layout for
 * the library and its host. Little-endian, packed; sizes and offsets are
 * checked below. 80-byte texts are in the code page of A_COBOLCharSet,
 * trimmed on the way in and blank-padded on the way out. Handles and device
 * contexts are 32-bit ids. */
#ifndef PRINTWELL_PRINTRECORDS_H
#define PRINTWELL_PRINTRECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "printwell/printwell.h"

#pragma pack(push, 1)

/* GET_JOB_STATUS and SET_JOB_STATUS, 180 bytes. */
typedef struct JobStatus {
  char device[80];      /* printer name (in) */
  int32_t job;          /* 0: the current job, replaced by its number */
  int32_t status;       /* GET: JOB_STATUS bits; SET: 1 pause, 2 resume, 3 cancel, 4 restart */
  int32_t position;     /* place in the printer's queue (out) */
  int32_t total_pages;  /* out */
  int32_t pages_printed; /* out */
  char status_text[80]; /* the spooler's status text (out) */
} JobStatus;

/* SET_MARGINS and GET_MARGINS, 20 bytes; values in hundredths of the unit. */
typedef struct PrintMargins {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
  int32_t units; /* low 16 bits: 1 cells, 2 inches, 3 centimetres, 4 pixels; else no margins */
} PrintMargins;

/* GET_PAGE_LAYOUT, 4 bytes. */
typedef struct PageLayout {
  int16_t lines_per_page;
  int16_t columns_per_page;
} PageLayout;

/* SET_PAGE_COLUMN and GET_PAGE_COLUMN: 19 bytes, 28 with the colours (a
 * record of 27 bytes or more carries them; no byte at or past the length the
 * caller gives is read or written). Positions in hundredths of the unit. */
typedef struct PageColumn {
  int32_t start;
  int32_t indent;
  int32_t sep;
  int32_t font;     /* font handle of the host, 0: the print font */
  uint8_t units;    /* 0 cells, 1 inches, 2 cm, 3 pixels; 4-6 cells/inches/cm from the paper's edge */
  char alignment;   /* L R C D S -, anything else: left without clipping */
  uint8_t transp;   /* non-zero: transparent background */
  uint8_t reserved;
  int32_t fontColor;    /* COLORREF; 0 leaves the colour unchanged */
  int32_t fontColorNeg; /* COLORREF of text ending in the negative sign; 0 none */
} PageColumn;

/* GRAPH_DRAW and SET_CURSOR, 20 bytes; coordinates in hundredths of the unit. */
typedef struct GraphShape {
  int32_t startx;
  int32_t starty;
  int32_t stopx;
  int32_t stopy;
  int16_t units; /* 0 cells, 1 inches, 2 cm, 3 pixels, 4-6 the same from the paper's corner */
  int16_t shape; /* GRAPH_DRAW: 1 rectangle, 2 rounded, 3 line; SET_CURSOR: 0 set, else read */
} GraphShape;

/* GRAPH_BRUSH, 8 bytes. */
typedef struct GraphBrush {
  int16_t style;
  uint8_t reserved[2];
  uint32_t color; /* COLORREF */
} GraphBrush;

/* GRAPH_PEN, 8 bytes. */
typedef struct GraphPen {
  int16_t style; /* Windows pen style 0-6; larger: solid */
  int16_t width; /* pixels */
  uint32_t color;
} GraphPen;

/* PRINT_BITMAP, 24 bytes (22 used). */
typedef struct BitmapPrint {
  int32_t bitmap; /* handle of type w_class_bitmap */
  int32_t row;    /* hundredths */
  int32_t column;
  int32_t height;
  int32_t width;
  uint16_t flags; /* PW_BMP_* */
  uint8_t reserved[2];
} BitmapPrint;

/* Flags of BitmapPrint. */
enum {
  PW_BMP_NATURAL = 0x0001,
  PW_BMP_SIZE_CELLS = 0x0002,
  PW_BMP_SIZE_INCHES = 0x0004,
  PW_BMP_SIZE_CM = 0x0008,
  PW_BMP_SIZE_PIXELS = 0x0010,
  PW_BMP_POS_INCHES = 0x0020,
  PW_BMP_POS_CM = 0x0040,
  PW_BMP_POS_PIXELS = 0x0080,
  PW_BMP_POS_CELLS_ABS = 0x0100,
  PW_BMP_POS_INCHES_ABS = 0x0200,
  PW_BMP_POS_CM_ABS = 0x0400
};

/* The open print file of the print-file table, 44 bytes. */
typedef struct PrintFileInfo {
  uint32_t reserved;
  int32_t direct;          /* 1: a raw job */
  int32_t status;          /* 0, reset by every write */
  int32_t job;             /* job number of OPEN_PRINTER */
  int16_t channel_line[12]; /* lines of channels 1-12 */
  int32_t line;            /* current line on the page, from 1 */
} PrintFileInfo;

/* The object of a font handle, 68 bytes, zero-filled by the library; the
 * host sets b.handle (the HFONT) only. The ten words of `b` are the record
 * w3get_font_info fills. */
typedef struct FontObject {
  uint8_t s_fixed_pitch;
  uint8_t pad0[3];
  int32_t s_device;
  int32_t s_width;
  int32_t s_fullheight;
  int32_t s_height;
  int32_t s_widewidth;
  int32_t s_maxwidth;
  FontInfoRecord b;
} FontObject;

/* The object of a bitmap handle, 60 bytes, zero-filled by the library; the
 * host sets hRawBmp (a global block holding a packed DIB, 0 when the picture
 * failed) only. */
typedef struct BitmapObject {
  uint32_t hRawBmp;
  uint32_t hBmp;
  uint32_t hPalette;
  int32_t canvas;
  int16_t start[4];
  int16_t rowCol[4];
  int16_t background;
  int16_t pixels[2];
  uint8_t pad0[2];
  uint32_t basicScreenBmp;
  int32_t next_bitmap;
  uint32_t fileName;
  uint32_t hImageList;
  int16_t imageListWidth;
  uint8_t pad1[2];
} BitmapObject;

#pragma pack(pop)

#define PW_PAGE_COLUMN_SHORT_SIZE 19
#define PW_PAGE_COLUMN_COLOURS_FROM 27

#ifdef __cplusplus
static_assert(sizeof(JobStatus) == 180 && offsetof(JobStatus, job) == 80 && offsetof(JobStatus, status_text) == 100);
static_assert(sizeof(PrintMargins) == 20 && offsetof(PrintMargins, units) == 16);
static_assert(sizeof(PageLayout) == 4);
static_assert(sizeof(PageColumn) == 28 && offsetof(PageColumn, units) == 16 && offsetof(PageColumn, transp) == 18 &&
              offsetof(PageColumn, fontColor) == 20 && offsetof(PageColumn, fontColorNeg) == 24);
static_assert(sizeof(GraphShape) == 20 && offsetof(GraphShape, units) == 16 && offsetof(GraphShape, shape) == 18);
static_assert(sizeof(GraphBrush) == 8 && offsetof(GraphBrush, color) == 4);
static_assert(sizeof(GraphPen) == 8 && offsetof(GraphPen, width) == 2 && offsetof(GraphPen, color) == 4);
static_assert(sizeof(BitmapPrint) == 24 && offsetof(BitmapPrint, flags) == 20);
static_assert(sizeof(PrintFileInfo) == 44 && offsetof(PrintFileInfo, job) == 12 &&
              offsetof(PrintFileInfo, channel_line) == 16 && offsetof(PrintFileInfo, line) == 40);
static_assert(sizeof(FontInfoRecord) == 40);
static_assert(sizeof(FontObject) == 68 && offsetof(FontObject, b) == 28);
static_assert(offsetof(FontObject, b) + offsetof(FontInfoRecord, fullHeight) == 40);
static_assert(sizeof(BitmapObject) == 60 && offsetof(BitmapObject, pixels) == 34 &&
              offsetof(BitmapObject, basicScreenBmp) == 40 && offsetof(BitmapObject, imageListWidth) == 56);
#endif

#endif
