// Opening and printing documents with the applications the desktop associates
// with them: "open" goes to xdg-open; "print" takes the file type from the
// extension (mime.types) and its print command from mailcap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win {

enum class ShellResult {
  kOk,
  kApplicationError,   // the application could not be started or failed
  kNoPrintCommand,     // the type has no print entry
  kUnknownFileType,    // the extension has no registered type
};

// The MIME type registered for the extension of `path` ("" when none), from
// ~/.mime.types, then /etc/mime.types.
std::string MimeTypeForPath(std::string_view path);

// The print command of a MIME type ("" when none), from the files named by
// MAILCAPS, else ~/.mailcap, /etc/mailcap, /usr/share/etc/mailcap and
// /usr/local/etc/mailcap; the first entry with a print field wins.
std::string MailcapPrintCommand(std::string_view mimeType);

// Turns a mailcap command into a shell script that receives the file as "$1"
// and the type as "$2", so neither is ever parsed by the shell; true when the
// command names the file (%s), otherwise it reads the file on its input.
bool MailcapToScript(std::string_view command, std::string* script);

// Opens `path` with xdg-open; waits a little for its verdict.
ShellResult ShellOpen(const std::string& path);

// Starts the print command of the file's type without waiting. `command`
// receives the command as the log shows it.
ShellResult ShellPrint(const std::string& path, std::string* command);

}  // namespace win
