/*
 * Keeps one transaction's uncommitted changes to a store file and shows the file as that
 * transaction sees it. OverlayFile records inserts, updates and deletes in an arena: changed rows
 * by position, key entries the transaction added (appended unsorted, sorted on demand) and store
 * entries it removed. Reads, counts and uniqueness checks consult these first and fall back to the
 * wrapped store. OverlayCursor merges the store's cursor with the added entries and hides the
 * removed ones. Apply writes the changes to the store and Clear drops them at once; each change
 * raises version_, which is added to stamps so readers notice the view moved.
 */
#include "pending.h"

#include <algorithm>
#include <cstring>

#include "cvengine/engine_api.h"

namespace cvengine {

namespace {

// Orders a store row's entry against a kept entry, as the key does.
int Compare(std::string_view value, int64_t seq, std::string_view other_value, int64_t other_seq) {
  // Value bytes decide first; the sequence only breaks ties, so entries of one duplicate value
  // follow their sequence numbers.
  if (int c = value.compare(other_value); c != 0) return c < 0 ? -1 : 1;
  return seq < other_seq ? -1 : (seq > other_seq ? 1 : 0);
}

}  // namespace

// Reads the store through its own cursor, skipping what the transaction
// deleted or moved and showing its changed records as changed, and merges
// the records the transaction added.
class OverlayCursor : public StoreCursor {
 public:
  explicit OverlayCursor(OverlayFile* file) : file_(file), base_(file->base_->NewCursor()) {}

  int16_t MoveKey(int k, Direction dir, std::string_view value, int64_t seq, CursorRow* row) override {
    // With nothing pending, the store's answer passes through with only its stamp adjusted.
    if (!file_->HasChanges()) return Passed(base_->MoveKey(k, dir, value, seq, row), row);
    CursorRow b;
    int16_t st = base_->MoveKey(k, dir, value, seq, &b);
    st = SkipHidden(k, dir, st, &b);
    // Anything other than success or end of file is an error and is returned as is.
    if (st != kSuccess && st != kEndOfFile) return st;
    const auto& added = file_->Added(k);
    OverlayFile::Entry from{value, seq};
    auto it = added.end();
    // Forward, upper_bound gives the first added entry strictly after (value, seq). Backward,
    // lower_bound gives the first entry not before it, so the entry before that is the last one
    // strictly before, and there is none when lower_bound returns the map's first entry.
    if (dir == Direction::kForward) {
      it = added.upper_bound(from);
    } else {
      it = added.lower_bound(from);
      it = it == added.begin() ? added.end() : std::prev(it);
    }
    // The store's row counts only when one was found; Pick takes whichever comes first in the
    // direction of travel.
    return Pick(dir, st == kSuccess ? &b : nullptr, it, added.end(), row);
  }

  int16_t KeyEnd(int k, Direction dir, CursorRow* row) override {
    if (!file_->HasChanges()) return Passed(base_->KeyEnd(k, dir, row), row);
    CursorRow b;
    int16_t st = base_->KeyEnd(k, dir, &b);
    st = SkipHidden(k, dir, st, &b);
    if (st != kSuccess && st != kEndOfFile) return st;
    const auto& added = file_->Added(k);
    auto it = added.end();
    if (!added.empty()) it = dir == Direction::kForward ? added.begin() : std::prev(added.end());
    return Pick(dir, st == kSuccess ? &b : nullptr, it, added.end(), row);
  }

