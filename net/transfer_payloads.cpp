// The scenario payloads (see transfer_payloads.h), in the order a client
// meets them: the path checks, the stream decoder with its size bounds, the
// level, grid, campaign and catalog checks, the unpacking of each kind and
// FrontendScenarioTransfer, which installs what passed.
//
// Payload layouts (little-endian words; a stream is a Huffman-with-runs
// stream, a grid stream the field-grid method's):
//   catalog         decoded size m, stream
//   level           decoded size, stream
//   field grid      decoded size, grid stream
//   campaign bundle level size, campaign size, grid size, level stream length,
//                   campaign stream length, grid stream length, then the streams
//   level bundle    level size, grid size, level stream length, grid stream
//                   length, then the two streams
#include "net/transfer_payloads.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/text.h"
#include "data/package.h"
#include "data/pckcodec.h"
#include "data/richtext.h"
#include "data/scenario_catalog.h"
#include "net/net.h"
#include "net/net_page_slots.h"
#include "net/session_records.h"
#include "net/transfer_mailbox.h"
#include "session/level_image.h"
#include "terrain/field_grid.h"

uint32_t FrontendScenarioTransferState = 0;

namespace {

constexpr uint32_t kPathBufferUnits = 256;
constexpr uint32_t kExtensionRoom = 4;
constexpr uint32_t kCampaignHeaderBytes = 512;
constexpr uint32_t kCampaignRowBytes = 384;
constexpr uint32_t kCampaignRowCount = 184;
constexpr uint32_t kCampaignCurrentLevel = 196;
constexpr uint32_t kCampaignRowLevelId = 256;
constexpr uint32_t kCampaignRowLevelName = 268;
constexpr uint32_t kCampaignLevelNameUnits = 58;
constexpr uint32_t kCatalogLevelRowsCompared = 96;
constexpr uint32_t kSaveTitleUnits = 56;
constexpr uint32_t kSaveDateOffset = 192;
constexpr uint32_t kSaveDateUnits = 24;

uint32_t word(const void* bytes, uint64_t offset) {
    uint32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(bytes) + offset, 4);
    return value;
}
char16_t unitAt(const void* bytes, uint64_t offset) {
    char16_t unit;
    std::memcpy(&unit, static_cast<const uint8_t*>(bytes) + offset, 2);
    return unit;
}
bool separator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Up to `capacity` units of the text at byte `offset` of an image of `size`
// bytes, copied (a peer's offset may be odd); the number of units copied.
uint32_t copyText(const void* image, uint32_t size, uint32_t offset, char16_t* out, uint32_t capacity) {
    const uint32_t units = offset >= size ? 0 : static_cast<uint32_t>(std::min<uint64_t>((uint64_t{size} - offset) / 2, capacity));
    std::memcpy(out, static_cast<const uint8_t*>(image) + offset, 2 * units);
    return units;
}

void freeBlock(void*& block) {
    if (block != nullptr) ArenaHooks.Free(block);
    block = nullptr;
}

// A zeroed arena block of `capacity` bytes, or null.
void* allocate(uint32_t capacity) {
    void* block = nullptr;
    if (ArenaHooks.Alloc == nullptr || ArenaHooks.Alloc(capacity, &block) != 0 || block == nullptr) return nullptr;
    std::memset(block, 0, capacity);
    return block;
}

// Decodes a stream of `size` decoded bytes (1..limit, checked before the
// block is taken) into a new zeroed block of at least `capacity` bytes;
// null when the size is out of bounds, the arena has no room or the stream
// does not decode to exactly `size` bytes (at most `size` for a grid).
void* decodeStream(uint32_t size, uint32_t limit, uint32_t capacity, const uint8_t* stream, uint64_t length,
                   bool grid) {
    if (size == 0 || size > limit || length > 0xFFFFFFFFu) return nullptr;
    void* block = allocate(std::max(size, capacity));
    if (block == nullptr) return nullptr;
    uint32_t decoded = 0, error = 0;
    const uint32_t packed = static_cast<uint32_t>(length);
    const bool ok = grid ? PckCodec_DecodeFieldGrid(size, block, packed, stream, &decoded, &error) && decoded <= size
                         : PckCodec_DecodeHuffmanRle(size, block, packed, stream, &decoded, &error) && decoded == size;
    if (!ok) freeBlock(block);
    return block;
}

