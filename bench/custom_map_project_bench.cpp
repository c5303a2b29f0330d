// The custom maps' project check cache and serving: a rescan of 200
// unchanged projects and the cached checks alone (one identity query each)
// beside 200 plain stat calls of the same files (the ceiling); a first scan of the same 200, read and
// checked, in projects per second; and CustomMap_ServeFile beside
// Package_FindEntry of the same path in a mounted package.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/settings.h"
#include "custommaps/activation.h"
#include "custommaps/catalog.h"
#include "custommaps/check.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/custommaps/custom_map_support.h"

namespace {

// Sets how many projects are written, the count a full scan must reach and the items credited per
// iteration. It must stay above 7, because ServeOrFind activates map7.
constexpr int kProjects = 200;

// A game folder with 200 valid projects; DataRoot points at it while the
// folder lives. The run's arena (BenchRun) holds the file buffer and the
// settings block, which the folder gives back when it goes.
struct ProjectFolder {
    TempDataRoot root;
    Bytes catalog = CustomMapCatalog_Empty();
    std::vector<std::string> paths;
    // Stays false on every early return of the constructor, so each benchmark tests it before
    // touching the folder.
    bool ok = false;
    // Set only when this object made the buffer or loaded the settings, so whatever existed
    // beforehand is left in place by the destructor.
    bool ownsBuffer = false, ownsSettings = false;
    ProjectFolder() {
        if (FileIoBuffer == nullptr) {
            // A nonzero result means failure. Returning here still leaves a constructed object
            // whose destructor runs, and ownsBuffer being false keeps it from freeing anything.
            if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) return;
            ownsBuffer = true;
        }
        FileSystem_InstallSlots();
        if (Settings_Block() == nullptr) {
            Settings_Load();
            ownsSettings = true;
        }
        if (!root.Enter("custommap-bench")) return;
        std::filesystem::create_directories(root.path() + "/maps");
        // Built once and written under every name, so the files differ only in name, from
        // map0.qvmap to map199.qvmap.
        const Bytes project = CustomMapProject_Zip();
        for (int i = 0; i < kProjects; ++i) {
            paths.push_back(root.path() + "/maps/map" + std::to_string(i) + ".qvmap");
            if (!Bytes_WriteFile(paths.back(), project)) return;
        }
        CustomMapCheckTimeStepNs = 0;
        ok = true;
    }
    ~ProjectFolder() {
        if (ownsSettings) {
            // The null test covers a load that left no block behind.
            if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
            Settings_Release();
        }
        if (ownsBuffer) {
            ArenaHooks.Free(FileIoBuffer);
            // Back to null so that the next ProjectFolder allocates again instead of using a freed
            // block.
            FileIoBuffer = nullptr;
        }
    }
};

void BM_CustomMapRescanUnchanged(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    // Declared after the run so that it is destroyed first and can hand its blocks back while the
    // run's arena still exists.
    ProjectFolder folder;
    if (!folder.ok) return state.SkipWithError("cannot write the projects");
    // An untimed scan fills the check cache, so the loop meets only projects already checked.
    CustomMap_ScanFolder(folder.catalog.data());
    if (CustomMap_Count() != kProjects) return state.SkipWithError("the projects do not pass");
    // Taken after the warming scan. If the loop opens even one project the counter moves, and the
    // run is reported as an error instead of as a cached time.
    const uint64_t opens = CustomMapProjectOpenCount;
    for (auto _ : state) CustomMap_ScanFolder(folder.catalog.data());
    if (CustomMapProjectOpenCount != opens) state.SkipWithError("an unchanged project was read again");
    // Counts projects, not scans: 10 iterations give 2,000 items.
    state.SetItemsProcessed(state.iterations() * kProjects);
    CustomMap_ScanFolder(nullptr);
    CustomMap_ScanFolder(nullptr);
    CustomMap_ClearCheckCache();
}

