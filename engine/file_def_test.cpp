/*
 * Checks FileDef against specifications built by the test support's MakeSpec: the flags and keys
 * Parse reads, the stat bytes, that encoded integer keys sort in numeric order and decode back to
 * the record's bytes, that a raw key encodes like the record it came from, and the auto-increment
 * limits. Every test parses through Parsed, so a rejected specification fails the test where it is
 * built.
 */
#include "file_def.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvengine/engine_api.h"
#include "engine_test_support.h"

namespace cvengine {
namespace {

using testing::MakeSpec;

// EXPECT rather than ASSERT: on a non-zero status the test is marked failed but goes on with
// whatever the definition holds.
FileDef Parsed(const std::string& spec) {
  FileDef def;
  EXPECT_EQ(FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def), kSuccess);
  return def;
}

TEST(FileDefTest, ReadsKeysSegmentsAndFlags) {
  // Key 1 has two segments because its first carries flag 16, so 10 + 2 bytes gives the length 12
  // checked below; key 2's one segment is of type 14, so it is not all strings.
  FileDef def = Parsed(MakeSpec(40, 3, {{1, 4, 0, 15}, {5, 10, 1 | 2 | 16, 0}, {21, 2, 0, 0}, {25, 8, 0, 14}}, 16));
  EXPECT_EQ(def.record_length(), 40);
  EXPECT_TRUE(def.key_only());
  ASSERT_EQ(def.key_count(), 3);
  EXPECT_TRUE(def.key(0).auto_increment);
  EXPECT_FALSE(def.key(0).duplicates);
  EXPECT_EQ(def.key(1).segments.size(), 2u);
  EXPECT_EQ(def.key(1).length, 12);
  EXPECT_TRUE(def.key(1).duplicates);
  EXPECT_TRUE(def.key(1).modifiable);
  EXPECT_TRUE(def.key(1).all_strings);
  EXPECT_FALSE(def.key(2).all_strings);
}

TEST(FileDefTest, StatBytesAreTheSpecificationWithTheRecordCount) {
  std::string spec = MakeSpec(32, 1, {{1, 4, 0, 15}});
  spec[6] = 9;  // whatever a caller left in the count field is not kept
  spec.append("trailing bytes are not part of it");
  FileDef def = Parsed(spec);
  // One segment makes 16 + 16 = 32 bytes; the trailing text is dropped, and bytes 5-8 hold
  // 0x01020304 little-endian as 04 03 02 01.
  std::string stat = def.StatBytes(0x01020304);
  ASSERT_EQ(stat.size(), 32u);
  std::string expected = MakeSpec(32, 1, {{1, 4, 0, 15}});
  expected.replace(5, 4, std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(stat, expected);
}

// Encoded values must order as the numbers they hold, at every width.
TEST(FileDefTest, IntegerSegmentsEncodeInNumericOrder) {
  struct Width {
    uint16_t length;
    uint8_t type;
    std::vector<int64_t> values;  // ascending
  } widths[] = {
      {1, 1, {-128, -1, 0, 1, 127}},
      {2, 1, {-32768, -256, -1, 0, 255, 256, 32767}},
      {4, 1, {INT32_MIN, -65536, -1, 0, 65535, 65536, INT32_MAX}},
      {8, 1, {INT64_MIN, int64_t{-1} << 32, -1, 0, int64_t{1} << 32, INT64_MAX}},
      {2, 14, {0, 1, 255, 256, 65535}},
      {4, 14, {0, 255, 65536, 0xFFFFFFFFll}},
  };
  for (const Width& w : widths) {
    // One segment at position 1 with flag 1, in an 8-byte record, so even the 8-byte values fit.
    FileDef def = Parsed(MakeSpec(8, 1, {{1, w.length, 1, w.type}}));
    std::vector<std::string> encoded;
    for (int64_t v : w.values) {
      uint8_t record[8] = {};
      WriteSigned(record, w.length, v);
      std::string e;
      def.EncodeFromRecord(0, record, &e);
      uint8_t raw[8] = {};
      def.DecodeToRaw(0, e, raw);
      EXPECT_EQ(std::memcmp(raw, record, w.length), 0) << "round trip of " << v;
      // Only signed segments are read back as numbers; for unsigned ones the byte round trip above
      // is the check.
      if (w.type == 1) {
        EXPECT_EQ(ReadSigned(raw, w.length), v);
      }
      encoded.push_back(e);
    }
    EXPECT_TRUE(std::is_sorted(encoded.begin(), encoded.end())) << "width " << w.length << " type " << int{w.type};
    // No two neighbours are equal, so together with the sort check the encodings are strictly
    // ascending.
    EXPECT_EQ(std::adjacent_find(encoded.begin(), encoded.end()), encoded.end());
  }
}

TEST(FileDefTest, RawKeysFromTheKeyBufferEncodeLikeRecords) {
  // Key: a 2-byte integer at bytes 3-4 followed by text at bytes 1-2.
  FileDef def = Parsed(MakeSpec(8, 1, {{3, 2, 16, 1}, {1, 2, 0, 0}}));
  const uint8_t record[8] = {'a', 'b', 0x34, 0x12, 0, 0, 0, 0};
  const uint8_t raw[4] = {0x34, 0x12, 'a', 'b'};
  std::string from_record, from_raw;
  def.EncodeFromRecord(0, record, &from_record);
  def.EncodeFromRaw(0, raw, &from_raw);
  EXPECT_EQ(from_record, from_raw);
  // 0x1234 stored as 34 12 becomes big-endian 12 34 with the top bit flipped, 92 34, followed by
  // the text unchanged.
  EXPECT_EQ(from_record, std::string("\x92\x34" "ab", 4));
}

TEST(FileDefTest, AutoIncrementLimits) {
  EXPECT_EQ(MaxSigned(2), 32767);
  EXPECT_EQ(MaxSigned(4), INT32_MAX);
  EXPECT_EQ(MaxSigned(8), INT64_MAX);
}

}  // namespace
}  // namespace cvengine
