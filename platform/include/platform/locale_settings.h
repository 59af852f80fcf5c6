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

// The process-wide settings, read from the system locale on first use.
LocaleSettings& Locale();

// Settings read from the environment's locale (LC_TIME, LC_NUMERIC).
LocaleSettings SystemLocale();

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
