// The scope of one run of a benchmark body. Google Benchmark calls a body
// many times in one process (to size its loop, then once per repetition),
// and runs every benchmark after the others in the same process: whatever a
// run leaves behind (an arena, a pool, a slot pointing into freed memory, a
// socket, a window) is what the next run starts from. Every body therefore
// starts with a BenchRun, which
//   - on entry refuses to run over anything an earlier run left: an arena,
//     the mixer, SDL, the UI, more open files or threads than at the first
//     run;
//   - keeps the slot tables and screen records the benchmarks fill, and
//     creates the arena unless asked not to;
//   - on leaving checks that every arena byte came back, destroys the arena,
//     puts the kept tables back, and looks through the program's static data
//     for words the run changed that still point into the destroyed arena (a
//     link or a pointer of a pool, a scene or a slot that outlived it),
//     naming each from the program's symbol table.
// A failure ends the run with SkipWithError naming what was left, so the
// benchmark that leaves state behind fails itself instead of crashing a
// later one.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

class BenchRun {
public:
    // kWithArena: every block the run takes comes back before it ends.
    // kProgramArena: the run starts parts of the program whose blocks the
    // engine keeps for the program's life; they go with the arena, as at the
    // program's end (links to them must still be forgotten). kNoArena: the
    // run needs none.
    enum Arena { kWithArena, kProgramArena, kNoArena };
    explicit BenchRun(benchmark::State& state, Arena arena = kWithArena);
    ~BenchRun();
    BenchRun(const BenchRun&) = delete;
    BenchRun& operator=(const BenchRun&) = delete;

    // False when the run must not go on (state left by an earlier run); the
    // error is already reported.
    bool ok() const { return ok_; }
    // Reports a wrong result of the benchmark's work (the first one counts).
    void Fail(const std::string& what);

private:
    benchmark::State& state_;
    bool ok_ = true;
    bool failed_ = false;
    bool ownsArena_ = false;
    bool wholeArena_ = false;
    uint32_t freeAtStart_ = 0;
    std::vector<std::vector<uint8_t>> kept_;
    std::vector<std::vector<uint32_t>> data_;  // the static data at the start
};

// The open files (sockets included) and threads of the process.
uint32_t BenchProcess_OpenFiles();
uint32_t BenchProcess_Threads();
