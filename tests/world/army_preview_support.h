// The world of the preview tests: a fake renderer behind the model-render
// slot that records what it was asked and draws a pattern, a mesh of given
// vertices, and a level with the designs the tests preview.
#pragma once

#include <cstring>
#include <vector>

#include "data/image_assets.h"
#include "data/screenshot.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/model_mesh.h"
#include "tests/world/world_support.h"
#include "world/army_preview.h"

// --- the renderer's fake ---

// What the fake saw of its last call.
struct RenderCall {
    uint32_t colours[2];
    FixedVector light;
    int32_t camera[7];
    int32_t width, height;
    uint32_t count;
    WorldObject* node;
    // The node as it was when drawn.
    int32_t pitch, heading;
    uint32_t tint, childCount, texture;
    uint32_t children[6];
    FixedVector at;  // the node's position
    ModelBounds box;
};
inline std::vector<RenderCall> renderCalls;
enum class FakeImage { Pattern, None, WrongSize };
inline FakeImage fakeImage = FakeImage::Pattern;

// Draws pixel (x, y) = opaque, red 2x, green 2y, blue 0x40 (low bytes).
inline void* FakeRenderToImage(uint32_t colourA, uint32_t colourB, const FixedVector* light, const void* camera, int32_t width,
                        int32_t height, uint32_t count, const void* objects) {
    RenderCall call{};
    call.colours[0] = colourA;
    call.colours[1] = colourB;
    call.light = *light;
    memcpy(call.camera, camera, sizeof call.camera);
    call.width = width;
    call.height = height;
    call.count = count;
    call.node = static_cast<WorldObject* const*>(objects)[0];
    call.pitch = call.node->pitch;
    call.heading = call.node->heading;
    call.tint = call.node->tint;
    call.texture = call.node->texture;
    call.childCount = call.node->childCount;
    memcpy(call.children, call.node->children, sizeof call.children);
    call.at = {call.node->matrix.m[9], call.node->matrix.m[10], call.node->matrix.m[11]};
    call.box = {call.at, call.at};
    ModelTree_GrowBounds(&call.box, call.node);
    renderCalls.push_back(call);
    if (fakeImage == FakeImage::None) return nullptr;
    const int32_t w = fakeImage == FakeImage::WrongSize ? width - 2 : width;
    const uint64_t bytes = kPreviewImageHeaderBytes + uint64_t(w) * uint64_t(height) * 4;
    void* image = nullptr;
    if (bytes > UINT32_MAX || ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &image) != 0) return nullptr;
    const uint32_t size = static_cast<uint32_t>(bytes);
    GfxImage_InitSingleImageHeader(image, size, static_cast<uint32_t>(w), static_cast<uint32_t>(height));
    auto* pixels = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image) + kPreviewImageHeaderBytes);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            pixels[y * w + x] = 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x40;
        }
    }
    return image;
}

// A mesh sprite whose one detail level holds the given vertices, with the
// mesh words of ModelMeshFile_Write.
inline Bytes MeshWithVertices(uint32_t id, int32_t radius, const std::vector<FixedVector>& vertices,
                       const std::vector<ModelMeshEntrySpec>& entries = {}) {
    SpriteFileSpec spec{.id = id};
    spec.groups = {SpriteGroupSpec{.items = {SpriteItemSpec{.frames = static_cast<uint32_t>(vertices.size())}}}};
    Bytes file = SpriteFile_Write(spec);
    const uint32_t first = SpriteFile_FrameOffset(spec, 0, 0);
    for (size_t v = 0; v < vertices.size(); ++v) {
        Bytes_PutU32(file, first + 64 * v, static_cast<uint32_t>(vertices[v].x));
        Bytes_PutU32(file, first + 64 * v + 4, static_cast<uint32_t>(vertices[v].y));
        Bytes_PutU32(file, first + 64 * v + 8, static_cast<uint32_t>(vertices[v].z));
    }
    if (file.size() < 528) file.resize(528, 0);
    ModelMeshFile_AppendEntries(file, radius, entries);
    return file;
}

