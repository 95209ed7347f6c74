// Captures of the screen and of a window on a private X server.
#include <gtest/gtest.h>
#include <cairo.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "../support/fifo_reader.h"
#include "../support/service_request.h"
#include "platform/desktop/capture.h"
#include "protocol/protocol-media.h"
#include "shell/temp_dir.h"
#include "shell/xvfb.h"
#include "test_window.h"

namespace {

using MediaRequest = HandlerRequest<rurMediaHandler>;

// Draws coloured test windows on the shared private X server, captures the desktop or one window
// through the media handler into PNG or BMP files, and reads the files back pixel by pixel to
// check sizes, colours, crops and clipping. Each test gets DISPLAY pointed at the server and a
// fresh temporary folder; Desktop and Image build the requests, and Answer gives the exact reply
// text expected for a status. The last test checks that targets which cannot be replaced,
// including one on a full disk, stay as they were.
constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

// Pixels are kept row by row as 0xRRGGBB, so At(x, y) reads index y * width + x; a picture that
// failed to load keeps width and height 0 and no pixels.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

Picture ReadPng(const std::string& path) {
  Picture p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_RGB24);  // 8-bit RGB, no alpha
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    int stride = cairo_image_surface_get_stride(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    // Cairo's RGB24 keeps each pixel as a native 32-bit word whose top byte is unused, so masking
    // with 0xFFFFFF leaves the 0xRRGGBB value the colour constants use; rows are stepped by the
    // stride, which may exceed width * 4.
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        p.pixels.push_back(reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x] & 0xFFFFFF);
  }
  // Destroyed on both paths, since cairo hands back a surface object even when loading fails.
  cairo_surface_destroy(s);
  return p;
}

Picture ReadBmp(const std::string& path) {
  std::string f = shelltest::ReadFile(path);
  Picture p;
  if (f.size() < 54 || f.substr(0, 2) != "BM") return p;
  // Reads n bytes at the given offset as a little-endian number: a BMP's BGR pixel bytes therefore
  // come out as 0xRRGGBB directly.
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(uint8_t(f[at + i])) << (8 * i);
    return v;
  };
  // Header fields at fixed offsets: 28 bits per pixel, 2 file size, 18 width, 22 height, 10 start
  // of pixel data.
  EXPECT_EQ(le(28, 2), 24u);
  EXPECT_EQ(le(2, 4), f.size());
  p.width = int(le(18, 4));
  p.height = int(le(22, 4));  // positive: bottom-up
  // Each row is padded to a multiple of 4 bytes: width 1 gives (3 + 3) & ~3 = 4, width 300 gives
  // 900.
  size_t row = (size_t(p.width) * 3 + 3) & ~size_t(3);
  size_t offset = le(10, 4);
  // A file too short for its declared rows yields an empty picture instead of reading past the
  // end.
  if (f.size() < offset + row * p.height) return Picture{};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Row y of the picture is row height - 1 - y of the file, because a positive height stores
      // the bottom row first.
      size_t at = offset + size_t(p.height - 1 - y) * row + size_t(x) * 3;
      p.pixels.push_back(le(at, 3));
    }
  return p;
}

class Captures : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is one static instance shared by every test of the fixture; without a display
    // number nothing below can run.
    ASSERT_FALSE(_xvfb.display().empty());
    _env = std::make_unique<shelltest::ScopedEnv>("DISPLAY", ":" + _xvfb.display());
  }
  static std::string Desktop(const std::string& path) {
    return MediaRequest(kMediaCaptureDesktop).S(path).U32(24).Text();
  }
  static std::string Image(uint32_t parent, const std::string& browser, const std::string& path) {
    return Image(parent, browser, path, 0, 0, 0, 0, false);
  }
  // Without withBox the request carries no crop fields at all, so the handler takes the whole
  // window; the worker is given the window id as its parent.
  static std::string Image(uint32_t parent, const std::string& browser, const std::string& path, uint16_t top,
                           uint16_t left, uint16_t width, uint16_t height, bool withBox = true) {
    auto worker = std::make_shared<Worker>(nullptr, 1, parent);
    MediaRequest request(kMediaCaptureImage);
    request.S(browser).S(path).U32(0);
    if (withBox) request.U16(top).U16(left).U16(width).U16(height);
    return request.Text(worker.get());
  }
  static std::string Answer(int status) {
    return "{\"response\": true, \"status\": " + std::to_string(status) + " }";
  }

  static inline shelltest::Xvfb _xvfb;  // 1024 x 768, depth 24
  std::unique_ptr<shelltest::ScopedEnv> _env;
  shelltest::TempDir _dir;
};

