/*
 * Field descriptors that convert a field's raw bytes (raw_) to and from text, numbers, dates and
 * variants. The base class reads as empty, zero or the current time and refuses every write with
 * Abort; each subclass overrides the conversions its storage supports. String fields keep the text
 * as it is. Date fields hold a six-character file date and read it back by composing a display
 * text in the locale order, which is then parsed. Packed decimal fields hold two digits per byte
 * with a sign nibble in the last byte, scaled by decimals_, and SetSize rebuilds their display
 * mask.
 */
#include "records/field_info.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "dates_internal.h"
#include "platform/locale_settings.h"
#include "records/abort.h"
#include "records/dates.h"

namespace cv {

namespace {

using date_detail::ReadInteger;
using date_detail::Trim;

// Digits a packed decimal of this many bytes holds at most in an int64.
constexpr int kMaxExactDigits = 18;

// Computes 10^n; n of 0 or less gives 1. Callers stay within 18 digits, where the result fits an
// int64.
int64_t PowerOfTen(int n) {
  int64_t v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

// The wide form lets SetAsFloat combine up to 19 whole digits with up to 18 fraction places, which
// is at most 37 digits and fits in 128 bits.
__int128 PowerOfTen128(int n) {
  __int128 v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

// Keeps the locale decimal separator "." for a scope, restoring it on exit.
class PointAsDecimalSeparator {
 public:
  // Saves the locale separator and sets '.', so code inside the scope that reads the locale sees a
  // point.
  PointAsDecimalSeparator() : saved_(platform::Locale().decimal_separator) {
    platform::Locale().decimal_separator = '.';
  }
  // Copying is deleted, so each saved separator is restored exactly once.
  ~PointAsDecimalSeparator() { platform::Locale().decimal_separator = saved_; }
  PointAsDecimalSeparator(const PointAsDecimalSeparator&) = delete;
  PointAsDecimalSeparator& operator=(const PointAsDecimalSeparator&) = delete;

 private:
  char saved_;
};

// Builds the shortest text that reads back as the same double, then swaps in the locale separator.
// For example 2.5 becomes "2,5" under ','.
std::string NumberText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  char point = platform::Locale().decimal_separator;
  if (point != '.') std::replace(s.begin(), s.end(), '.', point);
  return s;
}

// Doubles use the locale separator and dates use DateToStr in the locale short format. Any other
// alternative gives an empty text.
std::string VariantToText(const FieldVariant& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* d = std::get_if<double>(&v)) return NumberText(*d);
  if (const auto* t = std::get_if<TDateTime>(&v)) return DateToStr(*t);
  return "";
}

// A date yields its day number. A text is trimmed, its locale separator becomes '.', and a leading
// '+' is skipped because from_chars rejects it. For example "  1,5 " under ',' gives 1.5. Empty or
// trailing text throws ConvertError, and any other alternative gives 0.
double VariantToNumber(const FieldVariant& v) {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* t = std::get_if<TDateTime>(&v)) return t->value();
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::string text = Trim(*s);
    char point = platform::Locale().decimal_separator;
    std::replace(text.begin(), text.end(), point, '.');
    double value = 0;
    const char* first = text.data();
    if (!text.empty() && text[0] == '+') ++first;
    auto r = std::from_chars(first, text.data() + text.size(), value);
    if (text.empty() || r.ec != std::errc() ||
        r.ptr != text.data() + text.size()) {
      throw ConvertError("'" + *s + "' is not a valid floating point value");
    }
    return value;
  }
  return 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFieldInfo

int64_t TFieldInfo::GetAsScaled() { return 0; }

// An unchanged size leaves raw_ untouched. Otherwise raw_ is padded with blanks or cut short; a
// negative size empties it while size_ keeps the value.
void TFieldInfo::SetSize(int32_t size) {
  if (size == size_) return;
  size_ = size;
  raw_.resize(static_cast<size_t>(std::max(size, 0)), ' ');
}

// Base defaults: getters return an empty text, 0 or the current time, and setters throw Abort
// naming the refused kind.
FieldVariant TFieldInfo::GetAsVariant() { return std::string(); }
void TFieldInfo::SetAsVariant(const FieldVariant&) { throw Abort("variant"); }
double TFieldInfo::GetAsFloat() { return 0.0; }
void TFieldInfo::SetAsFloat(double) { throw Abort("float"); }
std::string TFieldInfo::GetAsString() { return std::string(); }
void TFieldInfo::SetAsString(const std::string&) { throw Abort("string"); }
TDateTime TFieldInfo::GetAsDate() { return TDateTime::Now(); }
void TFieldInfo::SetAsDate(TDateTime) { throw Abort("date"); }

// ---------------------------------------------------------------------------
// TStringFieldInfo

FieldVariant TStringFieldInfo::GetAsVariant() { return GetAsString(); }

// Any variant becomes text first, so a double is stored with the locale decimal separator.
void TStringFieldInfo::SetAsVariant(const FieldVariant& value) {
  SetAsString(VariantToText(value));
}

std::string TStringFieldInfo::GetAsString() { return raw_; }

void TStringFieldInfo::SetAsString(const std::string& value) { raw_ = value; }

// ---------------------------------------------------------------------------
// TDateFieldInfo

void TDateFieldInfo::FixDisplayFormat() {
  // The first letter of the format, upper-cased, picks the order. An empty format or any other
  // letter falls back to day first.
  const std::string& format = platform::Locale().short_date_format;
  char first = format.empty()
                   ? 'D'
                   : static_cast<char>(
                         std::toupper(static_cast<unsigned char>(format[0])));
  order_letter_ = (first == 'D' || first == 'M' || first == 'Y') ? first : 'D';
  std::string upper = format;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // "YYYY" is matched in any case. So "M/d/yyyy" gives order 'M' with four digits, and "dd.MM.yy"
  // gives 'D' with two.
  four_digit_year_ = upper.find("YYYY") != std::string::npos;
}

FieldVariant TDateFieldInfo::GetAsVariant() { return GetAsDate(); }

// The variant becomes a day number first, so a text must hold a number rather than a date. For
// example "36586" stores 2000-03-01 as "200301".
void TDateFieldInfo::SetAsVariant(const FieldVariant& value) {
  SetAsDate(TDateTime(VariantToNumber(value)));
}

void TDateFieldInfo::SetAsString(const std::string& value) { raw_ = value; }

// The day comes from characters 4 and 5 and the month from 2 and 3; the caller supplies the year
// text.
std::string TDateFieldInfo::Compose(const std::string& year) const {
  return date_detail::ComposeDisplay(
      order_letter_, date_detail::Pair(raw_, 4), date_detail::Pair(raw_, 2),
      year, platform::Locale().date_separator);
}

// The year is the pair plus 1980: "150615" gives 1995, composed as "06/15/1995" in month-first
// order. A year pair that is not an integer throws ConvertError, and GetAsDate catches it.
std::string TDateFieldInfo::LongDisplayText() {
  if (!four_digit_year_) return ShortDisplayText();
  std::optional<int> yy = ReadInteger(date_detail::Pair(raw_, 0));
  if (!yy) {
    throw ConvertError("'" + date_detail::Pair(raw_, 0) +
                       "' is not a valid integer value");
  }
  display_text_ = Compose(std::to_string(*yy + 1980));
  return display_text_;
}

// A blank field reads as eight blanks. Otherwise the year is the pair plus 180 with its first
// digit dropped: 15 gives 195, then "95"; 99 gives 279, then "79"; 00 gives 180, then "80".
std::string TDateFieldInfo::ShortDisplayText() {
  if (Trim(raw_).empty()) return std::string(8, ' ');
  std::optional<int> yy = ReadInteger(date_detail::Pair(raw_, 0));
  if (!yy) {
    throw ConvertError("'" + date_detail::Pair(raw_, 0) +
                       "' is not a valid integer value");
  }
  std::string year = std::to_string(*yy + 180);
  display_text_ = Compose(year.size() >= 3 ? year.substr(1, 2) : year);
  return display_text_;
}

// Starts from the current date and time and keeps it when the text fails to parse or throws.
// SetDateWindow runs before the parse, since a short text carries only two year digits.
TDateTime TDateFieldInfo::GetAsDate() {
  TDateTime result = TDateTime::Now();
  SetDateWindow();
  try {
    TDateTime parsed;
    if (TryStrToDate(LongDisplayText(), &parsed)) result = parsed;
  } catch (const ConvertError&) {
    // No date in the field: the current date and time stands.
  }
  return result;
}

// An undecodable date, or a year outside 1980 to 2079, leaves raw_ as it was without any error.
// For 1995-06-15 the pairs are "15", "06" and "15", with single digits zero-padded.
void TDateFieldInfo::SetAsDate(TDateTime value) {
  int y = 0, m = 0, d = 0;
  if (!value.TryDecodeDate(&y, &m, &d)) return;
  if (y < 1980 || y > 2079) return;  // not storable in six digits
  auto two = [](int v) {
    std::string t = std::to_string(v);
    return t.size() == 1 ? "0" + t : t;
  };
  raw_ = two(y - 1980) + two(m) + two(d);
}

// ---------------------------------------------------------------------------
// TPacDecFieldInfo

std::string EncodePackedDecimal(int64_t scaled, int size) {
  // Size bytes hold 2*size-1 digits plus one sign nibble. Example: -1234 with size 3 pads to
  // "01234" and becomes 0x01 0x23 0x4D.
  if (size <= 0) throw std::out_of_range("packed decimal size");
  const int digits = 2 * size - 1;
  // The negation is done in unsigned arithmetic, so INT64_MIN is handled as well.
  uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled)
                                  : static_cast<uint64_t>(scaled);
  std::string text = std::to_string(magnitude);
  if (static_cast<int>(text.size()) > digits) {
    throw std::out_of_range("packed decimal does not fit");
  }
  text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int i = 0; i < size - 1; ++i) {
    bytes[static_cast<size_t>(i)] =
        static_cast<char>(((text[2 * i] - '0') << 4) | (text[2 * i + 1] - '0'));
  }
  bytes[static_cast<size_t>(size - 1)] = static_cast<char>(
      ((text[digits - 1] - '0') << 4) | (scaled < 0 ? 0x0D : 0x0F));
  return bytes;
}

