/*
 * Tests the field descriptors: packed-decimal writing and reading from floats, scaled integers and
 * variants, range aborts, display masks, resizing, locale handling, the one-word aborts of
 * unsupported setters, text fields and date fields. Every descriptor is registered in the
 * fixture's structure at a new index. This keeps each pointer from earlier cases registered and
 * its slot unreplaced. The packed cases show the layout: a field of n bytes holds 2n-1 decimal
 * digits and then a sign nibble, F for positive and D for negative.
 */
#include "records/field_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/locale_settings.h"
#include "records/abort.h"
#include "records/file_structure.h"

namespace cv {
namespace {

// Writes each byte as two upper-case hex digits, high nibble first, so a byte 0x1D becomes "1D".
// Raw packed bytes can then be compared as readable text.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// Does the reverse of Hex. It reads pairs of hex digits, so "1A5F" gives the bytes 0x1A and 0x5F.
// A trailing odd digit is dropped, and std::stoi throws on a pair that is not hex.
std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Returns the message of a cv::Abort thrown by the action. It returns "(no abort)" when the action
// returns normally, so a missing abort fails the comparison with a readable value. Other
// exceptions pass through.
std::string AbortText(auto&& action) {
  try {
    action();
  } catch (const Abort& e) {
    return e.message();
  }
  return "(no abort)";
}

class FieldInfoTest : public ::testing::Test {
 protected:
  // Registers a packed field at the next unused index, at offset 1, with `size` bytes and
  // `decimals` decimals. The structure owns the descriptor.
  TPacDecFieldInfo* Packed(int size, int decimals) {
    return structure_.AddPacDecField("Amount", next_++, kDisplayNumber,
                                     decimals, 1, size);
  }

