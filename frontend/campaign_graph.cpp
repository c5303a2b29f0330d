// Grouping catalog campaigns by fingerprint: one group per campaign, its
// representative the member every reader of the progress names it by.
#include "frontend/campaign_graph.h"

std::vector<CampaignRecordGroup> CampaignGraph_ListMissionPaths(const CampaignFingerprintRecord* records,
                                                                uint32_t count) {
    std::vector<CampaignRecordGroup> groups;
    for (uint32_t i = 0; i < count; ++i) {
        const CampaignFingerprintRecord& record = records[i];
        CampaignRecordGroup* group = nullptr;
        for (CampaignRecordGroup& candidate : groups) {
            const CampaignFingerprintRecord& representative = records[candidate.representative];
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
        if (record.firstLevel < representative.firstLevel ||
            (record.firstLevel == representative.firstLevel && record.number < representative.number)) {
            group->representative = i;
        }
    }
    return groups;
}
