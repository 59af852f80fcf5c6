// `cvrec dump` and `cvrec load` on the files of a demo office: what one
// dumps, the other loads into a fresh directory, record for record.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/record_files.h"
#include "suite_init.h"
#include "tool_test_support.h"

namespace cvrec {
namespace {

using ::testing::HasSubstr;
using test::RunCvrec;
using test::RunResult;
using test::WriteFile;

// One demo office is built for the whole suite and shared by its tests; every test reads it
// through Data().
class CvrecDumpLoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    office_ = new cv::test::TempDir();
    cv::suite::InitOptions options;
    options.data_dir = office_->File("data");
    options.program_dir = office_->File("programs");
    cv::suite::MakeDemoOffice(options, cv::suite::DemoOptions{});
    // The office is built in this process; the engine is stopped before the tests run cvrec on its
    // files.
    cv::StopRecordEngine();
  }
  static void TearDownTestSuite() {
    delete office_;
    office_ = nullptr;
  }
  // Names may start with "../programs/" to reach the programs folder beside data.
  static std::string Data(const std::string& name) { return office_->File("data/" + name); }

  static cv::test::TempDir* office_;
};

cv::test::TempDir* CvrecDumpLoadTest::office_ = nullptr;

TEST_F(CvrecDumpLoadTest, DumpLoadDumpGivesTheSameLines) {
  struct Case {
    std::string file;  // in the data folder, or "../programs/..."
    std::vector<std::string> options;
    std::string first_member;  // of the first line
    bool load_options = false;  // the options are a layout load needs too
  };
  // One naming style for every layout: the words of a name run together.
  const std::vector<Case> cases = {
      {"Fee.cf", {}, "\"ClientCode\":"},             // catalogue layout FE
      {"YCase.cf", {}, "\"CTD#33\":"},               // CA, repeated names
      {"Bill.cf", {}, "\"ClientCode\":"},            // record definition BILLS
      {"Sysop.ck", {}, "\"Payordfee\":"},            // definition SYSOP1
      {"YEmpl.cf", {}, "\"hex\":"},                  // no layout: hex
      {"YClient.cf", {"--hex"}, "\"hex\":"},
      {"YClient.cf", {"--layout", "YCLIENT"}, "\"ClientCode\":", true},
      {"TSC.ck", {}, "\"FinanceRate\":"},            // billing terms
      {"Gl.ck", {}, "\"Switches\":"},                // ledger control
      {"../programs/WSName.CK", {}, "\"Name\":\"Reception"},  // workstation names
      {"Fee.cf", {"--dates", "iso"}, "\"TrDate\":\"2024-"},  // calendar dates
      {"Bill.cf", {"--dates", "iso"}, "\"TransactionDate\":\"20"},
  };
  // Each case: dump, take the spec from `stat --json`, load into a fresh directory with `--spec`,
  // dump again, then compare the lines and the spec.
  for (const Case& c : cases) {
    // The first option goes into the trace so the two Fee.cf, Bill.cf and YClient.cf cases can be
    // told apart.
    SCOPED_TRACE(c.file + (c.options.empty() ? "" : " " + c.options[0]));
    cv::test::TempDir fresh;
    // A name with no slash gives npos + 1 = 0, so the whole name is kept.
    const std::string base = c.file.substr(c.file.find_last_of('/') + 1);
    std::vector<std::string> dump_args = {"dump", Data(c.file)};
    dump_args.insert(dump_args.end(), c.options.begin(), c.options.end());
    RunResult first = RunCvrec(dump_args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_THAT(first.out, HasSubstr(c.first_member));
    RunResult spec = RunCvrec({"stat", "--json", Data(c.file)});
    ASSERT_EQ(spec.exit_code, 0) << spec.err;
    WriteFile(fresh.File("spec.json"), spec.out);
    WriteFile(fresh.File("lines"), first.out);

    std::vector<std::string> load_args = {"load", fresh.File(base), "--spec",
                                          fresh.File("spec.json"), "-i", fresh.File("lines")};
    // Only cases flagged load_options pass their options to load; `--hex` and `--dates` are dump
    // options, and load needs `--layout YCLIENT`.
    if (c.load_options) load_args.insert(load_args.end(), c.options.begin(), c.options.end());
    RunResult load = RunCvrec(load_args);
    ASSERT_EQ(load.exit_code, 0) << load.err;

    dump_args[1] = fresh.File(base);
    RunResult second = RunCvrec(dump_args);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // The second dump must match the first byte for byte.
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(RunCvrec({"stat", "--json", fresh.File(base)}).out, spec.out);
  }
}

TEST_F(CvrecDumpLoadTest, ABadLineNamesItselfAndNothingIsWritten) {
  cv::test::TempDir dir;
  const std::string file = dir.File("Fee.cf");
  // The test works on a copy, so the shared office stays unchanged.
  ASSERT_EQ(RunCvrec({"copy", Data("Fee.cf"), file}).exit_code, 0);
  // Every refused load below is checked against this dump.
  const std::string before = RunCvrec({"dump", file}).out;

  struct Case {
    std::string lines;
    std::string message;
  };
  const std::string good = R"({"ClientCode":"NEW0001","TrType":"F","ActAmt":"10.00"})";
  const std::vector<Case> cases = {
      // The records are all right until the record manager refuses one:
      // number 1 is taken (key 0 is unique).
      {good + "\n" + good + "\n" + R"({"auto":1,"ClientCode":"NEW0002"})" + "\n",
       "input line 3: duplicate key 0 (auto-increment) value 1: the file already holds it. "
       "Nothing was written."},
      {good + "\n" + R"({"auto":7001,"ClientCode":"NEW0002"})" + "\n" + good + "\n" +
           R"({"auto":7001})" + "\n",
       "input line 4: duplicate key 0 (auto-increment) value 7001, as on line 2. "
       "Nothing was written."},
      {good + "\n\n" + R"({"ClientCode":"NEW0002",)" + "\n" + good + "\n",
       "input line 3: column 25: not JSON: syntax error"},
      {good + "\n" + R"({"ActAmt":"12.345"})" + "\n" + R"({"TrDate":"2401011"})" + "\n",
       "2 bad lines, nothing was written:\n  input line 2: ActAmt: \"12.345\" has more than 2 "
       "decimals\n  input line 3: TrDate: 7 characters for a field of 6"},
      // Dates that are no dates, as stored or as calendar dates.
      {good + "\n" + R"({"TrDate":"441332"})" + "\n" + R"({"TrDate":"ABCDEF"})" + "\n" +
           R"({"EntryDate":"440230"})" + "\n" + R"({"TrDate":"2024-13-01"})" + "\n" +
           R"({"TrDate":"1979-12-31"})" + "\n",
       "5 bad lines, nothing was written:\n"
       "  input line 2: TrDate: \"441332\" is not a date YYMMDD of 1980-2079 (nor six blanks)\n"
       "  input line 3: TrDate: \"ABCDEF\" is not a date YYMMDD of 1980-2079 (nor six blanks)\n"
       "  input line 4: EntryDate: \"440230\" is not a date YYMMDD of 1980-2079 (nor six blanks)\n"
       "  input line 5: TrDate: \"441301\" is not a date YYMMDD of 1980-2079 (nor six blanks)\n"
       "  input line 6: TrDate: \"1979-12-31\" lies outside 1980-2079"},
  };
  // Each case must exit 1, print its message on standard error and leave the dump unchanged.
  for (const Case& c : cases) {
    RunResult r = RunCvrec({"load", file}, c.lines);
    EXPECT_EQ(r.exit_code, 1) << c.lines;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.lines;
    EXPECT_EQ(RunCvrec({"dump", file}).out, before) << c.lines;
  }

  // A file made with --spec is not left behind, and one replaced with
  // --replace keeps its records when the load fails.
  RunResult spec = RunCvrec({"stat", "--json", file});
  WriteFile(dir.File("spec.json"), spec.out);
  const std::string duplicate = R"({"auto":3})" "\n" R"({"auto":3})" "\n";
  RunResult made = RunCvrec({"load", dir.File("New.cf"), "--spec", dir.File("spec.json")}, duplicate);
  EXPECT_EQ(made.exit_code, 1);
  EXPECT_THAT(made.err, HasSubstr("input line 2:"));
  // The stat fails because neither New.cf nor the work file was left behind.
  EXPECT_EQ(RunCvrec({"stat", dir.File("New.cf")}).exit_code, 1);
  RunResult replaced = RunCvrec(
      {"load", file, "--spec", dir.File("spec.json"), "--replace"}, duplicate);
  EXPECT_EQ(replaced.exit_code, 1);
  EXPECT_EQ(RunCvrec({"dump", file}).out, before);
  // Without `--replace` an existing file is refused even for empty input.
  RunResult refused = RunCvrec({"load", file, "--spec", dir.File("spec.json")}, "");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Fee.cf: the file already exists"));
}

TEST_F(CvrecDumpLoadTest, AValueTheFileHoldsNamesItsKey) {
  cv::test::TempDir dir;
  const std::string file = dir.File("YCase.cf");
  ASSERT_EQ(RunCvrec({"copy", Data("YCase.cf"), file}).exit_code, 0);
  const std::string first = RunCvrec({"dump", file}).out;
  // Each marker, such as "ClientCode":", is 14 characters long, so +14 lands on the value; each
  // value is taken as 7 characters.
  const size_t client = first.find("\"ClientCode\":\"");
  const size_t suffix = first.find("\"CaseSuffix\":\"");
  ASSERT_NE(client, std::string::npos);
  ASSERT_NE(suffix, std::string::npos);
  const std::string code = first.substr(client + 14, 7);
  const std::string case_suffix = first.substr(suffix + 14, 7);
  // A new case (auto 0) with the client and suffix of the first: key 1.
  RunResult r = RunCvrec({"load", file}, R"({"ClientCode":")" + code + R"(","CaseSuffix":")" +
                                             case_suffix + R"("})" "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("input line 1: duplicate key 1 (bytes 5-18) value \"" + code +
                               case_suffix + "\": the file already holds it."));
}

TEST_F(CvrecDumpLoadTest, LayoutsThatDoNotFitAreRefused) {
  RunResult unknown = RunCvrec({"dump", Data("Fee.cf"), "--layout", "NOPE"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_THAT(unknown.err, HasSubstr("no record layout \"NOPE\" (layouts: CL FE"));
  // CA needs 439 bytes, which Fee.cf's records do not have; a named layout is refused rather than
  // dumped as hex.
  RunResult too_long = RunCvrec({"dump", Data("Fee.cf"), "--layout", "CA"});
  EXPECT_EQ(too_long.exit_code, 1);
  EXPECT_THAT(too_long.err, HasSubstr("layout CA needs 439 bytes; the records of"));
  // This is a command-line parse error, so only a non-zero exit is expected, not 1.
  RunResult both = RunCvrec({"dump", Data("Fee.cf"), "--layout", "FE", "--hex"});
  EXPECT_NE(both.exit_code, 0);
}

}  // namespace
}  // namespace cvrec
