// Files of the temporary folder (see tempfile.h).
#include "platform/tempfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

namespace win {

// An unset or empty TMPDIR means /tmp. Trailing slashes are stripped, so "/var/tmp//" gives
// "/var/tmp", while "/" stays "/".
std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int CreateNamelessTempFile(std::string_view prefix) {
  std::string name = TemporaryFolder() + "/" + std::string(prefix) + "XXXXXX";
  int fd = mkostemp(name.data(), O_CLOEXEC);
  // Unlinked at once, so only the descriptor reaches the file; on failure -1 is returned with
  // mkostemp's errno.
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace win