// A decoded level a client may hold: at least 880 bytes, the header the
// session reads (magic, converter version, prefix, the nine paths and the
// tables inside the image, so starting the game cannot fail on it), its own
// path text, and the nine paths naming files inside the game folder.
bool levelAcceptable(const void* image, uint32_t size) {
    if (size < kTransferLevelMinBytes || !Level_CheckPathText(image, size)) return false;
    const auto* level = static_cast<const LevelImage*>(image);
    if (size < sizeof(LevelImage) || std::memcmp(level->magic, "lev", 4) != 0 ||
        level->converterVersion != kLevelConverterVersion) {
        return false;
    }
    uint32_t error = 0;
    if (!Level_ValidateImage(level, size, 1, &error) || !Level_CheckTables(level, size, &error)) return false;
    for (uint32_t field = 180; field <= 212; field += 4) {
        char16_t text[kPathBufferUnits];
        const uint32_t offset = word(image, field);
        if (offset % 2 != 0 || !TransferPath_IsSafe(text, copyText(image, size, offset, text, kPathBufferUnits), true)) {
            return false;
        }
    }
    return true;
}

// The held level's path text with the extension "fld": the field grid's name.
void setFieldGridPath(const void* level, uint32_t size) {
    char16_t path[kPathBufferUnits] = {};
    copyText(level, size, static_cast<const LevelImage*>(level)->fieldPath, path, kPathBufferUnits - 1);
    Path_ReplaceExtension('f' | 'l' << 8 | 'd' << 16, path, kPathBufferUnits);
    std::memset(FrontendFieldGridPath, 0, sizeof FrontendFieldGridPath);
    std::memcpy(FrontendFieldGridPath, path, sizeof path);
}

// The row of a campaign record with level id `id` (rows bounded by the
// record's size), or null.
const uint8_t* campaignRow(const uint8_t* record, uint32_t size, uint32_t id) {
    const uint64_t rows = std::min<uint64_t>(word(record, kCampaignRowCount), (size - kCampaignHeaderBytes) / kCampaignRowBytes);
    for (uint64_t i = 0; i < rows; ++i) {
        const uint8_t* row = record + kCampaignHeaderBytes + kCampaignRowBytes * i;
        if (word(row, kCampaignRowLevelId) == id) return row;
    }
    return nullptr;
}

// A campaign a client may hold: well formed with its first level, a row for
// its current level with a level name, and every row's level name inside the
// game folder.
bool campaignAcceptable(const uint8_t* record, uint32_t size) {
    if (!CampaignFile_HasLevel(record, size)) return false;
    const uint8_t* current = campaignRow(record, size, word(record, kCampaignCurrentLevel));
    if (current == nullptr) return false;
    char16_t name[kCampaignLevelNameUnits];
    std::memcpy(name, current + kCampaignRowLevelName, sizeof name);
    if (!TransferPath_IsSafe(name, kCampaignLevelNameUnits, false)) return false;
    const uint32_t rows = word(record, kCampaignRowCount);
    for (uint32_t i = 0; i < rows; ++i) {
        std::memcpy(name, record + kCampaignHeaderBytes + kCampaignRowBytes * i + kCampaignRowLevelName, sizeof name);
        if (!TransferPath_IsSafe(name, kCampaignLevelNameUnits, true)) return false;
    }
    return true;
}

bool gridAcceptable(void* grid, uint32_t size) {
    return FieldGrid_ValidateLoadedImage(static_cast<const FieldGridHeader*>(grid), size);
}

// --- the catalog ----------------------------------------------------------------

struct Section {
    uint32_t offset, count;
};

// Every section lies after the header on a 32-bit boundary (as every writer
// places it: rows hold 32-bit words and UTF-16 texts, read in place) and
// ends within the decoded size, its rows and row-pointer space (which the
// scenario page writes) end within the catalog's space, and no two sections
// overlap.
bool catalogSectionsFit(const uint8_t* catalog, uint32_t used) {
    const auto* h = reinterpret_cast<const ScenarioCatalogHeader*>(catalog);
    Section sections[3] = {{h->levelOffset, h->levelCount}, {h->campaignOffset, h->campaignCount},
                           {h->saveOffset, h->saveCount}};
    for (const Section& s : sections) {
        if (s.offset < sizeof(ScenarioCatalogHeader) || s.offset % 4 != 0) return false;
        if (uint64_t{s.offset} + uint64_t{s.count} * kScenarioCatalogRowBytes > used) return false;
        if (uint64_t{s.offset} + uint64_t{s.count} * kScenarioCatalogRowSpace > kScenarioCatalogSpaceEnd) return false;
    }
    std::sort(std::begin(sections), std::end(sections), [](const Section& a, const Section& b) { return a.offset < b.offset; });
    for (int i = 0; i < 2; ++i) {
        if (sections[i].count != 0 &&
            uint64_t{sections[i].offset} + uint64_t{sections[i].count} * kScenarioCatalogRowSpace > sections[i + 1].offset) {
            return false;
        }
    }
    return true;
}

