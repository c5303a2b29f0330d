// The saved form of the model-runtime pool. The savegame writer turns every
// link of the pool into a pool offset (base - 1 against which 0 means none)
// before it stores the pool as one block, and the writer (to play on) and the
// loader turn it back into addresses afterwards, checking each record and
// link: what does not fit is dropped or cleared, never followed.
//
// Offsets by link: root and attachment nodes into the world-object pool,
// army and partner into the army pool (the partner names a runtime, but its
// saved form is taken against the army pool's base), destroyed links and
// attachment children into the runtime pool; the definition becomes its id.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct ModelRuntime;

// Turns every record into its saved form in place; a free record becomes all
// zero. Nothing happens without a pool.
void ModelRuntimePool_PrepareSave();

// What the fix-up dropped and cleared (the six numbers of its summary line).
struct ModelRuntimeFixCounts {
    uint32_t offsetsOutside;    // records dropped: a link outside its pool or off a record
    uint32_t invalidNodes;      // records dropped: a node not in use or without the slot
    uint32_t extraAttachments;  // records dropped: the model has more points than were saved
    uint32_t classLinks;        // partner links off the runtime pool, home pads of another class
    uint32_t attachmentLinks;   // children that are free, shared by two entries or an ancestor
    uint32_t freeSlotLinks;     // destroyed, partner and home-pad links to free runtimes
};

// Turns a saved (loaded or just written) pool back into addresses. Records
// that cannot be used are dropped: zeroed whole, so they read as free. Links
// that cannot be used are cleared. Logs one summary line when anything was
// dropped or cleared. Armies, shots and effects that name a dropped record
// are the savegame loader's to clear.
ModelRuntimeFixCounts ModelRuntime_FixSavedInstances();

// Appends the attachment points of the MDL node tree to the runtime's entries
// (their mesh entry into `point`, at most six), in the order the node tree is
// built. False when mdlNode is itself an attachment point.
bool ModelRuntime_RegisterAttachmentPoints(ModelRuntime* runtime, const ModelDefinitionNode* mdlNode);

// Runtime words of the classes whose links the save converts.
inline constexpr uint32_t kFactoryArmyLinkOffset = 108;  // class 13: the army being built (an Army)
inline constexpr uint32_t kFactoryStateOffset = 184;     // class 13: 2 opening, 4 closing
inline constexpr uint32_t kAircraftHomePadOffset = 96;   // class 21: the home pad (a class-22 ModelRuntime)
