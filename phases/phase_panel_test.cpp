// The phase editor's lower band as a widget (offscreen) on a demo office
// made by the suite tool: real key and mouse events, real record files.
#include "phase_panel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "demo_office_for_test.h"
#include "group_budget_dialog.h"
#include "phase_grid.h"
#include "platform/files.h"
#include "platform/message_service.h"
#include "records/record_files.h"

namespace cv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// argc and argv are static because QApplication keeps references to them for its whole life. A
// QApplication that already exists is reused.
QApplication& App() {
  static int argc = 1;
  static char name[] = "vellum_phase_panel_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance()
                                 ? static_cast<QApplication*>(QApplication::instance())
                                 : new QApplication(argc, argv);
  return *app;
}

// Matches the "\r" plus contact sentence that the band adds to its messages.
const char kContactLine[] = "\rPlease contact Halvard, Inc. for assistance.";

// The band under two plain fields standing in for the lookup's client code
// and case suffix, in a window of its own.
class PhasePanelTest : public test::DemoOfficeTest<PhasePanelTest> {
 protected:
  void SetUp() override {
    App();
    // The record settings are global, so each test starts from defaults pointed at the demo
    // office.
    RecordSettings() = RecordFileSettings{};
    RecordSettings().DataDirectory = office_->data();
    // A short lock retry keeps tests that meet a locked record quick.
    RecordSettings().LockRetryMs = 30;
    host_ = std::make_unique<QWidget>();
    client_ = new QLineEdit(host_.get());
    client_->setObjectName("ClientCode");
    suffix_ = new QLineEdit(host_.get());
    suffix_->setObjectName("CaseSuffix");
    panel_ = new TPhasePanel(host_.get());
    auto* layout = new QVBoxLayout(host_.get());
    layout->addWidget(client_);
    layout->addWidget(suffix_);
    layout->addWidget(panel_);
    QWidget::setTabOrder(client_, suffix_);
    QWidget::setTabOrder(suffix_, panel_->ComboBoxGroupCode);
    panel_->SetLookupFields(client_, suffix_);
    // The window must be active because the tests read QApplication::focusWidget, which is null
    // while no window of the program is active.
    host_->show();
    host_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get()));
  }
  void TearDown() override {
    // The band's files are closed before the host, which owns the band, is destroyed.
    panel_->CloseFiles();
    host_.reset();
    if (other_.IsOpen()) other_.Close();
    // The engine is stopped after every handle is closed, so the next test's demo office starts
    // from a fresh engine.
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  void Show() { ASSERT_EQ(panel_->FormShow(office_->data()), TPhasePanel::ShowOutcome::kReady); }

  // Puts the focus in `field` and types `text` there.
  static void Type(QWidget* field, const QString& text) {
    // Setting the focus first lets the band's focus watch record an amount field as the last one
    // used.
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, text);
  }
  // Types a group code; two characters move the focus on.
  void TypeGroup(const QString& code) {
    panel_->ComboBoxGroupCode->setFocus(Qt::TabFocusReason);
    // Selecting the current text lets the typed code replace it; the two-character limit would
    // otherwise refuse the new characters.
    panel_->ComboBoxGroupCode->lineEdit()->selectAll();
    QTest::keyClicks(panel_->ComboBoxGroupCode, code);
    // This delivers the Tab that the band posts on the second character, so the focus has moved on
    // before the caller checks it.
    QCoreApplication::processEvents();
  }
  // Enters one phase for the case in the lookup fields as the user would
  // (a blank value is left blank), then clicks Save.
  void Enter(const char* group, const char* hours, const char* dollars) {
    panel_->HoursEdit->clear();
    panel_->DollarsEdit->clear();
    // setEditText does not emit textEdited, so clearing the code leaves the label and the focus
    // alone.
    panel_->ComboBoxGroupCode->setEditText("");
    if (*group) TypeGroup(group);
    if (*hours) Type(panel_->HoursEdit, hours);
    if (*dollars) Type(panel_->DollarsEdit, dollars);
    Click(panel_->BitBtnSave);
  }
  void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  // Alt+S from the focused control. A button pressed by its shortcut
  // clicks once its press has been shown: wait for the click.
  void SaveByShortcut() {
    bool clicked = false;
    // The connection captures a local variable and is removed before returning, so a later click
    // cannot write to it after it is gone.
    QMetaObject::Connection c =
        QObject::connect(panel_->BitBtnSave, &QPushButton::clicked, [&] { clicked = true; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked; }));
    QObject::disconnect(c);
  }
  void ClickRow(int row) {
    QTableView* grid = panel_->StringGridPhases;
    // Scrolling first keeps the row's rectangle inside the viewport; a row below the fixed height
    // would get a rectangle outside it and the click would miss.
    grid->scrollTo(panel_->Phases()->index(row, 0));
    const QRect cell = grid->visualRect(panel_->Phases()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }
  // The grid row of `key`, or -1.
  int RowOf(const std::string& key) const {
    // The search covers only records, so the blank rows past them never match.
    const std::vector<PhaseRecord>& records = panel_->Phases()->Records();
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].Key() == key) return static_cast<int>(i);
    }
    return -1;
  }
  std::vector<std::string> Cells(int row) const {
    std::vector<std::string> cells;
    for (int column = 0; column < PhaseGridModel::kColumnCount; ++column) {
      cells.push_back(
          panel_->Phases()->index(row, column).data().toString().toStdString());
    }
    return cells;
  }
  // The phase file as another handle of this process reads it: key 1
  // order, each record's text after its number.
  std::vector<std::string> Stored() {
    // other_ is a second handle under another file number, so checks read the file on disk and not
    // the band's model.
    if (!other_.IsOpen()) other_.Open(office_->data());
    std::vector<std::string> texts;
    for (const PhaseRecord& r : other_.ReadAll()) {
      // Example: "ZZTEST1      7AB   10       0" is client "ZZTEST1" (7 wide), suffix "      7" (7
      // wide, right-justified), group "AB", hours "   10" (5 wide) and dollars "       0" (8
      // wide).
      texts.push_back(r.ClientCode + r.CaseSuffix + r.GroupCode + r.Hours + r.Dollars);
    }
    return texts;
  }
  std::vector<std::string> StoredFor(const std::string& client) {
    std::vector<std::string> texts = Stored();
    std::string code = client;
    // The client is padded to its field width so the prefix matches that client alone.
    code.resize(kPhaseClientWidth, ' ');
    std::erase_if(texts, [&](const std::string& t) { return t.compare(0, code.size(), code) != 0; });
    return texts;
  }
  std::string Focus() const {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName().toStdString() : std::string();
  }
  // Runs `act` on the group budget dialog while Modify shows it.
  void Modify(const std::function<void(TGrpHrsF&)>& act) {
    bool acted = false;
    // The zero timer fires inside the dialog's own event loop, which Edit starts during the click,
    // so the dialog is then the active modal widget.
    QTimer::singleShot(0, panel_, [&] {
      auto* dialog = qobject_cast<TGrpHrsF*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      acted = true;
      act(*dialog);
      // Rejecting a dialog still shown ends Edit, so the click returns and the band carries on.
      if (dialog->isVisible()) dialog->reject();
    });
    Click(panel_->BitBtnEdit);
    // This fails when no dialog was shown, for example when Modify is clicked on a blank row.
    EXPECT_TRUE(acted);
  }

  platform::RecordingMessages messages_;
  std::unique_ptr<QWidget> host_;
  QLineEdit* client_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  TPhasePanel* panel_ = nullptr;
  PhaseFile other_{kProgramFile98};
};

