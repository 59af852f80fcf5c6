// Operations on a directory's whole store: the names of its record files,
// and a consistent copy of it for backups.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvengine/engine_api.h"
#include "engine.h"
#include "file_name.h"

namespace cvengine {

namespace {

// The absolute directory named by `text` ("" is the current directory).
int16_t ResolveDirectory(std::string_view text, std::string* directory) {
  RecordFileName name;
  // A file name "x" placed inside the directory lets the record-file-name rules resolve it, and
  // only the directory part of the result is kept; an empty text probes "x" alone, so it resolves
  // to the current directory.
  std::string probe = text.empty() ? std::string("x") : std::string(text) + "/x";
  if (int16_t st = ResolveRecordFileName(probe, &name); st != kSuccess) return st;
  *directory = name.directory;
  return kSuccess;
}

// Lowers ASCII A to Z only; every other byte, including non-ASCII ones, passes through unchanged.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

int16_t Engine::FileNextName(const Args& a) {
  std::string directory;
  if (int16_t st = ResolveDirectory(KeyText(a.key, a.key_len), &directory); st != kSuccess) return st;
  Store* store = nullptr;
  if (int16_t st = GetStore(directory, false, &store); st != kSuccess) return st;
  // On entry the data buffer holds the name returned before ("" for the first); the lookup uses
  // its folded form, so the caller's letter case does not matter.
  std::string after(KeyText(a.data, a.DataLength()));
  std::string name;
  if (int16_t st = store->NextFileName(Folded(after), &name); st != kSuccess) return st;
  // The name must fit the buffer. A terminating zero is written only when a byte is left over, so
  // a name that exactly fills the buffer comes back unterminated and only data_len gives its
  // length.
  if (a.data == nullptr || a.DataLength() < name.size()) return kRecordLengthError;
  std::memcpy(a.data, name.data(), name.size());
  if (a.DataLength() > name.size()) a.data[name.size()] = 0;
  *a.data_len = static_cast<uint16_t>(name.size());
  return kSuccess;
}

int16_t Engine::StoreBackup(const Args& a) {
  if (txn_.active) return kTransactionActive;
  // The key holds the source directory, a zero byte, then the target text; with no zero byte there
  // is no target and the call fails.
  std::string_view text(reinterpret_cast<const char*>(a.key), a.key == nullptr ? 0 : a.key_len);
  size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return kInvalidFileName;
  std::string_view target_text = KeyText(a.key + zero + 1, a.key_len - zero - 1);
  // "postgres:DIR" or "sqlite:DIR": the copy goes to that backend.
  std::string other;
  for (const char* name : {"sqlite", "postgres"}) {
    const std::string prefix = std::string(name) + ":";
    if (target_text.substr(0, prefix.size()) == prefix) {
      other = name;
      target_text.remove_prefix(prefix.size());
    }
  }
  if (target_text.empty()) return kInvalidFileName;
  std::string source, target;
  if (int16_t st = ResolveDirectory(text.substr(0, zero), &source); st != kSuccess) return st;
  int16_t st = ResolveDirectory(target_text, &target);
  // A target directory that cannot be found is reported as a failure to create the copy, not as a
  // missing file.
  if (st == kFileNotFound) return kCreateError;  // no such directory
  if (st != kSuccess) return st;
  // A prefix naming the backend already in use, such as "sqlite:" while running on sqlite, leaves
  // a plain BackupTo within this backend.
  const bool across = !other.empty() && other != settings_.backend;
  if (source == target && !across) return kFileAlreadyExists;
  Store* store = nullptr;
  if (st = GetStore(source, false, &store); st != kSuccess) return st;
  if (!across) return store->BackupTo(target);

  // Backends for other names are made on first use and kept in other_backends_ for later calls.
  auto& backend = other_backends_[other];
  if (!backend) {
    EngineSettings s = settings_;
    s.backend = other;
    backend = NewBackend(s);
  }
  // First a copy of the store as one moment left it, which nobody else
  // writes, on this backend; then that copy goes over to the other.
  const char* tmp = std::getenv("TMPDIR");
  std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvengine-move-XXXXXX";
  // mkdtemp replaces the XXXXXX with a fresh name and creates the directory, so it holds no store
  // and BackupTo cannot refuse it with 59.
  if (mkdtemp(work.data()) == nullptr) return kCreateError;
  st = store->BackupTo(work);
  if (st == kSuccess) {
    std::unique_ptr<Store> snapshot, destination;
    st = backend_->OpenStore(work, false, &snapshot);
    if (st == kSuccess) st = backend->OpenStore(target, true, &destination);
    if (st == kSuccess) st = CopyAcross(snapshot.get(), destination.get());
    // The snapshot and destination objects close when this block ends, so nothing here still has
    // the temporary store open when DropStore runs; the directory is removed whatever the outcome.
    if (snapshot) snapshot->EndRead();
  }
  backend_->DropStore(work);
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return st;
}

int16_t Engine::CopyAcross(Store* source, Store* target) {
  std::string name;
  // The target must hold no record file: any file found gives kFileAlreadyExists, and any other
  // status except end-of-file is passed back.
  if (int16_t st = target->NextFileName("", &name); st != kEndOfFile) return st == kSuccess ? int16_t{kFileAlreadyExists} : st;
  // A few thousand records per write keep each write short.
  constexpr int kRecordsPerWrite = 4000;
  std::string after;
  for (;;) {
    int16_t st = source->NextFileName(after, &name);
    if (st == kEndOfFile) return kSuccess;
    if (st != kSuccess) return st;
    after = Folded(name);
    FileId source_id = 0, target_id = 0;
    std::unique_ptr<StoreFile> from, to;
    if (st = source->FindFile(after, &source_id); st != kSuccess) return st;
    if (st = source->OpenFile(source_id, &from); st != kSuccess) return st;
    if (st = target->BeginWrite(); st != kSuccess) return st;
    // Each file is created and committed in a write of its own before its records are copied, so a
    // later failure leaves the files and records already committed in the target.
    st = target->CreateFile(after, name, from->def(), &target_id);
    if (st == kSuccess) st = target->Commit();
    if (st != kSuccess) {
      target->Rollback();
      return st;
    }
    if (st = target->OpenFile(target_id, &to); st != kSuccess) return st;
    std::unique_ptr<StoreCursor> cursor = from->NewCursor();
    CursorRow row;
    std::string data;
    std::vector<int64_t> seqs;
    uint64_t stamp = 0;
    int64_t highest = 0;
    int in_write = 0;
    for (st = cursor->MovePhysical(Direction::kForward, 0, &row); st == kSuccess;
         st = cursor->MovePhysical(Direction::kForward, row.pos, &row)) {
      const uint32_t pos = row.pos;
      if (st = from->ReadRow(pos, &data, &seqs, &stamp); st != kSuccess) break;
      if (in_write == 0 && (st = target->BeginWrite()) != kSuccess) break;
      if (st = to->InsertAt(pos, data, seqs); st != kSuccess) break;
      // highest follows the largest position and sequence copied, so that RaiseNumber keeps every
      // number given out later above those of the copied records.
      highest = std::max<int64_t>(highest, pos);
      for (int64_t s : seqs) highest = std::max(highest, s);
      if (++in_write == kRecordsPerWrite) {
        in_write = 0;
        if (st = target->Commit(); st != kSuccess) break;
      }
      // The cursor's view of the row may have moved with the reads above.
      row.pos = pos;
    }
    if (st == kEndOfFile) {
      // After exactly 4000 records the last batch is already committed and in_write is 0, so a
      // fresh write is begun just for RaiseNumber. When a batch is still open, st is still
      // kEndOfFile, which the next test accepts.
      if (in_write == 0) st = target->BeginWrite();
      if (st == kEndOfFile || st == kSuccess) st = to->RaiseNumber(highest);
      if (st == kSuccess) st = target->Commit();
    }
    if (st != kSuccess) {
      if (target->InWrite()) target->Rollback();
      return st;
    }
  }
}

int16_t Engine::StoreFind(const Args& a) {
  std::string directory;
  if (int16_t st = ResolveDirectory(KeyText(a.key, a.key_len), &directory); st != kSuccess) return st;
  Store* store = nullptr;
  // Only reports whether a store exists in the directory (create is false); nothing else is read.
  return GetStore(directory, false, &store);
}

int16_t Engine::StoreDrop(const Args& a) {
  if (txn_.active) return kTransactionActive;
  std::string directory;
  if (int16_t st = ResolveDirectory(KeyText(a.key, a.key_len), &directory); st != kSuccess) return st;
  if (auto it = stores_.find(directory); it != stores_.end()) {
    for (const auto& [key, of] : open_files_) {
      // A store with a file still open in this engine is refused; otherwise its cached object is
      // erased first, so that this engine no longer has it open when the backend removes it.
      if (of->store == it->second.get()) return kFileLocked;
    }
    stores_.erase(it);
  }
  return backend_->DropStore(directory);
}

}  // namespace cvengine
