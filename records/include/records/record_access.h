// The file-level reads that record structures use.
//
// TCVFileStructure reads through whatever implementation is installed here;
// the keyed record file layer installs the real one, tests install fakes.
// Failures are raised as cv::Abort by the implementation.
#ifndef RECORDS_RECORD_ACCESS_H
#define RECORDS_RECORD_ACCESS_H

#include <cstdint>
#include <string>

#include "records/file_structure.h"

namespace cv {

class RecordFileAccess {
 public:
  virtual ~RecordFileAccess() = default;
  // Reads without a record lock. `at_end` is set when the read met the end
  // of the file.
  virtual void ReadFirst(int file, TDynCharArr& buffer, bool& at_end) = 0;
  virtual void ReadNext(int file, TDynCharArr& buffer, bool& at_end) = 0;
  // `kind`: 0 equal, 1 greater, 2 less, 3 greater or equal, 4 less or equal.
  virtual bool ReadByKey(int file, const std::string& key, TDynCharArr& buffer,
                         bool& at_end, int kind) = 0;
  virtual int32_t SetBookmark(int file, TDynCharArr& buffer) = 0;
  virtual void GotoBookmark(int file, TDynCharArr& buffer) = 0;
};

// Installs `access` (borrowed; it must outlive its use) and returns the one
// installed before. Null uninstalls.
RecordFileAccess* SetRecordFileAccess(RecordFileAccess* access);
// The installed access. Raises cv::Abort "WBTRV32.DLL is not loaded!" when
// none is installed.
RecordFileAccess& FileAccess();

}  // namespace cv

#endif  // RECORDS_RECORD_ACCESS_H
