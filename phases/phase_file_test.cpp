// The phase file on real record files in a temporary folder; a second
// program is a `cvrec exec` process.
#include "phase_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Returns the message of the Abort that the action raises, or an empty string when it raises none.
// Other exceptions pass through to the test.
std::string AbortText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Abort& e) {
    return e.message();
  }
  return std::string();
}

// Each case checks the exact layout and the 29-character length, then parses the text behind four
// zero bytes, as a stored record holds it. The first 7+7+2 = 16 characters must equal the key.
// "ABCDEFG" fills the suffix width exactly, empty amounts become blanks, and "12345678" fills the
// dollars with no blank before it.
TEST(PhaseRecordTest, TextKeyAndFieldsAtTheirPlaces) {
  struct Case {
    const char *client, *suffix, *group, *hours, *dollars, *text;
  } cases[] = {
      {"ABBO001", "1", "AB", "10", "0", "ABBO001      1AB   10       0"},
      {"DAVI001", "10", "C", "0", "25000", "DAVI001     10C     0   25000"},
      {"X", "ABCDEFG", "LT", "", "", "X      ABCDEFGLT             "},
      {"ZETA001", "2", "RE", "-5", "12345678", "ZETA001      2RE   -512345678"},
  };
  for (const Case& c : cases) {
    const std::string text = PhaseRecordText(c.client, c.suffix, c.group, c.hours, c.dollars);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), kPhaseTextLength);
    const PhaseRecord record = ParsePhaseRecord(std::string(4, '\0') + text);
    EXPECT_EQ(record.Key(), PhaseKey(c.client, c.suffix, c.group));
    EXPECT_EQ(record.Key(), text.substr(0, 16));
    EXPECT_EQ(TrimBlanks(record.Hours), c.hours);
    EXPECT_EQ(TrimBlanks(record.Dollars), c.dollars);
  }
  // A value too long for its place is not cut: the text no longer fits.
  EXPECT_EQ(PhaseRecordText("A", "1", "AB", "1", "123456789").size(), kPhaseTextLength + 1);
}

// Covers both 32-bit bounds, with one past each refused. Signs, leading zeros and surrounding
// blanks are accepted; a decimal point, an exponent, an inner blank, empty text, a lone sign and
// letters are refused.
TEST(WholeNumberTest, SignedThirtyTwoBitWholeNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"10", 10},           {" 7 ", 7},           {"-5", -5},
      {"+3", 3},            {"0", 0},             {"007", 7},
      {"2147483647", 2147483647},                 {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},               {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},     {"1.5", std::nullopt},
      {"1e3", std::nullopt},                      {"1 000", std::nullopt},
      {"", std::nullopt},   {"  ", std::nullopt}, {"-", std::nullopt},
      {"12a", std::nullopt}, {"$A", std::nullopt},
  };
  // Streaming the text names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(WholeNumber(c.text), c.value) << '"' << c.text << '"';
}

class PhaseFileTest : public ::testing::Test {
 protected:
  // Each test starts from default record settings with a lock retry of 30. TearDown stops the
  // record engine and restores the defaults, so neither an open file nor a setting reaches the
  // next test.
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    RecordSettings().LockRetryMs = 30;
  }
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  // The phase file made and opened, with `texts` inserted.
  void MakeFile(const std::vector<std::string>& texts) {
    std::string reason;
    ASSERT_TRUE(PhaseFile::CreateIfMissing(dir_.path(), reason)) << reason;
    file_.Open(dir_.path());
    for (const std::string& text : texts) file_.Insert(text);
  }

  // Each record becomes key|hours|dollars with the amounts trimmed, in ReadAll order.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const PhaseRecord& record : file_.ReadAll()) {
      keys.push_back(record.Key() + "|" + TrimBlanks(record.Hours) + "|" +
                     TrimBlanks(record.Dollars));
    }
    return keys;
  }

  // dir_ is declared before file_, so file_ is destroyed first and closes the file before the
  // temporary folder goes.
  test::TempDir dir_;
  PhaseFile file_;
};

