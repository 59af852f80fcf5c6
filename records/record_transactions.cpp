// Record-manager transactions. A transaction is begun on the handle of the
// lowest open file number and covers every open file (one engine client per
// process) until it is committed or rolled back.
#include <exception>
#include <string>

#include "btr_files.h"
#include "records/abort.h"
#include "records/record_files.h"

namespace cv {

using namespace btr;

namespace {

constexpr uint16_t kBeginConcurrent =
    int{cvengine::kBeginTransaction} + int{cvengine::kConcurrent};
constexpr uint16_t kBeginMultiLock =
    int{cvengine::kBeginTransaction} + int{cvengine::kConcurrentMultiLock};

void Begin(uint16_t op, const std::string& engine_failure) {
  int& transaction_file = TransactionFileRef();
  transaction_file = -1;
  try {
    auto& table = FileTable();
    int lowest = -1;
    for (int f = 0; f < kMaxRecordFiles; ++f) {
      if (table[f].handle) {
        lowest = f;
        break;
      }
    }
    if (lowest < 0) {
      Fail("No files are currently opened.\r\rYou must have a file open to "
           "begin a transaction.");
    }
    transaction_file = lowest;
    uint16_t len = 0;
    int16_t status = table[lowest].handle->Call(op, nullptr, &len);
    if (status != cvengine::kSuccess) {
      // Nothing was begun: a later commit must not find a transaction file.
      transaction_file = -1;
      Fail(engine_failure + "\r" + StatusPart(status), status);
    }
  } catch (const Abort&) {
    throw;
  } catch (const std::exception& e) {
    transaction_file = -1;
    Fail(std::string("Unable to start a transaction.\r\r") + e.what());
  }
}

// Ends the engine's transaction when the file that carried it is gone, so
// that no transaction stays open behind the layer's back.
void AbandonOrphanTransaction() {
  if (!EngineLoaded()) return;
  char position_block[CV_POSITION_BLOCK_SIZE] = {};
  char key[kKeyBufferSize] = {};
  char data[1] = {0};
  uint16_t len = 0;
  EngineCall(cvengine::kAbortTransaction, position_block, data, &len, key,
             kKeyLength, 0);
}

void End(uint16_t op, const std::string& failure) {
  int& transaction_file = TransactionFileRef();
  const int file = transaction_file;
  transaction_file = -1;
  std::string reason;
  if (file == -1) {
    reason = "No active transaction!";
  } else if (file < 0 || file >= kMaxRecordFiles || !FileTable()[file].handle) {
    reason = "Unable to access file object";
    AbandonOrphanTransaction();
  }
  if (!reason.empty()) Fail(failure + "\r\r" + reason);
  uint16_t len = 0;
  int16_t status = FileTable()[file].handle->Call(op, nullptr, &len);
  if (status != cvengine::kSuccess) {
    Fail(failure + "\r" + kStatusLead + std::to_string(status) + ".", status);
  }
}

}  // namespace

void BeginTransaction() {
  Begin(kBeginConcurrent,
        "Unable to start a transaction.");
}

void BeginMultiLockTransaction(bool multi) {
  if (!multi) {
    BeginTransaction();
    return;
  }
  Begin(kBeginMultiLock,
        "Unable to start a multiple lock transaction.");
}

void CommitTransaction() {
  End(cvengine::kEndTransaction, "Unable to commit a transaction.");
}

void RollbackTransaction() {
  End(cvengine::kAbortTransaction, "Unable to roll back a transaction.");
}

int TransactionFile() { return TransactionFileRef(); }

}  // namespace cv
