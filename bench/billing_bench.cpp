// Times the billing generator's run over matters on the demo law offices:
// the demo run (every matter up to the duplicate-date matter) started
// in-process as the program starts it, on a fresh copy of the office.
//
//   billing_bench [--sizes medium,large] [--halves] [--backend sqlite|postgres]
//                 [--keep DIR]
//
// For each size the office (seed 1) is made once into a work directory and
// copied, and the run bills the copy in a child process, so that the peak
// memory wait4 reports is the run's own. Beside the run the bench measures,
// on the same store and disk, what one small commit costs (the commit
// floor): single-insert transactions into a small record file of the copy's
// data directory, median of 200.
//
// The record layer's transaction calls are wrapped at link time (see
// bench/CMakeLists.txt) to count the transactions the run begins, commits
// and rolls back and the time spent in them; the billings of the bill date
// in the bill file and the BILL lines of the report are counted afterwards.
//
// With --halves, for the large office (or the largest size asked for) two
// billing runs then bill disjoint halves of the same matters at once, in
// two processes started together on a second copy of the office: the
// matters of the demo run split at a client, each half a run-parameter set
// of its own (its own parameter file and workstation id) with a range of
// client codes. The bench prints their wall time (both started until both
// ended) beside the one run over the whole office, and checks that they
// made the billings the one run made.
//
// --backend postgres (or CV_ENGINE_BACKEND=postgres in the environment)
// keeps the offices on the PostgreSQL server that CV_ENGINE_PG_CONNECTION
// names; a copy of an office is then the record manager's backup of its
// store into the copy's data directory, and the data sets of the work
// directory are dropped from the server at the end unless --keep names it.
//
// Figures are printed one a line, plain text. The work directory (default:
// a new one under the temporary folder) is removed unless --keep names one.
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bill_matter.h"
#include "billing_run.h"
#include "demo_office.h"
#include "engine_client.h"
#include "ledger_files.h"
#include "platform/locale_settings.h"
#include "platform/message_service.h"
#include "platform/settings_store.h"
#include "records/abort.h"
#include "records/record_files.h"
#include "report.h"
#include "startup.h"
#include "suite_init.h"
#include "suite_store.h"
#include "tools/cvsuite/run_params.h"
#include "tools/cvsuite/suite_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the wrapped transaction calls saw in this process.
struct TransactionCounts {
  int64_t begun = 0;
  int64_t committed = 0;
  int64_t rolled_back = 0;
  double begin_seconds = 0;
  double commit_seconds = 0;
  double rollback_seconds = 0;
};
TransactionCounts g_transactions;

}  // namespace

// Link-time wrappers (-Wl,--wrap) of cv::BeginMultiLockTransaction(bool),
// cv::CommitTransaction() and cv::RollbackTransaction().
extern "C" {
void __real__ZN2cv25BeginMultiLockTransactionEb(bool multi);
void __real__ZN2cv17CommitTransactionEv();
void __real__ZN2cv19RollbackTransactionEv();

void __wrap__ZN2cv25BeginMultiLockTransactionEb(bool multi) {
  const auto start = Clock::now();
  __real__ZN2cv25BeginMultiLockTransactionEb(multi);
  g_transactions.begin_seconds += SecondsSince(start);
  ++g_transactions.begun;
}
void __wrap__ZN2cv17CommitTransactionEv() {
  const auto start = Clock::now();
  __real__ZN2cv17CommitTransactionEv();
  g_transactions.commit_seconds += SecondsSince(start);
  ++g_transactions.committed;
}
void __wrap__ZN2cv19RollbackTransactionEv() {
  const auto start = Clock::now();
  __real__ZN2cv19RollbackTransactionEv();
  g_transactions.rollback_seconds += SecondsSince(start);
  ++g_transactions.rolled_back;
}
}

