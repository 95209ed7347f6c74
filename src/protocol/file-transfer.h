// One chunked file transfer of a worker, held in the worker's upload slots or
// its download slot. Destroying a record closes its file when one is open.
//
// For now an empty shell so that the worker's slots have their final type;
// the file-transfer methods of the file system service fill it in.
#pragma once

class FileTransfer {
 public:
  FileTransfer() = default;
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;
};
