// `cvrec ls` and `cvrec backup` on real stores, the backup taken while
// another program has a transaction open.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "tool_test_support.h"

namespace cvrec {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::RunCvrec;
using test::RunResult;

// Record length 20; key 0 is one 4-byte auto-increment segment on bytes 1-4, and key 1 has two
// segments (6 bytes that allow duplicates, then 2 bytes), so ls reports these files with 2 keys
// and 3 segments.
const char kSpec[] = R"({"reclen":20,"keys":[[{"pos":1,"len":4,"autoinc":true}],)"
                     R"([{"pos":5,"len":6,"dup":true},{"pos":11,"len":2}]]})";

// A load line: a new record holding `text` after its number.
std::string Line(std::string text) {
  // The text is padded with blanks, or cut, to 16 bytes, so that with the 4-byte number it fills
  // kSpec's 20-byte record; "AAAA" becomes 16 bytes and 32 hex digits, high half of each byte
  // first.
  static const char* kHex = "0123456789abcdef";
  text.resize(16, ' ');
  std::string hex;
  for (unsigned char c : text) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return R"({"auto":0,"hex":")" + hex + "\"}\n";
}

// The spec is handed to create as its input, so every file made here has kSpec's layout. An ASSERT
// in a void helper returns only from this helper: a failed create skips the load, and the calling
// test carries on. Empty `lines` skips the load, which leaves a file with no records.
void MakeFile(const std::string& path, const std::string& lines) {
  ASSERT_EQ(RunCvrec({"create", path, "-"}, kSpec).exit_code, 0) << path;
  if (lines.empty()) return;
  ASSERT_EQ(RunCvrec({"load", path}, lines).exit_code, 0) << path;
}

// The three files differ in record count (0, 1, 0), in spec (c.CK has one key of one segment and
// 9-byte records) and in the case of their names, so each column of ls is checked against a known
// value.
TEST(CvrecStoreCommandsTest, LsListsEveryFileByName) {
  cv::test::TempDir dir;
  MakeFile(dir.File("b.cf"), Line("AAAA"));
  MakeFile(dir.File("A.cf"), "");
  ASSERT_EQ(RunCvrec({"create", dir.File("c.CK"), "-"},
                     R"({"reclen":9,"keys":[[{"pos":1,"len":4,"autoinc":true}]]})")
                .exit_code,
            0);
  RunResult json = RunCvrec({"ls", "--json", dir.path()});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // One JSON line per file, in the order A.cf, b.cf, c.CK, each with the record length, key and
  // segment counts from its spec and its record count.
  EXPECT_EQ(json.out,
            R"({"name":"A.cf","record_length":20,"keys":2,"segments":3,"records":0})" "\n"
            R"({"name":"b.cf","record_length":20,"keys":2,"segments":3,"records":1})" "\n"
            R"({"name":"c.CK","record_length":9,"keys":1,"segments":1,"records":0})" "\n");
  RunResult text = RunCvrec({"ls", dir.path()});
  // The text form puts the same values in aligned columns after the name; b.cf is the file with
  // one record.
  EXPECT_THAT(text.out, HasSubstr("\nb.cf                      20     2         3          1\n"));

  // A directory without a store is refused with exit status 1 and the reason on standard error.
  cv::test::TempDir empty;
  RunResult none = RunCvrec({"ls", empty.path()});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr(empty.path() + " holds no record store (corvanta.store)"));
}

