// Fuzz target: a savegame of the harness level, changed by the input, loaded
// through Session_LoadSaved. The input is a list of 12-byte edits (entry,
// offset, value) applied to the saved form of a small running world (eight
// armies and a shot in flight); a leading flag byte can also cut or grow an
// entry. A load that passes its checks runs a few steps. Every input must end
// with the arena's free total where it was. Run by tools/fuzz.sh (bounded),
// not by the test suite.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "data/shot_asset.h"
#include "session/session.h"
#include "tests/fixtures/savegame_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/shots.h"

namespace {

SavegameEntries base;
uint32_t freeBefore;
// The game folder the loads run in, and the folder the fuzzer was started in
// (its corpus paths are relative to it): each input runs in the game folder.
std::string gameFolder;
std::string startFolder;

Bytes* EntryAt(SavegameEntries& entries, uint32_t index) {
    Bytes* all[] = {&entries.army, &entries.modul, &entries.shot, &entries.effect, &entries.widget,
                    &entries.light, &entries.field, &entries.level, &entries.daten, &entries.stat};
    return all[index % 10];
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
    if (mkdtemp(pattern) == nullptr || !SimDirectory_Write(pattern, 4) || chdir(pattern) != 0) abort();
    std::string dir = pattern;
    gameFolder = dir;
    for (size_t i = 0; i < dir.size() && i + 1 < kDataRootUnits; ++i) {
        DataRoot[i] = dir[i] == '/' ? u'\\' : static_cast<char16_t>(dir[i]);
    }
    LevelImage* image = nullptr;
    FieldGridHeader* grid = nullptr;
    if (!Sim_StartBenchLevel(&image, &grid)) abort();
    ShotDefinition* shot = nullptr;
    for (ShotDefinition* d : ShotDefinitionTable) shot = shot != nullptr ? shot : d;
    const WorldObject* from = Ptr32_ToPointer<WorldObject>(ArmyPool[0].node);
    const WorldObject* to = Ptr32_ToPointer<WorldObject>(ArmyPool[4].node);
    if (shot != nullptr && from != nullptr && to != nullptr) {
        Shot_Create(Ptr32_ToPointer<ModelRuntime>(ArmyPool[4].runtime), &ArmyPool[0], to->matrix.m[11],
                    to->matrix.m[10], to->matrix.m[9], from->matrix.m[11] + 100, from->matrix.m[10], from->matrix.m[9],
                    shot, Session_World());
    }
    base = SavegameEntries_Capture(Session_World());
    GameSession_End();
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    Package_FreeEntry(image);
    Package_FreeEntry(grid);
    freeBefore = ArenaHooks.TotalFree();
    if (chdir(startFolder.c_str()) != 0) abort();
}

Bytes Script(std::initializer_list<uint32_t> words) {
    Bytes bytes(1, 0);
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

}  // namespace

std::vector<Bytes> Fuzz_Seeds() {
    return {Script({}), Script({4, 16383 * 256 + 252, 3}), Script({0, 4, 0x3FFF01}), Script({2, 16, 2})};
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Init();
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        std::vector<Bytes> seeds = Fuzz_Seeds();
        for (size_t i = 0; i < seeds.size(); ++i) Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i), seeds[i]);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Init();
    if (size == 0 || chdir(gameFolder.c_str()) != 0) return 0;
    SavegameSpec spec;
    spec.entries = base;
    const uint8_t flags = data[0];
    for (size_t at = 1; at + 12 <= size && at < 1 + 12 * 64; at += 12) {
        uint32_t words[3];
        std::memcpy(words, data + at, 12);
        Bytes* entry = EntryAt(spec.entries, words[0]);
        if (entry->size() < 4) continue;
        const size_t offset = (words[1] % (entry->size() / 4)) * 4;
        std::memcpy(entry->data() + offset, &words[2], 4);
    }
    if ((flags & 0x80) != 0) {
        const char16_t* names[] = {u"army.hex", u"modul.hex", u"shot.hex", u"effect.hex", u"widget.hex",
                                   u"light.hex", u"field.hex", u"level.hex", u"daten.hex", u"stat.hex"};
        const int32_t delta = (flags & 0x40) != 0 ? -4 * (1 + (flags & 7)) : 4 * (flags & 7);
        if (delta != 0) spec.resized.push_back({names[(flags >> 3) & 7], delta});
        else spec.omitted.push_back(names[(flags >> 3) & 7]);
    }
    if (!Bytes_WriteFile("save/fuzz.sve", SavegameFile_Build(spec))) abort();
    Sim_InstallHooks();
    uint32_t error = 0;
    if (Session_LoadSaved(u"save\\fuzz.sve", &error)) {
        for (int i = 0; i < 5; ++i) Sim_Step();
    }
    GameSession_End();
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    if (ArenaHooks.TotalFree() != freeBefore) abort();
    if (chdir(startFolder.c_str()) != 0) abort();
    return 0;
}
