// The budget program as a whole, offscreen, driven by key and mouse events
// as a user would: the frame, the lookup, the phase band, the settings and
// the keyboard rules; and a second program changing the phase file.
#include "vellum_program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "demo_office_for_test.h"
#include "engine_client.h"
#include "phase_grid.h"
#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "records/record_files.h"

namespace cv {
namespace {

using platform::MsgAnswer;
using platform::RecordingMessages;

QApplication& App() {
  static int argc = 1;
  static char name[] = "vellum_program_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void Settle() {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class VellumProgramTest : public test::DemoOfficeTest<VellumProgramTest> {
 protected:
  void SetUp() override {
    App();
    ::setenv("CV_PROGRAM_DIR", office_->path().c_str(), 1);
    WriteSettings("C", "N");
  }
  void TearDown() override {
    program_.reset();
    StopRecordEngine();
    ::unsetenv("CV_PROGRAM_DIR");
  }

  void WriteSettings(const std::string& mode, const std::string& numeric) {
    std::ofstream(settings_) << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \""
                             << office_->data() << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": "
                             << "{ \"EntryMode\": \"" << mode << "\", \"NumericOrder\": \"" << numeric << "\" } }\n";
  }

  void Start(std::vector<std::string> args = {}) {
    program_ = std::make_unique<VellumProgram>(args);
    ASSERT_TRUE(program_->Show()) << messages_.LastText();
    program_->frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program_->frame.get()));
    Settle();
  }
  TClientCaseLookF1& Editor() { return *program_->editor; }
  TPhasePanel& Panel() { return *program_->editor->Panel; }
  QWidget* Focus() { return QApplication::focusWidget(); }

  void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
      QTest::keyClick(Focus(), *c);
      Settle();
    }
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Focus(), key, modifiers);
    Settle();
  }
  // Chooses the case by client code and suffix as a user in mode C does.
  void ChooseCase(const char* client, const char* suffix) {
    // The frame active again after a dialog.
    program_->frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program_->frame.get()));
    Editor().ClientCode->setFocus(Qt::MouseFocusReason);
    Settle();
    Editor().ClientCode->selectAll();
    Type(client);  // the seventh letter moves on
    ASSERT_EQ(Focus(), Editor().CaseSuffix) << (Focus() ? Focus()->objectName().toStdString() : "none") << " "
                                            << Editor().ClientCode->text().toStdString() << " " << messages_.LastText();
    Editor().CaseSuffix->selectAll();
    Type(suffix);
    Key(Qt::Key_Tab);
  }
  // The phase records the grid shows for one case, as "group:hours:dollars".
  std::vector<std::string> PhasesOf(const std::string& client, const std::string& suffix) {
    std::vector<std::string> out;
    for (const PhaseRecord& r : Panel().Phases()->Records()) {
      auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
      };
      if (trim(r.ClientCode) == client && trim(r.CaseSuffix) == suffix)
        out.push_back(trim(r.GroupCode) + ":" + trim(r.Hours) + ":" + trim(r.Dollars));
    }
    return out;
  }
  int RowOf(const std::string& client, const std::string& group) {
    const auto& records = Panel().Phases()->Records();
    for (size_t i = 0; i < records.size(); ++i)
      if (records[i].ClientCode.rfind(client, 0) == 0 && records[i].GroupCode == group) return static_cast<int>(i);
    return -1;
  }
  void Highlight(int row) {
    Panel().StringGridPhases->selectRow(row);
    Panel().StringGridPhases->setCurrentIndex(Panel().Phases()->index(row, 0));
  }

  test::TempDir dir_;
  std::string settings_ = dir_.File("settings.json");
  platform::FileSettingsStore store_{settings_};
  platform::ScopedSettings scoped_settings_{&store_};
  RecordingMessages messages_;
  std::unique_ptr<VellumProgram> program_;
};

