/*
 * Opens and prints documents through the desktop's file associations. Opening checks that the file
 * exists, starts xdg-open detached and watches its exit for up to three seconds. Printing maps the
 * extension to a MIME type through the mime.types files, takes the first mailcap print field for
 * that type, rewrites it into a script that gets the path and type as positional parameters, and
 * starts it with /bin/sh without waiting. The helpers in the anonymous namespace do the
 * case-insensitive comparing, trimming, field splitting and type matching.
 */
#include "win/shell.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "win/process.h"

namespace win {

namespace {

// Folds ASCII case only, through tolower on unsigned char; texts of different length never match.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Empty when HOME is unset or empty; the readers skip empty names.
std::string HomeFile(const char* name) {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/" + name : std::string();
}

// A non-empty MAILCAPS replaces the default list entirely, and empty items are dropped: "a::b"
// gives "a" and "b".
std::vector<std::string> MailcapFiles() {
  std::vector<std::string> files;
  const char* list = std::getenv("MAILCAPS");
  if (list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view item = rest.substr(0, colon);
      if (!item.empty()) files.emplace_back(item);
      // Without another colon the last item has been taken and the loop ends.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return files;
  }
  files.push_back(HomeFile(".mailcap"));
  for (const char* f : {"/etc/mailcap", "/usr/share/etc/mailcap", "/usr/local/etc/mailcap"}) files.emplace_back(f);
  return files;
}

// Splits a mailcap entry at unescaped ';' (a backslash keeps the next character).
std::vector<std::string> MailcapFields(std::string_view entry) {
  // Starts with one empty field, so an entry with no ';' is one field; a backslash at the very end
  // has no next character and is kept as it is.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '\\' && i + 1 < entry.size()) {
      fields.back().push_back(entry[++i]);
    } else if (entry[i] == ';') {
      fields.emplace_back();
    } else {
      fields.back().push_back(entry[i]);
    }
  }
  return fields;
}

bool TypeMatches(std::string_view pattern, std::string_view type) {
  pattern = Trim(pattern);
  size_t slash = pattern.find('/');
  if (slash == std::string_view::npos) return EqualNoCase(pattern, type.substr(0, type.find('/')));
  if (pattern.substr(slash) == "/*") return EqualNoCase(pattern.substr(0, slash), type.substr(0, type.find('/')));
  return EqualNoCase(pattern, type);
}

}  // namespace

std::string MimeTypeForPath(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // "notes." or "README" has no extension; "a.tar.gz" gives "gz" and ".bashrc" gives "bashrc".
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string_view ext = name.substr(dot + 1);

  // The home file is read first, so its entries win over the system file.
  for (const std::string& file : {HomeFile(".mime.types"), std::string("/etc/mime.types")}) {
    if (file.empty()) continue;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::string_view rest = Trim(line);
      if (rest.empty() || rest.front() == '#') continue;
      size_t end = rest.find_first_of(" \t");
      // A type listed with no extensions can match nothing.
      if (end == std::string_view::npos) continue;
      std::string_view type = rest.substr(0, end);
      rest = rest.substr(end);
      while (!(rest = Trim(rest)).empty()) {
        size_t stop = rest.find_first_of(" \t");
        if (EqualNoCase(rest.substr(0, stop), ext)) return std::string(type);
        if (stop == std::string_view::npos) break;
        rest = rest.substr(stop);
      }
    }
  }
  return {};
}

std::string MailcapPrintCommand(std::string_view mimeType) {
  for (const std::string& file : MailcapFiles()) {
    if (file.empty()) continue;
    std::ifstream in(file);
    std::string line, entry;
    while (std::getline(in, line)) {
      // A backslash at the end continues the entry on the next line.
      if (!line.empty() && line.back() == '\\') {
        // The backslash is dropped and the entry keeps growing; comment lines are continued the
        // same way.
        entry.append(line, 0, line.size() - 1);
        continue;
      }
      entry += line;
      std::string_view text = Trim(entry);
      if (!text.empty() && text.front() != '#') {
        std::vector<std::string> fields = MailcapFields(text);
        // Field 0 is the type and field 1 the view command; only fields from index 2 can be
        // "print=", and flags without '=' are passed over.
        if (fields.size() >= 2 && TypeMatches(fields[0], mimeType)) {
          for (size_t i = 2; i < fields.size(); ++i) {
            std::string_view field = Trim(fields[i]);
            size_t eq = field.find('=');
            if (eq != std::string_view::npos && EqualNoCase(Trim(field.substr(0, eq)), "print"))
              return std::string(Trim(field.substr(eq + 1)));
          }
        }
      }
      entry.clear();
    }
  }
  return {};
}

bool MailcapToScript(std::string_view command, std::string* script) {
  bool namesFile = false;
  script->clear();
  for (size_t i = 0; i < command.size(); ++i) {
    // A placeholder that the entry quoted itself loses those quotes: the
    // substituted word is already quoted.
    for (std::string_view quoted : {"'%s'", "\"%s\""}) {
      // Near the end substr yields fewer than four characters, which never equals a pattern. "lpr
      // '%s'" becomes lpr "$1".
      if (command.substr(i, 4) == quoted) {
        script->append("\"$1\"");
        namesFile = true;
        // Together with the loop's ++i this skips all four characters of the placeholder.
        i += 3;
        goto next;
      }
    }
    // A '%' at the end, or followed by any other letter, is copied unchanged.
    if (command[i] == '%' && i + 1 < command.size()) {
      char code = command[i + 1];
      if (code == 's') {
        script->append("\"$1\"");
        namesFile = true;
        ++i;
        continue;
      }
      if (code == 't') {
        script->append("\"$2\"");
        ++i;
        continue;
      }
      if (code == '%') {
        script->push_back('%');
        ++i;
        continue;
      }
    }
    script->push_back(command[i]);
  next:;
  }
  return namesFile;
}

ShellResult ShellOpen(const std::string& path) {
  struct stat st;
  // A missing file fails before anything is started.
  if (stat(path.c_str(), &st) != 0) return ShellResult::kApplicationError;
  pid_t pid = SpawnDetached({"xdg-open", path});
  if (pid < 0) return ShellResult::kApplicationError;
  // xdg-open usually hands the file over and ends at once; one that keeps
  // running has started the application itself.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Polled every 20 ms without blocking; an exit other than 0, or an end by a signal, counts as
    // failure.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ShellResult::kOk : ShellResult::kApplicationError;
    if (done < 0 && errno != EINTR) return ShellResult::kApplicationError;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running after three seconds counts as success; it is reaped later so no zombie remains.
  ReapInBackground(pid);
  return ShellResult::kOk;
}

ShellResult ShellPrint(const std::string& path, std::string* command) {
  std::string type = MimeTypeForPath(path);
  if (type.empty()) return ShellResult::kUnknownFileType;
  std::string print = MailcapPrintCommand(type);
  if (print.empty()) return ShellResult::kNoPrintCommand;
  std::string script;
  bool namesFile = MailcapToScript(print, &script);
  if (command) *command = print + " (" + path + ")";
  // "sh" becomes $0, so the path is $1 and the type $2; when the command does not name the file,
  // the file is fed to its standard input instead.
  pid_t pid = SpawnDetached({"/bin/sh", "-c", script, "sh", path, type}, {.stdinPath = namesFile ? nullptr : path.c_str()});
  if (pid < 0) return ShellResult::kApplicationError;
  ReapInBackground(pid);
  return ShellResult::kOk;
}

}  // namespace win
