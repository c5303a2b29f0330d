// Target acquisition: the score of one candidate (reach, effectiveness,
// repair, health, priority, indices from data, 32-bit extremes), the line of
// fire on a scripted model ray, the choice among candidates with its filters and
// ties, and the retarget's hold timers and fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/standin_calls.h"
#include "terrain/span_mask.h"
#include "tests/terrain/path_support.h"
#include "tests/world/ray_script.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_list.h"
#include "world/model_runtime.h"
#include "world/runtime_common.h"
#include "world/target_acquisition.h"

namespace {

// Static: its addresses go into 32-bit fields.
PathTestWorld testWorld;
ModelRuntime weapons[2];
WorldObject weaponNodes[2];
alignas(4) uint8_t weaponDefinitions[2][1024];
ShotRecord weaponShots[2];
WorldObject bodies[1];

constexpr uint32_t kCategory = 92, kAimHeight = 80, kMaxHealth = 96;
// Reach 10000 (range + 8192); a candidate 6000 off on x has slack 8000.
constexpr int32_t kRange = 1808;
constexpr int32_t kPriorityOfClass1 = 2048 * 2048;
constexpr int32_t kSlack8000 = 8000 * 1536 / kRange;  // 6796

// What one search leaves: the chosen army, its mode and both shifts (the
// last one primed with 7 before the search).
struct Choice {
    Army* army;
    int64_t mode;
    uint32_t bestShift, lastShift;
    bool operator==(const Choice&) const = default;
};
void PrintTo(const Choice& c, std::ostream* os) {
    *os << "army " << c.army << " mode " << c.mode << " shifts " << c.bestShift << "/" << c.lastShift;
}
// The search of `army` along the whole list (the walk) or from the index.
Choice FindBestBy(bool indexed, const Army* army) {
    Choice c{};
    TargetAcquisitionLastShift = 7;
    WorldModelListInUse = indexed;
    c.army = TargetAcquisition_FindBest(&testWorld.world, army, &c.mode);
    c.bestShift = TargetAcquisitionBestShift;
    c.lastShift = TargetAcquisitionLastShift;
    WorldModelListInUse = true;
    return c;
}

// Seeded whole numbers from low to high, both included.
struct SeededUniform {
    explicit SeededUniform(uint32_t seed) : random(seed) {}
    int32_t operator()(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); }
    std::mt19937 random;
};

class TargetAcquisitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureArena();
        testWorld.Reset(nullptr);
        memset(weapons, 0, sizeof weapons);
        memset(bodies, 0, sizeof bodies);
        Factions = {};
        // Every faction is its own and faction 0's ally, as a session starts.
        for (uint32_t f = 0; f < 8; ++f) Factions.records[f].allies = (1u << f) | 1u;
        StandInServiceCalls_Take();
        RayScript_Install();
        TargetAcquisitionLastShift = 99;
    }
    // The armies' pool listed in the band index, as the game attaches it.
    void AttachPool() {
        testWorld.world.objectPool = Ptr32_FromPointer(testWorld.objects);
        testWorld.world.objectCount = PathTestWorld::kCount;
        WorldModelList_Attach(&testWorld.world);
    }
    void TearDown() override {
        WorldModelList_Detach();
        RayScript_Uninstall();
    }

    // An army at (x, y) of the faction, runtime class and unit category,
    // visible to every faction, with the weapon range kRange.
    static Army* Add(int32_t x, int32_t y, uint32_t faction, uint32_t runtimeClass = 1, uint32_t category = 0,
                     uint32_t mobile = 1) {
        Army* army = testWorld.Add(y, x, {.faction = faction, .runtimeClass = runtimeClass, .mobile = mobile});
        PathTestWorld::Put(Definition(army), kCategory, category);
        army->partMaxima[2] = kRange;
        army->visibleMask = 0xFFFF;
        return army;
    }
    static uint8_t* Definition(Army* army) { return Ptr32_ToPointer<uint8_t>(PathTestWorld::RuntimeOf(army)->definition); }
    static WorldObject* Node(Army* army) { return Ptr32_ToPointer<WorldObject>(army->node); }
    // The health fraction health / 1000.
    static void SetHealth(Army* army, int32_t health) {
        PathTestWorld::Put(Definition(army), kMaxHealth, 1000);
        PathTestWorld::RuntimeOf(army)->health = health;
    }
    // The candidate's score with the army's span masks as the search builds them.
    static int32_t Score(const Army* candidate, const Army* army, int64_t mode = 1, int32_t best = 0) {
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
        const int32_t radius = static_cast<int32_t>(
            std::min<int64_t>(int64_t{static_cast<int32_t>(army->partMaxima[2])} + 0x4000, INT32_MAX));
        return TargetAcquisition_ScoreCandidate(best, mode, WorldSpanMask_Build(radius, node->matrix.m[10]),
                                                WorldSpanMask_Build(radius, node->matrix.m[9]), candidate, army);
    }
};

// ---------------------------------------------------------------------------
// The score of one candidate

struct ScoreCase {
    const char* name;
    int32_t dx, dy;
    int32_t range;
    int32_t effect, against;  // army against the candidate, candidate against the army
    int64_t mode;
    uint32_t candidateFaction;
    uint32_t runtimeClass;
    uint32_t armyCategory, candidateCategory;
    int32_t health;  // in 1/1000, -1: no maximum (whole)
    // expected
    int32_t score;
    uint32_t shift;  // 99: no candidate reached the effectiveness step
};

constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