// The frame as it starts: caption, the mode's menu item and Tab stops, the
// first field focused, the phases listed.
TEST_F(VellumProgramTest, StartsInTheStoredMode) {
  Start();
  EXPECT_EQ(program_->frame->windowTitle().toStdString(), "Corvanta Case Budget Phases");
  EXPECT_TRUE(program_->frame->ClientCodeCaseSuffix1->isChecked());
  EXPECT_FALSE(program_->frame->ListCaseinNumericOrder1->isChecked());
  EXPECT_EQ(Focus(), Editor().ClientCode);
  EXPECT_EQ(Editor().ClientName->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(Editor().CaseSuffix->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(Panel().Phases()->Records().size(), 28u);
  EXPECT_FALSE(Panel().GroupCodes().isEmpty());
  EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
}

// A user keeps a case's phases: hours saved, the other basis refused, the
// same group twice refused, a modification to a group the case has already
// refused with the record kept, a modification and a deletion done.
TEST_F(VellumProgramTest, KeepsACasesPhasesByKeyboard) {
  Start();
  ChooseCase("ABBO001", "1");
  ASSERT_TRUE(Editor().state().CaseSelected);
  EXPECT_EQ(Focus(), Panel().ComboBoxGroupCode->lineEdit() ? static_cast<QWidget*>(Panel().ComboBoxGroupCode) : nullptr);
  EXPECT_EQ(Panel().LabelCCA->text().isEmpty(), false);

  Type("CO");  // two letters move on
  EXPECT_EQ(Focus(), Panel().HoursEdit);
  Type("10");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Panel().DollarsEdit->text(), "0");
  EXPECT_EQ(Focus(), Panel().BitBtnSave);
  Key(Qt::Key_Space);
  EXPECT_EQ(PhasesOf("ABBO001", "1"), std::vector<std::string>{"CO:10:0"});

  // Dollars for the same case: refused.
  Panel().ComboBoxGroupCode->setFocus();
  Panel().ComboBoxGroupCode->setEditText("");
  Type("LT");
  Panel().HoursEdit->setText("0");
  Panel().DollarsEdit->setFocus();
  Type("500");
  Key(Qt::Key_Tab);
  Panel().BitBtnSave->click();
  Settle();
  ASSERT_FALSE(messages_.boxes().empty());
  EXPECT_NE(messages_.LastText().find("budget on an hourly basis."), std::string::npos) << messages_.LastText();
  // The same group again: the record exists.
  Panel().ComboBoxGroupCode->setEditText("CO");
  Panel().HoursEdit->setText("12");
  Panel().DollarsEdit->setText("0");
  Panel().BitBtnSave->click();
  Settle();
  EXPECT_EQ(messages_.LastText(), "This record already exists in the file.");
  // Another group in hours.
  Panel().ComboBoxGroupCode->setEditText("LT");
  Panel().HoursEdit->setText("4");
  Panel().DollarsEdit->setText("0");
  Panel().BitBtnSave->click();
  Settle();
  EXPECT_EQ(PhasesOf("ABBO001", "1"), (std::vector<std::string>{"CO:10:0", "LT:4:0"}));

  // Modify LT to CO, which the case has: refused, both records kept.
  Highlight(RowOf("ABBO001", "LT"));
  QTimer::singleShot(0, [this] {
    program_->dialog->ComboBoxModGroupCode->setEditText("CO");
    program_->dialog->BitBtnSave->click();
  });
  Panel().BitBtnEdit->click();
  Settle();
  EXPECT_NE(messages_.LastText().find("Error: "), std::string::npos) << messages_.LastText();
  EXPECT_EQ(PhasesOf("ABBO001", "1"), (std::vector<std::string>{"CO:10:0", "LT:4:0"}));
  // Modify LT's hours.
  Highlight(RowOf("ABBO001", "LT"));
  QTimer::singleShot(0, [this] {
    program_->dialog->ModHoursDollarsEdit->setText("6");
    program_->dialog->BitBtnSave->click();
  });
  Panel().BitBtnEdit->click();
  Settle();
  EXPECT_EQ(PhasesOf("ABBO001", "1"), (std::vector<std::string>{"CO:10:0", "LT:6:0"}));
  // Delete both, each after the question.
  for (const char* group : {"LT", "CO"}) {
    Highlight(RowOf("ABBO001", group));
    messages_.QueueAnswer(MsgAnswer::Yes);
    Panel().BitBtnDelete->click();
    Settle();
    EXPECT_EQ(messages_.boxes().back().text, "Are you sure you want to delete the highlighted record?");
  }
  EXPECT_TRUE(PhasesOf("ABBO001", "1").empty());
}

// The two settings: chosen in the menu, written, and read back by the next
// start.
TEST_F(VellumProgramTest, SettingsWrittenAndReadBack) {
  Start();
  program_->frame->CaseSuffixOnly1->trigger();
  Settle();
  EXPECT_EQ(Editor().CaseSuffix->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(Editor().ClientCode->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(Editor().AlternateID->focusPolicy(), Qt::ClickFocus);
  program_->frame->ListCaseinNumericOrder1->trigger();
  Settle();
  EXPECT_TRUE(program_->frame->ListCaseinNumericOrder1->isChecked());
  EXPECT_TRUE(program_->state.NumericOrderActive);
  const std::string stored = ReadAll(settings_);
  EXPECT_NE(stored.find("\"EntryMode\": \"S\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("\"NumericOrder\": \"Y\""), std::string::npos) << stored;

  program_.reset();
  Start();
  EXPECT_TRUE(program_->frame->CaseSuffixOnly1->isChecked());
  EXPECT_TRUE(program_->frame->ListCaseinNumericOrder1->isChecked());
  EXPECT_TRUE(program_->state.NumericOrderActive);
  EXPECT_EQ(Focus(), Editor().CaseSuffix);

  // A change while a case is selected waits for the selection to go.
  Editor().state().CaseSelected = true;
  program_->frame->ListCaseinNumericOrder1->trigger();
  Settle();
  EXPECT_EQ(messages_.LastText(), "This change will take effect after the current\rtransaction is edited or cleared.");
  EXPECT_TRUE(program_->state.NumericOrderActive);
  EXPECT_FALSE(program_->state.NumericOrderChecked);
}

// A missing or unknown mode starts in client code mode.
TEST_F(VellumProgramTest, AnUnknownModeStartsInClientCodeMode) {
  WriteSettings("Q", "y");
  Start();
  EXPECT_TRUE(program_->frame->ClientCodeCaseSuffix1->isChecked());
  EXPECT_FALSE(program_->frame->ListCaseinNumericOrder1->isChecked());  // only "Y" checks it
  EXPECT_EQ(Focus(), Editor().ClientCode);
}

// The keyboard rules: Escape never reaches a control, Space moves between
// paired fields, the first letter narrows the client list, Tab in numeric
// order becomes Space then Tab, Alt+K ends the program.
TEST_F(VellumProgramTest, KeyboardRules) {
  Start();
  Key(Qt::Key_A);
  ASSERT_TRUE(Editor().ClientCode->ListVisible());
  EXPECT_TRUE(Editor().state().ClientCodeRangeSet);
  EXPECT_TRUE(Editor().dm().Client1_.HasRange());
  Key(Qt::Key_Escape);
  EXPECT_TRUE(Editor().ClientCode->ListVisible());  // Escape was swallowed
  Editor().ClientCode->CloseUp(false);
  EXPECT_FALSE(Editor().state().ClientCodeRangeSet);
  Editor().ClientCode->clear();
  Key(Qt::Key_Space);
  EXPECT_EQ(Focus(), Editor().ClientName);
  EXPECT_EQ(Editor().ClientName->text(), "");

  // Numeric order: "10" then Tab right-justifies, finds the case and moves on.
  program_->state.NumericOrderActive = true;
  Editor().CaseSuffix->setFocus(Qt::MouseFocusReason);
  Settle();
  Type("10");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Editor().CaseSuffix->text(), "     10");
  EXPECT_EQ(Editor().ClientCode->text(), "DAVI001");
  EXPECT_TRUE(Editor().state().CaseSelected);
  EXPECT_NE(Focus(), Editor().CaseSuffix);

  // A Space in an empty Hours field types nothing.
  Panel().HoursEdit->setFocus(Qt::MouseFocusReason);
  Settle();
  Key(Qt::Key_Space);
  EXPECT_EQ(Panel().HoursEdit->text(), "");

  // A click in a lookup list takes the row and moves on.
  Editor().ClientCode->setFocus(Qt::MouseFocusReason);
  Settle();
  Editor().ClientCode->selectAll();
  Key(Qt::Key_B);
  ASSERT_TRUE(Editor().ClientCode->ListVisible());
  const QString second = Editor().ClientCode->ListCell(1, 0);
  QTest::mouseClick(Editor().ClientCode->ListWidget(), Qt::LeftButton, Qt::NoModifier,
                    Editor().ClientCode->ListRowRect(1).center());
  Settle();
  EXPECT_EQ(Editor().ClientCode->text(), second);
  EXPECT_NE(Focus(), Editor().ClientCode);
  EXPECT_FALSE(Editor().ClientName->text().isEmpty());

  EXPECT_FALSE(program_->Ended());
  QTest::keyClick(Focus(), Qt::Key_K, Qt::AltModifier);
  Settle();
  EXPECT_TRUE(program_->Ended());
}

// Another program deletes a phase this one lists: Modify and Delete say it
// is gone; a phase the other inserts is kept beside this one's.
TEST_F(VellumProgramTest, AnotherProgramOnThePhaseFile) {
  Start();
  const int row = RowOf("CHAM101", "CO");
  ASSERT_GE(row, 0);
  const std::string key = Panel().Phases()->Records()[static_cast<size_t>(row)].Key();
  const std::string vellum = office_->data() + "/Vellum.cf";
  std::string script = "open 1 " + vellum + "\ngetequal 1 key=1 \"" + key + "\"\ndelete 1\n" +
                       "insert 1 u32:0 \"ZZZZ001      1CO   12       0\"\n";
  const std::string input = dir_.File("other.txt");
  std::ofstream(input) << script;
  const std::string command = cvengine::ProgramDirectory() + "/cvrec exec -i " + input + " > " + dir_.File("other.out");
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(dir_.File("other.out")).find("status=0"), 0u) << ReadAll(dir_.File("other.out"));

  Highlight(row);
  QTimer::singleShot(0, [this] { program_->dialog->BitBtnSave->click(); });
  Panel().BitBtnEdit->click();
  Settle();
  EXPECT_EQ(messages_.LastText(), "Unable to locate the record you wish to modify.\rPlease contact Halvard, Inc. for assistance.");
  Highlight(row);
  messages_.QueueAnswer(MsgAnswer::Yes);
  Panel().BitBtnDelete->click();
  Settle();
  EXPECT_EQ(messages_.LastText(),
            "The record you wish to delete could not be located. It may have been deleted by another user.\r"
            "Please contact Halvard, Inc. for assistance.");

  // This program's save keeps the other's insert.
  ChooseCase("ABBO001", "1");
  Panel().ComboBoxGroupCode->setEditText("BA");
  Panel().HoursEdit->setText("3");
  Panel().DollarsEdit->setText("0");
  Panel().BitBtnSave->click();
  Settle();
  EXPECT_EQ(PhasesOf("ZZZZ001", "1"), std::vector<std::string>{"CO:12:0"});
  EXPECT_EQ(PhasesOf("ABBO001", "1"), std::vector<std::string>{"BA:3:0"});
  EXPECT_TRUE(PhasesOf("CHAM101", "1").size() == 1u);  // its CO phase is gone, 1A stays
}

}  // namespace
}  // namespace cv
