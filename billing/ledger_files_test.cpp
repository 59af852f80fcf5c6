// The general-ledger interface file made from its template, the control
// file's switches, the test of which transactions go to the interface file,
// and the interface records.
#include "billing/ledger_files.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_office.h"
#include "platform/files.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/layout_catalogue.h"
#include "records/record_files.h"
#include "suite_catalogue.h"

namespace cv {
namespace {

// Each test gets default record settings and new, empty data and program directories under a
// temporary folder. TearDown stops the record engine and restores the default settings, so files
// opened or settings changed by one test do not carry into the next.
class LedgerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    std::filesystem::create_directory(data_);
    std::filesystem::create_directory(program_);
  }
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  // Creates the catalogue's file `name` at `path` holding `records`.
  void MakeSuiteFile(const std::string& name, const std::string& path,
                     const std::vector<std::string>& records = {}) {
    // The catalogue entry supplies the record length and key segments. A failed ASSERT here
    // returns from this helper only, so the calling test carries on unless it checks for fatal
    // failures.
    const suite::SuiteFile* file = suite::FindSuiteFile(name);
    ASSERT_NE(file, nullptr);
    std::vector<TKeySegmentSpec> segments = file->SegmentSpecs();
    std::string message;
    ASSERT_TRUE(CreateRecordFile(path, file->record_length,
                                 static_cast<int>(segments.size()), message, 255,
                                 false, segments))
        << message;
    // File number 200 is a scratch handle used only by this helper. The records are inserted as
    // raw bytes, already laid out, and the file is closed again before the test uses it.
    OpenRecordFile(200, path);
    for (const std::string& record : records) InsertRawRecord(200, record);
    CloseRecordFile(200);
  }
  // The template sits in the program directory as Glac.clo. The control file sits in the data
  // directory as Gl.ck and holds a single record built from the given switch text.
  void MakeTemplate() { MakeSuiteFile(suite::kGlTemplate, Program("Glac.clo")); }
  void MakeControl(const std::string& switches) {
    MakeSuiteFile(suite::kGlControlFile, Data("Gl.ck"),
                  {suite::GlControlRecord(switches)});
  }

  // Count uses file number 201, which is separate from MakeSuiteFile's handle. It opens and closes
  // the file around the count, so the file must not already be open under that number.
  int32_t Count(const std::string& path) {
    OpenRecordFile(201, path);
    const int32_t n = GetRecordCount(201);
    CloseRecordFile(201);
    return n;
  }

  // These paths are joined with "/", while the failure texts expected below join the directory and
  // the file name with a backslash.
  std::string Data(const std::string& name) const { return data_ + "/" + name; }
  std::string Program(const std::string& name) const { return program_ + "/" + name; }

  // The failure text of `call`, "" when it raises none.
  template <typename F>
  static std::string FailureOf(F call) {
    try {
      call();
    } catch (const Abort& failure) {
      return failure.message();
    }
    return std::string();
  }

  // dir_ must be declared before data_ and program_, because their initialisers call dir_.File.
  test::TempDir dir_;
  std::string data_ = dir_.File("data");
  std::string program_ = dir_.File("bin");
  GeneralLedger ledger_;
};

TEST_F(LedgerFilesTest, AStationsFirstRunMakesItsInterfaceFileFromTheTemplate) {
  MakeTemplate();
  // The interface file for station "97" does not exist yet, so the open below has to make it from
  // the template.
  ASSERT_FALSE(platform::Files().Exists(Data("Glac97")));
  ledger_.OpenGlAccountFile(data_, program_, "97");
  EXPECT_TRUE(IsFileOpen(kGlAccountFile));
  EXPECT_EQ(GetKeyNumber(kGlAccountFile), 1);
  EXPECT_EQ(GetRecordLength(kGlAccountFile), kGlRecordLength);
  // One empty record is inserted. The counts then show that it went into Glac97 and that the
  // template was copied rather than shared.
  InsertGlRecord(GlInterfaceRecord{});
  CloseRecordFile(kGlAccountFile);
  EXPECT_EQ(Count(Data("Glac97")), 1);
  EXPECT_EQ(Count(Program("Glac.clo")), 0);  // the template stays empty

  // A later run keeps the file and what it holds, even without a template.
  std::filesystem::remove_all(program_);
  // A second GeneralLedger proves the existing Glac97 is opened as it is, since the template's
  // directory is gone. The file stays open, so the count is read through kGlAccountFile directly.
  GeneralLedger later;
  later.OpenGlAccountFile(data_, program_, "97");
  EXPECT_EQ(GetRecordCount(kGlAccountFile), 1);
}

