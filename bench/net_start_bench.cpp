// From the clients' joins in the host's lobby to the first simulation step,
// with 1, 3 and 7 clients, beside the same level started in a local game in
// the same iteration. Peers are in-process (one set of engine globals): the host is
// run for real over an in-memory transport, its clients answer every packet
// on the host's next step (bench/net_peers.h). The level is the simulation
// harness's (100 armies a faction, level\sim.lev on level\sim.fld); half the
// clients (rounded down) have it on disk, the rest receive it.
//
// Phases, each as wall time and, where the network paces it, as game time:
//   join:     the host's new session id, then every client's join request
//             and status packet through the mailbox into the host lobby
//             until all are in (wall; the host's lobby steps are counted).
//   lockstep: Lobby_HostStartGame and the frontend lockstep up to the
//             offered player table (records, emblems); host steps x 50 ms.
//   scenario: the host loads level and grid and encodes both; a client
//             with the files loads them (wall), a client without them pulls
//             both streams chunk by chunk, one 232-byte chunk per 8 ms
//             mailbox period (the stop-and-wait ceiling, no loss), after
//             the host's encoding, and decodes and checks them (wall).
//             The slowest peer counts.
//   factions: Lobby_AssignFactions over every player.
//   first step: GameSession_Play from its call to the end of the first
//             simulation step (the world built, the first step run).
// The local start is load, factions and first step. Figures per iteration:
// the phases in ms, the network total, the local total and their ratio, and
// the network start's own work without the pacing (lockstep wall time, the
// host's load and encoding, a client's decoding, factions, first step)
// beside the local start; the two starts take turns in going first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_run.h"
#include "bench/net_peers.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "frontend/lobby_controls.h"
#include "frontend/scenario_session.h"
#include "recorder/recorder.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/recorder/recorder_support.h"
#include "tests/sim/sim_harness.h"
#include "world/faction.h"

