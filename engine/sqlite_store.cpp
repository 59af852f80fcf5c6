#include "sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cvengine/engine_api.h"
#include "row_seqs.h"
#include "lock_file.h"

namespace cvengine {

namespace {

int16_t MapError(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kSuccess;
    case SQLITE_FULL:
      return kDiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return kStoreUnreadable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kRecordLocked;
    default:
      return kIoError;
  }
}

// A prepared statement, finalised with its owner.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept {
    std::swap(stmt_, o.stmt_);
    return *this;
  }

  int Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() const { return stmt_; }
  bool ready() const { return stmt_ != nullptr; }
  // Leaves the statement without finalising it (child after fork).
  void Leak() { stmt_ = nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Binds, steps once and resets on leaving.
class Run {
 public:
  explicit Run(const Statement& s) : s_(s.get()) {}
  ~Run() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Run& Int(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Run& Blob(int i, std::string_view v) {
    sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Run& Text(int i, std::string_view v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
    return *this;
  }
  Run& Null(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  int Step() { return sqlite3_step(s_); }
  sqlite3_stmt* stmt() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

std::string_view ColumnBlob(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  int n = sqlite3_column_bytes(s, i);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

std::string RecordTable(FileId id) { return "r" + std::to_string(id); }
std::string KeyTable(FileId id, int k) { return "k" + std::to_string(id) + "_" + std::to_string(k); }

class SqliteStore;
class SqliteFile;

// The prepared statements of one record file. A file closed by every
// handle leaves them with its store, so that opening it again (the billing
// run opens some files for every matter) prepares nothing.
struct FilePrepared {
  std::string spec;  // the definition they were prepared for
  bool ready = false;
  Statement select_row, insert_row, update_row, delete_row, count;
  std::vector<Statement> insert_key, delete_key, last_key, find_value;
  // The cursors' statements, prepared on first use. A cursor keeps no
  // statement pending between calls, so the cursors of a file share them.
  std::vector<Statement> cursor;
  // The number of records, good while the file's change stamp is the one
  // it was counted under (counting reads the whole file; the record layer
  // asks for it at every open).
  bool count_known = false;
  uint64_t count_stamp = 0;
  uint32_t count_value = 0;
  void Leak() {
    for (Statement* s : {&select_row, &insert_row, &update_row, &delete_row, &count}) s->Leak();
    for (auto* v : {&insert_key, &delete_key, &last_key, &find_value, &cursor}) {
      for (Statement& s : *v) s.Leak();
    }
  }
};

class SqliteLockSpace : public LockSpace {
 public:
  explicit SqliteLockSpace(LockFile* file) : file_(file) {}
  bool LockRecord(FileId file, uint32_t pos) override { return file_->TryLock(RecordByte(file, pos), true); }
  int16_t WaitRecord(FileId file, uint32_t pos) override {
    switch (file_->WaitLock(RecordByte(file, pos))) {
      case LockFile::Wait::kTaken:
        return kSuccess;
      case LockFile::Wait::kDeadlock:
        return kDeadlock;
      case LockFile::Wait::kFailed:
        break;
    }
    return kRecordLocked;
  }
  void UnlockRecord(FileId file, uint32_t pos) override { file_->Unlock(RecordByte(file, pos)); }
  void UnlockRecords(FileId file, const std::vector<uint32_t>& positions) override {
    offsets_.clear();
    for (uint32_t pos : positions) offsets_.push_back(RecordByte(file, pos));
    file_->UnlockRecords(offsets_);
  }
  int16_t SetFileLock(FileId file, FileLock mode) override {
    uint64_t byte = LockFile::kFileLockBase + static_cast<uint64_t>(file);
    switch (mode) {
      case FileLock::kNone:
        file_->Unlock(byte);
        return kSuccess;
      case FileLock::kShared:
        return file_->TryLock(byte, false) ? int16_t{kSuccess} : int16_t{kFileLocked};
      case FileLock::kExclusive:
        if (file_->TryLock(byte, true)) return kSuccess;
        return file_->OtherHolder(byte, true) == LockFile::Holder::kShared ? int16_t{kIncompatibleMode} : int16_t{kFileLocked};
    }
    return kFileLocked;
  }
  bool HoldValue(FileId file, uint64_t value) override {
    file_->CountValueHolds(file, 1);
    if (file_->TryLock(ValueByte(value), true)) return true;
    file_->CountValueHolds(file, -1);
    return false;
  }
  void ReleaseValue(FileId file, uint64_t value) override {
    file_->Unlock(ValueByte(value));
    file_->CountValueHolds(file, -1);
  }
  bool OthersHoldValues(FileId file, uint64_t own) override { return file_->ValueHolds(file) > own; }
  bool ValueHeldByOther(uint64_t value) override {
    return file_->OtherHolder(ValueByte(value), true) != LockFile::Holder::kNone;
  }
  bool HoldAllValues(FileId file) override { return file_->TryLock(AllValuesByte(file), true); }
  void ReleaseAllValues(FileId file) override { file_->Unlock(AllValuesByte(file)); }
  bool AllValuesHeldByOther(FileId file) override {
    return file_->OtherHolder(AllValuesByte(file), true) != LockFile::Holder::kNone;
  }

 private:
  static uint64_t ValueByte(uint64_t value) {
    return LockFile::kValueLockBase + (value & (LockFile::kValueLockBase / 2 - 1));
  }
  static uint64_t AllValuesByte(FileId file) {
    return LockFile::kAllValuesLockBase + static_cast<uint64_t>(file);
  }
  static uint64_t RecordByte(FileId file, uint32_t pos) {
    return LockFile::kRecordLockBase + (static_cast<uint64_t>(file) << 32) + pos;
  }
  LockFile* file_;
  std::vector<uint64_t> offsets_;
};

class SqliteStore : public Store {
 public:
  SqliteStore(std::string directory, sqlite3* db, std::unique_ptr<LockFile> lock_file)
      : directory_(std::move(directory)), db_(db), lock_file_(std::move(lock_file)), locks_(lock_file_.get()) {}
  ~SqliteStore() override;

  int16_t Prepare();

  const std::string& directory() const override { return directory_; }
  int16_t FindFile(const std::string& folded, FileId* id) override;
  int16_t OpenFile(FileId id, std::unique_ptr<StoreFile>* file) override;
  int16_t CreateFile(const std::string& folded, const std::string& name, const FileDef& def, FileId* id) override;
  int16_t DropFile(FileId id) override;
  int16_t CopyFile(FileId source, Store* target, const std::string& folded, const std::string& name,
                   FileId* id) override;
  int16_t NextFileName(const std::string& after, std::string* name) override;
  int16_t BackupTo(const std::string& target_directory) override;
  int16_t BeginWrite() override;
  int16_t Commit() override;
  void Rollback() override;
  bool InWrite() const override { return write_; }
  void EndRead() override;
  void KeepReads(bool keep) override { keep_reads_ = keep; }
  // Before a read: keeps the view of the store this client reads in while
  // no commit of any client came after it was taken, else takes a new one.
  // Callers note the change stamps they go by before they call this.
  void EnsureRead();
  LockSpace& locks() override { return locks_; }
  void AbandonAfterFork() override;
  // How long a writer waits for its turn before it asks SQLite for the store.
  void SetBusyWait(std::chrono::milliseconds wait) { busy_wait_ = wait; }
  // Keeps the statements of a file no longer open for its next open.
  void KeepPrepared(FileId id, std::unique_ptr<FilePrepared> prepared);

  sqlite3* db() const { return db_; }
  uint64_t local_version() const { return local_version_; }
  uint64_t txn_serial() const { return txn_serial_; }
  uint64_t FileStamp(FileId id) const {
    return lock_file_->Stamp(LockFile::FileSlot(id)) + local_version_;
  }
  // The file's stamp as commits (this client's too) move it, without this
  // client's writes in progress.
  uint64_t CommittedStamp(FileId id) const { return lock_file_->Stamp(LockFile::FileSlot(id)); }

  // Next position / sequence number of file `id`, never given out twice.
  int16_t TakeNumber(FileId id, int64_t* number);
  int16_t RaiseNumber(FileId id, int64_t number);
  bool InWriteNow() const { return write_; }
  void MarkWritten(FileId id) {
    ++local_version_;
    if (id != last_written_) {
      written_.insert(id);
      last_written_ = id;
    }
  }

 private:
  int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  int16_t LoadCatalogue(FileId id, std::string* spec, int64_t* next_number);
  void BumpStamps();
  void EndWrite();

  std::string directory_;
  sqlite3* db_;
  std::unique_ptr<LockFile> lock_file_;
  SqliteLockSpace locks_;
  std::chrono::milliseconds busy_wait_{0};
  bool write_ = false;
  // The read view kept between reads: the any-commit stamp noted before it
  // was taken.
  bool reading_ = false;
  bool keep_reads_ = false;
  uint64_t read_stamp_ = 0;
  uint64_t local_version_ = 0;
  uint64_t txn_serial_ = 0;
  std::unordered_set<FileId> written_;
  FileId last_written_ = -1;
  bool catalogue_changed_ = false;
  // Numbers this client took, per file: the catalogue's next number is
  // raised past them by the next commit. An entry also says that the
  // file's shared counter was raised to the catalogue's number, which is
  // done once.
  struct Counter {
    int64_t next = 1;
    bool dirty = false;
  };
  std::unordered_map<FileId, Counter> numbers_;

  Statement find_file_, load_file_, set_next_, add_file_, remove_file_, next_name_;
  Statement begin_read_, end_read_, begin_write_, commit_, rollback_;
  // Statements of files no longer open (a few dozen at most).
  std::unordered_map<FileId, std::unique_ptr<FilePrepared>> spare_;
};

class SqliteFile : public StoreFile {
 public:
  SqliteFile(SqliteStore* store, FileId id, FileDef def, std::unique_ptr<FilePrepared> prepared)
      : store_(store),
        id_(id),
        def_(std::move(def)),
        prepared_(std::move(prepared)),
        select_row_(prepared_->select_row),
        insert_row_(prepared_->insert_row),
        update_row_(prepared_->update_row),
        delete_row_(prepared_->delete_row),
        count_(prepared_->count),
        insert_key_(prepared_->insert_key),
        delete_key_(prepared_->delete_key),
        last_key_(prepared_->last_key),
        find_value_(prepared_->find_value) {}
  ~SqliteFile() override { store_->KeepPrepared(id_, std::move(prepared_)); }
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;
  int16_t Prepare();
  std::vector<Statement>& cursor_statements() { return prepared_->cursor; }

  FileId id() const override { return id_; }
  const FileDef& def() const override { return def_; }
  std::unique_ptr<StoreCursor> NewCursor() override;
  uint64_t ChangeStamp() override { return store_->FileStamp(id_); }
  int16_t Read(uint32_t pos, std::string* data, uint64_t* stamp) override;
  int16_t KeySeq(uint32_t pos, int k, int64_t* seq) override;
  int16_t CountRecords(uint32_t* count) override;
  int16_t FindValue(int k, std::string_view value, bool* taken) override;
  int16_t NextAutoIncrement(int k, int64_t* value) override;
  int16_t TakeNumber(int64_t* number) override { return store_->TakeNumber(id_, number); }
  int16_t RaiseNumber(int64_t number) override { return store_->RaiseNumber(id_, number); }
  int16_t Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) override;
  int16_t Update(uint32_t pos, std::string_view data, int k, int64_t* seq) override;
  int16_t Delete(uint32_t pos) override;
  int16_t InsertAt(uint32_t pos, std::string_view data, const std::vector<int64_t>& seqs) override;
  int16_t ReadRow(uint32_t pos, std::string* data, std::vector<int64_t>* seqs, uint64_t* stamp) override;
  int16_t RemoveEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs, std::string_view data,
                        const int64_t* seqs) override;
  int16_t StoreEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs, std::string_view data,
                       const int64_t* seqs) override;

  SqliteStore* store() const { return store_; }

 private:
  // The stored row at `pos` into old_data_/old_seqs_: 0, 43 or a failure.
  int16_t LoadRow(uint32_t pos);
  // Removes the unique entries of values_ for keys in `keys` (undoing a
  // refused write).
  int16_t UndoUnique(const std::vector<int>& keys, uint32_t pos);
  void NoteAutoIncrement(std::string_view data);
  // The seqs column of a record whose entries have the sequences `seqs`
  // (empty: every duplicate entry has the position).
  // Encodes the old and new values of every key into old_values_/values_;
  // *changed[k]: the entry of key k moves (value or sequence).
  void ForgetAutoIncrement() { auto_cache_.clear(); }

  // The highest value of an auto-increment key: within a write, kept up
  // to date by this client's inserts; outside one, good while the file's
  // change stamp shows no change.
  struct AutoCache {
    bool filled = false;
    uint64_t txn = 0;
    bool in_write = false;
    uint64_t stamp = 0;
    bool any = false;
    int64_t highest = 0;
  };
  bool CacheFresh(const AutoCache& cache) {
    if (store_->InWriteNow()) return cache.in_write && cache.txn == store_->txn_serial();
    return cache.filled && !cache.in_write && cache.stamp == ChangeStamp();
  }

  SqliteStore* store_;
  FileId id_;
  FileDef def_;
  std::unique_ptr<FilePrepared> prepared_;
  Statement &select_row_, &insert_row_, &update_row_, &delete_row_, &count_;
  std::vector<Statement> &insert_key_, &delete_key_, &last_key_, &find_value_;
  std::unordered_map<int, AutoCache> auto_cache_;
  // Scratch buffers kept between calls.
  std::vector<std::string> values_, old_values_;
  std::string old_data_, old_seqs_;
  std::vector<bool> changed_;
};

// A cursor keeps no statement pending between calls: a pending statement
// holds a read view of the store for as long as its client stays idle, and
// no checkpoint can pass that view, so the write-ahead log would grow for
// as long as the client waits. Instead a scan reads a batch of rows into
// the cursor's own memory and resets its statement at once. Moves that go
// on in the same direction are served from the batch while the file's
// change stamp is the one the batch was read under; otherwise (or when the
// batch is used up) the next batch is read from the row served last.
// A batch starts with one row, so that a get equal reads no more, and
// doubles while a walk goes on without the file changing.
class SqliteCursor : public StoreCursor {
 public:
  explicit SqliteCursor(SqliteFile* file)
      : file_(file), store_(file->store()), statements_(file->cursor_statements()) {}

  int16_t MoveKey(int k, Direction dir, std::string_view value, int64_t seq, CursorRow* row) override;
  int16_t KeyEnd(int k, Direction dir, CursorRow* row) override;
  int16_t MovePhysical(Direction dir, uint32_t from, CursorRow* row) override;

 private:
  enum Shape { kAfter = 0, kBefore = 1, kFirst = 2, kLast = 3 };
  // Every batch begins and ends a read of the store (a few microseconds of
  // locking), which a long walk spreads over up to 2048 rows.
  static constexpr size_t kFirstBatch = 1;
  static constexpr size_t kLongestBatch = 2048;
  static constexpr size_t kBatchBytes = 256 * 1024;  // a batch stops growing past this

  // One row of the batch; its key value and record are in bytes_.
  struct Row {
    int64_t seq;
    uint32_t pos;
    uint32_t value_at, value_size, data_size;  // the record follows the value
  };

  // Statement of key `k` (k -1: physical order) and shape, prepared on
  // first use.
  int16_t Get(int k, Shape shape, sqlite3_stmt** stmt);
  // Reads up to `rows` rows of `stmt` (bound by the caller) as the new
  // batch of a scan of key `k` in `dir`, and serves the first.
  int16_t Fetch(sqlite3_stmt* stmt, int k, Direction dir, size_t rows, CursorRow* row);
  // Serves the batch's next row: 0, or 9 when it has none left (callers
  // ask only when the batch holds the scan's last row, or to serve a fetch).
  int16_t Serve(CursorRow* row);
  // Whether a move of key `k` in `dir` goes on with the scan the batch
  // belongs to (the caller checks that it starts where the scan stands).
  bool SameScan(int k, Direction dir) const { return scanning_ && key_ == k && dir_ == dir; }
  bool StandsAt(std::string_view value, int64_t seq) const;
  bool StandsAt(uint32_t pos) const;
  // Goes on with the scan: from the batch while the file is unchanged,
  // else (or when the batch is used up) from a new batch read after the
  // row served last.
  int16_t Continue(int k, Direction dir, CursorRow* row);
  std::string_view Bytes(size_t at, size_t size) const { return std::string_view(bytes_.data() + at, size); }

  SqliteFile* file_;
  SqliteStore* store_;
  std::vector<Statement>& statements_;  // the file's, shared by its cursors
  // The batch: the scan it belongs to, the stamp it was read under, its
  // rows, and how far they have been served.
  bool scanning_ = false;
  int key_ = 0;  // -1: physical order
  Direction dir_ = Direction::kForward;
  uint64_t stamp_ = 0;
  std::vector<Row> rows_;
  std::string bytes_;
  size_t served_ = 0;
  bool last_batch_ = false;  // the batch reaches the end of the scan
  size_t batch_rows_ = kFirstBatch;
  // Where a scan that found no row stands: the bound it started after.
  std::string bound_value_;
  int64_t bound_seq_ = 0;
  uint32_t bound_pos_ = 0;
};

// ---------------------------------------------------------------------------
// SqliteStore

SqliteStore::~SqliteStore() {
  if (db_ == nullptr) return;
  if (write_) Rollback();
  spare_.clear();
  find_file_ = Statement();
  load_file_ = Statement();
  set_next_ = Statement();
  add_file_ = Statement();
  remove_file_ = Statement();
  next_name_ = Statement();
  begin_read_ = Statement();
  end_read_ = Statement();
  begin_write_ = Statement();
  commit_ = Statement();
  rollback_ = Statement();
  sqlite3_close_v2(db_);
}

void SqliteStore::AbandonAfterFork() {
  lock_file_->AbandonAfterFork();
  find_file_.Leak();
  load_file_.Leak();
  set_next_.Leak();
  add_file_.Leak();
  remove_file_.Leak();
  next_name_.Leak();
  begin_read_.Leak();
  end_read_.Leak();
  begin_write_.Leak();
  commit_.Leak();
  rollback_.Leak();
  for (auto& [id, prepared] : spare_) prepared->Leak();
  spare_.clear();
  reading_ = false;
  db_ = nullptr;  // the parent's connection: never closed from the child
}

int16_t SqliteStore::Prepare() {
  struct {
    Statement* s;
    const char* sql;
  } statements[] = {
      {&find_file_, "SELECT id FROM cv_files WHERE name = ?1"},
      {&load_file_, "SELECT spec, next_number FROM cv_files WHERE id = ?1"},
      {&set_next_, "UPDATE cv_files SET next_number = max(next_number, ?2) WHERE id = ?1"},
      {&add_file_, "INSERT INTO cv_files(name, display_name, spec, next_number) VALUES (?1, ?2, ?3, ?4)"},
      {&remove_file_, "DELETE FROM cv_files WHERE id = ?1"},
      {&next_name_, "SELECT display_name FROM cv_files WHERE name > ?1 ORDER BY name LIMIT 1"},
      {&begin_read_, "BEGIN"},
      {&end_read_, "COMMIT"},
      {&begin_write_, "BEGIN IMMEDIATE"},
      {&commit_, "COMMIT"},
      {&rollback_, "ROLLBACK"},
  };
  for (auto& st : statements) {
    if (int rc = st.s->Prepare(db_, st.sql); rc != SQLITE_OK) return MapError(rc) == kIoError ? int16_t{kStoreUnreadable} : MapError(rc);
  }
  return kSuccess;
}

void SqliteStore::EnsureRead() {
  if (write_ || db_ == nullptr || !keep_reads_) return;
  const uint64_t now = lock_file_->Stamp(LockFile::kAnyCommitSlot);
  if (reading_ && now == read_stamp_) return;
  EndRead();
  // The stamp is noted before the view is taken (by the first read after
  // BEGIN): a commit that lands meanwhile changes it, and the next read
  // takes a newer view.
  read_stamp_ = now;
  Run run(begin_read_);
  reading_ = run.Step() == SQLITE_DONE;
}

void SqliteStore::EndRead() {
  if (!reading_) return;
  reading_ = false;
  Run run(end_read_);
  if (run.Step() != SQLITE_DONE && !sqlite3_get_autocommit(db_)) {
    Run undo(rollback_);
    undo.Step();
  }
}

int16_t SqliteStore::FindFile(const std::string& folded, FileId* id) {
  EnsureRead();
  Run run(find_file_);
  run.Text(1, folded);
  int rc = run.Step();
  if (rc == SQLITE_ROW) {
    *id = sqlite3_column_int64(run.stmt(), 0);
    return kSuccess;
  }
  return rc == SQLITE_DONE ? int16_t{kFileNotFound} : MapError(rc);
}

int16_t SqliteStore::LoadCatalogue(FileId id, std::string* spec, int64_t* next_number) {
  EnsureRead();
  Run run(load_file_);
  run.Int(1, id);
  int rc = run.Step();
  if (rc == SQLITE_DONE) return kFileNotFound;
  if (rc != SQLITE_ROW) return MapError(rc);
  *spec = std::string(ColumnBlob(run.stmt(), 0));
  *next_number = sqlite3_column_int64(run.stmt(), 1);
  return kSuccess;
}

int16_t SqliteStore::OpenFile(FileId id, std::unique_ptr<StoreFile>* file) {
  std::string spec;
  int64_t next = 0;
  if (int16_t st = LoadCatalogue(id, &spec, &next); st != kSuccess) return st;
  FileDef def;
  if (FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def) != kSuccess)
    return kStoreUnreadable;
  std::unique_ptr<FilePrepared> prepared;
  if (auto it = spare_.find(id); it != spare_.end()) {
    if (it->second->spec == spec) prepared = std::move(it->second);
    spare_.erase(it);
  }
  if (!prepared) {
    prepared = std::make_unique<FilePrepared>();
    prepared->spec = spec;
  }
  auto f = std::make_unique<SqliteFile>(this, id, std::move(def), std::move(prepared));
  if (int16_t st = f->Prepare(); st != kSuccess) return st;
  *file = std::move(f);
  return kSuccess;
}

void SqliteStore::KeepPrepared(FileId id, std::unique_ptr<FilePrepared> prepared) {
  constexpr size_t kSpareFiles = 64;
  if (!prepared || !prepared->ready) return;
  if (db_ == nullptr) {
    // A child after fork: the parent's statements are never finalised here.
    prepared->Leak();
    return;
  }
  if (spare_.size() >= kSpareFiles && spare_.count(id) == 0) spare_.erase(spare_.begin());
  spare_[id] = std::move(prepared);
}

int16_t SqliteStore::CreateFile(const std::string& folded, const std::string& name, const FileDef& def,
                                FileId* id) {
  {
    Run run(add_file_);
    run.Text(1, folded).Text(2, name).Blob(3, def.spec()).Int(4, 1);
    int rc = run.Step();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return kFileAlreadyExists;
    if (rc != SQLITE_DONE) return MapError(rc);
  }
  FileId new_id = sqlite3_last_insert_rowid(db_);
  if (new_id > LockFile::kMaxFileId) return kDiskFull;
  std::string sql = "CREATE TABLE " + RecordTable(new_id) +
                    "(pos INTEGER PRIMARY KEY, data BLOB NOT NULL, seqs BLOB);";
  for (int k = 0; k < def.key_count(); ++k) {
    sql += "CREATE TABLE " + KeyTable(new_id, k) +
           "(v BLOB NOT NULL, s INTEGER NOT NULL, p INTEGER NOT NULL, PRIMARY KEY (v, s)) WITHOUT ROWID;";
  }
  if (int rc = Exec(sql.c_str()); rc != SQLITE_OK) return MapError(rc);
  catalogue_changed_ = true;
  MarkWritten(new_id);
  *id = new_id;
  return kSuccess;
}

int16_t SqliteStore::DropFile(FileId id) {
  std::vector<std::string> tables;
  {
    Statement list;
    int rc = list.Prepare(db_,
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND (name = ?1 OR name GLOB ?2)");
    if (rc != SQLITE_OK) return MapError(rc);
    Run run(list);
    std::string records = RecordTable(id);
    std::string pattern = "k" + std::to_string(id) + "_*";
    run.Text(1, records).Text(2, pattern);
    while ((rc = run.Step()) == SQLITE_ROW) {
      tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(run.stmt(), 0)));
    }
    if (rc != SQLITE_DONE) return MapError(rc);
  }
  {
    Run run(remove_file_);
    run.Int(1, id);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  for (const std::string& t : tables) {
    std::string sql = "DROP TABLE \"" + t + "\"";
    if (int rc = Exec(sql.c_str()); rc != SQLITE_OK) return MapError(rc);
  }
  numbers_.erase(id);
  spare_.erase(id);
  catalogue_changed_ = true;
  MarkWritten(id);
  return kSuccess;
}

int16_t SqliteStore::CopyFile(FileId source, Store* target_store, const std::string& folded,
                              const std::string& name, FileId* id) {
  auto* target = static_cast<SqliteStore*>(target_store);
  std::string spec;
  int64_t next = 0;
  if (int16_t st = LoadCatalogue(source, &spec, &next); st != kSuccess) return st;
  if (auto it = numbers_.find(source); it != numbers_.end()) next = std::max(next, it->second.next);
  FileDef def;
  if (FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def) != kSuccess)
    return kStoreUnreadable;
  FileId new_id = 0;
  if (int16_t st = target->CreateFile(folded, name, def, &new_id); st != kSuccess) return st;
  target->numbers_[new_id] = Counter{next, true};
  target->lock_file_->RaiseNumber(new_id, static_cast<uint64_t>(std::max<int64_t>(next, 1)));

  std::vector<std::pair<std::string, std::string>> tables;  // source, target
  tables.emplace_back(RecordTable(source), RecordTable(new_id));
  for (int k = 0; k < def.key_count(); ++k) tables.emplace_back(KeyTable(source, k), KeyTable(new_id, k));

  if (target == this) {
    for (const auto& [from, to] : tables) {
      std::string sql = "INSERT INTO " + to + " SELECT * FROM " + from;
      if (int rc = Exec(sql.c_str()); rc != SQLITE_OK) return MapError(rc);
    }
    return *id = new_id, kSuccess;
  }

  // Another directory: read the source in one consistent view.
  bool own_read = !write_;
  if (own_read) {
    EndRead();
    if (int rc = Exec("BEGIN"); rc != SQLITE_OK) return MapError(rc);
  }
  int16_t status = kSuccess;
  for (size_t t = 0; t < tables.size() && status == kSuccess; ++t) {
    int columns = t == 0 ? 3 : 3;
    Statement read, write;
    int rc = read.Prepare(db_, "SELECT * FROM " + tables[t].first);
    if (rc == SQLITE_OK) rc = write.Prepare(target->db_, "INSERT INTO " + tables[t].second + " VALUES (?1, ?2, ?3)");
    if (rc != SQLITE_OK) {
      status = MapError(rc);
      break;
    }
    Run reader(read);
    while ((rc = reader.Step()) == SQLITE_ROW) {
      Run writer(write);
      for (int c = 0; c < columns; ++c) {
        sqlite3_bind_value(write.get(), c + 1, sqlite3_column_value(read.get(), c));
      }
      if (int wrc = writer.Step(); wrc != SQLITE_DONE) {
        rc = wrc;
        break;
      }
    }
    if (rc != SQLITE_DONE) status = MapError(rc);
  }
  if (own_read) Exec("COMMIT");
  if (status == kSuccess) *id = new_id;
  return status;
}

int16_t SqliteStore::NextFileName(const std::string& after, std::string* name) {
  EnsureRead();
  Run run(next_name_);
  run.Text(1, after);
  int rc = run.Step();
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(run.stmt(), 0);
    name->assign(text ? reinterpret_cast<const char*>(text) : "",
                 static_cast<size_t>(sqlite3_column_bytes(run.stmt(), 0)));
    return kSuccess;
  }
  return rc == SQLITE_DONE ? int16_t{kEndOfFile} : MapError(rc);
}

