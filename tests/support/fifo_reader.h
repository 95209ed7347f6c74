// A FIFO with a reader attached that drains and counts what is written to
// it, so that code which wrongly opens it for writing neither blocks nor
// fills the pipe: the test sees the bytes instead of a hang.
//
//   FifoReader fifo(dir / "x.png");
//   ... the code under test ...
//   EXPECT_EQ(fifo.Finish(), 0u);   // bytes written into it
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    if (mkfifo(path.c_str(), 0644) != 0) return;
    // Non-blocking open of the read end, then a writer of our own, so that
    // the reader sees no end until Finish().
    _read = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (_read < 0) return;
    _write = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    fcntl(_read, F_SETFL, 0);
    _drain = std::thread([this] {
      char buffer[65536];
      for (ssize_t got; (got = read(_read, buffer, sizeof buffer)) > 0;) _bytes += static_cast<size_t>(got);
    });
  }
  ~FifoReader() { Finish(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool Ok() const { return _read >= 0 && _write >= 0; }

  // Closes our writer and waits for the reader to see the end (every other
  // writer must have closed by then); the bytes it drained.
  size_t Finish() {
    if (_write >= 0) close(_write);
    _write = -1;
    if (_drain.joinable()) _drain.join();
    if (_read >= 0) close(_read);
    _read = -1;
    return _bytes;
  }

 private:
  int _read = -1;
  int _write = -1;
  std::atomic<size_t> _bytes{0};
  std::thread _drain;
};