namespace {

namespace fs = std::filesystem;

// "name=value" lines a child hands back through its pipe.
using Values = std::map<std::string, std::string>;

std::string ValuesText(const Values& values) {
  std::string text;
  for (const auto& [name, value] : values) text += name + "=" + value + "\n";
  return text;
}

// In a child: runs `work` and writes its values (or "error=" and the
// reason on one line) to `fd` for the parent, then ends the child.
[[noreturn]] void ReportAndExit(int fd, const std::function<Values()>& work) {
  std::string text;
  int status = 0;
  try {
    text = ValuesText(work());
  } catch (const std::exception& e) {
    std::string reason = e.what();
    std::replace(reason.begin(), reason.end(), '\r', ' ');
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    text = "error=" + reason + "\n";
    status = 1;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

Values ParseValues(const std::string& text) {
  Values values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::string Num(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

struct ChildOutcome {
  bool ok = false;
  Values values;
  std::string error;
  double wall_seconds = 0;
  long max_rss_kib = 0;
  double cpu_seconds = 0;  // user + system
};

// Runs `work` in a child process and waits for it. The parent never loads
// the record manager, so the child starts with no open store and a small
// resident set; its peak is the work's own.
ChildOutcome InChild(const std::function<Values()>& work) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) {
    outcome.error = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.error = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ReportAndExit(fds[1], work);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.wall_seconds = SecondsSince(start);
  outcome.max_rss_kib = usage.ru_maxrss;
  outcome.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  outcome.values = ParseValues(text);
  outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!outcome.ok) {
    outcome.error = outcome.values.count("error") ? outcome.values["error"]
                                                   : "child ended with status " + std::to_string(status);
  }
  return outcome;
}

// Runs each of `works` in a child process of its own, all started
// together: the children wait at a shared pipe until every one of them is
// forked. Returns each child's outcome (its wall time from the common
// start) and, in `wall_seconds`, the time until the last one ended.
std::vector<ChildOutcome> InChildrenAtOnce(const std::vector<std::function<Values()>>& works, double* wall_seconds) {
  std::vector<ChildOutcome> outcomes(works.size());
  int gate[2];
  if (::pipe(gate) != 0) {
    for (ChildOutcome& o : outcomes) o.error = std::string("pipe: ") + std::strerror(errno);
    return outcomes;
  }
  std::vector<pid_t> pids(works.size(), -1);
  std::vector<int> reads(works.size(), -1);
  std::fflush(stdout);
  std::fflush(stderr);
  for (size_t i = 0; i < works.size(); ++i) {
    int fds[2];
    if (::pipe(fds) != 0) {
      outcomes[i].error = std::string("pipe: ") + std::strerror(errno);
      continue;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
      outcomes[i].error = std::string("fork: ") + std::strerror(errno);
      ::close(fds[0]);
      ::close(fds[1]);
      continue;
    }
    if (pid == 0) {
      ::close(fds[0]);
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::close(gate[0]);
      ReportAndExit(fds[1], works[i]);
    }
    ::close(fds[1]);
    pids[i] = pid;
    reads[i] = fds[0];
  }
  ::close(gate[0]);
  const auto start = Clock::now();
  ::close(gate[1]);  // every child reads the end of the pipe: they start
  for (size_t i = 0; i < works.size(); ++i) {
    if (pids[i] < 0) continue;
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(reads[i], buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(reads[i]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pids[i], &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ChildOutcome& outcome = outcomes[i];
    outcome.wall_seconds = SecondsSince(start);
    outcome.max_rss_kib = usage.ru_maxrss;
    outcome.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    outcome.values = ParseValues(text);
    outcome.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.ok) {
      outcome.error = outcome.values.count("error") ? outcome.values["error"]
                                                     : "child ended with status " + std::to_string(status);
    }
  }
  *wall_seconds = SecondsSince(start);
  return outcomes;
}

// Whether the offices live on the PostgreSQL server.
bool g_postgres = false;

// The run window without a window.
class QuietScreen : public cv::RunScreen {
 public:
  void SetLabel(const std::string&, const std::string&) override {}
  void Yield() override {}
  bool TerminationRequested() const override { return terminated_; }
  void RequestTermination() override { terminated_ = true; }

 private:
  bool terminated_ = false;
};

class NoView : public cv::RunParametersView {
 public:
  void SetLabelText(cv::StatusLabel, const std::string&) override {}
  void SetLabelEnabled(cv::StatusLabel, bool) override {}
  void RepaintLabel(cv::StatusLabel) override {}
};

// Makes the demo office of `size` (seed 1): data in `office`/data, the
// program templates in `office`/program.
Values MakeOffice(cv::suite::OfficeSize size, const fs::path& office) {
  cv::suite::DemoOptions demo;
  demo.size = size;
  demo.seed = 1;
  cv::suite::InitOptions init;
  init.data_dir = (office / "data").string();
  init.program_dir = (office / "program").string();
  fs::create_directories(office);
  const auto start = Clock::now();
  const cv::suite::Office made = cv::suite::MakeDemoOffice(init, demo);
  const double seconds = SecondsSince(start);
  // The client at which the demo run's matters split in halves: the
  // first client whose matters are not all in the first half.
  std::vector<std::string> keys;
  const std::string range_end = cv::suite::DemoRunDates().range_end;
  for (const std::string& r : cv::suite::ReadRecords((office / "data" / cv::suite::kCaseFile).string())) {
    if (r.size() >= 18 && r.compare(4, 14, range_end) <= 0) keys.push_back(r.substr(4, 14));
  }
  cv::StopRecordEngine();
  std::sort(keys.begin(), keys.end());
  std::string split_client;
  size_t first_half = 0;
  if (keys.size() >= 2) {
    split_client = keys[keys.size() / 2].substr(0, 7);
    while (first_half < keys.size() && keys[first_half].compare(0, 7, split_client) < 0) ++first_half;
    if (first_half == 0) split_client.clear();
  }
  return {{"seconds", Num(seconds)},
          {"split_client", split_client},
          {"first_half_matters", std::to_string(first_half)},
          {"run_matters", std::to_string(keys.size())},
          {"matters", std::to_string(made.matters)},
          {"clients", std::to_string(made.clients)},
          {"fee_transactions", std::to_string(made.fee_transactions)},
          {"bill_transactions", std::to_string(made.bill_transactions)}};
}

// A copy of the office `office` in `copy`: the files, and on the server the
// record manager's backups of the office's stores.
void CopyOffice(const fs::path& office, const fs::path& copy) {
  fs::copy(office, copy, fs::copy_options::recursive);
  if (!g_postgres) return;
  const ChildOutcome backup = InChild([&]() -> Values {
    // The data directory's store and the program directory's (the record
    // file templates).
    for (const char* dir : {"data", "program"}) {
      const int16_t st = cvengine::BackupRecordStore((office / dir).string(), (copy / dir).string());
      if (st != 0) throw std::runtime_error(std::string("backup of the ") + dir + " store failed with status " +
                                            std::to_string(st));
    }
    cv::StopRecordEngine();
    return {};
  });
  if (!backup.ok) throw std::runtime_error("copying " + office.string() + ": " + backup.error);
}

// One half of the demo run: the matters before the client `split` (first)
// or from it on (second), under a parameter file and workstation of its own.
cv::suite::RunParameters HalfRunParameters(const std::string& split, bool first) {
  cv::suite::RunParameters p = cv::suite::DemoRunParameters(first ? "billing1.txt" : "billing2.txt");
  p.name = first ? "RDQUIL91" : "RDQUIL92";
  std::string client = split;
  client.resize(7, ' ');
  if (first) {
    // Every matter key of an earlier client sorts before the split client
    // followed by blanks (suffixes are right-justified, never blank).
    p.range_end = client + std::string(7, ' ');
  } else {
    p.range_start = client + std::string(7, ' ');
  }
  return p;
}

// The demo run over the office copy in `copy`, the report to `report`.
Values BillOffice(const fs::path& copy, const fs::path& report,
                  const cv::suite::RunParameters& run_params = cv::suite::DemoRunParameters()) {
  cv::platform::MemorySettingsStore settings;
  settings.WriteValue("\\Software\\Halvard\\Corvanta\\Host", "AutoRetainers", "N");
  cv::platform::ScopedSettings use_settings(&settings);
  cv::platform::ScopedLocale locale;
  cv::platform::RecordingMessages boxes;
  cv::platform::SetMessages(&boxes);

  const std::string data = (copy / "data").string();
  cv::RecordSettings().DataDirectory = data;
  cv::RecordSettings().RaiseOnOpenFailure = true;

  cv::CommandLine args;
  args.arg[0] = cv::suite::WriteRunParameters(data, run_params);
  cv::StopRecordEngine();
  g_transactions = TransactionCounts();

  int64_t matters_billed = 0;
  size_t lock_skips = 0, date_skips = 0;
  bool terminated = false;
  const auto start = Clock::now();
  {
    cv::RunContext run;
    run.DataDir = data;
    run.ProgramDir = (copy / "program").string();
    cv::GeneralLedger ledger;
    cv::RunParameters params;
    NoView view;
    QuietScreen screen;
    cv::StartupHooks hooks;
    hooks.open_ledger_files = [&ledger](cv::RunContext& r) {
      ledger.OpenGlAccountFile(r.DataDir, r.ProgramDir, r.StationId);
      ledger.ReadGlControl(r.DataDir);
      r.GLInterfaceOn = ledger.GLInterfaceOn();
    };
    hooks.read_run_parameters = [&](cv::RunContext& r) {
      cv::ReadRunParameters(r.ParamFile, r.DataDir, r.RunId, params, view);
    };
    cv::RunStartup(run, args, hooks);
    {
      cv::BillingRun billing(run, params, screen, [&report](const cv::ReportSettings& s) {
        return cv::MakeFileReport(report.string(), s.PageLength);
      });
      cv::MatterBilling engine(billing, ledger);
      billing.BillMatter = [&engine, &matters_billed](cv::BillingRun&) {
        ++matters_billed;
        engine.BillMatter(true);
      };
      billing.RerunLockSkipped = [&lock_skips](cv::BillingRun& b) { lock_skips = b.run().LockSkipList.size(); };
      billing.ReportDateSkipped = [&date_skips](cv::BillingRun& b) { date_skips = b.run().DateSkipList.size(); };
      billing.PerformRun();
      terminated = screen.TerminationRequested();
    }
    cv::CloseRun(run, "");
    cv::StopRecordEngine();
  }
  const double seconds = SecondsSince(start);
  cv::platform::SetMessages(nullptr);

  std::string first_box;
  if (!boxes.boxes().empty()) {
    first_box = boxes.boxes().front().text;
    std::replace(first_box.begin(), first_box.end(), '\r', ' ');
    std::replace(first_box.begin(), first_box.end(), '\n', ' ');
  }
  return {{"seconds", Num(seconds)},
          {"matters_handed", std::to_string(matters_billed)},
          {"begun", std::to_string(g_transactions.begun)},
          {"committed", std::to_string(g_transactions.committed)},
          {"rolled_back", std::to_string(g_transactions.rolled_back)},
          {"begin_seconds", Num(g_transactions.begin_seconds)},
          {"commit_seconds", Num(g_transactions.commit_seconds)},
          {"rollback_seconds", Num(g_transactions.rollback_seconds)},
          {"lock_skips", std::to_string(lock_skips)},
          {"date_skips", std::to_string(date_skips)},
          {"terminated", terminated ? "yes" : "no"},
          {"boxes", std::to_string(boxes.boxes().size())},
          {"first_box", first_box}};
}

// Billings of the demo run's bill date in the bill file of `data`.
Values CountBillings(const fs::path& data) {
  const std::string date = cv::suite::DemoRunDates().bill_date.FileDate();
  int64_t billings = 0;
  for (const std::string& r : cv::suite::ReadRecords((data / "Bill.cf").string())) {
    if (r.size() >= 25 && r[18] == 'B' && r.compare(19, 6, date) == 0) ++billings;
  }
  cv::StopRecordEngine();
  return {{"billings", std::to_string(billings)}};
}

// Median and 90th percentile (ms) of `count` transactions of one insert
// each into a new small record file `name` of directory `dir`.
Values CommitFloor(const fs::path& dir, const std::string& name, int count) {
  const std::string path = (dir / name).string();
  std::vector<cv::TKeySegmentSpec> segments(2);
  segments[0].KeyNumber = 0;
  segments[0].Position = 1;
  segments[0].Length = 4;
  segments[0].AutoIncrement = true;
  segments[1].KeyNumber = 1;
  segments[1].Position = 5;
  segments[1].Length = 12;
  constexpr int kRecordLength = 64;
  std::string message;
  if (!cv::CreateRecordFile(path, kRecordLength, 2, message, 255, false, segments)) {
    throw cv::Abort("cannot create " + path + ": " + message);
  }
  constexpr int kFile = 200;
  cv::OpenRecordFile(kFile, path);
  std::vector<double> ms;
  constexpr int kWarmUp = 10;
  for (int i = 0; i < kWarmUp + count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "F%011d", i);
    std::string text(kRecordLength - 4, ' ');
    text.replace(0, 12, key);
    const auto start = Clock::now();
    cv::BeginMultiLockTransaction(true);
    cv::InsertRecord(kFile, text);
    cv::CommitTransaction();
    if (i >= kWarmUp) ms.push_back(SecondsSince(start) * 1000.0);
  }
  cv::CloseRecordFile(kFile);
  cv::StopRecordEngine();
  std::sort(ms.begin(), ms.end());
  return {{"median_ms", Num(ms[ms.size() / 2])},
          {"p90_ms", Num(ms[ms.size() * 9 / 10])},
          {"min_ms", Num(ms.front())}};
}

// BILL lines of the report file.
int64_t ReportBillLines(const fs::path& report) {
  std::ifstream in(report);
  std::string line;
  int64_t lines = 0;
  while (std::getline(in, line)) {
    const size_t at = line.find("BILL ");
    if (at != std::string::npos && line.find_first_not_of(" 0123456789)") == at) ++lines;
  }
  return lines;
}

double Get(const Values& values, const std::string& name) {
  auto it = values.find(name);
  return it == values.end() || it->second.empty() ? 0.0 : std::stod(it->second);
}

// Two runs at once over the halves of the demo run's matters, on a copy of
// `office` in `copy`, beside the one run over all of them (`whole_seconds`,
// `whole_billings`).
bool BenchHalves(const std::string& name, const fs::path& office, const fs::path& copy, const Values& made,
                 double whole_seconds, double whole_billings) {
  const char* n = name.c_str();
  const auto split = made.find("split_client");
  if (split == made.end() || split->second.empty()) {
    std::fprintf(stderr, "billing_bench: %s office: no client splits the run in halves\n", n);
    return false;
  }
  CopyOffice(office, copy);
  const ChildOutcome before = InChild([&] { return CountBillings(copy / "data"); });
  const cv::suite::RunParameters first = HalfRunParameters(split->second, true);
  const cv::suite::RunParameters second = HalfRunParameters(split->second, false);
  double wall = 0;
  const std::vector<ChildOutcome> runs = InChildrenAtOnce(
      {[&] { return BillOffice(copy, copy / "report1.txt", first); },
       [&] { return BillOffice(copy, copy / "report2.txt", second); }},
      &wall);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].ok) {
      std::fprintf(stderr, "billing_bench: %s half %zu run: %s\n", n, i + 1, runs[i].error.c_str());
      return false;
    }
  }
  const ChildOutcome counted = InChild([&] { return CountBillings(copy / "data"); });
  if (!before.ok || !counted.ok) {
    std::fprintf(stderr, "billing_bench: %s halves count: %s\n", n, (before.ok ? counted.error : before.error).c_str());
    return false;
  }
  const double billings = Get(counted.values, "billings") - Get(before.values, "billings");
  const double run_matters = Get(made, "run_matters");
  const double first_matters = Get(made, "first_half_matters");
  const bool complete = billings == whole_billings;
  std::printf("%s two halves at once (split at client %s; %.0f and %.0f matters of the run's %.0f): "
              "wall %.2f s, beside one run over the whole office %.2f s (%s)\n",
              n, split->second.c_str(), first_matters, run_matters - first_matters, run_matters, wall,
              whole_seconds,
              complete ? ("speed-up " + Num(std::round(100.0 * whole_seconds / wall) / 100.0) + "x").c_str()
                       : "not comparable: the halves did not make the one run's billings");
  for (size_t i = 0; i < runs.size(); ++i) {
    const Values& v = runs[i].values;
    std::printf("%s half %zu: run %.2f s, ended %.2f s after the start, processor %.2f s, %.0f matters handed, "
                "%.0f commits, %.0f rolled back, lock-limit skips %.0f, boxes %.0f%s%s\n",
                n, i + 1, Get(v, "seconds"), runs[i].wall_seconds, runs[i].cpu_seconds, Get(v, "matters_handed"),
                Get(v, "committed"), Get(v, "rolled_back"), Get(v, "lock_skips"), Get(v, "boxes"),
                v.count("first_box") && !v.at("first_box").empty() ? ", first: " : "",
                v.count("first_box") ? v.at("first_box").c_str() : "");
  }
  std::printf("%s halves' billings of the bill date: %.0f (the one run: %.0f)%s\n", n, billings, whole_billings,
              complete ? "" : " DIFFERENT");
  std::fflush(stdout);
  return complete;
}

