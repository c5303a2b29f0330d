// Game_LoadCoreAssets and Game_InitRuntimeTables: the order of the packages,
// sounds, text pages and fixed arena blocks, the first error returned, the
// 32-bit address tables, the sound settings, the movie path and the next
// screenshot name.
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>

#include "core/ptr32.h"
#include "core/settings.h"
#include "tests/core/startup_support.h"

namespace {

// What the fakes fail with; reset by the fixture.
struct AssetScript {
    // Compared with the whole narrowed path, so it must be spelled as the loader asks for it,
    // backslash included.
    std::string failSound;      // a button sound path that fails
    // Left at 0, a failing sound reports no number of its own, and the loader is then expected to
    // return kErrorFileOpen.
    uint32_t soundError = 0;
    uint32_t failPage = 0;      // a text page number that fails (0: none)
    uint32_t pageError = 0;
    bool aiFails = false;
    uint32_t aiError = 0;
    bool gfxFails = false;
    uint32_t gfxError = 0;
    // Counts from 0 and is compared with allocations.size(): 4 fails the fifth block, and -1
    // equals no size, so nothing fails.
    int failAlloc = -1;         // index of the Alloc call that reports a full arena
    bool soundPackageMissing = false;
};
AssetScript script;

// One call of the Alloc hook. A null address marks the scripted failure, which the clean-up loops
// must skip because there is no block to free.
struct Allocation {
    uint32_t size;
    void* address;
};
std::vector<Allocation> allocations;

constexpr uint64_t kFakePackageHandle = 0x700;  // the six packages get 0x700 + their index
// Stand for the handler tables of pages 16, 17, 18, 32 and 48. Only their addresses are compared,
// so the contents stay zero.
uint32_t handlerTables[5][256];
uint8_t statAsset[64];

// Traces the name before deciding the result, so a failed mount still shows its place in the
// order. The out parameter starts as 1 and is replaced by a handle only on success: sound.pck is
// index 3 and gets 0x703.
bool FakeMount(const char16_t* name, uint64_t* handleOrError) {
    std::string n = Narrow(name);
    TraceCall("mount " + n);
    static const char* const names[] = {"daten.pck", "modelle.pck", "graphik.pck", "sound.pck", "filme.pck", "level.pck"};
    *handleOrError = 1;  // patch00.pck is missing: no error
    // Index 3 is sound.pck. When the script hides it, the loop runs out and the call fails just as
    // it does for an unknown name.
    for (int i = 0; i < 6; ++i) {
        if (n == names[i] && !(i == 3 && script.soundPackageMissing)) {
            *handleOrError = kFakePackageHandle + i;
            return true;
        }
    }
    return false;
}

void FakeLevelPackage(const char16_t* name) { TraceCall("level " + Narrow(name)); }

// Makes the handle from the digit at index 12 of the path, so each button sound gets its own:
// "sound\button3.sam" gives 0x5003. A path in another form would break that index.
bool FakeLoadSound(const char16_t* path, uint64_t* handle, uint32_t* error) {
    std::string p = Narrow(path);
    TraceCall("sound " + p);
    if (p == script.failSound) {
        *error = script.soundError;
        return false;
    }
    *handle = 0x5000 + static_cast<uint64_t>(p[12] - '0');
    return true;
}

// Gives each of the five pages its own table, and null for a page outside them, so
// FakeInstallHandlerPage can tell whether page and table belong together.
const uint32_t* FakeHandlerTable(uint32_t page) {
    switch (page) {
    case 16: return handlerTables[0];
    case 17: return handlerTables[1];
    case 18: return handlerTables[2];
    case 32: return handlerTables[3];
    case 48: return handlerTables[4];
    default: return nullptr;
    }
}

// A table that belongs to another page adds " wrong table" to the entry, which then no longer
// equals the expected trace.
void FakeInstallHandlerPage(uint32_t page, const uint32_t* handlers) {
    TraceCall("actions " + std::to_string(page) + (handlers == FakeHandlerTable(page) ? "" : " wrong table"));
}

// Returns the error number itself, 0 meaning success. The pages the loader asks for start at 24,
// so a failPage of 0 matches none of them.
uint32_t FakeTextPage(uint32_t page, const char16_t* path) {
    TraceCall("text " + std::to_string(page) + " " + Narrow(path));
    return page == script.failPage ? script.pageError : 0;
}

void FakeBindPlaceholder(uint32_t id, uint32_t placeholder, const char16_t*) {
    TraceCall("placeholder " + std::to_string(id) + "/" + std::to_string(placeholder));
}

// Success is true here, and the error number is written only on failure, unlike FakeTextPage,
// which returns the number.
bool FakeAiLoad(uint32_t* error) {
    TraceCall("Ai_Load");
    if (!script.aiFails) return true;
    *error = script.aiError;
    return false;
}

// Failure is the null pointer. The address of statAsset on success is what statPanelAsset must
// hold afterwards.
void* FakeLoadGfx(const char16_t* path, uint32_t* error) {
    TraceCall("gfx " + Narrow(path));
    if (!script.gfxFails) return statAsset;
    *error = script.gfxError;
    return nullptr;
}

// Takes the block from the real arena, fills it with 0xCD so that the
// chain's own zeroing shows, and records it.
uint32_t RecordingAlloc(uint32_t size, void** out) {
    TraceCall("alloc " + std::to_string(size));
    // Failed calls are recorded too, so the size of the list is the index of the current call. The
    // entry pushed here moves the index on, and a later call would not fail again.
    if (static_cast<int>(allocations.size()) == script.failAlloc) {
        allocations.push_back({size, nullptr});
        return kErrorArenaFull;
    }
    // Calls the arena function directly. ArenaHooks.Alloc points at this fake during the test, so
    // going through the hook would recurse without end.
    uint32_t error = MemoryArena_Alloc(size, out);
    if (error != 0) return error;
    memset(*out, 0xCD, size);
    allocations.push_back({size, *out});
    return 0;
}

// Runs the loader against tracing fakes while the blocks still come from the real arena. The base
// fixture is set up before the fakes go in and torn down after the blocks are freed, and both
// overrides have to keep that nesting.
class CoreAssetsTest : public StartupTest {
protected:
    void SetUp() override {
        StartupTest::SetUp();
        // The script and the allocation list live outside the fixture object, so they would carry
        // over from one test to the next without this reset.
        script = {};
        allocations.clear();
        StartupHooks.Package_MountFirstFree = FakeMount;
        StartupHooks.LevelPackage_MountAndRegisterTexts = FakeLevelPackage;
        StartupHooks.SoundSample_LoadFile = FakeLoadSound;
        StartupHooks.UiAction_InstallHandlerPage = FakeInstallHandlerPage;
        StartupHooks.UiAction_HandlerTable = FakeHandlerTable;
        StartupHooks.TextPage_Load = FakeTextPage;
        StartupHooks.RichText_BindPlaceholder = FakeBindPlaceholder;
        StartupHooks.RichText_BindCode26Pointers = [](uint32_t id, void*) { TraceCall("code26 " + std::to_string(id)); };
        StartupHooks.KeyBindings_SetLanguage = [](bool english) { TraceCall(english ? "keys english" : "keys german"); };
        StartupHooks.Ai_Load = FakeAiLoad;
        GraphicsAssetSlots.LoadTextureSource = FakeLoadGfx;
        ArenaHooks.Alloc = RecordingAlloc;
        // Zeroed so that a handle or address found here after the load was written by that load.
        CoreBlocks = {};
    }

