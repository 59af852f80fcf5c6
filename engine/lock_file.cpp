#include "lock_file.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cvengine {

namespace {

constexpr size_t kMapBytes = LockFile::kMappedBytes;
constexpr size_t kNextTicketOffset = LockFile::kQueueOffset;
constexpr size_t kServingOffset = LockFile::kQueueOffset + 64;
constexpr size_t kGivenUpOffset = LockFile::kQueueOffset + 128;
static_assert(kGivenUpOffset + LockFile::kTurnSlots * sizeof(uint64_t) <= LockFile::kMappedBytes);
static_assert(LockFile::kTurnLockBase + 1 + LockFile::kTurnSlots < LockFile::kFileLockBase);

constexpr uint64_t kTurnGate = LockFile::kTurnLockBase;
uint64_t TicketByte(uint32_t ticket) { return LockFile::kTurnLockBase + 1 + ticket % LockFile::kTurnSlots; }
uint64_t GivenUpMark(uint32_t ticket) { return uint64_t{1} << 32 | ticket; }

// How often a waiting writer looks whether the ticket being served still
// has an owner, when nobody ends a turn meanwhile.
constexpr auto kOwnerCheckInterval = std::chrono::milliseconds(10);

struct flock ByteLock(short type, uint64_t offset) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = 1;
  return fl;
}

void FutexWait(uint32_t* word, uint32_t expected, std::chrono::nanoseconds timeout) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
  ts.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
  syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void FutexWakeAll(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

}  // namespace

// The process's open of one lock file, shared by every LockFile of the
// process that uses the file, and the process's lock on each byte.
struct LockFile::Shared {
  struct Count {
    uint32_t read = 0;
    uint32_t write = 0;
  };

  int fd = -1;
  uint64_t* map = nullptr;
  pid_t pid = 0;  // the process that opened it (a forked child does not own it)
  // Descriptors of the same file opened by mistake in a race with a rename;
  // closing one would release the process's locks, so they stay open.
  std::vector<int> spare_fds;
  // How many LockFiles hold each locked byte, in each mode.
  std::unordered_map<uint64_t, Count> counts;
  // How many bytes of each record region the process holds locked.
  std::unordered_map<uint64_t, size_t> region_bytes;

  ~Shared() {
    if (map != nullptr) munmap(map, kMapBytes);
    for (int spare : spare_fds) close(spare);
    if (fd >= 0) close(fd);  // releases every lock of this process on the file
  }

  static Mode ModeOf(const Count& c) { return c.write != 0 ? kWrite : c.read != 0 ? kRead : kNoLock; }

  // Sets the process's lock on one byte. errno-style *error on failure.
  bool Set(uint64_t offset, Mode mode, bool wait, int* error) { return SetRange(offset, 1, mode, error, wait); }
  bool SetRange(uint64_t offset, uint64_t length, Mode mode, int* error, bool wait = false) {
    struct flock fl = ByteLock(mode == kWrite ? F_WRLCK : mode == kRead ? F_RDLCK : F_UNLCK, offset);
    fl.l_len = static_cast<off_t>(length);
    while (fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) != 0) {
      if (errno != EINTR) {
        *error = errno;
        return false;
      }
    }
    return true;
  }

  uint32_t* Word(size_t offset) { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(map) + offset); }
  std::atomic_ref<uint32_t> NextTicket() { return std::atomic_ref<uint32_t>(*Word(kNextTicketOffset)); }
  std::atomic_ref<uint32_t> Serving() { return std::atomic_ref<uint32_t>(*Word(kServingOffset)); }
  std::atomic_ref<uint64_t> GivenUp(uint32_t ticket) {
    return std::atomic_ref<uint64_t>(
        reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(map) + kGivenUpOffset)[ticket % kTurnSlots]);
  }
  // Serves the ticket after `ticket` if `ticket` is being served.
  void Pass(uint32_t ticket) {
    if (Serving().compare_exchange_strong(ticket, ticket + 1, std::memory_order_acq_rel)) {
      FutexWakeAll(Word(kServingOffset));
    }
  }
};

namespace {

// The process's open lock files by device and inode.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::unique_ptr<LockFile> LockFile::Open(const std::string& path, std::string* error) {
  using Key = std::pair<dev_t, ino_t>;
  static std::map<Key, std::weak_ptr<Shared>> registry;
  std::lock_guard<std::mutex> guard(RegistryMutex());
  auto usable = [](const std::shared_ptr<Shared>& s) { return s && s->fd >= 0 && s->pid == getpid(); };
  for (auto it = registry.begin(); it != registry.end();) {
    it = usable(it->second.lock()) ? std::next(it) : registry.erase(it);
  }

