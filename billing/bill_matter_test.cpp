/*
 * Exercises the matter-billing engine at two levels. Pure rules (threshold, hold flags, group
 * filter, application order, credit allocation and spreading, credit split, retainer code flags,
 * skipped-matter instructions) are called on plain values, or on an engine whose table of open
 * billings a test fills by hand. Whole runs start on a fresh copy of the demo office through
 * RunStartup and PerformRun, with hooks wired to a MatterBilling. Afterwards the bill, fee,
 * narrative and ledger files and the printed report are read back. Message boxes go to a recorder
 * that hands out queued answers, and a test that edits a record file stops the record engine
 * before Run opens it again.
 */
#include "bill_matter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_office_for_test.h"
#include "fixed_text.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "record_test_support.h"
#include "skipped.h"
#include "records/field_info.h"
#include "records/file_codes.h"
#include "records/record_files.h"
#include "tools/cvsuite/run_params.h"
#include "tools/cvsuite/suite_store.h"

namespace cv {
namespace {

using Answer = platform::MsgAnswer;
using fixed_text::Trim;

// Threshold 100 means 10000 hundredths, and below is strict: for T, 6000 + 4000 = 10000 is billed,
// while 6000 + 3000 + 999 = 9999 zeroes all three. For G only the costs count, 5000 + 4999 = 9999,
// so the costs are zeroed and the fee of 9000 stays. 'A' is no threshold status and changes
// nothing.
TEST(ThresholdTest, EachStatus) {
  // Threshold 100.00; amounts fee, direct, indirect in hundredths.
  struct Case {
    char status;
    int64_t fee, direct, indirect;
    bool below;
    int64_t fee_after, direct_after, indirect_after;
  } cases[] = {
      {'U', 9999, 500, 500, true, 0, 0, 0},          {'U', 10000, 500, 500, false, 10000, 500, 500},
      {'T', 6000, 4000, 0, false, 6000, 4000, 0},    {'T', 6000, 3000, 999, true, 0, 0, 0},
      {'D', 9999, 500, 0, true, 0, 500, 0},          {'D', 10000, 0, 0, false, 10000, 0, 0},
      {'V', 9999, 500, 0, false, 0, 500, 0},         {'V', 10000, 500, 0, false, 10000, 500, 0},
      {'G', 9000, 5000, 4999, true, 9000, 0, 0},     {'G', 0, 5000, 5000, false, 0, 5000, 5000},
      {'A', 1, 1, 1, false, 1, 1, 1},
  };
  for (const Case& c : cases) {
    // The last three categories start at 7, 8 and 9 so that each case also shows the threshold
    // rule never touches them.
    CategoryAmounts a{c.fee, c.direct, c.indirect, 7, 8, 9};
    EXPECT_EQ(CheckThreshold(c.status, 100, a), c.below) << c.status << " " << c.fee;
    EXPECT_EQ(a, (CategoryAmounts{c.fee_after, c.direct_after, c.indirect_after, 7, 8, 9}))
        << c.status << " " << c.fee;
  }
}

// Each row gives the two case statuses and the run's hold-all switch, and then the fee, cost and
// full holds expected. A second status of F is the only row that sets the full hold, and hold-all
// sets both fee and cost holds even for status V.
TEST(HoldFlagsTest, StatusesAndRunMode) {
  struct Case {
    char status1, status2;
    bool hold_all;
    bool fee, cost, full;
  } cases[] = {
      {' ', ' ', false, false, false, false}, {'F', ' ', false, true, false, false},
      {'G', ' ', false, true, false, false},  {'C', ' ', false, false, true, false},
      {'D', ' ', false, false, true, false},  {'H', ' ', false, true, true, false},
      {'I', ' ', false, true, true, false},   {'X', ' ', false, true, true, false},
      {' ', 'F', false, true, true, true},    {'V', ' ', true, true, true, false},
  };
  for (const Case& c : cases) {
    HoldFlags h = HoldFlagsFor(c.status1, c.status2, c.hold_all);
    EXPECT_EQ(h.FeeHold, c.fee) << c.status1 << c.status2 << c.hold_all;
    EXPECT_EQ(h.CostHold, c.cost) << c.status1 << c.status2 << c.hold_all;
    EXPECT_EQ(h.FullHold, c.full) << c.status1 << c.status2 << c.hold_all;
  }
}

// With prefix matching on, only the first letter is compared, so "AB" and "A1" pass and "BA"
// fails. Without it the code must equal the filter exactly. A blank code fails either way.
TEST(GroupFilterTest, CodeOrLetter) {
  RunParameters p;
  p.GroupFilterOn = true;
  p.GroupPrefixMatch = true;
  p.GroupPrefix = 'A';
  EXPECT_TRUE(GroupCodeMatches(p, "AB"));
  EXPECT_TRUE(GroupCodeMatches(p, "A1"));
  EXPECT_FALSE(GroupCodeMatches(p, "BA"));
  EXPECT_FALSE(GroupCodeMatches(p, "  "));
  p.GroupPrefixMatch = false;
  p.GroupCodeFilter = "AB";
  EXPECT_TRUE(GroupCodeMatches(p, "AB"));
  EXPECT_FALSE(GroupCodeMatches(p, "A1"));
}

// The allocation rules on a table of open billings, without files.
class AllocationTest : public ::testing::Test {
 protected:
  // Builds a new BillingRun and engine on each call, so the engine is constructed with the
  // PayOrder and CatXInv just set. The returned reference is valid only until the next call
  // replaces engine_.
  MatterBilling& Engine(const std::string& pay_order, int cat_x_inv = 0) {
    // PayOrder holds one rank digit per category position, and ApplicationOrder is derived from it
    // at construction.
    run_.PayOrder = pay_order;
    run_.CatXInv = cat_x_inv;
    run_.MatchAmt = 0;
    billing_ = std::make_unique<BillingRun>(run_, params_, screen_, nullptr);
    engine_ = std::make_unique<MatterBilling>(*billing_, ledger_);
    return *engine_;
  }
  // The balance is the plain sum of the categories, so a negative category lowers it. For example
  // {1000, -3000, 0, 0, 0, 0} gives a balance of -2000, which is nothing to pay.
  static MatterBilling::OpenBilling Entry(int64_t date, int64_t invoice, CategoryAmounts amounts) {
    MatterBilling::OpenBilling e;
    e.date = date;
    e.invoice = invoice;
    e.amounts = amounts;
    for (int64_t v : amounts) e.balance += v;
    return e;
  }

