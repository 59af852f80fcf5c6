// The sort utility on real record files.
#include "records/cvw_sort.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/record_files.h"

namespace cv {
namespace {

using platform::MsgButtons;
using platform::MsgKind;

// Source records: 40 bytes; after the auto-increment number a 14-character
// name at 5-18, a 4-character attorney at 19-22 and 18 more characters at
// 23-40.
constexpr int kSourceLength = 40;

// Builds the 36 characters that follow the 4-byte number: the name cut or padded to 14, the
// attorney to 4, then `rest`, with the whole cut or padded to 36. For example jones, at1 and
// fifteen dots plus xyz give 14 + 4 + 18 = 36 characters, with xyz at record bytes 38-40.
std::string SourceText(const std::string& name, const std::string& attorney = "",
                       const std::string& rest = "") {
  std::string text = name;
  text.resize(14, ' ');
  std::string a = attorney;
  a.resize(4, ' ');
  text += a + rest;
  text.resize(kSourceLength - 4, ' ');
  return text;
}

// Drops trailing blanks only; an all-blank or empty text gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Reads four bytes least significant first, so bytes 01 00 00 00 give 1. The caller must supply at
// least offset + 4 bytes.
uint32_t Uint32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
  }
  return v;
}

// The nine argument arrays of one call.
struct SortCall {
  TSortTexts action, type, position, length, low, high;
  TSortTexts key_type, key_position, key_length;

  // Rows and key parts are numbered from 1 and stored at index i - 1. Both setters return the call
  // so they can be chained, and unset slots keep their default text.
  SortCall& Row(int i, const char* a, const char* t, const char* p,
                const char* l, const std::string& lo, const std::string& hi) {
    action[i - 1] = a;
    type[i - 1] = t;
    position[i - 1] = p;
    length[i - 1] = l;
    low[i - 1] = lo;
    high[i - 1] = hi;
    return *this;
  }
  SortCall& Key(int i, const char* t, const char* p, const char* l) {
    key_type[i - 1] = t;
    key_position[i - 1] = p;
    key_length[i - 1] = l;
    return *this;
  }
  // Passes the six selection arrays, then the three key arrays, in the order CvwSort takes them.
  int Run(const std::string& source, const std::string& target) const {
    return CvwSort(source, target, action, type, position, length, low, high,
                   key_type, key_position, key_length);
  }
};

// One output record.
struct Output {
  uint32_t number;        // bytes 1-4
  int32_t position;       // bytes 5-8
  std::string key;        // bytes 9-
  std::string name;       // the source record's name, fetched by position
};

