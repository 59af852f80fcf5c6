// `cvrec check` on sound files and on records whose fields are damaged.
#include <string>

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

TEST(CvrecCheckTest, DamagedFieldsAndMissingFilesAreReported) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Fee.cf");
  ASSERT_EQ(RunCvrec({"create", file, "-"}, R"({"reclen":80,"keys":[[{"pos":1,"len":4,"autoinc":true}]]})")
                .exit_code,
            0);
  ASSERT_EQ(RunCvrec({"load", file},
                     R"({"TrDate":"240230","ActAmt":{"hex":"2020202020ff"}})" "\n"
                     R"({"TrDate":"240229","EntryDate":"      ","ActAmt":"-1.00"})" "\n")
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

}  // namespace
}  // namespace cvrec