void TPacDecFieldInfo::Encode(uint64_t magnitude, bool negative) {
  raw_ = EncodePackedDecimal(static_cast<int64_t>(negative ? 0 - magnitude : magnitude), Size());
}

// Returns the largest magnitude the field holds, 10^digits - 1. Size 3 gives 99999; more than 18
// digits gives INT64_MAX, and no digits gives 0.
int64_t TPacDecFieldInfo::ScaledLimit() const {
  int digits = 2 * Size() - 1;
  if (digits <= 0) return 0;
  if (digits > kMaxExactDigits) return INT64_MAX;
  return PowerOfTen(digits) - 1;
}

void TPacDecFieldInfo::SetSize(int32_t size) {
  // Read before the base call, which changes Size().
  const bool resized = size != Size();
  TFieldInfo::SetSize(size);
  // Hashes cover the whole digits before one '0'; the decimals follow a point. Size 4 with 2
  // decimals gives 7 digits, "####0.00". A negative decimals_ leaves out the zeros part.
  int hashes = 2 * size - decimals_ - 2;
  std::string mask(static_cast<size_t>(std::max(hashes, 0)), '#');
  if (decimals_ >= 0) {
    std::string zeros(static_cast<size_t>(decimals_) + 1, '0');
    if (decimals_ > 0) zeros.insert(1, ".");
    mask += zeros;
  }
  display_mask_ = mask;
  // A new width starts as a well-formed zero; the field's own width keeps
  // the value it holds.
  if (resized && size > 0) Encode(0, false);
}

