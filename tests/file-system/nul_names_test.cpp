// A path or name holding a NUL, to every method that takes one: the method's
// failure reply, the last error ERROR_INVALID_NAME, and nothing on disk
// touched (the system would otherwise act on the name before the NUL).
#include <sys/stat.h>

#include <map>

#include "files_fixture.h"
#include "platform/sound/mmsystem.h"
#include "platform/winerror.h"
#include "protocol/protocol-media.h"
#include "protocol/protocol-winhelp.h"

namespace {

using namespace std::string_literals;

// Sends sound output to a file under the root, so a sound that played would show up as a change in
// Tree().
class NulNames : public FilesTest {
 protected:
  // The base setup runs first, so that Path() has its root.
  void SetUp() override {
    FilesTest::SetUp();
    // A sound that played would land in the tree.
    setenv("VNT_SOUND_OUTPUT", ("file:" + Path("sink.raw")).c_str(), 1);
  }
  void TearDown() override {
    // Stops any sound still playing before the output variable is cleared.
    win::sndPlaySound(nullptr, 0);
    unsetenv("VNT_SOUND_OUTPUT");
    FilesTest::TearDown();
  }

  // Every entry below the root: its kind, mode, size, modification time and
  // content.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree;
    // Entries are keyed by their full path, so a new, missing or changed entry anywhere makes two
    // snapshots differ.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(_root)) {
      struct stat st;
      // lstat describes a link itself, not its target. An entry that vanishes during the walk is
      // skipped.
      if (lstat(entry.path().c_str(), &st) != 0) continue;
      std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
      // Regular files add their content, read by their path relative to _root; the +1 drops the
      // separator.
      if (S_ISREG(st.st_mode)) state += " " + Read(entry.path().string().substr(_root.size() + 1));
      tree[entry.path()] = state;
    }
    return tree;
  }
};

// A WAV file of a few silent frames (16-bit mono, 8000 Hz).
std::string SilentWav() {
  // Writes v as width bytes, lowest byte first: le(16, 2) gives the bytes 16 and 0.
  auto le = [](uint32_t v, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>(v >> (8 * i));
    return bytes;
  };
  // 160 zero bytes make 80 silent 16-bit frames.
  std::string data(160, '\0');
  // 36 plus the data size is the byte count after the RIFF size field. The byte rate is 8000 × 2 =
  // 16000 and each frame is 2 bytes.
  return "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data.size(), 4) + data;
}

TEST_F(NulNames, AreRefusedBeforeAnythingIsTouched) {
  Write("work/keep", "keep");
  Write("work/u", "upload target");
  Write("work/nul.txt", "text");
  Write("work/d/inner.txt", "inner");
  Write("work/tree/s/t/f.txt", "f");
  Write("work/a.wav", SilentWav());
  // The "s" suffix makes string literals that keep their NUL. A plain char pointer would end at
  // it.
  const std::string noUpload = Z(kNoUpload), no = Z(kFalse);
  const std::string notPlayed = Z("{\"response\": true, \"status\": 0}");
  // Differs from notPlayed by the space before the closing brace.
  const std::string notCaptured = Z("{\"response\": true, \"status\": 0 }");
  struct Row {
    const char* method;
    ServiceHandler handler;
    FsRequest request;
    std::string reply;
  } rows[] = {
      {"COPY CLIENT2CLIENT source", rurFileSystemHandler, FsRequest(1).S("keep\0.bak"s).S("copy").B(true).B(false), no},
      {"COPY CLIENT2CLIENT target", rurFileSystemHandler, FsRequest(1).S("keep").S("u\0"s).B(false).B(false), no},
      {"COPY CLIENT2SERVER", rurFileSystemHandler, FsRequest(2).S("keep\0.bak"s).U16(8000).B(true), noUpload},
      {"COPY SERVER2CLIENT", rurFileSystemHandler, FsRequest(4).S(Path("work/u") + "\0"s).U32(5).U16(1), no},
      {"MKDIR", rurFileSystemHandler, FsRequest(6).S("made\0\\x"s).B(false), no},
      {"RMDIR recursive", rurFileSystemHandler, FsRequest(7).S("d\0.old"s).B(false).B(true), no},
      {"RMDIR", rurFileSystemHandler, FsRequest(7).S("d\0.old"s).B(false).B(false), no},
      {"DELETE FILE", rurFileSystemHandler, FsRequest(8).S(Path("work/keep") + "\0.bak"s).B(false), no},
      {"FILE INFO", rurFileSystemHandler, FsRequest(9).S("keep\0"s), no},
      {"MAKE TMPDIR", rurFileSystemHandler, FsRequest(12).S("rpt\0x"s).U16(812), no},
      {"CHDIR", rurFileSystemHandler, FsRequest(13).U32(0).S("d\0x"s), Z("{\"response\":false,\"retVal\":123}")},
      {"OPENSAVE FILE DIALOG folder", rurFileSystemHandler,
       FsRequest(20).U16(2).S("").S("").U32(0).S("d\0"s).U32(260).S("").S("").U32(0), no},
      {"OPENSAVE FILE DIALOG name", rurFileSystemHandler,
       FsRequest(20).U16(3).S("").S("").U32(0).S("").U32(260).S("keep\0.bak"s).S("").U32(0), no},
      {"LISTDIR OPEN pattern", rurFileSystemHandler, FsRequest(30).S("tree").S("*\0.txt"s), no},
      // Each sub-folder "tree/s\0/t" would open as "tree/s" again, without end.
      {"LISTDIR OPEN", rurFileSystemHandler, FsRequest(30).S("tree\\s\0"s).S(""), no},
      {"PLAY SOUND", rurMediaHandler, FsRequest(kMediaPlaySound).S("a.wav\0.x"s).U32(win::SND_NODEFAULT), notPlayed},
      {"CAPTURE DESKTOP", rurMediaHandler, FsRequest(kMediaCaptureDesktop).S("nul.txt\0.png"s).U32(24), notCaptured},
      {"CAPTURE IMAGE", rurMediaHandler,
       FsRequest(kMediaCaptureImage).S("Firefox").S(Path("work/nul.txt") + "\0.png"s).U32(24), notCaptured},
      {"HELP", rurWinHelpHandler, FsRequest(kHelpShow).S("keep\0.chm"s).U16(kHelpContext).U32(1), no},
  };
  // For each row, the tree is captured and the last error cleared before sending. Afterwards the
  // reply must match, the last error must be ERROR_INVALID_NAME, and the tree must be unchanged.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    auto before = Tree();
    win::SetLastError(0);
    // Each row names its own handler, because the media and help methods are not file system
    // methods.
    EXPECT_EQ(row.request.Send(_worker.get(), row.handler), row.reply);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_NAME);
    EXPECT_EQ(Tree(), before);
  }
  // No transfer or listing was left open either.
  for (const FsRequest& close : {FsRequest(10).U16(1), FsRequest(10).U16(0xFFFF), FsRequest(31).U16(1)})
    EXPECT_EQ(close.Send(_worker.get()), Z(kFalse));
}

}  // namespace
