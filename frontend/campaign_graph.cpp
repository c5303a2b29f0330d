// The campaign map: row facts, then the mission graph of a record, then its
// layout (cycle breaking, longest-path layers, the pull toward merges,
// vertical offsets, columns and bands, branch polylines), then the grouping
// of catalog campaigns by fingerprint.
//
// Only rows inside the record are read; the layout never divides by a
// layer count of 0 (a graph without missions lays out as nothing).
#include "frontend/campaign_graph.h"

#include <algorithm>
#include <map>

#include "core/log.h"

// Facts come out in the order of the infos, and that position is the only link back to the record:
// CampaignGraph_Build reads facts[r] for record row r. Dropping unusable infos here would shift
// every later row, so they stay in as entries with usable 0.
std::vector<CampaignRowFact> CampaignRowFacts_FromInfos(const std::vector<CampaignLevelInfo>& infos) {
    std::vector<CampaignRowFact> facts;
    facts.reserve(infos.size());
    for (const CampaignLevelInfo& info : infos) {
        const bool usable = info.found != 0 && info.valid != 0;
        // The fallback mask 0xFE has bits 1 to 7 set and bit 0 clear, so a row with a rejected
        // script can still branch through slots 1 to 7 but not through slot 0. The mask depends on
        // scriptOk alone, not on usable.
        facts.push_back({static_cast<uint8_t>(usable), usable ? static_cast<int32_t>(info.titleNumber) : -1,
                         info.scriptOk != 0 ? info.winMask : 0xFEu});
    }
    return facts;
}

