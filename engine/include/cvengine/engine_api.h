// The record manager's entry points.
//
// The engine is a shared library (libcvengine.so) that the record layer loads
// at run time. It exports three C functions; everything else about it is
// private. One engine client per process: every open file, lock and
// transaction belongs to the calling process.
//
// DO NOT CHANGE the operation codes, lock biases or status numbers: the
// record layer, the sort utility and stored scripts of `cvrec exec` rely on
// them.
#ifndef CVENGINE_ENGINE_API_H
#define CVENGINE_ENGINE_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CV_ENGINE_EXPORT __attribute__((visibility("default")))

// Size of the position block the caller keeps for each open file.
#define CV_POSITION_BLOCK_SIZE 128

// Initialises the engine for this process. `text` may be empty or null.
// Returns 0, or 1016 when the engine was already initialised.
CV_ENGINE_EXPORT int16_t CvEngineInit(const char* text);

// Performs one record operation.
//   op         operation code, plus a lock bias on reads (see below)
//   pos_block  CV_POSITION_BLOCK_SIZE bytes, one per open file, owned by the
//              caller and maintained by the engine
//   data       data buffer; *data_len holds its length on entry and the
//              number of bytes returned on exit
//   key        key buffer of key_len bytes (path names on open and create)
//   key_num    key number (open mode on open)
// Returns the status, 0 on success. Bad input gives a status, never a crash.
CV_ENGINE_EXPORT int16_t CvEngineCall(uint16_t op, void* pos_block, void* data,
                                      uint16_t* data_len, void* key,
                                      uint8_t key_len, int8_t key_num);

// Ends every transaction (rolled back), releases every lock and closes every
// file this process has open. The engine may be initialised again afterwards.
CV_ENGINE_EXPORT void CvEngineStop(void);

// Names of the three entry points, for dlsym.
#define CV_ENGINE_INIT_SYMBOL "CvEngineInit"
#define CV_ENGINE_CALL_SYMBOL "CvEngineCall"
#define CV_ENGINE_STOP_SYMBOL "CvEngineStop"

// Library file name, looked up beside the running program unless the
// environment variable CV_ENGINE_LIBRARY names the library's path.
#define CV_ENGINE_LIBRARY_NAME "libcvengine.so"
#define CV_ENGINE_LIBRARY_ENV "CV_ENGINE_LIBRARY"

typedef int16_t (*CvEngineInitFn)(const char*);
typedef int16_t (*CvEngineCallFn)(uint16_t, void*, void*, uint16_t*, void*,
                                  uint8_t, int8_t);
typedef void (*CvEngineStopFn)(void);

#ifdef __cplusplus
}  // extern "C"

