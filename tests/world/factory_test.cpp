// Factories (class 13) and ready-list producers (class 11) on hand-built
// models: which production-queue entry they take, what it costs, the fast
// production times, the door states without a live army, the rally point,
// and a factory without exit points. Making the army itself is shown by
// the session scenarios.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/fixtures/log_capture.h"
#include "tests/world/building_support.h"
#include "world/buildings.h"
#include "world/runtime_common.h"

namespace {

// Runs single producer ticks against global state and reads the outcome back from the producer's
// runtime words and from faction 2's record. Entry writes a queue record and returns the 32-bit
// link that goes into the queue, Producer builds the runtime, and Tick picks the class function
// from the definition. The world, the entries, Factions, TickStep and the service slots outlive a
// test, so SetUp puts them into a known state, and loops that build a fresh producer reset the
// world again. The queue holds links, not copies: rewriting an entry changes what is already
// queued.
BuildingWorld factoryWorld;

// Production-queue entries: army asset records as far as the producers read them.
alignas(4) uint8_t entries[8][64];

// The installed slot function reads this at call time, so a case changes the flags by assigning
// here and leaves the slot alone.
uint32_t gameFlags = 0;
uint32_t GameFlags() { return gameFlags; }

// Kind given to both points that Producer adds. Without points of this kind a factory takes no
// order, as the test without exits shows.
constexpr uint32_t kExitKind = 5;

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FixedMath_BuildSineTable();
        factoryWorld.Reset();
        memset(entries, 0, sizeof entries);
        Factions = {};
        TickStep = 1;
        gameFlags = 0;
        // Copied before GameFlags is replaced. In the other order the test's own function would be
        // saved, and TearDown would leave it installed for later tests.
        saved_ = FactionServiceSlots;
        FactionServiceSlots.GameFlags = GameFlags;
        // Taking the recorded calls also empties the record, so calls from an earlier test do not
        // linger here.
        StandInServiceCalls_Take();
    }
    // TickStep goes back to 1 because the door test raises it to 2.
    void TearDown() override {
        FactionServiceSlots = saved_;
        TickStep = 1;
    }
    // Fills record i, which must be below 8, and returns its link. Offsets: +8 id, +20 kinds, +36
    // time, +40 cost, +44 energy. Calling it again with the same i overwrites the earlier record.
    static uint32_t Entry(uint32_t i, uint32_t id, uint32_t kinds, uint32_t time, int32_t cost, uint32_t energy) {
        BuildingWorld::Put(entries[i], 8, id);
        BuildingWorld::Put(entries[i], 20, kinds);
        BuildingWorld::Put(entries[i], 36, time);
        BuildingWorld::Put(entries[i], 40, cost);
        BuildingWorld::Put(entries[i], 44, energy);
        return BuildingWorld::Link(entries[i]);
    }
    // A producer of `runtimeClass` for faction 2 with both exit points (or
    // neither) and the product mask.
    static ModelRuntime* Producer(uint32_t runtimeClass, uint32_t products, bool exits = true) {
        // Both points carry the exit kind. The second lies 1000 out from the model's origin, which
        // is what the rally test measures.
        std::vector<BuildingPoint> points;
        if (exits) points = {{0, kExitKind, 0, 0, 0}, {1, kExitKind, 0, 0, 1000}};
        ModelRuntime* runtime = factoryWorld.NewModel(runtimeClass, 2, 5000, 6000, 1, points);
        // Definition +196 is the product mask that is compared with an entry's kinds.
        BuildingWorld::Put(BuildingWorld::Definition(runtime), 196, products);
        // Definition +12 is the door's travel per unit of TickStep; the door test counts its ticks
        // from this value.
        BuildingWorld::Put(BuildingWorld::Definition(runtime), 12, 0x20000);
        return runtime;
    }
    // The class is read from definition +76. Anything other than 13 goes to the class 11 tick, so
    // a producer of a third class would silently run the wrong function.
    static void Tick(ModelRuntime* runtime) {
        const uint32_t runtimeClass = AssetBytes_Get32(BuildingWorld::Definition(runtime), 76);
        (runtimeClass == 13 ? FactoryClass_Tick : RuntimeClass11_Tick)(&factoryWorld.world, runtime);
    }
    FactionServiceSlotTable saved_{};
};

