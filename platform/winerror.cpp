/*
 * Keeps a Windows-style last-error code for each thread and translates errno values into Windows
 * error codes; SetLastErrorFromErrno joins the two.
 */
#include "platform/winerror.h"

#include <cerrno>

namespace win {

namespace {
// Each thread has its own code, starting at ERROR_SUCCESS, so one thread's failure never shows in
// another thread's GetLastError.
thread_local uint32_t t_lastError = ERROR_SUCCESS;
}

uint32_t GetLastError() { return t_lastError; }

void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t ErrnoToWinError(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    // Opening a directory as a file reads as denied access, not as a missing file.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    // On Linux EWOULDBLOCK equals EAGAIN, so both read as busy.
    case EAGAIN: return ERROR_BUSY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case EFAULT: return ERROR_NOACCESS;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case EIO: return ERROR_GEN_FAILURE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    // Any errno not listed, such as ENXIO, becomes ERROR_GEN_FAILURE, the same code EIO gets.
    default: return ERROR_GEN_FAILURE;
  }
}

uint32_t SetLastErrorFromErrno() {
  // Reads errno first, so it must be called before anything else can overwrite errno after the
  // failing call.
  uint32_t code = ErrnoToWinError(errno);
  SetLastError(code);
  return code;
}

}  // namespace win
