// The lock file beside a store ("corvanta.store-locks"): cross-process
// record and file locks, change stamps, number counters and the writers'
// queue.
//
// Locks are POSIX byte-range locks of the process on the file. They vanish
// when the process ends, however it ends, and they are never confused with
// SQLite's own locks (which live on the store files). A process waiting for
// a lock is known to the kernel, which refuses a wait that would close a
// cycle of processes waiting for each other.
//
// Such locks belong to the process, not to one descriptor, and closing ANY
// descriptor of the file lets go of all of them. So the process opens each
// lock file once: every store of the process whose lock file is the same
// file (the same device and inode, however the directory was spelled)
// shares that one open, and the process's lock on a byte is the strongest
// any of them asks for. The process's own locks never conflict with each
// other. A child made by fork holds none of its parent's locks; closing its
// copy of the descriptor leaves the parent's locks alone. The descriptor is
// close-on-exec.
//
// Byte ranges (DO NOT CHANGE: every program sharing a directory must agree):
//   [0, 32 KiB)                      change stamps, mapped shared
//   [32 KiB, 64 KiB)                 number counters, mapped shared
//   [64 KiB, 128 KiB)                the writers' queue, mapped shared
//   kTurnLockBase                    the queue's gate (held a moment while a
//                                    ticket is handed out or judged)
//   kTurnLockBase + 1 + (ticket mod kTurnSlots)
//                                    held by the ticket's owner while it
//                                    waits or writes
//   kFileLockBase + file id          one byte per record file: a read lock
//                                    for each client that has the file open,
//                                    a write lock for an exclusive hold
//   kRecordLockBase + (file id << 32) + position
//                                    one byte per record lock
//   kAllValuesLockBase + file id     a transaction holding all of a file's
//                                    unique key values
//   kValueLockBase + value hash      one byte per unique key value held by
//                                    an open transaction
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
//
// The writers' queue lets writers of a store take turns in the order they
// asked (SQLite's own wait for a busy store favours nobody). A writer takes
// the next ticket (32-bit word at kQueueOffset) and waits until the ticket
// being served (word at kQueueOffset + 64) reaches it; ending its write, it
// serves the next. A ticket whose owner gave up waiting is marked in its
// slot (64-bit words from kQueueOffset + 128: (1 << 32) | ticket); one whose
// owner died holds no lock byte any more. Either is skipped by the writers
// behind it. The queue is about fairness alone: SQLite still admits one
// writer at a time, and a writer never waits in the queue longer than it
// was told.
#ifndef CVENGINE_LOCK_FILE_H
#define CVENGINE_LOCK_FILE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cvengine {

// One store's use of its lock file. Not thread-safe: the engine serialises
// its calls.
class LockFile {
 public:
  static constexpr size_t kStampSlots = 4096;
  static constexpr size_t kCounterSlots = 4096;
  static constexpr size_t kCounterOffset = 32 * 1024;
  static constexpr size_t kQueueOffset = 64 * 1024;
  static constexpr size_t kMappedBytes = 128 * 1024;
  // How many unique key values the clients hold one by one, per file slot
  // (file id mod kValueHoldSlots).
  static constexpr size_t kValueHoldOffset = 112 * 1024;
  static constexpr size_t kValueHoldSlots = 2048;
  static constexpr size_t kCatalogueSlot = 0;
  static constexpr size_t kAnyCommitSlot = 1;
  static constexpr size_t kTurnSlots = 4096;
  static constexpr uint64_t kTurnLockBase = uint64_t{1} << 31;
  static constexpr uint64_t kFileLockBase = uint64_t{1} << 32;
  static constexpr uint64_t kRecordLockBase = uint64_t{1} << 40;
  // A file's unique key values held wholesale by one transaction.
  static constexpr uint64_t kAllValuesLockBase = kFileLockBase + (uint64_t{1} << 30);
  // One byte per unique key value an open transaction holds (a 61-bit hash).
  static constexpr uint64_t kValueLockBase = uint64_t{1} << 62;
  static constexpr int64_t kMaxFileId = (int64_t{1} << 22) - 1;

