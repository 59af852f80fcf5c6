/*
 * Creates, fills, reads and inspects the suite's record files, and checks whether a data directory
 * holds a record store. InsertRecords and ReadRecords open their file under kWorkFile through the
 * scoped OpenFile guard. The guard closes the file, and rolls back any open transaction, on every
 * exit, including a thrown Abort. StatRecordFile opens the file directly through the engine with
 * its own position block and decodes the raw statistics buffer. Failures surface as Abort with the
 * path in the text.
 */
#include "suite_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "engine_client.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv::suite {

namespace {

// Closes the work file when the scope ends; rolls back an unfinished
// transaction first.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) {
    OpenRecordFile(kWorkFile, path, kOpenNormal);
  }
  // The rollback's Abort is swallowed so the destructor never throws while another exception
  // unwinds; the file is closed either way.
  ~OpenFile() {
    try {
      if (TransactionFile() >= 0) RollbackTransaction();
    } catch (const Abort&) {
    }
    CloseRecordFile(kWorkFile);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

}  // namespace

// A slash is added only when missing: ("data/", "a") and ("data", "a") both give "data/a"; an
// empty directory yields the bare name.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool RecordFileExists(const std::string& path) {
  bool exists = false;
  // A nonzero status means the lookup itself failed, so it is raised rather than reported as
  // absence.
  const int16_t status = cvengine::RecordFileExists(path, &exists);
  if (status != 0) {
    throw Abort("Unable to look for " + path + ".\rBtrieve status " +
                std::to_string(status) + ": " + StatusText(status));
  }
  return exists;
}

std::string RecordStoreProblem(const std::string& directory) {
  namespace fs = std::filesystem;
  // Filesystem calls take this error code, so problems become messages instead of exceptions; an
  // empty directory is checked as the current one.
  std::error_code error;
  const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
  if (!fs::is_directory(dir, error)) return directory + ": no such directory";
  const fs::path store = dir / "corvanta.store";
  const fs::file_status status = fs::status(store, error);
  if (!fs::exists(status)) {
    // On a database server the store is not a file of the directory: the
    // record manager says whether the directory has one (and makes none).
    std::string message;
    // Only when no store file is seen is the record manager loaded and asked, with the absolute
    // path; status 0 counts as found.
    if (LoadRecordEngine(message) && cvengine::FindRecordStore(fs::absolute(dir, error).string()) == 0) return "";
    return directory + " holds no record store (corvanta.store)";
  }
  if (!fs::is_regular_file(status)) return store.string() + " is not a record store";
  char header[16] = {};
  std::ifstream in(store, std::ios::binary);
  in.read(header, sizeof header);
  if (in.gcount() == 0) {
    // A store begun but not yet written holds its first pages in the log
    // beside it.
    const fs::path log = dir / "corvanta.store-wal";
    // file_size reports failure as its largest value, so the error check keeps a missing log from
    // passing.
    if (fs::file_size(log, error) > 0 && !error) return "";
    return store.string() + " is an empty file, not a record store";
  }
  // A short read, or a first 16 bytes other than the SQLite header with its terminator, is
  // rejected.
  if (in.gcount() != sizeof header ||
      std::string_view(header, sizeof header) != std::string_view("SQLite format 3\0", 16)) {
    return store.string() + " is not a record store";
  }
  return "";
}

void CreateSuiteFile(const std::string& path, const SuiteFile& file,
                     bool replace) {
  std::vector<TKeySegmentSpec> segments = file.SegmentSpecs();
  std::string message;
  // The negated replace flag is passed, so without replace an existing file is refused.
  if (!CreateRecordFile(path, file.record_length,
                        static_cast<int>(segments.size()), message, 255,
                        !replace, segments)) {
    throw Abort("Unable to create " + path + ".\r" + message);
  }
}

void InsertRecords(const std::string& path,
                   const std::vector<std::string>& records, int batch,
                   const std::function<void(size_t)>& progress) {
  if (records.empty()) return;
  OpenFile file(path);
  size_t done = 0;
  while (done < records.size()) {
    // 45000 records with batch 20000 commit at 20000, 40000 and 45000, and progress receives those
    // counts; on failure earlier batches stay and the guard rolls back the current one.
    const size_t end = std::min(records.size(), done + static_cast<size_t>(batch));
    BeginTransaction();
    for (size_t i = done; i < end; ++i) {
      try {
        InsertRawRecord(kWorkFile, records[i]);
      } catch (const Abort& e) {
        throw Abort(path + ", record " + std::to_string(i + 1) + ":\r" + e.message());
      }
    }
    CommitTransaction();
    done = end;
    if (progress) progress(done);
  }
}

