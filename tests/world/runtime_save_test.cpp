// The model-runtime pool's saved form: the round trip of a pool with every
// kind of link, pools found at another distance, corrupt saved records with
// the summary line's counts, and the class hooks of factories and aircraft.
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "tests/world/world_support.h"
#include "world/runtime_save.h"

// Models: 10 a factory (class 13) with one attachment point, 20 a part to
// mount (class 7), 30 a pad (class 22), 40 an aircraft (class 21), 50 a unit
// (class 1) with one attachment point, 60 a model of class 24 (patched in
// after loading: creation would refuse it).
class RuntimeSaveTest : public WorldTest {
public:
    void SetUp() override {
        WorldTest::SetUp();
        // The origin lies one byte before the pool, so saved offsets start at 1 and 0 stays free
        // to mean no link. ObjectOffset and RootOf count on that extra 1.
        WorldObjectPoolBase = pool_;
        WorldObjectPoolOrigin = reinterpret_cast<uint8_t*>(pool_) - 1;
        ArmyPool = static_cast<Army*>(Alloc(kArmyPoolBytes));
        ArmyPoolOrigin = reinterpret_cast<uint8_t*>(ArmyPool) - 1;
        WriteMesh("root", {.id = 101, .radius = 500, .entries = {{.index = 0}}});
        WriteMesh("leaf", {.id = 102, .radius = 100});
        ModelFileSpec spec;
        spec.models = {
            ModelSpec{.id = 10, .runtimeClass = 13, .health = 100, .nodes = {MeshNode("root", {1}), PointNode()}},
            ModelSpec{.id = 20, .runtimeClass = 7, .health = 50, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 30, .runtimeClass = 22, .health = 80, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 40, .runtimeClass = 21, .health = 30, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 50, .runtimeClass = 1, .health = 60, .nodes = {MeshNode("root", {1}), PointNode()}},
            ModelSpec{.id = 60, .runtimeClass = 1, .health = 60, .nodes = {MeshNode("leaf")}},
        };
        ASSERT_TRUE(LoadModels(spec, {ModelWord(spec, 0, 116, 0xFFFFFFFF)}));
        BuildPool();
    }
    // Tests with several cases call TearDown and SetUp by hand for each of them, so the pair must
    // be repeatable.
    void TearDown() override {
        ArmyPool = nullptr;
        ArmyPoolOrigin = nullptr;
        WorldObjectPoolBase = nullptr;
        WorldObjectPoolOrigin = nullptr;
        WorldTest::TearDown();
    }

    // Writes the army's side of the link by hand, its runtime and node words. The creation has to
    // succeed, as the result is dereferenced right after.
    ModelRuntime* Make(uint32_t armySlot, uint32_t id) {
        Army* army = &ArmyPool[armySlot];
        army->faction = 1;
        ModelRuntime* runtime = nullptr;
        EXPECT_EQ(ModelRuntime_Create(7, 9, army, id, world_, &runtime), 0u);
        army->runtime = Ptr32_FromPointer(runtime);
        army->node = runtime->root;
        return runtime;
    }

    // F: factory of army 0 building army 3, with part P mounted and U as
    // partner; a hole at record 2; the pad D of army 1 and the aircraft A of
    // army 2 out from it; U the unit of army 3, destroyed, partnered with F;
    // V and W units of armies 4 and 5 that nothing names.
    void BuildPool() {
        // The order of creation decides the record numbers. Tests write record 2 as a literal, 2 *
        // 512 + 1 = 1025, so the assert below checks that the hole is there.
        F = Make(0, 10);
        ASSERT_TRUE(ModelRuntime_AttachChild(7, 9, 0, 20, F, world_, &P));
        // Model 60 is still of class 1 here and can be created; a corrupt case turns the loaded
        // definition into class 24 later.
        ModelRuntime* hole = Make(6, 60);
        D = Make(1, 30);
        A = Make(2, 40);
        U = Make(3, 50);
        V = Make(4, 50);
        W = Make(5, 50);
        ASSERT_EQ(hole, &ModelRuntimePoolBase[2]);
        memset(hole, 0, sizeof *hole);  // freed
        ArmyPool[6] = {};
        // Leads to army 3, whose unit U is also the factory's partner. The class words are signed,
        // hence the cast.
        ModelRuntime_Word(F, kFactoryArmyLinkOffset) = static_cast<int32_t>(Ptr32_FromPointer(&ArmyPool[3]));
        ModelRuntime_Word(F, kFactoryStateOffset) = 2;
        F->partner = Ptr32_FromPointer(U);
        U->partner = Ptr32_FromPointer(F);
        // The destroyed word is itself a link into the runtime pool. Pointing it at U gives the
        // round trip a saved value to check.
        U->destroyed = Ptr32_FromPointer(U);
        // The pad has to be of class 22, as D is: a link to a runtime of class 1 is cleared on
        // load.
        ModelRuntime_Word(A, kAircraftHomePadOffset) = static_cast<int32_t>(Ptr32_FromPointer(D));
        // Words the conversion must leave alone.
        F->health = 77;
        A->classState16[3] = -5;
        ASSERT_EQ(RuntimesInUse(), 7u);
    }

