// The recorder's hot paths: the state hash of a full world (1,024 armies in
// use, 16,384 world objects in the list) in both pathing modes beside the
// ceiling of FNV-1a over a contiguous copy of the same values and as a share
// of the 50 ms step; events encoded and decoded beside a memcpy of their
// payloads; and the recorder's own time per step (the closing line's
// figure) beside the step it wraps, in a session of 1,024 armies.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/diagnostics.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "recorder/recorder.h"
#include "recorder/recording_file.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"
#include "tests/recorder/recorder_support.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// The calling thread's CPU time in microseconds: the machine the figures
// come from may be shared, and wall time would count the others' work.
double ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// A full world built by hand: every object of the pool in the list, every
// army slot in use with a runtime and targets, a reservation table of
// changing words. Everything is taken back when it goes.
struct FullWorld {
    BenchBlocks blocks;
    uint8_t* savedRoot = InGamePageRoot;
    Army* savedArmies = ArmyPool;
    ModelRuntime* savedRuntimes = ModelRuntimePoolBase;
    PathingModeState savedPathing = PathingMode;

    FullWorld() {
        uint8_t* root = static_cast<uint8_t*>(blocks.TakeCleared(kInGameGameView + sizeof(WorldContext)));
        auto* world = reinterpret_cast<WorldContext*>(root + kInGameGameView);
        auto* objects = blocks.Cleared<WorldObject>(kWorldObjectPoolCount);
        world->objectPool = Ptr32_FromPointer(objects);
        world->objectCount = kWorldObjectPoolCount;
        world->objects = Ptr32_FromPointer(&objects[0]);
        for (uint32_t i = 0; i < kWorldObjectPoolCount; ++i) {
            objects[i].next = i + 1 < kWorldObjectPoolCount ? Ptr32_FromPointer(&objects[i + 1]) : 0;
            objects[i].kind = i % 3;
            objects[i].matrix.m[9] = static_cast<int32_t>(i * 97);
            objects[i].matrix.m[10] = -static_cast<int32_t>(i * 13);
            objects[i].matrix.m[11] = static_cast<int32_t>(i);
        }
        ArmyPool = blocks.Cleared<Army>(kArmyPoolCount);
        ModelRuntimePoolBase = blocks.Cleared<ModelRuntime>(kModelRuntimePoolCount);
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& a = ArmyPool[slot];
            a.node = Ptr32_FromPointer(&objects[slot]);
            a.runtime = Ptr32_FromPointer(&ModelRuntimePoolBase[slot]);
            ModelRuntimePoolBase[slot].health = static_cast<int32_t>(slot);
            a.target = Ptr32_FromPointer(&ArmyPool[(slot * 7) % kArmyPoolCount]);
            a.assigned = slot % 2 == 0 ? 0 : Ptr32_FromPointer(&ArmyPool[slot - 1]);
            a.asset = slot;
            a.faction = slot % 8;
        }
        auto* words = reinterpret_cast<uint32_t*>(PathReservationTable);
        // Small changing words (values that could be arena addresses would
        // stay behind in the hash's scratch copy after the run).
        for (uint32_t i = 0; i < sizeof PathReservationTable / 4; ++i) words[i] = i % 977;
        InGamePageRoot = root;
    }
    ~FullWorld() {
        InGamePageRoot = savedRoot;
        ArmyPool = savedArmies;
        ModelRuntimePoolBase = savedRuntimes;
        PathingMode = savedPathing;
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
    }
};

// The values the hash folds, laid out contiguously as it reads them.
std::vector<uint32_t> HashedValues(bool improved) {
    std::vector<uint32_t> values{Tick_Number(), RandomSecondaryState};
    const WorldContext* world = Session_World();
    for (const WorldObject* o = Ptr32_ToPointer<WorldObject>(world->objects); o != nullptr;
         o = Ptr32_ToPointer<WorldObject>(o->next)) {
        values.insert(values.end(), {o->kind, static_cast<uint32_t>(o->matrix.m[9]),
                                     static_cast<uint32_t>(o->matrix.m[10]), static_cast<uint32_t>(o->matrix.m[11])});
    }
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& a = ArmyPool[slot];
        values.insert(values.end(), {slot, a.asset, a.faction, a.flags, a.mode, static_cast<uint32_t>(a.gen), a.ai,
                                     a.target, a.assigned, a.runtime});
    }
    for (const FactionRecord& f : Factions.records) {
        values.insert(values.end(), {static_cast<uint32_t>(f.stockA), static_cast<uint32_t>(f.stockB), f.energyUsed});
    }
    if (improved) {
        values.push_back(1);
        const auto* words = reinterpret_cast<const uint32_t*>(PathReservationTable);
        values.insert(values.end(), words, words + sizeof PathReservationTable / 4);
    }
    values.push_back(SessionStepCounter);
    values.push_back(static_cast<uint32_t>(TickStep));
    return values;
}

