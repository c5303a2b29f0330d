// The state words and the state hash on a hand-built world: the hash against
// a reference that lays out the values as bytes and runs FNV-1a over them,
// what the hash sees and what it does not, links that leave their pools, the
// words, and the replay's check and restore of a recorded context.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/random.h"
#include "core/settings.h"
#include "recorder/recorder.h"
#include "recorder/state_hash.h"
#include "render/camera.h"
#include "render/packets.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/path_reservation.h"
#include "tests/fixtures/log_capture.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// The values as bytes, lowest first, then FNV-1a one byte at a time.
struct Reference {
    // The bytes stay open to the tests, so that one can cut the front off one reference and join
    // the rest to another before hashing.
    std::vector<uint8_t> bytes;
    // Shifting instead of copying memory fixes the byte order whatever the host is: 0x12345678
    // goes in as 78 56 34 12. Signed values are cast by the caller, so -7 enters as 0xFFFFFFF9.
    void Put(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // XOR comes before the multiplication, which makes it the 1a variant, and the product wraps
    // modulo 2^64. With no bytes the result is the starting constant.
    uint64_t Hash() const {
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint8_t b : bytes) {
            h ^= b;
            h *= 0x100000001b3ull;
        }
        return h;
    }
};

// Swaps the game's globals for a small world in its own memory and puts them back afterwards.
// SetUp and TearDown must alternate: a second SetUp without a TearDown between them would save the
// test's own pointers as the originals.
class StateHashTest : public ::testing::Test {
protected:
    // Besides sizing the pool, this is the limit of the walk over a looped list and the number in
    // the log line that the link test looks for.
    static constexpr uint32_t kObjects = 4;

