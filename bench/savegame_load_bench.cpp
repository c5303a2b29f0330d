// Loading the runtime entries of the largest savegame: 1,024 armies on a
// 139 x 139 field with the shot pool full, saved by the game's writer (its
// packing) or by the tests' writer (every entry stored). Each
// iteration reads and decodes the six pool entries into the live pools, checks
// every link and restores them, each phase timed; beside it, one plain read()
// of the same file's bytes (the floor of the read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "data/shot_asset.h"
#include "session/savegame.h"
#include "session/session.h"
#include "tests/fixtures/savegame_file.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

struct BigSavedSession : BenchSession {
    BigSavedSession()
        : BenchSession("bench-save", [](const std::string& dir) { return SimDirectory_Write(dir, 512, 139); }) {}
};

// Fills the shot pool: each army fires at the next until no slot is left.
uint32_t FillShots(WorldContext* world) {
    ShotDefinition* shot = nullptr;
    for (ShotDefinition* d : ShotDefinitionTable) shot = shot != nullptr ? shot : d;
    uint32_t made = 0;
    for (uint32_t i = 0; shot != nullptr; i = (i + 1) % kArmyPoolCount) {
        Army& from = ArmyPool[i];
        Army& to = ArmyPool[(i + 1) % kArmyPoolCount];
        if (from.node == 0 || to.node == 0) continue;
        const WorldObject* a = Ptr32_ToPointer<WorldObject>(from.node);
        const WorldObject* b = Ptr32_ToPointer<WorldObject>(to.node);
        if (Shot_Create(Ptr32_ToPointer<ModelRuntime>(to.runtime), &from, b->matrix.m[11], b->matrix.m[10],
                        b->matrix.m[9], a->matrix.m[11] + 500, a->matrix.m[10], a->matrix.m[9], shot, world) == nullptr) {
            break;
        }
        ++made;
    }
    return made;
}

void BM_SavegameLoadPhases(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BigSavedSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    // The package writer and reader stage through the file buffer.
    struct FileBuffer {
        FileBuffer() { ok = ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) == 0; }
        ~FileBuffer() {
            if (ok) ArenaHooks.Free(FileIoBuffer);
            FileIoBuffer = nullptr;
        }
        bool ok = false;
    } buffer;
    if (!buffer.ok) {
        run.Fail("no room for the file buffer");
        return;
    }
    WorldContext* world = Session_World();
    const uint32_t shots = FillShots(world);
    std::string path;
    for (const char16_t* c = DataRoot; *c != 0; ++c) path.push_back(*c == u'\\' ? '/' : static_cast<char>(*c));
    path += state.range(0) == 0 ? "/save/bench.sve" : "/save/stored.sve";
    std::u16string enginePath;
    for (char c : path) enginePath.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    // Arg 0: the game's writer (its packing); arg 1: the tests' writer, every entry stored.
    if (state.range(0) == 0) {
        if (Savegame_Save(enginePath.c_str(), 0) != 0) {
            run.Fail("the save could not be written");
            return;
        }
    } else {
        SavegameSpec spec;
        spec.entries = SavegameEntries_Capture(world);
        if (!Bytes_WriteFile(path, SavegameFile_Build(spec))) {
            run.Fail("the save could not be written");
            return;
        }
    }
    const Bytes file = Bytes_ReadFile(path);
    uint64_t handle = 0;
    if (!Package_MountFirstFree(enginePath.c_str(), &handle)) {
        run.Fail("the save could not be mounted (error " + std::to_string(handle) + ")");
        return;
    }
    std::vector<double> floor, read, check, restore;
    std::vector<uint8_t> bytes(file.size());
    bool ok = true;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        const int fd = open(path.c_str(), O_RDONLY);
        size_t got = 0;
        while (fd >= 0 && got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
        const auto t1 = Clock::now();
        uint32_t error = 0;
        ok = ok && got == bytes.size() && SavedObjects_Read(world, &error);
        const auto t2 = Clock::now();
        ok = ok && SavedObjects_Check(world, &error);
        const auto t3 = Clock::now();
        if (ok) SavedObjects_Restore(world);
        const auto t4 = Clock::now();
        auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        floor.push_back(ms(t0, t1));
        read.push_back(ms(t1, t2));
        check.push_back(ms(t2, t3));
        restore.push_back(ms(t3, t4));
    }
    Package_Unmount(handle);
    state.counters["floor_read_ms"] = BenchTimes_Percentiles(floor).median;
    state.counters["read_decode_ms"] = BenchTimes_Percentiles(read).median;
    state.counters["check_ms"] = BenchTimes_Percentiles(check).median;
    state.counters["restore_ms"] = BenchTimes_Percentiles(restore).median;
    state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
    state.counters["shots"] = shots;
    uint32_t armies = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) armies += ArmyPool[slot].node != 0 ? 1 : 0;
    state.counters["armies"] = armies;
    if (!ok || armies != 1024) run.Fail("a load phase failed or armies were lost");
}
BENCHMARK(BM_SavegameLoadPhases)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