TEST_F(PhasePanelTest, ShowListsEveryPhaseAndTheFeeGroupCodes) {
  Show();
  EXPECT_TRUE(messages_.boxes().empty()) << platform::OneLineText(messages_.LastText());
  const QStringList& codes = panel_->GroupCodes();
  // The demo office's code table holds nine fee group codes, which appear in key order.
  ASSERT_EQ(codes.size(), 9);
  EXPECT_EQ(codes.front(), "A1 Appeals - record and first instance");
  EXPECT_EQ(codes.back(), "RE Real estate");
  EXPECT_EQ(panel_->ComboBoxGroupCode->count(), 9);

  // Every case's phases, in key order; the grid grew to hold them.
  const std::vector<std::string> stored = Stored();
  ASSERT_GT(stored.size(), static_cast<size_t>(PhaseGridModel::kInitialRows));
  EXPECT_EQ(panel_->Phases()->rowCount(), static_cast<int>(stored.size()));
  EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
  for (size_t row = 0; row < stored.size(); ++row) {
    const std::string& text = stored[row];
    // The cells are checked against the fixed-width slices of each stored text; an amount that
    // trims to "0" shows as an empty cell.
    const std::string hours = text.substr(16, 5);
    const std::string dollars = text.substr(21, 8);
    EXPECT_THAT(Cells(static_cast<int>(row)),
                ElementsAre(text.substr(0, 7), text.substr(7, 7), text.substr(14, 2),
                            TrimBlanks(hours) == "0" ? "" : hours,
                            TrimBlanks(dollars) == "0" ? "" : dollars));
  }
  const QAbstractItemModel* model = panel_->Phases();
  // The offscreen screen is not at 120 pixels per inch, so the short title is expected.
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Grp Code");
  EXPECT_EQ(model->headerData(4, Qt::Horizontal).toString(), "Dollars");
}