  int16_t MovePhysical(Direction dir, uint32_t from, CursorRow* row) override {
    if (!file_->HasChanges()) return Passed(base_->MovePhysical(dir, from, row), row);
    CursorRow b;
    int16_t st = base_->MovePhysical(dir, from, &b);
    // Rows the transaction deleted are skipped by moving on from their position; rows it changed
    // but kept are shown changed by Show.
    while (st == kSuccess) {
      auto r = file_->changes_->rows.find(b.pos);
      if (r == file_->changes_->rows.end() || !r->second.deleted) break;
      st = base_->MovePhysical(dir, b.pos, &b);
    }
    if (st != kSuccess && st != kEndOfFile) return st;
    // The next record the transaction added, in the same direction.
    const auto& rows = file_->changes_->rows;
    const OverlayFile::Row* added = nullptr;
    uint32_t added_pos = 0;
    if (dir == Direction::kForward) {
      for (auto it = rows.upper_bound(from); it != rows.end(); ++it) {
        if (!it->second.in_store) {
          added = &it->second;
          added_pos = it->first;
          break;
        }
      }
    } else {
      // Backward, a from of 0 searches from the map's end, so every added row counts; otherwise
      // only positions below from count.
      auto it = from == 0 ? rows.end() : rows.lower_bound(from);
      while (it != rows.begin()) {
        --it;
        if (!it->second.in_store) {
          added = &it->second;
          added_pos = it->first;
          break;
        }
      }
    }
    // The added row wins when the store ran out or the added row's position is nearer in the
    // direction of travel: going forward with the store at 12 and an added row at 9, the row at 9
    // is returned.
    bool take_added = added != nullptr &&
                      (st != kSuccess || (dir == Direction::kForward ? added_pos < b.pos : added_pos > b.pos));
    if (take_added) {
      row->pos = added_pos;
      // Physical order carries no key entry, so an added row comes back with an empty value,
      // sequence 0 and the stamp of the merged view.
      row->value = {};
      row->seq = 0;
      row->data = added->data;
      row->stamp = file_->ChangeStamp();
      return kSuccess;
    }
    if (st != kSuccess) return kEndOfFile;
    *row = b;
    Show(row);
    return kSuccess;
  }

 private:
  // A store row passed through unchanged carries the stamp of the view
  // this client sees (the store's and this file's version), as every other
  // row and ChangeStamp do: a reader that compares them sees no change.
  int16_t Passed(int16_t st, CursorRow* row) {
    if (st == kSuccess) row->stamp += file_->version_;
    return st;
  }

  // Moves past store entries the transaction removed.
  int16_t SkipHidden(int k, Direction dir, int16_t st, CursorRow* b) {
    const auto& removed = file_->changes_->removed[static_cast<size_t>(k)];
    if (removed.empty()) return st;
    // Each removed entry is stepped over by moving on from it, several in a row one after another;
    // the value is copied into from_ first because the move writes into *b.
    while (st == kSuccess && removed.count(OverlayFile::Entry{b->value, b->seq}) != 0) {
      from_.assign(b->value);
      st = base_->MoveKey(k, dir, from_, b->seq, b);
    }
    return st;
  }

  // The record as this client sees it, with the stamp of the merged view.
  void Show(CursorRow* row) {
    row->stamp = row->stamp + file_->version_;
    auto r = file_->changes_->rows.find(row->pos);
    // Only data is replaced; the key value and sequence stay as the store's entry has them.
    if (r != file_->changes_->rows.end()) row->data = r->second.data;
  }

  int16_t Pick(Direction dir, CursorRow* b, OverlayFile::EntryMap::const_iterator it,
               OverlayFile::EntryMap::const_iterator end, CursorRow* row) {
    bool have_added = it != end;
    if (b == nullptr && !have_added) return kEndOfFile;
    bool take_added = have_added;
    if (b != nullptr && have_added) {
      // Forward the smaller entry wins, backward the larger; on a tie the store's row is taken.
      // For example, going forward with store ("b",0) and added ("a",0), c is 1 and the added
      // entry is returned.
      int c = Compare(b->value, b->seq, it->first.value, it->first.seq);
      take_added = dir == Direction::kForward ? c > 0 : c < 0;
    }
    if (take_added) {
      const OverlayFile::Row& r = file_->changes_->rows.at(it->second);
      row->pos = it->second;
      row->value = it->first.value;
      row->seq = it->first.seq;
      row->data = r.data;
      row->stamp = file_->ChangeStamp();
      return kSuccess;
    }
    *row = *b;
    Show(row);
    return kSuccess;
  }

