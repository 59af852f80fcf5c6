/*
 * Maps suite paths, which may carry drive letters and backslashes, to local paths and matches each
 * part against the disk while ignoring letter case. It also serves exists, delete and copy for
 * record files as well as ordinary files. Every SuiteFileService method resolves the path first,
 * then asks the record manager, and falls back to the filesystem. Files and SetFiles hold the
 * process-wide service, which a test may swap.
 */
#include "platform/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ascii_case.h"
#include "engine_client.h"

namespace cv::platform {

namespace fs = std::filesystem;

// Drops a leading ASCII drive letter and colon, then turns backslashes into slashes. For example,
// "C:\Suite\Data" gives "/Suite/Data", and "Data\Glac" gives "Data/Glac".
std::string LocalPath(std::string_view suite_path) {
  if (suite_path.size() >= 2 && suite_path[1] == ':' &&
      ((suite_path[0] >= 'A' && suite_path[0] <= 'Z') ||
       (suite_path[0] >= 'a' && suite_path[0] <= 'z'))) {
    suite_path.remove_prefix(2);
  }
  std::string out(suite_path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

namespace {

// Uses lstat, so a dangling symlink still counts as existing and is kept as spelled.
bool EntryExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case, or "".
std::string MatchIgnoringCase(const std::string& dir, const std::string& name) {
  std::vector<std::string> matches;
  std::error_code ec;
  // An empty dir means the current directory. Any error, such as a missing or unreadable
  // directory, ends the scan and leaves no match.
  for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (EqualsIgnoreCase(entry, name)) matches.push_back(entry);
  }
  if (matches.empty()) return {};
  // Several entries may differ only in case. The smallest by byte order wins, so "DATA" beats
  // "Data".
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

// Walks the path one part at a time. A spelling that exists is kept, and any other is replaced by
// a case-insensitive match. After the first part that has no match, the rest is kept as written.
// For example, with /srv/Data on disk, "\srv\data\x" gives "/srv/Data/x".
std::string ResolvePath(std::string_view suite_path) {
  std::string local = LocalPath(suite_path);
  std::string out;
  size_t i = 0;
  // Leading slashes collapse to one, and a path made only of slashes gives "/".
  if (!local.empty() && local[0] == '/') {
    out = "/";
    i = local.find_first_not_of('/');
    if (i == std::string::npos) return out;
  }
  bool found_so_far = true;
  while (i < local.size()) {
    size_t end = local.find('/', i);
    if (end == std::string::npos) end = local.size();
    std::string part = local.substr(i, end - i);
    // Skips runs of slashes, so "a//b" yields the parts "a" and "b".
    i = local.find_first_not_of('/', end);
    if (i == std::string::npos) i = local.size();
    if (part.empty()) continue;
    std::string dir = out;
    // "." and ".." pass through as written, and an exact spelling that exists avoids the directory
    // scan.
    if (found_so_far && part != "." && part != ".." && !EntryExists(dir + part)) {
      std::string match = MatchIgnoringCase(dir, part);
      if (match.empty()) {
        found_so_far = false;
      } else {
        part = match;
      }
    }
    out += part;
    // A slash is added only if the input went on after this part, so a trailing slash survives as
    // a single one.
    if (end < local.size()) out += '/';
  }
  return out;
}

std::string ProgramDirectory() {
  // A non-empty environment override wins. Trailing slashes are trimmed, but a lone "/" stays.
  if (const char* dir = std::getenv(kProgramDirEnv); dir != nullptr && *dir != 0) {
    std::string d(dir);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  return cvengine::ProgramDirectory();
}

// ---------------------------------------------------------------------------
// SuiteFileService

namespace {

std::string EngineError(const std::string& what, int16_t status) {
  return what + " (record manager status " + std::to_string(status) + ")";
}

// The error_code overload makes a missing path yield false instead of throwing.
bool IsOrdinaryFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Whether two resolved paths name the same file. Record files live in their
// directory's store under names that ignore letter case, so "Glac97" and
// "GLAC97" in one directory are one record file even though neither exists
// on disk under either spelling.
bool SameFile(const std::string& a, const std::string& b, bool record_file) {
  std::error_code ec;
  const fs::path pa = fs::weakly_canonical(a, ec);
  const fs::path pb = fs::weakly_canonical(b, ec);
  if (pa == pb) return true;
  // Names are compared ignoring case only when a record file is involved and both paths share a
  // parent. Ordinary files on a case-sensitive disk stay distinct.
  if (!record_file || pa.parent_path() != pb.parent_path()) return false;
  return EqualsIgnoreCase(pa.filename().string(), pb.filename().string());
}

}  // namespace

// Any failing status from the query counts as "not a record file".
bool SuiteFileService::IsRecordFile(const std::string& resolved_path) {
  bool exists = false;
  return cvengine::RecordFileExists(resolved_path, &exists) == cvengine::kSuccess && exists;
}

bool SuiteFileService::Exists(std::string_view path) {
  std::string resolved = ResolvePath(path);
  return IsRecordFile(resolved) || IsOrdinaryFile(resolved);
}

bool SuiteFileService::Delete(std::string_view path, std::string* error) {
  std::string resolved = ResolvePath(path);
  // Record files have no file of their own on disk, so only the record manager can delete them.
  if (IsRecordFile(resolved)) {
    int16_t status = cvengine::DeleteRecordFile(resolved);
    if (status == cvengine::kSuccess) return true;
    SetError(error, EngineError("cannot delete " + resolved, status));
    return false;
  }
  std::error_code ec;
  if (!IsOrdinaryFile(resolved)) {
    SetError(error, resolved + " does not exist");
    return false;
  }
  if (!fs::remove(resolved, ec)) {
    SetError(error, "cannot delete " + resolved + ": " + ec.message());
    return false;
  }
  return true;
}

bool SuiteFileService::Copy(std::string_view source, std::string_view target,
                            bool fail_if_exists, std::string* error) {
  std::string from = ResolvePath(source);
  std::string to = ResolvePath(target);
  bool source_is_record = IsRecordFile(from);
  if (!source_is_record && !IsOrdinaryFile(from)) {
    SetError(error, from + " does not exist");
    return false;
  }
  std::error_code ec;
  bool target_is_record = IsRecordFile(to);
  // Checked before anything is replaced. Replacing the target first would delete the source when
  // both name the same file.
  if (SameFile(from, to, source_is_record || target_is_record)) {
    SetError(error, "cannot copy " + from + " onto itself");
    return false;
  }
  // An existing target of either kind is replaced as a whole.
  bool target_is_ordinary = IsOrdinaryFile(to);
  // fail_if_exists refuses an existing target of either kind.
  if ((target_is_record || target_is_ordinary) && fail_if_exists) {
    SetError(error, to + " already exists");
    return false;
  }
  if (source_is_record) {
    // An ordinary file under the target name is removed first, so it cannot sit beside the new
    // record file.
    if (target_is_ordinary && !fs::remove(to, ec)) {
      SetError(error, "cannot replace " + to + ": " + ec.message());
      return false;
    }
    // The record manager replaces an existing record file in the same write
    // as the copy, so a copy that fails leaves the old target in place.
    int16_t status = cvengine::CopyRecordFile(from, to);
    if (status != cvengine::kSuccess) {
      SetError(error, EngineError("cannot copy " + from + " to " + to, status));
      return false;
    }
    return true;
  }
  // The record target is deleted before the copy. If copy_file then fails, the old target is
  // already gone.
  if (target_is_record) {
    int16_t status = cvengine::DeleteRecordFile(to);
    if (status != cvengine::kSuccess) {
      SetError(error, EngineError("cannot replace " + to, status));
      return false;
    }
  }
  // Overwriting is allowed because fail_if_exists was already enforced above.
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    SetError(error, "cannot copy " + from + " to " + to + ": " + ec.message());
    return false;
  }
  return true;
}

namespace {
SuiteFileService g_suite_files;
FileService* g_files = &g_suite_files;
}  // namespace

FileService& Files() { return *g_files; }

// Passing null restores the built-in service. The previous one is returned, so a test can put it
// back.
FileService* SetFiles(FileService* service) {
  FileService* previous = g_files;
  g_files = service ? service : &g_suite_files;
  return previous;
}

}  // namespace cv::platform
