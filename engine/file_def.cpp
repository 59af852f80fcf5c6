/*
 * Turns a binary create specification into a validated file definition and converts key values
 * between their record form and an encoded form for storage. Parse reads a fixed header, then one
 * or more chained key segment specs per key, and rejects unknown flags, bad positions, bad lengths
 * and misplaced auto-increment. It keeps the bytes it consumed, with count fields zeroed, which
 * StatBytes returns with a record count filled in. The encode and decode methods rely on the
 * segments Parse built, so they are only meaningful on a definition Parse filled.
 */
#include "file_def.h"

#include <cstring>

#include "cvengine/engine_api.h"

namespace cvengine {

namespace {

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool IntegerLength(size_t length) {
  return length == 1 || length == 2 || length == 4 || length == 8;
}

// Key flag bits outside this set make Parse fail with kInvalidKeyFlags.
constexpr uint16_t kKnownKeyFlags =
    kKeyDuplicates | kKeyModifiable | kKeyBinary | kKeySegmented |
    kKeyExtendedType;
// Preallocation, compression, balanced index and free-space hints: kept,
// without effect on the embedded store.
constexpr uint16_t kIgnoredFileFlags = 4 | 8 | 32 | 64 | 128;

// Appends the encoded form of one segment read from `src`.
void EncodeSegment(const KeySegment& seg, const uint8_t* src,
                   std::string* out) {
  if (seg.type == SegmentType::kString) {
    out->append(reinterpret_cast<const char*>(src), seg.length);
    return;
  }
  // Little-endian in the record, big-endian in the encoded value.
  char be[8] = {};
  // Parse accepts only lengths 1, 2, 4 or 8 for non-string types, so n normally equals the segment
  // length.
  size_t n = seg.length <= 8 ? seg.length : 8;
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) be[i] = static_cast<char>(src[n - 1 - i]);
  // Flipping the sign bit makes bytewise order match numeric order: a 2-byte -1 (FF FF) encodes as
  // 7F FF and 1 (01 00) as 80 01, so -1 sorts first.
  if (seg.type == SegmentType::kInteger) be[0] = static_cast<char>(be[0] ^ 0x80);
  out->append(be, n);
}

void DecodeSegment(const KeySegment& seg, const uint8_t* enc, uint8_t* dst) {
  if (seg.type == SegmentType::kString) {
    std::memcpy(dst, enc, seg.length);
    return;
  }
  size_t n = seg.length <= 8 ? seg.length : 8;
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) dst[i] = enc[n - 1 - i];
  // After the byte reversal the most significant byte is the last one, so the sign-bit flip is
  // undone there.
  if (seg.type == SegmentType::kInteger) dst[n - 1] ^= 0x80;
}

}  // namespace

int64_t ReadSigned(const uint8_t* p, size_t length) {
  uint64_t v = 0;
  for (size_t i = length; i > 0; --i) v = (v << 8) | p[i - 1];
  // Sign-extends values shorter than 8 bytes: the 2-byte value 00 80 gives v = 0x8000, bit 15 is
  // set, and the result is -32768.
  if (length < 8 && (v >> (length * 8 - 1)) & 1) v |= ~uint64_t{0} << (length * 8);
  return static_cast<int64_t>(v);
}

