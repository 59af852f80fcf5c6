#include "suite_init.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "records/abort.h"
#include "record_text.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace cv::suite {
namespace {

class CvsuiteInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("cvsuite_init_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    options_.data_dir = (root_ / "data").string();
    options_.program_dir = (root_ / "bin").string();
  }
  void TearDown() override {
    StopStore();
    std::filesystem::remove_all(root_);
  }
  std::string Data(const std::string& name) { return JoinPath(options_.data_dir, name); }
  std::string Program(const std::string& name) {
    return JoinPath(options_.program_dir, name);
  }

  std::filesystem::path root_;
  InitOptions options_;
};

// Every file exists with its record length and exactly the keys of the
// catalogue, as the record manager reports them.
TEST_F(CvsuiteInitTest, CreatesEveryFileWithItsRecordLengthAndKeys) {
  InitDataDirectory(options_);
  for (const SuiteFile& f : SuiteFiles()) {
    if (f.made_by != MadeBy::kInit) continue;
    SCOPED_TRACE(f.name);
    const StoredFile stored = StatRecordFile(
        f.place == Place::kDataDirectory ? Data(f.name) : Program(f.name));
    EXPECT_EQ(stored.record_length, f.record_length);
    EXPECT_EQ(stored.keys, static_cast<int>(f.keys.size()) + 1);
    ASSERT_FALSE(stored.segments.empty());
    EXPECT_TRUE(stored.segments[0].auto_increment);
    EXPECT_EQ(stored.segments[0].position, 1);
    EXPECT_EQ(stored.segments[0].length, 4);
    size_t at = 1;
    for (size_t k = 0; k < f.keys.size(); ++k) {
      for (const KeySegment& seg : f.keys[k].segments) {
        ASSERT_LT(at, stored.segments.size());
        const StoredSegment& s = stored.segments[at++];
        EXPECT_EQ(s.key, static_cast<int>(k + 1));
        EXPECT_EQ(s.position, seg.position);
        EXPECT_EQ(s.length, seg.length);
        EXPECT_EQ(s.duplicates, f.keys[k].duplicates);
        EXPECT_EQ(s.modifiable, f.keys[k].modifiable);
      }
    }
    EXPECT_EQ(at, stored.segments.size());
  }
}

TEST_F(CvsuiteInitTest, WritesTheStartRecords) {
  InitDataDirectory(options_);
  const auto fee = ReadRecords(Data(kFeeFile));
  ASSERT_EQ(fee.size(), 1u);
  EXPECT_EQ(fee[0].substr(4, 26), std::string(26, '\x01'));
  EXPECT_EQ(fee[0].substr(30, 8), "       0");
  const auto desc = ReadRecords(Data(kTrDescFile));
  ASSERT_EQ(desc.size(), 1u);
  EXPECT_EQ(desc[0].substr(4, 9), std::string(9, '\x01'));
  EXPECT_EQ(desc[0].substr(13, 8), "       0");

  const auto sysop = ReadRecords(Data(kSysopFile));
  ASSERT_EQ(sysop.size(), 1u);
  EXPECT_EQ(sysop[0].substr(4, 6), "123456");  // payment order
  EXPECT_EQ(sysop[0][22], 'M');               // month-first dates

  const auto terms = ReadRecords(Data(kTermsFile));
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].substr(4, 4), "###2");
  EXPECT_EQ(Trim(terms[0].substr(128, 5)), "1.5");
  EXPECT_EQ(Trim(terms[0].substr(151, 5)), "6.5");

  const auto gl = ReadRecords(Data(kGlControlFile));
  ASSERT_EQ(gl.size(), 1u);
  EXPECT_EQ(gl[0].substr(4, 5), "    B");
  EXPECT_EQ(gl[0].substr(9, 40), DefaultGlSwitches());

  const auto ws = ReadRecords(Program(kWorkstationFile));
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[1].size(), 56u);
  EXPECT_EQ(ws[1].substr(4, 2), "97");
  EXPECT_EQ(Trim(ws[1].substr(6)), "Accounting");
  EXPECT_TRUE(ReadRecords(Program(kGlTemplate)).empty());
}

// A data directory that holds the suite's files is not touched without
// --force; the shared templates of the program folder are kept.
TEST_F(CvsuiteInitTest, RefusesADirectoryThatHoldsSuiteFiles) {
  InitDataDirectory(options_);
  InsertRecords(Data(kClientFile), {RecordText(393).Text(client::Code, "KEEP001").str()});
  EXPECT_THROW(InitDataDirectory(options_), Abort);
  EXPECT_EQ(ReadRecords(Data(kClientFile)).size(), 1u);

  InitOptions second = options_;
  second.data_dir = (root_ / "other").string();
  InitDataDirectory(second);  // program folder files exist: kept
  EXPECT_EQ(ReadRecords(Program(kWorkstationFile)).size(), 2u);

  options_.replace = true;
  InitDataDirectory(options_);
  EXPECT_TRUE(ReadRecords(Data(kClientFile)).empty());
}

}  // namespace
}  // namespace cv::suite