const ScoreCase kScoreCases[] = {
    {"an enemy 6000 off", 6000, 0, kRange, 50, 100, 1, 2, 1, 0, 0, -1,
     kPriorityOfClass1 + kSlack8000 + 100 * 32 + 50 * 18, 0},
    {"exactly at the reach: slack 0", 6000, 8000, kRange, 50, 100, 1, 2, 1, 0, 0, -1,
     kPriorityOfClass1 + 100 * 32 + 50 * 18, 0},
    {"one unit beyond the reach", 6000, 8001, kRange, 50, 100, 1, 2, 1, 0, 0, -1, 0, 99},
    {"beyond the reach on one axis alone", -10001, 0, kRange, 50, 100, 1, 2, 1, 0, 0, -1, 0, 99},
    {"a candidate that cannot hurt: a quarter", 6000, 0, kRange, 50, 0, 1, 2, 1, 0, 0, -1,
     (kPriorityOfClass1 + kSlack8000 + 50 * 18) / 4, 2},
    {"an army that cannot hurt it: none", 6000, 0, kRange, 0, 100, 1, 2, 1, 0, 0, -1, 0, 0},
    {"damage raises the score", 6000, 0, kRange, 50, 100, 1, 2, 1, 0, 0, 0,
     kPriorityOfClass1 + kSlack8000 + 100 * 32 + 50 * 18 + 4352, 0},
    {"a friend is no enemy", 6000, 0, kRange, 50, 100, 1, 1, 1, 0, 0, -1, 0, 99},
    {"repair of a half-damaged friend", 6000, 0, kRange, -50, 100, -1, 1, 1, 0, 0, 500,
     (kPriorityOfClass1 + kSlack8000 + 50 * 18 + 2176) / 4, 0},
    {"repair of a whole friend: none", 6000, 0, kRange, -50, 100, -1, 1, 1, 0, 0, -1, 0, 0},
    {"repair of a friend at 999/1000 (4091/4096)", 6000, 0, kRange, -50, 100, -1, 1, 1, 0, 0, 999,
     (kPriorityOfClass1 + kSlack8000 + 50 * 18 + 5 * 4352 / 4096) / 4, 0},
    {"an enemy is not repaired", 6000, 0, kRange, -50, 100, -1, 2, 1, 0, 0, 500, 0, 99},
    {"range 0: no slack term", 0, 0, 0, 50, 100, 1, 2, 1, 0, 0, -1, kPriorityOfClass1 + 100 * 32 + 50 * 18, 0},
    {"negative range: no slack term", 0, 0, -100, 50, 100, 1, 2, 1, 0, 0, -1,
     kPriorityOfClass1 + 100 * 32 + 50 * 18, 0},
    {"class 18 has the top priority", 6000, 0, kRange, 50, 100, 1, 2, 18, 0, 0, -1,
     6144 * 2048 + kSlack8000 + 100 * 32 + 50 * 18, 0},
    {"class 23", 6000, 0, kRange, 50, 100, 1, 2, 23, 0, 0, -1, 64 * 2048 + kSlack8000 + 100 * 32 + 50 * 18, 0},
    {"class 24 has priority 0", 6000, 0, kRange, 50, 100, 1, 2, 24, 0, 0, -1, kSlack8000 + 100 * 32 + 50 * 18, 0},
    {"class 0x80000000 has priority 0", 6000, 0, kRange, 50, 100, 1, 2, 0x80000000u, 0, 0, -1,
     kSlack8000 + 100 * 32 + 50 * 18, 0},
    {"candidate category 8 reads effectiveness 0", 6000, 0, kRange, 50, 100, 1, 2, 1, 0, 8, -1, 0, 0},
    {"army category -1 reads effectiveness 0", 6000, 0, kRange, 50, 100, 1, 2, 1, 0xFFFFFFFFu, 0, -1,
     (kPriorityOfClass1 + kSlack8000 + 50 * 18) / 4, 2},
    {"candidate faction 8 is not allowed", 6000, 0, kRange, 50, 100, 1, 8, 1, 0, 0, -1, 0, 99},
    {"largest values saturate", 6000, 0, kRange, kMax, kMax, 1, 2, 1, 0, 0, -1, kMax, 0},
    {"repair by INT32_MIN saturates", 6000, 0, kRange, kMin, 100, -1, 1, 1, 0, 0, 0, kMax, 0},
    {"a candidate of INT32_MIN threat saturates low", 6000, 0, kRange, 1, kMin, 1, 2, 1, 0, 0, -1, kMin, 0},
    {"largest range and farthest points", kMax, 0, kMax, 50, 100, 1, 2, 1, 0, 0, -1, 0, 99},
};

TEST_F(TargetAcquisitionTest, ScoresTable) {
    for (const ScoreCase& c : kScoreCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Army* army = Add(0, 0, 1, 1, c.armyCategory);
        Army* candidate = Add(c.dx, c.dy, c.candidateFaction, c.runtimeClass, c.candidateCategory);
        army->partMaxima[2] = static_cast<uint32_t>(c.range);
        if (c.range == kMax) Node(army)->matrix.m[9] = kMin;  // the farthest pair of points
        // The candidate's masks always meet the army's here.
        Node(candidate)->bandX = Node(candidate)->bandY = 0xFFFFFFFFu;
        const uint32_t armyCategory = c.armyCategory & 7, candidateCategory = c.candidateCategory & 7;
        army->classDamage[candidateCategory] = c.effect;
        candidate->classDamage[armyCategory] = c.against;
        if (c.health >= 0) SetHealth(candidate, c.health);
        EXPECT_EQ(Score(candidate, army, c.mode), c.score);
        EXPECT_EQ(TargetAcquisitionLastShift, c.shift);
    }
}

TEST_F(TargetAcquisitionTest, ScoreNeedsOverlappingSpanMasks) {
    Army* army = Add(0, 0, 1);
    Army* candidate = Add(6000, 0, 2);
    army->classDamage[0] = 50;
    EXPECT_GT(Score(candidate, army), 0);
    Node(candidate)->bandY = 0;
    EXPECT_EQ(Score(candidate, army), 0);
    Node(candidate)->bandY = 0xFFFFFFFFu;
    Node(candidate)->bandX = 0;
    EXPECT_EQ(Score(candidate, army), 0);
}

// ---------------------------------------------------------------------------
// The line of fire: tested only for a candidate that would win, from the
// army's weapon to the candidate's aim point.

struct FireCase {
    const char* name;
    uint32_t attachmentCount;
    bool firstWeapon, secondWeapon;
    bool blocked;
    uint32_t mobile;
    int32_t best;
    uint32_t runtimeClass;
    bool body;
    // expected
    int weaponTested;  // -1: no test, else the attachment entry
    bool quarter, zero;
    bool aimAtBody;
};

const FireCase kFireCases[] = {
    {"no weapon: no test", 0, true, true, true, 1, 0, 1, false, -1, false, false, false},
    {"one weapon, clear", 1, true, false, false, 1, 0, 1, false, 0, false, false, false},
    {"one weapon, blocked, mobile: a quarter", 1, true, false, true, 1, 0, 1, false, 0, true, false, false},
    {"one weapon, blocked, immobile: none", 1, true, false, true, 0, 0, 1, false, 0, false, true, false},
    {"two entries: the second is the weapon", 2, true, true, true, 1, 0, 1, false, 1, true, false, false},
    {"two entries without a second child: no test", 2, true, false, true, 0, 0, 1, false, -1, false, false, false},
    {"a score that does not win is not tested", 1, true, false, true, 0, kMax, 1, false, -1, false, false, false},
    {"an aircraft is aimed at through its body", 1, true, false, false, 1, 0, 21, true, 0, false, false, true},
    {"an aircraft without body at its root", 1, true, false, false, 1, 0, 21, false, 0, false, false, false},
};