namespace {

using namespace bench_peers;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Clock::time_point firstStepEnd;

// The game's UI frame: one simulation step, its end noted, then the game left.
void FirstStepFrame() {
    Sim_Step();
    if (firstStepEnd == Clock::time_point{}) firstStepEnd = Clock::now();
    GameFlagWord |= kGameFlagLeft;
}

// Level and grid as a peer with the files loads them; false when either failed.
struct HeldScenario {
    void* level = nullptr;
    uint32_t levelBytes = 0;
    FieldGridHeader* grid = nullptr;
    bool Load() {
        std::memcpy(FrontendScenarioPath, u"level\\sim.lev", sizeof u"level\\sim.lev");
        uint32_t error = 0;
        level = FrontendScenarioSession_LoadLevelFile("net start bench", &error);
        levelBytes = FrontendLevelImageSize;
        grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
        return level != nullptr && grid != nullptr;
    }
    uint32_t GridBytes() const { return kFieldGridHeaderBytes + kFieldCellBytes * grid->width * grid->height; }
    ~HeldScenario() {
        if (level != nullptr) Package_FreeEntry(level);
        // The level start's grid link goes with the grid.
        if (LevelStartGrid == grid) LevelStartGrid = nullptr;
        if (grid != nullptr) Package_FreeEntry(grid);
    }
};

// The host's encoding of one image, as it offers it: its size, then the
// stream (through one scratch buffer for the run, as the host has).
std::vector<uint8_t> Encoded(const void* image, uint32_t size, bool grid) {
    static std::vector<uint8_t> scratch(kTransferMaxBytes);
    std::vector<uint8_t>& out = scratch;
    std::memcpy(out.data(), &size, 4);
    uint32_t packed = 0, error = 0;
    const uint32_t capacity = kTransferMaxBytes - 4;
    const bool ok = grid ? PckCodec_EncodeFieldGrid(capacity, out.data() + 4, size, image, &packed, &error)
                         : PckCodec_EncodeHuffmanRle(capacity, out.data() + 4, size, image, &packed, &error);
    return ok ? std::vector<uint8_t>(out.begin(), out.begin() + packed + 4) : std::vector<uint8_t>();
}

// A receiving client's decode and check of both streams; false when one failed.
bool DecodeReceived(const std::vector<uint8_t>& level, const std::vector<uint8_t>& grid) {
    bool ok = true;
    for (const std::vector<uint8_t>* stream : {&level, &grid}) {
        uint32_t size = 0, decoded = 0, error = 0;
        std::memcpy(&size, stream->data(), 4);
        std::vector<uint8_t> image(size);
        const uint32_t packed = static_cast<uint32_t>(stream->size() - 4);
        if (stream == &level) {
            ok = ok && PckCodec_DecodeHuffmanRle(size, image.data(), packed, stream->data() + 4, &decoded, &error) &&
                 decoded == size && Level_CheckDecodedImage(image.data(), size, "net start bench");
        } else {
            ok = ok && PckCodec_DecodeFieldGrid(size, image.data(), packed, stream->data() + 4, &decoded, &error) &&
                 FieldGrid_ValidateLoadedImage(reinterpret_cast<const FieldGridHeader*>(image.data()), decoded);
        }
    }
    return ok;
}

// The game from GameSession_Play's call to its first step's end, in ms; <0: failed.
double FirstStep(HeldScenario& held) {
    LevelStartGrid = held.grid;
    const uint32_t players = NetSessionPlayerCount.load();
    const uint32_t mode = NetModeFlags, lobby = LobbyState;
    // Every peer starts its own copy; the benchmark's copy plays as a local game.
    NetModeFlags = 0;
    LobbyState = 0;
    NetSessionPlayerCount = 1;
    LobbyPlayers[0].faction = 1;
    LocalPlayerNumber = 0;
    for (uint32_t f = 0; f < 8; ++f) Factions.playState[f] = (0b110u >> f) & 1;
    Recorder_ResetRunForTest();
    Sim_InstallHooks();
    Recorder_InstallSessionHooks();
    SessionHooks.UiFrame_Run = FirstStepFrame;
    Random_Seed(1);
    Random_UsePrimary();
    GameFlagWord = 0;
    firstStepEnd = Clock::time_point{};
    uint32_t error = 0;
    const Clock::time_point start = Clock::now();
    const bool played = GameSession_Play(static_cast<LevelImage*>(held.level), held.levelBytes, 0, u"level\\sim.lev", &error);
    const double ms = played && firstStepEnd != Clock::time_point{}
                          ? std::chrono::duration<double, std::milli>(firstStepEnd - start).count()
                          : -1;
    if (FactionStatisticsHistory != nullptr) {
        ArenaHooks.Free(FactionStatisticsHistory);
        FactionStatisticsHistory = nullptr;
    }
    NetModeFlags = mode;
    LobbyState = lobby;
    NetSessionPlayerCount = players;
    return ms;
}

struct Phases {
    double join = 0, joinSteps = 0;
    double lockstep = 0, lockstepGame = 0, scenario = 0, factions = 0, firstStep = 0, transferBytes = 0;
    double hostScenario = 0, pullGame = 0, decode = 0;
    double Total() const { return join + lockstepGame + scenario + factions + firstStep; }
    // The host's and a receiving client's own work, without the pacing.
    double Work() const { return lockstep + hostScenario + decode + factions + firstStep; }
};

// The factions over the held level, then its game to the first step.
bool FactionsAndFirstStep(HeldScenario& held, Phases* out) {
    FrontendLevelImage = held.level;
    const Clock::time_point t = Clock::now();
    Lobby_AssignFactions();
    out->factions = MsSince(t);
    FrontendLevelImage = nullptr;
    out->firstStep = FirstStep(held);
    return out->firstStep >= 0;
}

// The local game: load, factions, first step.
bool LocalStart(Phases* out) {
    NetModeFlags = 0;
    NetSessionPlayerCount = 1;
    LobbyState = 0;
    HeldScenario held;
    const Clock::time_point t = Clock::now();
    if (!held.Load()) return false;
    out->scenario = MsSince(t);
    return FactionsAndFirstStep(held, out);
}

// The network game with `clients` clients, the first `local` of them with the files.
bool NetworkStart(uint32_t clients, uint32_t local, Phases* out) {
    HostLobby();
    Clock::time_point t = Clock::now();
    const uint64_t joinSteps = JoinClients(clients);
    out->join = MsSince(t);
    out->joinSteps = static_cast<double>(joinSteps);
    if (joinSteps == 0) return false;
    FillClients(clients);
    t = Clock::now();
    Lobby_HostStartGame(nullptr);
    const uint64_t steps = ExchangeEmblems(clients);
    out->lockstep = MsSince(t);
    out->lockstepGame = static_cast<double>(steps) * 50.0;
    ReleaseExchange();
    Random_UsePrimary();
    if (steps == 0) return false;

    HeldScenario held;
    t = Clock::now();
    if (!held.Load()) return false;
    const std::vector<uint8_t> level = Encoded(held.level, held.levelBytes, false);
    const std::vector<uint8_t> grid = Encoded(held.grid, held.GridBytes(), true);
    const double host = MsSince(t);
    if (level.empty() || grid.empty()) return false;
    // Clients with the files load them while the host loads and encodes;
    // the others pull and decode the host's offer after it.
    double ownLoad = 0, pulled = 0;
    if (local > 0) {
        t = Clock::now();
        HeldScenario own;
        if (!own.Load()) return false;
        ownLoad = MsSince(t);
    }
    if (local < clients) {
        t = Clock::now();
        if (!DecodeReceived(level, grid)) return false;
        const double chunks = static_cast<double>((level.size() + kTransferChunkBytes - 1) / kTransferChunkBytes +
                                                  (grid.size() + kTransferChunkBytes - 1) / kTransferChunkBytes);
        out->decode = MsSince(t);
        out->pullGame = chunks * 8.0;
        pulled = host + out->pullGame + out->decode;
        out->transferBytes = static_cast<double>(level.size() + grid.size());
    }
    out->hostScenario = host;
    out->scenario = std::max({host, ownLoad, pulled});

    return FactionsAndFirstStep(held, out);
}

// Argument: the clients (1, 3, 7).
void BM_LobbyJoinToFirstStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FileSystem_InstallSlots();
    TempDataRoot root;
    if (!root.Enter("bench-net-start") || !SimDirectory_Write(root.path(), 100)) {
        run.Fail("no game folder");
        return;
    }
    void* const previousIoBuffer = FileIoBuffer;
    if (FileIoBuffer == nullptr && ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no file buffer");
        return;
    }
    for (const char* name : {"OPEN_QORVANE_RECORD", "OPEN_QORVANE_REPLAY"}) unsetenv(name);
    const uint32_t clients = static_cast<uint32_t>(state.range(0));
    Phases net, local, netSum, localSum;
    std::vector<double> totals, joins;
    {
        SavedLobby saved;
        UseStaticMailboxBuffers();
        NetTransportSlots = NetTransportStubs;
        NetTransportSlots.Send = KeepSend;
        NetTransportSlots.Receive = Receive;
        // The run's first game pays for its first use of the game's code and
        // data (some 60 ms more): both starts once untimed first.
        Phases warm;
        if (!LocalStart(&warm) || !NetworkStart(clients, clients / 2, &warm)) run.Fail("the warm-up start failed");
        uint32_t turn = 0;
        for (auto _ : state) {
            // A game started right after another starts faster: the two
            // starts take turns in going first.
            const bool localFirst = turn++ % 2 == 0;
            if ((localFirst && !LocalStart(&local)) || !NetworkStart(clients, clients / 2, &net) ||
                (!localFirst && !LocalStart(&local))) {
                run.Fail("a start failed");
                break;
            }
            state.SetIterationTime(net.Total() / 1000.0);
            totals.push_back(net.Total());
            joins.push_back(net.join);
            netSum.join += net.join;
            netSum.joinSteps += net.joinSteps;
            for (auto [sum, one] : {std::pair{&netSum, &net}, std::pair{&localSum, &local}}) {
                sum->lockstep += one->lockstep;
                sum->lockstepGame += one->lockstepGame;
                sum->scenario += one->scenario;
                sum->factions += one->factions;
                sum->firstStep += one->firstStep;
                sum->transferBytes += one->transferBytes;
                sum->hostScenario += one->hostScenario;
                sum->pullGame += one->pullGame;
                sum->decode += one->decode;
            }
        }
    }
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    // The median and the 99th percentile (nearest rank) of the iterations.
    auto rank = [](std::vector<double> v, double q) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        const size_t at = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
        return v[std::min(at, v.size() - 1)];
    };
    state.counters["total_median_ms"] = rank(totals, 0.5);
    state.counters["total_p99_ms"] = rank(totals, 0.99);
    state.counters["join_median_ms"] = rank(joins, 0.5);
    state.counters["join_p99_ms"] = rank(joins, 0.99);
    state.counters["join_steps"] = netSum.joinSteps / n;
    state.counters["lockstep_wall_ms"] = netSum.lockstep / n;
    state.counters["lockstep_ms"] = netSum.lockstepGame / n;
    state.counters["scenario_ms"] = netSum.scenario / n;
    state.counters["host_load_encode_ms"] = netSum.hostScenario / n;
    state.counters["pull_ms"] = netSum.pullGame / n;
    state.counters["decode_ms"] = netSum.decode / n;
    state.counters["transfer_bytes"] = netSum.transferBytes / n;
    state.counters["factions_ms"] = netSum.factions / n;
    state.counters["first_step_ms"] = netSum.firstStep / n;
    state.counters["total_ms"] = netSum.Total() / n;
    state.counters["local_load_ms"] = localSum.scenario / n;
    state.counters["local_factions_ms"] = localSum.factions / n;
    state.counters["local_first_step_ms"] = localSum.firstStep / n;
    state.counters["local_total_ms"] = localSum.Total() / n;
    state.counters["x_local"] = localSum.Total() > 0 ? netSum.Total() / localSum.Total() : 0;
    state.counters["work_ms"] = netSum.Work() / n;
    state.counters["work_x_local"] = localSum.Total() > 0 ? netSum.Work() / localSum.Total() : 0;
    // The wave table the level start drew and the last step's time stay
    // behind the games: neither may read as a link into the arena that goes.
    std::memset(FieldWaves, 0, sizeof FieldWaves);
    firstStepEnd = Clock::time_point{};
    Recorder.header = RecordingHeader{};
    Recorder.lastHash = 0;
    Recorder.elapsedNs = 0;
    if (FileIoBuffer != previousIoBuffer) {
        ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = previousIoBuffer;
    }
}
BENCHMARK(BM_LobbyJoinToFirstStep)->ArgName("clients")->Arg(1)->Arg(3)->Arg(7)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
