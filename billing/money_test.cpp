// Amounts in hundredths and the way the report prints them.
#include "billing/money.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace cv {
namespace {

// The last case's magnitude exceeds INT64_MAX and goes through the unsigned conversion, giving
// "92233720368547758.08-".
TEST(MoneyTest, PrintsTheMagnitudeWithATrailingSign) {
  struct Case {
    int64_t hundredths;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.00 "},
      {5, "0.05 "},
      {-5, "0.05-"},
      {10000, "100.00 "},
      {-8000, "80.00-"},
      {123456789012, "1234567890.12 "},
      {std::numeric_limits<int64_t>::min(), "92233720368547758.08-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hundredths);
    EXPECT_EQ(Money::FromHundredths(c.hundredths).TrailingSignText(), c.text);
  }
}

TEST(MoneyTest, RightJustifiesInAColumnWithoutCutting) {
  EXPECT_EQ(Money::FromHundredths(-2000).TrailingSignText(13), "       20.00-");
  EXPECT_EQ(Money::FromHundredths(0).TrailingSignText(14), "         0.00 ");
  // A width of 5 is shorter than the 14-character text, which is returned uncut.
  EXPECT_EQ(Money::FromHundredths(123456789012).TrailingSignText(5),
            "1234567890.12 ");
}

TEST(MoneyTest, ParsesDecimalTextExactly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t hundredths;
  };
  // "92233720368547758.07" is exactly INT64_MAX in hundredths, and one more hundredth must be
  // refused.
  const Case cases[] = {
      {"12", true, 1200},       {" 12.5 ", true, 1250},
      {"-0.05", true, -5},      {"7.25-", true, -725},
      {"+3.10", true, 310},     {".75", true, 75},
      {"0.1", true, 10},        {"1.005", false, 0},
      {"", false, 0},           {"   ", false, 0},
      {"1,5", false, 0},        {"--1", false, 0},
      {".", false, 0},          {"92233720368547758.07", true, INT64_MAX},
      {"92233720368547758.08", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // m starts at 99 so that a failed parse can be seen to leave it unchanged.
    Money m = Money::FromHundredths(99);
    EXPECT_EQ(Money::Parse(c.text, &m), c.ok);
    EXPECT_EQ(m.hundredths(), c.ok ? c.hundredths : 99);
  }
}

TEST(MoneyTest, AddsAndSubtractsInHundredths) {
  Money total;
  total += Money::FromHundredths(10);
  total += Money::FromHundredths(20);
  EXPECT_EQ(total, Money::FromHundredths(30));
  // FromUnits(1) is 100 hundredths, so 30 - 100 = -70.
  EXPECT_EQ(total - Money::FromUnits(1), Money::FromHundredths(-70));
  EXPECT_TRUE((-total).IsNegative());
  EXPECT_TRUE((total - total).IsZero());
}

}  // namespace
}  // namespace cv
