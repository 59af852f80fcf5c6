// Keyed record files.
//
// The layer through which the programs use the suite's record files. It
// loads the record manager on first use, keeps a table of 256 open files
// addressed by file number (0-255), and offers open, close, keyed and
// sequential reads, insert, update, delete, key selection, bookmarks,
// transactions and file creation. It turns every record-manager status into
// an outcome the caller can test (end of file, not found) or a failure, waits
// and asks the user when records or files are locked by other users, and
// builds the record structure of a file whose name carries a file code.
//
// Failures are raised as cv::Abort carrying the message text; the layer
// shows no box for them itself (OpenStandardFile and CreateRecordFile are the
// exceptions and say so). A failing call leaves the table entry, its handle
// and the caller's buffers as they were, except a failed open, which leaves
// the file number free.
//
// Record buffers (TDynCharArr) are the caller's: reads write the file's
// record length of bytes into them. A buffer shorter than that is grown to
// the record length first; an empty buffer is refused ("Databuffer is
// invalid!").
//
// Not thread-safe: each program calls the layer from its one thread. All
// files share the process's one engine client, so a transaction covers every
// open file.
#ifndef RECORDS_RECORD_FILES_H
#define RECORDS_RECORD_FILES_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "records/file_structure.h"

namespace cv {

inline constexpr int kMaxRecordFiles = 256;

// Search kinds of ReadByKey.
enum SearchKind : int {
  kSearchEqual = 0,
  kSearchGreater = 1,
  kSearchLess = 2,
  kSearchGreaterOrEqual = 3,
  kSearchLessOrEqual = 4,
};

// Lock modes of the locking reads (added to the read's operation code as
// mode x 200).
enum LockMode : int {
  kNoLock = 0,
  kSingleLock = 1,    // single-record no-wait lock
  kMultipleLock = 2,  // multiple-record no-wait lock
};

// Open modes.
inline constexpr int kOpenNormal = 0;
inline constexpr int kOpenExclusive = -4;

// Program-wide settings of the layer. Each program may change them at any
// time; they keep their values otherwise.
struct RecordFileSettings {
  // Length of one lock retry window in milliseconds.
  int LockRetryMs = 3000;
  // Ask the user when a record lock outlasts the window; without asking the
  // layer retries until the lock goes away.
  bool PromptOnLock = true;
  // Raise "A record lock was encountered." when the user declines to retry.
  bool AbortOnLockRefusal = true;
  // Opens build structures from the layout catalogue instead of bare
  // buffers.
  bool UseLayoutCatalogue = false;
  // OpenStandardFile lets a failure propagate instead of ending the program.
  bool RaiseOnOpenFailure = false;
  // Folder of the suite's record files, used by OpenStandardFile.
  std::string DataDirectory;
};

RecordFileSettings& RecordSettings();

// ---------------------------------------------------------------------------
// The engine.

// Loads the record manager (once) and initialises it. On failure puts the
// status description, cut to `capacity` characters, into `message` and
// returns false (status 20 when the library cannot be loaded).
bool LoadRecordEngine(std::string& message, int capacity = 255);
bool IsRecordEngineLoaded();
// Closes every open file, frees every handle and stops the engine. Called
// by the programs when they end and, for safety, at process exit. Harmless
// when the engine is not loaded. A later open loads it again.
void StopRecordEngine();

// ---------------------------------------------------------------------------
// Open files.

// Opens `name` (a path, optionally followed by ";" and a file code) under
// file number `file` with `mode` (0 normal, -4 exclusive). A file locked by
// another user is retried for LockRetryMs, then the user is asked
// ("File:  " + name + "\r\rA file lock was encountered.  Retry?").
// With a file code the open builds the file's structure (see
// FileStructure). Raises "File already opened as number F:\r<name>" when
// the number is in use and "The file <name> could not be opened.\r\r..."
// when the engine refuses.
void OpenRecordFile(int file, const std::string& name, int mode = kOpenNormal);
// Closes the file; a number without an open file is left alone. Keeps the
// entry's structure and bookmark.
void CloseRecordFile(int file);
bool IsFileOpen(int file);
// Path of the open file (without its file code), "" when none.
std::string RecordFileName(int file);
// Structure of entry `file`, or null. The layer does not own it (it lives in
// the structure registry until the program ends).
TCVFileStructure* FileStructure(int file);
// Status of the engine's last call on the file's handle (0 when none).
int LastStatus(int file);

// Opens standard file `n` (1-12, 14, 15) under number `n` from the data
// directory when it is not open, selects its key and sets AutoUnpack on its
// structure where the table says so. A failure shows an error box "Unable
// to open <name>.\r\r..."; then, with RaiseOnOpenFailure, the failure
// propagates, otherwise the program ends (see SetApplicationEnd). Other
// numbers do nothing.
void OpenStandardFile(int n);
// What ending the program means for OpenStandardFile. The default stops the
// engine and exits with status 1. Tests install a handler that throws; a
// handler that returns lets the failure propagate.
void SetApplicationEnd(std::function<void()> end);

// ---------------------------------------------------------------------------
// Reads. The record lands in `buffer` (grown to the record length when
// shorter). `at_end` is set when the read met the end of the file.

// First / next record by the current key. `lock`: LockMode. A record locked
// by another user is retried (lock retry window, then the question "A record
// lock was encountered.  Retry?").
void ReadFirst(int file, TDynCharArr& buffer, bool& at_end, int lock = kNoLock);
void ReadNext(int file, TDynCharArr& buffer, bool& at_end, int lock = kNoLock);
// First / next record in physical order; a locked record counts as nothing
// read (no retry).
void StepFirst(int file, TDynCharArr& buffer, bool& at_end);
void StepNext(int file, TDynCharArr& buffer, bool& at_end);
// Keyed read by the current key with SearchKind `kind` → found. Not found
// and locked records give false; a kind outside 0-4 gives false without a
// call. At end is set when a greater/less search ran off the file.
bool ReadByKey(int file, const std::string& key, TDynCharArr& buffer,
               bool& at_end, int kind);
// ReadByKey that waits for a record another user holds locked, as
// ReadNext does (lock retry window, then the question); a refusal raises
// "A record lock was encountered." (AbortOnLockRefusal) or gives false.
bool ReadByKeyWaiting(int file, const std::string& key, TDynCharArr& buffer,
                      bool& at_end, int kind);
// Equal read with a lock, retrying locked records as ReadFirst does.
// Equal read as ReadByKey does it, telling a record another program holds
// (`locked`, the read found nothing) from one that is not there.
bool ReadEqualOrLocked(int file, const std::string& key, TDynCharArr& buffer, bool& locked);
bool ReadEqualLocked(int file, const std::string& key, TDynCharArr& buffer,
                     int lock);
// Reads the record at physical `position` (4-byte position of the record).
void ReadByPosition(int file, TDynCharArr& buffer, int32_t position);

// Physical position of the current record; the entry's bookmark is not
// changed. Buffer bytes 1-4 are kept.
int32_t GetPosition(int file, TDynCharArr& buffer);
// Remembers the current record's position as the file's bookmark and
// returns it (0 when the file is not open).
int32_t SetBookmark(int file, TDynCharArr& buffer);
// Reads the bookmarked record into `buffer`.
void GotoBookmark(int file, TDynCharArr& buffer);

int32_t GetRecordCount(int file);
int GetRecordLength(int file);
int GetKeyNumber(int file);
// Selects key `key` for the following reads. A key number equal to the
// file's number of keys is accepted; above it fails with status 6.
void SetKeyNumber(int file, int key);

// ---------------------------------------------------------------------------
// Writes.

// Inserts four zero bytes followed by `text` (the engine assigns the
// auto-increment key). No retry on locks.
void InsertRecord(int file, const std::string& text);
// Inserts `text` as it is.
void InsertRawRecord(int file, const std::string& text);
// Replaces the current record by bytes 1-4 of `buffer` (the current
// record's auto-increment key) followed by `text`. Locks are retried; the
// result is false only when the user declined to retry and
// AbortOnLockRefusal is off (nothing was written).
bool UpdateRecord(int file, const std::string& text, const TDynCharArr& buffer);
// Deletes the current record; locks as UpdateRecord.
bool DeleteRecord(int file);
// Releases this program's lock on the current record.
void UnlockRecord(int file);

// ---------------------------------------------------------------------------
// Transactions, carried by the lowest open file number.

void BeginTransaction();
// `multi`: every record read in the transaction takes a multiple no-wait
// lock; false is BeginTransaction.
void BeginMultiLockTransaction(bool multi);
void CommitTransaction();
void RollbackTransaction();
// File number carrying the transaction, -1 when none.
int TransactionFile();

// ---------------------------------------------------------------------------
// Creation.

#pragma pack(push, 1)
// One key segment of CreateRecordFile. Segments of one key follow each
// other and carry the same key number. DO NOT CHANGE: 10 bytes, callers
// build these tables byte for byte.
struct TKeySegmentSpec {
  uint8_t KeyNumber = 0;  // 255 in the first segment: key 0 is ordinary
  uint8_t Reserved1 = 0;
  int16_t Position = 0;   // 1-based
  int16_t Length = 0;
  bool Duplicates = false;
  bool Modifiable = false;
  bool AutoIncrement = false;
  uint8_t Reserved2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(TKeySegmentSpec) == 10);

// Creates record file `name` with `record_length` bytes per record and the
// first `segment_count` segments of `segments` (validated and adjusted in
// place: a first segment marked 255 becomes key 0, an auto-increment first
// segment gets length 4, later segments of one key take the duplicates and
// modifiable flags of the segment before). `message` in: "KeyOnly" asks for
// a key-only file; out: the reason when the result is false, the status
// description otherwise (empty on success), cut to `capacity` characters.
// `no_overwrite`: refuse to replace an existing file (status 59).
// Shows an error box only when the engine call itself fails abnormally.
bool CreateRecordFile(const std::string& name, int record_length,
                      int segment_count, std::string& message, int capacity,
                      bool no_overwrite, std::span<TKeySegmentSpec> segments);

// ---------------------------------------------------------------------------

// Description of record-manager status `status` ("" for 0).
std::string StatusText(int status);

}  // namespace cv

#endif  // RECORDS_RECORD_FILES_H
