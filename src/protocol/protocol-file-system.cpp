/*
 * Decodes the requests of the file system service and acts on host files and folders. Each method
 * reads its parameters from the request after the method code, turns client paths into host paths
 * with ExpandPathTokens, and answers with a JSON text or with bytes. Run adapts each method to the
 * table's signature. State lives in the Worker: its current folder, upload slots, a single
 * download and listing slots, where slot ids sent to the client are index + 1. An upload is opened
 * by COPY CLIENT2SERVER, read by COPY CLIENT BLOCK and freed when finished or by CLOSE FILE; a
 * download is opened by COPY SERVER2CLIENT and filled by COPY SERVER BLOCK; a listing runs from
 * LISTDIR OPEN through LISTDIR NEXT to LISTDIR CLOSE.
 */
#include "protocol/protocol-file-system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <vector>

#include "http/client.h"
#include "http/message.h"
#include "platform/codepage.h"
#include "platform/hostpath.h"
#include "platform/replacefile.h"
#include "platform/winerror.h"
#include "protocol/file-ops.h"
#include "protocol/protocol.h"
#include "shell/dialogs.h"
#include "shell/private-folder.h"
#include "token.h"
#include "util/buffer.h"
#include "util/json.h"
#include "util/log.h"
#include "worker.h"

