// Record locks, unlock, and transactions.
#include <algorithm>
#include "cvengine/engine_api.h"
#include "engine.h"

namespace cvengine {

int16_t Engine::HoldWaiting(const RecordLockKey& key, bool wait, bool* taken) {
  // A waiting lock waits until the other client lets go, however long; the
  // only way out is a wait that would never end (78).
  if (wait) return locks_.HoldWaiting(key, taken);
  return locks_.Hold(key, taken) ? int16_t{kSuccess} : int16_t{kRecordLocked};
}

int16_t Engine::TakeReadLock(Handle& h, LockRequest lock, uint32_t pos, bool* taken) {
  *taken = false;
  RecordLockKey key{h.file->store, h.file->id, pos};
  switch (lock.kind) {
    case LockKind::kNone:
      return kSuccess;
    case LockKind::kSingle:
      // A lock this handle already has counts as success and leaves *taken false, so the read's
      // undo step does not drop it.
      if (h.single_lock == pos) return kSuccess;
      return HoldWaiting(key, lock.wait, taken);
    case LockKind::kMultiple:
      if (h.multiple_locks.count(pos) != 0) return kSuccess;
      // multiple_locks_ counts multiple locks over every handle, so lock_limit caps the engine as
      // a whole, and the limit is checked before anything is taken.
      if (multiple_locks_ >= settings_.lock_limit) return kTooManyLocks;
      return HoldWaiting(key, lock.wait, taken);
  }
  return kSuccess;
}

void Engine::UndoReadLock(Handle& h, LockRequest lock, uint32_t pos) {
  // These tests match TakeReadLock's early returns, so a lock the handle held before the read is
  // kept. Once AcceptReadLock has put the position in the handle, this does nothing.
  if (lock.kind == LockKind::kSingle && h.single_lock == pos) return;
  if (lock.kind == LockKind::kMultiple && h.multiple_locks.count(pos) != 0) return;
  if (lock.kind != LockKind::kNone) locks_.Drop(RecordLockKey{h.file->store, h.file->id, pos});
}

void Engine::AcceptReadLock(Handle& h, LockRequest lock, uint32_t pos) {
  // A single lock moves: with single_lock 7 and a read of 9, the lock on 7 is dropped and
  // single_lock becomes 9. A multiple lock is counted only when its position is new to the handle.
  if (lock.kind == LockKind::kSingle && h.single_lock != pos) {
    if (h.single_lock != 0) locks_.Drop(RecordLockKey{h.file->store, h.file->id, h.single_lock});
    h.single_lock = pos;
  } else if (lock.kind == LockKind::kMultiple && h.multiple_locks.insert(pos).second) {
    ++multiple_locks_;
  }
}

int16_t Engine::LockForWrite(Handle& h, uint32_t pos, bool* release_after) {
  *release_after = false;
  RecordLockKey key{h.file->store, h.file->id, pos};
  if (txn_.active) {
    // Inside a transaction the lock joins txn_.held and record_holds and lasts until
    // EndTransaction drops it. Outside one, a lock this client already holds is used as it stands,
    // and a newly taken lock sets *release_after so the caller drops it after the write.
    if (txn_.held.count(key) != 0) return kSuccess;
    if (!locks_.Hold(key)) return kRecordLocked;
    txn_.held.insert(key);
    txn_.record_holds.push_back(key);
    return kSuccess;
  }
  if (locks_.Held(key)) return kSuccess;
  if (!locks_.Hold(key)) return kRecordLocked;
  *release_after = true;
  return kSuccess;
}

void Engine::ReleaseHandleLocks(Handle& h) {
  std::vector<RecordLockKey> keys;
  TakeHandleLocks(h, &keys);
  locks_.DropAll(keys);
}

void Engine::TakeHandleLocks(Handle& h, std::vector<RecordLockKey>* keys) {
  Store* store = h.file->store;
  FileId id = h.file->id;
  if (h.single_lock != 0) keys->push_back(RecordLockKey{store, id, h.single_lock});
  h.single_lock = 0;
  for (uint32_t pos : h.multiple_locks) keys->push_back(RecordLockKey{store, id, pos});
  // The handle's locks move into keys and are cleared from it, with the engine-wide count lowered,
  // so the caller can drop them all in one DropAll.
  multiple_locks_ -= h.multiple_locks.size();
  h.multiple_locks.clear();
}

int16_t Engine::Unlock(const Args& a) {
  Handle* h = FindHandle(a.pos_block);
  if (h == nullptr) return kFileNotOpen;
  RecordLockKey key{h->file->store, h->file->id, 0};
  if (a.key_num == -1) {
    if (a.data == nullptr || a.DataLength() < 4) return kRecordLengthError;
    // The position arrives as four little-endian bytes: 0x10 0x27 0x00 0x00 gives 10000. An
    // unknown position is not an error.
    key.pos = static_cast<uint32_t>(a.data[0]) | static_cast<uint32_t>(a.data[1]) << 8 |
              static_cast<uint32_t>(a.data[2]) << 16 | static_cast<uint32_t>(a.data[3]) << 24;
    if (h->multiple_locks.erase(key.pos) != 0) {
      --multiple_locks_;
      locks_.Drop(key);
    } else if (h->single_lock == key.pos && key.pos != 0) {
      locks_.Drop(key);
      h->single_lock = 0;
    }
    return kSuccess;
  }
  if (a.key_num == -2) {
    std::vector<RecordLockKey> keys;
    keys.reserve(h->multiple_locks.size());
    for (uint32_t pos : h->multiple_locks) keys.push_back(RecordLockKey{key.store, key.file, pos});
    multiple_locks_ -= h->multiple_locks.size();
    h->multiple_locks.clear();
    locks_.DropAll(keys);
    return kSuccess;
  }
  if (a.key_num >= 0) {
    if (h->single_lock != 0) {
      key.pos = h->single_lock;
      locks_.Drop(key);
      h->single_lock = 0;
    }
    return kSuccess;
  }
  return kInvalidKeyNumber;
}

int16_t Engine::Begin(uint16_t op) {
  if (txn_.active) return kTransactionActive;
  txn_ = Transaction();
  txn_.active = true;
  // Only the concurrent multi-lock variant of the begin operation sets lock_every_read; assigning
  // a fresh Transaction clears whatever the last one left.
  txn_.lock_every_read = op == int{kBeginTransaction} + kConcurrentMultiLock;
  return kSuccess;
}

int16_t Engine::End() {
  if (!txn_.active) return kNoTransaction;
  int16_t status = kSuccess;
  EndTransaction(true, &status);
  return status;
}

int16_t Engine::Abort() {
  if (!txn_.active) return kNoTransaction;
  int16_t status = kSuccess;
  EndTransaction(false, &status);
  return status;
}

void Engine::EndTransaction(bool commit, int16_t* status) {
  // A status already failed skips the commit. A failed commit was rolled back by CommitChanges,
  // and every file's pending changes are cleared in either case.
  if (commit && *status == kSuccess) *status = CommitChanges();
  // Whatever the outcome, the changes are now in the store or undone.
  for (auto it = open_files_.begin(); it != open_files_.end();) {
    OpenFile& of = *it->second;
    if (of.file->HasChanges()) of.file->Clear();
    // A file closed during the transaction stays listed until now; its file lock is released and
    // its entry goes here.
    if (of.normal_opens + of.exclusive_opens == 0) {
      // Closed while the transaction had changes to it.
      of.store->locks().SetFileLock(of.id, LockSpace::FileLock::kNone);
      it = open_files_.erase(it);
    } else {
      ++it;
    }
  }
  // Every record lock the transaction ends goes at once.
  std::vector<RecordLockKey> keys = std::move(txn_.record_holds);
  for (auto& h : handles_) {
    if (h->file != nullptr) TakeHandleLocks(*h, &keys);
  }
  locks_.DropAll(keys);
  if (txn_.store != nullptr) {
    LockSpace& space = txn_.store->locks();
    for (const auto& [id, value] : txn_.values) space.ReleaseValue(id, value);
    for (FileId id : txn_.all_values) space.ReleaseAllValues(id);
  }
  txn_ = Transaction();
}

int16_t Engine::CommitChanges() {
  Store* store = txn_.store;
  if (store == nullptr) return kSuccess;
  bool any = false;
  // Only files of the store this transaction joined are looked at; with no changes there, no write
  // transaction is begun at all.
  for (auto& [key, of] : open_files_) any = any || (of->store == store && of->file->HasChanges());
  if (!any) return kSuccess;
  // The store is written only now, for as long as the changes take: other
  // programs' writes wait for this commit alone.
  if (int16_t st = store->BeginWrite(); st != kSuccess) return st;
  int16_t st = kSuccess;
  for (auto& [key, of] : open_files_) {
    if (of->store != store || !of->file->HasChanges()) continue;
    // One failing Apply rolls back the whole write, so no file's changes are stored in part.
    if (st = of->file->Apply(); st != kSuccess) break;
  }
  if (st == kSuccess) st = store->Commit();
  if (st != kSuccess) store->Rollback();
  return st;
}

int16_t Engine::JoinTransaction(Store* store) {
  // The first store a transaction touches becomes its store; any other store gives
  // kOperationNotAllowed, so one transaction spans one store.
  if (txn_.store == nullptr) txn_.store = store;
  return txn_.store == store ? int16_t{kSuccess} : int16_t{kOperationNotAllowed};
}

namespace {

// How many unique key values of one file a transaction holds one by one
// before it holds them all at once.
constexpr size_t kValuesHeldOneByOne = 256;

uint64_t ValueHash(FileId file, int k, std::string_view value) {
  // FNV-1a over the file id's eight bytes (low byte first), the key number's low byte and the
  // value's bytes.
  uint64_t h = 14695981039346656037ull;
  auto mix = [&h](uint8_t byte) {
    h ^= byte;
    h *= 1099511628211ull;
  };
  for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(static_cast<uint64_t>(file) >> (8 * i)));
  mix(static_cast<uint8_t>(k));
  for (char c : value) mix(static_cast<uint8_t>(c));
  return h;
}

}  // namespace

