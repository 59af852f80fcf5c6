// A transaction's changes to one record file, kept in this client until the
// transaction ends, and the file as this client sees it meanwhile: the
// store's records with the changes laid over them.
//
// Other clients see the store only. The store is written when the
// transaction commits, in one short write of the store (Apply), so that an
// open transaction never keeps other programs from writing however long it
// stays open. The record locks the engine takes for every record a
// transaction updates or deletes, and the unique key values it holds, keep
// other clients from changing what the changes were made against.
//
// Outside a transaction, or while the transaction has not changed the file,
// every read passes straight to the store.
#ifndef CVENGINE_PENDING_H
#define CVENGINE_PENDING_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <string_view>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "storage.h"
#include "value_index.h"

namespace cvengine {

class OverlayCursor;

class OverlayFile : public StoreFile {
 public:
  explicit OverlayFile(std::unique_ptr<StoreFile> base);

  // The file in the store, for writes outside a transaction.
  StoreFile& base() { return *base_; }
  bool HasChanges() const { return !changes_->rows.empty(); }
  // Writes the changes to the store. REQUIRES: a write transaction of the
  // store. A failure may leave part of them written: roll back.
  int16_t Apply();
  // Forgets the changes (after they were committed, or to undo them).
  void Clear();
  // Tells whether this client holds all of the file's unique key values
  // and no other client holds any: the store can then lose values but not
  // gain them, and a long run of inserts looks its values up in memory.
  void SetValuesHeld(bool held) { values_held_ = held; }

  FileId id() const override { return base_->id(); }
  const FileDef& def() const override { return base_->def(); }
  std::unique_ptr<StoreCursor> NewCursor() override;
  uint64_t ChangeStamp() override { return base_->ChangeStamp() + version_; }
  int16_t Read(uint32_t pos, std::string* data, uint64_t* stamp) override;
  int16_t KeySeq(uint32_t pos, int k, int64_t* seq) override;
  int16_t CountRecords(uint32_t* count) override;
  int16_t FindValue(int k, std::string_view value, bool* taken) override;
  int16_t NextAutoIncrement(int k, int64_t* value) override;
  int16_t TakeNumber(int64_t* number) override { return base_->TakeNumber(number); }
  int16_t RaiseNumber(int64_t number) override { return base_->RaiseNumber(number); }
  // Changes kept in this client; the store is not written.
  int16_t Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) override;
  int16_t Update(uint32_t pos, std::string_view data, int k, int64_t* seq) override;
  int16_t Delete(uint32_t pos) override;
  int16_t InsertAt(uint32_t pos, std::string_view data, const std::vector<int64_t>& seqs) override;
  int16_t RemoveEntries(uint32_t, std::string_view, const int64_t*, std::string_view, const int64_t*) override;
  int16_t StoreEntries(uint32_t, std::string_view, const int64_t*, std::string_view, const int64_t*) override;

 private:
  friend class OverlayCursor;

  // A key entry: encoded value and sequence. The bytes live in the arena.
  struct Entry {
    std::string_view value;
    int64_t seq = 0;
  };
  struct EntryLess {
    bool operator()(const Entry& a, const Entry& b) const {
      if (int c = a.value.compare(b.value); c != 0) return c < 0;
      return a.seq < b.seq;
    }
  };
  struct Row {
    bool in_store = false;  // the record is in the store (updated or deleted)
    bool deleted = false;
    std::string_view data;  // in the arena
    int64_t* seqs = nullptr;  // per key, in the arena; 0 for unique keys
    // A record in the store: as the store held it when the transaction
    // first changed it (in the arena).
    std::string_view stored;
    const int64_t* stored_seqs = nullptr;
  };
  using EntryMap = std::pmr::map<Entry, uint32_t, EntryLess>;
  using EntrySet = std::pmr::set<Entry, EntryLess>;
  // Everything a transaction changed, made in the arena and let go with it
  // at once: nothing in it needs its destructor run.
  struct Changes {
    explicit Changes(std::pmr::memory_resource* arena, size_t keys)
        : rows(arena), added(keys, arena), unsorted(keys, arena), removed(keys, arena),
          highest(keys, -1, arena) {}
    std::pmr::map<uint32_t, Row> rows;
    // Per key: entries the store lacks. New entries wait in `unsorted`
    // until something needs them in order (Settle), so that a run of
    // inserts pays for no ordering it never uses.
    std::pmr::vector<EntryMap> added;
    std::pmr::vector<std::pmr::deque<std::pair<Entry, uint32_t>>> unsorted;
    std::pmr::vector<EntrySet> removed;  // per key: store entries hidden
    // Per auto-increment key: the highest value among the entries the
    // store lacks; -1 when not known (look in `added`).
    std::pmr::vector<int64_t> highest;
  };
  // The entries of key `k` the store lacks, in order.
  const EntryMap& Added(int k);

  // The row of `pos` as this client sees it, copied from the store on its
  // first change. 43 when there is no such record. *created: copied now.
  int16_t Touch(uint32_t pos, Row** row, bool* created);
  int16_t Taken(int k, std::string_view value, uint32_t except, bool* taken);
  void AddEntry(int k, Entry entry, uint32_t pos);
  void RemoveEntry(int k, Entry entry, uint32_t pos);
  // A copy of `bytes` in the arena.
  std::string_view Keep(std::string_view bytes);
  void NewChanges();

  // The store's values of unique key `k`, read once a transaction holding
  // all of them has looked up enough values one by one.
  int16_t StoreHasValue(int k, std::string_view value, bool* taken);

  std::unique_ptr<StoreFile> base_;
  // The store's record this client read last, with its sequences: a
  // change that follows the read of the record it changes (the engine
  // reads it again to compare) takes it from here while the file's stamp
  // shows no change.
  struct LastRead {
    bool valid = false;
    uint32_t pos = 0;
    uint64_t stamp = 0;
    std::string data;
    std::vector<int64_t> seqs;
  };
  LastRead last_read_;
  std::pmr::monotonic_buffer_resource arena_;
  Changes* changes_ = nullptr;
  // Rises with every change and every Clear: with the store's stamp it
  // tells a cursor whether what it read is still what this client sees.
  uint64_t version_ = 0;
  // Per unique key other than auto-increment: the values among the
  // entries the store lacks.
  std::vector<ValueIndex> unique_;
  std::vector<std::string> values_, old_values_;
  std::string scratch_;
  bool values_held_ = false;
  size_t held_lookups_ = 0;
  std::vector<std::unordered_set<std::string>> store_values_;  // per key
  std::vector<bool> store_values_read_;
};

}  // namespace cvengine

#endif  // CVENGINE_PENDING_H
