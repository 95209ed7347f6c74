// The main window, the tray menu and the status texts on a private X server.
#include <gtest/gtest.h>

// The platform's TRUE and FALSE come before the toolkit's macros of that name.
#include "platform/registry/registry.h"

#include <wx/menu.h>

#include <thread>

#include "shell/dialogs.h"
#include "temp_dir.h"
#include "ui/about.h"
#include "ui/application.h"
#include "ui/frame.h"
#include "ui/tray.h"
#include "util/log.h"
#include "wx_session.h"

namespace ui {
namespace {

using shelltest::ReadFile;
using shelltest::ScopedEnv;
using shelltest::TempDir;

// The popup menu is the toolkit's to ask for; the test asks for it too.
class TestTray : public TaskBarIcon {
 public:
  using TaskBarIcon::CreatePopupMenu;
  using TaskBarIcon::TaskBarIcon;
};

// The GUI side as the program has it, over the toolkit's pending calls.
class WxHost : public shelltest::QueueingHost {
 public:
  // Keeps the tooltip for the tests to compare; the title goes to the frame only once `SetUp` has
  // given the host one.
  void ShowStatus(const std::string& tooltip, const std::string& title) override {
    _tooltip = tooltip;
    if (_frame) _frame->SetTitle(wxString::FromUTF8(title));
  }
  // The frame keeps this text while it has no status bar; field 3 of the bar shows it once the
  // window is first shown.
  void ShowStatusField(const std::string& text) override { _frame->SetStatusField(wxString::FromUTF8(text)); }
  // Only counts the request, so a test can check that Exit asked to leave once without ending the
  // loop the whole suite shares.
  void LeaveMainLoop() override { ++_leaves; }

  MainFrame* _frame = nullptr;
  std::string _tooltip;
  int _leaves = 0;
};

class GuiTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(shelltest::WxSession::Start());
    SwitchLoggingOff();
  }
  static void TearDownTestSuite() { shelltest::WxSession::End(); }

  // Sets the two variables before `RegResetStorage` so the registry and autostart files land in
  // this test's folder. Level 5 is the one for which the Info item starts checked. The host is
  // attached after `_host._frame` is set, so status calls made through the application reach this
  // frame.
  void SetUp() override {
    _registry.emplace("VNT_REGISTRY_DIR", _dir / "registry");
    _config.emplace("XDG_CONFIG_HOME", _dir / "config");
    win::RegResetStorage();
    util::SetLogLevel(5);
    _app.SetInstalledPath("/opt/Ventaro/VntDesktop");
    _frame = new MainFrame(nullptr, wxID_ANY, "Ventaro Desktop", wxDefaultPosition, wxSize(640, 480));
    wxTheApp->SetTopWindow(_frame);
    _host._frame = _frame;
    _app.AttachHost(&_host);
    SetDialogProvider(&_dialogs);
  }

  // Detaches the dialogs and the host before the frame goes, so no later call reaches it.
  // `Destroy` only schedules the deletion, which `RunPending` then carries out.
  void TearDown() override {
    SetDialogProvider(nullptr);
    _app.AttachHost(nullptr);
    _frame->Destroy();
    RunPending();
    win::RegResetStorage();
  }

  // Several rounds, because a handler run in one round can queue further events or idle work for
  // the next.
  static void RunPending() {
    for (int i = 0; i < 5; ++i) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->ProcessIdle();
    }
  }

  // Delivers a menu command straight to the handler, as if the item had been chosen, with no menu
  // shown.
  void Command(wxEvtHandler* target, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    target->ProcessEvent(event);
  }

  // The menu bar and the view are made on first use (as when first shown).
  bool Checked(int id) { return (_frame->GetLogTextCtrl(), _frame->GetMenuBar()->FindItem(id)->IsChecked()); }
  // The comma operator calls `GetLogTextCtrl` first, which builds the bars, so `FindItem` has a
  // menu bar to search.
  bool Enabled(int id) { return (_frame->GetLogTextCtrl(), _frame->GetMenuBar()->FindItem(id)->IsEnabled()); }
  std::string View() { return _frame->GetLogTextCtrl()->GetValue().utf8_string(); }

  // Declared before the optional variables so its path exists when `SetUp` sets them.
  TempDir _dir;
  std::optional<ScopedEnv> _registry, _config;
  Application _app;
  WxHost _host;
  ScriptedDialogProvider _dialogs;
  MainFrame* _frame = nullptr;
};

