// The grouping of catalog campaigns by fingerprint, in its least form (the
// campaign map's graph and layout are not built yet).
#pragma once

#include <cstdint>
#include <vector>

#include "session/campaign_services.h"

// For each record in order: it joins the first group whose representative
// has its {CRC, row count}, or opens a new one. It becomes the group's
// representative when its {first level, number} is smaller (signed, first
// level first; on a tie the earlier record stays). Groups come in the order
// of their first member; an empty input gives no groups.
std::vector<CampaignRecordGroup> CampaignGraph_ListMissionPaths(const CampaignFingerprintRecord* records,
                                                                uint32_t count);
