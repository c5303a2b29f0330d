// Fuzz target: a savegame file, loaded through Session_LoadSaved. The input
// is the whole file as the game's writer leaves it: the package header, then
// each entry's header and its packed bytes. The seeds are real saves, written
// by Savegame_Save from running games of the harness level: at its start, a
// few steps later with a shot in flight, and in the improved pathing mode
// (with the "oqpath.hex" entry). The entries are packed as the writer packs
// them (method 0), so the changes reach the records through the entry
// decoder, as a damaged file's would. A load that passes its checks runs
// five steps.
// Every input must end with the arena's free total where it was.
//
// The level is kept small (a field of 17 x 17 cells, one army per faction of
// the three in play) so that a load, and the path grid it rebuilds, takes
// milliseconds: the fuzzer then runs thousands of inputs a minute. Run by
// tools/fuzz.sh (bounded), not by the test suite.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "data/shot_asset.h"
#include "session/savegame.h"
#include "session/session.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/shots.h"

namespace {

constexpr uint32_t kArmiesPerFaction = 1;
constexpr uint32_t kFieldSide = 17;

uint32_t freeBefore;
// The game folder the loads run in, and the folder the fuzzer was started in
// (its corpus paths are relative to it): each input runs in the game folder.
std::string gameFolder;
std::string startFolder;
std::vector<Bytes> seeds;

void EndSession(LevelImage* image, FieldGridHeader* grid) {
    GameSession_End();
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    if (image != nullptr) Package_FreeEntry(image);
    if (grid != nullptr) Package_FreeEntry(grid);
}

// A shot of the first loaded definition from army 0 towards army 1's node.
void FireAShot() {
    ShotDefinition* shot = nullptr;
    for (ShotDefinition* d : ShotDefinitionTable) shot = shot != nullptr ? shot : d;
    const WorldObject* from = Ptr32_ToPointer<WorldObject>(ArmyPool[0].node);
    const WorldObject* to = Ptr32_ToPointer<WorldObject>(ArmyPool[1].node);
    if (shot == nullptr || from == nullptr || to == nullptr) return;
    Shot_Create(Ptr32_ToPointer<ModelRuntime>(ArmyPool[1].runtime), &ArmyPool[0], to->matrix.m[11], to->matrix.m[10],
                to->matrix.m[9], from->matrix.m[11] + 100, from->matrix.m[10], from->matrix.m[9], shot,
                Session_World());
}

// Starts the level, runs `steps` steps (a shot fired first when asked),
// saves with the game's writer and ends the session: the save's bytes.
Bytes RealSave(bool improvedPathing, uint32_t steps, bool shot) {
    LevelImage* image = nullptr;
    FieldGridHeader* grid = nullptr;
    Bytes bytes;
    if (Sim_StartBenchLevel(&image, &grid, improvedPathing)) {
        if (shot) FireAShot();
        for (uint32_t i = 0; i < steps; ++i) Sim_Step();
        if (Savegame_Save(u"save\\seed.sve", 0) == 0) bytes = Bytes_ReadFile(gameFolder + "/save/seed.sve");
    }
    EndSession(image, grid);
    return bytes;
}

void Init() {
    static bool done = false;
    if (done) return;
    done = true;
    LogHook_Capture = [](const char*) {};
    MemoryArena_Create();
    FileSystem_InstallSlots();
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) abort();
    char pattern[] = "/tmp/qorvane-fuzz-save-XXXXXX";
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) abort();
    startFolder = here;
    if (mkdtemp(pattern) == nullptr || !SimDirectory_Write(pattern, kArmiesPerFaction, kFieldSide) ||
        chdir(pattern) != 0) {
        abort();
    }
    gameFolder = pattern;
    std::error_code ignored;
    std::filesystem::create_directories(gameFolder + "/save", ignored);
    for (size_t i = 0; i < gameFolder.size() && i + 1 < kDataRootUnits; ++i) {
        DataRoot[i] = gameFolder[i] == '/' ? u'\\' : static_cast<char16_t>(gameFolder[i]);
    }
    Sim_InstallHooks();
    for (Bytes save : {RealSave(false, 0, false), RealSave(false, 8, true), RealSave(true, 8, true)}) {
        if (save.empty()) abort();
        seeds.push_back(std::move(save));
    }
    freeBefore = ArenaHooks.TotalFree();
    if (chdir(startFolder.c_str()) != 0) abort();
}

}  // namespace

std::vector<Bytes> Fuzz_Seeds() {
    Init();
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Init();
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        for (size_t i = 0; i < seeds.size(); ++i) Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i), seeds[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Init();
    if (chdir(gameFolder.c_str()) != 0) return 0;
    if (!Bytes_WriteFile("save/fuzz.sve", Bytes(data, data + size))) abort();
    Sim_InstallHooks();
    uint32_t error = 0;
    if (Session_LoadSaved(u"save\\fuzz.sve", &error)) {
        for (int i = 0; i < 5; ++i) Sim_Step();
    }
    EndSession(nullptr, nullptr);
    if (ArenaHooks.TotalFree() != freeBefore) abort();
    if (chdir(startFolder.c_str()) != 0) abort();
    return 0;
}
