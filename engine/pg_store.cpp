/*
 * Keeps record files in a PostgreSQL database: each data set is a schema cvds_<id>, and each
 * record file in it is a records table r<id>, one key table k<id>_<k> per key and a sequence n<id>
 * that hands out record positions. PgBackend opens one process connection (PgConn) on first use,
 * sets up the shared tables and functions if they are missing, and maps a data directory to its
 * schema. PgStore opens, creates, drops, copies and backs up files and brackets writes in one
 * server transaction; PgFile reads and writes rows and key entries; PgCursor serves key and
 * position walks from batches that grow. PgLockSpace uses session advisory locks for record, file
 * and unique-value locks. A file's change stamp joins the server's per-file counter, raised at
 * commit and announced by NOTIFY, with a count of this client's own writes; caches in files and
 * cursors are used only while that stamp has not moved.
 */
#include "pg_store.h"

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cvengine/engine_api.h"
#include "row_seqs.h"

namespace cvengine {

namespace {

// Held by the process that sets up the database's shared tables.
constexpr int64_t kSetupLockKey = 7061009001;

// Record file numbers are lock keys of four bytes.
constexpr int64_t kMaxFileNumber = 0x7FFFFFFF;

// Writes the low `bytes` bytes of v with the most significant first, the byte order of
// PostgreSQL's binary integers: PutBe(p, 0x0102, 4) writes 00 00 01 02.
void PutBe(char* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

// Does the reverse of PutBe, shifting bytes in from the most significant: 00 00 01 02 gives
// 0x0102. Callers sign-extend by casting to the width they read.
uint64_t GetBe(const char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// Owns one PGresult and frees it with PQclear when destroyed or replaced. It can be moved but not
// copied, so each result is freed exactly once. Views returned by bytes() point into the result
// and last only as long as it does.
class Result {
 public:
  Result() = default;
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { Reset(); }
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    if (this != &o) {
      Reset();
      r_ = o.r_;
      o.r_ = nullptr;
    }
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  PGresult* get() const { return r_; }
  // A Result that holds no PGresult counts as having no rows, so a failed or empty Result reads as
  // zero rows.
  int rows() const { return r_ ? PQntuples(r_) : 0; }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string_view bytes(int row, int col) const {
    return std::string_view(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  // Binary integers of the column's own width (int4 or int8); 0 for null.
  int64_t integer(int row, int col) const {
    if (null(row, col)) return 0;
    int length = PQgetlength(r_, row, col);
    const char* p = PQgetvalue(r_, row, col);
    // The column's length decides the type: 8 bytes for int8, 4 for int4 and 2 for int2. The casts
    // sign-extend, so an int4 of FF FF FF FF reads as -1. Any other length gives 0.
    if (length == 8) return static_cast<int64_t>(GetBe(p, 8));
    if (length == 4) return static_cast<int32_t>(GetBe(p, 4));
    if (length == 2) return static_cast<int16_t>(GetBe(p, 2));
    return 0;
  }
  // A binary bool is one byte that is nonzero for true. A null reads as false.
  bool boolean(int row, int col) const { return !null(row, col) && PQgetvalue(r_, row, col)[0] != 0; }
  // Parses the row count that PQcmdTuples gives as text, such as "1" after an INSERT of one row.
  // An INSERT that ON CONFLICT DO NOTHING skipped gives 0, which InsertKey and CreateFile treat as
  // the value or name already being taken.
  long affected() const { return r_ ? std::atol(PQcmdTuples(r_)) : 0; }

 private:
  // Clears the owned result, if any, so that moving into a Result frees what it held before.
  void Reset() {
    if (r_) PQclear(r_);
    r_ = nullptr;
  }
  PGresult* r_ = nullptr;
};

// The parameters of one statement: binary, except where given as text.
class Params {
 public:
  // Keeps a pointer to the caller's bytes without copying them, so they must stay alive until the
  // statement has run.
  Params& Bytes(std::string_view v) { return Add(v.data(), v.size(), 1); }
  Params& Text(std::string_view v) { return Add(v.data(), v.size(), 0); }
  // Encodes the integer big-endian into the slot's own buffer ints_[n_], so the value pointer
  // stays valid for as long as this Params does.
  Params& I64(int64_t v) {
    PutBe(ints_[n_], static_cast<uint64_t>(v), 8);
    return Add(ints_[n_], 8, 1);
  }
  Params& I32(int32_t v) {
    PutBe(ints_[n_], static_cast<uint32_t>(v), 4);
    return Add(ints_[n_], 4, 1);
  }
  int count() const { return n_; }
  const char* const* values() const { return values_; }
  const int* lengths() const { return lengths_; }
  const int* formats() const { return formats_; }

 private:
  // At most eight parameters per statement. The statements here use at most four.
  static constexpr int kMax = 8;
  Params& Add(const char* data, size_t size, int format) {
    // Going past kMax ends the process instead of writing beyond the fixed arrays.
    if (n_ >= kMax) std::abort();
    // libpq takes a null pointer for SQL null: an empty value needs one.
    values_[n_] = data != nullptr ? data : "";
    // Lengths are passed as int, which is what libpq takes.
    lengths_[n_] = static_cast<int>(size);
    formats_[n_] = format;
    ++n_;
    return *this;
  }
  const char* values_[kMax] = {};
  int lengths_[kMax] = {};
  int formats_[kMax] = {};
  char ints_[kMax][8] = {};
  int n_ = 0;
};

// Puts the file in the high 32 bits and the position in the low 32: file 5, position 7 gives
// 0x0000000500000007. It serves only as a set key for the record locks this client holds.
uint64_t RecordKey(FileId file, uint32_t pos) { return (static_cast<uint64_t>(file) << 32) | pos; }

class PgLockSpace;

// The process's connection: statements, the change stamps it has heard of,
// and the advisory locks it holds.
class PgConn {
 public:
  // Takes over the PGconn. The destructor finishes it unless Abandon was called.
  PgConn(PGconn* conn, uint32_t busy_ms) : conn_(conn), busy_ms_(busy_ms) {}
  // An abandoned connection is not finished, because PQfinish would end the server session, which
  // another process may still use after a fork.
  ~PgConn() {
    if (conn_ != nullptr && !abandoned_) PQfinish(conn_);
  }
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  static int16_t Connect(const std::string& info, uint32_t busy_ms, std::unique_ptr<PgConn>* out);

  // A statement, prepared on its first run by its text.
  int16_t Run(const std::string& sql, const Params& p, Result* out);
  // A statement run once (text that changes from call to call).
  int16_t RunOnce(const std::string& sql, const Params& p, Result* out);
  // Statements without parameters or results, one or several.
  int16_t Exec(const std::string& sql);

  // The file's change stamp on the server as far as this client knows:
  // what it read with its last rows, raised by the stamps other clients'
  // commits announce.
  uint64_t Stamp(FileId id) {
    // Looking for announcements costs a system call; a walk asks for the
    // stamp at every record, so they are looked for once a millisecond.
    const auto now = std::chrono::steady_clock::now();
    // Notifications are drained at most once per millisecond. Between drains the stamp given out
    // can lag behind other clients' commits by that long.
    if (now - drained_ >= std::chrono::milliseconds(1)) {
      drained_ = now;
      Drain();
    }
    // A file this client has never heard of has stamp 0.
    auto it = stamps_.find(id);
    return it == stamps_.end() ? 0 : it->second;
  }
  // Keeps the highest stamp seen, so the stamp never goes back. An older announcement drained
  // after a newer row read leaves the newer value in place.
  void Note(FileId id, uint64_t stamp) {
    uint64_t& s = stamps_[id];
    s = std::max(s, stamp);
  }

  // Any state other than idle counts as being in a transaction, including a transaction that an
  // error has aborted. BeginWrite and BackupTo refuse in that state.
  bool in_transaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  uint32_t busy_ms() const { return busy_ms_; }
  void Abandon() { abandoned_ = true; }
  PgLockSpace& locks() { return *locks_; }
  void set_locks(std::unique_ptr<PgLockSpace> l);

 private:
  int16_t Fail(const Result& r);
  void Drain();

  PGconn* conn_;
  uint32_t busy_ms_;
  bool abandoned_ = false;
  // Maps each statement's SQL text to the server name it was prepared under.
  std::unordered_map<std::string, std::string> prepared_;
  // The server stamp per file as far as this client knows, taken from row reads, lock replies,
  // commits and notifications.
  std::unordered_map<FileId, uint64_t> stamps_;
  // When Drain last ran. It starts at the epoch, so the first Stamp call drains.
  std::chrono::steady_clock::time_point drained_{};
  // Created right after the connection in Connect. locks() dereferences it without checking.
  std::unique_ptr<PgLockSpace> locks_;
};

// Turns a failed statement into an engine status. A lost connection is checked first, because its
// result may carry no SQLSTATE. The codes are the server's standard ones: unique violation,
// deadlock, lock not available or query cancelled (a timeout), serialization failure, disk full,
// and an undefined table or schema. Any other error is printed to stderr and becomes kIoError.
int16_t PgConn::Fail(const Result& r) {
  if (PQstatus(conn_) == CONNECTION_BAD) return kSessionLost;
  // A null result, which libpq returns when it cannot allocate one, has no SQLSTATE. It falls
  // through to kIoError and the connection's own message is printed.
  const char* state = r.get() ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  std::string_view s = state ? state : "";
  if (s == "23505") return kDuplicateKey;
  if (s == "40P01") return kDeadlock;
  if (s == "55P03" || s == "57014") return kRecordLocked;  // lock or statement timeout
  if (s == "40001") return kConflict;
  if (s == "53100") return kDiskFull;
  if (s == "42P01" || s == "3F000") return kStoreUnreadable;  // a table or schema is missing
  std::fprintf(stderr, "cvengine: the database server: %s", r.get() ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
  return kIoError;
}

// Prepares each distinct SQL text once and runs it by name after that. Because the cache key is
// the whole text, statements that splice in table names are prepared once for each table.
int16_t PgConn::Run(const std::string& sql, const Params& p, Result* out) {
  if (abandoned_) return kSessionLost;
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    // Names run "cv1", "cv2", and so on, by the count of statements already prepared. A failed
    // prepare returns before the name is recorded, so the next call with that text prepares it
    // again under the same name.
    std::string name = "cv" + std::to_string(prepared_.size() + 1);
    // No parameter types are given: the server infers them from the text, which is why integer
    // parameters carry casts such as $1::int8 that match the binary widths I64 and I32 send.
    Result r(PQprepare(conn_, name.c_str(), sql.c_str(), p.count(), nullptr));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return Fail(r);
    it = prepared_.emplace(sql, std::move(name)).first;
  }
  // The last argument asks for binary results, which integer(), boolean() and bytes() expect.
  Result r(PQexecPrepared(conn_, it->second.c_str(), p.count(), p.values(), p.lengths(), p.formats(), 1));
  ExecStatusType st = PQresultStatus(r.get());
  // COMMAND_OK covers statements that return no rows, such as INSERT without RETURNING.
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) return Fail(r);
  *out = std::move(r);
  return kSuccess;
}

// Runs a statement through the unnamed statement, without caching it, for SQL whose text changes
// from call to call. Results are binary, as in Run.
int16_t PgConn::RunOnce(const std::string& sql, const Params& p, Result* out) {
  if (abandoned_) return kSessionLost;
  Result r(PQexecParams(conn_, sql.c_str(), p.count(), nullptr, p.values(), p.lengths(), p.formats(), 1));
  ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) return Fail(r);
  *out = std::move(r);
  return kSuccess;
}

// PQexec takes no parameters but accepts several statements separated by semicolons. It gives back
// the result of the last statement, and an error stops the string at that statement. Whatever rows
// come back are discarded.
int16_t PgConn::Exec(const std::string& sql) {
  if (abandoned_) return kSessionLost;
  Result r(PQexec(conn_, sql.c_str()));
  ExecStatusType st = PQresultStatus(r.get());
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) return Fail(r);
  return kSuccess;
}

void PgConn::Drain() {
  // PQconsumeInput reads any input that has arrived without blocking. If it reports trouble, the
  // notifications are left for a later call.
  if (abandoned_ || PQconsumeInput(conn_) == 0) return;
  while (PGnotify* n = PQnotifies(conn_)) {
    // "file:stamp,file:stamp..."
    const char* p = n->extra;
    while (p != nullptr && *p != '\0') {
      char* end = nullptr;
      long long id = std::strtoll(p, &end, 10);
      // A payload is read pair by pair. The first pair that is not digits, a colon and digits ends
      // the reading of that payload, and the pairs before it are still noted.
      if (end == p || *end != ':') break;
      p = end + 1;
      unsigned long long stamp = std::strtoull(p, &end, 10);
      if (end == p) break;
      Note(static_cast<FileId>(id), stamp);
      // Steps over the comma between pairs: "12:5,13:9" notes file 12 at stamp 5, then file 13 at
      // stamp 9.
      p = *end == ',' ? end + 1 : end;
    }
    // Each notification is freed after its payload has been read.
    PQfreemem(n);
  }
}

// ---------------------------------------------------------------------------
// Locks: advisory locks of the connection's session.

class PgLockSpace : public LockSpace {
 public:
  // Shares the connection's session, so every lock lasts until it is unlocked or the session ends.
  // The sets below record what this session holds.
  explicit PgLockSpace(PgConn* conn) : conn_(conn) {}

  // Tries to take a record lock without waiting. The server's advisory locks stack, so taking one
  // twice would need two unlocks; the records_ set keeps at most one level per record and answers
  // held records without asking the server.
  bool LockRecord(FileId file, uint32_t pos) override {
    if (records_.count(RecordKey(file, pos)) != 0) return true;
    Result r;
    // cv_lock_record tries the (file, pos) lock and then reads the file's stamp after it, so the
    // reply counts every commit made before the lock was granted.
    if (conn_->Run("SELECT public.cv_lock_record($1::int8, $2::int4)",
                   Params().I64(file).I32(static_cast<int32_t>(pos)), &r) != kSuccess || r.rows() != 1)
      return false;
    int64_t stamp = r.integer(0, 0);
    // -1 means another session holds the lock, or no row came back.
    if (stamp < 0) return false;
    // Notes the stamp so that rows this client reads later are compared against a stamp at least
    // this new.
    conn_->Note(file, static_cast<uint64_t>(stamp));
    records_.insert(RecordKey(file, pos));
    return true;
  }

  // Tries the lock first. If that fails, asks whether waiting would close a cycle of waiters, and
  // only then waits on the same key that cv_lock_record uses, (file as int4, position as int4). In
  // a write transaction, the lock_timeout that BeginWrite set bounds the wait.
  int16_t WaitRecord(FileId file, uint32_t pos) override {
    if (LockRecord(file, pos)) return kSuccess;
    Result r;
    // The program whose wait would close the cycle is told so at once (the
    // server's own detector, which catches two programs that begin to wait
    // at the same moment, may choose either).
    if (int16_t st = conn_->Run("SELECT public.cv_wait_closes_cycle($1::int8, $2::int4)",
                                Params().I64(file).I32(static_cast<int32_t>(pos)), &r);
        st != kSuccess)
      return st;
    // No row, or false, means the wait closes no cycle and goes ahead.
    if (r.rows() == 1 && r.boolean(0, 0)) return kDeadlock;
    int16_t st = conn_->Run("SELECT pg_advisory_lock($1::int4, $2::int4)",
                            Params().I32(static_cast<int32_t>(file)).I32(static_cast<int32_t>(pos)), &r);
    if (st == kDeadlock) return kDeadlock;
    // Any failure other than a deadlock, for example the timeout that Fail maps to kRecordLocked,
    // is reported as the record being locked.
    if (st != kSuccess) return kRecordLocked;
    records_.insert(RecordKey(file, pos));
    // The holder has most likely changed the record: learn its stamp now.
    if (conn_->Run("SELECT stamp FROM public.cv_stamps WHERE file_id = $1::int8", Params().I64(file), &r) ==
            kSuccess &&
        r.rows() == 1)
      conn_->Note(file, static_cast<uint64_t>(r.integer(0, 0)));
    return kSuccess;
  }

  void UnlockRecord(FileId file, uint32_t pos) override {
    // A record this client does not hold is not unlocked, so an unlock can never release a lock
    // that some other path took.
    if (records_.erase(RecordKey(file, pos)) == 0) return;
    Result r;
    conn_->Run("SELECT pg_advisory_unlock($1::int4, $2::int4)",
               Params().I32(static_cast<int32_t>(file)).I32(static_cast<int32_t>(pos)), &r);
  }

  // Builds an int4 array literal of the positions this client holds, such as "{3,9}", and unlocks
  // them all in one statement. When none of them are held, it makes no round trip to the server.
  void UnlockRecords(FileId file, const std::vector<uint32_t>& positions) override {
    std::string list = "{";
    for (uint32_t pos : positions) {
      if (records_.erase(RecordKey(file, pos)) == 0) continue;
      if (list.size() > 1) list += ',';
      // Positions are cast to int32 the same way as when they were locked, so the keys match even
      // above 2^31.
      list += std::to_string(static_cast<int32_t>(pos));
    }
    if (list.size() == 1) return;
    list += '}';
    Result r;
    // count() only folds the unlock calls into one row. The result is not read.
    conn_->Run("SELECT count(pg_advisory_unlock($1::int4, p)) FROM unnest($2::int4[]) AS p",
               Params().I32(static_cast<int32_t>(file)).Text(list), &r);
  }

  // A file lock uses the key (-file, 0). File ids are positive, so a file lock never shares a key
  // with the record locks (file, pos): file 12 locks (-12, 0). The new mode is taken before the
  // old one is let go, so the file is never unlocked in between. The server lets a session's own
  // locks coexist, which allows shared to become exclusive.
  int16_t SetFileLock(FileId file, FileLock mode) override {
    FileLock now = FileLock::kNone;
    if (auto it = files_.find(file); it != files_.end()) now = it->second;
    if (mode == now) return kSuccess;
    // Negating the id relies on file ids fitting a positive int32, which CreateFile checks against
    // kMaxFileNumber.
    const int32_t key = -static_cast<int32_t>(file);
    Result r;
    if (mode != FileLock::kNone) {
      int16_t st = conn_->Run("SELECT public.cv_lock_file($1::int4, $2::bool)",
                              Params().I32(key).Bytes(std::string_view(mode == FileLock::kExclusive ? "\1" : "\0", 1)),
                              &r);
      if (st != kSuccess) return st;
      if (r.rows() != 1) return kIoError;
      // A nonzero reply is the refusal status from cv_lock_file (85 or 88, according to its
      // comment) and is returned as it stands. The old lock stays held.
      if (int64_t refused = r.integer(0, 0); refused != 0) return static_cast<int16_t>(refused);
    }
    if (now != FileLock::kNone) {
      // Lets go of the mode held before, with the unlock call that matches how it was taken.
      conn_->Run(now == FileLock::kExclusive ? "SELECT pg_advisory_unlock($1::int4, 0)"
                                              : "SELECT pg_advisory_unlock_shared($1::int4, 0)",
                 Params().I32(key), &r);
    }
    if (mode == FileLock::kNone) {
      files_.erase(file);
    } else {
      files_[file] = mode;
    }
    return kSuccess;
  }

  // A client holding values of a file one by one is also counted among
  // the file's holders (a shared lock on (-file, 2)), taken before the
  // other side's wholesale hold is looked at.
  bool HoldValue(FileId file, uint64_t value) override {
    if (values_.count(value) != 0) return true;
    Result r;
    // operator[] makes a zero entry for the file, which is erased again on failure if no value was
    // held before.
    const bool first = holds_[file] == 0;
    const char* sql = first ? "SELECT CASE WHEN pg_try_advisory_lock($1::int8)"
                              " THEN (SELECT true FROM pg_advisory_lock_shared($2::int4, 2)) ELSE false END"
                            : "SELECT pg_try_advisory_lock($1::int8)";
    Params p;
    p.I64(static_cast<int64_t>(value));
    if (first) p.I32(-static_cast<int32_t>(file));
    // A failed query, no row, or false means the value is held by another session. Nothing was
    // taken.
    if (conn_->Run(sql, p, &r) != kSuccess || r.rows() != 1 || !r.boolean(0, 0)) {
      if (holds_[file] == 0) holds_.erase(file);
      return false;
    }
    values_.insert(value);
    ++holds_[file];
    return true;
  }
  void ReleaseValue(FileId file, uint64_t value) override {
    // Only values this client holds are released, so the count per file stays in step with
    // values_.
    if (values_.erase(value) == 0) return;
    Result r;
    // While other values of the file are still held, only the value lock goes. The last one to go
    // also drops the shared (-file, 2) lock.
    if (--holds_[file] > 0) {
      conn_->Run("SELECT pg_advisory_unlock($1::int8)", Params().I64(static_cast<int64_t>(value)), &r);
      return;
    }
    holds_.erase(file);
    conn_->Run("SELECT pg_advisory_unlock($1::int8), pg_advisory_unlock_shared($2::int4, 2)",
               Params().I64(static_cast<int64_t>(value)).I32(-static_cast<int32_t>(file)), &r);
  }
  // Probes by taking the value lock and giving it back at once: the reply is true only when the
  // try failed. A value this client holds itself gets a second level that is given back, so it
  // reads as not held by another. A failed query reads as held.
  bool ValueHeldByOther(uint64_t value) override {
    Result r;
    if (conn_->Run("SELECT CASE WHEN pg_try_advisory_lock($1::int8) THEN NOT pg_advisory_unlock($1::int8) ELSE true END",
                   Params().I64(static_cast<int64_t>(value)), &r) != kSuccess ||
        r.rows() != 1)
      return true;
    return r.boolean(0, 0);
  }
  // Whether another client is counted among the file's holders.
  bool OthersHoldValues(FileId file, uint64_t) override {
    // A cached "no" is answered without a query. It is set only while this client holds all
    // values.
    if (none_alone_.count(file) != 0) return false;
    Result r;
    if (conn_->Run("SELECT CASE WHEN pg_try_advisory_lock($1::int4, 2) THEN NOT pg_advisory_unlock($1::int4, 2)"
                   " ELSE true END",
                   Params().I32(-static_cast<int32_t>(file)), &r) != kSuccess ||
        r.rows() != 1)
      return true;
    const bool others = r.boolean(0, 0);
    // While this client holds all of the file's values, nobody else comes
    // to hold one of them alone: "none" stands until it lets go.
    if (!others && all_values_.count(file) != 0) none_alone_.insert(file);
    return others;
  }
  // Tries the exclusive (-file, 1) lock without waiting. A second call while it is held answers
  // from all_values_ and takes no second level.
  bool HoldAllValues(FileId file) override {
    if (all_values_.count(file) != 0) return true;
    Result r;
    if (conn_->Run("SELECT pg_try_advisory_lock($1::int4, 1)", Params().I32(-static_cast<int32_t>(file)), &r) !=
            kSuccess ||
        r.rows() != 1 || !r.boolean(0, 0))
      return false;
    all_values_.insert(file);
    return true;
  }
  void ReleaseAllValues(FileId file) override {
    // The cached "no" is dropped even when the hold was not recorded, because others may come to
    // hold values as soon as this client lets go.
    none_alone_.erase(file);
    if (all_values_.erase(file) == 0) return;
    Result r;
    conn_->Run("SELECT pg_advisory_unlock($1::int4, 1)", Params().I32(-static_cast<int32_t>(file)), &r);
  }
  // The same take-and-give-back probe on (-file, 1). A failed query reads as held by another.
  bool AllValuesHeldByOther(FileId file) override {
    Result r;
    if (conn_->Run("SELECT CASE WHEN pg_try_advisory_lock($1::int4, 1) THEN NOT pg_advisory_unlock($1::int4, 1)"
                   " ELSE true END",
                   Params().I32(-static_cast<int32_t>(file)), &r) != kSuccess ||
        r.rows() != 1)
      return true;
    return r.boolean(0, 0);
  }

 private:
  PgConn* conn_;
  // RecordKey of every record lock this session holds, one level each.
  std::unordered_set<uint64_t> records_;
  // The mode held per file. A file holding kNone has no entry.
  std::unordered_map<FileId, FileLock> files_;
  // Value keys held, across all files together.
  std::unordered_set<uint64_t> values_;
  // Per file, how many of its values are held. An entry exists only while the shared (-file, 2)
  // lock is held.
  std::unordered_map<FileId, uint64_t> holds_;  // values held one by one, per file
  // Files whose (-file, 1) lock this session holds.
  std::unordered_set<FileId> all_values_;
  // Files for which a probe found no other holder while all their values were held.
  std::unordered_set<FileId> none_alone_;
};

// Defined out of the class because PgLockSpace is only declared where PgConn is.
void PgConn::set_locks(std::unique_ptr<PgLockSpace> l) { locks_ = std::move(l); }

// The database's shared tables and functions, made by the first program
// that connects to it.
constexpr char kSetupSql[] = R"SQL(
CREATE TABLE IF NOT EXISTS public.cv_datasets(
  id bigserial PRIMARY KEY, directory bytea NOT NULL UNIQUE);
CREATE SEQUENCE IF NOT EXISTS public.cv_file_ids MAXVALUE 2147483647;
CREATE TABLE IF NOT EXISTS public.cv_stamps(file_id bigint PRIMARY KEY, stamp bigint NOT NULL);
-- A record lock, and (taken after it, so that it counts every commit
-- before the lock) the file's change stamp; -1 when another holds the lock.
CREATE OR REPLACE FUNCTION public.cv_lock_record(f bigint, p int) RETURNS bigint
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
  IF NOT pg_try_advisory_lock(f::int, p) THEN RETURN -1; END IF;
  RETURN coalesce((SELECT stamp FROM public.cv_stamps WHERE file_id = f), 0);
END $$;
-- A file lock (key -file): 0, 85 when another holds the file exclusively,
-- 88 when exclusive was asked and others have it open.
CREATE OR REPLACE FUNCTION public.cv_lock_file(k int, exclusive bool) RETURNS int
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
  IF exclusive THEN
    IF pg_try_advisory_lock(k, 0) THEN RETURN 0; END IF;
    IF pg_try_advisory_lock_shared(k, 0) THEN
      PERFORM pg_advisory_unlock_shared(k, 0);
      RETURN 88;
    END IF;
    RETURN 85;
  END IF;
  IF pg_try_advisory_lock_shared(k, 0) THEN RETURN 0; END IF;
  RETURN 85;
END $$;
-- Whether waiting for the record lock (f, p) would close a cycle of
-- sessions waiting for each other: its holders, the sessions they wait
-- for, and so on, reach this session.
CREATE OR REPLACE FUNCTION public.cv_wait_closes_cycle(f bigint, p int) RETURNS bool
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  me int := pg_backend_pid();
  seen int[] := '{}';
  frontier int[];
BEGIN
  SELECT coalesce(array_agg(pid), '{}') INTO frontier FROM pg_locks
   WHERE locktype = 'advisory' AND granted AND objsubid = 2 AND pid <> me
     AND classid = (f & 4294967295)::oid AND objid = (p::bigint & 4294967295)::oid;
  WHILE cardinality(frontier) > 0 LOOP
    IF me = ANY(frontier) THEN RETURN true; END IF;
    seen := seen || frontier;
    SELECT coalesce(array_agg(DISTINCT b), '{}') INTO frontier
      FROM unnest(frontier) AS w, unnest(pg_blocking_pids(w)) AS b
     WHERE NOT b = ANY(seen);
  END LOOP;
  RETURN false;
END $$;
)SQL";

// Connects with the connection string, sets up the shared tables and functions if they are
// missing, and then sets client_min_messages to warning, forces generic plans, and LISTENs on
// cv_stamps so that Drain hears other clients' commits. Any failure returns a status and leaves
// *out untouched.
int16_t PgConn::Connect(const std::string& info, uint32_t busy_ms, std::unique_ptr<PgConn>* out) {
  // The server shows each session under the program's name and process
  // (unless the connection string names it otherwise).
  const std::string name = std::string(program_invocation_short_name) + " " + std::to_string(getpid());
  // fallback_application_name only takes effect when the connection string names no application.
  const char* keys[] = {"dbname", "fallback_application_name", nullptr};
  const char* values[] = {info.c_str(), name.c_str(), nullptr};
  // The final 1 (expand_dbname) lets the dbname value be a whole connection string or URI rather
  // than just a database name.
  PGconn* c = PQconnectdbParams(keys, values, 1);
  if (c == nullptr || PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "cvengine: cannot connect to the database server (%s): %s", info.c_str(),
                 c ? PQerrorMessage(c) : "out of memory\n");
    if (c) PQfinish(c);
    // A failed connection is reported as kServerError, with libpq's message printed to stderr.
    return kServerError;
  }
  auto conn = std::make_unique<PgConn>(c, busy_ms);
  // The lock space is attached before any statement runs, because locks() dereferences it without
  // checking.
  conn->set_locks(std::make_unique<PgLockSpace>(conn.get()));
  Result r;
  Params none;
  // Checks for both a table and the newest function. If either is missing, the whole setup runs
  // again.
  int16_t st = conn->RunOnce(
      "SELECT to_regclass('public.cv_stamps') IS NOT NULL AND to_regprocedure('public.cv_wait_closes_cycle(bigint, int)') IS NOT NULL",
      none, &r);
  if (st != kSuccess) return st;
  if (!r.boolean(0, 0)) {
    // Runs the setup in one transaction under a transaction-level advisory lock on kSetupLockKey,
    // so two programs connecting at once take turns. The statements use IF NOT EXISTS and OR
    // REPLACE, so whichever one comes second runs them without error.
    st = conn->Exec("BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kSetupLockKey) + ");" + kSetupSql +
                    "COMMIT;");
    if (st != kSuccess) {
      // The failed string may have stopped inside its transaction, which is rolled back here.
      conn->Exec("ROLLBACK");
      return st;
    }
  }
  // Every statement is a short index walk whose plan does not depend on
  // its parameters: planned once, not at every run.
  if (st = conn->Exec("SET client_min_messages = warning; SET plan_cache_mode = force_generic_plan; LISTEN cv_stamps");
      st != kSuccess)
    return st;
  *out = std::move(conn);
  return kSuccess;
}

