// How a stored record keeps the sequences of its duplicate-key entries, the
// same in every backend: none (null or empty) while every such sequence
// equals the record's position, else 8 bytes per key (little-endian, 0 for
// unique keys and for sequences that equal the position).
#ifndef CVENGINE_ROW_SEQS_H
#define CVENGINE_ROW_SEQS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "file_def.h"

namespace cvengine {

// Sequence of a record's entry in key `k`, read from its stored `seqs`.
inline int64_t SeqOf(const KeyDef& key, int k, std::string_view seqs, uint32_t pos) {
  if (!key.duplicates) return 0;
  size_t at = static_cast<size_t>(k) * 8;
  if (seqs.size() >= at + 8) {
    int64_t s = ReadSigned(reinterpret_cast<const uint8_t*>(seqs.data() + at), 8);
    if (s != 0) return s;
  }
  return pos;
}

// The stored form of a record's sequences (one per key); "" when every
// duplicate-key sequence is the position.
inline std::string SeqBlob(const FileDef& def, uint32_t pos, const int64_t* seqs) {
  const int keys = def.key_count();
  bool own = false;
  for (int i = 0; i < keys; ++i) own = own || (def.key(i).duplicates && seqs[i] != pos);
  std::string blob;
  if (!own) return blob;
  blob.resize(static_cast<size_t>(keys) * 8);
  for (int i = 0; i < keys; ++i) {
    int64_t s = def.key(i).duplicates && seqs[i] != pos ? seqs[i] : 0;
    WriteSigned(reinterpret_cast<uint8_t*>(blob.data()) + i * 8, 8, s);
  }
  return blob;
}

}  // namespace cvengine

#endif  // CVENGINE_ROW_SEQS_H
