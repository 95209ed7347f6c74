/* The printer records exchanged with w_spooler, shared by the library and
 * its host. Little-endian; 80-byte texts in the code page of A_COBOLCharSet,
 * blank-padded on the way out. */
#ifndef PRINTWELL_PRINTERINFO_H
#define PRINTWELL_PRINTERINFO_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)
/* GET_PRINTER_INFO and friends: 258 bytes in the basic form, 354 in the
 * extended one (the fields from `duplex` on). */
typedef struct PrinterInfo {
  char device[80];
  char port[80];
  char driver[80];
  int32_t drv_version;
  int16_t no_of_printers;
  int16_t is_default;
  int16_t copies;
  int16_t orientation;
  int16_t quality;
  int16_t curr_orientation;
  int16_t curr_copies;
  /* Extended form only from here. */
  int16_t duplex;
  int16_t collate;
  int16_t color;
  int16_t curr_duplex;
  int16_t curr_collate;
  int16_t curr_papersize;
  int16_t curr_tray;
  int16_t curr_color;
  char print_title[80];
} PrinterInfo;

/* GET_PRINTER_MEDIA's record, 272 bytes: the paper sizes and sources of a
 * printer. The counts are all the driver reports and may exceed the arrays;
 * unused entries are 0. */
typedef struct PrinterMedia {
  char device[80]; /* in */
  char port[80];   /* in */
  int16_t paper_count;
  int16_t source_count;
  uint16_t papers[41];  /* DMPAPER values */
  uint16_t sources[13]; /* DMBIN values */
} PrinterMedia;
#pragma pack(pop)

#define PRINTER_INFO_BASIC_SIZE 258
#define PRINTER_INFO_EXTENDED_SIZE 354

#ifdef __cplusplus
static_assert(offsetof(PrinterInfo, duplex) == PRINTER_INFO_BASIC_SIZE);
static_assert(offsetof(PrinterInfo, print_title) == 274);
static_assert(sizeof(PrinterInfo) == PRINTER_INFO_EXTENDED_SIZE);
static_assert(sizeof(PrinterMedia) == 272 && offsetof(PrinterMedia, sources) == 246);
#endif

#endif
