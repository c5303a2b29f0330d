// Effect and shot definitions: registration, sprite sharing, link
// resolution, slot id checks, and every rejection with its error.
#include "tests/data/asset_support.h"

// Builds definition files in memory, optionally damages them, and registers them from arena
// blocks. The tests never free those blocks themselves: releasing the tables has to return them,
// even after a rejected file, or the arena checks fail.
class EffectShotTest : public AssetTest {
protected:
    // The base goes first, since it creates the private data root that the sprite files are
    // written into.
    void SetUp() override {
        AssetTest::SetUp();
        WriteDefaultSprites();
    }
    // Returns the error code, 0 on success. The patches change the finished image, after the
    // writer has filled in its fields, and effects_ is left pointing at the block so that tests
    // can read the records in place.
    uint32_t PrepareEffects(const EffectFileSpec& spec, const std::vector<BytePatch>& patches = {}) {
        Bytes bytes = EffectFile_Write(spec);
        Bytes_Apply(bytes, patches);
        effects_ = ToArena(bytes);
        uint32_t error = 0;
        bool ok = EffectAsset_PrepareRecords(effects_, bytes.size(), &error);
        // The boolean result and the error code must agree in every case, rejections included.
        EXPECT_EQ(ok, error == 0);
        return error;
    }
    // Effects that the shots name must be registered before this call, because effect ids are
    // looked up during preparation; an unknown one fails here and not at a later step.
    uint32_t PrepareShots(const ShotFileSpec& spec, const std::vector<BytePatch>& patches = {}) {
        Bytes bytes = ShotFile_Write(spec);
        Bytes_Apply(bytes, patches);
        shots_ = ToArena(bytes);
        return ShotAsset_PrepareRecords(shots_, bytes.size());
    }
    // Both point into arena blocks and are stale once ReleaseAll has run.
    uint8_t* effects_ = nullptr;
    uint8_t* shots_ = nullptr;
};

TEST_F(EffectShotTest, EffectsShareTheirSpriteAndResolveTheirLinks) {
    // Effect 1 has live links to effect 2 and shot 9. Effects 2 and 3 name ids that do not exist,
    // but with a frame or tick count of 0, so those must not be looked up.
    ASSERT_EQ(PrepareEffects({.effects = {{.id = 1, .followUpFrames = 5, .followUpId = 2, .shotTicks = 3, .shotId = 9},
                                          {.id = 2, .followUpFrames = 0, .followUpId = 77},
                                          {.id = 3, .shotTicks = 0, .shotId = 1234}}}),
              0u);
    ASSERT_EQ(PrepareShots({.shots = {{.id = 9, .launchEffect = 3, .waterEffect = 2, .groundEffects = {0, 1}}}}), 0u);
    // Records follow a 512-byte header and effects are 192 bytes apart, so the three lie at 512,
    // 704 and 896.
    uint8_t* first = effects_ + 512;
    uint8_t* second = first + 192;
    EXPECT_EQ(EffectAsset_Find(2), reinterpret_cast<EffectDefinition*>(second));
    // One sprite file for both; only the first record owns it.
    EXPECT_EQ(Word(first, 116), Word(second, 116));
    EXPECT_EQ(Word(first, 120), 1u);
    EXPECT_EQ(Word(second, 120), 0u);
    uint8_t* sprite = Ptr32_ToPointer<uint8_t>(Word(first, 116));
    // 10 is the id written into effect.spr, which shows that the default sprite file was loaded.
    EXPECT_EQ(Word(sprite, 184), 10u);
    // The shot's effect ids are addresses now (0 stays 0).
    uint8_t* shot = shots_ + 512;
    // Launch effect 3 is the third record, at 512 + 2 * 192 = 896.
    EXPECT_EQ(Word(shot, 212), Address(effects_, 512 + 2 * 192));
    EXPECT_EQ(Word(shot, 16), Address(second, 0));
    EXPECT_EQ(Word(shot, 20), 0u);
    EXPECT_EQ(Word(shot, 24), Address(first, 0));

    // Links out of effects need a step of their own: shot 9 was registered after the effect that
    // names it.
    ASSERT_EQ(EffectAsset_ResolveLinks(), 0u);
    EXPECT_EQ(Word(first, 20), Address(second, 0));
    EXPECT_EQ(Word(first, 28), Address(shot, 0));
    EXPECT_EQ(Word(second, 20), 77u);           // no frames until the follow-up: the id stays
    EXPECT_EQ(Word(effects_ + 512 + 384, 28), 1234u);  // fires no shots: the id stays
    // A second resolution changes nothing.
    ASSERT_EQ(EffectAsset_ResolveLinks(), 0u);
    // An address already put in place must not be taken for an id and looked up again.
    EXPECT_EQ(Word(first, 20), Address(second, 0));

    EffectDefinition* record = nullptr;
    // Id 0 means no effect and succeeds with a null record, whereas the shot lookup below reports
    // id 0 as missing.
    EXPECT_EQ(EffectAsset_FindOrReport(0, &record), 0u);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(EffectAsset_FindOrReport(99, &record), kErrorEffectMissing);
    EXPECT_EQ(Noted(), "99");
    ShotDefinition* found = nullptr;
    EXPECT_EQ(ShotAsset_FindOrReport(0, &found), kErrorShotMissing);
    EXPECT_EQ(Noted(), "0");
    EXPECT_EQ(ShotAsset_FindOrReport(9, &found), 0u);
    EXPECT_EQ(found, reinterpret_cast<ShotDefinition*>(shot));

    // The shared sprite has to be given back exactly once; a second free would be counted in
    // BadFrees and fail in TearDown.
    ReleaseAll();
    EXPECT_TRUE(ArenaAsBefore());
}