class CvwSortTest : public ::testing::Test {
 public:
  // Each test starts from default record settings with a LockRetryMs of 20, and its two file paths
  // lie in a fresh temporary directory.
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    RecordSettings().LockRetryMs = 20;
    source_ = dir_.File("Source.cf");
    target_ = dir_.File("Sorted.ao");
  }
  void TearDown() override {
    // Stops the engine and then resets the settings, so the next test starts from defaults.
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  // Creates the source file with `texts` in this physical order.
  void MakeSource(const std::vector<std::string>& texts) {
    // Key 0 is the 4-byte auto-increment number at position 1. Key 1 is the 14-character name at
    // 5-18 and allows duplicates.
    TKeySegmentSpec segments[2] = {};
    segments[0].KeyNumber = 0;
    segments[0].Position = 1;
    segments[0].Length = 4;
    segments[0].AutoIncrement = true;
    segments[1].KeyNumber = 1;
    segments[1].Position = 5;
    segments[1].Length = 14;
    segments[1].Duplicates = true;
    std::string message;
    // A failed create stops the test and prints the message it returned.
    ASSERT_TRUE(CreateRecordFile(source_, kSourceLength, 2, message, 255, false,
                                 segments))
        << message;
    OpenRecordFile(20, source_);
    for (const std::string& text : texts) InsertRecord(20, text);
    CloseRecordFile(20);
  }
  void MakeSourceNames(const std::vector<std::string>& names) {
    std::vector<std::string> texts;
    for (const std::string& name : names) texts.push_back(SourceText(name));
    MakeSource(texts);
  }

  // The output by key 1 (`key` 1) or by its auto-increment number (0).
  std::vector<Output> ReadOutput(int key = 1) {
    // Opens the output as 21 and the source as 22, then walks the output along `key`. Each record
    // is split into bytes 1-4 (the number), 5-8 (the source position) and the rest (the key). The
    // source record at that position is then read to recover its name from bytes 5-18.
    std::vector<Output> out;
    OpenRecordFile(21, target_);
    OpenRecordFile(22, source_);
    SetKeyNumber(21, key);
    // Sized from the output file, because its record length is 8 plus the key parts' total and
    // changes from call to call.
    TDynCharArr record(static_cast<size_t>(GetRecordLength(21)), ' ');
    TDynCharArr source(kSourceLength, ' ');
    bool at_end = false;
    ReadFirst(21, record, at_end);
    while (!at_end) {
      Output o{Uint32At(record, 0), static_cast<int32_t>(Uint32At(record, 4)),
               record.substr(8), ""};
      ReadByPosition(22, source, o.position);
      o.name = Trimmed(source.substr(4, 14));
      out.push_back(o);
      ReadNext(21, record, at_end);
    }
    CloseRecordFile(21);
    CloseRecordFile(22);
    return out;
  }

  // Names in key-1 order, which is the order given by the sort's key.
  std::vector<std::string> OutputNames() {
    std::vector<std::string> names;
    for (const Output& o : ReadOutput()) names.push_back(o.name);
    return names;
  }

  void ExpectNoBoxes() {
    // Reports every box with its text rather than just a count, so a failing case shows what was
    // said.
    for (const auto& box : messages_.boxes()) ADD_FAILURE() << "box: " << box.text;
  }
  void ExpectOneBox(MsgKind kind, const std::string& text) {
    ASSERT_EQ(messages_.boxes().size(), 1u);
    EXPECT_EQ(messages_.boxes()[0].kind, kind);
    EXPECT_EQ(messages_.boxes()[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(messages_.boxes()[0].text, text);
  }
  void ExpectNumbersFree() {
    // These are the file numbers the sort uses. After any call, successful or not, neither may
    // stay open.
    EXPECT_FALSE(IsFileOpen(kSortSourceFile));
    EXPECT_FALSE(IsFileOpen(kSortTargetFile));
  }

  test::TempDir dir_;
  std::string source_;
  std::string target_;
  platform::RecordingMessages messages_;
};

struct SelectionCase {
  const char* what;
  std::vector<std::string> names;  // source records, physical order
  SortCall call;                   // rows; the key is added by the test
  std::vector<std::string> kept;   // in key order
};

TEST_F(CvwSortTest, SelectionRows) {
  // Already in ascending order, so cases that keep every record expect this same list back by key.
  const std::vector<std::string> alphabet = {"A", "Bee", "M", "N", "X", "Zed"};
  // Each row reads Row(n, action, type, position, length, low, high). Traced for the digit case:
  // with type N, ABC1 is compared with ABC and ABCZ padded with blanks. The digit 1 is above a
  // blank and below Z, so ABC1 is kept, ABB9 falls below the low bound and ABD above the high one.
  const std::vector<SelectionCase> cases = {
      {"type N upper-cases the field, not the bounds",
       {"smith", "jones", "SMITH", "smithy"},
       SortCall().Row(1, "I", "N", "5", "14", "SMITH", "SMITH"),
       {"SMITH", "smith"}},
      {"bounds in lower case are above upper-cased fields",
       {"smith", "SMITH"},
       SortCall().Row(1, "I", "N", "5", "14", "smith", "smith"),
       {}},
      {"type Y compares the field as stored",
       {"smith", "SMITH"},
       SortCall().Row(1, "I", "Y", "5", "14", "SMITH", "SMITH"),
       {"SMITH"}},
      {"only a-z are upper-cased",
       {"m\xC3\xBCller", "M\xC3\xBCLLER", "m\xC3\x9Cller"},
       SortCall().Row(1, "I", "N", "5", "14", "M\xC3\xBCLLER", "M\xC3\xBCLLER"),
       {"M\xC3\xBCLLER", "m\xC3\xBCller"}},
      {"inclusion bounds are padded to the field's length",
       {"ABC", "ABCD", "ABB9", "ABD"},
       SortCall().Row(1, "I", "Y", "5", "14", "ABC", "ABC"),
       {"ABC"}},
      {"a digit after the low bound's letters is above it",
       {"ABC1", "ABC", "ABB9", "ABD"},
       SortCall().Row(1, "I", "N", "5", "14", "ABC", "ABCZ"),
       {"ABC", "ABC1"}},
      {"a bound longer than the field stays whole",
       {"ABC", "ABD"},
       SortCall().Row(1, "I", "Y", "5", "3", "ABCA", "ABZ"),
       {"ABD"}},
      {"exclusion compares with the bounds as given",
       {"A", "B", "BZZ", "C", "CA"},
       SortCall().Row(1, "E", "Y", "5", "14", "B", "C"),
       {"A", "C", "CA"}},
      {"rows must all pass",
       {"A", "Bee", "M", "N", "X"},
       SortCall()
           .Row(1, "I", "Y", "5", "14", "B", "X")
           .Row(2, "E", "Y", "5", "14", "M", "Mzz"),
       {"Bee", "N", "X"}},
      {"a row with position 0 is cleared and ends the rows",
       alphabet,
       SortCall()
           .Row(1, "I", "N", "0", "14", "ZZZ", "ZZZ")
           .Row(2, "I", "N", "5", "14", "A", "A"),
       alphabet},
      {"a row with a blank type is cleared and ends the rows",
       alphabet,
       SortCall()
           .Row(1, "I", " ", "5", "14", "ZZZ", "ZZZ")
           .Row(2, "I", "N", "5", "14", "A", "A"),
       alphabet},
      {"an action without I or E is cleared",
       alphabet,
       SortCall()
           .Row(1, "i", "N", "5", "14", "ZZZ", "ZZZ")
           .Row(2, "I", "N", "5", "14", "A", "A"),
       alphabet},
      {"rows after a blank row are not looked at",
       alphabet,
       SortCall()
           .Row(1, "I", "Y", "5", "14", "A", "M")
           .Row(3, "I", "Y", "5", "14", "X", "X"),
       {"A", "Bee", "M"}},
      {"an action that is neither I nor E rejects nothing",
       alphabet,
       SortCall()
           .Row(1, "IE", "Y", "5", "14", "X", "X")
           .Row(2, " I", "Y", "5", "14", "X", "X")
           .Row(3, "I", "Y", "5", "14", "M", "X"),
       {"M", "N", "X"}},
      {"no rows keep everything", alphabet, SortCall(), alphabet},
  };
  // Every case gets a stopped engine, a cleared message list and its own directory, so no file or
  // box from the case before it remains. The key part Y 5 14 sorts by the whole name.
  for (const SelectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.Clear();
    StopRecordEngine();
    test::TempDir dir;
    source_ = dir.File("Source.cf");
    target_ = dir.File("Sorted.ao");
    MakeSourceNames(c.names);
    SortCall call = c.call;
    call.Key(1, "Y", "5", "14");
    // An empty kept list means no record was written, which the sort reports as kSortNothing.
    EXPECT_EQ(call.Run(source_, target_), c.kept.empty() ? kSortNothing : kSortWritten);
    ExpectNoBoxes();
    ExpectNumbersFree();
    EXPECT_EQ(OutputNames(), c.kept);
  }
}

// Row 1 keeps names from ACME to BETA   999, and row 2 keeps attorney JB. With type N, jb is
// upper-cased and passes. ACME   002 fails row 2 and ZETA   001 fails row 1.
TEST_F(CvwSortTest, SelectsByTwoFieldsAsTheAttorneyFilterDoes) {
  MakeSource({SourceText("ACME   001", "JB"), SourceText("ACME   002", "KL"),
              SourceText("BETA   001", "jb"), SourceText("ZETA   001", "JB")});
  const int result = SortCall()
                         .Row(1, "I", "N", "5", "14", "ACME", "BETA   999")
                         .Row(2, "I", "N", "19", "4", "JB", "JB")
                         .Key(1, "N", "5", "14")
                         .Run(source_, target_);
  EXPECT_EQ(result, kSortWritten);
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"ACME   001", "BETA   001"}));
}