TEST_F(TargetAcquisitionTest, LineOfFireTable) {
    for (const FireCase& c : kFireCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Army* army = Add(0, 0, 1, 1, 0, c.mobile);
        Army* candidate = Add(6000, 0, 2, c.runtimeClass);
        army->classDamage[0] = 50;
        candidate->classDamage[0] = 100;
        PathTestWorld::Put(Definition(candidate), kAimHeight, 300);
        WorldObject* target = Node(candidate);
        target->matrix.m[11] = 1000;
        if (c.body) {
            bodies[0].matrix.m[9] = 6100;
            bodies[0].matrix.m[10] = 50;
            bodies[0].matrix.m[11] = 2000;
            target->childCount = 1;
            target->children[0] = Ptr32_FromPointer(&bodies[0]);
        }
        ModelRuntime* runtime = PathTestWorld::RuntimeOf(army);
        runtime->attachmentCount = c.attachmentCount;
        if (c.firstWeapon) runtime->attachments[0].child = Ptr32_FromPointer(&weapons[0]);
        if (c.secondWeapon) runtime->attachments[1].child = Ptr32_FromPointer(&weapons[1]);
        // Two weapons on their own nodes, with a straight shot of reach
        // 100000; the line is blocked by one of the army's own models.
        memset(weaponNodes, 0, sizeof weaponNodes);
        memset(weaponDefinitions, 0, sizeof weaponDefinitions);
        for (int i = 0; i < 2; ++i) {
            weaponNodes[i].matrix.m[9] = 10 * i;
            weaponNodes[i].matrix.m[10] = 20 * i;
            weaponNodes[i].matrix.m[11] = 30 * i;
            weapons[i].root = Ptr32_FromPointer(&weaponNodes[i]);
            weapons[i].army = Ptr32_FromPointer(army);
            weapons[i].definition = Ptr32_FromPointer(weaponDefinitions[i]);
            RayScript_ArmDefinition(weaponDefinitions[i], &weaponShots[i]);
        }
        RayScript& script = RayScript_Install();
        if (c.blocked) {
            script.hit = Node(army);
            script.distance = 1000;
        }

        const int32_t full = c.runtimeClass == 21 ? 4096 * 2048 + kSlack8000 + 100 * 32 + 50 * 18
                                                  : kPriorityOfClass1 + kSlack8000 + 100 * 32 + 50 * 18;
        const int32_t score = Score(candidate, army, 1, c.best);
        EXPECT_EQ(score, c.zero ? 0 : c.quarter ? full / 4 : full);
        if (c.weaponTested < 0) {
            EXPECT_TRUE(script.rays.empty());
            continue;
        }
        ASSERT_EQ(script.rays.size(), 1u);
        // The ray starts at the tested weapon's root and heads for the aim point.
        const WorldObject& aimed = c.aimAtBody ? bodies[0] : *target;
        const WorldObject& from = weaponNodes[c.weaponTested];
        EXPECT_EQ(script.rays[0].x, from.matrix.m[9]);
        EXPECT_EQ(script.rays[0].y, from.matrix.m[10]);
        EXPECT_EQ(script.rays[0].z, from.matrix.m[11]);
        EXPECT_EQ(script.rays[0].excluded, Node(army));  // the hull the weapon sits on
        int32_t polar[3];
        FixedMath_SphericalFromComponents(polar, aimed.matrix.m[11] + 300 - from.matrix.m[11],
                                          aimed.matrix.m[10] - from.matrix.m[10], aimed.matrix.m[9] - from.matrix.m[9]);
        EXPECT_EQ(script.rays[0].heading, static_cast<uint32_t>(polar[1]) & 0xFFFF);
        EXPECT_EQ(script.rays[0].elevation, static_cast<uint32_t>(polar[2]));
    }
}

// ---------------------------------------------------------------------------
// The choice among candidates

TEST_F(TargetAcquisitionTest, FindBestChoosesTheHighestScoreAndTheFirstOfATie) {
    // The list runs from the last added army to the first.
    Army* army = Add(0, 0, 1);
    army->classDamage[0] = 50;
    Army* far = Add(9000, 0, 2);
    Army* nearLater = Add(1000, 0, 3);    // equal to nearFirst, later in the list
    Army* nearFirst = Add(0, 1000, 3);    // equal to nearLater, first in the list
    Army* outOfReach = Add(20000, 0, 2);  // would score highest by class
    PathTestWorld::Put(Definition(outOfReach), kModelRuntimeClass, 18);
    int64_t mode = 0;
    EXPECT_EQ(TargetAcquisition_FindBest(&testWorld.world, army, &mode), nearFirst);
    EXPECT_EQ(mode, 50);
    EXPECT_EQ(TargetAcquisitionBestShift, 2u);  // none of them can hurt the army

    // A candidate that can hurt the army now scores more than the tie.
    nearLater->classDamage[0] = 1;
    EXPECT_EQ(TargetAcquisition_FindBest(&testWorld.world, army, &mode), nearLater);
    EXPECT_EQ(TargetAcquisitionBestShift, 0u);
    (void)far;
}

struct FilterCase {
    const char* name;
    int32_t effect;  // army's effectiveness against category 0 (the sum)
    uint32_t faction;
    uint32_t state;
    uint32_t visibleMask;
    bool itself;
    int32_t health;  // -1 whole
    // expected
    bool found;
};

const FilterCase kFilterCases[] = {
    {"a visible enemy", 50, 2, 0, 0x8, false, -1, true},
    {"visible to another faction only", 50, 2, 0, 0x4 | 0x2 | 0x20, false, -1, false},
    {"a halted enemy", 50, 2, 0x8, 0x8, false, -1, false},
    {"an enemy with halt bit 0x400 only", 50, 2, 0x400, 0x8, false, -1, true},
    {"faction 0", 50, 0, 0, 0x8, false, -1, false},
    {"the own faction", 50, 1, 0, 0x8, false, -1, false},
    {"a damaged friend to repair", -50, 1, 0, 0x8, false, 500, true},
    {"a damaged friend with halt bit 0x400", -50, 1, 0x400, 0x8, false, 500, false},
    {"a damaged friend of faction 0", -50, 0, 0, 0x8, false, 500, false},
    {"a damaged enemy is not repaired", -50, 2, 0, 0x8, false, 500, false},
    {"the repairer itself", -50, 1, 0, 0x8, true, 500, false},
};

