// The renderer's tests keep the packet pool in the arena from one test to the
// next; a world test among them (the pointer picking, the previews, the
// army models) ends with its arena, so the pool is forgotten then and made
// anew by the next test that wants it.
#include "render/packets.h"
#include "tests/world/world_support.h"

static const bool worldArenaOn = (WorldTestArenaGoing = [] { RenderPacketPool = nullptr; }, true);
