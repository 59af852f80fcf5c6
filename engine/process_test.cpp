// Locks and transactions between processes: the test process is one engine
// client, cvengine_probe programs are others.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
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
    if (pid_ > 0 && !dead_) waitpid(pid_, nullptr, 0);
    if (out_) fclose(out_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Sends one command and returns the answer line.
  std::string Send(const std::string& command) {
    fprintf(in_, "%s\n", command.c_str());
    fflush(in_);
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
  // Ends the probe at once, as a crash would.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    dead_ = true;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  bool dead_ = false;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CvEngineInit("BusyWaitMs=200"), kSuccess);
    name_ = dir_.File("Fee.cf");
    ASSERT_EQ(CreateFile(name_, TestSpec()), kSuccess);
    ASSERT_EQ(file_.Open(name_), kSuccess);
    for (const char* n : {"A", "B", "C"}) {
      std::string r = TestRecord(n, n);
      ASSERT_EQ(file_.Insert(&r, 1), kSuccess);
    }
  }
  void TearDown() override { CvEngineStop(); }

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
    EXPECT_EQ(Equal("B", kSingleWait).status, kRecordLocked) << "a waiting lock waits a bounded time";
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

TEST_F(ProcessTest, UncommittedChangesAreInvisibleAndAWriterNeverHangs) {
  Probe p({"CV_ENGINE_BUSY_MS=100"});
  ASSERT_EQ(p.Status("open " + name_ + " 0"), 0);
  ASSERT_EQ(p.Status("begin 1019"), 0);
  ASSERT_EQ(p.Status("insert D D"), 0);
  EXPECT_EQ(Equal("D").status, kKeyNotFound);
  EXPECT_EQ(file_.Count(), 3u) << "reads do not wait for the writer";
  // The store has one writer at a time: another writer gives up with 84.
  std::string r = TestRecord("E", "E");
  EXPECT_EQ(file_.Insert(&r, 1), kRecordLocked);
  EXPECT_EQ(CreateFile(dir_.File("Other.cf"), TestSpec()), kFileLocked);
  ASSERT_EQ(p.Status("end"), 0);
  EXPECT_EQ(Equal("D").status, kSuccess);
  EXPECT_EQ(file_.Insert(&r, 1), kSuccess);

  // A run of next reads sees what other programs committed meanwhile.
  ASSERT_EQ(file_.Get(kGetFirst, 1).status, kSuccess);
  ASSERT_EQ(RecordName(file_.Get(kGetNext, 1).record), "B");
  ASSERT_EQ(p.Status("insert BB BB"), 0);
  ASSERT_EQ(p.Status("get 5 1 C"), 0);
  ASSERT_EQ(p.Status("delete"), 0);
  EXPECT_EQ(RecordName(file_.Get(kGetNext, 1).record), "BB");
  EXPECT_EQ(RecordName(file_.Get(kGetNext, 1).record), "D");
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

}  // namespace
}  // namespace cvengine::testing
