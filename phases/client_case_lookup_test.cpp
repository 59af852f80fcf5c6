// The client/case lookup as a window (offscreen) on the small demo office,
// driven by key and mouse events.
#include "client_case_lookup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>

#include "demo_office_for_test.h"
#include "engine_client.h"
#include "platform/message_service.h"
#include "records/record_files.h"

namespace cv {
namespace {

namespace fs = std::filesystem;
using platform::RecordingMessages;

QApplication& App() {
  static int argc = 1;
  static char name[] = "vellum_client_case_lookup_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class ClientCaseLookupTest : public test::DemoOfficeTest<ClientCaseLookupTest> {
 protected:
  static void SetUpTestSuite() {
    test::DemoOfficeTest<ClientCaseLookupTest>::SetUpTestSuite();
    // Two cases of Abbott's whose suffixes are words, for the type-ahead.
    const std::string lines =
        R"({"ClientCode":"ABBO001","CaseSuffix":"  TRUST","LeftJustCaseSfx":"TRUST  ","DescLine1":"Family trust","LeftCaseClient":"TRUST  ABBO001","RightCaseClient":"  TRUSTABBO001"})"
        "\n"
        R"({"ClientCode":"ABBO001","CaseSuffix":"  TAX-2","LeftJustCaseSfx":"TAX-2  ","DescLine1":"Tax appeal","LeftCaseClient":"TAX-2  ABBO001","RightCaseClient":"  TAX-2ABBO001"})"
        "\n"
        // A case whose client is not in the client file.
        R"({"ClientCode":"ZZZZ999","CaseSuffix":" ORPHAN","LeftJustCaseSfx":"ORPHAN ","DescLine1":"Lost client","LeftCaseClient":"ORPHAN ZZZZ999","RightCaseClient":" ORPHANZZZZ999"})"
        "\n";
    const std::string input = office_->path() + "/cases.jsonl";
    FILE* f = std::fopen(input.c_str(), "w");
    std::fputs(lines.c_str(), f);
    std::fclose(f);
    const std::string command = cvengine::ProgramDirectory() + "/cvrec load '" + office_->data() +
                                "/ycase.cf' -i " + input + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  void SetUp() override {
    App();
    vellum_.DataDir = office_->data();
    vellum_.ProgramDir = office_->path();
    form_ = std::make_unique<TClientCaseLookF>(vellum_, dm_);
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  void TearDown() override {
    form_.reset();
    StopRecordEngine();
  }

  void Enter(LookupCombo* field) {
    field->setFocus(Qt::TabFocusReason);
    Settle();
  }
  void Type(const char* text) {
    QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
    Settle();
  }
  void Key(Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    Settle();
  }
  // The placement a box asked for, relative to `field`'s top-left corner.
  QPoint Offset(const RecordingMessages::Box& box, LookupCombo* field) {
    EXPECT_TRUE(box.at.has_value());
    if (!box.at) return {};
    return QPoint(box.at->x, box.at->y) - field->mapToGlobal(QPoint(0, 0));
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : messages_.boxes()) texts.push_back(box.text);
    return texts;
  }
  std::string Field(LookupCombo* field) const { return field->text().toStdString(); }

  RecordingMessages messages_;
  VellumState vellum_;
  TDM dm_;
  std::unique_ptr<TClientCaseLookF> form_;
};

// Client code, then case suffix, in both orders: the seventh letter moves on
// by itself, the name follows the code, and the case is found by the key the
// order uses.
TEST_F(ClientCaseLookupTest, ClientCodeThenCaseSuffixInBothOrders) {
  for (bool numeric : {false, true}) {
    SCOPED_TRACE(numeric ? "numeric order" : "alphabetical order");
    vellum_.NumericOrderActive = numeric;
    form_->state().CaseSelected = false;
    Enter(form_->ClientCode);
    Type("davi001");
    EXPECT_EQ(Field(form_->ClientCode), "DAVI001");
    EXPECT_EQ(QApplication::focusWidget(), form_->ClientName);  // moved on after seven letters
    EXPECT_EQ(Field(form_->ClientName), dm_.Client1_.FieldText("LastCommaFirst"));
    EXPECT_FALSE(Field(form_->ClientName).empty());

    Enter(form_->CaseSuffix);
    EXPECT_EQ(dm_.Case1_.KeyNumber(), numeric ? 1 : 4);
    EXPECT_EQ(form_->CaseSuffix->LookupField(), numeric ? "RJCaseClient" : "LeftJustCaseSuffix");
    EXPECT_TRUE(form_->state().CaseRangeSet);
    Type("10");
    EXPECT_EQ(Field(form_->CaseSuffix), "10");
    Key(Qt::Key_Tab);
    EXPECT_TRUE(form_->state().CaseSelected);
    EXPECT_EQ(dm_.Case1_.FieldText("Client Code"), "DAVI001");
    EXPECT_EQ(dm_.Case1_.FieldText("LeftJustCaseSuffix"), "10");
    EXPECT_EQ(Field(form_->AlternateID), dm_.Case1_.FieldText("Alternate ID"));
    EXPECT_TRUE(messages_.boxes().empty()) << Texts().front();
    form_->ClientCode->clear();
    form_->CaseSuffix->clear();
  }
}

// A client's cases listed in numeric and in alphabetical order.
TEST_F(ClientCaseLookupTest, AClientsCaseListInEachOrder) {
  for (auto [numeric, expected] : {std::tuple{false, std::vector<QString>{"1", "10", "2"}},
                                   std::tuple{true, std::vector<QString>{"      1", "      2", "     10"}}}) {
    vellum_.NumericOrderActive = numeric;
    form_->state().CaseSelected = false;
    Enter(form_->ClientCode);
    Type("DAVI001");
    Enter(form_->CaseSuffix);
    form_->CaseSuffix->DropDown();
    std::vector<QString> listed;
    for (int row = 0; row < form_->CaseSuffix->ListRowCount(); ++row) {
      const QString cell = form_->CaseSuffix->ListCell(row, 0);
      listed.push_back(numeric ? cell.left(7) : cell);  // the suffix before the client code
    }
    EXPECT_EQ(listed, expected) << (numeric ? "numeric" : "alphabetical");
    form_->CaseSuffix->CloseUp(false);
    form_->ClientCode->clear();
  }
}

// "AB" is no client: the message beside the field, the name stays empty, the
// case list that follows is that of the nearest client, and its check
// reports no such case.
TEST_F(ClientCaseLookupTest, TheNearestClientAfterATypedCodeThatIsNone) {
  Enter(form_->ClientCode);
  Type("AB");
  EXPECT_EQ(Field(form_->ClientCode), "ABBO001");  // the nearest, completed
  Key(Qt::Key_Delete);                              // the completion taken away
  EXPECT_FALSE(form_->ClientCode->ListVisible());
  Enter(form_->CaseSuffix);  // the client name is passed over
  ASSERT_EQ(Texts(), std::vector<std::string>{"No such client."});
  EXPECT_EQ(Offset(messages_.boxes()[0], form_->ClientCode), QPoint(20, 30));
  EXPECT_EQ(Field(form_->ClientCode), "AB");
  EXPECT_EQ(Field(form_->ClientName), "");

  form_->CaseSuffix->DropDown();
  ASSERT_GT(form_->CaseSuffix->ListRowCount(), 0);
  EXPECT_EQ(dm_.Case1_.FieldText("Client Code"), "ABBO001");
  Type("9");
  Key(Qt::Key_Tab);
  ASSERT_EQ(messages_.boxes().size(), 2u);
  EXPECT_EQ(messages_.boxes()[1].text, "No such case.");
  EXPECT_EQ(Offset(messages_.boxes()[1], form_->CaseSuffix), QPoint(20, 30));
  EXPECT_FALSE(form_->state().CaseSelected);
}

// The client name searches as it is typed, shows the matched name with the
// rest selected, and gives the code on leaving; a name that is none keeps
// the focus.
TEST_F(ClientCaseLookupTest, ClientNameSearchAsYouTypeAndItsCheck) {
  Enter(form_->ClientName);
  Type("abbott, j");
  EXPECT_EQ(Field(form_->ClientName), "Abbott, Jessica");
  EXPECT_EQ(form_->ClientName->selectedText(), "essica");
  EXPECT_TRUE(form_->ClientName->ListVisible());
  EXPECT_EQ(form_->ClientName->ListCell(0, 1), "ABBO001");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Field(form_->ClientCode), "ABBO001");
  EXPECT_TRUE(messages_.boxes().empty());

  Enter(form_->ClientName);
  form_->ClientName->selectAll();
  Type("Zzzz");
  Key(Qt::Key_Tab);
  ASSERT_EQ(Texts(), std::vector<std::string>{TClientCaseLookF::kClientNotInList});
  EXPECT_EQ(Offset(messages_.boxes()[0], form_->ClientName), QPoint(-20, 30));
  EXPECT_EQ(QApplication::focusWidget(), form_->ClientName);
  EXPECT_EQ(form_->ClientName->selectedText(), form_->ClientName->text());
  EXPECT_EQ(Field(form_->ClientCode), "");  // the user changed the name
}

// Case suffix only, numeric order: "10" then Space right-justifies it and
// narrows the list; leaving fills the client from the case and moves to the
// alternate identifier.
TEST_F(ClientCaseLookupTest, CaseSuffixOnlyInNumericOrder) {
  vellum_.NumericOrderActive = true;
  Enter(form_->CaseSuffix);
  EXPECT_EQ(dm_.Case1_.KeyNumber(), 6);
  Type("10");
  Key(Qt::Key_Space);
  EXPECT_EQ(Field(form_->CaseSuffix), "     10");
  EXPECT_TRUE(form_->CaseSuffix->ListVisible());
  EXPECT_EQ(form_->state().SavedCaseRange, (SavedRange{"", "     10", "ZZZZZZZ", "ZZZZZZZ", 6}));
  EXPECT_EQ(form_->CaseSuffix->ListSelectedRow(), 0);
  Key(Qt::Key_Tab);
  EXPECT_TRUE(messages_.boxes().empty()) << Texts().front();
  EXPECT_EQ(Field(form_->ClientCode), "DAVI001");
  EXPECT_FALSE(Field(form_->ClientName).empty());
  EXPECT_EQ(Field(form_->CaseSuffix), "     10");
  EXPECT_TRUE(form_->state().CaseSelected);
  EXPECT_EQ(QApplication::focusWidget(), form_->AlternateID);
  EXPECT_EQ(dm_.Case1_.KeyNumber(), 1);  // back on the client's own order
}

// Case suffix only: a suffix no case has, and a case whose client cannot be
// found, each reported beside the field, the focus kept.
TEST_F(ClientCaseLookupTest, CaseSuffixOnlyMessages) {
  Enter(form_->CaseSuffix);
  Type("99");
  Key(Qt::Key_Delete);  // the list closed: the text is left as typed, not the nearest case
  Key(Qt::Key_Tab);
  ASSERT_EQ(Texts(), std::vector<std::string>{TClientCaseLookF::kCaseNotInList});
  EXPECT_EQ(Offset(messages_.boxes()[0], form_->CaseSuffix), QPoint(-20, 30));
  EXPECT_EQ(QApplication::focusWidget(), form_->CaseSuffix);
  EXPECT_FALSE(form_->state().CaseSelected);

  form_->CaseSuffix->selectAll();
  Type("ORPHAN");
  Key(Qt::Key_Tab);
  ASSERT_EQ(messages_.boxes().size(), 2u);
  EXPECT_EQ(messages_.boxes()[1].text,
            "The client assigned to this matter could not be located.  Another user may be altering the record or "
            "the client may be inactive. Try your request again later or call Halvard, Inc. for assistance.");
  EXPECT_EQ(Offset(messages_.boxes()[1], form_->CaseSuffix), QPoint(-40, 30));
  EXPECT_EQ(QApplication::focusWidget(), form_->CaseSuffix);
  EXPECT_EQ(Field(form_->ClientCode), "");
  EXPECT_FALSE(form_->state().CaseSelected);
}

// Two clients have a case "1": the one highlighted in the list is taken.
TEST_F(ClientCaseLookupTest, TheHighlightedOfTwoClientsWithTheSameSuffix) {
  vellum_.NumericOrderActive = true;
  Enter(form_->CaseSuffix);
  Type("1");
  Key(Qt::Key_Space);
  ASSERT_GE(form_->CaseSuffix->ListRowCount(), 2);
  const QString second = form_->CaseSuffix->ListCell(1, 0);  // suffix, then the client
  Key(Qt::Key_Down);
  EXPECT_EQ(form_->CaseSuffix->ListSelectedRow(), 1);
  Key(Qt::Key_Tab);
  EXPECT_EQ(Field(form_->ClientCode), second.mid(7).toStdString());
  EXPECT_NE(Field(form_->ClientCode), "AALT001");
  EXPECT_TRUE(form_->state().CaseSelected);
}

// In alphabetical order the typed letters complete to the first suffix they
// begin, the rest selected; the next letter narrows further.
TEST_F(ClientCaseLookupTest, TypeAheadCompletesTheSuffix) {
  Enter(form_->ClientCode);
  Type("ABBO001");
  Enter(form_->CaseSuffix);
  Type("t");
  EXPECT_EQ(form_->state().SuffixTypeAhead, "T");
  EXPECT_EQ(Field(form_->CaseSuffix), "TAX-2");
  EXPECT_EQ(form_->CaseSuffix->selectedText(), "AX-2");
  Type("r");
  EXPECT_EQ(Field(form_->CaseSuffix), "TRUST");
  EXPECT_EQ(form_->CaseSuffix->selectedText(), "UST");
  Key(Qt::Key_Tab);
  EXPECT_TRUE(form_->state().CaseSelected);
  EXPECT_EQ(dm_.Case1_.FieldText("Description Line 1"), "Family trust");

  // Without a client the list is of every case by suffix, with the timer.
  form_->ClientCode->clear();
  form_->state().CaseSelected = false;
  Enter(form_->CaseSuffix);
  EXPECT_EQ(dm_.Case1_.KeyNumber(), 5);
  EXPECT_TRUE(form_->Timer1->isActive());
  form_->CaseSuffix->selectAll();
  Type("TA");
  EXPECT_EQ(Field(form_->CaseSuffix), "TAX-2");
  ASSERT_TRUE(form_->CaseSuffix->ListVisible());
  EXPECT_EQ(form_->CaseSuffix->ListRowCount(), form_->CaseSuffix->DropDownRows());
  const int row = form_->CaseSuffix->ListSelectedRow();  // near the end: the rows before fill the list
  EXPECT_EQ(form_->CaseSuffix->ListCell(row, 0).toStdString(), "TAX-2  ABBO001");
  EXPECT_EQ(form_->CaseSuffix->ListCell(row, 1).toStdString(), "Abbott, Jessica");
  EXPECT_EQ(form_->CaseSuffix->ListCell(row + 1, 0).toStdString(), "TRUST  ABBO001");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Field(form_->ClientCode), "ABBO001");
}

// Only cases with an alternate identifier are listed; one chosen fills the
// client and the case.
TEST_F(ClientCaseLookupTest, AlternateIdentifiers) {
  Enter(form_->AlternateID);
  EXPECT_EQ(dm_.Case2_.RecordCount(), 15);
  form_->AlternateID->DropDown();
  ASSERT_EQ(form_->AlternateID->ListRowCount(), form_->AlternateID->DropDownRows());
  for (int row = 0; row < form_->AlternateID->ListRowCount(); ++row)
    EXPECT_FALSE(form_->AlternateID->ListCell(row, 0).trimmed().isEmpty());
  form_->AlternateID->CloseUp(false);
  Type("24-CV-00101");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Field(form_->ClientCode), "DAVI001");
  EXPECT_EQ(Field(form_->CaseSuffix), "1");
  EXPECT_TRUE(form_->state().CaseSelected);

