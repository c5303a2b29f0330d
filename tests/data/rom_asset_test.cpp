// The ROM scene file: the edge cases of its records as one table, the tree
// walk with its own stack, shared sprites freed once, release after a failed
// prepare, and the lookups.
#include "core/startup.h"
#include "tests/data/asset_support.h"

// The rows of RomAssetTable hold addresses inside the asset block, so the block has to outlive
// them. The tests therefore release the records first and free the block afterwards.
class RomAssetTest : public AssetTest {
protected:
    void SetUp() override {
        AssetTest::SetUp();
        WriteDefaultSprites();
        Write("sprites\\other.spr", SpriteFile_Write({.id = 14}));
    }
    // The patches are applied to the finished bytes, so they can set values that contradict the
    // rest of the file. An asset left from an earlier call is freed first; its records must have
    // been released by then.
    uint32_t Prepare(const RomFileSpec& spec, const std::vector<BytePatch>& patches = {}) {
        Bytes bytes = RomFile_Write(spec);
        Bytes_Apply(bytes, patches);
        Free();
        asset_ = ToArena(bytes);
        size_ = static_cast<uint32_t>(bytes.size());
        return RomAsset_PrepareRecords(asset_, size_);
    }
    void Free() {
        ArenaHooks.Free(asset_);
        // Clearing the pointer lets Prepare() and TearDown() call this again after a test has
        // freed the asset itself.
        asset_ = nullptr;
    }
    void TearDown() override {
        // The release comes before Free() because it still needs the nodes inside the asset to
        // find the sprites they own.
        RomAsset_ReleaseAll();
        SpriteAsset_ClearList();
        Free();
        AssetTest::TearDown();
    }
    static uint32_t Rows() {
        uint32_t n = 0;
        // A row counts as taken when its record address isn't 0. RomAssetTable must be set when
        // this is called.
        for (uint32_t row = 0; row < kRomAssetRows; ++row) n += RomAssetTable[row].record != 0;
        return n;
    }
    uint8_t* asset_ = nullptr;
    uint32_t size_ = 0;
};

static RomNodeSpec Node(std::vector<int> children = {}) { return RomNodeSpec{.children = std::move(children)}; }

// Builds a tree without branches: node i has node i + 1 as its child and the last has none, so
// Chain(3) is 0 -> 1 -> 2 and `levels` is the tree's depth.
static RomRecordSpec Chain(int levels) {
    RomRecordSpec record{.id = 2, .nodes = {}};
    for (int i = 0; i < levels; ++i) record.nodes.push_back(i + 1 < levels ? Node({i + 1}) : Node());
    return record;
}