    void SetUp() override {
        // Everything is saved before the first global is replaced. The generator slot, the flag
        // word and the local player are saved but not set here, so a test that depends on their
        // values sets them itself.
        savedRoot_ = InGamePageRoot;
        savedArmies_ = ArmyPool;
        savedRuntimes_ = ModelRuntimePoolBase;
        savedFactions_ = std::make_unique<FactionTable>(Factions);
        savedGenerator_ = RandomHook_Next;
        savedStates_[0] = RandomPrimaryState;
        savedStates_[1] = RandomSecondaryState;
        savedPathing_ = PathingMode;
        savedStep_ = SessionStepCounter;
        savedSpeed_ = TickStep;
        savedFlags_ = GameFlagWord;
        savedLocal_ = LocalPlayerNumber;

        // One block reaches from the page root to the end of the world context, which lies at a
        // fixed offset inside it. The trailing parentheses zero the memory, here and in the pools
        // below, so whatever is not filled in reads as zero.
        root_.reset(new uint8_t[kInGameGameView + sizeof(WorldContext)]());
        InGamePageRoot = root_.get();
        objects_.reset(new uint8_t[kObjects * sizeof(WorldObject)]());
        armies_.reset(new uint8_t[kArmyPoolBytes]());
        runtimes_.reset(new uint8_t[size_t{kModelRuntimePoolCount} * sizeof(ModelRuntime)]());
        ArmyPool = reinterpret_cast<Army*>(armies_.get());
        ModelRuntimePoolBase = reinterpret_cast<ModelRuntime*>(runtimes_.get());
        Factions = FactionTable{};
        // The table is cleared because the improved pathing mode hashes all of it, and the row
        // that switches the mode on expects it to be zero.
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
        PathingMode.mode = kPathingOriginal;

        // Links are stored as 32-bit values made from real addresses, so the blocks must be
        // allocated before any link is written.
        World()->objectPool = Ptr32_FromPointer(Object(0));
        World()->objectCount = kObjects;
        // The list: 2 -> 0 -> 3 (object 1 is free).
        const uint32_t order[] = {2, 0, 3};
        World()->objects = Ptr32_FromPointer(Object(order[0]));
        // i is the place in the list, not the pool index: object 2 gets kind 0, object 0 kind 1
        // and object 3 kind 2. A walk in pool order would therefore give another hash.
        for (int i = 0; i < 3; ++i) {
            WorldObject* o = Object(order[i]);
            o->next = i < 2 ? Ptr32_FromPointer(Object(order[i + 1])) : 0;
            o->kind = static_cast<uint32_t>(i);
            o->matrix.m[9] = 100 * (i + 1);
            o->matrix.m[10] = -200 * (i + 1);
            // Large values that still leave room: object 3 gets 0x7FFFFFF2, so the row that adds 1
            // to it does not overflow.
            o->matrix.m[11] = 0x7FFFFFF0 + i;
        }
        // Armies in slots 0, 5 and 1023: 0 targets 5 and has a runtime, 5 has
        // none and is assigned to 1023, 1023 targets nothing.
        for (uint32_t slot : {0u, 5u, 1023u}) {
            Army& a = ArmyPool[slot];
            // A node other than zero marks the slot as used. The other slots keep zero and add
            // nothing to the hash.
            a.node = Ptr32_FromPointer(Object(0));
            a.asset = 300 + slot;
            a.faction = slot % 8;
            a.flags = 0x40 | slot;
            a.mode = 3;
            // A negative value shows that the sign bits reach the hash as a full 32-bit word.
            a.gen = -7;
            a.ai = 0xABCD0000 | slot;
        }
        ArmyPool[0].target = Ptr32_FromPointer(&ArmyPool[5]);
        ArmyPool[5].assigned = Ptr32_FromPointer(&ArmyPool[1023]);
        ArmyPool[0].runtime = Ptr32_FromPointer(&ModelRuntimePoolBase[17]);
        ModelRuntimePoolBase[17].health = 4321;
        // Each record differs in all three hashed words, so swapped records or words show. Record
        // 3, for example, holds 3000, -3 and 80.
        for (uint32_t f = 0; f < 8; ++f) {
            Factions.records[f].stockA = static_cast<int32_t>(1000 * f);
            Factions.records[f].stockB = -static_cast<int32_t>(f);
            Factions.records[f].energyUsed = 77 + f;
            Factions.records[f].relations = 0x5555;  // not hashed
        }
        // Tick 640 and step 700 differ on purpose: code that mixes up the two counters fails the
        // tests on words and log lines.
        Factions.tickNumber = 640;
        RandomSecondaryState = 0x12345678;
        RandomPrimaryState = 0x9ABCDEF0;
        SessionStepCounter = 700;
        TickStep = 2;
    }

    // The globals go back while the blocks are still alive. The memory is released by the reset in
    // the next SetUp or with the fixture, so no restored global points into it.
    void TearDown() override {
        InGamePageRoot = savedRoot_;
        ArmyPool = savedArmies_;
        ModelRuntimePoolBase = savedRuntimes_;
        Factions = *savedFactions_;
        RandomHook_Next = savedGenerator_;
        RandomPrimaryState = savedStates_[0];
        RandomSecondaryState = savedStates_[1];
        PathingMode = savedPathing_;
        // The table is not saved in SetUp, so it is left cleared rather than restored.
        std::memset(PathReservationTable, 0, sizeof PathReservationTable);
        SessionStepCounter = savedStep_;
        TickStep = savedSpeed_;
        GameFlagWord = savedFlags_;
        LocalPlayerNumber = savedLocal_;
        // The context test arms the recorder, and a failed ASSERT leaves a test early. Switching
        // it off here covers that exit too.
        RecorderMode = kRecorderOff;
        Recorder.armed = false;
        RecorderActiveFlag = 0;
    }

public:
    // Public because the rows of the change test reach the world through a StateHashTest pointer,
    // and C++ does not let a derived test class use protected members that way. It reads root_ and
    // not the global, so it still works after a test has cleared InGamePageRoot.
    WorldContext* World() { return reinterpret_cast<WorldContext*>(root_.get() + kInGameGameView); }
    WorldObject* Object(uint32_t i) { return reinterpret_cast<WorldObject*>(objects_.get()) + i; }

protected:

