// `cvrec create`, `stat`, `copy` and `delete` as an administrator runs them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "record_test_support.h"
#include "tool_test_support.h"

namespace cvrec {
namespace {

using ::testing::HasSubstr;
using test::RunCvrec;
using test::WriteFile;

// The test checks a round trip. A file created from the long member names must be described by
// stat --json as the same object plus a record count.
TEST(CvrecFileCommandsTest, CreateFromJsonAndStatGiveTheSameDefinition) {
  cv::test::TempDir dir;
  // Key 0 auto-increment, a segmented key with duplicates (the later
  // segments take the first one's flags), a key-only flag left off.
  const nlohmann::json spec = nlohmann::json::parse(R"({
    "record_length": 60, "page_size": 4096, "key_only": false,
    "keys": [[{"position":1,"length":4,"duplicates":false,"modifiable":false,"autoincrement":true}],
             [{"position":5,"length":7,"duplicates":true,"modifiable":true,"autoincrement":false},
              {"position":12,"length":7,"duplicates":true,"modifiable":true,"autoincrement":false}],
             [{"position":30,"length":8,"duplicates":false,"modifiable":false,"autoincrement":false}]]})");
  WriteFile(dir.File("spec.json"), spec.dump());
  ASSERT_EQ(RunCvrec({"create", dir.File("A.cf"), dir.File("spec.json")}).exit_code, 0);
  test::RunResult stat = RunCvrec({"stat", "--json", dir.File("A.cf")});
  ASSERT_EQ(stat.exit_code, 0) << stat.err;
  nlohmann::json got = nlohmann::json::parse(stat.out);
  EXPECT_EQ(got["records"], 0);
  // "records" appears only in stat's output, so it is checked and removed before comparing with
  // the specification.
  got.erase("records");
  EXPECT_EQ(got, spec);

  // The short names of `cvrec exec create` describe the same file; stat's
  // output read back from standard input makes it again.
  const std::string short_spec =
      R"({"reclen":60,"keys":[[{"pos":1,"len":4,"autoinc":true}],)"
      R"([{"pos":5,"len":7,"dup":true,"mod":true},{"pos":12,"len":7}],[{"pos":30,"len":8}]]})";
  // "-" makes create read the specification from standard input, which the second argument of
  // RunCvrec supplies. The segment {"pos":12,"len":7} states no flags, yet the files match, since
  // later segments take the first segment's flags.
  ASSERT_EQ(RunCvrec({"create", dir.File("B.cf"), "-"}, short_spec).exit_code, 0);
  ASSERT_EQ(RunCvrec({"create", dir.File("C.cf"), "-"}, stat.out).exit_code, 0);
  // Both files must give stat output identical to A.cf's, byte for byte.
  EXPECT_EQ(RunCvrec({"stat", "--json", dir.File("B.cf")}).out, stat.out);
  EXPECT_EQ(RunCvrec({"stat", "--json", dir.File("C.cf")}).out, stat.out);