  RunContext run_;
  RunParameters params_;
  // A screen that never asks to stop, so the allocation tests never see a termination.
  class NoScreen : public RunScreen {
    void SetLabel(const std::string&, const std::string&) override {}
    void Yield() override {}
    bool TerminationRequested() const override { return false; }
    void RequestTermination() override {}
  } screen_;
  GeneralLedger ledger_;
  std::unique_ptr<BillingRun> billing_;
  std::unique_ptr<MatterBilling> engine_;
};

// Position i of the string holds category i's rank. "213456" puts category 1 (rank 1) before
// category 0 (rank 2). With "112233" the first category holding each rank takes it, giving 0, 2
// and 4; the duplicates 1, 3 and 5 follow in category order.
TEST_F(AllocationTest, TheOrderOfTheSystemOptionsAndTheCategoriesItLeavesOut) {
  struct Case {
    std::string ranks;
    std::array<int, 6> order;
  } cases[] = {
      {"123456", {0, 1, 2, 3, 4, 5}},
      {"213456", {1, 0, 2, 3, 4, 5}},
      {"654321", {5, 4, 3, 2, 1, 0}},
      {"1 3   ", {0, 2, 1, 3, 4, 5}},  // 2, 4, 5, 6 missing: the rest in category order
      {"      ", {0, 1, 2, 3, 4, 5}},
      {"112233", {0, 2, 4, 1, 3, 5}},  // a rank given twice counts once
  };
  for (const Case& c : cases) EXPECT_EQ(Engine(c.ranks).ApplicationOrder(), c.order) << "'" << c.ranks << "'";
}

// Allocations are negative because they reduce what the billing owes. In the first case the fee
// takes 8000, the direct cost takes the remaining 2000, and the credit reaches 0.
TEST_F(AllocationTest, OneBillingTakesEachCategoryInTurn) {
  MatterBilling& engine = Engine("123456");
  struct Case {
    int64_t credit, available;
    CategoryAmounts target, allocation;
    int64_t credit_after;
  } cases[] = {
      // 100.00 on fee 80.00 and direct cost 50.00.
      {10000, 13000, {8000, 5000, 0, 0, 0, 0}, {-8000, -2000, 0, 0, 0, 0}, 0},
      // 200.00 on the same billing: all paid, 70.00 left.
      {20000, 13000, {8000, 5000, 0, 0, 0, 0}, {-8000, -5000, 0, 0, 0, 0}, 7000},
      // A negative line leaves less available than the categories hold.
      {20000, 6000, {8000, 0, 0, 0, 0, -2000}, {-6000, 0, 0, 0, 0, 0}, 14000},
      // Nothing available: nothing given, the credit is never increased.
      {10000, -500, {1000, 0, 0, 0, 0, -1500}, {0, 0, 0, 0, 0, 0}, 10000},
      // Amounts past 32 bits.
      {3000000000, 5000000000, {2500000000, 2500000000, 0, 0, 0, 0}, {-2500000000, -500000000, 0, 0, 0, 0}, 0},
  };
  // Each case starts from fresh copies of credit and available, because AllocateCredit changes
  // both in place.
  for (const Case& c : cases) {
    int64_t credit = c.credit, available = c.available;
    CategoryAmounts allocation{};
    // The return value must say whether anything at all was allocated, which the next check
    // compares with a zero allocation.
    const bool allocated = engine.AllocateCredit(credit, available, c.target, allocation, false);
    EXPECT_EQ(allocated, allocation != CategoryAmounts{});
    EXPECT_EQ(allocation, c.allocation) << c.credit;
    EXPECT_EQ(credit, c.credit_after) << c.credit;
  }
}

// An unknown code such as '?' gives no category at all, just as a blank code does.
TEST_F(AllocationTest, RetainerFundsPayOnlyTheCategoriesOfTheirCode) {
  struct Case {
    char code;
    std::array<bool, 6> flags;
  } cases[] = {
      {' ', {false, false, false, false, false, false}}, {'A', {false, false, false, false, true, false}},
      {'B', {false, false, false, true, false, false}},  {'H', {false, true, false, false, false, false}},
      {'P', {true, false, false, false, false, false}},  {'!', {true, true, false, true, true, false}},
      {'$', {true, true, true, true, false, false}},     {'%', {true, true, true, true, true, false}},
      {'?', {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(MatterBilling::RetainerTypeFlagsFor(c.code), c.flags) << c.code;

  MatterBilling& engine = Engine("123456");
  // Code B allows only the fourth category. The fee of 10000 is therefore passed over even though
  // the funds of 50000 could pay it, and only the 1500 is taken.
  engine.TEST_state().RetainerTypeFlags = MatterBilling::RetainerTypeFlagsFor('B');
  int64_t funds = 50000, available = 11500;
  CategoryAmounts allocation{};
  EXPECT_TRUE(engine.AllocateCredit(funds, available, {10000, 0, 0, 1500, 0, 0}, allocation, true));
  EXPECT_EQ(allocation, (CategoryAmounts{0, 0, 0, -1500, 0, 0}));
}

// CatXInv = 1 switches on spreading across billings. The 12000 pays both fees first (5000 + 5000),
// and the 2000 left goes to the older billing's direct cost, since its row comes first.
TEST_F(AllocationTest, APaymentSpreadOverSeveralBillingsByCategory) {
  MatterBilling& engine = Engine("123456", 1);
  auto& table = engine.TEST_state().OpenBillings;
  table = {Entry(440430, 1001, {5000, 5000, 0, 0, 0, 0}), Entry(440531, 1002, {5000, 5000, 0, 0, 0, 0})};
  std::vector<CategoryAmounts> rows;
  std::vector<bool> considered;
  ASSERT_TRUE(engine.DistributeCredit(rows, considered, 12000));
  EXPECT_EQ(rows[0], (CategoryAmounts{-5000, -2000, 0, 0, 0, 0}));
  EXPECT_EQ(rows[1], (CategoryAmounts{-5000, 0, 0, 0, 0, 0}));

  // A billing with nothing available gets nothing.
  table = {Entry(440430, 1001, {1000, -3000, 0, 0, 0, 0}), Entry(440531, 1002, {5000, 0, 0, 0, 0, 0})};
  ASSERT_TRUE(engine.DistributeCredit(rows, considered, 4000));
  EXPECT_EQ(rows[0], CategoryAmounts{});
  EXPECT_EQ(rows[1], (CategoryAmounts{-4000, 0, 0, 0, 0, 0}));
}

// The second skip entry's count is not numeric. It is shown unchanged, and the instruction text is
// built from the numeric count 1200, which asks for at least 1202, as SkippedInstructions(1000,
// 1200) also gives.
TEST_F(AllocationTest, ACountThatIsNotANumberIsShownAsItIs) {
  MatterBilling& engine = Engine("123456");
  run_.HighestLockCount = 1000;
  run_.LockSkipList = {"ABC0001      1                1200", "ABC0001      2             unknown"};
  // The dialog keeps what it was shown and chooses Exit, so no matter is billed again.
  class Keeper : public SkippedDialog {
   public:
    SkippedChoice Show(const std::vector<std::string>& lines, const std::vector<std::string>& text) override {
      shown = lines;
      instructions = text;
      return SkippedChoice::kExit;
    }
    std::vector<std::string> shown, instructions;
  } dialog;
  RerunLockSkipped(*billing_, engine, dialog);
  EXPECT_EQ(dialog.shown, run_.LockSkipList);
  EXPECT_EQ(dialog.instructions[11], "  Client\" to at least 1202 and rerun the Billing Generator for these matters.");
}

// The finance charge is paid first and the retainer next, and whatever is left stays in Remaining.
// With 1000 against a 1500 charge, the charge takes all of it and the retainer gets none.
TEST(SplitCreditTest, FinanceChargeFirstThenRetainer) {
  struct Case {
    int64_t remaining, finance, retainer;
    int64_t to_finance, to_retainer, left;
  } cases[] = {
      {10000, 1500, 0, 1500, 0, 8500},
      {1000, 1500, 5000, 1000, 0, 0},
      {10000, 1500, 5000, 1500, 5000, 3500},
      {10000, 0, 45000, 0, 10000, 0},
  };
  for (const Case& c : cases) {
    int64_t remaining = c.remaining, to_finance = 0, to_retainer = 0;
    MatterBilling::SplitCredit(remaining, to_finance, to_retainer, c.finance, c.retainer);
    EXPECT_EQ(to_finance, c.to_finance);
    EXPECT_EQ(to_retainer, c.to_retainer);
    EXPECT_EQ(remaining, c.left);
  }
}

// Field positions of the records the tests read back.
int64_t Packed(const std::string& record, int position, int length) {
  TCVFileStructure s;
  TFieldInfo* field = s.AddPacDecField("amount", 0, kDisplayNumber, 2, position, length);
  s.SetBuffer(record);
  s.UnpackFields();
  return field->GetAsScaled();
}

// One bill-file billing as BillingOf reads it; amounts are in hundredths.
struct Billing {
  std::string invoice, sequence;
  int64_t fee, direct, indirect, finance, tax, retainer;
};

// A recording window.
class Screen : public RunScreen {
 public:
  void SetLabel(const std::string&, const std::string&) override {}
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void Yield() override {}
  bool TerminationRequested() const override { return terminated; }
  void RequestTermination() override { terminated = true; }
  std::vector<std::string> statuses;
  bool terminated = false;
};

// A parameters view that ignores every label change, so reading run parameters needs no window.
class NoView : public RunParametersView {
 public:
  void SetLabelText(StatusLabel, const std::string&) override {}
  void SetLabelEnabled(StatusLabel, bool) override {}
  void RepaintLabel(StatusLabel) override {}
};

// What a run left behind.
struct Outcome {
  std::string report;
  std::vector<std::string> lock_skips, date_skips;
  bool terminated = false;
  int highest_lock_count = 0;
};

// Billing runs on a fresh copy of the small demo office, started as the
// program starts them.
class BillMatterTest : public test::DemoOfficeTest<BillMatterTest> {
 protected:
  // Automatic retainers are off unless a test writes Y before its run. Each test copies the demo
  // office into its own directory, so the file edits of one test never reach another. The short
  // lock retry keeps waits on a locked record brief.
  void SetUp() override {
    settings_.WriteValue("\\Software\\Halvard\\Corvanta\\Host", "AutoRetainers", "N");
    std::filesystem::copy(office_->data(), data(), std::filesystem::copy_options::recursive);
    RecordSettings().DataDirectory = data();
    RecordSettings().RaiseOnOpenFailure = true;
    RecordSettings().LockRetryMs = 200;
    // Message boxes go to the recorder, which answers each one with the next queued answer.
    platform::SetMessages(&boxes_);
  }
  // Stopping the record engine closes every file the test left open. Restoring the default record
  // settings and messages keeps the next test from inheriting this test's directory and recorder.
  void TearDown() override {
    StopRecordEngine();
    platform::SetMessages(nullptr);
    RecordSettings() = RecordFileSettings();
  }

  std::string data() const { return dir_.File("data"); }

  // The demo run's parameters for the matters `from` to `to` ("ABBO001-1").
  static suite::RunParameters Matters(const std::string& from, const std::string& to) {
    suite::RunParameters p = suite::DemoRunParameters();
    p.range_start = suite::MatterCode(from);
    p.range_end = suite::MatterCode(to);
    return p;
  }

  // Argument slots 0, 1 and 3 carry the written parameter file, the run mode and the supplied
  // invoice number. The hooks open the ledger files and read the run's parameters as part of
  // RunStartup.
  Outcome Run(const suite::RunParameters& p, const std::string& supplied = "", const std::string& mode = "") {
    Outcome out;
    screen_ = Screen();
    CommandLine args;
    args.arg[0] = suite::WriteRunParameters(data(), p);
    args.arg[1] = mode;
    args.arg[3] = supplied;
    RunContext run;
    run.DataDir = data();
    run.ProgramDir = office_->path();
    GeneralLedger ledger;
    RunParameters params;
    NoView view;
    StartupHooks hooks;
    hooks.open_ledger_files = [&ledger](RunContext& r) {
      ledger.OpenGlAccountFile(r.DataDir, r.ProgramDir, r.StationId);
      ledger.ReadGlControl(r.DataDir);
      r.GLInterfaceOn = ledger.GLInterfaceOn();
    };
    hooks.read_run_parameters = [&](RunContext& r) { ReadRunParameters(r.ParamFile, r.DataDir, r.RunId, params, view); };
    RunStartup(run, args, hooks);
    {
      BillingRun billing(run, params, screen_, [this](const ReportSettings& s) {
        return MakeFileReport(dir_.File("report.txt"), s.PageLength);
      });
      MatterBilling engine(billing, ledger);
      // The main run bills with Multi = true: multiple-lock transactions and locks counted.
      billing.BillMatter = [&engine](BillingRun&) { engine.BillMatter(true); };
      // The skip list is copied before the dialog is shown. When no dialog is set the run only
      // notes the list.
      billing.RerunLockSkipped = [&out, &engine, this](BillingRun& b) {
        out.lock_skips = b.run().LockSkipList;
        if (dialog_) RerunLockSkipped(b, engine, *dialog_);
      };
      billing.ReportDateSkipped = [&out, this](BillingRun& b) {
        out.date_skips = b.run().DateSkipList;
        if (dialog_) ReportDateSkipped(b);
      };
      billing.PerformRun();
      out.terminated = screen_.terminated;
      out.highest_lock_count = run.HighestLockCount;
      // A stopped run may never reach the skip hooks, so the lists are taken from the context
      // instead.
      if (out.terminated) {
        out.lock_skips = run.LockSkipList;
        out.date_skips = run.DateSkipList;
      }
    }
    CloseRun(run, "");
    // The record engine is stopped so that the files and the report can be read back directly.
    StopRecordEngine();
    std::ifstream in(dir_.File("report.txt"));
    out.report.assign(std::istreambuf_iterator<char>(in), {});
    return out;
  }

  std::vector<std::string> Records(const std::string& file) { return suite::ReadRecords(data() + "/" + file); }

  // The billing of `matter` ("ABBO001-1") on the demo run's bill date.
  std::optional<Billing> BillingOf(const std::string& matter) {
    const std::string key = suite::MatterCode(matter) + "B440630";
    for (const std::string& r : Records("Bill.cf")) {
      if (r.compare(4, 21, key) != 0) continue;
      return Billing{r.substr(70, 8),        r.substr(78, 8),        Packed(r, 35, 6), Packed(r, 41, 6),
                     Packed(r, 47, 6),       Packed(r, 53, 6),       Packed(r, 59, 6), Packed(r, 65, 6)};
    }
    return std::nullopt;
  }

  // The fee-file transactions of `matter`: date, type, sub-type, invoice.
  struct Fee {
    std::string date;
    char type, subtype;
    std::string invoice, group;
    int64_t amount;
  };
  // Every fee-file record whose 14-character matter code at offset 4 matches: type at 18, date
  // from 19, sub-type at 25, group code from 37, amount at 59 and invoice number from 64.
  std::vector<Fee> FeesOf(const std::string& matter) {
    std::vector<Fee> fees;
    const std::string key = suite::MatterCode(matter);
    for (const std::string& r : Records("Fee.cf")) {
      if (r.compare(4, 14, key) == 0)
        fees.push_back({r.substr(19, 6), r[18], r[25], r.substr(64, 8), r.substr(37, 2), Packed(r, 59, 6)});
    }
    return fees;
  }
  // The transactions of `matter` in the run's dates that carry `invoice`.
  int64_t MarkedAmount(const std::string& matter, const std::string& invoice, char subtype_class) {
    int64_t sum = 0;
    for (const Fee& f : FeesOf(matter)) {
      const char c = f.subtype == 'D' || f.subtype == 'I' ? f.subtype : 'F';
      if (f.invoice == invoice && c == subtype_class) sum += f.amount;
    }
    return sum;
  }

  // Returns eight characters at `offset` from the first record with that marker byte at offset 4,
  // or an empty string when no record has it.
  std::string Header(const std::string& file, size_t offset) {
    for (const std::string& r : Records(file)) {
      if (r[4] == '\x01') return r.substr(offset, 8);
    }
    return "";
  }
  std::string InvoiceHeader() { return Header("Fee.cf", 30); }
  std::string SequenceHeader() { return Header("TrDesc.cf", 13); }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.boxes()) texts.push_back(box.text);
    return texts;
  }

  test::TempDir dir_;
  // The skipped-matters dialog; without one the run only notes the lists.
  SkippedDialog* dialog_ = nullptr;
  platform::RecordingMessages boxes_;
  platform::MemorySettingsStore settings_;
  platform::ScopedSettings use_settings_{&settings_};
  platform::ScopedLocale locale_;
  Screen screen_;
};

// Number formats as the engine writes invoice and sequence numbers, so a value computed with Value
// can be compared with the text in a file.
std::string Number(int64_t n) { return NumberText(static_cast<int32_t>(n)); }
int64_t Value(const std::string& number) { return std::stoll(number); }

// Runs the demo parameters over the whole demo office with automatic retainers off, then checks
// each rule through the matters whose data was set up for it.
TEST_F(BillMatterTest, TheDemoRunBillsEachRuleMatterAsItsRuleSays) {
  const std::string invoice_before = InvoiceHeader();
  const Outcome out = Run(suite::DemoRunParameters());
  EXPECT_FALSE(out.terminated) << ::testing::PrintToString(BoxTexts());

  // Date bounds: the first and last day of the range are billed, the days
  // outside are not.
  std::optional<Billing> abbo = BillingOf("ABBO001-1");
  ASSERT_TRUE(abbo);
  std::map<std::string, bool> billed_on;
  // Maps each fee date to whether its transaction carries ABBO's invoice. The four dates checked
  // are the two range bounds and the days just outside them.
  for (const Fee& f : FeesOf("ABBO001-1")) billed_on[f.date] = f.invoice == abbo->invoice;
  EXPECT_TRUE(billed_on["440101"]);
  EXPECT_TRUE(billed_on["440630"]);
  EXPECT_FALSE(billed_on["431231"]);
  EXPECT_FALSE(billed_on["440701"]);

  // Thresholds and holds: which matters have a billing, and what it holds.
  for (const char* matter : {"ACOS001-1", "AKER001-1", "ALBR001-1", "ALDE001-1", "ANDE001-1", "ANDR001-1",
                             "ARCH001-1", "ARNO001-1"}) {
    EXPECT_FALSE(BillingOf(matter)) << matter;
    for (const Fee& f : FeesOf(matter)) EXPECT_EQ(f.invoice, std::string(8, ' ')) << matter << " " << f.date;
  }
  for (const char* matter : {"ADLE001-1", "AHME001-1"}) EXPECT_TRUE(BillingOf(matter)) << matter;
  std::optional<Billing> ahme = BillingOf("AHME001-1");
  EXPECT_EQ(ahme->fee + ahme->direct + ahme->indirect, 100000) << "600.00 + 400.00 is not below 1000.00";
  // Status V, fees below the threshold: the second pass bills costs only.
  std::optional<Billing> agui = BillingOf("AGUI001-1");
  ASSERT_TRUE(agui);
  EXPECT_EQ(agui->fee, 0);
  EXPECT_GT(agui->direct + agui->indirect, 0);
  // Every fee of AGUI stays unmarked, because the status V pass that billed the costs withdrew the
  // fees.
  for (const Fee& f : FeesOf("AGUI001-1"))
    if (f.type == 'F') {
      EXPECT_EQ(f.invoice, std::string(8, ' '));
    }
  // Fee hold bills the costs, cost hold the fees.
  std::optional<Billing> alva = BillingOf("ALVA001-1"), ames = BillingOf("AMES001-1");
  ASSERT_TRUE(alva && ames);
  EXPECT_EQ(alva->fee, 0);
  EXPECT_GT(alva->direct + alva->indirect, 0);
  EXPECT_GT(ames->fee, 0);
  EXPECT_EQ(ames->direct + ames->indirect, 0);
  // Transactions marked H stay unbilled.
  std::optional<Billing> ashb = BillingOf("ASHB001-1");
  ASSERT_TRUE(ashb);
  int marked = 0;
  // Counts ASHB's transactions carrying its invoice. Two are billed and the rest, marked H, stay
  // unbilled.
  for (const Fee& f : FeesOf("ASHB001-1")) marked += f.invoice == ashb->invoice;
  EXPECT_EQ(marked, 2);

  // Each billing holds exactly what was marked with its invoice number.
  for (const char* matter : {"ABBO001-1", "ADLE001-1", "AMES001-1", "AUST001-1", "BART001-1"}) {
    std::optional<Billing> b = BillingOf(matter);
    ASSERT_TRUE(b) << matter;
    EXPECT_EQ(b->fee, MarkedAmount(matter, b->invoice, 'F')) << matter;
    EXPECT_EQ(b->direct, MarkedAmount(matter, b->invoice, 'D')) << matter;
    EXPECT_EQ(b->indirect, MarkedAmount(matter, b->invoice, 'I')) << matter;
  }

  // Sales tax by code, 6.5 % (8 % for the TX8 terms), rounded at the tenth
  // of a cent.
  struct Tax {
    const char* matter;
    int64_t rate_thousandths;  // percent x 1000
    bool fees, direct, indirect;
  } taxes[] = {
      {"BALD001-1", 6500, false, false, true}, {"BALL001-1", 6500, false, true, false},
      {"BANK001-1", 8000, false, true, true},  {"BARB001-1", 6500, true, false, false},
      {"BARN001-1", 6500, true, false, true},  {"BARR001-1", 6500, true, true, false},
      {"BART001-1", 6500, true, true, true},   {"BAXT001-1", 6500, false, false, false},
  };
  for (const Tax& t : taxes) {
    std::optional<Billing> b = BillingOf(t.matter);
    ASSERT_TRUE(b) << t.matter;
    const int64_t base = (t.fees ? b->fee : 0) + (t.direct ? b->direct : 0) + (t.indirect ? b->indirect : 0);
    // The base is in hundredths and the rate in thousandths of a percent. For 100.00 at 6500:
    // 10000 × 6500 × 10 = 650,000,000, plus 500,000, divided by 1,000,000 gives 650, that is 6.50.
    EXPECT_EQ(b->tax, (base * t.rate_thousandths * 10 + 500000) / 1000000) << t.matter;
  }
  EXPECT_EQ(BillingOf("BANK001-1")->tax, 12000);

  // The lock limit: the matter with 1,050 fees is skipped with its count,
  // and nothing of it is billed.
  ASSERT_EQ(out.lock_skips.size(), 2u) << ::testing::PrintToString(out.lock_skips);
  EXPECT_EQ(out.lock_skips[0], suite::MatterCode("YOUN001-1") + "                1050");
  EXPECT_GE(out.highest_lock_count, 999);
  EXPECT_FALSE(BillingOf("YOUN001-1"));

  // The report: every billing with its client and description (narrative
  // codes expanded), and the totals.
  for (const char* matter : {"ABBO001-1", "BART001-1", "DANI001-1", "DAVI001-10"}) {
    const std::string line_start = std::string("BILL       ") + matter;
    EXPECT_NE(out.report.find(line_start), std::string::npos) << matter;
  }
  EXPECT_NE(out.report.find("Conference with client meeting; +ZZZ stays as typed"), std::string::npos);
  EXPECT_NE(out.report.find("    Billings "), std::string::npos);
  // A billing line starts with its count prefix and then the BILL tag.
  EXPECT_NE(out.report.find("25)   BILL"), std::string::npos);

  // Invoice numbers follow the header; the header holds the last one.
  EXPECT_GT(Value(InvoiceHeader()), Value(invoice_before));

  // The general-ledger record of a billing carries its amounts and numbers;
  // a matter whose second status is D has none.
  std::map<std::string, std::string> ledger;  // matter key -> record
  // Ledger records are keyed by their 14-character matter code, so a later record of the same
  // matter replaces an earlier one in the map.
  for (const std::string& r : Records("Glac97")) ledger[r.substr(4, 14)] = r;
  const std::string bart_key = suite::MatterCode("BART001-1");
  ASSERT_EQ(ledger.count(bart_key), 1u);
  const std::string& gl = ledger[bart_key];
  std::optional<Billing> bart = BillingOf("BART001-1");
  // The record type and bill date follow the key, as in the bill file, and the invoice and
  // sequence numbers sit together from offset 100.
  EXPECT_EQ(gl.substr(18, 7), "B440630");
  EXPECT_EQ(gl.substr(100, 16), bart->invoice + bart->sequence);
  EXPECT_EQ((std::vector<int64_t>{Packed(gl, 65, 6), Packed(gl, 71, 6), Packed(gl, 77, 6), Packed(gl, 89, 6)}),
            (std::vector<int64_t>{bart->fee, bart->direct, bart->indirect, bart->tax}));
  EXPECT_TRUE(BillingOf("DALT001-1"));
  EXPECT_EQ(ledger.count(suite::MatterCode("DALT001-1")), 0u);
}

// Both headers must come back unchanged after a pass that billed nothing, which shows that the
// numbers drawn were returned by the rollback.
TEST_F(BillMatterTest, RolledBackPassesGiveTheirNumbersBack) {
  const std::string invoice_before = InvoiceHeader();
  const std::string sequence_before = SequenceHeader();
  // Fees below the threshold: the number drawn for them is rolled back.
  Outcome out = Run(Matters("ACOS001-1", "ACOS001-1"));
  EXPECT_FALSE(BillingOf("ACOS001-1"));
  EXPECT_EQ(InvoiceHeader(), invoice_before);
  EXPECT_EQ(SequenceHeader(), sequence_before);
  EXPECT_EQ(out.report, "");
  // The last box is the run's closing message, and ACOS's rolled-back pass leaves the report
  // empty.
  EXPECT_EQ(BoxTexts().back().substr(0, 16), "Nothing to bill!");

  // Status V: the first pass draws a number and is rolled back; the costs
  // are billed under the next number, which the header then holds.
  Run(Matters("AGUI001-1", "AGUI001-1"));
  std::optional<Billing> agui = BillingOf("AGUI001-1");
  ASSERT_TRUE(agui);
  // The first pass drew a number and was rolled back, so the cost pass draws the same number
  // again: one past the header read before the run.
  EXPECT_EQ(agui->invoice, Number(Value(invoice_before) + 1));
  EXPECT_EQ(InvoiceHeader(), agui->invoice);
  EXPECT_EQ(agui->sequence, Number(Value(sequence_before) + 1));
  EXPECT_EQ(SequenceHeader(), agui->sequence);
}

// Status V withdraws the fees and leaves the costs, but with types "1" there are no costs. Nothing
// is billed and the fees stay unmarked.
TEST_F(BillMatterTest, StatusVWithoutCostsLeavesTheFeesUnmarked) {
  suite::RunParameters p = Matters("AGUI001-1", "AGUI001-1");
  p.types = "1";  // fees only
  Run(p);
  EXPECT_FALSE(BillingOf("AGUI001-1"));
  for (const Fee& f : FeesOf("AGUI001-1")) EXPECT_EQ(f.invoice, std::string(8, ' ')) << f.date;
}

TEST_F(BillMatterTest, TypesGroupsAndRunModeChooseWhatIsBilled) {
  // Types "2" bills the direct costs alone, so the fee and the indirect costs stay out and their
  // transactions stay unmarked.
  suite::RunParameters direct_only = Matters("BART001-1", "BART001-1");
  direct_only.types = "2";
  Run(direct_only);
  std::optional<Billing> bart = BillingOf("BART001-1");
  ASSERT_TRUE(bart);
  EXPECT_EQ(bart->fee, 0);
  EXPECT_GT(bart->direct, 0);
  EXPECT_EQ(bart->indirect, 0);
  for (const Fee& f : FeesOf("BART001-1"))
    if (f.subtype == 'I') {
      EXPECT_EQ(f.invoice, std::string(8, ' ')) << "an indirect cost is skipped";
    }

  // The filter "A*" passes any group starting with A; a group starting with B fails, and so does a
  // blank group.
  suite::RunParameters group = Matters("AUST001-1", "AUST001-1");
  group.group = "A*";
  Run(group);
  std::optional<Billing> aust = BillingOf("AUST001-1");
  ASSERT_TRUE(aust);
  std::map<std::string, int> billed_by_group;
  for (const Fee& f : FeesOf("AUST001-1")) billed_by_group[f.group] += f.invoice == aust->invoice;
  EXPECT_GT(billed_by_group["AB"], 0);
  EXPECT_GT(billed_by_group["A1"], 0);
  EXPECT_EQ(billed_by_group["BA"], 0);
  EXPECT_EQ(billed_by_group["  "], 0);

  // Run mode "U" holds every matter's fees and costs.
  Run(Matters("ADLE001-1", "ADLE001-1"), "", "U");
  EXPECT_FALSE(BillingOf("ADLE001-1"));
}

// The supplied number is exactly the one the header would hand out next. The later matters
// therefore draw next + 1 and next + 2, with no number given out twice.
TEST_F(BillMatterTest, ASuppliedInvoiceNumberGoesToTheFirstBillingOnly) {
  const int64_t next = Value(InvoiceHeader()) + 1;
  // The number the header would hand out next is supplied: the later
  // matters draw numbers and pass over it.
  Run(Matters("ADLE001-1", "AHME001-1"), std::to_string(next));
  std::optional<Billing> adle = BillingOf("ADLE001-1"), agui = BillingOf("AGUI001-1"),
                         ahme = BillingOf("AHME001-1");
  ASSERT_TRUE(adle && agui && ahme);
  EXPECT_EQ(adle->invoice, Number(next));
  EXPECT_EQ(agui->invoice, Number(next + 1));
  EXPECT_EQ(ahme->invoice, Number(next + 2));
}

// ZYWI already has a billing on the bill date. The run stops with the box naming the existing
// invoice, and the fee file and invoice header must be exactly as before.
TEST_F(BillMatterTest, ASecondBillingOnTheBillDateStopsTheRun) {
  const std::string invoice_before = InvoiceHeader();
  const std::vector<std::string> fees_before = Records("Fee.cf");
  Outcome out = Run(Matters("ZYWI001-1", "ZYWI001-1"));
  EXPECT_TRUE(out.terminated);
  ASSERT_FALSE(boxes_.boxes().empty());
  const std::string& text = boxes_.boxes().back().text;
  EXPECT_EQ(text.substr(0, 40), "This matter already has a billing dated ");
  EXPECT_NE(text.find(".\r\rEither change the billing date for this new billing or unbill invoice #"),
            std::string::npos);
  EXPECT_EQ(Records("Fee.cf"), fees_before) << "nothing of the matter changes";
  EXPECT_EQ(InvoiceHeader(), invoice_before);
  ASSERT_EQ(out.date_skips.size(), 1u);
  // The date-skip entry is the matter key followed by the billing date.
  EXPECT_EQ(out.date_skips[0].substr(0, 20), suite::MatterCode("ZYWI001-1") + "440630");
}

// The variable shrinks the record manager's lock limit to 2 for this run only, so most matters in
// the range cross it.
TEST_F(BillMatterTest, TheLockLimitSkipsAMatterAndTheRunGoesOn) {
  setenv("CV_ENGINE_LOCK_LIMIT", "2", 1);
  Outcome out = Run(Matters("ABBO001-1", "ADLE001-1"));
  unsetenv("CV_ENGINE_LOCK_LIMIT");
  EXPECT_FALSE(out.terminated);
  ASSERT_FALSE(out.lock_skips.empty());
  // Each skipped matter: its key and the count of its billable transactions.
  for (const std::string& entry : out.lock_skips) {
    ASSERT_EQ(entry.size(), 34u) << entry;
    EXPECT_FALSE(BillingOf(entry.substr(0, 7) + "-" + entry.substr(7, 7).substr(entry.substr(7, 7).find_first_not_of(' '))));
    EXPECT_GT(std::stol(entry.substr(14)), 0) << entry;
  }
  EXPECT_EQ(out.lock_skips[0].substr(0, 14), suite::MatterCode("ABBO001-1"));
  // The highest count reached equals the limit set through the variable.
  EXPECT_EQ(out.highest_lock_count, 2);
}

// A second process holds a single lock on ADLE's first fee record, so the gathering meets that
// lock when it reads it.
TEST_F(BillMatterTest, AFeeLockedByAnotherProgramIsWaitedForOrEndsTheRun) {
  test::CvrecProcess other;
  ASSERT_EQ(other.Send("open 1 " + data() + "/Fee.cf").substr(0, 8), "status=0");
  const std::string first_fee = "getge 1 key=1 lock=single \"" + suite::MatterCode("ADLE001-1") + "F\"";
  ASSERT_EQ(other.Send(first_fee).substr(0, 8), "status=0");

  // Declined: the run ends and nothing is billed.
  boxes_.QueueAnswer(Answer::No);
  Outcome out = Run(Matters("ADLE001-1", "ADLE001-1"));
  EXPECT_TRUE(out.terminated);
  std::vector<std::string> texts = BoxTexts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "A record lock was encountered.  Retry?");
  EXPECT_EQ(texts[1], "Error attempting to read transactions from Fee.cf:\r\rA record lock was encountered.");
  EXPECT_NE(texts[2].find("\r\rLast successfully read transaction sequence number is "), std::string::npos);
  EXPECT_FALSE(BillingOf("ADLE001-1"));

  // Retried until the other program lets go: billed.
  boxes_.Clear();
  // The other process is told to sleep and then unlock. Several Yes answers are queued so that
  // each Retry box shown while the lock is held gets one.
  other.Post("sleep 700");
  other.Post("unlock 1 0");
  boxes_.QueueAnswer(Answer::Yes);
  boxes_.QueueAnswer(Answer::Yes);
  boxes_.QueueAnswer(Answer::Yes);
  boxes_.QueueAnswer(Answer::Yes);
  out = Run(Matters("ADLE001-1", "ADLE001-1"));
  // The other process's answer to its unlock command comes after the sleep, and status=0 shows the
  // unlock took place.
  EXPECT_EQ(other.ReadLine().substr(0, 8), "status=0");
  EXPECT_FALSE(out.terminated);
  texts = BoxTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], "A record lock was encountered.  Retry?");
  EXPECT_TRUE(BillingOf("ADLE001-1"));
}

