// The device names of a printer list: the one rule by which the program's
// printer list and the spooler library's give each printer the name that
// fits a record's 80-byte device field, so that a name one list shows finds
// its printer in the other.
//
// A name shorter than 79 characters is its own device name. Any longer one
// (79 characters fill the field with its NUL) becomes its first characters,
// "~" and a number from 10 up, 78 characters in all: the first number that
// no other device name of the list has, ignoring ASCII case (at 500 the
// search stops and 500 is used). Applied to the same printers in the same
// order (the default printer first), it gives the same names.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace win {

// The device name of each printer name, in the list's order. The names are
// 8-bit text (the code page of the records); each answer fits the field.
std::vector<std::string> rurPrinterDeviceNames(std::span<const std::string> names);

}  // namespace win