int16_t SqliteStore::BackupTo(const std::string& target_directory) {
  if (write_) return kTransactionActive;
  EndRead();
  const std::string path = target_directory + "/" + kStoreFileName;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return kFileAlreadyExists;
  // Written under a work name and linked into place when complete, so that
  // a backup cut short leaves no store behind and one made meanwhile is
  // never replaced.
  const std::string work = path + ".backup-" + std::to_string(getpid());
  unlink(work.c_str());
  sqlite3* target = nullptr;
  if (sqlite3_open_v2(work.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    sqlite3_close_v2(target);
    unlink(work.c_str());
    return kCreateError;
  }
  // One step copies every page under one read of the store: the copy is
  // the store as one moment left it. Writers go on meanwhile.
  int rc = SQLITE_ERROR;
  if (sqlite3_exec(target, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK) {
    if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", db_, "main")) {
      rc = sqlite3_backup_step(backup, -1);
      int finished = sqlite3_backup_finish(backup);
      if (rc == SQLITE_DONE) rc = finished;
    } else {
      rc = sqlite3_errcode(target);
    }
  }
  if (sqlite3_close(target) != SQLITE_OK && rc == SQLITE_OK) rc = SQLITE_IOERR;
  int16_t status = rc == SQLITE_OK ? int16_t{kSuccess} : MapError(rc);
  if (status == kRecordLocked) status = kFileLocked;
  if (status == kSuccess) {
    if (link(work.c_str(), path.c_str()) != 0) status = errno == EEXIST ? int16_t{kFileAlreadyExists} : int16_t{kIoError};
  }
  unlink(work.c_str());
  unlink((work + "-journal").c_str());
  if (status == kSuccess) {
    // The new name is on disk before the backup counts as made.
    int dir = open(target_directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) status = kIoError;
    if (dir >= 0) close(dir);
  }
  return status;
}

int16_t SqliteStore::BeginWrite() {
  // Writers take turns in the order they came; past the busy wait SQLite's
  // own wait for the store decides.
  EndRead();
  lock_file_->TakeTurn(busy_wait_);
  int rc = Run(begin_write_).Step();
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  if (rc != SQLITE_OK) {
    lock_file_->EndTurn();
    return MapError(rc);
  }
  write_ = true;
  ++txn_serial_;
  ++local_version_;
  return kSuccess;
}

int16_t SqliteStore::TakeNumber(FileId id, int64_t* number) {
  auto it = numbers_.find(id);
  if (it == numbers_.end()) {
    // The catalogue's next number serves a lock file made afresh.
    std::string spec;
    int64_t next = 0;
    if (int16_t st = LoadCatalogue(id, &spec, &next); st != kSuccess) return st == kFileNotFound ? int16_t{kStoreUnreadable} : st;
    lock_file_->RaiseNumber(id, static_cast<uint64_t>(std::max<int64_t>(next, 1)));
    it = numbers_.emplace(id, Counter{next, false}).first;
  }
  uint64_t taken = lock_file_->TakeNumber(id, 1);
  if (taken > 0xFFFFFFFFull) return kDiskFull;  // positions are 4 bytes
  *number = static_cast<int64_t>(taken);
  it->second.next = std::max(it->second.next, *number + 1);
  it->second.dirty = true;
  return kSuccess;
}

int16_t SqliteStore::RaiseNumber(FileId id, int64_t number) {
  int64_t ignored = 0;
  if (numbers_.find(id) == numbers_.end()) {
    if (int16_t st = TakeNumber(id, &ignored); st != kSuccess) return st;
  }
  lock_file_->RaiseNumber(id, static_cast<uint64_t>(number) + 1);
  Counter& counter = numbers_[id];
  counter.next = std::max(counter.next, number + 1);
  counter.dirty = true;
  return kSuccess;
}

void SqliteStore::BumpStamps() {
  for (FileId id : written_) lock_file_->Bump(LockFile::FileSlot(id));
  if (catalogue_changed_) lock_file_->Bump(LockFile::kCatalogueSlot);
  lock_file_->Bump(LockFile::kAnyCommitSlot);
}

int16_t SqliteStore::Commit() {
  for (auto& [id, counter] : numbers_) {
    if (!counter.dirty) continue;
    Run run(set_next_);
    run.Int(1, id).Int(2, counter.next);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  // Readers note a stamp before they look; raising it on both sides of the
  // commit tells every one of them that began before the commit was seen.
  bool changed = !written_.empty() || catalogue_changed_;
  if (changed) BumpStamps();
  int rc = Run(commit_).Step();
  if (rc != SQLITE_DONE) return MapError(rc);  // still in the transaction: the caller rolls back
  if (changed) BumpStamps();
  for (auto& [id, counter] : numbers_) counter.dirty = false;
  EndWrite();
  return kSuccess;
}

void SqliteStore::Rollback() {
  if (!sqlite3_get_autocommit(db_)) Run(rollback_).Step();
  EndWrite();
}

void SqliteStore::EndWrite() {
  lock_file_->EndTurn();
  write_ = false;
  written_.clear();
  last_written_ = -1;
  catalogue_changed_ = false;
  ++local_version_;
}

// ---------------------------------------------------------------------------
// SqliteFile

int16_t SqliteFile::Prepare() {
  values_.resize(static_cast<size_t>(def_.key_count()));
  old_values_.resize(static_cast<size_t>(def_.key_count()));
  if (prepared_->ready) return kSuccess;
  prepared_->cursor.resize(static_cast<size_t>(def_.key_count()) * 4 + 2);
  sqlite3* db = store_->db();
  std::string r = RecordTable(id_);
  struct {
    Statement* s;
    std::string sql;
  } statements[] = {
      {&select_row_, "SELECT data, seqs FROM " + r + " WHERE pos = ?1"},
      {&insert_row_, "INSERT INTO " + r + "(pos, data, seqs) VALUES (?1, ?2, ?3)"},
      {&update_row_, "UPDATE " + r + " SET data = ?2, seqs = ?3 WHERE pos = ?1"},
      {&delete_row_, "DELETE FROM " + r + " WHERE pos = ?1"},
      {&count_, "SELECT count(*) FROM " + r},
  };
  for (auto& st : statements) {
    if (int rc = st.s->Prepare(db, st.sql); rc != SQLITE_OK) return kStoreUnreadable;
  }
  for (int k = 0; k < def_.key_count(); ++k) {
    std::string t = KeyTable(id_, k);
    Statement ins, del, last, find;
    if (ins.Prepare(db, "INSERT INTO " + t + "(v, s, p) VALUES (?1, ?2, ?3)") != SQLITE_OK ||
        del.Prepare(db, "DELETE FROM " + t + " WHERE v = ?1 AND s = ?2") != SQLITE_OK ||
        last.Prepare(db, "SELECT v FROM " + t + " ORDER BY v DESC, s DESC LIMIT 1") != SQLITE_OK ||
        find.Prepare(db, "SELECT 1 FROM " + t + " WHERE v = ?1 AND s = 0") != SQLITE_OK)
      return kStoreUnreadable;
    insert_key_.push_back(std::move(ins));
    delete_key_.push_back(std::move(del));
    last_key_.push_back(std::move(last));
    find_value_.push_back(std::move(find));
  }
  prepared_->ready = true;
  return kSuccess;
}

std::unique_ptr<StoreCursor> SqliteFile::NewCursor() { return std::make_unique<SqliteCursor>(this); }

int16_t SqliteFile::LoadRow(uint32_t pos) {
  store_->EnsureRead();
  Run run(select_row_);
  run.Int(1, pos);
  int rc = run.Step();
  if (rc == SQLITE_DONE) return kInvalidRecordAddress;
  if (rc != SQLITE_ROW) return MapError(rc);
  old_data_.assign(ColumnBlob(run.stmt(), 0));
  old_seqs_.assign(ColumnBlob(run.stmt(), 1));
  return kSuccess;
}

int16_t SqliteFile::Read(uint32_t pos, std::string* data, uint64_t* stamp) {
  *stamp = ChangeStamp();
  store_->EnsureRead();
  Run run(select_row_);
  run.Int(1, pos);
  int rc = run.Step();
  if (rc == SQLITE_DONE) return kInvalidRecordAddress;
  if (rc != SQLITE_ROW) return MapError(rc);
  data->assign(ColumnBlob(run.stmt(), 0));
  return kSuccess;
}

int16_t SqliteFile::ReadRow(uint32_t pos, std::string* data, std::vector<int64_t>* seqs, uint64_t* stamp) {
  *stamp = ChangeStamp();
  if (int16_t st = LoadRow(pos); st != kSuccess) return st;
  data->assign(old_data_);
  seqs->resize(static_cast<size_t>(def_.key_count()));
  for (int k = 0; k < def_.key_count(); ++k) (*seqs)[static_cast<size_t>(k)] = SeqOf(def_.key(k), k, old_seqs_, pos);
  return kSuccess;
}

int16_t SqliteFile::RemoveEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs,
                                  std::string_view data, const int64_t* seqs) {
  const int keys = def_.key_count();
  if (old_data.size() != def_.record_length() || (!data.empty() && data.size() != def_.record_length()))
    return kStoreUnreadable;
  // The store must hold the record exactly as the writer read it: the
  // writer's record lock makes that so, and a difference is refused
  // rather than written over.
  int16_t st = LoadRow(pos);
  if (st == kInvalidRecordAddress) return kConflict;
  if (st != kSuccess) return st;
  if (old_data_ != old_data) return kConflict;
  for (int i = 0; i < keys; ++i) {
    if (def_.key(i).duplicates && SeqOf(def_.key(i), i, old_seqs_, pos) != old_seqs[i]) return kConflict;
  }
  std::vector<bool>& changed = changed_;
  CompareEntries(def_, old_data, old_seqs, data, seqs, &old_values_, &values_, &changed);
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (!changed[u]) continue;
    Run run(delete_key_[u]);
    run.Blob(1, old_values_[u]).Int(2, def_.key(i).duplicates ? old_seqs[i] : 0);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  if (data.empty()) {
    Run run(delete_row_);
    run.Int(1, pos);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  ForgetAutoIncrement();
  store_->MarkWritten(id_);
  return kSuccess;
}

int16_t SqliteFile::StoreEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs,
                                 std::string_view data, const int64_t* seqs) {
  const int keys = def_.key_count();
  if (data.size() != def_.record_length() || old_data.size() != def_.record_length()) return kStoreUnreadable;
  std::vector<bool>& changed = changed_;
  CompareEntries(def_, old_data, old_seqs, data, seqs, &old_values_, &values_, &changed);
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (!changed[u]) continue;
    Run run(insert_key_[u]);
    run.Blob(1, values_[u]).Int(2, def_.key(i).duplicates ? seqs[i] : 0).Int(3, pos);
    int rc = run.Step();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT && !def_.key(i).duplicates) return kDuplicateKey;
    if (rc != SQLITE_DONE) return MapError(rc);
  }
  {
    Run run(update_row_);
    std::string blob = SeqBlob(def_, pos, seqs);
    run.Int(1, pos).Blob(2, data);
    if (blob.empty()) {
      run.Null(3);
    } else {
      run.Blob(3, blob);
    }
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  ForgetAutoIncrement();
  store_->MarkWritten(id_);
  return kSuccess;
}

