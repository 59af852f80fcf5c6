#include "demo_office.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "suite_catalogue.h"
#include "suite_init.h"
#include "suite_store.h"

namespace cv::suite {
namespace {

class CvsuiteDemoOfficeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                      ("cvsuite_demo_" + std::to_string(::getpid())));
    std::filesystem::remove_all(*root_);
  }
  static void TearDownTestSuite() {
    StopStore();
    std::filesystem::remove_all(*root_);
    delete root_;
  }

  // Builds the small office of `seed` in a directory of its own and returns
  // the directory.
  static std::string Build(uint64_t seed, const std::string& name) {
    InitOptions init;
    init.data_dir = (*root_ / name).string();
    init.program_dir = (*root_ / "bin").string();
    DemoOptions options;
    options.seed = seed;
    MakeDataDirectory(init, BuildDemoOffice(options));
    return init.data_dir;
  }

  static std::map<std::string, FileDigest> Digests(const std::string& dir) {
    std::map<std::string, FileDigest> digests;
    for (const SuiteFile& f : SuiteFiles()) {
      if (f.made_by == MadeBy::kInit && f.place == Place::kDataDirectory) {
        digests[f.name] = DigestRecordFile(JoinPath(dir, f.name));
      }
    }
    return digests;
  }

  static std::filesystem::path* root_;
};

std::filesystem::path* CvsuiteDemoOfficeTest::root_ = nullptr;

TEST_F(CvsuiteDemoOfficeTest, SameSeedSameOfficeOtherSeedOtherOffice) {
  const auto first = Digests(Build(7, "a"));
  const auto again = Digests(Build(7, "b"));
  const auto other = Digests(Build(8, "c"));
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_GT(first.at(kFeeFile).records, 3000);  // the lock-limit matters alone
  EXPECT_GT(first.at(kBillFile).records, 100);
}

// Every matter of the rule table is in the case file, and the data that
// makes it show its rule is there.
TEST_F(CvsuiteDemoOfficeTest, SmallOfficeHoldsEveryRuleMatter) {
  const std::string dir = Build(1, "rules");
  std::map<std::string, std::string> cases;  // matter key -> case record
  for (const std::string& r : ReadRecords(JoinPath(dir, kCaseFile))) {
    cases[r.substr(4, 14)] = r;
  }
  std::map<std::string, std::string> by_id;
  for (const RuleMatter& rule : RuleMatters()) {
    SCOPED_TRACE(rule.id);
    ASSERT_TRUE(cases.count(rule.Key())) << rule.Display();
    by_id[rule.id] = cases[rule.Key()];
  }
  // Status, tax and retainer codes of the rule matters (case record
  // positions 118, 119, 112 and 122).
  struct Code {
    const char* id;
    int position;
    char value;
  } codes[] = {
      {"threshold-U-below", 118, 'U'}, {"threshold-V", 118, 'V'},
      {"threshold-T-equal", 118, 'T'}, {"threshold-D", 118, 'D'},
      {"threshold-G", 118, 'G'},       {"hold-fees", 118, 'F'},
      {"hold-costs", 118, 'C'},        {"hold-H", 118, 'H'},
      {"hold-I", 118, 'I'},            {"hold-X", 118, 'X'},
      {"hold-full", 119, 'F'},         {"no-ledger", 119, 'D'},
      {"sales-tax-1", 112, '1'},       {"sales-tax-4", 112, '4'},
      {"sales-tax-round-up", 112, '4'},
      {"sales-tax-7", 112, '7'},       {"retainer-transfer", 122, '%'},
      {"retainer-finance", 122, 'B'},  {"finance-simple", 113, 'Y'},
  };
  for (const Code& c : codes) {
    EXPECT_EQ(by_id.at(c.id)[c.position - 1], c.value) << c.id;
  }

  // The matters sort in table order, the duplicate-date matter last of all.
  std::vector<std::string> keys;
  for (const RuleMatter& rule : RuleMatters()) keys.push_back(rule.Key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(cases.rbegin()->first, RuleMatters().back().Key());
  EXPECT_GT(DemoRunDates().range_end, keys[keys.size() - 2]);
  EXPECT_LT(DemoRunDates().range_end, keys.back());

  // The lock-limit matter has more unbilled fees than the record manager's
  // 1,000 locks; the reserve switch is on for the reserve matter.
  int young = 0;
  const std::string lock_key = by_id.at("lock-limit").substr(4, 14);
  for (const std::string& r : ReadRecords(JoinPath(dir, kFeeFile))) {
    if (r.substr(4, 14) == lock_key && r.substr(64, 8) == std::string(8, ' ')) ++young;
  }
  EXPECT_GT(young, 1000);
  std::set<std::string> reserves;
  for (const std::string& r : ReadRecords(JoinPath(dir, kCaseDescFile))) {
    if (r.substr(18, 2) == "99" && r[20] == 'Y') reserves.insert(r.substr(4, 14));
  }
  EXPECT_EQ(reserves, std::set<std::string>{by_id.at("retainer-reserve").substr(4, 14)});

  // The duplicate-date matters have a billing on the demo billing date.
  std::set<std::string> billed_on_bill_date;
  const std::string bill_date = DemoRunDates().bill_date.FileDate();
  for (const std::string& r : ReadRecords(JoinPath(dir, kBillFile))) {
    if (r[18] == 'B' && r.substr(19, 6) == bill_date) {
      billed_on_bill_date.insert(r.substr(4, 14));
    }
  }
  EXPECT_TRUE(billed_on_bill_date.count(by_id.at("duplicate-date").substr(4, 14)));
  EXPECT_TRUE(billed_on_bill_date.count(by_id.at("lock-limit-duplicate").substr(4, 14)));
}

// The header records continue the numbers the office has used.
TEST_F(CvsuiteDemoOfficeTest, HeaderRecordsHoldTheLastNumbersUsed) {
  const Office office = BuildDemoOffice(DemoOptions{});
  int highest_invoice = 0;
  for (const std::string& r : office.records.at(kBillFile)) {
    const std::string inv = r.substr(70, 8);
    if (inv != std::string(8, ' ')) highest_invoice = std::max(highest_invoice, std::stoi(inv));
  }
  const std::string& header = office.records.at(kFeeFile).front();
  EXPECT_EQ(header.substr(4, 26), std::string(26, '\x01'));
  EXPECT_EQ(std::stoi(header.substr(30, 8)), highest_invoice);
  int highest_sequence = 0;
  for (const std::string& r : office.records.at(kBillFile)) {
    highest_sequence = std::max(highest_sequence, std::stoi(r.substr(78, 8)));
  }
  EXPECT_EQ(std::stoi(office.records.at(kTrDescFile).front().substr(13, 8)),
            highest_sequence);
}

}  // namespace
}  // namespace cv::suite
