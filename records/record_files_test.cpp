// The keyed record file layer on real record files.
#include "records/record_files.h"

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "records/install_settings.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/file_structure.h"

namespace cv {
namespace {

using ::testing::HasSubstr;
using test::TempDir;

// Runs `action` and returns the text of the cv::Abort it raised ("" when
// none).
std::string AbortText(const std::function<void()>& action) {
  // Only cv::Abort is caught; any other exception, such as ApplicationEnded, passes through to the
  // test.
  try {
    action();
  } catch (const Abort& e) {
    return e.message();
  }
  return std::string();
}

// The application-end hook installed in SetUp throws this, so a path that would end the program
// becomes an exception the test can expect.
struct ApplicationEnded {};

class RecordFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are global and outlive a test, so they are reset both before and after each
    // one.
    RecordSettings() = RecordFileSettings{};
    // A 20 ms lock retry window keeps tests that meet a lock short.
    RecordSettings().LockRetryMs = 20;
    SetApplicationEnd([] { throw ApplicationEnded{}; });
  }
  void TearDown() override {
    // Stopping the engine also closes every open file, so no file number carries over into the
    // next test.
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
    SetApplicationEnd(nullptr);
  }

  // Creates the test file `name` in the folder and opens it as `file`.
  std::string OpenTestFile(int file, const std::string& name = "Test.cf",
                           const std::string& code = "") {
    std::string path = dir_.File(name);
    test::CreateTestFile(path);
    // A ";code" suffix after the path selects a file code, and the code decides which file
    // structure the open builds.
    OpenRecordFile(file, code.empty() ? path : path + ";" + code);
    return path;
  }

  // Inserts records named `names` (group "G1") into `file`.
  void InsertNames(int file, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      // Each text is 76 bytes; the layer puts the four-byte auto-increment number in front to make
      // the 80-byte record.
      InsertRecord(file, test::TestRecordText(name, "G1"));
    }
  }

  static std::string NameOf(const TDynCharArr& buffer) {
    // The name occupies bytes 4 to 13, after the four-byte number. Trailing spaces are trimmed,
    // and an all-blank name gives "" because npos plus one wraps to 0.
    std::string name = buffer.substr(4, 10);
    return name.substr(0, name.find_last_not_of(' ') + 1);
  }

  TempDir dir_;
  // Collects any message boxes shown, so a test can check that a failure raised an abort and asked
  // the user nothing.
  platform::RecordingMessages messages_;
};

// Every operation that checks its file number.
const std::vector<std::pair<const char*, std::function<void(int)>>>& FileOperations() {
  // The list is built once on first use. Every operation gets an 80-byte buffer and dummy
  // arguments, so only the file-number check decides whether it aborts.
  static const std::vector<std::pair<const char*, std::function<void(int)>>> ops = {
      {"ReadFirst", [](int f) { TDynCharArr b(80, ' '); bool e; ReadFirst(f, b, e); }},
      {"ReadNext", [](int f) { TDynCharArr b(80, ' '); bool e; ReadNext(f, b, e); }},
      {"StepFirst", [](int f) { TDynCharArr b(80, ' '); bool e; StepFirst(f, b, e); }},
      {"StepNext", [](int f) { TDynCharArr b(80, ' '); bool e; StepNext(f, b, e); }},
      {"ReadByKey", [](int f) { TDynCharArr b(80, ' '); bool e; ReadByKey(f, "A", b, e, 0); }},
      {"ReadEqualLocked", [](int f) { TDynCharArr b(80, ' '); ReadEqualLocked(f, "A", b, 1); }},
      {"ReadByPosition", [](int f) { TDynCharArr b(80, ' '); ReadByPosition(f, b, 1); }},
      {"SetBookmark", [](int f) { TDynCharArr b(80, ' '); SetBookmark(f, b); }},
      {"GotoBookmark", [](int f) { TDynCharArr b(80, ' '); GotoBookmark(f, b); }},
      {"GetRecordCount", [](int f) { GetRecordCount(f); }},
      {"GetRecordLength", [](int f) { GetRecordLength(f); }},
      {"GetKeyNumber", [](int f) { GetKeyNumber(f); }},
      {"SetKeyNumber", [](int f) { SetKeyNumber(f, 1); }},
      {"InsertRecord", [](int f) { InsertRecord(f, std::string(76, ' ')); }},
      {"InsertRawRecord", [](int f) { InsertRawRecord(f, std::string(80, ' ')); }},
      {"UpdateRecord", [](int f) { UpdateRecord(f, std::string(76, ' '), TDynCharArr(80, ' ')); }},
      {"DeleteRecord", [](int f) { DeleteRecord(f); }},
      {"UnlockRecord", [](int f) { UnlockRecord(f); }},
  };
  return ops;
}