    // The world hash as the values say, written out independently.
    Reference WorldReference() {
        Reference r;
        r.Put(Factions.tickNumber);
        r.Put(RandomSecondaryState);
        // The order is fixed instead of following the next links, so the result stays the same,
        // and the loop ends, while a test has bent the list.
        for (uint32_t i : {2u, 0u, 3u}) {
            const WorldObject* o = Object(i);
            r.Put(o->kind);
            for (int m : {9, 10, 11}) r.Put(static_cast<uint32_t>(o->matrix.m[m]));
        }
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& a = ArmyPool[slot];
            if (a.node == 0) continue;
            // A link is hashed as the slot number it leads to, with 0xFFFFFFFF for none, so the
            // hash does not depend on where the pool lies in memory. An army without a runtime
            // counts with health 0.
            const uint32_t target = slot == 0 ? 5u : 0xFFFFFFFFu;
            const uint32_t assigned = slot == 5 ? 1023u : 0xFFFFFFFFu;
            const uint32_t health = slot == 0 ? 4321u : 0u;
            for (uint32_t v : {slot, a.asset, a.faction, a.flags, a.mode, static_cast<uint32_t>(a.gen), a.ai, target,
                               assigned, health}) {
                r.Put(v);
            }
        }
        // Three words of each record in table order; the relations are left out.
        for (const FactionRecord& f : Factions.records) {
            r.Put(static_cast<uint32_t>(f.stockA));
            r.Put(static_cast<uint32_t>(f.stockB));
            r.Put(f.energyUsed);
        }
        return r;
    }

    std::unique_ptr<uint8_t[]> root_, objects_, armies_, runtimes_;
    uint8_t* savedRoot_ = nullptr;
    Army* savedArmies_ = nullptr;
    ModelRuntime* savedRuntimes_ = nullptr;
    std::unique_ptr<FactionTable> savedFactions_;
    RandomFn savedGenerator_ = nullptr;
    uint32_t savedStates_[2] = {};
    PathingModeState savedPathing_{};
    uint32_t savedStep_ = 0;
    int32_t savedSpeed_ = 0;
    uint32_t savedFlags_ = 0;
    uint32_t savedLocal_ = 0;
};

TEST_F(StateHashTest, AHandBuiltWorldHashesAsItsValuesLaidOutAsBytes) {
    Reference r = WorldReference();
    EXPECT_EQ(StateHash_ComputeWorld(), r.Hash());
    // The full hash covers the world's values followed by step and speed. Working on a copy leaves
    // r at the world's part for the improved mode below.
    Reference full = r;
    full.Put(700);
    full.Put(2);
    EXPECT_EQ(StateHash_Compute(), full.Hash());
    // The improved mode: 1, then the reservation table word by word.
    PathingMode.mode = kPathingImproved;
    auto* words = reinterpret_cast<uint32_t*>(PathReservationTable);
    // The multiplier is odd, so no two words are equal modulo 2^32, and a skipped or swapped word
    // changes the hash. Index 1 gives 2654435761 and index 2 wraps to 1013904226.
    for (uint32_t i = 0; i < sizeof PathReservationTable / 4; ++i) words[i] = i * 2654435761u;
    r.Put(1);
    for (uint32_t i = 0; i < sizeof PathReservationTable / 4; ++i) r.Put(words[i]);
    // That is 8192 words; a change in the table's size would change every hash taken in the
    // improved mode.
    EXPECT_EQ(sizeof PathReservationTable, 32768u);
    EXPECT_EQ(StateHash_ComputeWorld(), r.Hash());
    // No world, no pools: the counters, the generator and the factions.
    InGamePageRoot = nullptr;
    // A missing pool adds nothing, not even a count or a marker. The runtimes need no such step,
    // as they enter the hash through an army's link.
    ArmyPool = nullptr;
    PathingMode.mode = kPathingOriginal;
    Reference empty;
    empty.Put(640);
    empty.Put(0x12345678);
    for (const FactionRecord& f : Factions.records) {
        empty.Put(static_cast<uint32_t>(f.stockA));
        empty.Put(static_cast<uint32_t>(f.stockB));
        empty.Put(f.energyUsed);
    }
    EXPECT_EQ(StateHash_ComputeWorld(), empty.Hash());
}