// Drops from the server the data sets of the directories under `work`.
void DropDataSets(const fs::path& work) {
  const char* info = std::getenv("CV_ENGINE_PG_CONNECTION");
  PGconn* conn = PQconnectdb(info ? info : "");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "billing_bench: cannot connect to drop the data sets: %s", PQerrorMessage(conn));
    PQfinish(conn);
    return;
  }
  const std::string prefix = work.string() + "/";
  const char* values[] = {prefix.c_str()};
  PGresult* r = PQexecParams(conn,
                             "SELECT id FROM public.cv_datasets WHERE substring(directory FROM 1 FOR length($1::text::bytea))"
                             " = $1::text::bytea",
                             1, nullptr, values, nullptr, nullptr, 0);
  for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
    const std::string id = PQgetvalue(r, i, 0);
    const std::string schema = "cvds_" + id;
    const std::string sql = "SET client_min_messages = warning; BEGIN; DELETE FROM public.cv_stamps WHERE file_id IN"
                            " (SELECT id FROM " + schema + ".cv_files); DROP SCHEMA " + schema +
                            " CASCADE; DELETE FROM public.cv_datasets WHERE id = " + id + "; COMMIT";
    PGresult* d = PQexec(conn, sql.c_str());
    if (PQresultStatus(d) != PGRES_COMMAND_OK) {
      std::fprintf(stderr, "billing_bench: dropping %s: %s", schema.c_str(), PQresultErrorMessage(d));
      PQclear(PQexec(conn, "ROLLBACK"));
    }
    PQclear(d);
  }
  PQclear(r);
  PQfinish(conn);
}

