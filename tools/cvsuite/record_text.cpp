/*
 * Holds calendar days as a count from 1 January 1970, builds fixed-length record text, and encodes
 * and decodes its packed-decimal fields. Dates are converted between that count and year, month
 * and day by the two arithmetic helpers. Each Day accessor converts back from the serial on every
 * call rather than storing the parts. RecordText writes each field through Bytes, which refuses
 * any field reaching past the record, and FieldText and FieldPacked read fields back from a stored
 * record by the same 1-based positions.
 */
#include "record_text.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace cv::suite {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int DaysFromCivil(int y, int m, int d) {
  // Counting years from March puts the leap day last in the year, so January and February belong
  // to the year before; the subtraction makes the era division round down for years below 0.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // Day within that March-based year: for 1 March (m = 3, d = 1) it is (153 * 0 + 2) / 5 + 1 - 1 =
  // 0.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: splits the serial into a 400-year era and the day within it, then
// finds months counted from March, mapping 10 and 11 of that count back to January and February of
// the following year.
void CivilFromDays(int z, int* year, int* month, int* day) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = yoe + era * 400 + (*month <= 2);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int MonthLength(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Only an all-digit text reaches from_chars, so signs and blanks are refused; a value too big for
// int fails through ec.
bool Digits(std::string_view text, int* value) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
  return r.ec == std::errc();
}

bool ValidYmd(int y, int m, int d) {
  return m >= 1 && m <= 12 && d >= 1 && d <= MonthLength(y, m);
}

}  // namespace

Day Day::FromYmd(int year, int month, int day) {
  if (!ValidYmd(year, month, day)) {
    throw std::invalid_argument("no such date");
  }
  return Day(DaysFromCivil(year, month, day));
}

bool Day::Parse(std::string_view text, Day* out) {
  int y, m, d;
  // Length and dashes are checked before any digits are read, so short texts are never indexed
  // past their end; the calendar check then rejects texts such as 2023-02-29.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      !Digits(text.substr(0, 4), &y) || !Digits(text.substr(5, 2), &m) ||
      !Digits(text.substr(8, 2), &d) || !ValidYmd(y, m, d)) {
    return false;
  }
  *out = Day(DaysFromCivil(y, m, d));
  return true;
}

bool Day::ParseFileDate(std::string_view text, Day* out) {
  int yy, m, d;
  // Two-digit years count from 1980, so "440630" is 30 June 2024; six blanks fail the digit check.
  if (text.size() != 6 || !Digits(text.substr(0, 2), &yy) ||
      !Digits(text.substr(2, 2), &m) || !Digits(text.substr(4, 2), &d) ||
      !ValidYmd(1980 + yy, m, d)) {
    return false;
  }
  *out = Day(DaysFromCivil(1980 + yy, m, d));
  return true;
}

int Day::year() const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  return y;
}

int Day::month() const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  return m;
}

int Day::day() const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  return d;
}

int Day::days_in_month() const { return MonthLength(year(), month()); }

std::string Day::FileDate() const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  char text[16];
  // Writes y - 1980 as two digits, which gives six digits only for years in 1980-2079, the range
  // the header requires.
  std::snprintf(text, sizeof text, "%02d%02d%02d", y - 1980, m, d);
  return text;
}

std::string Day::Iso() const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

Day Day::MonthEnd() const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  return Day(DaysFromCivil(y, m, MonthLength(y, m)));
}

Day Day::AddMonths(int months) const {
  int y, m, d;
  CivilFromDays(serial_, &y, &m, &d);
  // Works on a month index y * 12 + (m - 1): 31 January 2024 plus 1 gives 24289, which is February
  // 2024, and day 31 is clamped to 29.
  int index = y * 12 + (m - 1) + months;
  y = index / 12;
  m = index % 12 + 1;
  if (d > MonthLength(y, m)) d = MonthLength(y, m);
  return Day(DaysFromCivil(y, m, d));
}

