// Preview images of unit designs: a temporary army of the design is built,
// turned to a fixed three-quarter view, rendered offscreen at twice the size
// and reduced 2 x 2, then destroyed. The game is left exactly as it was: the
// temporary army lives in the live pools, so everything it can touch (the
// army, runtime, world-object, shot and effect pools, the world record, the
// faction table, the reservations, the looping-sound rows and both random
// generators) is put back byte for byte afterwards. A preview drawn on one
// machine of a network game therefore changes nothing the peers compute.
//
// A design keeps three image handles (32-bit, filled at run time): +24 the
// square and +28 the menu preview rendered at level load, +32 the terrain
// editor's preview rendered on first use. Main thread only.
#pragma once

#include <cstdint>

#include "core/fixedmath.h"
#include "data/asset_types.h"

struct RenderPacketList;
struct WorldContext;
struct WorldObject;

// What the previews ask of the terrain editor (the in-game interface); the
// program fills the slots, an empty slot answers 0.
struct ArmyPreviewSlotTable {
    // The edge of the editor's square previews in pixels.
    uint32_t (*TerrainEditor_PreviewSize)();
    // The faction the editor places for.
    uint32_t (*TerrainEditor_Faction)();
    // The editor's two current choices: a unit design and a scenery design (0 none).
    void (*TerrainEditor_UnitChoices)(uint32_t* unit, uint32_t* scenery);
};
extern ArmyPreviewSlotTable ArmyPreviewSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_ARMY_PREVIEW_SLOTS(SLOT, KEPT)                                                                        \
    SLOT(TerrainEditor_PreviewSize) SLOT(TerrainEditor_Faction) SLOT(TerrainEditor_UnitChoices)

// The renderer's services the previews and the scene views use: the program
// fills them with the software renderer's (Render_InstallModelRenderSlots);
// empty, a preview has no image and a scene's packets stay in the order
// they were made.
struct ModelRenderSlotTable {
    // Renders the trees of `count` world objects (`objects`: an array of that
    // many WorldObject pointers, null entries skipped) with the two colours
    // (light, ambient), the light's {heading, elevation} in x and y and the
    // seven camera words (eye x, y, z, focal, yaw, pitch, shift) into a new
    // arena gfx asset of one width x height image of 32-bit pixels at 544;
    // null on failure. The caller owns the image.
    void* (*RenderToImage)(uint32_t colourA, uint32_t colourB, const FixedVector* light, const void* camera,
                           int32_t width, int32_t height, uint32_t count, const void* objects);
    void (*SortPackets)(uint32_t dim, RenderPacketList* list);
};
extern ModelRenderSlotTable ModelRenderSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_MODEL_RENDER_SLOTS(SLOT, KEPT)                                                                        \
    SLOT(RenderToImage) SLOT(SortPackets)

// The header of the single-image records the renderer draws previews into:
// a gfx asset with one row of 32-bit pixels at 544.
inline constexpr uint32_t kPreviewImageHeaderBytes = 544;

// An axis-aligned box in world coordinates.
struct ModelBounds {
    FixedVector min;
    FixedVector max;
};

// Grows the box over every vertex of every node mesh of the tree under
// `node` (all detail levels), each taken through its node's world matrix.
void ModelTree_GrowBounds(ModelBounds* box, const WorldObject* node);

// Reduces the width x height 32-bit pixels (0xAARRGGBB) in place to
// (width / 2) x (height / 2): each output pixel is the 2 x 2 block's mean
// alpha, with each colour channel the alpha-weighted mean of the four
// samples; a block whose alphas sum to 0 gives 0.
void PreviewImage_ReduceHalf(uint32_t* pixels, uint32_t width, uint32_t height);

// Renders a width x height preview of design `assetId` for the faction into
// a new arena image record; 0 when there is no level (world, army and
// runtime pools), the design cannot be built, the renderer draws nothing,
// the size is 0 or the doubled image would not fit the record's 32-bit size
// word.
uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId,
                                 WorldContext* world);
// The terrain editor's preview of design `assetId` (+32), rendered and kept
// on first use as a square of the editor's preview size, for the editor's
// faction when the id is below 400 and faction 0 otherwise; 0 when no design
// has the id or the render fails.
uint32_t ArmyAsset_GetPreviewImage(uint32_t assetId);
// Frees every design's editor preview and renders those of the editor's two
// current choices again.
void ArmyAsset_RebuildPreviewImages(WorldContext* world);
// Frees every design's editor preview (the editor's mode ends).
void ArmyAsset_FreePreviewImages();