// ---------------------------------------------------------------------------
// Store, files, cursors

class PgStore;

// Builds the DDL for a file. For schema cvds_3, id 12 and 2 keys it creates cvds_3.r12,
// cvds_3.k12_0, cvds_3.k12_1, the sequence cvds_3.n12 from 1 to 4294967295 (the range of uint32
// positions), and a stamp row at 0. The primary key (v, s) of a key table rejects a second entry
// of a unique value, because unique keys always store s = 0.
std::string FileTables(const std::string& schema, FileId id, int keys) {
  std::string r = schema + ".r" + std::to_string(id);
  std::string sql = "CREATE TABLE " + r + "(pos bigint PRIMARY KEY, data bytea NOT NULL, seqs bytea);";
  for (int k = 0; k < keys; ++k) {
    sql += "CREATE TABLE " + schema + ".k" + std::to_string(id) + "_" + std::to_string(k) +
           "(v bytea NOT NULL, s bigint NOT NULL, p bigint NOT NULL, PRIMARY KEY (v, s));";
  }
  sql += "CREATE SEQUENCE " + schema + ".n" + std::to_string(id) + " MINVALUE 1 MAXVALUE 4294967295;";
  // A stamp row that already exists for the id is kept as it is.
  sql += "INSERT INTO public.cv_stamps VALUES (" + std::to_string(id) + ", 0) ON CONFLICT DO NOTHING;";
  return sql;
}