  test::RunResult text = RunCvrec({"stat", dir.File("A.cf")});
  // The text form of key 1 adds its segments: 7 + 7 = 14 bytes.
  EXPECT_THAT(text.out, HasSubstr("key 1: 5:7 + 12:7 (14 bytes) duplicates modifiable\n"));
}

// Each bad specification must exit 1, print the reason on standard error, and leave no file
// behind. The cases are: malformed JSON, a missing record length, a misspelled member, a string
// length, an unsupported page size, autoincrement beyond key 0, a segment ending past the record
// (38 + 4 - 1 = 41 > 40), and a file with no keys.
TEST(CvrecFileCommandsTest, BadSpecificationsAreRefusedWithTheReason) {
  cv::test::TempDir dir;
  const std::string key0 = R"([{"pos":1,"len":4,"autoinc":true}])";
  struct Case {
    std::string spec;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{", "spec.json: not JSON"},
      {R"({"keys":[)" + key0 + "]}", "spec.json: record_length: missing"},
      {R"({"reclen":40,"keyz":[]})", "spec.json: unknown member \"keyz\""},
      {R"({"reclen":40,"keys":[)" + key0 + R"(,[{"pos":5,"len":"4"}]]})",
       "spec.json: keys[1][0].length: not a whole number"},
      {R"({"reclen":40,"page_size":1024,"keys":[)" + key0 + "]}", "page size 4096"},
      {R"({"reclen":40,"keys":[)" + key0 + R"(,[{"pos":5,"len":4,"autoinc":true}]]})",
       "cannot be created: Only the first key (key 0) may be autoincrement."},
      {R"({"reclen":40,"keys":[)" + key0 + R"(,[{"pos":38,"len":4}]]})",
       "cannot be created: Key segment 1 does not fit within record length"},
      {R"({"reclen":40,"keys":[]})", "does not support non-keyed files"},
  };
  for (const Case& c : cases) {
    WriteFile(dir.File("spec.json"), c.spec);
    test::RunResult r = RunCvrec({"create", dir.File("Bad.cf"), dir.File("spec.json")});
    EXPECT_EQ(r.exit_code, 1) << c.spec;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.spec;
    // stat failing on Bad.cf shows that the refused create left nothing behind.
    EXPECT_EQ(RunCvrec({"stat", dir.File("Bad.cf")}).exit_code, 1) << c.spec;
  }
  // An existing file is kept unless --replace is given.
  WriteFile(dir.File("spec.json"), R"({"reclen":40,"keys":[)" + key0 + "]}");
  ASSERT_EQ(RunCvrec({"create", dir.File("F.cf"), dir.File("spec.json")}).exit_code, 0);
  // A second create on the same path must fail with the engine's message, and --replace must then
  // succeed.
  test::RunResult again = RunCvrec({"create", dir.File("F.cf"), dir.File("spec.json")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_THAT(again.err, HasSubstr("F.cf: cannot be created: The specified file already exists"));
  EXPECT_EQ(RunCvrec({"create", "--replace", dir.File("F.cf"), dir.File("spec.json")}).exit_code, 0);
}

// Both loaded records are 12 bytes. The first gives auto 5 plus 8 hex bytes; the second gives 12
// hex bytes whose zero counter is replaced by the next value, so the dump shows 6.
TEST(CvrecFileCommandsTest, CopyKeepsRecordsAndDeleteRemovesTheFile) {
  cv::test::TempDir dir;
  cv::test::TempDir other;
  WriteFile(dir.File("spec.json"),
            R"({"reclen":12,"keys":[[{"pos":1,"len":4,"autoinc":true}],[{"pos":5,"len":8}]]})");
  ASSERT_EQ(RunCvrec({"create", dir.File("S.cf"), dir.File("spec.json")}).exit_code, 0);
  ASSERT_EQ(RunCvrec({"load", dir.File("S.cf")},
                     "{\"auto\":5,\"hex\":\"4141414141414141\"}\n{\"hex\":\"000000004242424242424242\"}\n")
                .exit_code,
            0);
  const std::string dump = RunCvrec({"dump", dir.File("S.cf")}).out;
  EXPECT_EQ(dump, "{\"auto\":5,\"hex\":\"4141414141414141\"}\n{\"auto\":6,\"hex\":\"4242424242424242\"}\n");

  // The copy goes to a different directory, and its dump must equal the source's dump.
  ASSERT_EQ(RunCvrec({"copy", dir.File("S.cf"), other.File("T.cf")}).exit_code, 0);
  EXPECT_EQ(RunCvrec({"dump", other.File("T.cf")}).out, dump);
  // A copy onto an existing target fails without --replace and succeeds with it.
  test::RunResult refused = RunCvrec({"copy", dir.File("S.cf"), other.File("T.cf")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("T.cf: the file already exists"));
  EXPECT_EQ(RunCvrec({"copy", "--replace", dir.File("S.cf"), other.File("T.cf")}).exit_code, 0);

  // After the delete, each command on the vanished file must exit 1 and name its path in the
  // message.
  ASSERT_EQ(RunCvrec({"delete", other.File("T.cf")}).exit_code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"delete", other.File("T.cf")},
        std::vector<std::string>{"stat", other.File("T.cf")},
        std::vector<std::string>{"dump", other.File("T.cf")},
        std::vector<std::string>{"copy", other.File("T.cf"), dir.File("U.cf")}}) {
    test::RunResult r = RunCvrec(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_THAT(r.err, HasSubstr(other.File("T.cf"))) << args[0];
  }
}

}  // namespace
}  // namespace cvrec
