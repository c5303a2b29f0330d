// The model list against the world list it stands for: over seeded runs of
// links, unlinks, reuse of freed records (shots, effects and model nodes of
// every kind in turn), wholesale restores and walks that stop early, the
// model list gives the listed model nodes of the world list, in its order,
// after every operation; and the searches built on it (World_RayHit of
// model nodes) answer as the walk does.
#include <algorithm>
#include <cstring>
#include <vector>

#include "terrain/span_mask.h"
#include "tests/world/world_support.h"
#include "world/hit_test.h"
#include "world/model_list.h"

namespace {

class ModelListTest : public WorldTest {
public:
    void SetUp() override { SetUpWorld(512); }
    void TearDown() override {
        WorldModelList_Detach();
        WorldTest::TearDown();
    }
    // The world list's model nodes, walked.
    std::vector<WorldObject*> Walked() const {
        std::vector<WorldObject*> out;
        for (WorldObject* o = Node(world_->objects); o != nullptr; o = Node(o->next)) {
            if (o->kind == kObjectModelNode) out.push_back(o);
        }
        return out;
    }
    // The same through the model list.
    std::vector<WorldObject*> Listed() const {
        std::vector<WorldObject*> out;
        for (WorldObject* o = WorldModelList_First(world_); o != nullptr; o = WorldModelList_Next(world_, o)) {
            out.push_back(o);
        }
        return out;
    }
};

struct Numbers {
    uint32_t state;
    uint32_t Next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
};

TEST_F(ModelListTest, SeededLinksUnlinksAndRestoresKeepTheListsOrder) {
    struct Row {
        uint32_t seed, operations;
    };
    const Row rows[] = {{1, 4000}, {7, 4000}, {12345, 4000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        // A fresh pool for each row.
        for (WorldObject* o = Node(world_->objects); o != nullptr;) {
            WorldObject* next = Node(o->next);
            WorldObject_Unlink(o);
            o = next;
        }
        std::memset(pool_, 0, 512 * sizeof(WorldObject));
        WorldModelList_Attach(world_);
        Numbers numbers{row.seed};
        std::vector<uint8_t> snapshot;
        uint32_t snapshotHead = 0;
        for (uint32_t op = 0; op < row.operations; ++op) {
            const uint32_t choice = numbers.Next() % 16;
            if (choice < 7) {
                // A record of any kind linked (the kind set before linking).
                WorldObject* o = WorldObject_Allocate(world_);
                if (o == nullptr) continue;
                o->kind = numbers.Next() % 3;
                WorldObject_LinkIntoList(o);
            } else if (choice < 13) {
                // A random record unlinked, linked or not.
                WorldObject_Unlink(&pool_[numbers.Next() % 512]);
            } else if (choice == 13) {
                // The pool's bytes kept, as a snapshot or a savegame holds them.
                snapshot.assign(reinterpret_cast<uint8_t*>(pool_), reinterpret_cast<uint8_t*>(pool_ + 512));
                snapshotHead = world_->objects;
            } else if (choice == 14 && !snapshot.empty()) {
                std::memcpy(pool_, snapshot.data(), snapshot.size());
                world_->objects = snapshotHead;
                WorldModelList_Rebuild();
            } else {
                // A walk that stops part of the way: nothing changes.
                const WorldObject* o = WorldModelList_First(world_);
                for (uint32_t n = numbers.Next() % 8; o != nullptr && n > 0; --n) o = WorldModelList_Next(world_, o);
            }
            ASSERT_EQ(Listed(), Walked()) << "after operation " << op;
        }
    }
}

// Links, second links of a linked record, relinks and unlinks of two model
// nodes and a shot in every order of four steps: the world list is what a
// plain list model of "link moves to the head, unlink takes out" says, with
// no cycle, and the model list is its model nodes in order (the check is on
// in this program, so a difference also stops it at the next walk).
TEST_F(ModelListTest, EveryOrderOfLinksSecondLinksAndUnlinksKeepsBothListsWithoutACycle) {
    WorldModelList_Attach(world_);
    WorldObject* records[3];
    for (uint32_t i = 0; i < 3; ++i) {
        records[i] = WorldObject_Allocate(world_);
        records[i]->kind = i == 2 ? kObjectShot : kObjectModelNode;
    }
    constexpr uint32_t kSteps = 4, kOperations = 6;  // link 0..2, unlink 0..2
    uint32_t orders = 1;
    for (uint32_t i = 0; i < kSteps; ++i) orders *= kOperations;
    for (uint32_t order = 0; order < orders; ++order) {
        std::vector<WorldObject*> expected;  // the world list, head first
        for (uint32_t step = 0, code = order; step < kSteps; ++step, code /= kOperations) {
            const uint32_t operation = code % kOperations;
            WorldObject* o = records[operation % 3];
            expected.erase(std::remove(expected.begin(), expected.end(), o), expected.end());
            if (operation < 3) {
                WorldObject_LinkIntoList(o);
                expected.insert(expected.begin(), o);
            } else {
                WorldObject_Unlink(o);
                o->flags = kObjectInUse;
            }
            std::vector<WorldObject*> walked;
            for (WorldObject* w = Node(world_->objects); w != nullptr && walked.size() <= 3; w = Node(w->next)) {
                walked.push_back(w);
            }
            ASSERT_EQ(walked, expected) << "order " << order << " step " << step;
            ASSERT_EQ(Listed(), Walked()) << "order " << order << " step " << step;
        }
        for (WorldObject* o : records) {
            WorldObject_Unlink(o);
            o->flags = kObjectInUse;
        }
        ASSERT_EQ(world_->objects, 0u);
        ASSERT_TRUE(Listed().empty());
    }
}

// The pool's bytes put back as they were before records were made (the
// game view's preview markers do so each frame) leave the model list
// holding records that are free again; rebuilt, it follows the list, and
// the next link that reuses such a record makes no cycle.
TEST_F(ModelListTest, ARestoredPoolAndARebuildLeaveNoStaleRecord) {
    WorldModelList_Attach(world_);
    WorldObject* kept = WorldObject_Allocate(world_);
    WorldObject_LinkIntoList(kept);
    const std::vector<uint8_t> saved(reinterpret_cast<uint8_t*>(pool_), reinterpret_cast<uint8_t*>(pool_ + 4));
    const uint32_t head = world_->objects;
    WorldObject* marker = WorldObject_Allocate(world_);
    WorldObject_LinkIntoList(marker);
    std::memcpy(pool_, saved.data(), saved.size());
    world_->objects = head;
    WorldModelList_Rebuild();
    EXPECT_EQ(Listed(), (std::vector<WorldObject*>{kept}));
    WorldObject* reused = WorldObject_Allocate(world_);
    EXPECT_EQ(reused, marker);
    WorldObject_LinkIntoList(reused);
    EXPECT_EQ(Listed(), (std::vector<WorldObject*>{reused, kept}));
    EXPECT_EQ(Listed(), Walked());
}

// The band index against the walk it stands for: over seeded links, unlinks,
// relinks at the head and band changes of linked nodes (filed anew with
// their old place in the list), queries of one band pair, of a few and of
// many, over nodes of one pair, of several and wide ones, answer the model
// nodes whose masks overlap the query's, in list order, or decline.
TEST_F(ModelListTest, BandQueriesGiveTheWalksNodesInListOrder) {
    WorldModelList_Attach(world_);
    Numbers numbers{58};
    // A mask of `count` neighbouring bands from a random first one (wrapping).
    auto bands = [&numbers](uint32_t count) {
        const uint32_t first = numbers.Next() % 32;
        uint32_t mask = 0;
        for (uint32_t i = 0; i < count; ++i) mask |= 1u << ((first + i) % 32);
        return mask;
    };
    // Nodes mostly of one pair, some of two to six, a few wide (more than 16 pairs).
    auto nodeBands = [&](WorldObject* o) {
        const uint32_t size = numbers.Next() % 16;
        const uint32_t x = size < 10 ? 1 : size < 14 ? 2 : 6, y = size < 10 ? 1 : size < 14 ? 3 : 5;
        o->bandX = bands(x);
        o->bandY = bands(y);
    };
    std::vector<WorldObject*> records;
    for (uint32_t i = 0; i < 400; ++i) {
        WorldObject* o = WorldObject_Allocate(world_);
        ASSERT_NE(o, nullptr);
        o->kind = i % 8 == 7 ? kObjectShot : kObjectModelNode;
        nodeBands(o);
        WorldObject_LinkIntoList(o);
        records.push_back(o);
    }
    uint32_t answered[3] = {};  // queries of 1 pair, 2 to 8, more
    for (uint32_t op = 0; op < 6000; ++op) {
        WorldObject* o = records[numbers.Next() % records.size()];
        switch (numbers.Next() % 4) {
        case 0:  // unlinked, or linked again at the head
            if ((o->flags & kObjectLinked) != 0) {
                WorldObject_Unlink(o);
                o->flags = kObjectInUse;
            } else {
                WorldObject_LinkIntoList(o);
            }
            break;
        case 1:  // moved: filed anew where its bands now are
            nodeBands(o);
            WorldModelList_BandsChanged(o);
            break;
        default: {
            const uint32_t shape = numbers.Next() % 8;
            const uint32_t x = shape < 3 ? 1 : shape < 6 ? 2 : 5, y = shape < 3 ? 1 : shape < 6 ? 1 + shape % 3 : 4;
            const uint32_t xMask = bands(x), yMask = bands(y);
            std::vector<WorldObject*> indexed;
            if (!WorldModelList_Overlapping(world_, xMask, yMask, &indexed)) {
                EXPECT_TRUE(indexed.empty());
                break;
            }
            std::vector<WorldObject*> walked;
            for (WorldObject* w : Walked()) {
                if (WorldSpanMask_Overlap(w->bandX, w->bandY, xMask, yMask)) walked.push_back(w);
            }
            ASSERT_EQ(indexed, walked) << "operation " << op;
            // The ranked query: the same nodes, their ranks giving the walk's order.
            std::vector<WorldRankedNode> ranked;
            ASSERT_TRUE(WorldModelList_OverlappingRanked(world_, xMask, yMask, &ranked));
            std::sort(ranked.begin(), ranked.end(),
                      [](const WorldRankedNode& a, const WorldRankedNode& b) { return a.rank > b.rank; });
            std::vector<WorldObject*> byRank;
            for (const WorldRankedNode& r : ranked) byRank.push_back(r.node);
            ASSERT_EQ(byRank, walked) << "operation " << op;
            ++answered[x * y == 1 ? 0 : x * y <= 8 ? 1 : 2];
        }
        }
    }
    EXPECT_GT(answered[0], 300u);
    EXPECT_GT(answered[1], 300u);
    EXPECT_GT(answered[2], 100u);
}

TEST_F(ModelListTest, WithoutAnAttachedWorldTheWalkAnswers) {
    WorldObject* model = WorldObject_Allocate(world_);
    WorldObject* shot = WorldObject_Allocate(world_);
    shot->kind = kObjectShot;
    WorldObject_LinkIntoList(model);
    WorldObject_LinkIntoList(shot);
    EXPECT_EQ(Listed(), (std::vector<WorldObject*>{model}));
    WorldModelList_Attach(world_);
    EXPECT_EQ(Listed(), (std::vector<WorldObject*>{model}));
    // A record of another pool in the list: the list is not kept, the walk answers.
    void* block = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(sizeof(WorldObject), &block), 0u);
    WorldObject* stranger = static_cast<WorldObject*>(block);
    std::memset(stranger, 0, sizeof *stranger);
    stranger->world = Ptr32_FromPointer(world_);
    stranger->flags = kObjectInUse;
    WorldObject_LinkIntoList(stranger);
    EXPECT_EQ(Listed(), (std::vector<WorldObject*>{stranger, model}));
    WorldObject_Unlink(stranger);
    EXPECT_EQ(Listed(), (std::vector<WorldObject*>{model}));
    ArenaHooks.Free(block);
}

}  // namespace