// One data set: its directory, its schema and the shared connection. Between BeginWrite and Commit
// or Rollback, write_ is set and written_ collects the files whose stamps Commit must raise.
class PgStore : public Store {
 public:
  PgStore(PgConn* conn, std::string directory, std::string schema)
      : conn_(conn), directory_(std::move(directory)), schema_(std::move(schema)) {}
  ~PgStore() override {
    // A write still open when the store goes is rolled back on the server.
    if (write_) Rollback();
  }

  const std::string& directory() const override { return directory_; }
  const std::string& schema() const { return schema_; }
  PgConn& conn() { return *conn_; }

  // Looks a file up by its folded name. No row means kFileNotFound.
  int16_t FindFile(const std::string& folded, FileId* id) override {
    Result r;
    if (int16_t st = conn_->Run("SELECT id FROM " + schema_ + ".cv_files WHERE name = $1", Params().Bytes(folded), &r);
        st != kSuccess)
      return st;
    if (r.rows() == 0) return kFileNotFound;
    *id = r.integer(0, 0);
    return kSuccess;
  }
  int16_t OpenFile(FileId id, std::unique_ptr<StoreFile>* file) override;
  int16_t CreateFile(const std::string& folded, const std::string& name, const FileDef& def, FileId* id) override;
  int16_t DropFile(FileId id) override;
  int16_t CopyFile(FileId source, Store* target, const std::string& folded, const std::string& name,
                   FileId* id) override;
  // Compares `after` with the folded names and returns the display name of the next file in
  // folded-name order. Past the last one it gives kEndOfFile.
  int16_t NextFileName(const std::string& after, std::string* name) override {
    Result r;
    if (int16_t st = conn_->Run("SELECT display_name FROM " + schema_ +
                                    ".cv_files WHERE name > $1 ORDER BY name LIMIT 1",
                                Params().Bytes(after), &r);
        st != kSuccess)
      return st;
    if (r.rows() == 0) return kEndOfFile;
    name->assign(r.bytes(0, 0));
    return kSuccess;
  }
  int16_t BackupTo(const std::string& target_directory) override;