void WriteSigned(uint8_t* p, size_t length, int64_t value) {
  uint64_t v = static_cast<uint64_t>(value);
  for (size_t i = 0; i < length; ++i) {
    p[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

int64_t MaxSigned(size_t length) {
  // Largest value that fits in `length` signed bytes; for example, 2 gives 32767.
  return length >= 8 ? INT64_MAX : (int64_t{1} << (length * 8 - 1)) - 1;
}

int64_t DecodeSigned(const uint8_t* encoded, size_t length) {
  // The 8-byte scratch buffer means `length` must not exceed 8.
  uint8_t raw[8];
  KeySegment seg{0, static_cast<uint16_t>(length), SegmentType::kInteger};
  DecodeSegment(seg, encoded, raw);
  return ReadSigned(raw, length);
}

int16_t FileDef::Parse(const uint8_t* spec, size_t length, FileDef* def) {
  if (spec == nullptr || length < kFileSpecSize) return kFileSpecificationError;
  FileDef d;
  d.record_length_ = Le16(spec);
  if (d.record_length_ == 0 || d.record_length_ > kMaxRecordLength) return kInvalidRecordLength;
  int key_count = spec[4];
  if (key_count > kMaxKeys) return kInvalidNumberOfKeys;
  d.file_flags_ = Le16(spec + 10);
  // Only the key-only bit and the ignored hint bits may be set.
  if (d.file_flags_ & ~(kFileKeyOnly | kIgnoredFileFlags)) return kFileSpecificationError;
  if (d.key_only() && key_count == 0) return kInvalidNumberOfKeys;

  size_t at = kFileSpecSize;
  for (int k = 0; k < key_count; ++k) {
    KeyDef key;
    // A key continues over further segment specs while kKeySegmented is set, and each spec takes
    // kKeySpecSize bytes.
    for (bool more = true; more;) {
      if (at + kKeySpecSize > length) return kFileSpecificationError;
      const uint8_t* s = spec + at;
      at += kKeySpecSize;
      uint16_t position = Le16(s);
      uint16_t seg_length = Le16(s + 2);
      uint16_t flags = Le16(s + 4);
      more = (flags & kKeySegmented) != 0;
      if (flags & ~kKnownKeyFlags) return kInvalidKeyFlags;
      if (seg_length == 0) return kKeyLengthInvalid;
      // Positions are 1-based: position 15 with length 6 ends at byte 20, which must not pass the
      // record length.
      if (position == 0 || size_t{position} + seg_length - 1 > d.record_length_)
        return kInvalidKeyPosition;
      KeySegment seg{static_cast<uint16_t>(position - 1), seg_length, SegmentType::kString};
      bool auto_increment = false;
      // Without the extended-type flag, byte 10 is not read and the segment stays a string.
      if (flags & kKeyExtendedType) {
        switch (s[10]) {
          case kTypeString:
            break;
          case kTypeInteger:
            seg.type = SegmentType::kInteger;
            break;
          case kTypeUnsignedBinary:
            seg.type = SegmentType::kUnsigned;
            break;
          case kTypeAutoIncrement:
            seg.type = SegmentType::kInteger;
            auto_increment = true;
            break;
          default:
            return kInvalidKeyType;
        }
        if (seg.type != SegmentType::kString && !IntegerLength(seg_length)) return kKeyLengthInvalid;
        if (auto_increment && seg_length == 1) return kKeyLengthInvalid;
      }
      // Duplicates and modifiable come from the first segment only.
      bool first = key.segments.empty();
      if (first) {
        key.duplicates = (flags & kKeyDuplicates) != 0;
        key.modifiable = (flags & kKeyModifiable) != 0;
      }
      // An auto-increment segment must form a whole unique key by itself.
      if (auto_increment && (!first || more || key.duplicates)) return kAutoIncrementAttribute;
      if (key.auto_increment) return kAutoIncrementAttribute;  // a segment after one
      key.auto_increment = auto_increment;
      if (seg.type != SegmentType::kString) key.all_strings = false;
      key.length = static_cast<uint16_t>(key.length + seg_length);
      if (key.length > kMaxKeyLength) return kKeyLengthInvalid;
      key.segments.push_back(seg);
    }
    d.keys_.push_back(std::move(key));
  }
  // Only the consumed bytes are kept. The header's count field and bytes 6-9 of each key spec are
  // zeroed, so StatBytes can fill in the current count.
  d.spec_.assign(reinterpret_cast<const char*>(spec), at);
  std::memset(d.spec_.data() + 5, 0, 4);
  for (size_t s = kFileSpecSize; s < at; s += kKeySpecSize) std::memset(d.spec_.data() + s + 6, 0, 4);
  *def = std::move(d);
  return kSuccess;
}

std::string FileDef::StatBytes(uint32_t records) const {
  std::string out = spec_;
  // The record count is stored little-endian in bytes 5-8.
  for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<char>((records >> (8 * i)) & 0xFF);
  return out;
}

void FileDef::EncodeFromRecord(int k, const uint8_t* record, std::string* out) const {
  out->clear();
  // In a record, each segment is read at its own offset.
  for (const KeySegment& seg : key(k).segments) EncodeSegment(seg, record + seg.offset, out);
}

void FileDef::EncodeFromRaw(int k, const uint8_t* raw, std::string* out) const {
  out->clear();
  for (const KeySegment& seg : key(k).segments) {
    // In a raw key buffer, segments lie back to back in key order.
    EncodeSegment(seg, raw, out);
    raw += seg.length;
  }
}

void FileDef::DecodeToRaw(int k, std::string_view encoded, uint8_t* raw) const {
  const auto* enc = reinterpret_cast<const uint8_t*>(encoded.data());
  size_t left = encoded.size();
  for (const KeySegment& seg : key(k).segments) {
    if (left < seg.length) return;  // a damaged entry: leave the rest as it is
    DecodeSegment(seg, enc, raw);
    enc += seg.length;
    raw += seg.length;
    left -= seg.length;
  }
}

}  // namespace cvengine
