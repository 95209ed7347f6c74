// Chunked transfers both ways over the wire form.
#include <fcntl.h>
#include <sys/stat.h>

#include "../support/fifo_reader.h"
#include "files_fixture.h"

namespace {

class TransferTest : public FilesTest {
 protected:
  std::optional<std::string> Send(const FsRequest& request) { return request.Send(_worker.get()); }
  std::optional<std::string> Block(uint16_t fileId, uint16_t n) { return Send(FsRequest(3).U16(fileId).U16(n)); }
};

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

TEST_F(TransferTest, ReadingInBlocks) {
  std::string data = Pattern(20000);
  Write("work/src.bin", data);
  EXPECT_EQ(Send(FsRequest(2).S("src.bin").U16(8000).B(false)),
            Z("{\"fileId\": 1, \"file_size\": 20000, \"block_num\": 3}"));
  EXPECT_EQ(Block(1, 4), "");
  EXPECT_EQ(Block(1, 0), "");
  EXPECT_EQ(Block(1, 2), data.substr(8000, 8000));
  EXPECT_EQ(Block(1, 2), data.substr(8000, 8000));  // any order, more than once
  EXPECT_EQ(Block(1, 1), data.substr(0, 8000));
  EXPECT_EQ(Block(1, 3), data.substr(16000));  // the last block finishes the transfer
  EXPECT_EQ(Block(1, 1), "");
  EXPECT_EQ(Block(0, 1), "");
  EXPECT_EQ(Block(21, 1), "");
  EXPECT_EQ(Send(FsRequest(3).U16(1)), "");
  EXPECT_TRUE(Exists("work/src.bin"));

  Write("work/16000.bin", Pattern(16000));
  EXPECT_EQ(Send(FsRequest(2).S("16000.bin")), Z("{\"fileId\": 1, \"file_size\": 16000, \"block_num\": 2}"));
  EXPECT_EQ(Block(1, 2), Pattern(16000).substr(8000));
  Write("work/empty.bin", "");
  EXPECT_EQ(Send(FsRequest(2).S("empty.bin").U16(100)), Z("{\"fileId\": 1, \"file_size\": 0, \"block_num\": 0}"));
  EXPECT_EQ(Send(FsRequest(10).U16(1)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(10).U16(1)), Z(kFalse));
}

TEST_F(TransferTest, ReadingRefusals) {
  Write("work/src.bin", "abc");
  EXPECT_EQ(Send(FsRequest(2).S("missing.bin")), Z(kNoUpload));
  EXPECT_EQ(Send(FsRequest(2).S("src.bin").U16(0)), Z(kNoUpload));  // block size 0
  EXPECT_EQ(Send(FsRequest(2).S(".")), Z(kNoUpload));                // a folder
  EXPECT_EQ(Send(FsRequest(2)), Z(kNoUpload));
  // 4 GiB (sparse) does not fit the 32-bit size; 70000 one-byte blocks not the u16 numbers.
  int fd = open(Path("work/huge.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4ll << 30), 0);
  close(fd);
  EXPECT_EQ(Send(FsRequest(2).S("huge.bin").U16(65535)), Z(kNoUpload));
  Write("work/70000.bin", std::string(70000, 'x'));
  EXPECT_EQ(Send(FsRequest(2).S("70000.bin").U16(1)), Z(kNoUpload));
  EXPECT_EQ(Send(FsRequest(2).S("70000.bin").U16(2)), Z("{\"fileId\": 1, \"file_size\": 70000, \"block_num\": 35000}"));
  for (int i = 2; i <= 20; ++i)
    EXPECT_EQ(Send(FsRequest(2).S("src.bin")),
              Z("{\"fileId\": " + std::to_string(i) + ", \"file_size\": 3, \"block_num\": 1}"));
  EXPECT_EQ(Send(FsRequest(2).S("src.bin")), Z(kNoUpload));  // a 21st
  // A FIFO swapped in for the source is refused, not waited on.
  std::filesystem::remove(Path("work/src.bin"));
  ASSERT_EQ(mkfifo(Path("work/src.bin").c_str(), 0600), 0);
  EXPECT_EQ(Block(2, 1), "");
}

TEST_F(TransferTest, DeleteSourceWaitsForTheReply) {
  Write("work/gone.bin", "12345");
  EXPECT_EQ(Send(FsRequest(2).S("gone.bin").U16(5).B(true)), Z("{\"fileId\": 1, \"file_size\": 5, \"block_num\": 1}"));
  EXPECT_EQ(Block(1, 1), "12345");
  // The worker deletes it once the reply has gone out; not here, without one.
  EXPECT_TRUE(Exists("work/gone.bin"));
}

TEST_F(TransferTest, WritingInBlocks) {
  Write("work/out.bin", "old");
  EXPECT_EQ(Send(FsRequest(4).S("out.bin").U32(10).U16(3)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(5).Buf("hello")), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(5).Buf("")), Z(kTrue));
  EXPECT_EQ(Read("work/out.bin"), "old");  // untouched until the last block
  EXPECT_EQ(Read("work/out.bin.part"), "hello");
  EXPECT_EQ(Send(FsRequest(5).Buf("world")), Z(kTrue));
  EXPECT_EQ(Read("work/out.bin"), "helloworld");
  EXPECT_FALSE(Exists("work/out.bin.part"));
  EXPECT_EQ(Send(FsRequest(5).Buf("more")), Z(kFalse));  // finished: no download
  EXPECT_EQ(Send(FsRequest(5)), Z(kFalse));

  // Zero length: made at once.
  EXPECT_EQ(Send(FsRequest(4).S("zero.bin").U32(0).U16(1)), Z(kTrue));
  EXPECT_TRUE(Exists("work/zero.bin"));
  EXPECT_EQ(Read("work/zero.bin"), "");
  EXPECT_EQ(Send(FsRequest(5).Buf("x")), Z(kFalse));

  // Abandoned: two blocks of three, then CLOSE FILE 65535.
  EXPECT_EQ(Send(FsRequest(4).S("out.bin").U32(9).U16(3)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(5).Buf("abc")), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(5).Buf("def")), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(10).U16(0xFFFF)), Z(kTrue));
  EXPECT_EQ(Read("work/out.bin"), "helloworld");
  EXPECT_EQ(Read("work/out.bin.part"), "abcdef");
  EXPECT_EQ(Send(FsRequest(10).U16(0xFFFF)), Z(kFalse));