TEST_F(CvwSortTest, EqualKeysFollowEachOtherInInsertionOrder) {
  MakeSourceNames({"B first", "A", "B second"});
  // A one-character key at position 5 gives B, A, B, so the two B records have equal keys.
  ASSERT_EQ(SortCall().Key(1, "N", "5", "1").Run(source_, target_), kSortWritten);

  // Key 0 is the output's auto-increment number, so this is the order in which records were
  // written, which follows the source's physical order.
  const std::vector<Output> by_number = ReadOutput(0);
  ASSERT_EQ(by_number.size(), 3u);
  EXPECT_EQ(by_number[0].name, "B first");
  EXPECT_EQ(by_number[1].name, "A");
  EXPECT_EQ(by_number[2].name, "B second");
  EXPECT_LT(by_number[0].number, by_number[1].number);
  EXPECT_LT(by_number[1].number, by_number[2].number);

  // Key 1 puts A first, and the two equal B keys keep their written order.
  const std::vector<Output> by_key = ReadOutput(1);
  ASSERT_EQ(by_key.size(), 3u);
  EXPECT_EQ(by_key[0].name, "A");
  EXPECT_EQ(by_key[1].name, "B first");
  EXPECT_EQ(by_key[2].name, "B second");
  EXPECT_EQ(by_key[0].key, "A");
  EXPECT_EQ(by_key[1].key, "B");
}

