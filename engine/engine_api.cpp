// The library's three entry points. One engine client per process; calls
// from several threads are serialised.
#include "cvengine/engine_api.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "engine.h"
#include "settings.h"

namespace {

std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_ptr<cvengine::Engine>& TheEngine() {
  static std::unique_ptr<cvengine::Engine> engine;
  return engine;
}

// Set in a child process after fork (asking the process id on every call
// would cost a system call each time).
std::atomic<bool> forked{false};

void MarkForked() { forked.store(true, std::memory_order_relaxed); }

[[maybe_unused]] const int fork_hook = pthread_atfork(nullptr, nullptr, MarkForked);

// A child process inherits the parent's engine in memory but must not use
// it: it starts with an engine of its own.
void ForgetParentEngine() {
  if (!forked.load(std::memory_order_relaxed)) return;
  forked.store(false, std::memory_order_relaxed);
  auto& engine = TheEngine();
  if (engine && engine->owner() != getpid()) {
    engine->AbandonAfterFork();
    (void)engine.release();  // the parent's objects are never destroyed here
  }
}

}  // namespace

extern "C" {

CV_ENGINE_EXPORT int16_t CvEngineInit(const char* text) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  ForgetParentEngine();
  auto& engine = TheEngine();
  if (engine) return cvengine::kAlreadyInitialised;
  try {
    engine = std::make_unique<cvengine::Engine>(cvengine::LoadEngineSettings(text ? text : ""));
  } catch (const std::bad_alloc&) {
    return cvengine::kIoError;
  }
  return cvengine::kSuccess;
}

CV_ENGINE_EXPORT int16_t CvEngineCall(uint16_t op, void* pos_block, void* data, uint16_t* data_len, void* key,
                                      uint8_t key_len, int8_t key_num) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  ForgetParentEngine();
  auto& engine = TheEngine();
  try {
    // A call before initialisation initialises with the defaults.
    if (!engine) engine = std::make_unique<cvengine::Engine>(cvengine::LoadEngineSettings(""));
    return engine->Call(op, pos_block, data, data_len, key, key_len, key_num);
  } catch (const std::bad_alloc&) {
    return cvengine::kIoError;
  }
}

CV_ENGINE_EXPORT void CvEngineStop(void) {
  std::lock_guard<std::mutex> guard(EngineMutex());
  ForgetParentEngine();
  TheEngine().reset();
}

}  // extern "C"
