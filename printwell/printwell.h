/* printwell: the spooler library's interface as its host sees it.
 *
 * The host loads libprintwell.so at run time and binds these names with
 * dlsym; nothing links the library. Every 8-bit text crossing the interface
 * is in the code page held by A_COBOLCharSet (0: the ANSI code page).
 * Functions answer 1 for success and the negative codes below for failures. */
#ifndef PRINTWELL_PRINTWELL_H
#define PRINTWELL_PRINTWELL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PW_EXPORT __attribute__((visibility("default")))

/* Operation codes of w_spooler. */
enum {
  PW_SUPPORTED = 1,
  PW_SETUP = 2,
  PW_SET_STD_FONT = 3,
  PW_GET_PAGE_LAYOUT = 4,
  PW_GET_SETTINGS_SIZE = 5,
  PW_GET_SETTINGS = 6,
  PW_SET_SETTINGS = 7,
  PW_SET_FONT = 8,
  PW_SET_LINES_PER_PAGE = 9,
  PW_GET_CAPABILITIES = 10,
  PW_PRINT_BITMAP = 11,
  PW_SET_MARGINS = 12,
  PW_GET_NO_PRINTERS = 13,
  PW_GET_PRINTER_INFO = 14,
  PW_SET_PRINTER = 15,
  PW_GET_CURRENT_INFO = 16,
  PW_SETUP_OLD = 17,
  PW_SET_DATA_COLUMNS = 18,
  PW_CLEAR_DATA_COLUMNS = 19,
  PW_SET_PAGE_COLUMN = 20,
  PW_CLEAR_PAGE_COLUMNS = 21,
  PW_GET_PAGE_COLUMN = 22,
  PW_GRAPH_BRUSH = 23,
  PW_GRAPH_PEN = 24,
  PW_GRAPH_DRAW = 25,
  PW_SET_CURSOR = 26,
  PW_GET_SPOOL_ERR = 27,
  PW_GET_PRINTER_INFO_EX = 28,
  PW_SET_PRINTER_EX = 29,
  PW_GET_CURRENT_INFO_EX = 30,
  PW_SET_TEXT_COLOR = 31,
  PW_GET_PRINTER_STATUS = 32,
  PW_GET_PRINTER_MEDIA = 33,
  PW_GET_JOB_STATUS = 34,
  PW_SET_JOB_STATUS = 35,
  PW_SET_JOB = 36,
  PW_GET_MARGINS = 37,
  PW_SETUP_USE_MARGINS = 38,
  PW_UPDATE_PRINTERS = 39,
  PW_SET_BKMODE = 40,
  PW_COLUMN_VERT_ALIGN = 41,
  PW_SETUP_EX = 42,
  PW_FREE_PRINTER = 100,
  PW_OPEN_PRINTER = 101,
  PW_CLOSE_PRINTER = 102,
  PW_ADV_PRINTER = 103,
  PW_WRITE_PRINTER = 104,
  PW_PREFERRED_PRINTER_SET = 105,
  PW_PREFERRED_PRINTER_GET = 106,
  PW_PREFERRED_PRINTER_CLR = 107
};

/* Results of w_spooler besides 1 (success) and counts. */
enum {
  PW_NOTHING_DONE = 0,
  PW_BAD_ARGUMENT = -1,
  PW_CANCELLED = -2,
  PW_BUFFER_TOO_SMALL = -3,
  PW_NO_MEMORY = -4,
  PW_JOB_OPEN = -5,
  PW_NO_GDI_JOB = -6,
  PW_NO_BITBLT = -7,
  PW_ENUM_FAILED = -8,
  PW_PRINTER_NOT_FOUND = -9,
  PW_SYSTEM_CALL_FAILED = -11,
  PW_NO_PAGE_COLUMNS = -13,
  PW_NO_OWNER_WINDOW = -14
};

