// One chunked file transfer of a worker, held in the worker's upload slots
// (reading a local file block by block for the client) or its download slot
// (writing a local file from the client's blocks).
//
// A reading transfer holds no open file between blocks and checks at each
// block that its source is still a regular file. A writing transfer writes
// into "<target>.part" (never through a symlink) and renames it over the
// target, synced, after its last block. Destroying a record closes its file;
// an unfinished ".part" file stays on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class FileTransfer {
 public:
  FileTransfer() = default;
  ~FileTransfer();
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // A regular file of fewer than 4 GiB in at most 65535 blocks of blockSize
  // (at least 1) bytes; none otherwise (logged).
  static std::unique_ptr<FileTransfer> OpenRead(const std::string& path, uint16_t blockSize, bool deleteSource);
  // Block n (from 1) in a malloc block (*block, *length); 1, or -1 when the
  // block cannot be given. Reading the last block finishes the transfer; the
  // caller then deletes the source when DeletesSource().
  int ReadChunk(uint16_t n, uint8_t** block, uint16_t* length);

  // None when the overwrite question is refused, the target is read-only
  // or not a regular file (last error ERROR_ACCESS_DENIED), or the ".part"
  // file cannot be created; something other than a regular file in its place
  // (a FIFO) is refused at once, never waited on.
  static std::unique_ptr<FileTransfer> OpenWrite(const std::string& path, uint32_t size, uint16_t blockCount,
                                                 bool ask);
  // 1 when written (after the last block: and renamed), 0 when the final
  // rename failed, -1 when nothing could be written.
  int WriteChunk(std::span<const uint8_t> bytes);

  bool Finished() const { return _path.empty(); }
  bool DeletesSource() const { return _deleteSource != 0; }
  const std::string& Path() const { return _path; }
  uint32_t Size() const { return _size; }
  uint32_t BlockCount() const { return _blockCount; }
  // Closes the file of a writing transfer (its ".part" file stays).
  void CloseFile();

 private:
  std::string _path;
  uint32_t _size = 0;
  uint16_t _blockSize = 0;
  uint32_t _blockCount = 0;
  uint16_t _blocksDone = 0;
  uint8_t _deleteSource = 0;
  int _file = -1;
};
