// The storage behind the engine: where record files live, how their records
// and key entries are kept, read in order, written inside transactions, and
// locked against other clients.
//
// The engine (operations, currency, lock rules, buffers) talks only to these
// interfaces. The first backend is the embedded SQLite store of one
// directory (sqlite_store.h); a backend for data sets shared over a network
// can be added beside it.
//
// Statuses are the engine's status numbers (cvengine/engine_api.h).
// Failures of the storage itself are 2 (I/O), 18 (disk full) or 110 (the
// store is damaged); a write that fails with one of them may have left part
// of its work in the open write transaction, which the caller must roll
// back. Every other failure status leaves nothing written.
//
// None of these objects is thread-safe; the engine serialises its calls.
#ifndef CVENGINE_STORAGE_H
#define CVENGINE_STORAGE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "file_def.h"

namespace cvengine {

using FileId = int64_t;

// Key entries are ordered by (encoded value, sequence). The sequence is 0
// for a unique key; duplicates carry rising numbers in the order they took
// the value (insert, or an update that changed it).
inline constexpr int64_t kBeforeAllDuplicates = -1;
inline constexpr int64_t kAfterAllDuplicates = INT64_MAX;

enum class Direction { kForward, kBackward };

// One record as a cursor or read returns it. The views stay valid until the
// cursor that produced them moves again.
struct CursorRow {
  uint32_t pos = 0;        // physical position, stable for the record's life
  std::string_view value;  // encoded key value (key order only)
  int64_t seq = 0;         // key entry sequence (key order only)
  std::string_view data;   // the record
  uint64_t stamp = 0;      // the file's change stamp the row was read under
};

class StoreCursor {
 public:
  virtual ~StoreCursor() = default;
  // Forward: the first entry of key `k` after (value, seq); backward: the
  // last entry before it. 0 with *row, 9 when there is none.
  // A run of moves in one direction, each starting from the row the one
  // before returned, continues the same scan while nothing changed the file.
  virtual int16_t MoveKey(int k, Direction dir, std::string_view value, int64_t seq,
                          CursorRow* row) = 0;
  // The first (forward) or last (backward) entry of key `k`.
  virtual int16_t KeyEnd(int k, Direction dir, CursorRow* row) = 0;
  // Physical order: the record after (before) position `from`; `from` 0
  // starts at the first (last) record.
  virtual int16_t MovePhysical(Direction dir, uint32_t from, CursorRow* row) = 0;
};

// Cross-process locks of one store's clients. A client is a process; every
// lock it holds vanishes when it ends, however it ends.
class LockSpace {
 public:
  enum class FileLock { kNone, kShared, kExclusive };
  virtual ~LockSpace() = default;
  // Takes this client's lock on a record; false when another client holds
  // it. Taking a lock this client holds again is granted (no count kept).
  virtual bool LockRecord(FileId file, uint32_t pos) = 0;
  // Takes this client's lock on a record, waiting as long as another client
  // holds it: 0; 78, taking nothing, when the wait would close a cycle of
  // clients waiting for each other's locks; 84 when the lock cannot be had.
  virtual int16_t WaitRecord(FileId file, uint32_t pos) = 0;
  virtual void UnlockRecord(FileId file, uint32_t pos) = 0;
  // Lets go of this client's locks on records of one file at once.
  virtual void UnlockRecords(FileId file, const std::vector<uint32_t>& positions) {
    for (uint32_t pos : positions) UnlockRecord(file, pos);
  }
  // Changes this client's hold on a file (an open, or a file operation that
  // needs the file to itself). Returns 0; 85 when another client holds the
  // file exclusively; 88 when `mode` is exclusive and other clients have it
  // open. On a refusal the previous hold is kept.
  virtual int16_t SetFileLock(FileId file, FileLock mode) = 0;

  // Unique key values an open transaction has written, held against the
  // other clients until it ends (`value` is a hash of the file, the key and
  // the value). HoldValue is false when another client holds the value.
  virtual bool HoldValue(FileId file, uint64_t value) = 0;
  virtual void ReleaseValue(FileId file, uint64_t value) = 0;
  virtual bool ValueHeldByOther(uint64_t value) = 0;
  // Whether clients may hold values of the file one by one, beyond the
  // `own` this client holds (false only when surely none does).
  virtual bool OthersHoldValues(FileId file, uint64_t own) = 0;
  // A transaction that writes many unique values holds all of a file's at
  // once: false when another client holds them.
  virtual bool HoldAllValues(FileId file) = 0;
  virtual void ReleaseAllValues(FileId file) = 0;
  virtual bool AllValuesHeldByOther(FileId file) = 0;
};

// One record file, open in this client.
class StoreFile {
 public:
  virtual ~StoreFile() = default;
  virtual FileId id() const = 0;
  virtual const FileDef& def() const = 0;
  virtual std::unique_ptr<StoreCursor> NewCursor() = 0;

  // Changes when a change to this file is committed by any client (or
  // written by this one).
  virtual uint64_t ChangeStamp() = 0;
  // The record at `pos` (0) or 43 when there is none.
  virtual int16_t Read(uint32_t pos, std::string* data, uint64_t* stamp) = 0;
  // Sequence of the record's entry in key `k`.
  virtual int16_t KeySeq(uint32_t pos, int k, int64_t* seq) = 0;
  // The record at `pos` with the sequence of its entry in every key (0
  // for unique keys), in one look at the store: 0 or 43.
  virtual int16_t ReadRow(uint32_t pos, std::string* data, std::vector<int64_t>* seqs, uint64_t* stamp) {
    if (int16_t st = Read(pos, data, stamp); st != 0) return st;
    seqs->assign(static_cast<size_t>(def().key_count()), 0);
    for (int k = 0; k < def().key_count(); ++k) {
      if (!def().key(k).duplicates) continue;
      if (int16_t st = KeySeq(pos, k, &(*seqs)[static_cast<size_t>(k)]); st != 0) return st;
    }
    return 0;
  }
  virtual int16_t CountRecords(uint32_t* count) = 0;

