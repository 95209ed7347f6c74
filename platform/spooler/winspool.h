// The print spooler, Windows-shaped, on CUPS.
//
// Printers are the CUPS destinations ("queue" or "queue/instance"), the
// default destination first. Printer handles are 32-bit ids in a process-wide
// table; an unknown handle fails with ERROR_INVALID_HANDLE. Every function
// reports failure by its return value and the calling thread's last error
// (platform/winerror.h, platform/spooler/spoolerror.h):
//   ERROR_INSUFFICIENT_BUFFER  the caller's buffer is too small; the size
//                              needed is stored
//   ERROR_INVALID_LEVEL        a structure level that is not supported
//   ERROR_INVALID_PRINTER_NAME no such printer
//   RPC_S_SERVER_UNAVAILABLE   CUPS cannot be reached
//
// Records with texts (PRINTER_INFO_*, DRIVER_INFO_1) are written as on
// Windows: the fixed structures first, then the texts (and DEVMODEs) they
// point to, all inside the caller's buffer. The structures hold real
// pointers, so walk an array by sizeof of the structure.
//
// How CUPS maps to the Windows values:
// - port: the device URI without any password; driver: the make and model;
// - paper sizes: the IPP media names; a size Windows knows gets its DMPAPER_*
//   code, any other (or a second name of a size already listed) gets 256,
//   257, ... in the order CUPS lists them; paper names are the sizes' own
//   names;
// - paper sources: the IPP media sources; auto, manual, top, middle, bottom,
//   envelope, large-capacity get their DMBIN_* codes, the others 256, 257, ...
//   in the order CUPS lists them;
// - duplex, colour, collation, copies, resolutions and orientation from the
//   matching IPP attributes; a printer that reports no resolution prints at
//   600 dpi;
// - status: printer-state and printer-state-reasons as PRINTER_STATUS_* bits.
// A destination without a local queue (CUPS lists some network printers)
// has no capabilities beyond the 600 dpi default and A4 or Letter.
//
// The rest of the spooler layer: devmode.h (DEVMODE and DEVNAMES),
// printersettings.h (pages and settings pairs for the GDI layer and the
// dialogs), printjobs.h (drawn documents as CUPS jobs), printerkeys.h (the
// printer keys of the registry). libcups appears only in this folder's
// sources.
#pragma once

#include "platform/spooler/devmode.h"
#include "platform/spooler/spoolerror.h"
#include "platform/winerror.h"
#include "platform/wintypes.h"

