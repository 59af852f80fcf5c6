// Inside the keyed record file layer: the engine binding and the open-file
// table. Only the layer's own sources include this.
#ifndef RECORDS_BTR_FILES_H
#define RECORDS_BTR_FILES_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "cvengine/engine_api.h"
#include "records/file_structure.h"

namespace cv::btr {

inline constexpr int kKeyBufferSize = 256;
// Key length passed with every call through a handle.
inline constexpr uint8_t kKeyLength = 255;

// Fixed pieces of the layer's failure texts.
inline constexpr char kStatusLead[] = "Btrieve status ";
inline constexpr char kNotLoaded[] = "WBTRV32.DLL is not loaded!";

// The engine handle of one open file.
struct TBtrHandle {
  std::array<char, CV_POSITION_BLOCK_SIZE> position_block{};
  std::array<char, kKeyBufferSize> key_buffer{};
  int8_t key_number = 0;
  uint16_t record_length = 0;
  int16_t last_status = 0;
  bool open = false;
  // The file's number of keys, read from its statistics the first time a
  // key is selected (-1 before). It does not change while the file is open,
  // and the statistics count every record, which a large file makes slow.
  int key_count = -1;

  // One engine call with this handle's position block, key buffer (length
  // 255) and key number. Returns the status, also kept in last_status.
  int16_t Call(uint16_t op, void* data, uint16_t* data_len);
  // Zero-fills the key buffer and copies `key` (at most 256 bytes) into it.
  void SetKey(const std::string& key);
};

// One entry of the open-file table.
struct TBtrFile {
  std::string name;  // path without the file code
  int32_t bookmark = 0;
  TCVFileStructure* structure = nullptr;  // borrowed from the registry
  // The file code and catalogue mode `structure` was made for (-1: none).
  // Opening the number again with both unchanged uses it again, so that a
  // file opened and closed for every matter does not make a structure each
  // time.
  int structure_code = -1;
  bool structure_catalogue = false;
  std::unique_ptr<TBtrHandle> handle;     // none: the number is free
};

std::array<TBtrFile, 256>& FileTable();

// True once the engine is loaded and initialised.
bool EngineLoaded();
// One engine call outside any handle (create, transactions without files).
int16_t EngineCall(uint16_t op, void* pos_block, void* data,
                   uint16_t* data_len, void* key, uint8_t key_len,
                   int8_t key_num);

// Raises cv::Abort with `text` and the record-manager `status` behind it.
[[noreturn]] void Fail(const std::string& text, int status = 0);
// "Btrieve status N.\r<description>".
std::string StatusPart(int status);

// The file check of every operation: engine loaded, entry has a handle.
TBtrFile& CheckFile(int file);

// Transaction file number, -1 when none.
int& TransactionFileRef();

// Pause between two tries of a lock retry, so that waiting does not burn a
// processor.
void RetryPause();

}  // namespace cv::btr

#endif  // RECORDS_BTR_FILES_H
