// Campaign progress: the file "kampagne.dat" in the save folder, its model in
// memory, and the reader and writer between the two.
//
// The file is a package archive of the game's format with its own header
// values: the entry "progress.bin" first (every progress section), then one
// entry per carry-over snapshot, section by section in key order and within
// a section by ascending target level. Every entry is packed with method 0
// and its unpacked data is a payload with a type tag, a version and a CRC-32
// (zlib's) over its body. The file is always read whole into the model,
// changed in memory and written back whole through the atomic writer; a file
// that fails any check is set aside as ".bad" and progress starts empty.
//
// Limits that keep a damaged or hostile file harmless: the loader reads at
// most 1 MiB, the entries of one file together unpack to at most 64 MiB
// (checked on the entry headers before anything is unpacked), and a
// snapshot holds at most 512 units. The writer never writes a package the
// reader would refuse.
//
// Main thread only: the entry codec's work tables are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kProgressPayloadTag = 0x0067706B;   // "kpg" and a zero byte: progress.bin
inline constexpr uint32_t kSnapshotPayloadTag = 0x006F636B;   // "kco" and a zero byte: a snapshot
inline constexpr uint32_t kProgressPayloadVersion = 1;
inline constexpr uint32_t kProgressPayloadHeaderBytes = 16;
inline constexpr uint32_t kProgressSectionMinBytes = 56;
inline constexpr uint32_t kProgressKeyBytes = 32;             // a key of 1..31 characters and its zero fill
inline constexpr uint32_t kSnapshotUnits = 512;
inline constexpr uint32_t kSnapshotTechnologyWords = 64;
inline constexpr uint32_t kSnapshotPayloadBytes = 16676;
inline constexpr uint32_t kProgressFileMaxBytes = 0x100000;   // the reader's limit (1 MiB)
inline constexpr uint32_t kProgressEntryMaxBytes = 0x1000000; // one entry's unpacked data at most
inline constexpr uint64_t kProgressUnpackBudget = 0x4000000;  // all entries of a file together (64 MiB)
inline constexpr uint32_t kProgressEntryNameUnits = 245;      // characters of an entry name at most
inline constexpr uint32_t kProgressMinPackedBytes = 260;      // a method-0 table and one stream word

// The 16 bytes that open every payload.
struct ProgressPayloadHeader {
    uint32_t tag;
    uint32_t version;
    uint32_t size;  // the payload's bytes, this header included (not the zero padding)
    uint32_t crc;   // CRC-32 of the bytes from 16 up to size
};
static_assert(sizeof(ProgressPayloadHeader) == 16);
static_assert(offsetof(ProgressPayloadHeader, size) == 8);
static_assert(offsetof(ProgressPayloadHeader, crc) == 12);

// One unit slot of a snapshot payload: the first five fields of a carried
// unit, then zero.
struct SnapshotUnitSlot {
    uint32_t assetId;
    uint32_t faction;
    int32_t x;
    int32_t y;
    int32_t heading;
    uint32_t reserved[3];
};
static_assert(sizeof(SnapshotUnitSlot) == 32);

// The snapshot payload as laid out in its entry.
struct SnapshotPayload {
    ProgressPayloadHeader header;
    int32_t targetLevel;  // the level the units are for
    int32_t sourceLevel;  // the won level (>= 1)
    uint32_t selection;   // 0..7, with which the source level was won
    uint32_t reserved;
    uint32_t unitCount;   // 0..512
    SnapshotUnitSlot units[kSnapshotUnits];
    uint32_t technology[kSnapshotTechnologyWords];
};
static_assert(sizeof(SnapshotPayload) == kSnapshotPayloadBytes);
static_assert(offsetof(SnapshotPayload, targetLevel) == 16);
static_assert(offsetof(SnapshotPayload, unitCount) == 32);
static_assert(offsetof(SnapshotPayload, units) == 36);
static_assert(offsetof(SnapshotPayload, technology) == 16420);

// The model. Level ids are signed 32-bit, as in the campaign records; the
// file holds only ids of 1 and above.

// A carried unit as kept in a snapshot: the first five fields of a CarryOverUnit.
struct SnapshotUnit {
    uint32_t assetId;
    uint32_t faction;  // 0..7
    int32_t x;
    int32_t y;
    int32_t heading;
    bool operator==(const SnapshotUnit&) const = default;
};

