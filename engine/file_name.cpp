/*
 * Turns the text of a key buffer into a resolved record-file name: KeyText cuts the buffer at its
 * first zero byte, and ResolveRecordFileName splits the text at its last separator, canonicalises
 * the directory part and folds the name's letters.
 */
#include "file_name.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "cvengine/engine_api.h"

namespace cvengine {

// A buffer with no zero byte is taken whole; memchr never looks past `length`.
std::string_view KeyText(const void* key, size_t length) {
  if (key == nullptr) return {};
  const char* text = static_cast<const char*>(key);
  const void* zero = std::memchr(text, '\0', length);
  return std::string_view(text, zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length);
}

int16_t ResolveRecordFileName(std::string_view text, RecordFileName* out) {
  // A leading backslash is what an empty data directory leaves in front of
  // a name: the name is relative. A leading "/" is an absolute path.
  size_t skip = 0;
  while (skip < text.size() && text[skip] == '\\') ++skip;
  std::string path(text.substr(skip));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // No separator puts the name in the current directory; a separator at 0, once the backslashes
  // are gone, is the root, as in "/x.cf".
  size_t slash = path.rfind('/');
  std::string directory;
  std::string name;
  if (slash == std::string::npos) {
    directory = ".";
    name = path;
  } else {
    directory = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  // A trailing separator, as in "Data/", leaves the name empty.
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return kInvalidFileName;

  char resolved[PATH_MAX];
  // A directory that does not exist gives 12.
  if (realpath(directory.c_str(), resolved) == nullptr) return kFileNotFound;
  struct stat st;
  // realpath accepts a plain file, as with "YCase.cf/Fee.cf"; this check turns that into 12.
  if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return kFileNotFound;
  out->directory = resolved;
  out->name = name;
  out->folded = name;
  for (char& c : out->folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return kSuccess;
}

}  // namespace cvengine