TEST_F(TargetAcquisitionTest, FindBestFilterTable) {
    for (const FilterCase& c : kFilterCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Army* army = Add(0, 0, 1);
        army->classDamage[0] = c.effect;
        Army* candidate = c.itself ? army : Add(3000, 0, c.faction);
        PathTestWorld::RuntimeOf(candidate)->state = c.state;
        candidate->visibleMask = c.visibleMask;
        if (c.health >= 0) SetHealth(candidate, c.health);
        int64_t mode = 0;
        EXPECT_EQ(TargetAcquisition_FindBest(&testWorld.world, army, &mode), c.found ? candidate : nullptr);
        EXPECT_EQ(mode, c.effect);
    }
}

// The band index against the walk: 10,000 seeded searches over 800 armies
// of five factions spread past the band masks' wrap, with twins at equal
// places (ties), armies on band boundaries, repairers, damaged, halted and
// unseen candidates, long and negative ranges, armies moved, leaving the
// list and coming back between searches. The choice, the mode and both
// shifts equal the walk's; so does each army's first blocker a step away.
TEST_F(TargetAcquisitionTest, TheBandIndexChoosesAsTheWalkOverSeededSearches) {
    AttachPool();
    SeededUniform uniform(58);
    constexpr int32_t kBand = 16384, kSpan = 40 * kBand;
    auto spot = [&]() { return uniform(0, 2) == 0 ? uniform(0, 39) * kBand + uniform(-600, 600) : uniform(0, kSpan); };
    // Bands as the game files them, through the node's update.
    auto place = [](Army* army, int32_t x, int32_t y) {
        WorldObject* node = Node(army);
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        ModelNode_UpdateBandMasks(500, node);
    };
    std::vector<Army*> armies;
    for (int i = 0; i < 800; ++i) {
        Army* army = Add(0, 0, static_cast<uint32_t>(uniform(0, 4)), static_cast<uint32_t>(uniform(0, 23)),
                         static_cast<uint32_t>(uniform(0, 7)), static_cast<uint32_t>(uniform(0, 1)));
        Node(army)->flags = kObjectInUse;
        for (uint32_t k = 0; k < 8; ++k) army->classDamage[k] = uniform(0, 3) == 0 ? 0 : uniform(-40, 90);
        army->partMaxima[2] = static_cast<uint32_t>(uniform(0, 20) == 0 ? uniform(-5000, 0) : uniform(500, 30000));
        army->visibleMask = static_cast<uint32_t>(uniform(0, 0xFFFF));
        PathTestWorld::RuntimeOf(army)->state = uniform(0, 5) == 0 ? (uniform(0, 1) == 0 ? 0x8u : 0x400u) : 0u;
        if (uniform(0, 2) == 0) SetHealth(army, uniform(0, 1000));
        armies.push_back(army);
    }
    // Add chained them by hand; linked again as the game links, in the same
    // order, the model list and the band index see them.
    testWorld.world.objects = 0;
    for (Army* army : armies) WorldObject_LinkIntoList(Node(army));
    for (size_t i = 0; i < armies.size(); ++i) {
        const bool twin = i % 8 == 7;
        place(armies[i], twin ? Node(armies[i - 1])->matrix.m[9] : spot(), twin ? Node(armies[i - 1])->matrix.m[10] : spot());
    }
    int found = 0, blocked = 0;
    for (int search = 0; search < 10000; ++search) {
        if (search % 20 == 0) {
            Army* moved = armies[static_cast<size_t>(uniform(0, 799))];
            place(moved, spot(), spot());
            WorldObject* relinked = Node(armies[static_cast<size_t>(uniform(0, 799))]);
            WorldObject_Unlink(relinked);
            relinked->flags = kObjectInUse;
            WorldObject_LinkIntoList(relinked);
        }
        Army* army = armies[static_cast<size_t>(uniform(0, 799))];
        if (search % 3 == 0) {
            // Searching near a crowd: beside another army.
            const WorldObject* other = Node(armies[static_cast<size_t>(uniform(0, 799))]);
            place(army, other->matrix.m[9] + uniform(-3000, 3000), other->matrix.m[10] + uniform(-3000, 3000));
        }
        const Choice walkedChoice = FindBestBy(false, army);
        ASSERT_EQ(FindBestBy(true, army), walkedChoice) << "search " << search;
        Army* const walked = walkedChoice.army;
        found += walked != nullptr ? 1 : 0;
        // The same army a step from where it stands: its first blocker (the
        // collision test of moving units) from the band index and the walk.
        const WorldObject* self = Node(army);
        const int32_t nextX = self->matrix.m[9] + uniform(-1500, 1500);
        const int32_t nextY = self->matrix.m[10] + uniform(-1500, 1500);
        WorldModelListInUse = false;
        ModelRuntime* walkedBlocker = ModelCollision_FindBlocker(nextY, nextX, PathTestWorld::RuntimeOf(army), &testWorld.world);
        WorldModelListInUse = true;
        ModelRuntime* indexedBlocker =
            ModelCollision_FindBlocker(nextY, nextX, PathTestWorld::RuntimeOf(army), &testWorld.world);
        ASSERT_EQ(indexedBlocker, walkedBlocker) << "search " << search;
        blocked += walkedBlocker != nullptr ? 1 : 0;
    }
    EXPECT_GT(found, 2000);
    EXPECT_GT(blocked, 1000);
    WorldModelList_Detach();
}

// A line of fire that each candidate's direction decides: blocked by the
// searcher's own hull (a hit that is no enemy and no target) for one
// heading in three, clear otherwise; never blocked while `blockNone` is set.
bool blockNone = false;
bool BlockByHeading(uint32_t, uint32_t heading, int32_t, int32_t, int32_t, int32_t, const WorldObject* excluded,
                    int32_t* distance, WorldObject** node) {
    if (blockNone || excluded == nullptr || (heading * 2654435761u >> 16) % 3 != 0) return false;
    *distance = 10;
    *node = const_cast<WorldObject*>(excluded);
    return true;
}

// Lines of fire along heading 0 blocked (by the searcher's own hull).
bool BlockHeadingZero(uint32_t, uint32_t heading, int32_t, int32_t, int32_t, int32_t, const WorldObject* excluded,
                      int32_t* distance, WorldObject** node) {
    if (heading != 0 || excluded == nullptr) return false;
    *distance = 10;
    *node = const_cast<WorldObject*>(excluded);
    return true;
}

