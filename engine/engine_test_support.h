// Helpers for the engine's tests and its probe program: temporary
// directories, create specifications, and one open record file driven
// through the engine's C entry points.
#ifndef CVENGINE_ENGINE_TEST_SUPPORT_H
#define CVENGINE_ENGINE_TEST_SUPPORT_H

#include <stdlib.h>
#include <strings.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cvengine/engine_api.h"

namespace cvengine::testing {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/cvengine-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The storage backend a test program runs on: the embedded SQLite store,
// or PostgreSQL when CV_ENGINE_BACKEND says so (the "pg." registration of
// cv_add_test BACKENDS).
inline bool PostgresBackend() {
  const char* backend = getenv("CV_ENGINE_BACKEND");
  return backend && strcasecmp(backend, "postgres") == 0;
}

// For PostgreSQL: the connection string the pg_cluster fixture wrote to the
// file CV_TEST_PG_CONNECTION_FILE names, put into CV_ENGINE_PG_CONNECTION
// where the engine, and every program a test starts, reads it. Call before
// CvEngineInit. Returns what is wrong, or "" (also for the SQLite store).
inline std::string UseTestServer() {
  if (!PostgresBackend()) return "";
  const char* file = getenv("CV_TEST_PG_CONNECTION_FILE");
  if (!file || !*file) {
    const char* given = getenv("CV_ENGINE_PG_CONNECTION");
    return given && *given ? "" : "neither CV_TEST_PG_CONNECTION_FILE nor CV_ENGINE_PG_CONNECTION is set";
  }
  std::ifstream in(file);
  std::string conninfo;
  std::getline(in, conninfo);
  if (conninfo.empty()) return std::string(file) + " holds no connection string (did the pg_cluster fixture run?)";
  setenv("CV_ENGINE_PG_CONNECTION", conninfo.c_str(), 1);
  return "";
}

// Under PostgreSQL a data directory holds no SQLite store: one there means
// the engine kept to the embedded store.
inline bool SqliteStoreUnderPostgres(const TempDir& dir) {
  return PostgresBackend() && std::filesystem::exists(dir.File("corvanta.store"));
}

struct Segment {
  uint16_t position;  // 1-based
  uint16_t length;
  uint16_t flags;     // kKeyDuplicates 1, kKeyModifiable 2, kKeySegmented 16
  uint8_t type;       // 0 string, 1 integer, 14 unsigned, 15 auto-increment
};

// A create specification: `keys` keys made of `segments` in order.
inline std::string MakeSpec(uint16_t record_length, uint8_t keys, const std::vector<Segment>& segments,
                            uint16_t file_flags = 0) {
  std::string spec(16 + 16 * segments.size(), '\0');
  auto put16 = [&spec](size_t at, uint16_t v) {
    spec[at] = static_cast<char>(v & 0xFF);
    spec[at + 1] = static_cast<char>(v >> 8);
  };
  put16(0, record_length);
  put16(2, 4096);
  spec[4] = static_cast<char>(keys);
  spec[9] = 1;
  put16(10, file_flags);
  for (size_t i = 0; i < segments.size(); ++i) {
    size_t at = 16 + 16 * i;
    put16(at, segments[i].position);
    put16(at + 2, segments[i].length);
    put16(at + 4, static_cast<uint16_t>(segments[i].flags | 256));
    spec[at + 10] = static_cast<char>(segments[i].type);
  }
  return spec;
}

// The layout most tests use: 32-byte records,
//   key 0: bytes 1-4, auto-increment
//   key 1: bytes 5-14, text, duplicates, modifiable
//   key 2: bytes 15-20, text, unique, modifiable
//   key 3: bytes 21-22, text, duplicates, not modifiable
inline constexpr uint16_t kTestRecordLength = 32;
inline std::string TestSpec() {
  return MakeSpec(kTestRecordLength, 4,
                  {{1, 4, 0, 15}, {5, 10, 3, 0}, {15, 6, 2, 0}, {21, 2, 1, 0}});
}

// A record of the test layout. `number` goes to bytes 1-4.
inline std::string TestRecord(const std::string& name, const std::string& code, const std::string& group = "AA",
                              uint32_t number = 0) {
  std::string r(kTestRecordLength, '.');
  for (int i = 0; i < 4; ++i) r[static_cast<size_t>(i)] = static_cast<char>((number >> (8 * i)) & 0xFF);
  std::string n = (name + std::string(10, ' ')).substr(0, 10);
  std::string c = (code + std::string(6, ' ')).substr(0, 6);
  std::string g = (group + std::string(2, ' ')).substr(0, 2);
  r.replace(4, 10, n);
  r.replace(14, 6, c);
  r.replace(20, 2, g);
  return r;
}
inline uint32_t RecordNumber(const std::string& r) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(r[static_cast<size_t>(i)]);
  return v;
}
inline std::string RecordName(const std::string& r) {
  std::string n = r.substr(4, 10);
  return n.substr(0, n.find_last_not_of(' ') + 1);
}

