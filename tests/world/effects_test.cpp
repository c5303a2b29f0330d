// Effects: creation, the per-tick run of the four kinds (frames, fades,
// scales, lights, trails, follow-ups, shots, movement, toppling), the owner
// actions, the light hook, the pool's load and the check of saved slots.
#include <climits>
#include <filesystem>

#include "core/random.h"
#include "data/asset_common.h"
#include "data/effect_asset.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "tests/fixtures/level_file.h"
#include "tests/terrain/field_support.h"
#include "tests/world/world_support.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/shots.h"

namespace {

// Returns the same draw at each call, so the spin test can name the heading it expects: the low 16
// bits of 0xABCD1234 are 0x1234.
uint32_t FixedDraw() { return 0xABCD1234u; }

// Effect definition words used here.
enum : uint32_t {
    // Byte offsets into the 192-byte definition record, which Define passes on to
    // AssetBytes_Put32. The id at 8 and the mesh pointer at 116 are missing from the list because
    // Define writes those two itself.
    kKind = 0,
    kFrames = 12,
    // Counted in frame changes. A value of 0 spawns nothing: the tests give many effects a
    // follow-up definition with this word left at 0 and find no spawned effect.
    kFollowUpFrames = 16,
    kFollowUp = 20,
    kShotTicks = 24,
    kShot = 28,
    kSpeed = 32,
    kOwnerDelay = 36,
    // Time per frame, with each tick adding 16. A period of 16 changes the frame at each tick, 32
    // at each second tick and 64 at each fourth. Most tests keep the default 16, so that ticks and
    // frame changes coincide.
    kPeriod = 40,
    kFlags = 48,
    // Two values in one word: the low 24 bits are the light's colour, and the top byte times 256
    // is its radius, so 0x80FF8040 gives colour 0xFF8040 and radius 0x8000.
    kLightColour = 52,
    kLightParameter = 56,
    kLightFade = 60,
    kLightStart = 64,
    kLightEnd = 68,
    kTrail = 72,
    kTrailTicks = 76,
    kFadeIn = 80,
    kFadeOut = 84,
    // Factor of the fall. The pitch drops by this value times the square of the age in each tick.
    kTopple = 88,
    // Alpha lost per tick once the effect lies on the ground.
    kGroundFade = 92,
    kTint = 96,
    kScaleStart = 100,
    kScaleEnd = 104,
};

using Words = std::vector<std::pair<uint32_t, uint32_t>>;

// Fixture that gives the effect code its own effect and shot pools in arena memory and registers
// definitions built word by word. The pools, the definition table, the random hook, the light
// table and TickStep are globals that outlive a test, so whatever SetUp or a test changes in them
// has to be put back in TearDown.
class EffectTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        void* block = Alloc(kEffectPoolBytes);
        EffectPool = static_cast<EffectSlot*>(block);
        // The origin lies one byte before the first record, so that record has offset 1 and offset
        // 0 stays free to mean none. The saved-slot test shows the same rule for world objects,
        // runtimes and armies.
        EffectPoolOrigin = static_cast<uint8_t*>(block) - 1;
        // Four different words here and in FactionArmyGraphics[0], so a test can tell from a node
        // which pair of texture and palette it was given. No graphics are loaded for them.
        EffectTexture = 0x1110;
        EffectPalette = 0x2220;
        FactionArmyGraphics[0] = {0x3330, 0x4440};
        ShotPool = static_cast<ShotSlot*>(Alloc(kShotPoolBytes));
        ShotPoolOrigin = reinterpret_cast<uint8_t*>(ShotPool) - 1;
        savedRandom_ = RandomHook_Next;
        // The light table is shared with other tests. Starting from an empty one puts the first
        // light of a test in record 0, which the test of the ending effect asserts.
        DynamicLights_Clear();
    }
    void TearDown() override {
        // The pool pointers are dropped first and the base teardown runs last, so no global still
        // names one of these blocks once the base has torn down its own state.
        EffectPool = nullptr;
        EffectPoolOrigin = nullptr;
        ShotPool = nullptr;
        ShotPoolOrigin = nullptr;
        EffectTexture = EffectPalette = 0;
        FactionArmyGraphics[0] = {};
        RandomHook_Next = savedRandom_;
        // Define takes the first null entry and looks up nothing, so entries left behind would
        // stay registered under ids that the next test uses again.
        for (EffectDefinition*& definition : EffectDefinitionTable) definition = nullptr;
        DynamicLights_Clear();
        // The frame test raises this to 5 and leaves it there; without the reset, later effects
        // would run five steps per tick.
        TickStep = 1;
        WorldTest::TearDown();
    }

    // A definition in the arena registered under its id: kind 0, 100 frames
    // of period 16 and both scales 4096 unless the words say otherwise.
    EffectDefinition* Define(uint32_t id, const Words& words, const ModelMeshFileSpec* mesh = nullptr) {
        // The tests count on the words that are not written here being 0: kind, flags, light
        // colour, trail and delays.
        uint8_t* record = static_cast<uint8_t*>(Alloc(192));
        AssetBytes_Put32(record, 8, id);
        AssetBytes_Put32(record, kFrames, 100);
        AssetBytes_Put32(record, kPeriod, 16);
        AssetBytes_Put32(record, kScaleStart, 4096);
        AssetBytes_Put32(record, kScaleEnd, 4096);
        // Written after the defaults, so a given word replaces its default, and of two pairs with
        // the same offset the later one wins.
        for (auto [offset, value] : words) AssetBytes_Put32(record, offset, value);
        // The mesh has to be placed in the arena first, because the record holds its address in a
        // 32-bit word.
        if (mesh != nullptr) AssetBytes_Put32(record, 116, Ptr32_FromPointer(ToArena(ModelMeshFile_Write(*mesh))));
        // Takes the first free entry without looking for a duplicate id. With a full table the
        // record is still returned, and Effect_Create can use it by pointer, but it is not
        // registered for a lookup by id.
        for (EffectDefinition*& slot : EffectDefinitionTable) {
            if (slot == nullptr) {
                slot = reinterpret_cast<EffectDefinition*>(record);
                break;
            }
        }
        return reinterpret_cast<EffectDefinition*>(record);
    }
    // Takes the position as x, y, z and the angles in the order heading, pitch, roll, and hands
    // them to Effect_Create, which wants the owner first and the position as z, y, x. Swapping
    // arguments here would go unnoticed by the compiler, since they are plain integers.
    EffectSlot* Create(EffectDefinition* definition, int32_t x = 1000, int32_t y = -2000, int32_t z = 300,
                       uint32_t angle20 = 0, uint32_t angle16 = 0, uint32_t angle12 = 0,
                       uint32_t ownerKind = kEffectOwnerNone, uint32_t owner = 0) {
        return Effect_Create(ownerKind, owner, angle20, angle16, angle12, z, y, x, definition, world_);
    }
    static WorldObject* NodeOf(const EffectSlot* slot) { return Ptr32_ToPointer<WorldObject>(slot->node); }
    // Ticks the effect's own node (not the whole list).
    void Tick(EffectSlot* slot, int n = 1) {
        // The node is read again before each tick and the loop stops once the slot is empty. A
        // test may therefore ask for more ticks than the effect has left without touching an
        // object that has gone back to the pool.
        for (int i = 0; i < n && slot->node != 0; ++i) Effect_Tick(world_, NodeOf(slot));
    }
    static uint32_t EffectsInUse() {
        uint32_t n = 0;
        // A non-zero node word is what marks a slot as used. Clearing it is enough to free the
        // slot, and several tests do that by hand; the world object then has to be unlinked
        // separately.
        for (uint32_t i = 0; i < kEffectPoolCount; ++i) n += EffectPool[i].node != 0;
        return n;
    }
    // The live effects other than `slot`, in pool order.
    static std::vector<EffectSlot*> Others(const EffectSlot* slot) {
        std::vector<EffectSlot*> out;
        for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
            if (EffectPool[i].node != 0 && &EffectPool[i] != slot) out.push_back(&EffectPool[i]);
        }
        return out;
    }
    static FixedVector Position(const WorldObject* node) {
        return {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
    }
    // Turns a mesh point into world space with the matrix the node has now. Where an effect moves
    // or topples, this has to be called in the pose that the expected value belongs to.
    static FixedVector PointOf(const WorldObject* node, int32_t x, int32_t y, int32_t z) {
        const FixedVector local{x, y, z};
        FixedVector out;
        FixedMath_TransformPoint(&out, &local, &node->matrix);
        return out;
    }

    RandomFn savedRandom_ = nullptr;
};

