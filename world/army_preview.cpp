// Preview images of unit designs (see army_preview.h): the temporary army,
// the bounds of its node tree, the offscreen render at twice the size, the
// 2 x 2 reduction, and the editor's cache of previews.
#include "world/army_preview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/image_assets.h"
#include "terrain/path_reservation.h"
#include "world/army.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/shots.h"
#include "world/world_object.h"
#include "world/world_snapshot.h"

ArmyPreviewSlotTable ArmyPreviewSlots;
ModelRenderSlotTable ModelRenderSlots;

static uint32_t Get(const void* record, uint32_t offset) { return AssetBytes_Get32(record, offset); }

// Where the temporary army stands: far outside any field, so that nothing of
// the level lies near it.
static constexpr int32_t kPreviewPosition = 0x6000000;
// The fixed view of every preview.
static constexpr uint32_t kPreviewLightColour = 0xFFC0C0C0u;
static constexpr uint32_t kPreviewAmbientColour = 0xFF606060u;
static constexpr int32_t kPreviewLightHeading = 0x6000;
static constexpr int32_t kPreviewLightElevation = -6553;
static constexpr int32_t kPreviewFocal = 0x800;
static constexpr int32_t kPreviewYaw = static_cast<int32_t>(0xFFFF8000u);
static constexpr int32_t kPreviewPitch = 0;
static constexpr int32_t kPreviewShift = 4;
// Design ids below this take the editor's faction colours, the others faction 0's.
static constexpr uint32_t kPreviewFactionIdLimit = 400;

// --- bounds of a node tree ---

static void Grow(ModelBounds* box, const FixedVector& p) {
    box->min.x = std::min(box->min.x, p.x);
    box->min.y = std::min(box->min.y, p.y);
    box->min.z = std::min(box->min.z, p.z);
    box->max.x = std::max(box->max.x, p.x);
    box->max.y = std::max(box->max.y, p.y);
    box->max.z = std::max(box->max.z, p.z);
}

// The vertices of a mesh are the 64-byte frames of its items, x, y, z first;
// a group is one detail level. The mesh's structure was checked when its
// file was registered; the walk still stops at a size that would not advance.
static void GrowOverMesh(ModelBounds* box, const uint8_t* mesh, const FixedMatrix& matrix) {
    const uint32_t groups = Get(mesh, 176);
    uint64_t group = 512;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t groupBytes = Get(mesh, static_cast<uint32_t>(group));
        const uint32_t items = Get(mesh, static_cast<uint32_t>(group + 4));
        uint64_t item = group + 32;
        for (uint32_t i = 0; i < items; ++i) {
            const uint32_t itemBytes = Get(mesh, static_cast<uint32_t>(item));
            const uint32_t frames = Get(mesh, static_cast<uint32_t>(item + 8));
            const uint8_t* frame = mesh + item + 32;
            for (uint32_t f = 0; f < frames; ++f, frame += 64) {
                const FixedVector local = {static_cast<int32_t>(Get(frame, 0)), static_cast<int32_t>(Get(frame, 4)),
                                           static_cast<int32_t>(Get(frame, 8))};
                FixedVector world;
                FixedMath_TransformPoint(&world, &local, &matrix);
                Grow(box, world);
            }
            if (itemBytes < 32) return;
            item += itemBytes;
        }
        if (groupBytes < 32) return;
        group += groupBytes;
    }
}

void ModelTree_GrowBounds(ModelBounds* box, const WorldObject* node) {
    if (node == nullptr) return;
    if (const auto* mesh = Ptr32_ToPointer<const uint8_t>(node->mesh); mesh != nullptr) {
        GrowOverMesh(box, mesh, node->matrix);
    }
    for (uint32_t i = 0; i < std::min<uint32_t>(node->childCount, 6); ++i) {
        ModelTree_GrowBounds(box, Ptr32_ToPointer<const WorldObject>(node->children[i]));
    }
}

// --- the 2 x 2 reduction ---

void PreviewImage_ReduceHalf(uint32_t* pixels, uint32_t width, uint32_t height) {
    const uint32_t outWidth = width / 2, outHeight = height / 2;
    // Output pixel (x, y) is written at y x outWidth + x, never after a sample
    // that a later output pixel still reads (those lie at 2y x width + 2x on).
    for (uint32_t y = 0; y < outHeight; ++y) {
        for (uint32_t x = 0; x < outWidth; ++x) {
            const uint64_t top = uint64_t{2 * y} * width + 2 * x;
            const uint32_t samples[4] = {pixels[top], pixels[top + 1], pixels[top + width], pixels[top + width + 1]};
            uint32_t alphaSum = 0;
            uint64_t channel[3] = {0, 0, 0};
            for (uint32_t s : samples) {
                const uint32_t alpha = s >> 24;
                alphaSum += alpha;
                for (uint32_t c = 0; c < 3; ++c) channel[c] += uint64_t{(s >> (8 * c)) & 0xFF} * alpha;
            }
            uint32_t out = 0;
            // Four transparent samples have no weighted mean: the pixel stays 0.
            if (alphaSum != 0) {
                out = (alphaSum / 4) << 24;
                for (uint32_t c = 0; c < 3; ++c) out |= static_cast<uint32_t>(channel[c] / alphaSum) << (8 * c);
            }
            pixels[uint64_t{y} * outWidth + x] = out;
        }
    }
}

