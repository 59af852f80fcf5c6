// engine_bench: the record manager against the same work done directly on
// its store with the same schema: SQLite (the embedded store) or a
// PostgreSQL server (the shared backend).
//
//   engine_bench [--backend sqlite|postgres] [RECORDS [DIRECTORY]]
//
// RECORDS (default 100000) records of 80 bytes with three keys: key 0 an
// auto-increment number (bytes 1-4), key 1 a name with duplicates (bytes
// 5-24, 1000 different names), key 2 a unique code (bytes 25-34). For each
// operation it prints operations per second through the engine, directly on
// SQLite, and the engine's time as a multiple of SQLite's (target: 2 or
// less); reads are the fastest of three passes. Inserts with one transaction each are synchronous commits; they
// are measured on RECORDS / 50 records (at least 100).
//
// Both stores are made in DIRECTORY (default: a new temporary directory,
// removed afterwards), so they share its disk.
//
// With --backend postgres the engine keeps the data directory on the server
// that CV_ENGINE_PG_CONNECTION (a libpq connection string) names, and the
// direct side does the same work through libpq on the same tables in a
// schema of its own, bench_direct (dropped first and afterwards):
// statements prepared once, binary parameters and results, one transaction
// for the bulk insert and one per insert for the single inserts, positions
// from the file's sequence, the change stamp raised once per commit; a get
// equal is one query (the unique key joined to the records), and each walk
// is one query. The engine's data set of a temporary directory is dropped
// from the server afterwards.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cvengine/engine_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds one fixed record layout and times the same work three ways. EngineRun drives the record
// manager through CvEngineCall with a position block and a key buffer. SqliteRun and PgRun rebuild
// the engine's tables by hand (a cv_files row, r1 for records, k1_0 to k1_2 for key entries) and
// insert in the same order. Measure is a template over the direct side, so SqliteRun and PgRun
// only need matching member names. Inserts run first, so the later reads find the same records on
// both sides. Failed calls end the process with status 1 through Die or Check rather than being
// reported.
constexpr uint16_t kRecordLength = 80;
constexpr size_t kNameLength = 20;
constexpr size_t kCodeLength = 10;
// Name cycles through this many names, so with N records each name is shared by about N / 1000 of
// them.
constexpr int kNames = 1000;

// Prints the step and its status, then exits with 1. It is used for engine statuses and SQLite
// result codes, and with status 0 for failures that have no code.
void Die(const char* what, int status) {
  std::fprintf(stderr, "engine_bench: %s failed with status %d\n", what, status);
  std::exit(1);
}

// 7919 shares no factor with 1000, so i = 0 to 999 gives each of the 1000 names once. For example,
// i = 1 gives "Name 00919", padded with spaces to 20 bytes.
std::string Name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Name %05d", (i * 7919) % kNames);
  std::string s(buf);
  s.resize(kNameLength, ' ');
  return s;
}

// Keeps the first 10 bytes of the formatted text; i = 2 gives C000209458.
std::string Code(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "C%09d", (i * 104729) % 1000000007);
  return std::string(buf, kCodeLength);
}