  int16_t BeginWrite() override {
    // Refuses while the connection is in any transaction, including a backup's or one that an
    // error has aborted.
    if (conn_->in_transaction()) return kTransactionActive;
    // Row locks of other programs' commits are waited for as long as the
    // busy wait, then the write gives up with 84.
    int16_t st = conn_->Exec("BEGIN; SET LOCAL lock_timeout = " + std::to_string(std::max<uint32_t>(conn_->busy_ms(), 1)));
    if (st != kSuccess) {
      // BEGIN may have succeeded while SET failed, so the transaction is rolled back.
      conn_->Exec("ROLLBACK");
      return st;
    }
    write_ = true;
    return kSuccess;
  }
  int16_t Commit() override;
  // Rolls back whatever the server holds, even without BeginWrite, and clears this client's write
  // state.
  void Rollback() override {
    conn_->Exec("ROLLBACK");
    EndWrite();
  }
  bool InWrite() const override { return write_; }

  LockSpace& locks() override { return conn_->locks(); }
  void AbandonAfterFork() override { conn_->Abandon(); }

  // This client's writes to a file move its stamp at once (the server's
  // moves at commit).
  void MarkWritten(FileId id) {
    written_.insert(id);
    ++own_[id];
  }
  // The server stamp goes in the high bits, shifted by 24, and this client's write count in the
  // low bits: server 3 and 5 own writes give (3 << 24) + 5 = 50331653. Each commit the client
  // hears of adds 1 << 24.
  uint64_t Stamp(FileId id, uint64_t server) {
    auto it = own_.find(id);
    return (server << 24) + (it == own_.end() ? 0 : it->second);
  }
  // Uses the connection's current server stamp, after any drain of announcements.
  uint64_t Stamp(FileId id) { return Stamp(id, conn_->Stamp(id)); }
  // Reads the file's stored definition bytes. An unknown id gives kFileNotFound.
  int16_t LoadSpec(FileId id, std::string* spec) {
    Result r;
    if (int16_t st = conn_->Run("SELECT spec FROM " + schema_ + ".cv_files WHERE id = $1::int8", Params().I64(id), &r);
        st != kSuccess)
      return st;
    if (r.rows() == 0) return kFileNotFound;
    spec->assign(r.bytes(0, 0));
    return kSuccess;
  }

 private:
  // Ends the write state. own_ is kept so stamps keep rising.
  void EndWrite() {
    write_ = false;
    written_.clear();
  }

  PgConn* conn_;
  std::string directory_;
  std::string schema_;
  bool write_ = false;
  std::unordered_set<FileId> written_;
  std::unordered_map<FileId, uint64_t> own_;
};

// One record file of a PgStore. Table names are built once. old_data_ and old_seqs_ hold the last
// row LoadRow read and are overwritten by the next read, so methods copy what they need before
// calling another. Counts and auto-increment highs are cached against the change stamp.
class PgFile : public StoreFile {
 public:
  PgFile(PgStore* store, FileId id, FileDef def) : store_(store), conn_(&store->conn()), id_(id), def_(std::move(def)) {
    const std::string& s = store->schema();
    const std::string n = std::to_string(id);
    r_ = s + ".r" + n;
    // The stamp subquery is spliced into reads, so each row comes back with the file's server
    // stamp from the same snapshot.
    stamp_sql_ = "(SELECT stamp FROM public.cv_stamps WHERE file_id = " + n + ")";
    for (int k = 0; k < def_.key_count(); ++k) k_.push_back(s + ".k" + n + "_" + std::to_string(k));
    sequence_ = s + ".n" + n;
    // Scratch buffers, one per key, that CompareEntries and InsertAt fill with encoded key values.
    values_.resize(static_cast<size_t>(def_.key_count()));
    old_values_.resize(static_cast<size_t>(def_.key_count()));
  }

  FileId id() const override { return id_; }
  const FileDef& def() const override { return def_; }
  std::unique_ptr<StoreCursor> NewCursor() override;
  uint64_t ChangeStamp() override { return store_->Stamp(id_); }

  // Returns a copy of the record bytes and the stamp it was read under. A missing record gives
  // kInvalidRecordAddress.
  int16_t Read(uint32_t pos, std::string* data, uint64_t* stamp) override {
    if (int16_t st = LoadRow(pos, stamp); st != kSuccess) return st;
    data->assign(old_data_);
    return kSuccess;
  }
  // Decodes each key's sequence from the stored sequence bytes with SeqOf. The result has one
  // entry per key.
  int16_t ReadRow(uint32_t pos, std::string* data, std::vector<int64_t>* seqs, uint64_t* stamp) override {
    if (int16_t st = LoadRow(pos, stamp); st != kSuccess) return st;
    data->assign(old_data_);
    seqs->resize(static_cast<size_t>(def_.key_count()));
    for (int k = 0; k < def_.key_count(); ++k) (*seqs)[static_cast<size_t>(k)] = SeqOf(def_.key(k), k, old_seqs_, pos);
    return kSuccess;
  }
  int16_t KeySeq(uint32_t pos, int k, int64_t* seq) override {
    // A unique key always has sequence 0, so no row is read.
    if (!def_.key(k).duplicates) return *seq = 0, kSuccess;
    uint64_t stamp = 0;
    if (int16_t st = LoadRow(pos, &stamp); st != kSuccess) return st;
    *seq = SeqOf(def_.key(k), k, old_seqs_, pos);
    return kSuccess;
  }
  // Reuses the cached count while the stamp has not moved and no write is open. A count read
  // inside a write is not kept, because a rollback undoes rows without moving any stamp.
  int16_t CountRecords(uint32_t* count) override {
    const uint64_t stamp = ChangeStamp();
    if (count_known_ && count_stamp_ == stamp && !store_->InWrite()) return *count = count_, kSuccess;
    Result r;
    if (int16_t st = conn_->Run("SELECT count(*) FROM " + r_, Params(), &r); st != kSuccess) return st;
    *count = static_cast<uint32_t>(r.integer(0, 0));
    // Inside a write, only the stamp and count are recorded and count_known_ stays false.
    count_known_ = !store_->InWrite();
    count_stamp_ = stamp;
    count_ = *count;
    return kSuccess;
  }
  int16_t FindValue(int k, std::string_view value, bool* taken) override {
    // A number above the highest of an auto-increment key is free.
    const KeyDef& key = def_.key(k);
    // Only a value of exactly the auto-increment width can be compared with the cached highest.
    if (key.auto_increment && value.size() == key.segments[0].length) {
      auto it = auto_cache_.find(k);
      // The cache counts only when it was filled outside a write, under the current stamp, and no
      // write is open. Then a key with no entries, or a value above the highest, is free without a
      // query: with the highest at 41, the value 42 answers "not taken".
      if (it != auto_cache_.end() && it->second.filled && it->second.stamp == ChangeStamp() && !store_->InWrite() &&
          (!it->second.any ||
           DecodeSigned(reinterpret_cast<const uint8_t*>(value.data()), value.size()) > it->second.highest)) {
        *taken = false;
        return kSuccess;
      }
    }
    Result r;
    // Matches only entries with sequence 0, the form in which unique keys are stored.
    if (int16_t st = conn_->Run("SELECT 1 FROM " + k_[static_cast<size_t>(k)] + " WHERE v = $1 AND s = 0",
                                Params().Bytes(value), &r);
        st != kSuccess)
      return st;
    *taken = r.rows() > 0;
    return kSuccess;
  }
  int16_t NextAutoIncrement(int k, int64_t* value) override;
  // Moves the position sequence up only when `number` is above the last number given out. When
  // is_called is false, last_value has not been handed out yet, so the last given is last_value -
  // 1. With last_value 10 and is_called true, number 12 sets 12 and the next nextval gives 13;
  // number 8 matches no row and nothing changes.
  int16_t RaiseNumber(int64_t number) override {
    Result r;
    return conn_->Run("SELECT setval('" + sequence_ + "', $1::int8) FROM " + sequence_ +
                          " WHERE $1::int8 > CASE WHEN is_called THEN last_value ELSE last_value - 1 END",
                      Params().I64(number), &r);
  }
  // Takes the next position from the file's sequence. Past its MAXVALUE the server errors, Fail
  // gives kIoError, and that is reported as kDiskFull.
  int16_t TakeNumber(int64_t* number) override {
    Result r;
    if (int16_t st = conn_->Run("SELECT nextval('" + sequence_ + "')", Params(), &r); st != kSuccess)
      return st == kIoError ? int16_t{kDiskFull} : st;  // the sequence has given out every position
    *number = r.integer(0, 0);
    return kSuccess;
  }

