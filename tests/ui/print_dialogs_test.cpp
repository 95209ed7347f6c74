// The program's print and page-setup dialogs on a private X server and a
// private cupsd: a worker asks, the GUI thread shows the real window, and
// xdotool answers it with the keyboard.
#include <gtest/gtest.h>

// The platform's TRUE and FALSE come before the toolkit's macros of that name.
#include "platform/dialogs/printdlg.h"
#include "platform/gdi/globalmem.h"
#include "platform/spooler/devmode.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cupsenv.h"
#include "ui/application.h"
#include "ui/print-dialogs.h"
#include "wx_session.h"

namespace ui {
namespace {

using vnttest::CupsEnvironment;

::testing::Environment* const g_cups = ::testing::AddGlobalTestEnvironment(new CupsEnvironment());

// A settings pair as a caller holds it, freed at the end.
struct Pair {
  win::HGLOBAL names = 0, mode = 0;
  explicit Pair(const char16_t* printer) { win::rurAllocPrinterSettings(printer, names, mode); }
  ~Pair() {
    win::GlobalFree(names);
    win::GlobalFree(mode);
  }
  template <typename F>
  void EditMode(F edit) {
    edit(*static_cast<win::DEVMODEW*>(win::GlobalLock(mode)));
    win::GlobalUnlock(mode);
  }
};

std::u16string DeviceOf(win::HGLOBAL names) {
  const auto* at = static_cast<const win::BYTE*>(win::GlobalLock(names));
  win::DevNamesText text;
  const bool read = at && win::rurReadDevNamesW({at, win::GlobalSize(names)}, text);
  win::GlobalUnlock(names);
  return read ? text.device : u"(unreadable)";
}

win::DEVMODEW ModeOf(win::HGLOBAL mode) {
  win::DEVMODEW dm{};
  if (const void* at = win::GlobalLock(mode)) {
    dm = *static_cast<const win::DEVMODEW*>(at);
    win::GlobalUnlock(mode);
  }
  return dm;
}

class PrintDialogs : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(shelltest::WxSession::Start()); }
  static void TearDownTestSuite() { shelltest::WxSession::End(); }

  void SetUp() override {
    ASSERT_TRUE(CupsEnvironment::Ready());
    _app.AttachHost(&_host);
    InstallPrintDialogs();
  }
  void TearDown() override {
    RemovePrintDialogs();
    _app.AttachHost(nullptr);
  }

  // Runs `ask` on a worker thread while this (GUI) thread serves it, and
  // presses `keys` in the window titled `title` once it shows. The keys go
  // through the X test extension to the focused window, as a user's would.
  static void AnswerWithKeys(const std::string& title, const std::vector<std::string>& keys,
                             const std::function<void()>& ask) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      ask();
      done = true;
      wxWakeUpIdle();
    });
    std::thread typist([&] {
      EXPECT_EQ(Xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync"}), 0)
          << "no window " << title;
      std::vector<std::string> press{"key", "--delay", "50"};
      press.insert(press.end(), keys.begin(), keys.end());
      EXPECT_EQ(Xdotool(press), 0);
    });
    while (!done) {
      wxTheApp->ProcessPendingEvents();
      shelltest::WxSession::Loop()->DispatchTimeout(50);
    }
    worker.join();
    typist.join();
    // The closed window leaves the server before the next test looks for one.
    for (int i = 0; i < 5; ++i) shelltest::WxSession::Loop()->DispatchTimeout(10);
  }

  static int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/timeout", "30", "/usr/bin/xdotool"});
    int status = -1;
    const pid_t pid = shelltest::Spawn(args, {});
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static win::PRINTDLGEXW PrintEx(const Pair& pair) {
    win::PRINTDLGEXW dialog{};
    dialog.lStructSize = 84;
    dialog.hwndOwner = 0x1234;
    dialog.hDevNames = pair.names;
    dialog.hDevMode = pair.mode;
    dialog.Flags = win::PD_NOSELECTION | win::PD_NOPAGENUMS | win::PD_NOCURRENTPAGE;
    dialog.nCopies = 1;
    dialog.nStartPage = win::START_PAGE_GENERAL;
    return dialog;
  }

  Application _app;
  shelltest::QueueingHost _host;
};

TEST_F(PrintDialogs, OkReturnsTheCallersPrinterAndCopiesInNewBlocks) {
  Pair pair(u"AlphaRaw");
  pair.EditMode([](win::DEVMODEW& dm) {
    dm.dmFields |= win::DM_COPIES;
    dm.dmCopies = 3;
  });
  win::PRINTDLGEXW dialog = PrintEx(pair);
  win::HRESULT result = win::E_FAIL;
  AnswerWithKeys("Print", {"Return"}, [&] { result = win::PrintDlgExW(&dialog); });

  EXPECT_EQ(result, win::S_OK);
  EXPECT_EQ(dialog.dwResultAction, win::PD_RESULT_PRINT);
  EXPECT_EQ(dialog.nCopies, 3u);
  EXPECT_EQ(ModeOf(dialog.hDevMode).dmCopies, 1) << "the caller prints the copies itself";
  ASSERT_NE(dialog.hDevNames, pair.names);
  ASSERT_NE(dialog.hDevMode, pair.mode);
  EXPECT_EQ(DeviceOf(dialog.hDevNames), u"AlphaRaw");
  EXPECT_GT(win::GlobalSize(pair.names), 0u) << "the caller's blocks stay the caller's";
  win::GlobalFree(dialog.hDevNames);
  win::GlobalFree(dialog.hDevMode);
}