// The cache's part of the rescan: one cached check per unchanged project.
void BM_CustomMapCheckCachedUnchanged(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ProjectFolder folder;
    if (!folder.ok) return state.SkipWithError("cannot write the projects");
    std::vector<std::string> names;
    // The check takes the bare name, map0 for maps/map0.qvmap. Building the strings here keeps
    // their cost out of the timing.
    for (int i = 0; i < kProjects; ++i) names.push_back("map" + std::to_string(i));
    // Every name is checked once before the opens are counted, so the first reads fall outside the
    // measurement.
    for (const std::string& name : names) CustomMap_CheckCached(name);
    const uint64_t opens = CustomMapProjectOpenCount;
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(CustomMap_CheckCached(name).ok);
    }
    if (CustomMapProjectOpenCount != opens) state.SkipWithError("an unchanged project was read again");
    state.SetItemsProcessed(state.iterations() * kProjects);
    CustomMap_ClearCheckCache();
}

void BM_StatOfTheSameFiles(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ProjectFolder folder;
    if (!folder.ok) return state.SkipWithError("cannot write the projects");
    for (auto _ : state) {
        // Uses the full paths stored when the files were written, so no path is built inside the
        // loop.
        for (const std::string& path : folder.paths) {
            struct stat s;
            benchmark::DoNotOptimize(stat(path.c_str(), &s));
        }
    }
    state.SetItemsProcessed(state.iterations() * kProjects);
}

void BM_CustomMapFirstScan(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    ProjectFolder folder;
    if (!folder.ok) return state.SkipWithError("cannot write the projects");
    for (auto _ : state) {
        // Clearing is part of the timed work. Without it only the first iteration would read the
        // files and the rest would measure the cache.
        CustomMap_ClearCheckCache();
        CustomMap_ScanFolder(folder.catalog.data());
    }
    // Judges the last scan only, after the timing has ended.
    if (CustomMap_Count() != kProjects) state.SkipWithError("the projects do not pass");
    state.SetItemsProcessed(state.iterations() * kProjects);
    CustomMap_ScanFolder(nullptr);
    CustomMap_ScanFolder(nullptr);
    CustomMap_ClearCheckCache();
}

// `serve`: CustomMap_ServeFile of the active project's level; else
// Package_FindEntry of the same path in a mounted package.
void ServeOrFind(benchmark::State& state, bool serve) {
    BenchRun run(state);
    if (!run.ok()) return;
    ProjectFolder folder;
    if (!folder.ok) return state.SkipWithError("cannot write the projects");
    const Bytes level = LevelFile_Write(CustomMapLevel_ValidSpec());
    PackageSpec package;
    package.entries.push_back(PackageEntrySpec_Make(u"maps\\map7.lev", level, 1));
    const std::string pck = folder.root.path() + "/level.pck";
    uint64_t handle = 0;
    // The package is mounted only if its file was written, since the or stops at the first
    // failure.
    if (!Bytes_WriteFile(pck, PackageFile_Build(package)) ||
        !Package_MountFirstFree(EnginePath(pck).c_str(), &handle)) {
        return state.SkipWithError("cannot mount the package");
    }
    // Done in both modes, so the two lookups are timed with the same project active and the same
    // package mounted.
    if (!CustomMap_Activate("map7")) return state.SkipWithError("cannot activate the project");
    // Capitalised unlike the package entry, maps\map7.lev, so the lookup is asked with a different
    // letter case.
    const char16_t* path = u"Maps\\Map7.lev";
    for (auto _ : state) {
        // Fixed for the whole run, so both modes pay for the same test in each iteration.
        if (serve) {
            const void* data = nullptr;
            uint32_t size = 0;
            benchmark::DoNotOptimize(CustomMap_ServeFile(path, &data, &size));
        } else {
            FileHandle file = 0;
            benchmark::DoNotOptimize(Package_FindEntry(path, &file));
        }
    }
    CustomMap_ReleaseProject();
    Packages_UnmountAll();
    CustomMap_ClearCheckCache();
}

void BM_CustomMapServeFile(benchmark::State& state) { ServeOrFind(state, true); }
void BM_PackageFindEntryOfTheSamePath(benchmark::State& state) { ServeOrFind(state, false); }

}  // namespace

BENCHMARK(BM_CustomMapRescanUnchanged);
BENCHMARK(BM_CustomMapCheckCachedUnchanged);
BENCHMARK(BM_StatOfTheSameFiles);
BENCHMARK(BM_CustomMapFirstScan)->Unit(benchmark::kMillisecond);
// Registered next to its package counterpart, so the two results appear one after the other.
BENCHMARK(BM_CustomMapServeFile);
BENCHMARK(BM_PackageFindEntryOfTheSamePath);
