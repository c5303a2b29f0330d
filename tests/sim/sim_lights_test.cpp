// Dynamic lights in a headless session, ticked by the in-game page's tick
// before each session tick as the program does. An emitter effect lets its
// light fade early; the page tick frees the record; the shot the effect fires
// later takes that same record. When the effect ends (and fades its light a
// second time) the record stays the shot's, byte for byte, and the shot's
// light still fades and goes when the shot ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "ingame/ingame_page.h"
#include "ingame/terrain_editor.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "tests/fixtures/asset_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

// The effect and the shot it fires (the shot the level's units name as well).
constexpr uint32_t kLamp = 40, kBolt = 1;
// The effect: one frame a tick, 14 frames; a steady light of radius 0x800 that
// fades over 2 ticks at the third frame; the shot at the eighth frame.
constexpr uint32_t kLampFrames = 14, kLampLightEnd = 3, kLampFade = 2, kLampShotFrame = 8;
constexpr uint32_t kLampColour = 0x08FFC080u;
// The shot: 12 ticks of flight; a light of radius 0x400 that grows over 2
// ticks and fades over 3.
constexpr uint32_t kBoltLifetime = 12, kBoltGrowth = 2, kBoltFade = 3;
constexpr uint32_t kBoltColour = 0x04FF4000u;
constexpr int64_t kBoltRadius = 0x400;

bool WriteLightsDirectory(const std::string& root) {
    EffectFileSpec effectSpec;
    EffectSpec lamp;
    lamp.id = kLamp;
    lamp.shotTicks = kLampShotFrame;
    lamp.shotId = kBolt;
    lamp.sprite = u"sprites\\lamp.spr";
    effectSpec.effects = {lamp};
    Bytes effects = EffectFile_Write(effectSpec);
    // Kind 1, frame count, frame period 16, light colour, growth, fade, start 0 and end.
    const std::pair<uint32_t, uint32_t> effectWords[] = {{0, kEffectEmitter}, {12, kLampFrames}, {40, 16},
                                                         {52, kLampColour},   {56, 0},           {60, kLampFade},
                                                         {64, 0},             {68, kLampLightEnd}};
    for (auto [offset, value] : effectWords) Bytes_PutU32(effects, 512 + offset, value);

    ShotFileSpec shotSpec;
    ShotSpec bolt;
    bolt.id = kBolt;
    bolt.lifetime = kBoltLifetime;
    bolt.sprite = u"sprites\\bolt.spr";
    shotSpec.shots = {bolt};
    Bytes shots = ShotFile_Write(shotSpec);
    // Straight, 100 a tick, light colour, growth and fade.
    const std::pair<uint32_t, uint32_t> shotWords[] = {
        {0, kShotAccelerating}, {12, 100}, {604, kBoltColour}, {608, kBoltGrowth}, {612, kBoltFade}};
    for (auto [offset, value] : shotWords) Bytes_PutU32(shots, 512 + offset, value);

    LevelAssetSet assets = LevelFixture_UnitAndDepotAssets();
    assets.shots = std::move(shots);
    LevelFileSpec level;
    level.activeFactionCount = 2;
    level.levelNumber = 1;
    level.effectList = {u"units\\sim.eff"};
    FieldFileSpec field;
    field.width = field.height = 24;
    field.water = [](const FieldCellPlace&) { return -100; };
    if (!SimDirectory_WriteCustom(root, level, assets, field, TechFile_Write())) return false;
    // The effect's light point (0, kind 4) at its centre and its emitter point
    // (0, kind 2) beside it; the shot's light point at its centre.
    const std::pair<std::string, Bytes> files[] = {
        {"sprites/lamp.spr", MeshFile(410, 100, {MeshEntry(0, 4, 0, 0, 0), MeshEntry(0, 2, 400, 0, 0)})},
        {"sprites/bolt.spr", MeshFile(411, 50, {MeshEntry(0, 4, 0, 0, 0)})},
        {"units/sim.eff", effects},
    };
    for (const auto& [path, bytes] : files) {
        if (!Bytes_WriteFile(root + "/" + path, bytes)) return false;
    }
    return true;
}

class SimLightsTest : public SimSessionTest {
protected:
    SimLightsTest() : SimSessionTest("simlights") {}
};

// What the scenario saw after each tick.
struct Seen {
    DynamicLight record;      // the table's first record
    bool effectLive = false;  // the effect, and its node's +92
    uint32_t effectLight = 0;
    bool shotLive = false;    // the shot, its node's +92 and its position
    uint32_t shotLight = 0;
    FixedVector shotAt{};
};

int64_t Squared(int64_t r) { return r * r; }