struct SizeFigures {
  bool ok = false;
  double peak_mib = 0;
};

SizeFigures BenchSize(cv::suite::OfficeSize size, const fs::path& work, bool halves) {
  SizeFigures figures;
  const std::string name = cv::suite::ToString(size);
  const fs::path office = work / name / "office";
  const fs::path copy = work / name / "copy";
  const fs::path report = work / name / "report.txt";
  fs::remove_all(work / name);

  const ChildOutcome made = InChild([&] { return MakeOffice(size, office); });
  if (!made.ok) {
    std::fprintf(stderr, "billing_bench: %s office: %s\n", name.c_str(), made.error.c_str());
    return figures;
  }
  CopyOffice(office, copy);

  const ChildOutcome billed = InChild([&] { return BillOffice(copy, report); });
  if (!billed.ok) {
    std::fprintf(stderr, "billing_bench: %s run: %s\n", name.c_str(), billed.error.c_str());
    return figures;
  }
  // The office may hold billings of the bill date already (the
  // duplicate-date matter): the run's are those the copy has more.
  const ChildOutcome before = InChild([&] { return CountBillings(office / "data"); });
  const ChildOutcome counted = InChild([&] { return CountBillings(copy / "data"); });
  if (!before.ok || !counted.ok) {
    std::fprintf(stderr, "billing_bench: %s count: %s\n", name.c_str(),
                 (before.ok ? counted.error : before.error).c_str());
    return figures;
  }
  // The floor on the office copy's own store (after the run, so the run
  // does not meet the extra file), then on a store of its own on the same
  // disk.
  const ChildOutcome floor = InChild([&] { return CommitFloor(copy / "data", "Floor.cf", 200); });
  fs::create_directories(work / name / "empty");
  const ChildOutcome floor_empty = InChild([&] { return CommitFloor(work / name / "empty", "Floor.cf", 200); });
  if (!floor.ok || !floor_empty.ok) {
    std::fprintf(stderr, "billing_bench: %s commit floor: %s\n", name.c_str(),
                 (floor.ok ? floor_empty.error : floor.error).c_str());
    return figures;
  }

  const Values& m = made.values;
  const Values& b = billed.values;
  const double matters = Get(m, "matters");
  const double fees = Get(m, "fee_transactions");
  const double seconds = Get(b, "seconds");
  const double billings = Get(counted.values, "billings") - Get(before.values, "billings");
  const double committed = Get(b, "committed");
  const double floor_ms = Get(floor.values, "median_ms");
  const int64_t bill_lines = ReportBillLines(report);
  figures.ok = true;
  figures.peak_mib = static_cast<double>(billed.max_rss_kib) / 1024.0;

  const char* n = name.c_str();
  std::printf("%s office (seed 1) built in %.1f s: %.0f clients, %.0f bill file transactions\n", n,
              Get(m, "seconds"), Get(m, "clients"), Get(m, "bill_transactions"));
  std::printf("%s matters: %.0f\n", n, matters);
  std::printf("%s fee and cost transactions: %.0f\n", n, fees);
  std::printf("%s run seconds: %.2f (processor time of the billing process, user + system: %.2f s)\n", n, seconds,
              billed.cpu_seconds);
  std::printf("%s matters per second: %.1f\n", n, seconds > 0 ? matters / seconds : 0.0);
  std::printf("%s fee and cost transactions per second: %.0f\n", n, seconds > 0 ? fees / seconds : 0.0);
  std::printf("%s commits: %.0f (billings of the bill date in Bill.cf: %.0f after the run less %.0f before; "
              "BILL lines in the report: %lld; CommitTransaction calls: %.0f)\n",
              n, billings, Get(counted.values, "billings"), Get(before.values, "billings"),
              static_cast<long long>(bill_lines), committed);
  std::printf("%s transactions begun: %.0f (rolled back: %.0f; matters handed to the billing: %.0f)\n", n,
              Get(b, "begun"), Get(b, "rolled_back"), Get(b, "matters_handed"));
  std::printf("%s time in commit / begin / rollback: %.2f s / %.2f s / %.2f s (%.0f %% of the run in commits)\n",
              n, Get(b, "commit_seconds"), Get(b, "begin_seconds"), Get(b, "rollback_seconds"),
              seconds > 0 ? 100.0 * Get(b, "commit_seconds") / seconds : 0.0);
  std::printf("%s commit floor (ms): %.3f (median of 200 one-insert commits in the office's store; "
              "p90 %.3f; min %.3f)\n",
              n, floor_ms, Get(floor.values, "p90_ms"), Get(floor.values, "min_ms"));
  std::printf("%s commit floor, store of its own (ms): %.3f (p90 %.3f)\n", n,
              Get(floor_empty.values, "median_ms"), Get(floor_empty.values, "p90_ms"));
  std::printf("%s commit time per commit (ms): %.3f\n", n,
              committed > 0 ? 1000.0 * Get(b, "commit_seconds") / committed : 0.0);
  // Every committed transaction (a matter's fees and costs, its credits and
  // charges) pays one commit.
  std::printf("%s run time / (commits x floor): %.2f (commits: the CommitTransaction calls)\n", n,
              committed > 0 && floor_ms > 0 ? seconds * 1000.0 / (committed * floor_ms) : 0.0);
  std::printf("%s peak memory (MiB): %.1f\n", n, figures.peak_mib);
  std::printf("%s lock-limit skips: %.0f, date skips: %.0f, terminated: %s, boxes: %.0f%s%s\n", n,
              Get(b, "lock_skips"), Get(b, "date_skips"), b.count("terminated") ? b.at("terminated").c_str() : "?",
              Get(b, "boxes"), b.count("first_box") && !b.at("first_box").empty() ? ", first: " : "",
              b.count("first_box") ? b.at("first_box").c_str() : "");
  std::fflush(stdout);
  if (halves && !BenchHalves(name, office, work / name / "halves", m, seconds, billings)) figures.ok = false;
  return figures;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

int Usage() {
  std::fprintf(stderr,
               "usage: billing_bench [--sizes medium,large] [--halves] [--backend sqlite|postgres] [--keep DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes = {"medium", "large"};
  std::string keep;
  bool halves = false;
  const char* env_backend = std::getenv("CV_ENGINE_BACKEND");
  std::string backend = env_backend && *env_backend ? env_backend : "sqlite";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes = Split(argv[++i], ',');
    } else if (arg == "--halves") {
      halves = true;
    } else if (arg == "--backend" && i + 1 < argc) {
      backend = argv[++i];
    } else if (arg == "--keep" && i + 1 < argc) {
      keep = argv[++i];
    } else {
      return Usage();
    }
  }
  g_postgres = backend == "postgres";
  if (!g_postgres && backend != "sqlite") return Usage();
  if (g_postgres) {
    const char* info = std::getenv("CV_ENGINE_PG_CONNECTION");
    if (info == nullptr || *info == '\0') {
      std::fprintf(stderr, "billing_bench: the postgres backend needs CV_ENGINE_PG_CONNECTION (a libpq connection string)\n");
      return 2;
    }
    // Every child, and every program it starts, keeps its stores there.
    setenv("CV_ENGINE_BACKEND", "postgres", 1);
  }
  std::vector<cv::suite::OfficeSize> chosen;
  for (const std::string& s : sizes) {
    cv::suite::OfficeSize size;
    if (!cv::suite::ParseOfficeSize(s, &size)) return Usage();
    chosen.push_back(size);
  }

  // The server names a data directory by its absolute path.
  const fs::path work = keep.empty() ? fs::temp_directory_path() / ("billing_bench." + std::to_string(::getpid()))
                                     : fs::absolute(keep).lexically_normal();
  fs::create_directories(work);
  std::printf("billing_bench: backend %s, work directory %s\n", g_postgres ? "postgres" : "sqlite", work.c_str());
  // Two runs at once: on the large office, or the largest asked for.
  cv::suite::OfficeSize halves_size = cv::suite::OfficeSize::kSmall;
  for (cv::suite::OfficeSize size : chosen) halves_size = std::max(halves_size, size);

  int status = 0;
  std::map<cv::suite::OfficeSize, SizeFigures> figures;
  try {
    for (cv::suite::OfficeSize size : chosen) {
      figures[size] = BenchSize(size, work, halves && size == halves_size);
      if (!figures[size].ok) status = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "billing_bench: %s\n", e.what());
    status = 1;
  }
  const auto medium = figures.find(cv::suite::OfficeSize::kMedium);
  const auto large = figures.find(cv::suite::OfficeSize::kLarge);
  if (medium != figures.end() && large != figures.end() && medium->second.ok && large->second.ok &&
      medium->second.peak_mib > 0) {
    std::printf("large / medium peak memory: %.2f\n", large->second.peak_mib / medium->second.peak_mib);
  }
  if (keep.empty()) {
    if (g_postgres) DropDataSets(work);
    fs::remove_all(work);
  }
  return status;
}