// A planar field whose every ground normal has the given tilt.
struct TiltedField {
    FieldImage image{PlaneSpec(15, 15)};
    // The word holds the elevation in its high half and the heading in its low half: 0x38001000 is
    // elevation 0x3800 towards heading 0x1000, and 0x40000000, a quarter turn up, is level ground.
    // The normals are overwritten after the plane is built, so the ground heights stay those of
    // the plane.
    explicit TiltedField(uint32_t normal) {
        for (uint32_t r = 0; r < 15; ++r) {
            for (uint32_t c = 0; c < 15; ++c) image.cell(r, c)->groundNormal = normal;
        }
    }
    FieldGridHeader* grid() { return image.grid(); }
};

}  // namespace

// Each byte of the colour is scaled by the tint byte at the same place, with the fraction cut off
// and nothing carried between bytes. In the second case byte 2 gives 4095 x 0x20 >> 16 = 1, while
// the top byte gives 2056 x 0x10 >> 16 = 0. No byte of a result can exceed 15.
TEST(EffectColourTest, MultiplyTintPerByte) {
    struct Case {
        uint32_t colour, tint, expected;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x0F0F0F0Fu},  // ((255 x 257) >> 4) x 255 >> 16 = 15
        {0x80FF0000u, 0x10203040u, 0x00010000u},
        {0x00000000u, 0xFFFFFFFFu, 0x00000000u},
        {0xFFFFFFFFu, 0x00000000u, 0x00000000u},
        {0x01020304u, 0xFF00FF00u, 0x00000000u},
        {0xFF00FF00u, 0xFF80FF80u, 0x0F000F00u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour_MultiplyTint(c.colour, c.tint), c.expected) << std::hex << c.colour << " " << c.tint;
    }
}

TEST_F(EffectTest, CreationFillsTheSlotAndTheNode) {
    const ModelMeshFileSpec mesh{.id = 501, .radius = 777};
    // The countdown words have different values, 5 to 11, so a countdown filled from a
    // neighbouring word shows up in the checks below.
    EffectDefinition* definition =
        Define(7, {{kFrames, 5}, {kFollowUpFrames, 6}, {kShotTicks, 7}, {kOwnerDelay, 8}, {kLightStart, 9},
                   {kLightEnd, 10}, {kTrailTicks, 11}, {kScaleStart, 2048}},
               &mesh);
    const uint32_t objectsBefore = ObjectsInUse();
    // Three different angles for the same reason: they must arrive in heading, pitch and roll in
    // this order.
    EffectSlot* slot = Create(definition, 1000, -2000, 300, 0x1111, 0x2222, 0x3333, kEffectOwnerArmy, 0x5000);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot, &EffectPool[0]);
    EXPECT_EQ(ObjectsInUse(), objectsBefore + 1);
    WorldObject* node = NodeOf(slot);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(world_->objects, slot->node);  // linked at the head
    EXPECT_EQ(node->kind, kObjectEffect);
    EXPECT_EQ(node->owner, Ptr32_FromPointer(slot));
    EXPECT_EQ(slot->definition, Ptr32_FromPointer(definition));
    EXPECT_EQ(node->matrix.m[9], 1000);
    EXPECT_EQ(node->matrix.m[10], -2000);
    EXPECT_EQ(node->matrix.m[11], 300);
    EXPECT_EQ(node->heading, 0x1111);  // +20
    EXPECT_EQ(node->pitch, 0x2222);    // +16
    EXPECT_EQ(node->roll, 0x3333);     // +12
    EXPECT_EQ(node->texture, EffectTexture);
    EXPECT_EQ(node->palette, EffectPalette);
    EXPECT_EQ(node->mesh, AssetBytes_Get32(definition, 116));
    EXPECT_EQ(node->radius, 777);
    EXPECT_EQ(node->word68, -1);
    EXPECT_EQ(node->word192, 2048u);
    // Bit 0x800 marks a scaled node. It is set here because the start scale is 2048; the next test
    // finds it clear when both scales are 4096.
    EXPECT_EQ(node->flags & (0x800u | 0x1u | 0x10u), 0x811u);
    EXPECT_EQ(node->tint, 0xFFFFFFu);
    EXPECT_EQ(node->parent, 0u);
    EXPECT_EQ(node->childCount, 0u);
    EXPECT_EQ(node->word92, 0u);  // the light comes later (+64 = 9)
    EXPECT_EQ(slot->framesLeft, 5);
    EXPECT_EQ(slot->followUpCountdown, 6);
    EXPECT_EQ(slot->shotCountdown, 7);
    EXPECT_EQ(slot->ownerActionCountdown, 8);
    EXPECT_EQ(slot->lightCountdown, 9);
    EXPECT_EQ(slot->lightEndCountdown, 10);
    EXPECT_EQ(slot->trailTimer, 11);
    EXPECT_EQ(slot->shotIndex, 0u);
    EXPECT_EQ(slot->frameTimer, 0u);
    EXPECT_EQ(slot->colour, 0xFFFFFFu);
    EXPECT_EQ(slot->age, 0u);
    EXPECT_EQ(slot->ownerKind, kEffectOwnerArmy);
    EXPECT_EQ(slot->owner, 0x5000u);

    // The second takes the next slot; a freed slot is taken again first.
    EffectSlot* second = Create(definition);
    EXPECT_EQ(second, &EffectPool[1]);
    // Frees slot 0 by hand in two halves: the cleared word gives up the slot, and the unlink takes
    // the object out of the world's list. The next create must then go back to slot 0 although
    // slot 2 is free as well.
    slot->node = 0;
    WorldObject_Unlink(node);
    EXPECT_EQ(Create(definition), &EffectPool[0]);
}

TEST_F(EffectTest, SpinFlagsGraphicsFlagAndUnitScales) {
    RandomHook_Next = FixedDraw;
    // With both low flag bits set, the heading comes from the random draw and not from the 0x1111
    // passed in, and the graphics come from FactionArmyGraphics[0] and not from EffectTexture and
    // EffectPalette.
    EffectDefinition* spinning = Define(1, {{kFlags, 0x3}, {kScaleStart, 4096}, {kScaleEnd, 4096}});
    EffectSlot* slot = Create(spinning, 0, 0, 0, 0x1111);
    ASSERT_NE(slot, nullptr);
    WorldObject* node = NodeOf(slot);
    EXPECT_EQ(node->heading, 0x1234);  // the draw's low 16 bits
    EXPECT_EQ(node->texture, FactionArmyGraphics[0].texture);
    EXPECT_EQ(node->palette, FactionArmyGraphics[0].palette);
    // Both scales 4096: not scaled.
    EXPECT_EQ(node->flags & 0x800u, 0u);
    EXPECT_EQ(node->word192, 4096u);
    // The ticks show that the scale step leaves an unscaled node alone: neither the scale word nor
    // the flag may change later on.
    Tick(slot, 3);
    EXPECT_EQ(node->word192, 4096u);
    EXPECT_EQ(node->flags & 0x800u, 0u);
}

