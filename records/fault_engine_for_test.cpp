// A record manager for the sort utility's failure tests: it passes every
// call to the real engine (the library named by CV_REAL_ENGINE_LIBRARY) and
// can be told to refuse inserts after a number of successful ones, as a full
// disk would.
#include <dlfcn.h>

#include <cstdlib>

#include "cvengine/engine_api.h"

namespace {

struct RealEngine {
  CvEngineInitFn init = nullptr;
  CvEngineCallFn call = nullptr;
  CvEngineStopFn stop = nullptr;
};

const RealEngine* Real() {
  static const RealEngine* real = []() -> const RealEngine* {
    const char* path = std::getenv("CV_REAL_ENGINE_LIBRARY");
    if (!path || !*path) return nullptr;
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* engine = new RealEngine;
    engine->init = reinterpret_cast<CvEngineInitFn>(dlsym(handle, CV_ENGINE_INIT_SYMBOL));
    engine->call = reinterpret_cast<CvEngineCallFn>(dlsym(handle, CV_ENGINE_CALL_SYMBOL));
    engine->stop = reinterpret_cast<CvEngineStopFn>(dlsym(handle, CV_ENGINE_STOP_SYMBOL));
    if (!engine->init || !engine->call || !engine->stop) return nullptr;
    return engine;
  }();
  return real;
}

// Inserts still allowed; -1: no limit.
int g_inserts_left = -1;

}  // namespace

extern "C" {

// From now on, `successes` inserts succeed and every later one is refused
// with status 18 (disk full). -1 lifts the limit.
CV_ENGINE_EXPORT void CvFaultFailInsertsAfter(int successes) {
  g_inserts_left = successes;
}

CV_ENGINE_EXPORT int16_t CvEngineInit(const char* text) {
  const RealEngine* real = Real();
  if (!real) return cvengine::kEngineNotLoaded;
  return real->init(text);
}

CV_ENGINE_EXPORT int16_t CvEngineCall(uint16_t op, void* pos_block, void* data,
                                      uint16_t* data_len, void* key,
                                      uint8_t key_len, int8_t key_num) {
  const RealEngine* real = Real();
  if (!real) return cvengine::kEngineNotLoaded;
  if (op == cvengine::kInsert && g_inserts_left >= 0) {
    if (g_inserts_left == 0) return cvengine::kDiskFull;
    --g_inserts_left;
  }
  return real->call(op, pos_block, data, data_len, key, key_len, key_num);
}

CV_ENGINE_EXPORT void CvEngineStop(void) {
  if (const RealEngine* real = Real()) real->stop();
}

}  // extern "C"