  // Whether a record has the encoded value `value` in unique key `k`.
  virtual int16_t FindValue(int k, std::string_view value, bool* taken) = 0;
  // One more than the highest value of auto-increment key `k` (1 when the
  // file is empty); 5 when the highest value is the largest there is.
  virtual int16_t NextAutoIncrement(int k, int64_t* value) = 0;
  // A number of this file that no client of the store was given before,
  // larger than every number given before: a position, or a sequence among
  // duplicates. Needs no write transaction.
  virtual int16_t TakeNumber(int64_t* number) = 0;
  // Makes every number given from now on larger than `number` (records
  // copied in with their own positions and sequences).
  virtual int16_t RaiseNumber(int64_t number) = 0;

  // Writes. REQUIRES: the store is in a write transaction.
  // Adds a record with its key entries. 5 when a unique key's value is
  // taken (nothing written). *seq: the record's sequence in key `k`.
  virtual int16_t Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) = 0;
  // Replaces the record at `pos` (43 when there is none), moving the key
  // entries whose values changed; 5 as for Insert.
  virtual int16_t Update(uint32_t pos, std::string_view data, int k, int64_t* seq) = 0;
  virtual int16_t Delete(uint32_t pos) = 0;
  // Adds a record at a position taken with TakeNumber, its duplicate keys'
  // entries with the sequences `seqs` (one per key; unique keys ignore
  // theirs). 5 as for Insert.
  virtual int16_t InsertAt(uint32_t pos, std::string_view data, const std::vector<int64_t>& seqs) = 0;
  // Changing a record in place, in two steps, so that key values moving
  // between records of one write never meet: first every changed record
  // leaves the key entries it gives up (RemoveEntries), then each takes
  // its new ones and its new data (StoreEntries). `old_data`/`old_seqs` are
  // the record and its sequences (one per key, 0 for unique keys) as the
  // writer read them; RemoveEntries gives 80, writing nothing, when the
  // store no longer holds exactly that. Empty `data`: the record is
  // deleted (RemoveEntries alone). StoreEntries gives 5 as Insert does.
  virtual int16_t RemoveEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs,
                                std::string_view data, const int64_t* seqs) = 0;
  virtual int16_t StoreEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs,
                               std::string_view data, const int64_t* seqs) = 0;
};

// The record files of one data set (the embedded backend: one directory).
class Store {
 public:
  virtual ~Store() = default;
  virtual const std::string& directory() const = 0;

  // Catalogue. `folded` is the file's name in lower case.
  virtual int16_t FindFile(const std::string& folded, FileId* id) = 0;  // 0 or 12
  virtual int16_t OpenFile(FileId id, std::unique_ptr<StoreFile>* file) = 0;
  // REQUIRES: a write transaction (for CopyFile, on `target`).
  virtual int16_t CreateFile(const std::string& folded, const std::string& name,
                             const FileDef& def, FileId* id) = 0;
  virtual int16_t DropFile(FileId id) = 0;
  // Copies a file with its definition, records, positions and key order
  // to a new file of `target` (this store or another of the same backend).
  virtual int16_t CopyFile(FileId source, Store* target, const std::string& folded,
                           const std::string& name, FileId* id) = 0;
  // The file whose folded name follows `after` ("" for the first), by its
  // name as created. 0, or 9 when there is none.
  virtual int16_t NextFileName(const std::string& after, std::string* name) = 0;
  // Writes a copy of the whole store as it stands at one moment (others
  // may write meanwhile) as the store of `target_directory`. 59 when that
  // directory has a store. REQUIRES: not in a write transaction.
  virtual int16_t BackupTo(const std::string& target_directory) = 0;

  // Write transactions: one at a time per store. BeginWrite waits a bounded
  // time for another client's write transaction and then gives 84.
  virtual int16_t BeginWrite() = 0;
  virtual int16_t Commit() = 0;  // durable when it returns 0
  virtual void Rollback() = 0;
  virtual bool InWrite() const = 0;
  // Reads between writes may share one view of the store for as long as
  // no client commits (each read checks that first). EndRead lets go of
  // the view, so that it keeps nothing of the store from being tidied while
  // this client is idle: the engine ends it after every call made outside
  // a transaction, and when a transaction ends.
  virtual void EndRead() {}
  // Whether reads keep their view between calls (inside a transaction);
  // otherwise each read takes its own.
  virtual void KeepReads(bool keep) { (void)keep; }

  virtual LockSpace& locks() = 0;

  // In a child process after fork: lets go of the parent's resources
  // without releasing the parent's locks; the object must then be leaked.
  virtual void AbandonAfterFork() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Opens the store of `directory` (absolute). Without `create`, 12 when
  // the directory holds no store.
  virtual int16_t OpenStore(const std::string& directory, bool create,
                            std::unique_ptr<Store>* store) = 0;
  // Removes the store of `directory` with every record file in it (no
  // client may have it open): 0, or 12 when there is none.
  virtual int16_t DropStore(const std::string& directory) = 0;
};

}  // namespace cvengine

#endif  // CVENGINE_STORAGE_H
