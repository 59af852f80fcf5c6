// The process's locale settings: the short date format, the date and decimal
// separators and the two-digit-year window.
//
// One process-wide object, filled from the system locale when first used and
// changed by the programs (the billing generator sets its own short date
// format; the budget program fixes its number formats) and by tests.
// Not thread-safe: the programs use it from their one thread.
#ifndef PLATFORM_LOCALE_SETTINGS_H
#define PLATFORM_LOCALE_SETTINGS_H

#include <string>

namespace cv::platform {

struct LocaleSettings {
  // Letters d, M and y with the separator, e.g. "M/d/yyyy" or "dd.MM.yy".
  std::string short_date_format = "M/d/yyyy";
  char date_separator = '/';
  char decimal_separator = '.';
  char thousand_separator = ',';
  // Two-digit years are placed in the hundred years starting at
  // (current year - window); 0 means "the fifty years around now".
  int two_digit_year_window = 0;
};

// The process-wide settings, made on first use: the system locale, then
// the office's own values where it set them (ApplyLocaleOverrides).
LocaleSettings& Locale();

// Settings read from the environment's locale (LC_TIME, LC_NUMERIC).
LocaleSettings SystemLocale();

// An office whose billing conventions differ from its machines' locale sets
// the short date format and the date and decimal separators as values
// "ShortDateFormat", "DateSeparator" and "DecimalSeparator" of the settings
// key kLocaleKey, and the environment variables CV_SHORT_DATE_FORMAT,
// CV_DATE_SEPARATOR and CV_DECIMAL_SEPARATOR override those. A separator is
// one character; a date format has the letters d, M and y and the date
// separator between them. A value that is none of these is not used, and
// *refused (if given) names it.
inline constexpr const char* kLocaleKey = "\\Software\\Halvard\\Corvanta\\Locale";
void ApplyLocaleOverrides(LocaleSettings* settings, std::string* refused = nullptr);

// Restores the settings for the lifetime of a scope (tests).
class ScopedLocale {
 public:
  ScopedLocale() : saved_(Locale()) {}
  ~ScopedLocale() { Locale() = saved_; }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  LocaleSettings saved_;
};

}  // namespace cv::platform

#endif  // PLATFORM_LOCALE_SETTINGS_H
