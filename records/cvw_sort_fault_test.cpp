// The sort utility when the record manager refuses inserts. The test runs
// on a record manager that passes every call to the real one and refuses
// inserts when told (fault_engine_for_test.cpp).
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/cvw_sort.h"
#include "records/record_files.h"

namespace cv {
namespace {

// Puts the fault engine in front of the real one before anything loads it.
const bool kFaultEngineInstalled = [] {
  // Runs during static initialization, before any test starts the record engine. A set and
  // non-empty CV_ENGINE_LIBRARY is passed on as CV_REAL_ENGINE_LIBRARY; an unset or empty one
  // leaves that variable alone.
  const char* real = std::getenv("CV_ENGINE_LIBRARY");
  if (real && *real) setenv("CV_REAL_ENGINE_LIBRARY", real, 1);
  setenv("CV_ENGINE_LIBRARY", CV_FAULT_ENGINE_PATH, 1);
  return true;
}();

void FailInsertsAfter(int successes) {
  // RTLD_NOLOAD gives a handle only when the fault engine is already loaded, so the assertion also
  // proves the record manager really went through it; dlclose then drops only the reference taken
  // here.
  void* handle = dlopen(CV_FAULT_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr) << "the fault engine is not loaded";
  auto fail = reinterpret_cast<void (*)(int)>(dlsym(handle, "CvFaultFailInsertsAfter"));
  ASSERT_NE(fail, nullptr);
  fail(successes);
  dlclose(handle);
}

class CvwSortFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source holds C, A and B in that physical order. These inserts run before any test sets a
    // refusal.
    ASSERT_TRUE(kFaultEngineInstalled);
    RecordSettings() = RecordFileSettings{};
    source_ = dir_.File("Source.cf");
    target_ = dir_.File("Sorted.ao");
    test::CreateTestFile(source_);
    OpenRecordFile(20, source_);
    for (const char* name : {"C", "A", "B"}) {
      InsertRecord(20, test::TestRecordText(name, "G1"));
    }
    CloseRecordFile(20);
  }
  void TearDown() override {
    // -1 is the value each test also sets before it reads the output again, so no test leaves a
    // refusal behind for the next.
    FailInsertsAfter(-1);
    StopRecordEngine();
  }

  int Sort() {
    // One key part, type Y, ten characters from position 5. The empty `none` arrays give no
    // selection rows.
    TSortTexts none, key_type, key_position, key_length;
    key_type[0] = "Y";
    key_position[0] = "5";
    key_length[0] = "10";
    return CvwSort(source_, target_, none, none, none, none, none, none,
                   key_type, key_position, key_length);
  }

  int OutputCount() {
    OpenRecordFile(21, target_);
    const int count = GetRecordCount(21);
    CloseRecordFile(21);
    return count;
  }

  test::TempDir dir_;
  std::string source_;
  std::string target_;
  platform::RecordingMessages messages_;
};

const std::string kInsertFailure =
    "Cvwsort has failed!\r\rThis record could not be written.\rBtrieve status 18.\r";

// With the first insert refused, the output file is still created but stays empty, and the result
// is kSortNothing rather than kSortFailed.
TEST_F(CvwSortFaultTest, FirstInsertRefusedLeavesNothingToSort) {
  FailInsertsAfter(0);
  EXPECT_EQ(Sort(), kSortNothing);
  ASSERT_EQ(messages_.boxes().size(), 1u);  // the loop ends at the failure
  EXPECT_EQ(messages_.boxes()[0].kind, platform::MsgKind::Error);
  EXPECT_EQ(messages_.boxes()[0].buttons, platform::MsgButtons::Ok);
  EXPECT_EQ(messages_.boxes()[0].text, kInsertFailure + StatusText(18));
  EXPECT_FALSE(IsFileOpen(kSortSourceFile));
  EXPECT_FALSE(IsFileOpen(kSortTargetFile));
  FailInsertsAfter(-1);
  EXPECT_TRUE(platform::Files().Exists(target_));
  EXPECT_EQ(OutputCount(), 0);
}

// One insert succeeds, so the record written before the refusal stays in the output and the result
// is kSortFailed.
TEST_F(CvwSortFaultTest, LaterInsertRefusedKeepsWhatWasWritten) {
  FailInsertsAfter(1);
  EXPECT_EQ(Sort(), kSortFailed);
  ASSERT_EQ(messages_.boxes().size(), 1u);
  EXPECT_EQ(messages_.boxes()[0].text, kInsertFailure + StatusText(18));
  EXPECT_FALSE(IsFileOpen(kSortSourceFile));
  EXPECT_FALSE(IsFileOpen(kSortTargetFile));
  FailInsertsAfter(-1);
  EXPECT_EQ(OutputCount(), 1);
}

}  // namespace
}  // namespace cv