TEST_F(PhasePanelTest, TheFileIsMadeWhenMissingAndAMissingCodeTableEndsTheProgram) {
  // Without a phase file, FormShow makes an empty one, and the grid shows its twelve initial rows,
  // all blank.
  ASSERT_TRUE(platform::Files().Delete(PhaseFile::PathIn(office_->data())));
  Show();
  EXPECT_TRUE(messages_.boxes().empty());
  EXPECT_TRUE(platform::Files().Exists(PhaseFile::PathIn(office_->data())));
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(panel_->Phases()->rowCount(), PhaseGridModel::kInitialRows);
  EXPECT_THAT(Cells(0), ElementsAre("", "", "", "", ""));
  panel_->CloseFiles();

  // A data folder without a code table.
  test::TempDir bare;
  // The code table is opened from the record settings' data folder, so both the settings and the
  // argument point at the bare folder.
  RecordSettings().DataDirectory = bare.path();
  EXPECT_EQ(panel_->FormShow(bare.path()), TPhasePanel::ShowOutcome::kEndProgram);
  EXPECT_EQ(messages_.LastText(),
            "Unable to open YTable.cf;TB.\r\rYou will not be able to perform this operation at "
            "this time.\r\rPlease contact Halvard, Inc. for assistance.");
  // The temporary switch in FillGroupCodes has been undone after the failure.
  EXPECT_FALSE(RecordSettings().RaiseOnOpenFailure);
  panel_->CloseFiles();
}

TEST_F(PhasePanelTest, TenHoursSetsDollarsToZeroMovesToSaveAndIsStoredRightJustified) {
  Show();
  client_->setText("ZZTEST1");
  suffix_->setText("7");
  // The second typed character fills the label and sends the posted Tab on to Hours.
  TypeGroup("AB");
  EXPECT_EQ(panel_->LabelGroup->text(), "Appeals - briefing and argument");
  EXPECT_EQ(Focus(), "HoursEdit");
  QTest::keyClicks(panel_->HoursEdit, "10");
  // Leaving Hours with 10 runs its exit rule: Dollars becomes "0" and the focus jumps to Save.
  QTest::keyClick(panel_->HoursEdit, Qt::Key_Tab);
  EXPECT_EQ(panel_->DollarsEdit->text(), "0");
  EXPECT_EQ(Focus(), "BitBtnSave");
  // Space presses the focused Save button, as the user would.
  QTest::keyClick(panel_->BitBtnSave, Qt::Key_Space);

  EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
  EXPECT_THAT(StoredFor("ZZTEST1"), ElementsAre("ZZTEST1      7AB   10       0"));
  const int row = RowOf(PhaseKey("ZZTEST1", "7", "AB"));
  ASSERT_GE(row, 0);
  EXPECT_THAT(Cells(row), ElementsAre("ZZTEST1", "      7", "AB", "   10", ""));
}

