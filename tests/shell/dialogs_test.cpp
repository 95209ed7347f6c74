/*
 * Checks the answer a message box gets when no provider is set. Also checks the scripted provider,
 * which hands out queued answers and file names in order and appends each box as caption|text to a
 * record file.
 */
#include <gtest/gtest.h>

#include "shell/dialogs.h"
#include "temp_dir.h"

namespace ui {
namespace {

TEST(DialogsTest, UnansweredBoxesTakeTheSafeChoice) {
  EXPECT_EQ(UnansweredChoice(MessageButtons::kOk), MessageAnswer::kOk);
  EXPECT_EQ(UnansweredChoice(MessageButtons::kOkCancel), MessageAnswer::kCancel);
  EXPECT_EQ(UnansweredChoice(MessageButtons::kYesNo), MessageAnswer::kNo);
  // Even with a Cancel button beside Yes and No, the unanswered choice is No.
  EXPECT_EQ(UnansweredChoice(MessageButtons::kYesNoCancel), MessageAnswer::kNo);
  SetDialogProvider(nullptr);
  EXPECT_EQ(ShowMessage("q", "c", MessageButtons::kYesNo, MessageIcon::kQuestion), MessageAnswer::kNo);
}

TEST(DialogsTest, ScriptedProviderAnswersAndRecords) {
  shelltest::TempDir dir;
  ScriptedDialogProvider provider(dir / "boxes.txt");
  SetDialogProvider(&provider);
  provider.QueueAnswer(MessageAnswer::kYes);
  EXPECT_EQ(ShowMessage("Overwrite?", "Ventaro Desktop", MessageButtons::kYesNo, MessageIcon::kQuestion),
            MessageAnswer::kYes);
  // The queue is empty for this second box, so it gets the unanswered choice, No.
  EXPECT_EQ(ShowMessage("Again?", "Ventaro Desktop", MessageButtons::kYesNo, MessageIcon::kQuestion),
            MessageAnswer::kNo);
  SetDialogProvider(nullptr);
  ASSERT_EQ(provider.Messages().size(), 2u);
  EXPECT_EQ(provider.Messages()[0].text, "Overwrite?");
  EXPECT_EQ(shelltest::ReadFile(dir / "boxes.txt"), "Ventaro Desktop|Overwrite?\nVentaro Desktop|Again?\n");
  provider.QueueFile("/tmp/a.log");
  EXPECT_EQ(provider.ChooseFileToSave("Select a file", "*.log"), "/tmp/a.log");
  // Each queued file is handed out once; after that nothing is chosen.
  EXPECT_EQ(provider.ChooseFileToSave("Select a file", "*.log"), std::nullopt);
}

}  // namespace
}  // namespace ui
