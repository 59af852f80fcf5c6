// The engine client of one process: its open files, their currency, its
// locks and its transaction, and the operations of engine_api.h.
//
// Currency, per open handle (position block):
//   - the key path, the current record's position, its key value and its
//     sequence among duplicates. Get operations set it; next and previous
//     move along the key path from it; status 9 at either end; status 8 with
//     no current record. A read that fails (4, 9, 22, 81, 84 ...) leaves it
//     as it was.
//   - after a delete, next and previous continue from where the deleted
//     record stood, and step next/previous from its position;
//   - after an update the currency follows the record on its new key value;
//   - step operations and get direct without a key path (key number < 0)
//     leave a current record without a key path: the next get next or
//     previous takes the key number it is given.
//
// Locks: a read with bias 100/200 takes a single-record lock, replacing the
// handle's previous one; 300/400 a multiple-record lock, kept until unlock,
// close or the end of the transaction, and counted against the lock limit
// (81 when a read would exceed it). In a transaction begun with 1400 every
// read without a bias takes a multiple lock. Biases 100 and 300 wait for a
// lock another client holds until it lets go, however long, but give 78 at
// once when the wait would close a cycle of clients waiting for each other;
// 200 and 400 give 84 at once. Records updated or deleted in a transaction stay locked
// until it ends. A single lock is let go when its record is updated or
// deleted outside a transaction.
//
// Update and delete refuse with 80 a record that another handle or client
// changed or deleted since this handle read it (no lost updates).
#ifndef CVENGINE_ENGINE_H
#define CVENGINE_ENGINE_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client_locks.h"
#include "pending.h"
#include "position_block.h"
#include "settings.h"
#include "storage.h"

namespace cvengine {

// The backend `settings` name (one that opens nothing when it is unknown).
std::unique_ptr<Backend> NewBackend(const EngineSettings& settings);

class Engine {
 public:
  static constexpr size_t kMaxHandles = 4096;

  explicit Engine(EngineSettings settings);
  // Rolls back the transaction, releases every lock and closes every file.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int16_t Call(uint16_t op, void* pos_block, void* data, uint16_t* data_len, void* key,
               uint8_t key_len, int8_t key_num);

  // The process the engine was made in.
  pid_t owner() const { return owner_; }
  // In a child process after fork: lets go of the parent's lock files
  // without releasing the parent's locks. The object must then be leaked.
  void AbandonAfterFork();

 private:
  struct OpenFile {
    Store* store = nullptr;
    // The file as this client sees it: in a transaction, with the
    // transaction's changes. Kept while the transaction has changes to it,
    // even when every handle closed.
    std::unique_ptr<OverlayFile> file;
    FileId id = 0;
    int normal_opens = 0;
    int exclusive_opens = 0;
    const FileDef& def() const { return file->def(); }
  };

  struct Handle {
    uint32_t generation = 0;
    OpenFile* file = nullptr;  // null: slot free
    std::unique_ptr<StoreCursor> cursor;
    bool exclusive = false;
    int key_path = -1;
    std::string key_value;  // encoded
    int64_t key_seq = 0;
    uint32_t pos = 0;
    bool has_record = false;
    std::string record;
    uint32_t single_lock = 0;
    std::unordered_set<uint32_t> multiple_locks;
  };

  enum class LockKind { kNone, kSingle, kMultiple };
  struct LockRequest {
    LockKind kind = LockKind::kNone;
    bool wait = false;
  };

  struct Transaction {
    bool active = false;
    bool lock_every_read = false;
    Store* store = nullptr;  // the store its changes go to (one only)
    std::vector<RecordLockKey> record_holds;
    std::unordered_set<RecordLockKey, RecordLockKeyHash> held;
    // Unique key values held for the transaction, one by one up to a limit
    // per file, then all of the file's at once.
    std::set<std::pair<FileId, uint64_t>> values;
    std::map<FileId, size_t> value_counts;
    std::vector<FileId> all_values;
  };

  // Unique key values a write outside a transaction holds while it writes.
  struct ValueHolds {
    Store* store = nullptr;
    std::vector<std::pair<FileId, uint64_t>> values;
  };

  // Arguments of one call, as the operations see them.
  struct Args {
    void* pos_block;
    uint8_t* data;
    uint16_t* data_len;
    uint8_t* key;
    uint8_t key_len;
    int8_t key_num;
    uint16_t DataLength() const { return data_len ? *data_len : 0; }
  };

  int16_t Dispatch(uint16_t op, void* pos_block, void* data, uint16_t* data_len, void* key, uint8_t key_len,
                   int8_t key_num);

