// Letter-case helpers for the platform's names (settings keys, file names).
// Only ASCII letters fold, as the suite's names are ASCII.
#ifndef PLATFORM_ASCII_CASE_H
#define PLATFORM_ASCII_CASE_H

#include <string_view>

namespace cv::platform {

inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

inline bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace cv::platform

#endif  // PLATFORM_ASCII_CASE_H
