// How a stored record keeps the sequences of its duplicate-key entries, the
// same in every backend: none (null or empty) while every such sequence
// equals the record's position, else 8 bytes per key (little-endian, 0 for
// unique keys and for sequences that equal the position).
#ifndef CVENGINE_ROW_SEQS_H
#define CVENGINE_ROW_SEQS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The key entries a change of a record moves: for each key, its encoded
// value before (`old_values`) and after (`values`, not for a deletion, an
// empty `data`), and whether the entry changes (its value, or for
// duplicates its sequence; always for a deletion).
inline void CompareEntries(const FileDef& def, std::string_view old_data, const int64_t* old_seqs,
                           std::string_view data, const int64_t* seqs, std::vector<std::string>* old_values,
                           std::vector<std::string>* values, std::vector<bool>* changed) {
  const int keys = def.key_count();
  changed->assign(static_cast<size_t>(keys), true);
  const auto* old = reinterpret_cast<const uint8_t*>(old_data.data());
  const auto* rec = reinterpret_cast<const uint8_t*>(data.data());
  for (int i = 0; i < keys; ++i) {
    size_t u = static_cast<size_t>(i);
    def.EncodeFromRecord(i, old, &(*old_values)[u]);
    if (data.empty()) continue;
    def.EncodeFromRecord(i, rec, &(*values)[u]);
    const bool dup = def.key(i).duplicates;
    (*changed)[u] = (*values)[u] != (*old_values)[u] || (dup && seqs[i] != old_seqs[i]);
  }
}

}  // namespace cvengine

#endif  // CVENGINE_ROW_SEQS_H