  enum class Holder { kNone, kShared, kExclusive };
  enum class Wait { kTaken, kDeadlock, kFailed };

  // Opens (creating) the lock file at `path`, sharing the process's open of
  // it with the other stores that use the same file. Null with *error set
  // on failure.
  static std::unique_ptr<LockFile> Open(const std::string& path, std::string* error);
  // Lets go of every lock this object holds (and of the process's open of
  // the file with the last object using it).
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Takes (converts) this object's lock on one byte without waiting.
  // False, keeping the previous lock, when another process holds a
  // conflicting lock.
  bool TryLock(uint64_t offset, bool exclusive);
  // Takes this object's exclusive lock on one byte, waiting as long as
  // another process holds the byte. kDeadlock, taking nothing, when the
  // wait would close a cycle of processes waiting for each other's locks.
  Wait WaitLock(uint64_t offset);
  void Unlock(uint64_t offset);
  // Lets go of this object's locks on `offsets` (each in a record region:
  // the bytes of one file's record locks, see RecordRegion). The bytes the
  // process no longer holds are let go of in as few calls as can be: the
  // whole region at once when the process holds nothing else in it.
  void UnlockRecords(const std::vector<uint64_t>& offsets);
  // The record region a byte belongs to: the record locks of one file
  // share the upper 32 bits of their offsets.
  static uint64_t RecordRegion(uint64_t offset) { return offset >> 32; }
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

  // Waits for this writer's turn in the writers' queue, at most `limit`.
  // True when the turn came; false when the limit passed first (the writer
  // then goes on without its turn) or the queue cannot be used.
  bool TakeTurn(std::chrono::milliseconds limit);
  // Ends the turn TakeTurn gave (if any): the next writer's turn begins.
  void EndTurn();

  // Counts unique key values held one by one: raised before a hold is
  // taken, lowered after it is let go. A client that ended while holding
  // leaves the count high, which only costs the others a look.
  void CountValueHolds(int64_t file_id, int64_t delta) {
    std::atomic_ref<uint64_t>(ValueHoldSlot(file_id)).fetch_add(static_cast<uint64_t>(delta), std::memory_order_seq_cst);
  }
  uint64_t ValueHolds(int64_t file_id) {
    return std::atomic_ref<uint64_t>(ValueHoldSlot(file_id)).load(std::memory_order_seq_cst);
  }

  // After fork, in the child: closes the descriptor without unlocking.
  void AbandonAfterFork();

 private:
  struct Shared;
  enum Mode : uint8_t { kNoLock, kRead, kWrite };

  explicit LockFile(std::shared_ptr<Shared> shared);
  uint64_t& ValueHoldSlot(int64_t file_id) {
    return stamps_[kValueHoldOffset / sizeof(uint64_t) + static_cast<size_t>(file_id) % kValueHoldSlots];
  }
  uint64_t& Counter(int64_t file_id) {
    return stamps_[kCounterOffset / sizeof(uint64_t) + static_cast<size_t>(file_id) % kCounterSlots];
  }
  // Sets this object's mode on a byte; false when the process's lock could
  // not be raised to it.
  bool SetMode(uint64_t offset, Mode mode, bool wait, int* error);
  // Notes a change of the process's lock on a byte (for the counts of
  // record bytes held per region).
  void NoteProcessMode(uint64_t offset, Mode before, Mode after);
  bool TicketOwnerGone(uint32_t ticket);
  static bool IsRecordByte(uint64_t offset);

  std::shared_ptr<Shared> shared_;
  uint64_t* stamps_;
  std::unordered_map<uint64_t, Mode> held_;  // this object's locks
  bool in_turn_ = false;
  uint32_t ticket_ = 0;
};

}  // namespace cvengine

#endif  // CVENGINE_LOCK_FILE_H