TEST_F(GuiTest, LogViewShowsRecordsOfEveryThreadOnTheGuiThread) {
  VNT_LOG_ERROR("%s", "XXXMYFIXRPIXXX");
  VNT_LOG_WARNING("%s", "XXXMYFIXRPIXXX");
  VNT_LOG(4, "level four \xC3\xA8");
  EXPECT_NE(View().find("] WRN XXXMYFIXRPIXXX"), std::string::npos) << View();
  EXPECT_EQ(View().find("ERR XXXMYFIXRPIXXX"), std::string::npos);
  EXPECT_NE(View().find("] INF level four \xC3\xA8"), std::string::npos);

  // The worker's record is not in the view right after `join`; it appears only once `RunPending`
  // has run the GUI thread's queue.
  std::thread([] { VNT_LOG_ERROR("from a worker"); }).join();
  EXPECT_EQ(View().find("from a worker"), std::string::npos);
  RunPending();
  EXPECT_NE(View().find("] ERR from a worker"), std::string::npos);

  // Debug is above level 5 and is dropped.
  VNT_LOG_DEBUG("above the level");
  EXPECT_EQ(View().find("above the level"), std::string::npos);

  Command(_frame, kIdClearLog);
  EXPECT_EQ(View(), "");
}

TEST_F(GuiTest, ContentIsMadeWhenTheWindowIsFirstShownToTheUser) {
  // Hidden: no bars and no view, but what they would show is kept.
  VNT_LOG_ERROR("cleared while hidden");
  // Clearing while hidden drops the kept text, so the later check finds only the record logged
  // after it.
  Command(_frame, kIdClearLog);
  VNT_LOG_ERROR("while hidden");
  _app.SetStatusField("[ws] 127.0.0.1:8081 (1)");
  RunPending();
  TestTray tray(_frame);
  // Done while hidden: the menu bar built on restore must already show autorun on.
  Command(&tray, kIdAutorunEnable);
  Command(_frame, kIdLogWarning);
  EXPECT_EQ(_frame->GetMenuBar(), nullptr);
  EXPECT_EQ(_frame->GetStatusBar(), nullptr);
  EXPECT_EQ(_frame->GetLogText().find("cleared while hidden"), wxString::npos);
  EXPECT_NE(_frame->GetLogText().find("] ERR while hidden"), wxString::npos);

  // Shown minimized it still waits; restored it shows all of it.
  _frame->ShowMinimized();
  EXPECT_EQ(_frame->GetMenuBar(), nullptr);
  // Restoring from the minimized state is what builds the bars and the view here.
  _frame->Iconize(false);
  ASSERT_NE(_frame->GetMenuBar(), nullptr);
  ASSERT_NE(_frame->GetStatusBar(), nullptr);
  EXPECT_EQ(_frame->GetStatusBar()->GetStatusText(3), "[ws] 127.0.0.1:8081 (1)");
  EXPECT_TRUE(_frame->GetStatusBar()->GetStatusText(0).StartsWith("Version: "));
  EXPECT_TRUE(Checked(kIdLogWarning));
  EXPECT_FALSE(Enabled(kIdAutorunEnable));
  EXPECT_TRUE(Enabled(kIdAutorunDisable));
  VNT_LOG_ERROR("after");
  const std::string view = View();
  EXPECT_EQ(view.find("cleared while hidden"), std::string::npos);
  ASSERT_NE(view.find("] ERR while hidden"), std::string::npos);
  EXPECT_GT(view.find("] ERR after"), view.find("] ERR while hidden"));
  // The kept text and the control hold the same contents, so either can be read.
  EXPECT_EQ(_frame->GetLogText(), _frame->GetLogTextCtrl()->GetValue());
}