// A blocked line that brings a score down to another's: candidate A (6000
// off on heading 0, class 1, a threat of 262144) scores four times B (6000
// off on heading 0x4000, class 18, no threat), so A's quartered score ties
// B's. The walk's choice, from the band index and from the walk.
struct LoweredTieCase {
    const char* name;
    bool mobile;         // the searcher: a blocked line quarters A (else clears it)
    bool blockA;         // A's line blocked
    bool bFirstInList;   // B nearer the list's head than A
    const char* chosen;  // "A" or "B"
};
const LoweredTieCase kLoweredTieCases[] = {
    {"A quartered ties B, B first in the list: B", true, true, true, "B"},
    {"A quartered ties B, A first in the list: A", true, true, false, "A"},
    {"a fixed gun: A blocked scores nothing", false, true, false, "B"},
    {"A's line clear: A", true, false, true, "A"},
};

TEST_F(TargetAcquisitionTest, ABlockedLineThatTiesAnotherScoreChoosesAsTheWalk) {
    for (const LoweredTieCase& c : kLoweredTieCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testWorld.world.objectPool = Ptr32_FromPointer(testWorld.objects);
        testWorld.world.objectCount = PathTestWorld::kCount;
        Army* army = Add(0, 0, 1, 1, 0, c.mobile ? 1 : 0);
        army->classDamage[0] = 50;
        // Armies far away, so that the band index answers (it leaves a
        // search whose bands hold most of the list to the walk).
        for (int i = 0; i < 40; ++i) Add(400000 + 20000 * i, 300000, 2);
        // The list runs from the last added army to the first.
        Army* a = nullptr;
        Army* b = nullptr;
        for (int i = 0; i < 2; ++i) {
            if ((i == 0) == c.bFirstInList) {
                a = Add(6000, 0, 2, 1);
                a->classDamage[0] = 262144;
            } else {
                b = Add(0, 6000, 2, 18);
            }
        }
        ModelRuntime* runtime = PathTestWorld::RuntimeOf(army);
        runtime->attachmentCount = 1;
        runtime->attachments[0].child = Ptr32_FromPointer(&weapons[0]);
        memset(weaponNodes, 0, sizeof weaponNodes);
        memset(weaponDefinitions, 0, sizeof weaponDefinitions);
        weapons[0].root = Ptr32_FromPointer(&weaponNodes[0]);
        weapons[0].army = Ptr32_FromPointer(army);
        weapons[0].definition = Ptr32_FromPointer(weaponDefinitions[0]);
        RayScript_ArmDefinition(weaponDefinitions[0], &weaponShots[0]);
        // The scores the case is built on, both lines clear.
        WorldRayHitHook = [](uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const WorldObject*, int32_t*,
                             WorldObject**) { return false; };
        ASSERT_EQ(Score(a, army, 50), 4 * Score(b, army, 50));
        WorldRayHitHook = c.blockA ? BlockHeadingZero : nullptr;
        WorldModelList_Attach(&testWorld.world);
        Army* expected = std::string(c.chosen) == "A" ? a : b;
        for (bool indexed : {false, true}) {
            WorldModelListInUse = indexed;
            int64_t mode = 0;
            EXPECT_EQ(TargetAcquisition_FindBest(&testWorld.world, army, &mode), expected) << (indexed ? "index" : "walk");
        }
        WorldModelListInUse = true;
        WorldRayHitHook = nullptr;
        WorldModelList_Detach();
    }
}

// The lines of fire tested highest score first against the walk, which
// tests them in list order: 5,000 seeded searches over 800 armed armies of
// five factions spread past the band masks' wrap, a third of them at the
// field's edges (around 0 and beyond the last band, negative places too),
// with twins at equal places (ties, also among lowered scores), mobile and
// fixed searchers (a blocked line quarters or clears a score), and lines
// blocked by direction. The choice and both shifts equal the walk's, and
// the blocked lines change many choices.
TEST_F(TargetAcquisitionTest, LinesOfFireTestedByScoreChooseAsTheWalk) {
    AttachPool();
    WorldRayHitHook = BlockByHeading;
    SeededUniform uniform(89);
    constexpr int32_t kBand = 16384, kSpan = 40 * kBand;
    auto spot = [&]() {
        switch (uniform(0, 5)) {
            case 0: return uniform(-3 * kBand, kBand);            // at and before the first edge
            case 1: return uniform(kSpan - kBand, kSpan + 3 * kBand);  // at and past the last
            case 2: return uniform(0, 39) * kBand + uniform(-600, 600);  // on a band boundary
            default: return uniform(0, kSpan);
        }
    };
    auto place = [](Army* army, int32_t x, int32_t y) {
        WorldObject* node = Node(army);
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        ModelNode_UpdateBandMasks(500, node);
    };
    std::vector<Army*> armies;
    for (int i = 0; i < 800; ++i) {
        Army* army = Add(0, 0, static_cast<uint32_t>(uniform(1, 5)), static_cast<uint32_t>(uniform(0, 23)),
                         static_cast<uint32_t>(uniform(0, 7)), static_cast<uint32_t>(uniform(0, 1)));
        Node(army)->flags = kObjectInUse;
        for (uint32_t k = 0; k < 8; ++k) army->classDamage[k] = uniform(0, 4) == 0 ? 0 : uniform(1, 90);
        army->partMaxima[2] = static_cast<uint32_t>(uniform(5000, 40000));
        if (uniform(0, 2) == 0) SetHealth(army, uniform(0, 1000));
        armies.push_back(army);
    }
    testWorld.world.objects = 0;
    for (Army* army : armies) WorldObject_LinkIntoList(Node(army));
    for (size_t i = 0; i < armies.size(); ++i) {
        const bool twin = i % 8 == 7;
        place(armies[i], twin ? Node(armies[i - 1])->matrix.m[9] : spot(), twin ? Node(armies[i - 1])->matrix.m[10] : spot());
    }
    // The searcher's weapon: a straight shot of reach 100000 on a node where
    // the searcher stands.
    memset(weaponNodes, 0, sizeof weaponNodes);
    memset(weaponDefinitions, 0, sizeof weaponDefinitions);
    weapons[0].root = Ptr32_FromPointer(&weaponNodes[0]);
    weapons[0].definition = Ptr32_FromPointer(weaponDefinitions[0]);
    RayScript_ArmDefinition(weaponDefinitions[0], &weaponShots[0]);
    int found = 0, changedByLines = 0;
    for (int search = 0; search < 5000; ++search) {
        if (search % 20 == 0) {
            place(armies[static_cast<size_t>(uniform(0, 799))], spot(), spot());
            WorldObject* relinked = Node(armies[static_cast<size_t>(uniform(0, 799))]);
            WorldObject_Unlink(relinked);
            relinked->flags = kObjectInUse;
            WorldObject_LinkIntoList(relinked);
        }
        Army* army = armies[static_cast<size_t>(uniform(0, 799))];
        if (search % 2 == 0) {
            const WorldObject* other = Node(armies[static_cast<size_t>(uniform(0, 799))]);
            place(army, other->matrix.m[9] + uniform(-3000, 3000), other->matrix.m[10] + uniform(-3000, 3000));
        }
        ModelRuntime* runtime = PathTestWorld::RuntimeOf(army);
        runtime->attachmentCount = 1;
        runtime->attachments[0].child = Ptr32_FromPointer(&weapons[0]);
        weapons[0].army = Ptr32_FromPointer(army);
        weaponNodes[0].matrix = Node(army)->matrix;
        const Choice walkedChoice = FindBestBy(false, army);
        ASSERT_EQ(FindBestBy(true, army), walkedChoice) << "search " << search;
        Army* const walked = walkedChoice.army;
        found += walked != nullptr ? 1 : 0;
        blockNone = true;
        int64_t mode = 0;
        changedByLines += TargetAcquisition_FindBest(&testWorld.world, army, &mode) != walked ? 1 : 0;
        blockNone = false;
        runtime->attachmentCount = 0;
        runtime->attachments[0].child = 0;
    }
    EXPECT_GT(found, 2000);
    EXPECT_GT(changedByLines, 500);
    WorldRayHitHook = nullptr;
    WorldModelList_Detach();
}

