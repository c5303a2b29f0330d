// The campaign map: the mission graph of a campaign record, its layout as
// columns of numbered boxes joined by orthogonal branch lines in a view of a
// given size, and the grouping of catalog campaigns by fingerprint.
#pragma once

#include <cstdint>
#include <vector>

#include "session/campaign_record.h"
#include "session/campaign_services.h"

// One mission: a reachable row whose level file is a usable level.
struct CampaignMission {
    int32_t levelId;
    int32_t row;          // the record row
    int32_t number;       // levelId - firstLevelId + 1
    int32_t titleNumber;  // the level's title number
};
static_assert(sizeof(CampaignMission) == 16);

// A branch the won missions take: from one mission to another by the lowest
// successor slot that names the target.
struct CampaignBranch {
    int32_t from;
    int32_t to;
    int32_t slot;     // successor slot 0..7
    uint8_t carries;  // 1 when the branch (by any of its slots) carries units over
};

struct CampaignGraph {
    int32_t firstLevelId = 0;
    int32_t startMission = -1;  // the mission of the first level, -1 when none
    std::vector<CampaignMission> missions;
    std::vector<CampaignBranch> branches;
    uint8_t hasCarry = 0;
};

// What the graph needs of a row's level file.
struct CampaignRowFact {
    uint8_t usable;       // found and a valid level
    int32_t titleNumber;  // -1 when not usable
    uint32_t winMask;     // selections the script can be won with; 0xFE when the script was rejected
};

struct CampaignMissionPosition {
    int32_t x, y;  // the box centre, in pixels from the view's top-left corner
    int32_t layer;
    int32_t band;
};
static_assert(sizeof(CampaignMissionPosition) == 16);

inline constexpr uint32_t kCampaignPolylinePoints = 6;
// A branch line: up to six (x, y) points; none for a branch that closed a cycle.
struct CampaignPolyline {
    int32_t count;
    int32_t points[kCampaignPolylinePoints][2];
};

struct CampaignMapLayout {
    std::vector<CampaignMissionPosition> positions;  // one per mission
    std::vector<CampaignPolyline> polylines;         // one per branch
    int32_t layerCount = 0;
    int32_t bandCount = 0;
};

// The row facts of level infos (one per row, in row order).
std::vector<CampaignRowFact> CampaignRowFacts_FromInfos(const std::vector<CampaignLevelInfo>& infos);
// The graph of the rows inside the record: the missions reachable from the
// first level through usable rows (in row order), and a branch per won
// selection slot to another mission, slots to one target merged. A first
// level that is not a usable row gives a graph without missions.
void CampaignGraph_Build(CampaignGraph* graph, const CampaignRecord* record, const std::vector<CampaignRowFact>& facts);
// The first mission with that level id, -1 when none.
int32_t CampaignGraph_NodeOfLevel(const CampaignGraph& graph, int32_t levelId);
// Lays the graph out in a view of width x height pixels: cycles broken
// (logged per branch), layers by longest path pulled toward merges, missions
// of a layer stacked 38 pixels apart, the layers in one band or wrapped into
// bands of 80 pixels. A graph without missions gives an empty layout.
CampaignMapLayout CampaignMap_Layout(const CampaignGraph& graph, int32_t width, int32_t height);

// What the order within a layer reads: each mission's vertical offset so
// far and its first incoming branch (-1 when none).
struct CampaignLayerOrder {
    const CampaignGraph* graph;
    const std::vector<int32_t>* offsets;
    const std::vector<int32_t>* firstIncoming;
};
// True when mission a goes before mission b in its layer: by the offset of
// the source of its first incoming branch, then that branch's slot, then
// the index; a mission without incoming branches keys as (0, 0, index).
bool CampaignMap_CompareInLayer(const CampaignLayerOrder& order, int32_t a, int32_t b);

// For each record in order: it joins the first group whose representative
// has its {CRC, row count}, or opens a new one. It becomes the group's
// representative when its {first level, number} is smaller (signed, first
// level first; on a tie the earlier record stays). Groups come in the order
// of their first member; an empty input gives no groups.
std::vector<CampaignRecordGroup> CampaignGraph_ListMissionPaths(const CampaignFingerprintRecord* records,
                                                                uint32_t count);