// Each byte gives its high nibble and, except in the last byte, its low nibble as decimal text, so
// a nibble above 9 adds two characters. Any sign nibble other than F reads as negative. For
// example 0x01 0x23 0x4D with 2 decimals reads -12.34.
double TPacDecFieldInfo::GetAsFloat() {
  if (raw_.empty()) return 0.0;
  std::string text;
  for (size_t i = 0; i < raw_.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(raw_[i]);
    text += std::to_string(b >> 4);
    if (i + 1 < raw_.size()) text += std::to_string(b & 0x0F);
  }
  bool negative = (static_cast<unsigned char>(raw_.back()) & 0x0F) != 0x0F;
  double value = std::strtod(text.c_str(), nullptr);
  if (negative) value = -value;
  if (decimals_ > 0) value /= std::pow(10.0, decimals_);
  return value;
}

int64_t TPacDecFieldInfo::GetAsScaled() {
  if (raw_.empty()) return 0;
  // Exact while the digits are digits and the value fits in an int64 (any
  // field of up to 18 digits; a wider one while its value is small enough).
  const bool negative = (static_cast<unsigned char>(raw_.back()) & 0x0F) != 0x0F;
  // A negative magnitude may reach 2^63 (INT64_MIN); a positive one at most INT64_MAX.
  const unsigned __int128 most =
      negative ? (unsigned __int128){1} << 63 : static_cast<unsigned __int128>(INT64_MAX);
  unsigned __int128 value = 0;
  bool exact = true;
  for (size_t i = 0; exact && i < raw_.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(raw_[i]);
    int hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || (i + 1 < raw_.size() && lo > 9)) {
      exact = false;
      break;
    }
    value = value * 10 + static_cast<unsigned>(hi);
    if (i + 1 < raw_.size()) value = value * 10 + static_cast<unsigned>(lo);
    // Checking after each byte stops the loop before the 128-bit value can overflow.
    exact = value <= most;
  }
  if (!exact) {
    // Nibbles above 9 read as two-digit numbers: follow the float reading.
    return std::llround(GetAsFloat() * std::pow(10.0, decimals_));
  }
  // The value is returned still scaled: 2 decimals and "1234" give 1234, not 12.34.
  const uint64_t magnitude = static_cast<uint64_t>(value);
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

