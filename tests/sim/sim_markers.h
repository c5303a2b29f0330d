// Orders that make the game view's preview markers: for the headless
// sessions and the benchmarks that build them.
#pragma once

#include <cstdint>
#include <vector>

struct Army;
struct PlayerSelectionBlock;

// Selects the first 30 `units` into the block, each with a move target and
// three waypoints, the first eight also with a target position (128 command
// markers, the limit), and gives each of the first 32 `factories` a rally
// point (32 factory markers). The points lie from (x, y) onwards; false
// when fewer armies are given.
bool SimMarkers_GiveOrders(const std::vector<Army*>& units, const std::vector<Army*>& factories,
                           PlayerSelectionBlock* block, int32_t x, int32_t y);
