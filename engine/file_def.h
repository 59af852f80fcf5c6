// A record file's definition: record length, flags and keys, as the create
// operation receives it and the stat operation returns it, and the key
// values the engine orders records by.
//
// File specification (16 bytes, little-endian):
//   0  2  record length
//   2  2  page size (kept, not used)
//   4  1  number of keys
//   5  4  number of records (stat only; ignored on create)
//   9  1  kept as given
//  10  2  file flags: 16 key-only; 4, 8, 32, 64, 128 accepted and kept
//  12  4  kept as given
// followed by one 16-byte key specification per key segment:
//   0  2  position in the record, 1-based
//   2  2  length
//   4  2  flags: 1 duplicates, 2 modifiable, 4 binary, 16 the next segment
//         belongs to the same key, 256 the extended type at byte 10 is used
//   6  4  zero on stat
//  10  1  extended type: 0 string, 1 signed integer, 14 unsigned binary,
//         15 auto-increment (integers little-endian, 1/2/4/8 bytes)
//  11  5  kept as given
//
// Key values: the bytes of a key's segments one after another, as they
// stand in the record ("raw", the form of the caller's key buffer). For
// ordering they are "encoded": strings stay as they are, integers become
// big-endian with the sign bit flipped, so that comparing encoded values
// byte by byte (shorter first on a common prefix) orders them.
#ifndef CVENGINE_FILE_DEF_H
#define CVENGINE_FILE_DEF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cvengine/engine_api.h"

namespace cvengine {

inline constexpr uint16_t kMaxRecordLength = 32767;
inline constexpr int kMaxKeys = 119;
inline constexpr size_t kMaxKeyLength = 255;

enum class SegmentType : uint8_t { kString, kInteger, kUnsigned };

struct KeySegment {
  uint16_t offset = 0;  // 0-based
  uint16_t length = 0;
  SegmentType type = SegmentType::kString;
};

struct KeyDef {
  std::vector<KeySegment> segments;
  uint16_t length = 0;  // sum of the segment lengths
  bool duplicates = false;
  bool modifiable = false;
  bool auto_increment = false;  // one signed integer segment
  bool all_strings = true;      // raw and encoded values are the same
};

class FileDef {
 public:
  // Reads and checks a create specification of `length` bytes. Returns 0,
  // or the status that names the fault (24, 26, 27, 28, 29, 45, 49, 55).
  static int16_t Parse(const uint8_t* spec, size_t length, FileDef* def);

  uint16_t record_length() const { return record_length_; }
  bool key_only() const { return (file_flags_ & kFileKeyOnly) != 0; }
  int key_count() const { return static_cast<int>(keys_.size()); }
  const KeyDef& key(int k) const { return keys_[static_cast<size_t>(k)]; }
  const std::vector<KeyDef>& keys() const { return keys_; }

  // The specification as created (16 + 16 per segment bytes), records 0.
  const std::string& spec() const { return spec_; }
  // The stat layout: the specification with `records` at bytes 5-8.
  std::string StatBytes(uint32_t records) const;

  // Encoded value of key `k` of `record` (record_length() bytes).
  void EncodeFromRecord(int k, const uint8_t* record, std::string* out) const;
  // Encoded value of key `k` from a raw key (key(k).length bytes).
  void EncodeFromRaw(int k, const uint8_t* raw, std::string* out) const;
  // Raw form of an encoded value of key `k` (key(k).length bytes to `raw`).
  void DecodeToRaw(int k, std::string_view encoded, uint8_t* raw) const;

 private:
  uint16_t record_length_ = 0;
  uint16_t file_flags_ = 0;
  std::vector<KeyDef> keys_;
  std::string spec_;
};

// Little-endian integers of 1, 2, 4 or 8 bytes inside records.
int64_t ReadSigned(const uint8_t* p, size_t length);
void WriteSigned(uint8_t* p, size_t length, int64_t value);
// Largest value a signed integer of `length` bytes holds.
int64_t MaxSigned(size_t length);
// Value of an encoded signed integer segment of `length` bytes.
int64_t DecodeSigned(const uint8_t* encoded, size_t length);

}  // namespace cvengine

#endif  // CVENGINE_FILE_DEF_H
