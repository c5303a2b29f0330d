// A scripted player for the sample skirmish (tests/fixtures/skirmish_level.h):
// it plays faction 1 through the commands a player's clicks send. It keeps
// its factory making tanks and sends its tanks in waves at the computer's
// nearest building, as a player who knows the game would: a move order
// towards it first (the computer's base lies under the fog of war, and a
// tank drops an attack order on what its faction does not see), then the
// attack once near. The headless
// sessions and the benchmark run it on the sample's own level files.
#pragma once

#include <cstdint>
#include <vector>

struct SkirmishPlayer {
    uint32_t faction = 1;
    uint32_t enemy = 2;
    // A wave leaves once this many tanks wait at home (the first wave: the
    // tanks the level gives).
    uint32_t waveSize = 4;
    // What it did, for the caller's report.
    uint32_t tanksOrdered = 0;
    uint32_t waves = 0;
    // The tanks sent out so far, by their root node (a slot is taken again
    // by a new tank once its tank is gone).
    std::vector<uint32_t> sent;
    // The building the tanks out go for (its army and root node), and the
    // step of the last move order towards it (0: none yet).
    uint32_t target = 0, targetNode = 0;
    uint32_t moveOrdered = 0;
};

// One step of the player, before the session's step `tick`: every 10th
// step it orders a tank when its queue is empty and it can pay for one;
// every 40th step, once `waveSize` tanks wait at home, they join the tanks
// out: those drive towards the enemy's building nearest to them, and each
// that comes near it is ordered to attack it; when it falls, the next.
void SkirmishPlayer_Step(SkirmishPlayer* player, uint32_t tick);