  // A second download drops the first (its .part stays).
  EXPECT_EQ(Send(FsRequest(4).S("one.bin").U32(2).U16(2)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(5).Buf("1")), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(4).S("two.bin").U32(1).U16(1)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(5).Buf("2")), Z(kTrue));
  EXPECT_EQ(Read("work/one.bin.part"), "1");
  EXPECT_EQ(Read("work/two.bin"), "2");
  EXPECT_EQ(Send(FsRequest(4).S("three.bin").U32(1)), Z(kFalse));
}

TEST_F(TransferTest, ThePartFileIsNeverFollowed) {
  Write("outside/victim.txt", "victim");
  std::filesystem::create_symlink(Path("outside/victim.txt"), Path("work/t.bin.part"));
  EXPECT_EQ(Send(FsRequest(4).S("t.bin").U32(1).U16(1)), Z(kFalse));
  EXPECT_EQ(Read("outside/victim.txt"), "victim");
  EXPECT_EQ(Send(FsRequest(4).S("nowhere\\t.bin").U32(1).U16(1)), Z(kFalse));
}

// A FIFO (or anything but a regular file) as the ".part" file is refused at
// once: never waited on, nothing written into it.
TEST_F(TransferTest, APartFileThatIsNoFileIsRefused) {
  FifoReader fifo(Path("work/f.bin.part"));
  ASSERT_TRUE(fifo.Ok());
  EXPECT_EQ(Send(FsRequest(4).S("f.bin").U32(1).U16(1)), Z(kFalse));
  _worker->Download().reset();  // lets go of the FIFO had it been opened
  EXPECT_EQ(fifo.Finish(), 0u);
  EXPECT_FALSE(Exists("work/f.bin"));
  std::filesystem::create_directory(Path("work/d.bin.part"));
  EXPECT_EQ(Send(FsRequest(4).S("d.bin").U32(1).U16(1)), Z(kFalse));
}

TEST_F(TransferTest, AWorkerEndingWithSlotsInUseClosesThem) {
  Write("work/src.bin", "abc");
  EXPECT_EQ(Send(FsRequest(2).S("src.bin")), Z("{\"fileId\": 1, \"file_size\": 3, \"block_num\": 1}"));
  EXPECT_EQ(Send(FsRequest(4).S("d.bin").U32(3).U16(2)), Z(kTrue));
  EXPECT_EQ(Send(FsRequest(30).S(".").S("")), Z("{\"response\": {\"fileId\": 1}}"));
  auto open = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
  auto before = open();
  _worker.reset();
  EXPECT_EQ(open(), before - 1);  // the .part file
  EXPECT_TRUE(Exists("work/d.bin.part"));
}

}  // namespace
