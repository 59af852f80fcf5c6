// The pre-bill as an office uses it: `quillet --pre-bill RUN-ID` before
// `quillet RUN-ID`, on the same run parameters. The pre-bill changes nothing
// of the office and sends no notice; its report is the real run's under a
// heading of its own and a file name of its own.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process_for_test.h"
#include "demo_office_for_test.h"
#include "engine_client.h"
#include "platform/files.h"
#include "record_test_support.h"

namespace cv {
namespace {

using platform::Child;

std::string Program(const std::string& name) { return cvengine::ProgramDirectory() + "/" + name; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output of a shell command; its exit status in *status.
std::string Output(const std::string& command, int* status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  *status = ::pclose(pipe);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first heading line of every page ("Printed on ... at HH:MM:SS ...
// page N") shows the time and the title; it becomes "page N". Every other
// line stays.
std::string WithoutTitlesAndTimes(const std::string& report, std::vector<std::string>* headings) {
  std::string kept;
  for (const std::string& line : Lines(report)) {
    if (line.rfind("Printed on ", 0) == 0) {
      headings->push_back(line);
      kept += line.substr(line.rfind("page ")) + "\n";
    } else {
      kept += line + "\n";
    }
  }
  return kept;
}

class PreBillTest : public test::DemoOfficeTest<PreBillTest> {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<platform::PrivateSessionBus>();
    ASSERT_TRUE(bus_->started()) << bus_->error();
    std::filesystem::create_directory(tmp_);
    ::setenv("CV_NONINTERACTIVE", "1", 1);
    ::setenv("CV_MESSAGE_LOG", log_.c_str(), 1);
    ::setenv("CV_SETTINGS_FILE", settings_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("CV_PROGRAM_DIR", office_->path().c_str(), 1);
    // Where a pre-bill puts its copy of the data directory.
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    UseDataDirectory(office_->data());
  }
  void TearDown() override {
    bus_.reset();
    for (const char* name : {"CV_NONINTERACTIVE", "CV_MESSAGE_LOG", "CV_SETTINGS_FILE", "CV_PROGRAM_DIR", "TMPDIR"})
      ::unsetenv(name);
  }

  void UseDataDirectory(const std::string& dir) {
    std::ofstream(settings_) << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \""
                             << dir
                             << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"AutoRetainers\": \"Y\" } }\n";
  }

  std::string Digest() {
    int status = -1;
    std::string digest = Output(Program("cvsuite") + " digest " + office_->data(), &status);
    EXPECT_EQ(status, 0);
    return digest + ReadAll(office_->data() + "/QGLog.Txt");
  }

  struct Outcome {
    int status = -1;
    std::string boxes;
    std::string notice;  // the first notice after the program started
  };
  // Runs quillet with `args`; afterwards a notice of the test's own is
  // sent, so that the first notice heard is the program's when it sent one.
  Outcome Run(const std::vector<std::string>& args) {
    Child listener({Program("cvnotice"), "--count", "1", "--timeout", "120"});
    std::string ready = listener.ErrLine();
    EXPECT_NE(ready.find("listening as"), std::string::npos) << ready;
    std::remove(log_.c_str());
    std::vector<std::string> argv{Program("quillet")};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome outcome;
    outcome.status = Child(argv).Wait();
    int sent = -1;
    Output(Program("cvnotice") + " send CV_TestMarker after", &sent);
    EXPECT_EQ(sent, 0);
    outcome.notice = listener.OutLine();
    outcome.boxes = ReadAll(log_);
    return outcome;
  }

  // Whether a pre-bill's copy of the data directory is left in TMPDIR (the
  // window system keeps a directory of its own there).
  bool CopyLeft() {
    for (const auto& entry : std::filesystem::directory_iterator(tmp_))
      if (entry.path().filename().string().rfind("quillet-prebill-", 0) == 0) return true;
    return false;
  }

  test::TempDir dir_;
  std::string log_ = dir_.File("boxes.log");
  std::string settings_ = dir_.File("settings.json");
  std::string tmp_ = dir_.File("tmp");
  std::unique_ptr<platform::PrivateSessionBus> bus_;
};

TEST_F(PreBillTest, APreBillChangesNothingAndReportsWhatTheRealRunThenBills) {
  int status = -1;
  const std::string run_id =
      Lines(Output(Program("cvsuite") + " params " + office_->data() +
                       " --bill-date 2024-06-30 --tran-from 2024-01-01 --tran-to 2024-06-30 --to YZZZZZZZZZZZZZ --report-file " +
                       dir_.File("billing.txt"),
                   &status))
          .at(0);
  ASSERT_EQ(status, 0);
  const std::string param_file = office_->data() + "/" + run_id.substr(6, 8) + ".00";
  ASSERT_TRUE(platform::Files().Exists(param_file));
  const std::string before = Digest();
  // The matters the lock limit stops are billed again at once, in both.
  const std::string answers = dir_.File("answers");
  std::ofstream(answers) << "rerun\n";
  ::setenv("CV_MESSAGE_ANSWERS", answers.c_str(), 1);

  Outcome pre_bill = Run({"--pre-bill", run_id});
  EXPECT_EQ(pre_bill.notice, "CV_TestMarker after") << "a pre-bill sends no completion notice";
  EXPECT_EQ(Digest(), before) << "no record, header or log line changed";
  EXPECT_TRUE(platform::Files().Exists(param_file)) << "the run parameters stay for the real run";
  EXPECT_FALSE(platform::Files().Exists(office_->data() + "/Glac97")) << "no ledger interface file";
  EXPECT_FALSE(CopyLeft()) << "the copy of the data directory is removed";
  EXPECT_FALSE(platform::Files().Exists(dir_.File("billing.txt")));
  const std::string pre_report = ReadAll(dir_.File("billing.prebill.txt"));
  ASSERT_NE(pre_report.find("BILL       "), std::string::npos) << pre_report;

  Outcome real = Run({run_id});
  // The demo office's duplicate billing date ends both runs after the
  // totals, with the same status.
  EXPECT_EQ(real.status, pre_bill.status);
  EXPECT_EQ(real.notice, "CV_BringAcctStatToFront trans alter has completed");
  EXPECT_NE(Digest(), before) << "the real run bills";
  EXPECT_FALSE(platform::Files().Exists(param_file));
  EXPECT_TRUE(platform::Files().Exists(office_->data() + "/Glac97"));
  EXPECT_EQ(real.boxes, pre_bill.boxes) << "the boxes are the real run's";
  ::unsetenv("CV_MESSAGE_ANSWERS");
  EXPECT_NE(real.boxes.find("-> rerun"), std::string::npos) << real.boxes;
  const std::string real_report = ReadAll(dir_.File("billing.txt"));

  std::vector<std::string> pre_headings, real_headings;
  EXPECT_EQ(WithoutTitlesAndTimes(pre_report, &pre_headings), WithoutTitlesAndTimes(real_report, &real_headings));
  ASSERT_FALSE(pre_headings.empty());
  ASSERT_EQ(pre_headings.size(), real_headings.size());
  for (size_t i = 0; i < pre_headings.size(); ++i) {
    EXPECT_NE(pre_headings[i].find(" at "), std::string::npos);
    EXPECT_NE(pre_headings[i].find("BILLING GENERATOR - PRE-BILL"), std::string::npos) << pre_headings[i];
    EXPECT_EQ(real_headings[i].find("PRE-BILL"), std::string::npos) << real_headings[i];
    EXPECT_EQ(pre_headings[i].size(), real_headings[i].size()) << "the page number stays where it is";
  }
}

TEST_F(PreBillTest, APreBillWhoseCopyCannotBeMadeEndsStartUpAndLeavesNothing) {
  // A directory without a store.
  UseDataDirectory(dir_.path());
  Outcome outcome = Run({"--pre-bill", "440630RDQUIL97"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.boxes.rfind("error [ok] The pre-bill's copy of the data directory " + dir_.path() +
                                    " cannot be made: ",
                                0),
            0u)
      << outcome.boxes;
  EXPECT_EQ(outcome.notice, "CV_TestMarker after");
  EXPECT_FALSE(CopyLeft());
}

}  // namespace
}  // namespace cv
