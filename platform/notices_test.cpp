/*
 * Table test of CompletionNotice covering equal, differing, short and missing arguments. A
 * 300-character argument then shows the kNoticeTextMax cap.
 */
#include "platform/notices.h"

#include <gtest/gtest.h>

namespace cv::platform {
namespace {

TEST(CompletionNoticeTest, ArgumentsChooseMessageAndText) {
  struct Case {
    const char* second;
    const char* third;
    const char* message;
    // Kept as std::string so that trailing padding spaces are compared exactly.
    std::string text;
  } cases[] = {
      {"ABC0001XYZ", "ABC0001XYZ", kAccountStatusRefresh, "ABC0001XYZ    "},
      {"ABC0001XYZ", "ABC0002", kAccountStatusRefresh, "ABC0001"},
      {"AB", "CD", kAccountStatusRefresh, "AB     "},
      {"U", "", kBringAcctStatToFront, "trans alter has completed"},
      {"", "ABC0001", kBringAcctStatToFront, "trans alter has completed"},
      {"", "", kBringAcctStatToFront, "trans alter has completed"},
      // Equal texts longer than 14 characters are not cut, only limited to
      // what a notice can carry.
      {"ABC0001XYZ12345", "ABC0001XYZ12345", kAccountStatusRefresh, "ABC0001XYZ12345"},
  };
  for (const Case& c : cases) {
    Notice notice = CompletionNotice(c.second, c.third);
    EXPECT_EQ(notice.message, c.message) << c.second << "/" << c.third;
    EXPECT_EQ(notice.text, c.text) << c.second << "/" << c.third;
  }
  std::string long_text(300, 'x');
  // Expects exactly kNoticeTextMax characters, so the cap is applied to the full equal text.
  EXPECT_EQ(CompletionNotice(long_text, long_text).text, std::string(kNoticeTextMax, 'x'));
}

}  // namespace
}  // namespace cv::platform
