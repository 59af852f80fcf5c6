// Locks held by another program: a second real process, driven through
// `cvrec exec`, locks records and files while this one reads and writes.
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/message_service.h"
#include "record_test_support.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::MsgAnswer;
using platform::MsgButtons;
using platform::MsgKind;

// The question shown for a record lock once the retry window has passed.
constexpr char kRecordLockQuestion[] = "A record lock was encountered.  Retry?";

// Returns the text of the cv::Abort raised by `action`, or "" when none is raised; other
// exceptions pass through.
std::string AbortText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Abort& e) {
    return e.message();
  }
  return std::string();
}

// Answers each box with `answer` after running `before` (the other process
// releasing its lock, say).
class ActingMessages : public platform::MessageService {
 public:
  // Installs itself as the message service for its lifetime and puts the previous service back
  // when destroyed, so the object's scope bounds its effect.
  ActingMessages(std::function<void()> before, MsgAnswer answer)
      : before_(std::move(before)), answer_(answer), previous_(platform::SetMessages(this)) {}
  ~ActingMessages() override { platform::SetMessages(previous_); }
  MsgAnswer Show(MsgKind kind, std::string_view text, MsgButtons buttons) override {
    // The last member of each recorded box is left empty.
    boxes.push_back({kind, buttons, std::string(text), {}});
    if (before_) before_();
    return answer_;
  }
  std::vector<platform::RecordingMessages::Box> boxes;

 private:
  std::function<void()> before_;
  MsgAnswer answer_;
  platform::MessageService* previous_;
};

class RecordLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordSettings() = RecordFileSettings{};
    // A 30 ms retry window keeps each lock wait short before the question is asked.
    RecordSettings().LockRetryMs = 30;
    path_ = dir_.File("Locks.cf");
    test::CreateTestFile(path_);
    OpenRecordFile(1, path_);
    InsertRecord(1, test::TestRecordText("ALPHA", "G1"));
    InsertRecord(1, test::TestRecordText("BRAVO", "G1"));
    SetKeyNumber(1, 1);
    // The other process opens the same file under its own number 1, so both programs see the two
    // records.
    ASSERT_THAT(other_.Send("open 1 " + path_), StartsWith("status=0"));
  }
  void TearDown() override {
    StopRecordEngine();
    RecordSettings() = RecordFileSettings{};
  }

  // The other process takes a single-record lock on ALPHA.
  void OtherLocksAlpha() {
    // The other process reads ALPHA on key 1 with a single-record lock and must report status 0.
    ASSERT_THAT(other_.Send("getequal 1 key=1 lock=single \"ALPHA     \""),
                StartsWith("status=0"));
  }

  test::TempDir dir_;
  std::string path_;
  test::CvrecProcess other_;
  // Sized to the 80-byte records of the test file.
  TDynCharArr buffer_ = TDynCharArr(80, ' ');
};