    // Copies the free records too, so a comparison also catches a write into a record nobody uses.
    std::vector<uint8_t> PoolBytes() const {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(ModelRuntimePoolBase);
        return std::vector<uint8_t>(bytes, bytes + kModelRuntimePoolCount * sizeof(ModelRuntime));
    }
    uint32_t Index(const ModelRuntime* runtime) const { return static_cast<uint32_t>(runtime - ModelRuntimePoolBase); }
    // Saved offsets.
    static uint32_t RuntimeOffset(uint32_t index) { return index * 512 + 1; }
    // With 256 bytes a node, node 2 of the pool saves as 513.
    static uint32_t ObjectOffset(const WorldObject* node, const WorldObject* pool) {
        return static_cast<uint32_t>(node - pool) * 256 + 1;
    }
    // A runtime's address as the partner word saves it: against the army pool's base.
    static uint32_t PartnerWord(const void* runtime) {
        // The unsigned subtraction wraps when the runtime lies below the army pool, and adding the
        // same origin on load wraps back. If the two pools lie at another distance by then, the
        // word leads elsewhere.
        return Ptr32_FromPointer(runtime) - Ptr32_FromPointer(ArmyPoolOrigin);
    }

    // Usable between PrepareSave and the fix-up, while root is an offset: 513 gives (513 - 1) /
    // 256 = 2. With a live address in root the index would be meaningless.
    WorldObject* RootOf(const ModelRuntime* runtime) { return &pool_[(runtime->root - 1) / 256]; }  // saved form
    uint32_t Offset(const ModelRuntime* runtime) const { return RuntimeOffset(Index(runtime)); }

    // The pool is converted in place, so these keep pointing at the same records; a test reads
    // saved or live words through them depending on when it looks.
    ModelRuntime *F = nullptr, *P = nullptr, *D = nullptr, *A = nullptr, *U = nullptr, *V = nullptr, *W = nullptr;
};

namespace {

// Looks at each byte, so a leftover in an unused attachment entry counts too.
bool AllZero(const ModelRuntime* runtime) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(runtime);
    return std::all_of(bytes, bytes + sizeof *runtime, [](uint8_t b) { return b == 0; });
}