TEST_F(EffectTest, NothingWithoutDefinitionOrRoom) {
    EffectDefinition* definition = Define(1, {});
    EXPECT_EQ(Create(nullptr), nullptr);
    EXPECT_EQ(EffectsInUse(), 0u);
    // One definition may serve any number of effects, since their running state is in the slot.
    // The index is passed as x merely to place them apart.
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) ASSERT_NE(Create(definition, static_cast<int32_t>(i)), nullptr);
    // Counted before the refused create, so that a world object taken and not given back when no
    // slot is free would show as a difference.
    const uint32_t objects = ObjectsInUse();
    // The 4,097th effect does nothing.
    EXPECT_EQ(Create(definition), nullptr);
    EXPECT_EQ(ObjectsInUse(), objects);
    EXPECT_EQ(EffectsInUse(), kEffectPoolCount);

    // A full world-object pool takes no effect slot either.
    EffectPool[10].node = 0;
    // Uses up the world objects. Slot 10 was freed just before without unlinking its object, so
    // there is room in the effect pool and the create below can fail only for want of an object.
    // It must leave slot 10 empty.
    while (WorldObject_Allocate(world_) != nullptr) {
    }
    EXPECT_EQ(Create(definition), nullptr);
    EXPECT_EQ(EffectPool[10].node, 0u);
    // Without a pool nothing is made.
    EffectSlot* pool = EffectPool;
    EffectPool = nullptr;
    EXPECT_EQ(Create(definition), nullptr);
    EffectPool = pool;
}

// Frames, fades and scales tick by tick.
TEST_F(EffectTest, FramesFadesAndScalesOverTheDuration) {
    struct Case {
        const char* name;
        Words words;
        int endTick;                    // the tick at which the effect ends (0: not within 40)
        uint32_t followUps;             // effects spawned
        std::vector<uint32_t> alphas;   // after ticks 1, 2, ...
        std::vector<uint32_t> scales;   // after ticks 1, 2, ... (empty: unscaled)
        std::vector<uint32_t> frames;   // after ticks 1, 2, ...
    };
    // Fifteen readings for ticks 1 to 15: with 4 frames of period 64 the effect ends at tick 16,
    // and after that there is no node to read.
    const std::vector<uint32_t> opaque(15, 255);
    std::vector<uint32_t> growing;
    // The scale goes from 4096 to 8192 over 16 ticks, which is 256 per tick. It follows the age
    // before the tick, so tick 1 still shows 4096 and tick 15 shows 4096 + 256 x 14 = 7680.
    for (uint32_t k = 0; k < 15; ++k) growing.push_back(4096 + 256 * k);
    // The duration is frames x period / 16, so 4 frames of period 64 last 16 ticks. Alpha also
    // follows the age before the tick: fading in over 4 gives 255 x 1 / 4 = 63 at tick 2, and
    // fading out over 4 gives 255 x 3 / 4 = 191 at tick 14, with 3 ticks left. A period of 0 or
    // below still uses up one frame per tick, so 3 frames end at tick 3 although the picture stays
    // at frame 0.
    const Case cases[] = {
        {"count 1 ends before the follow-up", {{kFrames, 1}, {kFollowUpFrames, 1}}, 1, 0, {}, {}, {}},
        {"count 2 spawns the follow-up at its first frame", {{kFrames, 2}, {kFollowUpFrames, 1}}, 2, 1, {255}, {}, {1}},
        {"fades 0 and 0 keep alpha 255", {{kFrames, 4}, {kPeriod, 64}}, 16, 0, opaque, {},
         {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}},
        {"fades 4 and 4 over a duration of 16",
         {{kFrames, 4}, {kPeriod, 64}, {kFadeIn, 4}, {kFadeOut, 4}},
         16,
         0,
         {0, 63, 127, 191, 255, 255, 255, 255, 255, 255, 255, 255, 255, 191, 127},
         {},
         {}},
        {"negative fades are none", {{kFrames, 4}, {kPeriod, 64}, {kFadeIn, 0xFFFFFFFF}, {kFadeOut, 0x80000000}}, 16,
         0, opaque, {}, {}},
        {"scale 4096 to 8192 over a duration of 16",
         {{kFrames, 4}, {kPeriod, 64}, {kScaleEnd, 8192}},
         16,
         0,
         {},
         growing,
         {}},
        {"a duration of 0 takes the end scale and keeps frame 0",
         {{kFrames, 3}, {kPeriod, 0}, {kScaleStart, 1000}, {kScaleEnd, 3000}},
         3,
         0,
         {255, 255},
         {3000, 3000},
         {0, 0}},
        {"a negative period likewise", {{kFrames, 2}, {kPeriod, 0xFFFFFFF0}, {kScaleEnd, 100}}, 2, 0, {}, {100}, {0}},
        {"frame count 0 keeps frame 0 and does not end", {{kFrames, 0}, {kPeriod, 16}}, 0, 0, {255, 255}, {},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < kEffectPoolCount; ++i) {
            // The object is unlinked through the slot before the slot is wiped, because the wipe
            // loses the way to the node.
            if (EffectPool[i].node != 0) WorldObject_Unlink(NodeOf(&EffectPool[i]));
            EffectPool[i] = {};
        }
        // Each case registers ids 1 and 2 again; without this the table would collect an entry
        // pair per case.
        for (EffectDefinition*& d : EffectDefinitionTable) d = nullptr;
        EffectDefinition* followUp = Define(2, {});
        Words words = c.words;
        // Each case carries a follow-up definition, so the cases that expect none show that the
        // countdown, and not the mere presence of a definition, decides.
        words.push_back({kFollowUp, Ptr32_FromPointer(followUp)});
        EffectSlot* slot = Create(Define(1, words));
        ASSERT_NE(slot, nullptr);
        WorldObject* node = NodeOf(slot);
        int ended = 0;
        // Forty ticks are well past the longest duration of 16, so an effect still alive then
        // counts as not ending, written as end tick 0.
        for (int tick = 1; tick <= 40 && ended == 0; ++tick) {
            Tick(slot);
            // This has to come before the checks below, which read the node: once the slot is
            // empty the node belongs to the pool again.
            if (slot->node == 0) {
                ended = tick;
                break;
            }
            const size_t k = static_cast<size_t>(tick - 1);
            // Alpha is the top byte of the slot colour. A list shorter than the run leaves the
            // later ticks unchecked, and an empty one checks nothing.
            if (k < c.alphas.size()) { EXPECT_EQ(slot->colour >> 24, c.alphas[k]) << "tick " << tick; }
            if (k < c.scales.size()) { EXPECT_EQ(node->word192, c.scales[k]) << "tick " << tick; }
            if (k < c.frames.size()) { EXPECT_EQ(node->textureFrame, c.frames[k]) << "tick " << tick; }
            EXPECT_EQ(slot->age, static_cast<uint32_t>(tick));
        }
        EXPECT_EQ(ended, c.endTick);
        // Tick runs the given node alone, so a spawned follow-up is never advanced here and is
        // still alive to be counted.
        EXPECT_EQ(Others(slot).size(), c.followUps);
        if (ended != 0) { EXPECT_EQ(node->flags & kObjectInUse, 0u); }  // the node went back to the pool
    }
}

