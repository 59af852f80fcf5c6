#include "platform/locale_settings.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace cv::platform {

namespace {

// Turns a strftime date format ("%m/%d/%Y") into the letter form the suite
// uses ("MM/dd/yyyy"). Unknown conversions are dropped.
std::string LetterFormat(const std::string& strftime_format, char* separator) {
  std::string out;
  for (size_t i = 0; i < strftime_format.size(); ++i) {
    char c = strftime_format[i];
    if (c != '%') {
      out += c;
      if (*separator == 0) *separator = c;
      continue;
    }
    if (++i >= strftime_format.size()) break;
    switch (strftime_format[i]) {
      case 'd': case 'e': out += "dd"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'D': out += "MM/dd/yy"; if (*separator == 0) *separator = '/'; break;
      case 'F': out += "yyyy-MM-dd"; if (*separator == 0) *separator = '-'; break;
      default: break;
    }
  }
  return out;
}

}  // namespace

LocaleSettings SystemLocale() {
  LocaleSettings s;
  locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", (locale_t)0);
  if (loc == (locale_t)0) return s;
  char separator = 0;
  std::string format = LetterFormat(nl_langinfo_l(D_FMT, loc), &separator);
  if (!format.empty() && separator != 0) {
    s.short_date_format = format;
    s.date_separator = separator;
  }
  const char* point = nl_langinfo_l(RADIXCHAR, loc);
  if (point && point[0] && !point[1]) s.decimal_separator = point[0];
  const char* group = nl_langinfo_l(THOUSEP, loc);
  if (group && group[0] && !group[1]) s.thousand_separator = group[0];
  freelocale(loc);
  return s;
}

LocaleSettings& Locale() {
  static LocaleSettings settings = SystemLocale();
  return settings;
}

}  // namespace cv::platform