std::vector<std::string> ReadRecords(const std::string& path) {
  std::vector<std::string> records;
  OpenFile file(path);
  SetKeyNumber(kWorkFile, 0);
  const int length = GetRecordLength(kWorkFile);
  // The buffer gets at least one byte; each record is cut back to the file's record length.
  TDynCharArr buffer(static_cast<size_t>(length > 0 ? length : 1), ' ');
  bool at_end = false;
  ReadFirst(kWorkFile, buffer, at_end);
  while (!at_end) {
    records.push_back(buffer.substr(0, static_cast<size_t>(length)));
    ReadNext(kWorkFile, buffer, at_end);
  }
  return records;
}

FileDigest DigestRecordFile(const std::string& path) {
  FileDigest d;
  // Bytes are folded in key 0 order, so equal digests need equal order as well as equal content.
  for (const std::string& r : ReadRecords(path)) {
    ++d.records;
    for (unsigned char c : r) {
      d.digest ^= c;
      d.digest *= 0x100000001b3ull;
    }
  }
  return d;
}

StoredFile StatRecordFile(const std::string& path) {
  std::string error;
  const cvengine::EngineLibrary* engine = cvengine::EngineLibrary::Load(&error);
  if (engine == nullptr) throw Abort("The record manager cannot be loaded: " + error);
  engine->Init("");
  unsigned char block[CV_POSITION_BLOCK_SIZE] = {};
  unsigned char key[256] = {};
  // At most 255 bytes are copied, leaving the zeroed last byte as terminator.
  path.copy(reinterpret_cast<char*>(key), std::min<size_t>(path.size(), 255));
  uint16_t length = 0;
  char owner[1] = {0};
  int16_t status = engine->Call(cvengine::kOpen, block, owner, &length, key, 255,
                                cvengine::kOpenNormal);
  if (status != 0) {
    throw Abort("Unable to open " + path + ".\rBtrieve status " +
                std::to_string(status) + ": " + StatusText(status));
  }
  // Room for a 16-byte file header and up to 128 16-byte segment entries; the call sets length to
  // the bytes filled.
  std::string spec(16 + 16 * 128, '\0');
  length = static_cast<uint16_t>(spec.size());
  unsigned char stat_key[256] = {};
  status = engine->Call(cvengine::kStat, block, spec.data(), &length, stat_key,
                        255, 0);
  uint16_t none = 0;
  // Closed before the status check, so the file is closed on failure too.
  engine->Call(cvengine::kClose, block, owner, &none, key, 255, 0);
  if (status != 0) {
    throw Abort("Unable to read the definition of " + path +
                ".\rBtrieve status " + std::to_string(status) + ": " +
                StatusText(status));
  }
  auto u8 = [&](size_t at) { return static_cast<unsigned char>(spec[at]); };
  auto u16 = [&](size_t at) { return u8(at) | (u8(at + 1) << 8); };
  StoredFile f;
  // Little-endian: record length in bytes 0-1, key count in byte 4, record count in bytes 5-8.
  f.record_length = u16(0);
  f.keys = u8(4);
  f.records = static_cast<int64_t>(u8(5)) | (static_cast<int64_t>(u8(6)) << 8) |
              (static_cast<int64_t>(u8(7)) << 16) | (static_cast<int64_t>(u8(8)) << 24);
  int key_number = 0;
  for (size_t at = 16; at + 16 <= length; at += 16) {
    StoredSegment s;
    s.key = key_number;
    s.position = u16(at);
    s.length = u16(at + 2);
    const int flags = u8(at + 4);
    s.auto_increment = u8(at + 10) == 15;
    s.duplicates = (flags & 1) != 0;
    s.modifiable = (flags & 2) != 0;
    f.segments.push_back(s);
    // Flag 16 continues the same key: segment flags 16, 0, 0 give keys 0, 0, 1.
    if (!(flags & 16)) ++key_number;  // the next segment starts a new key
  }
  return f;
}

void StopStore() { StopRecordEngine(); }

}  // namespace cv::suite
