// The campaign map's mission graph (reachable usable rows, merged branches,
// carry-over) and its layout (bands, steps, offsets within a layer, broken
// cycles, polylines), on campaign files written by the fixture writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/campaign_graph.h"
#include "tests/fixtures/catalog_files.h"
#include "tests/fixtures/log_capture.h"

namespace {

// One row: its level id, its successors by slot, its masks, whether its
// level is usable and with which selections it is won.
struct Row {
    int32_t id;
    // The slot is the index and -1 means no successor. The default holds only when the whole
    // member is left out: a row written {1, {2}} gets 2 in slot 0 and 0 in the other seven, which
    // works because ids of 0 are no missions either.
    std::array<int32_t, 8> next{-1, -1, -1, -1, -1, -1, -1, -1};
    // One bit per slot: bit 2, value 0x4, belongs to next[2].
    uint32_t carry = 0, keep = 0;
    uint8_t usable = 1;
    // The default wins with each of the eight selections, so a row's slots all count unless a case
    // narrows the mask.
    uint32_t winMask = 0xFF;
};

// Owns the file bytes that record() points into, so the record is good only while the Campaign
// lives. In Build(Make(...)) the temporary lasts until Build has returned, and the tests go on
// with the graph alone.
struct Campaign {
    Bytes file;
    std::vector<CampaignRowFact> facts;
    const CampaignRecord* record() const { return reinterpret_cast<const CampaignRecord*>(file.data()); }
};

// Makes the file and the facts in step, one fact per row at the same index. The facts are handed
// to the graph directly, so no level file has to exist for these tests.
Campaign Make(int32_t first, const std::vector<Row>& rows, std::optional<uint32_t> sizeField = std::nullopt) {
    CampaignFileSpec spec;
    spec.firstLevel = first;
    spec.sizeField = sizeField;
    Campaign campaign;
    for (const Row& row : rows) {
        CampaignLevelSpec level;
        level.levelId = row.id;
        // The name ends in the id's last digit, so levels 2 and 12 of a long chain share "l2".
        level.levelFile = u"l" + std::u16string(1, static_cast<char16_t>(u'0' + row.id % 10));
        level.successors = row.next;
        level.carryMask = row.carry;
        level.keepMask = row.keep;
        spec.levels.push_back(level);
        // The title is ten times the id, which keeps it apart from the row, the number and the id
        // in the described text. A row that is not usable gets -1.
        campaign.facts.push_back({row.usable, row.usable != 0 ? row.id * 10 : -1, row.winMask});
    }
    campaign.file = CampaignFile_Build(spec);
    return campaign;
}

// A chain of n levels 1..n, each won with selection 0 going to the next.
std::vector<Row> Chain(int32_t n) {
    std::vector<Row> rows;
    for (int32_t id = 1; id <= n; ++id) {
        Row row{id};
        // The last level keeps -1 in slot 0, so a chain of n levels has n - 1 branches.
        if (id < n) row.next[0] = id + 1;
        rows.push_back(row);
    }
    return rows;
}

CampaignGraph Build(const Campaign& campaign) {
    CampaignGraph graph;
    CampaignGraph_Build(&graph, campaign.record(), campaign.facts);
    return graph;
}

// Writes a graph as one line for comparison. "m7/r0/n3/t70" is level 7 from row 0, numbered 3,
// with title 70; "0>1@0c" is a branch from mission 0 to mission 1 by slot 0 that carries. The ends
// of a branch, like the start, are indexes into the missions, not level ids.
std::string Describe(const CampaignGraph& graph) {
    std::string text = "start " + std::to_string(graph.startMission) + " carry " + std::to_string(graph.hasCarry) + ";";
    for (const CampaignMission& m : graph.missions) {
        text += " m" + std::to_string(m.levelId) + "/r" + std::to_string(m.row) + "/n" + std::to_string(m.number) +
                "/t" + std::to_string(m.titleNumber);
    }
    text += ";";
    for (const CampaignBranch& b : graph.branches) {
        // GCC 12 reads the standard library's insertion of a literal in front of a
        // temporary string as a copy past its end or onto itself; the string grows to
        // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        text += " " + std::to_string(b.from) + ">" + std::to_string(b.to) + "@" + std::to_string(b.slot) +
                (b.carries != 0 ? "c" : "");
#pragma GCC diagnostic pop
    }
    return text;
}

TEST(CampaignGraph, BuildsTheReachableUsableMissions) {
    struct Case {
        const char* what;
        int32_t first;
        std::vector<Row> rows;
        std::string graph;
        // Left empty except in the case that cuts the file short: 512 + 384 = 896 bytes cover the
        // header and one row, so level 2 is absent although its row was written.
        std::optional<uint32_t> sizeField = std::nullopt;
    };
    // Missions stand in row order and are numbered by their distance from the first level. With
    // first level 5, level 7 in row 0 is mission 0 but has number 7 - 5 + 1 = 3, and the start is
    // mission 1. Gaps stay: without level 3, level 4 is still number 4. A merged branch shows its
    // lowest slot, so carry mask 0x4 on slots 0 and 2 gives "0>1@0c". With win mask 0x0F and
    // successors 2, 3, 1, 4, level 3 is not usable and 1 is the row itself, which leaves slots 0
    // and 3.
    const std::vector<Case> cases = {
        {"chain from a first level of 5, numbered from it", 5,
         {{7}, {5, {6, -1, -1, -1, -1, -1, -1, -1}}, {6, {7, -1, -1, -1, -1, -1, -1, -1}}},
         "start 1 carry 0; m7/r0/n3/t70 m5/r1/n1/t50 m6/r2/n2/t60; 1>2@0 2>0@0"},
        {"two slots to one target merge, carrying when either does", 1,
         {{1, {2, -1, 2, -1, -1, -1, -1, -1}, 0x4}, {2}},
         "start 0 carry 1; m1/r0/n1/t10 m2/r1/n2/t20; 0>1@0c"},
        {"two slots to one target, the first carrying", 1, {{1, {2, -1, 2, -1, -1, -1, -1, -1}, 0x1}, {2}},
         "start 0 carry 1; m1/r0/n1/t10 m2/r1/n2/t20; 0>1@0c"},
        {"two slots to one target, both carrying", 1, {{1, {2, -1, 2, -1, -1, -1, -1, -1}, 0x5}, {2}},
         "start 0 carry 1; m1/r0/n1/t10 m2/r1/n2/t20; 0>1@0c"},
        {"three slots to one target, all carrying", 1, {{1, {2, 2, 2, -1, -1, -1, -1, -1}, 0x7}, {2}},
         "start 0 carry 1; m1/r0/n1/t10 m2/r1/n2/t20; 0>1@0c"},
        {"the keep bit cancels the carry bit", 1, {{1, {2, -1, -1, -1, -1, -1, -1, -1}, 0x1, 0x1}, {2}},
         "start 0 carry 0; m1/r0/n1/t10 m2/r1/n2/t20; 0>1@0"},
        {"only won selections branch; a missing level and a branch to itself are dropped", 1,
         {{1, {2, 3, 1, 4, -1, -1, -1, -1}, 0, 0, 1, 0x0F}, {2}, {3, {}, 0, 0, 0}, {4}},
         "start 0 carry 0; m1/r0/n1/t10 m2/r1/n2/t20 m4/r3/n4/t40; 0>1@0 0>2@3"},
        {"a selection not won is still followed for reachability", 1,
         {{1, {2, 3, -1, -1, -1, -1, -1, -1}, 0, 0, 1, 0x1}, {2}, {3}},
         "start 0 carry 0; m1/r0/n1/t10 m2/r1/n2/t20 m3/r2/n3/t30; 0>1@0"},
        {"unreachable rows, ids of 0 or less and later duplicates are no missions", 1,
         {{1, {2, 0, -3, -1, -1, -1, -1, -1}}, {9}, {0}, {-3}, {2}, {2}},
         "start 0 carry 0; m1/r0/n1/t10 m2/r4/n2/t20; 0>1@0"},
        {"a first level that is not usable gives no missions", 1, {{1, {2}, 0, 0, 0}, {2}}, "start -1 carry 0;;"},
        {"a first level without a row gives no missions", 3, {{1, {2}}, {2}}, "start -1 carry 0;;"},
        {"rows past the size field are absent", 1, {{1, {2}}, {2}}, "start 0 carry 0; m1/r0/n1/t10;",
         512 + 384},
        {"no rows", 1, {}, "start -1 carry 0;;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Describe(Build(Make(c.first, c.rows, c.sizeField))), c.graph);
    }
    CampaignGraph none;
    // The graph starts with a mission in it, so the check below shows that a null record clears
    // old contents and does not merely add nothing.
    none.missions.push_back({1, 0, 1, 1});
    CampaignGraph_Build(&none, nullptr, {});
    EXPECT_TRUE(none.missions.empty());
}

// A rejected script wins with selections 1..7; a level not found or not
// valid is not usable and has no title.
TEST(CampaignGraph, RowFactsFromLevelInfos) {
    // Level 1 passes its title 12 and mask 0x5 through. Level 2 is valid but its script flag is 0,
    // so its mask 0 is replaced by 0xFE, bits 1 to 7. Level 3 is found but not valid and loses its
    // title 14.
    const std::vector<CampaignLevelInfo> infos = {
        {1, 1, 1, 1, 0, 12, 0x5}, {2, 1, 1, 0, 0, 13, 0}, {3, 1, 0, 0, 0, 14, 0}, {4, 0, 0, 0, 0, 0, 0}};
    const std::vector<CampaignRowFact> facts = CampaignRowFacts_FromInfos(infos);
    ASSERT_EQ(facts.size(), 4u);
    const CampaignRowFact expected[] = {{1, 12, 0x5}, {1, 13, 0xFE}, {0, -1, 0xFE}, {0, -1, 0xFE}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(facts[i].usable, expected[i].usable) << i;
        EXPECT_EQ(facts[i].titleNumber, expected[i].titleNumber) << i;
        EXPECT_EQ(facts[i].winMask, expected[i].winMask) << i;
    }
    // The result is an index into the missions: in a chain of three, level 3 is mission 2, and a
    // level outside the graph gives -1.
    EXPECT_EQ(CampaignGraph_NodeOfLevel(Build(Make(1, Chain(3))), 3), 2);
    EXPECT_EQ(CampaignGraph_NodeOfLevel(Build(Make(1, Chain(3))), 4), -1);
}

using Points = std::vector<std::pair<int32_t, int32_t>>;
// Copies just the first count points, so that whatever the array holds after them takes no part in
// the comparison.
Points PointsOf(const CampaignPolyline& line) {
    Points points;
    for (int32_t i = 0; i < line.count; ++i) points.push_back({line.points[i][0], line.points[i][1]});
    return points;
}

// Chains: one band while the layers fit (centred, at most 86 pixels apart),
// else bands of perBand layers 80 pixels apart with the last band taking the
// rest, the wrapping line through the gap.
TEST(CampaignMapLayout, ChainsFitOneBandOrWrap) {
    struct Case {
        const char* what;
        int32_t missions, width, height;
        int32_t bands;
        std::vector<int32_t> perBand;  // layers in each band
        // Used only by cases with one band; the others hold 0 here and are checked against the
        // fixed grid below.
        int32_t firstX, step;          // of the one band
    };
    // The centre of 480 pixels is (480 - 1) / 2 = 239. Eleven layers 43 apart span 430, so the
    // first lies 215 to its left at 24 and the last at 454. Three layers at the cap of 86 span 172
    // and start at 239 - 86 = 153. For no width the centre is -1 / 2, which C++ rounds toward zero
    // to 0.
    const std::vector<Case> cases = {
        {"11 at 480: one band, step 43", 11, 480, 161, 1, {11}, 239 - 215, 43},
        {"3 at 480: step capped at 86", 3, 480, 161, 1, {3}, 239 - 86, 86},
        {"12 at 480: bands of 10 and 2", 12, 480, 161, 2, {10, 2}, 0, 0},
        {"25 at 480: 10, 10, 5", 25, 480, 161, 3, {10, 10, 5}, 0, 0},
        {"3 below 50 pixels: one layer per band", 3, 6, 20, 3, {1, 1, 1}, 0, 0},
        {"1 in no width: one band", 1, 0, 0, 1, {1}, -1 / 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CampaignGraph graph = Build(Make(1, Chain(c.missions)));
        const CampaignMapLayout layout = CampaignMap_Layout(graph, c.width, c.height);
        EXPECT_EQ(layout.layerCount, c.missions);
        ASSERT_EQ(layout.bandCount, c.bands);
        ASSERT_EQ(layout.positions.size(), static_cast<size_t>(c.missions));
        // Counts on across the bands without a reset. In a chain the mission index is also the
        // layer, whichever band it falls in.
        int32_t m = 0;
        for (int32_t band = 0; band < c.bands; ++band) {
            for (int32_t j = 0; j < c.perBand[band]; ++j, ++m) {
                const CampaignMissionPosition& p = layout.positions[m];
                EXPECT_EQ(p.layer, m);
                EXPECT_EQ(p.band, band);
                if (c.bands == 1) {
                    EXPECT_EQ(p.x, c.firstX + c.step * j) << m;
                    EXPECT_EQ(p.y, (c.height - 1) / 2) << m;
                } else {
                    // Each band starts again at x 28. Of 12 missions the tenth stands at 28 + 43 *
                    // 9 = 415, y 40, and the eleventh at 28, y 120.
                    EXPECT_EQ(p.x, 28 + 43 * j) << m;
                    EXPECT_EQ(p.y, 40 + 80 * band) << m;
                }
            }
        }
        // Within a band a straight line from box edge to box edge; across
        // bands six points through the gap below the source's band.
        for (int32_t b = 0; b + 1 < c.missions; ++b) {
            // Branch b of a chain leads from mission b to mission b + 1, so the polyline at index
            // b joins these two positions.
            const CampaignMissionPosition& s = layout.positions[b];
            const CampaignMissionPosition& t = layout.positions[b + 1];
            // Lines end 14 pixels from a mission's centre. A wrapping line goes 7 pixels further
            // out, down to 38 below the source, across, and down again to the target's height.
            const Points expected = s.band == t.band
                                        ? Points{{s.x + 14, s.y}, {t.x - 14, t.y}}
                                        : Points{{s.x + 14, s.y},      {s.x + 21, s.y},      {s.x + 21, s.y + 38},
                                                 {t.x - 21, s.y + 38}, {t.x - 21, t.y},      {t.x - 14, t.y}};
            EXPECT_EQ(PointsOf(layout.polylines[b]), expected) << b;
        }
    }
    // The wrap of 12 at 480 by hand.
    const CampaignMapLayout twelve = CampaignMap_Layout(Build(Make(1, Chain(12))), 480, 161);
    // Written out as numbers so that the formula above is not its own proof: 415 + 14 = 429, 415 +
    // 21 = 436, 40 + 38 = 78, then 28 - 21 = 7 and 28 - 14 = 14.
    EXPECT_EQ(PointsOf(twelve.polylines[9]), (Points{{429, 40}, {436, 40}, {436, 78}, {7, 78}, {7, 120}, {14, 120}}));
}

// Offsets within a layer, the pull toward a merge, broken cycles and the
// empty graph, each with every position and line.
TEST(CampaignMapLayout, LayersOffsetsAndLines) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        // Each entry is x, y, layer, band, in row order. Three layers stand at 153, 239 and 325,
        // four at 110, 196, 282 and 368. Two missions in one layer lie 19 above and below the
        // base, at 61 and 99, and the lower slot goes on top even when its row comes later.
        std::vector<CampaignMissionPosition> positions;
        // One entry per branch. Missions of equal height get a straight line; otherwise the line
        // turns halfway between the box edges, at (167 + 225) / 2 = 196, and also when it skips a
        // layer: (124 + 268) / 2 = 196.
        std::vector<Points> lines;
        std::vector<std::string> log;
    };
    // 480 x 161: the band's base is y = 80.
    const std::vector<Case> cases = {
        {"siblings by slot, their children by the parents' heights",
         // 1 branches to 3 by slot 0 and to 2 by slot 1; 2 goes on to 4, 3 to 5.
         {{1, {3, 2, -1, -1, -1, -1, -1, -1}}, {2, {4}}, {3, {5}}, {4}, {5}},
         {{153, 80, 0, 0}, {239, 99, 1, 0}, {239, 61, 1, 0}, {325, 99, 2, 0}, {325, 61, 2, 0}},
         {{{167, 80}, {196, 80}, {196, 61}, {225, 61}},
          {{167, 80}, {196, 80}, {196, 99}, {225, 99}},
          {{253, 99}, {311, 99}},
          {{253, 61}, {311, 61}}},
         {}},
        {"a single child keeps its one parent's height",
         {{1, {2, 3, -1, -1, -1, -1, -1, -1}}, {2, {4}}, {3}, {4}},
         {{153, 80, 0, 0}, {239, 61, 1, 0}, {239, 99, 1, 0}, {325, 61, 2, 0}},
         {{{167, 80}, {196, 80}, {196, 61}, {225, 61}},
          {{167, 80}, {196, 80}, {196, 99}, {225, 99}},
          {{253, 61}, {311, 61}}},
         {}},
        {"a mission with one branch into a merge moves next to it",
         // 1 to 2 and 3; 2 to 4; 3 to 5 to 4: 2 moves from layer 1 to layer 2.
         {{1, {2, 3, -1, -1, -1, -1, -1, -1}}, {2, {4}}, {3, {5}}, {4}, {5, {4}}},
         {{110, 80, 0, 0}, {282, 61, 2, 0}, {196, 80, 1, 0}, {368, 80, 3, 0}, {282, 99, 2, 0}},
         {{{124, 80}, {196, 80}, {196, 61}, {268, 61}},
          {{124, 80}, {182, 80}},
          {{296, 61}, {325, 61}, {325, 80}, {354, 80}},
          {{210, 80}, {239, 80}, {239, 99}, {268, 99}},
          {{296, 99}, {325, 99}, {325, 80}, {354, 80}}},
         {}},
        {"a branch back along the path is broken and logged",
         {{1, {2}}, {2, {3}}, {3, {1, 2, -1, -1, -1, -1, -1, -1}}},
         {{153, 80, 0, 0}, {239, 80, 1, 0}, {325, 80, 2, 0}},
         {{{167, 80}, {225, 80}}, {{253, 80}, {311, 80}}, {}, {}},
         {"campaign map: cycle broken at the path from mission 3 to mission 1",
          "campaign map: cycle broken at the path from mission 3 to mission 2"}},
        {"no missions: nothing", {{1, {2}, 0, 0, 0}}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CampaignGraph graph = Build(Make(1, c.rows));
        // Capturing starts after the graph is built, so the expected lines are those of the layout
        // alone.
        LogCapture log;
        const CampaignMapLayout layout = CampaignMap_Layout(graph, 480, 161);
        ASSERT_EQ(layout.positions.size(), c.positions.size());
        for (size_t m = 0; m < c.positions.size(); ++m) {
            EXPECT_EQ(layout.positions[m].x, c.positions[m].x) << m;
            EXPECT_EQ(layout.positions[m].y, c.positions[m].y) << m;
            EXPECT_EQ(layout.positions[m].layer, c.positions[m].layer) << m;
            EXPECT_EQ(layout.positions[m].band, c.positions[m].band) << m;
        }
        ASSERT_EQ(layout.polylines.size(), c.lines.size());
        // A broken branch keeps its place with an empty polyline, so the index still matches the
        // graph's branch. The cycle case has four branches, of which the last two, back from
        // mission 3, are empty.
        for (size_t b = 0; b < c.lines.size(); ++b) EXPECT_EQ(PointsOf(layout.polylines[b]), c.lines[b]) << b;
        EXPECT_EQ(log.Lines(), c.log);
        if (c.positions.empty()) {
            EXPECT_EQ(layout.layerCount, 0);
            EXPECT_EQ(layout.bandCount, 0);
        }
    }
}

}  // namespace