namespace win {

// EnumPrinters flags
constexpr DWORD PRINTER_ENUM_DEFAULT = 0x00000001;
constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr DWORD PRINTER_ENUM_FAVORITE = 0x00000004;
constexpr DWORD PRINTER_ENUM_NAME = 0x00000008;
constexpr DWORD PRINTER_ENUM_REMOTE = 0x00000010;
constexpr DWORD PRINTER_ENUM_SHARED = 0x00000020;
constexpr DWORD PRINTER_ENUM_NETWORK = 0x00000040;

constexpr DWORD PRINTER_ATTRIBUTE_QUEUED = 0x00000001;
constexpr DWORD PRINTER_ATTRIBUTE_DIRECT = 0x00000002;
constexpr DWORD PRINTER_ATTRIBUTE_DEFAULT = 0x00000004;
constexpr DWORD PRINTER_ATTRIBUTE_SHARED = 0x00000008;
constexpr DWORD PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr DWORD PRINTER_ATTRIBUTE_HIDDEN = 0x00000020;
constexpr DWORD PRINTER_ATTRIBUTE_LOCAL = 0x00000040;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_DEVQ = 0x00000080;
constexpr DWORD PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS = 0x00000100;
constexpr DWORD PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST = 0x00000200;
constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
constexpr DWORD PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x00000800;
constexpr DWORD PRINTER_ATTRIBUTE_RAW_ONLY = 0x00001000;

constexpr DWORD PRINTER_STATUS_PAUSED = 0x00000001;
constexpr DWORD PRINTER_STATUS_ERROR = 0x00000002;
constexpr DWORD PRINTER_STATUS_PENDING_DELETION = 0x00000004;
constexpr DWORD PRINTER_STATUS_PAPER_JAM = 0x00000008;
constexpr DWORD PRINTER_STATUS_PAPER_OUT = 0x00000010;
constexpr DWORD PRINTER_STATUS_MANUAL_FEED = 0x00000020;
constexpr DWORD PRINTER_STATUS_PAPER_PROBLEM = 0x00000040;
constexpr DWORD PRINTER_STATUS_OFFLINE = 0x00000080;
constexpr DWORD PRINTER_STATUS_IO_ACTIVE = 0x00000100;
constexpr DWORD PRINTER_STATUS_BUSY = 0x00000200;
constexpr DWORD PRINTER_STATUS_PRINTING = 0x00000400;
constexpr DWORD PRINTER_STATUS_OUTPUT_BIN_FULL = 0x00000800;
constexpr DWORD PRINTER_STATUS_NOT_AVAILABLE = 0x00001000;
constexpr DWORD PRINTER_STATUS_WAITING = 0x00002000;
constexpr DWORD PRINTER_STATUS_PROCESSING = 0x00004000;
constexpr DWORD PRINTER_STATUS_INITIALIZING = 0x00008000;
constexpr DWORD PRINTER_STATUS_WARMING_UP = 0x00010000;
constexpr DWORD PRINTER_STATUS_TONER_LOW = 0x00020000;
constexpr DWORD PRINTER_STATUS_NO_TONER = 0x00040000;
constexpr DWORD PRINTER_STATUS_PAGE_PUNT = 0x00080000;
constexpr DWORD PRINTER_STATUS_USER_INTERVENTION = 0x00100000;
constexpr DWORD PRINTER_STATUS_OUT_OF_MEMORY = 0x00200000;
constexpr DWORD PRINTER_STATUS_DOOR_OPEN = 0x00400000;
constexpr DWORD PRINTER_STATUS_SERVER_UNKNOWN = 0x00800000;
constexpr DWORD PRINTER_STATUS_POWER_SAVE = 0x01000000;

// DeviceCapabilities queries
constexpr WORD DC_FIELDS = 1;
constexpr WORD DC_PAPERS = 2;           // WORD[n] DMPAPER codes
constexpr WORD DC_PAPERSIZE = 3;        // POINT[n] (LONG x, LONG y), tenths of a mm
constexpr WORD DC_MINEXTENT = 4;        // MAKELONG(width, length), tenths of a mm
constexpr WORD DC_MAXEXTENT = 5;
constexpr WORD DC_BINS = 6;             // WORD[n] DMBIN codes
constexpr WORD DC_DUPLEX = 7;
constexpr WORD DC_SIZE = 8;
constexpr WORD DC_EXTRA = 9;
constexpr WORD DC_VERSION = 10;
constexpr WORD DC_DRIVER = 11;
constexpr WORD DC_BINNAMES = 12;        // char[n][24]
constexpr WORD DC_ENUMRESOLUTIONS = 13; // LONG[n][2] (x, y) dpi
constexpr WORD DC_PAPERNAMES = 16;      // char[n][64]
constexpr WORD DC_ORIENTATION = 17;     // 90: landscape turns portrait 90 degrees counter-clockwise
constexpr WORD DC_COPIES = 18;
constexpr WORD DC_COLLATE = 22;
constexpr WORD DC_MEDIAREADY = 29;      // char[n][64]
constexpr WORD DC_COLORDEVICE = 32;

constexpr int DC_BINNAME_LENGTH = 24;
constexpr int DC_PAPERNAME_LENGTH = 64;

struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  DEVMODEW* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

struct PRINTER_INFO_2A {
  LPSTR pServerName;
  LPSTR pPrinterName;
  LPSTR pShareName;
  LPSTR pPortName;
  LPSTR pDriverName;
  LPSTR pComment;
  LPSTR pLocation;
  DEVMODEA* pDevMode;
  LPSTR pSepFile;
  LPSTR pPrintProcessor;
  LPSTR pDatatype;
  LPSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

struct PRINTER_INFO_4W {
  LPWSTR pPrinterName;
  LPWSTR pServerName;  // always NULL: every CUPS destination is reached through the local scheduler
  DWORD Attributes;
};

struct PRINTER_INFO_4A {
  LPSTR pPrinterName;
  LPSTR pServerName;
  DWORD Attributes;
};

struct PRINTER_INFO_5W {
  LPWSTR pPrinterName;
  LPWSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};

struct PRINTER_INFO_5A {
  LPSTR pPrinterName;
  LPSTR pPortName;
  DWORD Attributes;
  DWORD DeviceNotSelectedTimeout;
  DWORD TransmissionRetryTimeout;
};

struct DRIVER_INFO_1W {
  LPWSTR pName;
};

struct DRIVER_INFO_1A {
  LPSTR pName;
};

// Name must be NULL or empty (only the local scheduler is enumerated).
// Levels 2, 4 and 5. PRINTER_ENUM_DEFAULT lists the default printer alone;
// otherwise LOCAL and CONNECTIONS both list every destination, the default
// first. No printers: TRUE with *pcReturned 0.
BOOL EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL EnumPrintersA(DWORD Flags, LPCSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned);

// The default printer's name. When CUPS names no default, the first printer
// stands in (so a machine with printers always has one). No printers:
// ERROR_FILE_NOT_FOUND. *pcchBuffer counts characters with the NUL.
BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer);
BOOL GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer);

