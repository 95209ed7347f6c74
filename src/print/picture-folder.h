// The private folder where a worker's print service puts the pictures a
// client sends, for as long as one request prints them.
//
// The folder is made on first use under the program's private per-user
// folder (mkdtemp, mode 0700) and removed with its owner. A picture file takes
// the last part of the client's name (after the last '/' or '\'), is created
// exclusively (never through a symlink, mode 0600) and is removed by the
// PictureFile that created it; a file found under that name is never written
// or removed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One picture file this process created; removed when the object goes.
class PictureFile {
 public:
  PictureFile() = default;
  explicit PictureFile(std::string path) : _path(std::move(path)) {}
  ~PictureFile();
  PictureFile(PictureFile&& other) noexcept : _path(std::move(other._path)) { other._path.clear(); }
  PictureFile& operator=(PictureFile&&) = delete;
  PictureFile(const PictureFile&) = delete;

  bool IsOpen() const { return !_path.empty(); }
  const std::string& Path() const { return _path; }

 private:
  std::string _path;
};

class PictureFolder {
 public:
  PictureFolder() = default;
  ~PictureFolder();
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // A new file holding all the bytes; none (not open) when the name is
  // unusable, the file exists, or the bytes cannot all be written (the file
  // is then removed).
  PictureFile Write(std::string_view clientName, std::span<const uint8_t> bytes);

  // The file name a client's name gives: the part after its last '/' or
  // '\'; none when that is empty, "." or "..", longer than a file name may
  // be, or holds control characters.
  static std::optional<std::string> FileName(std::string_view clientName);

  // The folder, empty until the first picture.
  const std::string& Path() const { return _path; }

 private:
  bool Ensure();
  std::string _path;
};