TEST_F(RomAssetTest, EdgeCases) {
    // A good record 1 goes in front of the record under test. One row after a failure then shows
    // that the earlier record stays registered while the rejected one leaves nothing behind.
    auto one = [](RomRecordSpec record) { return RomFileSpec{.records = {RomRecordSpec{.id = 1}, record}}; };
    RomFileSpec many;
    for (uint32_t i = 0; i < 257; ++i) many.records.push_back(RomRecordSpec{.id = i + 1, .nodes = {}});
    // The first child keeps the offset the writer gives it and the second gets one far outside, so
    // the walk has to check each child and not just the first.
    RomFileSpec outsideChild = one(RomRecordSpec{.id = 2, .nodes = {RomNodeSpec{.children = {1, 1}, .childOffsets = {std::nullopt, 0x7FFFFFFFu}}, Node()}});
    RomFileSpec small = one(RomRecordSpec{.id = 2, .nodes = {}});
    // A record starts with its byte size, so a patch at this offset changes exactly that field.
    uint32_t second = RomFile_RecordOffset(small, 1);
    struct Case {
        const char* name;
        RomFileSpec spec;
        std::vector<BytePatch> patches;
        uint32_t result;
        std::string log;
        uint32_t rows;
    };
    // The header and an action entry take 512 bytes each. Two entries need 0x600 bytes, so a
    // record of 0x400 is refused. 0x800000 entries of 512 bytes make 2^32, which is 0 in 32 bits:
    // a check that multiplied in 32 bits would let that record through. The range of 2 to 9
    // keyframes applies just where the keyframe word isn't 0.
    std::vector<Case> cases = {
        {"byte size 511", small, {{second, 511}}, 59,
         "RomAsset_PrepareRecords: record 2 (byteSize 0x1FF) too small for its header and 0 action entries, rejected", 1},
        {"byte size 11", small, {{second, 11}}, 59,
         "RomAsset_PrepareRecords: record at offset 0x" + Log_Format("%X", second) + " (byteSize 0xB) does not fit the asset of",
         1},
        {"byte size past the end", small, {{second, 0x1000}}, 59, "does not fit the asset", 1},
        {"more records than bytes", RomFileSpec{.records = {RomRecordSpec{.id = 1}}, .recordCount = 2}, {}, 59,
         "(byteSize 0x0) does not fit", 1},
        {"actions that do not fit", one(RomRecordSpec{.id = 2, .actions = {{}}, .nodes = {}, .actionCount = 2}), {}, 59,
         "record 2 (byteSize 0x400) too small for its header and 2 action entries", 1},
        {"action count whose product wraps", one(RomRecordSpec{.id = 2, .actions = {{}}, .nodes = {}, .actionCount = 0x800000}),
         {}, 59, "too small for its header and 8388608 action entries", 1},
        {"27 lights", one(RomRecordSpec{.id = 2, .lights = 27}), {}, 0, "", 2},
        {"28 lights", one(RomRecordSpec{.id = 2, .lights = 28}), {}, 59,
         "RomAsset_PrepareRecords: record 2 has 28 lights (at most 27), rejected", 1},
        {"1 keyframe without the word", one(RomRecordSpec{.id = 2, .actions = {{.keyframes = 1, .keyframeWord = 0}}}), {}, 0,
         "", 2},
        {"1 keyframe with the word", one(RomRecordSpec{.id = 2, .actions = {{}, {.keyframes = 1, .keyframeWord = 5}}}), {},
         59, "RomAsset_PrepareRecords: record 2 action entry 1 has 1 keyframes (2..9), rejected", 1},
        {"9 keyframes with the word", one(RomRecordSpec{.id = 2, .actions = {{.keyframes = 9}}}), {}, 0, "", 2},
        {"10 keyframes with the word", one(RomRecordSpec{.id = 2, .actions = {{.keyframes = 10}}}), {}, 59,
         "has 10 keyframes (2..9)", 1},
        {"10 keyframes without the word", one(RomRecordSpec{.id = 2, .actions = {{.keyframes = 10, .keyframeWord = 0}}}), {},
         0, "", 2},
        {"257 records", many, {}, 59, "finds all 256 rows taken", 256},
        {"root outside", one(RomRecordSpec{.id = 2, .rootOffset = 0x10}), {}, 59,
         "RomAssetRecord_RegisterAndRelocate: record 2 has root node offset 0x10 outside the asset of", 1},
        {"a child outside", outsideChild, {}, 59, "child node offset 0x7FFFFFFF outside the asset of", 1},
        {"seven children", one(RomRecordSpec{.id = 2, .nodes = {RomNodeSpec{.children = {1, 1, 1, 1, 1, 1}, .childCount = 7}, Node()}}), {},
         59, "RomAssetRecord_RegisterAndRelocate: node with 7 children, rejected", 1},
        {"a node reached twice", one(RomRecordSpec{.id = 2, .nodes = {Node({1, 1}), Node()}}), {}, 59,
         "overlaps another node or record", 1},
        {"64 levels", one(Chain(64)), {}, 0, "", 2},
        {"65 levels", one(Chain(65)), {}, 59, "RomAssetRecord_RegisterAndRelocate: node tree deeper than 64, rejected", 1},
        {"a missing sprite", one(RomRecordSpec{.id = 2, .nodes = {Node({1}), RomNodeSpec{.sprite = u"gone.spr"}}}), {},
         kErrorFileOpen, "", 1},
        {"root 0", one(RomRecordSpec{.id = 2, .nodes = {}}), {}, 0, "", 2},
        {"wrong version", RomFileSpec{.records = {RomRecordSpec{}}, .converterVersion = 0x10004}, {}, 59,
         "not a ROM scene file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        EXPECT_EQ(Prepare(c.spec, c.patches), c.result);
        // An empty `log` means that the messages aren't checked, not that there must be none.
        EXPECT_TRUE(c.log.empty() || Logged(c.log)) << (CapturedLog.empty() ? "" : CapturedLog.back());
        // Result 59 goes with a noted file name. The missing sprite returns a different code and
        // is left out of this check.
        if (c.result == 59) {
            EXPECT_EQ(Noted(), "engine\\zentrale.rom");
        }
        EXPECT_EQ(Rows(), c.rows);
        RomAsset_ReleaseAll();
        SpriteAsset_ClearList();
        EXPECT_EQ(Rows(), 0u);
        Free();
        // Holds for the failing cases too: whatever was loaded before the rejection must be gone
        // once the records, the sprite list and the asset are released.
        EXPECT_TRUE(ArenaAsBefore());
    }
}

TEST_F(RomAssetTest, TreesAreRelocatedAndSharedSpritesFreedOnce) {
    // Key 30 occurs twice for the lookup below. Nodes 0, 2 and 3 name no sprite and so share the
    // default one, while node 1 asks for a ".gfx" name.
    RomFileSpec spec{.records = {RomRecordSpec{.id = 7,
                                               .actions = {{.key = 30}, {.key = 31}, {.key = 30}},
                                               .nodes = {Node({1, 2}), RomNodeSpec{.sprite = u"sprites\\other.gfx"},
                                                         Node({3}), Node()}},
                                 RomRecordSpec{.id = 8, .nodes = {}}}};
    ASSERT_EQ(Prepare(spec), 0u);
    uint8_t* record = asset_ + RomFile_RecordOffset(spec, 0);
    EXPECT_EQ(RomAssetTable[0].record, Address(record, 0));
    // In the file this word is an offset from the start of the asset; preparing turns it into an
    // address. The child words at 20 and 24 of a node are changed in the same way.
    EXPECT_EQ(Word(record, 4), Address(asset_, RomFile_NodeOffset(spec, 0, 0)));
    uint8_t* root = asset_ + RomFile_NodeOffset(spec, 0, 0);
    EXPECT_EQ(Word(root, 20), Address(asset_, RomFile_NodeOffset(spec, 0, 1)));
    EXPECT_EQ(Word(root, 24), Address(asset_, RomFile_NodeOffset(spec, 0, 2)));
    EXPECT_EQ(Word(asset_ + RomFile_NodeOffset(spec, 0, 2), 20), Address(asset_, RomFile_NodeOffset(spec, 0, 3)));
    // Three nodes share "rom.spr": one owner; "other.gfx" became "other.spr".
    uint8_t* nodes[4];
    for (int n = 0; n < 4; ++n) nodes[n] = asset_ + RomFile_NodeOffset(spec, 0, n);
    EXPECT_EQ(Word(nodes[0], 44), Word(nodes[2], 44));
    EXPECT_EQ(Word(nodes[0], 44), Word(nodes[3], 44));
    // Word 48 marks the node that owns the sprite. The sum of 1 demands exactly one owner among
    // the three without fixing which node it is.
    EXPECT_EQ(Word(nodes[0], 48) + Word(nodes[2], 48) + Word(nodes[3], 48), 1u);
    // 14 is the id that SetUp() gave to other.spr, which proves that this file was loaded for the
    // ".gfx" name.
    EXPECT_EQ(Word(Ptr32_ToPointer(Word(nodes[1], 44)), 184), 14u);
    EXPECT_EQ(Word(nodes[1], 48), 1u);
    EXPECT_EQ(SpriteAsset_OwnedCount(kSpriteOwnerRom), 2u);

    // Lookups.
    EXPECT_EQ(RomAsset_FindRecord(7), reinterpret_cast<RomAssetRecord*>(record));
    EXPECT_EQ(RomAsset_FindRecord(9), nullptr);
    // A row stores the instance in 32 bits, and the lookup compares it as a signed value:
    // 0xFFFFFFFE is found as -2 but not as 4294967294. The reverse lookup hands back the stored
    // bits.
    RomAssetTable[1].instance = 0xFFFFFFFEu;
    EXPECT_EQ(RomAsset_FindRecordOfInstance(-2), Ptr32_ToPointer<RomAssetRecord>(RomAssetTable[1].record));
    EXPECT_EQ(RomAsset_FindRecordOfInstance(0xFFFFFFFEll), nullptr);
    uint32_t instance = 0;
    EXPECT_TRUE(RomAsset_FindInstanceOfRecord(8, &instance));
    EXPECT_EQ(instance, 0xFFFFFFFEu);
    EXPECT_FALSE(RomAsset_FindInstanceOfRecord(9, &instance));
    // Entries 0 and 2 both have key 30, and the first match wins.
    EXPECT_EQ(RomAssetRecord_FindActionIndex(30, reinterpret_cast<RomAssetRecord*>(record)), 0);
    EXPECT_EQ(RomAssetRecord_FindActionIndex(31, reinterpret_cast<RomAssetRecord*>(record)), 1);
    EXPECT_EQ(RomAssetRecord_FindActionIndex(32, reinterpret_cast<RomAssetRecord*>(record)), -1);
    // Entry 1 lies behind the 512-byte header and one 512-byte entry: 512 + 1 * 512 = 1024.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(RomAssetRecord_FindAction(31, reinterpret_cast<RomAssetRecord*>(record))),
              record + 1024);
    EXPECT_EQ(RomAssetRecord_FindAction(32, reinterpret_cast<RomAssetRecord*>(record)), nullptr);

    // The release frees each sprite file once (the arena would refuse a
    // second free) and clears every row.
    RomAsset_ReleaseAll();
    EXPECT_EQ(Rows(), 0u);
    EXPECT_EQ(RomAssetTable[1].instance, 0u);
    // The sprite list is empty without a call to SpriteAsset_ClearList(), because the ROM nodes
    // were the sole owners of these sprites.
    EXPECT_EQ(SpriteAssetListHead, nullptr);
    EXPECT_EQ(SpriteAsset_OwnedCount(kSpriteOwnerRom), 0u);
    Free();
    EXPECT_TRUE(ArenaAsBefore());
}

