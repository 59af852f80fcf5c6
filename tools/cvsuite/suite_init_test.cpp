/*
 * Tests directory creation in-process against the record store, and tests the cvsuite program by
 * running it as a subprocess. Each test works under its own temporary root, named by process id
 * and test name. Catalogue checks compare what the record manager reports with SuiteFiles entry by
 * entry. Command tests compare the exit status and the exact combined output, then check that
 * refused commands left no file changed.
 */
#include "suite_init.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

#include "records/abort.h"
#include "record_text.h"
#include "suite_catalogue.h"
#include "suite_store.h"

namespace cv::suite {
namespace {

// SetUp points data_dir and program_dir under root_, so tests never share folders.
class CvsuiteInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("cvsuite_init_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier aborted run with the same pid and name.
    std::filesystem::remove_all(root_);
    options_.data_dir = (root_ / "data").string();
    options_.program_dir = (root_ / "bin").string();
  }
  void TearDown() override {
    // Stops the record store before the files under root_ are deleted.
    StopStore();
    std::filesystem::remove_all(root_);
  }
  std::string Data(const std::string& name) { return JoinPath(options_.data_dir, name); }
  std::string Program(const std::string& name) {
    return JoinPath(options_.program_dir, name);
  }

  std::filesystem::path root_;
  InitOptions options_;
};

// Every file exists with its record length and exactly the keys of the
// catalogue, as the record manager reports them.
TEST_F(CvsuiteInitTest, CreatesEveryFileWithItsRecordLengthAndKeys) {
  InitDataDirectory(options_);
  for (const SuiteFile& f : SuiteFiles()) {
    if (f.made_by != MadeBy::kInit) continue;
    SCOPED_TRACE(f.name);
    const StoredFile stored = StatRecordFile(
        f.place == Place::kDataDirectory ? Data(f.name) : Program(f.name));
    EXPECT_EQ(stored.record_length, f.record_length);
    // The stored key count includes key 0, which the catalogue does not list.
    EXPECT_EQ(stored.keys, static_cast<int>(f.keys.size()) + 1);
    ASSERT_FALSE(stored.segments.empty());
    EXPECT_TRUE(stored.segments[0].auto_increment);
    EXPECT_EQ(stored.segments[0].position, 1);
    EXPECT_EQ(stored.segments[0].length, 4);
    // Walks the stored segments in the same flat order SegmentSpecs writes them, starting after
    // key 0's entry.
    size_t at = 1;
    for (size_t k = 0; k < f.keys.size(); ++k) {
      for (const KeySegment& seg : f.keys[k].segments) {
        ASSERT_LT(at, stored.segments.size());
        const StoredSegment& s = stored.segments[at++];
        EXPECT_EQ(s.key, static_cast<int>(k + 1));
        EXPECT_EQ(s.position, seg.position);
        EXPECT_EQ(s.length, seg.length);
        EXPECT_EQ(s.duplicates, f.keys[k].duplicates);
        EXPECT_EQ(s.modifiable, f.keys[k].modifiable);
      }
    }
    // Fails if the file holds segments the catalogue does not declare.
    EXPECT_EQ(at, stored.segments.size());
  }
}

TEST_F(CvsuiteInitTest, WritesTheStartRecords) {
  InitDataDirectory(options_);
  const auto fee = ReadRecords(Data(kFeeFile));
  ASSERT_EQ(fee.size(), 1u);
  // Fee header: the 0x01 run at 1-based bytes 5-30, then the right-justified counter 0 at 31-38.
  // The TD header below uses bytes 5-13 and 14-21.
  EXPECT_EQ(fee[0].substr(4, 26), std::string(26, '\x01'));
  EXPECT_EQ(fee[0].substr(30, 8), "       0");
  const auto desc = ReadRecords(Data(kTrDescFile));
  ASSERT_EQ(desc.size(), 1u);
  EXPECT_EQ(desc[0].substr(4, 9), std::string(9, '\x01'));
  EXPECT_EQ(desc[0].substr(13, 8), "       0");

  const auto sysop = ReadRecords(Data(kSysopFile));
  ASSERT_EQ(sysop.size(), 1u);
  EXPECT_EQ(sysop[0].substr(4, 6), "123456");  // payment order
  EXPECT_EQ(sysop[0][22], 'M');               // month-first dates

  const auto terms = ReadRecords(Data(kTermsFile));
  ASSERT_EQ(terms.size(), 1u);
  // "###2" is the key of the standard terms. Offsets 128 and 151 are the 1-based finance rate at
  // 129 and the sales tax rate at 152.
  EXPECT_EQ(terms[0].substr(4, 4), "###2");
  EXPECT_EQ(Trim(terms[0].substr(128, 5)), "1.5");
  EXPECT_EQ(Trim(terms[0].substr(151, 5)), "6.5");

  const auto gl = ReadRecords(Data(kGlControlFile));
  ASSERT_EQ(gl.size(), 1u);
  EXPECT_EQ(gl[0].substr(4, 5), "    B");
  EXPECT_EQ(gl[0].substr(9, 40), DefaultGlSwitches());

  const auto ws = ReadRecords(Program(kWorkstationFile));
  // The two default workstations from InitOptions; the second read record is "97".
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[1].size(), 56u);
  EXPECT_EQ(ws[1].substr(4, 2), "97");
  EXPECT_EQ(Trim(ws[1].substr(6)), "Accounting");
  // The ledger template is created with its keys but no records.
  EXPECT_TRUE(ReadRecords(Program(kGlTemplate)).empty());
}

