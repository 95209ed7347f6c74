// Files replaced whole: a new file is written to a private temporary file
// beside its target and renamed over the target only once it is complete, so
// the target is either the old file or the whole new one.
//
// Contract on Linux:
// - The temporary file is "<target's folder>/.vnt-XXXXXX", created exclusive
//   with mode 0666 less the umask: a name of fixed length, so every target
//   name the file system takes also fits, and unique in the folder.
// - Commit() syncs the data and renames the temporary file over the target:
//   a symbolic link in the target's place is replaced, never followed.
// - A ReplacementFile that leaves scope without a successful Commit() removes
//   its temporary file and nothing else; the target stays as it was.
// - CheckReplaceable() never opens the target, so a FIFO or a device there
//   cannot block or be written.
// - Read-only, as Windows has it: a regular file whose owner write bit is
//   clear (the mode is what counts, also for root, whom the kernel lets write).
// - Failures set the calling thread's last error (platform/winerror.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/wintypes.h"

namespace win {

// ERROR_SUCCESS when a new file may take the place of `target`: nothing is
// there, or it is (or a link there leads to) a regular file that is not
// read-only. ERROR_ACCESS_DENIED for a read-only file and for anything that
// is not a regular file (a folder, FIFO, device or socket). The result is
// also the last error.
DWORD CheckReplaceable(const std::string& target);

// True when `path` itself (a link is not followed) is a read-only file; the
// last error is then ERROR_ACCESS_DENIED.
bool IsReadOnlyFile(const std::string& path);

class ReplacementFile {
 public:
  // Creates the temporary file in the target's folder; see Ok().
  explicit ReplacementFile(const std::string& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // False when the temporary file could not be created (last error set).
  bool Ok() const { return _fd >= 0; }
  // The temporary file's descriptor, open for writing (-1 when !Ok()).
  int Descriptor() const { return _fd; }

  // Writes all of `bytes` at the current offset; false on a short write.
  bool Write(std::span<const uint8_t> bytes);
  // Syncs and closes the file and renames it over the target; true when the
  // target now is the new file. On false the temporary file is removed.
  bool Commit();

 private:
  std::string _target;
  std::string _temp;
  int _fd = -1;
};

// Replaces `target` by a file holding `bytes`, keeping the permission bits of
// a file it replaces. Refused (nothing written) when CheckReplaceable() is
// not ERROR_SUCCESS; on any failure the target stays as it was.
bool ReplaceFileWith(const std::string& target, std::span<const uint8_t> bytes);

}  // namespace win