TEST_F(RecordFilesTest, NeverOpenedNumberBeforeAndAfterTheEngineIsLoaded) {
  // With the engine stopped, every operation aborts on the engine check before looking at the
  // number.
  StopRecordEngine();
  ASSERT_FALSE(IsRecordEngineLoaded());
  for (const auto& [name, op] : FileOperations()) {
    EXPECT_EQ(AbortText([&] { op(7); }), "WBTRV32.DLL is not loaded!") << name;
  }
  OpenTestFile(1);
  for (const auto& [name, op] : FileOperations()) {
    // Once a file is open the engine is loaded, so an unused number (7) and one past the table
    // (256) both fail the number check instead.
    EXPECT_EQ(AbortText([&] { op(7); }), "Filenumber is not valid!") << name;
    EXPECT_EQ(AbortText([&] { op(256); }), "Filenumber is not valid!") << name;
  }
  EXPECT_FALSE(IsFileOpen(7));
  // Closing a number that is not open raises no abort.
  CloseRecordFile(7);  // a free number is left alone
}

TEST_F(RecordFilesTest, EmptyBufferIsRefused) {
  OpenTestFile(1);
  InsertNames(1, {"ALPHA"});
  TDynCharArr empty;
  bool at_end = false;
  // Each call aborts on the empty buffer although the file holds a record. A short buffer that is
  // not empty is treated differently, as the next test shows.
  EXPECT_EQ(AbortText([&] { ReadFirst(1, empty, at_end); }), "Databuffer is invalid!");
  EXPECT_EQ(AbortText([&] { ReadByKey(1, "X", empty, at_end, 0); }), "Databuffer is invalid!");
  EXPECT_EQ(AbortText([&] { SetBookmark(1, empty); }), "Databuffer is invalid!");
  EXPECT_EQ(AbortText([&] { UpdateRecord(1, "X", empty); }), "Databuffer is invalid!");
}

TEST_F(RecordFilesTest, ShortBufferIsGrownToTheRecordLength) {
  OpenTestFile(1);
  InsertNames(1, {"ALPHA"});
  TDynCharArr buffer(3, 'x');
  bool at_end = false;
  ReadFirst(1, buffer, at_end);
  // The three-byte buffer is resized to the 80-byte record length before the record is copied in.
  ASSERT_EQ(buffer.size(), 80u);
  EXPECT_EQ(NameOf(buffer), "ALPHA");
}

TEST_F(RecordFilesTest, KeyedReadOutcomes) {
  OpenTestFile(1);
  InsertNames(1, {"BRAVO", "DELTA", "FOXTROT"});
  SetKeyNumber(1, 1);
  // Keys are padded to ten characters, the width of key 1. Kinds 5 and -1 fall outside the search
  // kinds: they report not found, and their end flag is not checked.
  struct Case {
    std::string key;
    int kind;
    bool found;
    bool at_end;
    std::string name;
  } cases[] = {
      {"DELTA     ", kSearchEqual, true, false, "DELTA"},
      {"CHARLIE   ", kSearchEqual, false, false, ""},
      {"CHARLIE   ", kSearchGreater, true, false, "DELTA"},
      {"DELTA     ", kSearchGreater, true, false, "FOXTROT"},
      {"FOXTROT   ", kSearchGreater, false, true, ""},
      {"ZULU      ", kSearchGreaterOrEqual, false, true, ""},
      {"DELTA     ", kSearchGreaterOrEqual, true, false, "DELTA"},
      {"DELTA     ", kSearchLess, true, false, "BRAVO"},
      {"ALPHA     ", kSearchLess, false, true, ""},
      {"ECHO      ", kSearchLessOrEqual, true, false, "DELTA"},
      {"DELTA     ", 5, false, false, ""},
      {"DELTA     ", -1, false, false, ""},
  };
  for (const Case& c : cases) {
    TDynCharArr buffer(80, '#');
    // Starting from the opposite of the expected flag proves the read really wrote it. For
    // example, FOXTROT with kSearchGreater starts false and must come back true, since no name
    // follows it.
    bool at_end = !c.at_end;
    bool found = ReadByKey(1, c.key, buffer, at_end, c.kind);
    EXPECT_EQ(found, c.found) << c.key << " kind " << c.kind;
    if (c.kind >= 0 && c.kind <= 4) {
      EXPECT_EQ(at_end, c.at_end) << c.key << " kind " << c.kind;
    }
    // The buffer is checked only when a record was found.
    if (c.found) {
      EXPECT_EQ(NameOf(buffer), c.name) << c.key << " kind " << c.kind;
    }
  }
}

