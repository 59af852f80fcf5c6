// The process's locks on a lock file reached by two spellings of one
// directory: one open of the file, shared.
#include "lock_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace cvengine {
namespace {

constexpr uint64_t kByte = LockFile::kRecordLockBase + 7;

// Whether another process sees the byte locked.
bool LockedForOthers(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    std::string error;
    auto other = LockFile::Open(path, &error);
    _exit(other && other->OtherHolder(kByte, true) == LockFile::Holder::kExclusive ? 0 : 1);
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

}  // namespace
}  // namespace cvengine