// The queue is searched from the front, and an entry that matches but costs too much is passed
// over instead of blocking the ones behind it. With mask 0x1 and stock 200, entry 0 has no kind in
// common, entry 1 costs 500, and entry 2 (0x11 & 0x1) is taken, leaving 100. The fast times in the
// table fit time / 16 + 1: 15 gives 1, 16 gives 2, 33 gives 3.
TEST_F(FactoryTest, TakesTheFirstMatchingEntryTheFactionCanPay) {
    struct Case {
        uint32_t runtimeClass;
        uint32_t products;
        int32_t stock;
        bool fast;
        uint32_t time;
        int taken;  // queue index taken, -1 none
        uint32_t productionTime;
    };
    // The queue: 0 kinds 0x2 cost 10; 1 kinds 0x1 cost 500; 2 kinds 0x11 cost 100 (time from the case).
    const std::vector<Case> cases = {
        {13, 0x1, 200, false, 15, 2, 15},   // 1 unaffordable, 2 matches
        {13, 0x1, 600, false, 15, 1, 50},   // 1 affordable now
        {13, 0x2, 5, false, 15, -1, 0},     // nothing it can pay
        {13, 0x2, 10, false, 15, 0, 40},    // exactly the cost
        {13, 0x4, 1000, false, 15, -1, 0},  // no kind in common
        {13, 0x1, 200, true, 15, 2, 1},     // fast production: 15 -> 1
        {13, 0x1, 200, true, 16, 2, 2},     // 16 -> 2
        {13, 0x1, 200, true, 0, 2, 1},      // 0 -> 1
        {11, 0x0, 1000, false, 15, 2, 15},  // class 11: kind 0x10, no product mask
        {11, 0x2, 1000, true, 33, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.runtimeClass << " mask " << c.products << " stock " << c.stock
                                        << (c.fast ? " fast" : ""));
        // The previous case left a producer, a shortened queue and a reduced stock behind.
        factoryWorld.Reset();
        Factions = {};
        gameFlags = c.fast ? kGameFlagFastProduction : 0;
        ModelRuntime* producer = Producer(c.runtimeClass, c.products);
        // A starting use other than 0 shows that the entry's energy is added and does not replace
        // it: taking entry 2 gives 3 + 9 = 12.
        producer->energyUse = 3;
        FactionRecord& faction = Factions.records[2];
        // Ids run 70, 71, 72 in queue order, so the production asset read back is 70 plus the
        // index taken.
        const uint32_t queue[3] = {Entry(0, 70, 0x2, 40, 10, 1), Entry(1, 71, 0x1, 50, 500, 2),
                                   Entry(2, 72, 0x11, c.time, 100, 9)};
        std::copy(std::begin(queue), std::end(queue), faction.productionQueue);
        faction.queueCount = 3;
        faction.stockA = c.stock;
        Tick(producer);
        const uint32_t stateWord = c.runtimeClass == 13 ? kFactoryDoorState : kProducerState;
        // With no order taken the state, queue, stock and busy bit must be untouched. The continue
        // also keeps a taken of -1 from indexing the cost and energy arrays below.
        if (c.taken < 0) {
            EXPECT_EQ(ModelRuntime_Word(producer, stateWord), 0);
            EXPECT_EQ(faction.queueCount, 3u);
            EXPECT_EQ(faction.stockA, c.stock);
            EXPECT_EQ(producer->state & kRuntimeBusy, 0u);
            continue;
        }
        const int32_t costs[3] = {10, 500, 100};
        const uint32_t energies[3] = {1, 2, 9};
        EXPECT_EQ(ModelRuntime_Word(producer, stateWord), 1);
        EXPECT_NE(producer->state & kRuntimeBusy, 0u);
        EXPECT_EQ(faction.stockA, c.stock - costs[c.taken]);
        EXPECT_EQ(ModelRuntime_Word(producer, kProductionAsset), 70 + c.taken);
        EXPECT_EQ(ModelRuntime_Word(producer, kProductionProgress), 0);
        EXPECT_EQ(ModelRuntime_Word(producer, kProductionTime), static_cast<int32_t>(c.productionTime));
        EXPECT_EQ(ModelRuntime_Word(producer, kProductionEnergy), static_cast<int32_t>(energies[c.taken]));
        EXPECT_EQ(producer->energyUse, 3 + energies[c.taken]);
        // The entry left the queue; the others moved down.
        ASSERT_EQ(faction.queueCount, 2u);
        // The entries that remain must keep their order: taking index 1 leaves 0 and 2 in slots 0
        // and 1, and the vacated slot 2 reads 0.
        std::vector<uint32_t> rest;
        for (int i = 0; i < 3; ++i) {
            if (i != c.taken) rest.push_back(queue[i]);
        }
        EXPECT_EQ(faction.productionQueue[0], rest[0]);
        EXPECT_EQ(faction.productionQueue[1], rest[1]);
        EXPECT_EQ(faction.productionQueue[2], 0u);
    }
}

