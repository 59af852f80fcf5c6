#include "client_locks.h"

#include "cvengine/engine_api.h"

namespace cvengine {

bool ClientLocks::Hold(const RecordLockKey& key, bool* taken) {
  auto it = holds_.find(key);
  if (it != holds_.end()) {
    ++it->second;
    if (taken) *taken = false;
    return true;
  }
  if (!key.store->locks().LockRecord(key.file, key.pos)) return false;
  holds_.emplace(key, 1);
  if (taken) *taken = true;
  return true;
}

int16_t ClientLocks::HoldWaiting(const RecordLockKey& key, bool* taken) {
  if (Hold(key, taken)) return kSuccess;
  if (int16_t st = key.store->locks().WaitRecord(key.file, key.pos); st != kSuccess) return st;
  holds_.emplace(key, 1);
  if (taken) *taken = true;
  return kSuccess;
}

void ClientLocks::Drop(const RecordLockKey& key) {
  auto it = holds_.find(key);
  if (it == holds_.end()) return;
  if (--it->second == 0) {
    key.store->locks().UnlockRecord(key.file, key.pos);
    holds_.erase(it);
  }
}

}  // namespace cvengine