// The sales-tax matter's terms record gets a rate field that is not a number, and the record
// engine is stopped so that the run opens the changed file.
TEST_F(BillMatterTest, ASalesTaxRateThatIsNotANumberBillsNothing) {
  // The terms of the sales-tax matter at 8 % lose their rate.
  OpenRecordFile(50, data() + "/TSC.ck");
  SetKeyNumber(50, 1);
  TDynCharArr terms(static_cast<size_t>(GetRecordLength(50)), '\0');
  bool at_end = false;
  ASSERT_TRUE(ReadByKey(50, "TX82", terms, at_end, kSearchEqual));
  terms.replace(151, 5, "  x  ");
  ASSERT_TRUE(UpdateRecord(50, terms.substr(4), terms));
  CloseRecordFile(50);
  StopRecordEngine();

  // The unreadable rate stops the run with two boxes, the conversion message and the failure box,
  // and rolls the pass back: no billing, and no BANK fee carries an invoice number.
  Outcome out = Run(Matters("BANK001-1", "BANK001-1"));
  EXPECT_TRUE(out.terminated);
  const std::vector<std::string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[0], "Unable to convert Sales Tax Rate: value read from file is: x");
  EXPECT_EQ(texts[1].substr(0, 52), "Unable to compute Sales Tax.\r\rLast successfully read");
  EXPECT_FALSE(BillingOf("BANK001-1"));
  for (const Fee& f : FeesOf("BANK001-1")) EXPECT_EQ(f.invoice.find_first_not_of(' '), std::string::npos) << f.date;
}