// Level and campaign rows name files: each name inside the game folder. The
// drawn texts of every row are cleaned of command units; a save's title that
// is no plain file name is emptied (the row is shown but starts nothing).
bool catalogRowsAcceptable(uint8_t* catalog) {
    const auto* h = reinterpret_cast<const ScenarioCatalogHeader*>(catalog);
    const Section named[2] = {{h->levelOffset, h->levelCount}, {h->campaignOffset, h->campaignCount}};
    for (const Section& s : named) {
        for (uint32_t i = 0; i < s.count; ++i) {
            uint8_t* row = catalog + s.offset + kScenarioCatalogRowBytes * i;
            char16_t name[kScenarioRowNameBytes / 2];
            std::memcpy(name, row, sizeof name);
            if (!TransferPath_IsSafe(name, kScenarioRowNameBytes / 2, true)) return false;
            RichText_CleanUntrusted(reinterpret_cast<char16_t*>(row + kScenarioRowShortTextA), kScenarioRowShortTextUnits);
            RichText_CleanUntrusted(reinterpret_cast<char16_t*>(row + kScenarioRowShortTextB), kScenarioRowShortTextUnits);
        }
    }
    for (uint32_t i = 0; i < h->saveCount; ++i) {
        uint8_t* row = catalog + h->saveOffset + kScenarioCatalogRowBytes * i;
        char16_t title[kSaveTitleUnits];
        std::memcpy(title, row, sizeof title);
        bool plain = TransferPath_IsSafe(title, kSaveTitleUnits, true);
        for (uint32_t k = 0; plain && k < kSaveTitleUnits && title[k] != 0; ++k) plain = !separator(title[k]);
        if (!plain) std::memset(row, 0, sizeof title);
        RichText_CleanUntrusted(reinterpret_cast<char16_t*>(row + kSaveDateOffset), kSaveDateUnits);
    }
    return true;
}

// Rows 0..95 of the new level section that equal some level row of the old
// catalog, as three words (rows 0..31 in the first).
void matchLevelRows(const uint8_t* fresh, const uint8_t* old, uint32_t bits[3]) {
    bits[0] = bits[1] = bits[2] = 0;
    if (old == nullptr) return;
    const auto* n = reinterpret_cast<const ScenarioCatalogHeader*>(fresh);
    const auto* o = reinterpret_cast<const ScenarioCatalogHeader*>(old);
    const uint32_t rows = std::min(n->levelCount, kCatalogLevelRowsCompared);
    for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* row = fresh + n->levelOffset + kScenarioCatalogRowBytes * i;
        for (uint32_t k = 0; k < o->levelCount; ++k) {
            if (std::memcmp(row, old + o->levelOffset + kScenarioCatalogRowBytes * k, kScenarioCatalogRowBytes) == 0) {
                bits[i / 32] |= 1u << (i % 32);
                break;
            }
        }
    }
}

// --- the kinds --------------------------------------------------------------------

bool takeCatalog(const uint8_t* payload, uint32_t size) {
    if (size < 4) return false;
    const uint32_t used = word(payload, 0);
    if (used < sizeof(ScenarioCatalogHeader)) return false;
    void* block = decodeStream(used, kTransferCatalogMaxBytes, kScenarioCatalogBytes, payload + 4, size - 4, false);
    if (block == nullptr) return false;
    uint8_t* catalog = static_cast<uint8_t*>(block);
    if (!catalogSectionsFit(catalog, used) || !catalogRowsAcceptable(catalog)) {
        freeBlock(block);
        return false;
    }
    uint32_t bits[3];
    matchLevelRows(catalog, ScenarioCatalog, bits);
    if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
    ScenarioCatalog = catalog;
    ScenarioCatalogBytesUsed = used;
    NetPageSlots.LobbyCommand_ReportPlayerInfo(bits[2], bits[1], bits[0]);
    return true;
}

