// Wildcards and directory listings.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "files_fixture.h"
#include "protocol/dir-listing.h"
#include "util/json.h"

namespace {

// Each row gives a pattern, a name and the expected result. The rows expect that an empty pattern
// matches anything, that "*.*" also matches names with no dot, that "*." and "a." match only names
// without an extension, that ASCII case is ignored and that "?" takes exactly one character.
TEST(Wildcard, WindowsSemantics) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"", "a.txt", true},        {"*", "a.txt", true},        {"*.*", "README", true},
      {"*.*", ".hidden", true},   {"*.txt", "a.TXT", true},    {"*.TXT", "b.txt", true},
      {"*.txt", "a.txt.bak", false}, {"a?c", "abc", true},     {"a?c", "ac", false},
      {"*.", "README", true},     {"*.", "a.txt", false},      {"a.", "a", true},
      {"*a*b*", "xxaYYbzz", true}, {"*a*b", "ab_a", false},    {"??", "é", false},  // one character in two bytes
      {"r*.log", "run.log", true}, {"r*.log", "log", false},   {"*.t?t", "x.tXt", true},
  };
  // The pattern and the name are streamed on failure, so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Names are UTF-8: '?' stands for one character, however many bytes it
// takes, and letter case is ignored beyond ASCII, as the Windows matcher
// ignores it; bytes that are no UTF-8 match only themselves.
TEST(Wildcard, CharactersAndCaseBeyondAscii) {
  struct Case {
    std::string pattern;
    std::string name;
    bool match;
  } cases[] = {
      {"?.txt", "\xC3\xA9.txt", true},                 // é
      {"?.txt", "\xE2\x82\xAC.txt", true},            // €, three bytes
      {"?.txt", "\xF0\x9F\x98\x80.txt", true},       // an emoji, four bytes
      {"??.txt", "\xC3\xA9.txt", false},
      {"\xC3\x89.txt", "\xC3\xA9.txt", true},        // É and é
      {"\xC3\xA9.TXT", "\xC3\x89.txt", true},
      {"*\xC3\x9C*", "gr\xC3\xBC\xC3\x9F" "e", true},    // Ü in grüße
      {"\xCE\xA3*", "\xCF\x83\xCE\xBF\xCF\x86", true},  // Σ and σ
      {"\xD0\x96?", "\xD0\xB6\xD0\xB0", true},        // Ж and ж
      {"\xC3\xA9.txt", "e.txt", false},                // no folding of accents
      {"a?b", "a\xC3\xA9\xC3\xA9" "b", false},
      {"a*b", "a\xC3\xA9\xC3\xA9" "b", true},
      {"?", "\xFF", true},                              // a stray byte is one character
      {"\xC3", "\xC3", true},
      {"\xC3", "\xC3\xA9", false},
      {"\xC3?", "\xC3\xA9", false},
      {"\xE9.txt", "\xC3\xA9.txt", false},            // a Latin-1 byte is not é
      {"\xC0\xAE", "\xC0\xAE", true},                // overlong: two bytes, two characters
      {"?", "\xC0\xAE", false},
      {"\xC3\xA9.", "\xC3\x89", true},               // a trailing dot: no extension
  };
  // PrintToString shows the stray bytes as escapes in the failure message instead of writing them
  // raw.
  for (const auto& c : cases)
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match)
        << testing::PrintToString(c.pattern) << " " << testing::PrintToString(c.name);
}

// Opening a listing (method 30) returns a slot number in "fileId". Method 32 reads the next entry
// of that slot, and method 31 closes the slot.
class ListingTest : public FilesTest {
 protected:
  std::optional<std::string> Send(const FsRequest& request) { return request.Send(_worker.get()); }
  // The entries of a listing, as their parsed reply objects.
  std::vector<util::Json> All(uint16_t fileId) {
    std::vector<util::Json> entries;
    for (;;) {
      auto reply = Send(FsRequest(32).U16(fileId).U16(255));
      // A missing reply, or the plain false reply, ends the listing.
      if (!reply || *reply == Z("{\"response\": false}")) return entries;
      // Every reply carries one trailing byte after the JSON text, so that byte is cut off before
      // parsing. Only the "response" object is kept.
      entries.push_back(util::Json::parse(reply->substr(0, reply->size() - 1))["response"]);
    }
  }
  // Keeps only the "fileName" of each entry, in the order the entries were read.
  std::vector<std::string> Names(uint16_t fileId) {
    std::vector<std::string> names;
    for (auto& e : All(fileId)) names.push_back(e["fileName"]);
    return names;
  }
};