// The expected texts are matched exactly, including the comma after "The file" and the doubled
// blanks around the path in the creation failure.
TEST_F(LedgerFilesTest, FailuresOfTheInterfaceFileCarryStartUpsMessages) {
  // No interface file and no template: nothing is made.
  EXPECT_EQ(FailureOf([&] { ledger_.OpenGlAccountFile(data_, program_, "97"); }),
            "The file, " + program_ + "\\Glac.clo is missing.");
  EXPECT_FALSE(platform::Files().Exists(Data("Glac97")));

  // The template cannot be copied into a data directory that is not there.
  MakeTemplate();
  const std::string missing = dir_.File("gone");
  EXPECT_EQ(FailureOf([&] { ledger_.OpenGlAccountFile(missing, program_, "97"); }),
            "The file  " + missing + "\\Glac97  can't be created.");

  // A plain file under the interface file's name is no record file.
  {
    // A plain text file already under the name Glac42 stops the template from being copied, so the
    // open itself fails, and the ledger's file is left closed.
    std::ofstream plain(Data("Glac42"));
    plain << "not a record file\n";
  }
  EXPECT_EQ(FailureOf([&] { ledger_.OpenGlAccountFile(data_, program_, "42"); }),
            "Unable to open " + data_ + "\\Glac42;TI.");
  EXPECT_FALSE(IsFileOpen(kGlAccountFile));
}

// GLInterfaceOn stays false until ReadGlControl has read the control record.
TEST_F(LedgerFilesTest, TheControlRecordGivesTheSwitchesAndTurnsTheInterfaceOn) {
  MakeControl(suite::DefaultGlSwitches());
  EXPECT_FALSE(ledger_.GLInterfaceOn());
  ledger_.ReadGlControl(data_);
  EXPECT_TRUE(ledger_.GLInterfaceOn());
  EXPECT_EQ(ledger_.GlSwitches(), suite::DefaultGlSwitches());
  EXPECT_FALSE(IsFileOpen(kGlControlFile));  // open only while read
}

TEST_F(LedgerFilesTest, AMissingOrDamagedControlFileFailsStartUp) {
  // With no Gl.ck at all, the open fails. With Gl.ck present but lacking the wanted record, the
  // text is "Unable to access" instead.
  EXPECT_EQ(FailureOf([&] { ledger_.ReadGlControl(data_); }),
            "Unable to open " + data_ + "\\Gl.ck.");

  // A control file without the record "    B".
  std::string other = suite::GlControlRecord(std::string(40, 'Y'));
  // Five characters from index 4 are overwritten, so that the record's key reads "    A".
  other.replace(4, 5, "    A");
  MakeSuiteFile(suite::kGlControlFile, Data("Gl.ck"), {other});
  EXPECT_EQ(FailureOf([&] { ledger_.ReadGlControl(data_); }),
            "Unable to access " + data_ + "\\Gl.ck.");
  // After a failed read, the control file is closed again and the interface stays off.
  EXPECT_FALSE(IsFileOpen(kGlControlFile));
  EXPECT_FALSE(ledger_.GLInterfaceOn());
}

// The expectations show that different switches govern a transaction with an invoice and one
// without. For example, for type 'B', position 37 posts only with a blank invoice, and position 13
// posts only with one.
TEST_F(LedgerFilesTest, PostsToGlBySwitchColumnAndInvoice) {
  const std::string invoice = "    1234";
  const std::string none = "        ";
  struct Case {
    std::vector<int> on;  // switch positions set, from 1
    char type;
    // The reference binds to the local strings invoice and none, which outlive the cases vector.
    const std::string& invoice;
    bool posts;
  };
  const std::vector<Case> cases = {
      {{}, 'B', invoice, false},
      {{}, 'B', none, false},
      {{}, 'P', none, false},
      {{37}, 'B', none, true},
      {{37}, 'B', invoice, false},
      {{13}, 'B', invoice, true},
      {{33}, 'B', invoice, true},  // the sixth switch of column B
      {{13}, 'B', none, false},
      {{34}, 'P', invoice, true},
      {{38}, 'P', none, true},
      {{38}, 'P', invoice, false},
      {{19}, 'A', invoice, true},
      {{39}, 'A', none, true},
      {{39}, 'P', none, false},
      {{16}, 'R', invoice, true},
      {{32}, 'R', invoice, true},
      {{36}, 'R', invoice, false},  // column R has five switches
      {{40}, 'R', none, true},
      {{36}, 'A', invoice, false},
      {{1, 5, 9}, 'F', invoice, false},  // fees and costs are never posted
      {{1, 5, 9}, 'C', none, false},
  };
  for (const Case& c : cases) {
    std::string switches(40, ' ');
    // Positions are 1-based, so position 37 sets index 36. Every other position stays blank.
    for (int p : c.on) switches[p - 1] = 'Y';
    SCOPED_TRACE(switches + " " + c.type + " '" + c.invoice + "'");
    ledger_.TEST_SetGlSwitches(switches);
    // The second argument is always a blank in these cases.
    EXPECT_EQ(ledger_.PostsToGl(c.type, ' ', c.invoice), c.posts);
  }
}