TEST_F(RomAssetTest, AnOwnerCountFromTheFileDoesNotFreeASharedSpriteTwice) {
    RomFileSpec spec{.records = {RomRecordSpec{.id = 1, .nodes = {Node({1}), Node()}}}};
    // Both nodes share one sprite, and the patch puts 7 into the owner word of node 1. If
    // preparing kept that value, the release would take both nodes for owners.
    EXPECT_EQ(Prepare(spec, {{RomFile_NodeOffset(spec, 0, 1) + 48, 7}}), 0u);
    RomAsset_ReleaseAll();
    Free();
    EXPECT_TRUE(ArenaAsBefore());
}

TEST_F(RomAssetTest, ReleaseAfterAFailedPrepareFreesEverySprite) {
    // Record 2 loads two sprites, then fails on its third node: it leaves its
    // row, and the release still frees what it loaded.
    RomFileSpec spec{.records = {RomRecordSpec{.id = 1},
                                 RomRecordSpec{.id = 2,
                                               .nodes = {Node({1, 2}), RomNodeSpec{.sprite = u"sprites\\other.spr"},
                                                         RomNodeSpec{.children = {0}}}}}};
    // Node 2 names the root as its child. The walk recognises the cycle because the root's bytes
    // are already taken by a visited node.
    EXPECT_EQ(Prepare(spec), 59u);
    EXPECT_TRUE(Logged("overlaps another node or record"));
    EXPECT_EQ(Rows(), 1u);
    EXPECT_EQ(RomAsset_FindRecord(2), nullptr);
    // Record 2 can no longer be found through the table, yet the sprites stay counted under the
    // ROM owner. That is how the release can still reach them.
    EXPECT_EQ(SpriteAsset_OwnedCount(kSpriteOwnerRom), 2u);
    RomAsset_ReleaseAll();
    SpriteAsset_ClearList();
    Free();
    EXPECT_TRUE(ArenaAsBefore());
}