// The reach query against the walk where a search by place goes wrong:
// searchers at the field's corners and edges, outside it and at the ends of
// the 32-bit range, candidates exactly on the reach (on an axis, on the disc)
// and one unit beyond it, twins at equal places (tied scores) and a twin a
// wrap of the band masks away (the same bands, far out of reach). The reach
// is 10000 (kRange + 8192). Each case: the index chooses as the walk, with
// the same mode and both shifts, and the choice is the case's.
struct ReachCase {
    const char* name;
    int32_t x, y;  // the searcher
    // Candidates' offsets, head of the list first; (0, 0) ends the list.
    struct Offset {
        int32_t dx, dy;
    } offsets[6];
    int chosen;  // index into offsets, -1 none
};

constexpr int32_t kWrap = 32 * 16384;  // the band masks' period
const ReachCase kReachCases[] = {
    {"on the reach along x", 100000, -100000, {{10000, 0}, {0, 0}}, 0},
    {"on the reach along -y", 100000, -100000, {{0, -10000}, {0, 0}}, 0},
    {"on the disc (6000, 8000)", 100000, -100000, {{6000, 8000}, {0, 0}}, 0},
    {"one beyond on the disc", 100000, -100000, {{6000, 8001}, {-8001, -6000}, {0, 0}}, -1},
    {"one beyond on an axis", 100000, -100000, {{10001, 0}, {0, -10001}, {0, 0}}, -1},
    {"the corner of the reach square is out", 100000, -100000, {{10000, 10000}, {-7072, 7072}, {0, 0}}, -1},
    {"a wrap of the bands away on x", 100000, -100000, {{kWrap, 0}, {kWrap + 3000, 0}, {0, 0}}, -1},
    {"a wrap away on y, then one in reach", 100000, -100000, {{0, -kWrap}, {0, 9000}, {0, 0}}, 1},
    {"tied twins: the head's", 100000, -100000, {{-3000, 0}, {3000, 0}, {0, -3000}, {0, 3000}, {0, 0}}, 0},
    {"tied twins at one place", 100000, -100000, {{2000, 2000}, {2000, 2000}, {0, 0}}, 0},
    {"the nearer beats the tie", 100000, -100000, {{-3000, 0}, {3000, 0}, {0, 2000}, {0, 0}}, 2},
    {"at the field's corner (0, 0)", 0, 0, {{-9000, 0}, {0, 9000}, {9000, 0}, {0, -9000}, {0, 0}}, 0},
    {"on a band boundary", 16384, -16384, {{-1, 1}, {1, -1}, {10000, 0}, {0, 0}}, 0},
    {"outside the field, before its first edge", -30000, 25000, {{4000, 0}, {-4000, 0}, {0, 0}}, 0},
    {"past the last band", kWrap + 500, -kWrap - 500, {{-1000, 0}, {-1000 - kWrap, 0}, {0, 0}}, 0},
    {"at the top of the 32-bit range", INT32_MAX - 10000, INT32_MIN + 10000, {{10000, 0}, {0, -10000}, {0, 0}}, 0},
    {"at the bottom of the 32-bit range", INT32_MIN + 10000, INT32_MAX - 10000, {{-10000, 0}, {-10000, 1}, {0, 0}}, 0},
};

TEST_F(TargetAcquisitionTest, TheReachQueryChoosesAsTheWalkAtEdgesTiesAndTheReach) {
    for (const ReachCase& c : kReachCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        testWorld.world.objectPool = Ptr32_FromPointer(testWorld.objects);
        testWorld.world.objectCount = PathTestWorld::kCount;
        // The list runs from the last added army to the first: the
        // offsets are added from the last.
        int count = 0;
        while (count < 6 && (c.offsets[count].dx != 0 || c.offsets[count].dy != 0)) ++count;
        std::vector<Army*> candidates(static_cast<size_t>(count));
        for (int i = count - 1; i >= 0; --i) {
            candidates[static_cast<size_t>(i)] = Add(c.x + c.offsets[i].dx, c.y + c.offsets[i].dy, 2);
        }
        Army* army = Add(c.x, c.y, 1);
        army->classDamage[0] = 50;
        // Linked as the game links (the list's order kept), bands as the
        // game files them.
        std::vector<WorldObject*> order;
        for (WorldObject* o = Ptr32_ToPointer<WorldObject>(testWorld.world.objects); o != nullptr;
             o = Ptr32_ToPointer<WorldObject>(o->next)) {
            order.push_back(o);
        }
        testWorld.world.objects = 0;
        for (auto o = order.rbegin(); o != order.rend(); ++o) {
            (*o)->flags = kObjectInUse;
            WorldObject_LinkIntoList(*o);
            ModelNode_UpdateBandMasks(500, *o);
        }
        WorldModelList_Attach(&testWorld.world);
        const Choice walked = FindBestBy(false, army), indexed = FindBestBy(true, army);
        EXPECT_EQ(indexed, walked);
        EXPECT_EQ(indexed.army, c.chosen < 0 ? nullptr : candidates[static_cast<size_t>(c.chosen)]);
        WorldModelList_Detach();
    }
}

