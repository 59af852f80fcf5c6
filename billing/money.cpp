/*
 * Formats and reads amounts held as signed hundredths of the currency unit. TrailingSignText
 * splits the magnitude into whole units and two cent digits and appends a sign column, and the
 * width overload only pads on the left. Parse trims blanks, accepts one leading or trailing sign,
 * and builds the value digit by digit with range checks, so no input can overflow int64.
 */
#include "billing/money.h"

#include <limits>

namespace cv {

std::string Money::TrailingSignText() const {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const uint64_t magnitude =
      hundredths_ < 0 ? uint64_t(0) - static_cast<uint64_t>(hundredths_)
                      : static_cast<uint64_t>(hundredths_);
  // For example, -5 gives magnitude 5 and cents 5, which yields "0" + "." + "0" + "5" + "-", that
  // is "0.05-".
  const uint64_t cents = magnitude % 100;
  std::string text = std::to_string(magnitude / 100);
  text += '.';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  text += hundredths_ < 0 ? '-' : ' ';
  return text;
}

std::string Money::TrailingSignText(int width) const {
  std::string text = TrailingSignText();
  // A text longer than width is returned whole, never cut.
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  }
  return text;
}

bool Money::Parse(std::string_view text, Money* out) {
  size_t begin = text.find_first_not_of(' ');
  size_t end = text.find_last_not_of(' ');
  // Empty text or text of blanks only is refused. Otherwise end is also valid.
  if (begin == std::string_view::npos) return false;
  std::string_view s = text.substr(begin, end - begin + 1);
  bool negative = false;
  // Only one sign is taken, and the leading one is checked first. So in "--1" or "-1-" the second
  // sign remains and fails the digit check.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  } else if (!s.empty() && (s.back() == '-' || s.back() == '+')) {
    negative = s.back() == '-';
    s.remove_suffix(1);
  }
  const size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (whole.empty() && decimals.empty()) return false;
  if (point != std::string_view::npos && decimals.empty() && whole.empty()) {
    return false;
  }
  // More than two decimals is refused rather than rounded, so "1.005" fails.
  if (decimals.size() > 2) return false;
  constexpr uint64_t kLimit = std::numeric_limits<int64_t>::max();
  uint64_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Keeping whole at or below INT64_MAX/100 after each digit keeps value * 100 in range. The
    // cents are checked in the total below.
    if (value > kLimit / 100) return false;
  }
  uint64_t cents = 0;
  for (size_t i = 0; i < 2; ++i) {
    cents *= 10;
    if (i < decimals.size()) {
      const char c = decimals[i];
      if (c < '0' || c > '9') return false;
      cents += static_cast<uint64_t>(c - '0');
    }
  }
  const uint64_t total = value * 100 + cents;
  // For example, 92233720368547758.08 gives 9223372036854775808, one more than INT64_MAX, so it is
  // refused.
  if (total > kLimit) return false;
  const int64_t signed_total = static_cast<int64_t>(total);
  *out = Money(negative ? -signed_total : signed_total);
  return true;
}

}  // namespace cv
