/*
 * Tests how suite-style names map to local paths, how SuiteFileService handles ordinary and record
 * files, and where ProgramDirectory points. Each test lays down its files under a fresh temporary
 * directory kept by TempTree, which deletes that directory and everything in it when the test
 * ends. The file service tests pick the record manager library through CV_ENGINE_LIBRARY before
 * any SuiteFileService is built. The fixture also opens the fake engine itself, so tests can
 * register record files and query them directly.
 */
#include "platform/files.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "cvfiles.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  // Removes everything under the root, including files the service created under whatever spelling
  // it chose.
  ~TempTree() { fs::remove_all(root_); }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  void Write(const std::string& relative, const std::string& text) const {
    // Missing parent directories are created, so a single call can place a nested file such as
    // "Data/Reports/QGLog.Txt".
    fs::create_directories((root_ / relative).parent_path());
    // Binary mode keeps the bytes exactly, so later Read comparisons such as "log line\n" match.
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path root_;
};

// "C:Fee.cf" loses only its drive and stays relative, while "1:\\x" keeps "1:" because a digit is
// not treated as a drive.
TEST(LocalPathTest, MapsSeparatorsAndDropsTheDrive) {
  struct Case {
    const char* suite;
    const char* local;
  } cases[] = {
      {"c:\\cvwhelp\\cvwhelp.chm", "/cvwhelp/cvwhelp.chm"},
      {"D:\\", "/"},
      {"data\\Fee.cf", "data/Fee.cf"},
      {"\\WSName.CK", "/WSName.CK"},
      {"/srv/cv\\Glac97", "/srv/cv/Glac97"},
      {"C:Fee.cf", "Fee.cf"},
      {"1:\\x", "1:/x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalPath(c.suite), c.local) << c.suite;
}

TEST(ResolvePathTest, FindsExistingPartsWhateverTheirCase) {
  TempTree tree;
  tree.Write("Data/Fee.cf", "");
  tree.Write("Data/Reports/QGLog.Txt", "");
  tree.Write("Data/both.txt", "");
  // Two names that differ only in case let the cases check that an exact spelling wins and that
  // otherwise the first in name order is taken.
  tree.Write("Data/BOTH.txt", "");
  // Appending "" leaves a trailing separator, so each case can concatenate a suite name directly
  // after the root.
  std::string root = tree.Path("");
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {root + "data\\FEE.CF", root + "Data/Fee.cf"},
      {root + "DATA/reports/qglog.txt", root + "Data/Reports/QGLog.Txt"},
      // Parts that do not exist keep their spelling, and so does all after.
      {root + "data\\NewFile.TXT", root + "Data/NewFile.TXT"},
      {root + "data\\missing\\REPORTS\\x", root + "Data/missing/REPORTS/x"},
      // Exact spelling wins; otherwise the first match in name order.
      {root + "Data/both.txt", root + "Data/both.txt"},
      {root + "Data/bOTh.txt", root + "Data/BOTH.txt"},
      {root + "DATA/reports/../fee.cf", root + "Data/Reports/../Fee.cf"},
      {root + "data//Reports\\", root + "Data/Reports/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.given), c.expected) << c.given;

  // Relative names are looked up from the current directory.
  fs::path saved = fs::current_path();
  // The current directory belongs to the whole process, so it is restored right after the single
  // check.
  fs::current_path(tree.Path("Data"));
  // The result stays relative: there is no root prefix, only each existing part respelt.
  EXPECT_EQ(ResolvePath("reports\\QGLOG.TXT"), "Reports/QGLog.Txt");
  fs::current_path(saved);
}

// Runs first (gtest keeps the order of a file): the record manager library
// cannot be loaded, so every file is an ordinary one.
TEST(FileServiceWithoutEngineTest, OrdinaryFilesStillWork) {
  ::setenv("CV_ENGINE_LIBRARY", "/nonexistent/libcvengine.so", 1);
  TempTree tree;
  tree.Write("Data/QGLog.Txt", "log line\n");
  SuiteFileService files;
  EXPECT_TRUE(files.Exists(tree.Path("data\\qglog.txt")));
  // "Copy.txt" does not exist yet, so it keeps its spelling, while "data" resolves to the existing
  // "Data".
  EXPECT_TRUE(files.Copy(tree.Path("DATA\\QGLOG.TXT"), tree.Path("data\\Copy.txt"), false));
  EXPECT_EQ(tree.Read("Data/Copy.txt"), "log line\n");
  EXPECT_TRUE(files.Delete(tree.Path("DATA\\COPY.TXT")));
  EXPECT_FALSE(fs::exists(tree.Path("Data/Copy.txt")));
}

// The file service in front of a record manager that knows some files.
class FileServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("CV_ENGINE_LIBRARY", CV_FAKE_ENGINE_PATH, 1);
    void* handle = ::dlopen(CV_FAKE_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    // A failed assertion here leaves add_ and has_ null for every test of the suite.
    ASSERT_NE(handle, nullptr) << ::dlerror();
    add_ = reinterpret_cast<void (*)(const char*)>(::dlsym(handle, "FakeEngineAdd"));
    has_ = reinterpret_cast<int (*)(const char*)>(::dlsym(handle, "FakeEngineHas"));
  }

  // These are shared by all tests in the suite and set once, before the first test runs.
  static inline void (*add_)(const char*) = nullptr;
  static inline int (*has_)(const char*) = nullptr;
  TempTree tree_;
  SuiteFileService files_;
};

TEST_F(FileServiceTest, OrdinaryFiles) {
  tree_.Write("Data/Report.txt", "page 1\n");
  tree_.Write("Data/Old.txt", "old\n");
  std::string error;
  EXPECT_TRUE(files_.Exists(tree_.Path("DATA\\report.TXT")));
  EXPECT_FALSE(files_.Exists(tree_.Path("Data\\None.txt")));
  EXPECT_FALSE(files_.Exists(tree_.Path("data")));  // a directory is no file

  // With fail_if_exists the copy must fail on the existing target and leave its text unchanged.
  EXPECT_FALSE(files_.Copy(tree_.Path("data\\report.txt"), tree_.Path("data\\OLD.TXT"), true, &error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  EXPECT_EQ(tree_.Read("Data/Old.txt"), "old\n");
  EXPECT_TRUE(files_.Copy(tree_.Path("data\\report.txt"), tree_.Path("data\\OLD.TXT"), false, &error)) << error;
  EXPECT_EQ(tree_.Read("Data/Old.txt"), "page 1\n");
  // Both names resolve to the same file, so the copy fails and the content survives.
  EXPECT_FALSE(files_.Copy(tree_.Path("data\\report.txt"), tree_.Path("DATA\\REPORT.TXT"), false, &error));
  EXPECT_EQ(tree_.Read("Data/Report.txt"), "page 1\n");
  EXPECT_FALSE(files_.Copy(tree_.Path("data\\none.txt"), tree_.Path("data\\x.txt"), false, &error));

  EXPECT_TRUE(files_.Delete(tree_.Path("data\\old.txt")));
  EXPECT_FALSE(fs::exists(tree_.Path("Data/Old.txt")));
  // The second delete finds nothing to remove and fails.
  EXPECT_FALSE(files_.Delete(tree_.Path("data\\old.txt"), &error));
}

TEST_F(FileServiceTest, RecordFilesGoThroughTheRecordManager) {
  fs::create_directories(tree_.Path("Data"));
  fs::create_directories(tree_.Path("Program"));
  // The directories exist but no ordinary files do, so only the record manager knows these names.
  add_(tree_.Path("Program/GLAC").c_str());
  add_(tree_.Path("Data/QDATTY97").c_str());

  EXPECT_TRUE(files_.Exists(tree_.Path("program\\Glac")));
  // The template is copied into the data directory by the record manager;
  // no ordinary file appears.
  std::string error;
  EXPECT_TRUE(files_.Copy(tree_.Path("PROGRAM\\glac"), tree_.Path("data\\Glac97"), true, &error)) << error;
  EXPECT_TRUE(has_(tree_.Path("Data/Glac97").c_str()));
  EXPECT_FALSE(fs::exists(tree_.Path("Data/Glac97")));
  // The target record file now exists, so fail_if_exists makes the copy fail.
  EXPECT_FALSE(files_.Copy(tree_.Path("program\\glac"), tree_.Path("data\\GLAC97"), true, &error));
  // Replacing an existing record file.
  EXPECT_TRUE(files_.Copy(tree_.Path("program\\glac"), tree_.Path("data\\GLAC97"), false, &error)) << error;

  EXPECT_TRUE(files_.Delete(tree_.Path("DATA\\qdatty97")));
  EXPECT_FALSE(has_(tree_.Path("Data/QDATTY97").c_str()));
  EXPECT_FALSE(files_.Exists(tree_.Path("data\\qdatty97")));
}

TEST_F(FileServiceTest, AnOrdinaryTemplateMayBecomeTheTarget) {
  // An ordinary file copied over a record file's name replaces the record
  // file, so that only one of them remains.
  tree_.Write("Data/Gl.txt", "text");
  add_(tree_.Path("Data/Target").c_str());
  // An ordinary source over a record target removes the record file and writes an ordinary file.
  EXPECT_TRUE(files_.Copy(tree_.Path("data\\gl.txt"), tree_.Path("data\\target"), false));
  EXPECT_FALSE(has_(tree_.Path("Data/Target").c_str()));
  // "target" did not exist on disk, so the name keeps the spelling it was given.
  EXPECT_EQ(tree_.Read("Data/target"), "text");
}

TEST(FilesAccessTest, ProgramDirectoryHoldsTheRunningProgram) {
  std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '/');
  // Unless CV_PROGRAM_DIR is set, the directory is the one holding this test executable.
  EXPECT_TRUE(fs::exists(fs::path(dir) / "platform_files_test"));
}

}  // namespace
}  // namespace cv::platform