// The records are inserted out of order. Key 1 returns ABBO001 first, and DAVI001 suffix 2 before
// suffix 10, because the right-justified "2" has more leading blanks.
TEST_F(PhaseFileTest, KeyOneOrderAndOnePhasePerCaseAndGroupCode) {
  MakeFile({PhaseRecordText("DAVI001", "10", "AB", "0", "500"),
            PhaseRecordText("DAVI001", "2", "CO", "12", "0"),
            PhaseRecordText("DAVI001", "2", "AB", "8", "0"),
            PhaseRecordText("ABBO001", "1", "LT", "0", "0")});
  // Client code, then the right-justified suffix (numeric order), then the
  // group code.
  EXPECT_THAT(Keys(), ElementsAre("ABBO001      1LT|0|0", "DAVI001      2AB|8|0",
                                  "DAVI001      2CO|12|0", "DAVI001     10AB|0|500"));

  // The lambda returns the caught Abort. When nothing is raised it returns Abort(""), so the
  // status check fails.
  const Abort duplicate = [&] {
    try {
      file_.Insert(PhaseRecordText("DAVI001", "2", "CO", "99", "0"));
    } catch (const Abort& e) {
      return e;
    }
    return Abort("");
  }();
  EXPECT_EQ(duplicate.status(), 5);
  EXPECT_THAT(duplicate.message(), HasSubstr("duplicate"));
  // A text that does not fit the record is refused before the record
  // manager sees it.
  EXPECT_THAT(AbortText([&] { file_.Insert(PhaseRecordText("DAVI001", "3", "CO", "1", "123456789")); }),
              StartsWith("This record could not be written."));
  // Four records still means that neither refused insert wrote anything.
  EXPECT_EQ(file_.ReadAll().size(), 4u);
}

// A cvrec process makes the file with the same layout and saves a phase. CreateIfMissing must
// still return true, and that phase must survive.
TEST_F(PhaseFileTest, MadeOnlyWhenMissingNeverReplacingAnotherProgramsFile) {
  // Another program made the file a moment before and saved a phase.
  test::CvrecProcess other;
  const std::string path = dir_.File(kPhaseFileName);
  ASSERT_THAT(other.Send("create " + path +
                         " {\"reclen\":33,\"keys\":[[{\"pos\":1,\"len\":4,\"autoinc\":true}],"
                         "[{\"pos\":5,\"len\":14},{\"pos\":19,\"len\":2}]]}"),
              StartsWith("status=0"));
  ASSERT_THAT(other.Send("open 1 " + path), StartsWith("status=0"));
  ASSERT_THAT(other.Send("insert 1 u32:0 \"" + PhaseRecordText("ABBO001", "1", "AB", "10", "0") +
                         "\""),
              StartsWith("status=0"));

  std::string reason;
  EXPECT_TRUE(PhaseFile::CreateIfMissing(dir_.path(), reason)) << reason;
  file_.Open(dir_.path());
  EXPECT_THAT(Keys(), ElementsAre("ABBO001      1AB|10|0"));

  // A missing file is made, empty, with its keys.
  test::TempDir empty;
  // A second file number lets this file be open alongside file_.
  PhaseFile made(kPhaseFileNumber + 1);
  ASSERT_TRUE(PhaseFile::CreateIfMissing(empty.path(), reason)) << reason;
  made.Open(empty.path());
  EXPECT_TRUE(made.ReadAll().empty());
  // Key 0 the auto-increment number; key 1 client code and case suffix,
  // then group code: unique and not modifiable.
  ASSERT_THAT(other.Send("open 2 " + empty.File(kPhaseFileName)), StartsWith("status=0"));
  // The record length, the two keys and the three segments made by CreateIfMissing are read back
  // by the other process.
  EXPECT_THAT(other.Send("stat 2"),
              HasSubstr("reclen=33 pagesize=4096 keys=2 records=0 fileflags=0 "
                        "segments=0:1:4:0:15,1:5:14:16:0,1:19:2:0:0"));
  made.Insert(PhaseRecordText("ABBO001", "1", "AB", "10", "0"));
  // The same key with different amounts is still refused: uniqueness covers only the 16 key
  // characters.
  EXPECT_THAT(AbortText([&] { made.Insert(PhaseRecordText("ABBO001", "1", "AB", "0", "5")); }),
              HasSubstr("duplicate"));

  // A folder where no file can be made.
  EXPECT_FALSE(PhaseFile::CreateIfMissing(dir_.File("no such folder"), reason));
  EXPECT_NE(reason, "");
}

