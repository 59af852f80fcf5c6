// The engine's settings.
//
// Sources, each overriding the one before:
//   1. defaults, which serve a single workstation;
//   2. the initialise text: "name=value" pairs separated by ";" or blanks,
//      names LockLimit, BusyWaitMs, Backend and PgConnection (letter case
//      ignored; the value of PgConnection, a libpq connection string, runs
//      to the next ";" and may hold blanks). This
//      is where the installation settings store comes in: the program reads
//      the engine's key of the store ("\Software\Halvard\Corvanta\Engine")
//      and passes its values in the text;
//   3. environment overrides: CV_ENGINE_LOCK_LIMIT, CV_ENGINE_BUSY_MS,
//      CV_ENGINE_BACKEND, CV_ENGINE_PG_CONNECTION.
// Values that are not numbers are ignored; an unknown backend opens no
// store (status 91).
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
  // Storage backend: "sqlite", the embedded store of each directory, or
  // "postgres", a database server that several workstations share
  // ("postgresql" is taken for it too).
  std::string backend = "sqlite";
  // The server of the "postgres" backend: a libpq connection string
  // ("host=/run/postgresql dbname=corvanta", or a postgresql:// URI).
  std::string pg_connection;
};

EngineSettings LoadEngineSettings(std::string_view init_text);

}  // namespace cvengine

#endif  // CVENGINE_SETTINGS_H