TEST_F(CvwSortTest, OutputRecordBytes) {
  // Only jones passes row 1, whose bounds are both JONES, so the output holds one record.
  MakeSource({SourceText("jones", "at1", std::string(15, '.') + "xyz"),
              SourceText("Smith", "AT2", "")});
  // Part 1 upper-cased, part 2 blank (nothing, whatever its length), part 3
  // as stored, part 4 of another type (blanks), part 5 running past the end
  // of the record (padded).
  const int result = SortCall()
                         .Row(1, "I", "N", "5", "14", "JONES", "JONES")
                         .Key(1, "N", "5", "6")
                         .Key(2, "", "5", "9")
                         .Key(3, "Y", "19", "4")
                         .Key(4, "Q", "5", "3")
                         .Key(5, "P", "38", "5")
                         .Run(source_, target_);
  ASSERT_EQ(result, kSortWritten);
  ExpectNoBoxes();

  // The source record's position as the record manager reports it.
  OpenRecordFile(22, source_);
  TDynCharArr source(kSourceLength, ' ');
  bool at_end = false;
  // StepFirst reads the first record in physical order, which is jones, the record the sort kept.
  StepFirst(22, source, at_end);
  const int32_t position = GetPosition(22, source);
  CloseRecordFile(22);

  OpenRecordFile(21, target_);
  // Key parts of 6 + 0 + 4 + 3 + 5 = 18 bytes follow the 8 bytes of number and position.
  EXPECT_EQ(GetRecordLength(21), 18 + 8);
  EXPECT_EQ(GetRecordCount(21), 1);
  TDynCharArr record(26, ' ');
  StepFirst(21, record, at_end);
  ASSERT_FALSE(at_end);
  CloseRecordFile(21);
  ASSERT_EQ(record.size(), 26u);
  EXPECT_EQ(Uint32At(record, 0), 1u);
  EXPECT_EQ(static_cast<int32_t>(Uint32At(record, 4)), position);
  // JONES plus one blank of the name's padding, at1 plus the attorney field's blank, three blanks
  // for part 4, then xyz from bytes 38-40 followed by two pad blanks.
  EXPECT_EQ(record.substr(8), "JONES " "at1 " "   " "xyz  ");
}

TEST_F(CvwSortTest, ReplacesAnOldOutput) {
  MakeSourceNames({"Old"});
  ASSERT_EQ(SortCall().Key(1, "Y", "5", "14").Run(source_, target_), kSortWritten);
  test::TempDir other;
  source_ = other.File("Source.cf");
  MakeSourceNames({"New", "Newer"});
  // The same target is written again from a different source. Only the new records remain, and the
  // record length follows the new 3-character key.
  ASSERT_EQ(SortCall().Key(1, "Y", "5", "3").Run(source_, target_), kSortWritten);
  EXPECT_EQ(OutputNames(), (std::vector<std::string>{"New", "Newer"}));
  OpenRecordFile(21, target_);
  EXPECT_EQ(GetRecordLength(21), 3 + 8);
  CloseRecordFile(21);
}