TEST_F(RecordFilesTest, SequentialReadsAndEndOfFile) {
  OpenTestFile(1);
  TDynCharArr buffer(80, ' ');
  bool at_end = false;
  // An empty file sets the end flag instead of aborting, for both keyed and physical reads.
  ReadFirst(1, buffer, at_end);  // empty file: no failure
  EXPECT_TRUE(at_end);
  StepFirst(1, buffer, at_end);
  EXPECT_TRUE(at_end);

  InsertNames(1, {"CHARLIE", "ALPHA", "BRAVO"});
  SetKeyNumber(1, 1);
  std::vector<std::string> by_key;
  for (ReadFirst(1, buffer, at_end); !at_end; ReadNext(1, buffer, at_end)) {
    by_key.push_back(NameOf(buffer));
  }
  EXPECT_EQ(by_key, (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"}));
  std::vector<std::string> physical;
  // Step reads follow physical order, which here is insertion order; key 1 above returned the same
  // names sorted.
  for (StepFirst(1, buffer, at_end); !at_end; StepNext(1, buffer, at_end)) {
    physical.push_back(NameOf(buffer));
  }
  EXPECT_EQ(physical, (std::vector<std::string>{"CHARLIE", "ALPHA", "BRAVO"}));
  EXPECT_EQ(GetRecordCount(1), 3);
  // 80 bytes: the four-byte number plus the 76-byte text.
  EXPECT_EQ(GetRecordLength(1), 80);
}

TEST_F(RecordFilesTest, OpenFailures) {
  std::string path = OpenTestFile(5);
  // The first open stays in place, and the message names the number and the path, separated by a
  // carriage return.
  EXPECT_EQ(AbortText([&] { OpenRecordFile(5, path); }),
            "File already opened as number 5:\r" + path);
  EXPECT_TRUE(IsFileOpen(5));

  std::string missing = dir_.File("Missing.cf;FE");
  // The file code stays part of the name quoted in the message, and the engine status and its text
  // follow it.
  EXPECT_EQ(AbortText([&] { OpenRecordFile(6, missing); }),
            "The file " + missing + " could not be opened.\r\rBtrieve status 12.\r" +
                "The record manager cannot find the specified file.");
  EXPECT_FALSE(IsFileOpen(6));
  EXPECT_EQ(AbortText([&] { GetKeyNumber(6); }), "Filenumber is not valid!");
  // A failed open raises an abort without showing a box.
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(RecordFilesTest, OpenAcceptsBackslashesAndClosesCleanly) {
  std::string path = dir_.File("Back.cf");
  test::CreateTestFile(path);
  std::string windows_path = dir_.path() + "\\Back.cf";
  OpenRecordFile(3, windows_path);
  // The name is kept exactly as passed, backslash included.
  EXPECT_EQ(RecordFileName(3), windows_path);
  InsertNames(3, {"ALPHA"});
  CloseRecordFile(3);
  EXPECT_FALSE(IsFileOpen(3));
  // Closing freed the number, and the record inserted earlier is still there after reopening under
  // the other spelling of the path.
  OpenRecordFile(3, path);  // the number is free again
  EXPECT_EQ(GetRecordCount(3), 1);
}

TEST_F(RecordFilesTest, SetKeyNumberLimits) {
  OpenTestFile(4);  // three keys
  // A newly opened file starts on key 0.
  EXPECT_EQ(GetKeyNumber(4), 0);
  SetKeyNumber(4, 2);
  EXPECT_EQ(GetKeyNumber(4), 2);
  SetKeyNumber(4, 3);  // equal to the number of keys: accepted
  EXPECT_EQ(GetKeyNumber(4), 3);
  // A key number above the file's three keys is refused with engine status 6.
  EXPECT_EQ(AbortText([] { SetKeyNumber(4, 4); }),
            "Unable to set an index for file #4.\r\rBtrieve status 6.\r"
            "The key number parameter is invalid");
  EXPECT_EQ(LastStatus(4), 6);
  // The failed request leaves the previous key selected, and its status can be read back through
  // LastStatus.
  EXPECT_EQ(GetKeyNumber(4), 3);
}

TEST_F(RecordFilesTest, InsertRecordSendsFourZeroBytesAndGetsTheNextNumber) {
  OpenTestFile(1);
  const std::string text = test::TestRecordText("ALPHA", "G1");
  ASSERT_EQ(text.size(), 76u);
  InsertRecord(1, text);
  InsertRecord(1, test::TestRecordText("BRAVO", "G1"));
  TDynCharArr buffer(80, ' ');
  bool at_end = false;
  ReadFirst(1, buffer, at_end);  // key 0: the auto-increment number
  ASSERT_EQ(buffer.size(), 80u);
  // The first insert received auto-increment number 1 in the four leading bytes, and the text
  // follows unchanged.
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
  EXPECT_EQ(buffer.substr(4), text);
  ReadNext(1, buffer, at_end);
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x02\x00\x00\x00", 4));

  // A raw record keeps its own number; a record of the wrong length is refused.
  InsertRawRecord(1, std::string("\x09\x00\x00\x00", 4) + test::TestRecordText("CHARLIE", "G2"));
  // The current key is still 0, so the four-byte number 9 finds the raw record directly.
  EXPECT_TRUE(ReadByKey(1, std::string("\x09\x00\x00\x00", 4), buffer, at_end, kSearchEqual));
  EXPECT_THAT(AbortText([] { InsertRecord(1, "short"); }),
              HasSubstr("This record could not be written.\rBtrieve status "));
  // A second ALPHA record in group G1 is refused with status 5.
  EXPECT_THAT(AbortText([] { InsertRecord(1, test::TestRecordText("ALPHA", "G1")); }),
              HasSubstr("This record could not be written.\rBtrieve status 5."));
}

TEST_F(RecordFilesTest, UpdateAndDeleteTheCurrentRecord) {
  OpenTestFile(1);
  InsertNames(1, {"ALPHA", "BRAVO"});
  SetKeyNumber(1, 1);
  TDynCharArr buffer(80, ' ');
  bool at_end = false;
  ASSERT_TRUE(ReadByKey(1, "BRAVO     ", buffer, at_end, kSearchEqual));
  // UpdateRecord rewrites the record made current by the preceding read; it takes the new 76-byte
  // text and the buffer from that read.
  EXPECT_TRUE(UpdateRecord(1, test::TestRecordText("ZULU", "G9"), buffer));
  EXPECT_FALSE(ReadByKey(1, "BRAVO     ", buffer, at_end, kSearchEqual));
  ASSERT_TRUE(ReadByKey(1, "ZULU      ", buffer, at_end, kSearchEqual));
  // BRAVO was the second insert, so its number 2 carries over to ZULU.
  EXPECT_EQ(buffer.substr(0, 4), std::string("\x02\x00\x00\x00", 4));  // same record
  EXPECT_TRUE(DeleteRecord(1));
  EXPECT_EQ(GetRecordCount(1), 1);
  // With the record deleted nothing is current, so a second delete aborts.
  EXPECT_THAT(AbortText([] { DeleteRecord(1); }),
              HasSubstr("This record could not be deleted.\rBtrieve status "));
}

TEST_F(RecordFilesTest, BookmarksAndPositions) {
  OpenTestFile(1);
  InsertNames(1, {"ALPHA", "BRAVO", "CHARLIE"});
  SetKeyNumber(1, 1);
  TDynCharArr buffer(80, ' ');
  // Before any SetBookmark there is nothing to go back to.
  EXPECT_EQ(AbortText([&] { GotoBookmark(1, buffer); }), "No bookmark was set for this file.");

  bool at_end = false;
  ASSERT_TRUE(ReadByKey(1, "BRAVO     ", buffer, at_end, kSearchEqual));
  const TDynCharArr bravo = buffer;
  // The returned mark is the record's physical position, which GetPosition confirms below.
  int32_t mark = SetBookmark(1, buffer);
  EXPECT_NE(mark, 0);
  EXPECT_EQ(buffer, bravo);  // bytes 1-4 restored
  EXPECT_EQ(GetPosition(1, buffer), mark);

  ReadFirst(1, buffer, at_end);
  EXPECT_EQ(NameOf(buffer), "ALPHA");
  GotoBookmark(1, buffer);
  EXPECT_EQ(buffer, bravo);
  // GotoBookmark reloads BRAVO and makes it current, so the next keyed read continues at CHARLIE.
  ReadNext(1, buffer, at_end);  // the bookmark's record is current again
  EXPECT_EQ(NameOf(buffer), "CHARLIE");

  ReadByPosition(1, buffer, mark);
  EXPECT_EQ(buffer, bravo);
  // The engine refuses a position far beyond the file's records.
  EXPECT_THAT(AbortText([&] { ReadByPosition(1, buffer, 0x7fff0000); }),
              HasSubstr("Physical location invalid.\rBtrieve status "));

  // The bookmark survives a close and is cleared by the next open.
  std::string path = RecordFileName(1);
  CloseRecordFile(1);
  OpenRecordFile(1, path);
  EXPECT_EQ(AbortText([&] { GotoBookmark(1, buffer); }), "No bookmark was set for this file.");
}

TEST_F(RecordFilesTest, Transactions) {
  EXPECT_EQ(AbortText([] { CommitTransaction(); }),
            "Unable to commit a transaction.\r\rNo active transaction!");
  EXPECT_EQ(AbortText([] { RollbackTransaction(); }),
            "Unable to roll back a transaction.\r\rNo active transaction!");
  EXPECT_EQ(AbortText([] { BeginTransaction(); }),
            "No files are currently opened.\r\rYou must have a file open to begin a transaction.");
  // -1 means no transaction is active.
  EXPECT_EQ(TransactionFile(), -1);

  OpenTestFile(9, "Nine.cf");
  OpenTestFile(4, "Four.cf");
  BeginMultiLockTransaction(true);
  // The transaction is tied to the lowest open file number, not the first file opened.
  EXPECT_EQ(TransactionFile(), 4);  // the lowest open number
  InsertNames(9, {"ALPHA"});
  InsertNames(4, {"ALPHA"});
  // Rolling back undoes the inserts in both files and ends the transaction.
  RollbackTransaction();
  EXPECT_EQ(TransactionFile(), -1);
  EXPECT_EQ(GetRecordCount(9), 0);
  EXPECT_EQ(GetRecordCount(4), 0);

  BeginTransaction();
  InsertNames(9, {"BRAVO"});
  CommitTransaction();
  EXPECT_EQ(TransactionFile(), -1);
  EXPECT_EQ(GetRecordCount(9), 1);
  // Commit ended the transaction, so committing again finds none.
  EXPECT_EQ(AbortText([] { CommitTransaction(); }),
            "Unable to commit a transaction.\r\rNo active transaction!");
}

TEST_F(RecordFilesTest, TransactionWhoseFileWasClosed) {
  OpenTestFile(2, "Two.cf");
  OpenTestFile(3, "Three.cf");
  BeginTransaction();
  InsertNames(3, {"ALPHA"});
  CloseRecordFile(2);
  // File 2, the lowest open number, carried the transaction, so closing it makes the commit fail.
  EXPECT_EQ(AbortText([] { CommitTransaction(); }),
            "Unable to commit a transaction.\r\rUnable to access file object");
  // The failed commit still clears the transaction state.
  EXPECT_EQ(TransactionFile(), -1);
  // Nothing of the transaction stays open: a new one can begin.
  BeginTransaction();
  CommitTransaction();
}

// Opening a file with a file code builds its structure.
TEST_F(RecordFilesTest, StructuresMadeByOpen) {
  std::string path = dir_.File("Fee.cf");
  test::CreateTestFile(path);

  OpenRecordFile(1, path + ";FE");  // catalogue off: bare 80-byte buffer
  TCVFileStructure* fee = FileStructure(1);
  ASSERT_NE(fee, nullptr);
  // The structure belongs to the file code: looking it up by code or by file number returns the
  // same object.
  EXPECT_EQ(fee, CodeStructure(kCodeFE));
  EXPECT_EQ(fee->FileNumber(), 1);
  EXPECT_EQ(fee->Buffer().size(), 80u);
  // With the catalogue off, no fields are defined.
  EXPECT_EQ(fee->FieldCount(), 0);
  EXPECT_EQ(RecordFileName(1), path);
  CloseRecordFile(1);

  OpenRecordFile(2, path + ";MT");  // no bare length: the file's own length
  ASSERT_NE(FileStructure(2), nullptr);
  EXPECT_EQ(FileStructure(2)->Buffer().size(), 80u);
  EXPECT_EQ(FileStructure(2)->FileNumber(), 2);
  CloseRecordFile(2);

  OpenRecordFile(2, path + ";QQ");  // unknown code: the entry keeps its structure
  // An unknown code leaves number 2 with the MT structure from its previous open.
  EXPECT_EQ(FileStructure(2), CodeStructure(kCodeMT));
  CloseRecordFile(2);

  OpenRecordFile(2, path);  // no code: no structure
  EXPECT_EQ(FileStructure(2), nullptr);
  CloseRecordFile(2);

  RecordSettings().UseLayoutCatalogue = true;
  OpenRecordFile(3, path + ";FE");
  ASSERT_NE(FileStructure(3), nullptr);
  EXPECT_NE(FileStructure(3), fee);  // a new structure; the old one stays alive
  EXPECT_GT(FileStructure(3)->FieldCount(), 0);
  EXPECT_EQ(CodeStructure(kCodeFE), FileStructure(3));
  // The earlier FE structure keeps its 80-byte buffer, so pointers to it held elsewhere still
  // refer to a live object.
  EXPECT_EQ(fee->Buffer().size(), 80u);
  CloseRecordFile(3);
  // Opened again alike: the same structure, however often (a file opened
  // for every matter of a run makes no structure each time).
  TCVFileStructure* again = nullptr;
  for (int i = 0; i < 3; ++i) {
    OpenRecordFile(3, path + ";FE");
    if (again) {
      EXPECT_EQ(FileStructure(3), again);
    }
    again = FileStructure(3);
    CloseRecordFile(3);
  }

  OpenRecordFile(3, path + ";EM");  // no layout with the catalogue on
  ASSERT_NE(FileStructure(3), nullptr);
  // EM falls back to a bare buffer of the file's 80-byte record length.
  EXPECT_EQ(FileStructure(3)->Buffer().size(), 80u);
}

// The structure's reads go through the layer.
TEST_F(RecordFilesTest, StructureReadsThroughTheLayer) {
  std::string path = dir_.File("Fee.cf");
  test::CreateTestFile(path);
  OpenRecordFile(10, path + ";FE");
  InsertNames(10, {"ALPHA", "BRAVO"});
  SetKeyNumber(10, 1);
  TCVFileStructure* s = FileStructure(10);
  ASSERT_NE(s, nullptr);
  TStringFieldInfo* name = s->AddStringField("Name", 0, kDisplayText, 5, 10);
  s->SetBufferLength(80);

  // Seeding a distinct value shows whether a later read unpacked into the field.
  name->SetRawValue("unread    ");
  s->ReadFirst();
  EXPECT_FALSE(s->AtEnd());
  EXPECT_EQ(name->RawValue(), "unread    ");  // AutoUnpack off: nothing unpacked
  s->SetAutoUnpack(true);
  s->ReadNext();
  EXPECT_EQ(name->RawValue(), "BRAVO     ");
  name->SetRawValue("stale     ");
  s->ReadNext();  // end of file: the unchanged buffer is unpacked
  EXPECT_TRUE(s->AtEnd());
  EXPECT_EQ(name->RawValue(), "BRAVO     ");

  // A failed keyed read leaves both the buffer and the field as they were.
  EXPECT_FALSE(s->ReadKey("CHARLIE   ", kSearchEqual));
  EXPECT_EQ(name->RawValue(), "BRAVO     ");
  ASSERT_TRUE(s->ReadKey("ALPHA     ", kSearchEqual));
  EXPECT_EQ(name->RawValue(), "ALPHA     ");
  int32_t mark = s->SetBookmark();
  EXPECT_NE(mark, 0);
  s->ReadNext();
  EXPECT_EQ(name->RawValue(), "BRAVO     ");
  s->GotoBookmark();  // no unpacking
  EXPECT_EQ(s->Buffer().substr(4, 10), "ALPHA     ");
  // The buffer holds ALPHA again while the field still shows BRAVO, because only the buffer was
  // refreshed.
  EXPECT_EQ(name->RawValue(), "BRAVO     ");
}

TEST_F(RecordFilesTest, OpenStandardFile) {
  RecordSettings().DataDirectory = dir_.path();
  test::CreateTestFile(dir_.File("YTable.cf"));
  // Standard file 6 is YTable.cf in the data directory, opened on key 3.
  OpenStandardFile(6);  // key 3 of a file with three keys: accepted
  ASSERT_TRUE(IsFileOpen(6));
  // The data directory and the file name are joined with a backslash.
  EXPECT_EQ(RecordFileName(6), dir_.path() + "\\YTable.cf");
  EXPECT_EQ(GetKeyNumber(6), 3);
  ASSERT_NE(FileStructure(6), nullptr);
  EXPECT_TRUE(FileStructure(6)->AutoUnpack());
  // The structure's buffer is 144 bytes, longer than the file's 80-byte records.
  EXPECT_EQ(FileStructure(6)->Buffer().size(), 144u);
  OpenStandardFile(6);  // already open: nothing happens
  // Numbers that are not openable standard files are ignored silently, with no box and no abort.
  OpenStandardFile(13);  // not an openable standard file
  OpenStandardFile(0);
  EXPECT_FALSE(IsFileOpen(13));
  EXPECT_TRUE(messages_.boxes().empty());
}

TEST_F(RecordFilesTest, OpenStandardFileFailure) {
  RecordSettings().DataDirectory = dir_.path();
  const std::string box =
      "Unable to open YClient.cf;CL.\r\rYou will not be able to perform this "
      "operation at this time.\r\rPlease contact Halvard, Inc. for assistance.";

  RecordSettings().RaiseOnOpenFailure = true;
  // With RaiseOnOpenFailure on, the box is shown first and the open failure is then raised as an
  // abort.
  EXPECT_THAT(AbortText([] { OpenStandardFile(1); }),
              HasSubstr("could not be opened.\r\rBtrieve status 12."));
  ASSERT_EQ(messages_.boxes().size(), 1u);
  EXPECT_EQ(messages_.boxes()[0].kind, platform::MsgKind::Error);
  EXPECT_EQ(messages_.boxes()[0].buttons, platform::MsgButtons::Ok);
  EXPECT_EQ(messages_.boxes()[0].text, box);

  RecordSettings().RaiseOnOpenFailure = false;
  // With it off, the same box is shown and then the application-end hook runs, which SetUp made
  // throw ApplicationEnded.
  EXPECT_THROW(OpenStandardFile(1), ApplicationEnded);
  EXPECT_EQ(messages_.LastText(), box);

  // The file opens but its key cannot be selected: it is not left open with
  // the wrong key.
  TKeySegmentSpec one_key[1] = {};
  one_key[0].Position = 1;
  one_key[0].Length = 4;
  one_key[0].AutoIncrement = true;
  std::string message;
  // Cal.cf gets a single auto-increment key on bytes 1-4, so standard file 14 opens but cannot
  // select its key.
  ASSERT_TRUE(CreateRecordFile(dir_.File("Cal.cf"), 779, 1, message, 255, false, one_key));
  RecordSettings().RaiseOnOpenFailure = true;
  EXPECT_EQ(AbortText([] { OpenStandardFile(14); }),
            "Unable to set an index for file #14.\r\rBtrieve status 6.\r"
            "The key number parameter is invalid");
  EXPECT_THAT(messages_.LastText(), HasSubstr("Unable to open Cal.cf;DC."));
  // The file is closed again instead of being left open on the wrong key, and the box names it
  // with its file code.
  EXPECT_FALSE(IsFileOpen(14));
}

TEST_F(RecordFilesTest, UnlockWithoutLockIsHarmless) {
  OpenTestFile(1);
  InsertNames(1, {"ALPHA"});
  TDynCharArr buffer(80, ' ');
  bool at_end = false;
  ReadFirst(1, buffer, at_end, kSingleLock);
  UnlockRecord(1);
  // The second unlock finds nothing to release and still raises no abort.
  UnlockRecord(1);
  EXPECT_EQ(GetKeyNumber(1), 0);
}

TEST_F(RecordFilesTest, StatusTexts) {
  // Status 0 has no text.
  EXPECT_EQ(StatusText(0), "");
  EXPECT_EQ(StatusText(4), "The application cannot find the key value");
  EXPECT_EQ(StatusText(9), "The operation encountered the end-of-file");
  EXPECT_EQ(StatusText(12), "The record manager cannot find the specified file");
  EXPECT_EQ(StatusText(59), "The specified file already exists");
  EXPECT_EQ(StatusText(84), "The record or page is locked");
  EXPECT_EQ(StatusText(85), "The file is locked");
  EXPECT_EQ(StatusText(88), "The application encountered an incompatible mode error");
  // Every listed status gets some non-empty text, including numbers with no named text such as
  // 4242.
  for (int status : {1, 2, 3, 5, 6, 7, 8, 10, 11, 18, 20, 21, 22, 24, 25, 28,
                     37, 39, 43, 80, 81, 86, 1016, 4242}) {
    EXPECT_FALSE(StatusText(status).empty()) << status;
  }
}

TEST_F(RecordFilesTest, EngineLoadsOnceAndStops) {
  std::string message = "unchanged";
  // A successful load leaves the message argument untouched.
  EXPECT_TRUE(LoadRecordEngine(message, 255));
  EXPECT_EQ(message, "unchanged");
  EXPECT_TRUE(IsRecordEngineLoaded());
  OpenTestFile(1);
  StopRecordEngine();
  EXPECT_FALSE(IsRecordEngineLoaded());
  EXPECT_FALSE(IsFileOpen(1));
  // Opening a file loads the stopped engine again on demand.
  OpenRecordFile(1, dir_.File("Test.cf"));  // loads it again
  EXPECT_TRUE(IsFileOpen(1));
}

TEST_F(RecordFilesTest, EngineTakesItsLockLimitFromTheSettings) {
  // The lock limit is read when the engine loads, so the engine is stopped before the settings are
  // swapped in.
  StopRecordEngine();
  platform::MemorySettingsStore store;
  store.WriteValue(kRecordManagerKey, "LockLimit", "2");
  platform::ScopedSettings scoped(&store);
  OpenTestFile(1);
  InsertNames(1, {"ALPHA", "BRAVO", "CHARLIE"});
  BeginMultiLockTransaction(true);
  TDynCharArr buffer(80, ' ');
  bool at_end = false;
  ReadFirst(1, buffer, at_end);
  ReadNext(1, buffer, at_end);
  // Inside the multi-lock transaction each read holds a lock, so the third read goes past the
  // limit of 2.
  EXPECT_THAT(AbortText([&] { ReadNext(1, buffer, at_end); }),
              HasSubstr("Btrieve status 81."));
  // Rolling back ends the transaction and releases its locks.
  RollbackTransaction();
}

}  // namespace
}  // namespace cv
