// The billing terms read from a demo office's terms file, and the sales tax
// and finance charge computed from them.
#include "billing_terms.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "record_text.h"
#include "suite_catalogue.h"
#include "suite_init.h"
#include "suite_layouts.h"
#include "suite_store.h"

namespace cv {
namespace {

// SetUp opens this file number, so it must match the file LoadBillingTerms reads.
constexpr int kTermsFile = 8;

// Fees 100.00, direct costs 10.00, indirect costs 5.00; the other entries
// hold markers that must survive.
CategoryAmounts Gathered() { return {10'000, 1'000, 500, 11, 7, 13}; }

// The failure raised by computing the sales tax ("" when none).
std::string SalesTaxFailure(int code, const std::string& rate,
                            CategoryAmounts& amounts) {
  // Only Abort is caught, so any other exception escapes and fails the test.
  try {
    ComputeSalesTax(code, rate, '.', amounts);
  } catch (const Abort& e) {
    return e.message();
  }
  return "";
}

// On the gathered amounts each code's base times 65 000 is expected. For code 4 that is 10 000 x
// 65 000 = 650 000 000, while codes 0, 8 and 9 must leave the marker 7 in place.
TEST(SalesTaxTest, EachCodeTaxesItsBase) {
  // 6.5 percent is the factor 65 000 on hundredths.
  struct Case {
    int code;
    int64_t tax;
  } cases[] = {
      {0, 7},
      {1, 500 * 65'000},
      {2, 1'000 * 65'000},
      {3, 1'500 * 65'000},
      {4, 650'000'000},
      {5, 10'500 * 65'000},
      {6, 11'000 * 65'000},
      {7, 11'500 * 65'000},
      {8, 7},
      {9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CategoryAmounts amounts = Gathered();
    // A fresh copy per case keeps one case's tax from affecting the next.
    ComputeSalesTax(c.code, "6.5", '.', amounts);
    CategoryAmounts expected = Gathered();
    expected[kSalesTaxAmount] = c.tax;
    EXPECT_EQ(amounts, expected);
  }
}

// With code 4 on a base of one hundredth, the stored tax equals the rate's factor. This exposes
// the exact text conversion: "6.5" converts even with ',' as the separator, " 0.00005" truncates
// to 0, and "12.34567" drops its last digit.
TEST(SalesTaxTest, RatesConvertExactlyFromTheirText) {
  struct Case {
    std::string rate;
    char separator;
    int64_t factor;
  } cases[] = {
      {"4.22", '.', 42'200}, {"5.49", '.', 54'900}, {"6.22", '.', 62'200},
      {"8.19", '.', 81'900}, {"8", '.', 80'000},    {"6,5", ',', 65'000},
      {"6.5", ',', 65'000},  {" 0.00005", '.', 0},  {"12.34567", '.', 123'456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    CategoryAmounts amounts{1, 0, 0, 0, 0, 0};
    ComputeSalesTax(4, c.rate, c.separator, amounts);
    EXPECT_EQ(amounts[kSalesTaxAmount], c.factor);
  }
  // Direct and indirect costs of 10.00 and 5.00 at 8 percent: 1.20.
  CategoryAmounts costs{0, 1'000, 500, 0, 0, 0};
  ComputeSalesTax(3, "8", '.', costs);
  // A base of 1 500 hundredths times 80 000 is 120 000 000, which rounds to 120 hundredths.
  EXPECT_EQ(costs[kSalesTaxAmount], 120'000'000);
  EXPECT_EQ(RoundSalesTax(costs[kSalesTaxAmount]), 120);
}

// A taxing code with a rate that fails must show exactly one error box and raise "Unable to
// compute Sales Tax.". Codes 0 and 9 return before the rate is read, so even "abc" gives neither a
// box nor a failure.
TEST(SalesTaxTest, ARateThatDoesNotConvertStopsTheMatter) {
  struct Case {
    int code;
    std::string rate;
    std::string box;  // "" when no box and no failure
  } cases[] = {
      {4, "", "Unable to convert Sales Tax Rate: value read from file is: "},
      {1, "6.5%", "Unable to convert Sales Tax Rate: value read from file is: 6.5%"},
      {7, "1.2.3", "Unable to convert Sales Tax Rate: value read from file is: 1.2.3"},
      {0, "", ""},
      {9, "abc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    platform::RecordingMessages boxes;
    CategoryAmounts amounts = Gathered();
    const std::string failure = SalesTaxFailure(c.code, c.rate, amounts);
    // The amounts must match the gathered ones whether or not the call failed.
    EXPECT_EQ(amounts, Gathered());
    EXPECT_EQ(boxes.LastText(), c.box);
    EXPECT_EQ(failure, c.box.empty() ? "" : "Unable to compute Sales Tax.");
    if (!c.box.empty()) {
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_EQ(boxes.boxes()[0].kind, platform::MsgKind::Error);
    }
  }
}

TEST(SalesTaxTest, ATaxBeyondTheRangeStopsTheMatter) {
  platform::RecordingMessages boxes;
  // Fees of INT64_MAX / 10 000 times the factor 65 000 exceed 64 bits, while the base alone still
  // fits.
  CategoryAmounts amounts{INT64_MAX / 10'000, 0, 0, 0, 7, 0};
  CategoryAmounts before = amounts;
  EXPECT_EQ(SalesTaxFailure(4, "6.5", amounts), "Unable to compute Sales Tax.");
  EXPECT_EQ(boxes.LastText(), "Unable to compute Sales Tax.");
  EXPECT_EQ(amounts, before);
}

// The cases straddle the threshold of 10 000 000: 9 999 999 truncates to 9, 10 500 000 rounds to
// 11, and INT64_MIN rounds by its magnitude to -9 223 372 036 855.
TEST(SalesTaxTest, RoundingToHundredths) {
  struct Case {
    int64_t scaled;
    int64_t hundredths;
  } cases[] = {
      {12'567'890, 13},   {12'345'678, 12},   {9'876'540, 9},
      {9'999'999, 9},     {10'000'000, 10},   {10'499'999, 10},
      {10'500'000, 11},   {650'000'000, 650}, {0, 0},
      {-12'567'890, -13}, {-12'345'678, -12}, {-9'999'999, -9},
      {-10'500'000, -11}, {INT64_MIN, -9'223'372'036'855},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundSalesTax(c.scaled), c.hundredths) << c.scaled;
  }
}

// The sentinel -1 checks that a failed conversion leaves *out unchanged. "25,00" fails with '.' as
// the separator because ',' is then neither point nor digit.
TEST(ScaledDecimalTest, OnlyDecimalTextsConvert) {
  struct Case {
    std::string text;
    char separator;
    int scale;
    bool converts;
    int64_t value;
  } cases[] = {
      {"1.5", '.', 4, true, 15'000},
      {" -0.25 ", '.', 4, true, -2'500},
      {"+25", '.', 8, true, 2'500'000'000},
      {"25,00", ',', 8, true, 2'500'000'000},
      {".5", '.', 1, true, 5},
      {"9223372036854775807", '.', 0, true, INT64_MAX},
      {"-9223372036854775808", '.', 0, true, INT64_MIN},
      {"9223372036854775808", '.', 0, false, 0},
      {"922337203685477580.8", '.', 1, false, 0},
      {"25,00", '.', 8, false, 0},
      {"", '.', 4, false, 0},
      {" ", '.', 4, false, 0},
      {".", '.', 4, false, 0},
      {"-", '.', 4, false, 0},
      {"1e2", '.', 4, false, 0},
      {"1 5", '.', 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t value = -1;
    EXPECT_EQ(ScaledDecimal(c.text, c.separator, c.scale, &value), c.converts);
    EXPECT_EQ(value, c.converts ? c.value : -1);
  }
}

TEST(SalesTaxTest, CodeIsTheDigitOfTheMatter) {
  EXPECT_EQ(SalesTaxCodeOf("7"), 7);
  EXPECT_EQ(SalesTaxCodeOf("0"), 0);
  EXPECT_EQ(SalesTaxCodeOf("Y"), 0);
  EXPECT_EQ(SalesTaxCodeOf(" "), 0);
  EXPECT_EQ(SalesTaxCodeOf(""), 0);
}

// Terms as a demo office's standard record loads them for the bill date
// 2024-06-30: 1.5 percent on billings of 2024-05-31 and earlier.
BillingTerms Terms(const std::string& rate, const std::string& minimum = "",
                   bool compound = false) {
  BillingTerms t;
  t.FinanceRate = rate;
  t.FinanceMinimum = minimum;
  // Fixed at "440531", which the demo's standard record gives for the bill date "440630" with 30
  // days. An entry dated "440531" is counted, and one dated "440601" is not.
  t.FinanceAsOfDate = "440531";
  t.CompoundFinance = compound;
  return t;
}

// Only the fee and the finance charge are set; the costs and the sales tax stay 0.
FinanceChargeEntry Open(int status, int32_t date, int64_t fee,
                        int64_t finance_charge = 0) {
  FinanceChargeEntry e;
  e.status = status;
  e.date = date;
  e.fee = fee;
  e.finance_charge = finance_charge;
  return e;
}

// Traced at 1.5 percent (factor 15 000): 10 000 hundredths give 150, status -2 with -4 000 leaves
// 6 000 and gives 90, and a credit of 200 leaves the charge below half a hundredth, so it is 0
// despite the minimum.
TEST(FinanceChargeTest, RateAndMinimumOnTheCountedBillings) {
  FinanceChargeEntry all_categories{1, 440430, 6'000, 2'000, 1'000, 500, 1'000};
  struct Case {
    const char* name;
    BillingTerms terms;
    std::vector<FinanceChargeEntry> entries;
    int64_t credit;
    int64_t charge;
  } cases[] = {
      {"1.5 percent of 100.00", Terms("1.5"), {Open(1, 440531, 10'000)}, 0, 150},
      {"every category but the finance charge", Terms("1.5"), {all_categories}, 0, 150},
      {"compounding adds the finance charge", Terms("1.5", "", true), {all_categories}, 0, 157},
      {"below half a hundredth, minimum or not", Terms("1.5", "25.00"), {Open(1, 440531, 30)}, 0, 0},
      {"0.7 hundredths raised to the minimum", Terms("1.0", "1.00"), {Open(1, 440531, 70)}, 0, 100},
      {"a minimum below the charge", Terms("1.5", "1.00"), {Open(1, 440531, 10'000)}, 0, 150},
      {"the credit is taken off", Terms("1.5"), {Open(1, 440531, 10'000)}, 50, 100},
      {"a credit above the charge", Terms("1.5", "25.00"), {Open(1, 440531, 10'000)}, 200, 0},
      {"status -2 lowers the base", Terms("1.5"), {Open(1, 440531, 10'000), Open(-2, 440430, -4'000)}, 0, 90},
      {"other statuses are not counted", Terms("1.5"), {Open(0, 440531, 10'000), Open(-1, 440531, 10'000), Open(2, 440531, 10'000)}, 0, 150},
      {"one day after the as-of date", Terms("1.5"), {Open(1, 440601, 10'000), Open(1, 440531, 2'000)}, 0, 30},
      {"a blank rate", Terms(""), {Open(1, 440531, 10'000)}, 0, 0},
      {"a rate with the run's separator", Terms("1,5"), {Open(1, 440531, 10'000)}, 0, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case passes ',' as the separator, yet "1.5" still converts because '.' is always
    // accepted.
    EXPECT_EQ(ComputeFinanceCharge(c.terms, c.entries, c.credit, ','), c.charge);
  }
  BillingTerms no_date = Terms("1.5");
  no_date.FinanceAsOfDate = "";
  // A blank as-of date returns 0 even though the entry would be counted.
  EXPECT_EQ(ComputeFinanceCharge(no_date, cases[0].entries, 0, '.'), 0);
}

TEST(FinanceChargeTest, TermsThatDoNotConvertStopTheMatter) {
  struct Case {
    BillingTerms terms;
    std::string failure;
  } cases[] = {
      {Terms("1.5%"), "Unable to convert Finance Charge Rate: value read from file is: 1.5%"},
      {Terms("1.5", "25,00"), "Unable to convert Minimum Finance Charge: value read from file is: 25,00"},
      {Terms("99999"), "Unable to compute the finance charge: the amounts are out of range."},
  };
  // The fee of INT64_MAX / 100 000 000 fits 64 bits and stays within range at 1.5 percent, so the
  // minimum is reached. At "99999" (factor 999 990 000) the product exceeds the range.
  const std::vector<FinanceChargeEntry> entries = {Open(1, 440531, INT64_MAX / 100'000'000)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    try {
      ComputeFinanceCharge(c.terms, entries, 0, '.');
      ADD_FAILURE() << "no failure";
    } catch (const Abort& e) {
      EXPECT_EQ(e.message(), c.failure);
    }
  }
}

// The demo office's terms file, made once for the tests of the fixture.
class TermsFileTest : public ::testing::Test {
 protected:
  // The demo office is built once for every test of the fixture, with two extra records. BAD2
  // carries days that are not a number, and BLK2 carries blank days.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir();
    suite::InitOptions options;
    options.data_dir = dir_->path() + "/data";
    options.program_dir = dir_->path();
    suite::MakeDemoOffice(options, suite::DemoOptions{});
    // Two records the demo office lacks: days that are no number and
    // blank days, with a narrative already marked.
    namespace t = suite::terms;
    auto record = [](const char* key, const char* days) {
      return suite::RecordText(t::kLength)
          .Text(t::Key, key)
          .Text(t::TransferNarrative, "+AB")
          .Text(t::FinanceRate, "2")
          .Text(t::FinanceDays, days)
          .release();
    };
    suite::InsertRecords(suite::JoinPath(options.data_dir, suite::kTermsFile),
                         {record("BAD2", "3X"), record("BLK2", "")});
    suite::StopStore();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Each test starts from default settings that point at the suite's data directory, with file 8
  // open as LoadBillingTerms requires.
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    RecordSettings().DataDirectory = dir_->path() + "/data";
    RecordSettings().RaiseOnOpenFailure = true;
    OpenStandardFile(kTermsFile);
  }
  // Stopping the engine and resetting the settings lets the next SetUp open the file afresh.
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  // Shared by all tests of the fixture and deleted in TearDownTestSuite.
  static test::TempDir* dir_;
  // Per test. It is expected to stay empty, because LoadBillingTerms reports failures without a
  // message.
  platform::RecordingMessages boxes_;
};

test::TempDir* TermsFileTest::dir_ = nullptr;

// A blank AltFmt uses the standard record, and "ZZZ" has no record and falls back to it. For BAD,
// days "3X" leave the as-of date blank. For BLK, blank days read "0", so the as-of date is the
// bill date "440630".
TEST_F(TermsFileTest, TheMattersFormatChoosesTheRecord) {
  struct Case {
    std::string AltFmt;
    std::string FinanceRate, FinanceMinimum, FinanceDays, SalesTaxRate;
    bool CompoundFinance;
    std::string TransferNarrative, FinanceAsOfDate;
  } cases[] = {
      {"   ", "1.5", "", "30", "6.5", false, "", "440531"},
      {"", "1.5", "", "30", "6.5", false, "", "440531"},
      {"CMP", "1.5", "", "30", "6.5", true, "", "440531"},
      {"MIN", "1.0", "25.00", "30", "6.5", false, "", "440531"},
      {"TX8", "1.5", "", "30", "8", false, "", "440531"},
      {"RTN", "1.5", "", "30", "6.5", false, "+RTN", "440531"},
      {"D60", "1.5", "", "60", "6.5", false, "", "440501"},
      {"ZZZ", "1.5", "", "30", "6.5", false, "", "440531"},
      {"BAD", "2", "", "3X", "", false, "+AB", ""},
      {"BLK", "2", "", "0", "", false, "+AB", "440630"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.AltFmt + "'");
    const BillingTerms t = LoadBillingTerms(c.AltFmt, "440630", '.');
    EXPECT_EQ(t.FinanceRate, c.FinanceRate);
    EXPECT_EQ(t.FinanceMinimum, c.FinanceMinimum);
    EXPECT_EQ(t.FinanceDays, c.FinanceDays);
    EXPECT_EQ(t.SalesTaxRate, c.SalesTaxRate);
    EXPECT_EQ(t.CompoundFinance, c.CompoundFinance);
    EXPECT_EQ(t.TransferNarrative, c.TransferNarrative);
    EXPECT_EQ(t.FinanceAsOfDate, c.FinanceAsOfDate);
  }
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(TermsFileTest, RatesTakeTheRunsDecimalSeparator) {
  // With ',' every '.' of the three rates becomes ','.
  const BillingTerms t = LoadBillingTerms("MIN", "440630", ',');
  EXPECT_EQ(t.FinanceRate, "1,0");
  EXPECT_EQ(t.FinanceMinimum, "25,00");
  EXPECT_EQ(t.SalesTaxRate, "6,5");
  // 1 percent of 120.00 is 1.20, raised to the minimum of 25.00.
  const std::vector<FinanceChargeEntry> entries = {Open(1, 440531, 12'000)};
  // 1 percent of 12 000 hundredths is 120 000 000 (1.20), which the minimum of "25,00" raises to 2
  // 500 000 000, giving 2 500 hundredths.
  EXPECT_EQ(ComputeFinanceCharge(t, entries, 0, ','), 2'500);
  CategoryAmounts amounts = Gathered();
  ComputeSalesTax(4, t.SalesTaxRate, ',', amounts);
  EXPECT_EQ(amounts[kSalesTaxAmount], 650'000'000);
}

TEST_F(TermsFileTest, WithoutTheTermsFileTheTermsStayBlank) {
  // With the file closed the read fails inside LoadBillingTerms, which catches the failure and
  // returns blank terms.
  CloseRecordFile(kTermsFile);
  const BillingTerms t = LoadBillingTerms("CMP", "440630", '.');
  EXPECT_EQ(t.FinanceRate, "");
  EXPECT_EQ(t.FinanceAsOfDate, "");
  EXPECT_FALSE(t.CompoundFinance);
  EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace
}  // namespace cv
