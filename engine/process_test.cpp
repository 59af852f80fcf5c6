// Locks and transactions between processes: the test process is one engine
// client, cvengine_probe programs are others.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "engine_test_support.h"

#ifndef CV_ENGINE_PROBE
#error "CV_ENGINE_PROBE names the probe program"
#endif

namespace cvengine::testing {
namespace {

// A running cvengine_probe.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& env = {}) {
    int to_child[2], from_child[2];
    // Close-on-exec: another probe started later must not hold this one's
    // pipes open (this one would never see the end of its input).
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      execl(CV_ENGINE_PROBE, CV_ENGINE_PROBE, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  ~Probe() {
    if (in_) fclose(in_);
    // A probe left waiting for a lock (a test that failed) would wait for ever.
    if (pid_ > 0 && !dead_ && waitpid(pid_, nullptr, WNOHANG) == 0 && BlockedOnLock()) kill(pid_, SIGKILL);
    if (pid_ > 0 && !dead_) waitpid(pid_, nullptr, 0);
    if (out_) fclose(out_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Sends one command and returns the answer line.
  std::string Send(const std::string& command) {
    Write(command);
    return Answer();
  }
  // Sends one command without waiting for its answer.
  void Write(const std::string& command) {
    fprintf(in_, "%s\n", command.c_str());
    fflush(in_);
  }
  // Whether an answer is ready to be read (Answer will not wait).
  bool Answered() {
    struct pollfd p = {fileno(out_), POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // Waits for the answer to the command written last.
  std::string Answer() {
    char line[512];
    if (fgets(line, sizeof line, out_) == nullptr) return "no answer";
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // The status of one command.
  int Status(const std::string& command) {
    std::istringstream in(Send(command));
    int st = -1;
    in >> st;
    return st;
  }
  // Waits until the probe waits for a lock held by another program. False
  // (with the answer in *answer) when it answered instead.
  bool AwaitBlockedOnLock(std::string* answer) {
    for (;;) {
      if (Answered()) {
        *answer = Answer();
        return false;
      }
      if (BlockedOnLock()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Ends the probe at once, as a crash would.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    dead_ = true;
    // A database server lets go of a program's locks when it sees the
    // program's connection end, a moment after the program: the kill is
    // complete when its session is gone.
    if (PostgresBackend()) {
      for (int i = 0; i < 10000 && HasServerSession(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  bool BlockedOnLock() const { return PostgresBackend() ? WaitsOnServer() : WaitsInKernel(); }
  // The database server shows a session that waits for a lock; each
  // program's session is named after the program and its process.
  bool WaitsOnServer() const { return ServerSessions(" AND wait_event_type = 'Lock'"); }
  bool HasServerSession() const { return ServerSessions(""); }
  bool ServerSessions(const std::string& condition) const {
    const char* info = getenv("CV_ENGINE_PG_CONNECTION");
    PGconn* c = PQconnectdb(info ? info : "");
    bool any = false;
    if (PQstatus(c) == CONNECTION_OK) {
      std::string sql = "SELECT 1 FROM pg_stat_activity WHERE application_name = 'cvengine_probe " +
                        std::to_string(pid_) + "'" + condition;
      PGresult* r = PQexec(c, sql.c_str());
      any = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
      PQclear(r);
    }
    PQfinish(c);
    return any;
  }
  // The kernel lists the lock requests that wait, marked "->".
  bool WaitsInKernel() const {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
      std::istringstream fields(line);
      std::string id, arrow, type, mode, access;
      pid_t pid = 0;
      if (fields >> id >> arrow >> type >> mode >> access >> pid && arrow == "->" && pid == pid_) return true;
    }
    return false;
  }

  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  bool dead_ = false;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(UseTestServer(), "");
    ASSERT_EQ(CvEngineInit("BusyWaitMs=200"), kSuccess);
    name_ = dir_.File("Fee.cf");
    ASSERT_EQ(CreateFile(name_, TestSpec()), kSuccess);
    ASSERT_EQ(file_.Open(name_), kSuccess);
    for (const char* n : {"A", "B", "C"}) {
      std::string r = TestRecord(n, n);
      ASSERT_EQ(file_.Insert(&r, 1), kSuccess);
    }
  }
  void TearDown() override {
    CvEngineStop();
    EXPECT_FALSE(SqliteStoreUnderPostgres(dir_)) << "the PostgreSQL backend wrote a SQLite store";
  }

  Read Equal(const std::string& name, uint16_t bias = 0) {
    return file_.Get(static_cast<uint16_t>(int{kGetEqual} + bias), 1, (name + std::string(10, ' ')).substr(0, 10));
  }

  TempDir dir_;
  std::string name_;
  RecordFile file_;
};

TEST_F(ProcessTest, ARecordLockedByOneProgramIsLockedForTheOthers) {
  enum Release { kUnlock, kClose, kCommit, kDeath, kNextSingleLock };
  for (Release how : {kUnlock, kClose, kCommit, kDeath, kNextSingleLock}) {
    SCOPED_TRACE(how);
    Probe p;
    ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
    if (how == kCommit) {
      ASSERT_EQ(p.Status("begin 1419"), 0);
    }
    int bias = how == kCommit ? 0 : int{kSingleNoWait};
    ASSERT_EQ(p.Status("get " + std::to_string(kGetEqual + bias) + " 1 B"), 0);

    EXPECT_EQ(Equal("B", kSingleNoWait).status, kRecordLocked);
    EXPECT_EQ(Equal("B", kMultipleNoWait).status, kRecordLocked);
    // (A waiting lock waits until the lock is let go: see the tests below.)
    EXPECT_EQ(Equal("A", kSingleWait).status, kSuccess) << "a waiting lock of a free record is had at once";
    Read plain = Equal("B");
    ASSERT_EQ(plain.status, kSuccess) << "a read without a lock ignores locks";
    std::string changed = plain.record;
    changed.replace(26, 3, "new");
    EXPECT_EQ(file_.Update(changed, 1), kRecordLocked);
    EXPECT_EQ(file_.Delete(), kRecordLocked);
    EXPECT_EQ(Equal("A", kSingleNoWait).status, kSuccess) << "other records are free";
    ASSERT_EQ(file_.Unlock(0), kSuccess);

    switch (how) {
      case kUnlock:
        ASSERT_EQ(p.Status("unlock 0"), 0);
        break;
      case kClose:
        ASSERT_EQ(p.Status("close"), 0);
        break;
      case kCommit:
        ASSERT_EQ(p.Status("end"), 0);
        break;
      case kDeath:
        p.Kill();
        break;
      case kNextSingleLock:
        ASSERT_EQ(p.Status("get " + std::to_string(int{kGetEqual} + kSingleNoWait) + " 1 C"), 0);
        EXPECT_EQ(Equal("C", kSingleNoWait).status, kRecordLocked);
        break;
    }
    Read again = Equal("B", kSingleNoWait);
    EXPECT_EQ(again.status, kSuccess);
    EXPECT_EQ(file_.Update(changed, 1), kSuccess);
    ASSERT_EQ(file_.Unlock(0), kSuccess);
    if (how != kDeath) p.Send("exit");
  }
}

TEST_F(ProcessTest, MultipleLocksAccumulateUntilUnlockedOneByOne) {
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(p.Status("get " + std::to_string(int{kGetFirst} + kMultipleNoWait) + " 1"), 0);
  ASSERT_EQ(p.Status("get " + std::to_string(int{kGetNext} + kMultipleNoWait) + " 1"), 0);
  std::istringstream pos_answer(p.Send("position"));
  int st = -1;
  uint32_t b_pos = 0;
  pos_answer >> st >> b_pos;
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Equal("A", kSingleNoWait).status, kRecordLocked);
  EXPECT_EQ(Equal("B", kSingleNoWait).status, kRecordLocked);
  ASSERT_EQ(p.Status("unlock -1 " + std::to_string(b_pos)), 0);
  EXPECT_EQ(Equal("B", kSingleNoWait).status, kSuccess);
  EXPECT_EQ(Equal("A", kSingleNoWait).status, kRecordLocked);
  ASSERT_EQ(p.Status("unlock -2"), 0);
  EXPECT_EQ(Equal("A", kSingleNoWait).status, kSuccess);
}

TEST_F(ProcessTest, RecordsChangedInATransactionStayLockedUntilItEnds) {
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(p.Status("begin 1019"), 0);
  ASSERT_EQ(p.Status("get 5 1 A"), 0);
  ASSERT_EQ(p.Status("rename AA"), 0);
  ASSERT_EQ(p.Status("get 5 1 B"), 0);
  ASSERT_EQ(p.Status("delete"), 0);
  // Other programs see the records as they were, locked.
  EXPECT_EQ(Equal("A").status, kSuccess);
  EXPECT_EQ(Equal("A", kSingleNoWait).status, kRecordLocked);
  EXPECT_EQ(Equal("B", kMultipleNoWait).status, kRecordLocked);
  EXPECT_EQ(Equal("AA").status, kKeyNotFound);
  EXPECT_EQ(file_.Count(), 3u);
  ASSERT_EQ(p.Status("end"), 0);
  EXPECT_EQ(Equal("AA", kSingleNoWait).status, kSuccess);
  EXPECT_EQ(Equal("B").status, kKeyNotFound);
  EXPECT_EQ(file_.Count(), 2u);
}

TEST_F(ProcessTest, AnOpenTransactionKeepsNoOtherProgramFromWriting) {
  // This program gives up on a busy store after 200 ms: every write below
  // that succeeds found the store free while the other transaction stayed
  // open.
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(p.Status("begin 1019"), 0);
  ASSERT_EQ(p.Status("insert D D"), 0);
  ASSERT_EQ(p.Status("get 5 1 A"), 0);
  ASSERT_EQ(p.Status("rename AX"), 0);
  EXPECT_EQ(Equal("D").status, kKeyNotFound);
  EXPECT_EQ(Equal("AX").status, kKeyNotFound);
  EXPECT_EQ(file_.Count(), 3u) << "reads do not wait for the writer";

  // Another program's insert, and its whole transaction.
  std::string e = TestRecord("E", "E");
  EXPECT_EQ(file_.Insert(&e, 1), kSuccess);
  ASSERT_EQ(file_.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
  std::string f = TestRecord("F", "F");
  EXPECT_EQ(file_.Insert(&f, 1), kSuccess);
  Read b = Equal("B");
  ASSERT_EQ(b.status, kSuccess);
  std::string bb = b.record;
  bb.replace(4, 10, "BB        ");
  EXPECT_EQ(file_.Update(bb, 1), kSuccess);
  EXPECT_EQ(file_.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
  EXPECT_EQ(CreateFile(dir_.File("Other.cf"), TestSpec()), kSuccess);

  // A unique value the open transaction wrote is held for it.
  std::string same_code = TestRecord("X", "D");
  EXPECT_EQ(file_.Insert(&same_code, 1), kRecordLocked);
  ASSERT_EQ(p.Status("end"), 0);
  EXPECT_EQ(Equal("D").status, kSuccess);
  EXPECT_EQ(Equal("AX").status, kSuccess);
  EXPECT_EQ(Equal("BB").status, kSuccess);
  EXPECT_EQ(file_.Insert(&same_code, 1), kDuplicateKey);
  // Both programs numbered their records while both were writing: no
  // number was given twice.
  std::vector<uint32_t> numbers;
  for (Read r = file_.Get(kGetFirst, 0); r.status == kSuccess; r = file_.Get(kGetNext, 0))
    numbers.push_back(RecordNumber(r.record));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

  // A run of next reads sees what other programs committed meanwhile.
  ASSERT_EQ(RecordName(file_.Get(kGetFirst, 1).record), "AX");
  ASSERT_EQ(RecordName(file_.Get(kGetNext, 1).record), "BB");
  ASSERT_EQ(p.Status("insert BBB BBB"), 0);
  ASSERT_EQ(p.Status("get 5 1 C"), 0);
  ASSERT_EQ(p.Status("delete"), 0);
  EXPECT_EQ(RecordName(file_.Get(kGetNext, 1).record), "BBB");
  EXPECT_EQ(RecordName(file_.Get(kGetNext, 1).record), "D");
}

TEST_F(ProcessTest, ATransactionWritesToOneDirectoryOnly) {
  TempDir other_dir;
  std::string other = other_dir.File("Bill.cf");
  ASSERT_EQ(CreateFile(other, TestSpec()), kSuccess);
  RecordFile bill;
  ASSERT_EQ(bill.Open(other), kSuccess);
  ASSERT_EQ(file_.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
  std::string r = TestRecord("D", "D");
  ASSERT_EQ(file_.Insert(&r, 1), kSuccess);
  EXPECT_EQ(bill.Insert(&r, 1), kOperationNotAllowed);
  ASSERT_EQ(file_.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
  EXPECT_EQ(file_.Count(), 4u);
  EXPECT_EQ(bill.Count(), 0u);
  EXPECT_EQ(bill.Insert(&r, 1), kSuccess) << "outside the transaction";
}

TEST_F(ProcessTest, AProgramKilledWhileItCommitsLeavesAllOfItOrNone) {
  // A transaction of 2000 inserts and a delete; `kill_after` < 0 lets its
  // commit finish, otherwise the program is killed that many microseconds
  // after it was told to commit. Returns how long the commit took (when it
  // finished).
  int round = 0;
  auto commit = [&](int kill_after) {
    Probe p;
    EXPECT_EQ(p.Status("open " + name_ + " 0"), 0);
    EXPECT_EQ(p.Status("begin 1019"), 0);
    std::string prefix = std::string("K") + static_cast<char>('a' + round++);  // the codes' first two letters
    EXPECT_EQ(p.Status("insertmany 2000 " + prefix), 0);
    EXPECT_EQ(p.Status("get 12 1"), 0);
    EXPECT_EQ(p.Status("delete"), 0);
    auto start = std::chrono::steady_clock::now();
    p.Write("end");
    if (kill_after < 0) {
      EXPECT_EQ(p.Answer(), "0");
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(kill_after));
      p.Kill();
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  };
  // How long a commit takes here sets the moments of the kills: from
  // before the commit begins to after it ends.
  auto took = static_cast<int>(commit(-1));
  uint32_t expected = file_.Count();
  ASSERT_EQ(expected, 3u + 1999u);
  int cut = 0, whole = 0;
  for (int tenth = 0; tenth <= 15; ++tenth) {
    int delay = took * tenth / 10;
    SCOPED_TRACE(delay);
    commit(delay);
    uint32_t count = file_.Count();
    ASSERT_TRUE(count == expected || count == expected + 1999) << count;
    (count == expected ? cut : whole) += 1;
    expected = count;
    // The store is sound for the next writer.
    std::string r = TestRecord("Z" + std::to_string(tenth), "Z" + std::to_string(tenth));
    ASSERT_EQ(file_.Insert(&r, 1), kSuccess);
    ++expected;
  }
  RecordProperty("commits_cut", cut);
  RecordProperty("commits_whole", whole);
}

TEST_F(ProcessTest, ExclusiveOpenKeepsOthersOut) {
  ASSERT_EQ(file_.Close(), kSuccess);
  RecordFile other;
  {
    // A file held exclusively by another program.
    Probe p;
    ASSERT_EQ(p.Status("open " + name_ + " -4"), 0);
    EXPECT_EQ(other.Open(name_, kOpenNormal), kFileLocked);
    EXPECT_EQ(other.Open(name_, kOpenExclusive), kFileLocked);
    EXPECT_EQ(FileService(kFileDelete, name_), kFileLocked);
    EXPECT_EQ(CreateFile(name_, TestSpec()), kFileLocked);
    ASSERT_EQ(p.Status("close"), 0);
    EXPECT_EQ(other.Open(name_, kOpenNormal), kSuccess);
  }
  {
    // An exclusive open while another program has the file open.
    Probe p;
    EXPECT_EQ(p.Status("open " + name_ + " -4"), kIncompatibleMode);
    ASSERT_EQ(other.Close(), kSuccess);
    EXPECT_EQ(p.Status("open " + name_ + " -4"), 0);
    EXPECT_EQ(file_.Open(name_), kFileLocked);
    p.Kill();
    EXPECT_EQ(file_.Open(name_), kSuccess) << "the lock ends with the program";
    EXPECT_EQ(file_.Count(), 3u);
  }
}

TEST_F(ProcessTest, AProgramKilledInATransactionLeavesNoPartOfIt) {
  {
    Probe p;
    ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
    ASSERT_EQ(p.Status("begin 1019"), 0);
    ASSERT_EQ(p.Status("insertmany 200 X"), 0);
    ASSERT_EQ(p.Status("get 5 1 A"), 0);
    ASSERT_EQ(p.Status("rename AX"), 0);
    ASSERT_EQ(p.Status("get 5 1 C"), 0);
    ASSERT_EQ(p.Status("delete"), 0);
    p.Kill();
  }
  EXPECT_EQ(file_.Count(), 3u);
  for (const char* n : {"A", "B", "C"}) EXPECT_EQ(Equal(n).status, kSuccess) << n;
  EXPECT_EQ(Equal("X0").status, kKeyNotFound);
  {
    Probe p;
    ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
    ASSERT_EQ(p.Status("begin 1019"), 0);
    ASSERT_EQ(p.Status("insertmany 200 X"), 0);
    ASSERT_EQ(p.Status("get 5 1 C"), 0);
    ASSERT_EQ(p.Status("delete"), 0);
    ASSERT_EQ(p.Status("end"), 0);
    p.Kill();
  }
  EXPECT_EQ(file_.Count(), 202u);
  EXPECT_EQ(Equal("X199").status, kSuccess);
  EXPECT_EQ(Equal("C").status, kKeyNotFound);
  // The store is sound for the next writer.
  std::string r = TestRecord("Z", "Z");
  EXPECT_EQ(file_.Insert(&r, 1), kSuccess);
}

TEST_F(ProcessTest, AForkedChildStartsItsOwnClientAndLeavesTheParentsLocks) {
  ASSERT_EQ(Equal("B", kSingleNoWait).status, kSuccess);
  pid_t child = fork();
  if (child == 0) {
    // The child is another program: it sees the parent's lock, and its
    // engine ending must not end the parent's locks.
    int code = 0;
    if (CvEngineInit("") != kSuccess) code = 1;
    RecordFile f;
    if (code == 0 && f.Open(name_) != kSuccess) code = 2;
    std::string key = (std::string("B") + std::string(10, ' ')).substr(0, 10);
    if (code == 0 && f.Get(int{kGetEqual} + kSingleNoWait, 1, key).status != kRecordLocked) code = 3;
    if (code == 0 && f.Get(kGetEqual, 1, key).status != kSuccess) code = 4;
    CvEngineStop();
    _exit(code);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  EXPECT_EQ(p.Status("get " + std::to_string(int{kGetEqual} + kSingleNoWait) + " 1 B"), kRecordLocked);
  // And the parent's engine still works.
  EXPECT_EQ(Equal("C").status, kSuccess);
}

std::string GetCommand(int op, const std::string& name) { return "get " + std::to_string(op) + " 1 " + name; }

TEST_F(ProcessTest, AWaitingLockWaitsUntilTheHolderLetsGo) {
  uint32_t b_pos = 0;
  ASSERT_EQ(Equal("B").status, kSuccess);
  ASSERT_EQ(file_.Position(&b_pos), kSuccess);
  // Who holds record B and how it lets go, while another program waits for
  // it reading by position.
  enum Holder { kThisProgramUnlocks, kProgramDies, kProgramCommitsAChange };
  struct Case {
    const char* what;
    int wait_bias;
    Holder holder;
  };
  const Case cases[] = {
      {"single lock, the holder unlocks", kSingleWait, kThisProgramUnlocks},
      {"multiple lock, the holder unlocks", kMultipleWait, kThisProgramUnlocks},
      {"single lock, the holder dies", kSingleWait, kProgramDies},
      {"multiple lock, the holder dies", kMultipleWait, kProgramDies},
      {"single lock, the holder commits a change", kSingleWait, kProgramCommitsAChange},
      {"multiple lock, the holder commits a change", kMultipleWait, kProgramCommitsAChange},
  };
  int changes = 0;
  std::string name = "B";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int no_wait_bias = c.wait_bias + 100;
    Probe holder;
    Probe waiter;
    ASSERT_EQ(waiter.Status("open " + name_ + " 0"), 0);
    switch (c.holder) {
      case kThisProgramUnlocks:
        ASSERT_EQ(file_.Direct(b_pos, 1, static_cast<uint16_t>(no_wait_bias)).status, kSuccess);
        break;
      case kProgramDies:
        ASSERT_EQ(holder.Status("open " + name_ + " 0"), 0);
        ASSERT_EQ(holder.Status(GetCommand(kGetEqual + no_wait_bias, name)), 0);
        break;
      case kProgramCommitsAChange:
        ASSERT_EQ(holder.Status("open " + name_ + " 0"), 0);
        ASSERT_EQ(holder.Status("begin 1019"), 0);
        ASSERT_EQ(holder.Status(GetCommand(kGetEqual, name)), 0);
        name = "B" + std::to_string(++changes);
        ASSERT_EQ(holder.Status("rename " + name), 0);
        break;
    }
    waiter.Write("direct " + std::to_string(b_pos) + " " + std::to_string(kGetDirect + c.wait_bias) + " 1");
    std::string early;
    ASSERT_TRUE(waiter.AwaitBlockedOnLock(&early)) << "answered without waiting: " << early;
    switch (c.holder) {
      case kThisProgramUnlocks:
        ASSERT_EQ(file_.Unlock(c.wait_bias == kSingleWait ? 0 : -2), kSuccess);
        break;
      case kProgramDies:
        holder.Kill();
        break;
      case kProgramCommitsAChange:
        ASSERT_EQ(holder.Status("end"), 0);
        break;
    }
    EXPECT_EQ(waiter.Answer(), "0 2 " + name) << "the record as it is once the lock is had";
    EXPECT_EQ(file_.Direct(b_pos, 1, kSingleNoWait).status, kRecordLocked) << "the waiter holds the lock";
    ASSERT_EQ(waiter.Status("unlock " + std::string(c.wait_bias == kSingleWait ? "0" : "-2")), 0);
    EXPECT_EQ(file_.Direct(b_pos, 1, kSingleNoWait).status, kSuccess);
    ASSERT_EQ(file_.Unlock(0), kSuccess);
  }
}

TEST_F(ProcessTest, TwoProgramsWaitingForEachOtherAreToldOfTheDeadlock) {
  // One program holds A, the other B; the second waits for A. The first
  // would then wait for B for ever: it gets 78 at once, keeping A, and the
  // second has A as soon as the first lets go of it or ends.
  struct Case {
    const char* what;
    int wait_bias;
    bool first_dies;
  };
  const Case cases[] = {
      {"single locks, the first unlocks", kSingleWait, false},
      {"multiple locks, the first unlocks", kMultipleWait, false},
      {"single locks, the first dies", kSingleWait, true},
      {"multiple locks, the first dies", kMultipleWait, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int no_wait_bias = c.wait_bias + 100;
    const bool single = c.wait_bias == kSingleWait;
    Probe first;
    Probe second;
    ASSERT_EQ(first.Status("open " + name_ + " 0"), 0);
    ASSERT_EQ(second.Status("open " + name_ + " 0"), 0);
    ASSERT_EQ(first.Send(GetCommand(kGetEqual + no_wait_bias, "A")), "0 1 A");
    ASSERT_EQ(second.Send(GetCommand(kGetEqual + no_wait_bias, "B")), "0 2 B");
    second.Write(GetCommand(kGetEqual + c.wait_bias, "A"));
    std::string early;
    ASSERT_TRUE(second.AwaitBlockedOnLock(&early)) << "answered without waiting: " << early;

    EXPECT_EQ(first.Send(GetCommand(kGetEqual + c.wait_bias, "B")), "78");
    EXPECT_EQ(first.Send(GetCommand(kGetEqual, "C")), "0 3 C") << "the first goes on";
    EXPECT_FALSE(second.Answered()) << "the first still holds A";
    if (c.first_dies) {
      first.Kill();
    } else {
      ASSERT_EQ(first.Status(single ? "unlock 0" : "unlock -2"), 0);
    }
    EXPECT_EQ(second.Answer(), "0 1 A");
    EXPECT_EQ(Equal("A", kSingleNoWait).status, kRecordLocked) << "the second holds A";
    // A single lock moves to the record read last; multiple locks add up.
    EXPECT_EQ(Equal("B", kSingleNoWait).status, single ? kSuccess : kRecordLocked);
    ASSERT_EQ(file_.Unlock(0), kSuccess);
  }
}

// The embedded store admits one writer at a time; on a database server
// writers do not queue.
class SqliteStoreProcessTest : public ProcessTest {};

TEST_F(SqliteStoreProcessTest, WritersOfOneStoreTakeTurns) {
  // Three programs write the store as fast as they can, each insert a write
  // of its own, for the same while. Taking turns in the order they asked,
  // each gets about as many writes as the others; left to SQLite's wait for
  // a busy store, one of them can get none for the whole busy wait.
  const std::string prefixes[] = {"X", "Y", "Z"};
  std::vector<std::unique_ptr<Probe>> writers;
  for (size_t i = 0; i < std::size(prefixes); ++i) {
    writers.push_back(std::make_unique<Probe>());
    ASSERT_EQ(writers.back()->Status("open " + name_ + " 0"), 0);
  }
  for (size_t i = 0; i < writers.size(); ++i) writers[i]->Write("insertfor 1000 " + prefixes[i]);
  std::vector<int> writes;
  for (auto& w : writers) {
    std::istringstream answer(w->Answer());
    int st = -1, n = 0;
    answer >> st >> n;
    EXPECT_EQ(st, 0);
    writes.push_back(n);
  }
  auto [fewest, most] = std::minmax_element(writes.begin(), writes.end());
  EXPECT_GT(*fewest, 0);
  EXPECT_LE(*most, 2 * *fewest) << "writes per program: " << writes[0] << " " << writes[1] << " " << writes[2];
  EXPECT_EQ(file_.Count(), 3u + static_cast<uint32_t>(writes[0] + writes[1] + writes[2]));
}

TEST_F(ProcessTest, LockLimitFromTheEnvironment) {
  Probe p({"CV_ENGINE_LOCK_LIMIT=2"});
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(p.Status("begin 1419"), 0);
  ASSERT_EQ(p.Status("get 12 1"), 0);
  ASSERT_EQ(p.Status("get 6 1"), 0);
  EXPECT_EQ(p.Send("get 6 1"), "81");
  EXPECT_EQ(Equal("C", kSingleNoWait).status, kSuccess) << "the refused read took no lock";
  ASSERT_EQ(p.Status("abort"), 0);
}

TEST_F(ProcessTest, ATransactionsReadsSeeWhatAnotherProgramCommitsMeanwhile) {
  // Reads inside a transaction share one view of the store while nobody
  // commits; a commit by another program must show at the next read.
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(file_.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
  ASSERT_EQ(Equal("A").status, kSuccess);
  ASSERT_EQ(Equal("C").status, kSuccess);

  ASSERT_EQ(p.Status("get 5 1 B"), 0);
  ASSERT_EQ(p.Status("rename BB"), 0);
  EXPECT_EQ(Equal("B").status, kKeyNotFound);
  EXPECT_EQ(Equal("BB").status, kSuccess);
  EXPECT_EQ(file_.Count(), 3u);
  ASSERT_EQ(p.Status("get 5 1 A"), 0);
  ASSERT_EQ(p.Status("delete"), 0);
  EXPECT_EQ(Equal("A").status, kKeyNotFound);
  EXPECT_EQ(file_.Count(), 2u);
  ASSERT_EQ(p.Status("insert D D"), 0);
  EXPECT_EQ(Equal("D").status, kSuccess);
  ASSERT_EQ(file_.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
  EXPECT_EQ(Equal("BB").status, kSuccess);
  EXPECT_EQ(file_.Count(), 3u);
}

TEST_F(ProcessTest, AnUpdateInATransactionRefusesARecordAnotherProgramChangedSinceItWasRead) {
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(file_.Call(int{kBeginTransaction} + kConcurrent, nullptr, nullptr, 0).status, kSuccess);
  ASSERT_EQ(Equal("A").status, kSuccess);
  Read c = Equal("C");
  ASSERT_EQ(c.status, kSuccess);
  ASSERT_EQ(p.Status("get 5 1 C"), 0);
  ASSERT_EQ(p.Status("rename CC"), 0);
  std::string changed = c.record;
  changed.replace(4, 10, std::string("CX") + std::string(8, ' '));
  EXPECT_EQ(file_.Update(changed, 1), kConflict);
  ASSERT_EQ(file_.Call(kEndTransaction, nullptr, nullptr, 0).status, kSuccess);
  EXPECT_EQ(Equal("CC").status, kSuccess);
  EXPECT_EQ(Equal("CX").status, kKeyNotFound);
}

// The SQLite store's own files: on the embedded store only (cv_add_test
// BACKENDS leaves out the suites named SqliteStore*).

TEST_F(SqliteStoreProcessTest, AReaderIdleMidKeyKeepsNoViewWhileAnotherProgramCommits) {
  // Another program reads the first records by name and then waits, as a
  // lookup window left open does.
  Probe p;
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(p.Send("get " + std::to_string(kGetFirst) + " 1"), "0 1 A");
  ASSERT_EQ(p.Send("get " + std::to_string(kGetNext) + " 1"), "0 2 B");

  // Meanwhile this program commits record after record, each on its own.
  // Their names follow B, so the reader's next record is the first of them.
  constexpr int kQuarter = 5000;
  const std::string wal = dir_.File("corvanta.store-wal");
  double seconds[4] = {};
  uintmax_t largest_wal = 0;
  for (int q = 0, i = 0; q < 4; ++q) {
    auto start = std::chrono::steady_clock::now();
    for (int end = i + kQuarter; i < end; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, "%05d", i);
      std::string r = TestRecord(std::string("B") + n, std::string("X") + n);
      ASSERT_EQ(file_.Insert(&r, 1), kSuccess) << i;
    }
    seconds[q] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    largest_wal = std::max(largest_wal, std::filesystem::file_size(wal));
  }
  EXPECT_LT(largest_wal, uintmax_t{16} << 20) << "the write-ahead log is checkpointed and kept short";
  EXPECT_LT(seconds[3], 2 * seconds[0]) << "commits per second, first quarter " << kQuarter / seconds[0]
                                        << ", last quarter " << kQuarter / seconds[3];
  std::printf("write-ahead log at most %ju bytes; commits per second %.0f first quarter, %.0f last\n",
              largest_wal, kQuarter / seconds[0], kQuarter / seconds[3]);

  EXPECT_EQ(p.Send("get " + std::to_string(kGetNext) + " 1"), "0 4 B00000")
      << "the reader goes on from the record it read last";
}

}  // namespace
}  // namespace cvengine::testing