TEST_F(PhasePanelTest, SaveChecksInOrderAndKeepsOneBasisPerCase) {
  Show();
  struct Entry {
    const char* group;
    const char* hours;
    const char* dollars;
  };
  struct Case {
    const char* client;
    const char* suffix;
    std::vector<Entry> before;  // saved first
    Entry entry;
    std::string message;  // "" when saved
    const char* focus;    // afterwards, when refused
  };
  const std::string dollar_basis =
      "budget on a dollar basis.\r\rThe entry you are attempting to save budgets by hours.";
  const std::string hourly_basis =
      "budget on an hourly basis.\r\rThe entry you are attempting to save budgets by dollars.";
  // Each case uses its own client so that earlier entries cannot trigger the basis rule. The
  // "before" entries are saved through the band and must raise no message.
  const Case cases[] = {
      {"", "1", {}, {"AB", "10", ""}, "A Client Code is required.", "ClientCode"},
      {"ZZT01", "  ", {}, {"AB", "10", ""}, "A Case Suffix is required.", "CaseSuffix"},
      {"ZZT02", "1", {}, {"", "10", ""}, "A Group Code is required.", "ComboBoxGroupCode"},
      {"ZZT03", "1", {}, {"AB", "", ""},
       "Please enter a value in the Hours field or the Dollars field.", "HoursEdit"},
      {"ZZT04", "1", {{"AB", "", "500"}}, {"CO", "10", ""}, dollar_basis, "HoursEdit"},
      {"ZZT05", "1", {{"AB", "", "500"}}, {"CO", "", "700"}, "", nullptr},
      {"ZZT06", "1", {{"AB", "10", ""}}, {"CO", "", "700"}, hourly_basis, "HoursEdit"},
      // 0 and 0 is checked as a dollars entry first, then as an hours one.
      {"ZZT07", "1", {{"AB", "10", ""}}, {"CO", "0", "0"}, hourly_basis, "HoursEdit"},
      {"ZZT08", "1", {{"AB", "", "500"}}, {"CO", "0", "0"}, dollar_basis, "HoursEdit"},
      {"ZZT09", "1", {{"AB", "10", ""}}, {"AB", "12", ""},
       "This record already exists in the file.", nullptr},
      {"ZZT10", "1", {}, {"AB", "", "123456789"}, "The dollars field takes at most 8 characters.",
       "DollarsEdit"},
      {"ZZT11", "1", {}, {"AB", "", "1.5"},
       "Only whole number values are allowed in the dollars field.", "DollarsEdit"},
      {"ZZT12", "1", {}, {"AB", "-5", ""}, "", nullptr},
  };
  auto enter = [&](const Case& c, const Entry& e) {
    client_->setText(c.client);
    suffix_->setText(c.suffix);
    Enter(e.group, e.hours, e.dollars);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    // The lookup fields are set again before each entry, because Enter leaves them alone.
    for (const Entry& e : c.before) enter(c, e);
    ASSERT_TRUE(messages_.boxes().empty()) << messages_.LastText();
    const std::vector<std::string> before = Stored();
    enter(c, c.entry);
    if (c.message.empty()) {
      EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
      EXPECT_EQ(Stored().size(), before.size() + 1);
    } else {
      ASSERT_EQ(messages_.boxes().size(), 1u) << messages_.LastText();
      EXPECT_EQ(messages_.boxes()[0].kind, platform::MsgKind::Error);
      EXPECT_THAT(messages_.LastText(), HasSubstr(c.message));
      // A refused entry leaves the file exactly as it was.
      EXPECT_EQ(Stored(), before);
      if (c.focus) {
        EXPECT_EQ(Focus(), c.focus);
      }
    }
    messages_.Clear();
  }
  EXPECT_EQ(messages_.LastText(), "");
  // The rule's whole message, as the user reads it.
  enter(cases[4], cases[4].entry);
  // Entering ZZT04's hours again meets the dollars phase saved in the loop, which gives the full
  // refusal as one error box.
  EXPECT_EQ(messages_.LastText(),
            "One or more previous entries for ZZT04-1 " + dollar_basis +
                "\r\rThis is not allowed. Budgeting for any one case must be by hours or "
                "dollars, not both.");
  EXPECT_THAT(StoredFor("ZZT05"), ElementsAre("ZZT05        1AB    0     500",
                                              "ZZT05        1CO    0     700"));
  // A negative hours value leaves Dollars blank, so it is stored as eight blanks.
  EXPECT_THAT(StoredFor("ZZT12"), ElementsAre("ZZT12        1AB   -5        "));
}