TEST_F(RomAssetTest, TheStartUpBlockIsAdoptedAndCleared) {
    RomAssetRow* own = RomAssetTable;
    RomAssetTable = nullptr;
    void* block = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(kRomAssetTableBytes, &block), 0u);
    // The filling makes each row look taken. Without clearing the adopted block, Prepare() would
    // find no free row and Rows() would count 256.
    memset(block, 0xA5, kRomAssetTableBytes);
    CoreBlocks.romRecords = block;
    EXPECT_EQ(Prepare({.records = {RomRecordSpec{.id = 1, .nodes = {}}}}), 0u);
    EXPECT_EQ(RomAssetTable, static_cast<RomAssetRow*>(block));
    EXPECT_EQ(Rows(), 1u);
    // The release works on the table that is set at that moment, so it has to run before the
    // fixture's own table is put back and the block is freed.
    RomAsset_ReleaseAll();
    CoreBlocks.romRecords = nullptr;
    RomAssetTable = own;
    ArenaHooks.Free(block);
}

TEST_F(RomAssetTest, WithoutTheTableNothingIsRegistered) {
    RomAssetRow* table = RomAssetTable;
    RomAssetTable = nullptr;
    EXPECT_EQ(Prepare({.records = {RomRecordSpec{.id = 1}}}), 59u);
    // The release must also cope with a null table. The pointer is restored afterwards because
    // TearDown() and later tests use it.
    RomAsset_ReleaseAll();
    RomAssetTable = table;
}
