/*
 * Tests the run's helpers and its three walks over matters. The helper tests check bill cycle
 * filtering, the range label and the totals block against fixed inputs. BillingRunTest opens the
 * demo office's employee and case files and records window labels, yields and message boxes. It
 * bills with a callback that notes each matter code and bill date, optionally doing more. Each run
 * test compares those notes with the case file read directly, then checks the labels, report text,
 * log line or message boxes the run left.
 */
#include "billing_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "demo_office_for_test.h"
#include "record_test_support.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "tools/cvsuite/record_text.h"
#include "tools/cvsuite/run_params.h"

namespace cv {
namespace {

TEST(BillCycleCodesTest, IncludeOrExclude) {
  // Each case gives a list, whether it excludes, the fee and cost codes, and whether the matter is
  // billed. For example, list "A" excluding with codes A and A is dropped, while A and B is
  // billed.
  struct Case {
    std::string list;
    bool exclude;
    char fee, cost;
    bool billed;
  } cases[] = {
      {"", false, 'A', 'A', true},    {"  ", true, 'A', 'A', true},  {"A", false, 'B', 'A', true},
      {"A", false, 'B', 'C', false},  {"A", true, 'A', 'B', true},   {"A", true, 'A', 'A', false},
      {"AB", true, 'B', 'A', false},  {"AB", false, 'A', ' ', true},
  };
  for (const Case& c : cases) {
    RunParameters params;
    params.BccList = c.list;
    params.BccExclude = c.exclude;
    EXPECT_EQ(MatterPassesBcc(params, c.fee, c.cost), c.billed)
        << "'" << c.list << "' " << c.exclude << " " << c.fee << c.cost;
  }
}

TEST(RunLabelsTest, CaseRange) {
  EXPECT_EQ(CaseRangeLabel("ABC0001      1", "ABC0001ZZZZZZZ"), "Cases    ABC0001 - 1    to    ABC0001 - ZZZZZZZ");
  EXPECT_EQ(CaseRangeLabel("", "XYZ9999"), "Cases to       XYZ9999 - ");
}

TEST(TotalsBlockTest, RowsWithAmountsOnly) {
  RunTotals totals;
  // Row 0 has a fee and a stored tax; row 1 has only a retainer payment.
  totals.amounts[0][0] = Money::FromHundredths(123456);
  totals.amounts[0][4] = Money::FromHundredths(999);  // replaced by the billed sales tax
  totals.BilledSalesTaxTotal = Money::FromHundredths(1000);
  totals.amounts[1][5] = Money::FromHundredths(-5000);
  std::vector<std::string> lines = TotalsBlockLines(totals);
  // The four lines are the heading, the rule and the two rows with amounts; rows 2 and 3 are all
  // zero and left out.
  ASSERT_EQ(lines.size(), 4u);
  // The tax column shows 10.00 from BilledSalesTaxTotal rather than the stored 9.99, and the total
  // is 1234.56 + 10.00.
  EXPECT_EQ(lines[2],
            "    Billings             1234.56            0.00            0.00            0.00          10.00 "
            "           0.00         1244.56 ");
  // A negative amount prints its minus after the digits, so -5000 hundredths appears as "50.00-".
  EXPECT_EQ(lines[3],
            "    Payments                0.00            0.00            0.00            0.00           0.00 "
            "          50.00-          50.00-");
}

// A recording window.
class Screen : public RunScreen {
 public:
  // Labels are kept by name so tests can read the last text set.
  void SetLabel(const std::string& name, const std::string& text) override { labels[name] = text; }
  // Counts one yield per matter walked.
  void Yield() override { ++yields; }
  bool TerminationRequested() const override { return terminated; }
  void RequestTermination() override { terminated = true; }
  std::map<std::string, std::string> labels;
  int yields = 0;
  bool terminated = false;
};

// The demo office, its case file open as start-up leaves it.
class BillingRunTest : public test::DemoOfficeTest<BillingRunTest> {
 protected:
  void SetUp() override {
    RecordSettings().DataDirectory = data();
    // Open failures raise an error instead of passing silently.
    RecordSettings().RaiseOnOpenFailure = true;
    RecordSettings().UseLayoutCatalogue = true;
    // Message boxes go to boxes_ so tests can count and read them.
    platform::SetMessages(&boxes_);
    OpenStandardFile(kEmployeeFile);
    OpenStandardFile(kCaseFile);
    run_.DataDir = data();
    run_.RunDateText = "06/30/24";
    run_.BillDate = "440630";
    // An end of fourteen Z's covers every matter code in a range run.
    params_.RangeEnd = "ZZZZZZZZZZZZZZ";
  }
  void TearDown() override {
    // The engine is stopped and the default record settings and messages are restored, so each
    // test starts from the same state.
    StopRecordEngine();
    platform::SetMessages(nullptr);
    RecordSettings() = RecordFileSettings();
  }
  static std::string data() { return office_->path() + "/data"; }