  // The position and every key's sequence are the same number: if number is 17, the record goes at
  // position 17 with sequence 17 for each key. *seq is the number only when key k allows
  // duplicates, and 0 otherwise.
  int16_t Insert(std::string_view data, int k, uint32_t* pos, int64_t* seq) override {
    int64_t number = 0;
    if (int16_t st = TakeNumber(&number); st != kSuccess) return st;
    std::vector<int64_t> seqs(static_cast<size_t>(def_.key_count()), number);
    if (int16_t st = InsertAt(static_cast<uint32_t>(number), data, seqs); st != kSuccess) return st;
    *pos = static_cast<uint32_t>(number);
    *seq = (k >= 0 && k < def_.key_count() && def_.key(k).duplicates) ? number : 0;
    return kSuccess;
  }
  int16_t Update(uint32_t pos, std::string_view data, int k, int64_t* seq) override;
  int16_t Delete(uint32_t pos) override {
    std::string old;
    std::vector<int64_t> seqs;
    uint64_t stamp = 0;
    // Reads the row first, so the removal is checked against the record as it now stands.
    if (int16_t st = ReadRow(pos, &old, &seqs, &stamp); st != kSuccess) return st;
    // An empty new record makes RemoveEntries delete the row itself as well as its entries.
    return RemoveEntries(pos, old, seqs.data(), std::string_view(), seqs.data());
  }
  int16_t InsertAt(uint32_t pos, std::string_view data, const std::vector<int64_t>& seqs) override;
  int16_t RemoveEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs, std::string_view data,
                        const int64_t* seqs) override;
  int16_t StoreEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs, std::string_view data,
                       const int64_t* seqs) override;

  PgStore* store() { return store_; }
  PgConn& conn() { return *conn_; }
  const std::string& records_table() const { return r_; }
  const std::string& key_table(int k) const { return k_[static_cast<size_t>(k)]; }
  const std::string& stamp_sql() const { return stamp_sql_; }
  // The stamp a row read with the server stamp `server` carries.
  uint64_t RowStamp(uint64_t server) {
    conn_->Note(id_, server);
    return store_->Stamp(id_, server);
  }

 private:
  int16_t LoadRow(uint32_t pos, uint64_t* stamp);
  int16_t InsertKey(int k, const std::string& value, int64_t seq, uint32_t pos);
  int16_t DeleteKey(int k, const std::string& value, int64_t seq);

  PgStore* store_;
  PgConn* conn_;
  FileId id_;
  FileDef def_;
  std::string r_, sequence_, stamp_sql_;
  std::vector<std::string> k_;
  std::string old_data_, old_seqs_;
  std::vector<std::string> values_, old_values_;
  std::vector<bool> changed_;
  bool count_known_ = false;
  uint64_t count_stamp_ = 0;
  uint32_t count_ = 0;
  struct AutoCache {
    bool filled = false;
    uint64_t stamp = 0;
    bool any = false;
    int64_t highest = 0;
  };
  std::unordered_map<int, AutoCache> auto_cache_;
};

// Reads one row into old_data_ and old_seqs_ (empty when the seqs column is null) together with
// its stamp. A missing row still sets *stamp to the file's current stamp before returning
// kInvalidRecordAddress.
int16_t PgFile::LoadRow(uint32_t pos, uint64_t* stamp) {
  Result r;
  if (int16_t st = conn_->Run("SELECT data, seqs, " + stamp_sql_ + " FROM " + r_ + " WHERE pos = $1::int8",
                              Params().I64(pos), &r);
      st != kSuccess)
    return st;
  if (r.rows() == 0) {
    *stamp = ChangeStamp();
    return kInvalidRecordAddress;
  }
  old_data_.assign(r.bytes(0, 0));
  if (r.null(0, 1)) {
    old_seqs_.clear();
  } else {
    old_seqs_.assign(r.bytes(0, 1));
  }
  *stamp = RowStamp(static_cast<uint64_t>(r.integer(0, 2)));
  return kSuccess;
}

// For a unique key the entry is stored with sequence 0, and a taken value makes the insert affect
// 0 rows, reported as kDuplicateKey. A duplicate key has no ON CONFLICT, so a clash of (v, s)
// raises an error that Fail maps to kDuplicateKey, and the server transaction is left aborted.
int16_t PgFile::InsertKey(int k, const std::string& value, int64_t seq, uint32_t pos) {
  Result r;
  const bool unique = !def_.key(k).duplicates;
  // A unique value already taken is refused without an error, which would
  // end the server's transaction.
  int16_t st = conn_->Run("INSERT INTO " + key_table(k) + "(v, s, p) VALUES ($1, $2::int8, $3::int8)" +
                              (unique ? " ON CONFLICT DO NOTHING" : ""),
                          Params().Bytes(value).I64(unique ? 0 : seq).I64(pos), &r);
  if (st != kSuccess) return st;
  return r.affected() == 1 ? int16_t{kSuccess} : int16_t{kDuplicateKey};
}

// Deletes the entry (v, s). For a unique key s is 0 whatever sequence is passed.
int16_t PgFile::DeleteKey(int k, const std::string& value, int64_t seq) {
  Result r;
  return conn_->Run("DELETE FROM " + key_table(k) + " WHERE v = $1 AND s = $2::int8",
                    Params().Bytes(value).I64(def_.key(k).duplicates ? seq : 0), &r);
}

// Unique entries are inserted first, so a taken value is refused before the row is written. Then
// the row goes in, then the duplicate entries. A failure part way leaves the earlier inserts in
// place until the server transaction is rolled back.
int16_t PgFile::InsertAt(uint32_t pos, std::string_view data, const std::vector<int64_t>& seqs) {
  // A record of the wrong length is treated as unreadable, before any statement runs.
  if (data.size() != def_.record_length()) return kStoreUnreadable;
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  const int keys = def_.key_count();
  for (int i = 0; i < keys; ++i) def_.EncodeFromRecord(i, rec, &values_[static_cast<size_t>(i)]);
  for (int i = 0; i < keys; ++i) {
    if (def_.key(i).duplicates) continue;
    if (int16_t st = InsertKey(i, values_[static_cast<size_t>(i)], 0, pos); st != kSuccess) return st;
  }
  {
    // An empty sequence blob from SeqBlob means the seqs column is left null. The blob must live
    // until the statement has run, because Params keeps only a pointer to it.
    std::string blob = SeqBlob(def_, pos, seqs.data());
    Result r;
    Params p;
    p.I64(pos).Bytes(data);
    int16_t st = blob.empty() ? conn_->Run("INSERT INTO " + r_ + "(pos, data) VALUES ($1::int8, $2)", p, &r)
                              : conn_->Run("INSERT INTO " + r_ + "(pos, data, seqs) VALUES ($1::int8, $2, $3)",
                                           p.Bytes(blob), &r);
    if (st != kSuccess) return st;
  }
  for (int i = 0; i < keys; ++i) {
    if (!def_.key(i).duplicates) continue;
    if (int16_t st = InsertKey(i, values_[static_cast<size_t>(i)], seqs[static_cast<size_t>(i)], pos); st != kSuccess)
      return st;
  }
  // Every write empties the auto-increment cache and moves this client's stamp.
  auto_cache_.clear();
  store_->MarkWritten(id_);
  return kSuccess;
}

// The first half of a change. It checks that the store holds the record exactly as the writer read
// it, deletes the entries of keys whose entry changes, and deletes the row when the new record is
// empty. Any difference gives kConflict instead of writing over another client's change.
int16_t PgFile::RemoveEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs, std::string_view data,
                              const int64_t* seqs) {
  const int keys = def_.key_count();
  if (old_data.size() != def_.record_length() || (!data.empty() && data.size() != def_.record_length()))
    return kStoreUnreadable;
  // The store must hold the record exactly as the writer read it: the
  // writer's record lock makes that so, and a difference is refused
  // rather than written over.
  uint64_t stamp = 0;
  int16_t st = LoadRow(pos, &stamp);
  // A row that has gone since the writer read it is a conflict, not a bad address.
  if (st == kInvalidRecordAddress) return kConflict;
  if (st != kSuccess) return st;
  if (old_data_ != old_data) return kConflict;
  for (int i = 0; i < keys; ++i) {
    // Only duplicate keys carry a sequence to compare. Unique keys are always 0.
    if (def_.key(i).duplicates && SeqOf(def_.key(i), i, old_seqs_, pos) != old_seqs[i]) return kConflict;
  }
  // CompareEntries fills old_values_, values_ and changed_ per key. changed_ marks the keys whose
  // entry has to be removed and stored again.
  CompareEntries(def_, old_data, old_seqs, data, seqs, &old_values_, &values_, &changed_);
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (!changed_[u]) continue;
    // Each entry is deleted with the writer's old sequence, which the check above showed to match
    // the store.
    if (st = DeleteKey(i, old_values_[u], old_seqs[i]); st != kSuccess) return st;
  }
  if (data.empty()) {
    Result r;
    if (st = conn_->Run("DELETE FROM " + r_ + " WHERE pos = $1::int8", Params().I64(pos), &r); st != kSuccess)
      return st;
  }
  auto_cache_.clear();
  store_->MarkWritten(id_);
  return kSuccess;
}