TEST_F(RuntimeSaveTest, PrepareThenFixUpRestoresEveryByte) {
    // Taken before the free record gets its leftovers, so the final comparison also demands that
    // record 2 comes back as zeros.
    const std::vector<uint8_t> before = PoolBytes();
    // A free record with words left over saves as zero and loads as free.
    ModelRuntimePoolBase[2].health = 55;
    ModelRuntimePoolBase[2].partner = 12345;
    // Fetched while the words still hold addresses; after PrepareSave they are offsets.
    const WorldObject* fRoot = Node(F->root);
    const WorldObject* carrier = Node(F->attachments[0].node);
    const uint32_t fPoint = F->attachments[0].point;

    ModelRuntimePool_PrepareSave();
    EXPECT_TRUE(AllZero(&ModelRuntimePoolBase[2]));
    // The saved words.
    EXPECT_EQ(F->definition, 10u);
    EXPECT_EQ(F->root, ObjectOffset(fRoot, pool_));
    EXPECT_EQ(F->army, 0u * 288 + 1);
    EXPECT_EQ(A->army, 2u * 288 + 1);
    // The partner names a runtime but is measured from the army pool's origin; the destroyed link
    // below is a plain offset in the runtime pool.
    EXPECT_EQ(F->partner, PartnerWord(&ModelRuntimePoolBase[Index(U)]));
    EXPECT_EQ(U->destroyed, RuntimeOffset(Index(U)));
    EXPECT_EQ(F->attachments[0].child, RuntimeOffset(Index(P)));
    EXPECT_EQ(F->attachments[0].node, ObjectOffset(carrier, pool_));
    EXPECT_EQ(F->attachments[0].point, fPoint);  // not converted
    EXPECT_EQ(ModelRuntime_Word(F, kFactoryArmyLinkOffset), 3 * 288 + 1);
    EXPECT_EQ(ModelRuntime_Word(A, kAircraftHomePadOffset), static_cast<int32_t>(RuntimeOffset(Index(D))));
    // An empty link stays 0. If the origin were subtracted from it, the load would take the result
    // for a link.
    EXPECT_EQ(V->attachments[0].child, 0u);

    LogCapture log;
    const ModelRuntimeFixCounts counts = ModelRuntime_FixSavedInstances();
    EXPECT_EQ(counts.offsetsOutside + counts.invalidNodes + counts.extraAttachments + counts.classLinks +
                  counts.attachmentLinks + counts.freeSlotLinks,
              0u);
    // With all six counts at 0 not even the summary line is written.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(PoolBytes() == before);
    // The state survives because the army link does; without one it would become 4, as
    // FactoryAndAircraftLinksOnLoad shows.
    EXPECT_EQ(ModelRuntime_Word(F, kFactoryStateOffset), 2);  // opening, with its army
}

// Just the army pool moves, so partner words, measured from it, go wrong by the distance moved,
// while army links and runtime offsets still resolve.
TEST_F(RuntimeSaveTest, PartnersOfPoolsAtAnotherDistanceAreClearedOrInUse) {
    // The army pool is found elsewhere on load: every partner lands wherever
    // the new distance takes it, and must end as 0 or a runtime in use.
    for (uint32_t shift : {0u, 4u, 288u, 512u, 512u * 2 + 64, 512u * 3}) {
        SCOPED_TRACE(shift);
        TearDown();
        SetUp();
        // Partners everywhere: on used, free and mid-pool records.
        V->partner = Ptr32_FromPointer(&ModelRuntimePoolBase[2]);
        W->partner = Ptr32_FromPointer(D);
        ModelRuntimePool_PrepareSave();
        // The start is pushed up by at most 511 bytes below, which the extra 1024 bytes cover.
        uint8_t* block = static_cast<uint8_t*>(Alloc(kArmyPoolBytes + 1024));
        // Place the new pool so that it lies `shift` bytes (mod 512) off the old distance.
        const uint32_t old = Ptr32_FromPointer(ArmyPool);
        uint32_t at = Ptr32_FromPointer(block);
        // The unsigned difference may wrap, which does no harm as 2^32 is a multiple of 512. With
        // old at 100, shift 4 and the block at 40 (mod 512) it adds 64, giving 104. Shifts of 512
        // and 1536 act like 0: partners then land on record starts, though perhaps of other
        // records.
        at += (old + shift - at) % 512;
        Army* moved = Ptr32_ToPointer<Army>(at);
        memcpy(moved, ArmyPool, kArmyPoolBytes);
        ArmyPool = moved;
        // Pool and origin must move together, since saved words are resolved against the origin.
        ArmyPoolOrigin = reinterpret_cast<uint8_t*>(moved) - 1;
        LogCapture log;
        ModelRuntime_FixSavedInstances();
        for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
            const ModelRuntime& r = ModelRuntimePoolBase[i];
            if (r.partner == 0) continue;
            // A partner below the pool wraps to a huge offset, so one comparison catches both
            // sides.
            const uint32_t offset = r.partner - Ptr32_FromPointer(ModelRuntimePoolBase);
            ASSERT_LT(offset, kModelRuntimePoolCount * 512u) << "record " << i;
            ASSERT_EQ(offset % 512, 0u) << "record " << i;
            EXPECT_NE(Runtime(r.partner)->root, 0u) << "record " << i;
        }
        // The armies follow their pool.
        EXPECT_EQ(F->army, Ptr32_FromPointer(&ArmyPool[0]));
        EXPECT_EQ(ModelRuntime_Word(F, kFactoryArmyLinkOffset), static_cast<int32_t>(Ptr32_FromPointer(&ArmyPool[3])));
    }
}