TEST_F(EffectTest, FrameWordWrapsAtTheCountAndTickStepRunsSteps) {
    EffectSlot* slot = Create(Define(1, {{kFrames, 4}}));
    WorldObject* node = NodeOf(slot);
    // The picture shown and the frames left are counted apart. Frame 9 of 4 goes to 0 rather than
    // 10, and although the word is set by hand twice, the effect still ends at its fourth frame
    // change.
    node->textureFrame = 9;  // as a savegame may hold it
    Tick(slot);
    EXPECT_EQ(node->textureFrame, 0u);
    node->textureFrame = 2;
    Tick(slot);
    EXPECT_EQ(node->textureFrame, 3u);
    Tick(slot);
    EXPECT_EQ(node->textureFrame, 0u);
    Tick(slot);
    EXPECT_EQ(slot->node, 0u);  // the fourth frame change ends it

    // At game speed 5 one tick runs five steps and the effect still ends at
    // its tenth frame.
    TickStep = 5;
    EffectSlot* fast = Create(Define(2, {{kFrames, 10}}));
    Tick(fast);
    EXPECT_EQ(fast->age, 5u);
    EXPECT_EQ(NodeOf(fast)->textureFrame, 5u);
    Tick(fast);
    EXPECT_EQ(fast->node, 0u);
}

TEST_F(EffectTest, LightsAreCreatedFadedAndMoved) {
    // The light sits at the mesh entry with index 0 and kind 4. The second mesh has kind 4 at
    // index 1, which must not be taken for it.
    const ModelMeshFileSpec withLight{.id = 502, .entries = {{.index = 0, .kind = 4, .x = 10, .y = 20, .z = 100}}};
    const ModelMeshFileSpec without{.id = 503, .entries = {{.index = 1, .kind = 4, .z = 100}}};
    const Words light = {{kLightColour, 0x80FF8040u}, {kLightParameter, 7}, {kLightFade, 25}};
    EffectSlot* atOnce = Create(Define(1, light, &withLight), 500, -600, 700);
    WorldObject* node = NodeOf(atOnce);
    DynamicLight* record = Ptr32_ToPointer<DynamicLight>(node->word92);
    ASSERT_NE(record, nullptr);
    // The expected place is the mesh point turned by the effect's own matrix, not the effect's
    // origin.
    const FixedVector point = PointOf(node, 10, 20, 100);
    EXPECT_EQ(record->colour, 0xFF8040u);
    EXPECT_EQ(record->radius, 0x8000);
    EXPECT_EQ(record->duration, 7);
    EXPECT_EQ(record->x, point.x);
    EXPECT_EQ(record->y, point.y);
    EXPECT_EQ(record->z, point.z);

    // Only the point (0, kind 4) carries a light.
    EXPECT_EQ(NodeOf(Create(Define(2, light, &without)))->word92, 0u);

    // Created at the second frame change, faded at the third.
    Words later = light;
    // Both are counted in frame changes. At the default period that means tick 2 and tick 3.
    later.insert(later.end(), {{kLightStart, 2}, {kLightEnd, 3}});
    EffectSlot* slot = Create(Define(3, later, &withLight));
    WorldObject* lit = NodeOf(slot);
    EXPECT_EQ(lit->word92, 0u);
    Tick(slot);
    EXPECT_EQ(lit->word92, 0u);
    Tick(slot);
    DynamicLight* created = Ptr32_ToPointer<DynamicLight>(lit->word92);
    ASSERT_NE(created, nullptr);
    // Grown for 3 of its 7 ticks, it fades over 25 from that share: -75 / 7.
    for (int frame = 0; frame < 3; ++frame) DynamicLights_Tick(1);
    Tick(slot);
    EXPECT_EQ(lit->word92, 0u);
    EXPECT_EQ(created->duration, -25);
    EXPECT_EQ(created->elapsed, -10);

    // The light of an ending effect fades with it.
    EffectSlot* ending = Create(Define(4, {{kFrames, 1}, {kLightColour, 0xFF}, {kLightFade, 9}}, &withLight));
    DynamicLight* last = Ptr32_ToPointer<DynamicLight>(NodeOf(ending)->word92);
    ASSERT_NE(last, nullptr);
    Tick(ending);
    EXPECT_EQ(ending->node, 0u);
    EXPECT_EQ(last->duration, -9);

    // A moving effect takes its light along.
    EffectSlot* moving = Create(Define(5, {{kKind, kEffectMoving}, {kSpeed, 1000}, {kLightColour, 0xFF}}, &withLight),
                                0, 0, 0, 0, 0, 0x4000);
    DynamicLight* carried = Ptr32_ToPointer<DynamicLight>(NodeOf(moving)->word92);
    ASSERT_NE(carried, nullptr);
    // Copied before the tick, because the record is moved in place. The shift of the light is
    // compared with the shift of the node, which leaves the offset of the mesh point out of the
    // sum.
    const FixedVector before{carried->x, carried->y, carried->z};
    const FixedVector start = Position(NodeOf(moving));
    Tick(moving);
    const FixedVector after = Position(NodeOf(moving));
    EXPECT_EQ(carried->x - before.x, after.x - start.x);
    EXPECT_EQ(carried->y - before.y, after.y - start.y);
    EXPECT_EQ(carried->z - before.z, after.z - start.z);
}

// An effect fades its light at its light end and lets go of it: when the page
// tick has freed the record and another owner has taken it, the effect's
// own end touches nothing of it.
TEST_F(EffectTest, AnEndingEffectLeavesALightRecordTakenByAnotherOwner) {
    const ModelMeshFileSpec withLight{.id = 505, .entries = {{.index = 0, .kind = 4}}};
    EffectSlot* slot =
        Create(Define(6, {{kFrames, 3}, {kLightColour, 0xFF}, {kLightFade, 2}, {kLightEnd, 1}}, &withLight));
    // The record is kept by pointer here because the node forgets it at the light end; afterwards
    // there is no way to it from the effect.
    DynamicLight* record = Ptr32_ToPointer<DynamicLight>(NodeOf(slot)->word92);
    ASSERT_EQ(record, &DynamicLightTable[0]);
    Tick(slot);
    EXPECT_EQ(NodeOf(slot)->word92, 0u);
    EXPECT_EQ(record->duration, -2);
    // Two ticks end the fade over 2, which sets the colour to 0 and so frees the record. The add
    // below then gets the same record, the first free one.
    DynamicLights_Tick(1);
    DynamicLights_Tick(1);
    ASSERT_EQ(record->colour, 0u);
    ASSERT_EQ(DynamicLights_Add(5, 700, 0x00AA00, 1, 2, 3), record);
    // A copy by value, compared byte by byte at the end. A late fade would change the duration and
    // elapsed words, and a late move the position, so either would be caught.
    const DynamicLight taken = *record;
    // Two frames are left, so the effect ends within these five ticks and the loop stops there.
    Tick(slot, 5);
    EXPECT_EQ(slot->node, 0u);
    EXPECT_EQ(0, memcmp(record, &taken, sizeof taken));
}

