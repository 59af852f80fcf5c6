// Several workstations on one office at once: two billing runs over the
// two halves of the client list, each a `quillet` process of its own, while
// a user of the budget program (this process, offscreen) saves a phase.
// Afterwards every matter either half should bill is billed once, with
// invoice numbers no two bills share, the phase is in the phase file, and
// the office's books pass the audit. On PostgreSQL the three programs share
// one data set on the server.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process_for_test.h"
#include "demo_office_for_test.h"
#include "engine_client.h"
#include "engine_test_support.h"
#include "phase_grid.h"
#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "records/record_files.h"
#include "vellum_program.h"

extern char** environ;

namespace cv {
namespace {

using platform::RecordingMessages;

QApplication& App() {
  static int argc = 1;
  static char name[] = "workstations_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

void Settle() {
  for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
}

std::string Program(const std::string& name) { return cvengine::ProgramDirectory() + "/" + name; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A program started with this process's environment plus `extra`
// ("NAME=value"), its output and errors going to `output`.
pid_t Start(std::vector<std::string> args, const std::vector<std::string>& extra, const std::string& output) {
  std::vector<std::string> env_text(extra);
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const std::string& x : extra) replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
    if (!replaced) env_text.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Exit status, -1 when the program did not exit by itself.
int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a command prints (its first line), and whether it exited 0.
std::string FirstLine(const std::string& command, bool* ok) {
  FILE* out = ::popen(command.c_str(), "r");
  std::string line = platform::Child::ReadLine(out);
  *ok = out && ::pclose(out) == 0;
  return line;
}

// The records of a record file as `cvrec dump` decodes them.
std::vector<nlohmann::json> Dump(const std::string& file, const std::string& scratch) {
  std::vector<nlohmann::json> records;
  const std::string command = Program("cvrec") + " dump " + file + " -o " + scratch;
  if (std::system(command.c_str()) != 0) return records;
  std::ifstream in(scratch);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) records.push_back(nlohmann::json::parse(line));
  return records;
}

// The bills of a billing date: matter ("CLIENT-SUFFIX") to invoice number,
// and every invoice number the file holds, as often as it holds it.
struct Bills {
  std::map<std::string, std::string> invoice_of;
  std::multiset<std::string> invoices;
};
Bills BillsDated(const std::string& data, const std::string& file_date, const std::string& scratch) {
  Bills bills;
  for (const nlohmann::json& r : Dump(data + "/Bill.cf", scratch)) {
    if (r.value("Type", "") != "B") continue;
    const std::string invoice = Trim(r.value("InvoiceNumber", ""));
    bills.invoices.insert(invoice);
    if (r.value("TransactionDate", "") != file_date) continue;
    const std::string matter = Trim(r.value("ClientCode", "")) + "-" + Trim(r.value("CaseSuffix", ""));
    bills.invoice_of[matter] = invoice;
  }
  return bills;
}

// The matters a billing report lists as billed.
std::set<std::string> BilledInReport(const std::string& report) {
  std::set<std::string> matters;
  std::istringstream in(ReadAll(report));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word, previous;
    while (words >> word) {
      if (previous == "BILL") {
        matters.insert(word);
        break;
      }
      previous = word;
    }
  }
  return matters;
}

constexpr const char* kBillDate = "2024-06-30";
constexpr const char* kBillFileDate = "440630";
// The two halves of the client list, and the whole of it as the demo bills it.
constexpr const char* kFirstHalfEnd = "KZZZZZZ";
constexpr const char* kSecondHalfStart = "L";
constexpr const char* kLastMatter = "YZZZZZZZZZZZZZ";

class WorkstationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // Before the engine or any program of the suite first runs: the
    // programs started here inherit the server's connection string.
    ASSERT_EQ(cvengine::testing::UseTestServer(), "");
    bus_ = std::make_unique<platform::PrivateSessionBus>();
    ASSERT_TRUE(bus_->started()) << bus_->error();
    office_ = std::make_unique<test::DemoOfficeForTest>();
    ASSERT_EQ(office_->error(), "");
    std::ofstream(settings_) << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \""
                             << office_->data() << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": "
                             << "{ \"EntryMode\": \"C\", \"NumericOrder\": \"N\", \"AutoRetainers\": \"Y\" } }\n";
    // Matters the record manager's lock limit stopped are billed again at
    // once, as an operator would choose.
    std::ofstream(answers_) << "rerun\n";
    ::setenv("CV_NONINTERACTIVE", "1", 1);
    ::setenv("CV_SETTINGS_FILE", settings_.c_str(), 1);
    ::setenv("CV_MESSAGE_ANSWERS", answers_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("CV_PROGRAM_DIR", office_->path().c_str(), 1);
  }
  void TearDown() override {
    program_.reset();
    StopRecordEngine();
    for (const char* name : {"CV_NONINTERACTIVE", "CV_SETTINGS_FILE", "CV_MESSAGE_ANSWERS", "CV_PROGRAM_DIR"})
      ::unsetenv(name);
    office_.reset();
    bus_.reset();
  }