TEST_F(CvwSortTest, EmptySourceLeavesNoOutput) {
  // An old output is deleted first.
  MakeSourceNames({"Old"});
  ASSERT_EQ(SortCall().Key(1, "Y", "5", "14").Run(source_, target_), kSortWritten);
  ASSERT_TRUE(platform::Files().Exists(target_));
  test::TempDir other;
  source_ = other.File("Empty.cf");
  MakeSource({});
  // With no source records the target is not made again, unlike a sort that selects nothing, which
  // leaves an empty file.
  EXPECT_EQ(SortCall().Key(1, "Y", "5", "14").Run(source_, target_), kSortNothing);
  ExpectNoBoxes();
  ExpectNumbersFree();
  EXPECT_FALSE(platform::Files().Exists(target_));
}

TEST_F(CvwSortTest, NothingSelectedLeavesAnEmptyOutput) {
  MakeSourceNames({"A", "B"});
  EXPECT_EQ(SortCall()
                .Row(1, "I", "Y", "5", "14", "X", "Y")
                .Key(1, "Y", "5", "14")
                .Run(source_, target_),
            kSortNothing);
  ExpectNoBoxes();
  ExpectNumbersFree();
  ASSERT_TRUE(platform::Files().Exists(target_));
  EXPECT_TRUE(ReadOutput().empty());
}

// A file service whose deletions fail.
class UndeletableFiles : public platform::FileService {
 public:
  // Exists and Copy go to the real file service, while every Delete reports failure without
  // touching the file.
  bool Exists(std::string_view path) override { return real_.Exists(path); }
  bool Copy(std::string_view source, std::string_view target,
            bool fail_if_exists, std::string* error) override {
    return real_.Copy(source, target, fail_if_exists, error);
  }
  bool Delete(std::string_view, std::string*) override { return false; }

 private:
  platform::SuiteFileService real_;
};

TEST_F(CvwSortTest, OutputThatCannotBeDeletedIsToldAndReplaced) {
  MakeSourceNames({"Old"});
  ASSERT_EQ(SortCall().Key(1, "Y", "5", "14").Run(source_, target_), kSortWritten);
  UndeletableFiles files;
  // The previous service is put back before any check, so ReadOutput and later tests use the real
  // one.
  platform::FileService* previous = platform::SetFiles(&files);
  const int result = SortCall().Key(1, "Y", "5", "2").Run(source_, target_);
  platform::SetFiles(previous);
  EXPECT_EQ(result, kSortWritten);
  // The failed delete is only reported in a plain box. The output is still rewritten, as the
  // 2-character key Ol shows.
  ExpectOneBox(MsgKind::Plain, "Can't delete " + target_);
  ASSERT_EQ(ReadOutput().size(), 1u);
  EXPECT_EQ(ReadOutput()[0].key, "Ol");
}

// `prepare` may be null. `text` builds the expected box from the fixture's paths. `output_exists`
// says whether the target file is left behind.
struct FailureCase {
  const char* what;
  std::function<void(CvwSortTest&)> prepare;  // after the source is made
  SortCall call;
  int result;
  std::function<std::string(const CvwSortTest&)> text;
  bool output_exists;
};

