/*
 * Checks the parameter record's layout at the byte positions the billing generator reads, and the
 * refusal of values that do not fit or cannot be billed. Also checks the office checks that run
 * before writing, list records of each kind, and the params command from start to finish. Tests
 * that write files use a temporary directory named with the process id, initialize an office
 * there, and stop the store before removing the directory.
 */
#include "run_params.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "suite_init.h"
#include "suite_store.h"

namespace cv::suite {
namespace {

// Takes a 1-based position, as the record layouts use; substr throws if the position is past the
// end.
std::string At(const std::string& record, int position, int size) {
  return record.substr(position - 1, size);
}

// A range run to a report file that starts at a bare client code and ends at a full matter code,
// over a six-month transaction window.
RunParameters DemoParameters() {
  RunParameters p;
  p.bill_date = Day::FromYmd(2024, 6, 30);
  p.range_start = MatterCode("ABBO001");
  p.range_end = MatterCode("DAVI001-10", true);
  p.tran_from = Day::FromYmd(2024, 1, 1);
  p.tran_to = Day::FromYmd(2024, 6, 30);
  p.bill_cycle_codes = "-Q";
  p.types = "135";
  p.responsible_attorney = "JQ";
  p.client_attorney = "AB2";
  p.group = "A*";
  p.report_file = "june.txt";
  p.page_length = 66;
  return p;
}

TEST(CvsuiteRunParamsTest, FieldsLieWhereTheBillingGeneratorReadsThem) {
  const std::string r = RunParametersRecord(DemoParameters());
  // The record is 262 bytes, and each check below reads one field at its 1-based position.
  ASSERT_EQ(r.size(), 262u);
  EXPECT_EQ(At(r, 7, 1), "R");
  EXPECT_EQ(At(r, 8, 3), "  1");  // not 255: a report file
  EXPECT_EQ(At(r, 85, 42), LeftJustify("june.txt", 42));
  EXPECT_EQ(At(r, 127, 1), "R");
  EXPECT_EQ(At(r, 128, 3), " 66");
  EXPECT_EQ(At(r, 133, 4), "JQ  ");
  EXPECT_EQ(At(r, 137, 4), "AB2 ");
  EXPECT_EQ(At(r, 141, 20), LeftJustify("ABBO001", 20));
  // "DAVI001-10" has a dash, so range_end changes nothing: the client code is followed by the
  // right-justified suffix.
  EXPECT_EQ(At(r, 161, 20), LeftJustify("DAVI001     10", 20));
  EXPECT_EQ(At(r, 181, 6), "440101");
  EXPECT_EQ(At(r, 187, 6), "440630");
  EXPECT_EQ(At(r, 193, 12), LeftJustify("-Q", 12));
  EXPECT_EQ(At(r, 205, 6), "135   ");
  EXPECT_EQ(At(r, 222, 2), "A*");  // grouping code in the start billing date
}

TEST(CvsuiteRunParamsTest, PrinterNameSpansBothHalves) {
  RunParameters p = DemoParameters();
  p.report_file.clear();
  // A 56-character name: its first 42 characters go at position 43 and the remaining 14 at
  // position 85.
  p.printer = std::string(42, 'a') + "Accounts laser";
  const std::string r = RunParametersRecord(p);
  EXPECT_EQ(At(r, 8, 3), "255");
  EXPECT_EQ(At(r, 43, 42), std::string(42, 'a'));
  EXPECT_EQ(At(r, 85, 42), LeftJustify("Accounts laser", 42));
}

TEST(CvsuiteRunParamsTest, ValuesThatDoNotFitAreRefused) {
  RunParameters p = DemoParameters();
  // 43 characters is one more than the report file field holds.
  p.report_file = std::string(43, 'x');
  EXPECT_THROW(RunParametersRecord(p), std::invalid_argument);
  p = DemoParameters();
  p.name = "SHORT";
  EXPECT_THROW(RunParametersRecord(p), std::invalid_argument);
  // The client part has eleven characters, more than the seven allowed.
  EXPECT_THROW(MatterCode("TOOLONGCODE-1"), std::invalid_argument);
}

TEST(CvsuiteRunParamsTest, WhatCannotBeBilledIsRefused) {
  struct Case {
    const char* what;
    void (*change)(RunParameters&);
    const char* reason;
  } cases[] = {
      {"dates the wrong way round",
       [](RunParameters& p) { p.tran_from = Day::FromYmd(2024, 7, 1); },
       "the first transaction date 2024-07-01 lies after the last 2024-06-30"},
      {"a range that ends before it starts",
       [](RunParameters& p) { p.range_end = MatterCode("AAAA001"); },
       "the range of matters ends (AAAA001) before it starts (ABBO001)"},
      {"an unknown type", [](RunParameters& p) { p.types = "16"; },
       "types to bill \"16\": give digits 1-5, each once, or AGER"},
      {"a type twice", [](RunParameters& p) { p.types = "11"; },
       "types to bill \"11\": give digits 1-5, each once, or AGER"},
      {"an unknown print size", [](RunParameters& p) { p.print_size = 'X'; },
       "print size \"X\": give R (portrait) or C (landscape)"},
  };
  // Each case changes one value of the demo parameters and expects the exact message, thrown from
  // either CheckChoices or RunParametersRecord.
  for (const Case& c : cases) {
    RunParameters p = DemoParameters();
    c.change(p);
    try {
      CheckChoices(p);
      RunParametersRecord(p);
      // Reached only when neither call threw.
      ADD_FAILURE() << c.what << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.reason) << c.what;
    }
  }
  // The same start and end, AGER and landscape are fine.
  RunParameters p = DemoParameters();
  // Equal dates and an equal start and end pass because both checks use strict comparisons.
  p.tran_from = p.tran_to;
  p.range_end = p.range_start;
  p.types = "AGER";
  p.print_size = 'C';
  EXPECT_NO_THROW(CheckChoices(p));
  EXPECT_NO_THROW(RunParametersRecord(p));
  // The record itself takes the letters the suite's callers write.
  p.print_size = 'L';
  EXPECT_NO_THROW(RunParametersRecord(p));
}

TEST(CvsuiteRunParamsTest, OnlyAnOfficeTakesParameters) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("cvsuite_params_office_" + std::to_string(::getpid()));
  // Clears anything left by an earlier run with the same process id.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "fake");
  // A one-byte file under the store's name that is not a record store.
  std::ofstream(dir / "fake" / "corvanta.store").put('\n');
  RunParameters p = DemoParameters();
  const struct {
    std::string dir;
    std::string reason;
  } cases[] = {
      {(dir / "none").string(), (dir / "none").string() + ": no such directory: not an office"},
      {(dir / "empty").string(),
       (dir / "empty").string() + " holds no record store (corvanta.store): not an office"},
      {(dir / "fake").string(),
       (dir / "fake" / "corvanta.store").string() + " is not a record store: not an office"},
  };
  for (const auto& c : cases) {
    try {
      WriteRunParameters(c.dir, p);
      ADD_FAILURE() << c.dir << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
  // The failed checks must not have created the store file in one directory or changed it in the
  // other.
  EXPECT_FALSE(std::filesystem::exists(dir / "empty" / "corvanta.store"));
  EXPECT_EQ(std::filesystem::file_size(dir / "fake" / "corvanta.store"), 1u);

  InitOptions init;
  init.data_dir = (dir / "office").string();
  init.program_dir = (dir / "bin").string();
  InitDataDirectory(init);
  // A 'C' list, because the name ends in C.
  p.list_name = "MAYC";
  try {
    WriteRunParameters(init.data_dir, p);
    ADD_FAILURE() << "a list that is not there was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "no list file MAYC in " + init.data_dir + " (cvsuite list makes one)");
  }
  // Once the list file exists the same parameters are accepted, and the identifier is the bill
  // date 440630 followed by the default name.
  WriteListFile(init.data_dir, "MAYC", {ListEntry{"ABC0001-2", p.bill_date, *p.tran_from, *p.tran_to}});
  EXPECT_EQ(WriteRunParameters(init.data_dir, p), "440630RDQUIL97");
  // Stops the store before the directory is removed.
  StopStore();
  std::filesystem::remove_all(dir);
}

TEST(CvsuiteRunParamsTest, IdentifierCarriesSpacesAsByte84) {
  RunParameters p = DemoParameters();
  EXPECT_EQ(RunIdentifier(p), "440630RDQUIL97");
  // The space in the name becomes byte 0x84.
  p.name = "AB CD097";
  EXPECT_EQ(RunIdentifier(p), "440630AB\x84" "CD097");
}

TEST(CvsuiteRunParamsTest, ListRecords) {
  // These entry dates are shared by every case; only the typed id and the list name change.
  const ListEntry e{"", Day::FromYmd(2024, 6, 30), Day::FromYmd(2024, 1, 1),
                    Day::FromYmd(2024, 5, 31)};
  struct Case {
    const char* list;
    const char* id;
    std::string identifier;
  } cases[] = {
      {"MAY.C", "ABC0001-2", "ABC0001      2      "},
      {"MAY.C", "XYZ0001+", "XYZ0001      +      "},
      {"MAYS", "12", "12                  "},
      {"MAYA", "24-CV-00101", "24-CV-00101         "},
  };
  for (const Case& c : cases) {
    ListEntry entry = e;
    entry.id = c.id;
    // The identifier is the 20 bytes from position 5, blank-padded, and each kind keeps its own
    // form, e.g. "ABC0001-2" becomes the client code and the right-justified suffix.
    const std::string r = ListRecord(ListKind(c.list), entry);
    ASSERT_EQ(r.size(), 48u);
    EXPECT_EQ(At(r, 5, 20), c.identifier) << c.id;
    EXPECT_EQ(At(r, 31, 6), "440630");
    EXPECT_EQ(At(r, 37, 6), "440101");
    EXPECT_EQ(At(r, 43, 6), "440531");
  }
}

// The command writes the file into the data directory and prints the
// identifier the billing generator is started with.
TEST(CvsuiteRunParamsTest, CommandWritesTheFileAndPrintsTheIdentifier) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("cvsuite_params_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  InitOptions init;
  init.data_dir = dir.string();
  init.program_dir = (dir / "bin").string();
  InitDataDirectory(init);
  // The store is stopped before the command runs against the same directory.
  StopStore();

  // The expected results show --station 42 as the last two characters of the name RDQUIL42, --to
  // kept as written because it has no dash and more than seven characters, and --group at the
  // start billing date.
  const std::string command =
      std::string(CVSUITE_PROGRAM) + " params " + dir.string() +
      " --bill-date 2024-06-30 --tran-from 2024-01-01 --tran-to 2024-06-30"
      " --station 42 --to YZZZZZZZZZZZZZ --group LT";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::array<char, 256> line{};
  std::string printed;
  while (std::fgets(line.data(), line.size(), out)) printed += line.data();
  // A pclose result of 0 means the command exited normally with status 0.
  ASSERT_EQ(::pclose(out), 0);
  EXPECT_EQ(printed, "440630RDQUIL42\n");

  // Reads back the single parameter record the command wrote.
  const auto records = ReadRecords(JoinPath(dir.string(), "RDQUIL42.00"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(At(records[0], 161, 20), LeftJustify("YZZZZZZZZZZZZZ", 20));
  EXPECT_EQ(At(records[0], 222, 2), "LT");
  StopStore();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cv::suite
