/*
 * Gives each frontend test a known starting state and puts the program's globals back afterwards.
 * Set-up saves the hooks and globals, installs fakes that append to process-wide lists, starts the
 * UI if no earlier test did, and writes the sample menu files into a temporary game folder. Tests
 * then enter the frontend and read the lists to see what it asked of timers, sound, errors and the
 * web opener. Tear-down leaves the frontend while the fakes and the folder are still in place, and
 * only then restores what was saved. The arena, the UI start and the core blocks are made once and
 * shared by later tests.
 */
#include "tests/frontend/frontend_support.h"

#include <cstring>
#include <filesystem>

#include "core/arena.h"
#include "core/files.h"
#include "core/fixedmath.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/rom_asset.h"
#include "data/text_resource.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/transfer_payloads.h"
#include "session/session.h"
#include "platform/input.h"
#include "tests/fixtures/data_file.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "world/world_object.h"

// A function-local static, like the lists below, because the fakes are plain function pointers and
// have no fixture object to write to. The lists outlive a test, so SetUp empties them.
std::vector<FakeTimer>& FakeTimers() {
    static std::vector<FakeTimer> timers;
    return timers;
}
std::vector<uintptr_t>& FatalErrors() {
    static std::vector<uintptr_t> errors;
    return errors;
}
std::vector<uintptr_t>& ReportedErrors() {
    static std::vector<uintptr_t> errors;
    return errors;
}
std::vector<std::string>& OpenedAddresses() {
    static std::vector<std::string> addresses;
    return addresses;
}
// Used as a queue: a test appends pairs, and the fake InputHook_ReadKey takes them from the front.
std::vector<std::pair<uint32_t, uint32_t>>& FakeKeys() {
    static std::vector<std::pair<uint32_t, uint32_t>> keys;
    return keys;
}
std::vector<uint64_t>& PlayedSamples() {
    static std::vector<uint64_t> samples;
    return samples;
}

static void addTimer(uint32_t rate, EngineTimerFn callback) { FakeTimers().push_back({rate, callback}); }
// Removes only the first entry with this callback and returns at once, since erasing invalidates
// the iterator. A callback that was added twice stays listed once, and an unknown one changes
// nothing.
static void removeTimer(EngineTimerFn callback) {
    auto& timers = FakeTimers();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        if (it->callback == callback) {
            timers.erase(it);
            return;
        }
    }
}
// Records the error only when the flag is nonzero, but returns it in either case, so callers still
// see the code they passed in.
static uintptr_t fakeFatal(uintptr_t error, uint32_t fatal) {
    if (fatal != 0) FatalErrors().push_back(error);
    return error;
}
static uintptr_t fakeReport(uintptr_t error, uint32_t flag) {
    if (flag != 0) ReportedErrors().push_back(error);
    return error;
}
// Incremented before use and not reset between tests, so the first handle is 0x101 and a handle is
// not reused by a later test.
static uint64_t nextSample = 0x100;
static uint32_t fakeLoadSample(const void*, uint32_t, uint64_t* sample) {
    *sample = ++nextSample;
    return 0;
}
// The voice handle is derived from the sample, 0x101 giving 0x9101, so the two kinds cannot be
// mistaken for each other in a check. Callers may pass null when they need no voice.
static bool fakePlay(uint32_t, uint32_t, uint64_t sample, uint64_t* voice) {
    PlayedSamples().push_back(sample);
    if (voice != nullptr) *voice = 0x9000 + sample;
    return true;
}

