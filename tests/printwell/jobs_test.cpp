// Print jobs through the loaded library against a private cupsd whose
// request and multiple-operation timeouts are cut to 2 seconds: drawn and
// raw jobs, page breaks, jobs open side by side, the preferred printer, job
// status, and jobs kept open past the scheduler's timeouts.
#include "library_fixture.h"
#include "platform/gdi/gdi.h"

namespace {

using namespace pwtest;

// One private scheduler for the whole binary, with timeouts cut short.
::testing::Environment* const g_cups =
    ::testing::AddGlobalTestEnvironment(new vnttest::CupsEnvironment("--short-timeouts"));

TEST_F(SpoolerTest, DrawnJobPrintsOneA4PdfWithItsTitleAndLines) {
  // The window title becomes the job title, both in the scheduler's job info ("title=") and in the
  // PDF's metadata.
  Values().strings["WINDOW_TITLE"] = "Monthly report";
  // A job number above 0 means success, and *pw.fErrno holds the reason for a failure. A drawn job
  // has a device context while it is open and none after the close.
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0) << *pw.fErrno;
  EXPECT_NE(*pw.jobDc, 0u);
  EXPECT_EQ(pw.Write(job, "HELLO"), 5);
  // An advance of 1 moves to a new line, so a newline must come between HELLO and WORLD.
  pw.Adv(job, 1);
  EXPECT_EQ(pw.Write(job, "WORLD"), 5);
  EXPECT_EQ(pw(PW_CLOSE_PRINTER, job), 1);
  EXPECT_EQ(*pw.jobDc, 0u);

  std::string info;
  ASSERT_FALSE(Captured(job, &info).empty());
  EXPECT_NE(info.find("title=Monthly report"), std::string::npos) << info;
  std::string pdf = CapturedPath(job);
  std::string pdfInfo = PdfInfo(pdf);
  EXPECT_NE(pdfInfo.find("Monthly report"), std::string::npos) << pdfInfo;
  EXPECT_NE(pdfInfo.find("pts (A4)"), std::string::npos) << pdfInfo;
  EXPECT_EQ(PdfPages(pdf), 1);
  std::string text = PdfText(pdf);
  size_t hello = text.find("HELLO"), world = text.find("WORLD");
  ASSERT_NE(hello, std::string::npos) << text;
  ASSERT_NE(world, std::string::npos) << text;
  EXPECT_NE(text.find('\n', hello), std::string::npos);
  EXPECT_LT(text.find('\n', hello), world) << "WORLD on the next line";
}

TEST_F(SpoolerTest, EmptyJobIsCancelledAndPrintsNothing) {
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  // An advance of 10000 acts as a page break. A job with no output is cancelled and leaves no
  // captured file.
  pw.Adv(job, 10000);
  pw(PW_CLOSE_PRINTER, job);
  EXPECT_EQ(FinalJobState(job), IPP_JSTATE_CANCELED);
  EXPECT_FALSE(std::filesystem::exists(CapturedPath(job)));
}

TEST_F(SpoolerTest, PageBreaksMakeOnePagePerBreakWithOutputAfterIt) {
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  // The expected page count traces as follows: a break before any output makes no page, two breaks
  // in a row make one, and a trailing break makes none. That gives ONE | TWO | THREE, 3 pages.
  pw.Adv(job, 10000);  // before anything: no blank first page
  pw.Write(job, "ONE");
  pw.Adv(job, 10000);
  pw.Adv(job, 10000);  // two breaks, one page
  pw.Write(job, "TWO");
  pw.Adv(job, 10000);
  pw.Write(job, "THREE");
  pw.Adv(job, 10000);  // trailing: no page
  pw(PW_CLOSE_PRINTER, job);
  ASSERT_FALSE(Captured(job).empty());
  std::string pdf = CapturedPath(job);
  EXPECT_EQ(PdfPages(pdf), 3);
  EXPECT_NE(PdfText(pdf, 2, 2).find("TWO"), std::string::npos);
  EXPECT_NE(PdfText(pdf, 3, 3).find("THREE"), std::string::npos);
}