// Each locking read of a record the other process holds: the retry window,
// then the question; No raises the refusal.
TEST_F(RecordLocksTest, DecliningTheRetryRaises) {
  OtherLocksAlpha();
  const std::vector<std::pair<const char*, std::function<void()>>> reads = {
      {"ReadFirst", [&] { bool e; ReadFirst(1, buffer_, e, kSingleLock); }},
      {"ReadEqualLocked", [&] { ReadEqualLocked(1, "ALPHA     ", buffer_, kSingleLock); }},
      {"ReadEqualLocked multiple", [&] { ReadEqualLocked(1, "ALPHA     ", buffer_, kMultipleLock); }},
      {"UpdateRecord", [&] {
         bool e;
         ReadFirst(1, buffer_, e);  // ALPHA, without a lock
         UpdateRecord(1, test::TestRecordText("ALPHA", "G2"), buffer_);
       }},
      {"DeleteRecord", [&] {
         bool e;
         ReadFirst(1, buffer_, e);
         // Update and delete need the lock even after an unlocked read, so they also run into the
         // other process's lock.
         DeleteRecord(1);
       }},
  };
  for (const auto& [name, read] : reads) {
    // A fresh recorder for each case, so each case is checked for exactly one box.
    platform::RecordingMessages messages;
    messages.QueueAnswer(MsgAnswer::No);
    EXPECT_EQ(AbortText(read), "A record lock was encountered.") << name;
    ASSERT_EQ(messages.boxes().size(), 1u) << name;
    EXPECT_EQ(messages.boxes()[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(messages.boxes()[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(messages.boxes()[0].text, kRecordLockQuestion);
  }
  // No refused update or delete changed the file.
  EXPECT_EQ(GetRecordCount(1), 2);
}

TEST_F(RecordLocksTest, YesAfterTheOtherReleasesReads) {
  OtherLocksAlpha();
  // The box callback makes the other process release ALPHA before Yes is returned, so the retry
  // then succeeds.
  ActingMessages messages([&] { EXPECT_EQ(other_.Send("unlock 1 0"), "status=0"); },
                          MsgAnswer::Yes);
  bool at_end = true;
  ReadFirst(1, buffer_, at_end, kSingleLock);
  EXPECT_FALSE(at_end);
  EXPECT_EQ(buffer_.substr(4, 10), "ALPHA     ");
  ASSERT_EQ(messages.boxes.size(), 1u);
  EXPECT_EQ(messages.boxes[0].text, kRecordLockQuestion);
  // Now this process holds the lock.
  EXPECT_THAT(other_.Send("getequal 1 key=1 lock=single \"ALPHA     \""),
              StartsWith("status=84"));
}

TEST_F(RecordLocksTest, YesAfterTheOtherReleasesUpdates) {
  OtherLocksAlpha();
  bool at_end = false;
  ReadFirst(1, buffer_, at_end);  // no lock needed to read
  ActingMessages messages([&] { EXPECT_EQ(other_.Send("unlock 1 0"), "status=0"); },
                          MsgAnswer::Yes);
  EXPECT_TRUE(UpdateRecord(1, test::TestRecordText("ALPHA", "G7"), buffer_));
  EXPECT_EQ(messages.boxes.size(), 1u);
  // The other process reads the new group, so the update reached the file.
  EXPECT_THAT(other_.Send("getequal 1 key=1 \"ALPHA     \""), HasSubstr("ALPHA     G7"));
}

TEST_F(RecordLocksTest, WithoutPromptingRetriesUntilReleased) {
  // With prompting off, the layer keeps retrying without showing any box.
  RecordSettings().PromptOnLock = false;
  OtherLocksAlpha();
  // Post sends without waiting, so the other process sleeps and then releases ALPHA while this
  // process is still retrying.
  other_.Post("sleep 200");
  other_.Post("unlock 1 0");
  platform::RecordingMessages messages;
  EXPECT_TRUE(ReadEqualLocked(1, "ALPHA     ", buffer_, kSingleLock));
  EXPECT_TRUE(messages.boxes().empty());
  // Collects a reply to the posted commands afterwards, which must report success.
  EXPECT_EQ(other_.ReadLine(), "status=0");
}

TEST_F(RecordLocksTest, DecliningWithoutAbortReportsNothingDone) {
  // Declining a retry now makes the call return false instead of aborting.
  RecordSettings().AbortOnLockRefusal = false;
  OtherLocksAlpha();
  platform::RecordingMessages messages;
  messages.QueueAnswer(MsgAnswer::No);
  messages.QueueAnswer(MsgAnswer::No);
  EXPECT_FALSE(ReadEqualLocked(1, "ALPHA     ", buffer_, kSingleLock));
  bool at_end = false;
  ReadFirst(1, buffer_, at_end);
  EXPECT_FALSE(UpdateRecord(1, test::TestRecordText("ALPHA", "G2"), buffer_));
  EXPECT_EQ(messages.boxes().size(), 2u);
  // The record still has group G1, so the refused update left it untouched.
  EXPECT_THAT(other_.Send("getequal 1 key=1 \"ALPHA     \""), HasSubstr("ALPHA     G1"));
}

TEST_F(RecordLocksTest, UnlockRecordReleasesThisProgramsLocks) {
  for (int lock : {kSingleLock, kMultipleLock}) {
    ASSERT_TRUE(ReadEqualLocked(1, "ALPHA     ", buffer_, lock));
    EXPECT_THAT(other_.Send("getequal 1 key=1 lock=single \"ALPHA     \""),
                StartsWith("status=84"))
        << lock;
    UnlockRecord(1);
    // Unlocking keeps the selected key.
    EXPECT_EQ(GetKeyNumber(1), 1);
    EXPECT_THAT(other_.Send("getequal 1 key=1 lock=single \"ALPHA     \""),
                StartsWith("status=0"))
        << lock;
    // The other process drops the lock it just took, so ALPHA is free for the next lock kind.
    EXPECT_EQ(other_.Send("unlock 1 0"), "status=0");
  }
}

TEST_F(RecordLocksTest, MultipleLockTransactionHoldsReadsUntilCommit) {
  BeginMultiLockTransaction(true);
  bool at_end = false;
  ReadFirst(1, buffer_, at_end);  // the transaction locks what it reads
  EXPECT_THAT(other_.Send("getequal 1 key=1 lock=single \"ALPHA     \""),
              StartsWith("status=84"));
  // Commit releases the locks the transaction took.
  CommitTransaction();
  EXPECT_THAT(other_.Send("getequal 1 key=1 lock=single \"ALPHA     \""),
              StartsWith("status=0"));
}

TEST_F(RecordLocksTest, FileHeldExclusivelyByTheOther) {
  CloseRecordFile(1);
  ASSERT_EQ(other_.Send("close 1"), "status=0");
  // The other process reopens the file with mode -4 to hold it exclusively; its reply gives the
  // record length and the key count.
  ASSERT_EQ(other_.Send("open 2 " + path_ + " mode=-4"), "status=0 reclen=80 keys=3");

  platform::RecordingMessages messages;
  messages.QueueAnswer(MsgAnswer::No);
  const std::string name = path_ + ";FE";
  std::string text = AbortText([&] { OpenRecordFile(1, name); });
  EXPECT_THAT(text, StartsWith("The file " + name + " could not be opened.\r\rBtrieve status 8"));
  ASSERT_EQ(messages.boxes().size(), 1u);
  // A file lock gets its own question, which names the file together with its code.
  EXPECT_EQ(messages.boxes()[0].text,
            "File:  " + name + "\r\rA file lock was encountered.  Retry?");
  // Declining leaves number 1 free.
  EXPECT_FALSE(IsFileOpen(1));

  // The other process closes the file before Yes is returned, so the retried open succeeds after
  // one box.
  ActingMessages release([&] { EXPECT_EQ(other_.Send("close 2"), "status=0"); }, MsgAnswer::Yes);
  OpenRecordFile(1, name);
  EXPECT_TRUE(IsFileOpen(1));
  EXPECT_EQ(release.boxes.size(), 1u);
}

}  // namespace
}  // namespace cv
