// `cvrec exec` as a script sees it: one result line per operation.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"

namespace cvrec {
namespace {

using ::testing::MatchesRegex;

// The script runs through one cvrec exec process. Every step relies on the slots, current position
// and transaction state left by the steps before it, so reordering them changes what each reply
// must be. Each reply has to match its regular expression as a whole line.
TEST(CvrecExecTest, ScriptOfOperations) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Exec.cf");
  struct Step {
    std::string line;
    std::string expected;  // regular expression for the whole result line
  };
  // The first create defines three keys: an auto-increment key 0 at bytes 1 to 4, a modifiable
  // six-byte key 1, and a two-segment key 2 with duplicates. The first insert writes u32:0, then
  // "BRAVO " (6 bytes), then hex 4731 ("G1"), and pad fills the rest, so 4 + 6 + 2 = 12 bytes are
  // followed by 8 blanks. The zero counter comes back as 1 in the empty file, and the second
  // record as 2.
  const std::vector<Step> steps = {
      {"create " + file +
           R"( {"reclen":20,"keys":[[{"pos":1,"len":4,"autoinc":true}],)"
           R"([{"pos":5,"len":6,"mod":true}],[{"pos":11,"len":2,"dup":true},{"pos":13,"len":2,"dup":true}]]})",
       "status=0"},
      {"create " + file + R"( nooverwrite {"reclen":20,"keys":[[{"pos":1,"len":4,"autoinc":true}]]})",
       R"(status=59 text="The specified file already exists")"},
      {"open 1 " + file, "status=0 reclen=20 keys=3"},
      {"stat 1", "status=0 reclen=20 pagesize=4096 keys=3 records=0 fileflags=0 "
                 "segments=0:1:4:0:15,1:5:6:2:0,2:11:2:17:0,2:13:2:1:0"},
      {R"(insert 1 u32:0 "BRAVO " hex:4731 pad)",
       R"(status=0 pos=[0-9]+ key="\\x01\\x00\\x00\\x00" len=20 data="\\x01\\x00\\x00\\x00BRAVO G1 {8}" hex=01000000.*)"},
      {R"(insert 1 zeros:4 "ALPHA G1" spaces:8)", "status=0 .*len=20 .*"},
      {"insert 1 \"short\"", R"(status=22 text="The data buffer parameter is too short")"},
      {R"(getequal 1 key=1 "ALPHA ")", R"(status=0 pos=[0-9]+ key="ALPHA " len=20 data="\\x02\\x00\\x00\\x00ALPHA G1.*)"},
      {"getnext 1", R"(status=0 .*key="BRAVO ".*)"},
      {"getnext 1", R"(status=9 text=.*)"},
      {R"(getge 1 "B")", R"(status=0 .*key="BRAVO ".*)"},
      {R"(update 1 u32:1 "BRAVO2G1" pad)", R"(status=0 .*)"},
      {"getfirst 1 key=0 lock=single", R"(status=0 .*data="\\x01\\x00\\x00\\x00BRAVO2G1.*)"},
      {"unlock 1 0", "status=0"},
      {"getpos 1", "status=0 pos=[0-9]+"},
      {"delete 1", "status=0"},
      {"stat 1", "status=0 reclen=20 pagesize=4096 keys=3 records=1 .*"},
      {"begin multi", "status=0"},
      {"begin", R"(status=37 text=.*)"},
      {"rollback", "status=0"},
      {"commit", R"(status=39 text=.*)"},
      {"getdirect 1 0", R"(status=43 text=.*)"},
      {"exists " + file, "status=0"},
      {"echo marker one", "marker one"},
      {"frobnicate 1", R"(error="unknown command: frobnicate")"},
      {"getequal 300 \"A\"", R"(error="slot out of range: 300")"},
      {R"(insert 1 "unclosed)", R"(error="unclosed quote")"},
      {"close 1", "status=0"},
      {"getfirst 1", R"(status=3 text="The file is not open")"},
  };
  // The one process outlives the loop, so the lines posted after it reach the same session.
  cv::test::CvrecProcess process;
  for (const Step& step : steps) {
    // EXPECT rather than ASSERT lets later steps still report after a mismatch, and the streamed
    // line names the script step that failed.
    EXPECT_THAT(process.Send(step.line), MatchesRegex(step.expected)) << step.line;
  }
  // Comments, blank lines and sleep print nothing.
  process.Post("# a comment");
  // Post does not wait for a reply, so any output from these three lines would be read by the echo
  // below in place of its own answer.
  process.Post("");
  process.Post("sleep 1");
  EXPECT_EQ(process.Send("echo after"), "after");
}

// Counts below zero or beyond 65535 must produce an error line, never end the session. The last
// case is valid: 4 bytes of u32 plus 16 blanks make the 20-byte record.
TEST(CvrecExecTest, CountsBeyondOneCallAreErrorsAndTheSessionGoesOn) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Counts.cf");
  cv::test::CvrecProcess process;
  ASSERT_EQ(process.Send("create " + file + R"( {"reclen":20,"keys":[[{"pos":1,"len":4,"autoinc":true}]]})"),
            "status=0");
  ASSERT_EQ(process.Send("open 1 " + file), "status=0 reclen=20 keys=1");
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {"insert 1 zeros:-1", R"(error="count out of range: -1")"},
      {"insert 1 spaces:65536", R"(error="count out of range: 65536")"},
      {"insert 1 u32:0 zeros:99999999999", R"(error="count out of range: 99999999999")"},
      {"call 2 1 spaces:-5", R"(error="count out of range: -5")"},
      {"insert 1 u32:0 spaces:16", "status=0 .*len=20 .*"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(process.Send(c.line), MatchesRegex(c.expected)) << c.line;
  }
  EXPECT_EQ(process.Send("echo still here"), "still here");
}

TEST(CvrecExecTest, CreateNumbersThatNoFieldHoldsAreErrors) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Numbers.cf");
  cv::test::CvrecProcess process;
  // 130 eights exceed any 64-bit integer. -4294967296 is -2^32, and 18446744073709551615 is
  // 2^64-1. None of the three fits the field it is given for.
  const std::string huge(130, '8');
  struct Case {
    std::string spec;
    std::string expected;
  } cases[] = {
      {R"({"reclen":)" + huge + R"(,"keys":[]})", "error=.*reclen: .* is out of range.*"},
      {R"({"reclen":20,"pagesize":-4294967296,"keys":[]})", "error=.*pagesize: -4294967296 is out of range.*"},
      {R"({"reclen":20.5,"keys":[]})", "error=.*reclen: not a whole number.*"},
      {R"({"reclen":20,"keys":[[{"pos":1,"len":18446744073709551615}]]})", "error=.*len: .* is out of range.*"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(process.Send("create " + file + " " + c.spec), MatchesRegex(c.expected)) << c.spec;
  }
  // The echo proves the session survived every refused create.
  EXPECT_EQ(process.Send("echo still here"), "still here");
}

}  // namespace
}  // namespace cvrec
