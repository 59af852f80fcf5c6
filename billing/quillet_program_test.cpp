// The billing generator as its callers meet it: a process started with a
// run identifier, unattended, whose boxes go to a log, which ends with an
// exit status and a completion notice on the session bus.
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process_for_test.h"
#include "engine_client.h"
#include "platform/files.h"
#include "demo_office_for_test.h"
#include "record_test_support.h"

namespace cv {
namespace {

using platform::Child;

// The suite's programs, built beside this test.
std::string Program(const std::string& name) { return cvengine::ProgramDirectory() + "/" + name; }

// Returns the whole file as a string; a file that is missing or cannot be read yields an empty
// string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a private session bus, a temporary directory holding the message log and the
// settings file, and environment variables that make the programs run without a person and write
// every box to that log.
class QuilletProgramTest : public test::DemoOfficeTest<QuilletProgramTest> {
 protected:

  void SetUp() override {
    // Without a running bus no notice could be heard, so a failed start stops the test with the
    // bus's own error.
    bus_ = std::make_unique<platform::PrivateSessionBus>();
    ASSERT_TRUE(bus_->started()) << bus_->error();
    ::setenv("CV_NONINTERACTIVE", "1", 1);
    ::setenv("CV_MESSAGE_LOG", log_.c_str(), 1);
    ::setenv("CV_SETTINGS_FILE", settings_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The office's templates (the ledger file's) are where the suite tool
    // put them.
    ::setenv("CV_PROGRAM_DIR", office_->path().c_str(), 1);
    // Points the settings at the demo office's data directory; a test may repoint it before its
    // next Run.
    UseDataDirectory(office_->path() + "/data");
  }
  // The bus goes first, then the variables are removed so they do not reach later tests;
  // QT_QPA_PLATFORM is not in the list and stays set.
  void TearDown() override {
    bus_.reset();
    for (const char* name : {"CV_NONINTERACTIVE", "CV_MESSAGE_LOG", "CV_SETTINGS_FILE", "CV_PROGRAM_DIR"})
      ::unsetenv(name);
  }

  // Rewrites the whole settings file on each call: the alias's PhysicalName is the data directory
  // and AutoRetainers is "Y". Backslashes are doubled twice, once for C++ and once for JSON, so
  // each key reads with single backslashes.
  void UseDataDirectory(const std::string& dir) {
    std::ofstream(settings_) << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \""
                             << dir
                             << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"AutoRetainers\": \"Y\" } }\n";
  }

  // status stays -1 unless Wait sets it; boxes is the whole log text and notice the one line the
  // listener printed.
  struct Outcome {
    int status = -1;
    std::string boxes;
    std::string notice;
  };
  // Runs quillet with `args` while a listener waits for its notice.
  Outcome Run(const std::vector<std::string>& args) {
    // The listener must report "listening as" on stderr before quillet starts, so a notice sent by
    // a fast run is not missed; --count 1 makes it stop after one notice.
    auto listener = std::make_unique<Child>(
        std::vector<std::string>{Program("cvnotice"), "--count", "1", "--timeout", "60"});
    std::string ready = listener->ErrLine();
    EXPECT_NE(ready.find("listening as"), std::string::npos) << ready;
    // The log is removed before each run so boxes holds only this run's messages; a run that logs
    // nothing leaves boxes empty.
    std::remove(log_.c_str());
    std::vector<std::string> argv{Program("quillet")};
    argv.insert(argv.end(), args.begin(), args.end());
    Child quillet(argv);
    Outcome outcome;
    // Wait blocks until quillet exits; only then are the notice and the log read.
    outcome.status = quillet.Wait();
    outcome.notice = listener->OutLine();
    outcome.boxes = ReadAll(log_);
    return outcome;
  }

