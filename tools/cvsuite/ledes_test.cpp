// `cvsuite ledes`: the LEDES 1998B file of the invoices a billing run made
// over the small demo office, compared with the records it came from, and
// the checker on a file damaged one line at a time.
#include "ledes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "child_process_for_test.h"
#include "demo_office_for_test.h"
#include "engine_client.h"
#include "record_test_support.h"
#include "records/record_files.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace cv::suite {
namespace {

using ledes::Fault;
using Fields = std::vector<std::string>;

// Tests the LEDES export and checker end to end. The suite builds the demo office once:
// SetUpTestSuite writes settings, then runs `cvsuite params` and quillet to carry out a billing
// run. Each test then either drives `cvsuite ledes` as a shell command and parses what it wrote,
// or calls CheckFile and CleanField directly. Items, Hundredths, Cents and Ymd turn written fields
// and record values into comparable forms, so expectations derived from the bill, fee, description
// and employee records can be matched line by line. The check tests damage a fixed example through
// SetField and expect exactly one fault on a known line. kLawFirmId is the value put in the
// settings file and expected on every line of the run's file.
constexpr char kLawFirmId[] = "12-3456789";

// Every shell command below runs its program by this full path built from
// cvengine::ProgramDirectory().
std::string Program(const std::string& name) { return cvengine::ProgramDirectory() + "/" + name; }

// Reads the whole file in binary mode, so CR LF endings reach the caller as written; an unopened
// file gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  // Stays -1 when the child did not exit normally, for example when a signal ended it.
  int status = -1;
  std::string output;  // standard output and error
};

// Runs `command` through the shell with standard output and error both redirected into the file
// `out`, then reads that file back. The command text may begin with an environment assignment,
// which the error-case test uses. The exit code is taken only when WIFEXITED holds.
Outcome Shell(const std::string& command, const std::string& out) {
  Outcome o;
  const int raw = std::system((command + " > '" + out + "' 2>&1").c_str());
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.output = ReadAll(out);
  return o;
}

// The line items of a file: each line's fields, the two header lines and
// the "[]" endings left out.
std::vector<Fields> Items(const std::string& file) {
  std::vector<Fields> items;
  std::istringstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number <= 2) continue;
    // getline strips only the LF, so each item line must still end in "[]" plus the CR of its CR
    // LF; those three characters are then cut off.
    EXPECT_EQ(line.substr(line.size() - 3), "[]\r") << "line " << number;
    line.resize(line.size() - 3);
    Fields fields;
    std::istringstream parts(line);
    // Splitting on '|' with getline drops an empty last field, so a line ending in a bar gets that
    // field back; 23 bars with nothing after the last one thus still give 24 fields.
    for (std::string f; std::getline(parts, f, '|');) fields.push_back(f);
    if (!line.empty() && line.back() == '|') fields.push_back("");
    EXPECT_EQ(fields.size(), 24u) << line;
    items.push_back(fields);
  }
  return items;
}

// The tests format every expected amount through the same function the export uses.
std::string Cents(int64_t hundredths) { return ledes::Amount(hundredths); }

// "-12.34" -> -1234.
int64_t Hundredths(const std::string& text) {
  // Requires exactly two decimals. The sign is skipped before parsing the whole part and applied
  // at the end: "-12.34" gives 12*100 + 34 = 1234, returned as -1234; "-0.05" gives 0 + 5 = 5,
  // returned as -5, a sign that parsing "-0" would have lost.
  const size_t point = text.find('.');
  EXPECT_EQ(point, text.size() - 3) << text;
  const int64_t magnitude = std::stoll(text.substr(text[0] == '-', point - (text[0] == '-'))) * 100 +
                            std::stoll(text.substr(point + 1));
  return text[0] == '-' ? -magnitude : magnitude;
}

// Converts a bill or fee file date to the YYYYMMDD digits of the LEDES file as year*10000 +
// month*100 + day, which also gives month and day two digits each.
std::string Ymd(const std::string& file_date) {
  Day d;
  EXPECT_TRUE(Day::ParseFileDate(file_date, &d)) << file_date;
  return std::to_string(d.year() * 10000 + d.month() * 100 + d.day());
}