TEST_F(GuiTest, LogLevelItemsFollowTheMenuBarButNotTheTray) {
  // With level 5 the Info item is the only one checked.
  EXPECT_TRUE(Checked(kIdLogInfo));  // level 5
  for (int id : {kIdLogError, kIdLogWarning, kIdLogDebug}) EXPECT_FALSE(Checked(id));
  Command(_frame, kIdLogWarning);
  EXPECT_EQ(util::GetLogLevel(), 2);
  EXPECT_TRUE(Checked(kIdLogWarning));
  for (int id : {kIdLogError, kIdLogInfo, kIdLogDebug}) EXPECT_FALSE(Checked(id));

  TestTray tray(_frame);
  // Debug from the tray sets level 6 but leaves the main window's items as they were.
  Command(&tray, kIdLogDebug);
  EXPECT_EQ(util::GetLogLevel(), 6);
  std::unique_ptr<wxMenu> popup(tray.CreatePopupMenu());
  EXPECT_TRUE(popup->FindItem(kIdLogDebug)->IsChecked());
  EXPECT_FALSE(popup->FindItem(kIdLogWarning)->IsChecked());
  EXPECT_TRUE(Checked(kIdLogWarning));  // the main window keeps its old mark
}

// Level 3 matches no menu item, so a new frame checks none. The loop expects the ids from Error to
// Debug to be consecutive.
TEST_F(GuiTest, LevelFromTheSettingsOutsideTheMenuChecksNothing) {
  util::SetLogLevel(3);
  MainFrame* other = new MainFrame(nullptr, wxID_ANY, "x", wxDefaultPosition, wxSize(100, 100));
  other->GetLogTextCtrl();
  for (int id = kIdLogError; id <= kIdLogDebug; ++id) EXPECT_FALSE(other->GetMenuBar()->FindItem(id)->IsChecked());
  // After `RunPending` deletes the other frame, the check below shows that records no longer reach
  // this test's view.
  other->Destroy();
  RunPending();
  // Its end made it stop being the log target: records now go nowhere.
  VNT_LOG_ERROR("lost");
  EXPECT_EQ(View().find("lost"), std::string::npos);
}

TEST_F(GuiTest, ShowHideAndCloseOnlyHide) {
  TestTray tray(_frame);
  std::unique_ptr<wxMenu> popup(tray.CreatePopupMenu());
  // The first popup item names the action; its label turns to Hide once the frame is shown.
  EXPECT_EQ(popup->FindItemByPosition(0)->GetItemLabelText(), "Show Ventaro Desktop");
  Command(&tray, kIdShowHide);
  EXPECT_TRUE(_frame->IsShown());
  popup.reset(tray.CreatePopupMenu());
  EXPECT_EQ(popup->FindItemByPosition(0)->GetItemLabelText(), "Hide Ventaro Desktop");

  // Returns false because the close is vetoed and the frame is only hidden.
  EXPECT_FALSE(_frame->Close(false));  // the close box hides
  EXPECT_FALSE(_frame->IsShown());
  Command(_frame, kIdShowHide);
  EXPECT_TRUE(_frame->IsShown());
  Command(_frame, kIdShowHide);
  EXPECT_FALSE(_frame->IsShown());

  Command(&tray, kIdExit);
  EXPECT_EQ(_host._leaves, 1);
}

TEST_F(GuiTest, WithoutTrayCloseAndHideMinimize) {
  // In this mode neither the close box nor Show/Hide hides the frame; it stays shown, minimized.
  _frame->SetMinimizesInsteadOfHiding(true);
  _frame->Show();
  EXPECT_FALSE(_frame->Close(false));  // the close box minimizes
  EXPECT_TRUE(_frame->IsShown());
  Command(_frame, kIdShowHide);
  EXPECT_TRUE(_frame->IsShown());
}