void FrontendTest::SetUp() {
    // Must come before any of these is changed below, because Restore in the tear-down brings back
    // exactly the values found here.
    kept_.Keep(TimerHook_Add, TimerHook_Remove, MainMenuHook_OpenUrl, ScreenSurface, PresentHook, WindowHook_PumpEvents,
               PointerHook_NextEvent, InputHook_ReadKey, UiTopPage, UiFocusNode, NetModeFlags, FrontendCampaignRecord,
               FrontendLevelPrepared, FrontendScenarioPath, FrontendRequest, FrontendPendingRequest, MouseState,
               KeyModifierState);
    savedCursorShows_ = CursorShowCount.load();
    savedPlayerCount_ = NetSessionPlayerCount.load();
    // Text pages, registrations and slot texts another test left (pointing
    // into its arena, perhaps gone) are not this test's.
    TextResource_ResetForTests();
    // Needed before the first allocation below. The arena is kept for the following tests, hence
    // the check.
    if (!MemoryArena_Exists()) MemoryArena_Create();
    FixedMath_BuildSineTable();
    FileSystem_InstallSlots();
    GraphicsAssets_InstallDefaultSlots();
    // WriteFiles at the end builds its paths from this folder, so it has to be entered first.
    ASSERT_TRUE(root_.Enter("frontend"));
    FakeTimers().clear();
    FatalErrors().clear();
    ReportedErrors().clear();
    OpenedAddresses().clear();
    PlayedSamples().clear();
    savedFatal_ = ErrorHook_Fatal;
    savedReport_ = ErrorHook_Report;
    // Installed before Ui_Init, so errors raised during the start end up in the lists. The fatal
    // ones are dropped again after it.
    ErrorHook_Fatal = fakeFatal;
    ErrorHook_Report = fakeReport;
    // Empty during Ui_Init and set to the fakes afterwards, so FakeTimers holds just what is added
    // after the UI start.
    TimerHook_Add = nullptr;
    TimerHook_Remove = nullptr;
    // The UI starts once per run, without fonts and window graphics.
    if (UiStartCount == 0) Ui_Init();
    FatalErrors().clear();
    TimerHook_Add = addTimer;
    TimerHook_Remove = removeTimer;
    // The whole table is copied, then only two slots are replaced; the others keep the functions
    // they had.
    savedSound_ = SoundDriverTable;
    SoundDriverTable.LoadSample = fakeLoadSample;
    SoundDriverTable.Play = fakePlay;
    MainMenuHook_OpenUrl = [](const char* address) { OpenedAddresses().push_back(address); };
    ScreenSurface = {640, 480, 4, 0};
    PresentHook = nullptr;
    WindowHook_PumpEvents = nullptr;
    // Reports that no pointer event is waiting, so a test's mouse state changes only where the
    // test sets it.
    PointerHook_NextEvent = [](PointerEvent*) { return false; };
    InputHook_ReadKey = [](uint32_t* key, uint32_t* modifiers) {
        if (FakeKeys().empty()) return false;
        *key = FakeKeys().front().first;
        *modifiers = FakeKeys().front().second;
        FakeKeys().erase(FakeKeys().begin());
        return true;
    };
    FakeKeys().clear();
    UiTopPage = kUiNone;
    UiFocusNode = kUiNone;
    UiPointer_ClearCapture();
    // Actions an earlier test queued name its nodes, freed with its pages.
    UiActionQueue_Clear();
    // Also made once per run. A failed ASSERT in the set-up makes the test framework skip the test
    // body, while TearDown still runs.
    if (RomAssetTable == nullptr) { ASSERT_EQ(RomAssetTable_Allocate(), 0u); }
    // The camera flight's blocks, taken once as Game_LoadCoreAssets takes them.
    if (CoreBlocks.cameraFlightBuffers == nullptr) {
        ASSERT_EQ(MemoryArena_Alloc(0x6000, &CoreBlocks.cameraFlightBuffers), 0u);
        ASSERT_EQ(MemoryArena_Alloc(0x300, &CoreBlocks.cameraFlightHeaders), 0u);
    }
    // The message lines, 2,048 bytes, as the core assets take them.
    if (CoreBlocks.uiMessageLines == nullptr) {
        ASSERT_EQ(MemoryArena_Alloc(2048, &CoreBlocks.uiMessageLines), 0u);
        std::memset(CoreBlocks.uiMessageLines, 0, 2048);
    }
    NetModeFlags = 0;
    NetSessionPlayerCount = 1;
    FrontendCampaignRecord = nullptr;
    FrontendLevelPrepared = 0;
    FrontendScenarioPath[0] = 0;
    FrontendRequest = 0;
    FrontendPendingRequest = 0;
    CursorShowCount = -1;
    MouseState = {};
    KeyModifierState = 0;
    WriteFiles(MenuFixture_SampleFiles());
}