// Works in three passes: flood the rows reachable from the first level, number them as missions in
// row order, then turn their won slots into branches. The graph is reset first, so an early return
// leaves an empty graph and not the previous one.
void CampaignGraph_Build(CampaignGraph* graph, const CampaignRecord* record, const std::vector<CampaignRowFact>& facts) {
    *graph = CampaignGraph{};
    if (record == nullptr) return;
    graph->firstLevelId = record->header.firstLevel;
    const uint32_t rows = CampaignRecord_RowCount(record);
    if (rows == 0) return;

    // The first row of each level id; eligible when the id is above 0 and
    // the row's level is usable.
    std::map<int32_t, uint32_t> rowOfLevel;
    // emplace keeps the entry already present, so when two rows share a level id the lower row
    // wins and the later one is never looked up.
    for (uint32_t r = 0; r < rows; ++r) rowOfLevel.emplace(CampaignRecord_Row(record, r)->levelId, r);
    // Every row index used below comes through this check. A facts list shorter than the record
    // makes the extra rows ineligible, which keeps the unchecked facts[r] reads of the later
    // passes in range.
    auto eligibleRow = [&](int32_t levelId) -> int32_t {
        if (levelId <= 0) return -1;
        auto found = rowOfLevel.find(levelId);
        if (found == rowOfLevel.end()) return -1;
        const uint32_t r = found->second;
        return r < facts.size() && facts[r].usable != 0 ? static_cast<int32_t>(r) : -1;
    };

    // The rows reachable from the first level.
    std::vector<uint8_t> marked(rows, 0);
    std::vector<uint32_t> pending;
    if (const int32_t first = eligibleRow(graph->firstLevelId); first >= 0) {
        marked[first] = 1;
        pending.push_back(static_cast<uint32_t>(first));
    }
    while (!pending.empty()) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, pending.back());
        pending.pop_back();
        // Reachability follows all successors and ignores winMask, while the branches below honour
        // it. A mission can therefore be in the graph with no incoming branch.
        for (int32_t successor : row->successorLevel) {
            const int32_t next = eligibleRow(successor);
            if (next >= 0 && marked[next] == 0) {
                // A row is marked when it is pushed, not when it is popped, so it enters the stack
                // once at most and campaigns that loop back still end the walk.
                marked[next] = 1;
                pending.push_back(static_cast<uint32_t>(next));
            }
        }
    }

    // Translates record rows to mission indices, with -1 for rows outside the graph. It must be
    // complete before branches are built, since a branch may point to a later row.
    std::vector<int32_t> missionOfRow(rows, -1);
    for (uint32_t r = 0; r < rows; ++r) {
        if (marked[r] == 0) continue;
        const int32_t levelId = CampaignRecord_Row(record, r)->levelId;
        missionOfRow[r] = static_cast<int32_t>(graph->missions.size());
        if (levelId == graph->firstLevelId) graph->startMission = missionOfRow[r];
        // Numbers count from the first level: with first level 20, level 23 becomes mission 4. An
        // id below the first level gives zero or a negative number, for example 18 gives -1.
        graph->missions.push_back({levelId, static_cast<int32_t>(r), levelId - graph->firstLevelId + 1,
                                   facts[r].titleNumber});
    }

    for (int32_t m = 0; m < static_cast<int32_t>(graph->missions.size()); ++m) {
        const uint32_t r = static_cast<uint32_t>(graph->missions[m].row);
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        // Branches of one source are stored together, so searching for a duplicate target from
        // this index on looks only at the current mission's branches.
        const size_t firstOfMission = graph->branches.size();
        for (uint32_t slot = 0; slot < 8; ++slot) {
            // Bit n of winMask stands for successor slot n: a mask of 0x06 lets only slots 1 and 2
            // through.
            if ((facts[r].winMask >> slot & 1) == 0) continue;
            const int32_t next = eligibleRow(row->successorLevel[slot]);
            // A successor that leads back to the same mission gets no branch, so the layout never
            // meets a one-mission cycle.
            if (next < 0 || missionOfRow[next] < 0 || missionOfRow[next] == m) continue;
            const int32_t target = missionOfRow[next];
            const uint8_t carries = CampaignLevelRow_Carries(*row, slot) ? 1 : 0;
            auto same = std::find_if(graph->branches.begin() + static_cast<ptrdiff_t>(firstOfMission),
                                     graph->branches.end(), [&](const CampaignBranch& b) { return b.to == target; });
            // Slots are visited in ascending order, so the stored slot is the lowest one naming
            // the target. Later slots only add their carry flag: slots 1 and 3 to one target, with
            // only 3 carrying, give slot 1 with carries 1.
            if (same != graph->branches.end()) {
                same->carries |= carries;
            } else {
                graph->branches.push_back({m, target, static_cast<int32_t>(slot), carries});
            }
        }
    }
    for (const CampaignBranch& branch : graph->branches) graph->hasCarry |= branch.carries;
}

int32_t CampaignGraph_NodeOfLevel(const CampaignGraph& graph, int32_t levelId) {
    for (size_t m = 0; m < graph.missions.size(); ++m) {
        if (graph.missions[m].levelId == levelId) return static_cast<int32_t>(m);
    }
    return -1;
}

// Reads the offsets of source missions, so those must be final before a layer is sorted. The
// closing comparison by index leaves no ties between different missions, which makes the std::sort
// result fully determined.
bool CampaignMap_CompareInLayer(const CampaignLayerOrder& order, int32_t a, int32_t b) {
    struct Key {
        int32_t offset, slot, index;
    };
    auto keyOf = [&](int32_t mission) {
        const int32_t incoming = (*order.firstIncoming)[mission];
        if (incoming < 0) return Key{0, 0, mission};
        const CampaignBranch& branch = order.graph->branches[incoming];
        return Key{(*order.offsets)[branch.from], branch.slot, mission};
    };
    const Key ka = keyOf(a), kb = keyOf(b);
    if (ka.offset != kb.offset) return ka.offset < kb.offset;
    if (ka.slot != kb.slot) return ka.slot < kb.slot;
    return ka.index < kb.index;
}