// Bytes that read as poisoned to AddressSanitizer until released (where
// they were not poisoned already): the arena puts the next block's header
// right after a block, so a read past the block is only reported this way.
class PoisonedWhileAlive {
public:
    PoisonedWhileAlive(const void* at, size_t size) : at_(at), size_(size) {
#if defined(__SANITIZE_ADDRESS__)
        // The query returns the first poisoned byte or null. A region poisoned even in part is
        // left alone, so Release never unpoisons bytes that somebody else had marked.
        poisoned_ = __asan_region_is_poisoned(const_cast<void*>(at), size) == nullptr;
        if (poisoned_) ASAN_POISON_MEMORY_REGION(at, size);
#endif
    }
    // Covers an early way out of the scope; otherwise the arena's next header would stay
    // unreadable for later code.
    ~PoisonedWhileAlive() { Release(); }
    void Release() {
#if defined(__SANITIZE_ADDRESS__)
        if (poisoned_) ASAN_UNPOISON_MEMORY_REGION(at_, size_);
#endif
        // Makes a second call do nothing, as when the destructor follows an explicit Release.
        // Without AddressSanitizer the flag stays false and the class has no effect.
        poisoned_ = false;
    }

private:
    const void* at_;
    size_t size_;
    bool poisoned_ = false;
};

// One kind of damage and its outcome. The function runs on the saved form, so it writes offsets
// and ids where a live pool has addresses.
struct CorruptCase {
    const char* name;
    // Changes the saved pool (or the world around it) before the fix-up.
    std::function<void(RuntimeSaveTest&)> corrupt;
    // The six numbers in a case are offsets outside, invalid nodes, extra attachments, class
    // links, attachment links and links to free slots. The first three count dropped records, the
    // others cleared links in records that stay.
    ModelRuntimeFixCounts counts;
    bool vDropped;  // V reads free afterwards
    std::vector<std::string> lines;  // besides the summary line
};

}  // namespace

