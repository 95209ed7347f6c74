// The settings blob of GET_SETTINGS and SET_SETTINGS:
//   "WPRT", int16 n1, n1 bytes of printer names, int16 n2, n2 bytes of
//   device mode (little-endian).
// The narrow form carries an 8-bit DEVNAMES and a DEVMODEA (156 bytes, dmSize
// keeping the wide structure's value) followed by the driver's private bytes,
// texts in the record code page; the wide form carries the wide DEVNAMES and
// DEVMODEW blocks byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The blob of a current pair (wide DEVNAMES and DEVMODEW block contents);
// empty when the pair cannot be read or does not fit the 16-bit lengths.
std::vector<uint8_t> w3MakeSettingsBlob(std::span<const uint8_t> devNames, std::span<const uint8_t> devMode, bool wide);

// Checks a blob of `blob.size()` bytes (lengths non-negative and inside it,
// offsets and terminators inside their part, DEVMODE sizes that fit) and
// gives the wide DEVNAMES and DEVMODEW block contents. The DEVMODEW block is
// always the whole 220-byte structure followed by the private bytes.
bool w3ReadSettingsBlob(std::span<const uint8_t> blob, bool wide, std::vector<uint8_t>& devNames,
                        std::vector<uint8_t>& devMode);
