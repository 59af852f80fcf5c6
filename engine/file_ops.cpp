// Open, close, create, stat, and the platform's file services (exists, copy,
// delete) on record files.
#include <cstring>

#include "cvengine/engine_api.h"
#include "engine.h"
#include "file_name.h"

namespace cvengine {

namespace {

// Open modes run from 0 down to -4; every one of them opens shared except -4, which opens
// exclusive.
bool IsOpenMode(int8_t mode) { return mode <= kOpenNormal && mode >= kOpenExclusive; }

}  // namespace

// Finds the file by its folded name in the directory's store, never making the store. Picks a
// handle slot, shares one OpenFile per (store, file) among this client's handles, and writes the
// slot and its generation into the caller's position block.
int16_t Engine::Open(const Args& a) {
  if (a.pos_block == nullptr) return kFileNotOpen;
  if (!IsOpenMode(a.key_num)) return kInvalidKeyNumber;
  bool exclusive = a.key_num == kOpenExclusive;
  RecordFileName name;
  if (int16_t st = ResolveRecordFileName(KeyText(a.key, a.key_len), &name); st != kSuccess) return st;
  Store* store = nullptr;
  if (int16_t st = GetStore(name.directory, false, &store); st != kSuccess) return st;
  FileId id = 0;
  if (int16_t st = store->FindFile(name.folded, &id); st != kSuccess) return st;

  // The most recently freed slot is reused first; it is only chosen here and popped from
  // free_slots_ once the open has succeeded, so an early return leaves the free list as it was.
  size_t slot = free_slots_.empty() ? handles_.size() : free_slots_.back();
  // With kMaxHandles slots in use and none free the table is full, checked before any lock is
  // taken.
  if (slot >= kMaxHandles) return kFileTableFull;

  auto key = std::make_pair(store, id);
  auto it = open_files_.find(key);
  OpenFile* of = nullptr;
  if (it != open_files_.end()) {
    of = it->second.get();
    // Another handle of this client has the file: only the step from shared
    // to exclusive needs the other clients' consent.
    if (exclusive && of->exclusive_opens == 0) {
      // A failed lock returns before the counts change, so the file's other handles stay as they
      // were.
      if (int16_t st = store->locks().SetFileLock(id, LockSpace::FileLock::kExclusive); st != kSuccess) return st;
    }
  } else {
    auto mode = exclusive ? LockSpace::FileLock::kExclusive : LockSpace::FileLock::kShared;
    if (int16_t st = store->locks().SetFileLock(id, mode); st != kSuccess) return st;
    // The file may have been deleted (and its number given to another) in
    // the moment before the lock was taken.
    FileId again = 0;
    int16_t st = store->FindFile(name.folded, &again);
    // A number that now belongs to another file counts as the file being gone.
    if (st == kSuccess && again != id) st = kFileNotFound;
    auto fresh = std::make_unique<OpenFile>();
    std::unique_ptr<StoreFile> base;
    if (st == kSuccess) st = store->OpenFile(id, &base);
    if (st == kSuccess) fresh->file = std::make_unique<OverlayFile>(std::move(base));
    // Any failure after the lock gives the lock back, and `fresh` is discarded without entering
    // open_files_.
    if (st != kSuccess) {
      store->locks().SetFileLock(id, LockSpace::FileLock::kNone);
      return st;
    }
    fresh->store = store;
    fresh->id = id;
    of = fresh.get();
    open_files_.emplace(key, std::move(fresh));
  }
  if (exclusive) {
    ++of->exclusive_opens;
  } else {
    ++of->normal_opens;
  }

  if (slot == handles_.size()) {
    handles_.push_back(std::make_unique<Handle>());
  } else {
    free_slots_.pop_back();
  }
  Handle& h = *handles_[slot];
  // A new generation makes the reused slot differ from a position block written for its earlier
  // use.
  ++h.generation;
  h.file = of;
  h.cursor = of->file->NewCursor();
  h.exclusive = exclusive;
  h.key_path = -1;
  h.key_value.clear();
  h.key_seq = 0;
  h.pos = 0;
  h.has_record = false;
  h.record.clear();
  h.single_lock = 0;
  h.multiple_locks.clear();
  WritePositionBlock(a.pos_block, HandleRef{static_cast<uint32_t>(slot), h.generation});
  return kSuccess;
}

// Releases the handle's locks, then lowers the OpenFile's count for its mode and settles the file
// lock on what remains.
void Engine::CloseHandle(Handle& h) {
  ReleaseHandleLocks(h);
  h.cursor.reset();
  OpenFile* of = h.file;
  h.file = nullptr;
  h.record.clear();
  h.record.shrink_to_fit();
  if (h.exclusive) {
    --of->exclusive_opens;
  } else {
    --of->normal_opens;
  }
  LockSpace& locks = of->store->locks();
  if (of->exclusive_opens + of->normal_opens == 0 && of->file->HasChanges()) {
    // The transaction's changes to it are still to be written: the file
    // stays open (shared) until the transaction ends.
    if (h.exclusive) locks.SetFileLock(of->id, LockSpace::FileLock::kShared);
  } else if (of->exclusive_opens + of->normal_opens == 0) {
    locks.SetFileLock(of->id, LockSpace::FileLock::kNone);
    // Erasing destroys the OpenFile, so `of` is not used after this line.
    open_files_.erase(std::make_pair(of->store, of->id));
  } else if (h.exclusive && of->exclusive_opens == 0) {
    locks.SetFileLock(of->id, LockSpace::FileLock::kShared);
  }
  // The slot is found by address; the Handle object stays in handles_ for Open to reuse.
  for (size_t slot = 0; slot < handles_.size(); ++slot) {
    if (handles_[slot].get() == &h) free_slots_.push_back(static_cast<uint32_t>(slot));
  }
}

int16_t Engine::Close(const Args& a) {
  Handle* h = FindHandle(a.pos_block);
  if (h == nullptr) return kFileNotOpen;
  CloseHandle(*h);
  ClearPositionBlock(a.pos_block);
  return kSuccess;
}

int16_t Engine::Stat(const Args& a) {
  Handle* h = FindHandle(a.pos_block);
  if (h == nullptr) return kFileNotOpen;
  const FileDef& def = h->file->def();
  // The buffer must take the whole specification, 16 bytes plus 16 per key segment: 32 for a
  // single-segment key.
  if (a.data == nullptr || a.DataLength() < def.spec().size()) return kRecordLengthError;
  uint32_t count = 0;
  if (int16_t st = h->file->file->CountRecords(&count); st != kSuccess) return st;
  std::string bytes = def.StatBytes(count);
  std::memcpy(a.data, bytes.data(), bytes.size());
  *a.data_len = static_cast<uint16_t>(bytes.size());
  return kSuccess;
}

int16_t Engine::ClaimFile(Store* store, FileId id) {
  // A file this client still has open, through a handle or with changes awaiting the transaction's
  // end, cannot be claimed; any lock failure also reads as 85.
  if (open_files_.count(std::make_pair(store, id)) != 0) return kFileLocked;
  int16_t st = store->locks().SetFileLock(id, LockSpace::FileLock::kExclusive);
  return st == kSuccess ? int16_t{kSuccess} : int16_t{kFileLocked};
}

void Engine::ReleaseClaim(Store* store, FileId id) {
  store->locks().SetFileLock(id, LockSpace::FileLock::kNone);
}

// Resolves the name and parses the specification. Then, inside one write on the store (made if
// absent), it replaces or refuses an existing file of that folded name and creates the new one.
int16_t Engine::Create(const Args& a) {
  RecordFileName name;
  int16_t st = ResolveRecordFileName(KeyText(a.key, a.key_len), &name);
  if (st == kFileNotFound) return kCreateError;  // no such directory
  if (st != kSuccess) return st;
  FileDef def;
  if (a.data == nullptr) return kFileSpecificationError;
  if (st = FileDef::Parse(a.data, a.DataLength(), &def); st != kSuccess) return st;
  Store* store = nullptr;
  if (st = GetStore(name.directory, true, &store); st != kSuccess) return st;
  // A write lock held by another client is reported as the file being locked.
  if (st = BeginWrite(store); st != kSuccess) return st == kRecordLocked ? int16_t{kFileLocked} : st;
  FileId old_id = 0;
  bool replaced = false;
  st = store->FindFile(name.folded, &old_id);
  if (st == kSuccess) {
    // Key number -1 forbids replacing: an existing file gives 59.
    if (a.key_num == -1) {
      st = kFileAlreadyExists;
    } else if (st = ClaimFile(store, old_id); st == kSuccess) {
      replaced = true;
      st = store->DropFile(old_id);
    }
  } else if (st == kFileNotFound) {
    st = kSuccess;
  }
  FileId id = 0;
  if (st == kSuccess) st = store->CreateFile(name.folded, name.name, def, &id);
  // FinishWrite gets the status so far and its result is returned; the old file's exclusive lock
  // is held until after it.
  st = FinishWrite(store, st);
  if (replaced) ReleaseClaim(store, old_id);
  return st;
}

int16_t Engine::FileExists(const Args& a) {
  RecordFileName name;
  if (int16_t st = ResolveRecordFileName(KeyText(a.key, a.key_len), &name); st != kSuccess) return st;
  Store* store = nullptr;
  if (int16_t st = GetStore(name.directory, false, &store); st != kSuccess) return st;
  FileId id = 0;
  // The store is never made here; the result is FindFile's own status.
  return store->FindFile(name.folded, &id);
}

int16_t Engine::FileDelete(const Args& a) {
  RecordFileName name;
  if (int16_t st = ResolveRecordFileName(KeyText(a.key, a.key_len), &name); st != kSuccess) return st;
  Store* store = nullptr;
  if (int16_t st = GetStore(name.directory, false, &store); st != kSuccess) return st;
  FileId id = 0;
  if (int16_t st = store->FindFile(name.folded, &id); st != kSuccess) return st;
  // The file is claimed before the write begins; if the write cannot begin, the claim's lock is
  // given back.
  if (int16_t st = ClaimFile(store, id); st != kSuccess) return st;
  int16_t st = BeginWrite(store);
  if (st != kSuccess) {
    store->locks().SetFileLock(id, LockSpace::FileLock::kNone);
    return st == kRecordLocked ? int16_t{kFileLocked} : st;
  }
  // Look again inside the write: another client may have replaced it.
  FileId again = 0;
  st = store->FindFile(name.folded, &again);
  // A different number under the same name means the claimed file is no longer the one named.
  if (st == kSuccess && again != id) st = kFileLocked;
  if (st == kSuccess) st = store->DropFile(id);
  st = FinishWrite(store, st);
  ReleaseClaim(store, id);
  return st;
}

int16_t Engine::FileCopy(const Args& a) {
  std::string_view text(reinterpret_cast<const char*>(a.key), a.key_len);
  size_t zero = text.find('\0');
  // The source must end in a zero byte inside key_len, else 11; the target is the rest, up to its
  // own zero byte.
  if (a.key == nullptr || zero == std::string_view::npos) return kInvalidFileName;
  RecordFileName source, target;
  if (int16_t st = ResolveRecordFileName(text.substr(0, zero), &source); st != kSuccess) return st;
  std::string_view target_text = KeyText(a.key + zero + 1, a.key_len - zero - 1);
  int16_t st = ResolveRecordFileName(target_text, &target);
  // A missing target directory is a create error (25), as on create.
  if (st == kFileNotFound) return kCreateError;
  if (st != kSuccess) return st;

  Store* from = nullptr;
  if (st = GetStore(source.directory, false, &from); st != kSuccess) return st;
  FileId source_id = 0;
  if (st = from->FindFile(source.folded, &source_id); st != kSuccess) return st;
  Store* to = nullptr;
  // Only the target's store may be made here.
  if (st = GetStore(target.directory, true, &to); st != kSuccess) return st;
  bool same = from == to && source.folded == target.folded;

  if (st = BeginWrite(to); st != kSuccess) return st == kRecordLocked ? int16_t{kFileLocked} : st;
  FileId old_id = 0;
  bool replaced = false;
  st = to->FindFile(target.folded, &old_id);
  if (st == kSuccess) {
    if (a.key_num == -1) {
      st = kFileAlreadyExists;
    } else if (same) {
      // With key number -1 an existing target still gives 59, since that branch is tested first.
      return FinishWrite(to, kSuccess);  // a file copied onto itself is already there
    } else if (st = ClaimFile(to, old_id); st == kSuccess) {
      replaced = true;
      st = to->DropFile(old_id);
    }
  } else if (st == kFileNotFound) {
    st = kSuccess;
  }
  FileId id = 0;
  if (st == kSuccess) st = from->CopyFile(source_id, to, target.folded, target.name, &id);
  st = FinishWrite(to, st);
  // As on create, the replaced file's lock is held until the write has finished.
  if (replaced) ReleaseClaim(to, old_id);
  return st;
}

}  // namespace cvengine
