// Billing runs killed with SIGKILL at any moment: the data directory the
// killed run leaves is consistent, and a rerun on the next day bills exactly
// what an uninterrupted run bills, nothing lost and nothing twice.
//
// Each trial copies the same small demo office, starts the demo run on
// 2024-06-30, kills it after a delay spread over the length of an
// uninterrupted run, checks every record file and the billing invariants,
// reruns on 2024-07-01 with the same transaction dates and compares the
// result with a reference office billed on both dates without a kill.
//
// Environment: CV_KILL_TRIALS sets the number of trials, CV_KILL_SEED the
// seed of the kill delays (both printed, so a failing trial can be repeated).
// A failing trial's directory is kept and named in the failure.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process_for_test.h"
#include "engine_client.h"
#include "record_text.h"
#include "records/abort.h"
#include "suite_store.h"

extern char** environ;

namespace cv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string Program(const std::string& name) { return cvengine::ProgramDirectory() + "/" + name; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command; its exit status, standard output and error in
// `output`.
int Shell(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = ::pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::stoll(value) : fallback;
}

// One office as the billing generator sees it: its data directory and the
// files of a run beside it.
struct Office {
  std::string dir;  // data directory
  std::string Data() const { return dir + "/data"; }
  std::string File(const std::string& name) const { return dir + "/" + name; }
};

// What is compared after a rerun, against the reference office billed on
// both dates without a kill:
// - nothing lost, nothing billed that should not be: the set of fee and
//   cost transactions of Fee.cf (every record but the invoice header,
//   named by its auto-increment number, bytes 1-4) whose invoice field
//   (bytes 65-72) is not blank is the reference's set, and Fee.cf holds as
//   many transactions. A transaction has one invoice field, so it cannot
//   carry two invoices; that no billing counts a transaction twice is the
//   audit's billing-amounts check (a billing's fee and costs are the sums
//   of the transactions carrying its invoice).
// - no credit applied twice: per matter, the sum of the six amounts (fee,
//   direct cost, indirect cost, finance charge, sales tax, retainer) of
//   every payment ("P") and adjustment ("A") record of Bill.cf, applied
//   (with an invoice) or not, is the untouched office's. Applying a credit
//   splits its record into applications and an unapplied rest, and the
//   automatic retainers reassign a payment whole to a retainer billing;
//   neither changes the sum, so a credit applied twice would raise it.
//   A zero payment the run deletes changes nothing either.
// The same credit check is made right after the kill, and the audit and the
// record manager's consistency check of every record file as well.
struct Billed {
  // Fee and cost transactions (Fee.cf) by auto-increment number: those that
  // carry an invoice.
  std::set<uint32_t> transactions;
  int64_t fee_records = 0;
  // Per matter (client and case, bytes 5-18 of the bill file), the sum of
  // the six amounts of every payment ("P") and adjustment ("A"), applied
  // or not, in cents; matters whose credits total zero are left out.
  std::map<std::string, int64_t> credits;
};

Billed ReadBilled(const Office& office) {
  Billed billed;
  for (const std::string& record : suite::ReadRecords(suite::JoinPath(office.Data(), "Fee.cf"))) {
    if (record.size() < 80 || record[4] == '\x01') continue;  // the invoice header
    ++billed.fee_records;
    if (record.substr(64, 8).find_first_not_of(' ') == std::string::npos) continue;
    uint32_t number = static_cast<uint8_t>(record[0]) | static_cast<uint8_t>(record[1]) << 8 |
                      static_cast<uint8_t>(record[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(record[3])) << 24;
    billed.transactions.insert(number);
  }
  for (const std::string& record : suite::ReadRecords(suite::JoinPath(office.Data(), "Bill.cf"))) {
    if (record.size() < 86) continue;
    char type = record[18];
    if (type != 'P' && type != 'A') continue;
    int64_t& total = billed.credits[record.substr(4, 14)];
    for (const suite::Field& amount : suite::bill::kAmounts)
      total += suite::UnpackDecimal(std::string_view(record).substr(amount.position - 1, amount.size));
  }
  suite::StopStore();
  std::erase_if(billed.credits, [](const auto& matter) { return matter.second == 0; });
  return billed;
}

// How a killed run ended.
enum class Landing { kBeforeFirstCommit, kMidRun, kAfterEnd };

class QuilletKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char root[] = "/tmp/cv-kill-XXXXXX";
    ASSERT_NE(::mkdtemp(root), nullptr);
    root_ = root;
    program_dir_ = root_ + "/program";
    bus_ = std::make_unique<platform::PrivateSessionBus>();
    ASSERT_TRUE(bus_->started()) << bus_->error();
    ::setenv("CV_NONINTERACTIVE", "1", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("CV_PROGRAM_DIR", program_dir_.c_str(), 1);
  }
  void TearDown() override {
    bus_.reset();
    for (const char* name : {"CV_NONINTERACTIVE", "CV_MESSAGE_LOG", "CV_SETTINGS_FILE", "CV_PROGRAM_DIR"})
      ::unsetenv(name);
    if (HasFailure())
      std::printf("kept for inspection: %s\n", root_.c_str());
    else
      fs::remove_all(root_);
  }

  // A copy of the untouched demo office.
  Office Copy(const std::string& name) {
    Office office{root_ + "/" + name};
    fs::create_directories(office.dir);
    fs::copy(master_.Data(), office.Data(), fs::copy_options::recursive);
    return office;
  }

  // Points the settings at the office and writes the parameters of the
  // demo run on `bill_date`; returns the run identifier. The report file's
  // name is short: the parameters hold at most 42 characters of it.
  std::string Prepare(const Office& office, const std::string& bill_date) {
    std::ofstream(office.File("settings.json"))
        << "{ \"\\\\Software\\\\Titan\\\\Btrieve\\\\Aliases\\\\CVWIN\": { \"PhysicalName\": \"" << office.Data()
        << "\" },\n  \"\\\\Software\\\\Halvard\\\\Corvanta\\\\Host\": { \"AutoRetainers\": \"Y\" } }\n";
    ::setenv("CV_SETTINGS_FILE", office.File("settings.json").c_str(), 1);
    ::setenv("CV_MESSAGE_LOG", office.File("messages-" + bill_date + ".log").c_str(), 1);
    std::string output;
    int status = Shell(Program("cvsuite") + " params " + office.Data() + " --bill-date " + bill_date +
                           " --tran-from 2024-01-01 --tran-to 2024-06-30 --to YZZZZZZZZZZZZZ --report-file " +
                           office.File("b" + bill_date.substr(5, 2) + bill_date.substr(8, 2) + ".txt"),
                       &output);
    EXPECT_EQ(status, 0) << output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
  }

  // Starts the billing generator on `office` for `bill_date`; its output
  // goes to a file beside the data directory.
  pid_t Start(const Office& office, const std::string& bill_date) {
    std::string run_id = Prepare(office, bill_date);
    std::string out = office.File("quillet-" + bill_date + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = Program("quillet");
    std::vector<char*> argv{program.data(), run_id.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs the billing generator to its end; "" when it ended with status 0,
  // else what it said.
  std::string RunToEnd(const Office& office, const std::string& bill_date) {
    pid_t pid = Start(office, bill_date);
    if (pid <= 0) return "quillet did not start";
    int status = Wait(pid);
    if (status == 0) return "";
    return "quillet ended with status " + std::to_string(status) + "; its boxes: " +
           ReadAll(office.File("messages-" + bill_date + ".log")) +
           " its output: " + ReadAll(office.File("quillet-" + bill_date + ".out"));
  }

  // "" when every record file of the office is consistent, else the
  // failures. The files are checked by concurrent processes.
  std::string CheckRecordFiles(const Office& office) {
    std::string listing;
    if (Shell(Program("cvrec") + " ls " + office.Data(), &listing) != 0) return "cvrec ls: " + listing;
    std::istringstream lines(listing);
    std::string line, script;
    std::getline(lines, line);  // the column titles
    int files = 0;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string name;
      if (!(words >> name)) continue;
      ++files;
      script += "(" + Program("cvrec") + " check '" + office.Data() + "/" + name + "' > '" + office.File(name) +
                ".check' 2>&1 || cat '" + office.File(name) + ".check') & ";
    }
    if (files < 15) return "cvrec ls lists " + std::to_string(files) + " files:\n" + listing;
    std::string failures;
    Shell(script + "wait", &failures);
    return failures;
  }

  // "" when the billing invariants hold for a run on `bill_date`, else the
  // audit's report.
  std::string Audit(const Office& office, const std::string& bill_date) {
    std::string output;
    if (Shell(Program("cvsuite") + " audit " + office.Data() + " --bill-date " + bill_date, &output) == 0) return "";
    return output;
  }

  std::string Digest(const Office& office) {
    std::string output;
    EXPECT_EQ(Shell(Program("cvsuite") + " digest " + office.Data() + " | sed 's#" + office.Data() + "##g'", &output),
              0);
    return output;
  }

  std::string root_;
  std::string program_dir_;
  Office master_;
  std::unique_ptr<platform::PrivateSessionBus> bus_;
};

TEST_F(QuilletKillTest, AKilledRunLosesNothingAndBillsNothingTwice) {
  // The untouched office, made once; the program folder with the templates
  // is shared by every copy.
  master_ = Office{root_ + "/master"};
  std::string output;
  ASSERT_EQ(Shell(Program("cvsuite") + " demo " + master_.Data() + " --size small --seed 1 --program-dir " +
                      program_dir_ + " --force",
                  &output),
            0)
      << output;
  const Billed untouched = ReadBilled(master_);
  const std::string untouched_digest = Digest(master_);

  // The length of a run: the shorter of two uninterrupted runs (the first
  // program start of all is the slowest).
  Office timing = Copy("timing");
  Clock::time_point start = Clock::now();
  ASSERT_EQ(RunToEnd(timing, "2024-06-30"), "");
  auto duration = Clock::now() - start;
  const Billed first_run = ReadBilled(timing);
  fs::remove_all(timing.dir);

  // The reference: billed on 2024-06-30 and on 2024-07-01 without a kill.
  Office reference = Copy("reference");
  start = Clock::now();
  ASSERT_EQ(RunToEnd(reference, "2024-06-30"), "");
  duration = std::min(duration, Clock::now() - start);
  ASSERT_EQ(RunToEnd(reference, "2024-07-01"), "");
  ASSERT_EQ(Audit(reference, "2024-07-01"), "");
  const Billed expected = ReadBilled(reference);
  ASSERT_GT(expected.transactions.size(), untouched.transactions.size()) << "the reference bills something";
  // Payments and adjustments are only ever split (an application and the
  // part left unapplied) or reassigned whole to a retainer billing, so per
  // matter their amounts add up to what the office held before.
  ASSERT_EQ(expected.credits, untouched.credits);

  const int trials = static_cast<int>(EnvNumber("CV_KILL_TRIALS", kSanitized ? 8 : 20));
  const uint64_t seed = static_cast<uint64_t>(EnvNumber("CV_KILL_SEED", 20240630));
  const int64_t run_us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::printf("reference run: %lld ms; %d trials, seed %llu\n", static_cast<long long>(run_us / 1000), trials,
              static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  std::map<Landing, int> landed;

  for (int trial = 0; trial < trials; ++trial) {
    // One kill point in each of `trials` equal slices of [0, run length].
    const auto delay = std::chrono::microseconds(static_cast<int64_t>(run_us * (trial + jitter(random)) / trials));
    char name[32];
    std::snprintf(name, sizeof name, "trial-%02d", trial);
    Office office = Copy(name);
    const std::string where = std::string(name) + " (seed " + std::to_string(seed) + ", kill after " +
                              std::to_string(delay.count() / 1000) + " ms of " + std::to_string(run_us / 1000) +
                              " ms): " + office.dir;
    SCOPED_TRACE(where);

    pid_t pid = Start(office, "2024-06-30");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    int status = 0;
    Landing landing = Landing::kMidRun;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      landing = Landing::kAfterEnd;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run ended by itself with " << status;
    } else {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      if (Digest(office) == untouched_digest) landing = Landing::kBeforeFirstCommit;
    }
    ++landed[landing];

    // What the kill left.
    std::string problems = CheckRecordFiles(office) + Audit(office, "2024-06-30");
    EXPECT_EQ(problems, "") << "after the kill";
    if (!problems.empty()) break;
    Billed killed = ReadBilled(office);
    std::printf("%s: kill after %lld ms: %s, %zu of %zu transactions billed\n", name,
                static_cast<long long>(delay.count() / 1000),
                landing == Landing::kBeforeFirstCommit ? "before the first commit"
                : landing == Landing::kMidRun          ? "mid-run"
                                                       : "after the end",
                killed.transactions.size() - untouched.transactions.size(),
                first_run.transactions.size() - untouched.transactions.size());
    EXPECT_EQ(killed.credits, untouched.credits) << "after the kill: a payment or adjustment applied twice";

    // The rerun on the next day bills what the killed run left.
    std::string rerun = RunToEnd(office, "2024-07-01");
    EXPECT_EQ(rerun, "") << "the rerun";
    if (!rerun.empty()) break;
    problems = Audit(office, "2024-07-01");
    EXPECT_EQ(problems, "") << "after the rerun";
    Billed billed = ReadBilled(office);
    EXPECT_EQ(billed.fee_records, expected.fee_records);
    // The same fee and cost transactions carry an invoice as in the
    // reference: none left unbilled, none billed that should not be.
    std::vector<uint32_t> missing, extra;
    std::set_difference(expected.transactions.begin(), expected.transactions.end(), billed.transactions.begin(),
                        billed.transactions.end(), std::back_inserter(missing));
    std::set_difference(billed.transactions.begin(), billed.transactions.end(), expected.transactions.begin(),
                        expected.transactions.end(), std::back_inserter(extra));
    std::string missing_text, extra_text;
    for (uint32_t n : missing) missing_text += " " + std::to_string(n);
    for (uint32_t n : extra) extra_text += " " + std::to_string(n);
    EXPECT_TRUE(missing.empty() && extra.empty())
        << "fee/cost transactions (auto numbers) unbilled:" << missing_text << "; billed only here:" << extra_text;
    // No credit applied twice: per matter, the payments and adjustments
    // (applied parts, unapplied rest, reassigned to retainers) still total
    // what the office held before any run.
    EXPECT_EQ(billed.credits, untouched.credits) << "a payment or adjustment applied twice";
    if (HasFailure()) break;
    fs::remove_all(office.dir);
  }

  std::printf("kills: %d before the first commit, %d mid-run, %d after the end\n",
              landed[Landing::kBeforeFirstCommit], landed[Landing::kMidRun], landed[Landing::kAfterEnd]);
  if (!HasFailure()) {
    EXPECT_GT(landed[Landing::kMidRun], 0) << "no kill landed while the run was committing";
  }
}

}  // namespace
}  // namespace cv