  // One that is none keeps the focus, without a message.
  Enter(form_->AlternateID);
  form_->AlternateID->selectAll();
  form_->AlternateID->SetIncrementalSearch(false);
  Type("NONE-SUCH");
  Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form_->AlternateID);
  EXPECT_TRUE(messages_.boxes().empty());
}

// Changing the client after a case was chosen clears the case fields.
TEST_F(ClientCaseLookupTest, AClientChangeClearsTheCase) {
  Enter(form_->AlternateID);
  Type("24-CV-00101");
  Key(Qt::Key_Tab);
  ASSERT_EQ(Field(form_->CaseSuffix), "1");
  Enter(form_->ClientCode);
  Type("ABBO001");
  EXPECT_EQ(Field(form_->ClientName), "Abbott, Jessica");
  EXPECT_EQ(Field(form_->CaseSuffix), "");
  EXPECT_EQ(Field(form_->AlternateID), "");
}

// A click on a row takes it; the wheel moves nothing.
TEST_F(ClientCaseLookupTest, MouseClickTakesARowAndTheWheelIsIgnored) {
  Enter(form_->ClientCode);
  Type("A");
  ASSERT_TRUE(form_->ClientCode->ListVisible());
  const QString third = form_->ClientCode->ListCell(2, 0);
  const int32_t before = dm_.Client1_.Position();
  QWheelEvent wheel(QPointF(5, 5), form_->ClientCode->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(form_->ClientCode, &wheel);
  QApplication::sendEvent(form_->ClientCode->ListWidget(), &wheel);
  EXPECT_EQ(dm_.Client1_.Position(), before);
  QTest::mouseClick(form_->ClientCode->ListWidget(), Qt::LeftButton, Qt::NoModifier,
                    form_->ClientCode->ListRowRect(2).center());
  Settle();
  EXPECT_FALSE(form_->ClientCode->ListVisible());
  EXPECT_EQ(form_->ClientCode->text(), third);
}

// The saved-clients file is made from the program folder's template; without
// the template the user is told.
TEST_F(ClientCaseLookupTest, SavedClientsFileFromItsTemplate) {
  Enter(form_->ClientCode);
  EXPECT_TRUE(messages_.boxes().empty());
  form_.reset();
  test::TempDir empty;
  TDM dm;
  VellumState vellum;
  vellum.DataDir = vellum.ProgramDir = empty.path();
  // A data folder with the client file but neither the saved clients nor
  // the template.
  const std::string copy = cvengine::ProgramDirectory() + "/cvrec copy '" + office_->data() + "/yclient.cf' '" +
                           empty.path() + "/yclient.cf' > /dev/null";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  TClientCaseLookF form(vellum, dm);
  form.OpenClientTables();
  EXPECT_EQ(messages_.LastText(),
            "Your ClntSave.Cf file is missing and Corvanta was unable\rto create a new one.\r"
            "Please contact Halvard, Inc. for assistance.");
}

}  // namespace
}  // namespace cv
