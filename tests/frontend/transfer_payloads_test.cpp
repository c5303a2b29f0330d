// The scenario payloads a client unpacks: for each kind, valid payloads and
// broken ones (sizes at and past each bound, wrapping head lengths, path
// texts that would leave the game folder, a grid that fails validation, a
// campaign without its level), each rejected with its line, nothing leaked.
// Payloads are written with the package codec.
#include "net/transfer_payloads.h"
#include "net/commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "data/scenario_catalog.h"
#include "frontend/frontend.h"
#include "session/level_image.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/net_support.h"
#include "tests/fixtures/transfer_payload.h"
#include "tests/net/command_rows.h"
#include "tests/net/transfer_rig.h"
#include "tests/net/transfer_scenario.h"

namespace {

Bytes SampleLevel() { return TransferPayload_SampleLevel(); }

// The size word and path words inside the level keep their old values, because only the tail is
// dropped. The rows use 879 bytes, a length rejected both as a single level and as the level part
// of a bundle.
Bytes SampleLevelCutTo(size_t size) {
    Bytes level = SampleLevel();
    level.resize(size);
    return level;
}

// The sample level with its own path text (word 176) replaced by `units`,
// written at the end of the image (no terminator unless the units hold one).
Bytes LevelWithPathText(const std::u16string& units) {
    Bytes level = SampleLevel();
    // The old size, read before the resize, is the byte offset at which the text starts. Word 176
    // must hold this offset, not a pointer, since the level travels as plain bytes.
    const uint32_t at = static_cast<uint32_t>(level.size());
    // The image grows by exactly the units given, two bytes each, so the text ends where the image
    // ends. A caller that wants a terminator, or spare room after the text, has to put the zero
    // units into `units` itself, as most rows do with `std::u16string(8, 0)`.
    level.resize(at + 2 * units.size());
    std::memcpy(level.data() + at, units.data(), 2 * units.size());
    Bytes_PutU32(level, 176, at);
    return level;
}

// Everything but the two sides stays at the spec's defaults. The rows ask for 3 x 3, which unpacks
// normally and fails only when the grid is validated.
Bytes GridOfSides(uint32_t width, uint32_t height) {
    FieldFileSpec spec;
    spec.width = width;
    spec.height = height;
    return FieldFile_Build(spec);
}

// Level 1 is `levels[0]` and takes `otherName`; level 2 is `levels[1]` and takes `levelName`. So
// `levelName` is the current level's name only when `current` is 2. With 1 the current level is
// the one named by `otherName`, and 7 matches neither row.
Bytes CampaignOf(int32_t current, const std::u16string& levelName, const std::u16string& otherName = u"sample") {
    CampaignFileSpec spec = CampaignFile_TwoLevels(u"sample", {0, 0, 0}, {0, 0, 0});
    spec.currentLevel = current;
    spec.levels[0].levelFile = otherName;
    spec.levels[1].levelFile = levelName;
    return CampaignFile_Build(spec);
}

// `shortA` is fixed, so two calls with the same name and id give equal records. The catalog report
// test depends on this: its old and new catalogs must hold matching rows for alpha and gamma.
Bytes CatalogRow(const std::u16string& name, uint32_t levelId) {
    CatalogRecordSpec spec;
    spec.name = name;
    spec.levelId = levelId;
    spec.shortA = u"1";
    return CatalogRecord_Build(spec);
}

// The title is copied without a terminator and relies on the zero fill behind it. It may therefore
// be at most 127 units long, which leaves the last of the row's 128 units zero.
Bytes SaveRow(const std::u16string& title) {
    Bytes row(256, 0);
    std::memcpy(row.data(), title.data(), 2 * title.size());
    return row;
}

// The three level rows, one campaign row and one save row are the base for the patched catalogs.
// Rows that write offsets such as 24 + 260 * 4 count on these four leading records, so a change of
// the row counts here means reworking those offsets.
Bytes ValidCatalog() {
    return TransferPayload_Catalog({CatalogRow(u"alpha", 1), CatalogRow(u"beta", 2), CatalogRow(u"gamma", 3)},
                                   {CatalogRow(u"tour", 0)}, {SaveRow(u"island.sve")});
}

// The bytes are taken by value, so the caller's buffer is untouched. Where the call stands
// matters: around `TransferPayload_Single` it changes the payload's leading size word and leaves
// the packed stream alone, while inside it changes a word of the plain data before packing.
Bytes WithWord(Bytes bytes, size_t offset, uint32_t value) {
    Bytes_PutU32(bytes, offset, value);
    return bytes;
}

// `payload` is a function rather than finished bytes, so a row's data is built only when a test
// reaches that row. This keeps the codec and the 8 MiB levels out of static initialisation, and
// each test that walks the table gets a fresh payload.
struct PayloadRow {
    const char* name;
    uint32_t kind;
    std::function<Bytes()> payload;
    bool accepted;
};

// What a row needs before it: a held level for the grids.
void HoldSampleLevel() { ASSERT_TRUE(TransferScenario_HoldLevel(SampleLevel())); }

// These texts are part of the expected log line, so they must match the words the client logs for
// each kind. Kind 5 has no case of its own and falls to the default.
const char* KindText(uint32_t kind) {
    switch (kind) {
    case 1: return "scenario catalog";
    case 2: return "level";
    case 3: return "field grid";
    case 4: return "campaign bundle";
    default: return "level bundle";
    }
}

const Bytes kNoCampaign;

// Two tests walk this table: one runs every row, the other only the rejected grids. A new rejected
// row of kind 3 also changes the count of 3 expected at the end of `RejectedGridsLeakNothing`.
// Broken rows mostly differ from an accepted one in a single point, so that the rejection can be
// traced to that point.
const PayloadRow kRows[] = {
    // The catalog.
    {"catalog", 1, [] { return TransferPayload_Single(ValidCatalog()); }, true},
    {"catalog of 23 bytes", 1, [] { return TransferPayload_Single(Bytes(23, 0)); }, false},
    {"catalog of 0x30001 bytes", 1, [] { return WithWord(TransferPayload_Single(ValidCatalog()), 0, 0x30001); }, false},
    {"catalog whose level section ends past its size", 1,
     [] { return TransferPayload_Single(WithWord(ValidCatalog(), 20, 2)); }, false},
    {"catalog whose sections overlap", 1, [] { return TransferPayload_Single(WithWord(ValidCatalog(), 4, 24)); }, false},
    {"catalog section over the header", 1, [] { return TransferPayload_Single(WithWord(ValidCatalog(), 0, 0)); }, false},
    // Fits and overlaps nothing, but its rows' words and texts would lie off their alignment.
    {"catalog save section at an odd offset", 1,
     [] { return TransferPayload_Single(WithWord(ValidCatalog(), 8, 24 + 260 * 4 + 1)); }, false},
    {"catalog row ..\\a", 1,
     [] { return TransferPayload_Single(TransferPayload_Catalog({CatalogRow(u"..\\a", 1)}, {}, {})); }, false},
    {"catalog campaign row c:\\a", 1,
     [] { return TransferPayload_Single(TransferPayload_Catalog({}, {CatalogRow(u"c:\\a", 1)}, {})); }, false},
    {"catalog row of 32 units without a terminator", 1,
     [] { return TransferPayload_Single(TransferPayload_Catalog({CatalogRow(std::u16string(32, u'a'), 1)}, {}, {})); },
     false},
    {"catalog stream cut short", 1,
     [] {
         Bytes payload = TransferPayload_Single(ValidCatalog());
         // Keeps the four bytes of the size word and 100 bytes of packed stream. The size word
         // still promises the whole catalog, so the fault shows only while decoding.
         payload.resize(4 + 100);
         return payload;
     },
     false},
    // The level.
    {"level", 2, [] { return TransferPayload_Single(SampleLevel()); }, true},
    {"level at 0x800000 bytes", 2,
     [] {
         Bytes level = SampleLevel();
         // 0x800000 is the largest size accepted. The padding goes behind the sample's data, so
         // the offsets inside the level stay valid.
         level.resize(0x800000, 0);
         return TransferPayload_Single(level);
     },
     true},
    {"level of 0x800001 bytes", 2,
     [] {
         Bytes level = SampleLevel();
         // The level really has the extra byte, unlike the grid row that only patches the size
         // word. Size word and stream agree here, and the bound alone rejects it.
         level.resize(0x800001, 0);
         return TransferPayload_Single(level);
     },
     false},
    {"level of 879 bytes", 2, [] { return TransferPayload_Single(SampleLevelCutTo(879)); },
     false},
    {"level path ..\\a", 2, [] { return TransferPayload_Single(LevelWithPathText(u"..\\a.lev" + std::u16string(8, 0))); },
     false},
    {"level path c:\\a", 2, [] { return TransferPayload_Single(LevelWithPathText(u"c:\\a.lev" + std::u16string(8, 0))); },
     false},
    {"level path \\a", 2, [] { return TransferPayload_Single(LevelWithPathText(u"\\a.lev" + std::u16string(8, 0))); },
     false},
    {"level path with unit 0x100", 2,
     [] { return TransferPayload_Single(LevelWithPathText(u"level\\\u0100.lev" + std::u16string(8, 0))); }, false},
    {"level path without a terminator", 2, [] { return TransferPayload_Single(LevelWithPathText(u"level\\a.lev")); },
     false},
    {"level path without room for the extension", 2,
     [] { return TransferPayload_Single(LevelWithPathText(std::u16string(u"a.bc\0", 5))); }, false},
    {"level path with just room for the extension", 2,
     [] { return TransferPayload_Single(LevelWithPathText(std::u16string(u"a.bcd\0", 6))); }, true},
    {"level path at an odd offset", 2,
     [] {
         // The text's units start one byte after an even offset.
         const std::u16string text = u"level\\a.lev" + std::u16string(8, 0);
         Bytes level = SampleLevel();
         // The sample's size is even, so adding 1 gives an odd offset.
         const uint32_t at = static_cast<uint32_t>(level.size()) + 1;
         // The text is 11 units plus 8 zero units, 38 bytes, and one more byte follows it. It is
         // terminated and has room behind it, which leaves the offset as the only reason to reject
         // the level.
         level.resize(at + 2 * text.size() + 1);
         std::memcpy(level.data() + at, text.data(), 2 * text.size());
         Bytes_PutU32(level, 176, at);
         return TransferPayload_Single(level);
     },
     false},
    {"level path ... as a part", 2,
     [] { return TransferPayload_Single(LevelWithPathText(u"a\\...\\b.lev" + std::u16string(8, 0))); }, false},
    {"level written with the defaults", 2, [] { return TransferPayload_Single(LevelFile_Write(LevelFileSpec{})); }, true},
    {"level whose technology path is ..\\t", 2,
     [] {
         LevelFileSpec spec;
         // The row before this one accepts the same defaults, so the technology path is the only
         // difference. It shows that the path at word 176 is not the only one checked.
         spec.techPath = u"..\\secret.tec";
         return TransferPayload_Single(LevelFile_Write(spec));
     },
     false},
    // The field grid (a level is held).
    {"field grid", 3, [] { return TransferPayload_Single(FieldFile_Sample(), true); }, true},
    {"field grid of 0 bytes", 3, [] { return WithWord(TransferPayload_Single(FieldFile_Sample(), true), 0, 0); }, false},
    {"field grid of 0x800001 bytes", 3,
     [] { return WithWord(TransferPayload_Single(FieldFile_Sample(), true), 0, 0x800001); }, false},
    {"field grid that fails validation (3 x 3)", 3, [] { return TransferPayload_Single(GridOfSides(3, 3), true); },
     false},
    // The campaign bundle.
    {"campaign bundle", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample");
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     true},
    {"campaign bundle whose head lengths wrap in 32 bits", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample");
         // 0x80000000 + 0x80000000 wraps to 0, so a 32-bit sum of the three lengths is just 0x40.
         // That would pass a comparison with the received size, although each of the first two
         // lengths is far beyond it.
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample(),
                                       {{}, {}, {}, 0x80000000u, 0x80000000u, 0x40u});
     },
     false},
    {"campaign bundle longer than received", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample");
         Bytes payload = TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
         // The byte is removed after the bundle is built, so the lengths in its head still
         // describe one byte more than was received.
         payload.pop_back();
         return payload;
     },
     false},
    {"campaign bundle with a campaign of 0 bytes", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample");
         // The second override replaces the decoded size of the bundle's second part. That is the
         // campaign here; in a level bundle, which has no campaign, the same position is the grid.
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample(), {{}, 0u});
     },
     false},
    {"campaign without its level", 4,
     [] {
         CampaignFileSpec spec = CampaignFile_TwoLevels(u"sample", {0, 0, 0}, {0, 0, 0});
         // Only the first level is changed, to a number that neither of the two levels has.
         // `CampaignOf` is not used because it would also set the current level.
         spec.firstLevel = 9;
         const Bytes campaign = CampaignFile_Build(spec);
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     false},
    {"campaign whose current level has no row", 4,
     [] {
         // The first level stays as the fixture sets it, so a valid first level does not make up
         // for a current level that cannot be found.
         const Bytes campaign = CampaignOf(7, u"sample");
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     false},
    {"campaign level name ..\\x", 4,
     [] {
         // With level 1 current, the unsafe third argument is the current level's name and the
         // safe one belongs to the other row.
         const Bytes campaign = CampaignOf(1, u"sample", u"..\\x");
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     false},
    // The current level's name is safe; another row's is not, or is empty
    // (a row without a level is no path).
    {"campaign whose other row names ..\\x", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample", u"..\\x");
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     false},
    {"campaign whose other row names c:\\x", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample", u"c:\\x");
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     false},
    {"campaign whose other row has no level name", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample", u"");
         return TransferPayload_Bundle(SampleLevel(), &campaign, FieldFile_Sample());
     },
     true},
    {"campaign bundle whose grid fails validation", 4,
     [] {
         const Bytes campaign = CampaignOf(2, u"sample");
         // Level and campaign are those of the accepted bundle. The test loop then expects no held
         // level and the old free total, so parts unpacked along with the bad grid have to be
         // given back too.
         return TransferPayload_Bundle(SampleLevel(), &campaign, GridOfSides(3, 3));
     },
     false},
    // The level bundle.
    {"level bundle", 5, [] { return TransferPayload_SampleLevelBundle(); }, true},
    {"level bundle of a 879-byte level", 5,
     [] { return TransferPayload_Bundle(SampleLevelCutTo(879), nullptr, FieldFile_Sample()); },
     false},
    {"level bundle whose lengths pass the received bytes", 5,
     [] { return TransferPayload_Bundle(SampleLevel(), nullptr, FieldFile_Sample(), {{}, {}, {}, 0xFFFFFFF0u}); }, false},
    {"level bundle with a grid of 0 bytes", 5,
     [] { return TransferPayload_Bundle(SampleLevel(), nullptr, FieldFile_Sample(), {{}, 0u}); }, false},
    {"level bundle with a level of 0x800001 bytes", 5,
     [] { return TransferPayload_Bundle(SampleLevel(), nullptr, FieldFile_Sample(), {0x800001u}); }, false},
    {"level bundle with a level path ..\\a", 5,
     [] { return TransferPayload_Bundle(LevelWithPathText(u"..\\a.lev" + std::u16string(8, 0)), nullptr, FieldFile_Sample()); },
     false},
};

// The assertion leaves only this helper. A failure is recorded, but the calling test carries on
// with its next line.
void Receive(uint32_t kind, const Bytes& payload) { ASSERT_TRUE(TransferScenario_Receive(kind, payload)); }

void ReleaseAll() { TransferScenario_ReleaseAll(); }

// The frontend commands the client queued (its confirmations), by handler
// name, taken out of the queue.
std::vector<CommandRecord> Queued() { return FrontendQueue_TakeRecords(); }
std::string NameOf(uint32_t code) {
    for (const command_rows::RowText& row : command_rows::kFrontend) {
        // Rows without a handler are skipped, since a `std::string` must not be built from a null
        // pointer. A code that is not found becomes "?", which shows up in the comparison as a
        // wrong name.
        if (static_cast<uint32_t>(row.code) == code && row.handler != nullptr) return row.handler;
    }
    return "?";
}
std::vector<std::string> Calls() {
    std::vector<std::string> names;
    for (const CommandRecord& r : Queued()) names.push_back(NameOf(r.word0 >> 8));
    // The command code sits above the low 8 bits of `word0`: 0x1203 would give code 0x12. `Queued`
    // empties the queue, so a second call to `Calls` returns only what was queued in between.
    return names;
}

// Each test starts as a client with an empty command queue and nothing held, and the tests rely on
// that when they compare queue contents and arena totals.
class TransferPayloads : public ::testing::Test {
protected:
    void SetUp() override {
        rig.Start(1);  // a client: its confirmations are queued for the host
        // The result is dropped on purpose: commands left from before must not be counted as
        // confirmations.
        Queued();
        ReleaseAll();
    }
    void TearDown() override {
        // Held blocks are released while the rig is still running, the reverse of the order in
        // `SetUp`.
        ReleaseAll();
        rig.Stop();
    }
    TransferRig rig;
};

TEST_F(TransferPayloads, EachKindIsCheckedBeforeUse) {
    // Indexed by kind. Entry 0 is never used, and both bundle kinds share one confirmation.
    const char* confirmation[6] = {"", "LobbyCommand_ReportPlayerInfo", "LobbyCommand_ConfirmLevelReceived",
                                   "LobbyCommand_ConfirmFieldGridReceived", "LobbyCommand_ConfirmBundleReceived",
                                   "LobbyCommand_ConfirmBundleReceived"};
    for (const PayloadRow& row : kRows) {
        SCOPED_TRACE(row.name);
        // An accepted row leaves its level, grid or campaign held, so each row has to begin by
        // letting go of what the row before it left.
        ReleaseAll();
        if (row.kind == 3) HoldSampleLevel();
        // Taken after the held level is allocated and before the payload arrives. For a rejected
        // row of any other kind than 3, the total must be back at this value once everything is
        // released.
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        Queued();
        // Cleared so that a nonzero faction after a bundle can only come from this row's transfer.
        LobbyPlayers[0].faction = 0;
        // One capture per row, so a rejection logged for an earlier row cannot satisfy this row's
        // check.
        LogCapture log;
        Receive(row.kind, row.payload());
        FrontendScenarioTransfer();
        // Accepted or rejected, the transfer is over: the client stops waiting and the received
        // buffer is gone.
        EXPECT_EQ(FrontendScenarioTransferState, 0u);
        EXPECT_EQ(UiTransfer.buffer, 0u) << "the received payload is freed";
        // Read once for both branches, because reading empties the queue.
        const std::vector<std::string> calls = Calls();
        const std::string line = std::string("FrontendScenarioTransfer: rejected malformed ") + KindText(row.kind) +
                                 " from the host";
        if (!row.accepted) {
            EXPECT_TRUE(log.Has(line));
            EXPECT_TRUE(calls.empty());
            if (row.kind == 3) {
                // A grid belongs to the level already held, and that level must survive the
                // rejection with its path word still the offset stored in the sample.
                EXPECT_EQ(static_cast<LevelImage*>(FrontendLevelImage)->fieldPath, Bytes_GetU32(SampleLevel(), 176))
                    << "the held level keeps its path offset";
            }
            if (row.kind != 1 && row.kind != 3) { EXPECT_EQ(FrontendLevelImage, nullptr); }
            // A grid row keeps its held level: release it before comparing.
            ReleaseAll();
            // Grid rows are left out because `freeBefore` was taken with the level held. Releasing
            // the level raises the total above it, so `RejectedGridsLeakNothing` makes that
            // comparison instead.
            if (row.kind != 3) { EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore) << "nothing leaked"; }
            continue;
        }
        EXPECT_FALSE(log.Has(line));
        // Must be fatal, since the next line reads `calls[0]`. Only the first command is compared;
        // others may follow it.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], confirmation[row.kind]);
        if (row.kind >= 4) { EXPECT_NE(LobbyPlayers[0].faction, 0u) << "the factions are assigned"; }
        if (row.kind >= 2) {
            // Fatal as well, because the level image is dereferenced below.
            ASSERT_NE(FrontendLevelImage, nullptr);
        }
        if (row.kind >= 3) {
            EXPECT_NE(FrontendFieldGrid, nullptr) << "the grid is held";
            EXPECT_EQ(static_cast<LevelImage*>(FrontendLevelImage)->fieldPath, Bytes_GetU32(SampleLevel(), 176))
                << "the level keeps its path offset";
            // One path fits all three kinds, as every accepted grid or bundle row uses the sample
            // level.
            EXPECT_EQ(std::u16string(FrontendFieldGridPath), u"level\\sample.fld");
        }
        if (row.kind == 4) {
            EXPECT_NE(FrontendCampaignRecord, nullptr);
            // Both accepted campaigns have level 2 current, named "sample". One of them has an
            // empty name in its other row, so the path must come from the current level.
            EXPECT_EQ(std::u16string(FrontendScenarioPath), u"level\\sample.lev");
        }
    }
    ReleaseAll();
}

