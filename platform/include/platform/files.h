// Files named the suite's way.
//
// The suite builds names with "\" separators and may prefix a drive
// ("c:\cvwhelp\cvwhelp.chm"), and treats names without regard to letter
// case. LocalPath maps such a name to this system; ResolvePath also finds
// each existing part of the path whatever its letter case.
//
// Record files live in the record manager's stores, not as files of their
// own, so testing, copying and deleting a file asks the record manager
// first and falls back to the file system for ordinary files (text reports,
// logs, templates kept as plain files). Names given to these operations are
// plain file names (without the ";XX" file code).
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <string>
#include <string_view>

namespace cv::platform {

// "\" becomes "/", and a leading drive ("C:") is dropped, so that
// "C:\cv\Fee.cf" is "/cv/Fee.cf" and "data\Fee.cf" stays relative.
std::string LocalPath(std::string_view suite_path);

// LocalPath, then each part of the path that exists is spelt as it is on
// disk when it differs only in letter case ("/srv/CV/fee.CF" ->
// "/srv/cv/Fee.cf"). Parts from the first one that does not exist on are
// kept as given. When several entries of a directory match, an exact match
// wins, else the first in name order. Relative paths stay relative (looked
// up from the current directory).
std::string ResolvePath(std::string_view suite_path);

// The suite's program directory, without a trailing separator: where the
// programs find their templates and the workstation names. The directory of
// the running program, unless the environment variable CV_PROGRAM_DIR names
// another (tests, and installations that keep those files elsewhere).
inline constexpr const char* kProgramDirEnv = "CV_PROGRAM_DIR";
std::string ProgramDirectory();

class FileService {
 public:
  virtual ~FileService() = default;

  // Whether a record file or an ordinary file of that name exists.
  virtual bool Exists(std::string_view path) = 0;
  // Copies `source` to `target`, replacing an existing target unless
  // `fail_if_exists`. A record file is copied by the record manager with its
  // records and keys. False, with *error set when given, on failure.
  virtual bool Copy(std::string_view source, std::string_view target,
                    bool fail_if_exists, std::string* error = nullptr) = 0;
  // Deletes a record file or an ordinary file. False when there was nothing
  // to delete or it could not be deleted.
  virtual bool Delete(std::string_view path, std::string* error = nullptr) = 0;
};

// Record files through the record manager (engine/client), everything else
// through the file system. When the record manager cannot be loaded every
// file is an ordinary file.
class SuiteFileService : public FileService {
 public:
  bool Exists(std::string_view path) override;
  bool Copy(std::string_view source, std::string_view target,
            bool fail_if_exists, std::string* error = nullptr) override;
  bool Delete(std::string_view path, std::string* error = nullptr) override;

  // Whether the record manager knows `path` as a record file.
  static bool IsRecordFile(const std::string& resolved_path);
};

// The process's file service (a SuiteFileService unless one is installed).
FileService& Files();
// Installs `service` (borrowed). Null restores the default. Returns the
// service installed before.
FileService* SetFiles(FileService* service);

}  // namespace cv::platform

#endif  // PLATFORM_FILES_H