    // Undoes the blocks this test took, so that a long run keeps the arena free.
    void TearDown() override {
        // Runs before allocations.clear(), since the list is the only record of which blocks to
        // free.
        for (const Allocation& a : allocations) {
            if (a.address != nullptr) MemoryArena_Free(a.address);
        }
        allocations.clear();
        StartupTest::TearDown();
    }

    // The trace without the 84 placeholder bindings of TextTables_Refresh.
    static std::vector<std::string> TraceWithoutPlaceholders() {
        // The 84 entries are 6 texts (274 to 279) times 14 placeholders (0 to 13).
        std::vector<std::string> out;
        // A search backwards from position 0 can match only at the start of the entry, so this is
        // a prefix test.
        for (const std::string& entry : Trace) {
            if (entry.rfind("placeholder ", 0) != 0) out.push_back(entry);
        }
        return out;
    }
};

// Sizes in allocation order; the holder list in FixedBlocksAndTheirAddressTables must keep the
// same order. Some are a count times a record size: 1024 is 8 * 128, 40320 is 8 * 5040 and 3584 is
// 7 * 512. The address tables checked there depend on these products.
const uint32_t kFixedBlockSizes[] = {2048, 256,   16384,  1024, 2048,  128, 5632,  8192, 352,
                                     24576, 768, 264384, 4864, 16384, 800, 40320, 3584};

// Builds the whole expected trace and compares it in one go, so a step that is missing, repeated,
// extra or moved fails the test.
TEST_F(CoreAssetsTest, LoadsEverythingInOrder) {
    ASSERT_EQ(Game_LoadCoreAssets(), 0u);

    std::vector<std::string> expected = {"mount patch00.pck"};
    // The level packages are mounted from 99 down to 00, after the patch package and before the
    // six named ones.
    for (int n = 99; n >= 0; --n) {
        char name[32];
        // Two digits with a leading zero: 7 becomes "level level07.pck".
        snprintf(name, sizeof name, "level level%02d.pck", n);
        expected.push_back(name);
    }
    for (const char* p : {"daten.pck", "modelle.pck", "graphik.pck", "sound.pck", "filme.pck", "level.pck"}) {
        expected.push_back(std::string("mount ") + p);
    }
    for (int i = 0; i < 7; ++i) expected.push_back("sound sound\\button" + std::to_string(i) + ".sam");
    for (const char* page : {"16", "17", "18", "32", "48"}) expected.push_back(std::string("actions ") + page);
    // The order is the loader's own and not numeric: page 255 comes first, and page 48 comes
    // before 34.
    for (const char* text : {"255 texte\\neterror.str", "24 texte\\help.str", "32 texte\\hilfe.str",
                             "33 texte\\menue.str", "48 texte\\techno.str", "34 texte\\level.str",
                             "35 texte\\inhalt.str", "36 texte\\tastatur.str"}) {
        expected.push_back(std::string("text ") + text);
    }
    expected.push_back("code26 9218");
    expected.push_back("keys english");
    expected.push_back("Ai_Load");
    expected.push_back("gfx gfx\\panel\\stat.gfx");
    for (uint32_t size : kFixedBlockSizes) expected.push_back("alloc " + std::to_string(size));
    EXPECT_EQ(TraceWithoutPlaceholders(), expected);

    // The placeholders of texts 274..279 come between the text pages and Ai_Load.
    size_t firstPlaceholder = 0;
    while (firstPlaceholder < Trace.size() && Trace[firstPlaceholder].rfind("placeholder ", 0) != 0) ++firstPlaceholder;
    // Without any placeholder the search ends at Trace.size(), and the index expressions below
    // would read past the end; the assertion stops the test first.
    ASSERT_LT(firstPlaceholder, Trace.size());
    EXPECT_EQ(Trace[firstPlaceholder - 1], "text 36 texte\\tastatur.str");
    EXPECT_EQ(Trace[firstPlaceholder], "placeholder 274/0");
    // 6 * 14 = 84 bindings run from offset 0 to 83, so the last one is text 279, placeholder 13.
    EXPECT_EQ(Trace[firstPlaceholder + 83], "placeholder 279/13");

    // sound.pck has index 3 among the fake packages, so the loader must have kept 0x703 and not
    // the handle of a neighbour.
    EXPECT_EQ(CoreBlocks.soundPackage, kFakePackageHandle + 3);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(CoreBlocks.buttonSounds[i], 0x5000u + i) << "button sound " << i;
    // The asset is kept as a 32-bit address, so the pointer is converted the same way before
    // comparing.
    EXPECT_EQ(CoreBlocks.statPanelAsset, Ptr32_FromPointer(statAsset));
}

// FakeMount leaves 1 in the out parameter when it fails. The loader must go on without an error
// and store 0, not that 1, as the package handle.
TEST_F(CoreAssetsTest, MissingSoundPackageLeavesNoMountEntry) {
    script.soundPackageMissing = true;
    ASSERT_EQ(Game_LoadCoreAssets(), 0u);
    EXPECT_EQ(CoreBlocks.soundPackage, 0u);
}

// The first failing step's number comes back, and nothing after it runs.
TEST_F(CoreAssetsTest, FirstFailureReturnsItsNumber) {
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas capture nothing and work only on the global
        // script.
        void (*arrange)();
        uint32_t expected;
        const char* lastTraceEntry;
    };
    // Covers each way a step reports failure: a bool with an error number, a returned number and a
    // null pointer. Button sound 0 leaves its number at 0, which must still come back as an error
    // and not as success.
    const Case cases[] = {
        {"button sound 3", [] { script.failSound = "sound\\button3.sam"; script.soundError = 6; }, 6,
         "sound sound\\button3.sam"},
        {"button sound 0 without a number", [] { script.failSound = "sound\\button0.sam"; }, kErrorFileOpen,
         "sound sound\\button0.sam"},
        {"text page 33", [] { script.failPage = 33; script.pageError = 1; }, 1, "text 33 texte\\menue.str"},
        {"text page 255", [] { script.failPage = 255; script.pageError = 9; }, 9, "text 255 texte\\neterror.str"},
        {"Ai_Load", [] { script.aiFails = true; script.aiError = 30; }, 30, "Ai_Load"},
        {"stat.gfx", [] { script.gfxFails = true; script.gfxError = 1; }, 1, "gfx gfx\\panel\\stat.gfx"},
        {"fifth fixed block", [] { script.failAlloc = 4; }, kErrorArenaFull, "alloc 2048"},
        {"last fixed block", [] { script.failAlloc = 16; }, kErrorArenaFull, "alloc 3584"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so each has to undo what the previous one left. This must
        // come before arrange(), or the new failure would be wiped out again.
        script = {};
        Trace.clear();
        // A failing block leaves the earlier ones allocated: the case with index 16 has taken 16
        // real blocks by then.
        for (const Allocation& a : allocations) {
            if (a.address != nullptr) MemoryArena_Free(a.address);
        }
        allocations.clear();
        c.arrange();
        EXPECT_EQ(Game_LoadCoreAssets(), c.expected);
        // Calling back() on an empty vector is undefined, so an empty trace has to end the test
        // here.
        ASSERT_FALSE(Trace.empty());
        // The failing step traced itself before it failed. Its entry being the last one proves
        // that no later traced step ran.
        EXPECT_EQ(Trace.back(), c.lastTraceEntry);
    }
}

TEST_F(CoreAssetsTest, FixedBlocksAndTheirAddressTables) {
    // Stale values that the loader must overwrite.
    NetSessionPlayerCount = 7;
    // A value that the loader has to clear, checked at the end of the test. Zero would prove
    // nothing.
    CoreBlocks.sharedInputState = 0x1234;
    for (uint32_t& row : CoreBlocks.netPageRowTable) row = 0xDEADBEEF;

    ASSERT_EQ(Game_LoadCoreAssets(), 0u);
    // The loops below index both lists with the same counter, so a different count must stop the
    // test here.
    ASSERT_EQ(allocations.size(), std::size(kFixedBlockSizes));
    for (size_t i = 0; i < allocations.size(); ++i) {
        EXPECT_EQ(allocations[i].size, kFixedBlockSizes[i]) << "block " << i;
        // The block is a real in-use arena block of at least that size.
        auto* header = MemoryArena_OpenHeader(
            reinterpret_cast<ArenaBlockHeader*>(static_cast<uint8_t*>(allocations[i].address) - 32));
        // The header lies 32 bytes in front of the address handed out, which is why the pointer
        // was moved back before opening it.
        EXPECT_EQ(header->magic, kArenaMagicInUse) << "block " << i;
        EXPECT_GE(header->size, kFixedBlockSizes[i]) << "block " << i;
        // The address tables hold 32-bit values, so a block above the Ptr32 limit could not be
        // stored in them.
        EXPECT_TRUE(Ptr32_Fits(reinterpret_cast<uintptr_t>(allocations[i].address))) << "block " << i;
    }

    const CoreBlockTable& b = CoreBlocks;
    // Listed in allocation order, matching kFixedBlockSizes entry by entry. Two swapped holders
    // show up as two failing indexes, even where their sizes are equal, as with uiMessageLines and
    // romRecords.
    void* const holders[] = {b.uiMessageLines,      b.carryOverHeader,     b.carryOverUnits, b.sessionAdverts,
                             b.romRecords,          b.netGamePage,         b.sessionList,    b.inGameKeyTable,
                             b.inGameKeyDispatch,   b.cameraFlightBuffers, b.cameraFlightHeaders,
                             b.playerSelectionBlocks, b.netSessionState,  b.scratchQueue,   b.lobbyChat,
                             b.playerSetupRecords,  b.inGameBuffers};
    for (size_t i = 0; i < std::size(holders); ++i) EXPECT_EQ(holders[i], allocations[i].address) << "holder " << i;

    // Computes the expected table entry as base plus byte offset, cut to 32 bits. The cut loses
    // nothing once the Ptr32_Fits check above has passed.
    auto address = [](const void* p, size_t offset) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) + offset);
    };
    // Entry 3 is base + 384. The last entry starts at 896 and ends at 1024, exactly the size of
    // the block.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.sessionAdvertTable[i], address(b.sessionAdverts, 128 * i)) << i;
    // The last record starts at 5040 * 7 = 35280 and ends at 40320, so eight records fill the
    // block.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.netPageRowTable[i], address(b.playerSetupRecords, 5040 * i)) << i;
    // These rows held 0xDEADBEEF before the load, so a zero shows that the loader wrote them too
    // and did not stop after the eight real rows.
    for (int i = 8; i < 32; ++i) EXPECT_EQ(b.netPageRowTable[i], 0u) << "row " << i << " has no record behind it";
    // Seven buffers of 512 bytes give 3584, the size of the last block.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(b.inGameBufferFields[i], address(b.inGameBuffers, 512 * i)) << i;
    EXPECT_EQ(b.keyTableField, address(b.inGameKeyTable, 0));
    // Was set to 7 before the load.
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u) << "the session player list: the local player's record";
    EXPECT_EQ(static_cast<void*>(LobbyPlayers), b.playerSetupRecords);
    EXPECT_EQ(b.sharedInputState, 0u);

    // First player-setup record: the 8 bytes at 20 and the words at 96 and 104
    // are cleared, the bytes around them are left as they were.
    const uint8_t* record = static_cast<const uint8_t*>(b.playerSetupRecords);
    // The block was filled with 0xCD when it was handed out, so each zero here was written by the
    // loader.
    for (int i = 20; i < 28; ++i) EXPECT_EQ(record[i], 0) << "byte " << i;
    for (int i = 96; i < 100; ++i) EXPECT_EQ(record[i], 0) << "byte " << i;
    for (int i = 104; i < 108; ++i) EXPECT_EQ(record[i], 0) << "byte " << i;
    // Bytes 19, 28 and 100 touch the cleared ranges. They must keep the fill value, which shows
    // that the clearing stops at the range limits.
    EXPECT_EQ(record[19], 0xCD);
    EXPECT_EQ(record[28], 0xCD);
    EXPECT_EQ(record[100], 0xCD);

    // The seven in-game buffers are zero-filled, all 3,584 bytes.
    const uint8_t* buffers = static_cast<const uint8_t*>(b.inGameBuffers);
    // Counts first and checks once, so a missing fill gives one failure with a number instead of
    // thousands of lines.
    size_t nonZero = 0;
    for (size_t i = 0; i < 3584; ++i) nonZero += buffers[i] != 0;
    EXPECT_EQ(nonZero, 0u);
}

