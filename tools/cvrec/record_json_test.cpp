// Records as JSON lines and back, without the record manager.
#include "record_json.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cvrec {
namespace {

using ::testing::HasSubstr;

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A fee record (80 bytes): blanks, number 7, ActAmt (45-50) as given.
std::string FeeRecord(const std::string& act_amt) {
  std::string record(80, ' ');
  record.replace(0, 4, Bytes({7, 0, 0, 0}));
  record.replace(44, 6, act_amt);
  return record;
}

// Each case puts six bytes into ActAmt and checks the decoded member, "auto", and that FromJson
// rebuilds the same 80 bytes. For example, 00 00 01 23 45 6F holds the digits 0000012345 then 6,
// with sign F, which is 123456 at two decimals, so "1234.56". A C sign, an A digit, a blank or a
// negative zero must come out as {"hex":...} so the record still comes back unchanged.
TEST(RecordJsonTest, PackedDecimalsAreExactOrHex) {
  const ToolLayout fee = *FindToolLayout("FE");
  const RecordCodec codec(&fee, 80, true);
  struct Case {
    std::string bytes;
    nlohmann::json expected;
  };
  const std::vector<Case> cases = {
      {Bytes({0, 0, 1, 0x23, 0x45, 0x6F}), "1234.56"},
      {Bytes({0, 0, 0, 1, 0x25, 0x0D}), "-12.50"},
      {Bytes({0, 0, 0, 0, 0, 0x0F}), "0.00"},
      {Bytes({0x99, 0x99, 0x99, 0x99, 0x99, 0x9F}), "999999999.99"},
      {std::string(6, ' '), nlohmann::json{{"hex", "202020202020"}}},         // never written
      {Bytes({0, 0, 0, 0, 0x12, 0x5C}), nlohmann::json{{"hex", "00000000125c"}}},  // sign C
      {Bytes({0, 0, 0, 0, 0, 0x0D}), nlohmann::json{{"hex", "00000000000d"}}},     // minus zero
      {Bytes({0, 0, 0, 0, 0xA0, 0x0F}), nlohmann::json{{"hex", "00000000a00f"}}},  // digit A
  };
  for (const Case& c : cases) {
    const std::string record = FeeRecord(c.bytes);
    nlohmann::ordered_json line = codec.ToJson(record);
    // The member is converted to a plain json so that it compares with the expected value, which
    // may be a string or an object.
    EXPECT_EQ(nlohmann::json(line["ActAmt"]), c.expected) << line.dump();
    EXPECT_EQ(line["auto"], 7);
    EXPECT_EQ(codec.FromJson(nlohmann::json::parse(line.dump())), record) << line.dump();
  }
}

TEST(RecordJsonTest, EveryByteOfATextComesBack) {
  std::string record(80, ' ');
  // 37 is odd, so i * 37 % 256 gives a different byte for each i below 256; for example, i = 7
  // gives 259 % 256 = 3. Bytes 4-79 then hold 76 distinct values, including controls and bytes
  // above 0x7F.
  for (int i = 0; i < 76; ++i) record[static_cast<size_t>(4 + i)] = static_cast<char>(i * 37 % 256);
  // Date fields hold dates (a load refuses anything else).
  record.replace(19, 6, "440630");
  // Offsets 19 and 30 are TrDate and EntryDate, as DatesAsCalendarDates shows. Six blanks is the
  // one non-date value a load takes.
  record.replace(30, 6, "      ");
  const ToolLayout fee = *FindToolLayout("FE");
  // The cast gives both elements one pointer type for the braced list. The null layout runs the
  // same record through the hex form.
  for (const ToolLayout* layout : {&fee, static_cast<const ToolLayout*>(nullptr)}) {
    const RecordCodec codec(layout, 80, true);
    // Through text, as the dump writes it and the load reads it.
    const std::string text = codec.ToJson(record).dump();
    EXPECT_EQ(codec.FromJson(nlohmann::json::parse(text)), record) << text;
  }
}

TEST(RecordJsonTest, BytesNoFieldCoversAreKept) {
  // The run-parameter catalogue layout reads 261 of the file's 262 bytes.
  const ToolLayout params = *FindToolLayout("RD");
  // Every byte starts as 'x', a valid text character. Only the date fields need real dates.
  std::string record(262, 'x');
  record.replace(0, 4, Bytes({1, 0, 0, 0}));
  for (const ToolField& f : params.fields) {
    if (f.date) record.replace(static_cast<size_t>(f.offset), 6, "440630");
  }
  // Byte 261 is the one byte RD leaves uncovered. 'Z' is 0x5a, so "rest" must be "5a".
  record[261] = 'Z';
  const RecordCodec codec(&params, 262, true);
  nlohmann::ordered_json line = codec.ToJson(record);
  EXPECT_EQ(line["rest"], "5a");
  EXPECT_EQ(codec.FromJson(line), record);
}

TEST(RecordJsonTest, RepeatedNamesAreMadeUnique) {
  const ToolLayout matter = *FindToolLayout("CA");
  std::string record(439, ' ');
  const RecordCodec codec(&matter, 439, true);
  nlohmann::ordered_json line = codec.ToJson(record);
  EXPECT_TRUE(line.contains("CTD#33"));
  EXPECT_TRUE(line.contains("CTDRetPmts"));
  // The expected count of 73 members covers "auto" and every CA field. A change to the layout or
  // to the naming of repeats shows up here.
  EXPECT_EQ(line.size(), 73u);
}

TEST(RecordJsonTest, BadLinesNameTheMemberAtFault) {
  const ToolLayout fee = *FindToolLayout("FE");
  const ToolLayout mc = *FindToolLayout("MC");
  const RecordCodec fee_codec(&fee, 80, true);
  const RecordCodec mc_codec(&mc, 75, true);
  const RecordCodec hex_codec(nullptr, 80, true);
  struct Case {
    const RecordCodec* codec;
    std::string line;
    std::string message;
  };
  // ActAmt is six packed bytes: eleven digits and a sign, two of the digits decimals. 999999999.99
  // is its largest value, so "1000000000" overflows. The FE layout covers all 80 bytes, so any
  // "rest" is too long. With auto_key, the hex codec adds four "auto" bytes to a one-byte "hex",
  // giving 5 bytes.
  const std::vector<Case> cases = {
      {&fee_codec, R"({"ActAmt":"1.005"})", "ActAmt: \"1.005\" has more than 2 decimals"},
      {&fee_codec, R"({"ActAmt":"1000000000"})", "ActAmt: \"1000000000\": Value exceeds"},
      {&fee_codec, R"({"ActAmt":1.5})", "ActAmt: give the amount as a string"},
      {&fee_codec, R"({"ActAmt":"12,50"})", "ActAmt: \"12,50\" is not a decimal number"},
      {&fee_codec, R"({"ClientCode":"ABCDEFGH"})", "ClientCode: 8 characters for a field of 7"},
      {&fee_codec, R"({"ClientCode":"Ā"})", "ClientCode: a character beyond U+00FF"},
      {&fee_codec, R"({"Client":"A"})", "unknown field \"Client\" for layout FE"},
      {&fee_codec, R"({"auto":4294967296})", "auto: 4294967296 does not fit in four bytes"},
      {&fee_codec, R"({"rest":"00"})", "rest: 1 bytes where the layout leaves 0 uncovered"},
      {&fee_codec, R"([1,2])", "not a JSON object"},
      {&hex_codec, R"({"ClientCode":"A"})", "no record layout is known"},
      {&hex_codec, R"({"auto":1,"hex":"00"})", "the record has 5 bytes; the file's records have 80"},
      {&hex_codec, R"({"hex":"0g"})", "hex: not a hex digit"},
      {&mc_codec, R"({"MultiRange":"Y","RangeStart":"N"})",
       "MultiRange: disagrees with a field over the same bytes"},
  };
  for (const Case& c : cases) {
    try {
      // A line that FromJson accepts is a failure here. A thrown ToolError must carry the expected
      // member name and reason.
      c.codec->FromJson(nlohmann::json::parse(c.line));
      ADD_FAILURE() << c.line << " was taken";
    } catch (const ToolError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.line;
    }
  }
  // Fields over the same bytes that agree are taken.
  std::string record = mc_codec.FromJson(nlohmann::json::parse(R"({"MultiRange":"Y","RangeStart":"Y"})"));
  // MultiRange and RangeStart lie over the same byte. When both say "Y", that byte, offset 31,
  // holds 'Y'.
  EXPECT_EQ(record[31], 'Y');
}

TEST(RecordJsonTest, LayoutsFollowTheFileName) {
  struct Case {
    std::string argument;
    std::string layout;  // "" for none
  };
  const std::vector<Case> cases = {
      {"/d/Fee.cf", "FE"},        {"/d/fee.CF", "FE"},         {"/d/x.cf;CA", "CA"},
      {"/d/HFee.cf", "HF"},       {"/d/Bill.cf", "BILLS"},     {"/d/HBill.cf", "BILLS"},
      {"/d/ycase.cf;RES:YCASE", "YCASE"}, {"/d/Glac.clo", "TI"}, {"/d/Vellum.cf", "PHASE"},
      {"/d/Other.cf", ""},        {"/d/x.cf;EM", ""},          {"/d/TSC.ck", "SC"},
      {"/d/Gl.ck", "GLCONTROL"},  {"/p/WSName.CK", "WSNAME"},  {"/d/MAYC;LI", "LI"},
  };
  for (const Case& c : cases) {
    // Each argument goes through SplitFileArgument as the commands receive it. A missing layout is
    // compared as "".
    std::optional<ToolLayout> layout = InferToolLayout(SplitFileArgument(c.argument));
    EXPECT_EQ(layout ? layout->name : "", c.layout) << c.argument;
  }
}

TEST(RecordJsonTest, EveryLayoutNamesItsFieldsInOneStyle) {
  // Every member name is letters and digits, begun with a capital (but the
  // line's own "auto"), whatever the layout's source.
  for (const std::string& name : ToolLayoutNames()) {
    const ToolLayout layout = *FindToolLayout(name);
    for (const ToolField& f : layout.fields) {
      if (f.kind == FieldKind::kAuto) continue;
      // A "#" suffix that makes a repeated name unique is cut off before the style check.
      const std::string base = f.name.substr(0, f.name.find('#'));
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(base[0])) &&
                  std::all_of(base.begin(), base.end(),
                              [](unsigned char c) { return std::isalnum(c) != 0; }))
          << name << ": " << f.name;
    }
  }
  const ToolLayout bills = *FindToolLayout("BILLS");
  std::vector<std::string> names;
  for (const ToolField& f : bills.fields) names.push_back(f.name);
  EXPECT_THAT(names, ::testing::IsSupersetOf({"ClientCode", "TransactionDate", "SysCutDate"}));
}

