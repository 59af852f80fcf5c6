// Date values of the program.
//
// A TDateTime holds days since 30 December 1899 as a double; the fraction is
// the time of day. The standard text-to-date and date-to-text conversions
// follow the process's short date format and date separator
// (platform::Locale()), and place two-digit years in its two-digit-year
// window.
#ifndef RECORDS_DATE_TIME_H
#define RECORDS_DATE_TIME_H

#include <compare>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cv {

// Raised by the conversions when a text or value is not a valid date.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& message)
      : std::runtime_error(message) {}
};

class TDateTime {
 public:
  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double value) : value_(value) {}

  constexpr double value() const { return value_; }

  // The date of year, month and day; throws ConvertError when there is no
  // such date (years 1-9999).
  static TDateTime FromYmd(int year, int month, int day);
  // Same, returning false instead of throwing.
  static bool TryFromYmd(int year, int month, int day, TDateTime* out);
  // Adds a time of day (fractions of a day) to a date.
  static TDateTime FromYmdHms(int year, int month, int day, int hour,
                              int minute, int second, int msec = 0);

  // Splits the date part; returns false when the value is not a date of the
  // years 1-9999 (or not a number).
  bool TryDecodeDate(int* year, int* month, int* day) const;
  // Throws ConvertError where TryDecodeDate returns false.
  void DecodeDate(int* year, int* month, int* day) const;
  void DecodeTime(int* hour, int* minute, int* second, int* msec) const;

  int Year() const;
  int Month() const;
  int Day() const;
  // 1 = Sunday ... 7 = Saturday.
  int DayOfWeek() const;

  // The date part (time of day dropped).
  TDateTime DateOnly() const;
  // Whole days from `other` to this date (dates only).
  int DaysSince(TDateTime other) const;

  TDateTime AddDays(int days) const { return TDateTime(value_ + days); }
  TDateTime AddMonths(int months) const;  // day clamped to the month's end

  static TDateTime Now();
  static TDateTime Today();

  friend constexpr auto operator<=>(TDateTime a, TDateTime b) = default;
  friend constexpr bool operator==(TDateTime a, TDateTime b) = default;

 private:
  double value_ = 0.0;
};

inline TDateTime operator+(TDateTime d, int days) { return d.AddDays(days); }
inline TDateTime operator-(TDateTime d, int days) { return d.AddDays(-days); }

// Current date and time / current date.
inline TDateTime Now() { return TDateTime::Now(); }
inline TDateTime Date() { return TDateTime::Today(); }

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The standard text-to-date conversion. Reads day, month and year in the
// order of the short date format, separated by the locale date separator
// (surrounding blanks allowed); a missing year is the current year. Years of
// one or two digits are placed by the two-digit-year window. Throws
// ConvertError ("'<text>' is not a valid date") on failure.
TDateTime StrToDate(std::string_view text);
bool TryStrToDate(std::string_view text, TDateTime* out);

// The standard date-to-text conversion: the date written in the short date
// format with the locale date separator ("" when the value is no date).
std::string DateToStr(TDateTime date);

// Places a year of at most two digits in the locale's two-digit-year window.
int ExpandTwoDigitYear(int year);

}  // namespace cv

#endif  // RECORDS_DATE_TIME_H