TEST_F(SimLightsTest, AnEffectsSecondFadeLeavesTheRecordItsShotTookAlone) {
    ASSERT_TRUE(WriteLightsDirectory(root_.path()));
    constexpr uint32_t kStart = 2, kTicks = 30;
    const uint32_t first = Ptr32_FromPointer(&DynamicLightTable[0]);
    EffectSlot* effect = nullptr;
    std::vector<Seen> seen(kTicks + 1);
    SimOptions options;
    options.ticks = kTicks;
    options.every = kTicks;
    // The program's page tick and light clearing.
    options.installHooks = [] {
        SessionHooks.InGamePage_Tick = reinterpret_cast<GameViewHookFn>(&InGamePage_Tick);
        SessionHooks.DynamicLights_Clear = DynamicLights_Clear;
        DynamicLights_Clear();  // as the frontend leaves the table before a game
        StandInServiceCalls_Take();
    };
    options.beforeTick = [&](uint32_t tick) {
        if (tick != kStart) return;
        const int32_t x = FieldLattice_X(12, 12), y = FieldLattice_Y(12);
        effect = Effect_Create(kEffectOwnerNone, 0, 0, 0, 0, 3000, y, x, EffectDefinition_FindOrReport(kLamp),
                               Session_World());
    };
    options.afterTick = [&](uint32_t tick) {
        Seen& now = seen[tick];
        now.record = DynamicLightTable[0];
        if (effect != nullptr && effect->node != 0) {
            now.effectLive = true;
            now.effectLight = Ptr32_ToPointer<WorldObject>(effect->node)->word92;
        }
        for (uint32_t s = 0; s < kShotPoolCount; ++s) {
            const WorldObject* node = Ptr32_ToPointer<WorldObject>(ShotPool[s].node);
            if (node == nullptr) continue;
            now.shotLive = true;
            now.shotLight = node->word92;
            now.shotAt = {node->matrix.m[9], node->matrix.m[10], node->matrix.m[11]};
        }
    };
    const uint32_t pageTicksBefore = InGameTick.pageTicks;
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << "error " << result.error;
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(InGameTick.pageTicks - pageTicksBefore, kTicks);

    // The first tick from `from` whose view passes `test` (0: none).
    const auto firstTick = [&](uint32_t from, auto test) {
        for (uint32_t t = from; t <= kTicks; ++t) {
            if (test(seen[t])) return t;
        }
        return 0u;
    };
    // The effect starts with a steady light in the first record.
    EXPECT_EQ(seen[kStart].effectLight, first);
    EXPECT_EQ(seen[kStart].record.colour, kLampColour & 0xFFFFFF);
    EXPECT_EQ(seen[kStart].record.radiusSquared, Squared((kLampColour >> 24) << 8));

    // At its light end it fades that light and lets go of it; the page tick
    // frees the record two ticks later.
    const uint32_t faded = firstTick(kStart, [](const Seen& s) { return s.effectLive && s.record.duration < 0; });
    ASSERT_NE(faded, 0u);
    EXPECT_EQ(faded, kStart + kLampLightEnd - 1);
    EXPECT_EQ(seen[faded].effectLight, 0u);
    EXPECT_EQ(seen[faded].record.duration, -int32_t{kLampFade});
    EXPECT_NE(seen[faded + kLampFade - 1].record.colour, 0u);
    EXPECT_EQ(seen[faded + kLampFade].record.colour, 0u);

    // Its shot takes the freed record and grows its light to the full radius.
    const uint32_t fired = firstTick(kStart, [](const Seen& s) { return s.shotLive; });
    ASSERT_EQ(fired, kStart + kLampShotFrame - 1);
    ASSERT_GT(fired, faded + kLampFade);
    EXPECT_EQ(seen[fired].shotLight, first);
    EXPECT_EQ(seen[fired].record.colour, kBoltColour & 0xFFFFFF);
    EXPECT_EQ(seen[fired].record.duration, int32_t{kBoltGrowth});
    const uint32_t grown = fired + kBoltGrowth + 1;
    EXPECT_EQ(seen[grown].record.radiusSquared, Squared(kBoltRadius));
    EXPECT_EQ(seen[grown].record.duration, 0);

    // The effect ends while the shot flies: its second fade leaves the
    // record as the shot's own flight left it (the light at the shot).
    const uint32_t ended = firstTick(kStart, [](const Seen& s) { return !s.effectLive; });
    ASSERT_EQ(ended, kStart + kLampFrames - 1);
    ASSERT_GT(ended, grown);
    ASSERT_TRUE(seen[ended].shotLive);
    EXPECT_EQ(seen[ended].shotLight, first);
    DynamicLight expected = seen[ended - 1].record;
    expected.x = seen[ended].shotAt.x;
    expected.y = seen[ended].shotAt.y;
    expected.z = seen[ended].shotAt.z;
    EXPECT_EQ(memcmp(&seen[ended].record, &expected, sizeof expected), 0);
    EXPECT_EQ(seen[ended].record.duration, 0);

    // The shot's own end fades its light over its three ticks, from its full
    // radius, until the page tick frees the record.
    const uint32_t shotEnded = firstTick(fired, [](const Seen& s) { return !s.shotLive; });
    ASSERT_EQ(shotEnded, fired + kBoltLifetime);
    ASSERT_LE(shotEnded + kBoltFade, kTicks);
    EXPECT_EQ(seen[shotEnded].shotLight, 0u);
    EXPECT_EQ(seen[shotEnded].record.duration, -int32_t{kBoltFade});
    EXPECT_EQ(seen[shotEnded + 1].record.radiusSquared, Squared(kBoltRadius));
    EXPECT_EQ(seen[shotEnded + 2].record.radiusSquared, Squared(kBoltRadius * 2 / 3));
    EXPECT_NE(seen[shotEnded + kBoltFade - 1].record.colour, 0u);
    EXPECT_EQ(seen[shotEnded + kBoltFade].record.colour, 0u);
}

}  // namespace