namespace {

// Half the width of a mission box: branch lines start and end this far from the box centres. With
// columns 43 apart, 15 pixels remain between neighbouring boxes for the vertical parts of the
// lines.
constexpr int32_t kBoxHalfWidth = 14;
constexpr int32_t kColumnStep = 43;
constexpr int32_t kWideStep = 86;
constexpr int32_t kRowStep = 38;
constexpr int32_t kBandStep = 80;
constexpr int32_t kBandTop = 40;
constexpr int32_t kBandLeft = 28;

// Marks every branch that closes a cycle: a depth-first walk from the start
// mission, then from every mission in index order.
std::vector<uint8_t> breakCycles(const CampaignGraph& graph, const std::vector<std::vector<int32_t>>& outgoing) {
    const int32_t count = static_cast<int32_t>(graph.missions.size());
    std::vector<uint8_t> broken(graph.branches.size(), 0);
    enum : uint8_t { kUnvisited, kOnPath, kDone };
    std::vector<uint8_t> colour(count, kUnvisited);
    struct Frame {
        int32_t mission;
        size_t next;
    };
    std::vector<Frame> path;
    auto walkFrom = [&](int32_t root) {
        if (colour[root] != kUnvisited) return;
        colour[root] = kOnPath;
        path.push_back({root, 0});
        while (!path.empty()) {
            // This reference is invalid once path.push_back below reallocates, so nothing may read
            // top after that call.
            Frame& top = path.back();
            if (top.next == outgoing[top.mission].size()) {
                colour[top.mission] = kDone;
                path.pop_back();
                continue;
            }
            const int32_t b = outgoing[top.mission][top.next++];
            const int32_t target = graph.branches[b].to;
            // A target still on the current path closes a cycle: with 0 to 1, 1 to 2 and 2 to 0,
            // walked from 0, the branch 2 to 0 is marked. A target already done is merely a second
            // way to the same mission, and its branch stays.
            if (colour[target] == kOnPath) {
                broken[b] = 1;
                Log_Write("campaign map: cycle broken at the path from mission %d to mission %d",
                          graph.missions[graph.branches[b].from].number, graph.missions[target].number);
            } else if (colour[target] == kUnvisited) {
                colour[target] = kOnPath;
                path.push_back({target, 0});
            }
        }
    };
    // Where the walk begins decides which branch of a cycle is dropped. Beginning at the start
    // mission drops the branches that return to it rather than those that leave it.
    if (graph.startMission >= 0 && graph.startMission < count) walkFrom(graph.startMission);
    for (int32_t m = 0; m < count; ++m) walkFrom(m);
    return broken;
}

}  // namespace