TEST_F(EffectTest, TrailAndFollowUpAtTheirPointsWithTheirAngles) {
    // Of the entries of kind 3, index 0 is the place of the follow-up and index 1 that of the
    // trail. They lie on different axes, so one cannot pass for the other.
    const ModelMeshFileSpec mesh{.id = 504,
                                 .entries = {{.index = 0, .kind = 3, .x = 50}, {.index = 1, .kind = 3, .z = -70}}};
    EffectDefinition* trail = Define(9, {});
    EffectDefinition* followUp = Define(8, {});
    // The two spawned definitions are named in different ways: the follow-up by its address and
    // the trail by its id, which must be found in the definition table.
    EffectSlot* slot = Create(Define(1, {{kFrames, 10},
                                         {kFollowUpFrames, 2},
                                         {kFollowUp, Ptr32_FromPointer(followUp)},
                                         {kTrail, 9},
                                         {kTrailTicks, 3}},
                                     &mesh),
                              4000, -3000, 200, 0x0100, 0x0200, 0x0300);
    WorldObject* node = NodeOf(slot);
    Tick(slot);
    EXPECT_TRUE(Others(slot).empty());
    Tick(slot);  // the second frame: the follow-up
    std::vector<EffectSlot*> spawned = Others(slot);
    ASSERT_EQ(spawned.size(), 1u);
    WorldObject* child = NodeOf(spawned[0]);
    EXPECT_EQ(spawned[0]->definition, Ptr32_FromPointer(followUp));
    const FixedVector followPoint = PointOf(node, 50, 0, 0);
    EXPECT_EQ(Position(child).x, followPoint.x);
    EXPECT_EQ(Position(child).y, followPoint.y);
    EXPECT_EQ(Position(child).z, followPoint.z);
    // The follow-up takes over the angles of its parent, whereas the trail below starts with the
    // fixed angles 0, 0x4000 and 0 whatever the parent's are.
    EXPECT_EQ(child->heading, 0x0100);
    EXPECT_EQ(child->pitch, 0x0200);
    EXPECT_EQ(child->roll, 0x0300);
    EXPECT_EQ(spawned[0]->ownerKind, kEffectOwnerNone);

    Tick(slot);  // tick 3: the trail, by its id
    spawned = Others(slot);
    ASSERT_EQ(spawned.size(), 2u);
    // Others lists by pool order, which says nothing about what an effect is, so the trail is
    // picked by its definition.
    EffectSlot* trailSlot = spawned[0]->definition == Ptr32_FromPointer(trail) ? spawned[0] : spawned[1];
    WorldObject* trailNode = NodeOf(trailSlot);
    EXPECT_EQ(trailSlot->definition, Ptr32_FromPointer(trail));
    const FixedVector trailPoint = PointOf(node, 0, 0, -70);
    EXPECT_EQ(Position(trailNode).x, trailPoint.x);
    EXPECT_EQ(Position(trailNode).z, trailPoint.z);
    EXPECT_EQ(trailNode->heading, 0);
    EXPECT_EQ(trailNode->pitch, 0x4000);
    EXPECT_EQ(trailNode->roll, 0);
    // Ticks 4 and 5 spawn nothing and tick 6 leaves the second trail. One follow-up and two trails
    // make 3: the trail timer starts again, the follow-up countdown does not.
    Tick(slot, 2);
    EXPECT_EQ(Others(slot).size(), 2u);
    Tick(slot);  // tick 6
    EXPECT_EQ(Others(slot).size(), 3u);
}

TEST_F(EffectTest, EmitterFiresOutwardThroughEachPointInTurn) {
    // One point on each local axis, kind 2, with the index giving the firing order.
    const ModelMeshFileSpec mesh{.id = 505,
                                 .entries = {{.index = 0, .kind = 2, .x = 100},
                                             {.index = 1, .kind = 2, .y = 200},
                                             {.index = 2, .kind = 2, .z = 300}}};
    ShotDefinition* shotDefinition = ShotDefinitionTable[0];
    ASSERT_NE(shotDefinition, nullptr);
    EffectSlot* slot = Create(Define(1, {{kKind, kEffectEmitter}, {kShotTicks, 2}, {kShot, Ptr32_FromPointer(shotDefinition)}},
                                     &mesh),
                              10000, -8000, 500, 0, 0, 0x2000);
    WorldObject* node = NodeOf(slot);
    const FixedVector centre = Position(node);
    // Nine ticks leave room for a fourth shot at tick 8, which must not come: there are three
    // points, and shotIndex stays at 3.
    Tick(slot, 9);
    // Shots at ticks 2, 4 and 6 through points 0, 1, 2; none past the last point.
    std::vector<const ShotSlot*> shots;
    // Reads the shots in pool order and matches them with the points in firing order, which relies
    // on the empty shot pool being filled from the front.
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        if (ShotPool[i].node != 0) shots.push_back(&ShotPool[i]);
    }
    ASSERT_EQ(shots.size(), 3u);
    const FixedVector points[3] = {PointOf(node, 100, 0, 0), PointOf(node, 0, 200, 0), PointOf(node, 0, 0, 300)};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ShotSlot& shot = *shots[i];
        const WorldObject* shotNode = Ptr32_ToPointer<const WorldObject>(shot.node);
        EXPECT_EQ(shot.target, 0u);
        EXPECT_EQ(shot.owner, 0u);
        EXPECT_EQ(shot.definition, Ptr32_FromPointer(shotDefinition));
        // From the point, outward: along the line from the centre through it.
        EXPECT_EQ(shotNode->matrix.m[9], points[i].x);
        EXPECT_EQ(shotNode->matrix.m[10], points[i].y);
        EXPECT_EQ(shotNode->matrix.m[11], points[i].z);
        // The flight heading is stored in the shot's roll word. Both sides are cut to 16 bits,
        // because a full turn is 0x10000 and -0x1000 and 0xF000 are the same direction.
        const uint32_t heading =
            static_cast<uint32_t>(FixedMath_Atan2(points[i].y - centre.y, points[i].x - centre.x)) & 0xFFFF;
        EXPECT_EQ(static_cast<uint32_t>(shotNode->roll) & 0xFFFF, heading);
    }
    EXPECT_EQ(slot->shotIndex, 3u);
}

TEST_F(EffectTest, MovingEffectStepsAlongItsHeadingAndItsPitchRelaxes) {
    // Pitches beyond 16 bits and at both ends of the 32-bit range are included, because the
    // relaxation multiplies by 63 and would overflow in 32 bits.
    const int32_t pitches[] = {0, 0x4000, -0x3000, 0x12345, INT32_MAX, INT32_MIN};
    for (int32_t pitch : pitches) {
        SCOPED_TRACE(pitch);
        EffectSlot* slot = Create(Define(static_cast<uint32_t>(pitch), {{kKind, kEffectMoving}, {kSpeed, 1000}}),
                                  5000, -5000, 100, 0x0777, static_cast<uint32_t>(pitch), 0x2000);
        WorldObject* node = NodeOf(slot);
        FixedVector step;
        // The step is worked out from the pitch given at creation, so the effect must move first
        // and relax its pitch afterwards. The heading of the flight is the roll word, 0x2000, and
        // not the heading word.
        FixedMath_VectorFromAngles(&step, static_cast<uint32_t>(pitch), 0x2000, 1000);
        Tick(slot);
        EXPECT_EQ(node->matrix.m[9], 5000 + step.x);
        EXPECT_EQ(node->matrix.m[10], -5000 + step.y);
        EXPECT_EQ(node->matrix.m[11], 100 + step.z);
        // One 64th of the way towards 0x4000 per tick, rounded down by the shift. From 0 the pitch
        // goes to 0x4000 >> 6 = 0x100; at 0x4000 the sum is 64 x 0x4000 and the value stays as it
        // is.
        EXPECT_EQ(node->pitch, static_cast<int32_t>((int64_t{pitch} * 63 + 0x4000) >> 6));
        EXPECT_EQ(node->heading, 0x0777);  // the visual turn stays
        EXPECT_EQ(node->roll, 0x2000);
        WorldObject_Unlink(node);
        slot->node = 0;
    }
    // A level flight stays level: 0x4000 is the fixed point of the relaxation.
    EffectSlot* level = Create(Define(1, {{kKind, kEffectMoving}, {kSpeed, 10}}), 0, 0, 0, 0, 0x4000, 0);
    Tick(level, 20);
    EXPECT_EQ(NodeOf(level)->pitch, 0x4000);
}

