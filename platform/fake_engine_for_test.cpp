// A record manager for the file service's tests: it knows only which record
// files exist (names compared ignoring case) and answers the three file
// operations. FakeEngineAdd/FakeEngineHas let a test look inside.
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "cvengine/engine_api.h"

namespace {
std::set<std::string> g_files;
bool g_initialised = false;

std::string Folded(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}
}  // namespace

extern "C" {

CV_ENGINE_EXPORT int16_t CvEngineInit(const char*) {
  if (g_initialised) return cvengine::kAlreadyInitialised;
  g_initialised = true;
  return cvengine::kSuccess;
}

CV_ENGINE_EXPORT int16_t CvEngineCall(uint16_t op, void*, void*, uint16_t*, void* key,
                                      uint8_t key_len, int8_t key_num) {
  std::string text(static_cast<const char*>(key), key_len);
  std::string first = Folded(text.substr(0, text.find('\0')));
  switch (op) {
    case cvengine::kFileExists:
      return g_files.count(first) ? cvengine::kSuccess : cvengine::kFileNotFound;
    case cvengine::kFileDelete:
      return g_files.erase(first) ? cvengine::kSuccess : cvengine::kFileNotFound;
    case cvengine::kFileCopy: {
      size_t zero = text.find('\0');
      if (zero == std::string::npos) return cvengine::kInvalidFileName;
      std::string second = Folded(text.substr(zero + 1));
      if (!g_files.count(first)) return cvengine::kFileNotFound;
      // Key number -1 refuses an existing target; otherwise it is replaced.
      if (key_num == -1 && g_files.count(second)) return cvengine::kFileAlreadyExists;
      g_files.insert(second);
      return cvengine::kSuccess;
    }
    default:
      return cvengine::kInvalidOperation;
  }
}

CV_ENGINE_EXPORT void CvEngineStop(void) { g_initialised = false; }

CV_ENGINE_EXPORT void FakeEngineAdd(const char* name) { g_files.insert(Folded(name)); }
CV_ENGINE_EXPORT int FakeEngineHas(const char* name) { return g_files.count(Folded(name)) ? 1 : 0; }

}  // extern "C"
