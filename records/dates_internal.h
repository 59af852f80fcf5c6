// Helpers shared by the date conversions and the date field descriptor.
#ifndef RECORDS_DATES_INTERNAL_H
#define RECORDS_DATES_INTERNAL_H

#include <optional>
#include <string>
#include <string_view>

namespace cv::date_detail {

// Drops leading and trailing blanks and control characters.
std::string Trim(std::string_view s);
// An integer: an optional sign, then one or more decimal digits and nothing
// else ("-12345" is one, "15X615" and " 12" are not).
bool IsInteger(std::string_view s);
// A decimal integer with optional leading blanks and sign; nullopt when
// there is no number or anything follows it.
std::optional<int> ReadInteger(std::string_view s);
// Two characters of `s` from 0-based `pos` (fewer at its end).
std::string Pair(const std::string& s, size_t pos);
// Year texts of a file date's YY.
std::string FourDigitYear(int yy);
std::string TwoDigitYear(int yy);
// First character of the short date format, upper-cased.
char DisplayOrder();
// Parts in the order of `order` (D, M, Y); "" for any other order.
std::string ComposeDisplay(char order, const std::string& day,
                           const std::string& month, const std::string& year,
                           char separator);

}  // namespace cv::date_detail

#endif  // RECORDS_DATES_INTERNAL_H