// Arg 0: original pathing, 1: improved (the reservation table folded in).
void BM_StateHash(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FullWorld world;
    const bool improved = state.range(0) != 0;
    PathingMode.mode = improved ? kPathingImproved : kPathingOriginal;
    uint64_t h = 0;
    const double begin = ThreadCpuUs();
    for (auto _ : state) {
        h ^= StateHash_Compute();
        benchmark::DoNotOptimize(h);
    }
    const double hashUs =
        (ThreadCpuUs() - begin) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // The ceiling: the same number of values folded from one array.
    const std::vector<uint32_t> values = HashedValues(improved);
    const int rounds = 200;
    const double start = ThreadCpuUs();
    uint64_t c = 0;
    for (int r = 0; r < rounds; ++r) {
        uint64_t x = kStateHashBasis;
        for (uint32_t v : values) x = StateHash_Fold(x, v);
        c ^= x;
        benchmark::DoNotOptimize(c);
    }
    const double ceilingUs = (ThreadCpuUs() - start) / rounds;
    state.counters["values"] = static_cast<double>(values.size());
    state.counters["ceiling_us"] = ceilingUs;
    state.counters["hash_us"] = hashUs;
    state.counters["ceiling_ratio"] = hashUs / ceilingUs;
    // Two hashes per event; the share of the 50 ms step one hash takes.
    state.counters["share_of_step"] = hashUs / 50000.0;
}
BENCHMARK(BM_StateHash)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

std::vector<RecordingEvent> MixedEvents(size_t count) {
    std::mt19937_64 random(67);
    std::vector<RecordingEvent> events(count);
    RecordingEvent e;
    for (RecordingEvent& out : events) {
        e.kind = static_cast<uint8_t>(1 + random() % 3);
        e.words[0] += 1;
        e.words[1] += 1;
        if (random() % 4 == 0) e.words[6 + random() % 2] = static_cast<uint32_t>(random());
        if (random() % 16 == 0) e.words[11 + random() % 14] += static_cast<uint32_t>(random() % 64);
        e.hashBefore = random() % 2 == 0 ? e.hashAfter : random();
        e.hashAfter = random();
        for (uint32_t& w : e.command) w = static_cast<uint32_t>(random());
        out = e;
    }
    return events;
}

// Arg 0: encode, 1: decode, 2: memcpy of the same payloads (the floor).
void BM_EventCoding(benchmark::State& state) {
    const std::vector<RecordingEvent> events = MixedEvents(4096);
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<size_t> sizes;
    uint32_t previous[kRecorderStateWordCount] = {};
    uint64_t previousHash = 0;
    for (const RecordingEvent& e : events) {
        std::vector<uint8_t> p(kRecordingEventLimit);
        p.resize(RecordingEvent_Encode(e, previous, previousHash, p.data()));
        std::memcpy(previous, e.words, sizeof previous);
        previousHash = e.hashAfter;
        payloads.push_back(p);
    }
    uint8_t out[kRecordingEventLimit];
    size_t bytes = 0;
    for (auto _ : state) {
        std::memset(previous, 0, sizeof previous);
        previousHash = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (state.range(0) == 0) {
                bytes += RecordingEvent_Encode(events[i], previous, previousHash, out);
                benchmark::DoNotOptimize(out);
            } else if (state.range(0) == 1) {
                RecordingEvent back;
                if (!RecordingEvent_Decode(payloads[i].data(), payloads[i].size(), previous, previousHash, &back)) {
                    state.SkipWithError("a payload did not decode");
                    return;
                }
                benchmark::DoNotOptimize(back);
                bytes += payloads[i].size();
            } else {
                std::memcpy(out, payloads[i].data(), payloads[i].size());
                benchmark::DoNotOptimize(out);
                bytes += payloads[i].size();
            }
            std::memcpy(previous, events[i].words, sizeof previous);
            previousHash = events[i].hashAfter;
        }
    }
    state.counters["events_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * events.size()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EventCoding)->Arg(0)->Arg(1)->Arg(2);

// A recorded session of 1,024 armies: each step timed with the recorder's
// hooks around it; the recorder's own time per step (what the closing line
// reports) beside the step's time without it.
void BM_RecordedStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchSession session("bench-recorder",
                         [](const std::string& dir) { return SimDirectory_Write(dir, 512, 139); });
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    char folder[] = "/tmp/qorvane-bench-recording-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        run.Fail("no folder for the recording");
        return;
    }
    const std::string path = std::string(folder) + "/bench.oqr";
    std::string error;
    if (!Recorder_ArmForTest(path, &error)) {
        run.Fail(error.c_str());
        return;
    }
    double stepUs = 0;
    double hooksUs = 0;  // CPU time of the hooks, beside the recorder's own monotonic figure
    for (auto _ : state) {
        const double hooksBefore = ThreadCpuUs();
        Replay_Step();
        const double body = ThreadCpuUs();
        SessionStepCounter += 1;
        GameSession_RunStep();
        const double after = ThreadCpuUs();
        Recorder_AfterStep();
        stepUs += after - body;
        hooksUs += body - hooksBefore + (ThreadCpuUs() - after);
    }
    const double recorderUs = static_cast<double>(Recorder.elapsedNs) / 1e3 / static_cast<double>(state.iterations());
    state.counters["recorder_us_per_step"] = recorderUs;
    state.counters["step_us"] = stepUs / static_cast<double>(state.iterations());
    state.counters["hooks_cpu_us"] = hooksUs / static_cast<double>(state.iterations());
    state.counters["recorder_share"] = recorderUs / (stepUs / static_cast<double>(state.iterations()));
    if (Recorder.steps != static_cast<uint64_t>(state.iterations())) run.Fail("not every step was recorded");
    Recorder_Close(0, "recording finished");
    Recorder_Reset();
    // The status text's bytes stay after it is cleared: overwrite them, so
    // that no word of the path is taken for a link into the arena.
    Diagnostics_SetStatusText(std::string(1023, 'z').c_str());
    Diagnostics_SetStatusText(nullptr);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordedStep)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
