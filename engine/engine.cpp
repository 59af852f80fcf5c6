/*
 * Builds the engine client: it chooses a backend from the settings, routes each numbered operation
 * to its handler and manages the end-of-call state of the stores it has opened. Call wraps
 * Dispatch and, outside a transaction, ends every store's read view after each operation. Dispatch
 * splits an operation code into a lock bias and a base operation; read operations get a lock
 * request from the bias.
 */
#include "engine.h"

#include <unistd.h>

#include <cstdio>

#include "cvengine/engine_api.h"
#include "pg_store.h"
#include "sqlite_store.h"

namespace cvengine {

namespace {

bool IsReadOp(uint16_t base) {
  switch (base) {
    case kGetEqual:
    case kGetNext:
    case kGetPrevious:
    case kGetGreater:
    case kGetGreaterOrEqual:
    case kGetLess:
    case kGetLessOrEqual:
    case kGetFirst:
    case kGetLast:
    case kGetDirect:
    case kStepNext:
    case kStepFirst:
    case kStepLast:
    case kStepPrevious:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// A backend setting the engine does not know: nothing opens.
class UnknownBackend : public Backend {
 public:
  explicit UnknownBackend(std::string name) : name_(std::move(name)) {}
  int16_t OpenStore(const std::string&, bool, std::unique_ptr<Store>*) override {
    // The error is printed on the first attempt only; every open still fails with a server error.
    if (!told_) std::fprintf(stderr, "cvengine: unknown record manager backend \"%s\"\n", name_.c_str());
    told_ = true;
    return kServerError;
  }
  int16_t DropStore(const std::string&) override { return kServerError; }

 private:
  std::string name_;
  bool told_ = false;
};

}  // namespace

std::unique_ptr<Backend> NewBackend(const EngineSettings& settings) {
  if (settings.backend == "sqlite") return NewSqliteBackend(settings);
  if (settings.backend == "postgres") return NewPgBackend(settings);
  return std::make_unique<UnknownBackend>(settings.backend);
}

// backend_ is built from settings_, which is initialised first, not from the moved-from parameter.
Engine::Engine(EngineSettings settings)
    : settings_(std::move(settings)), owner_(getpid()), backend_(NewBackend(settings_)) {}

Engine::~Engine() {
  if (txn_.active) {
    int16_t ignored = kSuccess;
    EndTransaction(false, &ignored);
  }
  // Handles are closed while their stores still exist; clearing stores_ last closes the lock
  // files.
  for (auto& h : handles_) {
    if (h->file != nullptr) CloseHandle(*h);
  }
  handles_.clear();
  open_files_.clear();
  // The counts are forgotten rather than dropped, since closing the stores below releases the
  // locks.
  locks_.Forget();
  stores_.clear();  // closing the lock files releases whatever is left
}

void Engine::AbandonAfterFork() {
  for (auto& [dir, store] : stores_) store->AbandonAfterFork();
}

Engine::Handle* Engine::FindHandle(void* pos_block) {
  HandleRef ref;
  if (!ReadPositionBlock(pos_block, &ref)) return nullptr;
  if (ref.slot >= handles_.size()) return nullptr;
  Handle* h = handles_[ref.slot].get();
  // A freed and reused slot gets a new generation, so an old position block naming that slot is
  // rejected.
  if (h->file == nullptr || h->generation != ref.generation) return nullptr;
  return h;
}

int16_t Engine::GetStore(const std::string& directory, bool create, Store** store) {
  // Stores are cached by directory text, so each directory is opened through the backend only once
  // per engine.
  auto it = stores_.find(directory);
  if (it == stores_.end()) {
    std::unique_ptr<Store> opened;
    if (int16_t st = backend_->OpenStore(directory, create, &opened); st != kSuccess) return st;
    it = stores_.emplace(directory, std::move(opened)).first;
  }
  *store = it->second.get();
  return kSuccess;
}

int16_t Engine::Call(uint16_t op, void* pos_block, void* data, uint16_t* data_len, void* key,
                     uint8_t key_len, int8_t key_num) {
  int16_t status = Dispatch(op, pos_block, data, data_len, key, key_len, key_num);
  // Outside a transaction no view of a store outlives the call; inside
  // one, reads share a view while no client commits, until it ends.
  if (!txn_.active) {
    for (auto& [directory, store] : stores_) {
      store->EndRead();
      store->KeepReads(false);
    }
  } else {
    for (auto& [directory, store] : stores_) store->KeepReads(true);
  }
  return status;
}

int16_t Engine::Dispatch(uint16_t op, void* pos_block, void* data, uint16_t* data_len, void* key,
                         uint8_t key_len, int8_t key_num) {
  Args a{pos_block, static_cast<uint8_t*>(data), data_len, static_cast<uint8_t*>(key),
         key == nullptr ? uint8_t{0} : key_len, key_num};
  // With no data buffer, any reported data length is zeroed before the operation runs.
  if (a.data == nullptr && a.data_len != nullptr) *a.data_len = 0;

  constexpr int kBegin = kBeginTransaction;
  // The begin-transaction codes are matched whole, before the bias split below could reject them.
  if (op == kBegin || op == kBegin + kConcurrent || op == kBegin + kConcurrentMultiLock)
    return Begin(op);
  // The hundreds give the bias and the remainder the base operation: 1234 gives bias 1200 and base
  // 34.
  uint16_t bias = static_cast<uint16_t>(op / 100 * 100);
  uint16_t base = static_cast<uint16_t>(op % 100);
  if (bias > kMultipleNoWait) return kInvalidOperation;
  // Only read operations accept a lock bias; any other operation with one is refused.
  if (bias != 0 && !IsReadOp(base)) return kInvalidOperation;
  if (IsReadOp(base)) {
    LockRequest lock;
    switch (bias) {
      case kSingleWait:
        lock = {LockKind::kSingle, true};
        break;
      case kSingleNoWait:
        lock = {LockKind::kSingle, false};
        break;
      case kMultipleWait:
        lock = {LockKind::kMultiple, true};
        break;
      case kMultipleNoWait:
        lock = {LockKind::kMultiple, false};
        break;
      default:
        // With no bias, a read inside a transaction that locks every read takes a multiple lock
        // without waiting.
        if (txn_.active && txn_.lock_every_read) lock = {LockKind::kMultiple, false};
        break;
    }
    return Read(base, lock, a);
  }
  switch (base) {
    case kOpen:
      return Open(a);
    case kClose:
      return Close(a);
    case kInsert:
      return Insert(a);
    case kUpdate:
      return Update(a);
    case kDelete:
      return Delete(a);
    case kCreate:
      return Create(a);
    case kStat:
      return Stat(a);
    case kEndTransaction:
      return End();
    case kAbortTransaction:
      return Abort();
    case kGetPosition:
      return GetPosition(a);
    case kUnlock:
      return Unlock(a);
    case kFileExists:
      return FileExists(a);
    case kFileCopy:
      return FileCopy(a);
    case kFileDelete:
      return FileDelete(a);
    case kFileNextName:
      return FileNextName(a);
    case kStoreBackup:
      return StoreBackup(a);
    case kStoreFind:
      return StoreFind(a);
    case kStoreDrop:
      return StoreDrop(a);
    default:
      return kInvalidOperation;
  }
}

}  // namespace cvengine