// Opens a printer by its name (compared case-insensitively, as Windows does).
// pDefault (PRINTER_DEFAULTS) is not used and may be NULL. The handle holds
// the printer's capabilities as read at open time.
BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE32* phPrinter, const void* pDefault);
BOOL OpenPrinterA(LPCSTR pPrinterName, HANDLE32* phPrinter, const void* pDefault);
BOOL ClosePrinter(HANDLE32 hPrinter);

// Levels 2, 4 and 5; the state (Status, cJobs) is read afresh on every call.
BOOL GetPrinterW(HANDLE32 hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL GetPrinterA(HANDLE32 hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);

// Level 1; pEnvironment must be NULL or empty.
BOOL GetPrinterDriverW(HANDLE32 hPrinter, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded);
BOOL GetPrinterDriverA(HANDLE32 hPrinter, LPCSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded);

// fMode 0: the size of the printer's DEVMODE (220 wide, 156 8-bit; no private
// bytes). DM_OUT_BUFFER: writes the printer's defaults, merged with
// pDevModeInput under DM_IN_BUFFER (each field whose dmFields bit is set and
// whose value the printer supports replaces the default; DMRES_* qualities
// become the printer's lowest, middle or highest resolution); returns IDOK.
// pDevModeOutput may equal pDevModeInput. DM_IN_PROMPT shows nothing (no
// dialog at this layer). hWnd and pDeviceName are not used (the handle names
// the printer). A negative result on failure.
LONG DocumentPropertiesW(HANDLE32 hWnd, HANDLE32 hPrinter, LPCWSTR pDeviceName,
                         DEVMODEW* pDevModeOutput, const DEVMODEW* pDevModeInput, DWORD fMode);
LONG DocumentPropertiesA(HANDLE32 hWnd, HANDLE32 hPrinter, LPCSTR pDeviceName,
                         DEVMODEA* pDevModeOutput, const DEVMODEA* pDevModeInput, DWORD fMode);

// pPort and pDevMode are not used. With pOutput NULL the count is returned
// (for the array queries). -1 on failure (unknown printer: the last error is
// ERROR_INVALID_PRINTER_NAME; unsupported query: ERROR_NOT_SUPPORTED).
// The wide form writes WCHAR names, the 8-bit form names in the ANSI code page.
int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW* pDevMode);
int DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput,
                        const DEVMODEA* pDevMode);

// --- Jobs -------------------------------------------------------------------