  // Handles (engine.cpp).
  Handle* FindHandle(void* pos_block);
  int16_t GetStore(const std::string& directory, bool create, Store** store);

  // File operations (file_ops.cpp).
  int16_t Open(const Args& a);
  int16_t Close(const Args& a);
  int16_t Create(const Args& a);
  int16_t Stat(const Args& a);
  int16_t FileExists(const Args& a);
  int16_t FileCopy(const Args& a);
  int16_t FileDelete(const Args& a);

  // Store operations (store_ops.cpp).
  int16_t FileNextName(const Args& a);
  int16_t StoreBackup(const Args& a);
  int16_t StoreFind(const Args& a);
  int16_t StoreDrop(const Args& a);
  // A copy of `source`'s files, records, positions and sequences into the
  // empty store of `target` on another backend.
  int16_t CopyAcross(Store* source, Store* target);
  void CloseHandle(Handle& h);
  // Takes a file for this client alone (create over it, delete, copy over
  // it): 85 while any handle of any client has it open.
  int16_t ClaimFile(Store* store, FileId id);
  void ReleaseClaim(Store* store, FileId id);

  // Record operations (record_ops.cpp).
  int16_t Read(uint16_t base, LockRequest lock, const Args& a);
  int16_t GetPosition(const Args& a);
  int16_t Insert(const Args& a);
  int16_t Update(const Args& a);
  int16_t Delete(const Args& a);
  // Reads the current record afresh and checks that it is still what the
  // handle read: 0, 80 when it changed or was deleted, or a failure.
  int16_t CheckUnchanged(Handle& h);
  // Holds the encoded value `value` of unique key `k` of `of` against other
  // clients: for the transaction, or in `call` for this write alone. 84
  // when another client holds it.
  int16_t HoldValue(OpenFile& of, int k, std::string_view value, ValueHolds* call);
  void ReleaseValues(ValueHolds* call);
  // Whether the transaction holds all of the file's unique values and no
  // other client holds any of them one by one.
  bool ValuesHeldAlone(OpenFile& of);
  // Takes the auto-increment values of a record about to be inserted and
  // holds its unique key values. `record` is written in place.
  int16_t PrepareInsert(OpenFile& of, StoreFile& file, uint8_t* record, ValueHolds* call);
  // A transaction writes to the files of one store only: 41 for another.
  int16_t JoinTransaction(Store* store);

  // Locks and transactions (transaction_ops.cpp).
  int16_t TakeReadLock(Handle& h, LockRequest lock, uint32_t pos, bool* taken);
  void UndoReadLock(Handle& h, LockRequest lock, uint32_t pos);
  void AcceptReadLock(Handle& h, LockRequest lock, uint32_t pos);
  int16_t LockForWrite(Handle& h, uint32_t pos, bool* release_after);
  // Takes a read's record lock: 0; 84 (no wait); 78 (a wait that would
  // never end).
  int16_t HoldWaiting(const RecordLockKey& key, bool wait, bool* taken);
  void ReleaseHandleLocks(Handle& h);
  // Moves the handle's record locks to `keys` (to be dropped together).
  void TakeHandleLocks(Handle& h, std::vector<RecordLockKey>* keys);
  int16_t Unlock(const Args& a);
  int16_t Begin(uint16_t op);
  int16_t End();
  int16_t Abort();
  void EndTransaction(bool commit, int16_t* status);
  // Writes the transaction's changes to its store in one write.
  int16_t CommitChanges();
  // A write of the store for one operation outside a transaction (also a
  // file operation inside one, which takes effect at once).
  int16_t BeginWrite(Store* store);
  // Ends a write begun by BeginWrite: commits it when `status` is 0, else
  // rolls it back.
  int16_t FinishWrite(Store* store, int16_t status);

  EngineSettings settings_;
  pid_t owner_;
  std::unique_ptr<Backend> backend_;
  // Other backends, made when a backup moves an office to one.
  std::map<std::string, std::unique_ptr<Backend>> other_backends_;
  std::map<std::string, std::unique_ptr<Store>> stores_;
  std::map<std::pair<Store*, FileId>, std::unique_ptr<OpenFile>> open_files_;
  std::vector<std::unique_ptr<Handle>> handles_;
  std::vector<uint32_t> free_slots_;
  ClientLocks locks_;
  size_t multiple_locks_ = 0;
  Transaction txn_;
  std::string search_;  // scratch: a search key
  std::string scratch_;  // scratch: a record being written
};

}  // namespace cvengine

#endif  // CVENGINE_ENGINE_H