  // Runs with a billing of a matter that only notes it.
  std::vector<std::string> Run(std::function<void(BillingRun&)> also = nullptr) {
    std::vector<std::string> billed;
    // The report goes to a file in the test's temporary directory, using the run's page length.
    BillingRun billing(run_, params_, screen_, [this](const ReportSettings& s) {
      return MakeFileReport(dir_.File("report.txt"), s.PageLength);
    });
    billing.BillMatter = [&billed, also](BillingRun& b) {
      // Each note is the matter code, a blank and the run's bill date at the time of billing.
      billed.push_back(b.MatterCode + " " + b.run().BillDate);
      if (also) also(b);
    };
    billing.PerformRun();
    // The matter list is copied out for the list run test, because billing is destroyed on return.
    matter_list_ = billing.MatterList;
    return billed;
  }

  // Every matter code of the case file, in key order.
  std::vector<std::string> AllMatters() {
    std::vector<std::string> codes;
    TDynCharArr record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
    bool at_end = false;
    for (ReadFirst(kCaseFile, record, at_end); !at_end; ReadNext(kCaseFile, record, at_end))
      codes.push_back(record.substr(4, 14));
    return codes;
  }

  test::TempDir dir_;
  platform::RecordingMessages boxes_;
  platform::ScopedLocale locale_;
  Screen screen_;
  RunContext run_;
  RunParameters params_;
  std::vector<std::string> matter_list_;
};


TEST_F(BillingRunTest, ARangeRunHandsEveryMatterOfTheRangeOnInKeyOrder) {
  std::vector<std::string> all = AllMatters();
  ASSERT_GT(all.size(), 10u);
  std::vector<std::string> billed = Run();
  ASSERT_EQ(billed.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(billed[i], all[i] + " 440630");
  // One yield per matter shows the range walk visits each matter exactly once.
  EXPECT_EQ(screen_.yields, static_cast<int>(all.size()));
  EXPECT_EQ(screen_.labels["Label1"], "Run on 06/30/24");
  // A blank start with the all-Z end gives the short label; the end's case half is its characters
  // 8-14.
  EXPECT_EQ(screen_.labels["Label2"], "Cases to       ZZZZZZZ - ZZZZZZZ");
  EXPECT_EQ(screen_.labels["Label5"], "Billing Cycle Codes:  All");
  EXPECT_EQ(screen_.labels["Label6"], "Grouping Codes:  All");
  // Nothing was billed, so nothing was reported.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            "Nothing to bill!\r\rPlease check your parameters and try again.\r\rPlease call Halvard, Inc. for "
            "assistance.");

  // A range from one matter to the end of its client.
  params_.RangeStart = all[3];
  // The end is the start's client followed by Z's, so the walk stops at the end of that client.
  params_.RangeEnd = all[3].substr(0, 7) + "ZZZZZZZ";
  billed = Run();
  ASSERT_FALSE(billed.empty());
  for (const std::string& b : billed) EXPECT_EQ(b.substr(0, 7), all[3].substr(0, 7));
  EXPECT_EQ(billed.front().substr(0, 14), all[3]);

  // A blank end: the first matter is already past it.
  params_.RangeStart = "";
  params_.RangeEnd = "";
  // A blank end compares below every matter code, so nothing is billed.
  EXPECT_TRUE(Run().empty());
}

TEST_F(BillingRunTest, ARunWithOutputEndsWithItsTotalsAndItsLogLine) {
  run_.LogEnabled = true;
  run_.StationId = "97";
  params_.ReportFileName = dir_.File("report.txt");
  params_.PageLength = 60;
  // Each matter's billing prints one line and counts a fee of 10.00.
  Run([](BillingRun& b) {
    b.report()->EnsureReportStarted();
    b.report()->PrintReportLine("    billed " + b.MatterCode);
    b.totals.amounts[0][0] += Money::FromHundredths(1000);
    ++b.totals.BillCount;
    b.invoices.FirstInvoice = "    1001";
  });
  // No box appears: with output, the run neither reports "Nothing to bill!" nor fails.
  EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.boxes()[0].text;
  std::ifstream report(dir_.File("report.txt"));
  std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  size_t matters = AllMatters().size();
  EXPECT_NE(text.find("    TOTALS                   Fee"), std::string::npos);
  char billings[200];
  // The billings row's fee column should be 10.00 times the matter count, in the same 14-column
  // format.
  std::snprintf(billings, sizeof billings, "    Billings       %14s", Money::FromHundredths(1000 * static_cast<int64_t>(matters)).TrailingSignText().c_str());
  EXPECT_NE(text.find(billings), std::string::npos) << text.substr(text.size() > 600 ? text.size() - 600 : 0);
  std::ifstream log(data() + "/QGLog.Txt");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  // The log line starts with the bill date followed by the station id.
  EXPECT_EQ(line.substr(0, 8), "44063097");
  EXPECT_NE(line.find("1001-1001"), std::string::npos) << line;
}

TEST_F(BillingRunTest, TheCloseButtonStopsTheRunAfterTheMatterInHand) {
  // The callback sets termination during the first matter, so Bill returns false and the walk
  // ends.
  std::vector<std::string> billed = Run([this](BillingRun&) { screen_.terminated = true; });
  EXPECT_EQ(billed.size(), 1u);
  // A terminated run skips its end, so no "Nothing to bill!" box appears.
  EXPECT_TRUE(boxes_.boxes().empty()) << "no end of the run";
}

TEST_F(BillingRunTest, AListRunBillsItsMattersWithTheirOwnDates) {
  std::vector<std::string> all = AllMatters();
  // A client with several cases.
  std::string client;
  // Finds the first client with two adjacent cases in key order.
  for (size_t i = 1; i < all.size() && client.empty(); ++i) {
    if (all[i].substr(0, 7) == all[i - 1].substr(0, 7)) client = all[i].substr(0, 7);
  }
  ASSERT_FALSE(client.empty());
  size_t cases = 0;
  for (const std::string& m : all) cases += m.substr(0, 7) == client;
  using suite::Day;
  std::vector<suite::ListEntry> entries = {
      {client + "+", Day::FromYmd(2024, 5, 31), Day::FromYmd(2024, 1, 1), Day::FromYmd(2024, 5, 31)},
      {all[0].substr(0, 7) + "-" + all[0].substr(7), Day::FromYmd(2024, 6, 30), Day::FromYmd(2024, 1, 1),
       Day::FromYmd(2024, 6, 30)},
      {"ZZZ9999-1", Day::FromYmd(2024, 6, 30), Day::FromYmd(2024, 1, 1), Day::FromYmd(2024, 6, 30)},
  };
  suite::WriteListFile(data(), "MAY.C", entries);
  // An entry whose billing date is not a date.
  std::string bad = suite::ListRecord('C', entries[1]);
  // A copy of the second entry gets a non-numeric billing date and is appended to the list file
  // without its first four characters.
  bad.replace(30, 6, "44X630");
  OpenRecordFile(40, data() + "/MAY.C;LI");
  InsertRecord(40, bad.substr(4));
  CloseRecordFile(40);

  params_.ListRun = true;
  params_.BeginID = "MAY.C";
  // A bill cycle code list is set to show that the list run ignores it.
  params_.BccList = "Q";  // a list run bills every listed matter
  std::vector<std::string> billed = Run();
  // The expected billings are every case of the client plus the single named matter; the unknown
  // matter and the bad-date entry are not billed.
  ASSERT_EQ(billed.size(), cases + 1);
  // Each of the client's cases is billed with its entry's date, not the run's.
  for (size_t i = 0; i < cases; ++i) EXPECT_EQ(billed[i].substr(0, 7) + billed[i].substr(14), client + " 440531");
  EXPECT_EQ(billed[cases], all[0] + " 440630");
  // The run date text stays unchanged while the bill date changes with each entry.
  EXPECT_EQ(run_.RunDateText, "06/30/24") << "the run's own date stays";
  // The list holds the client's expanded cases plus the three other entries.
  ASSERT_EQ(matter_list_.size(), cases + 3);
  EXPECT_EQ(matter_list_[0][14], '+');
  EXPECT_EQ(matter_list_[1][14], '^');
  EXPECT_EQ(screen_.labels["Label2"], "List File:  " + data() + "/MAY.C");
  EXPECT_EQ(screen_.labels["Label5"], "Billing Cycle Codes:  All");
  // The matter that is not in the case file is passed over silently; the
  // one with a billing date that is not a date is named.
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_NE(boxes_.boxes()[0].text.find("is not billed: its billing date (44X630) is not a date."), std::string::npos)
      << boxes_.boxes()[0].text;
}

TEST_F(BillingRunTest, AnAttorneyOrderedRunBillsTheAttorneysMattersInMatterOrder) {
  // The attorney of some matter, and every matter that has that attorney.
  std::vector<std::string> expected;
  std::string attorney;
  {
    TDynCharArr record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
    bool at_end = false;
    std::vector<std::string> records;
    for (ReadFirst(kCaseFile, record, at_end); !at_end; ReadNext(kCaseFile, record, at_end)) records.push_back(record);
    std::map<std::string, int> matters;
    // Offset 91, length 4 of the case record is taken as the attorney code, and the code with the
    // most matters is chosen.
    for (const std::string& r : records) ++matters[r.substr(91, 4)];
    for (const auto& [code, n] : matters) {
      if (attorney.empty() || n > matters[attorney]) attorney = code;
    }
    for (const std::string& r : records) {
      if (r.substr(91, 4) == attorney) expected.push_back(r.substr(4, 14) + " 440630");
    }
  }
  ASSERT_FALSE(expected.empty());
  // The sort reads the case file under numbers of its own.
  CloseRecordFile(kCaseFile);
  params_.RangeStart = "";
  params_.ResponsibleAttorney = attorney;
  params_.CaseFileName = data() + "/YCase.cf";
  params_.AttorneyOrderFile = dir_.File("RDQUIL97.AO");
  BuildAttorneyOrder(params_.CaseFileName, params_.AttorneyOrderFile, params_);
  // Building the order turns on the attorney-ordered walk.
  ASSERT_TRUE(params_.AttorneyFilter);
  OpenStandardFile(kCaseFile);
  // The order yields the attorney's matters in case-file key order.
  EXPECT_EQ(Run(), expected);
  // The walk closes both work files when it ends.
  EXPECT_FALSE(IsFileOpen(kAttorneyCaseFileNumber));
  EXPECT_FALSE(IsFileOpen(kAttorneyOrderFileNumber));
  // Since the callback prints nothing, there is either no box or the end-of-run message.
  EXPECT_TRUE(boxes_.boxes().empty() || boxes_.boxes()[0].text.rfind("Nothing to bill!", 0) == 0);

  // A matter removed after the order was made: its position is reported
  // and passed over, not billed as the matter before it.
  ASSERT_GE(expected.size(), 2u);
  TDynCharArr record(static_cast<size_t>(GetRecordLength(kCaseFile)), '\0');
  bool at_end = false;
  ASSERT_TRUE(ReadByKey(kCaseFile, expected[1].substr(0, 14), record, at_end, kSearchEqual));
  // The deleted matter's position stays in the order file, so reading it raises an Abort that the
  // walk reports and skips.
  ASSERT_TRUE(DeleteRecord(kCaseFile));
  boxes_.Clear();
  std::vector<std::string> rest = expected;
  rest.erase(rest.begin() + 1);
  EXPECT_EQ(Run(), rest);
  ASSERT_FALSE(boxes_.boxes().empty());
  // The first box is the error for the removed matter.
  EXPECT_EQ(boxes_.boxes()[0].kind, platform::MsgKind::Error);
}

}  // namespace
}  // namespace cv
