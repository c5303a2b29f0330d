// The campaign progress file at the reader's limit: a model of snapshots
// whose units pack poorly, as large as still fits 1 MiB, loaded and saved
// the way the progress rules do between frames (read, unpack, check and
// parse; build, pack and write atomically), beside plain reads and atomic
// writes of the same bytes through the same file services (the floor).
// Each argument is one part: 0 load and save, 1 load, 2 save. Every
// iteration is timed: median and p99 in milliseconds and as a share of a
// 60 Hz frame; the load is checked against the model each time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/files.h"
#include "session/campaign_progress.h"
#include "tests/fixtures/progress_model.h"
#include "tests/fixtures/temp_data_root.h"

namespace {

constexpr double kFrameMillis = 1000.0 / 60.0;

ProgressModel PoorlyPackingModel(uint32_t snapshots) {
    ProgressModel model = ProgressModel_PoorlyPacking("Bench_Campaign", snapshots, 11);
    ProgressSection& section = model.sections[0];
    section.fingerprintValid = true;
    section.fingerprintCrc = 0x5EED;
    section.fingerprintCount = 40;
    for (int32_t level = 1; level <= 40; ++level) ProgressSection_RecordWin(section, level, level % 8);
    return model;
}

size_t PackageSize(const ProgressModel& model) {
    std::optional<std::vector<uint8_t>> package = CampaignProgress_WritePackage(CampaignProgress_BuildProgressBin(model));
    return package ? package->size() : 0;
}

// The largest model of this kind whose package fits the reader's 1 MiB.
ProgressModel ModelAtTheLimit() {
    uint32_t fits = 1, tooMany = 256;
    while (tooMany - fits > 1) {
        uint32_t middle = (fits + tooMany) / 2;
        (PackageSize(PoorlyPackingModel(middle)) <= kProgressFileMaxBytes ? fits : tooMany) = middle;
    }
    return PoorlyPackingModel(fits);
}

void Report(benchmark::State& state, std::vector<double>& millis, size_t bytes) {
    if (millis.empty()) return;
    std::sort(millis.begin(), millis.end());
    double median = millis[millis.size() / 2];
    double p99 = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["median_of_60Hz"] = median / kFrameMillis;
    state.counters["p99_of_60Hz"] = p99 / kFrameMillis;
}

// One run's data folder holding the file at the limit.
struct ProgressBenchFolder {
    TempDataRoot root;
    ProgressModel model;
    std::u16string path;
    std::vector<uint8_t> bytes;

    bool Enter() {
        FileSystem_InstallSlots();
        if (!root.Enter("progress-bench")) return false;
        std::filesystem::create_directories(root.path() + "/save");
        model = ModelAtTheLimit();
        CampaignProgress_Save(model);
        char16_t file[kFilePathUnits];
        CampaignProgress_FilePath(file, kFilePathUnits);
        path = file;
        std::optional<std::vector<uint8_t>> read = FileSystem_ReadWholeFile(path.c_str());
        if (!read) return false;
        bytes = std::move(*read);
        return true;
    }
};

// Times `step` once per iteration on the file at the limit; `step` gets the
// folder and which parts to run (load or read, save or write).
template <typename Step>
void RunTimed(benchmark::State& state, Step step) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    ProgressBenchFolder folder;
    if (!folder.Enter()) {
        run.Fail("the progress file could not be made");
        return;
    }
    const bool first = state.range(0) != 2, second = state.range(0) != 1;
    std::vector<double> millis;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (const char* fault = step(folder, first, second)) run.Fail(fault);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (CampaignProgress_Load() != folder.model) run.Fail("the file does not hold the model");
    Report(state, millis, folder.bytes.size());
}

void BM_CampaignProgressLoadSave(benchmark::State& state) {
    RunTimed(state, [](ProgressBenchFolder& folder, bool load, bool save) -> const char* {
        if (load) {
            ProgressModel loaded = CampaignProgress_Load();
            if (loaded.sections.size() != 1 ||
                loaded.sections[0].snapshots.size() != folder.model.sections[0].snapshots.size()) {
                return "the load did not give the saved model back";
            }
        }
        if (save) CampaignProgress_Save(folder.model);
        return nullptr;
    });
}

// The floor: the same bytes read whole and written atomically, nothing else.
void BM_CampaignProgressPlainReadWrite(benchmark::State& state) {
    RunTimed(state, [](ProgressBenchFolder& folder, bool read, bool write) -> const char* {
        if (read) {
            std::optional<std::vector<uint8_t>> bytes = FileSystem_ReadWholeFile(folder.path.c_str());
            if (!bytes || bytes->size() != folder.bytes.size()) return "the read did not give the file";
        }
        if (write && FileSystem_WriteBufferAtomic(folder.path.c_str(), folder.bytes) != 0) return "write failed";
        return nullptr;
    });
}

BENCHMARK(BM_CampaignProgressLoadSave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CampaignProgressPlainReadWrite)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