// The second half of a change. It inserts the changed keys' new entries and rewrites the row with
// the new data and sequences. It does not check the row again, because RemoveEntries has just done
// so; a taken unique value stops it with kDuplicateKey after the old entries were already deleted,
// which a rollback undoes.
int16_t PgFile::StoreEntries(uint32_t pos, std::string_view old_data, const int64_t* old_seqs, std::string_view data,
                             const int64_t* seqs) {
  const int keys = def_.key_count();
  if (data.size() != def_.record_length() || old_data.size() != def_.record_length()) return kStoreUnreadable;
  CompareEntries(def_, old_data, old_seqs, data, seqs, &old_values_, &values_, &changed_);
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    if (!changed_[u]) continue;
    if (int16_t st = InsertKey(i, values_[u], seqs[i], pos); st != kSuccess) return st;
  }
  std::string blob = SeqBlob(def_, pos, seqs);
  Result r;
  Params p;
  p.I64(pos).Bytes(data);
  // An empty sequence blob clears the seqs column to null, the same form InsertAt uses.
  int16_t st = blob.empty() ? conn_->Run("UPDATE " + r_ + " SET data = $2, seqs = NULL WHERE pos = $1::int8", p, &r)
                            : conn_->Run("UPDATE " + r_ + " SET data = $2, seqs = $3 WHERE pos = $1::int8",
                                         p.Bytes(blob), &r);
  if (st != kSuccess) return st;
  auto_cache_.clear();
  store_->MarkWritten(id_);
  return kSuccess;
}

// Reads the current row, gives a new sequence to each duplicate key whose value changes, and then
// runs the two halves in order: old entries out, new entries and data in.
int16_t PgFile::Update(uint32_t pos, std::string_view data, int k, int64_t* seq) {
  std::string old;
  std::vector<int64_t> old_seqs;
  uint64_t stamp = 0;
  if (int16_t st = ReadRow(pos, &old, &old_seqs, &stamp); st != kSuccess) return st;
  if (old.size() != def_.record_length() || data.size() != def_.record_length()) return kStoreUnreadable;
  std::vector<int64_t> seqs = old_seqs;
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  const auto* was = reinterpret_cast<const uint8_t*>(old.data());
  std::string a, b;
  for (int i = 0; i < def_.key_count(); ++i) {
    if (!def_.key(i).duplicates) continue;
    def_.EncodeFromRecord(i, rec, &a);
    def_.EncodeFromRecord(i, was, &b);
    if (a == b) continue;
    // A record that takes a new duplicate value goes after the others.
    if (int16_t st = TakeNumber(&seqs[static_cast<size_t>(i)]); st != kSuccess) return st;
  }
  if (int16_t st = RemoveEntries(pos, old, old_seqs.data(), data, seqs.data()); st != kSuccess) return st;
  if (int16_t st = StoreEntries(pos, old, old_seqs.data(), data, seqs.data()); st != kSuccess) return st;
  *seq = (k >= 0 && k < def_.key_count()) ? seqs[static_cast<size_t>(k)] : 0;
  return kSuccess;
}

// Gives one above the highest entry of the auto-increment key. The highest is read from the key
// table in descending order and decoded as a signed number, then cached against the stamp. Highest
// 41 gives 42. No entries, or a highest below 1, gives 1. A highest at the largest value the width
// holds gives kDuplicateKey, because no number is left.
int16_t PgFile::NextAutoIncrement(int k, int64_t* value) {
  const KeyDef& key = def_.key(k);
  const size_t length = key.segments[0].length;
  AutoCache& cache = auto_cache_[k];
  const uint64_t stamp = ChangeStamp();
  // The cached highest is reused only when it was filled outside a write, under the current stamp,
  // and no write is open now.
  if (!cache.filled || cache.stamp != stamp || store_->InWrite()) {
    Result r;
    if (int16_t st = conn_->Run("SELECT v FROM " + key_table(k) + " ORDER BY v DESC, s DESC LIMIT 1", Params(), &r);
        st != kSuccess)
      return st;
    cache.any = r.rows() > 0;
    if (cache.any) {
      std::string_view v = r.bytes(0, 0);
      // An entry of another width cannot be decoded as this key's number.
      if (v.size() != length) return kStoreUnreadable;
      cache.highest = DecodeSigned(reinterpret_cast<const uint8_t*>(v.data()), length);
    }
    // A value read inside a write is not kept, because a rollback would undo it without moving the
    // stamp.
    cache.filled = !store_->InWrite();
    cache.stamp = stamp;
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

// A cursor reads a batch of rows at a time: one for a search, then twice
// as many for every move that goes on with the same walk, up to 2048. The
// batch holds every row of its key (or of position order) from where it
// began to its last row; while the file's change stamp is the one it was
// read under (this client's writes, and other clients' commits as the
// server announces them, move it), any move from a place inside it is
// served from it.
class PgCursor : public StoreCursor {
 public:
  explicit PgCursor(PgFile* file) : file_(file) {}

  // Serves the move from the batch when it goes on the same walk (same key, same direction), the
  // stamp has not moved, and the place is not before where the batch began. The batch then holds
  // every row beyond the place. Otherwise it fetches a new batch starting just beyond the place.
  int16_t MoveKey(int k, Direction dir, std::string_view value, int64_t seq, CursorRow* row) override {
    const bool walk = Walking(k, dir);
    // !Beyond(start, place) means the place is at or past the batch's start in the walk's
    // direction. Without a start, the batch began at the key's end and covers every place.
    if (walk && Fresh() && (!has_start_ || !Beyond(start_value_, start_seq_, value, seq, dir))) {
      // The rows are in the walk's order: the first beyond the place.
      const size_t i = static_cast<size_t>(
          std::partition_point(rows_.begin(), rows_.end(),
                               [&](const Row& w) { return !Beyond(w.value, w.seq, value, seq, dir); }) -
          rows_.begin());
      // Forward over values 10, 20 and 30, the place 20 gives i = 2 and serves 30. A place past
      // the last row serves nothing from the batch.
      if (i < rows_.size()) {
        served_ = i;
        return Serve(row);
      }
      // The last batch had fewer rows than asked for, so nothing lies beyond its last row.
      if (last_batch_) return kEndOfFile;
    }
    // The walk goes on when the place is the row served just before. Then the batch size doubles,
    // 1, 2, 4 and so on up to 2048. Any other move starts again with a batch of one.
    const bool goes_on = walk && served_ > 0 && rows_[served_ - 1].value == value && rows_[served_ - 1].seq == seq;
    batch_ = goes_on ? std::min(batch_ * 2, kLongestBatch) : 1;
    // The value is copied before fetching, because it may point into result_, which Load replaces
    // and frees, and FetchKey keeps it as start_value_.
    std::string from(value);
    return FetchKey(k, dir, &from, seq, row);
  }
  // Starts at the first entry forward or the last backward, with a batch of one and no start
  // place.
  int16_t KeyEnd(int k, Direction dir, CursorRow* row) override {
    batch_ = 1;
    return FetchKey(k, dir, nullptr, 0, row);
  }
  int16_t MovePhysical(Direction dir, uint32_t from, CursorRow* row) override {
    // from == 0 asks for the file's first or last position. It starts a new batch and never serves
    // from the old one.
    const bool walk = Walking(-1, dir) && from != 0;
    if (walk && Fresh() && (!has_start_ || !Beyond(start_pos_, from, dir))) {
      const size_t i = static_cast<size_t>(
          std::partition_point(rows_.begin(), rows_.end(), [&](const Row& w) { return !Beyond(w.pos, from, dir); }) -
          rows_.begin());
      if (i < rows_.size()) {
        served_ = i;
        return Serve(row);
      }
      if (last_batch_) return kEndOfFile;
    }
    const bool goes_on = walk && served_ > 0 && rows_[served_ - 1].pos == from;
    batch_ = goes_on ? std::min(batch_ * 2, kLongestBatch) : 1;
    return FetchPhysical(dir, from, row);
  }

 private:
  // The largest batch size, in rows.
  static constexpr int64_t kLongestBatch = 2048;
  // A row of the batch: views into the server's result, kept while the
  // batch is.
  struct Row {
    std::string_view value;
    int64_t seq = 0;
    uint32_t pos = 0;
    std::string_view data;
  };

  // A batch is usable only while a walk is on, over the same key (-1 for position order) and in
  // the same direction, and it holds rows.
  bool Walking(int k, Direction dir) const { return scanning_ && key_ == k && dir_ == dir && !rows_.empty(); }
  // The batch's stamp compared with the file's current one. Either this client's writes or a heard
  // commit makes the batch stale.
  bool Fresh() { return stamp_ == file_->ChangeStamp(); }
  // Whether (value, seq) lies beyond (than_value, than_seq) in `dir`.
  static bool Beyond(std::string_view value, int64_t seq, std::string_view than_value, int64_t than_seq,
                     Direction dir) {
    // Forward, ("b", 3) lies beyond ("b", 2): the values compare equal, the sequence breaks the
    // tie with 1, and the result is true. Backward it would be false.
    int c = value.compare(than_value);
    if (c == 0) c = seq < than_seq ? -1 : (seq > than_seq ? 1 : 0);
    return dir == Direction::kForward ? c > 0 : c < 0;
  }
  static bool Beyond(uint32_t pos, uint32_t than, Direction dir) {
    return dir == Direction::kForward ? pos > than : pos < than;
  }

  // Joins the key table to the records table on position, ordered by (v, s), and starts just
  // beyond (from, seq) by comparing row values, which lets the primary key index serve it. Without
  // a start the batch size is parameter $1; with a start it is $3.
  int16_t FetchKey(int k, Direction dir, const std::string* from, int64_t seq, CursorRow* row) {
    const bool fwd = dir == Direction::kForward;
    const std::string& kt = file_->key_table(k);
    std::string sql = "SELECT k.v, k.s, k.p, r.data, " + file_->stamp_sql() + " FROM " + kt + " AS k JOIN " +
                      file_->records_table() + " AS r ON r.pos = k.p";
    Params p;
    if (from != nullptr) {
      sql += fwd ? " WHERE (k.v, k.s) > ($1, $2::int8)" : " WHERE (k.v, k.s) < ($1, $2::int8)";
      p.Bytes(*from).I64(seq);
    }
    sql += fwd ? " ORDER BY k.v, k.s" : " ORDER BY k.v DESC, k.s DESC";
    sql += from != nullptr ? " LIMIT $3::int8" : " LIMIT $1::int8";
    p.I64(batch_);
    Result r;
    // A failed fetch ends the walk, so the next move fetches again.
    if (int16_t st = file_->conn().Run(sql, p, &r); st != kSuccess) return Stop(st);
    key_ = k;
    dir_ = dir;
    has_start_ = from != nullptr;
    if (has_start_) {
      start_value_ = *from;
      start_seq_ = seq;
    }
    return Load(r, true, row);
  }

  int16_t FetchPhysical(Direction dir, uint32_t from, CursorRow* row) {
    const bool fwd = dir == Direction::kForward;
    std::string sql = "SELECT pos, data, " + file_->stamp_sql() + " FROM " + file_->records_table() +
                      (fwd ? " WHERE pos > $1::int8 ORDER BY pos" : " WHERE pos < $1::int8 ORDER BY pos DESC") +
                      " LIMIT $2::int8";
    Params p;
    // Backward from 0 means from the end, so the bound becomes INT64_MAX. Forward from 0 takes
    // every position above 0.
    p.I64(fwd || from != 0 ? int64_t{from} : INT64_MAX).I64(batch_);
    Result r;
    if (int16_t st = file_->conn().Run(sql, p, &r); st != kSuccess) return Stop(st);
    key_ = -1;
    dir_ = dir;
    has_start_ = from != 0;
    start_pos_ = from;
    return Load(r, false, row);
  }

  // Takes over the fetched result first, so the row views point into the result the cursor keeps.
  // The previous result is freed at that point, and rows served from it are no longer valid.
  int16_t Load(Result& fetched, bool keyed, CursorRow* row) {
    result_ = std::move(fetched);
    const Result& r = result_;
    const int n = r.rows();
    rows_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      Row& w = rows_[static_cast<size_t>(i)];
      if (keyed) {
        w.value = r.bytes(i, 0);
        w.seq = r.integer(i, 1);
        w.pos = static_cast<uint32_t>(r.integer(i, 2));
        w.data = r.bytes(i, 3);
      } else {
        w.value = std::string_view();
        w.seq = 0;
        w.pos = static_cast<uint32_t>(r.integer(i, 0));
        w.data = r.bytes(i, 1);
      }
    }
    served_ = 0;
    // Fewer rows than the batch size asked for means the walk has reached the end of the key or
    // file.
    last_batch_ = n < batch_;
    // No rows ends the walk with kEndOfFile and leaves no batch behind.
    if (n == 0) return Stop(kEndOfFile);
    // The stamp column is the same subquery in every row, so the first row's value stands for the
    // whole batch. It is column 4 for key walks and column 2 for position walks.
    stamp_ = file_->RowStamp(static_cast<uint64_t>(r.integer(0, keyed ? 4 : 2)));
    scanning_ = true;
    return Serve(row);
  }

  // Hands out the next row as views, stamped with the batch's stamp, and advances served_ so that
  // the next walk step can see which row was served last.
  int16_t Serve(CursorRow* row) {
    const Row& w = rows_[served_++];
    row->pos = w.pos;
    row->value = w.value;
    row->seq = w.seq;
    row->data = w.data;
    row->stamp = stamp_;
    return kSuccess;
  }

  // Drops the batch and its result, so Walking is false until the next fetch succeeds.
  int16_t Stop(int16_t status) {
    scanning_ = false;
    rows_.clear();
    result_ = Result();
    served_ = 0;
    return status;
  }

  PgFile* file_;
  bool scanning_ = false;
  int key_ = 0;
  Direction dir_ = Direction::kForward;
  uint64_t stamp_ = 0;
  Result result_;
  std::vector<Row> rows_;
  size_t served_ = 0;
  bool last_batch_ = false;
  // Rows asked for in the next fetch, set by the move before each fetch.
  int64_t batch_ = 1;
  // Where the batch began: after (start_value_, start_seq_) or start_pos_;
  // without has_start_, at the end of the key or file.
  bool has_start_ = false;
  std::string start_value_;
  int64_t start_seq_ = 0;
  uint32_t start_pos_ = 0;
};

// The cursor keeps a pointer to the file, which must outlive it.
std::unique_ptr<StoreCursor> PgFile::NewCursor() { return std::make_unique<PgCursor>(this); }

// Builds the file from its stored definition. A definition that does not parse makes the store
// unreadable.
int16_t PgStore::OpenFile(FileId id, std::unique_ptr<StoreFile>* file) {
  std::string spec;
  if (int16_t st = LoadSpec(id, &spec); st != kSuccess) return st;
  FileDef def;
  if (FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def) != kSuccess)
    return kStoreUnreadable;
  *file = std::make_unique<PgFile>(this, id, std::move(def));
  return kSuccess;
}

