// Loads the record manager library at run time and hands out its entry
// points.
//
// The library is looked up, in order: the path in CV_ENGINE_LIBRARY, then
// libcvengine.so beside the running program, then the dynamic linker's
// search path. One load per process; the record layer and the platform's
// file services share it (they are the same engine client).
#ifndef CVENGINE_CLIENT_ENGINE_CLIENT_H
#define CVENGINE_CLIENT_ENGINE_CLIENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "cvengine/engine_api.h"

namespace cvengine {

class EngineLibrary {
 public:
  // Loads the library (once) and returns it, or nullptr when it cannot be
  // loaded or lacks an entry point; `error` then says why. Does not call the
  // engine's initialise entry point.
  static EngineLibrary* Load(std::string* error = nullptr);

  // Status of one record operation.
  int16_t Call(uint16_t op, void* pos_block, void* data, uint16_t* data_len,
               void* key, uint8_t key_len, int8_t key_num) const {
    return call_(op, pos_block, data, data_len, key, key_len, key_num);
  }
  int16_t Init(const char* text) const { return init_(text); }
  void Stop() const { stop_(); }

  // Path the library was loaded from.
  const std::string& path() const { return path_; }

 private:
  EngineLibrary() = default;
  void* handle_ = nullptr;
  CvEngineInitFn init_ = nullptr;
  CvEngineCallFn call_ = nullptr;
  CvEngineStopFn stop_ = nullptr;
  std::string path_;
};

// Directory of the running program, without a trailing separator.
std::string ProgramDirectory();

// Record-file services for the platform's file operations: each initialises
// the engine when needed and calls one of its file operations.
// Statuses: 0 success, otherwise the engine's status (20 when the engine
// cannot be loaded).
int16_t RecordFileExists(const std::string& name, bool* exists);
int16_t CopyRecordFile(const std::string& source, const std::string& target);
int16_t DeleteRecordFile(const std::string& name);

// Store services for the administrator's tools.
// The record files of `directory`'s store, by name (letter case ignored),
// as they were created. 12 when the directory has no store.
int16_t ListRecordFiles(const std::string& directory, std::vector<std::string>* names);
// A consistent copy of `directory`'s whole store made while others go on
// using it, as the store of `target` (an existing directory without one;
// 59 when it has one).
int16_t BackupRecordStore(const std::string& directory, const std::string& target);
// Whether `directory` holds a store: 0, or 12 (nothing is made).
int16_t FindRecordStore(const std::string& directory);
// Removes the store of `directory` with every record file in it.
int16_t DropRecordStore(const std::string& directory);

}  // namespace cvengine

#endif  // CVENGINE_CLIENT_ENGINE_CLIENT_H
