// The process's locks on a lock file reached by two spellings of one
// directory: one open of the file, shared.
#include "lock_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace cvengine {
namespace {

constexpr uint64_t kByte = LockFile::kRecordLockBase + 7;

// Whether another process sees the byte locked.
bool LockedForOthers(const std::string& path, uint64_t byte = kByte) {
  pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto other = LockFile::Open(path, &error);
    _exit(other && other->OtherHolder(byte, true) == LockFile::Holder::kExclusive ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LockFileTest, TwoSpellingsOfOneDirectoryShareTheProcesssOpenAndLocks) {
  testing::TempDir dir;
  const std::string link = dir.File("again");
  std::filesystem::create_directory(dir.File("data"));
  std::filesystem::create_directory_symlink(dir.File("data"), link);
  const std::string path = dir.File("data") + "/corvanta.store-locks";
  std::string error;
  auto a = LockFile::Open(path, &error);
  auto b = LockFile::Open(link + "/corvanta.store-locks", &error);
  ASSERT_TRUE(a && b) << error;

  ASSERT_TRUE(a->TryLock(kByte, true));
  EXPECT_TRUE(b->TryLock(kByte, true)) << "the process's own locks never conflict";
  a->Unlock(kByte);
  EXPECT_TRUE(LockedForOthers(path)) << "held while one store still holds it";
  b->Unlock(kByte);
  EXPECT_FALSE(LockedForOthers(path));

  ASSERT_TRUE(a->TryLock(kByte, true));
  b.reset();
  EXPECT_TRUE(LockedForOthers(path)) << "closing one store keeps the other's locks";
  a.reset();
  EXPECT_FALSE(LockedForOthers(path));
}

TEST(LockFileTest, LettingGoOfManyRecordsAtOnceKeepsTheLocksStillHeld) {
  testing::TempDir dir;
  const std::string path = dir.File("corvanta.store-locks");
  std::string error;
  auto a = LockFile::Open(path, &error);
  auto b = LockFile::Open(path, &error);
  ASSERT_TRUE(a && b) << error;
  // One file's record region, and the next file's.
  const uint64_t region = LockFile::kRecordLockBase + (uint64_t{5} << 32);
  const uint64_t next_region = LockFile::kRecordLockBase + (uint64_t{6} << 32);
  std::vector<uint64_t> mine;
  for (uint64_t pos : {1, 2, 3, 9, 40, 41}) {
    ASSERT_TRUE(a->TryLock(region + pos, true));
    mine.push_back(region + pos);
  }
  ASSERT_TRUE(a->TryLock(region + 20, true));   // kept by a
  ASSERT_TRUE(b->TryLock(region + 40, true));   // also held by another store of the process
  ASSERT_TRUE(a->TryLock(next_region + 1, true));
  a->UnlockRecords(mine);
  for (uint64_t pos : {1, 2, 3, 9, 41}) EXPECT_FALSE(LockedForOthers(path, region + pos)) << pos;
  EXPECT_TRUE(LockedForOthers(path, region + 20));
  EXPECT_TRUE(LockedForOthers(path, region + 40));
  EXPECT_TRUE(LockedForOthers(path, next_region + 1));

  // With nothing else of the region held, the whole region goes in one.
  a->UnlockRecords({region + 20});
  b->UnlockRecords({region + 40});
  for (uint64_t pos : {1, 2}) ASSERT_TRUE(a->TryLock(region + pos, true));
  a->UnlockRecords({region + 1, region + 2});
  EXPECT_FALSE(LockedForOthers(path, region + 1));
  EXPECT_FALSE(LockedForOthers(path, region + 2));
  EXPECT_TRUE(LockedForOthers(path, next_region + 1));
  // The bookkeeping agrees: the bytes can be taken and let go of again.
  ASSERT_TRUE(a->TryLock(region + 2, true));
  EXPECT_TRUE(LockedForOthers(path, region + 2));
  a->Unlock(region + 2);
  EXPECT_FALSE(LockedForOthers(path, region + 2));
}

}  // namespace
}  // namespace cvengine
