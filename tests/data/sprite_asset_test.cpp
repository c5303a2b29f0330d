// Sprite files: relocation of the addressed entries, every broken form
// rejected untouched, sharing by id.
#include "tests/data/asset_support.h"

using SpriteAssetTest = AssetTest;

TEST_F(SpriteAssetTest, RelocatesEveryAddressedEntryAndLinksTheFile) {
    SpriteFileSpec spec{.id = 7};
    spec.groups = {SpriteGroupSpec{.items = {SpriteItemSpec{.frames = 2, .entries = {{}, {}}}, SpriteItemSpec{}}},
                   SpriteGroupSpec{}};
    Bytes bytes = SpriteFile_Write(spec);
    uint8_t* file = ToArena(bytes);
    ASSERT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(file), bytes.size()), 0u);
    EXPECT_EQ(SpriteAssetListHead, reinterpret_cast<SpriteAsset*>(file));
    EXPECT_EQ(SpriteAsset_Find(7), reinterpret_cast<SpriteAsset*>(file));
    EXPECT_EQ(SpriteAsset_Find(8), nullptr);
    for (auto [g, i, entries] : {std::tuple{0, 0, 2}, std::tuple{0, 1, 1}, std::tuple{1, 0, 1}}) {
        for (int e = 0; e < entries; ++e) {
            uint32_t entry = SpriteFile_EntryOffset(spec, g, i, e);
            // The words at 0, 12 and 24 of an entry are its three corners, offsets in the file and
            // addresses once registered. Each is expected at the first frame of the entry's own
            // item, also for the second entry of the item that has two.
            for (uint32_t field : {0u, 12u, 24u}) {
                EXPECT_EQ(Word(file, entry + field), Address(file, SpriteFile_FrameOffset(spec, g, i)));
            }
        }
    }
    // A second file goes to the head and links the first.
    Bytes second = SpriteFile_Write({.id = 8});
    uint8_t* other = ToArena(second);
    ASSERT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(other), second.size()), 0u);
    // The header word at 180 links to the file registered before.
    EXPECT_EQ(Word(other, 180), Address(file, 0));
    EXPECT_EQ(SpriteAsset_Find(7), reinterpret_cast<SpriteAsset*>(file));
    // Clearing the list frees nothing, so the files are freed by hand, and only after it:
    // otherwise the list would lead into freed memory.
    SpriteAsset_ClearList();
    EXPECT_EQ(SpriteAsset_Find(7), nullptr);
    ArenaHooks.Free(file);
    ArenaHooks.Free(other);
}

TEST_F(SpriteAssetTest, BrokenFilesAreRejectedUntouched) {
    struct Case {
        const char* name;
        SpriteFileSpec spec;
        std::vector<BytePatch> patches;
        size_t cut = 0;  // bytes taken off the end
    };
    SpriteFileSpec good{.id = 3};
    uint32_t entry = SpriteFile_EntryOffset(good, 0, 0, 0);
    // An item's 32-byte head ends where its first frame begins. In the head, the byte size lies at
    // 0, the frame count at 8 and the entry count at 12.
    uint32_t item = SpriteFile_FrameOffset(good, 0, 0) - 32;
    // Two items in one group let a corner name a whole frame that belongs to the other item.
    SpriteFileSpec two{.id = 4, .groups = {SpriteGroupSpec{.items = {SpriteItemSpec{}, SpriteItemSpec{}}}}};
    uint32_t twoEntry = SpriteFile_EntryOffset(two, 0, 0, 0);
    // Patches are pairs of file offset and new 32-bit word. The first group starts at 512 with its
    // byte size, and its item count is at 516. Some values aim at 32-bit arithmetic: 0x04000000
    // frames of 64 bytes come to 2^32, which wraps to 0 and would seem to fit.
    std::vector<Case> cases = {
        {"wrong magic", SpriteFileSpec{.magic = "spx"}, {}},
        {"wrong version", SpriteFileSpec{.converterVersion = 0x20006}, {}},
        {"shorter than its header", good, {}, 600},
        {"more groups than bytes", SpriteFileSpec{.groupCount = 2}, {}},
        {"group of byte size 0", good, {{512, 0}}},
        {"group past the end", good, {{512, 0x100000}}},
        {"item of byte size 0", good, {{item, 0}}},
        {"more items than the group holds", good, {{516, 5}}},
        {"frames past the item", good, {{item + 8, 0x04000000}}},
        {"entries past the item", good, {{item + 12, 0xFFFFFFFF}}},
        {"entry offset past the end", good, {{entry + 12, 0x7FFFFFF0}}},
        {"entry offset in the header", good, {{entry + 24, 16}}},
        // The renderer writes into the frames a corner names: each must be a
        // whole frame of the entry's own item.
        {"corner on a frame of another item", two, {{twoEntry, SpriteFile_FrameOffset(two, 0, 1)}}},
        {"corner on an entry", good, {{entry + 12, entry}}},
        {"corner inside a frame", good, {{entry, entry - 64 + 4}}},
        {"item size not a multiple of 4", good, {{item, SpriteFile_EntryOffset(good, 0, 0, 1) - item - 2}}},
        // The attachment table's offset (228) and count (232).
        {"attachment table past the end", good, {{228, 512}, {232, 0x10000000}}},
        {"attachment table's last entry past the end", good,
         {{228, static_cast<uint32_t>(SpriteFile_Write(good).size()) - 16}, {232, 2}}},
        {"attachment table offset past the end", good, {{228, 0xFFFFFFF0}, {232, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog.clear();
        Bytes bytes = SpriteFile_Write(c.spec);
        Bytes_Apply(bytes, c.patches);
        bytes.resize(bytes.size() - c.cut);
        uint8_t* file = ToArena(bytes);
        EXPECT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(file), bytes.size()),
                  kErrorSpriteRejected);
        // This holds only if all checks come before the first write; a file relocated halfway
        // would mix offsets and addresses.
        EXPECT_EQ(memcmp(file, bytes.data(), bytes.size()), 0);
        EXPECT_EQ(SpriteAssetListHead, nullptr);
        EXPECT_TRUE(Logged("SpriteAsset_RegisterAndRelocate: ")) << (CapturedLog.empty() ? "" : CapturedLog[0]);
        // The case's name selects this check: a name starting with "corner" demands that the
        // corner check itself turned the file down, not some other one. Renaming such a case drops
        // the demand.
        if (std::string(c.name).rfind("corner", 0) == 0) {
            EXPECT_TRUE(Logged("SpriteAsset_RegisterAndRelocate: sprite " + std::to_string(c.spec.id) +
                               " has a face corner that names no vertex of its own part, rejected"));
        }
        ArenaHooks.Free(file);
    }
}

TEST_F(SpriteAssetTest, AFileIsNotRegisteredTwice) {
    Bytes bytes = SpriteFile_Write({.id = 4});
    uint8_t* file = ToArena(bytes);
    ASSERT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(file), bytes.size()), 0u);
    // By now the corner words hold addresses, and adding the file's address again would ruin them.
    // The copy is therefore taken after the first registration and must still match after the
    // refused second one.
    Bytes relocated(file, file + bytes.size());
    EXPECT_EQ(SpriteAsset_RegisterAndRelocate(reinterpret_cast<SpriteAsset*>(file), bytes.size()),
              kErrorSpriteRejected);
    EXPECT_EQ(memcmp(file, relocated.data(), bytes.size()), 0);
    SpriteAsset_ClearList();
    ArenaHooks.Free(file);
}