TEST_F(SpoolerTest, LinesPerPageFromTheLayoutFillPages) {
  PageLayout layout{};
  ASSERT_EQ(pw(PW_GET_PAGE_LAYOUT, 0, 0, &layout), 1);
  int lines = layout.lines_per_page;
  ASSERT_GT(lines, 10);
  EXPECT_GT(layout.columns_per_page, 10);
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  for (int i = 1; i <= 2 * lines + 1; ++i) {
    pw.Write(job, "LINE" + std::to_string(i));
    pw.Adv(job, 1);
  }
  pw(PW_CLOSE_PRINTER, job);
  ASSERT_FALSE(Captured(job).empty());
  std::string pdf = CapturedPath(job);
  EXPECT_EQ(PdfPages(pdf), 3);
  std::string second = PdfText(pdf, 2, 2);
  // LINE(lines + 1) must be the first text that isn't blank on page 2.
  EXPECT_EQ(second.find("LINE" + std::to_string(lines + 1)), second.find_first_not_of(" \n")) << second;
  EXPECT_NE(PdfText(pdf, 3, 3).find("LINE" + std::to_string(2 * lines + 1)), std::string::npos);
}

TEST_F(SpoolerTest, SixtyLinesPerPageAndInchMarginsPlaceTheFirstLine) {
  int16_t sixty = 60;
  // 60 is accepted, -1 is rejected with -1, and 0 brings back the automatic count.
  ASSERT_EQ(pw(PW_SET_LINES_PER_PAGE, 0, 0, &sixty), 1);
  PageLayout layout{};
  ASSERT_EQ(pw(PW_GET_PAGE_LAYOUT, 0, 0, &layout), 1);
  EXPECT_EQ(layout.lines_per_page, 60);
  int16_t negative = -1;
  EXPECT_EQ(pw(PW_SET_LINES_PER_PAGE, 0, 0, &negative), -1);
  int16_t automatic = 0;
  ASSERT_EQ(pw(PW_SET_LINES_PER_PAGE, 0, 0, &automatic), 1);

  // The margins are in hundredths of an inch, so a left value of 150 reads back as 1.5 inches.
  PrintMargins margins{100, 100, 150, 100, 2};  // inches: top 1, left 1.5
  ASSERT_EQ(pw(PW_SET_MARGINS, 0, 0, &margins), 1);
  PrintMargins kept{};
  ASSERT_EQ(pw(PW_GET_MARGINS, 0, 0, &kept), 1);
  EXPECT_EQ(kept.left, 150);
  uint8_t courier = 2;
  ASSERT_EQ(pw(PW_SET_STD_FONT, 0, 0, &courier), 1);
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  pw.Write(job, "FIRST");
  pw(PW_CLOSE_PRINTER, job);
  ASSERT_FALSE(Captured(job).empty());
  std::vector<Word> words = PdfWords(CapturedPath(job));
  const Word* first = FindWord(words, "FIRST");
  ASSERT_NE(first, nullptr);
  // At 72 points to the inch, 1.5 inches is 108 points and 1 inch is 72 points, each within a
  // 2-point tolerance.
  EXPECT_NEAR(first->xMin, 108.0, 2.0);  // 1.5 inches from the paper's left edge
  EXPECT_NEAR(first->yMin, 72.0, 2.0);   // 1 inch from its top
}

