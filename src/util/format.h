// printf into a std::string (the whole text, however long).
#pragma once

#include <cstdarg>
#include <string>

namespace util {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

}  // namespace util
