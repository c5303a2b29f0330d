// Technologies: granting with the implied chain, its announcements and
// upgrades; research; the availability tests; the model variant a faction
// builds; the per-level values.
#include "tests/world/faction_support.h"

namespace {

// Shared fixture: five one-node models load before each test, and the helpers write or read the
// faction bit sets directly, so a test can set up ownership without the side effects of a grant.
class TechTest : public FactionTest {
protected:
    void SetUp() override {
        FactionTest::SetUp();
        WriteMesh("leaf", {.id = 103, .radius = 300});
        // Model 1 requires 60 and stands for 61; models 2 and 3 require 50 and
        // 51; model 4 (requires 70) is model 1's upgrade; model 5 is mobile.
        models_.models = {
            ModelSpec{.id = 1, .targetClass = 2, .health = 500, .techBit = 60, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 2, .health = 100, .techBit = 50, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 3, .health = 100, .techBit = 51, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 4, .health = 1000, .techBit = 70, .nodes = {MeshNode("leaf")}},
            ModelSpec{.id = 5, .targetClass = 2, .health = 300, .techBit = 0, .nodes = {MeshNode("leaf")}},
        };
        // The second ModelWord argument is a position in the list, not an id: 0 is model 1 and 4
        // is model 5. Offset 452 holds the technology a model stands for, so models 2 and 3 stand
        // for 52 and 53; offset 568 holds the upgrade's id.
        ASSERT_TRUE(LoadModels(models_, {ModelWord(models_, 0, 452, 61), ModelWord(models_, 1, 452, 52),
                                         ModelWord(models_, 2, 452, 53), ModelWord(models_, 0, 568, 4),
                                         ModelWord(models_, 4, 24, 1), ModelWord(models_, 4, 12, 77)}));
    }
    // Sets bits only, with no implied chain or announcement. Technology 35 lands in word 35 >> 5 =
    // 1 at bit 35 & 31 = 3. Bits add up over calls, and neither index is checked.
    static void Own(uint32_t f, std::initializer_list<uint32_t> techs) {
        for (uint32_t t : techs) Factions.records[f].technologies[t >> 5] |= 1u << (t & 31);
    }
    static uint32_t Owned(uint32_t f) {
        uint32_t n = 0;
        for (uint32_t w : Factions.records[f].technologies) n += static_cast<uint32_t>(__builtin_popcount(w));
        return n;
    }
    // A missing model is accepted because several tests name ids 98 and 99 on purpose. ASSERT_TRUE
    // leaves only this helper on failure; the calling test runs on.
    void LoadArmies(const ArmyFileSpec& spec) {
        Bytes bytes = ArmyFile_Write(spec);
        uint32_t result = ArmyAsset_PrepareRecords(ToArena(bytes), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(result == 0 || result == kErrorModelMissing) << result;
    }
    // The word at offset 12 of an army record is a 32-bit pointer to its root node. The id must
    // belong to a loaded army.
    static const ArmyTreeNode* Root(uint32_t id) {
        return Ptr32_ToPointer<const ArmyTreeNode>(AssetBytes_Get32(ArmyAsset_Find(id), 12));
    }
    ModelFileSpec models_;
};

TEST_F(TechTest, GrantingFollowsTheImpliedChain) {
    Row(10).implied = 11;
    Row(20).implied = 21;
    // 20 and 21 imply each other, so a grant that followed the chain without stopping at owned
    // technologies would never return.
    Row(21).implied = 20;
    Row(30).implied = 31;
    Row(31).implied = 32;
    // 300 cut to a byte is 44, the row that a grant lacking a range check would reach.
    Row(300 % 256).implied = 0;
    Own(2, {11});
    const uint32_t before = Owned(2);
    TechTree_Grant(0, 0, 10, 2);
    EXPECT_EQ(Owned(2), before + 1);  // 11 was owned: one bit
    TechTree_Grant(0, 0, 20, 2);
    EXPECT_FALSE(TechTree_Lacks(20, 2));
    EXPECT_FALSE(TechTree_Lacks(21, 2));
    TechTree_Grant(0, 0, 30, 2);
    EXPECT_FALSE(TechTree_Lacks(32, 2));
    // Numbers above 255 and factions above 7 grant nothing.
    const FactionTable snapshot = Factions;
    TechTree_Grant(0, 0, 300, 2);
    TechTree_Grant(0, 0, 256, 2);
    TechTree_Grant(0, 0, 12, 8);
    EXPECT_EQ(std::memcmp(&snapshot, &Factions, sizeof Factions), 0);
    // Out-of-range technologies and factions count as lacking, so callers get a refusal rather
    // than an error.
    EXPECT_TRUE(TechTree_Lacks(300, 2));
    EXPECT_TRUE(TechTree_Lacks(0, 9));
    EXPECT_FALSE(TechTree_Lacks(0, 2));
}

TEST_F(TechTest, OnlyTheLocalFactionHearsAGrant) {
    Row(40).announcement = 77;
    Row(41).announcement = 78;
    Row(42).announcement = 79;
    Row(42).implied = 43;
    Row(43).announcement = 80;
    Row(44).announcement = 81;
    Own(1, {0});
    TechTree_Grant(0, 0, 40, 1);
    TechTree_Grant(5, 6, 41, 1);
    TechTree_Grant(0, 9, 42, 1);
    // The first two grant arguments are a position: an alert starts with 2 if either is nonzero,
    // and with 0 if both are zero. Implied 43 is announced at 0, 0 although 42 was granted at 0,
    // 9, so the position does not travel down the chain.
    EXPECT_EQ(Alerts(), (std::vector<RecordedAlert>{{0, 0, 0, 0, 0, 5, 77},
                                                    {2, 0, 0, 5, 6, 5, 78},
                                                    {2, 0, 0, 0, 9, 5, 79},
                                                    {0, 0, 0, 0, 0, 5, 80}}));
    TechTree_Grant(1, 1, 44, 2);  // not the local faction
    EXPECT_TRUE(Alerts().empty());
    gameFlags_ = 0x10;  // still waiting at the start
    TechTree_Grant(1, 1, 44, 1);
    EXPECT_TRUE(Alerts().empty());
    gameFlags_ = 0;
    TechTree_Grant(0, 0, 45, 1);  // announcement 0: nothing
    auto services = Services();
    // The comparison is exact: one refresh of each menu, construction before production.
    EXPECT_EQ(services, (std::vector<std::string>{"ConstructionMenu_Refresh", "ProductionMenu_Refresh"}));
}

TEST_F(TechTest, AGrantUpgradesTheFactionsArmies) {
    ModelRuntime* mine = Place(0, 3, 1);
    ModelRuntime* theirs = Place(1, 4, 1);
    mine->health = 250;
    TechTree_Grant(0, 0, 70, 3);
    EXPECT_EQ(ModelRuntime_Definition(mine), ModelAsset_Find(4));
    // Health keeps its proportion across the upgrade: 250 of 500 becomes 500 of 1000.
    EXPECT_EQ(mine->health, 500);
    EXPECT_EQ(ModelRuntime_Definition(theirs), ModelAsset_Find(1));
}

TEST_F(TechTest, ResearchCanStartOncePerFaction) {
    // Word 1 covers technologies 32 to 63, so bits 3 and 4 are 32 + 3 and 32 + 4. Both must be
    // owned; one alone is refused below.
    Row(90).prerequisites[1] = 1u << 3 | 1u << 4;  // 35 and 36
    Row(90).duration = 15;
    // The two values differ so that a swap shows: value 32 must arrive as the cost and value 36 as
    // the energy.
    Row(90).researchValue32 = 111;
    Row(90).researchValue36 = 222;
    Row(91).duration = 16;
    ModelRuntime* lab = Place(0, 5, 1);
    ModelRuntime* other = Place(1, 6, 1);
    EXPECT_FALSE(TechTree_CanResearch(90, 5));
    Own(5, {35});
    EXPECT_FALSE(TechTree_CanResearch(90, 5));
    Own(5, {36});
    EXPECT_TRUE(TechTree_CanResearch(90, 5));
    EXPECT_FALSE(TechTree_CanResearch(300, 5));
    EXPECT_FALSE(TechTree_CanResearch(0, 5));  // owned
    TechTree_StartResearch(90, lab);
    EXPECT_EQ(lab->researchTech, 90u);
    EXPECT_EQ(lab->researchDuration, 15u);
    EXPECT_EQ(lab->researchProgress, 0u);
    EXPECT_EQ(lab->researchEnergy, 222u);
    EXPECT_EQ(lab->researchCost, 111u);
    // Starting sets 0x80, and this bit alone is enough to make the second start below a no-op.
    EXPECT_NE(lab->state & 0x80, 0u);
    // Started twice: nothing changes; once running (0x40) no other model may start it.
    TechTree_StartResearch(91, lab);
    EXPECT_EQ(lab->researchTech, 90u);
    lab->state |= kRuntimeResearching;
    EXPECT_FALSE(TechTree_CanResearch(90, 5));
    Own(6, {35, 36});
    EXPECT_TRUE(TechTree_CanResearch(90, 6));  // another faction's research does not count
    // With fast production: 15 -> 1, 16 -> 2.
    gameFlags_ = 0x100000;
    TechTree_StartResearch(90, other);
    EXPECT_EQ(other->researchDuration, 1u);
    // Clears 0x80 from the previous start; otherwise the next one would be ignored and the old
    // duration would remain.
    other->state = 0;
    TechTree_StartResearch(91, other);
    EXPECT_EQ(other->researchDuration, 2u);
    other->state = 0;
    TechTree_StartResearch(256, other);
    EXPECT_EQ(other->state & 0x80, 0u);
}

TEST_F(TechTest, TheVariantOfTheLastOwnedTechnology) {
    // 99 has no model and 0 is an empty entry; neither may keep the choice from reaching variant 3
    // behind them.
    LoadArmies({.armies = {ArmySpec{.id = 7, .nodes = {ArmyNodeSpec{.modelId = 1, .variants = {2, 99, 0, 3}}}},
                           ArmySpec{.id = 8, .nodes = {ArmyNodeSpec{.modelId = 98, .variants = {2}}}}}});
    const ArmyTreeNode* node = Root(7);
    struct Case {
        std::initializer_list<uint32_t> owned;
        // With nothing owned the node's own model 1 is chosen even though 60 is lacking. With 50
        // and 51 both owned the later variant wins, and an owned variant beats the node's model
        // even when 60 is owned.
        uint32_t chosen;
    } cases[] = {{{}, 1}, {{60}, 1}, {{50}, 2}, {{51}, 3}, {{50, 51}, 3}, {{60, 50}, 2}};
    for (const Case& c : cases) {
        // Own only adds bits, so each case must start from a cleared set.
        std::fill(std::begin(Factions.records[4].technologies), std::end(Factions.records[4].technologies), 0u);
        Own(4, c.owned);
        EXPECT_EQ(FactionModel_Choose(4, node), c.chosen);
        EXPECT_EQ(FactionModel_Find(4, const_cast<ArmyTreeNode*>(node)), ModelAsset_Find(c.chosen));
    }
    // A faction out of range falls back to the node's own model.
    EXPECT_EQ(FactionModel_Choose(9, node), 1u);
    // A first id without a model: chosen when nothing else is owned, and not found.
    std::fill(std::begin(Factions.records[4].technologies), std::end(Factions.records[4].technologies), 0u);
    EXPECT_EQ(FactionModel_Choose(4, Root(8)), 98u);
    EXPECT_EQ(FactionModel_Find(4, const_cast<ArmyTreeNode*>(Root(8))), nullptr);
    EXPECT_TRUE(TechTree_LacksModelTech(Factions.records[4].technologies, 98));
}

TEST_F(TechTest, ADesignNeedsTheTechnologiesOfItsWholeTree) {
    // Children are positions in the node list, so army 7 is a chain: model 2, then 3, then 5. Army
    // 8 has a missing model and army 9 has no nodes; both count as lacking.
    LoadArmies({.armies = {ArmySpec{.id = 7,
                                    .nodes = {ArmyNodeSpec{.modelId = 2, .children = {1}},
                                              ArmyNodeSpec{.modelId = 3, .children = {2}},
                                              ArmyNodeSpec{.modelId = 5}}},
                           ArmySpec{.id = 8, .nodes = {ArmyNodeSpec{.modelId = 98}}},
                           ArmySpec{.id = 9, .nodes = {}}}});
    ArmyAssetRecord* design = ArmyAsset_Find(7);
    EXPECT_TRUE(TechTree_LacksForArmyAsset(4, design));
    Own(4, {50});
    // The root's 50 is owned now, but the child's 51 still blocks the design.
    EXPECT_TRUE(TechTree_LacksForArmyAsset(4, design));
    Own(4, {51});
    EXPECT_FALSE(TechTree_LacksForArmyAsset(4, design));
    EXPECT_TRUE(TechTree_LacksForArmyAsset(4, ArmyAsset_Find(8)));
    EXPECT_TRUE(TechTree_LacksForArmyAsset(4, ArmyAsset_Find(9)));
    EXPECT_TRUE(TechTree_LacksForArmyAsset(9, design));
    // This form takes a bit set and a root node instead of a faction number and an army record.
    EXPECT_TRUE(TechTree_PrerequisitesMissing(Factions.records[5].technologies, Root(7)));
    EXPECT_FALSE(TechTree_PrerequisitesMissing(Factions.records[4].technologies, Root(7)));
}

TEST_F(TechTest, GrantsForAModelTreeFollowTheChosenVariants) {
    LoadArmies({.armies = {ArmySpec{.id = 7,
                                    .nodes = {ArmyNodeSpec{.modelId = 1, .children = {1}},
                                              ArmyNodeSpec{.modelId = 2, .variants = {3}}}}}});
    // Owning 51 makes variant 3 win over model 2 in the child node, which decides whether 53 or 52
    // is granted.
    Own(3, {51});
    TechTree_GrantForAsset(3, ArmyAsset_Find(7));
    EXPECT_FALSE(TechTree_Lacks(61, 3));  // model 1 stands for 61
    EXPECT_FALSE(TechTree_Lacks(53, 3));  // the child's variant 3 (owned 51) stands for 53
    EXPECT_TRUE(TechTree_Lacks(52, 3));
}

TEST_F(TechTest, PerLevelValues) {
    // Models 1 and 5 share target class 2, so the larger health, 500, must win over 300. Army 9
    // has flags 0, and its model's health of 1000 must not show up in the maxima checked below.
    LoadArmies({.armies = {ArmySpec{.id = 7, .flags = 1, .nodes = {ArmyNodeSpec{.modelId = 1}}},
                           ArmySpec{.id = 8, .flags = 1, .nodes = {ArmyNodeSpec{.modelId = 5}}},
                           ArmySpec{.id = 9, .flags = 0, .nodes = {ArmyNodeSpec{.modelId = 4}}},
                           ArmySpec{.id = 11, .flags = 1, .nodes = {ArmyNodeSpec{.modelId = 98}}}}});
    Row(3).kind = 2;
    Row(200).kind = 2;
    Row(4).kind = 3;
    Row(5).kind = 1;
    EXPECT_EQ(TechTree_ComputeLevels(), 0u);
    const TechLevelValues& v = TechTreeLevels;
    EXPECT_EQ(v.healthMaxima[2], 500u);
    // Classes without a counted model hold 1, not 0.
    EXPECT_EQ(v.healthMaxima[0], 1u);
    EXPECT_EQ(v.healthMaxima[7], 1u);
    EXPECT_EQ(v.speedMaximum, 77u);
    EXPECT_EQ(v.kind2[0], 1u << 3);
    // Technology 200 is word 200 / 32 = 6, bit 200 - 192 = 8. The exact comparisons also prove
    // that rows of other kinds stay out of a set.
    EXPECT_EQ(v.kind2[6], 1u << 8);
    EXPECT_EQ(v.kind3[0], 1u << 4);
    // Without a technology file the sets are empty.
    FactionServiceSlots.TechnologyFile = nullptr;
    // The sets were filled by the first call, so a zero here shows that recomputing clears old
    // bits.
    TechTree_ComputeLevels();
    EXPECT_EQ(TechTreeLevels.kind2[0], 0u);
}

}  // namespace