inline int16_t CreateFile(const std::string& name, const std::string& spec, int8_t mode = 0) {
  std::string data = spec;
  uint16_t len = static_cast<uint16_t>(data.size());
  std::string key = name;
  key.push_back('\0');
  return CvEngineCall(kCreate, nullptr, data.data(), &len, key.data(), static_cast<uint8_t>(key.size()), mode);
}

// One of the file services (90 exists, 91 copy, 92 delete) on `names`
// (for copy: source, a zero byte, target).
inline int16_t FileService(uint16_t op, const std::string& names, int8_t key_num = 0) {
  std::string key = names;
  char data[1] = {0};
  uint16_t len = 0;
  return CvEngineCall(op, nullptr, data, &len, key.data(), static_cast<uint8_t>(key.size()), key_num);
}

struct Read {
  int16_t status = 0;
  std::string record;  // the data buffer after the call (its returned length)
  std::string key;     // the key buffer after the call
};

// One open record file with its own position block.
class RecordFile {
 public:
  int16_t Open(const std::string& name, int8_t mode = kOpenNormal) {
    std::string key = name;
    key.push_back('\0');
    char owner[1] = {0};
    uint16_t len = 0;
    return CvEngineCall(kOpen, block_.data(), owner, &len, key.data(), static_cast<uint8_t>(key.size()), mode);
  }
  int16_t Close() { return Call(kClose, nullptr, nullptr, 0).status; }

  // Inserts `*record`; on success *record holds what was stored (with its
  // auto-increment number).
  int16_t Insert(std::string* record, int8_t key = 0) {
    Read r = Call(kInsert, record, nullptr, key);
    if (r.status == kSuccess) *record = r.record;
    return r.status;
  }
  int16_t Update(const std::string& record, int8_t key = 0) {
    std::string data = record;
    return Call(kUpdate, &data, nullptr, key).status;
  }
  int16_t Delete() { return Call(kDelete, nullptr, nullptr, 0).status; }

  // A read: `op` with its lock bias, key value `key_value` (padded with
  // zero bytes as the record layer does).
  Read Get(uint16_t op, int8_t key, const std::string& key_value = "", uint16_t data_len = kTestRecordLength) {
    std::string data(data_len, '\0');
    std::string kv = key_value;
    return Call(op, &data, &kv, key);
  }
  Read Direct(uint32_t pos, int8_t key, uint16_t bias = 0) {
    std::string data(kTestRecordLength, '\0');
    for (int i = 0; i < 4; ++i) data[static_cast<size_t>(i)] = static_cast<char>((pos >> (8 * i)) & 0xFF);
    return Call(static_cast<uint16_t>(kGetDirect + bias), &data, nullptr, key);
  }
  int16_t Position(uint32_t* pos) {
    std::string data(4, '\0');
    Read r = Call(kGetPosition, &data, nullptr, 0);
    if (r.status == kSuccess) *pos = RecordNumber(r.record + std::string(4, '\0'));
    return r.status;
  }
  int16_t Unlock(int8_t key, uint32_t pos = 0) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[static_cast<size_t>(i)] = static_cast<char>((pos >> (8 * i)) & 0xFF);
    return Call(kUnlock, &data, nullptr, key).status;
  }
  Read Stat() {
    std::string data(512, '\0');
    return Call(kStat, &data, nullptr, 0);
  }
  uint32_t Count() {
    Read r = Stat();
    if (r.status != kSuccess) return UINT32_MAX;
    uint32_t v = 0;
    for (int i = 8; i >= 5; --i) v = (v << 8) | static_cast<uint8_t>(r.record[static_cast<size_t>(i)]);
    return v;
  }

  // One call with a 256-byte key buffer (key length 255) as the record
  // layer makes it.
  Read Call(uint16_t op, std::string* data, std::string* key_value, int8_t key_num) {
    std::array<char, 256> key{};
    if (key_value) std::memcpy(key.data(), key_value->data(), std::min<size_t>(key_value->size(), 255));
    std::string buffer = data ? *data : std::string();
    uint16_t len = static_cast<uint16_t>(buffer.size());
    Read r;
    r.status = CvEngineCall(op, block_.data(), buffer.empty() ? nullptr : buffer.data(), &len, key.data(), 255,
                            key_num);
    r.record = buffer.substr(0, std::min<size_t>(len, buffer.size()));
    r.key.assign(key.data(), 255);
    return r;
  }
  std::array<char, CV_POSITION_BLOCK_SIZE>& block() { return block_; }

 private:
  std::array<char, CV_POSITION_BLOCK_SIZE> block_{};
};

}  // namespace cvengine::testing

#endif  // CVENGINE_ENGINE_TEST_SUPPORT_H
