// Narrative codes: expansion from a list set by hand, and the list and the
// matter lines read from a demo office made in a temporary folder.
#include "narratives.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_office_for_test.h"
#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "tools/cvsuite/record_text.h"
#include "tools/cvsuite/suite_catalogue.h"
#include "tools/cvsuite/suite_layouts.h"
#include "tools/cvsuite/suite_store.h"

namespace cv {
namespace {

using platform::MsgKind;

const std::string kIndent(17, ' ');

// The entries are given unsorted, "TEL" carries trailing blanks that expansion trims, and "AB "
// shows a code containing a blank.
TEST(ExpandNarrativeTest, Cases) {
  NarrativeList list;
  list.TEST_SetEntries({"CONconference with client", "ABCclient conference",
                        "TELtelephone call       ", "AB two letters"});
  struct Case {
    const char* text;
    const char* expanded;
  };
  const Case cases[] = {
      {"+ABC meeting", "Client conference meeting"},
      // After a sentence end the text starts with a capital behind a blank;
      // a blank already there stays as well.
      {"Filed the motion.+TEL with court", "Filed the motion. Telephone call with court"},
      {"Why?+CON", "Why? Conference with client"},
      {"Done! +CON", "Done!  Conference with client"},
      {"Prepared for +CON about terms", "Prepared for conference with client about terms"},
      {"Prepared for+CONabout terms", "Prepared for conference with client about terms"},
      {"After +TEL, +CON; then +TEL.", "After telephone call, conference with client; then telephone call."},
      {"+XYZ stays", "+XYZ stays"},
      {"Met. +XYZ then +CON", "Met. +XYZ then conference with client"},
      {"Reviewed +CON", "Reviewed conference with client"},
      {"Drafted +AB", "Drafted two letters"},
      {"Fees +", "Fees +"},
      {"Fees +A", "Fees +A"},
      {"+", "+"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.Expand(c.text), c.expanded) << "text \"" << c.text << "\"";
  }
}

// The demo office with one more matter whose client is not in the client
// file; the case file open as the run leaves it, without layouts.
class NarrativesTest : public test::DemoOfficeTest<NarrativesTest> {
 protected:
  static constexpr char kDaniels[] = "DANI001      1";
  static constexpr char kOrphan[] = "ORPH001      1";
  // Five codes expand to well over 110 characters, so this description also exercises the cut
  // after expansion.
  static constexpr char kOrphanDescription[] = "+RTN +RTN +RTN +RTN +RTN";

  static void SetUpTestSuite() {
    DemoOfficeTest::SetUpTestSuite();
    namespace m = suite::matter;
    suite::RecordText orphan(m::kLength);
    orphan.Text(m::ClientCode, "ORPH001").Right(m::CaseSuffix, "1");
    orphan.Text(m::DescLine1, kOrphanDescription).Text(m::LeftJustCaseSfx, "1");
    orphan.Text(m::LeftCaseClient, "1      ORPH001").Text(m::RightCaseClient, "      1ORPH001");
    suite::InsertRecords(suite::JoinPath(data(), suite::kCaseFile), {orphan.release()});
    suite::StopStore();
  }

  // The end-of-application hook only records that it ran, so a test can show that a failure did
  // not end the run.
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    RecordSettings().DataDirectory = data();
    SetApplicationEnd([this] { ended_ = true; });
    OpenStandardFile(kCaseFile);
  }
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }
  static std::string data() { return office_->data(); }

  platform::RecordingMessages boxes_;
  bool ended_ = false;
};

// The earlier "OLD" entry must not survive Build. Afterwards the file must be closed, the
// open-failure switch restored, and no message box shown.
TEST_F(NarrativesTest, BuildReadsTheNarrativeCodesSorted) {
  NarrativeList list;
  list.TEST_SetEntries({"OLDan earlier list"});
  list.Build();
  EXPECT_TRUE(list.Exists());
  const std::vector<std::string> expected = {
      "CONconference with client",     "CRTcourt appearance",
      "DRFdrafting",                   "RESlegal research",
      "RTNtransfer from retainer funds", "SETsettlement negotiations",
      "TELtelephone conference",
  };
  EXPECT_EQ(list.entries(), expected);
  EXPECT_FALSE(IsFileOpen(kCodeTablesFileNumber));
  EXPECT_FALSE(RecordSettings().RaiseOnOpenFailure);
  EXPECT_TRUE(boxes_.boxes().empty());
}

// An empty data directory makes the code tables file impossible to open. Build must then clear the
// earlier entries without throwing or ending the run.
TEST_F(NarrativesTest, CodeTablesFileThatCannotBeOpenedLeavesNoList) {
  test::TempDir empty;
  RecordSettings().DataDirectory = empty.path();
  NarrativeList list;
  list.TEST_SetEntries({"CONconference with client"});

  EXPECT_NO_THROW(list.Build());
  EXPECT_FALSE(ended_);
  EXPECT_FALSE(list.Exists());
  EXPECT_TRUE(list.entries().empty());
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_EQ(boxes_.boxes().back().kind, MsgKind::Error);
  EXPECT_EQ(boxes_.LastText(),
            "As the result of a database error, narrative codes in the audit trail (if any) "
            "will not be expanded. Otherwise, the Billing Generator will run as expected.");
  EXPECT_FALSE(RecordSettings().RaiseOnOpenFailure);
}

TEST_F(NarrativesTest, MatterLines) {
  NarrativeList built;
  built.Build();
  const NarrativeList none;
  const std::string orphan_expanded =
      "Transfer from retainer funds transfer from retainer funds transfer from retainer "
      "funds transfer from retainer funds transfer from retainer funds";
  struct Case {
    std::string matter;
    const NarrativeList* list;
    std::vector<std::string> lines;
  };
  // "DANI001     99" has a client but no case, and kOrphan has a case but no client. Each missing
  // record gives "Not Found" independently.
  const Case cases[] = {
      {kDaniels, &built, {"Brandon Daniels", "Conference with client meeting; +ZZZ stays as typed"}},
      {kDaniels, &none, {"Brandon Daniels", "+CON meeting; +ZZZ stays as typed"}},
      {"DANI001     99", &built, {"Brandon Daniels", "Not Found"}},
      {kOrphan, &built, {"Not Found", orphan_expanded.substr(0, 110)}},
      {kOrphan, &none, {"Not Found", kOrphanDescription}},
  };
  // Key number 2 is set beforehand, so the check after each call shows that MatterLines put it
  // back.
  SetKeyNumber(kCaseFile, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matter);
    EXPECT_EQ(MatterLines(c.matter, *c.list),
              (std::vector<std::string>{kIndent + c.lines[0], kIndent + c.lines[1]}));
    EXPECT_EQ(GetKeyNumber(kCaseFile), 2);
  }
  // The client file, opened lazily by the first call, is still open afterwards.
  EXPECT_TRUE(IsFileOpen(kClientFile));
}

}  // namespace
}  // namespace cv