int16_t SqliteFile::KeySeq(uint32_t pos, int k, int64_t* seq) {
  if (!def_.key(k).duplicates) {
    *seq = 0;
    return kSuccess;
  }
  if (int16_t st = LoadRow(pos); st != kSuccess) return st;
  *seq = SeqOf(def_.key(k), k, old_seqs_, pos);
  return kSuccess;
}

int16_t SqliteFile::CountRecords(uint32_t* count) {
  FilePrepared& p = *prepared_;
  const bool in_write = store_->InWriteNow();
  // Every commit that changes the file moves this stamp; a count is kept
  // only when read outside a write.
  const uint64_t stamp = store_->CommittedStamp(id_);
  if (!in_write && p.count_known && p.count_stamp == stamp) {
    *count = p.count_value;
    return kSuccess;
  }
  store_->EnsureRead();
  Run run(count_);
  int rc = run.Step();
  if (rc != SQLITE_ROW) return MapError(rc);
  *count = static_cast<uint32_t>(sqlite3_column_int64(run.stmt(), 0));
  p.count_known = !in_write;
  p.count_stamp = stamp;
  p.count_value = *count;
  return kSuccess;
}

int16_t SqliteFile::NextAutoIncrement(int k, int64_t* value) {
  const KeyDef& key = def_.key(k);
  size_t length = key.segments[0].length;
  AutoCache& cache = auto_cache_[k];
  if (!CacheFresh(cache)) {
    cache.stamp = ChangeStamp();
    store_->EnsureRead();
    Run run(last_key_[static_cast<size_t>(k)]);
    int rc = run.Step();
    if (rc == SQLITE_ROW) {
      std::string_view v = ColumnBlob(run.stmt(), 0);
      if (v.size() != length) return kStoreUnreadable;
      cache.any = true;
      cache.highest = DecodeSigned(reinterpret_cast<const uint8_t*>(v.data()), length);
    } else if (rc == SQLITE_DONE) {
      cache.any = false;
    } else {
      return MapError(rc);
    }
    cache.filled = true;
    cache.txn = store_->txn_serial();
    cache.in_write = store_->InWriteNow();
  }
  if (!cache.any || cache.highest < 1) {
    *value = 1;
  } else if (cache.highest >= MaxSigned(length)) {
    return kDuplicateKey;
  } else {
    *value = cache.highest + 1;
  }
  return kSuccess;
}