CampaignMapLayout CampaignMap_Layout(const CampaignGraph& graph, int32_t width, int32_t height) {
    CampaignMapLayout layout;
    const int32_t count = static_cast<int32_t>(graph.missions.size());
    // Without this return, max_element below would be dereferenced on an empty range.
    if (count == 0) return layout;
    const int32_t branchCount = static_cast<int32_t>(graph.branches.size());

    std::vector<std::vector<int32_t>> outgoing(count), incoming(count);
    for (int32_t b = 0; b < branchCount; ++b) outgoing[graph.branches[b].from].push_back(b);
    const std::vector<uint8_t> broken = breakCycles(graph, outgoing);
    for (int32_t m = 0; m < count; ++m) {
        // Broken branches must leave both lists. One left in would keep its target waiting forever
        // in the placement loop, and that mission would never get a proper layer.
        std::erase_if(outgoing[m], [&](int32_t b) { return broken[b] != 0; });
    }
    for (int32_t b = 0; b < branchCount; ++b) {
        if (broken[b] == 0) incoming[graph.branches[b].to].push_back(b);
    }

    // Layers by longest path, placing the lowest free index first.
    std::vector<int32_t> layer(count, 0), waiting(count);
    std::vector<uint8_t> placed(count, 0);
    std::vector<int32_t> placing;
    for (int32_t m = 0; m < count; ++m) waiting[m] = static_cast<int32_t>(incoming[m].size());
    for (;;) {
        int32_t next = -1;
        for (int32_t m = 0; m < count && next < 0; ++m) {
            if (placed[m] == 0 && waiting[m] == 0) next = m;
        }
        if (next < 0) break;
        placed[next] = 1;
        placing.push_back(next);
        for (int32_t b : outgoing[next]) {
            const int32_t target = graph.branches[b].to;
            --waiting[target];
            // The maximum gives the longest path: with 0 to 1, 1 to 2 and 0 to 2, mission 2 lands
            // in layer 2, not 1. Because a mission is placed only after all its sources,
            // layer[next] is final for this pass.
            layer[target] = std::max(layer[target], layer[next] + 1);
        }
    }
    // A mission whose one branch leads to a merge moves next to it.
    for (auto it = placing.rbegin(); it != placing.rend(); ++it) {
        // Reverse placing order visits targets before their sources, so a target has already made
        // its own move when its layer is read.
        const int32_t m = *it;
        if (outgoing[m].size() != 1) continue;
        const int32_t target = graph.branches[outgoing[m][0]].to;
        // With 0 to 1 to 2 to 3 and 0 to 4 to 3, mission 4 moves from layer 1 to layer 2, beside
        // mission 2 and directly before the merge at 3.
        if (incoming[target].size() >= 2) layer[m] = std::max(layer[m], layer[target] - 1);
    }

    layout.layerCount = *std::max_element(layer.begin(), layer.end()) + 1;
    std::vector<std::vector<int32_t>> members(layout.layerCount);
    for (int32_t m = 0; m < count; ++m) members[layer[m]].push_back(m);

    std::vector<int32_t> offset(count, 0), firstIncoming(count, -1);
    for (int32_t m = 0; m < count; ++m) {
        if (!incoming[m].empty()) firstIncoming[m] = incoming[m][0];
    }
    const CampaignLayerOrder order{&graph, &offset, &firstIncoming};
    // Layers are handled left to right. Each source lies in an earlier layer, so its offset is set
    // by the time the comparison or the chain rule below reads it.
    for (std::vector<int32_t>& missions : members) {
        const int32_t n = static_cast<int32_t>(missions.size());
        if (n == 1) {
            const int32_t m = missions[0];
            // A mission alone in its layer stays level with its source when the two form an
            // unbranched link between adjacent layers, which keeps the line straight. Otherwise it
            // keeps offset 0, the band's centre line.
            if (incoming[m].size() == 1) {
                const int32_t source = graph.branches[incoming[m][0]].from;
                if (outgoing[source].size() == 1 && layer[source] == layer[m] - 1) offset[m] = offset[source];
            }
            continue;
        }
        std::sort(missions.begin(), missions.end(),
                  [&](int32_t a, int32_t b) { return CampaignMap_CompareInLayer(order, a, b); });
        // Centres the stack on the band's line: three missions get -38, 0 and 38, two get -19 and
        // 19.
        for (int32_t k = 0; k < n; ++k) offset[missions[k]] = 19 - 19 * n + kRowStep * k;
    }

    // Columns: one band when every layer fits, else bands of perBand layers.
    std::vector<int32_t> layerX(layout.layerCount), layerBand(layout.layerCount);
    std::vector<int32_t> bandBase;
    // The number of columns that fit at the normal step: width 300 gives 250 / 43 + 1 = 6. The
    // lower limit of 1 covers very narrow views.
    const int32_t fit = std::max(1, (width - 50) / kColumnStep + 1);
    if (layout.layerCount <= fit) {
        // Layers spread out up to the wide step: width 300 with 6 layers gives step 50 and centres
        // from 24 to 274, while 3 layers use 86 and sit at 63, 149 and 235.
        const int32_t step = std::min(kWideStep, std::max(1, width) / layout.layerCount);
        for (int32_t k = 0; k < layout.layerCount; ++k) {
            layerX[k] = (width - 1) / 2 - ((layout.layerCount - 1) * step) / 2 + k * step;
        }
        bandBase.push_back((height - 1) / 2);
    } else {
        const int32_t perBand = std::max(1, (width - 57) / kColumnStep + 1);
        int32_t k = 0;
        while (k < layout.layerCount) {
            const int32_t remaining = layout.layerCount - k;
            // The last band may hold one layer more than the others, which avoids a band with a
            // single leftover. At width 265, fit is 6 and perBand is 5, so 11 layers split into 5
            // and 6.
            const int32_t take = remaining > fit ? perBand : remaining;
            const int32_t band = static_cast<int32_t>(bandBase.size());
            for (int32_t j = 0; j < take; ++j, ++k) {
                layerX[k] = kBandLeft + kColumnStep * j;
                layerBand[k] = band;
            }
            // Wrapped bands are centred at y 40, 120, 200 and so on, whatever the view's height.
            bandBase.push_back(kBandTop + kBandStep * band);
        }
    }
    layout.bandCount = static_cast<int32_t>(bandBase.size());

    layout.positions.resize(count);
    for (int32_t m = 0; m < count; ++m) {
        const int32_t band = layerBand[layer[m]];
        layout.positions[m] = {layerX[layer[m]], bandBase[band] + offset[m], layer[m], band};
    }

    layout.polylines.resize(branchCount);
    for (int32_t b = 0; b < branchCount; ++b) {
        CampaignPolyline& line = layout.polylines[b];
        line = {};
        // The entry stays with a count of 0, so polylines keep the same indices as graph.branches.
        if (broken[b] != 0) continue;
        const CampaignMissionPosition& s = layout.positions[graph.branches[b].from];
        const CampaignMissionPosition& t = layout.positions[graph.branches[b].to];
        const int32_t x1 = s.x + kBoxHalfWidth, x2 = t.x - kBoxHalfWidth;
        // Adds without a bounds check. The longest route, between two bands, uses exactly the six
        // points the array holds, so another bend needs a larger kCampaignPolylinePoints.
        auto add = [&](int32_t x, int32_t y) {
            line.points[line.count][0] = x;
            line.points[line.count][1] = y;
            ++line.count;
        };
        add(x1, s.y);
        if (s.band != t.band) {
            // Through the gap below the source's band.
            const int32_t ym = (bandBase[s.band] + kBandTop + kBandStep * (s.band + 1)) / 2 - 2;
            // The 21 pixels put the vertical runs midway between columns 43 apart, clear of the
            // boxes. From band 0 the horizontal run lies at (40 + 120) / 2 - 2 = 78.
            add(s.x + 21, s.y);
            add(s.x + 21, ym);
            add(t.x - 21, ym);
            add(t.x - 21, t.y);
        } else if (s.y != t.y) {
            // Within a band the line bends halfway between the two box edges. Equal heights need
            // no bend and leave a straight line of two points.
            const int32_t xm = (x1 + x2) / 2;
            add(xm, s.y);
            add(xm, t.y);
        }
        add(x2, t.y);
    }
    return layout;
}

std::vector<CampaignRecordGroup> CampaignGraph_ListMissionPaths(const CampaignFingerprintRecord* records,
                                                                uint32_t count) {
    std::vector<CampaignRecordGroup> groups;
    for (uint32_t i = 0; i < count; ++i) {
        const CampaignFingerprintRecord& record = records[i];
        CampaignRecordGroup* group = nullptr;
        for (CampaignRecordGroup& candidate : groups) {
            const CampaignFingerprintRecord& representative = records[candidate.representative];
            // Every member matches the representative in both values, so changing the
            // representative later never changes which records a group accepts.
            if (representative.crc == record.crc && representative.rows == record.rows) {
                group = &candidate;
                break;
            }
        }
        if (group == nullptr) {
            groups.push_back({i, {i}});
            continue;
        }
        group->members.push_back(i);
        const CampaignFingerprintRecord& representative = records[group->representative];
        // A record with first level 3 and number 7 replaces one with 5 and 1, as number counts
        // only when first levels are equal. Members stay in input order, so the representative
        // need not be the first of them.
        if (record.firstLevel < representative.firstLevel ||
            (record.firstLevel == representative.firstLevel && record.number < representative.number)) {
            group->representative = i;
        }
    }
    return groups;
}