// Record i with its number (0: to be assigned) in bytes 1-4.
std::string Record(int i, uint32_t number) {
  // Starts as 80 'x' bytes. The number takes offsets 0-3 in host byte order, the name 4-23 and the
  // code 24-33 (bytes 1-4, 5-24 and 25-34 counted from one), and the rest stays 'x'.
  std::string r(kRecordLength, 'x');
  std::memcpy(r.data(), &number, 4);
  r.replace(4, kNameLength, Name(i));
  r.replace(24, kCodeLength, Code(i));
  return r;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One output row: the operation, how many operations each timing covers, and the elapsed seconds
// on each side. main divides count by each time to get ops/s.
struct Line {
  std::string what;
  long count = 0;
  double engine = 0;  // seconds
  double direct = 0;
};

// ---------------------------------------------------------------------------
// Through the engine

class EngineRun {
 public:
  // Initialises the engine (an earlier initialisation is accepted), creates Bench.cf in dir from a
  // 64-byte spec, then opens it into block_.
  explicit EngineRun(const std::string& dir) : name_(dir + "/Bench.cf") {
    if (int st = CvEngineInit(""); st != cvengine::kSuccess && st != cvengine::kAlreadyInitialised) Die("init", st);
    // The spec is a 16-byte header followed by one 16-byte entry per key. The header holds the
    // record length at offset 0, 4096 at 2, the key count 3 at byte 4 and 1 at byte 9. Each key
    // entry holds position, length and flags as 16-bit values at offsets 0, 2 and 4, and a type
    // byte at 10.
    std::string spec(16 + 3 * 16, '\0');
    auto put16 = [&spec](size_t at, uint16_t v) { std::memcpy(&spec[at], &v, 2); };
    put16(0, kRecordLength);
    put16(2, 4096);
    spec[4] = 3;
    spec[9] = 1;
    // Positions count from 1. Key 0 is 4 bytes at position 1 with type 15; key 1 is the 20-byte
    // name with flags 256|1|2; key 2 is the 10-byte code with flags 256|2.
    struct {
      uint16_t pos, len, flags;
      uint8_t type;
    } keys[] = {{1, 4, 256, 15}, {5, kNameLength, 256 | 1 | 2, 0}, {25, kCodeLength, 256 | 2, 0}};
    for (size_t k = 0; k < 3; ++k) {
      put16(16 + 16 * k, keys[k].pos);
      put16(16 + 16 * k + 2, keys[k].len);
      put16(16 + 16 * k + 4, keys[k].flags);
      spec[16 + 16 * k + 10] = static_cast<char>(keys[k].type);
    }
    // The file name is passed NUL-terminated, and its length counts the terminator.
    std::string key = name_ + std::string(1, '\0');
    uint16_t len = static_cast<uint16_t>(spec.size());
    if (int st = CvEngineCall(cvengine::kCreate, nullptr, spec.data(), &len, key.data(),
                              static_cast<uint8_t>(key.size()), 0);
        st)
      Die("create", st);
    // Open passes no data buffer, so the length is 0.
    len = 0;
    if (int st = CvEngineCall(cvengine::kOpen, block_, nullptr, &len, key.data(), static_cast<uint8_t>(key.size()), 0);
        st)
      Die("open", st);
  }
  // CvEngineStop takes no file, so destroying the object stops the engine itself, not just this
  // file. main's postgres branch ends a scope around it so this happens before DropDataSet.
  ~EngineRun() { CvEngineStop(); }

  // Every call passes key_ with 255 as its length and the same position block. len is taken by
  // value, so any length the engine writes back is discarded.
  int16_t Call(uint16_t op, std::string* data, int8_t key_num, uint16_t len) {
    return CvEngineCall(op, block_, data->data(), &len, key_, 255, key_num);
  }
  // Number 0 leaves the auto-increment key to the engine. Outside Begin/End each insert is its own
  // commit, which Measure times as one transaction each.
  void Insert(int i) {
    std::string r = Record(i, 0);
    if (int st = Call(cvengine::kInsert, &r, 2, kRecordLength); st) Die("insert", st);
  }
  void Begin() {
    // kConcurrent is added to the operation code. No position block, data or key is passed.
    if (int st = CvEngineCall(int{cvengine::kBeginTransaction} + cvengine::kConcurrent, nullptr, nullptr, nullptr,
                              nullptr, 0, 0);
        st)
      Die("begin", st);
  }
  void End() {
    if (int st = CvEngineCall(cvengine::kEndTransaction, nullptr, nullptr, nullptr, nullptr, 0, 0); st)
      Die("end", st);
  }
  // Clears all of key_ first, so nothing from an earlier key remains after the 10-byte code. Then
  // it reads by key 2 into buffer_.
  void GetEqual(int i) {
    std::memset(key_, 0, sizeof key_);
    std::memcpy(key_, Code(i).data(), kCodeLength);
    if (int st = Call(cvengine::kGetEqual, &buffer_, 2, kRecordLength); st) Die("get equal", st);
  }
  // Reads the whole file with `first` then `next`; returns the records read.
  long Walk(uint16_t first, uint16_t next, int8_t key_num) {
    long n = 0;
    int st = Call(first, &buffer_, key_num, kRecordLength);
    while (st == cvengine::kSuccess) {
      ++n;
      st = Call(next, &buffer_, key_num, kRecordLength);
    }
    // Any status other than end of file ends the run, including one from the first call; an empty
    // file gives 0 only if the first call reports end of file.
    if (st != cvengine::kEndOfFile) Die("walk", st);
    return n;
  }

 private:
  std::string name_;
  // The file's position block, filled by the open in the constructor and passed on every call.
  char block_[CV_POSITION_BLOCK_SIZE] = {};
  char key_[256] = {};
  // Read target for GetEqual and Walk; each read overwrites it and nothing keeps the results.
  std::string buffer_ = std::string(kRecordLength, '\0');
};

// ---------------------------------------------------------------------------
// Directly on SQLite, with the engine's schema and settings

class SqliteRun {
 public:
  // Rebuilds by hand the engine's SQLite layout. It has a cv_files catalog row with id 1, r1
  // holding records by position, and one WITHOUT ROWID table per key, whose primary key (v, s)
  // orders entries by value and then by a tie number.
  explicit SqliteRun(const std::string& dir) {
    std::string path = dir + "/direct.sqlite";
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Die("sqlite open", 0);
    // WAL journal with FULL sync on each commit, and a cache of 16384 KiB (a negative cache_size
    // counts KiB, not pages).
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA cache_size=-16384");
    Exec("CREATE TABLE cv_files(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
         " display_name TEXT NOT NULL, spec BLOB NOT NULL, next_number INTEGER NOT NULL)");
    // next_number starts at 1; SaveNext rewrites it at each commit.
    Exec("INSERT INTO cv_files VALUES (1, 'bench.cf', 'Bench.cf', x'00', 1)");
    Exec("CREATE TABLE r1(pos INTEGER PRIMARY KEY, data BLOB NOT NULL, seqs BLOB)");
    for (int k = 0; k < 3; ++k) {
      // s is 0 for the unique keys and the record's position for the key with duplicates (see
      // Insert), so equal names stay apart and sort by position.
      Exec(("CREATE TABLE k1_" + std::to_string(k) +
            "(v BLOB NOT NULL, s INTEGER NOT NULL, p INTEGER NOT NULL, PRIMARY KEY (v, s)) WITHOUT ROWID")
               .c_str());
    }
    insert_row_ = Prepare("INSERT INTO r1(pos, data) VALUES (?1, ?2)");
    for (int k = 0; k < 3; ++k) {
      insert_key_[k] = Prepare("INSERT INTO k1_" + std::to_string(k) + "(v, s, p) VALUES (?1, ?2, ?3)");
    }
    highest_ = Prepare("SELECT v FROM k1_0 ORDER BY v DESC LIMIT 1");
    set_next_ = Prepare("UPDATE cv_files SET next_number = ?1 WHERE id = 1");
    // CROSS JOIN stops SQLite from reordering the join, so the key table stays the outer loop and
    // the lookup starts from its primary key.
    equal_ = Prepare("SELECT r.data FROM k1_2 AS k CROSS JOIN r1 AS r ON r.pos = k.p WHERE k.v = ?1 ORDER BY k.s LIMIT 1");
    by_name_ = Prepare("SELECT k.v, k.s, k.p, r.data FROM k1_1 AS k CROSS JOIN r1 AS r ON r.pos = k.p ORDER BY k.v, k.s");
    by_pos_ = Prepare("SELECT pos, data FROM r1 ORDER BY pos");
  }
  // Every prepared statement is finalized before the close, since sqlite3_close returns
  // SQLITE_BUSY and leaves the database open while statements remain.
  ~SqliteRun() {
    for (sqlite3_stmt* s : {insert_row_, insert_key_[0], insert_key_[1], insert_key_[2], highest_, set_next_, equal_,
                            by_name_, by_pos_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void Exec(const char* sql) {
    if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) Die(sql, rc);
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr); rc != SQLITE_OK) Die(sql.c_str(), rc);
    return s;
  }
  // For statements that return no rows. Any result but SQLITE_DONE ends the run, for example a
  // unique-key clash reported as SQLITE_CONSTRAINT. The reset lets the statement be bound and run
  // again.
  static void Done(sqlite3_stmt* s) {
    if (int rc = sqlite3_step(s); rc != SQLITE_DONE) Die("sqlite step", rc);
    sqlite3_reset(s);
  }

  // The number the engine would give: the highest in use plus one.
  void FindHighest() {
    number_ = 0;
    if (sqlite3_step(highest_) == SQLITE_ROW) {
      const auto* v = static_cast<const uint8_t*>(sqlite3_column_blob(highest_, 0));
      number_ = ((v[0] ^ 0x80u) << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    }
    sqlite3_reset(highest_);
  }
  void Insert(int i) {
    // number_ comes from FindHighest, while pos_ is kept only in memory and counts up from 0,
    // which matches r1 only because the tables start empty.
    uint32_t number = ++number_;
    ++pos_;
    std::string r = Record(i, number);
    // The same encoding FindHighest decodes: number 5 becomes 80 00 00 05.
    uint8_t v0[4] = {static_cast<uint8_t>((number >> 24) ^ 0x80), static_cast<uint8_t>(number >> 16),
                     static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    // Unique keys first, then the record, then the key with duplicates.
    sqlite3_bind_blob(insert_key_[0], 1, v0, 4, SQLITE_STATIC);
    sqlite3_bind_int64(insert_key_[0], 2, 0);
    sqlite3_bind_int64(insert_key_[0], 3, pos_);
    Done(insert_key_[0]);
    // SQLITE_STATIC binds without a copy. r and v0 live until Insert returns, after Done has
    // stepped and reset each statement.
    sqlite3_bind_blob(insert_key_[2], 1, r.data() + 24, kCodeLength, SQLITE_STATIC);
    sqlite3_bind_int64(insert_key_[2], 2, 0);
    sqlite3_bind_int64(insert_key_[2], 3, pos_);
    Done(insert_key_[2]);
    sqlite3_bind_int64(insert_row_, 1, pos_);
    sqlite3_bind_blob(insert_row_, 2, r.data(), kRecordLength, SQLITE_STATIC);
    Done(insert_row_);
    sqlite3_bind_blob(insert_key_[1], 1, r.data() + 4, kNameLength, SQLITE_STATIC);
    // For the key with duplicates, both s and p are the position, so each record gets its own tie
    // number.
    sqlite3_bind_int64(insert_key_[1], 2, pos_);
    sqlite3_bind_int64(insert_key_[1], 3, pos_);
    Done(insert_key_[1]);
  }
  // Stores the position after the last one used as the catalog's next number, once per commit.
  void SaveNext() {
    sqlite3_bind_int64(set_next_, 1, pos_ + 1);
    Done(set_next_);
  }
  // IMMEDIATE takes the write lock at BEGIN rather than at the first write.
  void Begin() { Exec("BEGIN IMMEDIATE"); }
  void Commit() { Exec("COMMIT"); }
  // A missing code ends the run. Only the first 80 bytes of the stored blob are copied.
  void GetEqual(int i) {
    std::string code = Code(i);
    sqlite3_bind_blob(equal_, 1, code.data(), kCodeLength, SQLITE_STATIC);
    if (sqlite3_step(equal_) != SQLITE_ROW) Die("sqlite get equal", 0);
    std::memcpy(buffer_, sqlite3_column_blob(equal_, 0), kRecordLength);
    sqlite3_reset(equal_);
  }
  // Copies each row's record into buffer_ so the data is really fetched. Measure compares the
  // returned count with the engine's.
  long Walk(sqlite3_stmt* s, int data_column) {
    long n = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::memcpy(buffer_, sqlite3_column_blob(s, data_column), kRecordLength);
      ++n;
    }
    sqlite3_reset(s);
    return n;
  }
  long WalkByName() { return Walk(by_name_, 3); }
  long WalkByPosition() { return Walk(by_pos_, 1); }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_row_ = nullptr;
  sqlite3_stmt* insert_key_[3] = {};
  sqlite3_stmt* highest_ = nullptr;
  sqlite3_stmt* set_next_ = nullptr;
  sqlite3_stmt* equal_ = nullptr;
  sqlite3_stmt* by_name_ = nullptr;
  sqlite3_stmt* by_pos_ = nullptr;
  // Last auto-increment number handed out; FindHighest resets it at the start of each transaction.
  uint32_t number_ = 0;
  int64_t pos_ = 0;
  char buffer_[kRecordLength];
};

// ---------------------------------------------------------------------------
// Directly on PostgreSQL through libpq, with the engine's schema

class PgRun {
 public:
  static constexpr const char* kSchema = "bench_direct";

  // Starts each run from an empty bench_direct schema with the same tables as the SQLite side,
  // plus cv_stamps for the per-commit stamp and the sequence n1 for positions. Every statement is
  // prepared once here, by name.
  explicit PgRun(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) {
      std::fprintf(stderr, "engine_bench: cannot connect (%s): %s", conninfo.c_str(), PQerrorMessage(conn_));
      std::exit(1);
    }
    // Keeps the notices printed by DROP ... IF EXISTS and CASCADE out of the output.
    Exec("SET client_min_messages = warning");
    Exec("DROP SCHEMA IF EXISTS bench_direct CASCADE");
    Exec("CREATE SCHEMA bench_direct");
    Exec("CREATE TABLE bench_direct.cv_files(id bigint PRIMARY KEY, name bytea NOT NULL UNIQUE,"
         " display_name bytea NOT NULL, spec bytea NOT NULL)");
    Exec("INSERT INTO bench_direct.cv_files VALUES (1, 'bench.cf', 'Bench.cf', '\\x00')");
    Exec("CREATE TABLE bench_direct.cv_stamps(file_id bigint PRIMARY KEY, stamp bigint NOT NULL)");
    Exec("INSERT INTO bench_direct.cv_stamps VALUES (1, 0)");
    Exec("CREATE TABLE bench_direct.r1(pos bigint PRIMARY KEY, data bytea NOT NULL, seqs bytea)");
    for (int k = 0; k < 3; ++k) {
      Exec(("CREATE TABLE bench_direct.k1_" + std::to_string(k) +
            "(v bytea NOT NULL, s bigint NOT NULL, p bigint NOT NULL, PRIMARY KEY (v, s))")
               .c_str());
    }
    // The range 1 to 4294967295 is what an unsigned 32-bit number holds.
    Exec("CREATE SEQUENCE bench_direct.n1 MINVALUE 1 MAXVALUE 4294967295");
    // Key 0 first: its entry takes the record's position from the sequence.
    Prepare("first_key", "INSERT INTO bench_direct.k1_0(v, s, p) VALUES ($1, 0, nextval('bench_direct.n1')) RETURNING p");
    // $2::int8 makes the server read the 8-byte binary parameter as bigint. The position bytes
    // returned by first_key are passed in unchanged.
    Prepare("code_key", "INSERT INTO bench_direct.k1_2(v, s, p) VALUES ($1, 0, $2::int8)");
    Prepare("row", "INSERT INTO bench_direct.r1(pos, data) VALUES ($1::int8, $2)");
    // $2 serves as both s and p, as on the SQLite side.
    Prepare("name_key", "INSERT INTO bench_direct.k1_1(v, s, p) VALUES ($1, $2::int8, $2::int8)");
    Prepare("highest", "SELECT v FROM bench_direct.k1_0 ORDER BY v DESC, s DESC LIMIT 1");
    Prepare("stamp", "UPDATE bench_direct.cv_stamps SET stamp = stamp + 1 WHERE file_id = 1");
    Prepare("equal",
            "SELECT r.data FROM bench_direct.k1_2 AS k JOIN bench_direct.r1 AS r ON r.pos = k.p"
            " WHERE k.v = $1 ORDER BY k.s LIMIT 1");
    Prepare("by_name",
            "SELECT k.v, k.s, k.p, r.data FROM bench_direct.k1_1 AS k JOIN bench_direct.r1 AS r ON r.pos = k.p"
            " ORDER BY k.v, k.s");
    Prepare("by_pos", "SELECT pos, data FROM bench_direct.r1 ORDER BY pos");
  }
  ~PgRun() {
    Exec("DROP SCHEMA IF EXISTS bench_direct CASCADE");
    PQfinish(conn_);
  }

  // Any result other than a command or row result ends the process through Check.
  void Exec(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    Check(r, sql);
    PQclear(r);
  }
  // Drops the engine's data set of `directory` from the server.
  void DropDataSet(const std::string& directory) {
    const char* values[] = {directory.c_str()};
    // The column is compared as bytea, so the text parameter is cast to it.
    PGresult* r = PQexecParams(conn_, "SELECT id FROM public.cv_datasets WHERE directory = $1::text::bytea", 1,
                               nullptr, values, nullptr, nullptr, 0);
    // Only a single matching data set is dropped; no row or a failed query leaves the server as it
    // is.
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
      const std::string id = PQgetvalue(r, 0, 0);
      const std::string schema = "cvds_" + id;
      // One transaction in one string. The stamps of the data set's files go first, while its
      // cv_files table still exists to name them, then its schema, then its catalog row.
      std::string sql = "BEGIN; DELETE FROM public.cv_stamps WHERE file_id IN (SELECT id FROM " + schema +
                        ".cv_files); DROP SCHEMA " + schema + " CASCADE; DELETE FROM public.cv_datasets WHERE id = " +
                        id + "; COMMIT";
      PGresult* d = PQexec(conn_, sql.c_str());
      // A failure is only reported; main still prints its results.
      if (PQresultStatus(d) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "engine_bench: dropping %s: %s", schema.c_str(), PQresultErrorMessage(d));
      }
      PQclear(d);
    }
    PQclear(r);
  }

  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }
  // The number the engine would give: the highest in use plus one.
  void FindHighest() {
    // Results come back in binary, so v is the raw 4-byte key. No row, or a value of another
    // length, leaves number_ at 0.
    PGresult* r = Run("highest", 0, nullptr, nullptr, nullptr);
    number_ = 0;
    if (PQntuples(r) == 1 && PQgetlength(r, 0, 0) == 4) {
      const auto* v = reinterpret_cast<const uint8_t*>(PQgetvalue(r, 0, 0));
      number_ = ((v[0] ^ 0x80u) << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    }
    PQclear(r);
  }
  // Unlike SqliteRun, the position comes from the server. first_key returns p as an 8-byte
  // big-endian binary bigint, which is passed back unchanged as the position parameter of the next
  // three statements.
  void Insert(int i) {
    uint32_t number = ++number_;
    std::string rec = Record(i, number);
    char v0[4] = {static_cast<char>((number >> 24) ^ 0x80), static_cast<char>(number >> 16),
                  static_cast<char>(number >> 8), static_cast<char>(number)};
    // Every parameter is sent in binary, so the blobs go as raw bytes with explicit lengths.
    const int binary[3] = {1, 1, 1};
    // Unique keys first, then the record, then the key with duplicates.
    const char* first[] = {v0};
    int first_len[] = {4};
    PGresult* r = Run("first_key", 1, first, first_len, binary);
    char pos[8];
    std::memcpy(pos, PQgetvalue(r, 0, 0), 8);
    PQclear(r);
    const char* code[] = {rec.data() + 24, pos};
    int code_len[] = {static_cast<int>(kCodeLength), 8};
    PQclear(Run("code_key", 2, code, code_len, binary));
    const char* row[] = {pos, rec.data()};
    int row_len[] = {8, kRecordLength};
    PQclear(Run("row", 2, row, row_len, binary));
    const char* name[] = {rec.data() + 4, pos};
    int name_len[] = {static_cast<int>(kNameLength), 8};
    PQclear(Run("name_key", 2, name, name_len, binary));
  }
  // The commit's change stamp, as the engine raises its file's.
  void SaveNext() { PQclear(Run("stamp", 0, nullptr, nullptr, nullptr)); }
  // A code with no row ends the run; the record is copied from the binary result.
  void GetEqual(int i) {
    std::string code = Code(i);
    const char* values[] = {code.data()};
    int lengths[] = {static_cast<int>(kCodeLength)};
    int binary[] = {1};
    PGresult* r = Run("equal", 1, values, lengths, binary);
    if (PQntuples(r) != 1) Die("postgres get equal", 0);
    std::memcpy(buffer_, PQgetvalue(r, 0, 0), kRecordLength);
    PQclear(r);
  }
  // PQexecPrepared receives the whole result in one round trip, so the time includes transferring
  // every row before the copy loop.
  long Walk(const char* statement, int data_column) {
    PGresult* r = Run(statement, 0, nullptr, nullptr, nullptr);
    const long n = PQntuples(r);
    for (int i = 0; i < n; ++i) std::memcpy(buffer_, PQgetvalue(r, i, data_column), kRecordLength);
    PQclear(r);
    return n;
  }
  long WalkByName() { return Walk("by_name", 3); }
  long WalkByPosition() { return Walk("by_pos", 1); }

 private:
  void Check(PGresult* r, const char* what) {
    ExecStatusType st = PQresultStatus(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "engine_bench: %s: %s", what, PQresultErrorMessage(r));
      std::exit(1);
    }
  }
  // No parameter types are given, so the server infers them from the SQL and its casts.
  void Prepare(const char* name, const char* sql) {
    PGresult* r = PQprepare(conn_, name, sql, 0, nullptr);
    Check(r, sql);
    PQclear(r);
  }
  // The final 1 asks for binary results, which every caller reads as raw bytes.
  PGresult* Run(const char* name, int n, const char* const* values, const int* lengths, const int* formats) {
    PGresult* r = PQexecPrepared(conn_, name, n, values, lengths, formats, 1);
    Check(r, name);
    return r;
  }

  PGconn* conn_ = nullptr;
  uint32_t number_ = 0;
  char buffer_[kRecordLength];
};

