// The engine's use of the caller's 128-byte position block: it names the
// open file handle the block belongs to. Everything else about an open file
// (its currency, its locks) is kept inside the engine, so a block the caller
// damaged or never opened is recognised and refused, never followed.
//
// Layout (little-endian): 0 magic "CVPB", 4 handle slot, 8 handle
// generation, 12 check word; the rest is zero.
#ifndef CVENGINE_POSITION_BLOCK_H
#define CVENGINE_POSITION_BLOCK_H

#include <cstdint>

namespace cvengine {

struct HandleRef {
  uint32_t slot = 0;
  uint32_t generation = 0;
};

// Marks `block` as belonging to `ref`.
void WritePositionBlock(void* block, HandleRef ref);
// Reads the handle named by `block`. False for a null block or one that
// was not written by WritePositionBlock.
bool ReadPositionBlock(const void* block, HandleRef* ref);
// Clears the block (after close).
void ClearPositionBlock(void* block);

}  // namespace cvengine

#endif  // CVENGINE_POSITION_BLOCK_H