TEST_F(CvwSortTest, Failures) {
  const std::vector<FailureCase> cases = {
      {"no key part",
       nullptr,
       SortCall(),
       kSortFailed,
       [](const CvwSortTest& t) {
         // With no key parts the key length totals zero, so creating the output fails.
         return "Cvwsort has failed because " + t.target_ +
                " could not be created.\rZero key length is invalid!";
       },
       false},
      {"key parts of 2993 characters",
       nullptr,
       SortCall().Key(1, "Y", "5", "1000").Key(2, "N", "5", "1000").Key(3, "Y", "5", "993"),
       kSortFailed,
       [](const CvwSortTest& t) {
         // The key parts total 1000 + 1000 + 993 = 2993 bytes, and the 8 leading bytes make 3001,
         // one over the limit.
         return "Cvwsort has failed because " + t.target_ +
                " could not be created.\rRecord length exceeds maximum of 3000";
       },
       false},
      {"file number 1 in use",
       [](CvwSortTest& t) {
         // Holding number 1 before the call makes the sort find it taken, and no output is
         // created.
         test::CreateTestFile(t.dir_.File("Busy.cf"));
         OpenRecordFile(1, t.dir_.File("Busy.cf"));
       },
       SortCall().Key(1, "Y", "5", "14"),
       kSortFailed,
       [](const CvwSortTest& t) {
         return "Cvwsort has failed!\r\rFile already opened as number 1:\r" +
                t.dir_.File("Busy.cf");
       },
       false},
      {"file number 2 in use",
       [](CvwSortTest& t) {
         // Number 2 is taken instead. Here the expected text has a different spelling and spacing,
         // and the output is left created.
         test::CreateTestFile(t.dir_.File("Busy.cf"));
         OpenRecordFile(2, t.dir_.File("Busy.cf"));
         InsertRecord(2, test::TestRecordText("busy", "G1"));
       },
       SortCall().Key(1, "Y", "5", "14"),
       kSortFailed,
       [](const CvwSortTest& t) {
         return "CvwSort has failed!\rFile already opened as number 2:\r" +
                t.dir_.File("Busy.cf");
       },
       true},
      {"missing source",
       [](CvwSortTest& t) { t.source_ = t.dir_.File("Missing.cf"); },
       SortCall().Key(1, "Y", "5", "14"),
       kSortFailed,
       [](const CvwSortTest& t) {
         // A missing source fails at open, and the box carries the engine status and its text.
         return "Cvwsort has failed!\r\rThe file " + t.source_ +
                " could not be opened.\r\rBtrieve status 12.\r" + StatusText(12) + ".";
       },
       false},
      {"a key length that is not a number",
       nullptr,
       SortCall().Key(1, "Y", "5", "1x"),
       kSortFailed,
       [](const CvwSortTest&) {
         return std::string("Cvwsort has failed!\r\r'1x' is not a valid integer value");
       },
       false},
      {"a negative key length",
       nullptr,
       SortCall().Key(1, "Y", "5", "-3"),
       kSortFailed,
       [](const CvwSortTest&) {
         // A negative length is rejected as a length, not as a number.
         return std::string("Cvwsort has failed!\r\r'-3' is not a valid length");
       },
       false},
      {"a key position before the record",
       nullptr,
       SortCall().Key(1, "Y", "0", "14"),
       kSortNothing,
       [](const CvwSortTest&) {
         // Position 0 is rejected only after the output exists, so the result is kSortNothing and
         // the file remains.
         return std::string("Cvwsort has failed!\r\r'0' is not a valid position");
       },
       true},
      // The output was made and is empty when the failure comes, so the
      // result is "nothing to sort".
      {"a selection length that is not a number",
       nullptr,
       SortCall().Row(1, "I", "Y", "5", "x", "A", "Z").Key(1, "Y", "5", "14"),
       kSortNothing,
       [](const CvwSortTest&) {
         return std::string("Cvwsort has failed!\r\r'x' is not a valid integer value");
       },
       true},
      {"a key position that is not a number",
       nullptr,
       SortCall().Key(1, "Y", "five", "14"),
       kSortNothing,
       [](const CvwSortTest&) {
         return std::string("Cvwsort has failed!\r\r'five' is not a valid integer value");
       },
       true},
  };
  // Each case rebuilds the source A, B in its own directory, and `prepare` may change it before
  // the call.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.Clear();
    StopRecordEngine();
    test::TempDir dir;
    source_ = dir.File("Source.cf");
    target_ = dir.File("Sorted.ao");
    MakeSourceNames({"A", "B"});
    if (c.prepare) c.prepare(*this);
    EXPECT_EQ(c.call.Run(source_, target_), c.result);
    // The expected text is built after the call, from the paths `prepare` may have changed.
    ExpectOneBox(MsgKind::Error, c.text(*this));
    // Both numbers are closed whatever happened, also a number that was in
    // use before the call.
    ExpectNumbersFree();
    EXPECT_EQ(platform::Files().Exists(target_), c.output_exists);
  }
}

}  // namespace
}  // namespace cv