// Every operation through the engine and directly, in turns.
template <typename Direct>
std::vector<Line> Measure(EngineRun& engine, Direct& direct, long records) {
  // Only the calls inside each timed span are measured; making the order and the objects is not.
  const int n = static_cast<int>(records);
  // Single-commit inserts are fewer: 100000 records gives 2000, and any count below 5000 gives
  // 100.
  const long single = std::max(100L, records / 50);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  // The fixed seed gives the same read order on every run and on both sides.
  std::shuffle(order.begin(), order.end(), std::mt19937(42));

  std::vector<Line> lines;
  Line insert{"insert, one transaction", records};
  auto t = Clock::now();
  // The engine's bulk insert is one Begin/End around all inserts. The direct side reads its
  // starting number inside the transaction and raises the next number or stamp once before the
  // commit.
  engine.Begin();
  for (int i = 0; i < n; ++i) engine.Insert(i);
  engine.End();
  insert.engine = Seconds(t);
  t = Clock::now();
  direct.Begin();
  direct.FindHighest();
  for (int i = 0; i < n; ++i) direct.Insert(i);
  direct.SaveNext();
  direct.Commit();
  insert.direct = Seconds(t);
  lines.push_back(insert);

  Line each{"insert, a transaction each", single};
  t = Clock::now();
  // Indices continue from n, past the records inserted above. Each engine insert commits alone,
  // while the direct side opens, numbers and commits one transaction per record.
  for (long i = 0; i < single; ++i) engine.Insert(n + static_cast<int>(i));
  each.engine = Seconds(t);
  t = Clock::now();
  for (long i = 0; i < single; ++i) {
    direct.Begin();
    direct.FindHighest();
    direct.Insert(n + static_cast<int>(i));
    direct.SaveNext();
    direct.Commit();
  }
  each.direct = Seconds(t);
  lines.push_back(each);

  // Reads: the fastest of three passes on each side, taken in turns, so
  // that a busy moment of the machine weighs on neither alone.
  auto best = [](double* slot, double seconds) { *slot = *slot == 0 ? seconds : std::min(*slot, seconds); };
  // Seconds start at 0, which best reads as not yet measured, so the first pass's time is kept and
  // later passes can only lower it.
  Line equal{"get equal (unique key, random order)", records};
  // The walk counts are set from what the engine's walks return.
  Line next{"get next (key with duplicates)", 0};
  Line step{"step next (physical order)", 0};
  for (int pass = 0; pass < 3; ++pass) {
    t = Clock::now();
    for (int i : order) engine.GetEqual(i);
    best(&equal.engine, Seconds(t));
    t = Clock::now();
    for (int i : order) direct.GetEqual(i);
    best(&equal.direct, Seconds(t));

    t = Clock::now();
    // Key 1 in name order with duplicates included; the direct side matches this by ordering on
    // (v, s).
    next.count = engine.Walk(cvengine::kGetFirst, cvengine::kGetNext, 1);
    best(&next.engine, Seconds(t));
    t = Clock::now();
    long direct_count = direct.WalkByName();
    best(&next.direct, Seconds(t));
    // A different number of records read ends the run, printing the direct count as the status.
    if (direct_count != next.count) Die("get next count", static_cast<int>(direct_count));

    t = Clock::now();
    // Steps in physical order, which the direct side matches by ordering r1 by pos.
    step.count = engine.Walk(cvengine::kStepFirst, cvengine::kStepNext, 0);
    best(&step.engine, Seconds(t));
    t = Clock::now();
    direct_count = direct.WalkByPosition();
    best(&step.direct, Seconds(t));
    if (direct_count != step.count) Die("step next count", static_cast<int>(direct_count));
  }
  lines.push_back(equal);
  lines.push_back(next);
  lines.push_back(step);
  return lines;
}

