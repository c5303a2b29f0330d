// Set-up shared by the benchmark programs: arena blocks and a world with a
// full object pool, the software screen, and a data folder of model and shot
// assets. Nothing here runs inside a timed region.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/service_slots.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "world/world_object.h"

// --- arena blocks and a world ---

// A block of the arena through MemoryArena_Alloc (its bytes as the arena
// left them); ends the program when there is no room.
void* BenchArena_Block(size_t bytes);
// A zeroed block through ArenaHooks; ends the program when there is no room.
void* BenchArena_ClearedBlock(size_t bytes);
// A world context and a full object pool (kWorldObjectPoolCount objects),
// both in cleared arena blocks, the pool handed to the world; the pool is
// also returned through `pool` when it is given.
WorldContext* BenchArena_NewWorld(WorldObject** pool = nullptr);

// --- the software screen ---

// The software renderer ready to draw into a `width` x `height` screen of
// 32-bit pixels: the arena (created when there is none), the blend tables,
// a colour ramp (allocated once), the default graphics slots and draw mode 0.
// The screen's surface header and pixels are one arena block; the surface
// becomes ScreenSurface and is returned. Its pixels are not cleared.
RasterSurface* BenchScreen_Create(uint32_t width, uint32_t height);

// --- a data folder of model and shot assets ---

// A data folder for the model benchmarks: creates the arena, builds the sine
// table and installs the file slots, makes "/tmp/qorvane-<tag>-XXXXXX" with
// meshes/ and sprites/ folders and points the data root at it (ends the
// program when it cannot). The caller writes its meshes into dir(), then
// PrepareAssets writes the shot sprite (id 11), prepares one shot record
// (id 1) and the caller's model file in arena buffers, and allocates the
// model-runtime pool (ends the program on any failure). On destruction the
// pool and the assets are released, the arena destroyed, the data root put
// back and the folder removed.
class BenchModelFolder {
public:
    explicit BenchModelFolder(const char* tag);
    ~BenchModelFolder();
    BenchModelFolder(const BenchModelFolder&) = delete;
    BenchModelFolder& operator=(const BenchModelFolder&) = delete;

    const std::string& dir() const { return root_.path(); }
    void PrepareAssets(const Bytes& models);

private:
    TempDataRoot root_;
};