// The demo office after the demo run on 2024-06-30 (the lock-limit matters
// rerun), with the law-firm identifier and one partner in its settings.
class LedesTest : public test::DemoOfficeTest<LedesTest> {
 protected:
  // Runs once for the whole suite: it starts a private session bus, writes the settings and
  // answers files, points the programs at them through environment variables, defines the billing
  // run with `cvsuite params` and carries it out with quillet. Every test reads the office that
  // this run left behind.
  static void SetUpTestSuite() {
    DemoOfficeTest::SetUpTestSuite();
    const std::string dir = office_->path();
    bus_ = new platform::PrivateSessionBus();
    ASSERT_TRUE(bus_->started()) << bus_->error();
    // Backslashes are doubled twice, once for C++ and once for JSON, so each key reads with single
    // backslashes. The partners setting lists MOR, which the run test expects to be classified PT.
    std::ofstream(dir + "/settings.json")
        << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \""
        << office_->data()
        << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"AutoRetainers\": \"Y\", "
           "\"LedesLawFirmId\": \""
        << kLawFirmId << "\", \"LedesPartners\": \"MOR, WBW\" } }\n";
    // Answers file for the run's prompts; CV_MESSAGE_ANSWERS below names it.
    std::ofstream(dir + "/answers") << "rerun\n";
    ::setenv("CV_SETTINGS_FILE", (dir + "/settings.json").c_str(), 1);
    ::setenv("CV_NONINTERACTIVE", "1", 1);
    ::setenv("CV_MESSAGE_LOG", (dir + "/boxes.log").c_str(), 1);
    ::setenv("CV_MESSAGE_ANSWERS", (dir + "/answers").c_str(), 1);
    ::setenv("CV_PROGRAM_DIR", dir.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The params command's report goes to billing.txt; its standard output starts with the run id
    // that quillet is given.
    Outcome params = Shell(Program("cvsuite") + " params " + office_->data() +
                               " --bill-date 2024-06-30 --tran-from 2024-01-01 --tran-to 2024-06-30"
                               " --to YZZZZZZZZZZZZZ --report-file " + dir + "/billing.txt",
                           dir + "/params.out");
    ASSERT_EQ(params.status, 0) << params.output;
    const std::string run_id = params.output.substr(0, params.output.find('\n'));
    Outcome run = Shell(Program("quillet") + " " + run_id, dir + "/quillet.out");
    // On failure the message log is printed with the output, so the prompts the run raised are
    // visible.
    ASSERT_EQ(run.status, 0) << run.output << ReadAll(dir + "/boxes.log");
  }
  static void TearDownTestSuite() {
    // Unsets what the setup set, except QT_QPA_PLATFORM, then deletes the bus before the office is
    // torn down.
    for (const char* name : {"CV_SETTINGS_FILE", "CV_NONINTERACTIVE", "CV_MESSAGE_LOG",
                             "CV_MESSAGE_ANSWERS", "CV_PROGRAM_DIR"}) {
      ::unsetenv(name);
    }
    delete bus_;
    bus_ = nullptr;
    DemoOfficeTest::TearDownTestSuite();
  }
  // After each test the store is stopped; the office and the run's records stay for the rest of
  // the suite.
  void TearDown() override { StopStore(); }

  static std::string data() { return office_->data(); }

  // `cvsuite ledes ARGS`.
  Outcome Ledes(const std::string& args) {
    // The output file lives in the test's own temporary directory. Without -o the tests parse the
    // LEDES file from this captured output.
    return Shell(Program("cvsuite") + " ledes " + args, dir_.File("ledes.out"));
  }

  // The bill file's records of a matter ("CLIENT-SUFFIX") of type `type`.
  static std::vector<std::string> BillRecords(const std::string& matter, char type) {
    // The matter is split at its first '-': "BAKE001-1" gives client "BAKE001" and suffix "1". The
    // type byte is read at TrType's 1-based position, hence the minus one.
    const std::string client = matter.substr(0, matter.find('-'));
    const std::string suffix = matter.substr(matter.find('-') + 1);
    std::vector<std::string> found;
    for (const std::string& r : ReadRecords(JoinPath(data(), kBillFile))) {
      if (Trim(FieldText(r, bill::ClientCode)) == client &&
          Trim(FieldText(r, bill::CaseSuffix)) == suffix && r[bill::TrType.position - 1] == type) {
        found.push_back(r);
      }
    }
    return found;
  }

  // Inline static, so the suite-wide bus needs no definition outside the class.
  static inline platform::PrivateSessionBus* bus_ = nullptr;
  test::TempDir dir_;
};

TEST_F(LedesTest, TheRunsInvoicesMakeAFileTheCheckAccepts) {
  // Every billing the run dated on its billing date.
  std::set<std::string> billed;
  // Collects the invoice number of every type B record that carries an invoice and is dated on the
  // run's billing date as the bill file writes it.
  for (const std::string& r : ReadRecords(JoinPath(data(), kBillFile))) {
    if (r[bill::TrType.position - 1] == 'B' && FieldText(r, bill::TrDate) == "440630" &&
        !Trim(FieldText(r, bill::Invoice)).empty()) {
      billed.insert(Trim(FieldText(r, bill::Invoice)));
    }
  }
  // More than 50 invoices makes sure the run billed across the office before the file is compared.
  ASSERT_GT(billed.size(), 50u);

  const std::string file = dir_.File("run.ledes");
  Outcome out = Ledes(data() + " --bill-date 2024-06-30 -o " + file);
  ASSERT_EQ(out.status, 0) << out.output;
  // rfind at position 0 is a starts-with test on the program's summary message.
  EXPECT_EQ(out.output.rfind("Wrote " + std::to_string(billed.size()) + " invoices", 0), 0u)
      << out.output;

  const std::string text = ReadAll(file);
  // 14 characters: the 12 of "LEDES1998B[]" plus CR LF.
  EXPECT_EQ(text.substr(0, 14), "LEDES1998B[]\r\n");
  std::set<std::string> written;
  for (const Fields& f : Items(text)) {
    written.insert(f[ledes::kInvoiceNumber]);
    EXPECT_EQ(f[ledes::kLawFirmId], kLawFirmId) << "the setting";
    EXPECT_EQ(f[ledes::kInvoiceDate], "20240630");
    if (f[ledes::kTimekeeperId] == "MOR") {
      EXPECT_EQ(f[ledes::kTimekeeperClassification], "PT");
    }
  }
  // The same set both ways: every billing is written, and nothing else is.
  EXPECT_EQ(written, billed);

  const ledes::CheckResult check = ledes::CheckFile(text);
  // gtest evaluates the streamed message only on failure, so faults[0] is read only when a fault
  // exists.
  EXPECT_TRUE(check.faults.empty()) << "line " << check.faults[0].line << ": " << check.faults[0].text;
  EXPECT_EQ(check.invoices, static_cast<int>(billed.size()));
  // The same file goes through the program's --check path, whose summary must report no faults.
  Outcome checked = Ledes("--check " + file);
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_NE(checked.output.find(" line items, 0 faults\n"), std::string::npos) << checked.output;

  // One client's billings only.
  Outcome one = Ledes(data() + " --bill-date 2024-06-30 --client dalt001 --law-firm-id X");
  ASSERT_EQ(one.status, 0) << one.output;
  for (const Fields& f : Items(one.output)) {
    EXPECT_EQ(f[ledes::kClientId], "DALT001");
    EXPECT_EQ(f[ledes::kLawFirmId], "X") << "the option before the setting";
  }
}

// How an invoice is picked from the bill file.
struct InvoiceCase {
  std::string matter;
  // Shown through SCOPED_TRACE, so a failing expectation names its case.
  const char* why;
  // The billing's record (type B) to write; among the matter's records.
  std::function<std::string(const std::vector<std::string>& billings,
                            const std::vector<std::string>& adjustments)>
      pick;
};

// The matter's first billing dated on the run's date; an empty string when there is none, which
// the ASSERT in the test stops on.
std::string OnTheRunsDate(const std::vector<std::string>& billings,
                          const std::vector<std::string>&) {
  for (const std::string& r : billings) {
    if (FieldText(r, bill::TrDate) == "440630") return r;
  }
  return "";
}

TEST_F(LedesTest, AnInvoicesLinesAreItsRecords) {
  const InvoiceCase cases[] = {
      {"BAKE001-1", "fees, a direct and an indirect cost", OnTheRunsDate},
      {"BALD001-1", "sales tax", OnTheRunsDate},
      {"BECK001-1", "a finance charge combined into the fee billing", OnTheRunsDate},
      {"BELL001-1", "a finance charge billed on its own", OnTheRunsDate},
      {"COLE001-1", "a retainer billed", OnTheRunsDate},
      {"BOOT001-1", "an adjustment applied to an older billing",
       [](const std::vector<std::string>& billings, const std::vector<std::string>& adjustments) {
         // Returns the first billing whose invoice field equals one of the adjustment records'
         // invoice fields, both compared untrimmed.
         for (const std::string& a : adjustments) {
           for (const std::string& b : billings) {
             if (FieldText(b, bill::Invoice) == FieldText(a, bill::Invoice)) return b;
           }
         }
         return std::string();
       }},
  };
  // Employee code -> "Last, First".
  std::map<std::string, std::string> names;
  // Keyed by trimmed code; the value is built in the "Last, First" form that TIMEKEEPER_NAME is
  // expected to have.
  for (const std::string& r : ReadRecords(JoinPath(data(), kEmployeeFile))) {
    names[Trim(FieldText(r, employee::Code))] =
        Trim(FieldText(r, employee::LastName)) + ", " + Trim(FieldText(r, employee::FirstName));
  }
  std::map<std::string, std::string> descriptions;
  for (const std::string& r : ReadRecords(JoinPath(data(), kTrDescFile))) {
    descriptions[Trim(FieldText(r, trdesc::SequenceNumber))] = Trim(FieldText(r, trdesc::Description));
  }
  const std::vector<std::string> fees = ReadRecords(JoinPath(data(), kFeeFile));

  for (const InvoiceCase& c : cases) {
    SCOPED_TRACE(c.matter + ": " + c.why);
    // Type A records of the matter; only those carrying the picked billing's invoice count further
    // down.
    const std::vector<std::string> adjustments = BillRecords(c.matter, 'A');
    const std::string billing = c.pick(BillRecords(c.matter, 'B'), adjustments);
    ASSERT_FALSE(billing.empty());
    const std::string invoice = Trim(FieldText(billing, bill::Invoice));

    // One invoice, written to standard output and parsed from there.
    Outcome out = Ledes(data() + " --invoice " + invoice);
    ASSERT_EQ(out.status, 0) << out.output;
    const std::vector<Fields> items = Items(out.output);
    EXPECT_TRUE(ledes::CheckFile(out.output).faults.empty());

    // What the records say: the fees and costs marked with the invoice, as
    // (type, date, timekeeper, name, hours, total, description) ...
    using Item = std::tuple<std::string, std::string, std::string, std::string, std::string,
                            std::string, std::string>;
    std::vector<Item> expected;
    int64_t hours = 0, fee_lines = 0, cost_lines = 0;
    // Each fee-file record marked with the invoice is expected as one line. Records of type F are
    // fees with their timekeeper and name and their hours as units; every other type is an expense
    // with units "1" and no timekeeper. BilHrs is formatted like an amount, so 150 becomes "1.50"
    // hours.
    for (const std::string& r : fees) {
      if (Trim(FieldText(r, fee::Invoice)) != invoice) continue;
      const bool is_fee = r[fee::TrType.position - 1] == 'F';
      const std::string employee = Trim(FieldText(r, fee::BilEmp));
      const int64_t h = FieldPacked(r, fee::BilHrs);
      const std::string sequence = Trim(FieldText(r, fee::Sequence));
      std::string description = descriptions.count(sequence) ? descriptions[sequence] : "";
      // Without a description record, the line's text comes from the transaction's kind.
      if (description.empty()) {
        description = is_fee ? "Professional services"
                             : r[fee::SubType.position - 1] == 'I' ? "Indirect cost" : "Direct cost";
      }
      if (is_fee) hours += h;
      (is_fee ? fee_lines : cost_lines) += FieldPacked(r, fee::BilAmt);
      expected.emplace_back(is_fee ? "F" : "E", Ymd(FieldText(r, fee::TrDate)),
                            is_fee ? employee : "", is_fee ? names[employee] : "",
                            is_fee ? Cents(h) : "1", Cents(FieldPacked(r, fee::BilAmt)), description);
    }
    // ... and the billing's other amounts and the adjustments applied to it
    // as invoice-level adjustments.
    std::vector<std::tuple<std::string, std::string, std::string>> expected_adjustments;
    int64_t total = 0;
    // The invoice total starts as the sum of the billing's first six amounts; entries 3 to 5 map
    // in order to the three kinds below.
    for (int i = 0; i < 6; ++i) total += FieldPacked(billing, bill::kAmounts[i]);
    const std::pair<const char*, const char*> kinds[] = {
        {"IE", "Finance charge"}, {"IE", "Sales tax"}, {"IF", "Retainer"}};
    // What the billing holds beyond its transactions (the demo's billings
    // from before the run carry no transactions).
    const int64_t fee_difference = FieldPacked(billing, bill::Fee) - fee_lines;
    const int64_t cost_difference =
        FieldPacked(billing, bill::DirCst) + FieldPacked(billing, bill::IndCst) - cost_lines;
    if (fee_difference != 0) expected_adjustments.emplace_back("IF", Cents(fee_difference), "Fee adjustment");
    if (cost_difference != 0) expected_adjustments.emplace_back("IE", Cents(cost_difference), "Cost adjustment");
    for (int i = 3; i < 6; ++i) {
      const int64_t amount = FieldPacked(billing, bill::kAmounts[i]);
      if (amount != 0) expected_adjustments.emplace_back(kinds[i - 3].first, Cents(amount), kinds[i - 3].second);
    }
    // Each fee adjustment applied to this billing becomes an IF line described by its ISO date and
    // raises the invoice total, which therefore includes it.
    for (const std::string& a : adjustments) {
      if (FieldText(a, bill::Invoice) != FieldText(billing, bill::Invoice)) continue;
      Day d;
      ASSERT_TRUE(Day::ParseFileDate(FieldText(a, bill::TrDate), &d));
      const int64_t amount = FieldPacked(a, bill::Fee);
      ASSERT_NE(amount, 0) << "the demo's adjustments are of fees";
      expected_adjustments.emplace_back("IF", Cents(amount), "Adjustment of " + d.Iso());
      total += amount;
    }
    // Every case must expect at least one line, or the comparisons below would pass on an empty
    // file.
    ASSERT_FALSE(expected.empty() && expected_adjustments.empty());

    std::vector<Item> written;
    std::vector<std::tuple<std::string, std::string, std::string>> written_adjustments;
    int64_t sum = 0, written_hours = 0;
    int number = 0;
    for (const Fields& f : items) {
      EXPECT_EQ(f[ledes::kInvoiceNumber], invoice);
      EXPECT_EQ(f[ledes::kLawFirmMatterId], c.matter);
      // The matter's first seven characters are the client code, as in "BAKE001-1".
      EXPECT_EQ(f[ledes::kClientId], c.matter.substr(0, 7));
      EXPECT_EQ(f[ledes::kInvoiceDate], Ymd(FieldText(billing, bill::TrDate)));
      EXPECT_EQ(f[ledes::kInvoiceTotal], Cents(total));
      // Line item numbers run 1, 2, 3... in file order within the invoice.
      EXPECT_EQ(f[ledes::kLineItemNumber], std::to_string(++number));
      // YYYYMMDD dates compare correctly as text, so each line's date is checked against the
      // billing period by string comparison.
      EXPECT_LE(f[ledes::kBillingStartDate], f[ledes::kLineItemDate]);
      EXPECT_LE(f[ledes::kLineItemDate], f[ledes::kBillingEndDate]);
      sum += Hundredths(f[ledes::kLineItemTotal]);
      const std::string& type = f[ledes::kType];
      if (type == "F" || type == "E") {
        written.emplace_back(type, f[ledes::kLineItemDate], f[ledes::kTimekeeperId],
                             f[ledes::kTimekeeperName], f[ledes::kUnits], f[ledes::kLineItemTotal],
                             f[ledes::kLineItemDescription]);
        if (type == "F") {
          // Hours x rate, rounded to the cent, + what rounding left.
          const int64_t units = Hundredths(f[ledes::kUnits]);
          const int64_t product = units * Hundredths(f[ledes::kUnitCost]);
          EXPECT_EQ((product + 50) / 100 + Hundredths(f[ledes::kAdjustmentAmount]),
                    Hundredths(f[ledes::kLineItemTotal]));
          written_hours += units;
        }
      } else {
        // An invoice-level line carries its whole amount in the adjustment field as well as in the
        // total.
        EXPECT_EQ(f[ledes::kAdjustmentAmount], f[ledes::kLineItemTotal]);
        written_adjustments.emplace_back(type, f[ledes::kLineItemTotal], f[ledes::kLineItemDescription]);
      }
    }
    // Both sides are sorted, so lines are compared as multisets whatever order the export wrote
    // them in.
    std::sort(expected.begin(), expected.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    std::sort(expected_adjustments.begin(), expected_adjustments.end());
    std::sort(written_adjustments.begin(), written_adjustments.end());
    EXPECT_EQ(written_adjustments, expected_adjustments);
    // The written line totals must add up to the total derived from the records, adjustments
    // included.
    EXPECT_EQ(sum, total) << "INVOICE_TOTAL is the sum of LINE_ITEM_TOTAL";
    EXPECT_EQ(written_hours, hours);
  }
}

TEST_F(LedesTest, ADescriptionWithBarsAndLineBreaksStaysOneField) {
  // A fee of the run whose description is in the transaction description
  // file, given a description that would break the file.
  std::string invoice, sequence;
  // Sequence numbers that have a record in the description file.
  std::set<std::string> described;
  for (const std::string& r : ReadRecords(JoinPath(data(), kTrDescFile))) {
    described.insert(Trim(FieldText(r, trdesc::SequenceNumber)));
  }
  // The first fee that has both a description record and an invoice; its invoice is exported
  // below.
  for (const std::string& r : ReadRecords(JoinPath(data(), kFeeFile))) {
    const std::string s = Trim(FieldText(r, fee::Sequence));
    if (r[fee::TrType.position - 1] == 'F' && described.count(s) &&
        !Trim(FieldText(r, fee::Invoice)).empty()) {
      invoice = Trim(FieldText(r, fee::Invoice));
      sequence = s;
      break;
    }
  }
  ASSERT_FALSE(sequence.empty());

  // The description record is rewritten in place through the record-file functions; the buffer
  // starts as blanks of the file's record length.
  OpenRecordFile(kWorkFile, JoinPath(data(), kTrDescFile), kOpenNormal);
  SetKeyNumber(kWorkFile, 0);
  TDynCharArr buffer(static_cast<size_t>(GetRecordLength(kWorkFile)), ' ');
  bool at_end = false, changed = false;
  for (ReadFirst(kWorkFile, buffer, at_end); !at_end; ReadNext(kWorkFile, buffer, at_end)) {
    std::string record = buffer.substr(0, trdesc::kLength);
    if (Trim(FieldText(record, trdesc::SequenceNumber)) != sequence) continue;
    // The new description holds a bar, CR LF, a tab and "[]", each of which would otherwise split
    // a field or a line; it is padded to the field's size.
    record.replace(trdesc::Description.position - 1, trdesc::Description.size,
                   LeftJustify("Call re: terms | fees\r\nand\tcosts []", trdesc::Description.size));
    changed = UpdateRecord(kWorkFile, record.substr(4), buffer);
    break;
  }
  // The file is closed before the export program reads it.
  CloseRecordFile(kWorkFile);
  ASSERT_TRUE(changed);

  Outcome out = Ledes(data() + " --invoice " + invoice);
  ASSERT_EQ(out.status, 0) << out.output;
  // The cleaned field: bar to slash, the line break and the tab to single blanks, and "[ ]" in
  // place of "[]".
  EXPECT_NE(out.output.find("|Call re: terms / fees and costs [ ]|"), std::string::npos) << out.output;
  EXPECT_TRUE(ledes::CheckFile(out.output).faults.empty());
  // Called only for its expectations on each line's ending and field count.
  Items(out.output);  // every line has its 24 fields and its ending
}

TEST(LedesCleanFieldTest, KeepsTheFileOneLinePerItem) {
  const std::pair<const char*, const char*> cases[] = {
      {"Draft | revise", "Draft / revise"},
      {"two\r\nlines", "two lines"},
      {"tab\there", "tab here"},
      {"  padded   text  ", "padded text"},
      {"ends in []", "ends in [ ]"},
      {"", ""},
  };
  // Covers each replacement CleanField makes, the collapsing of blank runs and trimming, and an
  // empty input.
  for (const auto& [in, out] : cases) EXPECT_EQ(ledes::CleanField(in), out) << in;
}

TEST_F(LedesTest, AnExportThatCannotBeMadeSaysWhy) {
  // An empty settings file has no law-firm identifier, for the case that expects that message.
  const std::string empty_settings = dir_.File("empty.json");
  std::ofstream(empty_settings) << "{}\n";
  // Each case gives the arguments, the exit status and a fragment its output must contain: status
  // 1 for what the data or files cannot give, 2 for arguments that do not go together.
  const struct {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {data() + " --invoice 99999", 1, "No billing has the invoice number 99999."},
      {data() + " --bill-date 2024-07-01", 1, "No billing is dated 2024-07-01."},
      {data() + " --bill-date 2024-06-30 --client NOBODY", 1, "for client NOBODY"},
      {"CV_SETTINGS_FILE=" + empty_settings + " " + Program("cvsuite") + " ledes " + data() +
           " --bill-date 2024-06-30",
       1, "No law-firm identifier: set it with `cvsuite settings set LedesLawFirmId ID`"},
      {data(), 2, "give --invoice N... or --bill-date D"},
      {data() + " --invoice 1214 --bill-date 2024-06-30", 2, "excludes"},
      {"--check x.ledes " + data(), 2, "give it alone"},
      {"--check " + dir_.File("missing.ledes"), 1, "Unable to read"},
  };
  for (const auto& c : cases) {
    // Arguments that begin with CV_ form a complete shell command, run as given so the environment
    // assignment reaches the child; the rest go to `cvsuite ledes`.
    Outcome out = c.args.rfind("CV_", 0) == 0 ? Shell(c.args, dir_.File("ledes.out")) : Ledes(c.args);
    EXPECT_EQ(out.status, c.status) << c.args << "\n" << out.output;
    EXPECT_NE(out.output.find(c.says), std::string::npos) << c.args << "\n" << out.output;
  }
}

// The example of the README: one invoice, two fees, a cost and its sales
// tax.
const char* const kExample[] = {
    "LEDES1998B[]",
    "INVOICE_DATE|INVOICE_NUMBER|CLIENT_ID|LAW_FIRM_MATTER_ID|INVOICE_TOTAL|BILLING_START_DATE|"
    "BILLING_END_DATE|INVOICE_DESCRIPTION|LINE_ITEM_NUMBER|EXP/FEE/INV_ADJ_TYPE|"
    "LINE_ITEM_NUMBER_OF_UNITS|LINE_ITEM_ADJUSTMENT_AMOUNT|LINE_ITEM_TOTAL|LINE_ITEM_DATE|"
    "LINE_ITEM_TASK_CODE|LINE_ITEM_EXPENSE_CODE|LINE_ITEM_ACTIVITY_CODE|TIMEKEEPER_ID|"
    "LINE_ITEM_DESCRIPTION|LAW_FIRM_ID|LINE_ITEM_UNIT_COST|TIMEKEEPER_NAME|"
    "TIMEKEEPER_CLASSIFICATION|CLIENT_MATTER_ID[]",
    "20240630|1234|ACME001|ACME001-1|495.50|20240603|20240630|Supply contract dispute|1|F|1.50|"
    "0.00|375.00|20240603||||MOR|Review supply agreement and notices|12-3456789|250.00|"
    "Richter, Maria|PT|PO-7781[]",
    "20240630|1234|ACME001|ACME001-1|495.50|20240603|20240630|Supply contract dispute|2|F|0.40|"
    "0.00|48.00|20240611||||BMO|Prepare exhibit binder|12-3456789|120.00|Osborne, Brandon|LA|"
    "PO-7781[]",
    "20240630|1234|ACME001|ACME001-1|495.50|20240603|20240630|Supply contract dispute|3|E|1|0.00|"
    "45.00|20240612|||||Courier to opposing counsel|12-3456789|45.00|||PO-7781[]",
    "20240630|1234|ACME001|ACME001-1|495.50|20240603|20240630|Supply contract dispute|4|IE||"
    "27.50|27.50|20240630|||||Sales tax|12-3456789||||PO-7781[]",
};

// Ends every line, the last included, with CR LF as the writer does.
std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Replaces the `field`th field (0-based) of `line` with `value`.
void SetField(std::string& line, int field, const std::string& value) {
  // Moves past `field` bars, so field 0 starts at the line's start. The field ends at the next bar
  // or at the '[' of the ending, so the last field is replaced without touching "[]".
  size_t from = 0;
  for (int i = 0; i < field; ++i) from = line.find('|', from) + 1;
  size_t to = line.find_first_of("|[", from);
  line.replace(from, to - from, value);
}

TEST(LedesCheckTest, TheExampleIsValid) {
  const std::vector<std::string> lines(std::begin(kExample), std::end(kExample));
  // The four item lines are one invoice; the checker counts it and its line items.
  const ledes::CheckResult result = ledes::CheckFile(Text(lines));
  EXPECT_TRUE(result.faults.empty()) << result.faults[0].line << ": " << result.faults[0].text;
  EXPECT_EQ(result.invoices, 1);
  EXPECT_EQ(result.line_items, 4);
  // Line feeds alone, and no line break after the last line, are as good.
  std::string unix_text;
  // Lines joined by LF alone, with no break after the last one.
  for (const std::string& l : lines) unix_text += (unix_text.empty() ? "" : "\n") + l;
  EXPECT_TRUE(ledes::CheckFile(unix_text).faults.empty());
}

TEST(LedesCheckTest, EachFaultIsNamedByItsLine) {
  const struct {
    const char* damage;
    std::function<void(std::vector<std::string>&)> apply;
    int line;
    std::string says;
  } cases[] = {
      {"a wrong invoice total",
       [](auto& l) { for (size_t i = 2; i < l.size(); ++i) SetField(l[i], ledes::kInvoiceTotal, "500.00"); },
       3, "invoice 1234: INVOICE_TOTAL 500.00, its line items add up to 495.50"},
      {"a missing field", [](auto& l) { l[3].erase(l[3].rfind('|'), 8); }, 4,
       "23 fields, 24 expected"},
      {"a bad date", [](auto& l) { SetField(l[4], ledes::kLineItemDate, "20240631"); }, 5,
       "LINE_ITEM_DATE \"20240631\" is not a date YYYYMMDD"},
      {"a missing line ending", [](auto& l) { l[5].resize(l[5].size() - 2); }, 6,
       "the line does not end in []"},
      {"a wrong first line", [](auto& l) { l[0] = "LEDES98B[]"; }, 1,
       "the first line is \"LEDES98B[]\", not LEDES1998B[]"},
      {"a misspelt field name", [](auto& l) { SetField(l[1], 12, "LINE_TOTAL"); }, 2,
       "field 13 is named \"LINE_TOTAL\", not LINE_ITEM_TOTAL"},
      {"an amount with a thousands separator",
       [](auto& l) { SetField(l[2], ledes::kUnitCost, "1,250.00"); }, 3,
       "LINE_ITEM_UNIT_COST \"1,250.00\" is not a number with at most four decimals"},
      {"units that do not give the total", [](auto& l) { SetField(l[2], ledes::kUnits, "1.60"); },
       3, "LINE_ITEM_TOTAL 375.00 is not units 1.60 x unit cost 250.00 + adjustment 0.00"},
      {"an unknown type", [](auto& l) { SetField(l[4], ledes::kType, "X"); }, 5,
       "EXP/FEE/INV_ADJ_TYPE \"X\" is not F, E, IF or IE"},
      {"no law-firm id", [](auto& l) { SetField(l[3], ledes::kLawFirmId, ""); }, 4,
       "LAW_FIRM_ID is empty"},
      {"a line item number twice", [](auto& l) { SetField(l[3], ledes::kLineItemNumber, "1"); }, 4,
       "LINE_ITEM_NUMBER 1 is used twice in invoice 1234"},
      {"an invoice date differing within the invoice",
       [](auto& l) { SetField(l[4], ledes::kInvoiceDate, "20240629"); }, 5,
       "INVOICE_DATE \"20240629\" differs from \"20240630\" on line 3, the invoice's first line"},
      {"an empty line", [](auto& l) { l.insert(l.begin() + 3, ""); }, 4, "an empty line"},
      {"a fee without its timekeeper", [](auto& l) { SetField(l[3], ledes::kTimekeeperId, ""); },
       4, "TIMEKEEPER_ID is empty"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines(std::begin(kExample), std::end(kExample));
    c.apply(lines);
    const ledes::CheckResult result = ledes::CheckFile(Text(lines));
    // On failure every fault is listed with its line.
    ASSERT_EQ(result.faults.size(), 1u) << c.damage << ": " << testing::PrintToString([&] {
      std::string all;
      for (const Fault& f : result.faults) all += std::to_string(f.line) + ": " + f.text + "\n";
      return all;
    }());
    EXPECT_EQ(result.faults[0].line, c.line) << c.damage;
    EXPECT_EQ(result.faults[0].text, c.says) << c.damage;
  }
}

TEST(LedesCheckTest, TheProgramPrintsEachFaultWithItsLineAndExitsWithOne) {
  test::TempDir dir;
  std::vector<std::string> lines(std::begin(kExample), std::end(kExample));
  SetField(lines[2], ledes::kLineItemDate, "2024-06-03");
  lines[4].resize(lines[4].size() - 2);
  const std::string file = dir.File("bad.ledes");
  std::ofstream(file, std::ios::binary) << Text(lines);
  Outcome out = Shell(Program("cvsuite") + " ledes --check " + file, dir.File("out"));
  EXPECT_EQ(out.status, 1);
  // Each fault is prefixed with the file path and its line, and a summary line closes the output;
  // the line without its ending still counts among the 4 line items, and the invoice is still
  // counted.
  EXPECT_EQ(out.output, file + ": line 3: LINE_ITEM_DATE \"2024-06-03\" is not a date YYYYMMDD\n" +
                            file + ": line 5: the line does not end in []\n" + file +
                            ": 1 invoice, 4 line items, 2 faults\n");
}

}  // namespace
}  // namespace cv::suite