// "." and ".." come first. Files found in sub-folders come before the folder's own files. Names
// with a leading dot are skipped, and the pattern filters files only.
TEST_F(ListingTest, SubFoldersFirstHiddenSkippedPatternOnFiles) {
  Write("work/l/b.log", "b");
  Write("work/l/a.txt", "a");
  Write("work/l/B.TXT", "B");
  Write("work/l/s/c.txt", "c");
  Write("work/l/s.txt.d/x.txt", "x");  // a folder whose name matches is entered, not listed
  // Skipped for its leading dot, even though it matches "*.txt".
  Write("work/l/.hidden.txt", "h");
  // A hidden folder is not entered, so d.txt is not listed.
  Write("work/l/.hid/d.txt", "d");
  // The first listing takes slot 1.
  EXPECT_EQ(Send(FsRequest(30).S("l").S("*.txt")), Z("{\"response\": {\"fileId\": 1}}"));
  EXPECT_EQ(Names(1), (std::vector<std::string>{".", "..", "c.txt", "x.txt", "a.txt", "B.TXT"}));
  EXPECT_EQ(Send(FsRequest(32).U16(1).U16(0)), Z("{\"response\": false}"));  // stays at the end
  // Closing succeeds once. After that, slot 1 reads as finished and a second close fails.
  EXPECT_EQ(Send(FsRequest(31).U16(1)), Z("{\"response\": true}"));
  EXPECT_EQ(Send(FsRequest(32).U16(1).U16(0)), Z("{\"response\": false}"));
  EXPECT_EQ(Send(FsRequest(31).U16(1)), Z("{\"response\": false}"));
  // Slots run from 1 to 20, so 0 and 21 are refused.
  EXPECT_EQ(Send(FsRequest(31).U16(0)), Z("{\"response\": false}"));
  EXPECT_EQ(Send(FsRequest(31).U16(21)), Z("{\"response\": false}"));
  EXPECT_EQ(Send(FsRequest(30).S("missing").S("")), Z("{\"response\": false}"));
  // The path names a file, not a folder.
  EXPECT_EQ(Send(FsRequest(30).S("l\\a.txt").S("")), Z("{\"response\": false}"));
  // Without the pattern argument the request is refused.
  EXPECT_EQ(Send(FsRequest(30).S("l")), Z("{\"response\": false}"));
  // An empty path is refused and is never taken as the current folder.
  EXPECT_EQ(Send(FsRequest(30).S("").S("")), Z("{\"response\": false}"));
}