// One record of the bill file as the credit tests read it.
struct BillRecord {
  char type;
  std::string date;
  char phb;
  CategoryAmounts amounts;
  std::string invoice, sequence;
};

class CreditsTest : public BillMatterTest {
 protected:
  // The bill-file records of `matter`, in the file's order of insertion.
  std::vector<BillRecord> BillRecordsOf(const std::string& matter) {
    std::vector<BillRecord> out;
    const std::string key = suite::MatterCode(matter);
    for (const std::string& r : Records("Bill.cf")) {
      if (r.compare(4, 14, key) != 0) continue;
      BillRecord b{r[18], r.substr(19, 6), r[31], {}, r.substr(70, 8), r.substr(78, 8)};
      for (int c = 0; c < kAmountCategories; ++c) b.amounts[static_cast<size_t>(c)] = Packed(r, 35 + 6 * c, 6);
      out.push_back(b);
    }
    return out;
  }
  // Filters by record type, and by date when one is given. An empty date keeps every date.
  std::vector<BillRecord> Of(const std::string& matter, char type, const std::string& date = "") {
    std::vector<BillRecord> out;
    for (const BillRecord& b : BillRecordsOf(matter))
      if (b.type == type && (date.empty() || b.date == date)) out.push_back(b);
    return out;
  }
};

