// The free-block treap: split and merge by key, the largest size of each
// subtree kept up to date on the way back up, and the first-fit descent.
//
// Invariants: keys ascend in in-order, a parent's priority is at least its
// children's, and every node's `largest` is the maximum of its own size and
// its children's `largest`. Node 0 is the sentinel (size and largest 0).
#include "core/free_block_index.h"

#include <algorithm>
#include <utility>

namespace {

uint32_t Largest(const FreeBlockIndex* index, uint32_t node) { return index->nodes[node].largest; }

void Pull(FreeBlockIndex* index, uint32_t node) {
    FreeBlockNode& n = index->nodes[node];
    n.largest = std::max({n.size, Largest(index, n.left), Largest(index, n.right)});
}

uint32_t NextPriority(FreeBlockIndex* index) {
    // xorshift32: a fixed sequence, so a run is reproducible.
    uint32_t x = index->seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    index->seed = x;
    return x;
}

// Splits the subtree at `node` into keys below `key` and keys from `key` on.
std::pair<uint32_t, uint32_t> Split(FreeBlockIndex* index, uint32_t node, uint32_t key) {
    if (node == 0) return {0, 0};
    FreeBlockNode& n = index->nodes[node];
    if (n.key < key) {
        auto [low, high] = Split(index, n.right, key);
        index->nodes[node].right = low;
        Pull(index, node);
        return {node, high};
    }
    auto [low, high] = Split(index, n.left, key);
    index->nodes[node].left = high;
    Pull(index, node);
    return {low, node};
}

// Joins two subtrees where every key of `low` is below every key of `high`.
uint32_t Merge(FreeBlockIndex* index, uint32_t low, uint32_t high) {
    if (low == 0) return high;
    if (high == 0) return low;
    if (index->nodes[low].priority >= index->nodes[high].priority) {
        index->nodes[low].right = Merge(index, index->nodes[low].right, high);
        Pull(index, low);
        return low;
    }
    index->nodes[high].left = Merge(index, low, index->nodes[high].left);
    Pull(index, high);
    return high;
}

// Finds `key` below `node`, gives it `newKey` and `size`, and brings the
// largest sizes on the way back up to date.
bool Replace(FreeBlockIndex* index, uint32_t node, uint32_t key, uint32_t newKey, uint32_t size) {
    if (node == 0) return false;
    FreeBlockNode& n = index->nodes[node];
    bool found = true;
    if (key < n.key) {
        found = Replace(index, n.left, key, newKey, size);
    } else if (key > n.key) {
        found = Replace(index, n.right, key, newKey, size);
    } else {
        n.key = newKey;
        n.size = size;
    }
    if (found) Pull(index, node);
    return found;
}

}  // namespace

void FreeBlockIndex_Clear(FreeBlockIndex* index) {
    index->nodes.assign(1, FreeBlockNode{});
    index->spare.clear();
    index->root = 0;
    index->count = 0;
    index->seed = 0x9E3779B9u;
}

void FreeBlockIndex_Insert(FreeBlockIndex* index, uint32_t key, uint32_t size) {
    if (index->nodes.empty()) index->nodes.assign(1, FreeBlockNode{});
    uint32_t node;
    if (!index->spare.empty()) {
        node = index->spare.back();
        index->spare.pop_back();
    } else {
        node = static_cast<uint32_t>(index->nodes.size());
        index->nodes.push_back({});
    }
    index->nodes[node] = {key, size, size, NextPriority(index), 0, 0};
    auto [low, high] = Split(index, index->root, key);
    index->root = Merge(index, Merge(index, low, node), high);
    ++index->count;
}

bool FreeBlockIndex_Erase(FreeBlockIndex* index, uint32_t key) {
    auto [low, rest] = Split(index, index->root, key);
    auto [middle, high] = Split(index, rest, key + 1);
    index->root = Merge(index, low, high);
    if (middle == 0) return false;
    // Keys are unique: the middle part is one node.
    index->spare.push_back(middle);
    --index->count;
    return true;
}

bool FreeBlockIndex_SetSize(FreeBlockIndex* index, uint32_t key, uint32_t size) {
    return Replace(index, index->root, key, key, size);
}

bool FreeBlockIndex_Replace(FreeBlockIndex* index, uint32_t oldKey, uint32_t newKey, uint32_t size) {
    return Replace(index, index->root, oldKey, newKey, size);
}

bool FreeBlockIndex_SizeOf(const FreeBlockIndex* index, uint32_t key, uint32_t* size) {
    for (uint32_t node = index->root; node != 0;) {
        const FreeBlockNode& n = index->nodes[node];
        if (key == n.key) {
            *size = n.size;
            return true;
        }
        node = key < n.key ? n.left : n.right;
    }
    return false;
}

bool FreeBlockIndex_FirstFit(const FreeBlockIndex* index, uint32_t need, uint32_t* key, uint32_t* size) {
    uint32_t node = index->root;
    if (node == 0 || Largest(index, node) < need) return false;
    for (;;) {
        const FreeBlockNode& n = index->nodes[node];
        if (n.left != 0 && Largest(index, n.left) >= need) {
            node = n.left;
        } else if (n.size >= need) {
            *key = n.key;
            *size = n.size;
            return true;
        } else {
            node = n.right;  // the subtree's largest fits, and neither the left nor this node does
        }
    }
}

uint32_t FreeBlockIndex_Largest(const FreeBlockIndex* index) { return index->root == 0 ? 0 : Largest(index, index->root); }
