/*
 * Loads the record manager's shared library once per process, resolves its three entry points and
 * wraps the engine's file and store operations in plain functions. Each wrapper loads the library,
 * initialises the engine, builds a NUL-terminated key from the names and makes one call with a
 * zeroed position block. Listing store files instead repeats one operation, feeding each returned
 * name back in as the starting point of the next call.
 */
#include "engine_client.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace cvengine {

std::string ProgramDirectory() {
  std::vector<char> buf(4096);
  // readlink does not terminate the text, so the count n bounds the string; any failure falls back
  // to the current directory.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  std::string path(buf.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A program directly under the root, such as /prog, gives slash 0; returning the root keeps the
  // result from being empty.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace {

void* OpenLibrary(std::string* path, std::string* error) {
  std::vector<std::string> candidates;
  // A set, non-empty variable is the only candidate: if it fails to load, the default places are
  // not tried.
  if (const char* env = std::getenv(CV_ENGINE_LIBRARY_ENV); env && *env) {
    candidates.push_back(env);
  } else {
    candidates.push_back(ProgramDirectory() + "/" + CV_ENGINE_LIBRARY_NAME);
    candidates.push_back(CV_ENGINE_LIBRARY_NAME);
  }
  std::string reasons;
  for (const std::string& candidate : candidates) {
    // RTLD_NOW resolves every symbol here, so a missing dependency fails at load rather than in a
    // later call.
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      *path = candidate;
      return handle;
    }
    const char* why = dlerror();
    if (!reasons.empty()) reasons += "; ";
    // Each failure adds dlerror's message, or the candidate path when there is none, so the caller
    // sees why every place failed.
    reasons += why ? why : candidate;
  }
  if (error) *error = reasons;
  return nullptr;
}

}  // namespace

EngineLibrary* EngineLibrary::Load(std::string* error) {
  static std::mutex mutex;
  // Only a library with all three entry points is cached; a failed load leaves this null, so the
  // next call tries again.
  static EngineLibrary* loaded = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded) return loaded;
  std::string path;
  void* handle = OpenLibrary(&path, error);
  if (!handle) return nullptr;
  auto* lib = new EngineLibrary();
  lib->handle_ = handle;
  lib->path_ = path;
  lib->init_ = reinterpret_cast<CvEngineInitFn>(dlsym(handle, CV_ENGINE_INIT_SYMBOL));
  lib->call_ = reinterpret_cast<CvEngineCallFn>(dlsym(handle, CV_ENGINE_CALL_SYMBOL));
  lib->stop_ = reinterpret_cast<CvEngineStopFn>(dlsym(handle, CV_ENGINE_STOP_SYMBOL));
  if (!lib->init_ || !lib->call_ || !lib->stop_) {
    if (error) *error = path + " is not a record manager library";
    dlclose(handle);
    delete lib;
    return nullptr;
  }
  loaded = lib;  // kept for the life of the process
  return loaded;
}

namespace {

// Calls one file operation with the name(s) in the key buffer.
int16_t FileOperation(uint16_t op, const std::string& key_text) {
  EngineLibrary* lib = EngineLibrary::Load();
  if (!lib) return kEngineNotLoaded;
  // Init runs on every operation; an already-initialised engine counts as success.
  int16_t status = lib->Init("");
  if (status != kSuccess && status != kAlreadyInitialised) return status;
  // The length must fit the uint8_t key length argument; for two-name keys the limit covers both
  // names and the separator.
  if (key_text.size() > 255) return kInvalidFileName;
  char pos_block[CV_POSITION_BLOCK_SIZE] = {};
  std::vector<char> key(key_text.begin(), key_text.end());
  key.push_back('\0');
  char data[1] = {0};
  uint16_t data_len = 0;
  return lib->Call(op, pos_block, data, &data_len, key.data(),
                   static_cast<uint8_t>(key_text.size()), 0);
}

}  // namespace

int16_t RecordFileExists(const std::string& name, bool* exists) {
  int16_t status = FileOperation(kFileExists, name);
  *exists = status == kSuccess;
  // A missing file becomes success with *exists false; any other failure also leaves *exists false
  // and returns its status.
  return status == kFileNotFound ? int16_t{kSuccess} : status;
}

int16_t CopyRecordFile(const std::string& source, const std::string& target) {
  std::string key = source;
  key.push_back('\0');
  // The two names travel in one key separated by a NUL: "a" and "b" give a\0b, length 3.
  key += target;
  return FileOperation(kFileCopy, key);
}

int16_t DeleteRecordFile(const std::string& name) {
  return FileOperation(kFileDelete, name);
}

int16_t ListRecordFiles(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  EngineLibrary* lib = EngineLibrary::Load();
  if (!lib) return kEngineNotLoaded;
  int16_t status = lib->Init("");
  if (status != kSuccess && status != kAlreadyInitialised) return status;
  if (directory.size() > 255) return kInvalidFileName;
  char pos_block[CV_POSITION_BLOCK_SIZE] = {};
  std::vector<char> key(directory.begin(), directory.end());
  key.push_back('\0');
  std::string after;
  for (;;) {
    char data[257] = {};
    // The buffer starts with the previous name (empty at first) and the position block is reused,
    // so each call returns the name after it.
    after.copy(data, after.size());
    uint16_t data_len = 256;
    status = lib->Call(kFileNextName, pos_block, data, &data_len, key.data(),
                       static_cast<uint8_t>(directory.size()), 0);
    // End of file ends the list and is reported as success.
    if (status == kEndOfFile) return kSuccess;
    if (status != kSuccess) return status;
    after.assign(data, data_len);
    names->push_back(after);
  }
}

int16_t BackupRecordStore(const std::string& directory, const std::string& target) {
  std::string key = directory;
  key.push_back('\0');
  key += target;
  return FileOperation(kStoreBackup, key);
}

int16_t FindRecordStore(const std::string& directory) { return FileOperation(kStoreFind, directory); }

int16_t DropRecordStore(const std::string& directory) { return FileOperation(kStoreDrop, directory); }

}  // namespace cvengine
