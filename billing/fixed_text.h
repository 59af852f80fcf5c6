// Fixed-width record and report texts: padding, cutting and trimming as the
// suite's formats do them.
#ifndef BILLING_FIXED_TEXT_H
#define BILLING_FIXED_TEXT_H

#include <algorithm>
#include <string>
#include <string_view>

namespace cv::fixed_text {

// "%-<width>s": padded on the right, never cut.
inline std::string Left(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// "%<width>s": padded on the left, never cut.
inline std::string Right(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}

// "%-<width>.<width>s": padded or cut to exactly `width`.
inline std::string LeftCut(std::string_view text, size_t width) {
  return Left(text.substr(0, std::min(text.size(), width)), width);
}

// Characters `from` (1-based) to `from + count - 1` of `text`, as far as it
// reaches ("" from a position past its end).
inline std::string Chars(std::string_view text, size_t from, size_t count) {
  if (from == 0 || from > text.size()) return std::string();
  return std::string(text.substr(from - 1, count));
}

// Without leading and trailing blanks (and control characters, which a
// record that was never written may hold).
inline std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace cv::fixed_text

#endif  // BILLING_FIXED_TEXT_H
