// Record locks, unlock, and transactions.
#include "cvengine/engine_api.h"
#include "engine.h"

namespace cvengine {

namespace {

bool IsStorageFailure(int16_t status) {
  return status == kIoError || status == kDiskFull || status == kStoreUnreadable;
}

}  // namespace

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
      if (h.single_lock == pos) return kSuccess;
      return HoldWaiting(key, lock.wait, taken);
    case LockKind::kMultiple:
      if (h.multiple_locks.count(pos) != 0) return kSuccess;
      if (multiple_locks_ >= settings_.lock_limit) return kTooManyLocks;
      return HoldWaiting(key, lock.wait, taken);
  }
  return kSuccess;
}

void Engine::UndoReadLock(Handle& h, LockRequest lock, uint32_t pos) {
  if (lock.kind == LockKind::kSingle && h.single_lock == pos) return;
  if (lock.kind == LockKind::kMultiple && h.multiple_locks.count(pos) != 0) return;
  if (lock.kind != LockKind::kNone) locks_.Drop(RecordLockKey{h.file->store, h.file->id, pos});
}

void Engine::AcceptReadLock(Handle& h, LockRequest lock, uint32_t pos) {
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
  Store* store = h.file->store;
  FileId id = h.file->id;
  if (h.single_lock != 0) locks_.Drop(RecordLockKey{store, id, h.single_lock});
  h.single_lock = 0;
  for (uint32_t pos : h.multiple_locks) locks_.Drop(RecordLockKey{store, id, pos});
  multiple_locks_ -= h.multiple_locks.size();
  h.multiple_locks.clear();
}

int16_t Engine::Unlock(const Args& a) {
  Handle* h = FindHandle(a.pos_block);
  if (h == nullptr) return kFileNotOpen;
  RecordLockKey key{h->file->store, h->file->id, 0};
  if (a.key_num == -1) {
    if (a.data == nullptr || a.DataLength() < 4) return kRecordLengthError;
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
    for (uint32_t pos : h->multiple_locks) locks_.Drop(RecordLockKey{key.store, key.file, pos});
    multiple_locks_ -= h->multiple_locks.size();
    h->multiple_locks.clear();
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
  for (Store* store : txn_.stores) {
    if (commit && *status == kSuccess) {
      if (int16_t st = store->Commit(); st != kSuccess) {
        *status = st;
        store->Rollback();
      }
    } else {
      store->Rollback();
    }
  }
  for (const RecordLockKey& key : txn_.record_holds) locks_.Drop(key);
  for (const auto& [store, id] : txn_.file_holds) store->locks().SetFileLock(id, LockSpace::FileLock::kNone);
  for (auto& h : handles_) {
    if (h->file != nullptr) ReleaseHandleLocks(*h);
  }
  txn_ = Transaction();
}

int16_t Engine::BeginWrite(Store* store, bool* own) {
  *own = false;
  if (store->InWrite()) return kSuccess;
  if (int16_t st = store->BeginWrite(); st != kSuccess) return st;
  if (txn_.active) {
    txn_.stores.push_back(store);
  } else {
    *own = true;
  }
  return kSuccess;
}

int16_t Engine::FinishWrite(Store* store, bool own, int16_t status) {
  if (own) {
    if (status == kSuccess) {
      status = store->Commit();
      if (status == kSuccess) return kSuccess;
    }
    store->Rollback();
    return status;
  }
  if (IsStorageFailure(status) && txn_.active) {
    int16_t ignored = kSuccess;
    EndTransaction(false, &ignored);
  }
  return status;
}

}  // namespace cvengine