FieldVariant TPacDecFieldInfo::GetAsVariant() { return GetAsFloat(); }

void TPacDecFieldInfo::SetAsVariant(const FieldVariant& value) {
  SetAsFloat(VariantToNumber(value));
}

void TPacDecFieldInfo::SetAsFloat(double value) {
  PointAsDecimalSeparator point;
  const int digits = 2 * Size() - 1;
  const int d = decimals_;
  // A magnitude below 1e19 keeps the whole part within 19 digits, which keeps the 128-bit
  // arithmetic below in range.
  if (!std::isfinite(value) || digits <= 0 || digits > kMaxExactDigits ||
      d < 0 || d > digits || std::fabs(value) >= 1e19) {
    throw Abort(kValueExceedsRange);
  }
  // The shortest decimal text that reads back as `value`: rounding works on
  // the digits a person wrote, not on the binary value.
  char buf[512];
  // Fixed format can run long for tiny values; the smallest subnormal needs about 326 characters,
  // which fits the buffer.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                         std::chars_format::fixed);
  std::string text(buf, r.ptr);
  size_t point_at = text.find('.');
  std::string whole = text.substr(0, point_at);
  std::string fraction =
      point_at == std::string::npos ? std::string() : text.substr(point_at + 1);

  // Uses the whole digits and the first `places` fraction digits, padding with zeros and
  // truncating the rest.
  auto scaled_to = [&](int places) {
    __int128 v = 0;
    for (char c : whole) v = v * 10 + (c - '0');
    for (int i = 0; i < places; ++i) {
      v = v * 10 + (i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0);
    }
    return v;
  };
  auto nonzero_after = [&](int places) {
    for (size_t i = static_cast<size_t>(places); i < fraction.size(); ++i) {
      if (fraction[i] != '0') return true;
    }
    return false;
  };

  // More than 0.004 beyond the limit (10^a - 10^-d) is out of range.
  const int q = std::max(d, 3);
  const __int128 limit_q = (PowerOfTen128(digits) - 1) * PowerOfTen128(q - d);
  const __int128 bound_q = limit_q + 4 * PowerOfTen128(q - 3);
  const __int128 x_q = scaled_to(q);
  if (x_q > bound_q || (x_q == bound_q && nonzero_after(q))) {
    throw Abort(kValueExceedsRange);
  }
  // Round half away from zero to d places.
  __int128 scaled = scaled_to(d);
  // This rounds the decimal text: 1.005 prints as "1.005", so with 2 decimals it becomes 101, even
  // though the binary value lies slightly below.
  if (static_cast<int>(fraction.size()) > d && fraction[d] >= '5') ++scaled;
  // With three or more decimals the 0.004 margin is wider than half a unit, so a value inside it
  // can still round above the limit; this check refuses it.
  if (scaled > PowerOfTen128(digits) - 1) throw Abort(kValueExceedsRange);
  // A negative value that rounds to zero is stored as zero (sign F).
  Encode(static_cast<uint64_t>(scaled), value < 0 && scaled != 0);
}

// Stores the value with no decimal shift: 1234 with 2 decimals reads back as 12.34 through
// GetAsFloat. A field without digits refuses every value.
void TPacDecFieldInfo::SetAsScaled(int64_t scaled) {
  const int digits = 2 * Size() - 1;
  if (digits <= 0) throw Abort(kValueExceedsRange);
  uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled)
                                  : static_cast<uint64_t>(scaled);
  // A field of more than 18 digits holds every int64.
  if (digits <= kMaxExactDigits && magnitude > static_cast<uint64_t>(PowerOfTen(digits) - 1)) {
    throw Abort(kValueExceedsRange);
  }
  Encode(magnitude, scaled < 0);
}

}  // namespace cv