bool takeLevel(const uint8_t* payload, uint32_t size) {
    FrontendScenario_ReleaseHeldLevel();
    if (size < 4) return false;
    const uint32_t levelSize = word(payload, 0);
    void* level = decodeStream(levelSize, kTransferMaxBytes, 0, payload + 4, size - 4, false);
    if (level == nullptr || !levelAcceptable(level, levelSize)) {
        freeBlock(level);
        return false;
    }
    FrontendLevelImage = level;
    FrontendLevelImageSize = levelSize;
    NetPageSlots.LobbyCommand_ConfirmLevelReceived(0, 0, 0);
    return true;
}

// Gives the held level `grid` (a grid held before is freed); the grid's name
// comes from the level's path text.
void attachGrid(void* grid) {
    if (FrontendFieldGrid != nullptr) ArenaHooks.Free(FrontendFieldGrid);
    setFieldGridPath(FrontendLevelImage, FrontendLevelImageSize);
    FrontendFieldGrid = static_cast<FieldGridHeader*>(grid);
}

bool takeFieldGrid(const uint8_t* payload, uint32_t size) {
    if (FrontendLevelImage == nullptr || size < 4) return false;
    const uint32_t gridSize = word(payload, 0);
    void* grid = decodeStream(gridSize, kTransferMaxBytes, 0, payload + 4, size - 4, true);
    if (grid == nullptr || !gridAcceptable(grid, gridSize)) {
        freeBlock(grid);
        return false;
    }
    attachGrid(grid);
    NetPageSlots.LobbyCommand_ConfirmFieldGridReceived(0, 0, 0);
    return true;
}

// The decoded parts of a bundle, freed together on any failure.
struct Bundle {
    void* level = nullptr;
    void* campaign = nullptr;
    void* grid = nullptr;
    uint32_t levelSize = 0, campaignSize = 0, gridSize = 0;
    ~Bundle() {
        freeBlock(level);
        freeBlock(campaign);
        freeBlock(grid);
    }
};

bool decodeBundle(const uint8_t* payload, uint32_t size, bool withCampaign, Bundle* b) {
    const uint32_t words = withCampaign ? 6 : 4;
    const uint32_t head = 4 * words;
    if (size < head) return false;
    uint32_t w[6] = {};
    for (uint32_t i = 0; i < words; ++i) w[i] = word(payload, 4 * i);
    b->levelSize = w[0];
    b->campaignSize = withCampaign ? w[1] : 0;
    b->gridSize = withCampaign ? w[2] : w[1];
    const uint64_t levelLength = withCampaign ? w[3] : w[2];
    const uint64_t campaignLength = withCampaign ? w[4] : 0;
    const uint64_t gridLength = withCampaign ? w[5] : w[3];
    if (uint64_t{head} + levelLength + campaignLength + gridLength > size) return false;
    if (b->levelSize < kTransferLevelMinBytes) return false;
    const uint8_t* stream = payload + head;
    b->level = decodeStream(b->levelSize, kTransferMaxBytes, 0, stream, levelLength, false);
    if (b->level == nullptr || !levelAcceptable(b->level, b->levelSize)) return false;
    stream += levelLength;
    if (withCampaign) {
        b->campaign = decodeStream(b->campaignSize, kTransferMaxBytes, 0, stream, campaignLength, false);
        if (b->campaign == nullptr || !campaignAcceptable(static_cast<uint8_t*>(b->campaign), b->campaignSize)) {
            return false;
        }
        stream += campaignLength;
    }
    b->grid = decodeStream(b->gridSize, kTransferMaxBytes, 0, stream, gridLength, true);
    return b->grid != nullptr && gridAcceptable(b->grid, b->gridSize);
}

bool takeBundle(const uint8_t* payload, uint32_t size, bool withCampaign) {
    FrontendScenario_ReleaseHeldLevel();
    Bundle b;
    if (!decodeBundle(payload, size, withCampaign, &b)) return false;
    FrontendLevelImage = std::exchange(b.level, nullptr);
    FrontendLevelImageSize = b.levelSize;
    attachGrid(std::exchange(b.grid, nullptr));
    if (withCampaign) {
        if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
        FrontendCampaignRecord = std::exchange(b.campaign, nullptr);
        FrontendCampaignRecordSize = b.campaignSize;
    }
    NetPageSlots.LobbyCommand_ConfirmBundleReceived(0, 0, 0);
    if (withCampaign) {
        const auto* record = static_cast<const uint8_t*>(FrontendCampaignRecord);
        const uint8_t* row = campaignRow(record, FrontendCampaignRecordSize, word(record, kCampaignCurrentLevel));
        char16_t name[kCampaignLevelNameUnits] = {};
        std::memcpy(name, row + kCampaignRowLevelName, sizeof name);
        Path_Combine(FrontendScenarioPath, kPathBufferUnits, name, u"level");
        Path_ReplaceExtension('l' | 'e' << 8 | 'v' << 16, FrontendScenarioPath, kPathBufferUnits);
    }
    // A campaign's bundle starts its scenario; a level bundle prepares the
    // level again after a game, where the players keep their factions.
    if (withCampaign) {
        NetPageSlots.Lobby_AssignFactions();
    } else {
        NetPageSlots.Lobby_KeepFactions();
    }
    return true;
}