// Each row makes one change to a fresh world and says which of the two hashes must notice. The
// state hash contains the world's values, so a change to the world shows in both, while step and
// speed show in the state hash alone.
TEST_F(StateHashTest, WhatTheHashSeesAndWhatItDoesNot) {
    struct Row {
        const char* name;
        std::function<void(StateHashTest*)> change;
        bool worldChanges;
        bool stateChanges;
    };
    // The used and the free entries come in pairs: army slot 6 has no node and object 1 is not in
    // the list, so changes there must not show. The improved mode shows even over a zero table,
    // since it adds a leading 1 and the zero words themselves.
    const Row rows[] = {
        {"target pointer", [](StateHashTest*) { ArmyPool[0].target = Ptr32_FromPointer(&ArmyPool[1023]); }, true, true},
        {"assigned army", [](StateHashTest*) { ArmyPool[1023].assigned = Ptr32_FromPointer(&ArmyPool[0]); }, true, true},
        {"runtime health", [](StateHashTest*) { ModelRuntimePoolBase[17].health -= 1; }, true, true},
        {"faction word 0", [](StateHashTest*) { Factions.records[3].stockA += 1; }, true, true},
        {"faction word 16", [](StateHashTest*) { Factions.records[7].stockB += 1; }, true, true},
        {"faction word 40", [](StateHashTest*) { Factions.records[0].energyUsed += 1; }, true, true},
        {"object position", [](StateHashTest* t) { t->Object(3)->matrix.m[11] += 1; }, true, true},
        {"object class", [](StateHashTest* t) { t->Object(2)->kind = 9; }, true, true},
        {"tick counter", [](StateHashTest*) { Factions.tickNumber += 1; }, true, true},
        {"secondary generator", [](StateHashTest*) { RandomSecondaryState += 1; }, true, true},
        {"improved mode over an all-zero table", [](StateHashTest*) { PathingMode.mode = kPathingImproved; }, true,
         true},
        {"step counter", [](StateHashTest*) { SessionStepCounter += 1; }, false, true},
        {"game speed", [](StateHashTest*) { TickStep = 3; }, false, true},
        {"primary generator", [](StateHashTest*) { RandomPrimaryState += 1; }, false, false},
        {"generator slot", [](StateHashTest*) { Random_UseSecondary(); }, false, false},
        {"faction relations", [](StateHashTest*) { Factions.records[1].relations = 0; }, false, false},
        {"a free army slot", [](StateHashTest*) { ArmyPool[6].faction = 3; }, false, false},
        {"a free object", [](StateHashTest* t) { t->Object(1)->matrix.m[9] = 5; }, false, false},
        {"reservations in the original mode",
         [](StateHashTest*) { reinterpret_cast<uint32_t*>(PathReservationTable)[100] = 1; }, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // TearDown goes first so that SetUp saves the real globals again. Without the pair, the
        // effect of one row, such as the improved mode, would carry over into the rows after it.
        TearDown();
        SetUp();
        const uint64_t world = StateHash_ComputeWorld();
        const uint64_t state = StateHash_Compute();
        row.change(this);
        EXPECT_EQ(StateHash_ComputeWorld() != world, row.worldChanges);
        EXPECT_EQ(StateHash_Compute() != state, row.stateChanges);
    }
}

TEST_F(StateHashTest, LinksThatLeaveTheirPoolsCountAsNoneAndTheWalkStopsInside) {
    const uint64_t consistent = StateHash_ComputeWorld();
    // A runtime or army link outside its pool is read as none: the same
    // hash as a zero link.
    const uint32_t outside = Ptr32_FromPointer(root_.get());
    struct Row {
        const char* name;
        uint32_t* field;
    } rows[] = {{"runtime", &ArmyPool[0].runtime}, {"target", &ArmyPool[0].target}, {"assigned", &ArmyPool[5].assigned}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The link is put back at the end of the round, so each row differs from the consistent
        // world in one field.
        const uint32_t kept = *row.field;
        *row.field = 0;
        const uint64_t none = StateHash_ComputeWorld();
        // Shows that the link counts at all. Without this, the equality below would also hold for
        // a hash that ignores the field. For the runtime row the health word goes from 4321 to 0.
        EXPECT_NE(none, consistent);
        *row.field = outside;
        EXPECT_EQ(StateHash_ComputeWorld(), none);
        *row.field = kept;
    }
    // A runtime link inside the pool but between two records is none too.
    const uint32_t runtime = ArmyPool[0].runtime;
    // This address passes a plain range check, so it also takes a check that the link falls on the
    // start of a record.
    ArmyPool[0].runtime = Ptr32_FromPointer(reinterpret_cast<uint8_t*>(&ModelRuntimePoolBase[17]) + 4);
    const uint64_t between = StateHash_ComputeWorld();
    ArmyPool[0].runtime = 0;
    EXPECT_EQ(StateHash_ComputeWorld(), between);
    ArmyPool[0].runtime = runtime;
    // A hard stop, because the list checks below compare against this same hash and would mean
    // nothing if a link had not been put back.
    ASSERT_EQ(StateHash_ComputeWorld(), consistent);

    // The object list: a loop stops after as many objects as the pool holds,
    // a link out of the pool stops where it leaves; one line, once a run.
    LogCapture log;
    Object(3)->next = Ptr32_FromPointer(Object(2));  // 2 -> 0 -> 3 -> 2 -> ...
    const uint64_t looped = StateHash_ComputeWorld();
    Object(3)->next = Ptr32_FromPointer(root_.get());  // 2 -> 0 -> 3 -> outside
    const uint64_t leaving = StateHash_ComputeWorld();
    Object(3)->next = Ptr32_FromPointer(reinterpret_cast<uint8_t*>(Object(1)) + 8);  // between two records
    const uint64_t between2 = StateHash_ComputeWorld();
    Object(3)->next = 0;
    EXPECT_EQ(StateHash_ComputeWorld(), consistent);
    EXPECT_EQ(leaving, consistent);  // the walk covered 2, 0 and 3
    EXPECT_EQ(between2, consistent);
    // 2, 0, 3 and 2 again: four objects, the pool's count.
    Reference r;
    r.Put(Factions.tickNumber);
    r.Put(RandomSecondaryState);
    for (uint32_t i : {2u, 0u, 3u, 2u}) {
        r.Put(Object(i)->kind);
        for (int m : {9, 10, 11}) r.Put(static_cast<uint32_t>(Object(i)->matrix.m[m]));
    }
    Object(3)->next = Ptr32_FromPointer(Object(2));
    // Gets the bytes for armies and factions by cutting the front off the full reference. The
    // front is 2 words and 3 objects of 4 words, 14 words or 56 bytes; its length is what matters,
    // not its values.
    const Reference armiesAndFactions = [&] {
        Reference full = WorldReference();
        Reference head;
        head.Put(Factions.tickNumber);
        head.Put(RandomSecondaryState);
        for (uint32_t i : {2u, 0u, 3u}) {
            head.Put(Object(i)->kind);
            for (int m : {9, 10, 11}) head.Put(static_cast<uint32_t>(Object(i)->matrix.m[m]));
        }
        Reference tail;
        tail.bytes.assign(full.bytes.begin() + static_cast<ptrdiff_t>(head.bytes.size()), full.bytes.end());
        return tail;
    }();
    r.bytes.insert(r.bytes.end(), armiesAndFactions.bytes.begin(), armiesAndFactions.bytes.end());
    // The looped hash thus covers 18 words of counters and objects, with object 2 in twice, and
    // then the same armies and factions as before.
    EXPECT_EQ(looped, r.Hash());
    Object(3)->next = 0;
    // At most one and not exactly one: when the tests are repeated in one process, the line may
    // already have been spent in an earlier round.
    EXPECT_LE(log.CountStartingWith("StateHash_ComputeWorld: the world-object list leaves its pool of 4 objects"), 1u);
}

// The width is fixed: leading zeros stay, so zero gives sixteen digits and hashes line up in the
// log.
TEST_F(StateHashTest, FormatHexGivesSixteenLowerCaseDigitsHighHalfFirst) {
    EXPECT_EQ(StateHash_FormatHex(0x0123456789ABCDEFull), "0123456789abcdef");
    EXPECT_EQ(StateHash_FormatHex(0), "0000000000000000");
    EXPECT_EQ(StateHash_FormatHex(~0ull), "ffffffffffffffff");
}

TEST_F(StateHashTest, TheWordsReadTheirPlacesInOrder) {
    Factions.word3A10 = 0x16;
    Factions.word3A18 = 0x24;
    GameFlagWord = 0x40001;
    LocalPlayerNumber = 3;
    World()->viewFaction = 6;
    // Selecting the secondary generator makes word 8 a 1; the end of the test switches back and
    // expects 0.
    Random_UseSecondary();
    CameraRecord* camera = Camera_Of(World());
    // The camera words are taken as one run of consecutive fields from eyeX on, so the fields are
    // filled as an array. Moving a field in the record would move its word in a recording.
    int32_t* first = &camera->eyeX;
    for (uint32_t i = 0; i < kStateWordCameraCount; ++i) first[i] = static_cast<int32_t>(1000 + i);
    camera->distanceMin = 55;  // after the 14 words: not taken
    RecorderStateWords w;
    Recorder_TakeStateWords(&w);
    // Eleven single words, from tick and step to the viewing faction, then the fourteen camera
    // words. The position is the meaning of a word, so the order must not change.
    const uint32_t expected[kStateWordCount] = {640, 700, 2, 0x16, 0x24, 0x40001, 0x9ABCDEF0, 0x12345678, 1, 3, 6,
                                                1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010,
                                                1011, 1012, 1013};
    for (uint32_t i = 0; i < kStateWordCount; ++i) EXPECT_EQ(w.words[i], expected[i]) << i;
    // Ties two names to their places in the run: the fourth field is focalLength and the last is
    // pitchMax.
    EXPECT_EQ(camera->focalLength, 1003);
    EXPECT_EQ(camera->pitchMax, 1013);
    Random_UsePrimary();
    Recorder_TakeStateWords(&w);
    EXPECT_EQ(w.words[8], 0u);
}

TEST_F(StateHashTest, RestoringAContextChecksItAndKeepsTheRunningGamesEndBits) {
    // Taken from the running world and so valid as it is. Each row spoils one word of a copy,
    // which leaves that word as the one reason for the refusal.
    RecorderStateWords live;
    Recorder_TakeStateWords(&live);
    struct Row {
        const char* name;
        uint32_t word;
        uint32_t value;
        std::string text;
    };
    // The rows sit just outside the limits: speeds 0 and 6 are refused while 5 is accepted further
    // down, and player 8 is refused while the view accepts 7.
    const Row rows[] = {
        {"speed 0", 2, 0, "the recorded context is invalid"},
        {"speed 6", 2, 6, "the recorded context is invalid"},
        {"generator slot 2", 8, 2, "the recorded context is invalid"},
        {"local player 8", 9, 8, "the recorded context is invalid"},
        {"view player 8", 10, 8, "the recorded context is invalid"},
        {"step off by one", 1, 701, "the simulation is at tick 640 / step 700, the recording at 640 / 701"},
        {"tick off by one", 0, 639, "the simulation is at tick 640 / step 700, the recording at 639 / 700"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        // The recorder is armed anew for each row, because a refused context switches the mode
        // off.
        RecorderMode = kRecorderReplaying;
        RecorderActiveFlag = 1;
        Recorder.armed = true;
        Recorder.events = 4;
        // The place of the comparison: tick and step differ, so that the line
        // shows which is which.
        Recorder.compareTick = 640;
        Recorder.compareStep = 700;
        RecorderStateWords recorded = live;
        recorded.words[row.word] = row.value;
        EXPECT_FALSE(Replay_RestoreContext(recorded));
        EXPECT_EQ(RecorderMode, kRecorderOff);  // handed over
        EXPECT_EQ(log.CountStartingWith("replay: STOP at event 4: " + row.text), 1u);
        // A counter that differs is a comparison: its first-difference line comes first.
        const bool compared = row.word < 2;
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 tests for a prefix, so the rest of the line, which names the
        // difference, is not checked here.
        EXPECT_EQ(lines[0].rfind("replay: first difference at tick 640 / step 700 (event 4, ", 0) == 0, compared)
            << lines[0];
        EXPECT_EQ(log.CountStartingWith("replay: first difference at tick "), compared ? 1u : 0u);
    }
    // A valid context goes in place; the level-end, leave-requested and left
    // bits of the running game stay, every other bit comes from the word.
    GameFlagWord = 0x800 | 0x10000 | 0x20000 | 0x1;
    // Tick and step stay as taken, since the restore compares them with the simulation instead of
    // setting them.
    RecorderStateWords recorded = live;
    recorded.words[2] = 5;
    recorded.words[3] = 0x1616;
    recorded.words[4] = 0x2424;
    recorded.words[5] = 0x40000 | 0x8;
    recorded.words[6] = 11;
    recorded.words[7] = 22;
    recorded.words[8] = 1;
    recorded.words[9] = 2;
    recorded.words[10] = 7;
    for (uint32_t i = 0; i < kStateWordCameraCount; ++i) recorded.words[kStateWordCameraFirst + i] = 50 + i;
    ASSERT_TRUE(Replay_RestoreContext(recorded));
    EXPECT_EQ(TickStep, 5);
    EXPECT_EQ(Factions.word3A10, 0x1616u);
    EXPECT_EQ(Factions.word3A18, 0x2424u);
    EXPECT_EQ(GameFlagWord, 0x800u | 0x10000 | 0x20000 | 0x40000 | 0x8);
    EXPECT_EQ(RandomPrimaryState, 11u);
    EXPECT_EQ(RandomSecondaryState, 22u);
    EXPECT_EQ(RandomHook_Next, &Random_NextSecondary);
    EXPECT_EQ(LocalPlayerNumber, 2u);
    EXPECT_EQ(World()->viewFaction, 7u);
    RecorderStateWords back;
    Recorder_TakeStateWords(&back);
    for (uint32_t i = 0; i < kStateWordCount; ++i) {
        // Word 5 is left out because the flag word is a mix of both sides: 0x70808 is read back
        // where 0x40008 was recorded.
        if (i != 5) { EXPECT_EQ(back.words[i], recorded.words[i]) << i; }
    }
    recorded.words[8] = 0;
    ASSERT_TRUE(Replay_RestoreContext(recorded));
    EXPECT_EQ(RandomHook_Next, &Random_Next);
}

// A recording is outside input: restored camera words reach the view set-up
// at any value, which takes them without undefined behaviour.
TEST_F(StateHashTest, ExtremeRestoredCameraWordsGoThroughTheViewSetUp) {
    // The words before the camera's come from the running world and pass the checks, so each round
    // gets as far as the view code.
    RecorderStateWords recorded;
    Recorder_TakeStateWords(&recorded);
    // The values follow the record from eyeX on, so the fourth is the focal length: 0 in the first
    // two rows and the lowest negative number in the third. Zeros and both ends of the range are
    // where divisions, negations and shifts go wrong.
    const uint32_t extremes[][kStateWordCameraCount] = {
        {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0x80000000, 40, 0x80000000, 0x7FFFFFFF, 0, 0xFFFFFFFF,
         0x80000000, 0x7FFFFFFF, 0x80000000},
        {0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0},
        {1, 2, 3, 0x80000000, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 4, 5, 6, 7, 0x7FFFFFFF, 0x80000000},
    };
    for (const auto& camera : extremes) {
        std::memcpy(&recorded.words[kStateWordCameraFirst], camera, sizeof camera);
        // The restore has to accept them: camera words are not checked for range, so the view code
        // must cope with whatever they hold.
        ASSERT_TRUE(Replay_RestoreContext(recorded));
        const CameraRecord* c = Camera_Of(World());
        View_SetClipRect(480 << 12, 640 << 12, 0, 0);
        // The arguments are read back from the restored record, not from the table, so the values
        // take the way through the restore.
        View_SetCamera(c->projectionShift, static_cast<uint32_t>(c->pitch), c->yaw, c->focalLength, c->eyeZ, c->eyeY,
                       c->eyeX);
        View_SetProjection(480, 640, 0, 0);
        View_BuildFrustumPlanes();
        const int32_t points[][3] = {{0, 0, 0}, {0x7FFFFFFF, -0x7FFFFFFF, 0x10000}, {-5, 7, 0x7FFFFFFF}};
        for (const auto& p : points) {
            FixedVector v{};
            // Copies 12 bytes, which fill the first three fields of the vector.
            std::memcpy(&v, p, sizeof p);
            // No result is compared, as the point is that the calls finish. Undefined behaviour
            // would show as a crash, or as a report in a build with a sanitizer.
            View_ProjectPoint(&v);
        }
    }
}

TEST_F(StateHashTest, UnrecordedChangesAreLoggedFiveTimesARunAtMost) {
    LogCapture log;
    // The count belongs to the whole run and the fixture does not reset it, so the expectations
    // start from what earlier tests have used up. With 0 before, seven calls give five lines; with
    // 5 before they give none.
    const uint32_t before = Recorder_UnrecordedChangesReported();
    Recorder.events = 9;
    for (int i = 0; i < 7; ++i) {
        Recorder.lastHash = 0x1234;  // differs from the state every time
        // The current hash is returned whether or not a line is written, so the two calls past the
        // limit are checked as well.
        EXPECT_EQ(Recorder_CheckUnrecordedChange(), StateHash_Compute());
    }
    // Equal hashes are never reported.
    Recorder.lastHash = StateHash_Compute();
    Recorder_CheckUnrecordedChange();
    const size_t lines = log.CountStartingWith("recorder: the state changed outside the recorded events before event ");
    EXPECT_EQ(lines, 5u - before);
    EXPECT_EQ(Recorder_UnrecordedChangesReported(), 5u);
    // If the limit was already reached, no line from this test exists to look for.
    if (before < 5) {
        // The line names the event about to come, so 9 recorded events give 10, and the old hash
        // is padded to sixteen digits.
        EXPECT_TRUE(log.Has("recorder: the state changed outside the recorded events before event 10 (0000000000001234 -> " +
                            StateHash_FormatHex(StateHash_Compute()) + ")"));
    }
    // TearDown does not touch the event count, so the test clears it itself.
    Recorder.events = 0;
}

}  // namespace
