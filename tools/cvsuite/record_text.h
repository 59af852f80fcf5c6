// Building and reading fixed-length records of the suite's files.
//
// RecordText starts as blanks with the four auto-increment bytes zero (the
// record manager numbers the record on insert) and is filled field by field:
// texts left- or right-justified and cut to the field, CV file dates
// (YYMMDD, YY = year - 1980) and packed decimals (2n - 1 digits and a sign
// half-byte, F for zero and positive, D for negative).
#ifndef TOOLS_CVSUITE_RECORD_TEXT_H
#define TOOLS_CVSUITE_RECORD_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "suite_layouts.h"

namespace cv::suite {

// A calendar day, counted from 1 January 1970. Years 1980-2079 have a CV
// file date.
class Day {
 public:
  constexpr Day() = default;
  static Day FromYmd(int year, int month, int day);
  // Parses "YYYY-MM-DD"; false when the text is no such date.
  static bool Parse(std::string_view text, Day* out);
  // Parses a CV file date "YYMMDD"; false when it is not one.
  static bool ParseFileDate(std::string_view text, Day* out);

  int year() const;
  int month() const;
  int day() const;
  // Number of days in this day's month.
  int days_in_month() const;

  // The CV file date: six digits YYMMDD with YY = year - 1980.
  // REQUIRES: 1980 <= year() <= 2079.
  std::string FileDate() const;
  // "YYYY-MM-DD".
  std::string Iso() const;

  Day operator+(int days) const { return Day(serial_ + days); }
  Day operator-(int days) const { return Day(serial_ - days); }
  int operator-(Day other) const { return serial_ - other.serial_; }
  // The last day of this day's month.
  Day MonthEnd() const;
  // The same day `months` later, clamped to the end of the month.
  Day AddMonths(int months) const;
  int serial() const { return serial_; }

  friend constexpr auto operator<=>(Day a, Day b) = default;
  friend constexpr bool operator==(Day a, Day b) = default;

 private:
  constexpr explicit Day(int serial) : serial_(serial) {}
  int serial_ = 0;
};

// Bytes of a packed decimal of `size` bytes holding `scaled` (the value in
// units of its last decimal place). Throws std::out_of_range when the value
// needs more than 2 * size - 1 digits.
std::string PackDecimal(int64_t scaled, int size);
// The value of packed-decimal bytes in units of the last decimal place;
// any sign half-byte other than F reads as negative. Throws
// std::invalid_argument when a digit half-byte is not 0-9.
int64_t UnpackDecimal(std::string_view bytes);

// `value` right-justified in `width` characters ("%*s"); longer texts are
// kept whole, as the suite's formats do.
std::string RightJustify(std::string_view value, int width);
std::string LeftJustify(std::string_view value, int width);
std::string Trim(std::string_view text);

class RecordText {
 public:
  // A record of `length` bytes: blanks, with bytes 1-4 zero.
  explicit RecordText(int length);

  // Left-justified text, blank-padded and cut to the field.
  RecordText& Text(Field f, std::string_view value);
  // Right-justified text; a longer value keeps its last characters.
  RecordText& Right(Field f, std::string_view value);
  RecordText& Date(Field f, Day day);
  // A packed decimal in units of the field's last decimal place.
  RecordText& Packed(Field f, int64_t scaled);
  // Raw bytes at a 1-based position.
  RecordText& Bytes(int position, std::string_view bytes);
  RecordText& Fill(Field f, char c);

  const std::string& str() const { return bytes_; }
  std::string&& release() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reading a field of a stored record.
std::string FieldText(std::string_view record, Field f);
int64_t FieldPacked(std::string_view record, Field f);

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_RECORD_TEXT_H