// Grid rows: nothing leaks either (the held level is the row's own).
TEST_F(TransferPayloads, RejectedGridsLeakNothing) {
    // The level is held once, before the total is taken, and the loop never releases it. Every
    // rejection must therefore leave both the level and the arena total as they were.
    HoldSampleLevel();
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    LogCapture log;
    for (const PayloadRow& row : kRows) {
        if (row.kind != 3 || row.accepted) continue;
        SCOPED_TRACE(row.name);
        Receive(3, row.payload());
        FrontendScenarioTransfer();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
    // One line each for the grid of 0 bytes, the grid of 0x800001 bytes and the 3 x 3 grid.
    EXPECT_EQ(log.CountStartingWith("FrontendScenarioTransfer: rejected malformed field grid from the host"), 3u);
}

// The catalog replaces the client's: its level rows that equal a row of the
// old catalog are reported as the client's level set (rows 0..31 in c).
TEST_F(TransferPayloads, CatalogReportsTheLevelRowsTheClientHas) {
    // The order differs from the new catalog, and delta is missing there, so rows can be matched
    // only by content and not by position.
    const Bytes old = TransferPayload_Catalog({CatalogRow(u"gamma", 3), CatalogRow(u"alpha", 1), CatalogRow(u"delta", 4)},
                                              {}, {});
    void* block = nullptr;
    // The block comes from the arena and is handed over to `ScenarioCatalog`; the test does not
    // free it itself.
    ASSERT_EQ(ArenaHooks.Alloc(kScenarioCatalogBytes, &block), 0u);
    std::memset(block, 0, kScenarioCatalogBytes);
    std::memcpy(block, old.data(), old.size());
    ScenarioCatalog = static_cast<uint8_t*>(block);
    Queued();
    Receive(1, TransferPayload_Single(ValidCatalog()));
    FrontendScenarioTransfer();
    const std::vector<CommandRecord> calls = Queued();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(NameOf(calls[0].word0 >> 8), "LobbyCommand_ReportPlayerInfo");
    // The bits follow the new catalog's order: alpha is row 0, beta row 1, gamma row 2, so 1 + 4 =
    // 5. Counting by the old order, gamma 0 and alpha 1, would give 3.
    EXPECT_EQ(calls[0].c, 0x5u) << "alpha and gamma";
    EXPECT_EQ(calls[0].b, 0u);
    EXPECT_EQ(calls[0].a, 0u);
    // Only the pointers are compared. The old block has been replaced, so its contents must not be
    // read here.
    ASSERT_NE(ScenarioCatalog, block);
    // The size in use is that of the decoded catalog, not the full `kScenarioCatalogBytes`.
    EXPECT_EQ(ScenarioCatalogBytesUsed, ValidCatalog().size());
    const auto* h = reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
    EXPECT_EQ(h->levelCount, 3u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(ScenarioCatalog + h->saveOffset)), u"island.sve");
}