void SqliteFile::NoteAutoIncrement(std::string_view data) {
  for (auto& [k, cache] : auto_cache_) {
    if (!cache.in_write || cache.txn != store_->txn_serial()) continue;
    const KeySegment& seg = def_.key(k).segments[0];
    int64_t v = ReadSigned(reinterpret_cast<const uint8_t*>(data.data()) + seg.offset, seg.length);
    if (!cache.any || v > cache.highest) {
      cache.any = true;
      cache.highest = v;
    }
  }
}

int16_t SqliteFile::UndoUnique(const std::vector<int>& keys, uint32_t pos) {
  (void)pos;
  for (int k : keys) {
    Run run(delete_key_[static_cast<size_t>(k)]);
    run.Blob(1, values_[static_cast<size_t>(k)]).Int(2, 0);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  return kDuplicateKey;
}

int16_t SqliteFile::FindValue(int k, std::string_view value, bool* taken) {
  // A number above the highest of an auto-increment key is free.
  const KeyDef& key = def_.key(k);
  if (key.auto_increment && value.size() == key.segments[0].length) {
    auto it = auto_cache_.find(k);
    if (it != auto_cache_.end() && CacheFresh(it->second) &&
        (!it->second.any ||
         DecodeSigned(reinterpret_cast<const uint8_t*>(value.data()), value.size()) > it->second.highest)) {
      *taken = false;
      return kSuccess;
    }
  }
  store_->EnsureRead();
  Run run(find_value_[static_cast<size_t>(k)]);
  run.Blob(1, value);
  int rc = run.Step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return MapError(rc);
  *taken = rc == SQLITE_ROW;
  return kSuccess;
}

int16_t SqliteFile::Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) {
  int64_t number = 0;
  if (int16_t st = store_->TakeNumber(id_, &number); st != kSuccess) return st;
  std::vector<int64_t> seqs(static_cast<size_t>(def_.key_count()), number);
  if (int16_t st = InsertAt(static_cast<uint32_t>(number), data, seqs); st != kSuccess) return st;
  *pos = static_cast<uint32_t>(number);
  *seq = (k >= 0 && k < def_.key_count() && def_.key(k).duplicates) ? number : 0;
  return kSuccess;
}

