// Creating record files: validation of the key segment list and the files
// the engine makes from the specification.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv {
namespace {

// Builds one segment with a key number, 1-based position and length; its flags default to off.
TKeySegmentSpec Segment(uint8_t key, int position, int length, bool dup = false,
                        bool mod = false, bool autoinc = false) {
  TKeySegmentSpec s;
  s.KeyNumber = key;
  s.Position = static_cast<int16_t>(position);
  s.Length = static_cast<int16_t>(length);
  s.Duplicates = dup;
  s.Modifiable = mod;
  s.AutoIncrement = autoinc;
  return s;
}

// A valid first segment: key 0 at position 1, length 4, auto-increment.
TKeySegmentSpec AutoKey() { return Segment(0, 1, 4, false, false, true); }

class RecordCreateTest : public ::testing::Test {
 protected:
  // Stops the engine after each test, so the next CreateRecordFile call loads it again on demand.
  void TearDown() override { StopRecordEngine(); }
  test::TempDir dir_;
};

// Pins the ten-byte size and field offsets of TKeySegmentSpec, so a change to its layout fails
// here.
TEST_F(RecordCreateTest, SegmentSpecIsTenBytes) {
  EXPECT_EQ(sizeof(TKeySegmentSpec), 10u);
  EXPECT_EQ(offsetof(TKeySegmentSpec, Position), 2u);
  EXPECT_EQ(offsetof(TKeySegmentSpec, Length), 4u);
  EXPECT_EQ(offsetof(TKeySegmentSpec, Duplicates), 6u);
  EXPECT_EQ(offsetof(TKeySegmentSpec, AutoIncrement), 8u);
}

TEST_F(RecordCreateTest, RefusedSpecifications) {
  struct Case {
    const char* what;
    int record_length;
    int count;  // -1: the list's size
    std::vector<TKeySegmentSpec> segments;
    std::string message;
  };
  // Each case trips exactly one check, and the check order decides which message wins. 51 copies
  // of a valid AutoKey are still refused by count, and length 3001 is refused before any segment
  // is read. 75 + 7 = 82 exceeds 80 + 1, and a count of 3 over a one-element list is refused
  // before any segment is read.
  const std::vector<Case> cases = {
      {"51 segments", 80, 51, std::vector<TKeySegmentSpec>(51, AutoKey()),
       "Number of key segments exceeds 50.  This is not allowed."},
      {"record length 3001", 3001, -1, {AutoKey()}, "Record length exceeds maximum of 3000"},
      {"no segments", 80, 0, {AutoKey()}, "This function does not support non-keyed files."},
      {"first key ordinary, not marked 255", 80, -1, {Segment(0, 1, 4)},
       "First key (key 0) must be autoincrement"},
      {"auto-increment key with segments", 80, -1, {AutoKey(), Segment(0, 5, 4)},
       "AutoIncrement key may not have segments."},
      {"zero length", 80, -1, {AutoKey(), Segment(1, 5, 0)}, "Zero key length is invalid!"},
      {"position 0", 80, -1, {AutoKey(), Segment(1, 0, 4)},
       "Invalid specification for keys. One or more segments undefined.\r(Key position "
       "for key 1 is less than or equal to zero.)\r\rThe file will not be created."},
      {"segment beyond the record", 80, -1, {AutoKey(), Segment(1, 75, 7)},
       "Key segment 1 does not fit within record length"},
      {"later auto-increment segment", 80, -1,
       {AutoKey(), Segment(1, 5, 4, false, false, true)},
       "Only the first key (key 0) may be autoincrement."},
      {"more segments counted than given", 80, 3, {AutoKey()},
       "Invalid specification for keys. One or more segments undefined.\r\rThe file "
       "will not be created."},
  };
  for (const Case& c : cases) {
    std::vector<TKeySegmentSpec> segments = c.segments;
    std::string message;
    std::string path = dir_.File("Refused.cf");
    // A count of -1 stands for the list's own size.
    int count = c.count < 0 ? static_cast<int>(segments.size()) : c.count;
    // A capacity of 255 is longer than every expected message, so none is cut.
    EXPECT_FALSE(CreateRecordFile(path, c.record_length, count, message, 255, false, segments))
        << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
}

// 75 + 6 = 81 = record length + 1, the largest end that still fits.
TEST_F(RecordCreateTest, SegmentFitsExactlyAtTheRecordEnd) {
  std::vector<TKeySegmentSpec> segments = {AutoKey(), Segment(1, 75, 6)};
  std::string message;
  EXPECT_TRUE(CreateRecordFile(dir_.File("Fits.cf"), 80, 2, message, 255, false, segments))
      << message;
  EXPECT_EQ(message, "");
}

// The span is changed in place, so the test reads the adjustments back from the same vector.
TEST_F(RecordCreateTest, AdjustsTheSegmentList) {
  std::vector<TKeySegmentSpec> segments = {
      Segment(0, 1, 9, false, false, true),  // auto-increment: length becomes 4
      Segment(1, 5, 2, true, true),
      Segment(1, 7, 2, false, false),  // second segment of key 1: takes its flags
  };
  std::string message;
  ASSERT_TRUE(CreateRecordFile(dir_.File("Adjusted.cf"), 80, 3, message, 255, false, segments))
      << message;
  EXPECT_EQ(segments[0].Length, 4);
  EXPECT_TRUE(segments[2].Duplicates);
  EXPECT_TRUE(segments[2].Modifiable);

  // Key 1 allows duplicates over both segments.
  OpenRecordFile(1, dir_.File("Adjusted.cf"));
  // Both inserts share the same key text and still succeed, because segment 2 took Duplicates from
  // segment 1.
  InsertRecord(1, test::TestRecordText("ABCD", ""));
  InsertRecord(1, test::TestRecordText("ABCD", ""));
  EXPECT_EQ(GetRecordCount(1), 2);
  SetKeyNumber(1, 2);  // two keys: key number 2 is the accepted limit
  EXPECT_THROW(SetKeyNumber(1, 3), Abort);
}

// A first segment marked 255 skips the auto-increment rule. It becomes key 0 and keeps its length
// of 10.
TEST_F(RecordCreateTest, FirstSegmentMarked255IsAnOrdinaryKey) {
  std::vector<TKeySegmentSpec> segments = {Segment(255, 1, 10)};
  std::string message;
  ASSERT_TRUE(CreateRecordFile(dir_.File("Plain.cf"), 40, 1, message, 255, false, segments))
      << message;
  EXPECT_EQ(segments[0].KeyNumber, 0);
  EXPECT_EQ(segments[0].Length, 10);
  OpenRecordFile(1, dir_.File("Plain.cf"));
  // A 40-byte record whose first 10 bytes are the key.
  std::string record = std::string("KEY-ONE   ") + std::string(30, ' ');
  InsertRawRecord(1, record);
  TDynCharArr buffer(40, ' ');
  bool at_end = false;
  // An equal search on the 10-byte key finds the inserted record unchanged.
  ASSERT_TRUE(ReadByKey(1, "KEY-ONE   ", buffer, at_end, kSearchEqual));
  EXPECT_EQ(buffer, record);
  EXPECT_THROW(InsertRawRecord(1, record), Abort);  // unique
}

TEST_F(RecordCreateTest, OverwriteAndNoOverwrite) {
  const std::string path = dir_.File("Twice.cf");
  // Sets up an existing file that holds one record, so overwrite and refusal can be told apart by
  // the record count.
  test::CreateTestFile(path);
  OpenRecordFile(1, path);
  InsertRecord(1, test::TestRecordText("ALPHA", ""));
  CloseRecordFile(1);

  std::vector<TKeySegmentSpec> segments = {AutoKey()};
  std::string message;
  // With no_overwrite set, an existing file is refused and its record stays.
  EXPECT_FALSE(CreateRecordFile(path, 80, 1, message, 255, true, segments));
  EXPECT_EQ(message, "The specified file already exists");
  OpenRecordFile(1, path);
  EXPECT_EQ(GetRecordCount(1), 1);  // untouched
  CloseRecordFile(1);

  // Without no_overwrite the file is replaced by an empty one.
  EXPECT_TRUE(CreateRecordFile(path, 80, 1, message, 255, false, segments)) << message;
  OpenRecordFile(1, path);
  EXPECT_EQ(GetRecordCount(1), 0);  // replaced
}

TEST_F(RecordCreateTest, MessageIsCutToCapacityAndKeyOnlyIsCleared) {
  std::vector<TKeySegmentSpec> segments = {AutoKey()};
  std::string message;
  // A capacity of 13 cuts "Record length exceeds maximum of 3000" to its first 13 characters.
  EXPECT_FALSE(CreateRecordFile(dir_.File("Long.cf"), 3001, 1, message, 13, false, segments));
  EXPECT_EQ(message, "Record length");

  std::vector<TKeySegmentSpec> key = {Segment(255, 1, 12)};
  message = "KeyOnly";
  // The key covers the whole 12-byte record. "KeyOnly" is consumed as a request, and success
  // leaves the engine's empty status text.
  EXPECT_TRUE(CreateRecordFile(dir_.File("KeyOnly.cf"), 12, 1, message, 255, false, key))
      << message;
  EXPECT_EQ(message, "");
}

}  // namespace
}  // namespace cv