TEST_F(EffectShotTest, BrokenEffectFiles) {
    std::u16string noRoom(34, u'e');
    struct Case {
        const char* name;
        EffectFileSpec spec;
        std::vector<BytePatch> patches;
        uint32_t error;
        std::string noted;
        std::string log;
        // Records accepted before the faulty one stay registered: with ids 6 and 5, where 5 is
        // rejected, 6 remains and the count is 1.
        uint32_t registered;  // records left in the table
    };
    // The wrapping count is chosen so that 0x80000000 * 192 is 0 in 32 bits; a size check done in
    // that width would let it through.
    std::vector<Case> cases = {
        {"wrong magic", {.effects = {{}}, .magic = "efx"}, {}, 71, "*.eff", "not an effect file", 0},
        {"wrong version", {.effects = {{}}, .converterVersion = 1}, {}, 71, "*.eff", "not an effect file", 0},
        {"count past the end", {.effects = {{}}, .recordCount = 2}, {}, 71, "*.eff", "2 records do not fit", 0},
        {"count that wraps", {.effects = {{}}, .recordCount = 0x80000000u}, {}, 71, "*.eff", "do not fit", 0},
        {"id twice", {.effects = {{.id = 4}, {.id = 4}}}, {}, 78, "4", "effect 4 is already registered", 1},
        {"sprite name without room", {.effects = {{.id = 6}, {.id = 5, .sprite = noRoom}}}, {}, 72, "5",
         "no room for the sprite extension", 1},
        {"missing sprite file", {.effects = {{.id = 5, .sprite = u"none.spr"}}}, {}, kErrorFileOpen, "", "", 0},
        {"broken sprite file", {.effects = {{.id = 5, .sprite = u"sprites\\bad.spr"}}}, {}, 54, "",
         "SpriteAsset_RegisterAndRelocate", 0},
    };
    Write("sprites\\bad.spr", SpriteFile_Write({.id = 40, .groupCount = 9}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a line logged by an earlier case could satisfy this one.
        CapturedLog.clear();
        EXPECT_EQ(PrepareEffects(c.spec, c.patches), c.error);
        // An empty noted or log text means that the case does not check it.
        EXPECT_TRUE(c.noted.empty() || Noted() == c.noted) << Noted();
        EXPECT_TRUE(c.log.empty() || Logged(c.log));
        uint32_t registered = 0;
        for (EffectDefinition* record : EffectDefinitionTable) registered += record != nullptr;
        EXPECT_EQ(registered, c.registered);
        // The next case needs an empty table, both for its count and because ids such as 5 are
        // used again.
        ReleaseAll();
        EXPECT_TRUE(ArenaAsBefore());
    }
}

TEST_F(EffectShotTest, EffectTableFullAndMissingLinks) {
    EffectFileSpec spec;
    // Ids start at 1 because 0 stands for no effect. The table holds 256, so the last of the 257
    // is refused.
    for (uint32_t i = 0; i < 257; ++i) spec.effects.push_back({.id = i + 1});
    EXPECT_EQ(PrepareEffects(spec), kErrorEffectTableFull);
    EXPECT_EQ(Noted(), "256");
    ReleaseAll();

    // Preparation accepts the unknown follow-up; it is reported when the links are resolved.
    ASSERT_EQ(PrepareEffects({.effects = {{.id = 1, .followUpFrames = 1, .followUpId = 50}}}), 0u);
    EXPECT_EQ(EffectAsset_ResolveLinks(), kErrorEffectMissing);
    EXPECT_EQ(Noted(), "50");
    ReleaseAll();
    ASSERT_EQ(PrepareEffects({.effects = {{.id = 1, .shotTicks = 1, .shotId = 60}}}), 0u);
    EXPECT_EQ(EffectAsset_ResolveLinks(), kErrorShotMissing);
    EXPECT_EQ(Noted(), "60");
}

TEST_F(EffectShotTest, BrokenShotFiles) {
    std::u16string noRoom(34, u's');
    struct Case {
        const char* name;
        ShotFileSpec spec;
        uint32_t error;
        std::string noted;
        std::string log;
        uint32_t registered;
    };
    // No effects are registered in this test, so ground effect 42 cannot be found. Shot 1 stays
    // registered when shot 2 is rejected for its lifetime.
    std::vector<Case> cases = {
        {"wrong magic", {.shots = {{}}, .magic = "shx"}, 67, "*.sht", "not a shot file", 0},
        {"count past the end", {.shots = {{}}, .recordCount = 3}, 67, "*.sht", "3 records do not fit", 0},
        {"count that wraps", {.shots = {{}}, .recordCount = 0xFFFFFFFFu}, 67, "*.sht", "do not fit", 0},
        {"lifetime 0", {.shots = {{.id = 1}, {.id = 2, .lifetime = 0}}}, 67, "*.sht",
         "ShotDefinition_RegisterAndResolveReferences: shot 2 has projectile lifetime 0, rejected", 1},
        {"id twice", {.shots = {{.id = 3}, {.id = 3}}}, 77, "3", "shot 3 is already registered", 1},
        {"missing effect", {.shots = {{.id = 3, .groundEffects = {0, 0, 42}}}}, 72, "42", "", 0},
        {"sprite name without room", {.shots = {{.id = 3, .sprite = noRoom}}}, 68, "3", "no room", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        EXPECT_EQ(PrepareShots(c.spec), c.error);
        // Compared in every case, since each of these rejections leaves a detail text.
        EXPECT_EQ(Noted(), c.noted);
        EXPECT_TRUE(c.log.empty() || Logged(c.log));
        uint32_t registered = 0;
        for (ShotDefinition* record : ShotDefinitionTable) registered += record != nullptr;
        EXPECT_EQ(registered, c.registered);
        ReleaseAll();
        EXPECT_TRUE(ArenaAsBefore());
    }
}

TEST_F(EffectShotTest, ShotTableFull) {
    ShotFileSpec spec;
    for (uint32_t i = 0; i < 257; ++i) spec.shots.push_back({.id = i + 1});
    EXPECT_EQ(PrepareShots(spec), kErrorShotTableFull);
    EXPECT_EQ(Noted(), "256");
}

TEST_F(EffectShotTest, SlotIdsNameLoadedTerrainTextures) {
    // Static, so that the lambda below can use it without a capture and still convert to a plain
    // function pointer. It starts out all null, which leaves set 3 as the one loaded set.
    static void* textures[26];
    int loaded = 0;
    textures[3] = &loaded;
    AssetServiceSlots.TerrainTextureSets = [] { return static_cast<void* const*>(textures); };
    struct Case {
        std::vector<int32_t> slots;
        uint32_t error;
    };
    // Negative entries are skipped, so the first list passes on set 3 alone.
    std::vector<Case> cases = {
        {{-1, 3, -5}, 0},
        {{3, 4}, kErrorShotSlotId},   // set 4 is not loaded
        {{26}, kErrorShotSlotId},     // beyond the 26 sets
        {{0x7FFFFFFF}, kErrorShotSlotId},
    };
    for (const Case& c : cases) {
        // Bad slot ids do not stop registration; the separate check finds them.
        ASSERT_EQ(PrepareShots({.shots = {{.id = 1}, {.id = 2, .textureSlots = c.slots}}}), 0u);
        EXPECT_EQ(ShotAsset_CheckSlotIds(), c.error);
        if (c.error != 0) {
            // This is the shot's place in the table, 1 for the second shot, and not a place in its
            // texture list: the one-entry list {26} gives 1 as well.
            EXPECT_EQ(Noted(), "1");  // the shot's slot index
        }
        ReleaseAll();
    }
    // Without the texture service even set 3, accepted above, counts as not loaded.
    AssetServiceSlots.TerrainTextureSets = nullptr;
    ASSERT_EQ(PrepareShots({.shots = {{.id = 1, .textureSlots = {3}}}}), 0u);
    EXPECT_EQ(ShotAsset_CheckSlotIds(), kErrorShotSlotId);
}

TEST_F(EffectShotTest, DuplicateChecksGoThroughTheWorldLookupsWhenInstalled) {
    static int calls;
    // The static keeps its value if the test is repeated in one process.
    calls = 0;
    // For a new id the table lookup finds nothing, which lets registration go on; one call per
    // record makes two.
    AssetServiceSlots.EffectDefinition_FindOrReport = [](uint32_t id) {
        ++calls;
        return EffectAsset_Find(id);
    };
    ASSERT_EQ(PrepareEffects({.effects = {{.id = 1}, {.id = 2}}}), 0u);
    EXPECT_EQ(calls, 2);
}