TEST_F(EffectTest, TopplingOnAFixtureSlope) {
    // Every ground normal leans towards heading 0x1000 at elevation 0x3800:
    // tipping that way may go down to 0x800 below the horizontal, the other
    // way it must stop 0x800 above it.
    TiltedField field(0x38001000u);
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    const WorldPoint p = PointIn(7, 7);
    struct Case {
        uint32_t heading;
        int32_t lowest, highest;  // where the lying pitch must be
    };
    // The two headings are half a turn apart, 0x8000. The lower bound is inclusive and the upper
    // one exclusive: the fall goes in growing steps, so the pitch comes to rest somewhere in the
    // range and not exactly at the slope.
    for (const Case& c : {Case{0x1000, -0x800, 0}, Case{0x9000, 0x800, 0x4000}}) {
        SCOPED_TRACE(c.heading);
        // A thousand frames outlast the 200 ticks of the loop, so the end of the effect can come
        // only from the fade on the ground.
        EffectSlot* slot = Create(Define(c.heading, {{kKind, kEffectToppling},
                                                     {kFrames, 1000},
                                                     {kTopple, 4},
                                                     {kGroundFade, 100},
                                                     {kTint, 0xFFFFFFFF},
                                                     {kOwnerDelay, 0}}),
                                  p.x, p.y, 0, 0, 0x4000, c.heading);
        WorldObject* node = NodeOf(slot);
        int32_t previous = node->pitch;
        int lyingAt = 0;
        std::vector<uint32_t> alphas;
        for (int tick = 1; tick <= 200 && slot->node != 0; ++tick) {
            Tick(slot);
            if (slot->node == 0) break;
            // The first tick without a change of pitch is taken as the landing. Its alpha belongs
            // to the list already, since the fade starts in that same tick: 255 - 100 = 155.
            if (lyingAt == 0 && node->pitch == previous) lyingAt = tick;
            if (lyingAt == 0) {
                // While it falls the drop grows with age^2 and it is opaque.
                const int64_t age = slot->age;
                // The drops are 4, 16, 36 and so on. After 23 ticks they add up to 4 x 4324 =
                // 17296, which brings the first case from 0x4000 to -912. The 24th drop of 2304
                // would lead to -3216, past the limit of -0x800, so the pitch has to stop before
                // it.
                EXPECT_EQ(int64_t{previous} - node->pitch, age * age * 4);
                EXPECT_EQ(slot->colour, 0xFFFFFFFFu);
            } else {
                alphas.push_back(slot->colour >> 24);
            }
            previous = node->pitch;
        }
        EXPECT_NE(lyingAt, 0);
        EXPECT_EQ(slot->node, 0u);
        EXPECT_GE(previous, c.lowest);
        EXPECT_LT(previous, c.highest);
        // On the ground: alpha 155, 55, 0, then it ends.
        EXPECT_EQ(alphas, (std::vector<uint32_t>{155, 55, 0}));
    }

    // Outside the field nothing happens.
    EffectSlot* outside = Create(Define(1, {{kKind, kEffectToppling}, {kTopple, 4}}), 10'000'000, 10'000'000, 0, 0,
                                 0x4000, 0);
    Tick(outside, 5);
    EXPECT_EQ(NodeOf(outside)->pitch, 0x4000);
    // This is the colour from creation, with a top byte of 0, so neither the opaque colour of the
    // fall nor the fade has been applied.
    EXPECT_EQ(outside->colour, 0xFFFFFFu);
}