// Models: 10 a unit drawn with the "box" mesh; 13 a factory (class 13) with
// four parts under its root; 16 a generator (class 16, capacity 300); 17 a
// unit that leaves design 2 as remains; 21 an aircraft (class 21) whose
// body hangs under its root, and 22 a unit (class 1) of the same two nodes,
// each drawn with the "box" mesh. Designs 1, 2 (id 2 = model 10 too), 13,
// 16, 17, 21, 22 and 500 (model 10, an id of faction 0's colours).
class PreviewTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        renderCalls.clear();
        fakeImage = FakeImage::Pattern;
        savedSlots_ = ModelRenderSlots;
        ModelRenderSlots.RenderToImage = FakeRenderToImage;
        // The box's four child slots carry the factory's parts.
        Write("meshes\\box.spr", MeshWithVertices(101, 3000, {{-1000, -500, 0}, {2000, 700, 300}, {0, 0, 1500}},
                                                   {{.index = 0, .x = 100}, {.index = 1, .y = 100},
                                                    {.index = 2, .z = 100}, {.index = 3, .x = -100}}));
        WriteMesh("leaf", {.id = 103, .radius = 300});
        ModelFileSpec models;
        models.models = {
            ModelSpec{.id = 10, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("box")}},
            ModelSpec{.id = 13,
                      .runtimeClass = 13,
                      .health = 400,
                      .nodes = {MeshNode("box", {1, 2, 3, 4}), MeshNode("leaf"), MeshNode("leaf"), MeshNode("leaf"),
                                MeshNode("leaf")}},
            ModelSpec{.id = 16, .runtimeClass = 16, .health = 300, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 17, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 21, .runtimeClass = 21, .health = 100, .nodes = {MeshNode("box", {1}), MeshNode("box")}},
            ModelSpec{.id = 22, .runtimeClass = 1, .health = 100, .nodes = {MeshNode("box", {1}), MeshNode("box")}},
        };
        ASSERT_TRUE(LoadModels(models, {ModelWord(models, 0, 116, 0xFFFFFFFF), ModelWord(models, 1, 116, 0xFFFFFFFF),
                                        ModelWord(models, 2, 116, 0xFFFFFFFF), ModelWord(models, 2, 192, 300),
                                        ModelWord(models, 3, 116, 2)}));
        ArmyFileSpec armies;
        for (auto [id, model] :
             {std::pair{1u, 10u}, {2u, 10u}, {13u, 13u}, {16u, 16u}, {17u, 17u}, {21u, 21u}, {22u, 22u}, {500u, 10u}}) {
            armies.armies.push_back(ArmySpec{.id = id, .nodes = {ArmyNodeSpec{.modelId = model}}});
        }
        Bytes bytes = ArmyFile_Write(armies);
        ASSERT_EQ(ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size())), 0u);
        for (const auto& [path, file] : LevelFixture_ArmyGraphicsFiles()) Write(path, file);
        for (uint32_t f : {1u, 2u}) {
            Factions.playState[f] = 1;
            Factions.records[f].colour = f;
        }
        uint32_t error = 0;
        ASSERT_TRUE(ArmyPool_LoadLevel(world_, name_, &error)) << error;
        freeWithPool_ = ArenaHooks.TotalFree();
    }
    void TearDown() override {
        ArmyPool_FreeLevel();
        ModelRenderSlots = savedSlots_;
        ArmyPreviewSlots = {};
        WorldTest::TearDown();
    }
    Army* Create(uint32_t asset, uint32_t faction, int32_t y, int32_t x) {
        uint32_t error = 0;
        Army* army = Army_Create(1, 0x1234, y, x, faction, asset, world_, &error);
        EXPECT_NE(army, nullptr) << error;
        return army;
    }
    static const uint32_t* Pixels(uint32_t image) {
        return reinterpret_cast<const uint32_t*>(Ptr32_ToPointer<uint8_t>(image) + kPreviewImageHeaderBytes);
    }

    ModelRenderSlotTable savedSlots_{};
    uint32_t freeWithPool_ = 0;
    char16_t name_[16] = u"gfx\\army";
};

// Every byte the preview could touch.
struct GameBytes {
    std::vector<uint8_t> bytes;
    void Add(const void* address, size_t size) {
        const auto* at = static_cast<const uint8_t*>(address);
        bytes.insert(bytes.end(), at, at + size);
    }
};