// A crowd of equal armies on a 1000-unit lattice (every score ties with its
// mirror images), with reaches that put lattice points exactly on the reach
// (multiples of 1000, and 5000 through the points (3000, 4000)): 3,000
// seeded searches from anywhere on the crowd, its edges and corners and
// outside it, armies moved and relinked between them, against the walk.
TEST_F(TargetAcquisitionTest, TheReachQueryChoosesAsTheWalkOnATiedLattice) {
    AttachPool();
    SeededUniform uniform(1024);
    auto place = [](Army* army, int32_t x, int32_t y) {
        WorldObject* node = Node(army);
        node->matrix.m[9] = x;
        node->matrix.m[10] = y;
        ModelNode_UpdateBandMasks(500, node);
    };
    constexpr int32_t kSide = 28, kStep = 1000, kOrigin = 16384 - 3 * kStep;  // across band boundaries
    std::vector<Army*> armies;
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        Army* army = Add(0, 0, 1 + static_cast<uint32_t>((i + i / kSide) & 1));
        Node(army)->flags = kObjectInUse;
        army->classDamage[0] = 50;
        armies.push_back(army);
    }
    testWorld.world.objects = 0;
    for (Army* army : armies) WorldObject_LinkIntoList(Node(army));
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        place(armies[static_cast<size_t>(i)], kOrigin + kStep * (i % kSide), -kOrigin - kStep * (i / kSide));
    }
    const int32_t kRanges[] = {5000 - 8192, 10000 - 8192, 7000 - 8192, 3000, 12000, 20000 - 8192};
    int found = 0, tiedAway = 0;
    for (int search = 0; search < 3000; ++search) {
        if (search % 25 == 0) {
            // A move off the lattice, and a relink (list order changes).
            place(armies[static_cast<size_t>(uniform(0, kSide * kSide - 1))],
                  kOrigin + uniform(-3, kSide + 3) * kStep + uniform(0, 1) * 500,
                  -kOrigin - uniform(-3, kSide + 3) * kStep);
            WorldObject* relinked = Node(armies[static_cast<size_t>(uniform(0, kSide * kSide - 1))]);
            WorldObject_Unlink(relinked);
            relinked->flags = kObjectInUse;
            WorldObject_LinkIntoList(relinked);
        }
        Army* army = armies[static_cast<size_t>(uniform(0, kSide * kSide - 1))];
        const WorldObject* node = Node(army);
        const int32_t homeX = node->matrix.m[9], homeY = node->matrix.m[10];
        // On a lattice point anywhere from outside the corner to outside the
        // far edge, or half a step off one.
        const int32_t x = kOrigin + uniform(-2, kSide + 1) * kStep + (uniform(0, 3) == 0 ? kStep / 2 : 0);
        const int32_t y = -kOrigin - uniform(-2, kSide + 1) * kStep;
        place(army, x, y);
        army->partMaxima[2] = static_cast<uint32_t>(kRanges[uniform(0, 5)]);
        const Choice walkedChoice = FindBestBy(false, army);
        ASSERT_EQ(FindBestBy(true, army), walkedChoice) << "search " << search;
        Army* const walked = walkedChoice.army;
        found += walked != nullptr ? 1 : 0;
        // The choice is one of several at its score: the walk's tie rule
        // decided it (the first in list order).
        if (walked != nullptr) {
            const int32_t score = Score(walked, army);
            int ties = 0;
            for (Army* other : armies) ties += other != army && Score(other, army) == score ? 1 : 0;
            tiedAway += ties > 1 ? 1 : 0;
        }
        place(army, homeX, homeY);
    }
    EXPECT_GT(found, 2000);
    EXPECT_GT(tiedAway, 1000);
    WorldModelList_Detach();
}

// The search fetches the records of the candidates a few ahead of the one
// it scores. A crowd of 60 armies of three factions, all in one another's
// reach, among them nodes whose runtime, army or definition is taken away
// and given back between searches, while factions, places, halts and health
// change: 2,000 seeded searches from the index choose as the walk.
TEST_F(TargetAcquisitionTest, TheSearchChoosesAsTheWalkWhileRecordsComeAndGoBetweenSearches) {
    AttachPool();
    SeededUniform uniform(4096);
    auto place = [&](Army* army) {
        WorldObject* node = Node(army);
        node->matrix.m[9] = 16384 + uniform(-4000, 4000);
        node->matrix.m[10] = -16384 + uniform(-4000, 4000);
        ModelNode_UpdateBandMasks(500, node);
    };
    constexpr int kArmies = 60;
    std::vector<Army*> armies;
    for (int i = 0; i < kArmies; ++i) {
        Army* army = Add(0, 0, 1 + static_cast<uint32_t>(i % 3), 1 + static_cast<uint32_t>(i % 5));
        Node(army)->flags = kObjectInUse;
        army->classDamage[0] = 30 + i % 7;
        armies.push_back(army);
    }
    testWorld.world.objects = 0;
    for (Army* army : armies) WorldObject_LinkIntoList(Node(army));
    for (Army* army : armies) place(army);
    // What a change took away, given back by the next change of that kind.
    WorldObject* ownerless = nullptr;
    uint32_t owner = 0;
    ModelRuntime* armyless = nullptr;
    uint32_t armyWord = 0;
    ModelRuntime* undefined = nullptr;
    uint32_t definition = 0;
    int found = 0;
    for (int search = 0; search < 2000; ++search) {
        Army* changed = armies[static_cast<size_t>(uniform(0, kArmies - 1))];
        ModelRuntime* runtime = PathTestWorld::RuntimeOf(changed);
        switch (uniform(0, 6)) {
        case 0:
            if (ownerless != nullptr) ownerless->owner = owner;
            ownerless = Node(changed);
            owner = std::exchange(ownerless->owner, 0u);
            break;
        case 1:
            if (armyless != nullptr) armyless->army = armyWord;
            armyless = runtime;
            armyWord = std::exchange(armyless->army, 0u);
            break;
        case 2:
            if (undefined != nullptr) undefined->definition = definition;
            undefined = runtime;
            definition = std::exchange(undefined->definition, 0u);
            break;
        case 3:
            changed->faction = 1 + static_cast<uint32_t>(uniform(0, 2));
            break;
        case 4:
            runtime->state = uniform(0, 1) == 0 ? 0x8u : 0u;
            break;
        case 5:
            if (runtime->definition != 0) SetHealth(changed, uniform(0, 1000));
            break;
        default:
            place(changed);
            break;
        }
        Army* army = armies[static_cast<size_t>(uniform(0, kArmies - 1))];
        const Choice walked = FindBestBy(false, army);
        ASSERT_EQ(FindBestBy(true, army), walked) << "search " << search;
        found += walked.army != nullptr ? 1 : 0;
    }
    EXPECT_GT(found, 1000);
    if (ownerless != nullptr) ownerless->owner = owner;
    if (armyless != nullptr) armyless->army = armyWord;
    if (undefined != nullptr) undefined->definition = definition;
    WorldModelList_Detach();
}