// Turns automatic retainers on and runs the demo parameters, so payments, adjustments, finance
// charges and retainer funds are all applied in one run.
TEST_F(CreditsTest, TheDemoRunAppliesCreditsAndBillsChargesAsEachRuleSays) {
  settings_.WriteValue("\\Software\\Halvard\\Corvanta\\Host", "AutoRetainers", "Y");
  const Outcome out = Run(suite::DemoRunParameters());
  EXPECT_FALSE(out.terminated) << ::testing::PrintToString(BoxTexts());

  // Exact-amount matching: the 75.00 payment pays the newer 75.00 billing.
  std::vector<BillRecord> aalt = Of("AALT001-1", 'B');
  // AALT's 75.00 payment goes to the newer billing of the same amount, which is marked P, while
  // the older one stays blank.
  ASSERT_EQ(aalt.size(), 2u);
  EXPECT_EQ(aalt[0].phb, ' ');
  EXPECT_EQ(aalt[1].phb, 'P');
  ASSERT_EQ(Of("AALT001-1", 'P').size(), 1u);
  EXPECT_EQ(Of("AALT001-1", 'P')[0].invoice, aalt[1].invoice);
  // A held billing paid in full is held and paid.
  EXPECT_EQ(Of("ATKI001-1", 'B')[0].phb, 'B');
  // A payment over the categories of one billing, fees first.
  std::vector<BillRecord> blac = Of("BLAC001-1", 'P');
  ASSERT_EQ(blac.size(), 1u);
  // 100,000 hundredths: 80,000 pays the fee first and 20,000 goes to the direct cost, and the
  // billing is not marked paid.
  EXPECT_EQ(blac[0].amounts, (CategoryAmounts{-80000, -20000, 0, 0, 0, 0}));
  EXPECT_EQ(Of("BLAC001-1", 'B')[0].phb, ' ');
  // A payment larger than the open billing pays it; the rest becomes a
  // retainer billing dated the day before the bill date.
  EXPECT_EQ(Of("BLAI001-1", 'B', "440531")[0].phb, 'P');
  std::vector<BillRecord> blai_retainer = Of("BLAI001-1", 'B', "440629");
  ASSERT_EQ(blai_retainer.size(), 1u);
  EXPECT_EQ(blai_retainer[0].amounts[kRetainerAmount], 10000);
  // Spread off: the older billing paid in full, then 20.00 of the newer.
  std::vector<BillRecord> broo = Of("BROO001-1", 'P');
  // With spreading off, the older billing is paid in full (5000 + 5000) before 2000 goes to the
  // newer billing's fee.
  ASSERT_EQ(broo.size(), 2u);
  EXPECT_EQ(broo[0].amounts, (CategoryAmounts{-5000, -5000, 0, 0, 0, 0}));
  EXPECT_EQ(broo[1].amounts, (CategoryAmounts{-2000, 0, 0, 0, 0, 0}));
  // The zero payment is gone.
  for (const BillRecord& b : Of("BOYD001-1", 'P')) EXPECT_NE(b.amounts, CategoryAmounts{}) << b.date;

  // Finance charges: combined into the fee billing, billed on their own,
  // raised to the minimum, none below half a cent or under the credit.
  EXPECT_EQ(Of("BECK001-1", 'B', "440630")[0].amounts[kFinanceChargeAmount], 1500);
  EXPECT_GT(Of("BECK001-1", 'B', "440630")[0].amounts[kFeeAmount], 0);
  EXPECT_EQ(Of("BELL001-1", 'B', "440630")[0].amounts, (CategoryAmounts{0, 0, 0, 3075, 0, 0}));
  EXPECT_EQ(Of("BENS001-1", 'B', "440630")[0].amounts[kFinanceChargeAmount], 2500);
  EXPECT_EQ(Of("BISH001-1", 'B', "440630")[0].amounts[kFinanceChargeAmount], 1200);
  // BERG and BERR get no billing on the bill date at all, per the comment above: one charge below
  // half a cent, the other under the credit.
  EXPECT_TRUE(Of("BERG001-1", 'B', "440630").empty());
  EXPECT_TRUE(Of("BERR001-1", 'B', "440630").empty());
  // The new finance charge paid from an unapplied payment, which keeps the
  // rest; that becomes a retainer billing.
  std::vector<BillRecord> curt = Of("CURT001-1", 'P');
  ASSERT_EQ(curt.size(), 2u);
  EXPECT_EQ(curt[1].amounts, (CategoryAmounts{0, 0, 0, -1500, 0, 0}));
  // The 10000 payment splits as in SplitCredit: 1500 to the new finance charge and 8500 to the
  // retainer. The 8500 then becomes the retainer billing dated the day before the bill date.
  EXPECT_EQ(curt[0].amounts[kRetainerAmount], -8500);
  EXPECT_EQ(Of("CURT001-1", 'B', "440629")[0].amounts[kRetainerAmount], 8500);

  // Retainer funds: transfers with their narrative, finance charges only
  // (code B), none with a blank code, the reserve, the retainer billed up
  // to the minimum, automatic retainer billings stepping back over dates
  // already taken.
  std::vector<BillRecord> cars = Of("CARS001-1", 'R', "440630");
  ASSERT_EQ(cars.size(), 2u);
  // The transfer pays 80,000 of fee and 10,000 of direct cost, and the retainer category carries
  // their negative total, -90,000.
  EXPECT_EQ(cars[0].amounts, (CategoryAmounts{-80000, -10000, 0, 0, 0, -90000}));
  std::map<std::string, std::string> narratives;
  for (const std::string& r : Records("TrDesc.cf")) narratives[r.substr(4, 8)] = r.substr(13, 78);
  EXPECT_EQ(narratives[cars[0].sequence].substr(0, 5), "+RTN ");
  std::vector<BillRecord> chan = Of("CHAN001-1", 'R', "440630");
  ASSERT_EQ(chan.size(), 1u);
  EXPECT_EQ(chan[0].amounts, (CategoryAmounts{0, 0, 0, -1500, 0, -1500}));
  EXPECT_TRUE(Of("CHAS001-1", 'R', "440630").empty());
  std::vector<BillRecord> clar = Of("CLAR001-1", 'R', "440630");
  ASSERT_EQ(clar.size(), 1u);
  EXPECT_EQ(clar[0].amounts[kRetainerAmount], -20000);
  EXPECT_TRUE(Of("CLAR001-1", 'B', "440630").empty()) << "no retainer billed under the reserve";
  EXPECT_EQ(Of("COLE001-1", 'B', "440630")[0].amounts[kRetainerAmount], 45000);
  std::vector<BillRecord> coop = Of("COOP001-1", 'B', "440629");
  ASSERT_EQ(coop.size(), 1u);
  EXPECT_EQ(coop[0].amounts[kRetainerAmount], 15000);
  // Every COOP payment carries the invoice of its automatic retainer billing.
  for (const BillRecord& p : Of("COOP001-1", 'P')) EXPECT_EQ(p.invoice, coop[0].invoice);
  EXPECT_EQ(Of("CROS001-1", 'B', "440627").size(), 1u);

  // Ten credits per matter and run: the eleventh is left for the
  // automatic retainer billing.
  int applied = 0;
  // BOWE has eleven credits. Applications under its retainer billing's invoice are left out of the
  // count, so only those applied to open billings are counted.
  const std::string bowe_retainer = Of("BOWE001-1", 'B', "440629").at(0).invoice;
  for (const BillRecord& p : Of("BOWE001-1", 'P')) applied += p.invoice != bowe_retainer;
  EXPECT_GE(applied, 10);

  // The report's payment lines and the run totals.
  EXPECT_NE(out.report.find("PMT        BLAC001-1       06/14/24 06/14/24"), std::string::npos);
  EXPECT_NE(out.report.find("RET TR     CARS001-1"), std::string::npos);
  EXPECT_NE(out.report.find("    Payments "), std::string::npos);
  EXPECT_NE(out.report.find("    Ret Transfers "), std::string::npos);
}