// --- the preview render ---

// The renderer's image when it is the single 32-bit image of the size asked
// for; anything else is refused (logged once) and freed.
static uint32_t* CheckedPixels(void* image, uint32_t width, uint32_t height) {
    const uint64_t need = kPreviewImageHeaderBytes + uint64_t{width} * height * 4;
    if (ImageAsset_Word(image, 0) == kGfxMagic && ImageAsset_Word(image, kGfxImageCountOffset) >= 1 &&
        ImageAsset_Word(image, kGfxTableOffsetOffset) == kImageAssetHeaderBytes &&
        ImageAsset_Word(image, kGfxSizeOffset) >= need) {
        const GfxImageEntry row = GfxAsset_Row(image, 0);
        if (row.frameWidth == static_cast<int32_t>(width) && row.frameHeight == static_cast<int32_t>(height) &&
            row.pixelWidth == static_cast<int32_t>(width) && row.pixelHeight == static_cast<int32_t>(height) &&
            row.bank == -1 && row.pixelOffset == static_cast<int32_t>(kPreviewImageHeaderBytes)) {
            return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image) + kPreviewImageHeaderBytes);
        }
    }
    static bool logged = false;
    if (!logged) {
        logged = true;
        Log_Write("ArmyAsset_RenderPreview: the renderer's image is not one %ux%u image of 32-bit pixels, "
                  "preview dropped",
                  width, height);
    }
    return nullptr;
}

