// Model definitions and unit designs: whole trees relocated inside the
// buffer, references resolved, values set from the class tables, and every
// rejection with its error, its log line and the record out of the table.
#include "render/terrain_resources.h"
#include "tests/data/asset_support.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/shots.h"
#include "world/tech_tree.h"

// Shared ground for the model and design tests. A test describes a file as a spec, a helper writes
// it to bytes and loads it from arena memory, and the test then reads raw words at fixed offsets
// of that same buffer, because loading changes the records where they lie.
class ModelArmyTest : public AssetTest {
protected:
    // The effects and shots must be registered before a test loads a model, since a shot or effect
    // id that cannot be found makes the load fail with 68 or 72.
    void SetUp() override {
        AssetTest::SetUp();
        WriteDefaultSprites();
        // The shot and the effects the models name.
        Bytes effects = EffectFile_Write({.effects = {{.id = 1}, {.id = 2}}});
        uint32_t error = 0;
        ASSERT_TRUE(EffectAsset_PrepareRecords(ToArena(effects), effects.size(), &error));
        Bytes shots = ShotFile_Write({.shots = {{.id = 1}, {.id = 2}}});
        ASSERT_EQ(ShotAsset_PrepareRecords(ToArena(shots), shots.size()), 0u);
        // Taken after the last load of the set-up, so the effects and shots count as used.
        // BrokenModels returns to this figure after each release, which shows that a failed load
        // leaves nothing allocated.
        freeAfterShots_ = ArenaHooks.TotalFree();
    }
    // Writes the spec, patches the finished bytes and loads them, returning the error code or 0.
    // Patches come after the writer so that they can break fields which it fills in itself, such
    // as a record's byteSize.
    uint32_t PrepareModels(const ModelFileSpec& spec, const std::vector<BytePatch>& patches = {}) {
        Bytes bytes = ModelFile_Write(spec);
        Bytes_Apply(bytes, patches);
        models_ = ToArena(bytes);
        uint32_t error = 0;
        bool ok = ModelAsset_PrepareRecords(models_, bytes.size(), &error);
        // The returned flag and the error code are two reports of one result and have to agree, on
        // failure as well as on success.
        EXPECT_EQ(ok, error == 0);
        return error;
    }
    // The counterpart of PrepareModels; the design loader returns its error directly. armies_ is
    // set before the load, so a test can still read the relocated buffer when the load reports an
    // error.
    uint32_t PrepareArmies(const ArmyFileSpec& spec, const std::vector<BytePatch>& patches = {}) {
        Bytes bytes = ArmyFile_Write(spec);
        Bytes_Apply(bytes, patches);
        armies_ = ToArena(bytes);
        return ArmyAsset_PrepareRecords(armies_, bytes.size());
    }
    // Counts the occupied slots instead of looking at one position, so the tests do not depend on
    // which slot a record is given.
    static uint32_t Registered() {
        uint32_t n = 0;
        for (ModelDefinition* record : ModelDefinitionTable) n += record != nullptr;
        return n;
    }
    static uint32_t RegisteredArmies() {
        uint32_t n = 0;
        for (ArmyAssetRecord* record : ArmyAssetTable) n += record != nullptr;
        return n;
    }
    // Start of the most recently loaded model file. Offsets from the ModelFile helpers are added
    // to it, and it must not be read once the models have been released.
    uint8_t* models_ = nullptr;
    uint8_t* armies_ = nullptr;
    uint32_t freeAfterShots_ = 0;
};

static ModelNodeSpec Leaf() { return ModelNodeSpec{}; }
// The children are indices into the same model's node list, not file offsets; their order decides
// which link slot of the node each one gets.
static ModelNodeSpec Parent(std::vector<int> children) { return ModelNodeSpec{.children = std::move(children)}; }