TEST_F(GuiTest, AutorunFromTheTrayFlipsBothMenus) {
  TestTray tray(_frame);
  EXPECT_TRUE(Enabled(kIdAutorunEnable));
  EXPECT_FALSE(Enabled(kIdAutorunDisable));
  Command(&tray, kIdAutorunEnable);
  EXPECT_TRUE(Application::IsAutorunEnabled());
  // The entry is written under the `XDG_CONFIG_HOME` that `SetUp` pointed into the test folder.
  EXPECT_NE(ReadFile(_dir / "config/autostart/vntdesktop.desktop").find("Exec=\"/opt/Ventaro/VntDesktop\""),
            std::string::npos);
  std::unique_ptr<wxMenu> popup(tray.CreatePopupMenu());
  EXPECT_FALSE(popup->FindItem(kIdAutorunEnable)->IsEnabled());
  EXPECT_TRUE(popup->FindItem(kIdAutorunDisable)->IsEnabled());
  EXPECT_FALSE(Enabled(kIdAutorunEnable));
  EXPECT_TRUE(Enabled(kIdAutorunDisable));

  Command(&tray, kIdAutorunDisable);
  EXPECT_FALSE(Application::IsAutorunEnabled());
  EXPECT_TRUE(Enabled(kIdAutorunEnable));
  // Enabling from the main window's menu also flips the item's state, the same as from the tray.
  Command(_frame, kIdAutorunEnable);
  EXPECT_TRUE(Application::IsAutorunEnabled());
  EXPECT_FALSE(Enabled(kIdAutorunEnable));
}

TEST_F(GuiTest, SaveLogAddsTheViewToTheChosenFile) {
  VNT_LOG_ERROR("saved line");
  const std::string file = _dir / "saved.log";
  shelltest::WriteFile(file, "before\n");
  _dialogs.QueueFile(file);
  Command(_frame, kIdSaveLog);
  const std::string saved = ReadFile(file);
  // The file is appended to, and its line endings become CRLF: "before\n" now reads "before\r\n",
  // followed by the first saved record.
  EXPECT_TRUE(saved.starts_with("before\r\n["));
  EXPECT_NE(saved.find("] ERR saved line\r\n"), std::string::npos);

  // The folder does not exist, so the tray's save fails with an error box.
  _dialogs.QueueFile(_dir / "missing/x.log");
  TestTray tray(_frame);
  Command(&tray, kIdSaveLogTray);
  _dialogs.QueueFile(std::nullopt);  // cancelled: nothing happens
  Command(_frame, kIdSaveLog);
  const auto boxes = _dialogs.Messages();
  // Two boxes: one for the success and one for the error; the cancelled save shows none.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "File '" + file + "' written correctly.");
  EXPECT_EQ(boxes[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes[1].text, "Error opening the file.");
  EXPECT_EQ(boxes[1].icon, MessageIcon::kError);
}

TEST_F(GuiTest, StatusFromAWorkerArrivesThroughTheGuiThread) {
  std::thread([this] {
    _app.SetStatus("Status: Waiting for alias");
    _app.SetStatusField("[ws] 127.0.0.1:8081 (1)");
  }).join();
  // The worker's status waits in the queue, so the title is unchanged until `RunPending`.
  EXPECT_EQ(_frame->GetTitle(), "Ventaro Desktop");
  RunPending();
  // The title pads the status with spaces, while the tooltip joins the two parts with a single
  // space.
  EXPECT_EQ(_frame->GetTitle(), "Ventaro Desktop                       Status: Waiting for alias");
  EXPECT_EQ(_host._tooltip, "Ventaro Desktop Status: Waiting for alias");
  _frame->Show();
  EXPECT_EQ(_frame->GetStatusBar()->GetStatusText(3), "[ws] 127.0.0.1:8081 (1)");
  EXPECT_TRUE(_frame->GetStatusBar()->GetStatusText(0).StartsWith("Version: "));
  EXPECT_TRUE(_frame->GetStatusBar()->GetStatusText(1).StartsWith("PID: "));
}

TEST_F(GuiTest, AboutBoxShowsTheSplashAndEndsOnAClick) {
  DlgAbout about;
  EXPECT_EQ(about.GetTitle(), "Informazioni su Ventaro Desktop");
  wxSize shown;
  // Runs inside the modal loop once `ShowModal` starts: it records the size and sends the right
  // click that ends the box.
  wxTheApp->CallAfter([&about, &shown] {
    shown = about.GetClientSize();
    wxMouseEvent click(wxEVT_RIGHT_DOWN);
    click.SetEventObject(&about);
    about.ProcessWindowEvent(click);
  });
  // The click ends the dialog with the code 4.
  EXPECT_EQ(about.ShowModal(), 4);
  EXPECT_EQ(shown, wxSize(440, 275));
}

}  // namespace
}  // namespace ui
