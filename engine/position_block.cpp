/*
 * Marks a caller's position block with a handle and reads the mark back: the magic word, the slot,
 * the generation and a check word mixed from the slot and generation, so a read refuses any block
 * whose words disagree.
 */
#include "position_block.h"

#include <cstring>

#include "cvengine/engine_api.h"

namespace cvengine {

namespace {

constexpr uint32_t kMagic = 0x42505643;  // "CVPB"

uint32_t CheckWord(HandleRef ref) {
  return kMagic ^ (ref.slot * 0x9E3779B1u) ^ (ref.generation * 0x85EBCA77u) ^ 0x5A5A5A5Au;
}

}  // namespace

void WritePositionBlock(void* block, HandleRef ref) {
  uint32_t words[4] = {kMagic, ref.slot, ref.generation, CheckWord(ref)};
  // Zeroing first keeps every byte after the 16-byte header zero.
  std::memset(block, 0, CV_POSITION_BLOCK_SIZE);
  std::memcpy(block, words, sizeof words);
}

bool ReadPositionBlock(const void* block, HandleRef* ref) {
  if (block == nullptr) return false;
  uint32_t words[4];
  std::memcpy(words, block, sizeof words);
  if (words[0] != kMagic) return false;
  HandleRef r{words[1], words[2]};
  if (words[3] != CheckWord(r)) return false;
  *ref = r;
  return true;
}

void ClearPositionBlock(void* block) {
  if (block != nullptr) std::memset(block, 0, CV_POSITION_BLOCK_SIZE);
}

}  // namespace cvengine