TEST(RecordJsonTest, DatesAsCalendarDates) {
  const ToolLayout fee = *FindToolLayout("FE");
  // The fourth argument makes ToJson write dates as "YYYY-MM-DD".
  const RecordCodec iso(&fee, 80, true, true);
  std::string record = FeeRecord(Bytes({0, 0, 0, 0, 0, 0x0F}));
  record.replace(19, 6, "440630");  // TrDate
  record.replace(30, 6, "      ");  // EntryDate: none
  nlohmann::ordered_json line = iso.ToJson(record);
  EXPECT_EQ(line["TrDate"], "2024-06-30");
  EXPECT_EQ(line["EntryDate"], "");
  EXPECT_EQ(iso.FromJson(nlohmann::json::parse(line.dump())), record);
  // Stored and calendar forms are the same day; no date is refused.
  struct Case {
    const char* date;
    const char* stored;  // null: refused with `error`
    const char* error;
  } cases[] = {
      {"440630", "440630", ""},      {"2024-06-30", "440630", ""},
      {"1980-01-01", "000101", ""},  {"2079-12-31", "991231", ""},
      {"2024-02-29", "440229", ""},  {"", "      ", ""},
      {"2023-02-29", nullptr, "TrDate: \"430229\" is not a date YYMMDD"},
      {"1979-12-31", nullptr, "TrDate: \"1979-12-31\" lies outside 1980-2079"},
      {"2024/06/30", nullptr, "TrDate: \"2024/06/30\" is not a date YYYY-MM-DD"},
      {"441332", nullptr, "TrDate: \"441332\" is not a date YYMMDD"},
      {"ABCDEF", nullptr, "TrDate: \"ABCDEF\" is not a date YYMMDD"},
  };
  // A calendar date becomes its stored form before it is checked. That is why 2023-02-29 is
  // refused as "430229", while 1979-12-31 is refused before any conversion. Each calendar case
  // shows the mapping: 1980 is stored as year 00 and 2079 as 99.
  for (const Case& c : cases) {
    const nlohmann::json json = {{"TrDate", c.date}};
    if (c.stored != nullptr) {
      // Bytes 19-24 are TrDate. Only that field is checked against the stored form.
      EXPECT_EQ(iso.FromJson(json).substr(19, 6), c.stored) << c.date;
    } else {
      try {
        iso.FromJson(json);
        ADD_FAILURE() << c.date << " was taken";
      } catch (const ToolError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.error));
      }
    }
  }
}

}  // namespace
}  // namespace cvrec