// Carry-over units waiting for a level.
struct ProgressSnapshot {
    int32_t sourceLevel = 0;  // the won level
    int32_t selection = 0;    // 0..7, with which it was won
    std::vector<SnapshotUnit> units;  // at most 512
    uint32_t technology[kSnapshotTechnologyWords] = {};  // as in the CarryOverSet
    bool operator==(const ProgressSnapshot&) const = default;
};

// A won level: the bit of every successor selection it was won with, and the last one.
struct ProgressWin {
    uint8_t selectionMask = 0;
    uint8_t lastSelection = 0;  // 0..7
    bool operator==(const ProgressWin&) const = default;
};

// The progress of one campaign.
struct ProgressSection {
    std::string key;  // 1..31 characters: digits, ASCII letters, "_"
    uint32_t fingerprintCrc = 0;
    int32_t fingerprintCount = 0;  // the record's row count, >= 0
    bool fingerprintValid = false;
    std::map<int32_t, ProgressWin> wins;
    std::set<int32_t> unlocked;
    std::map<int32_t, ProgressSnapshot> snapshots;  // by target level
    bool operator==(const ProgressSection&) const = default;
};

// Every campaign's progress, in ascending key order, keys unique.
struct ProgressModel {
    std::vector<ProgressSection> sections;
    bool operator==(const ProgressModel&) const = default;
};

// One package entry: its name (lower-case ASCII) and its unpacked bytes.
struct ProgressEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// Reads "kampagne.dat" from the save folder under DataRoot. Never fails: a
// missing file gives an empty model without a message; an unreadable, too
// large or damaged one is set aside as ".bad" (logged) and gives an empty model.
ProgressModel CampaignProgress_Load();
// Writes the model to "kampagne.dat" through the atomic writer (one retry
// after creating the save folder). Invalid parts are left out with a log
// line each; a package above 1 MiB, or a failed write, keeps the old file
// (logged). Reports nothing to the caller.
void CampaignProgress_Save(const ProgressModel& model);
// "progress.bin" first, then the snapshot entries in file order.
std::vector<ProgressEntry> CampaignProgress_BuildProgressBin(const ProgressModel& model);
// The package's bytes; absent (logged) when an entry cannot be packed.
std::optional<std::vector<uint8_t>> CampaignProgress_WritePackage(const std::vector<ProgressEntry>& entries);
// The entries of a package; false with the reason text at the first fault.
bool CampaignProgress_ReadPackage(std::span<const uint8_t> bytes, std::vector<ProgressEntry>* entries,
                                  std::string* reason);
// The model the entries hold; false with the reason text at the first fault
// (the model is then empty).
bool CampaignProgress_ParseProgressBin(const std::vector<ProgressEntry>& entries, ProgressModel* model,
                                       std::string* reason);
// 1 to 31 characters, each a digit, an ASCII letter or "_".
bool CampaignProgress_IsValidKey(std::string_view key);
// Sets a damaged file aside: its extension (or the end of the name) becomes
// ".bad", replacing an older file of that name. Logs the path and `reason`.
void CampaignProgress_KeepAsBad(const char16_t* path, const std::string& reason);
// The path of "kampagne.dat": DataRoot, "save", the file name.
void CampaignProgress_FilePath(char16_t* out, uint32_t capacity);

// The section with that key; a new empty one inserted at its place in key
// order when there is none.
ProgressSection& ProgressModel_FindOrAddSection(ProgressModel& model, std::string_view key);
// For a selection 0..7: the level's win (created with an empty mask) gets
// the selection's bit and the selection as its last one. Above 7: nothing.
void ProgressSection_RecordWin(ProgressSection& section, int32_t level, uint32_t selection);

// The body of a payload (the bytes from 16 up to its size) when the entry's
// data passes every check against `tag`; else false with the reason.
bool ProgressPayload_Check(std::span<const uint8_t> data, uint32_t tag, std::span<const uint8_t>* body,
                           std::string* reason);
// Writes the size and the CRC-32 into the payload's header and appends four
// zero bytes when the size is a multiple of 16.
void ProgressPayload_Finish(std::vector<uint8_t>* payload);
// "carry_" + the key in lower case + "_" + the level in decimal + ".hex".
std::string ProgressSnapshot_EntryName(std::string_view key, int32_t level);