  // dir_ is declared before log_ and settings_, and members are initialised in declaration order,
  // so their initialisers can already ask it for paths.
  test::TempDir dir_;
  std::string log_ = dir_.File("boxes.log");
  std::string settings_ = dir_.File("settings.json");
  std::unique_ptr<platform::PrivateSessionBus> bus_;
};


// Three runs that fail during start-up: each must exit with 1, log its error box and still send a
// notice.
TEST_F(QuilletProgramTest, AStartUpFailureIsShownWithTheHelpSuffixAndTheNoticeIsStillSent) {
  // The expected box quotes the run identifier's first six characters as the billing date it
  // rejects.
  Outcome bad_date = Run({"44X630RDQUIL97"});
  EXPECT_EQ(bad_date.status, 1);
  EXPECT_EQ(bad_date.boxes,
            "error [ok] Invalid date - must be 6 integers. (44X630)\\r\\rThe billing date of the run (44X630) is "
            "not a date: nothing is billed.\\r\\rPlease call Halvard, Inc. for assistance. -> ok\n");
  // A run stopped at the date check still sends the generic completion notice.
  EXPECT_EQ(bad_date.notice, "CV_BringAcctStatToFront trans alter has completed");

  // An invoice number the demo office's billings already carry.
  Outcome in_use = Run({"440630RDQUIL97", "ABC0001XYZ", "ABC0001XYZ", "1125"});
  EXPECT_EQ(in_use.status, 1);
  EXPECT_EQ(in_use.boxes,
            "error [ok] The invoice number you have supplied (1125) is already assigned to one or more "
            "transactions.\\r\\rThe Billing Generator will be terminated to prevent data corruption.\\r\\rPlease "
            "call Halvard, Inc. for assistance. -> ok\n");
  // Once the arguments name an account, the notice refreshes that account instead; the comparison
  // is exact, trailing spaces included.
  EXPECT_EQ(in_use.notice, "CV_Msg_AccountStatusRefresh ABC0001XYZ    ");

  // A data directory without the suite's files: the first file that will
  // not open says so, once.
  UseDataDirectory(dir_.path());
  Outcome no_files = Run({"440630RDQUIL97", "ABC0001XYZ", "ABC0002"});
  EXPECT_EQ(no_files.status, 1);
  // rfind with position 0 only matches at the start, so this checks the log begins with the box.
  EXPECT_EQ(no_files.boxes.rfind("error [ok] Unable to open YEmpl.cf", 0), 0u) << no_files.boxes;
  // The only newline being the last character proves exactly one box was logged.
  EXPECT_EQ(no_files.boxes.find('\n'), no_files.boxes.size() - 1) << "one box";
  // Here the account in the notice carries no trailing spaces.
  EXPECT_EQ(no_files.notice, "CV_Msg_AccountStatusRefresh ABC0001");
}

TEST_F(QuilletProgramTest, ARunThatBillsNothingSaysSoAndEndsByItself) {
  // The run parameters as a caller writes them; the run reads and deletes
  // them.
  std::string command = Program("cvsuite") + " params " + office_->path() +
                        "/data --bill-date 2024-06-30 --tran-from 2024-01-01 --tran-to 2024-06-30 "
                        "--from ACOS001-1 --to ACOS001-1 --report-file " +
                        dir_.File("billing.txt");
  // cvsuite writes the run parameters into the data directory and prints the run identifier as its
  // first line of output, which popen lets the test read.
  FILE* params = ::popen(command.c_str(), "r");
  ASSERT_NE(params, nullptr);
  std::string run_id = Child::ReadLine(params);
  // A zero from pclose means cvsuite exited successfully.
  ASSERT_EQ(::pclose(params), 0) << command;
  Outcome outcome = Run({run_id, "U"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.boxes,
            "information [ok] Nothing to bill!\\r\\rPlease check your parameters and try again.\\r\\rPlease call "
            "Halvard, Inc. for assistance. -> ok\n");
  EXPECT_EQ(outcome.notice, "CV_BringAcctStatToFront trans alter has completed");
  // The parameter file is named by the run identifier from its seventh character on plus ".00";
  // its absence shows the run consumed it.
  EXPECT_FALSE(platform::Files().Exists(office_->path() + "/data/" + run_id.substr(6) + ".00"))
      << "the run parameters are deleted once read";
}

TEST_F(QuilletProgramTest, WithoutARunIdentifierTheScriptChoosesTheParameterFile) {
  std::string command = Program("cvsuite") + " params " + office_->path() +
                        "/data --bill-date 2024-06-30 --tran-from 2024-01-01 --tran-to 2024-06-30 --name RDQUIL42 "
                        "--report-file " + dir_.File("billing.txt");
  // --name fixes the parameter file's name, so no identifier has to be read and the output is
  // discarded.
  ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
  const std::string chosen = office_->path() + "/data/RDQUIL42.00";
  const std::string answers = dir_.File("answers");
  // The answers script answers the "file" prompt with the chosen path; the first logged box must
  // be that prompt with this answer.
  std::ofstream(answers) << "file " << chosen << "\n";
  ::setenv("CV_MESSAGE_ANSWERS", answers.c_str(), 1);
  // With no arguments quillet has to ask for its parameter file.
  Outcome outcome = Run({});
  ::unsetenv("CV_MESSAGE_ANSWERS");
  // The variable is removed at once so no later run answers from this script.
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.boxes.rfind("file [Open in " + office_->path() + "/data] -> " + chosen + "\n", 0), 0u)
      << outcome.boxes;
  std::ifstream report(dir_.File("billing.txt"));
  const std::string printed((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  // A matter billed in the report shows the run used the parameters from the chosen file.
  EXPECT_NE(printed.find("BILL       ABBO001-1"), std::string::npos) << "the run bills with the chosen parameters";
  EXPECT_FALSE(platform::Files().Exists(chosen)) << "the chosen run parameters were read";
}

}  // namespace
}  // namespace cv