  // The run parameters of one workstation's run; its run identifier.
  std::string Params(const std::string& data, const std::string& station, const std::string& range,
                     const std::string& report) {
    const std::string command = Program("cvsuite") + " params " + data + " --station " + station +
                                " --bill-date " + kBillDate + " --tran-from 2024-01-01 --tran-to 2024-06-30 " +
                                range + " --report-file " + report;
    bool ok = false;
    std::string run_id = FirstLine(command, &ok);
    EXPECT_TRUE(ok) << command << ": " << run_id;
    return ok ? run_id : "";
  }

  QWidget* Focus() { return QApplication::focusWidget(); }
  void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
      QTest::keyClick(Focus(), *c);
      Settle();
    }
  }
  void Key(Qt::Key key) {
    QTest::keyClick(Focus(), key);
    Settle();
  }
  std::vector<std::string> PhasesOf(const std::string& client, const std::string& suffix) {
    std::vector<std::string> out;
    for (const PhaseRecord& r : program_->editor->Panel->Phases()->Records())
      if (Trim(r.ClientCode) == client && Trim(r.CaseSuffix) == suffix)
        out.push_back(Trim(r.GroupCode) + ":" + Trim(r.Hours) + ":" + Trim(r.Dollars));
    return out;
  }

  test::TempDir dir_;
  std::string settings_ = dir_.File("settings.json");
  std::string answers_ = dir_.File("answers");
  std::unique_ptr<platform::PrivateSessionBus> bus_;
  std::unique_ptr<test::DemoOfficeForTest> office_;
  platform::FileSettingsStore store_{settings_};
  platform::ScopedSettings scoped_settings_{&store_};
  RecordingMessages messages_;
  std::unique_ptr<VellumProgram> program_;
};

