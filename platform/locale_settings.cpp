/*
 * Builds the process's date and number settings in two steps. SystemLocale reads the environment's
 * locale through newlocale and nl_langinfo_l and turns its strftime date format into the suite's
 * letter form. ApplyLocaleOverrides then lays the office's values over that result, taking each
 * from an environment variable when set, else from the settings store under kLocaleKey. Locale()
 * does both once, at first use, and keeps the result in a function-local static, so later changes
 * to the store or the environment are not seen there.
 */
#include "platform/locale_settings.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

#include "platform/settings_store.h"

namespace cv::platform {

namespace {

// Turns a strftime date format ("%m/%d/%Y") into the letter form the suite
// uses ("MM/dd/yyyy"). Unknown conversions are dropped.
std::string LetterFormat(const std::string& strftime_format, char* separator) {
  // *separator takes the first literal character and must be 0 on entry, since it is only set
  // while still 0. Example: "%d.%m.%Y" gives "dd.MM.yyyy" with '.'.
  std::string out;
  for (size_t i = 0; i < strftime_format.size(); ++i) {
    char c = strftime_format[i];
    if (c != '%') {
      out += c;
      if (*separator == 0) *separator = c;
      continue;
    }
    // A '%' at the very end has nothing to convert, so it ends the output.
    if (++i >= strftime_format.size()) break;
    switch (strftime_format[i]) {
      case 'd': case 'e': out += "dd"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      // %D and %F expand to whole dates; their separator counts only when no literal came before
      // them.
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
  // The empty name takes the locale from the environment (LC_ALL, LC_TIME, LANG). On failure the
  // defaults of LocaleSettings are returned unchanged.
  locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", (locale_t)0);
  if (loc == (locale_t)0) return s;
  char separator = 0;
  std::string format = LetterFormat(nl_langinfo_l(D_FMT, loc), &separator);
  // A format without a literal separator, such as "%d%m%Y", leaves both fields at their defaults,
  // so format and separator always change together.
  if (!format.empty() && separator != 0) {
    s.short_date_format = format;
    s.date_separator = separator;
  }
  const char* point = nl_langinfo_l(RADIXCHAR, loc);
  // Only a one-byte separator is taken; an empty or multi-byte one keeps the default.
  if (point && point[0] && !point[1]) s.decimal_separator = point[0];
  const char* group = nl_langinfo_l(THOUSEP, loc);
  if (group && group[0] && !group[1]) s.thousand_separator = group[0];
  freelocale(loc);
  return s;
}

namespace {

// The office's value `name`: the environment's, else the settings store's.
std::string OverrideValue(const char* env, const char* name) {
  // A non-empty environment value wins; an empty one counts as unset and falls through to the
  // store.
  if (const char* v = std::getenv(env); v != nullptr && *v != 0) return v;
  std::string value;
  // False means the key is missing or the store is unusable; either reads as no override.
  if (!Settings().ReadValue(kLocaleKey, name, &value)) value.clear();
  return value;
}

// True only when the text holds nothing but d, M, y and `separator`, with each letter at least
// once. "d/M" fails for lack of y, and "" fails too.
bool IsDateFormat(const std::string& format, char separator) {
  bool d = false, m = false, y = false;
  for (char c : format) {
    if (c == 'd') {
      d = true;
    } else if (c == 'M') {
      m = true;
    } else if (c == 'y') {
      y = true;
    } else if (c != separator) {
      return false;
    }
  }
  return d && m && y;
}

}  // namespace

void ApplyLocaleOverrides(LocaleSettings* settings, std::string* refused) {
  auto refuse = [refused](const char* name, const std::string& value) {
    if (refused == nullptr) return;
    if (!refused->empty()) *refused += "; ";
    *refused += std::string(name) + " \"" + value + "\"";
  };
  // The separator is read first, so that a format can be checked against it below.
  std::string date_separator = OverrideValue("CV_DATE_SEPARATOR", "DateSeparator");
  bool separator_set = false;
  if (date_separator.size() == 1 && !std::isalnum(static_cast<unsigned char>(date_separator[0]))) {
    settings->date_separator = date_separator[0];
    separator_set = true;
  } else if (!date_separator.empty()) {
    refuse("DateSeparator", date_separator);
  }
  // A format brings its own separator, which must agree with one set too.
  std::string format = OverrideValue("CV_SHORT_DATE_FORMAT", "ShortDateFormat");
  // The format's separator is its first character outside "dMy". A format made only of those
  // letters keeps the current separator.
  size_t sep_at = format.find_first_not_of("dMy");
  char format_separator = sep_at == std::string::npos ? settings->date_separator : format[sep_at];
  // Example: stored "dd.MM.yy" with separator "-" gives '.', which disagrees with the set '-', so
  // the format is refused and '-' stays.
  if (IsDateFormat(format, format_separator) && !std::isalnum(static_cast<unsigned char>(format_separator)) &&
      (!separator_set || format_separator == settings->date_separator)) {
    settings->short_date_format = format;
    settings->date_separator = format_separator;
  } else if (!format.empty()) {
    refuse("ShortDateFormat", format);
  }
  // There is no override for the thousand separator; it comes from the system only.
  std::string decimal = OverrideValue("CV_DECIMAL_SEPARATOR", "DecimalSeparator");
  if (decimal.size() == 1 && !std::isalnum(static_cast<unsigned char>(decimal[0]))) {
    settings->decimal_separator = decimal[0];
  } else if (!decimal.empty()) {
    refuse("DecimalSeparator", decimal);
  }
}

LocaleSettings& Locale() {
  // The store read here is the one installed at the first call of Locale().
  static LocaleSettings settings = [] {
    LocaleSettings s = SystemLocale();
    ApplyLocaleOverrides(&s);
    return s;
  }();
  return settings;
}

}  // namespace cv::platform