TEST_F(SpoolerTest, SetPrinterOnTheOpenJobChangesTheLaterPages) {
  ASSERT_EQ(pw.SetPrinter(vnttest::kOfficeQueue), 1);
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  pw.Write(job, "UPRIGHT");
  uint8_t blob[8] = {'W', 'P', 'R', 'T', 0, 0, 0, 0};
  // PW_SET_SETTINGS answers -5 while a job is open.
  EXPECT_EQ(pw(PW_SET_SETTINGS, sizeof blob, 0, blob), -5) << "not while a job is open";
  PrinterInfo turn{};
  // The device field is padded with spaces and has no NUL, so it is filled with blanks before the
  // queue name is copied in.
  memset(turn.device, ' ', sizeof turn.device);
  memcpy(turn.device, vnttest::kOfficeQueue, strlen(vnttest::kOfficeQueue));
  turn.orientation = 1;
  turn.curr_orientation = 2;
  ASSERT_EQ(pw(PW_SET_PRINTER_EX, 0, 0, &turn), 1);
  pw.Write(job, "TURNED");
  pw(PW_CLOSE_PRINTER, job);
  ASSERT_FALSE(Captured(job).empty());
  std::string pdf = CapturedPath(job);
  std::string sizes = pwtest::Run("pdfinfo -f 1 -l 2 '" + pdf + "'");
  // Page 1 keeps A4 upright in points, and page 2, written after the change, has the sizes
  // swapped.
  EXPECT_NE(sizes.find("Page    1 size:  595.32 x 841.92"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find("Page    2 size:  841.92 x 595.32"), std::string::npos) << sizes;
  EXPECT_NE(PdfText(pdf, 2, 2).find("TURNED"), std::string::npos);
}

TEST_F(SpoolerTest, RawJobSendsItsBytesExactly) {
  // With DIRECT=ON, Prefer reports SPOOLER-DIRECT, and an open with 1 starts a raw job that has no
  // device context.
  EXPECT_EQ(pw.Prefer(std::string(vnttest::kRawQueue) + ";DIRECT=ON;COPY=3"), "SPOOLER-DIRECT");
  int32_t job = pw(PW_OPEN_PRINTER, 1);
  ASSERT_GT(job, 0) << *pw.fErrno;
  EXPECT_EQ(*pw.jobDc, 0u);
  EXPECT_EQ(pw.Write(job, "ABC"), 3);
  pw.Adv(job, 0);
  pw.Write(job, "DEF");
  // The expected bytes trace as follows. An advance of 0 gives "\r". An advance of 3 gives
  // "\r\n\n\n", with the sign ignored. An advance of 10000 gives "\r\f". Together with the text,
  // that makes "ABC\rDEF\r\n\n\n\r\f".
  pw.Adv(job, -3);  // the sign is ignored
  pw.Adv(job, 10000);
  // Drawing answers 0 on a raw job and leaves the bytes alone.
  GraphShape box{0, 0, 100, 100, 3, 1};
  EXPECT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &box), 0);
  GraphBrush brush{0, {}, 0xFF};
  EXPECT_EQ(pw(PW_GRAPH_BRUSH, 0, 0, &brush), 0);
  EXPECT_EQ(pw(PW_GRAPH_PEN), 0);
  EXPECT_EQ(pw(PW_SET_CURSOR, 0, 0, &box), 0);
  BitmapPrint bitmap{};
  EXPECT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &bitmap), 0);
  pw(PW_CLOSE_PRINTER, job);
  std::string info;
  EXPECT_EQ(Captured(job, &info), "ABC\rDEF\r\n\n\n\r\f");
  // COPY=3 comes after DIRECT=ON, so it is never read and the job keeps one copy.
  EXPECT_NE(info.find("copies=1"), std::string::npos) << "options after DIRECT=ON are not read: " << info;
}