TEST_F(EffectTest, OwnerActions) {
    WriteMesh("leaf", {.id = 103, .radius = 300});
    ModelFileSpec models;
    models.models = {ModelSpec{.id = 10, .health = 100, .nodes = {MeshNode("leaf")}}};
    ASSERT_TRUE(LoadModels(models));
    EffectDefinition* definition = Define(1, {});

    // Kind 1: the owning runtime is destroyed.
    Army* army = ArmyAt(0, 2);
    ModelRuntime* runtime = CreateFor(army, 10);
    ASSERT_NE(runtime, nullptr);
    EffectSlot* slot = Create(definition, 0, 0, 0, 0, 0, 0, kEffectOwnerRuntime, Ptr32_FromPointer(runtime));
    // Called directly, without ticks, so that the result does not depend on any delay.
    Effect_RunOwnerAction(world_, NodeOf(slot), slot);
    EXPECT_EQ(runtime->root, 0u);
    EXPECT_EQ(slot->owner, 0u);  // forgotten with the runtime

    // Kind 3 on an army that is no class-18 wreck leaves it as it is (the
    // conversion itself: the ground-unit tests).
    Army* unit = ArmyAt(1, 3);
    ModelRuntime* kept = CreateFor(unit, 10);
    ASSERT_NE(kept, nullptr);
    EffectSlot* converting = Create(definition, 0, 0, 0, 0, 0, 0, kEffectOwnerArmy, Ptr32_FromPointer(unit));
    Effect_RunOwnerAction(world_, NodeOf(converting), converting);
    EXPECT_NE(kept->root, 0u);
    EXPECT_EQ(unit->runtime, Ptr32_FromPointer(kept));

    // Kind 2: a crater from the impact words at +128 (radius) and +256
    // (material) after the depth word.
    FieldImage field(PlaneSpec(15, 15));
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    uint8_t* shot = reinterpret_cast<uint8_t*>(ShotDefinitionTable[0]);
    // Depth, radius and material are three rows of words 128 bytes apart. For index 3 they lie at
    // 236, 364 and 492, and the owner word is the address of the first.
    const uint32_t m = 3;
    AssetBytes_Put32(shot, 224 + 4 * m, 600);   // depth
    AssetBytes_Put32(shot, 352 + 4 * m, 5000);  // radius
    AssetBytes_Put32(shot, 480 + 4 * m, 9);     // material
    const WorldPoint at = LatticePoint(7, 7);
    const uint32_t depthWord = Ptr32_FromPointer(shot) + 224 + 4 * m;
    int32_t before = 0, after = 0;
    ASSERT_TRUE(FieldGrid_GroundHeightAt(at.y, at.x, field.grid(), &before));
    struct Case {
        const char* name;
        uint32_t ownerKind, owner;
        int32_t radius;
        bool cratered;
    };
    // The refused cases come first and the crater last, because a crater lowers the ground that
    // the other cases compare with. Offset 348 is index 31 of the depth row, one past the last
    // valid index 30; the saved-slot test has the same limit.
    const Case cases[] = {
        {"radius 0", kEffectOwnerCrater, depthWord, 0, false},
        {"negative radius", kEffectOwnerCrater, depthWord, -5, false},
        {"mid-word address", kEffectOwnerCrater, depthWord + 1, 5000, false},
        {"past the impact words", kEffectOwnerCrater, Ptr32_FromPointer(shot) + 348, 5000, false},
        {"owner kind 5", 5, depthWord, 5000, false},
        {"no owner", kEffectOwnerCrater, 0, 5000, false},
        {"a crater", kEffectOwnerCrater, depthWord, 5000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetBytes_Put32(shot, 352 + 4 * m, static_cast<uint32_t>(c.radius));
        EffectSlot* crater = Create(definition, at.x, at.y, 0, 0, 0, 0, c.ownerKind, c.owner);
        Effect_RunOwnerAction(world_, NodeOf(crater), crater);
        ASSERT_TRUE(FieldGrid_GroundHeightAt(at.y, at.x, field.grid(), &after));
        if (c.cratered) {
            EXPECT_LT(after, before);
            // The low byte of the cell's flags takes the material of the crater.
            EXPECT_EQ(field.cell(7, 7)->flags & 0xFFu, 9u);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(EffectTest, OwnerActionsRunWhenTheirDelayEnds) {
    WriteMesh("leaf", {.id = 103, .radius = 300});
    ModelFileSpec models;
    models.models = {ModelSpec{.id = 10, .health = 100, .nodes = {MeshNode("leaf")}}};
    ASSERT_TRUE(LoadModels(models));
    // Kind 1 counts frames: the runtime goes at the third frame change.
    Army* army = ArmyAt(0, 2);
    ModelRuntime* runtime = CreateFor(army, 10);
    EffectSlot* slot = Create(Define(1, {{kKind, kEffectEmitter}, {kOwnerDelay, 3}, {kPeriod, 32}}), 0, 0, 0, 0, 0,
                              0, kEffectOwnerRuntime, Ptr32_FromPointer(runtime));
    // At period 32 the frame changes at ticks 2, 4 and 6. After five ticks two changes have passed
    // and the runtime must still stand; the sixth tick brings the third change.
    Tick(slot, 5);
    EXPECT_NE(runtime->root, 0u);
    Tick(slot);
    EXPECT_EQ(runtime->root, 0u);
    // Kinds 0 and 2 never run it.
    Army* other = ArmyAt(1, 2);
    ModelRuntime* kept = CreateFor(other, 10);
    for (uint32_t kind : {kEffectPlain, kEffectMoving}) {
        EffectSlot* plain = Create(Define(10 + kind, {{kKind, kind}, {kOwnerDelay, 1}}), 0, 0, 0, 0, 0, 0,
                                   kEffectOwnerRuntime, Ptr32_FromPointer(kept));
        // Three ticks at the default period are three frame changes, well past the delay of 1.
        Tick(plain, 3);
    }
    EXPECT_NE(kept->root, 0u);
}

TEST_F(EffectTest, LightHookTakesTheDrawStateAndTints) {
    TiltedField field(0x40000000u);
    world_->fieldGrid = Ptr32_FromPointer(field.grid());
    // The visibility of faction 1 decides how the effect is drawn, so the loops below write entry
    // 1 of each cell.
    world_->viewFaction = 1;
    const WorldPoint p = PointIn(7, 7);
    EffectSlot* slot = Create(Define(1, {{kTint, 0xFFFFFFFFu}}), p.x, p.y, 0);
    WorldObject* node = NodeOf(slot);
    EXPECT_EQ(node->flags & 0xCu, 0u);  // nobody has seen the place
    // A new slot's colour has a top byte of 0. Setting it to full makes the alpha byte of the tint
    // visible in the comparison too.
    slot->colour = 0xFFFFFFFFu;
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->visibility[1] = 0x08;
    }
    Effect_UpdateLight(world_, node);
    EXPECT_EQ(node->flags & 0xCu, 0x4u);
    EXPECT_NE(slot->drawState, 0u);
    EXPECT_EQ(node->tint, Colour_MultiplyTint(0xFFFFFFFFu, 0xFFFFFFFFu));
    // A tick tints by the slot colour while the node is bright.
    Tick(slot);
    // The tick recomputes the slot colour first, so the expected tint is taken from the slot after
    // the tick and not from the value set above.
    EXPECT_EQ(node->tint, Colour_MultiplyTint(slot->colour, 0xFFFFFFFFu));
    // Unseen again: the state's tint (0) stays.
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t c = 0; c < 15; ++c) field.image.cell(r, c)->visibility[1] = 0;
    }
    // The remembered draw state is cleared by hand, so the next call begins without the state of
    // the time when the place was seen.
    slot->drawState = 0;
    Effect_UpdateLight(world_, node);
    EXPECT_EQ(node->flags & 0xCu, 0u);
    EXPECT_EQ(node->tint, 0u);
    // The other two hooks do nothing; a stale effect object is given back.
    Effect_RevealNone(world_, node);
    Effect_FrameNone(world_, node);
    // The node still names the slot as its owner, but the slot no longer names the node. Such an
    // object cannot be reached from the pool any more, so the tick has to give it back, which
    // leaves its flags 0.
    slot->node = 0;
    Effect_Tick(world_, node);
    EXPECT_EQ(node->flags, 0u);
}

TEST_F(EffectTest, SavedSlotsAreCheckedAndLinked) {
    uint8_t* savedObjectOrigin = WorldObjectPoolOrigin;
    Army* savedArmyPool = ArmyPool;
    uint8_t* savedArmyOrigin = ArmyPoolOrigin;
    // The check turns saved offsets into addresses through these pool globals, so they are pointed
    // at the fixture's arrays and put back at the end of the test.
    WorldObjectPoolOrigin = reinterpret_cast<uint8_t*>(pool_) - 1;
    ArmyPool = armies_;
    ArmyPoolOrigin = reinterpret_cast<uint8_t*>(armies_) - 1;
    Define(5, {});  // effect 5 is loaded, 77 (below) is not
    const uint32_t shot = Ptr32_FromPointer(ShotDefinitionTable[0]);
    const uint32_t shotId = AssetBytes_Get32(ShotDefinitionTable[0], 8);

    struct Case {
        const char* name;
        uint32_t node, ownerKind, owner, definition;
        bool kept;
        const void* node2;         // the node pointer when kept
        uint32_t ownerKindAfter;
        const void* ownerAfter;    // pointer owners
        uint32_t ownerWordAfter;   // for kind 2 and cleared owners when ownerAfter is null
        std::string line;          // the log line ("" none)
    };
    auto runtimeAt = [](uint32_t i) { return static_cast<const void*>(&ModelRuntimePoolBase[i]); };
    // A valid offset is 1 + record size x index, with sizes 256 for world objects, 512 for
    // runtimes and 288 for armies: 0x3FFF01 is object 16383 and 0x3FFE01 runtime 8191. A bad node
    // or an unknown definition drops the slot. A bad owner clears the owner alone, and an unknown
    // owner kind is set to 0 as well. A crater owner becomes the address of a depth word: material
    // 30 gives shot + 224 + 120.
    const Case cases[] = {
        {"runtime owner", 1 + 256 * 3, 1, 1 + 512 * 2, 5, true, &pool_[3], 1, runtimeAt(2), 0, ""},
        {"last records", 0x3FFF01, 1, 0x3FFE01, 5, true, &pool_[16383], 1, runtimeAt(8191), 0, ""},
        {"node past the pool", 0x3FFF02, 0, 0, 5, false, nullptr, 0, nullptr, 0,
         "effect: saved slot %d has model node offset 0x003FFF02 outside the world object pool, dropped"},
        {"node mid-record", 2, 0, 0, 5, false, nullptr, 0, nullptr, 0,
         "effect: saved slot %d has model node offset 0x00000002 outside the world object pool, dropped"},
        {"runtime past the pool", 1, 1, 0x3FFE02, 5, true, &pool_[0], 1, nullptr, 0,
         "effect: saved slot %d has owner offset 0x003FFE02 outside the model runtime pool, cleared"},
        {"runtime mid-record", 1, 1, 514, 5, true, &pool_[0], 1, nullptr, 0,
         "effect: saved slot %d has owner offset 0x00000202 outside the model runtime pool, cleared"},
        {"army owner", 1, 3, 1 + 288, 5, true, &pool_[0], 3, &armies_[1], 0, ""},
        {"army past the pool", 1, 3, 0x47EE2, 5, true, &pool_[0], 3, nullptr, 0,
         "effect: saved slot %d has owner offset 0x00047EE2 outside the army pool, cleared"},
        {"army mid-record", 1, 3, 290, 5, true, &pool_[0], 3, nullptr, 0,
         "effect: saved slot %d has owner offset 0x00000122 outside the army pool, cleared"},
        // A crater owner is saved as its shot's id, the material (1..30) in bits 24..28.
        {"crater of material 0", 1, 2, shotId, 5, true, &pool_[0], 2, nullptr, shot + 224, ""},
        {"crater of material 3", 1, 2, shotId | 3u << 24, 5, true, &pool_[0], 2, nullptr, shot + 224 + 12, ""},
        {"crater of material 30", 1, 2, shotId | 30u << 24, 5, true, &pool_[0], 2, nullptr, shot + 224 + 120, ""},
        {"crater of material 31", 1, 2, shotId | 31u << 24, 5, true, &pool_[0], 2, nullptr, 0,
         "effect: saved slot %d has terrain impact owner 0x"},
        {"unknown shot id", 1, 2, shotId + 1, 5, true, &pool_[0], 2, nullptr, 0,
         "effect: saved slot %d has terrain impact owner 0x"},
        {"a shot's address is no id", 1, 2, shot + 232, 5, true, &pool_[0], 2, nullptr, 0,
         "effect: saved slot %d has terrain impact owner 0x"},
        {"owner kind 4", 1, 4, 0x1234, 5, true, &pool_[0], 0, nullptr, 0,
         "effect: saved slot %d has owner kind 4, cleared"},
        {"owner kind 0xFFFFFFFF", 1, 0xFFFFFFFF, 0, 5, true, &pool_[0], 0, nullptr, 0,
         "effect: saved slot %d has owner kind 4294967295, cleared"},
        {"no owner of kind 1", 1, 1, 0, 5, true, &pool_[0], 1, nullptr, 0, ""},
        {"unknown definition", 1, 0, 0, 77, false, nullptr, 0, nullptr, 0,
         "effect: saved slot %d has effect definition 77, which is not loaded, dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in another slot; slot 0's age word is saved inverted.
        std::memset(EffectPool, 0, kEffectPoolBytes);
        // A slot other than 0, so the slot number in the log line has to be right. Slot 0 has no
        // node and must not add a line of its own, even though its age is converted.
        const uint32_t index = 17;
        EffectSlot& slot = EffectPool[index];
        slot = {.definition = c.definition, .node = c.node, .owner = c.owner, .ownerKind = c.ownerKind};
        EffectPool[0].age = ~123u;
        LogCapture log;
        Effect_FixSavedSlots();
        EXPECT_EQ(EffectPool[0].age, 123u);
        if (c.kept) {
            // After the check the words hold addresses: the node offset has become a pointer, and
            // the definition id the address of the loaded record.
            EXPECT_EQ(slot.node, Ptr32_FromPointer(c.node2));
            EXPECT_EQ(slot.definition, Ptr32_FromPointer(EffectAsset_Find(c.definition)));
            EXPECT_EQ(slot.ownerKind, c.ownerKindAfter);
            EXPECT_EQ(slot.owner, c.ownerAfter != nullptr ? Ptr32_FromPointer(c.ownerAfter) : c.ownerWordAfter);
        } else {
            EXPECT_EQ(slot.node, 0u);
        }
        const std::vector<std::string> lines = log.Lines();
        if (c.line.empty()) {
            EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
        } else {
            std::string expected = c.line;
            expected.replace(expected.find("%d"), 2, std::to_string(index));
            ASSERT_EQ(lines.size(), 1u);
            // Compared as a beginning, because the lines for crater owners go on with an owner
            // word that depends on where the shot lies in memory. The count of one line is exact.
            EXPECT_EQ(lines[0].rfind(expected, 0), 0u) << lines[0];
        }
    }
    // TearDown of this fixture does not touch these three globals, so they are restored here.
    WorldObjectPoolOrigin = savedObjectOrigin;
    ArmyPool = savedArmyPool;
    ArmyPoolOrigin = savedArmyOrigin;
}

TEST_F(EffectTest, PoolLoadsItsGraphicsInItsOwnBuffer) {
    // Forgets the pool and graphics words from SetUp, so whatever the checks find after the load
    // was put there by it. The old block stays allocated and is already part of the free count
    // taken below.
    EffectPool = nullptr;
    EffectPoolOrigin = nullptr;
    EffectTexture = EffectPalette = 0;
    for (const auto& [path, bytes] : LevelFixture_EffectGraphicsFiles("gfx\\boom")) Write(path, bytes);
    Define(3, {});
    // Taken after Define, so that record counts as used before and after. The equal count at the
    // end means the load's own memory has been returned.
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    // The path carries an extension that none of the files has: the loader has to replace it with
    // those of the texture and the palette, and it must do so in a copy.
    char16_t path[] = u"gfx\\boom.xyz";
    const std::u16string original = path;
    // Starts at a value other than 0, so success has to write the word.
    uint32_t error = 99;
    ASSERT_TRUE(EffectPool_Load(path, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(std::u16string(path), original);  // the caller's path is not written
    ASSERT_NE(EffectPool, nullptr);
    EXPECT_EQ(EffectPoolOrigin, reinterpret_cast<uint8_t*>(EffectPool) - 1);
    EXPECT_NE(EffectTexture, 0u);
    EXPECT_NE(EffectPalette, 0u);
    for (uint32_t i = 0; i < kEffectPoolCount; ++i) ASSERT_EQ(EffectPool[i].node, 0u);
    // The pool works, and freeing gives everything back and empties the table.
    EXPECT_NE(Create(EffectDefinition_FindOrReport(3)), nullptr);
    EXPECT_EQ(EffectDefinition_FindOrReport(4), nullptr);
    // Freeing also empties the definition table, although the record made by Define was not
    // allocated by the pool.
    EffectPool_Free();
    EXPECT_EQ(EffectPool, nullptr);
    EXPECT_EQ(EffectTexture, 0u);
    EXPECT_EQ(EffectPalette, 0u);
    for (EffectDefinition* definition : EffectDefinitionTable) EXPECT_EQ(definition, nullptr);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);

    // A missing palette: false, the texture given back.
    std::filesystem::remove(dir_ + "/gfx/boom.pal");
    error = 0;
    EXPECT_FALSE(EffectPool_Load(path, &error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(EffectPool, nullptr);
    EXPECT_EQ(EffectTexture, 0u);
    // A missing texture.
    error = 0;
    char16_t missing[] = u"gfx\\none";
    EXPECT_FALSE(EffectPool_Load(missing, &error));
    EXPECT_NE(error, 0u);
    // A name too long for the buffer is refused with the level error.
    std::u16string longName(400, u'a');
    LogCapture log;
    EXPECT_FALSE(EffectPool_Load(longName.c_str(), &error));
    EXPECT_EQ(error, 57u);
    EXPECT_TRUE(log.Has("EffectPool_Load: effect graphics path longer than 263 units, level not loaded"));
    EXPECT_EQ(EffectPool, nullptr);
}