// Takes a new id from the sequence shared by all data sets, records the name, and creates the
// tables. The id has to fit a positive int32, because the file lock key is its negation.
int16_t PgStore::CreateFile(const std::string& folded, const std::string& name, const FileDef& def, FileId* id) {
  Result r;
  if (int16_t st = conn_->Run("SELECT nextval('public.cv_file_ids')", Params(), &r); st != kSuccess)
    return st == kIoError ? int16_t{kDiskFull} : st;
  const FileId new_id = r.integer(0, 0);
  if (new_id <= 0 || new_id > kMaxFileNumber) return kDiskFull;
  if (int16_t st = conn_->Run("INSERT INTO " + schema_ +
                                  ".cv_files(id, name, display_name, spec) VALUES ($1::int8, $2, $3, $4)"
                                  " ON CONFLICT DO NOTHING",
                              Params().I64(new_id).Bytes(folded).Bytes(name).Bytes(def.spec()), &r);
      st != kSuccess)
    return st;
  // A name that is already taken inserts no row. The id drawn from the sequence is not reused.
  if (r.affected() != 1) return kFileAlreadyExists;
  if (int16_t st = conn_->Exec(FileTables(schema_, new_id, def.key_count())); st != kSuccess) return st;
  // Marking the new file written makes Commit raise its stamp row, which FileTables creates at 0.
  MarkWritten(new_id);
  *id = new_id;
  return kSuccess;
}

int16_t PgStore::DropFile(FileId id) {
  std::string spec;
  if (int16_t st = LoadSpec(id, &spec); st != kSuccess) return st;
  FileDef def;
  int keys = FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def) == kSuccess
                 ? def.key_count()
                 : kMaxKeys;
  const std::string n = std::to_string(id);
  std::string sql = "DROP TABLE IF EXISTS " + schema_ + ".r" + n;
  for (int k = 0; k < keys; ++k) sql += ", " + schema_ + ".k" + n + "_" + std::to_string(k);
  sql += "; DROP SEQUENCE IF EXISTS " + schema_ + ".n" + n + "; DELETE FROM " + schema_ + ".cv_files WHERE id = " + n +
         "; DELETE FROM public.cv_stamps WHERE file_id = " + n + ";";
  if (int16_t st = conn_->Exec(sql); st != kSuccess) return st;
  MarkWritten(id);
  return kSuccess;
}

int16_t PgStore::CopyFile(FileId source, Store* target_store, const std::string& folded, const std::string& name,
                          FileId* id) {
  // Copying works only within the same connection, because the copy is plain INSERT ... SELECT
  // between schemas.
  auto* target = dynamic_cast<PgStore*>(target_store);
  if (target == nullptr || &target->conn() != conn_) return kInvalidOperation;
  std::string spec;
  if (int16_t st = LoadSpec(source, &spec); st != kSuccess) return st;
  FileDef def;
  if (FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def) != kSuccess)
    return kStoreUnreadable;
  FileId new_id = 0;
  // The target file is created with the same definition, so its tables have the same columns and
  // SELECT * lines up.
  if (int16_t st = target->CreateFile(folded, name, def, &new_id); st != kSuccess) return st;
  const std::string from = schema_ + ".r" + std::to_string(source);
  const std::string to = target->schema() + ".r" + std::to_string(new_id);
  // Writers of the source wait while it is copied, so that its records and
  // key entries are copied as one moment left them.
  std::string sql = "LOCK TABLE " + from;
  for (int k = 0; k < def.key_count(); ++k) sql += ", " + schema_ + ".k" + std::to_string(source) + "_" + std::to_string(k);
  sql += " IN SHARE MODE; INSERT INTO " + to + " SELECT * FROM " + from + ";";
  for (int k = 0; k < def.key_count(); ++k) {
    sql += "INSERT INTO " + target->schema() + ".k" + std::to_string(new_id) + "_" + std::to_string(k) +
           " SELECT * FROM " + schema_ + ".k" + std::to_string(source) + "_" + std::to_string(k) + ";";
  }
  const std::string seq_from = schema_ + ".n" + std::to_string(source);
  // Copies the position sequence's state, so the copy's next nextval gives the number the source
  // would give next.
  sql += "SELECT setval('" + target->schema() + ".n" + std::to_string(new_id) + "', last_value, is_called) FROM " +
         seq_from + ";";
  if (int16_t st = conn_->Exec(sql); st != kSuccess) return st;
  *id = new_id;
  return kSuccess;
}