TEST_F(PhasePanelTest, AmountsAreCheckedWhenLeftAndAgainOnSaveByShortcut) {
  Show();
  client_->setText("ZZTEST2");
  suffix_->setText("3");
  TypeGroup("CO");

  // Left with a wrong value: the message, and the focus stays.
  Type(panel_->HoursEdit, "1x");
  // The refused value keeps the focus in Hours.
  QTest::keyClick(panel_->HoursEdit, Qt::Key_Tab);
  EXPECT_EQ(messages_.LastText(), "Only whole number values are allowed in the hours field.");
  EXPECT_EQ(Focus(), "HoursEdit");
  // Not when leaving for Exit.
  messages_.Clear();
  QSignalSpy exit(panel_, &TPhasePanel::ExitRequested);
  // Moving the focus to Exit runs no amount check, so the leftover "1x" shows no message and the
  // exit signal is sent once.
  Click(panel_->ExitBitBtn);
  EXPECT_EQ(exit.count(), 1);
  EXPECT_TRUE(messages_.boxes().empty());

  // Saved by its shortcut straight from the field: checked, once, with the
  // exit rule's effect on the other field.
  panel_->HoursEdit->clear();
  Type(panel_->HoursEdit, "1x");
  // The shortcut presses Save from within Hours. The check runs once in Save's own pass, and the
  // focus goes back to Hours.
  SaveByShortcut();
  ASSERT_EQ(messages_.boxes().size(), 1u);
  EXPECT_EQ(messages_.LastText(), "Only whole number values are allowed in the hours field.");
  EXPECT_EQ(Focus(), "HoursEdit");
  EXPECT_TRUE(StoredFor("ZZTEST2").empty());
  messages_.Clear();
  panel_->HoursEdit->clear();
  Type(panel_->HoursEdit, "25");
  SaveByShortcut();
  EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
  EXPECT_THAT(StoredFor("ZZTEST2"), ElementsAre("ZZTEST2      3CO   25       0"));
  // Dollars typed over an hours budget's "0" and saved by the shortcut: a
  // dollars entry (Hours "0"), not the earlier hours.
  TypeGroup("ES");
  // After Hours "30" and Tab, Dollars holds "0". Typing "4500" over it and using the shortcut
  // checks Dollars first, which resets Hours to "0", so the entry becomes a dollars budget for a
  // case that budgets in hours.
  panel_->HoursEdit->clear();
  Type(panel_->HoursEdit, "30");
  QTest::keyClick(panel_->HoursEdit, Qt::Key_Tab);
  EXPECT_EQ(panel_->DollarsEdit->text(), "0");
  Type(panel_->DollarsEdit, "");
  panel_->DollarsEdit->selectAll();
  QTest::keyClicks(panel_->DollarsEdit, "4500");
  SaveByShortcut();
  EXPECT_EQ(messages_.LastText(),
            "One or more previous entries for ZZTEST2-3 budget on an hourly basis.\r\rThe entry "
            "you are attempting to save budgets by dollars.\r\rThis is not allowed. Budgeting "
            "for any one case must be by hours or dollars, not both.");
  // The Dollars rule's effect stays visible after the refusal, and the file keeps its single
  // phase.
  EXPECT_EQ(panel_->HoursEdit->text(), "0");
  EXPECT_EQ(StoredFor("ZZTEST2").size(), 1u);
  messages_.Clear();

  // Dollars left with a positive value clears the hours to "0", the focus
  // moving on as the user chose.
  TypeGroup("LT");
  panel_->HoursEdit->clear();
  // Eight nines is exactly the Dollars width, so it passes. Hours becomes "0", and the Tab reaches
  // Save through the tab order.
  Type(panel_->DollarsEdit, "99999999");
  QTest::keyClick(panel_->DollarsEdit, Qt::Key_Tab);
  EXPECT_EQ(panel_->HoursEdit->text(), "0");
  EXPECT_EQ(Focus(), "BitBtnSave");
  // A negative hours value leaves the dollars alone.
  panel_->DollarsEdit->clear();
  panel_->HoursEdit->clear();
  // A negative value does not count as an hours budget, so Dollars stays blank and the focus goes
  // to the next field in the tab order.
  Type(panel_->HoursEdit, "-3");
  QTest::keyClick(panel_->HoursEdit, Qt::Key_Tab);
  EXPECT_EQ(panel_->DollarsEdit->text(), "");
  EXPECT_EQ(Focus(), "DollarsEdit");
  EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
}