TEST_F(SpoolerTest, TwoJobsOnTwoPrintersKeepTheirOwnPages) {
  ASSERT_EQ(pw.SetPrinter(vnttest::kOfficeQueue), 1);
  int32_t first = pw(PW_OPEN_PRINTER);
  ASSERT_GT(first, 0);
  // Each open drawn job has its own device context.
  uint32_t firstDc = *pw.jobDc;
  pw.Prefer(vnttest::kRawQueue);
  int32_t second = pw(PW_OPEN_PRINTER);
  ASSERT_GT(second, 0);
  EXPECT_NE(*pw.jobDc, firstDc);
  EXPECT_EQ(pw.Write(first, "FIRSTJOB"), 8);
  EXPECT_EQ(pw.Write(second, "SECONDJOB"), 9);
  int32_t number = first;
  // A job number makes that job current and returns it. 0 only reports the current job, an unknown
  // number returns 0, and -1 leaves no job current.
  EXPECT_EQ(pw(PW_SET_JOB, 0, 0, &number), first);
  EXPECT_EQ(*pw.jobDc, firstDc);
  number = 0;
  EXPECT_EQ(pw(PW_SET_JOB, 0, 0, &number), first);
  number = 987654;
  EXPECT_EQ(pw(PW_SET_JOB, 0, 0, &number), 0);
  // The second job on its own printer: a SET_PRINTER with no job current
  // builds that printer's pair and leaves the first job's alone.
  number = -1;
  EXPECT_EQ(pw(PW_SET_JOB, 0, 0, &number), -1);
  ASSERT_EQ(pw.SetPrinter(vnttest::kRawQueue), 1);
  pw(PW_CLOSE_PRINTER, second);
  number = 0;
  EXPECT_EQ(pw(PW_SET_JOB, 0, 0, &number), first) << "closing the second makes the first current";
  pw.Adv(first, 1);
  EXPECT_EQ(pw.Write(first, "STILLHERE"), 9);
  pw(PW_CLOSE_PRINTER, first);

  std::string firstInfo, secondInfo;
  ASSERT_FALSE(Captured(first, &firstInfo).empty());
  ASSERT_FALSE(Captured(second, &secondInfo).empty());
  std::string firstText = PdfText(CapturedPath(first)), secondText = PdfText(CapturedPath(second));
  EXPECT_NE(firstText.find("FIRSTJOB"), std::string::npos);
  EXPECT_NE(firstText.find("STILLHERE"), std::string::npos);
  // Each job's PDF holds only its own text.
  EXPECT_EQ(firstText.find("SECONDJOB"), std::string::npos);
  EXPECT_NE(secondText.find("SECONDJOB"), std::string::npos);
  EXPECT_EQ(secondText.find("FIRSTJOB"), std::string::npos);
}

TEST_F(SpoolerTest, PreferredOptionsReachTheJob) {
  // The lower-case copy= is still read. PAPER=11 reaches the scheduler as media=iso_a5, and the
  // open answers "SPOOLER".
  EXPECT_EQ(pw.Prefer(std::string(vnttest::kOfficeQueue) + ";copy=2;ORIENTATION=LANDSCAPE;PAPER=11;COLS=0;LINES=0"),
            "SPOOLER");
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  pw.Write(job, "TURNED");
  pw(PW_CLOSE_PRINTER, job);
  std::string info;
  ASSERT_FALSE(Captured(job, &info).empty());
  EXPECT_NE(info.find("copies=2"), std::string::npos) << info;
  EXPECT_NE(info.find("media=iso_a5"), std::string::npos) << info;
  std::string pdfInfo = PdfInfo(CapturedPath(job));
  // A5 turned to landscape, in points.
  EXPECT_NE(pdfInfo.find("595.32 x 419.52 pts"), std::string::npos) << "A5 turned: " << pdfInfo;

  // The settings stay for the next job, unless the preferred printer asked
  // for a reset at the close.
  pw.Prefer(std::string(vnttest::kOfficeQueue) + ";COPY=3;SPOOLER-RESET=YES");
  int32_t reset = pw(PW_OPEN_PRINTER);
  ASSERT_GT(reset, 0);
  pw.Write(reset, "RESET");
  pw(PW_CLOSE_PRINTER, reset);
  ASSERT_FALSE(Captured(reset, &info).empty());
  EXPECT_NE(info.find("copies=3"), std::string::npos) << info;
  int32_t plain = pw(PW_OPEN_PRINTER);
  ASSERT_GT(plain, 0);
  pw.Write(plain, "PLAIN");
  pw(PW_CLOSE_PRINTER, plain);
  ASSERT_FALSE(Captured(plain, &info).empty());
  EXPECT_NE(info.find("copies=1"), std::string::npos) << "back on the default printer's settings: " << info;
  // Turns the reset off and clears the preferred printer so later tests start plain.
  pw.Prefer(std::string(vnttest::kOfficeQueue) + ";SPOOLER-RESET=NO");
  pw(PW_PREFERRED_PRINTER_CLR);
}