// The [sound] settings are process-wide and cannot be unset, so each case
// runs in a child process.
TEST_F(CoreAssetsTest, SoundSettingsFromTheFlagWord) {
    struct Case {
        const char* name;
        // False leaves the settings unloaded, so the loader's values come from the defaults; flags
        // is then not used.
        bool set;
        uint32_t flags;
        uint32_t expectedEffects, expectedMovie, expectedMovieSecond, expectedMask, expectedDetail;
    };
    // Bit 0 turns the effects on, and without it the movie volumes become 0 as well. Bit 2 alone
    // decides the stereo mask: 5 is 4 + 1, so effects on and mask all ones, while 4 gives the mask
    // with every volume at 0. Bit 1 changes nothing here.
    const Case cases[] = {
        {"nothing set: effects on by default", false, 0, 32768, 32768, 32768, 0, 65536},
        {"effects on", true, 1, 1000, 2000, 3000, 0, 4096},
        {"effects off silences movies too", true, 0, 0, 0, 0, 0, 4096},
        {"effects on, reverse stereo", true, 5, 1000, 2000, 3000, 0xFFFFFFFFu, 4096},
        {"effects off, reverse stereo", true, 4, 0, 0, 0, 0xFFFFFFFFu, 4096},
        {"bit 1 alone: effects off", true, 2, 0, 0, 0, 0, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = [&] {
            if (c.set) {
                CHILD_CHECK(chdir(dir_.c_str()) == 0);  // no settings file here: defaults, then these values
                FileSystem_InstallSlots();
                Settings_Load();
                // The second argument selects the setting: 32 is the flag word, 36 the effects
                // volume, 40 and 76 the two movie volumes and 52 the detail distance. The five
                // values differ, so a mix-up between two settings shows in the results.
                Settings_SetU32(c.flags, 32);
                Settings_SetU32(1000, 36);
                Settings_SetU32(2000, 40);
                Settings_SetU32(3000, 76);
                Settings_SetU32(4096, 52);
            }
            // No case expects 7, so a field that the loader leaves alone fails its check.
            SoundVolumes = {7, 7, 7, 7, 7};
            ModelDetailDistance = 7;
            CHILD_CHECK(Game_LoadCoreAssets() == 0);
            CHILD_CHECK(SoundVolumes.uiClick == c.expectedEffects);
            CHILD_CHECK(SoundVolumes.effects == c.expectedEffects);
            CHILD_CHECK(SoundVolumes.movie == c.expectedMovie);
            CHILD_CHECK(SoundVolumes.movieSecond == c.expectedMovieSecond);
            CHILD_CHECK(SoundVolumes.reverseStereoMask == c.expectedMask);
            CHILD_CHECK(ModelDetailDistance == c.expectedDetail);
            // Ends the child at once with the code that EXPECT_EXIT waits for. Returning from the
            // lambda would count as a failed death test.
            _exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

// DataRoot in the engine's form (backslashes), as FileSystem_Init sets it.
static void SetDataRoot(const std::string& folder) {
    std::u16string wide;
    // Each byte becomes one UTF-16 unit without decoding, so the folder has to be plain ASCII:
    // "/tmp/a" becomes "\tmp\a".
    for (char c : folder) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    CopyWide(DataRoot, kDataRootUnits, wide.c_str());
}

TEST_F(CoreAssetsTest, MovieCdPathIsTheDataRootWhenItHasAnFlmFolder) {
    struct Case {
        const char* name;
        // Null makes nothing, so the data root has no entry of that name.
        const char* entry;  // what is made in the data root
        bool directory;
        bool taken;
    };
    const Case cases[] = {
        {"no flm folder", nullptr, false, false},
        {"flm folder", "flm", true, true},
        {"folder written in another case", "FLM", true, true},
        {"flm is a file, not a folder", "flm", false, false},
    };
    // The expected path in the form SetDataRoot stores, since MovieCdPath takes over the data root
    // with its backslashes.
    std::string backslashed = dir_;
    for (char& c : backslashed) c = c == '/' ? '\\' : c;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both spellings are removed, because on a case-sensitive file system they are two
        // different folders. Removing a path that does not exist is not an error.
        std::filesystem::remove_all(dir_ + "/flm");
        std::filesystem::remove_all(dir_ + "/FLM");
        if (c.entry != nullptr && c.directory) std::filesystem::create_directory(dir_ + "/" + c.entry);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the detection runs.
        if (c.entry != nullptr && !c.directory) std::ofstream(dir_ + "/" + c.entry) << "x";
        SetDataRoot(dir_);
        // Emptied so that a path found afterwards comes from this detection and not from the case
        // before.
        MovieCdPath[0] = 0;
        // Moves the start mark to the present end of the log, so that NewLogLines returns only
        // what this case writes.
        logStart_ = LogSize();

        MovieCdPath_Detect();
        std::string expected = c.taken ? backslashed : "";
        EXPECT_EQ(Narrow(MovieCdPath), expected);
        // Exactly one line is written in both outcomes, also when no folder was taken and the path
        // stays empty.
        EXPECT_EQ(NewLogLines(), std::vector<std::string>{"movie CD path: \"" + expected + "\""});
    }
}

// A path already in MovieCdPath (from the registry on Windows) is kept when
// the data root has no flm folder, and Game_LoadCoreAssets logs it.
TEST_F(CoreAssetsTest, LoaderLogsTheMoviePathKeptWithoutFlmFolder) {
    SetDataRoot(dir_);
    CopyWide(MovieCdPath, kMovieCdPathUnits, u"D:\\Qorvane");
    ASSERT_EQ(Game_LoadCoreAssets(), 0u);
    EXPECT_TRUE(LogHas("movie CD path: \"D:\\Qorvane\"")) << ::testing::PrintToString(NewLogLines());
}

// The next screenshot name: the real file slots in a child whose current
// directory holds the existing screenshots.
TEST_F(CoreAssetsTest, NextScreenshotNameSkipsExistingFiles) {
    struct Case {
        const char* name;
        // Numbers of the screenshots made before the loader runs.
        std::vector<int> existing;
        const char* expected;
    };
    std::vector<int> all;
    // All hundred two-digit numbers, for the case in which no free name is left.
    for (int i = 0; i < 100; ++i) all.push_back(i);
    // The search takes the first free number, not the one after the highest: with 00 and 02
    // present it gives 01. With all hundred taken it must still end, and it does so on
    // screen00.pcx, the name of an existing file.
    const Case cases[] = {
        {"none", {}, "screen00.pcx"},
        {"00 and 01", {0, 1}, "screen02.pcx"},
        {"a gap stops the search", {0, 2}, "screen01.pcx"},
        {"00 to 09 carry into the tens", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "screen10.pcx"},
        {"all 100 taken: wraps to 00 and stops", all, "screen00.pcx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shots = dir_ + "/shots";
        // Cleared for each case, or the files of the previous one would count as taken.
        std::filesystem::remove_all(shots);
        std::filesystem::create_directories(shots);
        for (int n : c.existing) {
            char name[32];
            snprintf(name, sizeof name, "/screen%02d.pcx", n);
            std::ofstream(shots + name) << "pcx";
        }
        auto child = [&] {
            // The screenshot names carry no folder, so the search looks in the current directory.
            // Changing it in the child leaves the test process where it was.
            CHILD_CHECK(chdir(shots.c_str()) == 0);
            FileSystem_Init();
            CHILD_CHECK(FileHook_Open != nullptr);
            CHILD_CHECK(Game_LoadCoreAssets() == 0);
            // Prints the wrong name and leaves with its own code, 3, so that this mismatch can be
            // told from other failures of the child.
            if (Narrow(ScreenshotName) != c.expected) {
                fprintf(stderr, "name %s\n", Narrow(ScreenshotName).c_str());
                _exit(3);
            }
            _exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    }
}

// Game_InitRuntimeTables: five steps in order; the first error ends the chain.
uint32_t initFailStep = 0;  // 1..5, 0: none
// Traces first, then fails if this is the chosen step. The number depends on the step, 23 for step
// 3, so the result also tells which step it came from.
uint32_t InitStep(uint32_t step, const char* name) {
    TraceCall(name);
    return step == initFailStep ? 20 + step : 0;
}

TEST_F(StartupTest, InitRuntimeTablesRunsInOrderAndStopsAtTheFirstError) {
    StartupHooks.LoopingSounds_AllocateTable = [](uint32_t* error) {
        *error = InitStep(1, "LoopingSounds_AllocateTable");
        // This hook reports through a bool and an out parameter, while the other four return the
        // number itself. The chain has to turn both into the same kind of result.
        return *error == 0;
    };
    StartupHooks.FieldShadeTable_Build = [] { return InitStep(2, "FieldShadeTable_Build"); };
    StartupHooks.StepClampTable_Init = [] { return InitStep(3, "StepClampTable_Init"); };
    StartupHooks.SoftwareRenderer_InstallDepthBuffer = [] { return InitStep(4, "SoftwareRenderer_InstallDepthBuffer"); };
    // A wrong count changes the trace entry, so the argument is checked together with the order.
    StartupHooks.RenderPacketPool_Init = [](uint32_t count) {
        return InitStep(5, count == 40960 ? "RenderPacketPool_Init 40960" : "RenderPacketPool_Init wrong count");
    };
    const std::vector<std::string> all = {"LoopingSounds_AllocateTable", "FieldShadeTable_Build", "StepClampTable_Init",
                                          "SoftwareRenderer_InstallDepthBuffer", "RenderPacketPool_Init 40960"};
    // 0 is the run without a failure; 1 to 5 let each step fail once.
    for (uint32_t fail = 0; fail <= 5; ++fail) {
        SCOPED_TRACE("failing step " + std::to_string(fail));
        initFailStep = fail;
        Trace.clear();
        EXPECT_EQ(Game_InitRuntimeTables(), fail == 0 ? 0u : 20 + fail);
        // The failing step has run and belongs to the expected trace: failing step 3 leaves the
        // first three names.
        std::vector<std::string> expected(all.begin(), all.begin() + (fail == 0 ? 5 : fail));
        EXPECT_EQ(Trace, expected);
    }
    // The variable is global, so it is put back for whatever runs next.
    initFailStep = 0;
}

}  // namespace
