// Shared pieces of the asset loaders' fuzz targets: one arena for the whole
// run, a private data root holding the sprite files the seeds name, the
// well-formed effect, shot and model files that later loaders link against,
// and the check that one input gives back every arena block it took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/fixtures/asset_files.h"

// Creates the arena, the data root and the ROM table once.
void Fuzz_Init();
// The input in a new arena block (addresses must fit 32 bits).
uint8_t* Fuzz_ToArena(const uint8_t* data, size_t size);
// Loads the well-formed effect and shot files (and the model file when asked).
void Fuzz_LoadLinkedTables(bool models);
// Releases every table and checks that the arena holds as much free space as
// before the input (traps otherwise: a leak or a second free).
void Fuzz_ReleaseAndCheck();

// Each target: its seeds and its run on one input. With QORVANE_FUZZ_SEEDS=DIR
// set, the start writes the seeds into DIR, so that a corpus there starts
// from well-formed files.
std::vector<Bytes> Fuzz_Seeds();
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
