/*
 * Stores dates as a floating-point day count, with day 0 on 30 December 1899 and the time of day
 * as the fraction. Year, month and day are converted to and from that count through the Gregorian
 * calendar, which is applied to every year. Text is read and written in the process locale's short
 * date format and separator. Two-digit years are placed by a window counted back from the current
 * year. Each Try function returns false where its counterpart throws ConvertError.
 */
#include "records/date_time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "platform/locale_settings.h"

namespace cv {

namespace {

// 1970-01-01 as a day number.
constexpr int64_t kUnixEpochDay = 25569;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr int64_t kMinDay = -693593;
constexpr int64_t kMaxDay = 2958465;

// Counts days from 1970-01-01 for a Gregorian date. The year is shifted to start in March so the
// leap day falls last. Eras are 400-year blocks of 146097 days, and doy uses the 153 days that
// March-July and August-December each span. Floor division keeps years before 0 in the right era.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverts DaysFromCivil. z counts days since 1970-01-01. The March-based year is recovered first,
// then month and day, and January and February move into the next civil year.
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

int CurrentYear() { return TDateTime::Today().Year(); }

// Trims any byte up to and including the space, so tabs and line ends are removed too.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// 'D', 'M' or 'Y': the first date letter of the short date format.
char FormatOrder(const std::string& format) {
  for (char c : format) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'D' || u == 'M' || u == 'Y') return u;
  }
  return 'M';
}

}  // namespace

bool IsLeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1-12 gives 0, so TryFromYmd rejects any day in it.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TDateTime::TryFromYmd(int year, int month, int day, TDateTime* out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  *out = TDateTime(static_cast<double>(
      DaysFromCivil(year, static_cast<unsigned>(month),
                    static_cast<unsigned>(day)) +
      kUnixEpochDay));
  return true;
}

TDateTime TDateTime::FromYmd(int year, int month, int day) {
  TDateTime d;
  if (!TryFromYmd(year, month, day, &d)) {
    throw ConvertError("Invalid argument to date encode");
  }
  return d;
}

TDateTime TDateTime::FromYmdHms(int year, int month, int day, int hour,
                                int minute, int second, int msec) {
  TDateTime d = FromYmd(year, month, day);
  // The time becomes a fraction of 86400000 ms, so noon is 0.5. For a date before day 0 the
  // fraction is subtracted, which moves the value away from zero so truncation still yields the
  // date.
  double t = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) /
             86400000.0;
  return TDateTime(d.value() >= 0 ? d.value() + t : d.value() - t);
}

bool TDateTime::TryDecodeDate(int* year, int* month, int* day) const {
  if (!std::isfinite(value_)) return false;
  // Truncation, not floor, so -1.5 belongs to day -1. The range check limits the result to years
  // 1-9999.
  double whole = std::trunc(value_);
  if (whole < kMinDay || whole > kMaxDay) return false;
  CivilFromDays(static_cast<int64_t>(whole) - kUnixEpochDay, year, month, day);
  return true;
}

void TDateTime::DecodeDate(int* year, int* month, int* day) const {
  if (!TryDecodeDate(year, month, day)) {
    throw ConvertError("Invalid date value");
  }
}

void TDateTime::DecodeTime(int* hour, int* minute, int* second,
                           int* msec) const {
  // fabs also yields the time for dates before day 0, where the fraction is negative.
  double frac = std::fabs(value_ - std::trunc(value_));
  int64_t ms = std::llround(frac * 86400000.0);
  // Rounding can reach a whole day just before midnight. Clamping keeps the hour at 23 instead of
  // 24.
  if (ms >= 86400000) ms = 86399999;
  *hour = static_cast<int>(ms / 3600000);
  *minute = static_cast<int>(ms / 60000 % 60);
  *second = static_cast<int>(ms / 1000 % 60);
  *msec = static_cast<int>(ms % 1000);
}

int TDateTime::Year() const {
  int y = 0, m = 0, d = 0;
  // Year, Month and Day each decode the full date and throw ConvertError for a value outside the
  // range.
  DecodeDate(&y, &m, &d);
  return y;
}

int TDateTime::Month() const {
  int y = 0, m = 0, d = 0;
  DecodeDate(&y, &m, &d);
  return m;
}

int TDateTime::Day() const {
  int y = 0, m = 0, d = 0;
  DecodeDate(&y, &m, &d);
  return d;
}