// Fills 2 * size - 1 digit nibbles from the right plus a sign nibble, then pairs them into bytes:
// -5 in 2 bytes gives nibbles 0, 0, 5, D and bytes 0x00 0x5D.
std::string PackDecimal(int64_t scaled, int size) {
  if (size < 1 || size > 9) throw std::out_of_range("packed decimal size");
  const bool negative = scaled < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled)
                                : static_cast<uint64_t>(scaled);
  const int digits = 2 * size - 1;
  std::string nibbles(digits + 1, 0);
  nibbles[digits] = negative ? 0x0D : 0x0F;
  for (int i = digits - 1; i >= 0; --i) {
    nibbles[i] = static_cast<char>(magnitude % 10);
    magnitude /= 10;
  }
  // Any magnitude left after the last digit means the value needs more digits than the field
  // holds, e.g. 100000 in 3 bytes.
  if (magnitude != 0) throw std::out_of_range("value too large for field");
  std::string bytes(size, 0);
  for (int i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
  }
  return bytes;
}

// Takes two digits from every byte except the last, whose low nibble is the sign; empty input
// gives 0.
int64_t UnpackDecimal(std::string_view bytes) {
  int64_t value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int high = b >> 4, low = b & 0x0F;
    if (high > 9) throw std::invalid_argument("not a packed decimal");
    value = value * 10 + high;
    if (i + 1 < bytes.size()) {
      if (low > 9) throw std::invalid_argument("not a packed decimal");
      value = value * 10 + low;
    } else if (low != 0x0F) {
      value = -value;
    }
  }
  return value;
}

std::string RightJustify(std::string_view value, int width) {
  if (static_cast<int>(value.size()) >= width) return std::string(value);
  return std::string(width - value.size(), ' ') + std::string(value);
}

std::string LeftJustify(std::string_view value, int width) {
  if (static_cast<int>(value.size()) >= width) return std::string(value);
  return std::string(value) + std::string(width - value.size(), ' ');
}

std::string Trim(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

RecordText::RecordText(int length) : bytes_(length, ' ') {
  // Only the first four bytes are zeroed, and only as many of them as a shorter record has.
  for (int i = 0; i < 4 && i < length; ++i) bytes_[i] = '\0';
}

RecordText& RecordText::Text(Field f, std::string_view value) {
  std::string v(value.substr(0, f.size));
  v.resize(f.size, ' ');
  return Bytes(f.position, v);
}

RecordText& RecordText::Right(Field f, std::string_view value) {
  if (static_cast<int>(value.size()) > f.size) {
    value = value.substr(value.size() - f.size);
  }
  return Bytes(f.position, RightJustify(value, f.size));
}

RecordText& RecordText::Date(Field f, Day day) {
  return Text(f, day.FileDate());
}

RecordText& RecordText::Packed(Field f, int64_t scaled) {
  return Bytes(f.position, PackDecimal(scaled, f.size));
}

RecordText& RecordText::Bytes(int position, std::string_view bytes) {
  // Position is 1-based, and the check covers the whole written span, so replace never grows the
  // record.
  if (position < 1 ||
      position - 1 + bytes.size() > bytes_.size()) {
    throw std::out_of_range("field outside the record");
  }
  bytes_.replace(position - 1, bytes.size(), bytes);
  return *this;
}

RecordText& RecordText::Fill(Field f, char c) {
  return Bytes(f.position, std::string(f.size, c));
}

std::string FieldText(std::string_view record, Field f) {
  // A field outside the record reads as an empty text, which FieldPacked then unpacks as 0.
  if (f.position < 1 ||
      static_cast<size_t>(f.position - 1 + f.size) > record.size()) {
    return "";
  }
  return std::string(record.substr(f.position - 1, f.size));
}

int64_t FieldPacked(std::string_view record, Field f) {
  return UnpackDecimal(FieldText(record, f));
}

}  // namespace cv::suite