namespace cvengine {

// Operation codes.
enum Op : uint16_t {
  kOpen = 0,
  kClose = 1,
  kInsert = 2,
  kUpdate = 3,
  kDelete = 4,
  kGetEqual = 5,
  kGetNext = 6,
  kGetPrevious = 7,
  kGetGreater = 8,
  kGetGreaterOrEqual = 9,
  kGetLess = 10,
  kGetLessOrEqual = 11,
  kGetFirst = 12,
  kGetLast = 13,
  kCreate = 14,
  kStat = 15,
  kBeginTransaction = 19,
  kEndTransaction = 20,
  kAbortTransaction = 21,
  kGetPosition = 22,
  kGetDirect = 23,
  kStepNext = 24,
  kUnlock = 27,
  kStepFirst = 33,
  kStepLast = 34,
  kStepPrevious = 35,
  // Extension operations of our own, used by the platform's file services:
  // the record file's name is in the key buffer (for copy: source, a zero
  // byte, then the target).
  kFileExists = 90,
  kFileCopy = 91,
  kFileDelete = 92,
  // The record files of a directory's store, one name per call: the key
  // buffer holds the directory; the data buffer the name to continue after
  // (up to a zero byte; empty for the first) and, on return, the next name
  // as it was created, with *data_len its length. Status 9 after the last.
  kFileNextName = 93,
  // A consistent copy of a directory's whole store (every record file,
  // position and key) made while others go on using it: the key buffer
  // holds the directory, a zero byte, then the target directory, which must
  // exist and hold no store (59 otherwise). Refused (37) inside a
  // transaction. A target named "sqlite:DIR" or "postgres:DIR" is made on
  // that backend (moving an office from one backend to the other).
  kStoreBackup = 94,
  // Whether a directory holds a store (key buffer: the directory): 0, or
  // 12. Never makes one.
  kStoreFind = 95,
  // Removes a directory's store with every record file in it (key buffer:
  // the directory): 0, 12 when there is none, 85 while this program has
  // one of its files open, 37 inside a transaction.
  kStoreDrop = 96,
};

// Added to a read's operation code.
enum LockBias : uint16_t {
  kSingleWait = 100,
  kSingleNoWait = 200,
  kMultipleWait = 300,
  kMultipleNoWait = 400,
};

// Added to 19 (begin transaction).
enum TransactionBias : uint16_t {
  kConcurrent = 1000,
  kConcurrentMultiLock = 1400,
};

// Open modes (the key number of the open operation).
enum OpenMode : int8_t {
  kOpenNormal = 0,
  kOpenAccelerated = -1,
  kOpenReadOnly = -2,
  kOpenVerify = -3,
  kOpenExclusive = -4,
};

// Statuses the engine returns.
enum Status : int16_t {
  kSuccess = 0,
  kInvalidOperation = 1,
  kIoError = 2,
  kFileNotOpen = 3,
  kKeyNotFound = 4,
  kDuplicateKey = 5,
  kInvalidKeyNumber = 6,
  kDifferentKeyNumber = 7,
  kInvalidPositioning = 8,
  kEndOfFile = 9,
  kModifiableKeyChanged = 10,
  kInvalidFileName = 11,
  kFileNotFound = 12,
  kRecordLengthError = 22,  // data buffer too short or wrong length
  kCreateIoError = 18,
  kEngineNotLoaded = 20,    // given by the record layer when loading fails
  kKeyBufferTooShort = 21,
  kFileSpecificationError = 24,
  kCreateError = 25,
  kInvalidKeyLength = 28,
  kOperationNotAllowed = 41,  // a transaction writing to a second directory
  kInvalidRecordAddress = 43,
  kFileAlreadyExists = 59,
  kTransactionActive = 37,
  kNoTransaction = 39,
  kDeadlock = 78,           // a waiting lock would wait for a program waiting for this one
  kTooManyLocks = 81,       // the client's lock limit would be exceeded
  kConflict = 80,
  kRecordLocked = 84,
  kFileLocked = 85,
  kFileTableFull = 86,
  kIncompatibleMode = 88,
  kAlreadyInitialised = 1016,

  // Further statuses the engine returns (see engine/STATUSES.md).
  kDiskFull = 18,                // same number as kCreateIoError
  kInvalidNumberOfKeys = 26,
  kInvalidKeyPosition = 27,
  kInvalidRecordLength = 28,     // record length of a create specification;
                                 // kInvalidKeyLength above is this number
  kKeyLengthInvalid = 29,        // a key or key segment length
  kInvalidKeyFlags = 45,
  kInvalidKeyType = 49,
  kAutoIncrementAttribute = 55,  // an auto-increment key that is segmented
                                 // or allows duplicates
  kStoreUnreadable = 110,        // the directory's store is damaged or is
                                 // not a store
  kServerError = 91,             // the database server cannot be reached, or
                                 // gave an error the engine has no status for
  kSessionLost = 95,             // the connection to the database server was lost
};

// Layout of the file specification that create (14) takes and stat (15)
// returns: a 16-byte file specification (record length, page size, number
// of keys, record count at offset 5 on stat, file flags at offset 10), then
// one 16-byte key specification per key segment (position, length, key
// flags at offset 4, extended data type at offset 10).
// DO NOT CHANGE: stored in every create specification.
inline constexpr size_t kFileSpecSize = 16;
inline constexpr size_t kKeySpecSize = 16;
inline constexpr uint16_t kDefaultPageSize = 4096;
enum KeyFlag : uint16_t {
  kKeyDuplicates = 1,
  kKeyModifiable = 2,
  kKeyBinary = 4,
  kKeySegmented = 16,
  kKeyExtendedType = 256,
};
enum FileFlag : uint16_t {
  kFileVariableLength = 1,
  kFileBlankTruncation = 2,
  kFileKeyOnly = 16,
};
enum ExtendedType : uint8_t {
  kTypeString = 0,
  kTypeInteger = 1,
  kTypeUnsignedBinary = 14,
  kTypeAutoIncrement = 15,
};

}  // namespace cvengine
#endif  // __cplusplus

#endif  // CVENGINE_ENGINE_API_H