int16_t SqliteFile::InsertAt(uint32_t pos, std::string_view data, const std::vector<int64_t>& seqs) {
  const int64_t number = pos;
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  int keys = def_.key_count();
  for (int i = 0; i < keys; ++i) def_.EncodeFromRecord(i, rec, &values_[static_cast<size_t>(i)]);
  // Sequences other than the position are kept with the record.
  const std::string seq_blob = SeqBlob(def_, pos, seqs.data());

  // Unique entries first: a refused value leaves nothing behind.
  std::vector<int> done;
  for (int i = 0; i < keys; ++i) {
    if (def_.key(i).duplicates) continue;
    Run run(insert_key_[static_cast<size_t>(i)]);
    run.Blob(1, values_[static_cast<size_t>(i)]).Int(2, 0).Int(3, number);
    int rc = run.Step();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return UndoUnique(done, static_cast<uint32_t>(number));
    if (rc != SQLITE_DONE) return MapError(rc);
    done.push_back(i);
  }
  {
    Run run(insert_row_);
    run.Int(1, number).Blob(2, data);
    if (seq_blob.empty()) {
      run.Null(3);
    } else {
      run.Blob(3, seq_blob);
    }
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  for (int i = 0; i < keys; ++i) {
    if (!def_.key(i).duplicates) continue;
    Run run(insert_key_[static_cast<size_t>(i)]);
    run.Blob(1, values_[static_cast<size_t>(i)]).Int(2, seqs[static_cast<size_t>(i)]).Int(3, number);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  NoteAutoIncrement(data);
  store_->MarkWritten(id_);
  return kSuccess;
}

int16_t SqliteFile::Update(uint32_t pos, std::string_view data, int k, int64_t* seq) {
  if (int16_t st = LoadRow(pos); st != kSuccess) return st;
  int keys = def_.key_count();
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  const auto* old = reinterpret_cast<const uint8_t*>(old_data_.data());
  bool old_ok = old_data_.size() == def_.record_length();
  std::vector<int64_t> seqs(static_cast<size_t>(keys));
  std::vector<bool> changed(static_cast<size_t>(keys));
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    def_.EncodeFromRecord(i, rec, &values_[u]);
    if (old_ok) {
      def_.EncodeFromRecord(i, old, &old_values_[u]);
    } else {
      return kStoreUnreadable;
    }
    seqs[u] = SeqOf(def_.key(i), i, old_seqs_, pos);
    changed[u] = values_[u] != old_values_[u];
  }

  std::vector<int> done;
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (!changed[u] || def_.key(i).duplicates) continue;
    Run run(insert_key_[u]);
    run.Blob(1, values_[u]).Int(2, 0).Int(3, pos);
    int rc = run.Step();
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) return UndoUnique(done, pos);
    if (rc != SQLITE_DONE) return MapError(rc);
    done.push_back(i);
  }
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (!changed[u]) continue;
    {
      Run run(delete_key_[u]);
      run.Blob(1, old_values_[u]).Int(2, seqs[u]);
      if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
    }
    if (!def_.key(i).duplicates) continue;
    // A record that takes a new duplicate value goes after the others.
    int64_t number = 0;
    if (int16_t st = store_->TakeNumber(id_, &number); st != kSuccess) return st;
    seqs[u] = number;
    Run run(insert_key_[u]);
    run.Blob(1, values_[u]).Int(2, number).Int(3, pos);
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  const std::string seq_blob = SeqBlob(def_, pos, seqs.data());
  {
    Run run(update_row_);
    run.Int(1, pos).Blob(2, data);
    if (!seq_blob.empty()) {
      run.Blob(3, seq_blob);
    } else {
      run.Null(3);
    }
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  ForgetAutoIncrement();
  store_->MarkWritten(id_);
  *seq = (k >= 0 && k < keys) ? seqs[static_cast<size_t>(k)] : 0;
  return kSuccess;
}