TEST_F(TargetAcquisitionTest, FindBestWithoutEffectivenessLooksForNothing) {
    Army* army = Add(0, 0, 1);
    army->classDamage[0] = 50;
    army->classDamage[5] = -50;
    Add(1000, 0, 2);
    TargetAcquisitionBestShift = 2;
    int64_t mode = 0;
    EXPECT_EQ(TargetAcquisition_FindBest(&testWorld.world, army, &mode), nullptr);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(TargetAcquisitionBestShift, 0u);
    // The sum of the eight values does not wrap.
    for (int32_t& value : army->classDamage) value = kMax;
    EXPECT_NE(TargetAcquisition_FindBest(&testWorld.world, army, &mode), nullptr);
    EXPECT_EQ(mode, int64_t{kMax} * 8);
    for (int32_t& value : army->classDamage) value = kMin;
    TargetAcquisition_FindBest(&testWorld.world, army, &mode);
    EXPECT_EQ(mode, int64_t{kMin} * 8);
}

// ---------------------------------------------------------------------------
// Retarget: when it searches, what it chooses and how long it holds

struct RetargetCase {
    const char* name;
    uint32_t mode;
    int32_t gen;
    int32_t effect;
    bool enemy, enemyHurts;  // an enemy in reach; it can hurt the army
    bool currentIsEnemy;
    bool assigned;
    // expected
    enum { kUnchanged, kEnemy, kAssigned, kNone } target;
    uint32_t modeAfter;
    int32_t genAfter;
};

const RetargetCase kRetargetCases[] = {
    {"a new target that can hurt: 32", 0, 0, 50, true, true, false, false, RetargetCase::kEnemy, 0x9, 32},
    {"a new target that cannot hurt: 8", 0, 0, 50, true, false, false, false, RetargetCase::kEnemy, 0x9, 8},
    {"the best is the current target: 512", 0x1, 0, 50, true, true, true, false, RetargetCase::kUnchanged, 0x1,
     512},
    {"no target wanted: nothing", 0x4, 0, 50, true, true, false, false, RetargetCase::kUnchanged, 0x4, 0},
    {"holding a target: nothing", 0x1, 5, 50, true, true, false, false, RetargetCase::kUnchanged, 0x1, 5},
    {"holding a position: nothing", 0x2, 5, 50, true, true, false, false, RetargetCase::kUnchanged, 0x2, 5},
    {"a timer without busy bit: searches", 0x8, 5, 50, true, true, false, false, RetargetCase::kEnemy, 0x9, 32},
    {"a busy bit without timer: searches", 0x1, 0, 50, true, true, false, false, RetargetCase::kEnemy, 0x9, 32},
    {"nobody in reach: the assigned target", 0, 0, 50, false, false, false, true, RetargetCase::kAssigned, 0x1,
     /* the order's timer */ -1},
    {"nobody in reach, none assigned: no target wanted", 0x1, 0, 50, false, false, false, false,
     RetargetCase::kNone, 0x4, 0},
    {"no effectiveness: the assigned target", 0, 0, 0, true, true, false, true, RetargetCase::kAssigned, 0x1, -1},
    {"a repairer without anyone to repair: no target, 32", 0x1, 0, -50, false, false, false, true,
     RetargetCase::kNone, 0x8, 32},
};

TEST_F(TargetAcquisitionTest, RetargetTable) {
    for (const RetargetCase& c : kRetargetCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Army* army = Add(0, 0, 1);
        Army* assigned = Add(90000, 0, 2);  // out of reach
        assigned->visibleMask = 0;
        army->classDamage[0] = c.effect;
        Army* enemy = c.enemy ? Add(3000, 0, 2) : nullptr;
        if (enemy != nullptr && c.enemyHurts) enemy->classDamage[0] = 10;
        if (c.assigned) army->assigned = Ptr32_FromPointer(assigned);
        if (c.currentIsEnemy) army->target = Ptr32_FromPointer(enemy);
        const uint32_t targetBefore = army->target;
        army->mode = c.mode;
        army->gen = c.gen;

        TargetAcquisition_Retarget(&testWorld.world, army);
        switch (c.target) {
            case RetargetCase::kUnchanged: EXPECT_EQ(army->target, targetBefore); break;
            case RetargetCase::kEnemy: EXPECT_EQ(army->target, Ptr32_FromPointer(enemy)); break;
            case RetargetCase::kAssigned: EXPECT_EQ(army->target, Ptr32_FromPointer(assigned)); break;
            case RetargetCase::kNone: EXPECT_EQ(army->target, 0u); break;
        }
        EXPECT_EQ(army->mode, c.modeAfter);
        if (c.genAfter >= 0) {
            EXPECT_EQ(army->gen, c.genAfter);
        }
    }
}

// The hold timer runs down in the army's tick; once it has run out the
// search runs again and keeps the same target for 512 ticks.
TEST_F(TargetAcquisitionTest, RetargetHoldsAndRenews) {
    Army* army = Add(0, 0, 1);
    army->classDamage[0] = 50;
    Army* enemy = Add(3000, 0, 2);
    TargetAcquisition_Retarget(&testWorld.world, army);
    ASSERT_EQ(army->target, Ptr32_FromPointer(enemy));
    EXPECT_EQ(army->gen, 8);
    army->gen = 1;
    TargetAcquisition_Retarget(&testWorld.world, army);
    EXPECT_EQ(army->gen, 1);
    army->gen = 0;
    TargetAcquisition_Retarget(&testWorld.world, army);
    EXPECT_EQ(army->gen, 512);
    EXPECT_EQ(army->target, Ptr32_FromPointer(enemy));
}

}  // namespace