const char* kindName(uint32_t kind) {
    switch (kind) {
    case kTransferCatalog: return "scenario catalog";
    case kTransferLevel: return "level";
    case kTransferFieldGrid: return "field grid";
    case kTransferCampaignBundle: return "campaign bundle";
    default: return "level bundle";
    }
}

}  // namespace

bool TransferPath_IsSafe(const char16_t* text, uint32_t units, bool allowEmpty) {
    uint32_t length = 0;
    while (length < units && text[length] != 0) ++length;
    if (length == units) return false;  // not terminated inside its field
    if (length == 0) return allowEmpty;
    if (separator(text[0])) return false;
    uint32_t partStart = 0, dots = 0;
    bool dotsAndSpacesOnly = true;
    for (uint32_t i = 0; i <= length; ++i) {
        const char16_t unit = i < length ? text[i] : u'\\';
        if (separator(unit)) {
            if (dotsAndSpacesOnly && dots >= 2) return false;
            partStart = i + 1;
            dots = 0;
            dotsAndSpacesOnly = true;
            continue;
        }
        if (unit < 0x20 || unit > 0xFF || unit == u':') return false;
        if (unit == u'.') {
            ++dots;
        } else if (unit != u' ') {
            dotsAndSpacesOnly = false;
        }
    }
    (void)partStart;
    return true;
}

bool Level_CheckPathText(const void* image, uint32_t size) {
    if (size < kTransferLevelMinBytes) return false;
    const uint32_t offset = word(image, 176);
    // UTF-16 texts stand at even offsets; the engine reads them in place.
    if (offset >= 0x10000 || offset >= size || offset % 2 != 0) return false;
    const uint64_t units = (uint64_t{size} - offset) / 2;
    uint64_t end = 0, anchor = 0;
    bool ended = false;
    for (uint64_t i = 0; i < units; ++i) {
        const char16_t unit = unitAt(image, offset + 2 * i);
        if (unit == 0) {
            end = i;
            ended = true;
            break;
        }
        if (separator(unit)) anchor = 0;
        if (unit == u'.') anchor = i + 1;  // one past the last dot of the last part
    }
    if (!ended || end == 0) return false;
    const uint64_t extensionAt = anchor != 0 ? anchor - 1 : end;
    if (extensionAt + kExtensionRoom >= units || extensionAt + kExtensionRoom >= kPathBufferUnits) return false;
    char16_t text[kPathBufferUnits];
    return TransferPath_IsSafe(text, copyText(image, size, offset, text, kPathBufferUnits), false);
}

void FrontendScenario_ReleaseHeldLevel() {
    if (FrontendFieldGrid != nullptr) ArenaHooks.Free(FrontendFieldGrid);
    FrontendFieldGrid = nullptr;
    if (FrontendLevelImage == nullptr) return;
    Package_FreeEntry(FrontendLevelImage);
    FrontendLevelImage = nullptr;
    FrontendLevelImageSize = 0;
}

void FrontendScenarioTransfer() {
    const uint32_t kind = FrontendScenarioTransferState;
    if (kind == 0) return;
    uint32_t size = 0;
    const auto* payload = static_cast<const uint8_t*>(UiTransferMailbox_TakeReceived(&size));
    if (payload == nullptr) return;
    bool ok = false;
    switch (kind) {
    case kTransferCatalog: ok = takeCatalog(payload, size); break;
    case kTransferLevel: ok = takeLevel(payload, size); break;
    case kTransferFieldGrid: ok = takeFieldGrid(payload, size); break;
    case kTransferCampaignBundle: ok = takeBundle(payload, size, true); break;
    default: ok = takeBundle(payload, size, false); break;
    }
    if (!ok) Log_Write("FrontendScenarioTransfer: rejected malformed %s from the host", kindName(kind));
    UiTransferMailbox_ClearReceived();
    FrontendScenarioTransferState = 0;
}
