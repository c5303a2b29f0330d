// Saving the largest game: 1,024 armies on a 139 x 139 field with the shot
// pool filled, written whole by Savegame_Save, and the phases of that write
// measured one by one on the same state: copying the converted blocks (there
// and back), converting their links, packing every entry (method 0), and the
// rest of the save (writing the temporary package, syncing it and moving it
// into place). Beside it the floor: the finished file's bytes written to a
// new file with plain write and fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "data/shot_asset.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/savegame_links.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "tests/fixtures/data_file.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/dynamic_light_table.h"
#include "world/effects.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/runtime_save.h"
#include "world/shots.h"
#include "world/world_object.h"

namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One block a save converts: where it is, its size and its converter.
struct ConvertedBlock {
    // Points at the live game data, not a copy. The converter works on it in place, so whoever
    // runs it must save the bytes first and put them back after.
    void* data;
    uint32_t size;
    // A plain function pointer without arguments takes only lambdas that capture nothing, which is
    // why the world objects' converter gets its world through benchWorld.
    void (*convert)();
};

WorldContext* benchWorld = nullptr;
// Needs a started session: the world objects' size comes from the world's object count at the time
// of the call. The light table's entry has a stand-alone lambda that flips the bits of one field,
// a change the caller's copy back undoes like the others.
std::vector<ConvertedBlock> ConvertedBlocks() {
    WorldContext* world = Session_World();
    benchWorld = world;
    return {
        {ArmyPool, kArmyPoolBytes, Savegame_PrepareArmies},
        {ModelRuntimePoolBase, kModelRuntimePoolCount * sizeof(ModelRuntime), ModelRuntimePool_PrepareSave},
        {ShotPool, kShotPoolBytes, Savegame_PrepareShots},
        {EffectPool, kEffectPoolBytes, Savegame_PrepareEffects},
        {WorldObjectPoolBase, world->objectCount * static_cast<uint32_t>(sizeof(WorldObject)),
         [] { Savegame_PrepareWorldObjects(benchWorld); }},
        {DynamicLightTable, sizeof DynamicLightTable, [] { DynamicLightTable[0].unused[6] = ~DynamicLightTable[0].unused[6]; }},
        {&Factions, sizeof Factions, Savegame_PrepareFactions},
    };
}

// Fills the shot pool with shots between the armies.
uint32_t FillShotPool() {
    ShotDefinition* definition = nullptr;
    // Keeps the first definition that is not null; later ones leave it as it is.
    for (ShotDefinition* d : ShotDefinitionTable) definition = definition != nullptr ? definition : d;
    if (definition == nullptr) return 0;
    uint32_t made = 0;
    for (uint32_t i = 0; i < kShotPoolCount; ++i) {
        // Pairs shooter and target by slot: i = 0 gives armies 0 and 1, i = 1 gives 1 and 8, i = 2
        // gives 2 and 15, both wrapping at the pool's size.
        Army& from = ArmyPool[i % kArmyPoolCount];
        Army& to = ArmyPool[(i * 7 + 1) % kArmyPoolCount];
        // An empty slot on either side gives no shot, so the count returned can be lower than the
        // pool's size.
        if (from.node == 0 || to.node == 0) continue;
        const WorldObject* a = Ptr32_ToPointer<WorldObject>(from.node);
        const WorldObject* b = Ptr32_ToPointer<WorldObject>(to.node);
        if (Shot_Create(Ptr32_ToPointer<ModelRuntime>(to.runtime), &from, b->matrix.m[11], b->matrix.m[10],
                        b->matrix.m[9], a->matrix.m[11] + 300, a->matrix.m[10], a->matrix.m[9], definition,
                        Session_World()) == nullptr) {
            break;
        }
        ++made;
    }
    return made;
}

struct BigSaveSession : BenchSession {
    BigSaveSession()
        : BenchSession("bench-save", [](const std::string& dir) { return SimDirectory_Write(dir, 512, 139); }, true) {}
};