  platform::ScopedLocale locale_;
  TCVFileStructure structure_;
  // Increments on every registration, so no two descriptors in one test share an index.
  int next_ = 0;
};

TEST_F(FieldInfoTest, PackedDecimalEncoding) {
  struct Case {
    int size, decimals;
    double value;
    // Null marks a value that must abort. Example: 999999999.995 with 2 decimals rounds to
    // 100000000000, twelve digits, but a 6-byte field has room for only 11.
    const char* hex;  // null: out of range
  } cases[] = {
      {6, 2, 1234.56, "00000123456F"},
      {6, 2, 999999999.99, "99999999999F"},
      {6, 2, 999999999.993, "99999999999F"},
      {6, 2, 999999999.995, nullptr},
      {6, 2, -999999999.995, nullptr},
      {6, 2, 1.005, "00000000101F"},   // rounds on the written digits
      {6, 2, -1.005, "00000000101D"},
      {6, 2, 0.005, "00000000001F"},
      {6, 2, -0.004, "00000000000F"},  // rounds to zero: stored positive
      {4, 2, -12.5, "0001250D"},
      {4, 2, 99999.99, "9999999F"},
      {4, 2, 100000, nullptr},
      {3, 0, 0, "00000F"},
      {3, 0, 99999, "99999F"},
      {3, 0, 99999.004, "99999F"},
      {3, 0, 99999.4, nullptr},
      {3, 0, 100000, nullptr},
      {1, 0, 9, "9F"},
      {1, 0, 10, nullptr},
      {6, 0, 12345678901.0, "12345678901F"},
      {6, 2, std::numeric_limits<double>::infinity(), nullptr},
      {6, 2, std::numeric_limits<double>::quiet_NaN(), nullptr},
      {6, 2, 1e300, nullptr},
  };
  for (const Case& c : cases) {
    TPacDecFieldInfo* f = Packed(c.size, c.decimals);
    // Puts a known raw value in first, so an aborting case proves that nothing was written before
    // the abort.
    f->SetRawValue("unchanged");
    if (c.hex) {
      f->SetAsFloat(c.value);
      EXPECT_EQ(Hex(f->RawValue()), c.hex) << c.value;
    } else {
      EXPECT_EQ(AbortText([&] { f->SetAsFloat(c.value); }),
                "Value exceeds allowable range.") << c.value;
      EXPECT_EQ(f->RawValue(), "unchanged");
    }
  }
}

// Decoding accepts only F as positive. The C case reads as negative.
TEST_F(FieldInfoTest, PackedDecimalDecoding) {
  struct Case {
    int size, decimals;
    const char* hex;
    double value;
    int64_t scaled;
  } cases[] = {
      {6, 2, "00000123456F", 1234.56, 123456},
      {4, 2, "0001250D", -12.5, -1250},
      {4, 2, "0001250C", -12.5, -1250},  // any sign but F is negative
      {6, 2, "99999999999F", 999999999.99, 99999999999},
      {3, 0, "00000F", 0, 0},
      {3, 0, "12345F", 12345, 12345},
  };
  for (const Case& c : cases) {
    TPacDecFieldInfo* f = Packed(c.size, c.decimals);
    f->SetRawValue(Bytes(c.hex));
    EXPECT_DOUBLE_EQ(f->GetAsFloat(), c.value) << c.hex;
    EXPECT_EQ(f->GetAsScaled(), c.scaled) << c.hex;
    // The variant of a packed field holds a double equal to GetAsFloat.
    EXPECT_EQ(std::get<double>(f->GetAsVariant()), f->GetAsFloat());
  }
  // A nibble above 9 reads as its two-digit number.
  TPacDecFieldInfo* f = Packed(2, 0);
  // The nibbles 1, A and 5 become the texts "1", "10" and "5", which join to "1105".
  f->SetRawValue(Bytes("1A5F"));
  EXPECT_DOUBLE_EQ(f->GetAsFloat(), 1105);
  EXPECT_EQ(f->GetAsScaled(), 1105);
}

// SetAsScaled takes the amount in units of the last decimal, so -1 with 2 decimals is -0.01. It is
// stored with no float rounding.
TEST_F(FieldInfoTest, ScaledMoneyIsExact) {
  struct Case {
    int size, decimals;
    int64_t scaled;
    const char* hex;
  } cases[] = {
      {6, 2, 123456, "00000123456F"},
      {6, 2, -1, "00000000001D"},
      {6, 2, 0, "00000000000F"},
      {6, 2, 99999999999, "99999999999F"},
      {6, 2, -99999999999, "99999999999D"},
      {6, 2, 100000000000, nullptr},
      {3, 0, std::numeric_limits<int64_t>::min(), nullptr},
      // Wider than 18 digits: every int64 fits, and reads back exactly.
      {12, 2, 1, "00000000000000000000001F"},
      {10, 0, std::numeric_limits<int64_t>::max(), "9223372036854775807F"},
      {10, 0, std::numeric_limits<int64_t>::min(), "9223372036854775808D"},
      {11, 4, -1234567890123456789, "001234567890123456789D"},
  };
  for (const Case& c : cases) {
    TPacDecFieldInfo* f = Packed(c.size, c.decimals);
    if (c.hex) {
      f->SetAsScaled(c.scaled);
      EXPECT_EQ(Hex(f->RawValue()), c.hex);
      EXPECT_EQ(f->GetAsScaled(), c.scaled);
    } else {
      EXPECT_EQ(AbortText([&] { f->SetAsScaled(c.scaled); }),
                "Value exceeds allowable range.");
    }
  }
}

// The masks have one position per digit (2n-1). The decimals come after the point. The integer
// part is '#' signs ending in '0'. Example: size 6 with 2 decimals gives 11 digits, so 9 integer
// positions, "########0.00". The integer part keeps one '0' even when the decimals use up every
// digit, as in size 1 with 2 decimals.
TEST_F(FieldInfoTest, DisplayMasks) {
  struct Case {
    int size, decimals;
    const char* mask;
  } cases[] = {
      {6, 2, "########0.00"}, {3, 0, "####0"}, {4, 2, "####0.00"},
      {5, 2, "######0.00"},   {1, 0, "0"},     {1, 2, "0.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Packed(c.size, c.decimals)->DisplayMask(), c.mask);
  }
}

TEST_F(FieldInfoTest, SetSizeWithTheOwnSizeKeepsTheValue) {
  // Packed decimals: the own width keeps the amount (and its mask), a new
  // width starts from zero.
  TPacDecFieldInfo* amount = Packed(6, 2);
  amount->SetAsFloat(-12.5);
  amount->SetSize(6);
  EXPECT_EQ(Hex(amount->RawValue()), "00000001250D");
  EXPECT_EQ(amount->GetAsScaled(), -1250);
  EXPECT_EQ(amount->DisplayMask(), "########0.00");
  // A new width clears the amount to zero and rebuilds the mask for 7 digits.
  amount->SetSize(4);
  EXPECT_EQ(Hex(amount->RawValue()), "0000000F");
  EXPECT_EQ(amount->DisplayMask(), "####0.00");

  TStringFieldInfo* text = structure_.AddStringField("Code", next_++, kDisplayText, 1, 7);
  text->SetAsString("ACME001");
  text->SetSize(7);
  EXPECT_EQ(text->RawValue(), "ACME001");
}

TEST_F(FieldInfoTest, DecimalSeparatorIsRestoredOnEveryExit) {
  platform::Locale().decimal_separator = ',';
  TPacDecFieldInfo* f = Packed(3, 0);
  // The separator is checked after a normal return and after an abort, and each time it is still
  // the comma set above.
  f->SetAsFloat(12);
  EXPECT_EQ(platform::Locale().decimal_separator, ',');
  EXPECT_THROW(f->SetAsFloat(1e6), Abort);
  EXPECT_EQ(platform::Locale().decimal_separator, ',');
  // Variants given as text use the locale's separator.
  TPacDecFieldInfo* g = Packed(6, 2);
  // The text is read with the locale's comma, and the surrounding blanks are accepted: 12.50 gives
  // 1250 scaled.
  g->SetAsVariant(std::string(" 12,50 "));
  EXPECT_EQ(g->GetAsScaled(), 1250);
  // Text that cannot be converted throws ConvertError, not Abort.
  EXPECT_THROW(g->SetAsVariant(std::string("12x")), ConvertError);
}

// Unsupported setters abort with one word naming the kind of value. Unsupported getters return
// zero or an empty string instead.
TEST_F(FieldInfoTest, UnsupportedOperationsAbortWithOneWord) {
  TFieldInfo base;
  TStringFieldInfo* text = structure_.AddStringField("Code", 0, 1, 1, 7);
  TPacDecFieldInfo* number = Packed(3, 0);
  TDateFieldInfo* date = structure_.AddDateField("TrDate", 9, 0, 1, 6);
  EXPECT_EQ(AbortText([&] { base.SetAsVariant(1.0); }), "variant");
  EXPECT_EQ(AbortText([&] { text->SetAsFloat(1.0); }), "float");
  EXPECT_EQ(AbortText([&] { date->SetAsFloat(1.0); }), "float");
  EXPECT_EQ(AbortText([&] { number->SetAsString("1"); }), "string");
  EXPECT_EQ(AbortText([&] { text->SetAsDate(TDateTime::Today()); }), "date");
  EXPECT_EQ(AbortText([&] { number->SetAsDate(TDateTime::Today()); }), "date");
  EXPECT_EQ(text->GetAsFloat(), 0.0);
  EXPECT_EQ(text->GetAsScaled(), 0);
  EXPECT_EQ(number->GetAsString(), "");
  EXPECT_EQ(date->GetAsString(), "");
}

TEST_F(FieldInfoTest, TextFieldsKeepTheirBytes) {
  TStringFieldInfo* f = structure_.AddStringField("Code", 0, 1, 5, 7);
  // A new text field starts as blanks across its whole width.
  EXPECT_EQ(f->RawValue(), std::string(7, ' '));
  f->SetAsString("ABC    ");
  EXPECT_EQ(f->GetAsString(), "ABC    ");
  EXPECT_EQ(std::get<std::string>(f->GetAsVariant()), "ABC    ");
  f->SetAsVariant(12.5);
  // The variant's text is stored at its own length, 4 bytes in a 7-byte field. PackFields pads it
  // when writing the buffer.
  EXPECT_EQ(f->RawValue(), "12.5");
}

TEST_F(FieldInfoTest, DateFieldDisplayAndValues) {
  platform::Locale().short_date_format = "dd/MM/yyyy";
  platform::Locale().date_separator = '/';
  TDateFieldInfo* f = structure_.AddDateField("TrDate", 0, 0, 1, 6);
  EXPECT_EQ(f->OrderLetter(), 'D');
  EXPECT_TRUE(f->FourDigitYear());
  // A blank date field shows as blanks in the short layout, two digits each for day, month and
  // year plus two separators.
  EXPECT_EQ(f->RawValue(), "      ");
  EXPECT_EQ(f->ShortDisplayText(), "        ");

  // The cases pair the stored year digits with the year minus 1980: 95 reads as 2075, 1995 writes
  // 15 and 2001 writes 21. Month and day follow. A year before 1980 cannot be stored, so the raw
  // value stays.
  f->SetRawValue("950615");
  EXPECT_EQ(f->LongDisplayText(), "15/06/2075");
  EXPECT_EQ(f->DisplayText(), "15/06/2075");
  EXPECT_EQ(f->ShortDisplayText(), "15/06/75");
  EXPECT_EQ(f->GetAsDate(), TDateTime::FromYmd(2075, 6, 15));

  f->SetAsDate(TDateTime::FromYmd(1995, 6, 15));
  EXPECT_EQ(f->RawValue(), "150615");
  f->SetAsDate(TDateTime::FromYmd(1975, 1, 1));  // not storable: unchanged
  EXPECT_EQ(f->RawValue(), "150615");
  f->SetAsVariant(TDateTime::FromYmd(2001, 2, 3));
  EXPECT_EQ(f->RawValue(), "210203");
  EXPECT_EQ(std::get<TDateTime>(f->GetAsVariant()), TDateTime::FromYmd(2001, 2, 3));

  platform::Locale().short_date_format = "M.d.yy";
  platform::Locale().date_separator = '.';
  // The order letter and the year width come from the short date format in force when the field is
  // registered. This field sees "M.d.yy", while f keeps the earlier format.
  TDateFieldInfo* g = structure_.AddDateField("EntryDate", 1, 0, 7, 6);
  EXPECT_EQ(g->OrderLetter(), 'M');
  EXPECT_FALSE(g->FourDigitYear());
  g->SetRawValue("250102");
  // The display pads month and day to two digits even though the format uses single letters.
  EXPECT_EQ(g->LongDisplayText(), "01.02.05");
  EXPECT_EQ(g->GetAsDate(), TDateTime::FromYmd(2005, 1, 2));
}

TEST_F(FieldInfoTest, DateFieldWithoutADateReadsAsNow) {
  TDateFieldInfo* f = structure_.AddDateField("TrDate", 0, 0, 1, 6);
  // A blank date, a date with letters and one with month 13 all read as the current moment. The
  // test brackets the read between two calls to Now.
  for (const char* raw : {"      ", "XX0615", "151399"}) {
    f->SetRawValue(raw);
    TDateTime before = TDateTime::Now();
    TDateTime got = f->GetAsDate();
    EXPECT_GE(got, before) << raw;
    EXPECT_LE(got, TDateTime::Now()) << raw;
  }
  f->SetRawValue("XX0615");
  // ShortDisplayText does not fall back to now: bad digits throw ConvertError.
  EXPECT_THROW(f->ShortDisplayText(), ConvertError);
}

TEST_F(FieldInfoTest, DateFieldOrderFromFormat) {
  struct Case {
    const char* format;
    char order;
    bool four;
  } cases[] = {{"yyyy-MM-dd", 'Y', true}, {"d/M/yy", 'D', false},
               {"MM/dd/YYYY", 'M', true}, {"x/M/d", 'D', false}};
  for (const Case& c : cases) {
    platform::Locale().short_date_format = c.format;
    TDateFieldInfo* f = structure_.AddDateField("D", 0, 0, 1, 6);
    EXPECT_EQ(f->OrderLetter(), c.order) << c.format;
    EXPECT_EQ(f->FourDigitYear(), c.four) << c.format;
  }
}

}  // namespace
}  // namespace cv