// Damage costs either the whole record or a single link. No other record refers to V, so dropping
// V adds no further counts unless a case links to it first.
TEST_F(RuntimeSaveTest, CorruptRecordsAreDroppedOrClearedAndCounted) {
    const CorruptCase cases[] = {
        {"root off its record", [](RuntimeSaveTest& t) { t.V->root += 4; }, {1, 0, 0, 0, 0, 0}, true},
        {"army beyond 1024", [](RuntimeSaveTest& t) { t.V->army = 1024 * 288 + 1; },
         {1, 0, 0, 0, 0, 0}, true},
        {"army mid-record", [](RuntimeSaveTest& t) { t.V->army += 8; }, {1, 0, 0, 0, 0, 0}, true},
        {"7 attachments", [](RuntimeSaveTest& t) { t.V->attachmentCount = 7; }, {1, 0, 0, 0, 0, 0},
         true},
        // A seventh entry of the last record would lie past the pool; the
        // six before it are sound, so only the count can refuse it.
        {"7 attachments in the pool's last slot",
         [](RuntimeSaveTest& t) {
             ModelRuntime* last = &ModelRuntimePoolBase[kModelRuntimePoolCount - 1];
             memcpy(last, t.V, sizeof *last);
             // V's old record is emptied here and reads free whatever the fix-up does; the count
             // of 1 is what shows that the copy in the last slot was refused.
             memset(t.V, 0, sizeof *t.V);
             for (AttachmentEntry& entry : last->attachments) entry = last->attachments[0];
             last->attachmentCount = 7;
         },
         {1, 0, 0, 0, 0, 0}, true},
        {"destroyed link mid-record", [](RuntimeSaveTest& t) { t.V->destroyed = 5; },
         {1, 0, 0, 0, 0, 0}, true},
        {"destroyed link beyond the pool", [](RuntimeSaveTest& t) { t.V->destroyed = 8192 * 512 + 1; },
         {1, 0, 0, 0, 0, 0}, true},
        {"attachment child mid-record", [](RuntimeSaveTest& t) { t.V->attachments[0].child = 3; },
         {1, 0, 0, 0, 0, 0}, true},
        {"attachment node off its record", [](RuntimeSaveTest& t) { t.V->attachments[0].node += 1; },
         {1, 0, 0, 0, 0, 0}, true},
        {"root node not in use",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             // The saved word stays a sound offset and the node behind it is spoilt, so this
             // counts under invalid nodes.
             c.RootOf(c.V)->flags &= ~kObjectInUse;
         },
         {0, 1, 0, 0, 0, 0}, true},
        {"root node with 7 children",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             c.RootOf(c.V)->childCount = 7;
         },
         {0, 1, 0, 0, 0, 0}, true},
        {"attachment slot past the node's children",
         [](RuntimeSaveTest& t) { t.V->attachments[0].slot = 2; }, {0, 1, 0, 0, 0, 0}, true},
        {"unknown definition id", [](RuntimeSaveTest& t) { t.V->definition = 999; },
         {0, 0, 0, 0, 0, 0}, true},
        {"definition of class 24",
         [](RuntimeSaveTest& t) {
             // Word 76 of a definition is the runtime class. The patch is gone in the next case,
             // because SetUp loads the models anew.
             AssetBytes_Put32(ModelAsset_Find(60), 76, 24);
             t.V->definition = 60;
             // Model 60 has no attachment point, so V's entry is taken away and the class is left
             // as the reason to drop it. Such a drop has its own line and enters none of the six
             // counts.
             t.V->attachmentCount = 0;
         },
         {0, 0, 0, 0, 0, 0}, true, {"model: saved instance of a definition with runtime class 24 outside 0..23, dropped"}},
        {"more points than saved", [](RuntimeSaveTest& t) { t.V->attachmentCount = 0; },
         {0, 0, 1, 0, 0, 0}, true},
        {"partner off the runtime pool", [](RuntimeSaveTest& t) { t.V->partner = 0x10; },
         {0, 0, 0, 1, 0, 0}, false},
        {"partner mid-record",
         [](RuntimeSaveTest& t) { t.V->partner = PartnerWord(&ModelRuntimePoolBase[3]) + 100; },
         {0, 0, 0, 1, 0, 0}, false},
        {"partner to a free record",
         [](RuntimeSaveTest& t) { t.V->partner = PartnerWord(&ModelRuntimePoolBase[2]); },
         {0, 0, 0, 0, 0, 1}, false},
        {"destroyed link to a free record", [](RuntimeSaveTest& t) { t.V->destroyed = 2 * 512 + 1; },
         {0, 0, 0, 0, 0, 1}, false},
        {"home pad of another class",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             // V is in use and its offset is sound, but its class is not that of a pad: the link
             // is cleared and the aircraft stays.
             ModelRuntime_Word(c.A, kAircraftHomePadOffset) = static_cast<int32_t>(c.Offset(c.V));
         },
         {0, 0, 0, 1, 0, 0}, false},
        {"home pad free",
         [](RuntimeSaveTest& t) { ModelRuntime_Word(t.A, kAircraftHomePadOffset) = 2 * 512 + 1; },
         {0, 0, 0, 0, 0, 1}, false},
        {"attachment child free", [](RuntimeSaveTest& t) { t.V->attachments[0].child = 2 * 512 + 1; },
         {0, 0, 0, 0, 1, 0}, false},
        {"child shared with the factory",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             // A child may hang on one parent. F keeps P, as the last check demands, and V loses
             // its claim.
             c.V->attachments[0].child = c.Offset(c.P);
         },
         {0, 0, 0, 0, 1, 0}, false},
        {"child is itself",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             c.V->attachments[0].child = c.Offset(c.V);
         },
         {0, 0, 0, 0, 1, 0}, false},
        {"cycle of two",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             // One cleared link is enough to break the ring, hence a count of 1.
             c.V->attachments[0].child = c.Offset(c.W);
             c.W->attachments[0].child = c.Offset(c.V);
         },
         {0, 0, 0, 0, 1, 0}, false},
        {"a dropped record's links cleared in the others",
         [](RuntimeSaveTest& t) {
             auto& c = t;
             // Unlike a partner or a child, the army may not be missing: 0 counts as an offset
             // outside the pool.
             c.V->army = 0;  // dropped
             // W's two links are sound as saved and lead to a free slot because V is dropped, so
             // links have to be checked against the drops.
             c.W->partner = PartnerWord(&ModelRuntimePoolBase[c.Index(c.V)]);
             c.W->destroyed = c.Offset(c.V);
         },
         {1, 0, 0, 0, 0, 2}, true},
    };
    for (const CorruptCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const uint32_t vIndex = Index(V);
        // Damage done before this call would be converted as if it were an address.
        ModelRuntimePool_PrepareSave();
        c.corrupt(*this);
        LogCapture log;
        // Covers the bytes where a seventh entry of the last record would begin.
        PoisonedWhileAlive pastThePool(ModelRuntimePoolBase + kModelRuntimePoolCount, sizeof(AttachmentEntry));
        const ModelRuntimeFixCounts n = ModelRuntime_FixSavedInstances();
        pastThePool.Release();
        EXPECT_EQ(std::vector<uint32_t>({n.offsetsOutside, n.invalidNodes, n.extraAttachments, n.classLinks,
                                         n.attachmentLinks, n.freeSlotLinks}),
                  std::vector<uint32_t>({c.counts.offsetsOutside, c.counts.invalidNodes, c.counts.extraAttachments,
                                         c.counts.classLinks, c.counts.attachmentLinks, c.counts.freeSlotLinks}));
        // A case's own lines come before the summary, which is written last and only if some count
        // is not 0.
        std::vector<std::string> lines = c.lines;
        const ModelRuntimeFixCounts& k = c.counts;
        if (k.offsetsOutside + k.invalidNodes + k.extraAttachments + k.classLinks + k.attachmentLinks +
                k.freeSlotLinks !=
            0) {
            char line[300];
            snprintf(line, sizeof line,
                     "model: invalid savegame instances: %u with offsets outside their pools, %u with invalid nodes "
                     "and %u with extra attachments dropped, %u class links, %u attachment links and %u links to "
                     "free slots cleared",
                     k.offsetsOutside, k.invalidNodes, k.extraAttachments, k.classLinks, k.attachmentLinks,
                     k.freeSlotLinks);
            lines.push_back(line);
        }
        EXPECT_EQ(log.Lines(), lines);
        // A dropped record reads as free, all zero.
        EXPECT_EQ(AllZero(&ModelRuntimePoolBase[vIndex]), c.vDropped);
        // The rest of the pool is whole: every link is 0 or a runtime in use.
        for (uint32_t i = 0; i < kModelRuntimePoolCount; ++i) {
            ModelRuntime& r = ModelRuntimePoolBase[i];
            if (r.root == 0) continue;
            std::vector<uint32_t> links = {r.partner, r.destroyed};
            for (uint32_t e = 0; e < r.attachmentCount; ++e) links.push_back(r.attachments[e].child);
            // The home pad word is read as a link for class 21 alone.
            if (AssetBytes_Get32(ModelRuntime_Definition(&r), 76) == 21)
                links.push_back(static_cast<uint32_t>(ModelRuntime_Word(&r, kAircraftHomePadOffset)));
            for (uint32_t link : links) {
                if (link != 0) {
                    EXPECT_NE(Runtime(link)->root, 0u) << "record " << i;
                }
            }
        }
        EXPECT_EQ(Runtime(F->attachments[0].child), P);
    }
}