TEST_F(FactoryTest, QueueCountAbove64ReadsAs64) {
    ModelRuntime* factory = Producer(13, 0x1);
    FactionRecord& faction = Factions.records[2];
    const uint32_t other = Entry(0, 70, 0x2, 5, 1, 0);
    // These entries are affordable but of kind 0x2, which the mask 0x1 rejects, so the search has
    // to run through to the last slot.
    for (uint32_t& word : faction.productionQueue) word = other;
    // The last entry is the only one it builds.
    faction.productionQueue[63] = Entry(1, 71, 0x1, 5, 1, 0);
    // A count far beyond the array must be cut to its 64 entries before it bounds the search.
    // Removing one entry then stores 64 - 1 = 63, not the huge count less one.
    faction.queueCount = 0xFFFFFFF0u;
    faction.stockA = 100;
    Tick(factory);
    EXPECT_EQ(ModelRuntime_Word(factory, kProductionAsset), 71);
    EXPECT_EQ(faction.queueCount, 63u);
    EXPECT_EQ(faction.productionQueue[62], other);
    EXPECT_EQ(faction.productionQueue[63], 0u);
}

TEST_F(FactoryTest, BusyOrStoppedProducersTakeNoOrder) {
    for (uint32_t bits : {kRuntimeUnpowered, kRuntimeHalted, kRuntimeResearching, kRuntimeResearchRequested}) {
        for (uint32_t runtimeClass : {11u, 13u}) {
            SCOPED_TRACE(testing::Message() << "class " << runtimeClass << " state " << bits);
            factoryWorld.Reset();
            Factions = {};
            ModelRuntime* producer = Producer(runtimeClass, 0x1);
            // Definition +16 is the turn rate of the parts: one tick at TickStep 1 moves a turning
            // part's heading by 0x100.
            BuildingWorld::Put(BuildingWorld::Definition(producer), 16, 0x100);
            // Kinds 0x11 suit both classes (0x1 for the factory's mask, 0x10 for class 11) and the
            // stock covers the cost, so the state bit is the only thing that holds the order back.
            Factions.records[2].productionQueue[0] = Entry(0, 70, 0x11, 5, 1, 0);
            Factions.records[2].queueCount = 1;
            Factions.records[2].stockA = 100;
            producer->state = bits;
            Tick(producer);
            EXPECT_EQ(Factions.records[2].queueCount, 1u);
            // Researching and running: the parts turn instead.
            const WorldObject* part = BuildingWorld::Child(BuildingWorld::Root(producer), 0);
            EXPECT_EQ(part->localHeading, bits == kRuntimeResearching ? 0x100 : 0);
        }
    }
}

TEST_F(FactoryTest, FactoryWithoutExitPointsLeavesTheOrderAndLogsOnce) {
    LogCapture log;
    ModelRuntime* factory = Producer(13, 0x1, false);
    // Set beforehand so the test can tell that the tick left the flag alone.
    ModelRuntime_Word(factory, kFactoryRallyUnset) = 1;
    Factions.records[2].productionQueue[0] = Entry(0, 70, 0x1, 5, 1, 0);
    Factions.records[2].queueCount = 1;
    Factions.records[2].stockA = 100;
    // Three ticks meet the same missing exits; a single log line shows that the message is not
    // repeated each tick.
    for (int i = 0; i < 3; ++i) Tick(factory);
    EXPECT_EQ(ModelRuntime_Word(factory, kFactoryDoorState), 0);
    EXPECT_EQ(Factions.records[2].queueCount, 1u);
    EXPECT_EQ(Factions.records[2].stockA, 100);
    EXPECT_EQ(log.CountStartingWith("factory: definition"), 1u);
    // Its rally point stays unset.
    EXPECT_EQ(ModelRuntime_Word(factory, kFactoryRallyUnset), 1);
}

TEST_F(FactoryTest, RallyPointStartsAtTheExitAndSlotThreeIsCleared) {
    ModelRuntime* factory = Producer(13, 0x1);
    WorldObject* root = BuildingWorld::Root(factory);
    // The model comes with one child, so these three nodes fill slots 1 to 3 and the last of them
    // is the one the factory frees.
    factoryWorld.NewNode(factory, root, {0, 0, 0});
    factoryWorld.NewNode(factory, root, {0, 0, 0});
    WorldObject* fourth = factoryWorld.NewNode(factory, root, {0, 0, 0});
    ModelRuntime_Word(factory, kFactoryRallyUnset) = 1;
    // The model stands at x 5000, so the exit 1000 further gives a rally x of 6000, while y keeps
    // the model's own 6000.
    Tick(factory);
    // Exit point 1 lies 1000 along the mesh's z: world x.
    EXPECT_EQ(ModelRuntime_Word(factory, kFactoryRallyX), 6000);
    EXPECT_EQ(ModelRuntime_Word(factory, kFactoryRallyY), 6000);
    EXPECT_EQ(ModelRuntime_Word(factory, kFactoryRallyUnset), 0);
    EXPECT_EQ(root->children[3], 0u);
    EXPECT_EQ(fourth->flags & kObjectInUse, 0u);
    // A moved rally point stays.
    ModelRuntime_Word(factory, kFactoryRallyX) = 1;
    Tick(factory);
    EXPECT_EQ(ModelRuntime_Word(factory, kFactoryRallyX), 1);
}

