/*
 * Converts six-digit file dates, two digits each for year, month and day with the year counted
 * from 1980, to and from display text and TDateTime values. On the way in, the pairs are
 * rearranged into the locale's display order with its separator. For a TDateTime that text is then
 * parsed back with TryStrToDate. Bad input is reported in a message box unless `quiet` is set, and
 * the function then returns 1 January 1981 in the form it produces. SetDateWindow makes two-digit
 * display years land in 1980-2079, the range a file date can hold.
 */
#include "records/dates.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "dates_internal.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"

namespace cv {

namespace date_detail {

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Unlike ReadInteger, it allows no blanks; an empty text or a lone sign is not an integer.
bool IsInteger(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Skips leading blanks, takes one optional sign, then accepts only digits, so a trailing blank
// fails. For example " 4" gives 4, "-1" gives -1 and "  " gives nothing.
std::optional<int> ReadInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

std::string Pair(const std::string& s, size_t pos) {
  // Gives up to two characters from `pos`. The result is shorter near the end and empty past it.
  return pos < s.size() ? s.substr(pos, 2) : std::string();
}

// yy counts years from 1980. A three-digit yy + 80 (yy of 20 or more) keeps its last two digits
// after 20; otherwise 19 goes in front. So 44 gives 2024, 5 gives 1985 and -1 gives 1979.
std::string FourDigitYear(int yy) {
  std::string t = std::to_string(yy + 80);
  return t.size() == 3 ? "20" + t.substr(1) : "19" + t;
}

std::string TwoDigitYear(int yy) {
  std::string t = std::to_string(yy + 80);
  return t.size() == 3 ? t.substr(1) : t;
}

char DisplayOrder() {
  const std::string& f = platform::Locale().short_date_format;
  // Only the first character of the format sets the order. An empty format gives none, and
  // ComposeDisplay then returns empty.
  return f.empty() ? '\0'
                   : static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
}

std::string ComposeDisplay(char order, const std::string& day,
                           const std::string& month, const std::string& year,
                           char separator) {
  switch (order) {
    case 'D': return day + separator + month + separator + year;
    case 'M': return month + separator + day + separator + year;
    case 'Y': return year + separator + month + separator + day;
    // Any order other than D, M or Y gives an empty text, which callers report as a bad format.
    default: return "";
  }
}

}  // namespace date_detail

using namespace date_detail;

namespace {

constexpr char kWillUse1981[] = "Date 01/01/1981 will be used. ";
constexpr char kWillUse81[] = "Date 01/01/81 will be used. ";

void Tell(bool quiet, const std::string& text) {
  // Appends the shared help suffix and shows the text through ShowMessage; nothing is shown when
  // quiet.
  if (!quiet) platform::ShowMessage(text + kDateHelpSuffix);
}

std::string FileDateToDisplay(const std::string& s, bool quiet,
                              bool four_digit_year) {
  const std::string fallback = "01/01/81";
  std::string trimmed = Trim(s);
  // The length is checked on the trimmed text, but the pairs are taken from the untrimmed `s`.
  if (trimmed.size() != 6) {
    Tell(quiet, "Invalid CV file date length - Must be 6 integers. (" + s +
                    ")  Can't convert to CV display date. " + kWillUse1981);
    return fallback;
  }
  std::optional<int> yy = ReadInteger(Pair(s, 0));
  if (!IsInteger(trimmed) || !yy) {
    // A signed text ("-12345") is an integer and goes on: its year pair is
    // "-1". A year pair that is no number (blanks before the date) is
    // reported as a text that is not six digits.
    Tell(quiet, "Invalid CV file date - must be 6 integers. (" + s +
                    ")  Can't convert to CV display date. " + kWillUse1981);
    return fallback;
  }
  std::string year = four_digit_year ? FourDigitYear(*yy) : TwoDigitYear(*yy);
  // The day comes from characters 5-6 and the month from characters 3-4 of the file date.
  std::string text = ComposeDisplay(DisplayOrder(), Pair(s, 4), Pair(s, 2),
                                    year, platform::Locale().date_separator);
  if (text.empty()) {
    Tell(quiet,
         "Invalid ShortDateFormat. Can't convert CV file date to CV display "
         "date. ShortDateFormat = " +
             platform::Locale().short_date_format + ". " + "CV file date = " +
             s + ".  " + kWillUse1981);
    return fallback;
  }
  return text;
}

}  // namespace

void SetDateWindow() {
  // With this window ExpandTwoDigitYear's base is 1980, so 81 reads as 1981 and 05 as 2005.
  platform::Locale().two_digit_year_window = TDateTime::Today().Year() - 1980;
}

std::string DateToFileDate(bool quiet, TDateTime date) {
  int y = 0, m = 0, d = 0;
  if (!date.TryDecodeDate(&y, &m, &d)) {
    Tell(quiet, "Invalid date (" + DateToStr(date) +
                    ") cannot convert to CV file format. " + kWillUse1981);
    return "010101";
  }
  // For example day 15 of March 2024 gives 44, 03 and 15, so 440315. The fallback 010101 is the
  // file form of 1 January 1981.
  if (y < 1980 || y > 2079) {
    // Six digits hold only the years 1980-2079.
    Tell(quiet, "Invalid date (" + DateToStr(date) +
                    ", cannot convert to CV file format. " + kWillUse1981);
    return "010101";
  }
  auto two = [](int v) {
    std::string t = std::to_string(v);
    return t.size() == 1 ? "0" + t : t;
  };
  return two(y - 1980) + two(m) + two(d);
}

TDateTime FileDateToDate(const std::string& s, bool quiet) {
  // The fallback is "01/01/1981" read in the process's date format. Where
  // that format cannot read it (a year-first order, a separator other than
  // "/") the fallback is 1 January 1981 all the same, instead of an error
  // the caller would have to deal with.
  TDateTime fallback;
  if (!TryStrToDate("01/01/1981", &fallback)) {
    fallback = TDateTime::FromYmd(1981, 1, 1);
  }
  // Changes the process-wide two-digit year window before any check, even for input that is
  // rejected.
  SetDateWindow();
  std::string trimmed = Trim(s);
  if (trimmed.size() != 6) {
    Tell(quiet, "Invalid date length - Must be 6 integers. (" + s + ") " +
                    kWillUse1981);
    return fallback;
  }
  if (!IsInteger(trimmed)) {
    Tell(quiet,
         "Invalid date - must be 6 integers. (" + s + ") " + kWillUse1981);
    return fallback;
  }
  const std::string invalid = "Invalid CV file date  " + s + kWillUse1981;
  std::optional<int> yy = ReadInteger(Pair(s, 0));
  if (!yy) {
    Tell(quiet, invalid);
    return fallback;
  }
  // The four-digit year keeps TryStrToDate from expanding it. An impossible month or day, such as
  // in 441332, fails that parse and gets the invalid-date message.
  std::string text =
      ComposeDisplay(DisplayOrder(), Pair(s, 4), Pair(s, 2), FourDigitYear(*yy),
                     platform::Locale().date_separator);
  if (text.empty()) {
    Tell(quiet, "Invalid global date format " +
                    platform::Locale().short_date_format + kWillUse1981);
    return fallback;
  }
  TDateTime result;
  if (!TryStrToDate(text, &result)) {
    Tell(quiet, invalid);
    return fallback;
  }
  return result;
}

std::string FileDateToLongDisplay(const std::string& s, bool quiet) {
  return FileDateToDisplay(s, quiet, true);
}

std::string FileDateToShortDisplay(const std::string& s, bool quiet) {
  return FileDateToDisplay(s, quiet, false);
}

std::string DisplayToFileDate(const std::string& t, bool quiet) {
  // Parses in the locale's format with the 1980 window, then converts. A parsed date outside
  // 1980-2079 gets DateToFileDate's own message.
  SetDateWindow();
  TDateTime date;
  if (!TryStrToDate(t, &date)) {
    Tell(quiet, "Invalid CV display date - date = " + t + ".  " +
                    "Can't convert to CV file date. " + kWillUse1981);
    return "010101";
  }
  return DateToFileDate(quiet, date);
}

// Differs from the short display form in several ways: errors go through ShowError, the length and
// digit checks share one message, the separator is always a slash, and any format that is not
// day-first is shown month first.
std::string VellumFileDateToDisplay(const std::string& s, bool quiet) {
  const std::string fallback = "01/01/81";
  auto fail = [&](const std::string& text) {
    if (!quiet) platform::ShowError(text + kDateHelpSuffix);
    return fallback;
  };
  std::string trimmed = Trim(s);
  if (trimmed.size() != 6 || !IsInteger(trimmed)) {
    return fail("Invalid CV file date length - Must be 6 integers. (" + s +
                ")  Can't convert to CV display date. " + kWillUse81);
  }
  std::optional<int> yy = ReadInteger(Pair(s, 0));
  if (!yy) {
    return fail(
        "Can't convert CV file date to CV display date. DateFormat = " +
        platform::Locale().short_date_format + ".  CV file date = " + s +
        ". " + kWillUse81);
  }
  char order = DisplayOrder() == 'D' ? 'D' : 'M';
  return ComposeDisplay(order, Pair(s, 4), Pair(s, 2), TwoDigitYear(*yy), '/');
}

}  // namespace cv