TEST_F(RuntimeSaveTest, FactoryAndAircraftLinksOnLoad) {
    struct Case {
        const char* name;
        // 0 is a real saved value, no link, so -1 marks the words to leave as prepared.
        int32_t factoryLink, factoryState, padLink;  // saved words (-1: keep the prepared one)
        int32_t wantState;
        bool factoryLinked, padLinked;
        std::vector<std::string> lines;
    };
    // The bad offsets are the first past a pool, such as 1024 * 288 + 1, or a few bytes into a
    // record: 3 * 288 + 2 is one byte into army 3. Where a bad army link meets state 2, the link
    // is cleared first and the factory then closed for want of an army, so two lines appear in
    // that order.
    const Case cases[] = {
        {"as saved", -1, 2, -1, 2, true, true, {}},
        {"opening factory without an army", 0, 2, -1, 4, false, true,
         {"model: savegame opening factory without a linked army, set to closing"}},
        {"closed factory without an army", 0, 3, -1, 3, false, true, {}},
        {"army link beyond the pool", 1024 * 288 + 1, 2, -1, 4, false, true,
         {"model: savegame factory army link outside the army pool, cleared",
          "model: savegame opening factory without a linked army, set to closing"}},
        {"army link mid-record", 3 * 288 + 2, 1, -1, 1, false, true,
         {"model: savegame factory army link outside the army pool, cleared"}},
        {"home pad beyond the pool", -1, 2, 8192 * 512 + 1, 2, true, false,
         {"model: savegame aircraft home pad link outside the model pool, cleared"}},
        {"home pad mid-record", -1, 2, 512 + 7, 2, true, false,
         {"model: savegame aircraft home pad link outside the model pool, cleared"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ModelRuntimePool_PrepareSave();
        if (c.factoryLink >= 0) ModelRuntime_Word(F, kFactoryArmyLinkOffset) = c.factoryLink;
        ModelRuntime_Word(F, kFactoryStateOffset) = c.factoryState;
        if (c.padLink >= 0) ModelRuntime_Word(A, kAircraftHomePadOffset) = c.padLink;
        LogCapture log;
        ModelRuntime_FixSavedInstances();
        // The whole log is compared, so these clearings bring their own line and no summary line.
        EXPECT_EQ(log.Lines(), c.lines);
        EXPECT_EQ(ModelRuntime_Word(F, kFactoryStateOffset), c.wantState);
        EXPECT_EQ(ModelRuntime_Word(F, kFactoryArmyLinkOffset),
                  c.factoryLinked ? static_cast<int32_t>(Ptr32_FromPointer(&ArmyPool[3])) : 0);
        EXPECT_EQ(ModelRuntime_Word(A, kAircraftHomePadOffset),
                  c.padLinked ? static_cast<int32_t>(Ptr32_FromPointer(D)) : 0);
        // A bad class link costs the link, not the record.
        EXPECT_NE(F->root, 0u);
        EXPECT_NE(A->root, 0u);
    }
}

TEST_F(RuntimeSaveTest, AttachmentPointsComeBackInBuildOrder) {
    // Model 70: root -> [0] point, [1] node -> [0] point, [1] point; [2] point.
    WriteMesh("hub", {.id = 103, .radius = 100, .entries = {{.index = 0}, {.index = 1, .kind = 1}, {.index = 2}}});
    // The entries are listed backwards, index 1 before 0, so an order taken from the list would
    // differ from the order by index.
    WriteMesh("arm", {.id = 104, .radius = 100, .entries = {{.index = 1}, {.index = 0}}});
    ModelFileSpec spec;
    spec.models = {ModelSpec{.id = 70,
                             .nodes = {MeshNode("hub", {1, 2, 3}), PointNode(), MeshNode("arm", {4, 5}), PointNode(),
                                       PointNode(), PointNode()}}};
    ASSERT_TRUE(LoadModels(spec));
    ModelRuntime* built = Make(7, 70);
    ASSERT_EQ(built->attachmentCount, 4u);
    // A zeroed record outside the pool, to run the registration alone and compare it with what
    // creation did.
    ModelRuntime fresh{};
    const ModelDefinition* definition = ModelAsset_Find(70);
    // Word 100 of the definition is the address of its root node; word 24 of that node, used
    // below, leads to a child that is an attachment point.
    const auto* root = Ptr32_ToPointer<const ModelDefinitionNode>(AssetBytes_Get32(definition, 100));
    EXPECT_TRUE(ModelRuntime_RegisterAttachmentPoints(&fresh, root));
    ASSERT_EQ(fresh.attachmentCount, 4u);
    for (uint32_t e = 0; e < 4; ++e) EXPECT_EQ(fresh.attachments[e].point, built->attachments[e].point) << e;
    // An attachment point is no node; at most six entries are filled.
    EXPECT_FALSE(ModelRuntime_RegisterAttachmentPoints(&fresh, Ptr32_ToPointer<const ModelDefinitionNode>(
                                                                   AssetBytes_Get32(root, 24))));
    // Registration appends at attachmentCount instead of starting over. From 5, one of the model's
    // four points takes the last entry, the other three are passed over, and the result is still
    // true.
    fresh.attachmentCount = 5;
    EXPECT_TRUE(ModelRuntime_RegisterAttachmentPoints(&fresh, root));
    EXPECT_EQ(fresh.attachmentCount, 6u);
}