TEST_F(PrintDialogs, ChoosingAnotherPrinterAndCopies) {
  // No pair: the default printer (VntOffice) comes first in the list; the
  // next one down is chosen and the copies typed in.
  win::PRINTDLGW dialog{};
  dialog.lStructSize = 66;
  dialog.Flags = win::PD_PRINTSETUP | win::PD_USEDEVMODECOPIESANDCOLLATE;
  win::BOOL confirmed = 0;
  AnswerWithKeys("Print", {"shift+Tab", "shift+Tab", "shift+Tab", "Down", "Tab", "ctrl+a", "4", "Tab", "Tab", "Return"},
                 [&] { confirmed = win::PrintDlgW(&dialog); });

  ASSERT_TRUE(confirmed);
  EXPECT_EQ(DeviceOf(dialog.hDevNames), u"AlphaRaw");
  EXPECT_EQ(dialog.nCopies, 1) << "the driver makes the copies";
  EXPECT_EQ(ModeOf(dialog.hDevMode).dmCopies, 4);
  win::GlobalFree(dialog.hDevNames);
  win::GlobalFree(dialog.hDevMode);
}

TEST_F(PrintDialogs, EscapeCancelsAndLeavesTheCallersPair) {
  Pair pair(u"VntOffice");
  const size_t blocks = win::GlobalBlockCount();
  win::PRINTDLGEXW print = PrintEx(pair);
  win::HRESULT result = win::E_FAIL;
  AnswerWithKeys("Print", {"Escape"}, [&] { result = win::PrintDlgExW(&print); });
  EXPECT_EQ(result, win::S_OK);
  EXPECT_EQ(print.dwResultAction, win::PD_RESULT_CANCEL);
  EXPECT_EQ(print.hDevNames, pair.names);
  EXPECT_EQ(print.hDevMode, pair.mode);

  win::PAGESETUPDLGW setup{};
  setup.lStructSize = 84;
  setup.hDevNames = pair.names;
  setup.hDevMode = pair.mode;
  win::BOOL confirmed = 1;
  AnswerWithKeys("Page Setup", {"Escape"}, [&] { confirmed = win::PageSetupDlgW(&setup); });
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(setup.hDevNames, pair.names);
  EXPECT_EQ(win::GlobalBlockCount(), blocks) << "nothing allocated";
}

TEST_F(PrintDialogs, PageSetupOkReturnsPaperOrientationAndMargins) {
  Pair pair(u"VntOffice");
  pair.EditMode([](win::DEVMODEW& dm) {
    dm.dmFields |= win::DM_PAPERSIZE | win::DM_ORIENTATION;
    dm.dmPaperSize = win::DMPAPER_A5;
    dm.dmOrientation = win::DMORIENT_LANDSCAPE;
  });
  win::PAGESETUPDLGW dialog{};
  dialog.lStructSize = 84;
  dialog.hDevNames = pair.names;
  dialog.hDevMode = pair.mode;
  dialog.Flags = win::PSD_MARGINS | win::PSD_INTHOUSANDTHSOFINCHES;
  dialog.rtMargin = {500, 600, 700, 800};
  win::BOOL confirmed = 0;
  AnswerWithKeys("Page Setup", {"Return"}, [&] { confirmed = win::PageSetupDlgW(&dialog); });

  ASSERT_TRUE(confirmed);
  const win::DEVMODEW dm = ModeOf(dialog.hDevMode);
  EXPECT_EQ(dm.dmPaperSize, win::DMPAPER_A5);
  EXPECT_EQ(dm.dmOrientation, win::DMORIENT_LANDSCAPE);
  EXPECT_EQ(DeviceOf(dialog.hDevNames), u"VntOffice");
  // A5 landscape, 210 x 148 mm, in thousandths of an inch.
  EXPECT_EQ(dialog.ptPaperSize.x, 8268);
  EXPECT_EQ(dialog.ptPaperSize.y, 5827);
  EXPECT_EQ(dialog.rtMargin.left, 500);
  EXPECT_EQ(dialog.rtMargin.bottom, 800);
  win::GlobalFree(dialog.hDevNames);
  win::GlobalFree(dialog.hDevMode);
}

TEST_F(PrintDialogs, AfterTheMainLoopEndedEveryDialogAnswersCancel) {
  _app.AttachHost(nullptr);  // what the program does at the end of its main loop
  Pair pair(u"VntOffice");
  win::PRINTDLGEXW printEx = PrintEx(pair);
  win::PRINTDLGW print{};
  print.hDevNames = pair.names;
  win::PAGESETUPDLGW setup{};
  win::HRESULT result = win::E_FAIL;
  win::BOOL printed = 1, setupShown = 1;
  std::thread([&] {
    result = win::PrintDlgExW(&printEx);
    printed = win::PrintDlgW(&print);
    setupShown = win::PageSetupDlgW(&setup);
  }).join();
  EXPECT_EQ(result, win::S_OK);
  EXPECT_EQ(printEx.dwResultAction, win::PD_RESULT_CANCEL);
  EXPECT_EQ(printEx.hDevNames, pair.names);
  EXPECT_FALSE(printed);
  EXPECT_FALSE(setupShown);
}

}  // namespace
}  // namespace ui
