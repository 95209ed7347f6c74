// Files of the temporary folder: $TMPDIR, else /tmp.
//
// Contract on Linux:
// - TemporaryFolder() has no trailing slash (but for "/" itself).
// - CreateNamelessTempFile() makes "<folder>/<prefix>XXXXXX" exclusive, mode
//   0600, close-on-exec, and unlinks it at once: only the descriptor names
//   it, and it goes when that is closed, whatever becomes of the process.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::string TemporaryFolder();

// The descriptor of a new private file that has no name; -1 with errno set.
int CreateNamelessTempFile(std::string_view prefix);

}  // namespace win