// Without an awaited kind, or while nothing is complete, nothing happens.
TEST_F(TransferPayloads, NothingWhileNothingIsAwaitedOrComplete) {
    FrontendScenarioTransferState = 0;
    // A complete payload arrives while no kind is awaited. The buffer must still be there after
    // the call, neither unpacked nor freed.
    Receive(0, TransferPayload_Single(SampleLevel()));
    FrontendScenarioTransfer();
    EXPECT_NE(UiTransfer.buffer, 0u);
    // Empties the mailbox for the opposite case: a level is awaited but nothing has arrived. The
    // state has to stay 2, or a later call would no longer take the level.
    UiTransferMailbox_ClearReceived();
    FrontendScenarioTransferState = 2;
    FrontendScenarioTransfer();
    EXPECT_EQ(FrontendScenarioTransferState, 2u);
    FrontendScenarioTransferState = 0;
}

TEST(TransferPath, OnlyTextsInsideTheGameFolder) {
    struct Row {
        std::u16string text;
        bool safe;
    };
    // Both slashes separate parts. A single dot is allowed as a part, and "a..b" passes because
    // its dots belong to a longer name, while "..", and even ". ." with a space between, is
    // refused. Units 0x1F and 0x100 lie just outside the accepted characters on either side.
    const Row rows[] = {{u"level\\a.lev", true}, {u"a", true},          {u"a\\.\\b", true},    {u"a..b", true},
                        {u"..\\a", false},       {u"a\\..", false},     {u"a/../b", false},    {u". .\\a", false},
                        {u"\\a", false},         {u"/a", false},        {u"c:\\a", false},     {u"a:b", false},
                        {u"a\u0100", false},     {u"a\u001F", false},   {u"", false}};
    for (const Row& row : rows) {
        std::u16string field = row.text;
        // Pads each text with zero units to the full field, so these rows are all terminated and a
        // rejection must come from the text itself.
        field.resize(16, 0);
        EXPECT_EQ(TransferPath_IsSafe(field.data(), 16, false), row.safe) << std::string(row.text.begin(), row.text.end());
    }
    // All 16 units are letters. The string's own terminator is unit 17, beyond the length passed,
    // so it must not count.
    const std::u16string full(16, u'a');
    EXPECT_FALSE(TransferPath_IsSafe(full.data(), 16, false)) << "no terminator inside its field";
    const char16_t empty[2] = {};
    // The last argument decides about empty texts only: with false the empty row above is refused,
    // with true it is accepted.
    EXPECT_TRUE(TransferPath_IsSafe(empty, 2, true));
}

}  // namespace