TEST_F(LedgerFilesTest, SwitchesReadFromTheControlFileDecide) {
  std::string switches(40, ' ');
  // The character 'x' rather than 'Y' also turns position 37 on, as the expectations below show.
  switches[37 - 1] = 'x';
  MakeControl(switches);
  ledger_.ReadGlControl(data_);
  EXPECT_TRUE(ledger_.PostsToGl('B', ' ', "        "));
  EXPECT_FALSE(ledger_.PostsToGl('B', ' ', "    1001"));
}

// The TI layout's fields are read back by index from 1 to 24. Fields the record never sets come
// back as blanks, or as zero for numeric fields.
TEST_F(LedgerFilesTest, InterfaceRecordsLieInTheFieldsOfTheInterfaceLayout) {
  MakeTemplate();
  ledger_.OpenGlAccountFile(data_, program_, "97");
  GlInterfaceRecord r;
  r.Client = "ABC0001";
  r.Case = "      2";
  r.Type = "B";
  r.Date = "281231";
  r.EntryDate = "281130";
  r.Amounts = {Money::FromHundredths(123456), Money::FromHundredths(2050),
               Money::FromHundredths(-75), Money::FromHundredths(0),
               Money::FromHundredths(999), Money::FromHundredths(-9999999999)};
  r.Invoice = "    1001";
  r.Sequence = "     512";
  InsertGlRecord(r);
  r.Type = "P";
  InsertGlRecord(r);  // numbered by the record manager: no duplicate key

  TCVFileStructure* ti = BuildCatalogueStructure(kCodeTI);
  ASSERT_NE(ti, nullptr);
  bool at_end = false;
  // ReadFirst reads the first record in the file's current key order into the layout's buffer, and
  // UnpackFields then splits that buffer into fields.
  ReadFirst(kGlAccountFile, ti->Buffer(), at_end);
  ASSERT_FALSE(at_end);
  ti->UnpackFields();
  auto text = [&](int index) { return ti->FieldByIndex(index)->RawValue(); };
  auto scaled = [&](int index) { return ti->FieldByIndex(index)->GetAsScaled(); };
  EXPECT_EQ(ti->Buffer().size(), 127u);
  EXPECT_EQ(text(1), "ABC0001");
  EXPECT_EQ(text(2), "      2");
  EXPECT_EQ(text(3), "B");
  EXPECT_EQ(text(4), "281231");
  EXPECT_EQ(text(5), " ");
  EXPECT_EQ(text(6), "    ");
  EXPECT_EQ(text(7), "281130");
  EXPECT_EQ(text(8) + text(9) + text(10), "    ");
  EXPECT_EQ(scaled(11), 0);
  EXPECT_EQ(scaled(12), 0);
  EXPECT_EQ(text(13), "    ");
  EXPECT_EQ(scaled(14), 0);
  EXPECT_EQ(scaled(15), 0);
  const int64_t amounts[] = {123456, 2050, -75, 0, 999, -9999999999};
  // The six amounts occupy fields 16 to 21 and round-trip exactly, including the negative values
  // and -9999999999.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(scaled(16 + c), amounts[c]) << c;
  EXPECT_EQ(text(22), "    1001");
  EXPECT_EQ(text(23), "     512");
  EXPECT_EQ(text(24), std::string(11, ' '));
  EXPECT_EQ(GetRecordCount(kGlAccountFile), 2);
}

// An amount field holds 11 digits, so 99999999999 hundredths is accepted and 100000000000, with 12
// digits, raises Abort.
TEST(GlRecordBytesTest, AnAmountBeyondItsFieldIsRefused) {
  GlInterfaceRecord r;
  r.Amounts[0] = Money::FromHundredths(99999999999);  // 11 digits fit
  EXPECT_EQ(GlRecordBytes(r).size(), 127u);
  r.Amounts[0] = Money::FromHundredths(100000000000);
  EXPECT_THROW(GlRecordBytes(r), Abort);
  // The amount is reset to zero so that only ActHrs, at 8 digits against 7, can cause the second
  // throw.
  r.Amounts[0] = Money();
  r.ActHrs = 10000000;  // 4 bytes hold 7 digits
  EXPECT_THROW(GlRecordBytes(r), Abort);
}

}  // namespace
}  // namespace cv
