// Data columns (where a record is cut into fields) and page columns (where
// and how each field is drawn).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// SET_PAGE_COLUMN with a record of `length` bytes.
int32_t w3SetPageColumn(int32_t length, const void* record);
void w3ClearDataColumns();

// Draws one record through the page columns of the current GDI job.
void w3DrawColumns(std::u16string_view text);

// The fields of a record for ascending 1-based data-column positions:
// field 0 before the first position, field i from position i up to the next.
std::vector<std::u16string_view> w3CutFields(std::u16string_view text, const std::vector<int32_t>& positions);
