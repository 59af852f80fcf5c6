// Unique key values a transaction wrote, by value: an open-addressing
// table (linear probing, deletion by shifting back) of views of bytes that
// the caller keeps alive, each with the record position that has it.
#ifndef CVENGINE_VALUE_INDEX_H
#define CVENGINE_VALUE_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cvengine {

class ValueIndex {
 public:
  bool empty() const { return count_ == 0; }
  void clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    count_ = 0;
  }

  // The position that has `value`, or false.
  bool Find(std::string_view value, uint32_t* pos) const {
    if (count_ == 0) return false;
    uint32_t hash = Hash(value);
    for (size_t i = Home(hash);; i = Next(i)) {
      const Slot& s = slots_[i];
      if (!s.used) return false;
      if (s.hash == hash && s.value == value) {
        *pos = s.pos;
        return true;
      }
    }
  }

  void Set(std::string_view value, uint32_t pos) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    uint32_t hash = Hash(value);
    for (size_t i = Home(hash);; i = Next(i)) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = Slot{value, hash, pos, true};
        ++count_;
        return;
      }
      if (s.hash == hash && s.value == value) {
        s.pos = pos;
        return;
      }
    }
  }

  void Erase(std::string_view value) {
    if (count_ == 0) return;
    uint32_t hash = Hash(value);
    size_t i = Home(hash);
    for (;; i = Next(i)) {
      if (!slots_[i].used) return;
      if (slots_[i].hash == hash && slots_[i].value == value) break;
    }
    // Shift back the entries after the hole that may not stay past it.
    for (size_t j = Next(i);; j = Next(j)) {
      if (!slots_[j].used) break;
      size_t home = Home(slots_[j].hash);
      bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --count_;
  }

 private:
  struct Slot {
    std::string_view value;
    uint32_t hash = 0;
    uint32_t pos = 0;
    bool used = false;
  };

  static uint32_t Hash(std::string_view value) {
    uint64_t h = 14695981039346656037ull;
    for (char c : value) {
      h ^= static_cast<uint8_t>(c);
      h *= 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  size_t Home(uint32_t hash) const { return static_cast<size_t>(hash) & (slots_.size() - 1); }
  size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    // Large tables grow faster: each growth reads every entry again.
    slots_.assign(old.empty() ? 16 : old.size() * (old.size() < 4096 ? 2 : 4), Slot{});
    count_ = 0;
    for (const Slot& s : old) {
      if (!s.used) continue;
      size_t i = Home(s.hash);
      while (slots_[i].used) i = Next(i);
      slots_[i] = s;
      ++count_;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace cvengine

#endif  // CVENGINE_VALUE_INDEX_H