  OverlayFile* file_;
  std::unique_ptr<StoreCursor> base_;
  std::string from_;
};

OverlayFile::OverlayFile(std::unique_ptr<StoreFile> base)
    : base_(std::move(base)),
      unique_(static_cast<size_t>(base_->def().key_count())),
      values_(static_cast<size_t>(base_->def().key_count())),
      old_values_(static_cast<size_t>(base_->def().key_count())) {
  NewChanges();
}

void OverlayFile::NewChanges() {
  // Changes lives in the arena and is handed the arena for its containers, so Clear frees it and
  // all it holds by releasing the arena.
  void* at = arena_.allocate(sizeof(Changes), alignof(Changes));
  changes_ = new (at) Changes(&arena_, static_cast<size_t>(def().key_count()));
}

std::string_view OverlayFile::Keep(std::string_view bytes) {
  // Empty bytes need no copy; any other view stays valid until Clear releases the arena.
  if (bytes.empty()) return {};
  char* at = static_cast<char*>(arena_.allocate(bytes.size(), 1));
  std::memcpy(at, bytes.data(), bytes.size());
  return {at, bytes.size()};
}

std::unique_ptr<StoreCursor> OverlayFile::NewCursor() { return std::make_unique<OverlayCursor>(this); }

void OverlayFile::Clear() {
  values_held_ = false;
  held_lookups_ = 0;
  store_values_.clear();
  store_values_read_.clear();
  for (ValueIndex& index : unique_) index.clear();
  // The cached store row and the value caches describe the old view, so they go too.
  last_read_.valid = false;
  // Everything else of the changes is in the arena: let go of it at once.
  changes_ = nullptr;
  arena_.release();
  NewChanges();
  // Every stamp this file hands out includes version_, so a reader that noted one sees the view
  // changed.
  ++version_;
}

int16_t OverlayFile::Apply() {
  // Records the transaction changed or deleted give up the key entries
  // they no longer have first, so that values that moved between records
  // never meet; then each changed record takes its new entries and data in
  // place, and every new record goes in at its position. Only the entries
  // that changed are written.
  for (const auto& [pos, row] : changes_->rows) {
    // A row only the transaction added has no store entries to give up.
    if (!row.in_store) continue;
    std::string_view data = row.deleted ? std::string_view() : row.data;
    // The row as the store holds it and the row as it becomes are both passed; a deleted row
    // becomes empty data. The first failing status is returned and later rows are not written.
    int16_t st = base_->RemoveEntries(pos, row.stored, row.stored_seqs, data, row.seqs);
    if (st != kSuccess) return st;
  }
  std::vector<int64_t> seqs(static_cast<size_t>(def().key_count()));
  for (const auto& [pos, row] : changes_->rows) {
    if (row.deleted) continue;
    int16_t st = kSuccess;
    if (row.in_store) {
      st = base_->StoreEntries(pos, row.stored, row.stored_seqs, row.data, row.seqs);
    } else {
      // InsertAt takes the sequences as a vector with one sequence per key.
      seqs.assign(row.seqs, row.seqs + seqs.size());
      st = base_->InsertAt(pos, row.data, seqs);
    }
    if (st != kSuccess) return st;
  }
  return kSuccess;
}

int16_t OverlayFile::RemoveEntries(uint32_t, std::string_view, const int64_t*, std::string_view, const int64_t*) {
  // Entries are written only by Apply on the wrapped store; on the overlay the call is refused.
  return kInvalidOperation;
}

int16_t OverlayFile::StoreEntries(uint32_t, std::string_view, const int64_t*, std::string_view, const int64_t*) {
  return kInvalidOperation;
}

int16_t OverlayFile::Read(uint32_t pos, std::string* data, uint64_t* stamp) {
  auto it = changes_->rows.find(pos);
  if (it == changes_->rows.end()) {
    last_read_.valid = false;
    // An untouched row is read into last_read_, which Touch reuses if the same row is changed next
    // while the store is unchanged.
    int16_t st = base_->ReadRow(pos, &last_read_.data, &last_read_.seqs, &last_read_.stamp);
    if (st == kSuccess) {
      last_read_.valid = true;
      last_read_.pos = pos;
      *stamp = last_read_.stamp;
      data->assign(last_read_.data);
    } else {
      *stamp = last_read_.stamp;
    }
    *stamp += version_;
    return st;
  }
  *stamp = ChangeStamp();
  // A changed row reports ChangeStamp; a row the transaction deleted reads as absent.
  if (it->second.deleted) return kInvalidRecordAddress;
  data->assign(it->second.data);
  return kSuccess;
}

int16_t OverlayFile::KeySeq(uint32_t pos, int k, int64_t* seq) {
  auto it = changes_->rows.find(pos);
  if (it == changes_->rows.end()) return base_->KeySeq(pos, k, seq);
  if (it->second.deleted) return kInvalidRecordAddress;
  *seq = it->second.seqs[static_cast<size_t>(k)];
  return kSuccess;
}

int16_t OverlayFile::CountRecords(uint32_t* count) {
  if (int16_t st = base_->CountRecords(count); st != kSuccess) return st;
  for (const auto& [pos, row] : changes_->rows) {
    // For example, with 10 rows in the store, two added rows and one deleted store row, the count
    // is 11; changed store rows leave the count as it is.
    if (!row.in_store && !row.deleted) ++*count;
    if (row.in_store && row.deleted) --*count;
  }
  return kSuccess;
}

int16_t OverlayFile::Taken(int k, std::string_view value, uint32_t except, bool* taken) {
  *taken = false;
  // Non-duplicate entries carry sequence 0, so (value, 0) finds the entry for the value.
  Entry entry{value, 0};
  const KeyDef& key = def().key(k);
  if (key.auto_increment) {
    // Numbers above the highest the transaction added are not among them.
    int64_t highest = changes_->highest[static_cast<size_t>(k)];
    // highest is -1 while unknown. A full-length value that decodes above a known highest cannot
    // be among the added entries, so the map search is skipped: with highest 20, the value 25 goes
    // straight to the store.
    bool above = highest >= 0 && value.size() == key.segments[0].length &&
                 DecodeSigned(reinterpret_cast<const uint8_t*>(value.data()), value.size()) > highest;
    if (!above) {
      const auto& added = Added(k);
      if (auto it = added.find(entry); it != added.end()) {
        *taken = it->second != except;
        return kSuccess;
      }
    }
  } else if (uint32_t pos = 0; unique_[static_cast<size_t>(k)].Find(value, &pos)) {
    *taken = pos != except;
    return kSuccess;
  }
  if (int16_t st = StoreHasValue(k, value, taken); st != kSuccess) return st;
  // A store entry the transaction removed is free again.
  if (*taken && changes_->removed[static_cast<size_t>(k)].count(entry) != 0) *taken = false;
  return kSuccess;
}

namespace {

// Lookups one by one before a transaction holding all of a file's values
// reads them all.
constexpr size_t kLookupsBeforeReadingValues = 4096;

}  // namespace

int16_t OverlayFile::StoreHasValue(int k, std::string_view value, bool* taken) {
  // held_lookups_ counts only while values_held_ is set. The first 4095 such lookups go to the
  // store one by one; the 4096th reads every value of the key once, and later lookups are answered
  // from memory.
  if (!values_held_ || ++held_lookups_ < kLookupsBeforeReadingValues) return base_->FindValue(k, value, taken);
  size_t u = static_cast<size_t>(k);
  if (store_values_.size() <= u) {
    store_values_.resize(static_cast<size_t>(def().key_count()));
    store_values_read_.resize(static_cast<size_t>(def().key_count()));
  }
  if (!store_values_read_[u]) {
    std::unique_ptr<StoreCursor> c = base_->NewCursor();
    CursorRow row;
    int16_t st = c->KeyEnd(k, Direction::kForward, &row);
    std::string from;
    // Walks the key forward from its start, each step moving on from the previous entry.
    while (st == kSuccess) {
      store_values_[u].emplace(row.value);
      from.assign(row.value);
      st = c->MoveKey(k, Direction::kForward, from, row.seq, &row);
    }
    // A read that fails part way leaves the set empty and still unread, so the next lookup tries
    // again.
    if (st != kEndOfFile) {
      store_values_[u].clear();
      return st;
    }
    store_values_read_[u] = true;
  }
  *taken = store_values_[u].count(std::string(value)) != 0;
  return kSuccess;
}

int16_t OverlayFile::FindValue(int k, std::string_view value, bool* taken) {
  if (!HasChanges()) return base_->FindValue(k, value, taken);
  return Taken(k, value, 0, taken);
}

int16_t OverlayFile::NextAutoIncrement(int k, int64_t* value) {
  if (int16_t st = base_->NextAutoIncrement(k, value); st != kSuccess) return st;
  size_t length = def().key(k).segments[0].length;
  int64_t& known = changes_->highest[static_cast<size_t>(k)];
  // -1 means unknown and 0 means no added entry; the value of the sorted map's last entry is taken
  // as the highest.
  if (known < 0) {
    const auto& added = Added(k);
    known = 0;  // no entry
    if (!added.empty()) {
      std::string_view highest = added.rbegin()->first.value;
      if (highest.size() != length) return kStoreUnreadable;
      known = std::max<int64_t>(0, DecodeSigned(reinterpret_cast<const uint8_t*>(highest.data()), length));
    }
  }
  int64_t v = known;
  // For example, if the store gives 10 and the transaction added 14, the result is 15.
  if (v >= MaxSigned(length)) return kDuplicateKey;
  *value = std::max(*value, v + 1);
  return kSuccess;
}

const OverlayFile::EntryMap& OverlayFile::Added(int k) {
  auto& added = changes_->added[static_cast<size_t>(k)];
  auto& unsorted = changes_->unsorted[static_cast<size_t>(k)];
  // AddEntry only appends; the sorted map catches up whenever it is read, and a later position
  // replaces an earlier one for the same entry.
  for (const auto& [entry, pos] : unsorted) added[entry] = pos;
  unsorted.clear();
  return added;
}

void OverlayFile::AddEntry(int k, Entry entry, uint32_t pos) {
  // The value is copied into the arena because callers reuse their buffers, such as values_, for
  // each record.
  entry.value = Keep(entry.value);
  size_t u = static_cast<size_t>(k);
  changes_->unsorted[u].emplace_back(entry, pos);
  const KeyDef& key = def().key(k);
  // Auto-increment values are looked up in the added map instead, as Taken does.
  if (!key.duplicates && !key.auto_increment) unique_[u].Set(entry.value, pos);
  // highest is raised only while it is known; when it is unknown, NextAutoIncrement works it out
  // from the map.
  if (key.auto_increment && changes_->highest[u] >= 0 && entry.value.size() == key.segments[0].length) {
    int64_t v = DecodeSigned(reinterpret_cast<const uint8_t*>(entry.value.data()), entry.value.size());
    changes_->highest[u] = std::max(changes_->highest[u], v);
  }
}

void OverlayFile::RemoveEntry(int k, Entry entry, uint32_t pos) {
  // Flushes the unsorted entries so the lookup below sees them all.
  Added(k);
  auto& added = changes_->added[static_cast<size_t>(k)];
  // An entry this transaction added for this record simply goes away; any other entry is the
  // store's and is hidden through removed.
  if (auto it = added.find(entry); it != added.end() && it->second == pos) {
    if (!def().key(k).duplicates && !def().key(k).auto_increment) unique_[static_cast<size_t>(k)].Erase(entry.value);
    added.erase(it);
    // Removing an entry may take away the highest value, so it becomes unknown.
    if (def().key(k).auto_increment) changes_->highest[static_cast<size_t>(k)] = -1;
    return;
  }
  entry.value = Keep(entry.value);
  changes_->removed[static_cast<size_t>(k)].insert(entry);
}

int16_t OverlayFile::Touch(uint32_t pos, Row** row, bool* created) {
  *created = false;
  auto& rows = changes_->rows;
  if (auto it = rows.find(pos); it != rows.end()) {
    if (it->second.deleted) return kInvalidRecordAddress;
    *row = &it->second;
    return kSuccess;
  }
  const FileDef& d = def();
  const size_t keys = static_cast<size_t>(d.key_count());
  // The row Read cached is reused only for the same position while the store's stamp is unchanged.
  if (!last_read_.valid || last_read_.pos != pos || last_read_.stamp != base_->ChangeStamp()) {
    last_read_.valid = false;
    if (int16_t st = base_->ReadRow(pos, &last_read_.data, &last_read_.seqs, &last_read_.stamp); st != kSuccess)
      return st;
    last_read_.valid = true;
    last_read_.pos = pos;
  }
  // A store row with the wrong length or key count is refused before anything is kept.
  if (last_read_.data.size() != d.record_length() || last_read_.seqs.size() != keys) return kStoreUnreadable;
  Row fresh;
  fresh.in_store = true;
  // seqs follows the record and stored_seqs keeps the store's sequences for Apply; only duplicate
  // keys carry a sequence, and the others hold 0.
  fresh.seqs = static_cast<int64_t*>(arena_.allocate(sizeof(int64_t) * keys + 1, alignof(int64_t)));
  auto* stored_seqs = static_cast<int64_t*>(arena_.allocate(sizeof(int64_t) * keys + 1, alignof(int64_t)));
  for (size_t k = 0; k < keys; ++k) {
    const bool dup = d.key(static_cast<int>(k)).duplicates;
    fresh.seqs[k] = dup ? last_read_.seqs[k] : 0;
    stored_seqs[k] = fresh.seqs[k];
  }
  fresh.data = Keep(last_read_.data);
  fresh.stored = fresh.data;
  fresh.stored_seqs = stored_seqs;
  *row = &rows.emplace(pos, fresh).first->second;
  *created = true;
  return kSuccess;
}

int16_t OverlayFile::Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) {
  const FileDef& d = def();
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  // Every unique value is checked before anything changes, so a duplicate leaves the transaction
  // as it was.
  for (int i = 0; i < d.key_count(); ++i) {
    std::string& value = values_[static_cast<size_t>(i)];
    d.EncodeFromRecord(i, rec, &value);
    if (d.key(i).duplicates) continue;
    bool taken = false;
    if (int16_t st = Taken(i, value, 0, &taken); st != kSuccess) return st;
    if (taken) return kDuplicateKey;
  }
  int64_t number = 0;
  // One number from the store is both the record's position and the sequence of each of its
  // duplicate-key entries.
  if (int16_t st = base_->TakeNumber(&number); st != kSuccess) return st;
  Row row;
  row.data = Keep(data);
  row.seqs = static_cast<int64_t*>(arena_.allocate(sizeof(int64_t) * static_cast<size_t>(d.key_count()) + 1, alignof(int64_t)));
  auto p = static_cast<uint32_t>(number);
  for (int i = 0; i < d.key_count(); ++i) {
    int64_t s = d.key(i).duplicates ? number : 0;
    row.seqs[i] = s;
    AddEntry(i, Entry{values_[static_cast<size_t>(i)], s}, p);
  }
  // Numbers rise: a new record's position is nearly always the last.
  changes_->rows.insert_or_assign(changes_->rows.end(), p, row);
  ++version_;
  *pos = p;
  *seq = (k >= 0 && k < d.key_count() && d.key(k).duplicates) ? number : 0;
  return kSuccess;
}