TEST_F(PhasePanelTest, HoursOnlyTakesNoDollars) {
  panel_->SetHoursOnly(true);
  Show();
  EXPECT_FALSE(panel_->DollarsEdit->isEnabled());
  client_->setText("ZZTEST3");
  suffix_->setText("1");
  TypeGroup("BA");
  // Keys sent to a disabled field are ignored, so the field stays empty.
  QTest::keyClicks(panel_->DollarsEdit, "500");
  EXPECT_EQ(panel_->DollarsEdit->text(), "");
  Type(panel_->HoursEdit, "5");
  QTest::keyClick(panel_->HoursEdit, Qt::Key_Tab);
  // In hours-only mode Dollars still receives the "0" that the Hours rule writes.
  EXPECT_EQ(panel_->DollarsEdit->text(), "0");
  EXPECT_EQ(Focus(), "BitBtnSave");
  QTest::keyClick(panel_->BitBtnSave, Qt::Key_Space);
  EXPECT_THAT(StoredFor("ZZTEST3"), ElementsAre("ZZTEST3      1BA    5       0"));
}

TEST_F(PhasePanelTest, ModifyThroughTheDialogKeepsTheRecordWhenTheNewCodeIsTaken) {
  Show();
  client_->setText("ZZTEST4");
  suffix_->setText("2");
  Enter("AB", "12", "");
  Enter("CO", "12", "");
  ASSERT_TRUE(messages_.boxes().empty()) << messages_.LastText();
  ClickRow(RowOf(PhaseKey("ZZTEST4", "2", "CO")));

  // To a group code the case already has: refused, the record kept.
  Modify([&](TGrpHrsF& dialog) {
    // The dialog opens on the highlighted phase: its code, its description from the list, its
    // basis, and the amount without padding.
    EXPECT_EQ(dialog.ComboBoxModGroupCode->currentText(), "CO");
    EXPECT_EQ(dialog.LabelModGroup->text(), "Corporate and commercial");
    EXPECT_EQ(dialog.Label3->text(), "Hours");
    EXPECT_EQ(dialog.ModHoursDollarsEdit->text(), "12");
    dialog.ComboBoxModGroupCode->lineEdit()->selectAll();
    QTest::keyClicks(dialog.ComboBoxModGroupCode, "AB");
    QTest::mouseClick(dialog.BitBtnSave, Qt::LeftButton);
  });
  // The record layer refuses the new key, and Modify shows its message after "Error: ". Both
  // phases stay in the file.
  EXPECT_THAT(messages_.LastText(), StartsWith("Error: This record could not be written."));
  EXPECT_THAT(messages_.LastText(), HasSubstr("duplicate"));
  EXPECT_THAT(StoredFor("ZZTEST4"), ElementsAre("ZZTEST4      2AB   12       0",
                                                "ZZTEST4      2CO   12       0"));

  // To a free code and another amount.
  messages_.Clear();
  ClickRow(RowOf(PhaseKey("ZZTEST4", "2", "CO")));
  Modify([&](TGrpHrsF& dialog) {
    dialog.ComboBoxModGroupCode->lineEdit()->selectAll();
    QTest::keyClicks(dialog.ComboBoxModGroupCode, "LT");
    dialog.ModHoursDollarsEdit->selectAll();
    QTest::keyClicks(dialog.ModHoursDollarsEdit, "40");
    QTest::mouseClick(dialog.BitBtnSave, Qt::LeftButton);
  });
  EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
  EXPECT_THAT(StoredFor("ZZTEST4"), ElementsAre("ZZTEST4      2AB   12       0",
                                                "ZZTEST4      2LT   40       0"));
  EXPECT_THAT(Cells(RowOf(PhaseKey("ZZTEST4", "2", "LT"))),
              ElementsAre("ZZTEST4", "      2", "LT", "   40", ""));

  // A dollars phase stays in dollars; leaving the dialog changes nothing.
  client_->setText("ZZTEST5");
  // The suffix is still "2" from before; only the client changes.
  Enter("RE", "", "800");
  ClickRow(RowOf(PhaseKey("ZZTEST5", "2", "RE")));
  Modify([&](TGrpHrsF& dialog) {
    EXPECT_EQ(dialog.Label3->text(), "Dollars");
    dialog.ModHoursDollarsEdit->selectAll();
    QTest::keyClicks(dialog.ModHoursDollarsEdit, "950");
    // Leaving the dialog by Exit saves nothing; the next Modify still shows "800".
    QTest::mouseClick(dialog.ExitBitBtn, Qt::LeftButton);
  });
  Modify([&](TGrpHrsF& dialog) {
    EXPECT_EQ(dialog.ModHoursDollarsEdit->text(), "800");
    dialog.ModHoursDollarsEdit->selectAll();
    QTest::keyClicks(dialog.ModHoursDollarsEdit, "950");
    QTest::mouseClick(dialog.BitBtnSave, Qt::LeftButton);
  });
  EXPECT_TRUE(messages_.boxes().empty()) << messages_.LastText();
  EXPECT_THAT(StoredFor("ZZTEST5"), ElementsAre("ZZTEST5      2RE    0     950"));

  // Deleted by another user meanwhile: said so, the grid not refilled.
  ASSERT_EQ(other_.Delete(PhaseKey("ZZTEST5", "2", "RE")), PhaseFile::Change::kDone);
  // The grid still shows the deleted row as current, so Modify reaches Replace, which reports the
  // record as not found.
  Modify([&](TGrpHrsF& dialog) { QTest::mouseClick(dialog.BitBtnSave, Qt::LeftButton); });
  EXPECT_EQ(messages_.LastText(),
            std::string("Unable to locate the record you wish to modify.") + kContactLine);
  // Because the grid was not refilled, the deleted record is still listed.
  EXPECT_GE(RowOf(PhaseKey("ZZTEST5", "2", "RE")), 0);
}