// Raises the server stamp of every file written in this transaction, announces the new stamps,
// commits, and records them locally. A failure before COMMIT returns with the transaction still
// open.
int16_t PgStore::Commit() {
  int16_t st = kSuccess;
  std::vector<FileId> ids(written_.begin(), written_.end());
  // The ids are sorted so that every commit updates stamp rows in the same order, and two commits
  // cannot each hold a row the other waits for.
  std::sort(ids.begin(), ids.end());
  std::vector<std::pair<FileId, uint64_t>> stamps;
  if (!ids.empty()) {
    // Raised in the order of the files' numbers, so that two commits never
    // wait for each other's rows; announced to every client at commit.
    std::string list = "{";
    // Builds an int8 array literal such as "{12,13}".
    for (FileId i : ids) list += (list.size() > 1 ? "," : "") + std::to_string(i);
    list += "}";
    Result r;
    // pg_notify sends only when the transaction commits, so other clients never hear of a stamp
    // that a rollback took back. The payload, for example "12:5,13:9", is the form Drain parses.
    st = conn_->Run(
        "WITH u AS (UPDATE public.cv_stamps SET stamp = stamp + 1 WHERE file_id = ANY($1::int8[])"
        " RETURNING file_id, stamp),"
        " n AS (SELECT pg_notify('cv_stamps', string_agg(file_id || ':' || stamp, ',')) FROM u)"
        " SELECT u.file_id, u.stamp FROM u, n",
        Params().Text(list), &r);
    if (st != kSuccess) return st;  // still in the transaction: the caller rolls back
    // The new stamps are kept so they can be noted once the commit has succeeded.
    for (int i = 0; i < r.rows(); ++i) stamps.emplace_back(r.integer(i, 0), static_cast<uint64_t>(r.integer(i, 1)));
  }
  if (st = conn_->Exec("COMMIT"); st != kSuccess) return st;
  // Noting them only after COMMIT keeps a failed commit from raising this client's view of the
  // server stamps.
  for (const auto& [id, stamp] : stamps) conn_->Note(id, stamp);
  EndWrite();
  return kSuccess;
}

// Copies every file of this data set into a new data set registered for the target directory,
// which has to exist locally and must not already be registered. Everything happens in one
// repeatable-read transaction.
int16_t PgStore::BackupTo(const std::string& target_directory) {
  if (write_ || conn_->in_transaction()) return kTransactionActive;
  struct stat info;
  // A target that is missing or is not a directory gives kCreateError, before anything is written.
  if (stat(target_directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kCreateError;
  // One transaction of one snapshot: the copy is the data set as one
  // moment left it, and a backup cut short leaves nothing behind.
  if (int16_t st = conn_->Exec("BEGIN ISOLATION LEVEL REPEATABLE READ"); st != kSuccess) return st;
  auto fail = [this](int16_t st) {
    conn_->Exec("ROLLBACK");
    return st;
  };
  Result r;
  int16_t st = conn_->Run("INSERT INTO public.cv_datasets(directory) VALUES ($1) ON CONFLICT DO NOTHING RETURNING id",
                          Params().Bytes(target_directory), &r);
  if (st != kSuccess) return fail(st);
  // ON CONFLICT DO NOTHING with RETURNING gives no row when the directory is already registered.
  if (r.rows() != 1) return fail(kFileAlreadyExists);
  // The new schema's name is built from the new data set's id, the same form OpenStore uses.
  const std::string target = "cvds_" + std::to_string(r.integer(0, 0));
  std::string sql = "CREATE SCHEMA " + target + "; CREATE TABLE " + target +
                    ".cv_files(id bigint PRIMARY KEY, name bytea NOT NULL UNIQUE, display_name bytea NOT NULL,"
                    " spec bytea NOT NULL);";
  Result files;
  // Reads the list of files inside the snapshot, so the files copied are the ones that existed at
  // the moment the snapshot was taken.
  if (st = conn_->Run("SELECT id, name, display_name, spec FROM " + schema_ + ".cv_files ORDER BY id", Params(),
                      &files);
      st != kSuccess)
    return fail(st);
  if (st = conn_->Exec(sql); st != kSuccess) return fail(st);
  for (int i = 0; i < files.rows(); ++i) {
    const FileId old_id = files.integer(i, 0);
    std::string spec(files.bytes(i, 3));
    FileDef def;
    if (FileDef::Parse(reinterpret_cast<const uint8_t*>(spec.data()), spec.size(), &def) != kSuccess)
      return fail(kStoreUnreadable);
    // Each copied file gets a new id from the shared sequence, because file ids are unique across
    // all data sets.
    if (st = conn_->Run("SELECT nextval('public.cv_file_ids')", Params(), &r); st != kSuccess) return fail(st);
    const FileId new_id = r.integer(0, 0);
    if (st = conn_->Run("INSERT INTO " + target + ".cv_files VALUES ($1::int8, $2, $3, $4)",
                        Params().I64(new_id).Bytes(files.bytes(i, 1)).Bytes(files.bytes(i, 2)).Bytes(spec), &r);
        st != kSuccess)
      return fail(st);
    const std::string o = std::to_string(old_id), n = std::to_string(new_id);
    // Each file's tables are created with FileTables, then filled with INSERT ... SELECT from the
    // old tables.
    std::string copy = FileTables(target, new_id, def.key_count());
    copy += "INSERT INTO " + target + ".r" + n + " SELECT * FROM " + schema_ + ".r" + o + ";";
    for (int k = 0; k < def.key_count(); ++k) {
      const std::string ks = "_" + std::to_string(k);
      copy += "INSERT INTO " + target + ".k" + n + ks + " SELECT * FROM " + schema_ + ".k" + o + ks + ";";
    }
    // Copies the position sequence's state, so the copy goes on numbering where the source stands.
    copy += "SELECT setval('" + target + ".n" + n + "', last_value, is_called) FROM " + schema_ + ".n" + o + ";";
    if (st = conn_->Exec(copy); st != kSuccess) return fail(st);
  }
  // Only a successful commit makes the backup visible. Any failure rolls back the whole copy,
  // including the new schema.
  if (st = conn_->Exec("COMMIT"); st != kSuccess) return fail(st);
  return kSuccess;
}

// Opens and drops data sets through one connection, made on the first call and shared by every
// store it opens.
class PgBackend : public Backend {
 public:
  explicit PgBackend(const EngineSettings& settings) : settings_(settings) {}

  // Removes the stamp rows of the data set's files, its schema with everything in it, and its
  // registration, all in one transaction. A directory that is not registered gives kFileNotFound.
  int16_t DropStore(const std::string& directory) override {
    if (int16_t st = Connect(); st != kSuccess) return st;
    if (conn_->in_transaction()) return kTransactionActive;
    Result r;
    if (int16_t st = conn_->Run("SELECT id FROM public.cv_datasets WHERE directory = $1", Params().Bytes(directory), &r);
        st != kSuccess)
      return st;
    if (r.rows() != 1) return kFileNotFound;
    const std::string id = std::to_string(r.integer(0, 0));
    const std::string schema = "cvds_" + id;
    int16_t st = conn_->Exec("BEGIN; DELETE FROM public.cv_stamps WHERE file_id IN (SELECT id FROM " + schema +
                             ".cv_files); DROP SCHEMA " + schema + " CASCADE; DELETE FROM public.cv_datasets WHERE id = " +
                             id + "; COMMIT");
    // An error stops the string inside its transaction, which is then rolled back.
    if (st != kSuccess) conn_->Exec("ROLLBACK");
    return st;
  }

  // The directory has to exist locally. It is then looked up among the registered data sets, and a
  // new data set is created for it when create is set.
  int16_t OpenStore(const std::string& directory, bool create, std::unique_ptr<Store>* store) override {
    // The office's data directory is also a directory of the workstation.
    struct stat info;
    // A missing directory gives kCreateError when creating and kFileNotFound when only opening.
    if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return create ? kCreateError : kFileNotFound;
    if (int16_t st = Connect(); st != kSuccess) return st;
    Result r;
    if (int16_t st = conn_->Run("SELECT id FROM public.cv_datasets WHERE directory = $1", Params().Bytes(directory), &r);
        st != kSuccess)
      return st;
    int64_t id = 0;
    if (r.rows() == 1) {
      id = r.integer(0, 0);
    } else if (!create) {
      return kFileNotFound;
    } else if (int16_t st = CreateDataSet(directory, &id); st != kSuccess) {
      return st;
    }
    *store = std::make_unique<PgStore>(conn_.get(), directory, "cvds_" + std::to_string(id));
    return kSuccess;
  }

 private:
  // Connects on first use. A failure leaves conn_ empty, so the next call tries again.
  int16_t Connect() {
    if (conn_) return kSuccess;
    // An empty connection string is refused before libpq is asked to connect.
    if (settings_.pg_connection.empty()) {
      std::fprintf(stderr, "cvengine: the PostgreSQL backend needs a connection string (PgConnection)\n");
      return kServerError;
    }
    return PgConn::Connect(settings_.pg_connection, settings_.busy_ms, &conn_);
  }

  // Joins the caller's open transaction if there is one; otherwise it runs in its own transaction
  // and commits or rolls it back when done.
  int16_t CreateDataSet(const std::string& directory, int64_t* id) {
    const bool own = !conn_->in_transaction();
    if (own) {
      if (int16_t st = conn_->Exec("BEGIN"); st != kSuccess) return st;
    }
    auto done = [&](int16_t st) {
      if (own) conn_->Exec(st == kSuccess ? "COMMIT" : "ROLLBACK");
      return st;
    };
    Result r;
    // Two programs making the same data set at once: one makes it, the
    // other finds it.
    int16_t st = conn_->Run("SELECT pg_advisory_xact_lock(" + std::to_string(kSetupLockKey) + ")", Params(), &r);
    // The transaction-level setup lock is held until commit, so a second program waits here and
    // then finds the data set that the first one made.
    if (st == kSuccess)
      st = conn_->Run("SELECT id FROM public.cv_datasets WHERE directory = $1", Params().Bytes(directory), &r);
    if (st != kSuccess) return done(st);
    if (r.rows() == 1) {
      *id = r.integer(0, 0);
      return done(kSuccess);
    }
    // The insert takes a new id. The schema name is built from it.
    st = conn_->Run("INSERT INTO public.cv_datasets(directory) VALUES ($1) RETURNING id", Params().Bytes(directory), &r);
    if (st != kSuccess) return done(st);
    *id = r.integer(0, 0);
    const std::string schema = "cvds_" + std::to_string(*id);
    // Creates the data set's schema and its file list table, the same layout that BackupTo uses.
    st = conn_->Exec("CREATE SCHEMA " + schema + "; CREATE TABLE " + schema +
                     ".cv_files(id bigint PRIMARY KEY, name bytea NOT NULL UNIQUE, display_name bytea NOT NULL,"
                     " spec bytea NOT NULL);");
    return done(st);
  }

  EngineSettings settings_;
  std::unique_ptr<PgConn> conn_;
};

}  // namespace

// The backend connects only when it is first used.
std::unique_ptr<Backend> NewPgBackend(const EngineSettings& settings) { return std::make_unique<PgBackend>(settings); }

}  // namespace cvengine