  // The file is looked up before it is opened: opening and closing it again
  // would release every lock the process holds on it.
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    auto it = registry.find(Key(st.st_dev, st.st_ino));
    if (it != registry.end()) return std::unique_ptr<LockFile>(new LockFile(it->second.lock()));
  }

  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (fstat(fd, &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  if (auto it = registry.find(Key(st.st_dev, st.st_ino)); it != registry.end()) {
    // Renamed into place since the look-up: already open here.
    std::shared_ptr<Shared> shared = it->second.lock();
    shared->spare_fds.push_back(fd);
    return std::unique_ptr<LockFile>(new LockFile(std::move(shared)));
  }
  // Nothing of this process is locked on a file it has not opened before, so
  // closing the descriptor on a failure below releases nothing.
  if (st.st_size < static_cast<off_t>(kMapBytes) && ftruncate(fd, kMapBytes) != 0) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  void* map = mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    *error = path + ": " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  auto shared = std::make_shared<Shared>();
  shared->fd = fd;
  shared->map = static_cast<uint64_t*>(map);
  shared->pid = getpid();
  registry[Key(st.st_dev, st.st_ino)] = shared;
  return std::unique_ptr<LockFile>(new LockFile(std::move(shared)));
}

LockFile::LockFile(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), stamps_(shared_->map) {}

LockFile::~LockFile() {
  if (shared_->pid != getpid()) return;  // a forked child: nothing here is its own
  EndTurn();
  while (!held_.empty()) Unlock(held_.begin()->first);
}

bool LockFile::SetMode(uint64_t offset, Mode mode, bool wait, int* error) {
  auto mine_it = held_.find(offset);
  Mode mine = mine_it == held_.end() ? kNoLock : mine_it->second;
  if (mine == mode) return true;
  auto& counts = shared_->counts;
  Shared::Count others;
  if (auto it = counts.find(offset); it != counts.end()) others = it->second;
  if (mine == kRead) --others.read;
  if (mine == kWrite) --others.write;
  Mode before = Shared::ModeOf(others);
  if (mine > before) before = mine;
  Mode after = std::max(Shared::ModeOf(others), mode);
  // Letting go never fails while the file is open (and nothing is held once it is closed).
  if (after != before && !shared_->Set(offset, after, wait, error) && after > before) return false;
  NoteProcessMode(offset, before, after);

  Shared::Count now = others;
  if (mode == kRead) ++now.read;
  if (mode == kWrite) ++now.write;
  if (Shared::ModeOf(now) == kNoLock) {
    counts.erase(offset);
  } else {
    counts[offset] = now;
  }
  if (mode == kNoLock) {
    held_.erase(offset);
  } else {
    held_[offset] = mode;
  }
  return true;
}

bool LockFile::IsRecordByte(uint64_t offset) { return offset >= kRecordLockBase && offset < kValueLockBase; }

void LockFile::NoteProcessMode(uint64_t offset, Mode before, Mode after) {
  if ((before == kNoLock) == (after == kNoLock) || !IsRecordByte(offset)) return;
  auto& regions = shared_->region_bytes;
  const uint64_t region = RecordRegion(offset);
  if (after != kNoLock) {
    ++regions[region];
  } else if (auto it = regions.find(region); it != regions.end() && --it->second == 0) {
    regions.erase(it);
  }
}

void LockFile::UnlockRecords(const std::vector<uint64_t>& offsets) {
  // Each byte's bookkeeping as Unlock keeps it; the bytes the process lets
  // go of are collected and unlocked afterwards.
  std::vector<uint64_t> freed;
  auto& counts = shared_->counts;
  for (uint64_t offset : offsets) {
    auto mine_it = held_.find(offset);
    if (mine_it == held_.end()) continue;
    const Mode mine = mine_it->second;
    held_.erase(mine_it);
    auto it = counts.find(offset);
    if (it == counts.end()) continue;
    Shared::Count& c = it->second;
    if (mine == kRead && c.read > 0) --c.read;
    if (mine == kWrite && c.write > 0) --c.write;
    const Mode now = Shared::ModeOf(c);
    if (now == kNoLock) {
      counts.erase(it);
      freed.push_back(offset);
      NoteProcessMode(offset, mine, kNoLock);
    } else if (now == kRead && mine == kWrite) {
      int error = 0;
      shared_->Set(offset, kRead, false, &error);  // a lowering never fails
    }
  }
  if (freed.empty()) return;
  std::sort(freed.begin(), freed.end());
  int error = 0;
  for (size_t i = 0; i < freed.size();) {
    const uint64_t region = RecordRegion(freed[i]);
    size_t j = i;
    while (j < freed.size() && RecordRegion(freed[j]) == region) ++j;
    if (j - i > 1 && shared_->region_bytes.count(region) == 0) {
      // Nothing else of the region is held: one call lets go of it all.
      shared_->SetRange(region << 32, uint64_t{1} << 32, kNoLock, &error);
      i = j;
      continue;
    }
    // Runs of neighbouring bytes go together.
    while (i < j) {
      size_t k = i + 1;
      while (k < j && freed[k] == freed[k - 1] + 1) ++k;
      shared_->SetRange(freed[i], freed[k - 1] - freed[i] + 1, kNoLock, &error);
      i = k;
    }
  }
}

bool LockFile::TryLock(uint64_t offset, bool exclusive) {
  int error = 0;
  return SetMode(offset, exclusive ? kWrite : kRead, false, &error);
}

LockFile::Wait LockFile::WaitLock(uint64_t offset) {
  int error = 0;
  if (SetMode(offset, kWrite, true, &error)) return Wait::kTaken;
  return error == EDEADLK ? Wait::kDeadlock : Wait::kFailed;
}

void LockFile::Unlock(uint64_t offset) {
  int error = 0;
  SetMode(offset, kNoLock, false, &error);
}

LockFile::Holder LockFile::OtherHolder(uint64_t offset, bool exclusive) {
  struct flock fl = ByteLock(exclusive ? F_WRLCK : F_RDLCK, offset);
  int rc;
  while ((rc = fcntl(shared_->fd, F_GETLK, &fl)) != 0 && errno == EINTR) {
  }
  if (rc != 0 || fl.l_type == F_UNLCK) return Holder::kNone;
  return fl.l_type == F_WRLCK ? Holder::kExclusive : Holder::kShared;
}

void LockFile::RaiseNumber(int64_t file_id, uint64_t floor) {
  std::atomic_ref<uint64_t> counter(Counter(file_id));
  uint64_t now = counter.load(std::memory_order_acquire);
  while (now < floor && !counter.compare_exchange_weak(now, floor, std::memory_order_acq_rel)) {
  }
}

uint64_t LockFile::TakeNumber(int64_t file_id, uint64_t floor) {
  RaiseNumber(file_id, floor);
  return std::atomic_ref<uint64_t>(Counter(file_id)).fetch_add(1, std::memory_order_acq_rel);
}

namespace {

// Takes the queue's gate, trying until `deadline`. Its holders never wait
// for anything while they hold it, so it is free again at once.
template <typename TryGate>
bool TakeGate(TryGate try_gate, std::chrono::steady_clock::time_point deadline) {
  while (!try_gate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

}  // namespace

bool LockFile::TicketOwnerGone(uint32_t ticket) {
  uint64_t byte = TicketByte(ticket);
  if (shared_->counts.count(byte) != 0) return false;  // another store of this process has it
  if (OtherHolder(byte, true) != Holder::kNone) return false;
  // The byte is free. Its owner took the ticket and the byte while holding
  // the gate; with the gate taken, it has either locked the byte or let it
  // go for good (ended its turn, gave up, or died).
  auto deadline = std::chrono::steady_clock::now() + kOwnerCheckInterval;
  if (!TakeGate([this] { return TryLock(kTurnGate, true); }, deadline)) return false;
  bool gone = OtherHolder(byte, true) == Holder::kNone;
  Unlock(kTurnGate);
  return gone;
}

bool LockFile::TakeTurn(std::chrono::milliseconds limit) {
  if (in_turn_) return true;
  Shared& s = *shared_;
  if (s.fd < 0 || s.pid != getpid()) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;

  if (!TakeGate([this] { return TryLock(kTurnGate, true); }, deadline)) return false;
  uint32_t ticket = s.NextTicket().fetch_add(1, std::memory_order_acq_rel);
  // Shows the writers behind that this ticket's owner is alive. (Should a
  // ticket 4096 places back still hold the byte, that owner stands in.)
  TryLock(TicketByte(ticket), true);
  Unlock(kTurnGate);

  for (;;) {
    uint32_t serving = s.Serving().load(std::memory_order_acquire);
    if (static_cast<int32_t>(serving - ticket) >= 0) {
      in_turn_ = true;
      ticket_ = ticket;
      return true;
    }
    // A writer ahead: skip its ticket if it gave up or died.
    if (s.GivenUp(serving).load(std::memory_order_acquire) == GivenUpMark(serving) || TicketOwnerGone(serving)) {
      s.Pass(serving);
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    FutexWait(s.Word(kServingOffset), serving,
              std::min<std::chrono::nanoseconds>(deadline - now, kOwnerCheckInterval));
  }
  // Given up: the writers behind skip this ticket.
  s.GivenUp(ticket).store(GivenUpMark(ticket), std::memory_order_release);
  Unlock(TicketByte(ticket));
  s.Pass(ticket);  // in case its turn came meanwhile
  return false;
}

void LockFile::EndTurn() {
  if (!in_turn_) return;
  in_turn_ = false;
  if (shared_->fd < 0 || shared_->pid != getpid()) return;
  shared_->Pass(ticket_);
  Unlock(TicketByte(ticket_));
}

void LockFile::AbandonAfterFork() {
  // Closing this process's copy of the descriptor releases only this
  // process's locks, and a child holds none: the parent's stay.
  Shared& s = *shared_;
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  for (int spare : s.spare_fds) close(spare);
  s.spare_fds.clear();
  held_.clear();
  in_turn_ = false;
}

}  // namespace cvengine
