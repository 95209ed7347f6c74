// The print service (request code 1): printers, jobs and printer settings,
// fonts, columns, graphics and pictures, through the worker's print object
// and the spooler library.
//
// Each method reads its parameters, fills the little-endian record of one
// spooler operation (WRITE and CLOSE: a short fixed sequence), calls it
// through CobolPrint::Spool and answers a JSON text. A method whose
// parameters cannot be read makes no spooler call and answers its failure
// text; a request without a method code gets no reply. Failure texts that
// carry "errCode" show the print object's last printing error.
#pragma once

#include <cstdint>

class Worker;
namespace util {
class BufferReader;
}

enum : uint16_t {
  kPrintGetPrinters = 1,
  kPrintOpen = 2,
  kPrintClose = 3,
  kPrintWrite = 4,
  kPrintGetMargins = 5,
  kPrintSetMargins = 6,
  kPrintGetPageLayout = 7,
  kPrintGetJobStatus = 8,
  kPrintGraphDraw = 9,
  kPrintGraphBrush = 10,
  kPrintGraphPen = 11,
  kPrintBitmap = 12,
  kPrintMoveToPos = 13,
  kPrintSetTextColor = 14,
  kPrintSetFont = 15,
  kPrintSetStdFont = 16,
  kPrintSetPageLines = 17,
  kPrintSetPrinter = 18,
  kPrintWinSetup = 19,
  kPrintSetJob = 20,
  kPrintGetSpoolErr = 21,
  kPrintGetMedia = 23,
  kPrintGetPrinterStatus = 24,
  kPrintSetJobStatus = 27,
  kPrintGetCapabilities = 28,
  kPrintSetColumns = 29,
  kPrintSetDataColumns = 30,
  kPrintClearColumns = 31,
  kPrintClearDataColumns = 32,
  kPrintAdvPrinter = 33,
  kPrintEnumPrinters = 35,
  kPrintGetInfo = 36,
  kPrintPreferredPrinterSet = 37,
  kPrintGetCurrentInfo = 38,
};

uint8_t* rurPrintHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);