TEST_F(ModelArmyTest, AModelIsRelocatedAndResolvedInPlace) {
    ModelFileSpec spec;
    // The tree is 0 -> (1, 2) and 2 -> 3. Node 1 alone has no sprite, and the ids and values
    // differ from each other so that a swapped field shows up.
    spec.models = {ModelSpec{.id = 20, .shotId = 2, .secondShotId = 1, .value384 = 3, .value388 = 4,
                             .value392 = 5, .techBit = 17, .sizeClass = 2, .kindIndex = 2, .kind = 1,
                             .destructionEffects = {1, 0, 2},
                             .nodes = {Parent({1, 2}), ModelNodeSpec{.sprite = std::nullopt}, Parent({3}), Leaf()}}};
    ASSERT_EQ(PrepareModels(spec), 0u);
    uint32_t at = ModelFile_RecordOffset(spec, 0);
    uint8_t* record = models_ + at;
    // The table points at the record inside the loaded buffer, not at a copy, so the buffer has to
    // live as long as the registration.
    EXPECT_EQ(ModelAsset_Find(20), reinterpret_cast<ModelDefinition*>(record));
    EXPECT_EQ(ModelAsset_FindByTechBit(17), reinterpret_cast<ModelDefinition*>(record));
    EXPECT_EQ(ModelAsset_FindByTechBit(18), nullptr);
    // The tree: every link an address inside the buffer.
    EXPECT_EQ(Word(record, 100), Address(models_, ModelFile_NodeOffset(spec, 0, 0)));
    uint8_t* root = models_ + ModelFile_NodeOffset(spec, 0, 0);
    // A node's child links start at +24 and take four bytes each, so children 1 and 2 are found at
    // +24 and +28.
    EXPECT_EQ(Word(root, 24), Address(models_, ModelFile_NodeOffset(spec, 0, 1)));
    EXPECT_EQ(Word(root, 28), Address(models_, ModelFile_NodeOffset(spec, 0, 2)));
    uint8_t* third = models_ + ModelFile_NodeOffset(spec, 0, 2);
    EXPECT_EQ(Word(third, 24), Address(models_, ModelFile_NodeOffset(spec, 0, 3)));
    // Sprites: the nodes with one share the file; the node without has none.
    uint8_t* noSprite = models_ + ModelFile_NodeOffset(spec, 0, 1);
    EXPECT_EQ(Word(noSprite, 48), 0u);
    EXPECT_NE(Word(root, 48), 0u);
    EXPECT_EQ(Word(third, 48), Word(root, 48));
    // Exactly one of these two nodes has 1 at +52 and the other has 0. Adding the two words checks
    // this without fixing which node it is.
    EXPECT_EQ(Word(root, 52) + Word(third, 52), 1u);
    // References.
    EXPECT_EQ(Word(record, 44), Address(ShotAsset_Find(2), 0));
    EXPECT_EQ(Word(record, 360), Address(ShotAsset_Find(1), 0));
    // The destruction effects lie eight bytes apart from +128 on: entries {1, 0, 2} are read at
    // +128, +136 and +144. The id 0 in the middle is no error and leaves a null reference.
    EXPECT_EQ(Word(record, 128), Address(EffectAsset_Find(1), 0));
    EXPECT_EQ(Word(record, 136), 0u);
    EXPECT_EQ(Word(record, 144), Address(EffectAsset_Find(2), 0));
    // Values from the class tables: size class 2, kind 1 with index 2.
    EXPECT_EQ(Word(record, 220), 1500u);
    EXPECT_EQ(Word(record, 416), 1500u);
    // For kind 1 the word at +204 comes from the index itself and the one at +36 from index + 11,
    // so index 2 reads entries 2 and 13.
    EXPECT_EQ(Word(record, 204), ModelKindValues[2]);
    EXPECT_EQ(Word(record, 36), ModelKindValues[13]);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(ModelAsset_GetTreeStats(20, &a, &b, &c), 0u);
    // The three outputs do not follow the order of the spec's fields: first comes value392 (5),
    // then value384 (3) and value388 (4).
    EXPECT_EQ(std::tuple(a, b, c), std::tuple(5u, 3u, 4u));
    // The two failing lookups use different ids, 21 and 22, so that a note left over from the
    // first cannot satisfy the check on the second.
    EXPECT_EQ(ModelAsset_GetTreeStats(21, &a, &b, &c), kErrorModelMissing);
    EXPECT_EQ(Noted(), "21");
    EXPECT_EQ(ModelAsset_FindOrReport(22), nullptr);
    EXPECT_EQ(Noted(), "22");
}

// Each kind reads the value table at its own distances from the index. If the furthest of them
// passes the last entry, 23, the nearer ones give 0 too, even where they would still fit.
TEST_F(ModelArmyTest, KindTablesAreIndexedWithinTheirSize) {
    struct Case {
        int32_t sizeClass, index;
        uint32_t kind;
        std::vector<std::pair<uint32_t, uint32_t>> fields;  // offset, value
    };
    // Kind 0 reads index + 4, + 7 and + 10, so index 13 gives 17, 20 and 23, the last that fits.
    // Kind 4 reads index + 4 and + 1: index 19 gives 23 and 20, while index 20 would need 24 and
    // gets zeros. Size classes 7 and 0 give 4100 and 1000 at +220, and class 8 gives 0.
    std::vector<Case> cases = {
        {7, 0, 4, {{220, 4100}, {616, ModelKindValues[4]}, {36, ModelKindValues[1]}}},
        {8, 13, 0, {{220, 0}, {408, ModelKindValues[17]}, {36, ModelKindValues[20]}, {616, ModelKindValues[23]}}},
        {-1, 14, 0, {{408, 0}, {36, 0}, {616, 0}}},  // index + 10 beyond the table: like none
        {0, 13, 1, {{220, 1000}, {204, 0}, {36, 0}}},  // index + 11 beyond the table
        {0, 19, 4, {{616, ModelKindValues[23]}, {36, ModelKindValues[20]}}},
        {0, 20, 4, {{220, 1000}, {616, 0}, {36, 0}}},  // index + 4 beyond the table
    };
    for (const Case& c : cases) {
        ASSERT_EQ(PrepareModels({.models = {{.id = 1, .sizeClass = c.sizeClass, .kindIndex = c.index,
                                             .kind = c.kind}}}),
                  0u);
        // The single record of the file begins right after the 512-byte header, hence the fixed
        // offset.
        for (auto [offset, value] : c.fields) EXPECT_EQ(Word(models_ + 512, offset), value) << offset;
        // Every case uses id 1 again, which would be refused as a duplicate if the previous model
        // were still registered.
        ModelAsset_ReleaseAll();
    }
}