TEST_F(SpoolerTest, FontOptionsActOnlyWithAFace) {
  // COLS= alone is ignored; with FONT= it sets the character width.
  pw.Prefer(std::string(vnttest::kOfficeQueue) + ";COLS=40");
  PageLayout plain{};
  ASSERT_EQ(pw(PW_GET_PAGE_LAYOUT, 0, 0, &plain), 1);
  pw.Prefer(std::string(vnttest::kOfficeQueue) + ";FONT=Courier New;COLS=40;LINES=30");
  PageLayout fitted{};
  ASSERT_EQ(pw(PW_GET_PAGE_LAYOUT, 0, 0, &fitted), 1);
  EXPECT_EQ(fitted.columns_per_page, 40);
  EXPECT_EQ(fitted.lines_per_page, 30);
  EXPECT_NE(plain.columns_per_page, 40);
}

TEST_F(SpoolerTest, ALongFaceIsCutToTheFontsFaceField) {
  // 40 characters: the face field of the job's font keeps 31 and a NUL.
  pw.Prefer(std::string(vnttest::kOfficeQueue) + ";FONT=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn;CHARSET=WIN-GREEK");
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  win::HGDIOBJ font = win::GetCurrentObject(*pw.jobDc, win::OBJ_FONT);
  win::LOGFONTW logFont{};
  ASSERT_EQ(win::GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
  ASSERT_EQ(logFont.lfFaceName[win::LF_FACESIZE - 1], 0);
  EXPECT_EQ(std::u16string(logFont.lfFaceName), u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
  // CHARSET=WIN-GREEK shows up as lfCharSet 161.
  EXPECT_EQ(logFont.lfCharSet, 161);
  EXPECT_EQ(pw.Write(job, "CUTFACE"), 7);
  pw(PW_CLOSE_PRINTER, job);
  ASSERT_FALSE(Captured(job).empty());
  EXPECT_NE(PdfText(CapturedPath(job)).find("CUTFACE"), std::string::npos);
}

TEST_F(SpoolerTest, JobStatusOfOpenCancelledAndFinishedJobs) {
  int32_t open = pw(PW_OPEN_PRINTER);
  ASSERT_GT(open, 0);
  pw.Write(open, "STATUS");
  JobStatus status{};
  memset(status.device, ' ', sizeof status.device);
  memcpy(status.device, vnttest::kOfficeQueue, strlen(vnttest::kOfficeQueue));
  ASSERT_EQ(pw(PW_GET_JOB_STATUS, 0, 0, &status), 1);
  EXPECT_EQ(status.job, open);
  // Bit 0x8 is spooling and bit 0x1 is paused. The blank padding of the 80-byte device field comes
  // back untouched.
  EXPECT_TRUE(status.status & 0x8) << "spooling, not paused: " << status.status;
  EXPECT_FALSE(status.status & 0x1);
  EXPECT_EQ(status.position, 1);
  EXPECT_EQ(status.device[79], ' ');
  status.job = 0;
  status.status = 1;
  // Setting a status with job 0 answers -5.
  EXPECT_EQ(pw(PW_SET_JOB_STATUS, 0, 0, &status), -5) << "not on the current job";
  pw(PW_CLOSE_PRINTER, open);
  ASSERT_FALSE(Captured(open).empty());

  // A finished job is not found (the backend writes its file before the
  // scheduler counts the job completed).
  ASSERT_EQ(FinalJobState(open), IPP_JSTATE_COMPLETED);
  status.job = open;
  // Once the scheduler counts the job completed, its status query answers -11. With no device and
  // no current job the answer is -1, and an unknown queue gives -9.
  EXPECT_EQ(pw(PW_GET_JOB_STATUS, 0, 0, &status), -11);
  JobStatus none{};
  EXPECT_EQ(pw(PW_GET_JOB_STATUS, 0, 0, &none), -1) << "no current job";
  JobStatus unknown{};
  memcpy(unknown.device, "NoSuchQueue", 11);
  unknown.job = open;
  EXPECT_EQ(pw(PW_GET_JOB_STATUS, 0, 0, &unknown), -9);

  // The current job cancelled behind the library's back: gone, none current.
  int32_t cancelled = pw(PW_OPEN_PRINTER);
  ASSERT_GT(cancelled, 0);
  pw.Write(cancelled, "DOOMED");
  // The job is cancelled with the scheduler's own command. The state that FinalJobState returns is
  // not checked.
  ASSERT_EQ(CupsEnvironment::Run("cancel " + std::to_string(cancelled)), 0);
  FinalJobState(cancelled);
  status = JobStatus{};
  memcpy(status.device, vnttest::kOfficeQueue, strlen(vnttest::kOfficeQueue));
  // The query answers -1, sets status 256, and leaves no job current, which the SET_JOB with 0
  // confirms.
  EXPECT_EQ(pw(PW_GET_JOB_STATUS, 0, 0, &status), -1);
  EXPECT_EQ(status.status, 256);
  int32_t current = 0;
  EXPECT_EQ(pw(PW_SET_JOB, 0, 0, &current), 0);
  pw(PW_CLOSE_PRINTER, cancelled);
}

TEST_F(SpoolerTest, PausingAnotherOpenJobKeepsItHeldAfterItsEnd) {
  int32_t paused = pw(PW_OPEN_PRINTER);
  ASSERT_GT(paused, 0);
  pw.Write(paused, "PAUSED");
  int32_t other = pw(PW_OPEN_PRINTER);
  ASSERT_GT(other, 0);
  JobStatus status{};
  memcpy(status.device, vnttest::kOfficeQueue, strlen(vnttest::kOfficeQueue));
  status.job = paused;
  status.status = 1;
  // Status 1 pauses a job that is open but not current, and status 5 is refused with -1. The
  // paused job stays held after its close until status 2 releases it, and then it prints.
  ASSERT_EQ(pw(PW_SET_JOB_STATUS, 0, 0, &status), 1);
  status.status = 5;
  EXPECT_EQ(pw(PW_SET_JOB_STATUS, 0, 0, &status), -1);
  pw(PW_CLOSE_PRINTER, paused);
  pw(PW_CLOSE_PRINTER, other);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(JobState(paused), IPP_JSTATE_HELD);
  status.status = 2;
  ASSERT_EQ(pw(PW_SET_JOB_STATUS, 0, 0, &status), 1);
  EXPECT_FALSE(Captured(paused).empty());
}

TEST_F(SpoolerTest, RejectingQueueFailsTheOpen) {
  // While the queue rejects jobs, a spooled open fails with fErrno 1 and a direct open fails with
  // 21. Accepting again at the end restores the queue for the other tests.
  ASSERT_EQ(CupsEnvironment::Run(std::string("cupsreject ") + vnttest::kRawQueue), 0);
  pw.Prefer(vnttest::kRawQueue);
  EXPECT_EQ(pw(PW_OPEN_PRINTER), -1);
  EXPECT_EQ(*pw.fErrno, 1);
  pw.Prefer(std::string(vnttest::kRawQueue) + ";DIRECT=ON");
  EXPECT_EQ(pw(PW_OPEN_PRINTER, 1), -1);
  EXPECT_EQ(*pw.fErrno, 21);
  ASSERT_EQ(CupsEnvironment::Run(std::string("cupsaccept ") + vnttest::kRawQueue), 0);
}

TEST_F(SpoolerTest, CloseThatCannotDeliverKeepsTheError) {
  int32_t job = pw(PW_OPEN_PRINTER);
  ASSERT_GT(job, 0);
  pw.Write(job, "LOST");
  ASSERT_EQ(CupsEnvironment::Run("cancel " + std::to_string(job)), 0);
  // The close still answers 1 after the job was cancelled outside the library, but the spool error
  // stays set.
  EXPECT_EQ(pw(PW_CLOSE_PRINTER, job), 1);
  EXPECT_NE(pw(PW_GET_SPOOL_ERR), 0);
}

TEST_F(SpoolerTest, PrintToTheFileThatWinSpoolerPortNames) {
  std::string drawn = CupsEnvironment::JobsDir() + "/drawn-to-file.pdf";
  std::string raw = CupsEnvironment::JobsDir() + "/raw-to-file.prn";
  // A path in WIN_SPOOLER_PORT sends a drawn job's PDF, or a raw job's exact bytes, to that file.
  // Both kinds take their numbers from one range above 0x40000000.
  Values().strings["WIN_SPOOLER_PORT"] = drawn;
  int32_t drawnJob = pw(PW_OPEN_PRINTER);
  ASSERT_GT(drawnJob, 0);
  pw.Write(drawnJob, "INAFILE");
  pw(PW_CLOSE_PRINTER, drawnJob);
  EXPECT_NE(PdfText(drawn).find("INAFILE"), std::string::npos);
  Values().strings["WIN_SPOOLER_PORT"] = raw;
  int32_t rawJob = pw(PW_OPEN_PRINTER, 1);
  ASSERT_GT(rawJob, 0);
  pw.Write(rawJob, "RAW BYTES");
  pw(PW_CLOSE_PRINTER, rawJob);
  EXPECT_EQ(ReadFile(raw), "RAW BYTES");
  EXPECT_NE(rawJob, drawnJob) << "one range of numbers for both";
  EXPECT_GT(drawnJob, 0x40000000);
  // A bare port name is no file: the job goes to the printer.
  Values().strings["WIN_SPOOLER_PORT"] = "LPT1:";
  int32_t printed = pw(PW_OPEN_PRINTER, 1);
  ASSERT_GT(printed, 0);
  pw.Write(printed, "PRINTED");
  pw(PW_CLOSE_PRINTER, printed);
  EXPECT_EQ(Captured(printed), "PRINTED");
}

// The scheduler aborts a created job that gets no document within its
// multiple-operation timeout and cuts idle connections (2 seconds here);
// jobs kept open longer still print whole.
TEST_F(SpoolerTest, JobsHeldOpenPastTheSchedulerTimeoutsPrintComplete) {
  // Read first because earlier tests may have left it nonzero.
  int32_t keptError = pw(PW_GET_SPOOL_ERR);  // nothing sets it back to 0
  int32_t drawn = pw(PW_OPEN_PRINTER);
  ASSERT_GT(drawn, 0);
  pw.Write(drawn, "EARLY");
  pw.Prefer(std::string(vnttest::kRawQueue) + ";DIRECT=ON");
  int32_t raw = pw(PW_OPEN_PRINTER, 1);
  ASSERT_GT(raw, 0);
  pw.Write(raw, "early ");
  // 5 seconds is past both 2-second timeouts, and meanwhile the scheduler shows the drawn job
  // held.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(JobState(drawn), IPP_JSTATE_HELD);
  pw.Adv(drawn, 1);
  pw.Write(drawn, "LATE");
  pw.Write(raw, "late");
  // Another idle spell past the timeouts before the closes. Both jobs must still arrive whole, and
  // no new spool error may appear.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  pw(PW_CLOSE_PRINTER, raw);
  pw(PW_CLOSE_PRINTER, drawn);
  EXPECT_EQ(Captured(raw), "early late");
  ASSERT_FALSE(Captured(drawn).empty());
  std::string text = PdfText(CapturedPath(drawn));
  EXPECT_NE(text.find("EARLY"), std::string::npos) << text;
  EXPECT_NE(text.find("LATE"), std::string::npos) << text;
  EXPECT_EQ(pw(PW_GET_SPOOL_ERR), keptError);
}

}  // namespace
