// The file service in front of the real record manager (CV_ENGINE_LIBRARY).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine_client.h"
#include "platform/files.h"

namespace cv::platform {
namespace {

namespace fs = std::filesystem;

// Creates a record file of 10-byte records with one 4-byte text key.
int16_t CreateRecordFile(const std::string& path) {
  cvengine::EngineLibrary* engine = cvengine::EngineLibrary::Load();
  if (!engine) return cvengine::kEngineNotLoaded;
  engine->Init("");
  char layout[32] = {};
  layout[0] = 10;   // record length
  layout[2] = 0;    // page size, high byte 2 below
  layout[3] = 2;
  layout[4] = 1;    // keys
  layout[16] = 1;   // key position
  layout[18] = 4;   // key length
  char pos_block[CV_POSITION_BLOCK_SIZE] = {};
  uint16_t len = sizeof layout;
  std::string key = path;
  return engine->Call(cvengine::kCreate, pos_block, layout, &len, key.data(),
                      static_cast<uint8_t>(key.size()), 0);
}

class FilesWithEngineTest : public ::testing::Test {
 protected:
  FilesWithEngineTest() {
    std::string pattern = (fs::temp_directory_path() / "cvfilesengine.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(root_ / "Program");
    fs::create_directories(root_ / "Data");
  }
  ~FilesWithEngineTest() override { fs::remove_all(root_); }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

  fs::path root_;
  SuiteFileService files_;
};

TEST_F(FilesWithEngineTest, RecordFilesAreSeenCopiedAndDeleted) {
  ASSERT_EQ(CreateRecordFile(Path("Program/Glac")), cvengine::kSuccess);
  // The record file lives in the directory's store, not as a file of its own.
  EXPECT_FALSE(fs::exists(Path("Program/Glac")));
  EXPECT_TRUE(files_.Exists(Path("PROGRAM\\GLAC")));
  EXPECT_FALSE(files_.Exists(Path("Data\\Glac97")));

  std::string error;
  ASSERT_TRUE(files_.Copy(Path("program\\glac"), Path("data\\Glac97"), true, &error)) << error;
  EXPECT_TRUE(files_.Exists(Path("Data\\GLAC97")));
  EXPECT_FALSE(files_.Copy(Path("program\\glac"), Path("data\\Glac97"), true, &error));
  EXPECT_TRUE(files_.Copy(Path("program\\glac"), Path("data\\Glac97"), false, &error)) << error;

  EXPECT_TRUE(files_.Delete(Path("DATA\\glac97"), &error)) << error;
  EXPECT_FALSE(files_.Exists(Path("Data\\Glac97")));
  EXPECT_TRUE(files_.Exists(Path("Program\\Glac")));
}

TEST_F(FilesWithEngineTest, ARecordFileIsNeverCopiedOntoItself) {
  ASSERT_EQ(CreateRecordFile(Path("Data/Glac97")), cvengine::kSuccess);
  // The same record file under other letter cases: refused, and the file
  // is still there afterwards (replacing the target would delete the source).
  for (const char* target : {"data\\GLAC97", "Data\\glac97", "DATA\\Glac97"}) {
    std::string error;
    EXPECT_FALSE(files_.Copy(Path("Data\\Glac97"), Path(target), false, &error)) << target;
    EXPECT_NE(error.find("onto itself"), std::string::npos) << error;
    EXPECT_TRUE(files_.Exists(Path("Data\\Glac97"))) << target;
  }
}

TEST_F(FilesWithEngineTest, OrdinaryFilesBesideRecordFiles) {
  ASSERT_EQ(CreateRecordFile(Path("Data/Fee.cf")), cvengine::kSuccess);
  std::ofstream(Path("Data/QGLog.Txt")) << "log\n";
  EXPECT_TRUE(files_.Exists(Path("data\\qglog.txt")));
  EXPECT_TRUE(files_.Copy(Path("data\\qglog.txt"), Path("data\\QGLog.bak"), true));
  EXPECT_TRUE(fs::exists(Path("Data/QGLog.bak")));
  EXPECT_TRUE(files_.Delete(Path("data\\qglog.bak")));
  EXPECT_FALSE(fs::exists(Path("Data/QGLog.bak")));
  EXPECT_TRUE(files_.Exists(Path("data\\fee.cf")));
}

}  // namespace
}  // namespace cv::platform
