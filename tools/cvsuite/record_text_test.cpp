/*
 * Checks packed decimals in both directions and CV file dates at the two ends of 1980-2079,
 * including a leap day and month-end clamping. Also checks that RecordText fields land at their
 * 1-based positions.
 */
#include "record_text.h"

#include <gtest/gtest.h>

namespace cv::suite {
namespace {

TEST(CvsuiteRecordTextTest, PackedDecimalsRoundTrip) {
  struct Case {
    int64_t scaled;
    int size;
    std::string bytes;
  } cases[] = {
      {123456, 6, std::string("\x00\x00\x01\x23\x45\x6F", 6)},
      {0, 3, std::string("\x00\x00\x0F", 3)},
      {-5, 2, std::string("\x00\x5D", 2)},
      {99999, 3, std::string("\x99\x99\x9F", 3)},
      {-99999999999, 6, std::string("\x99\x99\x99\x99\x99\x9D", 6)},
  };
  // Each case is packed and then unpacked; 99999 fills all 5 digits of 3 bytes, so 100000 must
  // throw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaled);
    EXPECT_EQ(PackDecimal(c.scaled, c.size), c.bytes);
    EXPECT_EQ(UnpackDecimal(c.bytes), c.scaled);
  }
  EXPECT_THROW(PackDecimal(100000, 3), std::out_of_range);
}

TEST(CvsuiteRecordTextTest, FileDatesCountYearsFrom1980) {
  struct Case {
    int y, m, d;
    const char* file;
  } cases[] = {{1980, 1, 1, "000101"}, {2024, 6, 30, "440630"},
               {2079, 12, 31, "991231"}, {2024, 2, 29, "440229"}};
  for (const Case& c : cases) {
    const Day day = Day::FromYmd(c.y, c.m, c.d);
    EXPECT_EQ(day.FileDate(), c.file);
    Day back;
    ASSERT_TRUE(Day::ParseFileDate(c.file, &back));
    EXPECT_EQ(back, day);
  }
  Day d;
  EXPECT_FALSE(Day::Parse("2023-02-29", &d));
  EXPECT_FALSE(Day::ParseFileDate("      ", &d));
  EXPECT_EQ(Day::FromYmd(2024, 1, 31).AddMonths(1), Day::FromYmd(2024, 2, 29));
}

TEST(CvsuiteRecordTextTest, FieldsLandAtTheirPositions) {
  RecordText r(20);
  // Packing 7 into 2 bytes gives the digit nibbles 0, 0, 7 and the sign F.
  r.Text(Field{5, 7}, "ABC").Right(Field{12, 7}, "12").Packed(Field{19, 2, 0, true}, 7);
  const std::string& s = r.str();
  EXPECT_EQ(s.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(s.substr(4, 7), "ABC    ");
  EXPECT_EQ(s.substr(11, 7), "     12");
  EXPECT_EQ(s.substr(18, 2), std::string("\x00\x7F", 2));
  // A 3-byte field at position 19 would end at byte 21 of a 20-byte record.
  EXPECT_THROW(r.Text(Field{19, 3}, "x"), std::out_of_range);
}

}  // namespace
}  // namespace cv::suite
