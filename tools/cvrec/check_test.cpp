// `cvrec check` on sound files and on records whose fields are damaged.
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "tool_test_support.h"

namespace cvrec {
namespace {

using ::testing::HasSubstr;
using test::RunCvrec;
using test::RunResult;

TEST(CvrecCheckTest, SoundFilesAreConsistent) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Fee.cf");
  // Key 1 with duplicates, key 2 unique and modifiable, key 0 numbers
  // given out of order.
  ASSERT_EQ(RunCvrec({"create", file, "-"},
                     R"({"reclen":80,"keys":[[{"pos":1,"len":4,"autoinc":true}],)"
                     R"([{"pos":5,"len":7,"dup":true,"mod":true},{"pos":19,"len":1}],)"
                     R"([{"pos":65,"len":8,"mod":true}]]})")
                .exit_code,
            0);
  ASSERT_EQ(RunCvrec({"load", file},
                     R"({"auto":40,"ClientCode":"B","TrType":"F","Invoice":"1"})" "\n"
                     R"({"auto":-3,"ClientCode":"A","TrType":"F","Invoice":"2"})" "\n"
                     R"({"ClientCode":"B","TrType":"F","Invoice":"3"})" "\n"
                     R"({"ClientCode":"B","TrType":"C","Invoice":"4"})" "\n")
                .exit_code,
            0);
  RunResult r = RunCvrec({"check", file});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, file + ": 4 records, 3 keys: consistent\n");
}

// A load line of an 80-byte fee record, given as hex: blanks but for each
// piece's bytes at its 1-based position (and zero packed amounts).
std::string FeeHexLine(const std::vector<std::pair<int, std::string>>& pieces) {
  std::string record(76, ' ');
  for (int at : {41, 55}) record.replace(static_cast<size_t>(at - 5), 4, std::string("\0\0\0\x0f", 4));
  for (int at : {45, 59}) record.replace(static_cast<size_t>(at - 5), 6, std::string("\0\0\0\0\0\x0f", 6));
  for (const auto& [position, bytes] : pieces) {
    record.replace(static_cast<size_t>(position - 5), bytes.size(), bytes);
  }
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : record) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return R"({"auto":0,"hex":")" + hex + "\"}\n";
}

TEST(CvrecCheckTest, DamagedFieldsAndMissingFilesAreReported) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Fee.cf");
  ASSERT_EQ(RunCvrec({"create", file, "-"}, R"({"reclen":80,"keys":[[{"pos":1,"len":4,"autoinc":true}]]})")
                .exit_code,
            0);
  // Load refuses a date that is no date: the damaged record goes in as hex.
  const std::string damaged = FeeHexLine({{20, "240230"}, {45, "     \xff"}});
  ASSERT_EQ(RunCvrec({"load", file},
                     damaged + R"({"TrDate":"240229","EntryDate":"      ","ActAmt":"-1.00"})" "\n")
                .exit_code,
            0);
  EXPECT_EQ(RunCvrec({"check", file}).exit_code, 0);
  RunResult r = RunCvrec({"check", file, "--layout", "FE"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("record at position 1 (auto 1): TrDate \"240230\" is not a file date"));
  EXPECT_THAT(r.out, HasSubstr("record at position 1 (auto 1): ActAmt 2020202020ff is not a packed decimal"));
  EXPECT_THAT(r.out, HasSubstr(": 2 inconsistencies\n"));

  RunResult missing = RunCvrec({"check", dir.File("None.cf")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr(dir.File("None.cf") + ": cannot be opened"));
}

TEST(CvrecCheckTest, LayoutPassesOverTheNumberHeaders) {
  // The invoice counter record of a fee file (bytes 5-30 all 0x01, the
  // counter over EntryDate) beside a large run of blank invoice numbers on
  // the duplicate key 4.
  cv::test::TempDir dir;
  const std::string file = dir.File("Fee.cf");
  ASSERT_EQ(RunCvrec({"create", file, "-"},
                     R"({"reclen":80,"keys":[[{"pos":1,"len":4,"autoinc":true}],)"
                     R"([{"pos":5,"len":21,"dup":true,"mod":true}],)"
                     R"([{"pos":65,"len":8,"dup":true,"mod":true}]]})")
                .exit_code,
            0);
  std::string lines = FeeHexLine({{5, std::string(26, '\x01') + "    1225"}});
  for (int i = 0; i < 2000; ++i) {
    lines += R"({"ClientCode":"C)" + std::to_string(i % 7) + R"(","TrType":"F","TrDate":"440105"})" "\n";
  }
  ASSERT_EQ(RunCvrec({"load", file}, lines).exit_code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", file}, {"check", file, "--layout", "FE"}}) {
    RunResult r = RunCvrec(args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, file + ": 2001 records, 3 keys: consistent\n");
  }
  // An ordinary record with the same damage is still reported.
  ASSERT_EQ(RunCvrec({"load", file}, FeeHexLine({{5, std::string(25, '\x01') + "X    1225"}})).exit_code, 0);
  RunResult r = RunCvrec({"check", file, "--layout", "FE"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("(auto 2002): TrDate"));
}

}  // namespace
}  // namespace cvrec
