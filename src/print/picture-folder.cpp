/*
 * Stores the pictures a client sends as files in a private temporary folder. FileName reduces the
 * client's name to a single leaf name, and Ensure makes the folder on first use. Write then
 * creates and fills one file, returning a PictureFile that unlinks it when destroyed. The folder's
 * destructor removes the whole tree, so its files are gone once the folder object goes.
 */
#include "print/picture-folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <vector>

#include "shell/private-folder.h"
#include "util/log.h"

PictureFile::~PictureFile() {
  // A moved-from object has an empty path, so each file is unlinked by one object only.
  if (!_path.empty()) ::unlink(_path.c_str());
}

PictureFolder::~PictureFolder() {
  if (_path.empty()) return;
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(_path, ignored);
}

std::optional<std::string> PictureFolder::FileName(std::string_view clientName) {
  // Either separator counts: "C:\pics/logo.bmp" gives "logo.bmp", and "dir/" gives an empty name,
  // which is refused.
  size_t slash = clientName.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? clientName : clientName.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return std::nullopt;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return std::string(name);
}

bool PictureFolder::Ensure() {
  // Made once per object; every later picture reuses the same folder.
  if (!_path.empty()) return true;
  std::optional<std::string> base = ui::PrivateBaseFolder();
  if (!base) return false;
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> pattern(base->begin(), base->end());
  const std::string_view leaf = "/pictures-XXXXXX";
  pattern.insert(pattern.end(), leaf.begin(), leaf.end());
  pattern.push_back('\0');
  if (!::mkdtemp(pattern.data())) {
    VNT_LOG_DEBUG("PictureFolder - mkdtemp failed, errno:%d", errno);
    return false;
  }
  _path = pattern.data();
  return true;
}

PictureFile PictureFolder::Write(std::string_view clientName, std::span<const uint8_t> bytes) {
  std::optional<std::string> name = FileName(clientName);
  if (!name || !Ensure()) return PictureFile();
  std::string path = _path + "/" + *name;
  // O_EXCL fails on an existing name, and O_NOFOLLOW refuses a symlink as the last part of the
  // path.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    VNT_LOG_DEBUG("PictureFolder - cannot create '%s', errno:%d", path.c_str(), errno);
    return PictureFile();
  }
  PictureFile file(path);  // from here on ours to remove
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried from the same point.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 would repeat forever, so it ends the copy as a failure.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool closed = ::close(fd) == 0;
  // Returning an empty object destroys `file`, which unlinks the partial file.
  if (done != bytes.size() || !closed) return PictureFile();  // `file` removes it
  return file;
}