TEST_F(Captures, DesktopAsPngAndBmp) {
  TestWindow window(100, 50, 200, 100, kRed);
  ASSERT_TRUE(window.Ok());
  EXPECT_EQ(Desktop(_dir / "screen.png"), Answer(1));
  EXPECT_EQ(Desktop(_dir / "screen.BMP"), Answer(1));
  for (const Picture& p : {ReadPng(_dir / "screen.png"), ReadBmp(_dir / "screen.BMP")}) {
    ASSERT_EQ(p.width, 1024);
    ASSERT_EQ(p.height, 768);
    EXPECT_EQ(p.At(100, 50), kRed);
    EXPECT_EQ(p.At(299, 149), kRed);
    EXPECT_NE(p.At(300, 150), kRed);
  }
  // A client path: drive and backslashes.
  std::string windowsPath = "C:" + (_dir / "client.png");
  // The answer 1 and the file found at the plain path show that the drive prefix and backslashes
  // are mapped back to the local path.
  for (char& c : windowsPath)
    if (c == '/') c = '\\';
  EXPECT_EQ(Desktop(windowsPath), Answer(1));
  EXPECT_EQ(ReadPng(_dir / "client.png").width, 1024);
  // Nothing written: an extension of no image format, a missing folder.
  EXPECT_EQ(Desktop(_dir / "screen.jpg"), Answer(0));
  EXPECT_FALSE(std::filesystem::exists(_dir / "screen.jpg"));
  EXPECT_EQ(Desktop(_dir / "no/screen.png"), Answer(0));
}

TEST_F(Captures, TheBrowserWindowWithOffsetsAndCrop) {
  TestWindow window(40, 30, 400, 300, kRed);
  ASSERT_TRUE(window.Ok());
  window.Fill(8, 90, 10, 10, kGreen);  // where Firefox's offsets lead from (0, 10)
  window.Fill(399, 299, 1, 1, kBlue);

  EXPECT_EQ(Image(window.Id(), "Chrome", _dir / "whole.png"), Answer(1));
  Picture whole = ReadPng(_dir / "whole.png");
  ASSERT_EQ(whole.width, 400);
  ASSERT_EQ(whole.height, 300);
  EXPECT_EQ(whole.At(0, 0), kRed);
  EXPECT_EQ(whole.At(399, 299), kBlue);

  // With top 10 and left 0 the crop's origin lands on window pixel (8, 90), the green square; part
  // (10, 10) is window (18, 100), past the square, hence red.
  EXPECT_EQ(Image(window.Id(), "Firefox", _dir / "part.bmp", 10, 0, 300, 200), Answer(1));
  Picture part = ReadBmp(_dir / "part.bmp");
  ASSERT_EQ(part.width, 300);
  ASSERT_EQ(part.height, 200);
  EXPECT_EQ(part.At(0, 0), kGreen);
  EXPECT_EQ(part.At(10, 10), kRed);

  // A crop reaching past the picture is clipped; one wholly outside writes
  // nothing.
  EXPECT_EQ(Image(window.Id(), "Chrome", _dir / "edge.png", 250, 350, 100, 100), Answer(1));
  // The window is 400 x 300, so a crop from (350, 250) keeps 400 - 350 = 50 columns and 300 - 250
  // = 50 rows; its last pixel is window (399, 299), the blue one.
  Picture edge = ReadPng(_dir / "edge.png");
  EXPECT_EQ(edge.width, 50);
  EXPECT_EQ(edge.height, 50);
  EXPECT_EQ(edge.At(49, 49), kBlue);
  // Top 400 lies below the window's 300 rows, so nothing remains to write.
  EXPECT_EQ(Image(window.Id(), "Chrome", _dir / "outside.png", 400, 0, 10, 10), Answer(0));
  EXPECT_FALSE(std::filesystem::exists(_dir / "outside.png"));
  EXPECT_EQ(Image(window.Id(), "Chrome", _dir / "w.jpg"), Answer(0));
}