// Types "4" leaves only the credits and charges. A limit of 3 is crossed while BOWE's credits are
// applied, which brings up the Cancel/Retry box.
TEST_F(CreditsTest, ThePhaseOfCreditsAtTheLockLimitIsSkippedOrRetriedWithoutLocks) {
  suite::RunParameters p = Matters("BOWE001-1", "BOWE001-1");
  p.types = "4";  // no fees or costs: only the credits and finance charges
  setenv("CV_ENGINE_LOCK_LIMIT", "3", 1);
  // Cancel rolls the phase back, so none of BOWE's credits carries an invoice number.
  boxes_.QueueAnswer(Answer::Cancel);
  Run(p);
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_EQ(boxes_.boxes()[0].buttons, platform::MsgButtons::CancelRetry);
  EXPECT_EQ(boxes_.boxes()[0].text.substr(0, 40), "MATTER IDENTIFYING CODE:     BOWE001-1\r\r");
  for (const BillRecord& b : Of("BOWE001-1", 'P'))
    EXPECT_EQ(b.invoice, std::string(8, ' ')) << "cancelled: nothing applied";

  boxes_.Clear();
  // Retry applies the credits again without locks. Ten of the eleven are applied, and no further
  // box appears.
  boxes_.QueueAnswer(Answer::Retry);
  Run(p);
  unsetenv("CV_ENGINE_LOCK_LIMIT");
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  int applied = 0;
  for (const BillRecord& b : Of("BOWE001-1", 'P')) applied += b.invoice != std::string(8, ' ');
  EXPECT_EQ(applied, 10) << "retried in a plain transaction: ten of the eleven credits";
  EXPECT_NE(boxes_.boxes()[0].text.find("RETRY  - Continue to apply cash without locking"), std::string::npos);
}