TEST_F(SpriteAssetTest, RecordsShareAFileByIdAndASecondFileWithTheIdIsLoggedOnce) {
    Write("a.spr", SpriteFile_Write({.id = 5}));
    Write("b.spr", SpriteFile_Write({.id = 5}));
    uint8_t records[3][96] = {};
    auto setPath = [](uint8_t* record, const std::u16string& path) {
        // Runs one step past the last unit so that the NUL is written too, low byte first.
        for (size_t i = 0; i <= path.size(); ++i) {
            char16_t unit = i < path.size() ? path[i] : 0;
            record[16 + 2 * i] = static_cast<uint8_t>(unit);
            record[17 + 2 * i] = static_cast<uint8_t>(unit >> 8);
        }
    };
    setPath(records[0], u"a.spr");
    setPath(records[1], u"A.SPR");
    // The second path differs from the first only in case and means the same file; this one is
    // another file that carries the same id 5.
    setPath(records[2], u"b.spr");
    // The last three numbers are offsets in the record: the path at 16, the file's address stored
    // at 0 and the ownership flag at 4.
    for (auto& record : records) ASSERT_EQ(SpriteAsset_LoadForRecord(kSpriteOwnerEffect, record, 16, 0, 4), 0u);
    // Only the record that brought the file in owns it; the two that share it get 0, so the owner
    // count stays at 1.
    EXPECT_EQ(Word(records[0], 4), 1u);
    EXPECT_EQ(Word(records[1], 4), 0u);
    EXPECT_EQ(Word(records[2], 4), 0u);
    EXPECT_EQ(Word(records[1], 0), Word(records[0], 0));
    EXPECT_EQ(Word(records[2], 0), Word(records[0], 0));
    EXPECT_EQ(SpriteAsset_OwnedCount(kSpriteOwnerEffect), 1u);
    EXPECT_FALSE(Logged("\"A.SPR\""));
    EXPECT_TRUE(Logged("SpriteAsset_LoadForRecord: sprite file \"b.spr\" has the id 5 of \"a.spr\", the first is kept"));
    size_t lines = CapturedLog.size();
    ASSERT_EQ(SpriteAsset_LoadForRecord(kSpriteOwnerEffect, records[2], 16, 0, 4), 0u);
    EXPECT_EQ(CapturedLog.size(), lines);
    SpriteAsset_ReleaseOwned(kSpriteOwnerEffect);
    EXPECT_EQ(SpriteAssetListHead, nullptr);
    EXPECT_TRUE(ArenaAsBefore());
}

TEST_F(SpriteAssetTest, ForcedExtension) {
    struct Case {
        std::u16string path;
        // The room for the path in units, its NUL included. "abc.spr" needs 8 and just fits;
        // "abcd.spr" would need 9, so that path stays as it was. A dot in a folder name, as in
        // "a.b\name", starts no extension.
        uint32_t units;
        bool done;
        std::u16string result;
    };
    std::vector<Case> cases = {
        {u"a\\b.gfx", 34, true, u"a\\b.spr"},
        {u"a.b\\name", 34, true, u"a.b\\name.spr"},
        {u"abc", 8, true, u"abc.spr"},
        {u"abcd", 8, false, u"abcd"},
        {u"x.longext", 16, true, u"x.spr"},
    };
    for (const Case& c : cases) {
        Bytes record(2 * 64, 0xEE);
        Bytes_PutUtf16(record, 0, c.path);
        EXPECT_EQ(SpriteAsset_ForceExtension(record.data(), 0, c.units), c.done);
        std::u16string now;
        for (size_t i = 0; record[2 * i] | record[2 * i + 1]; ++i) now.push_back(record[2 * i] | record[2 * i + 1] << 8);
        EXPECT_EQ(now, c.result);
    }
    // Eight units without a NUL among them have no end to put an extension at, so the call
    // refuses.
    Bytes unterminated(2 * 8, 'a');
    EXPECT_FALSE(SpriteAsset_ForceExtension(unterminated.data(), 0, 8));
}
