// Record dates: the six-digit file date and its conversions.
//
// A file date is six ASCII digits YYMMDD with YY = year - 1980 (00 = 1980,
// 99 = 2079); six blanks mean no date. A display date is the same date in
// the locale's short date order (first letter of the short date format:
// D, M or Y) with the locale's date separator.
//
// The conversions never throw (except FileDateToDate, see there): on a
// failure they show a plain message box through platform::Messages(),
// unless `quiet`, and return their fallback.
#ifndef RECORDS_DATES_H
#define RECORDS_DATES_H

#include <string>

#include "records/date_time.h"

namespace cv {

// Ends every message of the date conversions.
inline constexpr char kDateHelpSuffix[] =
    "\r\rPlease call Halvard, Inc. for assistance.";

// Sets the process's two-digit-year window to (current year - 1980), so
// that two-digit years read anywhere afterwards fall in 1980-2079.
void SetDateWindow();

// The file date of `date`; "010101" when the date is no date or lies
// outside 1980-2079.
std::string DateToFileDate(bool quiet, TDateTime date);

// The date of file date `s`; 1 January 1981 on failure. Sets the date
// window. The two-digit pairs are read from positions 1-2, 3-4 and 5-6 of
// `s` itself (surrounding blanks are only ignored by the length test).
TDateTime FileDateToDate(const std::string& s, bool quiet);

// Display text with a four-digit year ("01/01/81" on failure).
std::string FileDateToLongDisplay(const std::string& s, bool quiet);
// Display text with a two-digit year ("01/01/81" on failure).
std::string FileDateToShortDisplay(const std::string& s, bool quiet);

// The file date of display text `t` read by StrToDate ("010101" on
// failure). Sets the date window.
std::string DisplayToFileDate(const std::string& t, bool quiet);

// The budget program's conversion: two-digit year, always "/" between the
// parts, day first when the short date format starts with D (or d), else
// month first. Failures show error boxes; fallback "01/01/81".
std::string VellumFileDateToDisplay(const std::string& s, bool quiet = false);

}  // namespace cv

#endif  // RECORDS_DATES_H
