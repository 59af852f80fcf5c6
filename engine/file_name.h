// Record-file names as the suite writes them: "\" and "/" both separate
// folders, a name without a folder or with a leading "\" (a data directory
// left empty, "\ycase.cf") is relative to the process's current directory,
// and letter case does not matter in the file's own name.
#ifndef CVENGINE_FILE_NAME_H
#define CVENGINE_FILE_NAME_H

#include <cstdint>
#include <string>
#include <string_view>

namespace cvengine {

struct RecordFileName {
  std::string directory;  // absolute, symbolic links resolved
  std::string name;       // the file's own name as written
  std::string folded;     // the same with ASCII letters in lower case
};

// Resolves `text`. Returns 0, 11 when the text names no file (empty, ends
// in a separator, "." or ".."), or 12 when the directory does not exist.
int16_t ResolveRecordFileName(std::string_view text, RecordFileName* out);

// The text of a key buffer up to its first zero byte or `length` bytes.
std::string_view KeyText(const void* key, size_t length);

}  // namespace cvengine

#endif  // CVENGINE_FILE_NAME_H
