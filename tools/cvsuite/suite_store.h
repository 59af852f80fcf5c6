// Creating, filling and reading the suite's record files through the record
// layer (records/record_files.h).
//
// The functions open one file at a time under the tools' work file number
// and close it again before they return, also when they fail. Failures are
// raised as cv::Abort carrying the record layer's text.
#ifndef TOOLS_CVSUITE_SUITE_STORE_H
#define TOOLS_CVSUITE_SUITE_STORE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "suite_catalogue.h"

namespace cv::suite {

// File number the tools open their files under.
inline constexpr int kWorkFile = 200;

// `directory` + "/" + `name`.
std::string JoinPath(const std::string& directory, const std::string& name);

// Whether the record file `path` exists.
bool RecordFileExists(const std::string& path);

// Why `directory` cannot be read as a data directory: it is missing, holds
// no record store (corvanta.store), or the file of that name is not one (an
// empty file, a folder, another kind of file). "" when it holds a store.
// Looks at the files only, so that a read never makes a store.
std::string RecordStoreProblem(const std::string& directory);

// Creates record file `path` with the record length and keys of `file`.
// Without `replace` an existing file is refused ("The specified file
// already exists"). Raises cv::Abort with the layer's reason.
void CreateSuiteFile(const std::string& path, const SuiteFile& file,
                     bool replace);

// Inserts `records` (complete records, bytes 1-4 zero for numbering) into
// `path`, `batch` records per record-manager transaction. `progress`, when
// given, is called after each committed batch with the records written.
void InsertRecords(const std::string& path,
                   const std::vector<std::string>& records, int batch = 20000,
                   const std::function<void(size_t)>& progress = nullptr);

// Every record of `path` in the order of key 0 (the order of insertion).
std::vector<std::string> ReadRecords(const std::string& path);

// Record count and FNV-1a digest of every record of `path`, key 0 order.
struct FileDigest {
  int64_t records = 0;
  uint64_t digest = 0xcbf29ce484222325ull;
  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};
FileDigest DigestRecordFile(const std::string& path);

// A file's definition as the record manager keeps it (its file
// statistics): record length, keys and record count.
struct StoredSegment {
  int key;  // key number
  int position;
  int length;
  bool duplicates;
  bool modifiable;
  bool auto_increment;
};
struct StoredFile {
  int record_length = 0;
  int keys = 0;
  int64_t records = 0;
  std::vector<StoredSegment> segments;
};
// Raises cv::Abort when the file cannot be opened.
StoredFile StatRecordFile(const std::string& path);

// Stops the record manager (end of a command).
void StopStore();

}  // namespace cv::suite

#endif  // TOOLS_CVSUITE_SUITE_STORE_H