static int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Builds, renders and destroys the temporary army; the caller keeps the
// snapshot that undoes it all. The rendered image, or null.
static void* RenderTemporaryArmy(uint32_t renderWidth, uint32_t renderHeight, uint32_t faction, uint32_t assetId,
                                 WorldContext* world) {
    uint32_t error = 0;
    Army* army = Army_Create(1, 0, kPreviewPosition, kPreviewPosition, faction, assetId, world, &error);
    if (army == nullptr) return nullptr;
    ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
    WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
    const ModelDefinition* definition = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
    if (node == nullptr || definition == nullptr) {
        Army_Destroy(world, army);
        return nullptr;
    }
    // A factory (class 13) shows its building without the part in its fourth slot.
    if (Get(definition, 76) == 13 && node->childCount > 3) {
        if (WorldObject* fourth = Ptr32_ToPointer<WorldObject>(node->children[3]); fourth != nullptr) {
            WorldObject_Unlink(fourth);
        }
        node->children[3] = 0;
    }
    // An aircraft (class 21) is shown as it rests on its pad: its creation
    // raised its body (the root's first child) 4,096 above the root, and a
    // box over both would frame mostly the air between them.
    if (Get(definition, 76) == 21 && node->childCount > 0) {
        if (WorldObject* body = Ptr32_ToPointer<WorldObject>(node->children[0]); body != nullptr) {
            body->localOffset[2] = 0;
            body->flags |= kObjectMatrixChanged;
        }
    }
    node->flags |= kObjectMatrixChanged;
    node->tint = 0xFFFFFFFFu;
    node->pitch = 0x3000;
    node->heading = 0x2000;
    ModelNode_UpdateTransforms(node);
    const FixedVector at = {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
    ModelBounds box = {at, at};
    ModelTree_GrowBounds(&box, node);

    const int64_t extentY = int64_t{box.max.y} - box.min.y;
    const int64_t extentZ = int64_t{box.max.z} - box.min.z;
    const int32_t camera[7] = {Saturate(int64_t{box.max.x} + 4 * std::max(extentY, extentZ)),
                               Saturate((int64_t{box.min.y} + box.max.y) / 2),
                               Saturate((int64_t{box.min.z} + box.max.z) / 2),
                               kPreviewFocal,
                               kPreviewYaw,
                               kPreviewPitch,
                               kPreviewShift};
    const FixedVector light = {kPreviewLightHeading, kPreviewLightElevation, 0};
    WorldObject* nodes[1] = {node};
    void* image = ModelRenderSlots.RenderToImage != nullptr
                      ? ModelRenderSlots.RenderToImage(kPreviewLightColour, kPreviewAmbientColour, &light, camera,
                                                       static_cast<int32_t>(renderWidth),
                                                       static_cast<int32_t>(renderHeight), 1, nodes)
                      : nullptr;
    // Gone quietly: no destruction sequence, no remains army.
    if (runtime != nullptr) runtime->state |= kRuntimeNoRemains;
    Army_Destroy(world, army);
    return image;
}

uint32_t ArmyAsset_RenderPreview(uint32_t width, uint32_t height, uint32_t faction, uint32_t assetId,
                                 WorldContext* world) {
    // The temporary army needs a level's pools to stand in.
    if (world == nullptr || world->objectPool == 0 || ArmyPool == nullptr || ModelRuntimePoolBase == nullptr) return 0;
    if (width == 0 || height == 0) return 0;
    // The doubled image, sized in 64 bits, must fit the record's 32-bit size word.
    const uint64_t renderWidth = uint64_t{width} * 2, renderHeight = uint64_t{height} * 2;
    if (renderWidth > INT32_MAX || renderHeight > INT32_MAX ||
        kPreviewImageHeaderBytes + renderWidth * renderHeight * 4 > UINT32_MAX) {
        return 0;
    }
    void* image = nullptr;
    {
        WorldSnapshot snapshot(world);
        image = RenderTemporaryArmy(static_cast<uint32_t>(renderWidth), static_cast<uint32_t>(renderHeight), faction,
                                    assetId, world);
    }
    if (image == nullptr) return 0;
    uint32_t* pixels = CheckedPixels(image, static_cast<uint32_t>(renderWidth), static_cast<uint32_t>(renderHeight));
    if (pixels == nullptr) {
        ArenaHooks.Free(image);
        return 0;
    }
    PreviewImage_ReduceHalf(pixels, static_cast<uint32_t>(renderWidth), static_cast<uint32_t>(renderHeight));
    const uint32_t size = kPreviewImageHeaderBytes + width * height * 4;
    auto* header = static_cast<uint8_t*>(image);
    const int32_t row[8] = {static_cast<int32_t>(width), static_cast<int32_t>(height), -1,
                            static_cast<int32_t>(kPreviewImageHeaderBytes), 0, 0, static_cast<int32_t>(width),
                            static_cast<int32_t>(height)};
    std::memcpy(header + kImageAssetHeaderBytes, row, sizeof row);
    std::memcpy(header + kGfxSizeOffset, &size, sizeof size);
    // A refused shrink keeps the larger block, which still holds the image.
    ArenaHooks.Resize(size, image);
    return Ptr32_FromPointer(image);
}

// --- the terrain editor's previews ---

static constexpr uint32_t kEditorPreviewOffset = 32;

static uint32_t PreviewFor(uint32_t assetId, WorldContext* world) {
    ArmyAssetRecord* design = ArmyAsset_Find(assetId);
    if (design == nullptr) return 0;
    if (uint32_t cached = Get(design, kEditorPreviewOffset); cached != 0) return cached;
    const uint32_t size =
        ArmyPreviewSlots.TerrainEditor_PreviewSize != nullptr ? ArmyPreviewSlots.TerrainEditor_PreviewSize() : 0;
    uint32_t faction = 0;
    if (assetId < kPreviewFactionIdLimit && ArmyPreviewSlots.TerrainEditor_Faction != nullptr) {
        faction = std::min<uint32_t>(ArmyPreviewSlots.TerrainEditor_Faction(), 7);
    }
    const uint32_t image = ArmyAsset_RenderPreview(size, size, faction, assetId, world);
    AssetBytes_Put32(design, kEditorPreviewOffset, image);
    return image;
}

uint32_t ArmyAsset_GetPreviewImage(uint32_t assetId) { return PreviewFor(assetId, FactionServices_World()); }

void ArmyAsset_FreePreviewImages() {
    for (ArmyAssetRecord* design : ArmyAssetTable) {
        if (design == nullptr) continue;
        if (void* image = Ptr32_ToPointer<void>(Get(design, kEditorPreviewOffset)); image != nullptr) {
            ArenaHooks.Free(image);
        }
        AssetBytes_Put32(design, kEditorPreviewOffset, 0);
    }
}

void ArmyAsset_RebuildPreviewImages(WorldContext* world) {
    ArmyAsset_FreePreviewImages();
    uint32_t unit = 0, scenery = 0;
    if (ArmyPreviewSlots.TerrainEditor_UnitChoices != nullptr) ArmyPreviewSlots.TerrainEditor_UnitChoices(&unit, &scenery);
    for (uint32_t id : {unit, scenery}) {
        if (id != 0) PreviewFor(id, world);
    }
}