int16_t SqliteFile::Delete(uint32_t pos) {
  if (int16_t st = LoadRow(pos); st != kSuccess) return st;
  if (old_data_.size() != def_.record_length()) return kStoreUnreadable;
  const auto* old = reinterpret_cast<const uint8_t*>(old_data_.data());
  for (int i = 0; i < def_.key_count(); ++i) {
    size_t u = static_cast<size_t>(i);
    def_.EncodeFromRecord(i, old, &old_values_[u]);
    Run run(delete_key_[u]);
    run.Blob(1, old_values_[u]).Int(2, SeqOf(def_.key(i), i, old_seqs_, pos));
    if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  }
  Run run(delete_row_);
  run.Int(1, pos);
  if (int rc = run.Step(); rc != SQLITE_DONE) return MapError(rc);
  ForgetAutoIncrement();
  store_->MarkWritten(id_);
  return kSuccess;
}

// ---------------------------------------------------------------------------
// SqliteCursor

int16_t SqliteCursor::Get(int k, Shape shape, sqlite3_stmt** stmt) {
  size_t slot = k < 0 ? static_cast<size_t>(shape == kAfter ? 0 : 1) : 2 + static_cast<size_t>(k) * 4 + shape;
  Statement& s = statements_[slot];
  if (!s.ready()) {
    FileId id = file_->id();
    std::string sql;
    if (k < 0) {
      sql = "SELECT pos, data FROM " + RecordTable(id) +
            (shape == kAfter ? " WHERE pos > ?1 ORDER BY pos" : " WHERE pos < ?1 ORDER BY pos DESC");
    } else {
      sql = "SELECT k.v, k.s, k.p, r.data FROM " + KeyTable(id, k) + " AS k CROSS JOIN " + RecordTable(id) +
            " AS r ON r.pos = k.p";
      switch (shape) {
        case kAfter:
          sql += " WHERE (k.v, k.s) > (?1, ?2) ORDER BY k.v, k.s";
          break;
        case kBefore:
          sql += " WHERE (k.v, k.s) < (?1, ?2) ORDER BY k.v DESC, k.s DESC";
          break;
        case kFirst:
          sql += " ORDER BY k.v, k.s";
          break;
        case kLast:
          sql += " ORDER BY k.v DESC, k.s DESC";
          break;
      }
    }
    if (int rc = s.Prepare(store_->db(), sql); rc != SQLITE_OK) return MapError(rc);
  }
  *stmt = s.get();
  return kSuccess;
}

