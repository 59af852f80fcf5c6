// The embedded backend: one SQLite database per directory holds every
// record file of that directory, so that one transaction is atomic across
// all of them.
//
// Files of a directory (DO NOT CHANGE the names: every program sharing the
// directory must agree):
//   corvanta.store        the database (WAL journal, synchronous=FULL: a
//                         commit is on disk when it returns, and a process
//                         killed at any moment leaves every record file as
//                         it was before or after each transaction)
//   corvanta.store-wal, corvanta.store-shm   SQLite's own
//   corvanta.store-locks  record and file locks, change stamps (lock_file.h)
//
// Schema:
//   cv_files(id, name, display_name, spec, next_number)  the catalogue;
//       name is the record file's name in lower case, spec its definition
//       (file_def.h), next_number the next position or key sequence to give
//       out (never reused)
//   r<id>(pos INTEGER PRIMARY KEY, data, seqs)  the records; seqs is null
//       while every duplicate-key entry of the record has sequence = pos,
//       else 8 bytes per key (0 = pos)
//   k<id>_<key>(v, s, p) WITHOUT ROWID, primary key (v, s)  one entry per
//       record: encoded key value, sequence (0 for a unique key, which the
//       primary key then keeps unique), position
#ifndef CVENGINE_SQLITE_STORE_H
#define CVENGINE_SQLITE_STORE_H

#include <memory>

#include "settings.h"
#include "storage.h"

namespace cvengine {

inline constexpr char kStoreFileName[] = "corvanta.store";
inline constexpr char kStoreLockFileName[] = "corvanta.store-locks";

std::unique_ptr<Backend> NewSqliteBackend(const EngineSettings& settings);

}  // namespace cvengine

#endif  // CVENGINE_SQLITE_STORE_H