// Returns 2, which main passes on as the exit status.
int Usage() {
  std::fprintf(stderr, "usage: engine_bench [--backend sqlite|postgres] [RECORDS [DIRECTORY]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string backend = "sqlite";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // --backend takes the next argument or the --backend= form. Any other option, or a third plain
    // argument, prints usage.
    if (arg == "--backend" && i + 1 < argc) {
      backend = argv[++i];
    } else if (arg.rfind("--backend=", 0) == 0) {
      backend = arg.substr(10);
    } else if (arg.rfind("--", 0) == 0 || args.size() == 2) {
      return Usage();
    } else {
      args.push_back(arg);
    }
  }
  const bool postgres = backend == "postgres";
  if (!postgres && backend != "sqlite") return Usage();
  std::string conninfo;
  if (postgres) {
    const char* info = std::getenv("CV_ENGINE_PG_CONNECTION");
    if (info == nullptr || *info == '\0') {
      std::fprintf(stderr, "engine_bench: --backend postgres needs CV_ENGINE_PG_CONNECTION (a libpq connection string)\n");
      return 2;
    }
    conninfo = info;
    // Set in the process environment before any EngineRun is made.
    setenv("CV_ENGINE_BACKEND", "postgres", 1);
  }

  // strtol gives 0 for text that is not a number, which the floor below raises to 10.
  long records = !args.empty() ? std::strtol(args[0].c_str(), nullptr, 10) : 100000;
  if (records < 10) records = 10;
  std::string dir;
  // Without a DIRECTORY argument a new directory is made, and it is removed at the end.
  bool own_dir = args.size() < 2;
  if (own_dir) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in place, so pattern becomes the directory's name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/engine-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Die("mkdtemp", 0);
    dir = pattern;
  } else {
    // The server names a data directory by its absolute path.
    std::error_code ignored;
    // An error from absolute is ignored. lexically_normal can leave a trailing slash, as for a
    // path ending in "/.", which is then dropped unless the path is the root.
    dir = std::filesystem::absolute(args[1], ignored).lexically_normal().string();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  }

  std::vector<Line> lines;
  if (postgres) {
    std::printf("engine_bench: backend postgres, %ld records of %u bytes, 3 keys, data directory %s, direct side in "
                "schema bench_direct\n",
                records, kRecordLength, dir.c_str());
    // PgRun outlives the engine's scope, so the engine is stopped before its data set is dropped
    // over this connection.
    PgRun direct(conninfo);
    {
      EngineRun engine(dir);
      lines = Measure(engine, direct, records);
    }
    // A DIRECTORY given by the user keeps its data set on the server.
    if (own_dir) direct.DropDataSet(dir);
  } else {
    std::printf("engine_bench: backend sqlite, %ld records of %u bytes, 3 keys, in %s\n", records, kRecordLength,
                dir.c_str());
    EngineRun engine(dir);
    // Made after the engine, so it is destroyed first and SQLite closes before the engine stops.
    SqliteRun direct(dir);
    lines = Measure(engine, direct, records);
  }

  const char* side = postgres ? "libpq" : "sqlite";
  char direct_head[32];
  std::snprintf(direct_head, sizeof direct_head, "%s ops/s", side);
  std::printf("%-40s %10s %14s %14s %10s\n", "operation", "count", "engine ops/s", direct_head, "ratio");
  bool within = true;
  for (const Line& l : lines) {
    // Engine seconds over direct seconds: 1.5 means the engine took half as long again. Any line
    // above 2.0 marks the target as not met, but the exit status stays 0.
    double ratio = l.engine / l.direct;
    within = within && ratio <= 2.0;
    std::printf("%-40s %10ld %14.0f %14.0f %9.2fx\n", l.what.c_str(), l.count, l.count / l.engine,
                l.count / l.direct, ratio);
  }
  std::printf("ratio: the engine's time as a multiple of direct %s's (target 2.00 or less): %s\n",
              postgres ? "PostgreSQL (libpq)" : "SQLite", within ? "met" : "NOT met");
  if (own_dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return 0;
}
