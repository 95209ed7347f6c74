// Conversions between COBOL data items (util::ParamInfo records) and
// automation VARIANTs, used for the arguments and results of .NET calls.
//
// Item texts are program text (UTF-8); lengths, padding and cutting count the
// item's 8-bit characters in the ANSI code page, as on the wire. Numbers are
// read and written with '.' as the only decimal point, never the process
// locale. Nothing here throws or allocates by a size the client chose beyond
// the item it sent.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation.h"
#include "util/buffer.h"

namespace dotnetinvoke {

// The class of an item kind (the 48-entry table shared with library calls);
// kinds outside the table are class 0 (text).
uint8_t KindClass(uint16_t kind);

// The bridge's decimal point: one character, initially ','; each CREATE sets
// it. Process-wide, safe to read and set from any thread.
char DecimalPoint();
void SetDecimalPoint(char point);

// Replaces every bridge decimal point in a numeric text by '.', the one
// separator the parse that follows accepts.
void AdjustDecimalSeparator(std::string& text);

// Fills `destination` from an item. The caller presets its type: the VARTYPE
// wanted (the by-reference bit 0x4000 is dropped), VT_EMPTY for the item's own
// type, or VT_VARIANT (with or without the bit) to store nothing. 0, E_FAIL
// for a scaled numeric text that is not a number, -1 when a string cannot be
// allocated, or the failure of the type conversion.
//
// Items by kind class: floating point (23) as VT_R8; signed (13) and unsigned
// (14) binary as decimal text, then as numeric text; numeric text (kinds 1-11,
// 32-34) as VT_I4, or VT_I8 when it does not fit 32 bits, for scale 0, else
// divided by 10^|scale| as VT_R4 (size 4) or VT_R8; kind 12 has no value
// (VT_EMPTY); every other kind is its text, less trailing white space, as
// VT_BSTR.
win::HRESULT CobolItemToVariant(win::VARIANT* destination, const util::ParamInfo& item);

// Replaces an item's value by a result: a by-reference argument's own record,
// or a fresh record for the return value (`isReturnValue`). Always 0.
// - reals: into a kind 1 argument as text scaled by 10^|scale|, else the item
//   becomes kind 23 holding the float or double;
// - a binary argument (kind 13 or 14, size 1, 2, 4 or 8) takes the low bytes
//   of an integer result, with the low 32 bits extended for size 8 (by sign
//   for kind 13); VT_I8 and VT_UI8 results give all 64 bits; any other
//   result is first converted to VT_I8, and the item stays as it was when
//   that fails;
// - a floating-point argument (kind 23) takes any other result as a double,
//   and stays as it was when the result has no number;
// - a return value becomes kind 16 text of its own length;
// - text: kind 16 is cut to the item's size, any other kind padded on the
//   left with '0' up to it.
win::HRESULT VariantToCobolItem(util::ParamInfo& item, const win::VARIANT& source, bool isReturnValue);

}  // namespace dotnetinvoke