/* A handle type as the host declares it with H_declare. */
typedef struct HandleTypeDesc {
  int32_t defaultSize;   /* 0: every HBUILDV names the size */
  int32_t unused1;
  int32_t unused2;
  int32_t memoryClass;
  int32_t (*create)(int32_t handle, int32_t argument); /* 0 refuses the object */
  void (*destroy)(int32_t handle);                     /* before the object is freed */
} HandleTypeDesc;

/* The font-information record that w3get_font_info fills (ten words). */
typedef struct FontInfoRecord {
  int32_t handle;
  int32_t height;
  int32_t leading;
  int32_t fullHeight;
  int32_t ascent;
  int32_t averageWidth;
  int32_t maximumWidth;
  int32_t width;
  int32_t wideWidth;
  int32_t flags; /* bit 1: the font uses the ANSI character set */
} FontInfoRecord;

/* Call-backs, registered by name with SPLRegisterProcedure. */
typedef char (*PwGetValueBoolFn)(const char* name, int32_t zero);
typedef int16_t (*PwGetValueShortFn)(const char* name, int32_t zero);
typedef const char* (*PwGetValueStringFn)(const char* name, int32_t zero);
typedef void (*PwFontInfoFn)(int32_t one, uint32_t font, void* info, uint32_t zeroDc);
typedef char (*PwDecimalPointFn)(int32_t zero);
typedef int32_t (*PwCheckMessageFn)(int32_t zero);

/* Exported entry points and their types for dlsym. */
typedef int32_t (*PwSpoolerFn)(int32_t op, int32_t type, int32_t len, void* buf);
typedef void* (*PwRegisterProcedureFn)(const char* name, void* procedure);
typedef int32_t (*PwGetDispatchTableFn)(void* destination);
typedef int32_t (*PwHandleBuildFn)(int32_t type, int32_t size, int32_t argument, const char* file, long line,
                                   const char* description, const char* format, ...);
typedef int32_t (*PwHandleAliasFn)(int32_t type, int32_t size, int32_t alias, const char* file, long line,
                                   const char* description, const char* format, ...);
typedef int32_t (*PwHandleFreeFn)(int32_t handle, const char* file, long line, const char* format, ...);
typedef int32_t (*PwHandleDeclareFn)(const HandleTypeDesc* desc);
typedef void (*PwHandleUndeclareFn)(int32_t type);
typedef void* (*PwHandleGetFn)(int32_t handle, int32_t type);
typedef void* (*PwHandleLockFn)(int32_t handle);

PW_EXPORT int32_t w_spooler(int32_t op, int32_t type, int32_t len, void* buf);
PW_EXPORT void* SPLRegisterProcedure(const char* name, void* procedure);
PW_EXPORT int32_t GetDispatchTable(void* destination);

PW_EXPORT int32_t HBUILDV(int32_t type, int32_t size, int32_t argument, const char* file, long line,
                          const char* description, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
PW_EXPORT int32_t HNEWALIASV(int32_t type, int32_t size, int32_t alias, const char* file, long line,
                             const char* description, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
PW_EXPORT int32_t H_FREE(int32_t handle, const char* file, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
PW_EXPORT int32_t H_declare(const HandleTypeDesc* desc);
PW_EXPORT void H_undeclare(int32_t type);
PW_EXPORT void* H_get(int32_t handle, int32_t type);
PW_EXPORT void* H_lock(int32_t handle);

/* Data words; all 0 when the library is loaded. Device contexts and fonts
 * are 32-bit handle ids of the platform layer. */
PW_EXPORT extern int32_t A_COBOLCharSet;
PW_EXPORT extern int16_t f_errno; /* in a 4-byte slot */
PW_EXPORT extern int32_t f_int_errno;
PW_EXPORT extern int32_t w3transToAnsi;
PW_EXPORT extern int32_t w_class_bitmap;
PW_EXPORT extern int32_t w_class_font;
PW_EXPORT extern uint32_t w_hZelSpoolerDC;

#ifdef __cplusplus
}
#endif

#endif
