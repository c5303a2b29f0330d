// The program's display, UI and frontend for one benchmark run, taken down
// again as the program's shutdown does: the frontend left, the UI, the
// display and SDL shut down, and every table the start-up took from the
// arena forgotten as the arena goes (the run's arena is the program's:
// blocks the engine keeps for the program's life go with it). The game
// folder is a temporary copy of the sample game directory as loose files.
#pragma once

#include <cstdint>

#include "bench/bench_run.h"
#include "tests/fixtures/temp_data_root.h"

struct FrontendBenchRig {
    TempDataRoot root;
    bool ready = false;
    bool windowStarted = false;
    bool vulkan = false;

    // A window of width x height in software (or, with `vulkan`, on the GPU
    // renderer's Vulkan device, which presents every UI frame), the UI
    // started, the ROM table taken; `ready` when all went well (else the run
    // failed with the reason).
    FrontendBenchRig(uint32_t width, uint32_t height, BenchRun& run, bool vulkan = false);
    ~FrontendBenchRig();
};

// The frontend pages' texts (menue.str and inhalt.str as pages 33 and 35,
// with `levels` level.str as 34) in English; false when one fails to load.
bool FrontendBench_LoadTexts(bool levels);
// The faction setup's level held in the arena (seven factions, four for
// players) with eight network players of 19-unit names on a host; the
// caller frees the block.
void* FrontendBench_FactionSetupLevel();