// A data directory that holds the suite's files is not touched without
// --force; the shared templates of the program folder are kept.
TEST_F(CvsuiteInitTest, RefusesADirectoryThatHoldsSuiteFiles) {
  InitDataDirectory(options_);
  // Gives the client file one record, so the refused init can be shown to leave it untouched.
  InsertRecords(Data(kClientFile), {RecordText(393).Text(client::Code, "KEEP001").str()});
  EXPECT_THROW(InitDataDirectory(options_), Abort);
  EXPECT_EQ(ReadRecords(Data(kClientFile)).size(), 1u);

  InitOptions second = options_;
  second.data_dir = (root_ / "other").string();
  // A second data directory that shares the program folder: the workstation file keeps its two
  // records and is not recreated.
  InitDataDirectory(second);  // program folder files exist: kept
  EXPECT_EQ(ReadRecords(Program(kWorkstationFile)).size(), 2u);

  options_.replace = true;
  InitDataDirectory(options_);
  // With replace the client file is recreated, so the inserted record is gone.
  EXPECT_TRUE(ReadRecords(Data(kClientFile)).empty());
}

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs the cvsuite program with `arguments` (a shell word list).
CommandResult Cvsuite(const std::string& arguments) {
  CommandResult result;
  // Appending 2>&1 captures standard error together with standard output.
  FILE* out = ::popen((std::string(CVSUITE_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
  if (out == nullptr) return result;
  // fgets reads at most 511 characters per call; appending each chunk keeps longer lines whole.
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), out)) result.output += line.data();
  const int status = ::pclose(out);
  // A process ended by a signal, or a failed popen, leaves the status at -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The program says where the templates went, and which it made.
TEST_F(CvsuiteInitTest, InitNamesTheProgramFolder) {
  const std::string args = options_.data_dir + " --program-dir " + options_.program_dir;
  CommandResult first = Cvsuite("init " + args);
  ASSERT_EQ(first.status, 0) << first.output;
  // The program reports the folder as an absolute path.
  const std::string folder = std::filesystem::absolute(options_.program_dir).string();
  EXPECT_NE(first.output.find("Program folder " + folder +
                              ": Glac.clo (made), Yclient.clo (made), WSName.CK (made)\n"),
            std::string::npos)
      << first.output;
  CommandResult second = Cvsuite("init " + (root_ / "other").string() + " --program-dir " +
                                 options_.program_dir);
  ASSERT_EQ(second.status, 0) << second.output;
  // The second run leaves all three program-folder files in place and says so.
  EXPECT_NE(second.output.find(": Glac.clo (kept), Yclient.clo (kept), WSName.CK (kept)\n"),
            std::string::npos)
      << second.output;
}

// What an administrator gets wrong is refused with the reason and exit
// status 1, and changes nothing.
TEST_F(CvsuiteInitTest, CommandsRefuseWhatTheyCannotDo) {
  InitDataDirectory(options_);
  // Stops this process's record store before the subprocesses run against the same directories.
  StopStore();
  const std::filesystem::path empty_store = root_ / "fake";
  std::filesystem::create_directories(empty_store);
  // A zero-byte store file, used to trigger the "empty file" message.
  std::ofstream(empty_store / "corvanta.store").close();
  const std::string settings = (root_ / "settings.json").string();
  const std::string set = "settings --file " + settings + " set ";
  struct Case {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"digest " + (root_ / "none").string(),
       "cvsuite: " + (root_ / "none").string() + ": no such directory.\n"},
      {"digest " + root_.string(),
       "cvsuite: " + root_.string() + " holds no record store (corvanta.store).\n"},
      {"digest " + empty_store.string(),
       "cvsuite: " + (empty_store / "corvanta.store").string() +
           " is an empty file, not a record store.\n"},
      {"audit " + empty_store.string(),
       "cvsuite: " + (empty_store / "corvanta.store").string() +
           " is an empty file, not a record store.\n"},
      {set + "AutoRetainers yes",
       "cvsuite: AutoRetainers (automatic retainer billings) takes Y, N, not \"yes\"\n"},
      {set + "autoretainers y",
       "cvsuite: AutoRetainers (automatic retainer billings) takes Y, N, not \"y\"\n"},
      {set + "EntryMode X",
       "cvsuite: EntryMode (the lookup fields: client code, client name, case suffix, "
       "alternate identifier) takes C, N, S, A, not \"X\"\n"},
      {set + "physicalname " + (root_ / "none").string(),
       "cvsuite: PhysicalName is the data directory: \"" + (root_ / "none").string() +
           "\" is not a directory that exists\n"},
      {"params " + empty_store.string() + " --bill-date 2024-06-30 --tran-from 2024-01-01 "
       "--tran-to 2024-06-30",
       "cvsuite: " + (empty_store / "corvanta.store").string() +
           " is an empty file, not a record store: not an office\n"},
      {"params " + options_.data_dir + " --bill-date 2024-06-30 --tran-from 2024-01-01 "
       "--tran-to 2024-06-30 --print-size Q",
       "cvsuite: print size \"Q\": give R (portrait) or C (landscape)\n"},
      {"params " + options_.data_dir + " --bill-date 2024-06-30 --tran-from 2024-01-01 "
       "--tran-to 2024-06-30 --types 126",
       "cvsuite: types to bill \"126\": give digits 1-5, each once, or AGER\n"},
      {"params " + options_.data_dir + " --bill-date 2024-06-30 --tran-from 2024-07-01 "
       "--tran-to 2024-06-30",
       "cvsuite: the first transaction date 2024-07-01 lies after the last 2024-06-30\n"},
      {"params " + options_.data_dir + " --bill-date 2024-06-30 --list NOLIST",
       "cvsuite: no list file NOLIST in " + options_.data_dir + " (cvsuite list makes one)\n"},
  };
  // Each refused command must exit with status 1 and print exactly its message.
  for (const Case& c : cases) {
    CommandResult r = Cvsuite(c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_EQ(r.output, c.message) << c.arguments;
  }
  // Nothing was written: no settings file, the empty store still holds 0 bytes, and no store was
  // created in root_.
  EXPECT_FALSE(std::filesystem::exists(settings));
  EXPECT_EQ(std::filesystem::file_size(empty_store / "corvanta.store"), 0u);
  EXPECT_FALSE(std::filesystem::exists(root_ / "corvanta.store"));

  // Known names in any letter case are stored in the programs' spelling.
  ASSERT_EQ(Cvsuite(set + "physicalname " + options_.data_dir).status, 0);
  ASSERT_EQ(Cvsuite(set + "autoretainers Y").status, 0);
  CommandResult get = Cvsuite("settings --file " + settings + " list");
  EXPECT_EQ(get.output, "\\Software\\Titan\\Btrieve\\Aliases\\CVWIN\n"
                        "    PhysicalName = " + options_.data_dir + "\n"
                        "\\Software\\Halvard\\Corvanta\\Host\n"
                        "    AutoRetainers = Y\n");
  // Digest succeeds on a directory made by init.
  CommandResult digest = Cvsuite("digest " + options_.data_dir);
  EXPECT_EQ(digest.status, 0) << digest.output;
}

}  // namespace
}  // namespace cv::suite