// Each iteration times one whole save, then runs the phases again by hand on the same live blocks,
// and last writes the finished file's bytes as the floor. The blocks must be back in their first
// state at the end of each iteration, since the next save reads them.
void BM_SavegameSaveByPhase(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BigSaveSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    const uint32_t shots = FillShotPool();
    // The package writer stages through the shared I/O buffer.
    BenchBlocks ioBuffer;
    void* const previousIoBuffer = FileIoBuffer;
    if (FileIoBuffer == nullptr) FileIoBuffer = ioBuffer.Take(kFileIoBufferBytes);
    // Puts the old buffer pointer back on every way out, early returns included. Declared after
    // ioBuffer, it is destroyed first, so FileIoBuffer stops pointing at that block before its
    // owner goes.
    struct IoBufferBack {
        void* previous;
        ~IoBufferBack() { FileIoBuffer = previous; }
    } ioBufferBack{previousIoBuffer};
    const std::u16string path = std::u16string(DataRoot) + u"\\save\\bench.sve";
    // The save takes the game's backslash path, while open needs slashes: \save\floor.bin becomes
    // /save/floor.bin. Each character is cut to one byte, which holds for ASCII paths only.
    const std::string floorPath = [&] {
        std::string out;
        for (char16_t c : std::u16string(DataRoot) + u"\\save\\floor.bin") out.push_back(c == u'\\' ? '/' : static_cast<char>(c));
        return out;
    }();
    std::string nativePath;
    for (char16_t c : path) nativePath.push_back(c == u'\\' ? '/' : static_cast<char>(c));

    std::vector<ConvertedBlock> blocks = ConvertedBlocks();
    uint32_t largest = 0;
    for (const ConvertedBlock& b : blocks) largest = std::max(largest, b.size);
    // One buffer of the largest block's size serves all blocks, so no allocation falls inside the
    // timed phases.
    std::vector<uint8_t> copy(largest), packed(kPackageMaxPackedBytes);
    std::vector<double> total, copying, converting, packing, rest, floor;
    uint64_t fileBytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (Savegame_Save(path.c_str(), 0) != 0) {
            benchWorld = nullptr;
            run.Fail("the save failed");
            return;
        }
        total.push_back(MillisecondsSince(start));

        // The phases on the same blocks.
        double copyMs = 0, convertMs = 0, packMs = 0;
        for (const ConvertedBlock& b : blocks) {
            start = std::chrono::steady_clock::now();
            std::memcpy(copy.data(), b.data, b.size);
            copyMs += MillisecondsSince(start);
            start = std::chrono::steady_clock::now();
            // Runs after the copy and before the packing, so the packer sees the converted bytes,
            // as the phase order of a save requires.
            b.convert();
            convertMs += MillisecondsSince(start);
            start = std::chrono::steady_clock::now();
            uint32_t packedSize = 0, error = 0;
            PckCodec_EncodeHuffmanRle(static_cast<uint32_t>(packed.size()), packed.data(), b.size, b.data, &packedSize,
                                      &error);
            packMs += MillisecondsSince(start);
            start = std::chrono::steady_clock::now();
            // Restores the live block. Without this the next block's work and the next save would
            // start from links already converted. Its time counts as copying, which therefore
            // covers both directions.
            std::memcpy(b.data, copy.data(), b.size);
            copyMs += MillisecondsSince(start);
        }
        // The entries stored as they are.
        const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(Session_World()->fieldGrid);
        // The grid and the level record carry their own sizes. These four are packed straight from
        // live memory and need no copy, as nothing converts them.
        const std::pair<const void*, uint32_t> plain[] = {{grid, grid->assetSize},
                                                          {LevelRecord, LevelRecord->prefixSize},
                                                          {FactionStatisticsHistory, kFactionStatisticsBytes},
                                                          {PathReservationTable, sizeof PathReservationTable}};
        start = std::chrono::steady_clock::now();
        for (const auto& [data, size] : plain) {
            uint32_t packedSize = 0, error = 0;
            PckCodec_EncodeHuffmanRle(static_cast<uint32_t>(packed.size()), packed.data(), size, data, &packedSize,
                                      &error);
        }
        packMs += MillisecondsSince(start);
        copying.push_back(copyMs);
        converting.push_back(convertMs);
        packing.push_back(packMs);
        // Worked out, not timed: a save of 50 ms with 2 of copying, 3 of converting and 30 of
        // packing leaves 15. As the phases are timed in a separate run, noise can shift this
        // figure, even below zero.
        rest.push_back(total.back() - copyMs - convertMs - packMs);

        // The floor: the file's bytes, written and synced.
        const Bytes bytes = Bytes_ReadFile(nativePath);
        fileBytes = bytes.size();
        start = std::chrono::steady_clock::now();
        const int fd = open(floorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The chain stops at the first failure, so a bad descriptor is never written to, and a
        // short write counts as failed.
        bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       fsync(fd) == 0;
        if (fd >= 0) close(fd);
        floor.push_back(MillisecondsSince(start));
        if (!written) {
            benchWorld = nullptr;
            run.Fail("the floor's write failed");
            return;
        }
    }
    // Each series gets its own median, so the phases' medians need not add up to the total's.
    const auto report = [&](const char* name, std::vector<double>& ms) {
        const BenchPercentiles p = BenchTimes_Percentiles(ms);
        state.counters[std::string(name) + "_median_ms"] = p.median;
    };
    report("total", total);
    report("copy", copying);
    report("convert", converting);
    report("pack", packing);
    report("write_sync", rest);
    report("floor_write_fsync", floor);
    state.counters["file_bytes"] = static_cast<double>(fileBytes);
    state.counters["shots"] = shots;
    benchWorld = nullptr;
}
// The library's own time per iteration spans the save, the repeated phases and the floor together;
// the counters hold the separate figures, each from 20 samples.
BENCHMARK(BM_SavegameSaveByPhase)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
