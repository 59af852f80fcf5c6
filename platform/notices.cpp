/*
 * Chooses the notice sent when a transaction change completes, working from the second and third
 * arguments. It picks the message constant and builds a text, padded or cut as the arguments
 * require, then caps that text at kNoticeTextMax.
 */
#include "platform/notices.h"

#include <cstdio>

namespace cv::platform {

namespace {

// Pads with spaces but never cuts: "AB" at width 7 gives "AB     ".
std::string LeftJustified(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

Notice CompletionNotice(std::string_view second_argument,
                        std::string_view third_argument) {
  Notice notice;
  // If either argument is missing, the fixed completion text is used.
  if (second_argument.empty() || third_argument.empty()) {
    notice.message = kBringAcctStatToFront;
    notice.text = kTransAlterCompleted;
  } else if (second_argument == third_argument) {
    notice.message = kAccountStatusRefresh;
    // Equal arguments are padded to 14 and are not cut when longer; different ones keep their
    // first 7 characters, so "ABC0001XYZ" gives "ABC0001".
    notice.text = LeftJustified(second_argument, 14);
  } else {
    notice.message = kAccountStatusRefresh;
    notice.text = LeftJustified(second_argument.substr(0, 7), 7);
  }
  // The cap is applied last, after padding.
  if (notice.text.size() > kNoticeTextMax) notice.text.resize(kNoticeTextMax);
  return notice;
}

}  // namespace cv::platform
