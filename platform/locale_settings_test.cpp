/*
 * Tests ApplyLocaleOverrides against a table of stored and environment values, and checks that
 * ProgramDirectory follows kProgramDirEnv. Each case installs its own MemorySettingsStore through
 * ScopedSettings and sets or clears the three CV_ variables through ScopedEnv. Because environment
 * variables are process-wide, every test depends on ScopedEnv putting the old values back when its
 * scope ends.
 */
#include "platform/locale_settings.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/settings_store.h"

namespace cv::platform {
namespace {

// Sets or clears an environment variable for the lifetime of a scope.
class ScopedEnv {
 public:
  // An empty value unsets the variable instead of setting it to "", matching how OverrideValue
  // treats an empty value.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) {
      had_ = true;
      // The old value is copied, since the pointer from getenv may not survive a later setenv.
      old_ = old;
    }
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals and constants
  // do.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(LocaleOverridesTest, TheOfficesValuesComeBeforeTheSystemsAndTheEnvironmentBeforeThem) {
  // Each row gives stored values, environment values, the expected result and the refusals, listed
  // in the order DateSeparator, ShortDateFormat, DecimalSeparator. In row three the environment's
  // "yyyy-MM-dd" and "." beat the stored values; in row six "ab" and ",," are too long and "d/M"
  // has no year.
  struct Case {
    std::string stored_format, stored_separator, stored_decimal;
    std::string env_format, env_separator, env_decimal;
    std::string format;
    char separator, decimal;
    std::string refused;
  } cases[] = {
      {"", "", "", "", "", "", "M/d/yyyy", '/', '.', ""},
      {"dd.MM.yyyy", "", ",", "", "", "", "dd.MM.yyyy", '.', ',', ""},
      {"dd.MM.yyyy", "", ",", "yyyy-MM-dd", "", ".", "yyyy-MM-dd", '-', '.', ""},
      {"", "-", "", "", "", "", "M/d/yyyy", '-', '.', ""},
      {"dd.MM.yy", "-", "", "", "", "", "M/d/yyyy", '-', '.', "ShortDateFormat \"dd.MM.yy\""},
      {"", "", "", "d/M", "ab", ",,", "M/d/yyyy", '/', '.',
       "DateSeparator \"ab\"; ShortDateFormat \"d/M\"; DecimalSeparator \",,\""},
      {"", "", "", "dd/MM/yyyy x", "", "5", "M/d/yyyy", '/', '.',
       "ShortDateFormat \"dd/MM/yyyy x\"; DecimalSeparator \"5\""},
  };
  for (const Case& c : cases) {
    // Names the failing row in the report.
    SCOPED_TRACE(c.stored_format + "|" + c.env_format + "|" + c.env_separator);
    MemorySettingsStore store;
    if (!c.stored_format.empty()) store.WriteValue(kLocaleKey, "ShortDateFormat", c.stored_format);
    if (!c.stored_separator.empty()) store.WriteValue(kLocaleKey, "DateSeparator", c.stored_separator);
    if (!c.stored_decimal.empty()) store.WriteValue(kLocaleKey, "DecimalSeparator", c.stored_decimal);
    // Declared after `store`, so it is destroyed first and restores the previous store before
    // `store` goes away.
    ScopedSettings use(&store);
    ScopedEnv f("CV_SHORT_DATE_FORMAT", c.env_format);
    ScopedEnv s("CV_DATE_SEPARATOR", c.env_separator);
    ScopedEnv d("CV_DECIMAL_SEPARATOR", c.env_decimal);
    LocaleSettings settings;  // as a system with M/d/yyyy, "/" and "."
    std::string refused;
    ApplyLocaleOverrides(&settings, &refused);
    EXPECT_EQ(settings.short_date_format, c.format);
    EXPECT_EQ(settings.date_separator, c.separator);
    EXPECT_EQ(settings.decimal_separator, c.decimal);
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(ProgramDirectoryTest, TheEnvironmentMayNameAnother) {
  std::string own;
  {
    // The inner scope unsets the variable only while the program's own directory is read.
    ScopedEnv none(kProgramDirEnv, "");
    own = ProgramDirectory();
  }
  EXPECT_NE(own, "");
  ScopedEnv other(kProgramDirEnv, "/srv/corvanta/programs/");
  // A trailing slash is expected to be dropped.
  EXPECT_EQ(ProgramDirectory(), "/srv/corvanta/programs");
}

}  // namespace
}  // namespace cv::platform
