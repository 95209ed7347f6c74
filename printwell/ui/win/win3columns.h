// Data columns (where a record is cut into fields) and page columns (where
// and how each field is drawn).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// SET_DATA_COLUMNS: a data column at the 1-based `position`.
void w3SetDataColumns(int32_t position);
void w3ClearDataColumns();
// SET_PAGE_COLUMN with a record of `length` bytes.
int32_t w3SetPageColumn(const void* record, int32_t length);
// GET_PAGE_COLUMN: page column `number` (from 1) into a record of `length`
// bytes, whose units it reads.
int32_t w3GetPageColumn(int32_t number, int32_t length, void* record);
int32_t w3ColumnVertAlign();

// Draws one record through the page columns of the current GDI job.
void w3DrawColumns(std::u16string_view text);

// The fields of a record for ascending 1-based data-column positions:
// field 0 before the first position, field i from position i up to the next.
std::vector<std::u16string_view> w3CutFields(std::u16string_view text, const std::vector<int32_t>& positions);
