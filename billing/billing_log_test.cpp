// The billing log line and the log file in the data directory.
#include "billing/billing_log.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/abort.h"

namespace cv {
namespace {

// Spaces used to build the expected padding of each column.
std::string Sp(size_t n) { return std::string(n, ' '); }

// Every field but the invoices is fixed, and the workstation name already fills its 48 columns, so
// only the invoice column varies.
BillingLogEntry Entry(std::string first, std::string last) {
  BillingLogEntry e;
  e.BillDate = "281231";
  e.StationId = "97";
  e.RunDateText = "12/31/08";
  e.WorkstationName = "Accounting" + Sp(38);
  e.FirstInvoice = std::move(first);
  e.LastInvoice = std::move(last);
  return e;
}

TEST(BillingLogLineTest, ColumnsOfTheLine) {
  struct Case {
    const char* name;
    BillingLogEntry entry;
    std::string line;
  };
  // The 68 characters before the invoice column: 6 + 2 + 10 + 2 + 48, with the 8-character run
  // date padded to 10.
  const std::string head = "281231" "97" "12/31/08  " "97" "Accounting" + Sp(38);
  // Each field here is longer than its column: "970" is cut to "97", the 11-character date to
  // "12/31/2008", and 50 W's to 48.
  BillingLogEntry long_values = Entry("    1001", "");
  long_values.StationId = "970";
  long_values.RunDateText = "12/31/2008 ";
  long_values.WorkstationName = std::string(50, 'W');
  // 8 + 1 + 8 characters fill the 17-character invoice column exactly, leaving no padding.
  BillingLogEntry wide_range = Entry("10000001", "99999999");
  const std::vector<Case> cases = {
      {"invoices drawn", Entry("    1001", "    1012"), head + "1001-1012" + Sp(8)},
      {"one invoice", Entry("    1001", "    1001"), head + "1001-1001" + Sp(8)},
      {"only the first known", Entry("    1001", ""), head + "1001-1001" + Sp(8)},
      {"no invoice", Entry("", ""), head + "-" + Sp(16)},
      {"cut to their columns", long_values,
       "281231" "97" "12/31/2008" "97" + std::string(48, 'W') + "1001-1001" + Sp(8)},
      {"range wider than the column", wide_range, head + "10000001-99999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BillingLogLine(c.entry), c.line);
  }
}

class BillingLogFileTest : public ::testing::Test {
 protected:
  std::string ReadLog() {
    std::ifstream in(dir_.File(kBillingLogName), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  test::TempDir dir_;
};

TEST_F(BillingLogFileTest, AMissingLogIsCreatedAndLaterRunsAreAppended) {
  // The log must be absent so that the first write exercises creating the file.
  ASSERT_FALSE(std::filesystem::exists(dir_.File(kBillingLogName)));
  WriteBillingLog(dir_.path(), Entry("    1001", "    1012"));
  const std::string first = BillingLogLine(Entry("    1001", "    1012")) + "\r\n";
  EXPECT_EQ(ReadLog(), first);

  WriteBillingLog(dir_.path(), Entry("", ""));
  // The second line follows the first, so the earlier content is kept and not overwritten.
  EXPECT_EQ(ReadLog(), first + BillingLogLine(Entry("", "")) + "\r\n");
}

TEST_F(BillingLogFileTest, AnExistingLogKeepsItsLinesWhateverItsLetterCase) {
  {
    // The existing file is in lower case, and the check reads it back by that name, so the write
    // must reach it through ResolvePath whatever the letter case.
    std::ofstream old(dir_.File("qglog.txt"), std::ios::binary);
    old << "earlier line\r\n";
  }
  WriteBillingLog(dir_.path(), Entry("    1001", "    1001"));
  std::ifstream in(dir_.File("qglog.txt"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "earlier line\r\n" +
                            BillingLogLine(Entry("    1001", "    1001")) + "\r\n");
}

TEST_F(BillingLogFileTest, ALogThatCannotBeWrittenRaises) {
  // A folder that does not exist makes the open fail, and the message must carry the joined name
  // with its backslash.
  const std::string missing = dir_.File("no such folder");
  try {
    WriteBillingLog(missing, Entry("    1001", "    1001"));
    // Reached only when WriteBillingLog returns without raising.
    FAIL() << "no failure";
  } catch (const Abort& failure) {
    EXPECT_NE(failure.message().find(missing + "\\QGLog.Txt"), std::string::npos)
        << failure.message();
  }
}

}  // namespace
}  // namespace cv
