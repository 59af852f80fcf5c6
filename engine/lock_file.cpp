#include "lock_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvengine {

namespace {

constexpr size_t kStampBytes = LockFile::kMappedBytes;

struct flock ByteLock(short type, uint64_t offset) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  return fl;
}

}  // namespace

std::unique_ptr<LockFile> LockFile::Open(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 ||
      (st.st_size < static_cast<off_t>(kStampBytes) && ftruncate(fd, kStampBytes) != 0)) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, kStampBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<LockFile>(new LockFile(fd, static_cast<uint64_t*>(map)));
}

LockFile::~LockFile() {
  if (stamps_ != nullptr) munmap(stamps_, kStampBytes);
  if (fd_ >= 0) close(fd_);  // releases every lock of this process's open
}

bool LockFile::TryLock(uint64_t offset, bool exclusive) {
  struct flock fl = ByteLock(exclusive ? F_WRLCK : F_RDLCK, offset);
  while (fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void LockFile::Unlock(uint64_t offset) {
  struct flock fl = ByteLock(F_UNLCK, offset);
  while (fcntl(fd_, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

LockFile::Holder LockFile::OtherHolder(uint64_t offset, bool exclusive) {
  struct flock fl = ByteLock(exclusive ? F_WRLCK : F_RDLCK, offset);
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return Holder::kNone;
  return fl.l_type == F_WRLCK ? Holder::kExclusive : Holder::kShared;
}

void LockFile::RaiseNumber(int64_t file_id, uint64_t floor) {
  std::atomic_ref<uint64_t> counter(Counter(file_id));
  uint64_t now = counter.load(std::memory_order_acquire);
  while (now < floor && !counter.compare_exchange_weak(now, floor, std::memory_order_acq_rel)) {
  }
}

uint64_t LockFile::TakeNumber(int64_t file_id, uint64_t floor) {
  RaiseNumber(file_id, floor);
  return std::atomic_ref<uint64_t>(Counter(file_id)).fetch_add(1, std::memory_order_acq_rel);
}

void LockFile::AbandonAfterFork() {
  // Closing this process's copy of the descriptor leaves the parent's
  // locks in place; unlocking through it would release them.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace cvengine