TEST_F(Captures, NoWindowToCapture) {
  // A parent of 0, a browser name not in the table and an id with no window all give the same
  // status, and none creates the file.
  EXPECT_EQ(Image(0, "Chrome", _dir / "none.png"), Answer(-6));
  TestWindow window(0, 0, 50, 50, kRed);
  EXPECT_EQ(Image(window.Id(), "Netscape", _dir / "none.png"), Answer(-6));  // not in the table
  EXPECT_EQ(Image(0x7FFFFF, "Firefox", _dir / "none.png"), Answer(-6));      // no such window
  EXPECT_FALSE(std::filesystem::exists(_dir / "none.png"));
}

TEST_F(Captures, AWindowPartlyOffTheScreen) {
  TestWindow window(-20, 700, 100, 100, kRed);
  EXPECT_EQ(Image(window.Id(), "Chrome", _dir / "off.png"), Answer(1));
  Picture p = ReadPng(_dir / "off.png");
  // Cut at the screen's bottom edge; the part left of the screen is black.
  ASSERT_EQ(p.width, 100);
  // The window starts at y 700 on a 768-row screen, so 68 rows remain; its first 20 columns lie
  // left of x 0 and read as black.
  ASSERT_EQ(p.height, 68);
  EXPECT_EQ(p.At(0, 0), 0u);
  EXPECT_EQ(p.At(20, 0), kRed);
}

// A target that exists and is not a regular file the owner may write answers
// status 0 at once and stays as it was; an old picture the new one cannot be
// written over (a full disk) stays whole. Nothing is left beside them.
TEST_F(Captures, TargetsThatCannotBeReplacedStayAsTheyWere) {
  TestWindow window(0, 0, 200, 100, kRed);
  ASSERT_TRUE(window.Ok());
  // Both capture methods run through the same checks, each in its own subfolder.
  const std::pair<std::string, std::function<std::string(const std::string&)>> methods[] = {
      {"desktop", [](const std::string& path) { return Desktop(path); }},
      {"image", [&](const std::string& path) { return Image(window.Id(), "Chrome", path); }},
  };
  for (const auto& [method, capture] : methods) {
    SCOPED_TRACE(method);
    const std::string dir = _dir / method;
    std::filesystem::create_directory(dir);
    {
      // The FIFO has a reader waiting; Finish returning 0 bytes shows the capture never wrote into
      // it.
      FifoReader fifo(dir + "/fifo.png");
      ASSERT_TRUE(fifo.Ok());
      EXPECT_EQ(capture(dir + "/fifo.png"), Answer(0));
      EXPECT_EQ(fifo.Finish(), 0u);  // never opened for writing
    }
    std::filesystem::create_symlink("/dev/full", dir + "/full.png");
    EXPECT_EQ(capture(dir + "/full.png"), Answer(0));
    std::error_code ec;
    // The link itself must survive, not be replaced by a regular file.
    EXPECT_EQ(std::filesystem::read_symlink(dir + "/full.png", ec), "/dev/full");

    std::filesystem::create_directory(dir + "/folder.bmp");
    EXPECT_EQ(capture(dir + "/folder.bmp"), Answer(0));
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder.bmp"));

    shelltest::WriteFile(dir + "/kept.png", "read-only picture");
    // The mode makes writing fail even where directory permissions would allow it.
    chmod((dir + "/kept.png").c_str(), 0444);  // read-only by its mode, also for root
    EXPECT_EQ(capture(dir + "/kept.png"), Answer(0));
    EXPECT_EQ(shelltest::ReadFile(dir + "/kept.png"), "read-only picture");

    // A full disk: this process may write no file beyond 4 KiB meanwhile.
    shelltest::WriteFile(dir + "/old.bmp", "old picture");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    // Past the file-size limit the kernel sends SIGXFSZ, which would end the process; ignored, the
    // write fails with an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string answer = capture(dir + "/old.bmp");
    // Limit and handler are restored before any check so that later writes in the test are not
    // limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(answer, Answer(0));
    EXPECT_EQ(shelltest::ReadFile(dir + "/old.bmp"), "old picture");

    // With room again, the picture replaces the old one whole.
    EXPECT_EQ(capture(dir + "/old.bmp"), Answer(1));
    // The desktop is 768 rows high, the window 100.
    EXPECT_EQ(ReadBmp(dir + "/old.bmp").height, method == "desktop" ? 768 : 100);

    std::set<std::string> names;
    // Only the five prepared names may remain: a failed or successful capture leaves no other file
    // in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"fifo.png", "full.png", "folder.bmp", "kept.png", "old.bmp"}));
  }
}

}  // namespace