void FrontendTest::TearDown() {
    // Comes first, while the fake timers, sound and error slots and the game folder are still
    // there for the frontend to use as it closes.
    Frontend_Leave();
    // A request left pending hides the main menu's tooltip from any later
    // test that draws it.
    FrontendRequest = 0;
    FrontendPendingRequest = 0;
    // A level the test left held (the next load would free it) goes back to
    // the arena, which the next test measures.
    FrontendScenario_ReleaseHeldLevel();
    UiActionQueue_Clear();
    UiTopPage = kUiNone;
    SoundDriverTable = savedSound_;
    ErrorHook_Fatal = savedFatal_;
    ErrorHook_Report = savedReport_;
    TextResource_ResetForTests();
    root_.Leave();
    // Runs after the last step that works through the kept hooks and globals, and so also
    // overrides the values assigned above with those the test found.
    kept_.Restore();
    CursorShowCount = savedCursorShows_;
    NetSessionPlayerCount = savedPlayerCount_;
}

// Backslashes become slashes, so "engine\zentrale.rom" lands in the subfolder "engine", which is
// created when it is not there. The first failed write ends the function and leaves the remaining
// files unwritten.
void FrontendTest::WriteFiles(const std::vector<GameFile>& files) {
    for (const GameFile& file : files) {
        std::string path = file.path;
        for (char& c : path) c = c == '\\' ? '/' : c;
        std::filesystem::path full = std::filesystem::path(root_.path()) / path;
        std::filesystem::create_directories(full.parent_path());
        ASSERT_TRUE(Bytes_WriteFile(full.string(), file.bytes)) << full;
    }
}

void FrontendTest::WriteRom(const RomFileSpec& spec) { WriteFiles({{"engine\\zentrale.rom", RomFile_Write(spec), "", 0}}); }

// Takes the same backslash paths as WriteFiles. A file that does not exist is no error.
void FrontendTest::Remove(const std::string& path) {
    std::string p = path;
    for (char& c : p) c = c == '\\' ? '/' : c;
    std::filesystem::remove(std::filesystem::path(root_.path()) / p);
}

void FrontendTest::Enter(uint32_t record) {
    uint32_t error = 0;
    ASSERT_TRUE(Frontend_Enter(record, &error)) << error;
}

// Instances are stored as 32-bit values and must be converted before use. A record without an
// instance gives null, which the caller has to check.
WorldObject* FrontendTest::Instance(uint32_t id) {
    uint32_t instance = 0;
    if (!RomAsset_FindInstanceOfRecord(id, &instance)) return nullptr;
    return Ptr32_ToPointer<WorldObject>(instance);
}

// Builds the node by hand in the order relocation needs: zeroed block, links set to kUiNone, class
// table, and only then SceneView_Relocate. The layout follows it and replaces the provisional
// width of -1 with 640.
void LooseView::Make(uint32_t objects) {
    void* block = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(sizeof(SceneViewNode), &block), 0u);
    std::memset(block, 0, sizeof(SceneViewNode));
    node = static_cast<UiNode*>(block);
    node->nextSibling = node->firstChild = node->parent = kUiNone;
    node->classTable = Ptr32_FromPointer(&SceneViewClass);
    node->width = -1;
    SceneView_Relocate(0, node);
    node->left = node->top = 0;
    node->right = 640;
    node->bottom = 480;
    node->width = 640;
    node->height = 480;
    // Each pool record takes 256 bytes, so the default of 8 objects needs 2,048. The zeroed pool
    // is then registered with this node as its world context.
    void* poolBlock = nullptr;
    ASSERT_EQ(MemoryArena_Alloc(256 * objects, &poolBlock), 0u);
    std::memset(poolBlock, 0, 256 * objects);
    pool = static_cast<WorldObject*>(poolBlock);
    World_SetObjectPool(objects, pool, reinterpret_cast<WorldContext*>(node));
}

// The null checks allow a call after a Make that stopped halfway, and clearing both pointers makes
// a second call harmless.
void LooseView::Free() {
    if (pool != nullptr) MemoryArena_Free(pool);
    if (node != nullptr) MemoryArena_Free(node);
    pool = nullptr;
    node = nullptr;
}