constexpr DWORD JOB_CONTROL_PAUSE = 1;
constexpr DWORD JOB_CONTROL_RESUME = 2;
constexpr DWORD JOB_CONTROL_CANCEL = 3;
constexpr DWORD JOB_CONTROL_RESTART = 4;
constexpr DWORD JOB_CONTROL_DELETE = 5;

constexpr DWORD JOB_STATUS_PAUSED = 0x00000001;
constexpr DWORD JOB_STATUS_ERROR = 0x00000002;
constexpr DWORD JOB_STATUS_DELETING = 0x00000004;
constexpr DWORD JOB_STATUS_SPOOLING = 0x00000008;
constexpr DWORD JOB_STATUS_PRINTING = 0x00000010;
constexpr DWORD JOB_STATUS_OFFLINE = 0x00000020;
constexpr DWORD JOB_STATUS_PAPEROUT = 0x00000040;
constexpr DWORD JOB_STATUS_PRINTED = 0x00000080;
constexpr DWORD JOB_STATUS_DELETED = 0x00000100;
constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x00000200;
constexpr DWORD JOB_STATUS_USER_INTERVENTION = 0x00000400;
constexpr DWORD JOB_STATUS_RESTART = 0x00000800;
constexpr DWORD JOB_STATUS_COMPLETE = 0x00001000;

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;  // NULL or empty: the printer; else the data goes to this file
  LPWSTR pDatatype;    // NULL or "RAW": sent as it is; "TEXT": plain text
};

struct DOC_INFO_1A {
  LPSTR pDocName;
  LPSTR pOutputFile;
  LPSTR pDatatype;
};

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;  // the printer's message about the job, NULL when none
  DWORD Status;    // JOB_STATUS_* bits
  DWORD Priority;
  DWORD Position;  // 1 for the next job to print
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;  // UTC
};

struct JOB_INFO_1A {
  DWORD JobId;
  LPSTR pPrinterName;
  LPSTR pMachineName;
  LPSTR pUserName;
  LPSTR pDocument;
  LPSTR pDatatype;
  LPSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};

// A raw document on an open printer: StartDocPrinter creates the CUPS job
// held (its id is the result, 0 on failure), WritePrinter collects the bytes
// in a private spool file, EndDocPrinter sends them and releases the job,
// AbortPrinter cancels it; so a document may stay open for as long as its
// writer needs. While it is written the job reports JOB_STATUS_SPOOLING;
// pausing it then keeps it held after EndDocPrinter. One document per
// handle at a time (a second StartDocPrinter fails with
// ERROR_INVALID_PRINTER_STATE). Pages are not marked in the data:
// StartPagePrinter and EndPagePrinter only check the state. With
// pOutputFile the bytes go to that file instead (created or truncated) and
// the result is a job id of this process that CUPS does not know (from the
// range of NextFileJobId, shared with drawn documents printed to a file).
// ClosePrinter with a document still open cancels it.
DWORD StartDocPrinterW(HANDLE32 hPrinter, DWORD Level, const BYTE* pDocInfo);
DWORD StartDocPrinterA(HANDLE32 hPrinter, DWORD Level, const BYTE* pDocInfo);
BOOL StartPagePrinter(HANDLE32 hPrinter);
BOOL WritePrinter(HANDLE32 hPrinter, const void* pBuf, DWORD cbBuf, LPDWORD pcWritten);
BOOL EndPagePrinter(HANDLE32 hPrinter);
BOOL EndDocPrinter(HANDLE32 hPrinter);
BOOL AbortPrinter(HANDLE32 hPrinter);

// Level 1. A job that has finished (printed, cancelled or aborted) is gone,
// as on Windows: ERROR_INVALID_PARAMETER, as for a job of another printer.
BOOL GetJobW(HANDLE32 hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL GetJobA(HANDLE32 hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded);

// Level 0 with pJob NULL and a JOB_CONTROL_* command: pause (Hold-Job),
// resume (Release-Job), cancel and delete (Cancel-Job), restart
// (Restart-Job). Other levels: ERROR_INVALID_LEVEL.
BOOL SetJobW(HANDLE32 hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command);

}  // namespace win
