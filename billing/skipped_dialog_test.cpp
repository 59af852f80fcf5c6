// The skipped-matters dialog as a window (offscreen) and without a person.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/scripted_messages.h"
#include "quillet_window.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

QApplication& App() {
  static int argc = 1;
  static char name[] = "quillet_skipped_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

std::vector<std::string> CaseLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "SMITH  %7d%20d", i, 40 + i);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Instructions() {
  std::vector<std::string> lines(14);
  lines[0] = "  They were skipped because ...";
  lines[13] = "  c) You may exit without doing anything and, presumably, deal with this later.";
  return lines;
}

class SkippedDialogTest : public ::testing::Test {
 protected:
  // Shows the dialog with `case_lines`; while it runs, `act` looks at it and
  // ends it.
  SkippedChoice ShowAnd(const std::vector<std::string>& case_lines, std::function<void()> act) {
    bool acted = false;
    QTimer::singleShot(0, &dialog_, [&] {
      acted = true;
      act();
    });
    SkippedChoice choice = dialog_.Show(case_lines, Instructions());
    EXPECT_TRUE(acted);
    return choice;
  }
  QPushButton* Button(const char* name) { return dialog_.findChild<QPushButton*>(name); }
  QPlainTextEdit* Memo(const char* name) { return dialog_.findChild<QPlainTextEdit*>(name); }

  QApplication& app_ = App();  // before the window
  TSkippedF dialog_;
};

TEST_F(SkippedDialogTest, IsAFixedDialogWithACloseBoxOnly) {
  EXPECT_FALSE(dialog_.isVisible());
  EXPECT_EQ(dialog_.windowTitle(), "Billing Generator Information");
  const double dpi = dialog_.screen()->logicalDotsPerInch();
  EXPECT_EQ(dialog_.size(), QSize(ScaleToScreen(557, dpi), ScaleToScreen(448, dpi)));
  EXPECT_EQ(dialog_.minimumSize(), dialog_.maximumSize());
  const Qt::WindowFlags flags = dialog_.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
  ASSERT_NE(Button("SaveBitBtn"), nullptr);
  ASSERT_NE(Button("ExitBitBtn"), nullptr);
  EXPECT_EQ(Button("SaveBitBtn")->text(), "&Rerun the billing generator for these matters now");
  EXPECT_EQ(Button("ExitBitBtn")->text(), "E&xit without rerunning now");
  EXPECT_EQ(Button("ExitBitBtn")->geometry(),
            QRect(ScaleToScreen(363, dpi), ScaleToScreen(410, dpi), ScaleToScreen(188, dpi), ScaleToScreen(31, dpi)));
  EXPECT_TRUE(Memo("MemoCaseList")->isReadOnly());
}

TEST_F(SkippedDialogTest, TwentyMattersScrollAndExitHasTheFocus) {
  SkippedChoice choice = ShowAnd(CaseLines(20), [this] {
    EXPECT_TRUE(dialog_.isModal());
    EXPECT_EQ(dialog_.focusWidget(), Button("ExitBitBtn"));
    QPlainTextEdit* list = Memo("MemoCaseList");
    EXPECT_EQ(list->document()->blockCount(), 20);
    EXPECT_EQ(list->document()->findBlockByNumber(19).text().toStdString(), CaseLines(20)[19]);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    QPlainTextEdit* instructions = Memo("MemoInstructions");
    EXPECT_EQ(instructions->document()->blockCount(), 14);
    EXPECT_EQ(instructions->document()->findBlockByNumber(13).text().toStdString(), Instructions()[13]);
    EXPECT_EQ(instructions->lineWrapMode(), QPlainTextEdit::NoWrap);
    Button("ExitBitBtn")->click();
  });
  EXPECT_EQ(choice, SkippedChoice::kExit);
  EXPECT_FALSE(dialog_.isVisible());
}

TEST_F(SkippedDialogTest, TwoMattersFitAndRerunIsChosen) {
  SkippedChoice choice = ShowAnd(CaseLines(2), [this] {
    EXPECT_EQ(Memo("MemoCaseList")->document()->blockCount(), 2);
    EXPECT_FALSE(Memo("MemoCaseList")->verticalScrollBar()->isVisible());
    Button("SaveBitBtn")->click();
  });
  EXPECT_EQ(choice, SkippedChoice::kRerun);
  // Shown again with more matters, the list scrolls.
  choice = ShowAnd(CaseLines(20), [this] {
    EXPECT_TRUE(Memo("MemoCaseList")->verticalScrollBar()->isVisible());
    dialog_.close();
  });
  EXPECT_EQ(choice, SkippedChoice::kExit) << "closing the window is Exit";
}

TEST(ScriptedSkippedDialogTest, ChoosesFromTheScriptAndLogsTheLists) {
  std::string pattern = (fs::temp_directory_path() / "cvskip.XXXXXX").string();
  fs::path dir = ::mkdtemp(pattern.data());
  fs::path log = dir / "messages.log";
  std::vector<std::string> problems;
  platform::ScriptedMessages messages(log.string(), platform::MessageScript::Parse("Rerun\n", &problems));
  ASSERT_TRUE(problems.empty());
  ScriptedSkippedDialog dialog(messages);
  const std::vector<std::string> cases = {"SMITH  0000001                  41", "JONES  0000002                   7"};
  const std::vector<std::string> instructions = {"  Line one", "", "  Line three"};
  EXPECT_EQ(dialog.Show(cases, instructions), SkippedChoice::kRerun);
  EXPECT_EQ(dialog.Show(cases, instructions), SkippedChoice::kExit) << "the script's choice is used once";
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string text =
      "SMITH  0000001                  41\\rJONES  0000002                   7\\r  Line one\\r\\r  Line three";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "dialog [Billing Generator Information] " + text + " [rerun,exit] -> rerun",
                       "dialog [Billing Generator Information] " + text + " [rerun,exit] -> exit",
                   }));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace cv
