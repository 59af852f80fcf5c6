// Money of the billing generator: signed 64-bit hundredths of the currency
// unit. Never a floating-point number; packed decimals of the record files
// are converted at the record's edge (TPacDecFieldInfo::GetAsScaled and
// SetAsScaled).
#ifndef BILLING_MONEY_H
#define BILLING_MONEY_H

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv {

class Money {
 public:
  constexpr Money() = default;
  static constexpr Money FromHundredths(int64_t hundredths) {
    return Money(hundredths);
  }
  static constexpr Money FromUnits(int64_t units) { return Money(units * 100); }

  constexpr int64_t hundredths() const { return hundredths_; }
  constexpr bool IsZero() const { return hundredths_ == 0; }
  constexpr bool IsNegative() const { return hundredths_ < 0; }

  constexpr Money operator-() const { return Money(-hundredths_); }
  constexpr Money& operator+=(Money other) {
    hundredths_ += other.hundredths_;
    return *this;
  }
  constexpr Money& operator-=(Money other) {
    hundredths_ -= other.hundredths_;
    return *this;
  }
  friend constexpr Money operator+(Money a, Money b) { return a += b; }
  friend constexpr Money operator-(Money a, Money b) { return a -= b; }
  friend constexpr auto operator<=>(Money a, Money b) = default;
  friend constexpr bool operator==(Money a, Money b) = default;

  // The amount as the report prints it: the magnitude with two decimals and
  // at least one integer digit, then a blank for zero and positive amounts
  // or a minus for negative ones ("1234.50 ", "0.05-", "0.00 ").
  std::string TrailingSignText() const;

  // The same right-justified in `width` characters (never cut), as the
  // report's amount columns show it.
  std::string TrailingSignText(int width) const;

  // Reads a decimal text exactly: optional blanks around it, an optional
  // leading or trailing sign ("-" or "+"), digits, and at most two decimals
  // after a "." ("12", "12.5", "-0.05", "7.25-"). False, *out unchanged,
  // for anything else or a value beyond the 64-bit range.
  static bool Parse(std::string_view text, Money* out);

 private:
  constexpr explicit Money(int64_t hundredths) : hundredths_(hundredths) {}
  int64_t hundredths_ = 0;
};

}  // namespace cv

#endif  // BILLING_MONEY_H