namespace {

constexpr const char* kTrue = "{\"response\": true}";
constexpr const char* kFalse = "{\"response\": false}";
// The reply of an upload that could not start; fileId 0 is never a slot, as ids start at 1.
constexpr const char* kNoUpload = "{\"fileId\": 0, \"file_size\": 0, \"block_num\": 0}";

// A reply: a text (sent with its NUL) or bytes.
struct Reply {
  // The content of the reply; with binary set, Run sends it through rurBinaryReply instead of as
  // text.
  std::string bytes;
  bool binary = false;
};

Reply Text(std::string text) { return {std::move(text), false}; }
Reply Binary(std::string bytes) { return {std::move(bytes), true}; }

const char* Bool(bool value) { return value ? "true" : "false"; }

// Optional booleans: the first that cannot be read is false, and so are the
// ones after it, which are not read.
void ReadBools(util::BufferReader& r, std::initializer_list<bool*> values) {
  // For example, Rmdir given only one boolean takes ask from it and leaves recursive false.
  bool reading = true;
  for (bool* value : values) {
    *value = false;
    if (reading) reading = r.GetBool(value);
  }
}

// The text as a quoted JSON string, for replies built by concatenation.
std::string JsonString(const std::string& text) { return util::JsonText(util::Json(text)); }

// The temporary folder handed to the client: the program's private one.
std::optional<std::string> TemporaryFolder() { return ui::PrivateBaseFolder(); }

// Both paths must be read; the two booleans may be missing. && stops at the first failed
// expansion, so `to` can be empty in the log.
Reply CopyClient2Client(Worker* worker, util::BufferReader& r) {
  std::string source, target;
  bool delSrc, ask;
  if (!r.GetString(&source) || !r.GetString(&target)) return Text(kFalse);
  ReadBools(r, {&delSrc, &ask});
  std::string from, to;
  bool expanded = ExpandPathTokens(source, worker, &from) && ExpandPathTokens(target, worker, &to);
  VNT_LOG_DEBUG("\tparameters - srcFileName:'%s', dstFileName:'%s', delSrc:%s, askOverWrite:%s", from.c_str(),
                to.c_str(), Bool(delSrc), Bool(ask));
  return Text(expanded && CopyOrMoveFile(from, to, delSrc, ask) ? kTrue : kFalse);
}

// The raw name is logged before expansion and the host path after it. Any answer from AskOverwrite
// other than kOverwriteGo refuses the request before anything is made.
Reply Mkdir(Worker* worker, util::BufferReader& r) {
  std::string name, path;
  bool ask;
  if (!r.GetString(&name)) return Text(kFalse);
  ReadBools(r, {&ask});
  VNT_LOG_DEBUG("\tparameters - srcFileName:'%s'", name.c_str());
  if (!ExpandPathTokens(name, worker, &path)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - fileName:'%s', askOverWrite:%s", path.c_str(), Bool(ask));
  if (AskOverwrite(path, ask) != kOverwriteGo) return Text(kFalse);
  return Text(MakeFolders(path) ? kTrue : kFalse);
}

// recursive chooses between RemoveTree and RemoveEmptyTree; both default to false when missing.
Reply Rmdir(Worker* worker, util::BufferReader& r) {
  std::string name, path;
  bool ask, recursive;
  if (!r.GetString(&name)) return Text(kFalse);
  ReadBools(r, {&ask, &recursive});
  if (!ExpandPathTokens(name, worker, &path)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - path:'%s', askOverWrite:%s, recursive:%s", path.c_str(), Bool(ask), Bool(recursive));
  if (AskOverwrite(path, ask) != kOverwriteGo) return Text(kFalse);
  return Text((recursive ? RemoveTree(path) : RemoveEmptyTree(path)) ? kTrue : kFalse);
}

// The read-only test comes first because unlink() looks only at the folder's write permission, not
// the file's own mode.
Reply DeleteFile(Worker* worker, util::BufferReader& r) {
  std::string name, path;
  bool ask;
  if (!r.GetString(&name)) return Text(kFalse);
  ReadBools(r, {&ask});
  if (!ExpandPathTokens(name, worker, &path)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - fileName:'%s', askOverWrite:%s", path.c_str(), Bool(ask));
  if (AskOverwrite(path, ask) != kOverwriteGo) return Text(kFalse);
  if (win::IsReadOnlyFile(path)) {
    VNT_LOG_ERROR("can't remove file '%s': it is read-only", path.c_str());
    return Text(kFalse);
  }
  // unlink() removes a link, never its target, and refuses a folder.
  if (unlink(path.c_str()) != 0) {
    VNT_LOG_ERROR("can't remove file '%s': %s", path.c_str(), std::strerror(errno));
    return Text(kFalse);
  }
  return Text(kTrue);
}

// Replies with size 0 for a folder, the modification date as YYYYMMDD and the time as HHMMSS with
// "00" hundredths; a file changed at 14:05:09 gives "14050900".
Reply FileInfo(util::BufferReader& r) {
  std::string name, path;
  if (!r.GetString(&name)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - fileName:'%s'", name.c_str());
  // Not expanded: tokens stay literal, a relative path is the process's.
  struct stat st;
  if (win::ToHostPath(name, &path) != win::ERROR_SUCCESS || stat(path.c_str(), &st) != 0) {
    VNT_LOG_DEBUG("\tfile not found");
    return Text(kFalse);
  }
  unsigned long long size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
  struct tm local {};
  // Both strings stay empty when localtime_r fails, and the reply is still true.
  char date[16] = "", time[16] = "";
  if (localtime_r(&st.st_mtime, &local)) {
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S00", &local);
  }
  // 160 bytes hold the fixed text, a size of up to 20 digits and two 8-character strings.
  char reply[160];
  std::snprintf(reply, sizeof reply,
                "{\"response\": true, \"fileinfo\":{\"size\": %llu, \"date\": \"%s\", \"time\": \"%s\"}}", size, date,
                time);
  return Text(reply);
}

// Takes no parameters: any bytes left in the request refuse it.
Reply GetTmpdir(util::BufferReader& r) {
  if (r.Remaining() != 0) return Text(kFalse);
  auto folder = TemporaryFolder();
  if (!folder || folder->empty()) return Text(kFalse);
  return Text("{\"response\": true, \"tmpdirval\": " + JsonString(*folder) + "}");
}

// Creates one folder, readable only by the owner, inside the temporary folder, and replies with
// its path instead of true.
Reply MakeTmpdir(util::BufferReader& r) {
  std::string prefix;
  uint16_t pid = 0;
  if (!r.GetString(&prefix) || !r.GetUShort(&pid)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - prefix:'%s', pid:%hu", prefix.c_str(), pid);
  // The new folder must stay inside the temporary folder.
  if (win::CheckClientName(prefix) || prefix.find_first_of("/\\") != std::string::npos || prefix == "." ||
      prefix == "..")
    return Text(kFalse);
  auto folder = TemporaryFolder();
  if (!folder || folder->empty()) return Text(kFalse);
  VNT_LOG_DEBUG("\ttemporary folder '%s'", folder->c_str());
  // prefix "job" and pid 42 give "<temporary folder>/job_42_". mkdir fails on an existing folder,
  // so the same prefix and pid fail a second time.
  std::string path = *folder + "/" + prefix + "_" + std::to_string(pid) + "_";
  if (mkdir(path.c_str(), 0700) != 0) {
    VNT_LOG_ERROR("can't create folder '%s': %s", path.c_str(), std::strerror(errno));
    return Text(kFalse);
  }
  return Text("{\"response\": " + JsonString(path) + "}");
}

// The Windows error of making `name` the current folder, tested without
// changing the process's current folder.
uint32_t TestCurrentFolder(const std::string& name) {
  std::string path;
  // A path ToHostPath cannot convert returns that conversion's error as is.
  if (uint32_t error = win::ToHostPath(name, &path)) return error;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENAMETOOLONG) return win::ERROR_FILENAME_EXCED_RANGE;
    if (err == EACCES) return win::ERROR_ACCESS_DENIED;
    if (err == ENOENT) {
      // The last segment missing is "file not found", an earlier one "path not found".
      std::string parent = path;
      while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
      // Trailing slashes are stripped first, so "/a/b/" has parent "/a". A name with no slash has
      // parent ".", and one directly under the root has "/". With "/a/b/c" missing, "/a/b" being a
      // folder gives ERROR_FILE_NOT_FOUND, otherwise ERROR_PATH_NOT_FOUND.
      size_t slash = parent.find_last_of('/');
      parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
      return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? win::ERROR_FILE_NOT_FOUND
                                                                  : win::ERROR_PATH_NOT_FOUND;
    }
    return err == ENOTDIR || err == ELOOP ? win::ERROR_PATH_NOT_FOUND : win::ErrnoToWinError(err);
  }
  if (!S_ISDIR(st.st_mode)) return win::ERROR_DIRECTORY;
  // Entering a folder needs search (execute) permission on it.
  if (access(path.c_str(), X_OK) != 0) return win::ERROR_ACCESS_DENIED;
  return win::ERROR_SUCCESS;
}

std::string ProcessCurrentFolder() {
  // getcwd with a null buffer and size 0 allocates a buffer of the needed size (a glibc and BSD
  // behavior); it is freed after the copy, and a failure gives an empty folder.
  char* cwd = getcwd(nullptr, 0);
  std::string folder = cwd ? cwd : "";
  std::free(cwd);
  return folder;
}

// Mode 1 reports the current folder and mode 0 sets it; other modes are refused. retVal carries
// the Windows error from TestCurrentFolder, 0 on success.
Reply Chdir(Worker* worker, util::BufferReader& r) {
  uint32_t mode = 0;
  if (!r.GetULong(&mode)) return Text(kFalse);
  if (mode == 1) {
    const std::string& current = worker->CurrentDir();
    return Text(util::JsonText({{"response", true}, {"currentDir", current.empty() ? ProcessCurrentFolder() : current}}));
  }
  if (mode != 0) return Text(kFalse);
  std::string name;
  if (!r.GetString(&name)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - dir_name:'%s'", name.c_str());
  uint32_t error = TestCurrentFolder(name);
  // The name is stored as the client sent it, not as a host path; later calls to ExpandPathTokens
  // resolve against it.
  if (error == win::ERROR_SUCCESS) worker->CurrentDir() = name;
  return Text(util::JsonText({{"response", error == win::ERROR_SUCCESS}, {"retVal", error}}));
}

// The path's characters as ISO-8859-1 bytes in Base64; none when one of them
// lies outside ISO-8859-1.
std::optional<std::string> Latin1Base64(const std::string& path) {
  std::u16string wide = win::Utf8ToWide(path);
  std::vector<uint8_t> bytes;
  for (char16_t c : wide) {
    if (c > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return Base64Encode(bytes);
}

// Type 2 opens, 3 saves and 4 picks a folder; any other type shows nothing and replies errorCode
// -5 with an empty fileName. errorCode is 1 for a chosen path and -1 for a cancelled dialog or a
// path that cannot be encoded.
Reply FileDialog(Worker* worker, util::BufferReader& r) {
  uint16_t type = 0;
  uint32_t defFilter = 0, fileNameSize = 0, flags = 0;
  std::string defExt, filters, defDir, fileName, title;
  if (!r.GetUShort(&type) || !r.GetString(&defExt) || !r.GetString(&filters) || !r.GetULong(&defFilter) ||
      !r.GetString(&defDir) || !r.GetULong(&fileNameSize) || !r.GetString(&fileName) || !r.GetString(&title) ||
      !r.GetULong(&flags))
    return Text(kFalse);
  while (!filters.empty() && filters.back() == '|') filters.pop_back();
  VNT_LOG_DEBUG(
      "\tparameters - type:%hu, defExt:'%s', filters:'%s', defFilter:%u, defDir:'%s', fileNameSize:%u, "
      "fileName:'%s', title:'%s', flags:%u",
      type, defExt.c_str(), filters.c_str(), defFilter, defDir.c_str(), fileNameSize, fileName.c_str(), title.c_str(),
      flags);
  // A default folder or file name that no file can have shows no dialog.
  if (win::CheckClientName(defDir) || win::CheckClientName(fileName)) return Text(kFalse);
  int32_t errorCode = -5;
  std::string chosen;
  if (type >= 2 && type <= 4) {
    ui::FileDialogRequest request;
    request.title = title;
    std::string folder;
    // The default folder is expanded against an empty current folder, not the worker's; when
    // expansion fails the dialog opens with no folder set.
    if (!defDir.empty() && win::ExpandPathTokens(defDir, "", &folder) == win::ERROR_SUCCESS) request.folder = folder;
    if (type == 4) {
      request.kind = ui::FileDialogRequest::Kind::kFolder;
      if (request.title.empty()) request.title = "Select a directory";
    } else {
      request.kind = type == 2 ? ui::FileDialogRequest::Kind::kOpen : ui::FileDialogRequest::Kind::kSave;
      request.fileName = fileName;
      request.wildcard = filters;
      // The client counts filters from 1 and the dialog from 0: defFilter 3 becomes index 2, and 0
      // becomes 0.
      request.filterIndex = defFilter > 0 ? static_cast<int>(defFilter - 1) : 0;
      // Flag 0x2 sets overwritePrompt and 0x1000 sets mustExist; the other bits are ignored.
      request.overwritePrompt = flags & 0x2;
      request.mustExist = flags & 0x1000;
    }
    auto path = ui::ChooseFile(request);
    errorCode = path ? 1 : -1;
    if (path) chosen = *path;
  }
  std::string encoded;
  if (!chosen.empty()) {
    auto base64 = Latin1Base64(chosen);
    if (base64) {
      encoded = *base64;
    } else {
      VNT_LOG_ERROR("\tthe chosen path '%s' has characters the client cannot take", chosen.c_str());
      errorCode = -1;
    }
  }
  return Text(util::JsonText({{"response", {{"fileName", encoded}, {"errorCode", errorCode}}}}));
}

// --- transfers -------------------------------------------------------------

Reply CopyClient2Server(Worker* worker, util::BufferReader& r) {
  // The block size defaults to 8000, and delSrc is read only when a block size was sent. The first
  // free upload slot is used: with slots 0 and 1 busy the reply's fileId is 3. When every slot is
  // busy the reply is kNoUpload.
  std::string name, path;
  uint16_t blockSize = 8000;
  bool delSrc = false;
  if (!r.GetString(&name)) return Text(kNoUpload);
  if (r.GetUShort(&blockSize))
    ReadBools(r, {&delSrc});
  else
    blockSize = 8000;
  bool expanded = ExpandPathTokens(name, worker, &path);
  VNT_LOG_DEBUG("\tparameters - srcFileName:'%s', blockSize:%hu, delSrc:%s", path.c_str(), blockSize, Bool(delSrc));
  if (!expanded) return Text(kNoUpload);
  auto& slots = worker->Uploads();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) continue;
    // A failed open leaves the slot empty, so it stays free for the next request.
    slots[i] = FileTransfer::OpenRead(path, blockSize, delSrc);
    if (!slots[i]) return Text(kNoUpload);
    char reply[96];
    std::snprintf(reply, sizeof reply, "{\"fileId\": %d, \"file_size\": %u, \"block_num\": %d}",
                  static_cast<int>(i + 1), slots[i]->Size(), static_cast<int>(slots[i]->BlockCount()));
    return Text(reply);
  }
  return Text(kNoUpload);
}

// Only one download exists per worker: any download in progress is dropped first, even when the
// new request then fails to parse.
Reply CopyServer2Client(Worker* worker, util::BufferReader& r) {
  auto& download = worker->Download();
  if (download) {
    VNT_LOG_DEBUG("\tclosure of the download in progress - fileName:'%s'", download->Path().c_str());
    download.reset();
  }
  std::string name, path;
  uint32_t fileSize = 0;
  uint16_t blockNum = 0;
  if (!r.GetString(&name) || !r.GetULong(&fileSize) || !r.GetUShort(&blockNum)) return Text(kFalse);
  bool expanded = ExpandPathTokens(name, worker, &path);
  VNT_LOG_DEBUG("\tparameters - dstFileName:'%s', fileSize:%u, blockNum:%hu", path.c_str(), fileSize, blockNum);
  if (!expanded) return Text(kFalse);
  download = FileTransfer::OpenWrite(path, fileSize, blockNum, false);
  if (!download) return Text(kFalse);
  // A zero-length file gets an empty chunk at once, so it is written and released without any
  // block request.
  if (fileSize == 0) {
    VNT_LOG_DEBUG("\tzero length file");
    download->WriteChunk({});
    if (download->Finished()) download.reset();
  }
  return Text(kTrue);
}

Reply CopyServerBlock(Worker* worker, util::BufferReader& r) {
  // The view points into the request, so the block is written without a copy before the request is
  // released.
  std::span<const uint8_t> data;  // the block where it lies in the request
  if (!r.GetBufferView(&data)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - length:%u", static_cast<uint32_t>(data.size()));
  auto& download = worker->Download();
  if (!download) return Text(kFalse);
  int result = download->WriteChunk(data);
  // WriteChunk returns 1 on success; a finished download is released. After a failed write the
  // download stays open until CloseFile or the next COPY SERVER2CLIENT.
  if (result == 1 && download->Finished()) download.reset();
  return Text(result == 1 ? kTrue : kFalse);
}

Reply CloseFile(Worker* worker, util::BufferReader& r) {
  uint16_t fileId = 0;
  if (!r.GetUShort(&fileId)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - fileId:%hu", fileId);
  // 0xFFFF closes the download when there is one; otherwise the id is looked up among the upload
  // slots.
  if (fileId == 0xFFFF && worker->Download()) {
    VNT_LOG_DEBUG("\tclosing downloads in progress");
    worker->Download().reset();
    return Text(kTrue);
  }
  auto& slots = worker->Uploads();
  if (fileId >= 1 && fileId <= slots.size() && slots[fileId - 1]) {
    slots[fileId - 1].reset();
    return Text(kTrue);
  }
  VNT_LOG_DEBUG("\tdownload not found");
  return Text(kFalse);
}

// A failure replies a single zero byte; success replies the byte 1 followed by the text written by
// BufAppendLongString. send forwards the HTTP client's messages through the worker, and stop ends
// loading once the worker is withdrawn.
Reply GetUrl(Worker* worker, util::BufferReader& r) {
  std::string url;
  if (!r.GetString(&url)) return Binary(std::string(1, '\0'));
  VNT_LOG_DEBUG("\tparameters - url:'%s'", url.c_str());
  std::string text;
  auto send = [worker](const http::Message& message) { return worker->SendMessage(message); };
  auto stop = [worker] { return worker->IsWithdrawn(); };
  if (!http::client::loadUrl(url.c_str(), send, text, 0, stop)) return Binary(std::string(1, '\0'));
  uint8_t* block = nullptr;
  uint32_t length = 0;
  // The block may already be allocated when an append fails, so it is freed on both paths.
  if (!util::BufAppendByte(block, length, 1) || !util::BufAppendLongString(block, length, text)) {
    std::free(block);
    return Binary(std::string(1, '\0'));
  }
  std::string bytes(reinterpret_cast<const char*>(block), length);
  std::free(block);
  return Binary(std::move(bytes));
}

// --- listings --------------------------------------------------------------

Reply ListOpen(Worker* worker, util::BufferReader& r) {
  // The pattern is checked before anything else, and the path is expanded only after a free slot
  // is found, so a full set of slots replies false without expanding it. The reply's fileId is the
  // slot index + 1.
  std::string name, pattern, path;
  if (!r.GetString(&name) || !r.GetString(&pattern)) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - path:'%s', pattern:'%s'", name.c_str(), pattern.c_str());
  if (win::CheckClientName(pattern)) return Text(kFalse);
  auto& slots = worker->Listings();
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i]) continue;
    if (!ExpandPathTokens(name, worker, &path)) return Text(kFalse);
    // Ownership moves from the returned pointer into the slot; the stop callback lets a listing
    // end once the worker is withdrawn.
    slots[i].reset(OpenDirListing(path, pattern, [worker] { return worker->IsWithdrawn(); }).release());
    if (!slots[i]) return Text(kFalse);
    return Text("{\"response\": {\"fileId\": " + std::to_string(i + 1) + "}}");
  }
  return Text(kFalse);
}

// Null for id 0, an id past the slots or a closed slot. The returned pointer is to the slot
// itself, so resetting it closes the listing in place.
DirListingPtr* FindListing(Worker* worker, uint16_t fileId) {
  auto& slots = worker->Listings();
  return fileId >= 1 && fileId <= slots.size() && slots[fileId - 1] ? &slots[fileId - 1] : nullptr;
}

Reply ListClose(Worker* worker, util::BufferReader& r) {
  uint16_t fileId = 0;
  if (!r.GetUShort(&fileId)) return Text(kFalse);
  DirListingPtr* listing = FindListing(worker, fileId);
  if (!listing) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - fileId:%hu", fileId);
  listing->reset();
  return Text(kTrue);
}

// nameLen is passed on to NextDirEntry; the end of the listing or a failure replies false. The
// size goes out as fileSizeHigh and fileSizeLow.
Reply ListNext(Worker* worker, util::BufferReader& r) {
  uint16_t fileId = 0, nameLen = 0;
  if (!r.GetUShort(&fileId) || !r.GetUShort(&nameLen)) return Text(kFalse);
  DirListingPtr* listing = FindListing(worker, fileId);
  if (!listing) return Text(kFalse);
  VNT_LOG_DEBUG("\tparameters - fileId:%hu, nameLen:%hu", fileId, nameLen);
  DirEntryInfo entry;
  if (!NextDirEntry(listing->get(), nameLen, &entry)) return Text(kFalse);
  return Text(util::JsonText({{"response",
                               {{"fileName", entry.fileName},
                                {"fileType", entry.fileType},
                                {"createTime", entry.createTime},
                                {"lastAccTime", entry.lastAccTime},
                                {"lastModTime", entry.lastModTime},
                                {"fileSizeHigh", entry.fileSizeHigh},
                                {"fileSizeLow", entry.fileSizeLow}}}}));
}

// A block read for the client is the reply as it is, without a copy.
uint8_t* CopyClientBlock(Worker* worker, util::BufferReader& r, uint32_t* length) {
  // Returns the chunk from ReadChunk as the reply buffer. On a bad request, an unknown id or a
  // failed read the length stays 0.
  uint16_t fileId = 0, blockNum = 0;
  *length = 0;
  uint8_t* block = nullptr;
  uint16_t count = 0;
  if (r.GetUShort(&fileId) && r.GetUShort(&blockNum)) {
    VNT_LOG_DEBUG("\tparameters - fileId:%hu, blockNum:%hu", fileId, blockNum);
    auto& slots = worker->Uploads();
    if (fileId < 1 || fileId > slots.size() || !slots[fileId - 1]) {
      VNT_LOG_DEBUG("\tfileId invalid");
    } else {
      auto& transfer = slots[fileId - 1];
      // The path is copied before the transfer is released, because the deferred removal still
      // needs it afterwards.
      std::string source = transfer->Path();
      if (transfer->ReadChunk(blockNum, &block, &count) == 1) *length = count;
      if (transfer->Finished()) {
        // The source goes only once the client has the last block.
        if (transfer->DeletesSource())
          worker->AfterReply([source] {
            if (unlink(source.c_str()) != 0) VNT_LOG_ERROR("can't remove '%s': %s", source.c_str(), std::strerror(errno));
          });
        transfer.reset();
      }
    }
  }
  // The caller always gets a buffer: a reply of length 0 rather than none.
  if (!block) block = static_cast<uint8_t*>(std::malloc(1));  // a reply of length 0
  if (util::IsLogEnabled(util::kLogDebug))
    VNT_LOG_DEBUG("\texit - response:%s", HexDump(block, *length).c_str());
  return block;
}

// Sends a method's reply: a text with its NUL, or bytes.
template <auto Method>
uint8_t* Run(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  // The signature is checked at compile time: methods taking only a reader receive no worker.
  Reply reply;
  if constexpr (std::is_invocable_v<decltype(Method), util::BufferReader&>) {
    reply = Method(*reader);
  } else {
    reply = Method(worker, *reader);
  }
  if (reply.binary) {
    if (util::IsLogEnabled(util::kLogDebug))
      VNT_LOG_DEBUG("\texit - response:%s", HexDump(reply.bytes.data(), reply.bytes.size()).c_str());
    return rurBinaryReply({reinterpret_cast<const uint8_t*>(reply.bytes.data()), reply.bytes.size()}, length);
  }
  return rurLoggedTextReply(reply.bytes, length);
}

// CopyClientBlock builds its own buffer, so it bypasses Run and Reply.
uint8_t* RunCopyClientBlock(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  return CopyClientBlock(worker, *reader, length);
}

// The first number of each entry is the method code on the wire.
constexpr ServiceMethod kMethods[] = {
    {1, "FS|COPY CLIENT2CLIENT", Run<CopyClient2Client>},
    {2, "FS|COPY CLIENT2SERVER", Run<CopyClient2Server>},
    {3, "FS|COPY CLIENT BLOCK", RunCopyClientBlock},
    {4, "FS|COPY SERVER2CLIENT", Run<CopyServer2Client>},
    {5, "FS|COPY SERVER BLOCK", Run<CopyServerBlock>},
    {6, "FS|MKDIR", Run<Mkdir>},
    {7, "FS|RMDIR", Run<Rmdir>},
    {8, "FS|DELETE FILE", Run<DeleteFile>},
    {9, "FS|FILE INFO", Run<FileInfo>},
    {10, "FS|CLOSE FILE", Run<CloseFile>},
    {11, "FS|GET TMPDIR", Run<GetTmpdir>},
    {12, "FS|MAKE TMPDIR", Run<MakeTmpdir>},
    {13, "FS|CHDIR", Run<Chdir>},
    {14, "FS|GET URL", Run<GetUrl>},
    {20, "FS|OPENSAVE FILE DIALOG", Run<FileDialog>},
    {30, "FS|LISTDIR OPEN", Run<ListOpen>},
    {31, "FS|LISTDIR CLOSE", Run<ListClose>},
    {32, "FS|LISTDIR NEXT", Run<ListNext>},
};

}  // namespace

bool ExpandPathTokens(std::string_view path, Worker* worker, std::string* hostPath) {
  // A null worker gives an empty current folder, which expands against the process's folder.
  std::string_view current = worker ? std::string_view(worker->CurrentDir()) : std::string_view();
  return win::ExpandPathTokens(path, current, hostPath) == win::ERROR_SUCCESS;
}

uint8_t* rurFileSystemHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  // A null return sends no reply.
  if (!worker) return nullptr;  // every method keeps its state in a worker
  return rurRunMethod({kMethods, "reader.GetUShort(&method)"}, worker, reader, length);
}
