// This client's record locks, counted: a record may be locked for several
// reasons at once (one handle's single lock, another handle's multiple
// lock, a change inside the transaction), and the lock the other clients
// see is taken with the first reason and let go with the last.
#ifndef CVENGINE_CLIENT_LOCKS_H
#define CVENGINE_CLIENT_LOCKS_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "storage.h"

namespace cvengine {

struct RecordLockKey {
  Store* store = nullptr;
  FileId file = 0;
  uint32_t pos = 0;
  bool operator==(const RecordLockKey&) const = default;
};

struct RecordLockKeyHash {
  size_t operator()(const RecordLockKey& k) const {
    size_t h = std::hash<const void*>()(k.store);
    h ^= std::hash<int64_t>()(k.file) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= std::hash<uint32_t>()(k.pos) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
  }
};

class ClientLocks {
 public:
  // Adds a reason to hold the lock. False, adding nothing, when another
  // client holds it. *taken (if given) tells whether this client held no
  // lock on the record before.
  bool Hold(const RecordLockKey& key, bool* taken = nullptr);
  // As Hold, but waits as long as another client holds the lock: 0; 78,
  // adding nothing, when the wait would close a cycle of clients waiting for
  // each other's locks; 84 when the lock cannot be had.
  int16_t HoldWaiting(const RecordLockKey& key, bool* taken = nullptr);
  // Removes one reason; the lock goes with the last.
  void Drop(const RecordLockKey& key);
  // Removes one reason for each key (a key may come more than once); the
  // locks that go are let go of together, file by file.
  void DropAll(const std::vector<RecordLockKey>& keys);
  bool Held(const RecordLockKey& key) const { return holds_.count(key) != 0; }
  // Forgets every lock without releasing it (the lock files are being
  // closed, which releases them all).
  void Forget() { holds_.clear(); }

 private:
  std::unordered_map<RecordLockKey, int, RecordLockKeyHash> holds_;
};

}  // namespace cvengine

#endif  // CVENGINE_CLIENT_LOCKS_H