// Each file with a valid magic has a good first model, and the fault comes after it. This way a
// case checks the rejection and also that the model registered before it is kept.
TEST_F(ModelArmyTest, BrokenModels) {
    ModelFileSpec base{.models = {ModelSpec{.id = 1}, ModelSpec{.id = 2}}};
    // Works on a fresh copy of the base, so a change made for one case cannot reach another.
    auto withSecond = [&](auto change) {
        ModelFileSpec spec = base;
        change(spec.models[1]);
        return spec;
    };
    ModelFileSpec chain{.models = {ModelSpec{.id = 1}, ModelSpec{.id = 2}}};
    chain.models[1].nodes.clear();
    // Nodes 0 to 63 each have the next one as child and node 64 is the leaf. Depth counts from 0,
    // so the 65th node is the one refused at depth 64.
    for (int i = 0; i < 65; ++i) chain.models[1].nodes.push_back(i < 64 ? Parent({i + 1}) : Leaf());
    ModelFileSpec twice = withSecond([](ModelSpec& m) { m.nodes = {Parent({1, 1}), Leaf()}; });
    // Node 1 leads back to the root. The expected message is the one about overlap, so the loop
    // has to be noticed on the first return and not when the depth limit is reached.
    ModelFileSpec cycle = withSecond([](ModelSpec& m) { m.nodes = {Parent({1}), Parent({0})}; });
    ModelFileSpec seven = withSecond([](ModelSpec& m) {
        m.nodes = {Parent({1, 2, 3, 4, 5, 6, 7}), Leaf(), Leaf(), Leaf(), Leaf(), Leaf(), Leaf(), Leaf()};
    });
    // childOffsets replaces the link that the writer would compute from the index, which allows a
    // link that no real node layout could produce.
    ModelFileSpec outside = withSecond([](ModelSpec& m) {
        m.nodes = {ModelNodeSpec{.children = {1}, .childOffsets = {0x7FFFFFF0u}}, Leaf()};
    });
    uint32_t secondAt = ModelFile_RecordOffset(base, 1);
    // This offset lies inside the file, so a bounds check lets it through. It has to be refused
    // because a node there would be relocated over the record's own fields.
    ModelFileSpec inHeader = withSecond([&](ModelSpec& m) {
        m.nodes = {ModelNodeSpec{.children = {1}, .childOffsets = {secondAt + 100}}, Leaf()};
    });
    struct Case {
        const char* name;
        ModelFileSpec spec;
        std::vector<BytePatch> patches;
        // Works as a switch: any value above 0 shortens the file, and the new length is computed
        // in the loop from the node's offset.
        size_t cut;
        uint32_t error;
        std::string log;
    };
    // A record begins with its byteSize, so a patch at this offset changes the size alone: 639
    // appears in the log as 0x27F, one less than the smallest size accepted.
    uint32_t second = ModelFile_RecordOffset(base, 1);
    uint32_t secondRoot = ModelFile_NodeOffset(base, 1, 0);
    uint32_t lastNode = ModelFile_NodeOffset(base, 1, 0);
    std::vector<Case> cases = {
        {"wrong magic", {.models = {ModelSpec{}, ModelSpec{.id = 2}}, .magic = "mdx"}, {}, 0, 61,
         "not a model file"},
        {"byteSize below 640", base, {{second, 639}}, 0, 61,
         "ModelAsset_PrepareRecords: record at offset 0x" + Log_Format("%X", second) + " (byteSize 0x27F)"},
        {"byteSize past the end", base, {{second, 0x10000}}, 0, 61, "does not fit the asset"},
        {"more records than bytes", {.models = {ModelSpec{.id = 1}}, .recordCount = 2}, {}, 0, 61,
         "(byteSize 0x0) does not fit"},
        {"root in the header", withSecond([](ModelSpec& m) { m.rootOffset = 511; }), {}, 0, 61,
         "model 2 has root node offset 0x1FF"},
        {"root past the end", withSecond([](ModelSpec& m) { m.rootOffset = 0xFFFFFFF0u; }), {}, 0, 61,
         "model 2 has root node offset 0xFFFFFFF0"},
        {"target class 8", withSecond([](ModelSpec& m) { m.targetClass = 8; }), {}, 0, 61,
         "model 2 has target class 8, rejected"},
        {"class 22 with 14 slots", withSecond([](ModelSpec& m) {
             m.runtimeClass = 22;
             m.capacity = 14;
         }),
         {}, 0, 61, "model 2 has linked-child slot capacity 14, rejected"},
        {"id twice", withSecond([](ModelSpec& m) { m.id = 1; }), {}, 0, 75, "model 1 is already registered"},
        {"seven children", seven, {}, 0, 61, "node with 7 children at depth 0, rejected"},
        {"65 levels", chain, {}, 0, 61, "node with 0 children at depth 64, rejected"},
        {"child outside", outside, {}, 0, 61, "child node offset 0x7FFFFFF0 outside the asset"},
        {"child inside the record's fields", inHeader, {}, 0, 61, "overlaps another node or record"},
        {"node reached twice", twice, {}, 0, 61, "overlaps another node or record"},
        {"cycle", cycle, {}, 0, 61, "overlaps another node or record"},
        {"sprite path without its end", base, {}, 32, 61, "not terminated within"},
        {"missing shot", withSecond([](ModelSpec& m) { m.shotId = 9; }), {}, 0, 68, ""},
        {"missing second shot", withSecond([](ModelSpec& m) { m.secondShotId = 9; }), {}, 0, 68, ""},
        {"missing destruction effect", withSecond([](ModelSpec& m) { m.destructionEffects = {0, 0, 0, 0, 0, 0, 0, 9}; }),
         {}, 0, 72, ""},
        {"missing node sprite", withSecond([](ModelSpec& m) { m.nodes = {ModelNodeSpec{.sprite = u"gone"}}; }), {}, 0,
         kErrorFileOpen, ""},
    };
    (void)secondRoot;
    (void)lastNode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        // The steps of PrepareModels are repeated here because the file may have to be shortened
        // between writing and loading.
        Bytes bytes = ModelFile_Write(c.spec);
        Bytes_Apply(bytes, c.patches);
        if (c.cut > 0) {
            // The last node's path loses its end: the file (and the record)
            // stop inside it.
            bytes.resize(ModelFile_NodeOffset(c.spec, 1, 0) + 56 + 8);
            // The record's byteSize shrinks together with the file. Otherwise the record would no
            // longer fit and be refused for its size before its sprite path was looked at.
            Bytes_PutU32(bytes, second, static_cast<uint32_t>(bytes.size() - second));
        }
        models_ = ToArena(bytes);
        uint32_t error = 0;
        EXPECT_FALSE(ModelAsset_PrepareRecords(models_, bytes.size(), &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(c.log.empty() || Logged(c.log)) << (CapturedLog.empty() ? "" : CapturedLog.back());
        // The note is compared only where the second record is reached and its id is 2. That
        // leaves out the wrong magic, the patched sizes, the file with a single record and the
        // errors other than 61.
        if (c.error == 61 && c.spec.magic == "mdl" && c.patches.empty() && c.spec.models.size() == 2 &&
            c.spec.models[1].id == 2) {
            EXPECT_EQ(Noted(), "2");
        }
        // The first model stays; the failing one is not in the table.
        EXPECT_EQ(Registered(), c.spec.magic == "mdl" ? 1u : 0u);
        EXPECT_EQ(ModelAsset_Find(2), nullptr);
        ModelAsset_ReleaseAll();
        // Checked after the release, so it covers the first model, which loaded well, along with
        // whatever the failing one had taken before it was refused.
        EXPECT_EQ(ArenaHooks.TotalFree(), freeAfterShots_);
    }
}

// The accepted side of the limits in BrokenModels: six children where seven fail, and a leaf at
// depth 63 where one at depth 64 fails.
TEST_F(ModelArmyTest, SixChildrenAndSixtyFourLevelsAreAccepted) {
    ModelFileSpec six{.models = {ModelSpec{.nodes = {Parent({1, 2, 3, 4, 5, 6}), Leaf(), Leaf(), Leaf(), Leaf(),
                                                     Leaf(), Leaf()}}}};
    EXPECT_EQ(PrepareModels(six), 0u);
    // The next file uses the same default id, so the model has to leave the table first.
    ModelAsset_ReleaseAll();
    ModelFileSpec chain{.models = {ModelSpec{}}};
    chain.models[0].nodes.clear();
    for (int i = 0; i < 64; ++i) chain.models[0].nodes.push_back(i < 63 ? Parent({i + 1}) : Leaf());
    EXPECT_EQ(PrepareModels(chain), 0u);
    ModelAsset_ReleaseAll();
    // Capacity 14 is not checked for other runtime classes.
    EXPECT_EQ(PrepareModels({.models = {ModelSpec{.runtimeClass = 21, .capacity = 14}}}), 0u);
}

TEST_F(ModelArmyTest, KeyedEntries) {
    // The first entry with the key wins; a miss points at the table's end.
    Bytes mesh = ModelMesh_Write({{2, 3, 0, 1, 2}, {1, 3, 10, 11, 12}, {2, 3, 20, 21, 22}});
    // Entries are 16 bytes each and start at byte 240 of the mesh. The key (2, 3) occurs at 240
    // and again at 272, and the lookup must give the earlier one.
    const uint8_t* entry = nullptr;
    EXPECT_TRUE(ModelDefinition_FindKeyedEntry(2, 3, mesh.data(), &entry));
    EXPECT_EQ(entry, mesh.data() + 240);
    EXPECT_FALSE(ModelDefinition_FindKeyedEntry(3, 3, mesh.data(), &entry));
    // Three entries of 16 bytes put the end at 240 + 48. The pointer is set on a miss too, so the
    // return value has to be checked before it is read.
    EXPECT_EQ(entry, mesh.data() + 240 + 48);
    uint32_t value[3] = {9, 9, 9};
    EXPECT_TRUE(ModelDefinition_CopyKeyedEntry(1, 3, mesh.data(), value));
    EXPECT_EQ(value[0], 10u);
    EXPECT_EQ(value[2], 12u);
    // Only half of the key (1, 3) matches, which is a miss. The output still holds 10, 11 and 12
    // from the call before, so the zeros that follow show that a miss clears it.
    EXPECT_FALSE(ModelDefinition_CopyKeyedEntry(1, 2, mesh.data(), value));
    EXPECT_EQ(value[0] | value[1] | value[2], 0u);
    // The output may be null when the caller just wants to know whether the key exists.
    EXPECT_TRUE(ModelDefinition_CopyKeyedEntry(1, 3, mesh.data(), nullptr));
    Bytes empty = ModelMesh_Write({});
    // With no entries the start and the end of the table coincide, so even key (0, 0) misses and
    // the pointer stays at 240.
    EXPECT_FALSE(ModelDefinition_FindKeyedEntry(0, 0, empty.data(), &entry));
    EXPECT_EQ(entry, empty.data() + 240);
}

// --- designs ---

class ArmyTest : public ModelArmyTest {
protected:
    void SetUp() override {
        ModelArmyTest::SetUp();
        // Model 100 has values in ones and model 101 in tens, so a sum over a design's tree tells
        // how often each model was counted.
        ModelFileSpec spec{.models = {
                               ModelSpec{.id = 100, .health = 50, .energy = 7, .flagByte104 = 0x80, .value384 = 1,
                                         .value388 = 2, .value392 = 3, .nodes = {}},
                               ModelSpec{.id = 101, .health = 20, .energy = 5, .value384 = 10, .value388 = 20,
                                         .value392 = 30, .nodes = {}},
                           }};
        // One node without a sprite replaces the empty list, so these models have a root but need
        // no sprite file.
        for (ModelSpec& model : spec.models) model.nodes = {ModelNodeSpec{.sprite = std::nullopt}};
        ASSERT_EQ(PrepareModels(spec), 0u);
        // The baseline for designs: the models stay loaded and count as used, and releasing the
        // designs has to lead back to exactly this amount.
        freeAfterModels_ = ArenaHooks.TotalFree();
    }
    uint32_t freeAfterModels_ = 0;
};

TEST_F(ArmyTest, ATreeIsRelocatedAndItsModelValuesSummed) {
    // The tree is 100 -> (101 -> 100, 101). Having each model twice, at different depths, lets the
    // checks tell a sum over the whole tree from one that stops early.
    ArmyFileSpec spec{.armies = {ArmySpec{.id = 5,
                                          .nodes = {ArmyNodeSpec{.modelId = 100, .children = {1, 2}},
                                                    ArmyNodeSpec{.modelId = 101, .children = {3}},
                                                    ArmyNodeSpec{.modelId = 101}, ArmyNodeSpec{.modelId = 100}}},
                                 ArmySpec{.id = 6, .nodes = {}}}};
    ASSERT_EQ(PrepareArmies(spec), 0u);
    uint8_t* record = armies_ + ArmyFile_RecordOffset(spec, 0);
    EXPECT_EQ(ArmyAsset_Find(5), reinterpret_cast<ArmyAssetRecord*>(record));
    EXPECT_EQ(Word(record, 12), Address(armies_, ArmyFile_NodeOffset(spec, 0, 0)));
    uint8_t* root = armies_ + ArmyFile_NodeOffset(spec, 0, 0);
    EXPECT_EQ(Word(root, 12), Address(armies_, ArmyFile_NodeOffset(spec, 0, 1)));
    EXPECT_EQ(Word(root, 16), Address(armies_, ArmyFile_NodeOffset(spec, 0, 2)));
    EXPECT_EQ(Word(armies_ + ArmyFile_NodeOffset(spec, 0, 1), 12), Address(armies_, ArmyFile_NodeOffset(spec, 0, 3)));
    // All four nodes count, wherever they hang: 1 + 10 + 10 + 1 makes 22.
    EXPECT_EQ(Word(record, 36), 1u + 10 + 10 + 1);
    EXPECT_EQ(Word(record, 40), 2u + 20 + 20 + 2);
    EXPECT_EQ(Word(record, 44), 3u + 30 + 30 + 3);
    // A design without nodes is valid, and its root link stays 0 instead of becoming an address.
    EXPECT_EQ(Word(armies_ + ArmyFile_RecordOffset(spec, 1), 12), 0u);
    // Health of every node's model; energy of the root's model and, as its
    // byte 104 has bit 7, its children's (model 101 does not go on).
    auto design = reinterpret_cast<ArmyAssetRecord*>(record);
    EXPECT_EQ(ArmyAsset_SumModelTreeStatA(0, design), 50u + 20 + 20 + 50);
    // The result is 17. The second model 100, below a 101, would add 7 more if the walk covered
    // the whole tree as the health sum does.
    EXPECT_EQ(ArmyAsset_SumModelTreeStatB(0, design), 7u + 5 + 5);
    ArmyAssetRecord* found = nullptr;
    EXPECT_EQ(ArmyAsset_FindOrReport(6, &found), 0u);
    EXPECT_EQ(ArmyAsset_FindOrReport(66, &found), kErrorArmyMissing);
    EXPECT_EQ(Noted(), "66");
}

// Unlike the damaged files in BrokenDesigns, a missing model does not undo the design: the error
// is returned, yet the record stays registered and its links are addresses.
TEST_F(ArmyTest, AnUnknownModelStillRelocatesTheWholeTree) {
    ArmyFileSpec spec{.armies = {ArmySpec{.id = 5,
                                          .nodes = {ArmyNodeSpec{.modelId = 999, .children = {1}},
                                                    ArmyNodeSpec{.modelId = 100, .children = {2}},
                                                    ArmyNodeSpec{.modelId = 101}}}}};
    EXPECT_EQ(PrepareArmies(spec), kErrorModelMissing);
    EXPECT_EQ(Noted(), "999");
    uint8_t* record = armies_ + 512;
    EXPECT_NE(ArmyAsset_Find(5), nullptr);
    EXPECT_EQ(Word(armies_ + ArmyFile_NodeOffset(spec, 0, 1), 12), Address(armies_, ArmyFile_NodeOffset(spec, 0, 2)));
    // The unknown root model adds nothing, while its descendants still count: 1 from model 100 and
    // 10 from model 101.
    EXPECT_EQ(Word(record, 36), 11u);
}

TEST_F(ArmyTest, BrokenDesigns) {
    ArmyFileSpec base{.armies = {ArmySpec{.id = 1, .nodes = {ArmyNodeSpec{.modelId = 100}}},
                                 ArmySpec{.id = 2, .nodes = {ArmyNodeSpec{.modelId = 100}}}}};
    auto withSecond = [&](auto change) {
        ArmyFileSpec spec = base;
        change(spec.armies[1]);
        return spec;
    };
    // Builds a root with n leaf children, n + 1 nodes in all. With n = 6 it is one child over the
    // limit for designs, which is lower than the one for model nodes.
    auto leaves = [](int n) {
        std::vector<ArmyNodeSpec> nodes(1 + n);
        for (int i = 1; i <= n; ++i) nodes[0].children.push_back(i);
        return nodes;
    };
    ArmyFileSpec chain = withSecond([](ArmySpec& a) {
        a.nodes.clear();
        for (int i = 0; i < 65; ++i) a.nodes.push_back(ArmyNodeSpec{.children = i < 64 ? std::vector<int>{i + 1} : std::vector<int>{}});
    });
    uint32_t second = ArmyFile_RecordOffset(base, 1);
    // The second design with its child node at `offset`; one placed 60 bytes
    // before the file's end is read (64 bytes) past it.
    auto childAt = [&](uint32_t offset) {
        return withSecond([&](ArmySpec& a) {
            a.nodes = {ArmyNodeSpec{.children = {1}, .childOffsets = {offset}}, ArmyNodeSpec{}};
        });
    };
    // The file is written once with a dummy offset just to learn its size, which the link's value
    // does not change. The node then starts inside the file and ends 4 bytes past it, so a check
    // of the start alone would miss it.
    const uint32_t partlyPast = static_cast<uint32_t>(ArmyFile_Write(childAt(0)).size()) - kArmyTreeNodeReadBytes + 4;
    struct Case {
        const char* name;
        ArmyFileSpec spec;
        std::vector<BytePatch> patches;
        uint32_t error;
        std::string log;
    };
    std::vector<Case> cases = {
        {"wrong version", {.armies = {ArmySpec{}}, .converterVersion = 0x20007}, {}, 64, "not a design file"},
        {"second record of byteSize 8", base, {{second, 8}}, 64,
         "ArmyAsset_PrepareRecords: record at offset 0x" + Log_Format("%X", second) + " (byteSize 0x8) does not fit"},
        {"byteSize past the end", base, {{second, 0x1000}}, 64, "does not fit the asset"},
        {"more records than bytes", {.armies = {ArmySpec{.id = 1, .nodes = {}}}, .recordCount = 2}, {}, 64,
         "(byteSize 0x0)"},
        {"six children", withSecond([&](ArmySpec& a) { a.nodes = leaves(6); }), {}, 64,
         "ArmyAssetRecord_RegisterAndRelocate: army 2: model tree node with 6 children at depth 0, rejected"},
        {"65 levels", chain, {}, 64, "model tree node with 0 children at depth 64, rejected"},
        {"root outside", withSecond([](ArmySpec& a) { a.rootOffset = 0x80000000u; }), {}, 64,
         "tree node offset 0x80000000 outside"},
        {"child outside", withSecond([](ArmySpec& a) {
             // The largest offset also tests the arithmetic: adding the 64 bytes of a node in 32
             // bits wraps round to 63, which would look like a place inside the file.
             a.nodes = {ArmyNodeSpec{.children = {1}, .childOffsets = {0xFFFFFFFFu}}, ArmyNodeSpec{}};
         }),
         {}, 64, "tree node offset 0xFFFFFFFF outside"},
        {"child node partly past the end", childAt(partlyPast), {}, 64,
         "tree node offset 0x" + Log_Format("%X", partlyPast) + " outside"},
        {"node reached twice", withSecond([](ArmySpec& a) { a.nodes = {ArmyNodeSpec{.children = {1, 1}}, ArmyNodeSpec{}}; }),
         {}, 64, "reached twice"},
        {"node over the design's fields", withSecond([&](ArmySpec& a) {
             // The offset is within the file but on the design's own fields. They count as already
             // taken, so the message is the same as for a node linked twice.
             a.nodes = {ArmyNodeSpec{.children = {1}, .childOffsets = {second + 24}}, ArmyNodeSpec{}};
         }),
         {}, 64, "reached twice"},
        {"id twice", withSecond([](ArmySpec& a) { a.id = 1; }), {}, 76, "army 1 is already registered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        EXPECT_EQ(PrepareArmies(c.spec, c.patches), c.error);
        EXPECT_TRUE(Logged(c.log)) << (CapturedLog.empty() ? "" : CapturedLog.back());
        // A damaged file is noted as a file pattern, whereas the duplicate is noted by the id that
        // clashed.
        EXPECT_EQ(Noted(), c.error == 64 ? "*.arm" : "1");
        // The first design remains registered after the second fails. With the wrong version no
        // record is read, so the table stays empty.
        EXPECT_EQ(RegisteredArmies(), c.spec.converterVersion == 0x20008 ? 1u : 0u);
        EXPECT_EQ(ArmyAsset_Find(2), nullptr);
        ArmyAsset_ReleaseAll();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeAfterModels_);
    }
}

TEST_F(ArmyTest, TableFull) {
    ArmyFileSpec spec;
    // One design more than the table has slots. Ids start at 1, so the refused one is 769, while
    // the note says 768.
    for (uint32_t i = 0; i < 769; ++i) spec.armies.push_back(ArmySpec{.id = i + 1, .nodes = {}});
    EXPECT_EQ(PrepareArmies(spec), kErrorArmyTableFull);
    EXPECT_EQ(Noted(), "768");
    EXPECT_EQ(RegisteredArmies(), 768u);
}

TEST_F(ArmyTest, QueriesOnDesigns) {
    // Bits 8 and 9 of the flags hold the kind: 0x101 is kind 1, 0x200 kind 2 and 0x341 kind 3.
    // Design 3 is the one whose low byte is zero, and it is reported as unavailable.
    ArmyFileSpec spec{.armies = {
                          ArmySpec{.id = 1, .flags = 0x001, .menuPreview = 1, .nodes = {}},  // kind 0
                          ArmySpec{.id = 2, .flags = 0x101, .menuPreview = 0, .nodes = {}},  // kind 1, no picture
                          ArmySpec{.id = 3, .flags = 0x200, .menuPreview = 1, .nodes = {}},  // kind 2, unavailable
                          ArmySpec{.id = 4, .flags = 0x341, .menuPreview = 1, .nodes = {}},  // kind 3
                          ArmySpec{.id = 9, .successors = {0, 77, 2, 3}, .nodes = {}},
                          ArmySpec{.id = 10, .successors = {4}, .nodes = {}},
                      }};
    ASSERT_EQ(PrepareArmies(spec), 0u);
    struct Case {
        uint32_t id;
        bool unavailable, unused01, unused23, unused1, unused3;
    };
    // The "unused" queries answer true when the id does not belong to a design of the named kinds,
    // so the unknown id 99 gives true throughout, and it counts as unavailable too.
    std::vector<Case> cases = {
        {1, false, false, true, true, true},
        {2, false, false, true, false, true},
        {3, true, true, false, true, true},
        {4, false, true, false, true, false},
        {99, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Design 2 passes as available here in spite of its missing picture; only the list query
        // below turns it down for that.
        EXPECT_EQ(ArmyAsset_IsUnavailable(c.id), c.unavailable);
        EXPECT_EQ(ArmyAsset_IdUnusedByKinds01(c.id), c.unused01);
        EXPECT_EQ(ArmyAsset_IdUnusedByKinds23(c.id), c.unused23);
        EXPECT_EQ(ArmyAsset_IdUnusedByKind1(c.id), c.unused1);
        EXPECT_EQ(ArmyAsset_IdUnusedByKind3(c.id), c.unused3);
    }
    // Design 9 lists an unknown id, one without a picture and an unavailable one.
    EXPECT_FALSE(ArmyAsset_AnyAvailableInList(0, 0xFFFFFFFF, ArmyAsset_Find(9)));
    EXPECT_EQ(Noted(), "77");
    // The second argument is a mask on the flags of the listed design. Design 4 has 0x341, which
    // shares bit 0x40 with the first mask and nothing with 0x80.
    EXPECT_TRUE(ArmyAsset_AnyAvailableInList(0, 0x40, ArmyAsset_Find(10)));
    EXPECT_FALSE(ArmyAsset_AnyAvailableInList(0, 0x80, ArmyAsset_Find(10)));
    // With the technology check replaced, list and mask can stay the same in the next two calls,
    // and the different answers come from the faction alone.
    AssetServiceSlots.TechTree_LacksForArmyAsset = [](uint32_t faction, ArmyAssetRecord*) { return faction == 3; };
    EXPECT_TRUE(ArmyAsset_AnyAvailableInList(2, 0x40, ArmyAsset_Find(10)));
    EXPECT_FALSE(ArmyAsset_AnyAvailableInList(3, 0x40, ArmyAsset_Find(10)));
}

TEST_F(ArmyTest, TheWorldServicesAnswerLikeTheTablesThemselves) {
    // Puts the world's own lookups into the service slots, so the loaders and queries below run
    // against the real tables.
    AssetServiceSlots = {EffectDefinition_FindOrReport, ShotDefinition_FindOrReport, TechTree_LacksForArmyAsset,
                         FactionModel_Find, TerrainVisualResources_SoilTextureSets};
    ArmyFileSpec spec{.armies = {ArmySpec{.id = 5,
                                          .nodes = {ArmyNodeSpec{.modelId = 100, .children = {1}},
                                                    ArmyNodeSpec{.modelId = 101}}},
                                 ArmySpec{.id = 6, .flags = 1, .menuPreview = 1, .nodes = {ArmyNodeSpec{.modelId = 101}}},
                                 ArmySpec{.id = 7, .successors = {6}, .nodes = {}}}};
    ASSERT_EQ(PrepareArmies(spec), 0u);
    // The models require technology 0: faction 1 owns it, faction 2 does not.
    Factions = {};
    // Faction 1 gets the technology and faction 2 stays without it, so the same list of successors
    // is refused to one and granted to the other.
    Factions.records[1].technologies[0] = 1;
    EXPECT_FALSE(ArmyAsset_AnyAvailableInList(2, 1, ArmyAsset_Find(7)));
    EXPECT_EQ(ArmyAsset_SumModelTreeStatA(1, ArmyAsset_Find(5)), 70u);
    // Model 100 has bit 7 set in byte 104, so its child's energy is added to its own: 7 + 5.
    EXPECT_EQ(ArmyAsset_SumModelTreeStatB(1, ArmyAsset_Find(5)), 12u);
    EXPECT_TRUE(ArmyAsset_AnyAvailableInList(1, 1, ArmyAsset_Find(7)));
    // The effects and shots of the fixture are known to the world's lookups.
    Bytes effects = EffectFile_Write({.effects = {{.id = 2}}});
    uint32_t error = 0;
    // Effect 2 was registered by the set-up. The duplicate error shows that the loader still sees
    // that record with the world's lookups installed.
    EXPECT_FALSE(EffectAsset_PrepareRecords(ToArena(effects), effects.size(), &error));
    EXPECT_EQ(error, kErrorEffectDuplicate);
    Bytes shots = ShotFile_Write({.shots = {{.id = 1}}});
    EXPECT_EQ(ShotAsset_PrepareRecords(ToArena(shots), shots.size()), kErrorShotDuplicate);
    // No soil texture is loaded yet.
    EXPECT_EQ(ShotAsset_CheckSlotIds(), 0u);
}