// Replacing CO with a text keyed AB is refused because AB exists. The rollback restores CO, and
// TransactionFile() of -1 shows that no transaction was left open.
TEST_F(PhaseFileTest, ReplaceKeepsTheOldRecordWhenTheNewOneIsRefused) {
  MakeFile({PhaseRecordText("DAVI001", "2", "AB", "8", "0"),
            PhaseRecordText("DAVI001", "2", "CO", "12", "0")});
  const std::string co = PhaseKey("DAVI001", "2", "CO");

  // To a group code the case already has: refused, nothing lost.
  EXPECT_THAT(AbortText([&] {
                file_.Replace(co, PhaseRecordText("DAVI001", "2", "AB", "20", "0"));
              }),
              HasSubstr("duplicate"));
  EXPECT_EQ(TransactionFile(), -1);
  EXPECT_THAT(Keys(), ElementsAre("DAVI001      2AB|8|0", "DAVI001      2CO|12|0"));

  // To a free group code with a new amount.
  EXPECT_EQ(file_.Replace(co, PhaseRecordText("DAVI001", "2", "LT", "20", "0")),
            PhaseFile::Change::kDone);
  EXPECT_THAT(Keys(), ElementsAre("DAVI001      2AB|8|0", "DAVI001      2LT|20|0"));

  // Gone meanwhile.
  EXPECT_EQ(file_.Replace(co, PhaseRecordText("DAVI001", "2", "CO", "1", "0")),
            PhaseFile::Change::kNotFound);
  EXPECT_EQ(TransactionFile(), -1);
  EXPECT_EQ(file_.Delete(co), PhaseFile::Change::kNotFound);
  EXPECT_EQ(file_.Delete(PhaseKey("DAVI001", "2", "AB")), PhaseFile::Change::kDone);
  EXPECT_THAT(Keys(), ElementsAre("DAVI001      2LT|20|0"));
}

// The other process holds a single lock on the record inside a transaction. The queued No answers
// the retry prompt, so Delete raises the lock message and the record stays.
TEST_F(PhaseFileTest, ADeleteRefusedWhileAnotherProgramHoldsTheRecordIsReported) {
  MakeFile({PhaseRecordText("DAVI001", "2", "AB", "8", "0")});
  test::CvrecProcess other;
  ASSERT_THAT(other.Send("open 1 " + dir_.File(kPhaseFileName)), StartsWith("status=0"));
  ASSERT_THAT(other.Send("begin"), StartsWith("status=0"));
  ASSERT_THAT(other.Send("getequal 1 key=1 lock=single \"" + PhaseKey("DAVI001", "2", "AB") + "\""),
              StartsWith("status=0"));

  platform::RecordingMessages messages;
  messages.QueueAnswer(platform::MsgAnswer::No);
  EXPECT_EQ(AbortText([&] { file_.Delete(PhaseKey("DAVI001", "2", "AB")); }),
            "A record lock was encountered.");
  EXPECT_EQ(messages.LastText(), "A record lock was encountered.  Retry?");
  EXPECT_EQ(file_.ReadAll().size(), 1u);
}

}  // namespace
}  // namespace cv