TEST_F(FactoryTest, DoorOpensWaitsForTheArmyAndCloses) {
    struct Case {
        bool armyDied;  // the factory's army link was cleared at the door
    };
    for (const Case& c : std::vector<Case>{{false}, {true}}) {
        SCOPED_TRACE(c.armyDied ? "army died" : "army leaves");
        factoryWorld.Reset();
        // Doubling the step checks that door travel is scaled by it: 0x20000 x 2 = 0x40000 a tick.
        TickStep = 2;
        ModelRuntime* factory = Producer(13, 0x1);
        WorldObject* root = BuildingWorld::Root(factory);
        ModelRuntime* unit = factoryWorld.NewModel(1, 2, 5000, 6000);
        unit->partner = BuildingWorld::Link(factory);
        factory->state |= kRuntimeBusy;
        ModelRuntime_Word(factory, kFactoryRallyX) = 777;
        ModelRuntime_Word(factory, kFactoryRallyY) = 888;
        ModelRuntime_Word(factory, kFactoryDoorState) = kDoorOpening;
        ModelRuntime_Word(factory, kFactoryArmy) =
            c.armyDied ? 0 : static_cast<int32_t>(BuildingWorld::Link(BuildingWorld::ArmyOf(unit)));
        // 0x20000 x 2 a tick: open after two ticks.
        Tick(factory);
        EXPECT_EQ(root->scrollOffsets[1], 0x40000);
        EXPECT_EQ(ModelRuntime_Word(factory, kFactoryDoorState), kDoorOpening);
        // Cleared before the door is fully open, so the link found afterwards must have been
        // written by the factory when it sent the unit out.
        unit->partner = 0;
        Tick(factory);
        EXPECT_EQ(root->scrollOffsets[1], kFactoryDoorOpen);
        EXPECT_EQ(ModelRuntime_Word(factory, kFactoryDoorState), kDoorWaiting);
        if (!c.armyDied) {
            // Sent on its way and partnered again: the factory waits.
            EXPECT_EQ(unit->partner, BuildingWorld::Link(factory));
            // Through the exit to the rally point.
            const Army* army = BuildingWorld::ArmyOf(unit);
            EXPECT_EQ(army->waypointCount, 1u);
            EXPECT_EQ(army->waypoints[0][0], 777);
            EXPECT_EQ(army->waypoints[0][1], 888);
            // As long as the unit's partner link names the factory, the door stays open, however
            // many ticks pass.
            for (int i = 0; i < 3; ++i) Tick(factory);
            EXPECT_EQ(ModelRuntime_Word(factory, kFactoryDoorState), kDoorWaiting);
            // A cleared partner link is how the factory learns that the unit has left. With the
            // army link at 0 there is nothing to wait for and the next tick closes at once.
            unit->partner = 0;
        }
        Tick(factory);
        EXPECT_EQ(ModelRuntime_Word(factory, kFactoryDoorState), kDoorClosing);
        EXPECT_EQ(ModelRuntime_Word(factory, kFactoryArmy), 0);
        // Closing takes as long as opening, two ticks. The busy bit drops only once the door is
        // shut, so no order can overlap the movement.
        Tick(factory);
        Tick(factory);
        EXPECT_EQ(root->scrollOffsets[1], 0);
        EXPECT_EQ(ModelRuntime_Word(factory, kFactoryDoorState), kDoorIdle);
        EXPECT_EQ(factory->state & kRuntimeBusy, 0u);
    }
}

TEST_F(FactoryTest, StatesOutsideTheirRangesDoNothing) {
    ModelRuntime* factory = Producer(13, 0x1);
    ModelRuntime* producer = Producer(11, 0x1);
    for (ModelRuntime* runtime : {factory, producer}) {
        // Both producers belong to faction 2 and share its record, so the order is written afresh
        // for each. Kinds 0x11 would suit either of them if it were idle.
        Factions.records[2].productionQueue[0] = Entry(0, 70, 0x11, 5, 1, 0);
        Factions.records[2].queueCount = 1;
        Factions.records[2].stockA = 100;
        // 7 is no state that either tick handles; it must stay as it is and not fall back to idle,
        // where the order would be taken.
        ModelRuntime_Word(runtime, kFactoryDoorState) = 7;
        Tick(runtime);
        EXPECT_EQ(ModelRuntime_Word(runtime, kFactoryDoorState), 7);
        EXPECT_EQ(Factions.records[2].queueCount, 1u);
    }
}

}  // namespace
