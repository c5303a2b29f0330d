// The computer player's scenario for the headless sessions and the
// benchmark: the assets a computer faction builds from and a level where
// faction 2, which no player holds, has its headquarters near two resource
// deposits and faces the local player's faction 1.
#pragma once

#include <cstdint>
#include <string>

#include "tests/fixtures/level_file.h"

inline constexpr uint32_t kSimComputerFaction = 2;
inline constexpr uint32_t kSimHeadquartersRow = 20, kSimHeadquartersColumn = 12;

// Models and designs of the same ids: the headquarters 300 (class 11,
// building radius 30000, reveal radius 20000), the extractors 330 and 332 of
// either resource (class 14), the store 331 (class 15), the guard 333 and the
// economy building 301 (class 4), all made by class-11 producers; 345 (class
// 4, made by no producer), the ground unit 1 (class 1) and the fighter 2
// (the ground unit with the design's order weights: gathering 1, alert 2,
// attack 3).
LevelAssetSet SimAssets_ComputerPlayer();
inline constexpr uint32_t kSimFighterDesign = 2;
// Writes the game directory under `root`: a flat field of 40 x 40 cells
// with first-resource cells at rows 19..21, columns 17..18 and
// second-resource cells at rows 25..26, columns 11..12; the headquarters of
// faction 2 at row 20, column 12; four ground units of faction 1; and the
// tuning file of KiFile_Playing. `rival`: faction 3 plays too, from its own
// headquarters at row 14, column 22, as near the first deposit.
// `fighters`: faction 2 also has that many fighters (kSimFighterDesign) in a
// row between its headquarters and faction 1's units, within their reach.
bool SimComputer_WriteDirectory(const std::string& root, bool rival = false, uint32_t fighters = 0);

struct SkirmishOptions;
// Writes the skirmish level (tests/fixtures/skirmish_level.h) as the
// harness's level "level\\sim.lev" under `root`, with its meshes and the
// tuning file of KiFile_Playing.
bool SimComputer_WriteSkirmish(const std::string& root, const SkirmishOptions& options);

// Writes the sample game directory's skirmish as the sample has it (its
// level "level\\skirmish.lev", field "level\\skirmish.fld" and assets, on
// the sample level's graphics) with the tuning file of KiFile_Playing and
// the army graphics, under `root`.
bool SimComputer_WriteSampleSkirmish(const std::string& root);
