// The lock file beside a store ("corvanta.store-locks"): cross-process
// record and file locks, and change stamps.
//
// Locks are Linux open-file-description locks on byte ranges of the file.
// They belong to this process's open of the file, so they vanish when the
// process ends, however it ends, and they are never confused with SQLite's
// own locks (which live on the store files). The descriptor is close-on-exec.
//
// Byte ranges (DO NOT CHANGE: every program sharing a directory must agree):
//   [0, 32 KiB)                      change stamps, mapped shared
//   [32 KiB, 64 KiB)                 number counters, mapped shared
//   [64 KiB, 128 KiB)                reserved for the commit queue, mapped shared
//   kFileLockBase + file id          one byte per record file: a read lock
//                                    for each client that has the file open,
//                                    a write lock for an exclusive hold
//   kRecordLockBase + (file id << 32) + position
//                                    one byte per record lock
//
// Change stamps are 64-bit counters that writers increase before and after
// each commit: slot 0 any change of the catalogue, slot 1 any commit, slot
// 2 + (file id mod 4094) a change of that file. A reader that noted a slot
// before it began reading knows its view is current while the slot keeps
// that value.
//
// Number counters hand out record positions and duplicate sequences: slot
// (file id mod 4096) of the counter area holds the next number of every file
// whose id falls on it. A number is taken by one atomic add, so it is never
// given to two clients, and numbers taken later are larger. Files sharing a
// slot share its numbers, which keeps each file's numbers unique. The
// store's catalogue keeps each file's next number too: a counter is raised
// to it before its first use, which serves a lock file made afresh.
#ifndef CVENGINE_LOCK_FILE_H
#define CVENGINE_LOCK_FILE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace cvengine {

class LockFile {
 public:
  static constexpr size_t kStampSlots = 4096;
  static constexpr size_t kCounterSlots = 4096;
  static constexpr size_t kCounterOffset = 32 * 1024;
  static constexpr size_t kQueueOffset = 64 * 1024;
  static constexpr size_t kMappedBytes = 128 * 1024;
  static constexpr size_t kCatalogueSlot = 0;
  static constexpr size_t kAnyCommitSlot = 1;
  static constexpr uint64_t kFileLockBase = uint64_t{1} << 32;
  static constexpr uint64_t kRecordLockBase = uint64_t{1} << 40;
  static constexpr int64_t kMaxFileId = (int64_t{1} << 22) - 1;

  enum class Holder { kNone, kShared, kExclusive };

  // Opens (creating) the lock file at `path`. Null with *error set on failure.
  static std::unique_ptr<LockFile> Open(const std::string& path, std::string* error);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes (converts) this process's lock on one byte without waiting.
  // False when another process holds a conflicting lock.
  bool TryLock(uint64_t offset, bool exclusive);
  void Unlock(uint64_t offset);
  // The strongest lock other processes hold on the byte, as seen now.
  Holder OtherHolder(uint64_t offset, bool exclusive);

  static size_t FileSlot(int64_t file_id) { return 2 + static_cast<size_t>(file_id) % (kStampSlots - 2); }
  uint64_t Stamp(size_t slot) const {
    return std::atomic_ref<uint64_t>(stamps_[slot]).load(std::memory_order_acquire);
  }
  void Bump(size_t slot) { std::atomic_ref<uint64_t>(stamps_[slot]).fetch_add(1, std::memory_order_acq_rel); }

  // A number of file `file_id` no client was given before, at least `floor`.
  uint64_t TakeNumber(int64_t file_id, uint64_t floor);
  // Raises the file's counter to at least `floor` without taking a number.
  void RaiseNumber(int64_t file_id, uint64_t floor);

  // After fork, in the child: closes the descriptor without unlocking.
  void AbandonAfterFork();

 private:
  LockFile(int fd, uint64_t* stamps) : fd_(fd), stamps_(stamps) {}
  uint64_t& Counter(int64_t file_id) {
    return stamps_[kCounterOffset / sizeof(uint64_t) + static_cast<size_t>(file_id) % kCounterSlots];
  }
  int fd_;
  uint64_t* stamps_;
};

}  // namespace cvengine

#endif  // CVENGINE_LOCK_FILE_H