TEST(CvrecStoreCommandsTest, BackupHoldsTheCommittedRecordsOfOneMoment) {
  cv::test::TempDir dir;
  cv::test::TempDir backups;
  MakeFile(dir.File("One.cf"), Line("ALPHA G1") + Line("BRAVO G2"));
  MakeFile(dir.File("Two.cf"), Line("CHARLIG1"));
  const std::string one = RunCvrec({"dump", dir.File("One.cf")}).out;
  const std::string two = RunCvrec({"dump", dir.File("Two.cf")}).out;

  // Another program is in the middle of a transaction over both files.
  cv::test::CvrecProcess other;
  ASSERT_THAT(other.Send("open 1 " + dir.File("One.cf")), StartsWith("status=0"));
  ASSERT_THAT(other.Send("open 2 " + dir.File("Two.cf")), StartsWith("status=0"));
  ASSERT_EQ(other.Send("begin"), "status=0");
  ASSERT_THAT(other.Send(R"(insert 1 u32:0 "DELTA G3" pad)"), StartsWith("status=0"));
  ASSERT_THAT(other.Send(R"(insert 2 u32:0 "DELTA G3" pad)"), StartsWith("status=0"));

  const std::string first = backups.File("first");
  RunResult backup = RunCvrec({"backup", dir.path(), first});
  ASSERT_EQ(backup.exit_code, 0) << backup.err;
  EXPECT_EQ(RunCvrec({"dump", first + "/One.cf"}).out, one);
  EXPECT_EQ(RunCvrec({"dump", first + "/Two.cf"}).out, two);

  // After the commit the second backup must match the live One.cf and so differ from the first;
  // Two.cf is only required to pass check.
  ASSERT_EQ(other.Send("commit"), "status=0");
  const std::string second = backups.File("second");
  ASSERT_EQ(RunCvrec({"backup", dir.path(), second}).exit_code, 0);
  EXPECT_EQ(RunCvrec({"dump", second + "/One.cf"}).out, RunCvrec({"dump", dir.File("One.cf")}).out);
  EXPECT_NE(RunCvrec({"dump", second + "/One.cf"}).out, one);
  EXPECT_EQ(RunCvrec({"check", second + "/Two.cf"}).exit_code, 0);
  // The first backup stays as it was.
  EXPECT_EQ(RunCvrec({"dump", first + "/One.cf"}).out, one);

  // A target that already holds record files is refused, and a missing source is refused before
  // the target directory is made.
  RunResult again = RunCvrec({"backup", dir.path(), first});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_THAT(again.err, HasSubstr("in " + first + " failed: it already holds record files"));
  RunResult missing = RunCvrec({"backup", backups.File("nothing"), backups.File("third")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr(backups.File("nothing") + ": no such directory"));
  EXPECT_FALSE(std::filesystem::exists(backups.File("third")));
}

// Each of the four read commands is run against each folder, and the whole error text is compared,
// including the "cvrec NAME: " prefix that RunTool adds.
TEST(CvrecStoreCommandsTest, ReadsNeverMakeAStore) {
  // A folder without a store, and one whose store is an empty file: every
  // read is refused with the reason, and the folder stays as it was.
  cv::test::TempDir none;
  cv::test::TempDir empty;
  test::WriteFile(empty.File("corvanta.store"), "");
  struct Case {
    std::string dir;
    std::string reason;
  } cases[] = {
      {none.path(), none.path() + " holds no record store (corvanta.store)"},
      {empty.path(), empty.File("corvanta.store") + " is an empty file, not a record store"},
      {none.File("missing"), none.File("missing") + ": no such directory"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", c.dir}, {"stat", c.dir + "/Fee.cf"},
          {"dump", c.dir + "/Fee.cf"}, {"check", c.dir + "/Fee.cf"}}) {
      RunResult r = RunCvrec(args);
      EXPECT_EQ(r.exit_code, 1) << args[0] << " " << c.dir;
      EXPECT_EQ(r.err, "cvrec " + args[0] + ": " + c.reason + "\n");
    }
  }
  // The empty store file keeps size 0 and no file joins it, and `none` stays empty, so the missing
  // subfolder was not made either.
  EXPECT_EQ(std::filesystem::file_size(empty.File("corvanta.store")), 0u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(empty.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"corvanta.store"});
  EXPECT_TRUE(std::filesystem::is_empty(none.path()));
}

// The cases are a target that is a plain file, a target under a plain file, a missing source, and
// a source without a store.
TEST(CvrecStoreCommandsTest, AFailedBackupLeavesNothingBehind) {
  cv::test::TempDir dir;
  cv::test::TempDir backups;
  MakeFile(dir.File("One.cf"), Line("ALPHA G1"));
  test::WriteFile(backups.File("afile"), "x");
  struct Case {
    std::string source;
    std::string target;
    std::string reason;
  } cases[] = {
      {dir.path(), backups.File("afile"), backups.File("afile") + ": not a directory; nothing was copied"},
      {dir.path(), backups.File("afile/deeper"), backups.File("afile/deeper") + ": cannot be made"},
      {backups.File("none"), backups.File("new/copy"), backups.File("none") + ": no such directory"},
      {backups.path(), backups.File("new/copy"), backups.path() + " holds no record store"},
  };
  for (const Case& c : cases) {
    RunResult r = RunCvrec({"backup", c.source, c.target});
    EXPECT_EQ(r.exit_code, 1) << c.target;
    EXPECT_THAT(r.err, HasSubstr(c.reason));
  }
  // Only the plain file remains, so no case left a partly made target, not even the "new" parent
  // of the last two cases.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(backups.path())) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"afile"});
}

}  // namespace
}  // namespace cvrec