int16_t Engine::HoldValue(OpenFile& of, int k, std::string_view value, ValueHolds* call) {
  LockSpace& space = of.store->locks();
  uint64_t hash = ValueHash(of.id, k, value);
  if (!txn_.active) {
    // Held while this write lasts. A value is counted and taken before the
    // other side's wholesale hold is looked at, and the other side does the
    // reverse, so that of two writers at least one sees the other.
    if (!space.HoldValue(of.id, hash)) return kRecordLocked;
    // Outside a transaction the hold lasts for this call only; it is recorded in call so
    // ReleaseValues can drop it, even when the check below then refuses.
    call->store = of.store;
    call->values.emplace_back(of.id, hash);
    if (space.AllValuesHeldByOther(of.id)) return kRecordLocked;
    return kSuccess;
  }
  size_t& count = txn_.value_counts[of.id];
  // Holding all of the file's values, a value is free unless another
  // client holds it alone; the count of such holds spares most looks.
  auto held_alone_by_other = [&] { return space.OthersHoldValues(of.id, count) && space.ValueHeldByOther(hash); };
  if (std::find(txn_.all_values.begin(), txn_.all_values.end(), of.id) != txn_.all_values.end())
    return held_alone_by_other() ? int16_t{kRecordLocked} : int16_t{kSuccess};
  // A value this transaction already holds counts as held without asking the lock space again.
  if (txn_.values.count({of.id, hash}) != 0) return kSuccess;
  // With 256 values already held one by one, the next new value switches to holding all of the
  // file's values; count stops rising, and the single holds stay until EndTransaction releases
  // them.
  if (count >= kValuesHeldOneByOne) {
    if (!space.HoldAllValues(of.id)) return kRecordLocked;
    txn_.all_values.push_back(of.id);
    return held_alone_by_other() ? int16_t{kRecordLocked} : int16_t{kSuccess};
  }
  if (!space.HoldValue(of.id, hash)) return kRecordLocked;
  txn_.values.insert({of.id, hash});
  ++count;
  if (space.AllValuesHeldByOther(of.id)) return kRecordLocked;
  return kSuccess;
}

bool Engine::ValuesHeldAlone(OpenFile& of) {
  if (std::find(txn_.all_values.begin(), txn_.all_values.end(), of.id) == txn_.all_values.end()) return false;
  auto it = txn_.value_counts.find(of.id);
  // True only when this transaction holds all of the file's values and the lock space reports no
  // holds beyond the transaction's own count.
  return !of.store->locks().OthersHoldValues(of.id, it == txn_.value_counts.end() ? 0 : it->second);
}

void Engine::ReleaseValues(ValueHolds* call) {
  for (const auto& [id, value] : call->values) call->store->locks().ReleaseValue(id, value);
  call->values.clear();
}

int16_t Engine::BeginWrite(Store* store) { return store->BeginWrite(); }

int16_t Engine::FinishWrite(Store* store, int16_t status) {
  if (status == kSuccess) {
    status = store->Commit();
    if (status == kSuccess) return kSuccess;
  }
  // A failed status, whether passed in or returned by Commit, rolls the write back and is
  // returned.
  store->Rollback();
  return status;
}

}  // namespace cvengine
