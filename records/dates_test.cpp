/*
 * Tests the date conversions between six-character file dates, calendar dates and display texts,
 * then the TDateTime arithmetic they rely on. A file date is three two-character pairs: the year
 * counted from 1980, then the month, then the day. So "150615" is 1995-06-15 and the years run
 * from 1980 to 2079. Each test starts from a month-first locale. The fixture records every message
 * box, so a test can check whether a bad input produced a box, and its kind and text. Passing true
 * as the last argument suppresses the boxes but still returns the same fallback.
 */
#include "records/dates.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "records/date_time.h"

namespace cv {
namespace {

using platform::MsgKind;

// The ending shared by every message text in these tests, placed after two carriage returns.
const std::string kSuffix = "\r\rPlease call Halvard, Inc. for assistance.";

class DatesTest : public ::testing::Test {
 protected:
  // The conversions read the locale each time they are called, so a test can switch formats
  // between calls. The format's first letter sets the order of the parts.
  void UseFormat(const std::string& format, char separator) {
    platform::Locale().short_date_format = format;
    platform::Locale().date_separator = separator;
  }
  // Most expected texts below assume this month-first order with a four-digit year and '/'.
  void SetUp() override { UseFormat("M/d/yyyy", '/'); }

  platform::ScopedLocale locale_;
  // Collects each box a conversion shows; boxes() and LastText() let the tests inspect them, and
  // Clear() empties the list between cases.
  platform::RecordingMessages boxes_;
};

// The pair is the year minus 1980: 1995 gives 15, 2000 gives 20, 2079 gives 99 and 1980 gives 00.
// All four are in range, so no box appears.
TEST_F(DatesTest, DateToFileDateCoversTheHundredYears) {
  struct Case {
    int y, m, d;
    const char* expected;
  } cases[] = {
      {1995, 6, 15, "150615"}, {2000, 1, 1, "200101"},
      {2079, 12, 31, "991231"}, {1980, 1, 1, "000101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToFileDate(false, TDateTime::FromYmd(c.y, c.m, c.d)),
              c.expected);
  }
  EXPECT_TRUE(boxes_.boxes().empty());
}

// 1979 is one year below the range. The result is "010101", the fallback 1981-01-01, and the
// message shows the refused date in the locale format.
TEST_F(DatesTest, DateToFileDateRefusesYearsOutsideTheRange) {
  EXPECT_EQ(DateToFileDate(false, TDateTime::FromYmd(1979, 12, 31)), "010101");
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, MsgKind::Plain);
  EXPECT_EQ(boxes_.LastText(),
            "Invalid date (12/31/1979, cannot convert to CV file format. "
            "Date 01/01/1981 will be used. " + kSuffix);
  // The silent call for 2080 adds no box. The huge day number is refused with a box, so the total
  // becomes two.
  EXPECT_EQ(DateToFileDate(true, TDateTime::FromYmd(2080, 1, 1)), "010101");
  EXPECT_EQ(DateToFileDate(false, TDateTime(1e12)), "010101");
  EXPECT_EQ(boxes_.boxes().size(), 2u);
}

// The long text always has four year digits, even under "dd.MM.yy", and the short text has two.
// For example "250102" is 2005, so the short text is "01/02/05". The month and day pairs are
// copied with their zeros.
TEST_F(DatesTest, DisplayConversionsFollowTheLocaleOrder) {
  struct Case {
    const char* format;
    char separator;
    const char* file_date;
    const char* long_text;
    const char* short_text;
  } cases[] = {
      {"M/d/yyyy", '/', "150615", "06/15/1995", "06/15/95"},
      {"dd.MM.yy", '.', "150615", "15.06.1995", "15.06.95"},
      {"yyyy-MM-dd", '-', "150615", "1995-06-15", "95-06-15"},
      {"M/d/yy", '/', "250102", "01/02/2005", "01/02/05"},
      {"M/d/yy", '/', "991231", "12/31/2079", "12/31/79"},
  };
  for (const Case& c : cases) {
    UseFormat(c.format, c.separator);
    EXPECT_EQ(FileDateToLongDisplay(c.file_date, false), c.long_text);
    EXPECT_EQ(FileDateToShortDisplay(c.file_date, false), c.short_text);
  }
  EXPECT_TRUE(boxes_.boxes().empty());
}

// The display conversions fall back to the text "01/01/81". Each kind of fault has its own
// wording: an all-blank text is a length fault, a non-digit is an integer fault, and a format
// whose first letter is not D, M or Y is a format fault.
TEST_F(DatesTest, DisplayConversionFallbacksAndMessages) {
  const std::string tail = "Date 01/01/1981 will be used. " + kSuffix;
  EXPECT_EQ(FileDateToLongDisplay("      ", false), "01/01/81");
  EXPECT_EQ(boxes_.LastText(),
            "Invalid CV file date length - Must be 6 integers. (      )  "
            "Can't convert to CV display date. " + tail);
  EXPECT_EQ(FileDateToShortDisplay("15X615", false), "01/01/81");
  EXPECT_EQ(boxes_.LastText(),
            "Invalid CV file date - must be 6 integers. (15X615)  "
            "Can't convert to CV display date. " + tail);
  UseFormat("/M/d/yyyy", '/');
  EXPECT_EQ(FileDateToLongDisplay("150615", false), "01/01/81");
  EXPECT_EQ(boxes_.LastText(),
            "Invalid ShortDateFormat. Can't convert CV file date to CV display "
            "date. ShortDateFormat = /M/d/yyyy. CV file date = 150615.  " + tail);
  EXPECT_EQ(boxes_.boxes().size(), 3u);
  for (const auto& box : boxes_.boxes()) EXPECT_EQ(box.kind, MsgKind::Plain);

  // With silence requested, the same three faults return the fallback and show nothing.
  boxes_.Clear();
  EXPECT_EQ(FileDateToLongDisplay("      ", true), "01/01/81");
  EXPECT_EQ(FileDateToShortDisplay("15X615", true), "01/01/81");
  EXPECT_EQ(FileDateToShortDisplay("150615", true), "01/01/81");
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(DatesTest, SignedTextsAreIntegers) {
  // The year pair "-1" is the year 1979 (two digits: 79), "+1" 1981; the
  // other pairs are copied as they are.
  struct Case {
    const char* file_date;
    const char* long_text;
    const char* short_text;
  } cases[] = {
      {"-12345", "23/45/1979", "23/45/79"},
      {"+10615", "06/15/1981", "06/15/81"},
      {"-00101", "01/01/1980", "01/01/80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileDateToLongDisplay(c.file_date, false), c.long_text);
    EXPECT_EQ(FileDateToShortDisplay(c.file_date, false), c.short_text);
  }
  EXPECT_TRUE(boxes_.boxes().empty());
  // Tracing "-12345": the year pair "-1" gives 1979, so the short year is "79", followed by the
  // copied pairs. The "+1" year gives 1981-06-15 as a real date.
  EXPECT_EQ(VellumFileDateToDisplay("-12345", false), "23/45/79");
  EXPECT_EQ(FileDateToDate("+10615", false), TDateTime::FromYmd(1981, 6, 15));
  EXPECT_TRUE(boxes_.boxes().empty());
  // A sign alone, or one inside the text, is no integer.
  for (const char* text : {"1-2345", "--1234", "12345-"}) {
    // Each text is checked against its own box, so earlier boxes are cleared first.
    boxes_.Clear();
    EXPECT_EQ(FileDateToShortDisplay(text, false), "01/01/81") << text;
    EXPECT_EQ(boxes_.LastText(), std::string("Invalid CV file date - must be 6 integers. (") +
                                     text + ")  Can't convert to CV display date. " +
                                     "Date 01/01/1981 will be used. " + kSuffix);
  }
}

TEST_F(DatesTest, PairsComeFromTheUntrimmedText) {
  // Trailing blanks change nothing; a leading blank shifts every pair.
  EXPECT_EQ(FileDateToLongDisplay("150615 ", false), "06/15/1995");
  // The pairs are " 1", "50" and "61". The blank-led " 1" reads as 1, which makes 1981, and the
  // other pairs are copied into the month and day places.
  EXPECT_EQ(FileDateToLongDisplay(" 150615", false), "50/61/1981");
  // Only the first six characters form the pairs, so the trailing blank is ignored.
  EXPECT_EQ(FileDateToDate("150615 ", false), TDateTime::FromYmd(1995, 6, 15));
  EXPECT_TRUE(boxes_.boxes().empty());
  // A month of 50 and a day of 61 make no date, so FileDateToDate falls back and reports the
  // untrimmed text.
  EXPECT_EQ(FileDateToDate(" 150615", false), TDateTime::FromYmd(1981, 1, 1));
  EXPECT_EQ(boxes_.LastText(), "Invalid CV file date   150615Date 01/01/1981 "
                               "will be used. " + kSuffix);
}

// The date-reading messages differ from the display ones. Length, non-digit and inner-blank faults
// each get their own wording. Well-formed integers that name no date, such as month 13 or February
// 30, get a single "Invalid CV file date" wording.
TEST_F(DatesTest, FileDateToDateFallbacksAndMessages) {
  const TDateTime fallback = TDateTime::FromYmd(1981, 1, 1);
  const std::string tail = "Date 01/01/1981 will be used. " + kSuffix;
  struct Case {
    const char* input;
    std::string message;
  } cases[] = {
      {"12345", "Invalid date length - Must be 6 integers. (12345) " + tail},
      {"15X615", "Invalid date - must be 6 integers. (15X615) " + tail},
      {"12 345", "Invalid date - must be 6 integers. (12 345) " + tail},
      // A signed text is an integer: its pairs "-1", "23", "45" make no date.
      {"-12345", "Invalid CV file date  -12345" + tail},
      {"+12345", "Invalid CV file date  +12345" + tail},
      {"151315", "Invalid CV file date  151315" + tail},
      {"150230", "Invalid CV file date  150230" + tail},
  };
  for (const Case& c : cases) {
    boxes_.Clear();
    EXPECT_EQ(FileDateToDate(c.input, false), fallback) << c.input;
    EXPECT_EQ(boxes_.LastText(), c.message);
    boxes_.Clear();
    EXPECT_EQ(FileDateToDate(c.input, true), fallback);
    EXPECT_TRUE(boxes_.boxes().empty());
  }
  // A format beginning with 'x' has no known order, so even a valid file date is refused.
  UseFormat("x/M/d", '/');
  EXPECT_EQ(FileDateToDate("150615", false), fallback);
  EXPECT_EQ(boxes_.LastText(), "Invalid global date format x/M/d" + tail);
}

TEST_F(DatesTest, FileDateToDateWorksInEveryOrder) {
  struct Case {
    const char* format;
    char separator;
  } cases[] = {{"M/d/yyyy", '/'}, {"dd.MM.yyyy", '.'}, {"yyyy-MM-dd", '-'}};
  for (const Case& c : cases) {
    UseFormat(c.format, c.separator);
    EXPECT_EQ(FileDateToDate("150615", false), TDateTime::FromYmd(1995, 6, 15));
    // The fallback is "01/01/1981" read in the format; where the format
    // cannot read it (the second and third) it is the same day all the same.
    EXPECT_EQ(FileDateToDate("junk", true), TDateTime::FromYmd(1981, 1, 1));
  }
  EXPECT_TRUE(boxes_.boxes().empty());
}

// The window is reset to 0 before each call to show that both FileDateToDate and DisplayToFileDate
// set it. Afterwards, two-digit years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s,
// matching the file date range 1980 to 2079.
TEST_F(DatesTest, ParsingConversionsSetTheYearWindow) {
  platform::Locale().two_digit_year_window = 0;
  FileDateToDate("150615", true);
  EXPECT_EQ(StrToDate("1/1/05"), TDateTime::FromYmd(2005, 1, 1));
  EXPECT_EQ(StrToDate("1/1/85"), TDateTime::FromYmd(1985, 1, 1));
  platform::Locale().two_digit_year_window = 0;
  DisplayToFileDate("1/1/90", true);
  EXPECT_EQ(StrToDate("12/31/79"), TDateTime::FromYmd(2079, 12, 31));
  EXPECT_EQ(StrToDate("1/1/80"), TDateTime::FromYmd(1980, 1, 1));
}

// Display texts are trimmed before parsing. A text that fails to parse and a date outside 1980 to
// 2079 get different messages; the second repeats the text as entered.
TEST_F(DatesTest, DisplayToFileDate) {
  EXPECT_EQ(DisplayToFileDate("6/15/95", false), "150615");
  EXPECT_EQ(DisplayToFileDate(" 12/31/2079 ", false), "991231");
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(DisplayToFileDate("junk", false), "010101");
  EXPECT_EQ(boxes_.LastText(),
            "Invalid CV display date - date = junk.  Can't convert to CV file "
            "date. Date 01/01/1981 will be used. " + kSuffix);
  EXPECT_EQ(DisplayToFileDate("1/1/1975", false), "010101");
  EXPECT_EQ(boxes_.LastText(),
            "Invalid date (1/1/1975, cannot convert to CV file format. "
            "Date 01/01/1981 will be used. " + kSuffix);
  boxes_.Clear();
  EXPECT_EQ(DisplayToFileDate("2/30/2001", true), "010101");
  EXPECT_TRUE(boxes_.boxes().empty());
}

// VellumFileDateToDisplay always uses '/' and a two-digit year. It puts the day first only for a
// 'D' format; a year-first format still yields month/day/year. Its boxes are of the Error kind and
// name the fallback as "01/01/81".
TEST_F(DatesTest, BudgetVariantUsesSlashesAndErrorBoxes) {
  UseFormat("dd.MM.yyyy", '.');
  EXPECT_EQ(VellumFileDateToDisplay("150615"), "15/06/95");
  UseFormat("yyyy-MM-dd", '-');
  EXPECT_EQ(VellumFileDateToDisplay("150615"), "06/15/95");
  EXPECT_TRUE(boxes_.boxes().empty());

  EXPECT_EQ(VellumFileDateToDisplay("15X615"), "01/01/81");
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].kind, MsgKind::Error);
  EXPECT_EQ(boxes_.LastText(),
            "Invalid CV file date length - Must be 6 integers. (15X615)  "
            "Can't convert to CV display date. Date 01/01/81 will be used. " +
                kSuffix);
  // An eight-character text gets a wording that names the date format and the text as given.
  EXPECT_EQ(VellumFileDateToDisplay("  150615"), "01/01/81");
  EXPECT_EQ(boxes_.LastText(),
            "Can't convert CV file date to CV display date. DateFormat = "
            "yyyy-MM-dd.  CV file date =   150615. Date 01/01/81 will be "
            "used. " + kSuffix);
  boxes_.Clear();
  EXPECT_EQ(VellumFileDateToDisplay("1506", true), "01/01/81");
  EXPECT_TRUE(boxes_.boxes().empty());
}

// DateToStr and StrToDate follow the locale format and separator. The rejected texts cover an
// empty text, a wrong separator, an impossible day, too many parts, letters and an empty part.
TEST_F(DatesTest, StandardConversions) {
  EXPECT_EQ(DateToStr(TDateTime::FromYmd(2005, 1, 2)), "1/2/2005");
  UseFormat("dd.MM.yy", '.');
  EXPECT_EQ(DateToStr(TDateTime::FromYmd(2005, 1, 2)), "02.01.05");
  EXPECT_EQ(StrToDate("2.1.2005"), TDateTime::FromYmd(2005, 1, 2));
  TDateTime d;
  for (const char* bad : {"", "2/1/2005", "31.2.2005", "1.2.3.4", "a.b.c", "1..2005"}) {
    EXPECT_FALSE(TryStrToDate(bad, &d)) << bad;
  }
  EXPECT_THROW(StrToDate("x"), ConvertError);
  // Day and month alone: the current year.
  EXPECT_EQ(StrToDate("2.1"), TDateTime::FromYmd(TDateTime::Today().Year(), 1, 2));
}

// Day 0 is 1899-12-30, so 1900-01-01 is day 2. AddMonths clamps to the end of the month:
// 2024-01-31 plus one month is 2024-02-29. Across the leap day, 2023-03-01 to 2024-03-01 is 366
// days. DayOfWeek gives 6 for a Friday, which puts Sunday at 1.
TEST(DateTimeTest, DayNumbersAndArithmetic) {
  EXPECT_EQ(TDateTime::FromYmd(1899, 12, 30).value(), 0.0);
  EXPECT_EQ(TDateTime::FromYmd(1900, 1, 1).value(), 2.0);
  EXPECT_EQ(TDateTime::FromYmd(2000, 3, 1).value(), 36586.0);
  TDateTime leap = TDateTime::FromYmd(2024, 2, 28) + 1;
  EXPECT_EQ(leap.Month(), 2);
  EXPECT_EQ(leap.Day(), 29);
  EXPECT_EQ(TDateTime::FromYmd(2024, 1, 31).AddMonths(1),
            TDateTime::FromYmd(2024, 2, 29));
  EXPECT_EQ(TDateTime::FromYmd(2024, 3, 1).DaysSince(TDateTime::FromYmd(2023, 3, 1)), 366);
  TDateTime t = TDateTime::FromYmdHms(2001, 2, 3, 4, 5, 6, 7);
  int h, mi, s, ms;
  t.DecodeTime(&h, &mi, &s, &ms);
  EXPECT_EQ(h * 1000000 + mi * 10000 + s * 100, 4050600);
  EXPECT_EQ(ms, 7);
  EXPECT_EQ(t.DateOnly(), TDateTime::FromYmd(2001, 2, 3));
  EXPECT_EQ(TDateTime::FromYmd(2026, 12, 11).DayOfWeek(), 6);  // a Friday
  EXPECT_THROW(TDateTime::FromYmd(2023, 2, 29), ConvertError);
}

}  // namespace
}  // namespace cv