int16_t SqliteCursor::Fetch(sqlite3_stmt* stmt, int k, Direction dir, size_t rows, CursorRow* row) {
  // The stamp is noted before reading: a commit that lands meanwhile
  // changes it, and the batch is then read again before it is used.
  stamp_ = file_->ChangeStamp();
  scanning_ = true;
  key_ = k;
  dir_ = dir;
  rows_.clear();
  bytes_.clear();
  served_ = 0;
  last_batch_ = false;
  int rc = SQLITE_ROW;
  const int data_column = k < 0 ? 1 : 3;
  store_->EnsureRead();
  while (rows_.size() < rows && bytes_.size() < kBatchBytes && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    Row r{};
    r.value_at = static_cast<uint32_t>(bytes_.size());
    if (k < 0) {
      r.pos = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
    } else {
      r.seq = sqlite3_column_int64(stmt, 1);
      r.pos = static_cast<uint32_t>(sqlite3_column_int64(stmt, 2));
      std::string_view v = ColumnBlob(stmt, 0);
      r.value_size = static_cast<uint32_t>(v.size());
      bytes_.append(v);
    }
    std::string_view d = ColumnBlob(stmt, data_column);
    r.data_size = static_cast<uint32_t>(d.size());
    bytes_.append(d);
    rows_.push_back(r);
  }
  sqlite3_reset(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    scanning_ = false;
    return MapError(rc);
  }
  last_batch_ = rc == SQLITE_DONE;
  return Serve(row);
}

int16_t SqliteCursor::Serve(CursorRow* row) {
  if (served_ == rows_.size()) return kEndOfFile;
  const Row& r = rows_[served_++];
  row->pos = r.pos;
  row->seq = r.seq;
  row->value = Bytes(r.value_at, r.value_size);
  row->data = Bytes(r.value_at + r.value_size, r.data_size);
  row->stamp = stamp_;
  return kSuccess;
}

bool SqliteCursor::StandsAt(std::string_view value, int64_t seq) const {
  if (served_ == 0) return rows_.empty() && bound_seq_ == seq && bound_value_ == value;
  const Row& r = rows_[served_ - 1];
  return r.seq == seq && Bytes(r.value_at, r.value_size) == value;
}

bool SqliteCursor::StandsAt(uint32_t pos) const {
  if (served_ == 0) return rows_.empty() && bound_pos_ == pos;
  return rows_[served_ - 1].pos == pos;
}

