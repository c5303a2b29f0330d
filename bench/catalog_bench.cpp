// The scenario catalog's rebuild over a full catalog, beside plain reads of
// the same bytes in the same run (the floor). The game folder holds loose
// files: level\level.dat (450 records) with add-ons 00 and 05 (50 records
// that replace rows by name, 50 new ones), level\campagne.dat (50 records)
// with add-on 00 (6 new), and 200 savegames in save\ (heads of 512 bytes
// and 64 KiB of body each), which fill the catalog to its last row (756
// rows). Each iteration times one floor pass (open, read, close of the
// catalogs whole and of each save's 256 row bytes) and one rebuild; the
// counters give median and 99th percentile of both in ms, the rebuild's as a
// share of a 60 Hz frame (16.7 ms), and the rebuild over the floor. The run
// checks the counts, the bytes used and that every save row holds the
// bytes the floor read of one save.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "data/scenario_catalog.h"
#include "tests/fixtures/catalog_files.h"

namespace {

constexpr uint32_t kSaves = 200;

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ScenarioCatalogRebuild(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FileSystem_InstallSlots();
    TempDataRoot root;
    if (!root.Enter("catalog-bench")) {
        run.Fail("no data folder");
        return;
    }
    const std::string dir = root.path();
    std::vector<std::string> catalogs;
    auto write = [&](const std::string& name, const Bytes& bytes) {
        Bytes_WriteFile(dir + "/" + name, bytes);
        catalogs.push_back(dir + "/" + name);
    };
    write("level/level.dat", CatalogFile_Build(CatalogRecords_Numbered("level", 450)));
    std::vector<CatalogRecordSpec> replacing = CatalogRecords_Numbered("level", 25, 100);
    std::vector<CatalogRecordSpec> fresh = CatalogRecords_Numbered("addon", 25);
    replacing.insert(replacing.end(), fresh.begin(), fresh.end());
    write("level/level00.dat", CatalogFile_Build(replacing));
    replacing = CatalogRecords_Numbered("level", 25, 300);
    fresh = CatalogRecords_Numbered("addon", 25, 25);
    replacing.insert(replacing.end(), fresh.begin(), fresh.end());
    write("level/level05.dat", CatalogFile_Build(replacing));
    write("level/campagne.dat", CatalogFile_Build(CatalogRecords_Numbered("campaign", 50)));
    write("level/campagne00.dat", CatalogFile_Build(CatalogRecords_Numbered("campaign", 6, 50)));
    std::vector<std::string> saves;
    for (uint32_t i = 0; i < kSaves; ++i) {
        SaveHeadSpec spec;
        // The title a save carries is its file name, as the program writes it.
        std::string name = "save" + std::to_string(1000 + i);
        const std::string file = name + ".sve";
        spec.fileName = std::u16string(file.begin(), file.end());
        spec.levelNumber = i % 40;
        spec.campaignWord = i % 3 == 0 ? -1 : static_cast<int32_t>(i % 7);
        saves.push_back(dir + "/save/" + name + ".sve");
        Bytes_WriteFile(saves.back(), SaveHead_Build(spec, 64 * 1024));
    }
    void* ioBuffer = nullptr;
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &ioBuffer) != 0) {
        run.Fail("no room for the file buffer");
        return;
    }
    FileIoBuffer = ioBuffer;

    std::vector<uint8_t> floorBytes(256 * 1024);
    std::vector<uint8_t> floorRows(256 * kSaves);
    auto floorPass = [&] {
        for (const std::string& path : catalogs) {
            int file = open(path.c_str(), O_RDONLY);
            ssize_t got = read(file, floorBytes.data(), floorBytes.size());
            benchmark::DoNotOptimize(got);
            close(file);
        }
        for (uint32_t i = 0; i < kSaves; ++i) {
            int file = open(saves[i].c_str(), O_RDONLY);
            ssize_t got = pread(file, floorRows.data() + 256 * i, 256, 256);
            benchmark::DoNotOptimize(got);
            close(file);
        }
        benchmark::ClobberMemory();
    };
    std::vector<double> floorMs, rebuildMs;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        floorPass();
        floorMs.push_back(msSince(start));
        start = std::chrono::steady_clock::now();
        ScenarioCatalog_Rebuild();
        rebuildMs.push_back(msSince(start));
    }
    const ScenarioCatalogHeader* h = reinterpret_cast<const ScenarioCatalogHeader*>(ScenarioCatalog);
    if (h == nullptr || h->levelCount != 500 || h->campaignCount != 56 || h->saveCount != kSaves ||
        ScenarioCatalogBytesUsed != 24 + 756 * 260) {
        run.Fail("the catalog does not hold 500 levels, 56 campaigns and 200 saves in 756 rows");
    } else {
        // Every save row is the floor's bytes of one save (its title, date
        // and the words before the level's): the rows come in the listing's
        // order, which need not be the order the floor read them in.
        std::set<std::string> read;
        for (uint32_t i = 0; i < kSaves; ++i) {
            read.emplace(reinterpret_cast<const char*>(floorRows.data()) + 256 * i, 112);
        }
        for (uint32_t i = 0; i < kSaves; ++i) {
            const std::string row(reinterpret_cast<const char*>(ScenarioCatalog + h->saveOffset) + 256 * i, 112);
            if (read.erase(row) == 0) {
                run.Fail("save row " + std::to_string(i) + " is not the floor's bytes of any save");
                break;
            }
        }
    }
    ArenaHooks.Free(ScenarioCatalog);
    ScenarioCatalog = nullptr;
    ScenarioCatalogBytesUsed = 0;
    ArenaHooks.Free(ioBuffer);
    FileIoBuffer = nullptr;

    BenchPercentiles rebuild = BenchTimes_Percentiles(rebuildMs);
    BenchPercentiles floor = BenchTimes_Percentiles(floorMs);
    BenchTimes_ReportFrame(state, rebuild);
    state.counters["floor_median_ms"] = floor.median;
    state.counters["floor_p99_ms"] = floor.p99;
    state.counters["floor_median_frame_pct"] = 100 * floor.median / 16.7;
    state.counters["over_floor"] = rebuild.median / floor.median;
}

BENCHMARK(BM_ScenarioCatalogRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
