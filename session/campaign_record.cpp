// The campaign record's rows, read only inside the record's own size, and
// the one graph question every rule asks of them: which levels take units
// over.
#include "session/campaign_record.h"

#include <algorithm>

uint32_t CampaignRecord_RowCount(const CampaignRecord* record) {
    if (record == nullptr) return 0;
    const CampaignRecordHeader& header = record->header;
    // A size below 512 has to leave here, because the subtraction below is unsigned and would wrap
    // to a huge room.
    if (header.rowCount <= 0 || header.size < kCampaignRowsOffset) return 0;
    // In 64 bits: 384 x a count near 2^31 wraps in 32.
    const uint64_t room = (uint64_t{header.size} - kCampaignRowsOffset) / kCampaignRowBytes;
    // With a size of 1300 and a rowCount of 5, the room is (1300 - 512) / 384 = 2, so 2 rows are
    // reported; a last row that is only partly inside does not count.
    return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint32_t>(header.rowCount), room));
}

// Neither r nor a null record is checked, so callers bound r by the row count first.
const CampaignLevelRow* CampaignRecord_Row(const CampaignRecord* record, uint32_t r) {
    return reinterpret_cast<const CampaignLevelRow*>(reinterpret_cast<const uint8_t*>(record) + kCampaignRowsOffset +
                                                     size_t{kCampaignRowBytes} * r);
}

const CampaignLevelRow* CampaignRecord_RowOfLevel(const CampaignRecord* record, int32_t level) {
    const uint32_t rows = CampaignRecord_RowCount(record);
    for (uint32_t r = 0; r < rows; ++r) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        // When two rows share a level id, the lower one wins.
        if (row->levelId == level) return row;
    }
    return nullptr;
}

bool CampaignLevelRow_Carries(const CampaignLevelRow& row, uint32_t selection) {
    // The range test comes first because a shift by 32 or more is undefined.
    return selection < 8 && ((row.carryMask >> selection) & 1) != 0 && ((row.keepMask >> selection) & 1) == 0;
}

bool CampaignRecord_LevelTakesUnitsOver(const CampaignRecord* record, int32_t level) {
    const uint32_t rows = CampaignRecord_RowCount(record);
    for (uint32_t r = 0; r < rows; ++r) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        // A row that leads back to itself does not make its level one that takes units over.
        if (row->levelId == level) continue;
        for (uint32_t s = 0; s < 8; ++s) {
            if (row->successorLevel[s] == level && CampaignLevelRow_Carries(*row, s)) return true;
        }
    }
    return false;
}