int TDateTime::DayOfWeek() const {
  // Day 0 (30 December 1899) was a Saturday.
  int64_t day = static_cast<int64_t>(std::trunc(value_));
  // Adding 6 makes day 0, a Saturday, come out as 7 and day 1 as 1, so Sunday is 1 and Saturday 7.
  // The correction handles C++'s negative remainder.
  int64_t r = (day + 6) % 7;
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

TDateTime TDateTime::DateOnly() const { return TDateTime(std::trunc(value_)); }

int TDateTime::DaysSince(TDateTime other) const {
  // Each value is truncated first, so times of day play no part.
  return static_cast<int>(std::trunc(value_) - std::trunc(other.value_));
}

TDateTime TDateTime::AddMonths(int months) const {
  int y = 0, m = 0, d = 0;
  DecodeDate(&y, &m, &d);
  // Counts months from year 0. The day is cut to the target month's length, so 31 January plus one
  // month gives 28 February in a non-leap year. The time of day is kept.
  int total = y * 12 + (m - 1) + months;
  int ny = total / 12;
  int nm = total % 12 + 1;
  int nd = std::min(d, DaysInMonth(ny, nm));
  TDateTime base = FromYmd(ny, nm, nd);
  double frac = value_ - std::trunc(value_);
  return TDateTime(base.value() + frac);
}

TDateTime TDateTime::Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Milliseconds are taken from the clock itself because std::tm has none.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                now.time_since_epoch()).count() % 1000;
  return FromYmdHms(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(ms));
}

TDateTime TDateTime::Today() { return Now().DateOnly(); }

int ExpandTwoDigitYear(int year) {
  int window = platform::Locale().two_digit_year_window;
  int base = CurrentYear() - (window > 0 ? window : 50);
  // Places a two-digit year in the hundred years that start at base. If base is 1974, then 5 gives
  // 1905, which is below base, so 2005, and 80 gives 1980.
  int result = base - base % 100 + year;
  if (result < base) result += 100;
  return result;
}

bool TryStrToDate(std::string_view text, TDateTime* out) {
  const platform::LocaleSettings& loc = platform::Locale();
  std::string_view s = TrimBlanks(text);
  std::vector<int> values;
  std::vector<int> widths;
  size_t i = 0;
  // Reads one to three groups of one to four digits joined by the locale's date separator. A fifth
  // digit, a fourth group, an empty group or any other character fails.
  while (true) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      if (i - start >= 4) return false;
      v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (i == start) return false;
    values.push_back(v);
    widths.push_back(static_cast<int>(i - start));
    if (i == s.size()) break;
    if (s[i] != loc.date_separator || values.size() == 3) return false;
    ++i;
  }
  if (values.size() < 2) return false;
  char order = FormatOrder(loc.short_date_format);
  int y = 0, m = 0, d = 0;
  int year_width = 4;
  // Two groups take the current year, and day and month are ordered by the format.
  if (values.size() == 2) {
    y = CurrentYear();
    if (order == 'D') {
      d = values[0];
      m = values[1];
    } else {  // M and Y orders both read month, then day
      m = values[0];
      d = values[1];
    }
  } else if (order == 'D') {
    d = values[0], m = values[1], y = values[2], year_width = widths[2];
  } else if (order == 'Y') {
    y = values[0], m = values[1], d = values[2], year_width = widths[0];
  } else {
    m = values[0], d = values[1], y = values[2], year_width = widths[2];
  }
  // A year written with one or two digits, such as 05, is expanded, while 0005 stays year 5.
  if (values.size() == 3 && year_width <= 2) y = ExpandTwoDigitYear(y);
  return TDateTime::TryFromYmd(y, m, d, out);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime d;
  if (!TryStrToDate(text, &d)) {
    throw ConvertError("'" + std::string(text) + "' is not a valid date");
  }
  return d;
}

std::string DateToStr(TDateTime date) {
  int y = 0, m = 0, d = 0;
  // A value that cannot be decoded prints as an empty string rather than throwing.
  if (!date.TryDecodeDate(&y, &m, &d)) return "";
  const platform::LocaleSettings& loc = platform::Locale();
  const std::string& f = loc.short_date_format;
  std::string out;
  auto two = [](int v) {
    std::string s = std::to_string(v % 100);
    return s.size() < 2 ? "0" + s : s;
  };
  // Walks the format in runs of one letter, ignoring case. One D or M prints without padding, and
  // two or more print two digits. Y up to twice prints the last two digits, and more prints at
  // least four. Other characters are copied, with / replaced by the locale separator. With
  // dd/MM/yyyy and separator -, day 5 of month 3 of 2024 gives 05-03-2024.
  for (size_t i = 0; i < f.size();) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(f[i])));
    size_t run = 1;
    while (i + run < f.size() &&
           std::toupper(static_cast<unsigned char>(f[i + run])) == u) {
      ++run;
    }
    if (u == 'D') {
      out += run == 1 ? std::to_string(d) : two(d);
    } else if (u == 'M') {
      out += run == 1 ? std::to_string(m) : two(m);
    } else if (u == 'Y') {
      if (run <= 2) {
        out += two(y);
      } else {
        std::string s = std::to_string(y);
        out += std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
      }
    } else {
      for (size_t k = 0; k < run; ++k) {
        out += f[i] == '/' ? loc.date_separator : f[i];
      }
    }
    i += run;
  }
  return out;
}

}  // namespace cv
