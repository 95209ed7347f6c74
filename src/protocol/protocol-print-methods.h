// Inside the print service: what every method gets, the helpers they share
// and the methods of the two halves (protocol-print.cpp: printers, jobs and
// settings; protocol-print-graphics.cpp: fonts, columns, graphics, pictures).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "print/cobol-print.h"
#include "printwell/printrecords.h"
#include "util/buffer.h"
#include "util/format.h"
#include "util/json.h"

class Worker;

// One request of the print service on its worker's thread. Texts read from
// the request are UTF-8; replies are built as UTF-8 and sent in the ANSI code
// page.
struct PrintCall {
  Worker& worker;
  CobolPrint& print;
  util::BufferReader& in;
};

// {"response":members}, written by the JSON writer.
std::string rurPrintResponse(util::Json members);

// The failure texts that carry the last printing error.
std::string ErrCodeReply(const PrintCall& call);         // {"response":{"errCode":%d}}
std::string RetCodeFalseReply(const PrintCall& call);    // {"response":{"retCode":false,"errCode":%d}}
std::string RetCodeFalseSpaced(const PrintCall& call);   // {"response": {"retCode": false, "errCode": %d}}

// Copies a request text into an 80-byte character field: its ANSI form, at
// most 80 bytes, zero-filled behind (no terminator when it fills the field).
void FieldCopy(char (&field)[80], std::string_view utf8);
// The same after padding the text with blanks to 80 characters.
void BlankPaddedCopy(char (&field)[80], std::string_view utf8);

// Methods of protocol-print-graphics.cpp.
std::string rurPrintGraphDraw(PrintCall& call);
std::string rurPrintGraphBrush(PrintCall& call);
std::string rurPrintGraphPen(PrintCall& call);
std::string rurPrintBitmap(PrintCall& call);
std::string rurPrintMoveToPos(PrintCall& call);
std::string rurPrintSetTextColor(PrintCall& call);
std::string rurPrintSetFont(PrintCall& call);
std::string rurPrintSetStdFont(PrintCall& call);
std::string rurPrintSetPageLines(PrintCall& call);
std::string rurPrintSetColumns(PrintCall& call);
std::string rurPrintSetDataColumns(PrintCall& call);
std::string rurPrintClearColumns(PrintCall& call);
std::string rurPrintClearDataColumns(PrintCall& call);
