// Workstation names from a names file on disk.
#include "records/workstation_names.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/record_files.h"

namespace cv {
namespace {

// What WorkstationName returns when the names file opens but no record carries the number.
constexpr char kNoName[] = "No name associated with this workstation ID";

// The 52 bytes after the auto-increment number: number (2), name (50).
std::string NameRecord(const std::string& number, const std::string& name) {
  // Example: "01" and "Front Desk" make 12 bytes padded to 52; with the 4-byte auto-increment
  // number that fills the 56-byte record, and a longer name is cut.
  std::string text = number + name;
  text.resize(52, ' ');
  return text;
}

class WorkstationNamesTest : public ::testing::Test {
 protected:
  // Settings are reset before and after each test, and the engine stopped, so nothing carries over
  // between tests.
  void SetUp() override { RecordSettings() = RecordFileSettings{}; }
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  // Writes the names file of the program folder with `records`, in this
  // order.
  void WriteNames(const std::vector<std::pair<std::string, std::string>>& records) {
    TKeySegmentSpec segments[2] = {};
    segments[0].KeyNumber = 0;
    segments[0].Position = 1;
    segments[0].Length = 4;
    segments[0].AutoIncrement = true;
    // Key 1 is the 2-byte number at record bytes 5-6, the bytes WorkstationName compares;
    // duplicates let two records share "04".
    segments[1].KeyNumber = 1;
    segments[1].Position = 5;
    segments[1].Length = 2;
    segments[1].Duplicates = true;
    std::string message;
    ASSERT_TRUE(CreateRecordFile(dir_.File("WSName.CK"), 56, 2, message, 255,
                                 false, segments))
        << message;
    OpenRecordFile(200, dir_.File("WSName.CK"));
    for (const auto& [number, name] : records) {
      InsertRecord(200, NameRecord(number, name));
    }
    // Closed so that each lookup opens the file itself.
    CloseRecordFile(200);
  }

  test::TempDir dir_;
  platform::RecordingMessages messages_;
};

TEST_F(WorkstationNamesTest, LooksUpNamesInTheProgramFolder) {
  WriteNames({{"01", "Front Desk"},
              {"02", "   Billing Office   "},
              {"03", std::string(50, 'W')},
              {"04", "Accounts"},
              {"04", "Second Accounts"}});
  struct Case {
    const char* number;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"01", "Front Desk"},
      {"02", "Billing Office"},
      {"03", std::string(50, 'W')},
      {"04", "Accounts"},  // the first record of a number wins
      {"09", kNoName},
      {"1", kNoName},      // numbers are compared as two characters
      {"010", kNoName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(WorkstationName(c.number, dir_.path()), c.name);
    // The file is read afresh each time and left closed.
    EXPECT_FALSE(IsFileOpen(kWorkstationNamesFile));
    // A second lookup gives the same answer, showing the first left nothing behind.
    EXPECT_EQ(WorkstationName(c.number, dir_.path()), c.name);
  }
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(WorkstationNamesTest, EachLookupSeesTheFileAsItIsNow) {
  WriteNames({{"01", "Front Desk"}});
  EXPECT_EQ(WorkstationName("02", dir_.path()), kNoName);
  OpenRecordFile(200, dir_.File("WSName.CK"));
  // Added after the first lookup, while the names file is closed.
  InsertRecord(200, NameRecord("02", "Back Office"));
  CloseRecordFile(200);
  EXPECT_EQ(WorkstationName("02", dir_.path()), "Back Office");
}

TEST_F(WorkstationNamesTest, EmptyFileHasNoNames) {
  WriteNames({});
  EXPECT_EQ(WorkstationName("01", dir_.path()), kNoName);
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(WorkstationNamesTest, MissingFileGivesTheNumberSilently) {
  EXPECT_EQ(WorkstationName("07", dir_.path()), "07");
  // A folder that does not exist also falls back to the number, without a message box.
  EXPECT_EQ(WorkstationName("07", dir_.File("no such folder")), "07");
  EXPECT_FALSE(IsFileOpen(kWorkstationNamesFile));
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(WorkstationNamesTest, NumberInUseIsLeftToItsOwner) {
  WriteNames({{"01", "Front Desk"}});
  test::CreateTestFile(dir_.File("Other.cf"));
  // Another file holds the names file's number; the lookup must return the number unchanged and
  // leave that file open under its own name.
  OpenRecordFile(kWorkstationNamesFile, dir_.File("Other.cf"));
  EXPECT_EQ(WorkstationName("01", dir_.path()), "01");
  EXPECT_TRUE(IsFileOpen(kWorkstationNamesFile));
  EXPECT_EQ(RecordFileName(kWorkstationNamesFile), dir_.File("Other.cf"));
  EXPECT_TRUE(messages_.boxes().empty());
}

}  // namespace
}  // namespace cv