TEST_F(WorkstationsTest, TwoBillingRunsAndABudgetEditorShareOneOffice) {
  const std::string data = office_->data();
  const std::string first_report = dir_.File("first.txt"), second_report = dir_.File("second.txt");
  const std::string first_run = Params(data, "01", std::string("--to ") + kFirstHalfEnd, first_report);
  const std::string second_run =
      Params(data, "02", std::string("--from ") + kSecondHalfStart + " --to " + kLastMatter, second_report);
  ASSERT_FALSE(first_run.empty() || second_run.empty());

  const std::string first_log = dir_.File("first.log"), second_log = dir_.File("second.log");
  const pid_t first = Start({Program("quillet"), first_run}, {"CV_MESSAGE_LOG=" + first_log}, dir_.File("first.out"));
  const pid_t second =
      Start({Program("quillet"), second_run}, {"CV_MESSAGE_LOG=" + second_log}, dir_.File("second.out"));
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);

  // Meanwhile a user keeps a case's budget: 10 hours of CO for ABBO001-1
  // (a matter of the first half, which its run bills now).
  program_ = std::make_unique<VellumProgram>(std::vector<std::string>{});
  const bool shown = program_->Show();
  EXPECT_TRUE(shown) << messages_.LastText();
  if (shown) {
    program_->frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(program_->frame.get()));
    Settle();
    program_->editor->ClientCode->setFocus(Qt::MouseFocusReason);
    Settle();
    program_->editor->ClientCode->selectAll();
    Type("ABBO001");
    EXPECT_EQ(Focus(), program_->editor->CaseSuffix) << messages_.LastText();
    program_->editor->CaseSuffix->selectAll();
    Type("1");
    Key(Qt::Key_Tab);
    EXPECT_TRUE(program_->editor->state().CaseSelected) << messages_.LastText();
    Type("CO");
    Type("10");
    Key(Qt::Key_Tab);
    EXPECT_EQ(Focus(), program_->editor->Panel->BitBtnSave);
    Key(Qt::Key_Space);
    EXPECT_EQ(PhasesOf("ABBO001", "1"), std::vector<std::string>{"CO:10:0"}) << messages_.LastText();
  }
  program_.reset();
  StopRecordEngine();

  const int first_status = Wait(first), second_status = Wait(second);
  EXPECT_EQ(first_status, 0) << ReadAll(first_log) << ReadAll(dir_.File("first.out"));
  EXPECT_EQ(second_status, 0) << ReadAll(second_log) << ReadAll(dir_.File("second.out"));

  // The phase, read back by another program.
  bool phase_kept = false;
  for (const nlohmann::json& r : Dump(data + "/Vellum.cf", dir_.File("vellum.json")))
    phase_kept |= Trim(r.value("ClientCode", "")) == "ABBO001" && Trim(r.value("CaseSuffix", "")) == "1" &&
                  r.value("GroupCode", "") == "CO" && Trim(r.value("Hours", "")) == "10";
  EXPECT_TRUE(phase_kept) << "no CO phase of 10 hours for ABBO001-1 in Vellum.cf";

  // Each run billed its own half, and only that.
  const std::set<std::string> first_billed = BilledInReport(first_report);
  const std::set<std::string> second_billed = BilledInReport(second_report);
  EXPECT_FALSE(first_billed.empty());
  EXPECT_FALSE(second_billed.empty());
  for (const std::string& m : first_billed) EXPECT_LT(m, std::string(kSecondHalfStart)) << m;
  for (const std::string& m : second_billed) EXPECT_GE(m, std::string(kSecondHalfStart)) << m;

  // What one run over the whole of a fresh copy of the office bills.
  test::DemoOfficeForTest fresh;
  ASSERT_EQ(fresh.error(), "");
  const std::string whole_run = Params(fresh.data(), "03", std::string("--to ") + kLastMatter, dir_.File("whole.txt"));
  ASSERT_FALSE(whole_run.empty());
  const std::string whole_log = dir_.File("whole.log");
  std::ofstream(dir_.File("whole-settings.json"))
      << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \"" << fresh.data()
      << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"AutoRetainers\": \"Y\" } }\n";
  const pid_t whole = Start({Program("quillet"), whole_run}, {"CV_MESSAGE_LOG=" + whole_log, "CV_SETTINGS_FILE=" +
                                                              dir_.File("whole-settings.json")},
                            dir_.File("whole.out"));
  ASSERT_GT(whole, 0);
  EXPECT_EQ(Wait(whole), 0) << ReadAll(whole_log);
  std::set<std::string> both = first_billed;
  both.insert(second_billed.begin(), second_billed.end());
  EXPECT_EQ(both, BilledInReport(dir_.File("whole.txt")));

  // The bill file: the same matters billed on the date as on the fresh
  // copy, and no invoice number on two bills.
  const Bills shared = BillsDated(data, kBillFileDate, dir_.File("bills.json"));
  const Bills alone = BillsDated(fresh.data(), kBillFileDate, dir_.File("bills-alone.json"));
  std::set<std::string> shared_matters, alone_matters;
  for (const auto& [matter, invoice] : shared.invoice_of) shared_matters.insert(matter);
  for (const auto& [matter, invoice] : alone.invoice_of) alone_matters.insert(matter);
  EXPECT_EQ(shared_matters, alone_matters);
  for (const std::string& invoice : shared.invoices) EXPECT_EQ(shared.invoices.count(invoice), 1u) << invoice;

  // The books.
  bool audited = false;
  const std::string audit = FirstLine(Program("cvsuite") + " audit " + data + " --quiet 2>&1", &audited);
  EXPECT_TRUE(audited) << audit;
  EXPECT_NE(audit.find(" 0 violations"), std::string::npos) << audit;
}

}  // namespace
}  // namespace cv