int16_t OverlayFile::Update(uint32_t pos, std::string_view data, int k, int64_t* seq) {
  const FileDef& d = def();
  Row* row = nullptr;
  bool created = false;
  if (int16_t st = Touch(pos, &row, &created); st != kSuccess) return st;
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  const auto* old = reinterpret_cast<const uint8_t*>(row->data.data());
  int keys = d.key_count();
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    d.EncodeFromRecord(i, rec, &values_[u]);
    d.EncodeFromRecord(i, old, &old_values_[u]);
    if (values_[u] == old_values_[u] || d.key(i).duplicates) continue;
    bool taken = false;
    int16_t st = Taken(i, values_[u], pos, &taken);
    if (st == kSuccess && taken) st = kDuplicateKey;
    if (st != kSuccess) {
      // A row Touch made for this call is dropped again, so a refused update leaves no trace.
      if (created) changes_->rows.erase(pos);
      return st;
    }
  }
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (values_[u] == old_values_[u]) continue;
    // The old entry goes before the new one is added; for a duplicate key, a fresh number places
    // the record after the earlier entries of its new value.
    RemoveEntry(i, Entry{old_values_[u], row->seqs[i]}, pos);
    // A record that takes a new duplicate value goes after the others.
    int64_t s = 0;
    if (d.key(i).duplicates) {
      if (int16_t st = base_->TakeNumber(&s); st != kSuccess) return st;
    }
    row->seqs[i] = s;
    AddEntry(i, Entry{values_[u], s}, pos);
  }
  row->data = Keep(data);
  ++version_;
  *seq = (k >= 0 && k < keys) ? row->seqs[k] : 0;
  return kSuccess;
}

int16_t OverlayFile::Delete(uint32_t pos) {
  const FileDef& d = def();
  Row* row = nullptr;
  bool created = false;
  if (int16_t st = Touch(pos, &row, &created); st != kSuccess) return st;
  const auto* old = reinterpret_cast<const uint8_t*>(row->data.data());
  for (int i = 0; i < d.key_count(); ++i) {
    d.EncodeFromRecord(i, old, &scratch_);
    RemoveEntry(i, Entry{scratch_, row->seqs[i]}, pos);
  }
  // A store row stays as a deleted marker so that Apply removes it and readers skip it; a row only
  // the transaction added disappears, its entries already gone from the added maps.
  if (row->in_store) {
    row->deleted = true;
    row->data = {};
  } else {
    changes_->rows.erase(pos);
  }
  ++version_;
  return kSuccess;
}

int16_t OverlayFile::InsertAt(uint32_t, std::string_view, const std::vector<int64_t>&) {
  return kInvalidOperation;  // positions are given by Insert
}

}  // namespace cvengine
