// The model list: the session world's listed objects of kind 0 (model
// nodes), in list order, kept beside the world-object list so that the
// searches over models (rays, target acquisition, selections, placement and
// collision tests, the computer player's walks) skip the shots and effects.
// It lives outside the pool (nothing of it is hashed or saved), follows
// WorldObject_LinkIntoList and WorldObject_Unlink (an object's kind is set
// before it is linked and kept while it is), and is rebuilt from the list
// whenever the list is restored wholesale (level start, savegame load,
// snapshots). With IndexCheckEnabled every walk first checks it against the
// list and stops the program at a difference.
//
// Beside the list it keeps the band index: every listed node filed under
// the pairs of bands its band masks (+180, +184) cover, so that a search
// for the nodes whose masks overlap a query's (WorldSpanMask_Overlap) visits
// only those pairs, and gets them back in list order.
#pragma once

#include <cstdint>
#include <vector>

#include "world/world_object.h"

// A listed model node and its place in list order: of two nodes, the one
// of the larger rank lies nearer the list's head (ranks are distinct).
struct WorldRankedNode {
    WorldObject* node;
    uint64_t rank;
};

// A candidate of a target search scored before its line of fire: the score,
// the cannot-hurt shift, the node's rank and the candidate's army.
struct WorldScoredCandidate {
    int32_t score;
    uint32_t shift;
    uint64_t rank;
    Army* army;
};

// Working space of the searches over the attached world's models, one
// vector per kind of search, so that a search may run inside another (the
// line of fire's rays inside target acquisition) without sharing one.
struct WorldSearchScratch {
    std::vector<WorldRankedNode> rays, targets;
    std::vector<WorldScoredCandidate> scoredTargets;
    std::vector<WorldObject*> blockers, sameType;
};

// Attaches the model list to `world` (one world at a time), built from its list.
void WorldModelList_Attach(WorldContext* world);
// Rebuilds the attached world's model list from its list (after the list's
// bytes were restored); nothing when none is attached.
void WorldModelList_Rebuild();
// Detaches it: every world walks its list again.
void WorldModelList_Detach();
// The first listed model node of the world and the one after `object`
// (null at the end): from the model list for the attached world, else by
// walking the list. The walk may not unlink objects on its way.
WorldObject* WorldModelList_First(const WorldContext* world);
WorldObject* WorldModelList_Next(const WorldContext* world, const WorldObject* object);
// The listed model nodes whose band masks overlap (xMask, yMask), in list
// order, into `out`: the objects a walk of the list that skips nodes without
// WorldSpanMask_Overlap would visit, in its order. False (and `out` empty)
// when the index cannot answer (another world, the list off, masks of more
// than 64 pairs) or would not save time (the pairs hold more than half the
// list's nodes): the caller walks.
bool WorldModelList_Overlapping(const WorldContext* world, uint32_t xMask, uint32_t yMask,
                                std::vector<WorldObject*>* out);
// The nodes WorldModelList_Overlapping gives, with their ranks, in no
// particular order: for a search whose answer does not depend on the order
// it looks in, the rank standing in for list order where it breaks ties.
// False (and `out` empty) where WorldModelList_Overlapping is.
bool WorldModelList_OverlappingRanked(const WorldContext* world, uint32_t xMask, uint32_t yMask,
                                      std::vector<WorldRankedNode>* out);
// Whether a place (dx, dy) off a point lies within `reach` (>= 0) of it:
// inside both the square of half-side `reach` and the disc of radius
// `reach`. Exact in 64 bits for a reach up to 2^31 + 2^13 (every square
// below is then under 2^62 + 2^45).
inline bool WorldReach_Contains(int64_t dx, int64_t dy, int64_t reach) {
    if (dx > reach || -dx > reach || dy > reach || -dy > reach) return false;
    return reach * reach - dx * dx - dy * dy >= 0;
}
// The listed model nodes whose band masks overlap (xMask, yMask) and whose
// place (matrix x, y) lies within `reach` of (x, y) (WorldReach_Contains),
// with their ranks, in no particular order: the nodes of the pairs of bands
// the masks cover, each looked at once by its place alone. A search that
// scores only what its reach holds gets every node that walk would score,
// and no more, at a cost that follows the nodes its bands hold rather than
// the list. False (and `out` empty) when the index cannot answer (another
// world, the list off, masks of more than 64 pairs): the caller walks.
bool WorldModelList_WithinReachRanked(const WorldContext* world, uint32_t xMask, uint32_t yMask, int32_t x, int32_t y,
                                      int64_t reach, std::vector<WorldRankedNode>* out);
// The working space of the searches over the model list (the list's own,
// like its index: nothing of it is hashed or saved).
WorldSearchScratch& WorldModelList_Scratch();
// The listed model nodes whose army was of `asset` when they were linked
// (an army's asset is set before its node is linked and never changes), in
// list order, into `out`; false (and `out` empty) when the index cannot
// answer (another world, the list off): the caller walks. Callers still
// check each node's army as the walk does.
bool WorldModelList_OfAsset(const WorldContext* world, uint32_t asset, std::vector<WorldObject*>* out);
// Files the node anew after its band masks changed (ModelNode_UpdateBandMasks).
void WorldModelList_BandsChanged(const WorldObject* object);
// A count that moves whenever the model list or its index changes (a link,
// an unlink, a node filed anew, a rebuild, attach or detach): equal counts
// mean the list and its index are as they were.
uint64_t WorldModelList_Changes();
// Off: the model walks walk the list although a model list is kept (the
// benchmarks' state before the list). On in the game.
extern bool WorldModelListInUse;

