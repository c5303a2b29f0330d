// The game speed command of the in-game command table (row 7, code 0x3F0):
// each player wishes a speed, and the game runs at the lowest wish of the
// session's players. It runs for every player in the same order on every
// machine, so it reads and writes only shared state.
#pragma once

#include <cstdint>

inline constexpr int32_t kGameSpeedSlowest = 1;
inline constexpr int32_t kGameSpeedFastest = 5;

// The sender's speed wish + c (a signed step, summed in 64 bits); a result
// outside 1..5 is ignored. With session players listed, the game speed
// (TickStep) becomes the lowest of their wishes (wishes outside 1..5, which
// no command can set, are passed over).
void SessionCommand_ChangeSpeed(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