int16_t SqliteCursor::Continue(int k, Direction dir, CursorRow* row) {
  bool unchanged = stamp_ == file_->ChangeStamp();
  if (unchanged && (served_ < rows_.size() || last_batch_)) return Serve(row);
  // A walk that used up its batch reads a longer one; one interrupted by a
  // change of the file starts small again (a reader updating each record
  // it walks over would otherwise read a long batch for every step).
  batch_rows_ = unchanged ? std::min(batch_rows_ * 2, kLongestBatch) : kFirstBatch;
  sqlite3_stmt* stmt = nullptr;
  if (int16_t st = Get(k, dir == Direction::kForward ? kAfter : kBefore, &stmt); st != kSuccess) return st;
  // Bound to copies: the batch the row lives in is about to be replaced.
  if (served_ == 0) {
    if (k < 0) {
      sqlite3_bind_int64(stmt, 1, bound_pos_);
    } else {
      sqlite3_bind_blob(stmt, 1, bound_value_.data(), static_cast<int>(bound_value_.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 2, bound_seq_);
    }
  } else {
    const Row& r = rows_[served_ - 1];
    if (k < 0) {
      bound_pos_ = r.pos;
      sqlite3_bind_int64(stmt, 1, r.pos);
    } else {
      std::string_view v = Bytes(r.value_at, r.value_size);
      sqlite3_bind_blob(stmt, 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 2, r.seq);
      bound_value_.assign(v);
      bound_seq_ = r.seq;
    }
  }
  return Fetch(stmt, k, dir, batch_rows_, row);
}

int16_t SqliteCursor::MoveKey(int k, Direction dir, std::string_view value, int64_t seq, CursorRow* row) {
  if (SameScan(k, dir) && StandsAt(value, seq)) return Continue(k, dir, row);
  sqlite3_stmt* stmt = nullptr;
  if (int16_t st = Get(k, dir == Direction::kForward ? kAfter : kBefore, &stmt); st != kSuccess) return st;
  sqlite3_bind_blob(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 2, seq);
  bound_value_.assign(value);
  bound_seq_ = seq;
  batch_rows_ = kFirstBatch;
  return Fetch(stmt, k, dir, batch_rows_, row);
}

int16_t SqliteCursor::KeyEnd(int k, Direction dir, CursorRow* row) {
  sqlite3_stmt* stmt = nullptr;
  if (int16_t st = Get(k, dir == Direction::kForward ? kFirst : kLast, &stmt); st != kSuccess) return st;
  batch_rows_ = kFirstBatch;
  int16_t st = Fetch(stmt, k, dir, batch_rows_, row);
  // An empty key path: nothing to go on from.
  if (rows_.empty()) scanning_ = false;
  return st;
}

int16_t SqliteCursor::MovePhysical(Direction dir, uint32_t from, CursorRow* row) {
  if (from != 0 && SameScan(-1, dir) && StandsAt(from)) return Continue(-1, dir, row);
  sqlite3_stmt* stmt = nullptr;
  if (int16_t st = Get(-1, dir == Direction::kForward ? kAfter : kBefore, &stmt); st != kSuccess) return st;
  int64_t bound = from != 0 ? from : (dir == Direction::kForward ? 0 : INT64_MAX);
  sqlite3_bind_int64(stmt, 1, bound);
  bound_pos_ = from;
  batch_rows_ = kFirstBatch;
  int16_t st = Fetch(stmt, -1, dir, batch_rows_, row);
  if (from == 0 && rows_.empty()) scanning_ = false;
  return st;
}

// ---------------------------------------------------------------------------
// Backend

class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(const EngineSettings& settings) : settings_(settings) {}
  int16_t OpenStore(const std::string& directory, bool create, std::unique_ptr<Store>* store) override;
  int16_t DropStore(const std::string& directory) override {
    const std::string path = directory + "/" + kStoreFileName;
    if (unlink(path.c_str()) != 0) return errno == ENOENT ? int16_t{kFileNotFound} : int16_t{kIoError};
    for (const char* extra : {"-wal", "-shm", "-locks"}) unlink((path + extra).c_str());
    return kSuccess;
  }

 private:
  EngineSettings settings_;
};

int16_t SqliteBackend::OpenStore(const std::string& directory, bool create, std::unique_ptr<Store>* out) {
  std::string path = directory + "/" + kStoreFileName;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  if (!exists && !create) return kFileNotFound;
  if (exists && !S_ISREG(st.st_mode)) return kStoreUnreadable;
  int16_t cannot_open = exists ? int16_t{kIoError} : int16_t{kCreateError};

  std::string error;
  std::unique_ptr<LockFile> lock_file = LockFile::Open(directory + "/" + kStoreLockFileName, &error);
  if (!lock_file) return cannot_open;

  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return cannot_open;
  }
  auto store = std::make_unique<SqliteStore>(directory, db, std::move(lock_file));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(std::min<uint32_t>(settings_.busy_ms, INT32_MAX)));
  store->SetBusyWait(std::chrono::milliseconds(settings_.busy_ms));

  auto exec = [db](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
  int rc = exec("PRAGMA journal_mode=WAL");
  if (rc == SQLITE_OK) rc = exec("PRAGMA synchronous=FULL");
  if (rc == SQLITE_OK) rc = exec("PRAGMA cache_size=-16384");
  // The write-ahead log is copied into the store by the committing client
  // once it holds about 4 MB (1000 pages), and starts over from its
  // beginning when the copy is complete and no reader still needs it (no
  // cursor keeps a read view between calls). A log a long transaction made
  // larger is cut back to 8 MB when it starts over.
  if (rc == SQLITE_OK) rc = exec("PRAGMA wal_autocheckpoint=1000");
  if (rc == SQLITE_OK) rc = exec("PRAGMA journal_size_limit=8388608");
  if (rc != SQLITE_OK) return MapError(rc) == kRecordLocked ? int16_t{kFileLocked} : int16_t{kStoreUnreadable};

  bool has_schema = false;
  {
    Statement probe;
    rc = probe.Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cv_files'");
    if (rc != SQLITE_OK) return kStoreUnreadable;
    rc = sqlite3_step(probe.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return MapError(rc) == kRecordLocked ? int16_t{kFileLocked} : int16_t{kStoreUnreadable};
    has_schema = rc == SQLITE_ROW;
  }
  if (!has_schema) {
    if (!create) return kFileNotFound;
    rc = exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return MapError(rc) == kRecordLocked ? int16_t{kFileLocked} : int16_t{kCreateError};
    rc = exec(
        "CREATE TABLE IF NOT EXISTS cv_store(name TEXT PRIMARY KEY, value);"
        "INSERT OR IGNORE INTO cv_store VALUES ('format', 1);"
        "CREATE TABLE IF NOT EXISTS cv_files(id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " name TEXT NOT NULL UNIQUE, display_name TEXT NOT NULL, spec BLOB NOT NULL,"
        " next_number INTEGER NOT NULL)");
    if (rc == SQLITE_OK) rc = exec("COMMIT");
    if (rc != SQLITE_OK) {
      exec("ROLLBACK");
      return MapError(rc) == kDiskFull ? int16_t{kDiskFull} : int16_t{kCreateError};
    }
  }
  if (int16_t status = store->Prepare(); status != kSuccess) return status;
  *out = std::move(store);
  return kSuccess;
}

}  // namespace

std::unique_ptr<Backend> NewSqliteBackend(const EngineSettings& settings) {
  return std::make_unique<SqliteBackend>(settings);
}

}  // namespace cvengine
