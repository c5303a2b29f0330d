// The scripted skirmish player (see sim_skirmish_player.h).
#include "tests/sim/sim_skirmish_player.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/ptr32.h"
#include "net/commands.h"
#include "tests/fixtures/skirmish_level.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

// A tank costs what the factory takes for it; the player orders one only
// when it holds that much.
constexpr int32_t kTankPrice = 300;

const WorldObject* NodeOf(const Army& army) { return Ptr32_ToPointer<const WorldObject>(army.node); }

// The enemy's building nearest to (x, y), or null.
const Army* NearestBuilding(uint32_t enemy, int64_t x, int64_t y) {
    const Army* best = nullptr;
    int64_t bestDistance = 0;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        if (army.node == 0 || army.faction != enemy || army.asset < kSkirmishHeadquarters) continue;
        const WorldObject* node = NodeOf(army);
        const int64_t distance = std::llabs(node->matrix.m[9] - x) + std::llabs(node->matrix.m[10] - y);
        if (best == nullptr || distance < bestDistance) {
            best = &army;
            bestDistance = distance;
        }
    }
    return best;
}

// Selects `tanks` (a select, then adds three at a time, as a rubber band's
// commands do).
void Select(const std::vector<const Army*>& tanks) {
    for (size_t i = 0; i < tanks.size() && i < kSelectionSlots; i += 3) {
        uint32_t refs[3] = {};
        for (size_t k = 0; k < 3 && i + k < tanks.size(); ++k) refs[k] = SelectionRef_OfArmy(tanks[i + k]);
        if (i == 0) {
            NetCommand_IssueSelectUnit(0, 0, refs[0]);
            NetCommand_IssueByHandler(SelectionCommand_AddUnits, 0, refs[2], refs[1]);
        } else {
            NetCommand_IssueByHandler(SelectionCommand_AddUnits, refs[2], refs[1], refs[0]);
        }
    }
}

int64_t Distance(const Army& a, const Army& b) {
    const WorldObject* p = NodeOf(a);
    const WorldObject* q = NodeOf(b);
    return std::max(std::llabs(int64_t{p->matrix.m[9]} - q->matrix.m[9]), std::llabs(int64_t{p->matrix.m[10]} - q->matrix.m[10]));
}

// A tank fires at what lies within its shots' reach (10,000); it is sent
// on until it stands this near to its target.
constexpr int64_t kAttackDistance = 8000;

}  // namespace

void SkirmishPlayer_Step(SkirmishPlayer* player, uint32_t tick) {
    const FactionRecord& own = Factions.records[player->faction];
    if (tick % 10 == 0 && own.queueCount == 0 && own.stockA >= kTankPrice) {
        NetCommand_IssueByHandler(ProductionCommand_Enqueue, 1, kSkirmishTank, player->faction);
        ++player->tanksOrdered;
    }
    if (tick % 40 != 0) return;
    std::vector<const Army*> home, field;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        if (army.node == 0 || army.faction != player->faction || army.asset != kSkirmishTank) continue;
        const bool out = std::find(player->sent.begin(), player->sent.end(), army.node) != player->sent.end();
        (out ? field : home).push_back(&army);
    }
    if (home.size() >= player->waveSize) {
        for (const Army* tank : home) player->sent.push_back(tank->node);
        field.insert(field.end(), home.begin(), home.end());
        ++player->waves;
    }
    if (field.empty()) return;
    // The target: the building the wave goes for, until it falls; then the
    // enemy's building nearest to the wave.
    const Army* target = Ptr32_ToPointer<const Army>(player->target);
    if (target == nullptr || target->node != player->targetNode || target->faction != player->enemy) {
        int64_t x = 0, y = 0;
        for (const Army* tank : field) {
            x += NodeOf(*tank)->matrix.m[9];
            y += NodeOf(*tank)->matrix.m[10];
        }
        const int64_t n = static_cast<int64_t>(field.size());
        target = NearestBuilding(player->enemy, x / n, y / n);
        if (target == nullptr) return;
        player->target = Ptr32_FromPointer(target);
        player->targetNode = target->node;
        player->moveOrdered = 0;
    }
    // Tanks near it take it as their target; the others drive towards it
    // (the order given again every 400 steps, for tanks that joined or were
    // held up by a fight on the way).
    std::vector<const Army*> near, far;
    for (const Army* tank : field) {
        if (tank->assigned == player->target) continue;
        (Distance(*tank, *target) <= kAttackDistance ? near : far).push_back(tank);
    }
    if (!near.empty()) {
        Select(near);
        NetCommand_IssueByHandler(SelectionCommand_TargetUnit, 0, 0, SelectionRef_OfArmy(target));
    }
    if (!far.empty() && (player->moveOrdered == 0 || tick - player->moveOrdered >= 400)) {
        Select(far);
        const WorldObject* at = NodeOf(*target);
        NetCommand_IssueMoveTo(0, static_cast<uint32_t>(at->matrix.m[10]), static_cast<uint32_t>(at->matrix.m[9]));
        player->moveOrdered = tick;
    }
}