TEST_F(ListingTest, EntriesCarryTypeTimesAndSizes) {
  // UTC is forced so the times in the replies can be predicted. It is undone at the end of the
  // test.
  setenv("TZ", "UTC", 1);
  tzset();
  Write("work/l/five.bin", "12345");
  // Sets both the access and the modification time to 08:30:15.250 on the given month (0-based)
  // and day. AT_SYMLINK_NOFOLLOW stamps the path itself.
  auto stamp = [&](const std::string& relative, int month, int day) {
    struct tm t {};
    t.tm_year = 2023 - 1900, t.tm_mon = month, t.tm_mday = day, t.tm_hour = 8, t.tm_min = 30, t.tm_sec = 15;
    struct timespec times[2] = {{timegm(&t), 250000000}, {timegm(&t), 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  stamp("work/l/five.bin", 0, 31);  // January: month 00
  stamp("work/l", 11, 24);          // December: month 11
  // A trailing separator is accepted, and the empty pattern lists every file.
  ASSERT_EQ(Send(FsRequest(30).S("l\\").S("")), Z("{\"response\": {\"fileId\": 1}}"));
  auto entries = All(1);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]["fileName"], ".");
  // Folder entries carry fileType 68 and files carry 70.
  EXPECT_EQ(entries[0]["fileType"], 68);
  EXPECT_EQ(entries[0]["lastModTime"], "2023-11-24 08:30:15.250");
  EXPECT_EQ(entries[0]["fileSizeHigh"], 0);
  // A folder entry reports no real size: the high word is 0 and the low word is all ones
  // (4294967295).
  EXPECT_EQ(entries[0]["fileSizeLow"], 4294967295u);
  // A path with a trailing separator: ".." is the folder itself.
  EXPECT_EQ(entries[1]["fileName"], "..");
  EXPECT_EQ(entries[1]["fileType"], 68);
  EXPECT_EQ(entries[1]["lastModTime"], "2023-11-24 08:30:15.250");
  // The whole entry is compared after reparsing both sides. createTime is taken from the reply
  // because utimensat cannot set it.
  EXPECT_EQ(entries[2].dump(), util::Json::parse(R"({"fileName":"five.bin","fileType":70,
      "createTime":")" + entries[2]["createTime"].get<std::string>() + R"(","lastAccTime":"2023-00-31 08:30:15.250",
      "lastModTime":"2023-00-31 08:30:15.250","fileSizeHigh":0,"fileSizeLow":5})").dump());
  // The keys in the order the client reads them.
  auto raw = Send(FsRequest(30).S("l").S("*.bin"));
  // Slot 1 is still open, so this listing takes slot 2.
  ASSERT_EQ(raw, Z("{\"response\": {\"fileId\": 2}}"));
  // The first two reads return "." and "..", which are skipped.
  Send(FsRequest(32).U16(2).U16(0));
  Send(FsRequest(32).U16(2).U16(0));
  auto text = Send(FsRequest(32).U16(2).U16(0));
  ASSERT_TRUE(text);
  // Comparing the raw text checks the order of the keys, which comparing parsed objects would not.
  EXPECT_EQ(text->rfind("{\"response\":{\"fileName\":\"five.bin\",\"fileType\":70,\"createTime\":\"", 0), 0u) << *text;
  // Deleted after the listing was made: empty times and the unreadable size.
  ASSERT_EQ(Send(FsRequest(30).S("l").S("")), Z("{\"response\": {\"fileId\": 3}}"));
  // The entries were fixed when the listing opened, so the deleted file is still listed, with
  // empty times and the all-ones size.
  std::filesystem::remove(Path("work/l/five.bin"));
  auto gone = All(3);
  ASSERT_EQ(gone.size(), 3u);
  EXPECT_EQ(gone[2]["lastModTime"], "");
  EXPECT_EQ(gone[2]["fileSizeLow"], 4294967295u);
  EXPECT_EQ(gone[2]["fileType"], 70);
  unsetenv("TZ");
  tzset();
}

TEST_F(ListingTest, LinksCyclesAndSlots) {
  Write("work/l/real/f.txt", "f");
  Write("outside/target.txt", "0123456789");
  // The link points back at l. The expected names hold f.txt only once, so the cycle is not
  // followed.
  std::filesystem::create_directory_symlink(Path("work/l"), Path("work/l/real/loop"));  // a cycle
  std::filesystem::create_symlink(Path("outside/target.txt"), Path("work/l/to-file.txt"));
  std::filesystem::create_symlink(Path("nowhere"), Path("work/l/dangling.txt"));
  ASSERT_EQ(Send(FsRequest(30).S("l").S("*.txt")), Z("{\"response\": {\"fileId\": 1}}"));
  auto entries = All(1);
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e["fileName"]);
  // Links to files are listed like files when their names match. The dangling link is listed too.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "f.txt", "dangling.txt", "to-file.txt"}));
  EXPECT_EQ(entries[4]["fileSizeLow"], 10);  // the target's data
  // The dangling link has no target to measure, so it gets the all-ones size.
  EXPECT_EQ(entries[3]["fileSizeLow"], 4294967295u);
  // Together with slot 1, this fills all 20 slots.
  for (uint16_t id = 2; id <= 20; ++id)
    EXPECT_EQ(Send(FsRequest(30).S("l").S("")), Z("{\"response\": {\"fileId\": " + std::to_string(id) + "}}"));
  EXPECT_EQ(Send(FsRequest(30).S("l").S("")), Z("{\"response\": false}"));  // a 21st
  // A freed slot is handed out again before any higher number.
  EXPECT_EQ(Send(FsRequest(31).U16(7)), Z("{\"response\": true}"));
  EXPECT_EQ(Send(FsRequest(30).S("l").S("")), Z("{\"response\": {\"fileId\": 7}}"));
}

// Calls OpenDirListing directly. The optional third argument is a callback consulted while the
// tree is walked.
TEST_F(ListingTest, ATreeTooLargeOrAWithdrawnWorkerGivesNoListing) {
  std::filesystem::create_directories(Path("work/big"));
  for (int i = 0; i < 300; ++i) Write("work/big/f" + std::to_string(i), "");
  // Without a callback, 300 files still make a listing.
  EXPECT_TRUE(OpenDirListing(Path("work/big"), ""));
  int calls = 0;
  std::filesystem::create_directories(Path("work/big/sub"));
  for (int i = 0; i < 300; ++i) std::filesystem::create_directories(Path("work/big/sub/d" + std::to_string(i)));
  calls = 0;
  // The callback answers true on its first call and on every later one, and the expected result is
  // no listing at all.
  EXPECT_EQ(OpenDirListing(Path("work/big"), "", [&] { return ++calls > 0; }), nullptr);
  // Confirms the callback was actually consulted.
  EXPECT_GT(calls, 0);
}

}  // namespace