TEST_F(PhasePanelTest, DeleteAsksFirstAndDeletingEveryRecordLeavesBlankRows) {
  Show();
  const int rows = panel_->Phases()->rowCount();
  const size_t count = Stored().size();
  ASSERT_GT(count, 1u);

  // Gone meanwhile: said so, the grid not refilled.
  const PhaseRecord first = panel_->Phases()->Records()[0];
  // Row 0 shows a record that is already gone from the file.
  ASSERT_EQ(other_.Delete(first.Key()), PhaseFile::Change::kDone);
  ClickRow(0);
  Click(panel_->BitBtnDelete);
  // The question comes first, and the not-found message comes after it.
  EXPECT_EQ(messages_.boxes().front().text,
            "Are you sure you want to delete the highlighted record?");
  EXPECT_EQ(messages_.boxes().front().buttons, platform::MsgButtons::YesNo);
  EXPECT_EQ(messages_.LastText(),
            std::string("The record you wish to delete could not be located. It may have been "
                        "deleted by another user.") +
                kContactLine);
  EXPECT_EQ(panel_->Phases()->Records()[0].Key(), first.Key());
  ASSERT_EQ(Stored().size(), count - 1);

  // No keeps the record.
  messages_.Clear();
  // The queued No answer is used by the next question only.
  messages_.QueueAnswer(platform::MsgAnswer::No);
  ClickRow(1);
  Click(panel_->BitBtnDelete);
  EXPECT_EQ(messages_.boxes().size(), 1u);
  EXPECT_EQ(Stored().size(), count - 1);

  // Yes, row after row, until none is left.
  for (size_t left = count - 1; left > 0; --left) {
    // On the first pass row 0 still shows the record already deleted, so row 1 is used. Each
    // refill after that puts a real record in row 0.
    ClickRow(left == count - 1 ? 1 : 0);
    Click(panel_->BitBtnDelete);
    ASSERT_EQ(Stored().size(), left - 1) << messages_.LastText();
  }
  // The grid never loses rows, so every row it had is still there, now blank.
  EXPECT_EQ(panel_->Phases()->rowCount(), rows);
  for (int row = 0; row < rows; ++row) EXPECT_THAT(Cells(row), ElementsAre("", "", "", "", ""));
  // A blank row has nothing to delete or modify.
  messages_.Clear();
  ClickRow(0);
  // On a blank row neither button asks a question or shows a dialog, so no message box appears.
  Click(panel_->BitBtnDelete);
  Click(panel_->BitBtnEdit);
  EXPECT_TRUE(messages_.boxes().empty());
}

}  // namespace
}  // namespace cv
