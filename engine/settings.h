// The engine's settings.
//
// Sources, each overriding the one before:
//   1. defaults, which serve a single workstation;
//   2. the initialise text: "name=value" pairs separated by ";" or blanks,
//      names LockLimit, BusyWaitMs and Backend (letter case ignored). This
//      is where the installation settings store comes in: the program reads
//      the engine's key of the store ("\Software\Halvard\Corvanta\Engine")
//      and passes its values in the text;
//   3. environment overrides for tests: CV_ENGINE_LOCK_LIMIT,
//      CV_ENGINE_BUSY_MS, CV_ENGINE_BACKEND.
// Values that are not numbers (or not a known backend) are ignored.
#ifndef CVENGINE_SETTINGS_H
#define CVENGINE_SETTINGS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace cvengine {

struct EngineSettings {
  // Multiple-record locks one client may hold at once.
  uint32_t lock_limit = 1000;
  // How long a writer waits for its turn among the store's writers, and then
  // for a store another program is still writing, before giving up, ms.
  uint32_t busy_ms = 2000;
  // Storage backend; "sqlite" (the embedded store) is the only one.
  std::string backend = "sqlite";
};

EngineSettings LoadEngineSettings(std::string_view init_text);

}  // namespace cvengine

#endif  // CVENGINE_SETTINGS_H
