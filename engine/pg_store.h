// The shared backend: the record files of a data directory live in a
// PostgreSQL database that several workstations use at once.
//
// The connection is a libpq connection string (the engine's PgConnection
// setting). One connection per process serves every data directory the
// process opens; it is also the process's lock holder: record locks, file
// locks and held unique values are session-level advisory locks of that
// connection, so the server lets go of all of them when the process ends,
// however it ends (its connection closes).
//
// A data directory is named on the server by its absolute path: every
// workstation of an office names the office's data directory alike (as it
// does a shared drive). The directory must also exist on the workstation,
// which keeps the office's other files (reports, list files) there.
//
// Schema (DO NOT CHANGE the names: every program sharing the database
// must agree):
//   public.cv_datasets(id, directory)   one row per data directory; its
//       record files live in the schema cvds_<id>
//   public.cv_file_ids                  the sequence that numbers record
//       files over every data directory (lock keys carry the number)
//   public.cv_stamps(file_id, stamp)    each record file's change stamp,
//       raised by every commit that changes the file; commits also send
//       the new stamps on the notification channel cv_stamps
//   cvds_<id>.cv_files(id, name, display_name, spec)   the catalogue
//   cvds_<id>.r<file>(pos, data, seqs), cvds_<id>.k<file>_<key>(v, s, p)
//       records and key entries, as in the embedded store
//   cvds_<id>.n<file>                   the sequence of positions and
//       duplicate sequences of a file
//
// Advisory lock keys: (file, pos) a record; (-file, 0) a file (shared or
// exclusive); (-file, 1) all unique values of a file; a 64-bit value hash
// alone: one held unique value.
#ifndef CVENGINE_PG_STORE_H
#define CVENGINE_PG_STORE_H

#include <memory>

#include "settings.h"
#include "storage.h"

namespace cvengine {

std::unique_ptr<Backend> NewPgBackend(const EngineSettings& settings);

}  // namespace cvengine

#endif  // CVENGINE_PG_STORE_H
