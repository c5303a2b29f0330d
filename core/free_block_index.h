// The arena's free blocks in address order, for first fit without a walk.
//
// A treap keyed by a block's header offset in the arena; each node carries its
// block's payload size and the largest size in its subtree, so the first
// block of at least N bytes is found by one descent: left while the left
// subtree holds a fit, else this block if it fits, else right. The answer is
// the block an address-ordered walk would stop at. The index lives outside
// the arena (the standard heap), is never saved, and holds only what the
// arena tells it; priorities come from a fixed-seed generator, so its shape,
// though not its answers, depends on the order of operations.
#pragma once

#include <cstdint>
#include <vector>

struct FreeBlockNode {
    uint32_t key;       // header offset from the arena's first header
    uint32_t size;      // payload bytes
    uint32_t largest;   // the largest size in this subtree
    uint32_t priority;  // heap order of the treap
    uint32_t left;      // node numbers; 0 is no node
    uint32_t right;
};

struct FreeBlockIndex {
    std::vector<FreeBlockNode> nodes;  // node 0 is the empty sentinel
    std::vector<uint32_t> spare;       // node numbers free for reuse
    uint32_t root = 0;
    uint32_t count = 0;
    uint32_t seed = 0x9E3779B9u;
};

// Empties the index (keeps its storage).
void FreeBlockIndex_Clear(FreeBlockIndex* index);
// Adds a free block; the key must not be in the index.
void FreeBlockIndex_Insert(FreeBlockIndex* index, uint32_t key, uint32_t size);
// Removes a free block; false when the key is not in the index.
bool FreeBlockIndex_Erase(FreeBlockIndex* index, uint32_t key);
// Changes the size of a block in the index; false when the key is not there.
bool FreeBlockIndex_SetSize(FreeBlockIndex* index, uint32_t key, uint32_t size);
// Gives a block in the index a new key and size in one step, for a block
// that takes the place of another (a split-off tail, a merge into the block
// before): the new key must lie between the old key's neighbours in the
// index. False when the old key is not there.
bool FreeBlockIndex_Replace(FreeBlockIndex* index, uint32_t oldKey, uint32_t newKey, uint32_t size);
// The size of a block in the index; false when the key is not there.
bool FreeBlockIndex_SizeOf(const FreeBlockIndex* index, uint32_t key, uint32_t* size);
// The lowest key whose size is at least `need`, and its size; false when none fits.
bool FreeBlockIndex_FirstFit(const FreeBlockIndex* index, uint32_t need, uint32_t* key, uint32_t* size);
// The largest size in the index, 0 when it is empty.
uint32_t FreeBlockIndex_Largest(const FreeBlockIndex* index);
