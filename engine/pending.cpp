#include "pending.h"

#include <algorithm>

#include "cvengine/engine_api.h"

namespace cvengine {

namespace {

// Orders a store row's entry against a kept entry, as the key does.
int Compare(std::string_view value, int64_t seq, const std::string& other_value, int64_t other_seq) {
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
    if (!file_->HasChanges()) return base_->MoveKey(k, dir, value, seq, row);
    CursorRow b;
    int16_t st = base_->MoveKey(k, dir, value, seq, &b);
    st = SkipHidden(k, dir, st, &b);
    if (st != kSuccess && st != kEndOfFile) return st;
    const auto& added = file_->added_[static_cast<size_t>(k)];
    OverlayFile::Entry from(std::string(value), seq);
    auto it = added.end();
    if (dir == Direction::kForward) {
      it = added.upper_bound(from);
    } else {
      it = added.lower_bound(from);
      it = it == added.begin() ? added.end() : std::prev(it);
    }
    return Pick(dir, st == kSuccess ? &b : nullptr, it, added.end(), row);
  }

  int16_t KeyEnd(int k, Direction dir, CursorRow* row) override {
    if (!file_->HasChanges()) return base_->KeyEnd(k, dir, row);
    CursorRow b;
    int16_t st = base_->KeyEnd(k, dir, &b);
    st = SkipHidden(k, dir, st, &b);
    if (st != kSuccess && st != kEndOfFile) return st;
    const auto& added = file_->added_[static_cast<size_t>(k)];
    auto it = added.end();
    if (!added.empty()) it = dir == Direction::kForward ? added.begin() : std::prev(added.end());
    return Pick(dir, st == kSuccess ? &b : nullptr, it, added.end(), row);
  }

