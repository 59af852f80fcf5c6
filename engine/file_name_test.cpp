/*
 * Checks name resolution from inside a temporary directory. The test changes into it so relative
 * names land there, and compares against its realpath, since the directory given may sit behind a
 * symbolic link. It changes back at the end. KeyText's cut at a zero byte is checked on its own.
 */
#include "file_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "cvengine/engine_api.h"
#include "engine_test_support.h"

namespace cvengine {
namespace {

TEST(FileNameTest, ResolvesTheWaysTheSuiteWritesNames) {
  testing::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("Data").c_str(), 0755), 0);
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  std::string base = real;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  // Directory and folded name are checked only for cases expected to succeed; "Data\\.." names
  // "..", giving 11, and "YCase.cf/Fee.cf" goes through the plain file made below, giving 12.
  struct Case {
    std::string text;
    int16_t status;
    std::string directory;
    std::string folded;
  } cases[] = {
      {"YCase.cf", kSuccess, base, "ycase.cf"},
      {"\\ycase.cf", kSuccess, base, "ycase.cf"},
      {"./Fee.CF", kSuccess, base, "fee.cf"},
      {"Data\\Bill.cf", kSuccess, base + "/Data", "bill.cf"},
      {base + "\\Data\\Bill.cf", kSuccess, base + "/Data", "bill.cf"},
      {base + "/Data/../Data/x.cf", kSuccess, base + "/Data", "x.cf"},
      {"", kInvalidFileName, "", ""},
      {"Data/", kInvalidFileName, "", ""},
      {"Data\\..", kInvalidFileName, "", ""},
      {"Missing\\Fee.cf", kFileNotFound, "", ""},
      {"YCase.cf/Fee.cf", kFileNotFound, "", ""},
  };
  ASSERT_EQ(system("touch YCase.cf"), 0);  // a plain file is no directory
  for (const Case& c : cases) {
    RecordFileName name;
    EXPECT_EQ(ResolveRecordFileName(c.text, &name), c.status) << c.text;
    if (c.status == kSuccess) {
      EXPECT_EQ(name.directory, c.directory) << c.text;
      EXPECT_EQ(name.folded, c.folded) << c.text;
    }
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(FileNameTest, KeyTextStopsAtTheFirstZeroByte) {
  const char key[] = {'a', 'b', '\0', 'c'};
  EXPECT_EQ(KeyText(key, 4), "ab");
  // Length 1 stops before the zero byte is reached.
  EXPECT_EQ(KeyText(key, 1), "a");
  EXPECT_EQ(KeyText(nullptr, 10), "");
}

}  // namespace
}  // namespace cvengine