TEST_F(CreditsTest, AnAdjustmentPrintsNegativeAmountsAndOnlyOneLedgerSideMayPost) {
  // Payments post only their unapplied side: the switch for payments
  // without an invoice on, the six with an invoice off.
  OpenRecordFile(50, data() + "/Gl.ck");
  SetKeyNumber(50, 1);
  TDynCharArr control(static_cast<size_t>(GetRecordLength(50)), '\0');
  bool at_end = false;
  ASSERT_TRUE(ReadByKey(50, "    B", control, at_end, kSearchEqual));
  for (int position : {14, 18, 22, 26, 30, 34}) control[static_cast<size_t>(9 + position - 1)] = ' ';
  control[9 + 38 - 1] = 'Y';
  ASSERT_TRUE(UpdateRecord(50, control.substr(4), control));
  CloseRecordFile(50);
  StopRecordEngine();

  const Outcome out = Run(Matters("BLAC001-1", "BOOT001-1"));
  std::vector<std::string> payment_ledger;
  for (const std::string& r : Records("Glac97"))
    if (r.compare(4, 14, suite::MatterCode("BLAC001-1")) == 0 && r[18] == 'P') payment_ledger.push_back(r);
  // BLAC's payment leaves one ledger record: no invoice number, and the 100,000 applied in its
  // amount field.
  ASSERT_EQ(payment_ledger.size(), 1u) << "only the unapplied side";
  EXPECT_EQ(payment_ledger[0].substr(100, 8), std::string(8, ' '));
  EXPECT_EQ(Packed(payment_ledger[0], 95, 6), 100000) << "the part of the payment applied";

  // The adjustment is applied before the newer payment, and its line shows
  // negative amounts.
  const size_t adj = out.report.find("ADJ        BOOT001-1");
  const size_t pmt = out.report.find("PMT        BOOT001-1");
  ASSERT_NE(adj, std::string::npos);
  ASSERT_NE(pmt, std::string::npos);
  EXPECT_LT(adj, pmt);
  const size_t amounts = out.report.find("total:", adj);
  EXPECT_EQ(out.report.substr(amounts + 6, 13), "       50.00-");
  EXPECT_NE(out.report.find("    Adjustments "), std::string::npos);
}

// A dialog that answers as told and keeps what it showed.
class ScriptedSkippedDialog : public SkippedDialog {
 public:
  explicit ScriptedSkippedDialog(SkippedChoice choice) : choice_(choice) {}
  SkippedChoice Show(const std::vector<std::string>& case_lines,
                     const std::vector<std::string>& instructions) override {
    shown.push_back(case_lines);
    this->instructions = instructions;
    return choice_;
  }
  std::vector<std::vector<std::string>> shown;
  std::vector<std::string> instructions;

 private:
  SkippedChoice choice_;
};

// There are fourteen instruction lines. The limit is filled in as given, and the suggested setting
// is the count plus 2: 1200 gives 1202.
TEST(SkippedInstructionsTest, TheLimitAndTheCountAreFilledIn) {
  const std::vector<std::string> lines = SkippedInstructions(1000, 1200);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[1], "  the number of fees and costs that may be billed on one invoice to 1000.");
  EXPECT_EQ(lines[11], "  Client\" to at least 1202 and rerun the Billing Generator for these matters.");
  EXPECT_EQ(lines[10], "  b)  You may increase the Pervasive/Btrieve setting called \"Record Locks Per");
}

