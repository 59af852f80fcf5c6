/*
 * Counts this client's reasons for each record lock, so the store's lock is taken only when a
 * record's count goes from zero to one and released only when it falls back to zero. DropAll
 * collects the locks whose count reaches zero and releases them in one store call per file.
 */
#include "client_locks.h"

#include <algorithm>
#include <functional>

#include "cvengine/engine_api.h"

namespace cvengine {

bool ClientLocks::Hold(const RecordLockKey& key, bool* taken) {
  auto it = holds_.find(key);
  if (it != holds_.end()) {
    ++it->second;
    if (taken) *taken = false;
    return true;
  }
  // A first hold asks the store without waiting; on refusal nothing is recorded.
  if (!key.store->locks().LockRecord(key.file, key.pos)) return false;
  holds_.emplace(key, 1);
  if (taken) *taken = true;
  return true;
}

int16_t ClientLocks::HoldWaiting(const RecordLockKey& key, bool* taken) {
  if (Hold(key, taken)) return kSuccess;
  // Reached only when the immediate attempt was refused; a failed wait records nothing and returns
  // its status.
  if (int16_t st = key.store->locks().WaitRecord(key.file, key.pos); st != kSuccess) return st;
  holds_.emplace(key, 1);
  if (taken) *taken = true;
  return kSuccess;
}

void ClientLocks::DropAll(const std::vector<RecordLockKey>& keys) {
  // Locks to let go of, by store and file.
  std::vector<RecordLockKey> gone;
  for (const RecordLockKey& key : keys) {
    auto it = holds_.find(key);
    if (it == holds_.end()) continue;
    if (--it->second == 0) {
      gone.push_back(key);
      holds_.erase(it);
    }
  }
  if (gone.empty()) return;
  // Sorting by store, file and position puts each file's released positions together, so the loop
  // below makes one UnlockRecords call per store and file.
  std::sort(gone.begin(), gone.end(), [](const RecordLockKey& a, const RecordLockKey& b) {
    if (a.store != b.store) return std::less<const Store*>()(a.store, b.store);
    if (a.file != b.file) return a.file < b.file;
    return a.pos < b.pos;
  });
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < gone.size();) {
    size_t j = i;
    positions.clear();
    while (j < gone.size() && gone[j].store == gone[i].store && gone[j].file == gone[i].file)
      positions.push_back(gone[j++].pos);
    gone[i].store->locks().UnlockRecords(gone[i].file, positions);
    i = j;
  }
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