  int16_t MovePhysical(Direction dir, uint32_t from, CursorRow* row) override {
    if (!file_->HasChanges()) return base_->MovePhysical(dir, from, row);
    CursorRow b;
    int16_t st = base_->MovePhysical(dir, from, &b);
    while (st == kSuccess) {
      auto r = file_->rows_.find(b.pos);
      if (r == file_->rows_.end() || !r->second.deleted) break;
      st = base_->MovePhysical(dir, b.pos, &b);
    }
    if (st != kSuccess && st != kEndOfFile) return st;
    // The next record the transaction added, in the same direction.
    const auto& rows = file_->rows_;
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
    bool take_added = added != nullptr &&
                      (st != kSuccess || (dir == Direction::kForward ? added_pos < b.pos : added_pos > b.pos));
    if (take_added) {
      row->pos = added_pos;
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
  // Moves past store entries the transaction removed.
  int16_t SkipHidden(int k, Direction dir, int16_t st, CursorRow* b) {
    const auto& removed = file_->removed_[static_cast<size_t>(k)];
    if (removed.empty()) return st;
    while (st == kSuccess && removed.count(OverlayFile::Entry(std::string(b->value), b->seq)) != 0) {
      from_.assign(b->value);
      st = base_->MoveKey(k, dir, from_, b->seq, b);
    }
    return st;
  }

  // The record as this client sees it, with the stamp of the merged view.
  void Show(CursorRow* row) {
    row->stamp = row->stamp + file_->version_;
    auto r = file_->rows_.find(row->pos);
    if (r != file_->rows_.end()) row->data = r->second.data;
  }

  int16_t Pick(Direction dir, CursorRow* b, std::map<OverlayFile::Entry, uint32_t>::const_iterator it,
               std::map<OverlayFile::Entry, uint32_t>::const_iterator end, CursorRow* row) {
    bool have_added = it != end;
    if (b == nullptr && !have_added) return kEndOfFile;
    bool take_added = have_added;
    if (b != nullptr && have_added) {
      int c = Compare(b->value, b->seq, it->first.first, it->first.second);
      take_added = dir == Direction::kForward ? c > 0 : c < 0;
    }
    if (take_added) {
      const OverlayFile::Row& r = file_->rows_.at(it->second);
      row->pos = it->second;
      row->value = it->first.first;
      row->seq = it->first.second;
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
      added_(static_cast<size_t>(base_->def().key_count())),
      removed_(static_cast<size_t>(base_->def().key_count())) {}

std::unique_ptr<StoreCursor> OverlayFile::NewCursor() { return std::make_unique<OverlayCursor>(this); }

void OverlayFile::Clear() {
  values_held_ = false;
  held_lookups_ = 0;
  store_values_.clear();
  store_values_read_.clear();
  rows_.clear();
  for (auto& a : added_) a.clear();
  for (auto& r : removed_) r.clear();
  ++version_;
}

int16_t OverlayFile::Apply() {
  // Records the transaction changed leave the store first, so that values
  // that moved between records never meet; then every record as it now
  // stands goes in at its position.
  for (const auto& [pos, row] : rows_) {
    if (!row.in_store) continue;
    int16_t st = base_->Delete(pos);
    if (st == kInvalidRecordAddress) return kConflict;
    if (st != kSuccess) return st;
  }
  for (const auto& [pos, row] : rows_) {
    if (row.deleted) continue;
    if (int16_t st = base_->InsertAt(pos, row.data, row.seqs); st != kSuccess) return st;
  }
  return kSuccess;
}

int16_t OverlayFile::Read(uint32_t pos, std::string* data, uint64_t* stamp) {
  auto it = rows_.find(pos);
  if (it == rows_.end()) {
    int16_t st = base_->Read(pos, data, stamp);
    *stamp += version_;
    return st;
  }
  *stamp = ChangeStamp();
  if (it->second.deleted) return kInvalidRecordAddress;
  data->assign(it->second.data);
  return kSuccess;
}

int16_t OverlayFile::KeySeq(uint32_t pos, int k, int64_t* seq) {
  auto it = rows_.find(pos);
  if (it == rows_.end()) return base_->KeySeq(pos, k, seq);
  if (it->second.deleted) return kInvalidRecordAddress;
  *seq = it->second.seqs[static_cast<size_t>(k)];
  return kSuccess;
}

int16_t OverlayFile::CountRecords(uint32_t* count) {
  if (int16_t st = base_->CountRecords(count); st != kSuccess) return st;
  for (const auto& [pos, row] : rows_) {
    if (!row.in_store && !row.deleted) ++*count;
    if (row.in_store && row.deleted) --*count;
  }
  return kSuccess;
}

int16_t OverlayFile::Taken(int k, const std::string& value, uint32_t except, bool* taken) {
  *taken = false;
  const auto& added = added_[static_cast<size_t>(k)];
  Entry entry(value, 0);
  if (auto it = added.find(entry); it != added.end()) {
    *taken = it->second != except;
    return kSuccess;
  }
  if (int16_t st = StoreHasValue(k, value, taken); st != kSuccess) return st;
  if (*taken && removed_[static_cast<size_t>(k)].count(entry) != 0) *taken = false;
  return kSuccess;
}

namespace {

// Lookups one by one before a transaction holding all of a file's values
// reads them all.
constexpr size_t kLookupsBeforeReadingValues = 4096;

}  // namespace

int16_t OverlayFile::StoreHasValue(int k, const std::string& value, bool* taken) {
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
    while (st == kSuccess) {
      store_values_[u].emplace(row.value);
      from.assign(row.value);
      st = c->MoveKey(k, Direction::kForward, from, row.seq, &row);
    }
    if (st != kEndOfFile) {
      store_values_[u].clear();
      return st;
    }
    store_values_read_[u] = true;
  }
  *taken = store_values_[u].count(value) != 0;
  return kSuccess;
}

int16_t OverlayFile::FindValue(int k, std::string_view value, bool* taken) {
  if (!HasChanges()) return base_->FindValue(k, value, taken);
  return Taken(k, std::string(value), 0, taken);
}

int16_t OverlayFile::NextAutoIncrement(int k, int64_t* value) {
  if (int16_t st = base_->NextAutoIncrement(k, value); st != kSuccess) return st;
  const auto& added = added_[static_cast<size_t>(k)];
  if (added.empty()) return kSuccess;
  const std::string& highest = added.rbegin()->first.first;
  size_t length = def().key(k).segments[0].length;
  if (highest.size() != length) return kStoreUnreadable;
  int64_t v = DecodeSigned(reinterpret_cast<const uint8_t*>(highest.data()), length);
  if (v >= MaxSigned(length)) return kDuplicateKey;
  *value = std::max(*value, v + 1);
  return kSuccess;
}

void OverlayFile::AddEntry(int k, Entry entry, uint32_t pos) { added_[static_cast<size_t>(k)][std::move(entry)] = pos; }

void OverlayFile::RemoveEntry(int k, const Entry& entry, uint32_t pos) {
  auto& added = added_[static_cast<size_t>(k)];
  if (auto it = added.find(entry); it != added.end() && it->second == pos) {
    added.erase(it);
    return;
  }
  removed_[static_cast<size_t>(k)].insert(entry);
}

int16_t OverlayFile::Touch(uint32_t pos, Row** row, bool* created) {
  *created = false;
  if (auto it = rows_.find(pos); it != rows_.end()) {
    if (it->second.deleted) return kInvalidRecordAddress;
    *row = &it->second;
    return kSuccess;
  }
  Row fresh;
  fresh.in_store = true;
  uint64_t stamp = 0;
  if (int16_t st = base_->Read(pos, &fresh.data, &stamp); st != kSuccess) return st;
  if (fresh.data.size() != def().record_length()) return kStoreUnreadable;
  fresh.seqs.assign(static_cast<size_t>(def().key_count()), 0);
  for (int k = 0; k < def().key_count(); ++k) {
    if (!def().key(k).duplicates) continue;
    if (int16_t st = base_->KeySeq(pos, k, &fresh.seqs[static_cast<size_t>(k)]); st != kSuccess) return st;
  }
  *row = &rows_.emplace(pos, std::move(fresh)).first->second;
  *created = true;
  return kSuccess;
}

int16_t OverlayFile::Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) {
  const FileDef& d = def();
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<std::string> values(static_cast<size_t>(d.key_count()));
  for (int i = 0; i < d.key_count(); ++i) {
    d.EncodeFromRecord(i, rec, &values[static_cast<size_t>(i)]);
    if (d.key(i).duplicates) continue;
    bool taken = false;
    if (int16_t st = Taken(i, values[static_cast<size_t>(i)], 0, &taken); st != kSuccess) return st;
    if (taken) return kDuplicateKey;
  }
  int64_t number = 0;
  if (int16_t st = base_->TakeNumber(&number); st != kSuccess) return st;
  Row row;
  row.data.assign(data);
  row.seqs.assign(static_cast<size_t>(d.key_count()), 0);
  auto p = static_cast<uint32_t>(number);
  for (int i = 0; i < d.key_count(); ++i) {
    int64_t s = d.key(i).duplicates ? number : 0;
    row.seqs[static_cast<size_t>(i)] = s;
    AddEntry(i, Entry(std::move(values[static_cast<size_t>(i)]), s), p);
  }
  rows_[p] = std::move(row);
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
  std::vector<std::string> values(static_cast<size_t>(keys)), old_values(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    d.EncodeFromRecord(i, rec, &values[u]);
    d.EncodeFromRecord(i, old, &old_values[u]);
    if (values[u] == old_values[u] || d.key(i).duplicates) continue;
    bool taken = false;
    int16_t st = Taken(i, values[u], pos, &taken);
    if (st == kSuccess && taken) st = kDuplicateKey;
    if (st != kSuccess) {
      if (created) rows_.erase(pos);
      return st;
    }
  }
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (values[u] == old_values[u]) continue;
    RemoveEntry(i, Entry(old_values[u], row->seqs[u]), pos);
    // A record that takes a new duplicate value goes after the others.
    int64_t s = 0;
    if (d.key(i).duplicates) {
      if (int16_t st = base_->TakeNumber(&s); st != kSuccess) return st;
    }
    row->seqs[u] = s;
    AddEntry(i, Entry(std::move(values[u]), s), pos);
  }
  row->data.assign(data);
  ++version_;
  *seq = (k >= 0 && k < keys) ? row->seqs[static_cast<size_t>(k)] : 0;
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
    RemoveEntry(i, Entry(scratch_, row->seqs[static_cast<size_t>(i)]), pos);
  }
  if (row->in_store) {
    row->deleted = true;
    row->data.clear();
  } else {
    rows_.erase(pos);
  }
  ++version_;
  return kSuccess;
}

int16_t OverlayFile::InsertAt(uint32_t, std::string_view, const std::vector<int64_t>&) {
  return kInvalidOperation;  // positions are given by Insert
}

}  // namespace cvengine