// Under a limit of 2, Exit leaves the skipped matter unbilled. Rerun then bills each matter the
// dialog lists, once each, on the bill date.
TEST_F(CreditsTest, MattersSkippedAtTheLockLimitAreLeftOrBilledAgainAlone) {
  setenv("CV_ENGINE_LOCK_LIMIT", "2", 1);
  ScriptedSkippedDialog exit(SkippedChoice::kExit);
  dialog_ = &exit;
  Outcome out = Run(Matters("ABBO001-1", "ABBO001-1"));
  ASSERT_EQ(exit.shown.size(), 1u);
  ASSERT_FALSE(exit.shown[0].empty());
  const std::string skipped = exit.shown[0][0].substr(0, 14);
  EXPECT_EQ(exit.instructions[1], "  the number of fees and costs that may be billed on one invoice to 2.");
  // The matter text is rebuilt from the 14-character key: each 7-character half is trimmed and
  // joined with a dash.
  EXPECT_TRUE(Of(Trim(skipped.substr(0, 7)) + "-" + Trim(skipped.substr(7)), 'B', "440630").empty())
      << "Exit: left unbilled";

  ScriptedSkippedDialog rerun(SkippedChoice::kRerun);
  dialog_ = &rerun;
  out = Run(Matters("ABBO001-1", "ABBO001-1"));
  unsetenv("CV_ENGINE_LOCK_LIMIT");
  ASSERT_EQ(rerun.shown.size(), 1u);
  for (const std::string& entry : rerun.shown[0]) {
    const std::string matter = Trim(entry.substr(0, 7)) + "-" + Trim(entry.substr(7, 7));
    EXPECT_EQ(Of(matter, 'B', "440630").size(), 1u) << "billed by the rerun: " << matter;
  }
  EXPECT_FALSE(out.terminated);
}

// Here the other process only keeps Fee.cf open. The rerun needs the whole file, its retry box is
// answered No, and the matter stays unbilled while the run goes on.
TEST_F(CreditsTest, NoRerunWhileAnotherProgramHasTheFeeFileOpen) {
  test::CvrecProcess other;
  ASSERT_EQ(other.Send("open 1 " + data() + "/Fee.cf").substr(0, 8), "status=0");
  ScriptedSkippedDialog rerun(SkippedChoice::kRerun);
  dialog_ = &rerun;
  boxes_.QueueAnswer(Answer::No);  // "A file lock was encountered.  Retry?"
  Outcome out = Run(Matters("YOUN001-1", "YOUN001-1"));
  ASSERT_EQ(rerun.shown.size(), 1u);
  const std::vector<std::string> texts = BoxTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind("Unable to obtain a lock on Fee.cf.  Other users may be accessing it.\r\r", 0) == 0;
  })) << ::testing::PrintToString(texts);
  EXPECT_TRUE(Of("YOUN001-1", 'B', "440630").empty());
  EXPECT_FALSE(out.terminated) << "the run goes on to its end";
}

// YUSU already has a billing on the billing date, so the rerun lists it under the report's
// not-billed heading instead of billing it.
TEST_F(CreditsTest, TheNotBilledListComesFromTheRerunAndFromTheCredits) {
  // The rerun meets a billing already dated on the billing date.
  ScriptedSkippedDialog rerun(SkippedChoice::kRerun);
  dialog_ = &rerun;
  Outcome out = Run(Matters("YOUN001-1", "YUSU001-1"));
  ASSERT_EQ(rerun.shown.size(), 1u);
  EXPECT_EQ(rerun.shown[0].size(), 2u);
  EXPECT_EQ(Of("YOUN001-1", 'B', "440630").size(), 1u) << "the first skipped matter is billed";
  const std::string heading =
      "The following matters were NOT billed because a billing for this matter already exists on the billing "
      "date specified:";
  size_t at = out.report.find(heading);
  ASSERT_NE(at, std::string::npos) << out.report;
  EXPECT_NE(out.report.find("     YUSU001-1           06/30/24", at), std::string::npos);

  // A finance charge billed on its own meets the fee billing a first run
  // made on the same date: not billed, no box, the run goes on.
  ScriptedSkippedDialog none(SkippedChoice::kExit);
  dialog_ = &none;
  // A fees-only run first makes BECK's billing. A finance-charge-only run on the same date then
  // finds it, and the charge is listed as not billed, leaving that billing's finance charge at 0.
  suite::RunParameters fees = Matters("BECK001-1", "BECK001-1");
  fees.types = "1";
  Run(fees);
  ASSERT_EQ(Of("BECK001-1", 'B', "440630").size(), 1u);
  suite::RunParameters finance = fees;
  finance.types = "4";
  boxes_.Clear();
  out = Run(finance);
  EXPECT_FALSE(out.terminated) << ::testing::PrintToString(BoxTexts());
  at = out.report.find(heading);
  ASSERT_NE(at, std::string::npos) << out.report;
  EXPECT_NE(out.report.find("     BECK001-1           06/30/24", at), std::string::npos);
  EXPECT_EQ(Of("BECK001-1", 'B', "440630").size(), 1u);
  EXPECT_EQ(Of("BECK001-1", 'B', "440630")[0].amounts[kFinanceChargeAmount], 0);
}

TEST_F(CreditsTest, APaymentSpreadOverSeveralBillingsWhenTheOptionsSaySo) {
  // The system options' switch for spreading payments by category.
  OpenRecordFile(50, data() + "/Sysop.ck");
  TDynCharArr options(static_cast<size_t>(GetRecordLength(50)), '\0');
  bool at_end = false;
  ReadFirst(50, options, at_end);
  ASSERT_FALSE(at_end);
  options[12] = 'Y';
  ASSERT_TRUE(UpdateRecord(50, options.substr(4), options));
  CloseRecordFile(50);
  StopRecordEngine();

  Run(Matters("BROO001-1", "BROO001-1"));
  std::vector<BillRecord> billings = Of("BROO001-1", 'B');
  std::vector<BillRecord> applied = Of("BROO001-1", 'P');
  ASSERT_EQ(billings.size(), 2u);
  ASSERT_EQ(applied.size(), 2u);
  // Fees first on both billings, then 20.00 of the older one's direct cost;
  // the older billing's application comes first, and the payment is gone.
  EXPECT_EQ(applied[0].invoice, billings[0].invoice);
  // Fees are paid first on both billings, 5000 each, and the 2000 left goes to the older billing's
  // direct cost, as in the table-only test.
  EXPECT_EQ(applied[0].amounts, (CategoryAmounts{-5000, -2000, 0, 0, 0, 0}));
  EXPECT_EQ(applied[1].invoice, billings[1].invoice);
  EXPECT_EQ(applied[1].amounts, (CategoryAmounts{-5000, 0, 0, 0, 0, 0}));
  EXPECT_EQ(applied[0].sequence, applied[1].sequence) << "applications of one payment share its sequence number";
}

// Each list entry carries its own billing date and range. The rerun must bill YOUN on its own
// entry's date and not on the date of the list's last matter.
TEST_F(CreditsTest, AListRunsRerunBillsEachSkippedMatterWithItsOwnDates) {
  // The matter with more fees than the lock limit comes first with its own
  // billing date; the list's last matter has another.
  using suite::Day;
  suite::WriteListFile(data(), "RERUN.C",
                       {{"YOUN001-1", Day::FromYmd(2024, 6, 30), Day::FromYmd(2024, 1, 1), Day::FromYmd(2024, 6, 30)},
                        {"ABBO001-1", Day::FromYmd(2024, 6, 28), Day::FromYmd(2024, 1, 1), Day::FromYmd(2024, 6, 28)}});
  suite::RunParameters p = suite::DemoRunParameters();
  // Clearing the range end and naming the list makes the run take its matters from the list file.
  p.range_end.clear();
  p.list_name = "RERUN.C";
  ScriptedSkippedDialog rerun(SkippedChoice::kRerun);
  dialog_ = &rerun;
  Outcome out = Run(p);
  ASSERT_EQ(rerun.shown.size(), 1u) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(Of("ABBO001-1", 'B', "440628").size(), 1u);
  EXPECT_EQ(Of("YOUN001-1", 'B', "440630").size(), 1u) << "billed on its own date, not the last entry's";
  EXPECT_TRUE(Of("YOUN001-1", 'B', "440628").empty());
}

}  // namespace
}  // namespace cv
