// The keyed record file layer: engine binding, open-file table, opens,
// reads, writes, bookmarks and the lock retries.
#include "btr_files.h"

#include "platform/settings_store.h"
#include "records/install_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "engine_client.h"
#include "platform/message_service.h"
#include "records/abort.h"
#include "records/file_codes.h"
#include "records/layout_catalogue.h"
#include "records/record_access.h"
#include "records/record_files.h"

namespace cv {

namespace btr {

namespace {

using Clock = std::chrono::steady_clock;

// Kept after StopRecordEngine, so a later load only calls Init again.
cvengine::EngineLibrary* g_engine = nullptr;
// True from a successful Init until StopRecordEngine; CheckFile refuses every file call while it
// is false.
bool g_loaded = false;
// Keeps the atexit hook from being registered again on each reload.
bool g_exit_hook_installed = false;

// Size of the statistics buffer: the file specification and up to 255 key
// segment specifications.
constexpr uint16_t kStatBufferSize = 16 * 256;

}  // namespace

// Passes a one-byte dummy when no buffer is given, so the engine always gets a pointer, and keeps
// the status for LastStatus.
int16_t TBtrHandle::Call(uint16_t op, void* data, uint16_t* data_len) {
  char none[1] = {0};
  if (!data) data = none;
  last_status = EngineCall(op, position_block.data(), data, data_len,
                           key_buffer.data(), kKeyLength, key_number);
  return last_status;
}

// Zero-fills first so a short key keeps no bytes of an earlier one, then copies at most the
// buffer's size; callers check lengths against kKeyLength before calling.
void TBtrHandle::SetKey(const std::string& key) {
  key_buffer.fill('\0');
  std::memcpy(key_buffer.data(), key.data(),
              std::min(key.size(), key_buffer.size()));
}

std::array<TBtrFile, 256>& FileTable() {
  // Never destroyed: the exit hook still closes files through it.
  static auto* table = new std::array<TBtrFile, 256>();
  return *table;
}

bool EngineLoaded() { return g_loaded; }

int16_t EngineCall(uint16_t op, void* pos_block, void* data,
                   uint16_t* data_len, void* key, uint8_t key_len,
                   int8_t key_num) {
  // Every call fails with kEngineNotLoaded until a library has been loaded.
  if (!g_engine) return cvengine::kEngineNotLoaded;
  return g_engine->Call(op, pos_block, data, data_len, key, key_len, key_num);
}

void Fail(const std::string& text, int status) { throw Abort(text, status); }

// Status 4 gives kStatusLead, then `4.`, a carriage return and StatusText(4).
std::string StatusPart(int status) {
  return kStatusLead + std::to_string(status) + ".\r" + StatusText(status);
}

TBtrFile& CheckFile(int file) {
  if (!g_loaded) Fail(kNotLoaded);
  // A slot counts as in use only while it holds a handle; OpenRecordFile fills it last and closing
  // resets it.
  if (file < 0 || file >= kMaxRecordFiles || !FileTable()[file].handle) {
    Fail("Filenumber is not valid!");
  }
  return FileTable()[file];
}

int& TransactionFileRef() {
  // -1 means no transaction file; StopRecordEngine sets it back to that.
  static int transaction_file = -1;
  return transaction_file;
}

void RetryPause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

namespace {

// The buffer check: an empty buffer is refused; a shorter one than the
// engine will fill is grown, so the engine never writes past its end.
void CheckBuffer(TDynCharArr& buffer, size_t needed) {
  if (buffer.empty()) Fail("Databuffer is invalid!");
  if (buffer.size() < needed) buffer.resize(needed, '\0');
}

Clock::time_point Deadline() {
  // A negative LockRetryMs counts as 0, and then a locked call is past its deadline almost at once
  // and goes straight to AskRecordLockRetry.
  return Clock::now() +
         std::chrono::milliseconds(std::max(0, RecordSettings().LockRetryMs));
}

// Reads the file statistics into `stat`; returns the status.
int16_t ReadStat(TBtrHandle& handle, std::string& stat) {
  // The buffer is zeroed and offered whole; the callers read fixed offsets from it.
  stat.assign(kStatBufferSize, '\0');
  uint16_t len = kStatBufferSize;
  return handle.Call(cvengine::kStat, stat.data(), &len);
}

int32_t Int32At(const std::string& bytes, size_t offset) {
  // Low byte first: bytes 01 00 00 00 read as 1, and FF FF FF FF read as -1.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) {
    v = (v << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
  }
  return static_cast<int32_t>(v);
}

// Writes the value into the first four bytes, low byte first; callers make the buffer at least
// four bytes long beforehand.
void PutInt32(TDynCharArr& bytes, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) {
    bytes[i] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

// Asks whether to retry a record lock. Returns true to retry; false when
// the user declined (raising when AbortOnLockRefusal is set).
bool AskRecordLockRetry() {
  // With prompting off this always retries, so a locked read or write keeps trying until the lock
  // is gone.
  if (!RecordSettings().PromptOnLock) return true;
  if (platform::AskYesNo("A record lock was encountered.  Retry?")) return true;
  if (RecordSettings().AbortOnLockRefusal) {
    Fail("A record lock was encountered.");
  }
  return false;
}

// Plain read with operation `op`.
void PlainRead(int file, TDynCharArr& buffer, bool& at_end, uint16_t op,
               bool& locked) {
  TBtrFile& entry = CheckFile(file);
  TBtrHandle& handle = *entry.handle;
  // len starts at the record length, which CheckBuffer has just made fit in the buffer.
  CheckBuffer(buffer, handle.record_length);
  at_end = false;
  locked = false;
  uint16_t len = handle.record_length;
  int16_t status = handle.Call(op, buffer.data(), &len);
  // Only end of file and record or file locks are reported through the flags; every other status
  // raises an Abort carrying it.
  if (status == cvengine::kSuccess) return;
  if (status == cvengine::kEndOfFile) {
    at_end = true;
  } else if (status == cvengine::kRecordLocked ||
             status == cvengine::kFileLocked) {
    locked = true;
  } else {
    Fail("A record could not be read from the file.\r\r" + StatusPart(status), status);
  }
}

// Keyed read with key text `key` and operation `op` → found.
bool KeyedRead(int file, const std::string& key, TDynCharArr& buffer,
               bool& at_end, uint16_t op, bool& locked) {
  TBtrFile& entry = CheckFile(file);
  TBtrHandle& handle = *entry.handle;
  CheckBuffer(buffer, handle.record_length);
  at_end = false;
  locked = false;
  int16_t status;
  // A closed handle, or a key longer than kKeyLength, becomes an engine status, so it raises below
  // like any other failure.
  if (!handle.open) {
    status = cvengine::kFileNotOpen;
  } else if (key.size() > kKeyLength) {
    // The key buffer cannot take it; searching for a cut key would find the
    // wrong records.
    status = cvengine::kKeyBufferTooShort;
  } else {
    handle.SetKey(key);
    uint16_t len = handle.record_length;
    status = handle.Call(op, buffer.data(), &len);
  }
  if (status == cvengine::kSuccess) return true;
  if (status == cvengine::kRecordLocked || status == cvengine::kFileLocked) {
    locked = true;
  } else if (status == cvengine::kKeyNotFound) {
    // not found
  } else if (status == cvengine::kEndOfFile) {
    at_end = true;
  } else {
    Fail("A record could not be located in the file.\r\r" + StatusPart(status), status);
  }
  // A missing key returns false with both flags clear, so callers can tell it apart from end of
  // file and from a lock.
  return false;
}

// Retries a locked read until the lock goes away, asking the user after
// each retry window. `keyed` repeats the keyed read with `key`, otherwise
// the plain read.
bool RetryLockedRead(int file, TDynCharArr& buffer, bool keyed,
                     const std::string& key, uint16_t op, bool& at_end) {
  // found starts true because plain reads have no found result; for keyed reads the last try sets
  // it.
  bool found = true;
  bool locked = true;
  Clock::time_point deadline = Deadline();
  while (locked) {
    if (keyed) {
      found = KeyedRead(file, key, buffer, at_end, op, locked);
    } else {
      PlainRead(file, buffer, at_end, op, locked);
    }
    if (!locked) break;
    // Pauses briefly until the deadline, then asks the user; a yes starts a new window.
    if (Clock::now() <= deadline) {
      RetryPause();
      continue;
    }
    // On a decline, the found and at_end of the last try are returned as they are.
    if (!AskRecordLockRetry()) break;
    deadline = Deadline();
  }
  return found;
}

uint16_t LockedOp(int lock_mod, int lock, uint16_t op) {
  // The low byte of lock, modulo lock_mod, picks a multiple of 200 to add to op: lock 0 leaves op
  // unchanged, and lock 130 with lock_mod 128 gives op + 400. Reads use 128; ReadEqualLocked uses
  // 256, which keeps every low byte.
  int mode = static_cast<uint8_t>(lock) % lock_mod;
  return static_cast<uint16_t>(mode * 200 + op);
}

// Repeats a write (update or delete) that met a lock. Returns true when it
// went through, false when the user declined without AbortOnLockRefusal.
bool RetryLockedWrite(TBtrHandle& handle, uint16_t op, const std::string& data,
                      const std::string& failure) {
  Clock::time_point deadline = Deadline();
  for (;;) {
    // Each try sends a fresh copy of data, so a call that changes its buffer cannot alter what the
    // next try sends; an empty copy goes as null, and Call substitutes its dummy.
    std::string copy = data;
    uint16_t len = static_cast<uint16_t>(copy.size());
    int16_t status = handle.Call(op, copy.empty() ? nullptr : copy.data(), &len);
    if (status == cvengine::kSuccess) return true;
    // Any status other than a lock raises at once; only locks are retried.
    if (status != cvengine::kRecordLocked && status != cvengine::kFileLocked) {
      Fail(failure + "\r" + StatusPart(status), status);
    }
    if (Clock::now() <= deadline) {
      RetryPause();
      continue;
    }
    if (!AskRecordLockRetry()) return false;
    deadline = Deadline();
  }
}

// One try of a write, then the retry when it met a lock.
bool LockRetryingWrite(int file, uint16_t op, const std::string& data,
                       const std::string& failure) {
  // The first try happens here, so the retry window starts only once a lock has been met.
  TBtrHandle& handle = *CheckFile(file).handle;
  std::string copy = data;
  uint16_t len = static_cast<uint16_t>(copy.size());
  int16_t status = handle.Call(op, copy.empty() ? nullptr : copy.data(), &len);
  if (status == cvengine::kSuccess) return true;
  if (status == cvengine::kRecordLocked || status == cvengine::kFileLocked) {
    return RetryLockedWrite(handle, op, data, failure);
  }
  Fail(failure + "\r" + StatusPart(status), status);
}

void Insert(int file, const std::string& data) {
  TBtrHandle& handle = *CheckFile(file).handle;
  const std::string failure = "This record could not be written.";
  // The engine takes the length as 16 bits, so longer data is refused before the call rather than
  // cut.
  if (data.size() > UINT16_MAX) {
    Fail(failure + "\r" + StatusPart(cvengine::kRecordLengthError), cvengine::kRecordLengthError);
  }
  std::string copy = data;
  uint16_t len = static_cast<uint16_t>(copy.size());
  // Inserts have no lock retry: any failing status raises.
  int16_t status = handle.Call(cvengine::kInsert, copy.data(), &len);
  if (status != cvengine::kSuccess) Fail(failure + "\r" + StatusPart(status), status);
}

// The structure an open of a file with catalogue number `code` gives the
// entry, or null when the code's mode covers nothing.
TCVFileStructure* StructureForCode(int code) {
  // The catalogue setting is read at each open; OpenRecordFile records it, so a change of setting
  // gets a new structure.
  if (RecordSettings().UseLayoutCatalogue) return BuildCatalogueStructure(code);
  return BareStructureForCode(code);
}

[[noreturn]] void OpenFailure(const std::string& name, int status) {
  Fail("The file " + name + " could not be opened.\r\r" + StatusPart(status) +
       ".", status);
}

void DefaultApplicationEnd() {
  // Stopping closes the open files first; the atexit hook then finds the engine stopped and
  // returns.
  StopRecordEngine();
  std::exit(1);
}

std::function<void()>& ApplicationEnd() {
  // Can be replaced through SetApplicationEnd; OpenStandardFile calls it when an open fails and
  // RaiseOnOpenFailure is off.
  static std::function<void()> end = DefaultApplicationEnd;
  return end;
}

// The structures' reads go through the layer, without a lock.
class LayerFileAccess : public RecordFileAccess {
 public:
  void ReadFirst(int file, TDynCharArr& buffer, bool& at_end) override {
    cv::ReadFirst(file, buffer, at_end, kNoLock);
  }
  void ReadNext(int file, TDynCharArr& buffer, bool& at_end) override {
    cv::ReadNext(file, buffer, at_end, kNoLock);
  }
  bool ReadByKey(int file, const std::string& key, TDynCharArr& buffer,
                 bool& at_end, int kind) override {
    return cv::ReadByKey(file, key, buffer, at_end, kind);
  }
  int32_t SetBookmark(int file, TDynCharArr& buffer) override {
    return cv::SetBookmark(file, buffer);
  }
  void GotoBookmark(int file, TDynCharArr& buffer) override {
    cv::GotoBookmark(file, buffer);
  }
};

// The single instance given to SetRecordFileAccess when the engine loads.
LayerFileAccess g_file_access;

}  // namespace
}  // namespace btr

using namespace btr;

RecordFileSettings& RecordSettings() {
  // One instance for the whole process, read by the retry and open decisions in this file.
  static RecordFileSettings settings;
  return settings;
}

// ---------------------------------------------------------------------------
// Engine.

// The record manager's own settings (lock limit, busy wait, backend) live in
// the installation settings under a key of their own; the engine takes them
// as its initialisation text. Missing values leave the engine's defaults.
std::string EngineInitText() {
  platform::SettingsStore& store = platform::Settings();
  // An unusable store or a missing key gives empty text, leaving every engine default in place.
  if (!store.Usable() || !store.OpenKey(kRecordManagerKey)) return "";
  std::string text;
  // Each non-empty value adds `Name=value;`: with LockLimit 10 and BusyWaitMs 50 set and the
  // others missing, the text is `LockLimit=10;BusyWaitMs=50;`.
  for (const char* name : {"LockLimit", "BusyWaitMs", "Backend", "PgConnection"}) {
    std::string value;
    if (store.ReadValue(kRecordManagerKey, name, &value) && !value.empty()) {
      text += std::string(name) + "=" + value + ";";
    }
  }
  return text;
}

bool LoadRecordEngine(std::string& message, int capacity) {
  // A second call after success does nothing. After a failed Init the library stays loaded, and
  // only Init is repeated on the next call.
  if (g_loaded) return true;
  int16_t status = cvengine::kEngineNotLoaded;
  if (!g_engine) g_engine = cvengine::EngineLibrary::Load();
  if (g_engine) status = g_engine->Init(EngineInitText().c_str());
  // An engine that is already initialised counts as loaded.
  if (status == cvengine::kSuccess || status == cvengine::kAlreadyInitialised) {
    g_loaded = true;
    SetRecordFileAccess(&g_file_access);
    if (!g_exit_hook_installed) {
      g_exit_hook_installed = true;
      std::atexit([] { StopRecordEngine(); });
    }
    return true;
  }
  // The message is cut to 255 characters, then to capacity when capacity is not negative.
  message = StatusText(status).substr(0, 255);
  if (capacity >= 0 && message.size() > static_cast<size_t>(capacity)) {
    message.resize(static_cast<size_t>(capacity));
  }
  return false;
}

bool IsRecordEngineLoaded() { return g_loaded; }

void StopRecordEngine() {
  if (!g_loaded) return;
  // Each open file is closed with its status ignored; every slot loses its handle and name but
  // keeps its structure, so a reopen can reuse it.
  for (TBtrFile& entry : FileTable()) {
    if (entry.handle && entry.handle->open) {
      uint16_t len = 0;
      entry.handle->Call(cvengine::kClose, nullptr, &len);
    }
    entry.handle.reset();
    entry.name.clear();
  }
  TransactionFileRef() = -1;
  // g_engine is set whenever g_loaded is true, because loading succeeds only after Init.
  g_engine->Stop();
  g_loaded = false;
}

// ---------------------------------------------------------------------------
// Open files.

void OpenRecordFile(int file, const std::string& name, int mode) {
  if (!g_loaded) {
    std::string message;
    // An open that cannot reach the engine fails rather than returning as if
    // it had opened the file.
    if (!LoadRecordEngine(message)) OpenFailure(name, cvengine::kEngineNotLoaded);
  }
  if (file < 0 || file >= kMaxRecordFiles) Fail("Filenumber is not valid!");
  // The retry window runs from the start of the call.
  Clock::time_point deadline = Deadline();
  TBtrFile& entry = FileTable()[file];
  if (entry.handle) {
    Fail("File already opened as number " + std::to_string(file) + ":\r" +
         entry.name);
  }

  std::string path = name;
  std::string code;
  bool has_code = false;
  // A name such as `data\cust.dat;abc` is split at its first semicolon into the path
  // `data\cust.dat` and the file code `abc`.
  if (size_t semi = name.find(';'); semi != std::string::npos) {
    path = name.substr(0, semi);
    code = name.substr(semi + 1);
    has_code = true;
  }
  // The path travels in the key buffer, so a path longer than kKeyLength cannot be opened.
  if (path.size() > kKeyLength) OpenFailure(name, cvengine::kInvalidFileName);

  auto handle = std::make_unique<TBtrHandle>();
  handle->SetKey(path);
  // The open mode goes in the key number for the open call only and is reset to 0 once the file is
  // open.
  handle->key_number = static_cast<int8_t>(mode);
  for (;;) {
    char owner[1] = {0};
    uint16_t len = 0;
    int16_t status = handle->Call(cvengine::kOpen, owner, &len);
    if (status == cvengine::kSuccess) break;
    // A file lock or an incompatible mode is retried like a record lock; a decline, or any other
    // status, raises through OpenFailure.
    if (status == cvengine::kFileLocked ||
        status == cvengine::kIncompatibleMode) {
      if (Clock::now() <= deadline) {
        RetryPause();
        continue;
      }
      if (platform::AskYesNo("File:  " + name +
                             "\r\rA file lock was encountered.  Retry?")) {
        deadline = Deadline();
        continue;
      }
    }
    OpenFailure(name, status);
  }
  handle->key_number = 0;
  std::string stat;
  int16_t status = ReadStat(*handle, stat);
  if (status != cvengine::kSuccess) {
    // The engine's file is closed before raising, so it does not stay open without a table entry.
    uint16_t len = 0;
    handle->Call(cvengine::kClose, nullptr, &len);
    OpenFailure(name, status);
  }
  // The record length is the first two statistics bytes, low byte first, and the key count is byte
  // 4.
  handle->record_length = static_cast<uint16_t>(
      static_cast<uint8_t>(stat[0]) | (static_cast<uint8_t>(stat[1]) << 8));
  handle->key_count = static_cast<uint8_t>(stat[4]);
  handle->last_status = cvengine::kSuccess;
  handle->open = true;

  if (!has_code) {
    entry.structure = nullptr;
    entry.structure_code = -1;
  } else if (int k = FindFileCode(code); k >= 0) {
    const bool catalogue = RecordSettings().UseLayoutCatalogue;
    TCVFileStructure* structure = nullptr;
    // The existing structure is reused only for the same code and the same catalogue setting, and
    // it is cleared so that it reads as empty.
    if (entry.structure && entry.structure_code == k && entry.structure_catalogue == catalogue) {
      // As a new structure: nothing read yet.
      structure = entry.structure;
      const size_t length = structure->Buffer().size();
      structure->Buffer().assign(length, '\0');
      structure->UnpackFields();
    } else {
      structure = StructureForCode(k);
      // A code whose mode gives no structure still gets a usable record: a
      // bare buffer of the file's own record length.
      if (!structure) structure = MakeBareStructure(handle->record_length);
    }
    entry.structure_code = k;
    entry.structure_catalogue = catalogue;
    // Registered under its code and tied to this file number before the entry takes it.
    SetCodeStructure(k, structure);
    structure->SetFileNumber(static_cast<uint8_t>(file));
    structure->SetShowInControls(false);
    entry.structure = structure;
  }
  // The slot gets its handle last, so a raise anywhere above leaves it free.
  entry.handle = std::move(handle);
  entry.name = path;
  // 0 means no bookmark, and GotoBookmark refuses it.
  entry.bookmark = 0;
}

void CloseRecordFile(int file) {
  // Bad numbers and files that are not open are ignored; a failed close raises and leaves the
  // entry in the table.
  if (file < 0 || file >= kMaxRecordFiles) return;
  TBtrFile& entry = FileTable()[file];
  if (!entry.handle || !entry.handle->open) return;
  uint16_t len = 0;
  int16_t status = entry.handle->Call(cvengine::kClose, nullptr, &len);
  if (status != cvengine::kSuccess) {
    Fail("The file " + entry.name + " could not be closed.\r\r" +
         StatusPart(status), status);
  }
  entry.handle.reset();
  entry.name.clear();
}

bool IsFileOpen(int file) {
  if (file < 0 || file >= kMaxRecordFiles) return false;
  const TBtrFile& entry = FileTable()[file];
  return entry.handle && entry.handle->open;
}

std::string RecordFileName(int file) {
  if (file < 0 || file >= kMaxRecordFiles) return std::string();
  return FileTable()[file].name;
}

TCVFileStructure* FileStructure(int file) {
  if (file < 0 || file >= kMaxRecordFiles) return nullptr;
  return FileTable()[file].structure;
}

int LastStatus(int file) {
  if (file < 0 || file >= kMaxRecordFiles || !FileTable()[file].handle) return 0;
  return FileTable()[file].handle->last_status;
}

void SetApplicationEnd(std::function<void()> end) {
  // An empty function restores the default end.
  ApplicationEnd() = end ? std::move(end) : std::function<void()>(DefaultApplicationEnd);
}

void OpenStandardFile(int n) {
  const StandardFile* standard = FindStandardFile(n);
  // Unknown numbers and files that are already open are left alone, so a repeated call changes
  // nothing.
  if (!standard || IsFileOpen(n)) return;
  try {
    OpenRecordFile(n, RecordSettings().DataDirectory + "\\" + standard->name +
                          (standard->suffix ? standard->suffix : ""),
                   kOpenNormal);
    try {
      SetKeyNumber(n, standard->key_number);
    } catch (const Abort&) {
      // Not left open with the wrong key, where the next call would take it
      // for a good open.
      try {
        CloseRecordFile(n);
      } catch (const Abort&) {
      }
      throw;
    }
    if (standard->auto_unpack) {
      if (TCVFileStructure* structure = CodeStructure(standard->code)) {
        structure->SetAutoUnpack(true);
      }
    }
  } catch (const std::exception&) {
    // Shown for any failure. Unless RaiseOnOpenFailure is set, the application end runs, and if it
    // returns, the error is raised again.
    platform::ShowError(std::string("Unable to open ") + standard->name +
                        ".\r\rYou will not be able to perform this operation "
                        "at this time.\r\rPlease contact Halvard, Inc. for "
                        "assistance.");
    if (!RecordSettings().RaiseOnOpenFailure) ApplicationEnd()();
    throw;
  }
}

// ---------------------------------------------------------------------------
// Reads.

void ReadFirst(int file, TDynCharArr& buffer, bool& at_end, int lock) {
  // A lock met on the first try is waited out by RetryLockedRead, which repeats the same
  // operation.
  uint16_t op = LockedOp(128, lock, cvengine::kGetFirst);
  bool locked = false;
  PlainRead(file, buffer, at_end, op, locked);
  if (locked) RetryLockedRead(file, buffer, false, std::string(), op, at_end);
}

void ReadNext(int file, TDynCharArr& buffer, bool& at_end, int lock) {
  uint16_t op = LockedOp(128, lock, cvengine::kGetNext);
  bool locked = false;
  PlainRead(file, buffer, at_end, op, locked);
  if (locked) RetryLockedRead(file, buffer, false, std::string(), op, at_end);
}

void StepFirst(int file, TDynCharArr& buffer, bool& at_end) {
  bool locked = false;
  // Step reads never retry, and a lock is not reported to the caller: at_end stays false.
  PlainRead(file, buffer, at_end, cvengine::kStepFirst, locked);
}

void StepNext(int file, TDynCharArr& buffer, bool& at_end) {
  bool locked = false;
  PlainRead(file, buffer, at_end, cvengine::kStepNext, locked);
}

// The keyed read operation of each SearchKind.
constexpr uint16_t kKeyedReadOps[] = {
    cvengine::kGetEqual, cvengine::kGetGreater, cvengine::kGetLess,
    cvengine::kGetGreaterOrEqual, cvengine::kGetLessOrEqual};

bool ReadByKey(int file, const std::string& key, TDynCharArr& buffer,
               bool& at_end, int kind) {
  // A kind outside 0 to 4 returns false without reading and without touching at_end.
  if (kind < 0 || kind > 4) return false;
  bool locked = false;
  // No waiting: a locked record returns false, as a missing one does.
  return KeyedRead(file, key, buffer, at_end, kKeyedReadOps[kind], locked);
}

bool ReadByKeyWaiting(int file, const std::string& key, TDynCharArr& buffer,
                      bool& at_end, int kind) {
  if (kind < 0 || kind > 4) return false;
  const uint16_t op = kKeyedReadOps[kind];
  bool locked = false;
  bool found = KeyedRead(file, key, buffer, at_end, op, locked);
  if (!found && locked) found = RetryLockedRead(file, buffer, true, key, op, at_end);
  return found;
}

bool ReadEqualOrLocked(int file, const std::string& key, TDynCharArr& buffer, bool& locked) {
  bool at_end = false;
  // Reports a lock through locked instead of waiting, for callers that decide for themselves.
  return KeyedRead(file, key, buffer, at_end, cvengine::kGetEqual, locked);
}

bool ReadEqualLocked(int file, const std::string& key, TDynCharArr& buffer,
                     int lock) {
  // With lock_mod 256, the whole low byte of lock counts.
  uint16_t op = LockedOp(256, lock, cvengine::kGetEqual);
  bool at_end = false;
  bool locked = false;
  bool found = KeyedRead(file, key, buffer, at_end, op, locked);
  if (!found && locked) {
    found = RetryLockedRead(file, buffer, true, key, op, at_end);
  }
  return found;
}

void ReadByPosition(int file, TDynCharArr& buffer, int32_t position) {
  TBtrHandle& handle = *CheckFile(file).handle;
  // At least four bytes, since the position goes into the start of the buffer, where the read
  // record then lands.
  CheckBuffer(buffer, std::max<size_t>(handle.record_length, 4));
  PutInt32(buffer, position);
  uint16_t len = handle.record_length;
  int16_t status = handle.Call(cvengine::kGetDirect, buffer.data(), &len);
  if (status != cvengine::kSuccess) {
    Fail("Physical location invalid.\r" + StatusPart(status), status);
  }
}

namespace {

// Position of the current record through operation 22, keeping buffer
// bytes 1-4.
int32_t CurrentPosition(TBtrHandle& handle, TDynCharArr& buffer) {
  CheckBuffer(buffer, 4);
  // The engine writes the position over the first four bytes; they are restored before the status
  // check, so the start of the buffer survives a failure too.
  std::string saved = buffer.substr(0, 4);
  uint16_t len = 4;
  int16_t status = handle.Call(cvengine::kGetPosition, buffer.data(), &len);
  int32_t position = Int32At(buffer, 0);
  buffer.replace(0, 4, saved);
  if (status != cvengine::kSuccess) {
    Fail("A bookmark could not be established.\r" + StatusPart(status), status);
  }
  return position;
}

}  // namespace

int32_t GetPosition(int file, TDynCharArr& buffer) {
  TBtrHandle& handle = *CheckFile(file).handle;
  if (buffer.empty()) Fail("Databuffer is invalid!");
  // A closed handle gives position 0 without calling the engine.
  if (!handle.open) return 0;
  return CurrentPosition(handle, buffer);
}

int32_t SetBookmark(int file, TDynCharArr& buffer) {
  TBtrFile& entry = CheckFile(file);
  if (buffer.empty()) Fail("Databuffer is invalid!");
  if (!entry.handle->open) return 0;
  // Kept in the entry for GotoBookmark.
  entry.bookmark = CurrentPosition(*entry.handle, buffer);
  return entry.bookmark;
}

void GotoBookmark(int file, TDynCharArr& buffer) {
  TBtrFile& entry = CheckFile(file);
  TBtrHandle& handle = *entry.handle;
  CheckBuffer(buffer, std::max<size_t>(handle.record_length, 4));
  // 0 is the value set at open and means no bookmark.
  if (entry.bookmark == 0) Fail("No bookmark was set for this file.");
  PutInt32(buffer, entry.bookmark);
  uint16_t len = handle.record_length;
  int16_t status = handle.Call(cvengine::kGetDirect, buffer.data(), &len);
  if (status != cvengine::kSuccess) {
    Fail("Unable to return to bookmark.\r" + StatusPart(status), status);
  }
}

int32_t GetRecordCount(int file) {
  TBtrHandle& handle = *CheckFile(file).handle;
  if (!handle.open) return 0;
  std::string stat;
  int16_t status = ReadStat(handle, stat);
  if (status != cvengine::kSuccess) {
    Fail("The file statistics could not be read.\r" + StatusPart(status), status);
  }
  // The record count is the four bytes from offset 5, low byte first.
  return Int32At(stat, 5);
}

int GetRecordLength(int file) { return CheckFile(file).handle->record_length; }

int GetKeyNumber(int file) { return CheckFile(file).handle->key_number; }

void SetKeyNumber(int file, int key) {
  TBtrHandle& handle = *CheckFile(file).handle;
  const std::string failure =
      "Unable to set an index for file #" + std::to_string(file) + ".\r\r";
  // Reads the key count from the statistics only when it is not yet known; OpenRecordFile normally
  // sets it.
  if (handle.key_count < 0) {
    std::string stat;
    int16_t status = ReadStat(handle, stat);
    if (status != cvengine::kSuccess) Fail(failure + StatusPart(status), status);
    handle.key_count = static_cast<uint8_t>(stat[4]);
  }
  const int keys = handle.key_count;
  int8_t wanted = static_cast<int8_t>(key);
  // A number above the file's key count raises with kInvalidKeyNumber, which is also left in
  // last_status.
  if (wanted > keys) {
    handle.last_status = cvengine::kInvalidKeyNumber;
    Fail(failure + StatusPart(cvengine::kInvalidKeyNumber), cvengine::kInvalidKeyNumber);
  }
  handle.key_number = wanted;
}

// ---------------------------------------------------------------------------
// Writes.

void InsertRecord(int file, const std::string& text) {
  // Puts four zero bytes before text; InsertRawRecord sends text as it is.
  Insert(file, std::string(4, '\0') + text);
}

void InsertRawRecord(int file, const std::string& text) { Insert(file, text); }

bool UpdateRecord(int file, const std::string& text, const TDynCharArr& buffer) {
  CheckFile(file);
  if (buffer.empty()) Fail("Databuffer is invalid!");
  const std::string failure = "This record could not be updated.";
  // The first four bytes come from buffer, padded with zeros when it is shorter, and text follows
  // them.
  std::string data = buffer.substr(0, 4);
  data.resize(4, '\0');
  data += text;
  if (data.size() > UINT16_MAX) {
    Fail(failure + "\r" + StatusPart(cvengine::kRecordLengthError), cvengine::kRecordLengthError);
  }
  // Returns false only when the user declined a lock and AbortOnLockRefusal is off.
  return LockRetryingWrite(file, cvengine::kUpdate, data, failure);
}

bool DeleteRecord(int file) {
  CheckFile(file);
  // A delete sends no data; its lock handling is the same as an update's.
  return LockRetryingWrite(file, cvengine::kDelete, std::string(),
                           "This record could not be deleted.");
}

void UnlockRecord(int file) {
  TBtrHandle& handle = *CheckFile(file).handle;
  // The key number is saved, set to -1 for the unlock call and then restored, so the caller's
  // index is unchanged afterwards.
  const int8_t key_number = handle.key_number;
  char position[4] = {0, 0, 0, 0};
  uint16_t len = sizeof position;
  int16_t status = handle.Call(cvengine::kGetPosition, position, &len);
  handle.key_number = -1;
  // When the position cannot be read, nothing is unlocked and nothing raises; the status of the
  // unlock itself is ignored too.
  if (status == cvengine::kSuccess) {
    // Releases this program's lock on the record at that position.
    len = sizeof position;
    handle.Call(cvengine::kUnlock, position, &len);
  }
  handle.key_number = key_number;
}

}  // namespace cv
