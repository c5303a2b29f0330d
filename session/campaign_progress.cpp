// Campaign progress file: in the order a reader meets it,
// - the model helpers (valid keys, sections in key order, recording a win,
//   snapshot entry names);
// - payloads: their header, CRC-32 and zero padding, checked and finished;
// - the writer: the model as entries (invalid parts left out, logged), the
//   entries as a package, the package through the atomic writer;
// - the reader: the package's entries, then the model they hold, rejecting
//   at the first fault with a reason text;
// - load, with a damaged file set aside as ".bad".
#include "session/campaign_progress.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/errors.h"
#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "data/package.h"
#include "data/pckcodec.h"

namespace {

// The writer puts this entry at index 0, and CampaignProgress_ParseProgressBin accepts it nowhere
// else.
constexpr char kProgressEntryName[] = "progress.bin";
// The reader compares both version numbers for equality, so changing either makes existing
// progress files be refused and set aside.
constexpr uint32_t kPackageFormatVersion = 1;
constexpr uint32_t kPackageConverterVersion = 0x10000;
constexpr char16_t kProgressWriterName[] = u"open-qorvane";

// memcpy allows any alignment; the value is taken in the machine's own byte order, as putU32
// writes it.
uint32_t getU32(const uint8_t* p) {
    uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

// Overwrites in place and never grows the vector: offset + 4 must lie within it.
void putU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { memcpy(bytes.data() + offset, &value, 4); }

void appendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    size_t at = bytes.size();
    bytes.resize(at + 4);
    putU32(bytes, at, value);
}

uint32_t crc32Of(const uint8_t* data, size_t size) {
    // zlib's start value for a running CRC; an empty range returns it unchanged.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths: feed it in pieces.
    while (size > 0) {
        uInt piece = size > 0x40000000 ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, data, piece);
        data += piece;
        size -= piece;
    }
    return static_cast<uint32_t>(crc);
}

// A reading position inside a byte range; every read checks the bytes left.
struct Reader {
    // A view only: the bytes belong to the caller and must outlive the reader. `at` must stay
    // within the size, or the subtraction in left() would wrap to a huge number.
    std::span<const uint8_t> bytes;
    size_t at = 0;
    size_t left() const { return bytes.size() - at; }
    bool u32(uint32_t* out) {
        // A failed read moves nothing and leaves *out as it was, so callers that ignore the result
        // must have checked the length beforehand.
        if (left() < 4) return false;
        *out = getU32(bytes.data() + at);
        at += 4;
        return true;
    }
    bool i32(int32_t* out) {
        uint32_t raw;
        if (!u32(&raw)) return false;
        *out = static_cast<int32_t>(raw);
        return true;
    }
};

}  // namespace

// Model helpers.

bool CampaignProgress_IsValidKey(std::string_view key) {
    // The ranges are spelled out so that the locale has no say. The key goes into a fixed
    // zero-padded field and into snapshot entry names, which is why length and characters are this
    // narrow.
    if (key.empty() || key.size() > 31) return false;
    for (char c : key) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Binary search, so model.sections must already be sorted by key; inserting at the found place
// keeps it so. With "A" and "C" present, "B" goes in before "C". The returned reference lasts only
// until the vector is next changed, as an insertion may move all sections.
ProgressSection& ProgressModel_FindOrAddSection(ProgressModel& model, std::string_view key) {
    auto place = std::lower_bound(model.sections.begin(), model.sections.end(), key,
                                  [](const ProgressSection& section, std::string_view k) { return section.key < k; });
    if (place != model.sections.end() && place->key == key) return *place;
    ProgressSection fresh;
    fresh.key = std::string(key);
    return *model.sections.insert(place, std::move(fresh));
}

void ProgressSection_RecordWin(ProgressSection& section, int32_t level, uint32_t selection) {
    // The mask has eight bits, one per selection 0..7; a higher number is ignored and creates no
    // entry.
    if (selection > 7) return;
    // Creates the entry on a level's first win. Wins add up in the mask: selection 1 and then 3
    // give mask 2 | 8 = 10 with last selection 3. The bit of the last selection is therefore set,
    // which the writer and the reader both demand.
    ProgressWin& win = section.wins[level];
    win.selectionMask = static_cast<uint8_t>(win.selectionMask | (1u << selection));
    win.lastSelection = static_cast<uint8_t>(selection);
}

std::string ProgressSnapshot_EntryName(std::string_view key, int32_t level) {
    // Key "Alpha" and level 5 give "carry_alpha_5.hex". Capitals are folded because readEntryName
    // refuses them in a package path.
    std::string name = "carry_";
    for (char c : key) name.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    name += '_';
    name += std::to_string(level);
    name += ".hex";
    return name;
}

// Payloads.

bool ProgressPayload_Check(std::span<const uint8_t> data, uint32_t tag, std::span<const uint8_t>* body,
                           std::string* reason) {
    // Each test relies on the ones before it: the header can be copied only if it is there, and
    // the CRC range is meaningful only once the size is known to fit. *body is set on success
    // alone and points into `data`, so the entry's bytes must outlive it.
    if (data.size() < kProgressPayloadHeaderBytes) {
        *reason = "payload shorter than its header";
        return false;
    }
    ProgressPayloadHeader header;
    memcpy(&header, data.data(), sizeof header);
    if (header.tag != tag) {
        *reason = "payload has the wrong type tag";
        return false;
    }
    if (header.version != kProgressPayloadVersion) {
        *reason = "payload has another version";
        return false;
    }
    // header.size leaves out the padding: a size of 64 needs 68 bytes of data, a size of 50
    // exactly 50.
    uint64_t expected = uint64_t{header.size} + (header.size % 16 == 0 ? 4 : 0);
    bool sizeOk = header.size >= kProgressPayloadHeaderBytes && data.size() == expected;
    // The CRC does not cover the padding, so the padding is held to zero here. The loop stops at
    // the first wrong byte, and does not start when the size is already wrong.
    for (size_t i = header.size; sizeOk && i < data.size(); ++i) sizeOk = data[i] == 0;
    if (!sizeOk) {
        *reason = "payload size does not match its header";
        return false;
    }
    // Covers only the bytes behind the header. The size test above guarantees that header.size is
    // at least the header's length, so the subtraction cannot wrap.
    if (crc32Of(data.data() + kProgressPayloadHeaderBytes, header.size - kProgressPayloadHeaderBytes) != header.crc) {
        *reason = "payload CRC32 mismatch (damaged or edited)";
        return false;
    }
    *body = data.subspan(kProgressPayloadHeaderBytes, header.size - kProgressPayloadHeaderBytes);
    return true;
}

// Must be the last step on a payload that already begins with its header: any later change to the
// body would no longer match the CRC.
void ProgressPayload_Finish(std::vector<uint8_t>* payload) {
    std::vector<uint8_t>& bytes = *payload;
    // Taken before padding is added, since the stored size is the unpadded one that
    // ProgressPayload_Check starts from.
    uint32_t size = static_cast<uint32_t>(bytes.size());
    putU32(bytes, offsetof(ProgressPayloadHeader, size), size);
    putU32(bytes, offsetof(ProgressPayloadHeader, crc),
           crc32Of(bytes.data() + kProgressPayloadHeaderBytes, size - kProgressPayloadHeaderBytes));
    // A payload of 64 bytes becomes 68, one of 50 stays as it is; a finished payload is thus never
    // a multiple of 16 bytes long.
    if (size % 16 == 0) bytes.resize(bytes.size() + 4, 0);
}

// The writer.

namespace {

// The size and CRC fields stay 0 until ProgressPayload_Finish fills them.
std::vector<uint8_t> payloadStart(uint32_t tag) {
    std::vector<uint8_t> bytes(kProgressPayloadHeaderBytes, 0);
    putU32(bytes, offsetof(ProgressPayloadHeader, tag), tag);
    putU32(bytes, offsetof(ProgressPayloadHeader, version), kProgressPayloadVersion);
    return bytes;
}

// Why a snapshot cannot be written, or null.
const char* snapshotFault(int32_t target, const ProgressSnapshot& snapshot) {
    // These limits mirror the tests in readSnapshot. One snapshot that broke them would make the
    // reader refuse the whole file, so it is better left out alone.
    if (target < 1 || snapshot.sourceLevel < 1) return "level id not positive";
    if (snapshot.selection < 0 || snapshot.selection > 7) return "selection not 0..7";
    if (snapshot.units.size() > kSnapshotUnits) return "more than 0x200 units";
    for (const SnapshotUnit& unit : snapshot.units) {
        if (unit.faction > 7) return "a unit faction not 0..7";
    }
    return nullptr;
}

ProgressEntry snapshotEntry(const std::string& key, int32_t target, const ProgressSnapshot& snapshot) {
    // Zeroed as a whole: the reserved dword and the unit slots behind unitCount have to be 0, or
    // readSnapshot rejects the entry. The payload has this one size for any number of units.
    SnapshotPayload payload{};
    payload.header.tag = kSnapshotPayloadTag;
    payload.header.version = kProgressPayloadVersion;
    payload.targetLevel = target;
    payload.sourceLevel = snapshot.sourceLevel;
    payload.selection = static_cast<uint32_t>(snapshot.selection);
    payload.unitCount = static_cast<uint32_t>(snapshot.units.size());
    // snapshotFault has already limited the unit count, so the index stays inside the fixed array.
    // The trailing {} zeroes the rest of each record, which the reader also checks.
    for (size_t i = 0; i < snapshot.units.size(); ++i) {
        const SnapshotUnit& unit = snapshot.units[i];
        payload.units[i] = {unit.assetId, unit.faction, unit.x, unit.y, unit.heading, {}};
    }
    memcpy(payload.technology, snapshot.technology, sizeof payload.technology);
    ProgressEntry entry{ProgressSnapshot_EntryName(key, target), std::vector<uint8_t>(sizeof payload)};
    memcpy(entry.data.data(), &payload, sizeof payload);
    ProgressPayload_Finish(&entry.data);
    return entry;
}

// Writes one section as key, fingerprint, wins, unlocked levels and snapshot targets, the order
// readSection takes them in. The snapshots themselves go to `entries`, in the same order as their
// targets, because the reader pairs the two by position.
void appendSection(std::vector<uint8_t>& bin, const ProgressSection& section, std::vector<ProgressEntry>& entries) {
    const char* key = section.key.c_str();
    // Holds only the targets whose snapshot was really written; listing a skipped one would make
    // the reader miss its entry and refuse the file.
    std::vector<int32_t> targets;
    for (const auto& [target, snapshot] : section.snapshots) {
        if (const char* fault = snapshotFault(target, snapshot)) {
            Log_Write("campaign progress: %s snapshot for level %d not written: %s", key, target, fault);
            continue;
        }
        entries.push_back(snapshotEntry(section.key, target, snapshot));
        targets.push_back(target);
    }

    size_t at = bin.size();
    // The zero fill pads the key field, and the reader wants each byte behind the key to be 0.
    // CampaignProgress_BuildProgressBin has filtered the keys, so this one is valid and short.
    bin.resize(at + kProgressKeyBytes, 0);
    memcpy(bin.data() + at, section.key.data(), section.key.size());
    // Without a valid fingerprint all three words are 0: the reader answers flag 0 with a nonzero
    // CRC or count by "bad section flags".
    bool valid = section.fingerprintValid;
    appendU32(bin, valid ? 1 : 0);
    appendU32(bin, valid ? section.fingerprintCrc : 0);
    // A negative count is stored as 0, since the reader refuses negative ones.
    appendU32(bin, valid && section.fingerprintCount > 0 ? static_cast<uint32_t>(section.fingerprintCount) : 0);

    // The count is known only after the invalid wins have been dropped, so a 0 holds its place
    // until putU32 patches it. An offset is kept and not a pointer, because appending may move the
    // buffer.
    size_t countAt = bin.size();
    appendU32(bin, 0);
    uint32_t wins = 0;
    for (const auto& [level, win] : section.wins) {
        // The same conditions as in readSection. Mask 10 (bits 1 and 3) goes with last selection
        // 3; with last selection 2 the win is dropped, as bit 2 is clear.
        if (level < 1 || win.lastSelection > 7 || (win.selectionMask & (1u << win.lastSelection)) == 0) {
            Log_Write("campaign progress: %s win of level %d not written (level id or selections)", key, level);
            continue;
        }
        appendU32(bin, static_cast<uint32_t>(level));
        // The mask fills the low byte and the last selection the next: mask 10 and selection 3
        // give 0x030A. The upper 16 bits stay 0, as the reader requires.
        appendU32(bin, uint32_t{win.selectionMask} | uint32_t{win.lastSelection} << 8);
        ++wins;
    }
    putU32(bin, countAt, wins);

    // Same placeholder method as for the wins: the stored number is that of the levels written,
    // not that of the set.
    countAt = bin.size();
    appendU32(bin, 0);
    uint32_t unlocked = 0;
    for (int32_t level : section.unlocked) {
        if (level < 1) {
            Log_Write("campaign progress: %s unlocked level %d not written", key, level);
            continue;
        }
        appendU32(bin, static_cast<uint32_t>(level));
        ++unlocked;
    }
    putU32(bin, countAt, unlocked);

    // No patching is needed here, since the invalid snapshots were sorted out at the top.
    appendU32(bin, static_cast<uint32_t>(targets.size()));
    for (int32_t target : targets) appendU32(bin, static_cast<uint32_t>(target));
}

}  // namespace

std::vector<ProgressEntry> CampaignProgress_BuildProgressBin(const ProgressModel& model) {
    // Sorting and dropping work on pointers, so the caller's model stays unchanged and no section
    // is copied. The model must not change while they are in use.
    std::vector<const ProgressSection*> sections;
    for (const ProgressSection& section : model.sections) {
        if (!CampaignProgress_IsValidKey(section.key)) {
            Log_Write("campaign progress: a section with an invalid name (%u characters) not written",
                      static_cast<uint32_t>(section.key.size()));
            continue;
        }
        sections.push_back(&section);
    }
    // The reader wants strictly ascending keys. Sorting brings equal keys together, which
    // std::unique needs, and its stability makes the first of several equal sections in the model
    // the one that is kept.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const ProgressSection* a, const ProgressSection* b) { return a->key < b->key; });
    sections.erase(std::unique(sections.begin(), sections.end(),
                               [](const ProgressSection* a, const ProgressSection* b) { return a->key == b->key; }),
                   sections.end());

    // Index 0 is reserved before any snapshot is appended. The payload grows in a separate `bin`,
    // since appending to `entries` may move its elements, and is moved into place once complete.
    std::vector<ProgressEntry> entries(1);
    entries[0].name = kProgressEntryName;
    std::vector<uint8_t> bin = payloadStart(kProgressPayloadTag);
    appendU32(bin, static_cast<uint32_t>(sections.size()));
    for (const ProgressSection* section : sections) appendSection(bin, *section, entries);
    ProgressPayload_Finish(&bin);
    entries[0].data = std::move(bin);
    return entries;
}

namespace {

// A packing buffer kept across the entries of one package: the codec needs
// 4 x size + 288 bytes of room for a packed form that is mostly far smaller,
// so it is taken once for the largest entry and never cleared.
struct PackBuffer {
    // Left uninitialised by the allocation; only the first *packedSize bytes mean anything after a
    // successful packEntry.
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t capacity = 0;
};

// The packed form of one entry in `buffer` (its size in *packedSize), or
// false (the entry breaks a limit, the buffer cannot be had, or the codec fails).
bool packEntry(const ProgressEntry& entry, PackBuffer& buffer, uint32_t* packedSize) {
    // An empty entry is refused as well: the reader needs at least four unpacked bytes for the
    // first word.
    if (entry.name.size() > kProgressEntryNameUnits || entry.data.empty() ||
        entry.data.size() > kProgressEntryMaxBytes) {
        return false;
    }
    uint32_t size = static_cast<uint32_t>(entry.data.size());
    // An entry of 100 bytes asks for 4 x 100 + 288 = 688 bytes.
    uint32_t capacity = 4 * size + 288;
    if (buffer.capacity < capacity) {
        // nothrow turns lack of memory into a null pointer. reset then frees the old buffer too,
        // so the capacity has to drop to 0 with it.
        buffer.bytes.reset(new (std::nothrow) uint8_t[capacity]);
        buffer.capacity = buffer.bytes ? capacity : 0;
        if (!buffer.bytes) return false;
    }
    uint32_t error = 0;
    // The result is also held to the smallest packed size the reader accepts, so that a package is
    // not written that could not be loaded.
    return PckCodec_EncodeHuffmanRle(capacity, buffer.bytes.get(), size, entry.data.data(), packedSize, &error) &&
           *packedSize >= kProgressMinPackedBytes && *packedSize <= capacity;
}

// Copies no NUL; the target field must already be zeroed and have room for the text.
void putText(std::vector<uint8_t>& bytes, size_t offset, const char16_t* text) {
    for (size_t i = 0; text[i] != 0; ++i) memcpy(bytes.data() + offset + 2 * i, &text[i], 2);
}

}  // namespace

std::optional<std::vector<uint8_t>> CampaignProgress_WritePackage(const std::vector<ProgressEntry>& entries) {
    // Room for the file header comes first and is filled in at the end, when the total size is
    // known.
    std::vector<uint8_t> package(sizeof(DataFileHeader), 0);
    PackBuffer buffer;
    for (const ProgressEntry& entry : entries) {
        uint32_t packedSize = 0;
        if (!packEntry(entry, buffer, &packedSize)) {
            Log_Write("campaign progress: entry \"%s\" (%u bytes) cannot be packed, nothing written",
                      entry.name.c_str(), static_cast<uint32_t>(entry.data.size()));
            return std::nullopt;
        }
        PackageEntryHeader header{};
        // The header was zeroed, so the units behind the name are 0 and form the terminator
        // readEntryName looks for.
        for (size_t i = 0; i < entry.name.size(); ++i) header.path[i] = static_cast<unsigned char>(entry.name[i]);
        header.position = 0;
        header.unpackedSize = static_cast<uint32_t>(entry.data.size());
        // The first four unpacked bytes, for a payload its type tag. The reader compares them with
        // the unpacked data; a shorter entry copies what it has.
        memcpy(&header.firstWord, entry.data.data(), 4 <= entry.data.size() ? 4 : entry.data.size());
        header.packedSize = packedSize;
        header.method = kPckMethodHuffmanRle;
        package.insert(package.end(), reinterpret_cast<const uint8_t*>(&header),
                       reinterpret_cast<const uint8_t*>(&header) + sizeof header);
        package.insert(package.end(), buffer.bytes.get(), buffer.bytes.get() + packedSize);
    }
    memcpy(package.data() + offsetof(DataFileHeader, magic), "pck", 4);
    // Must follow the last insertion: the reader refuses a file whose length differs from this
    // field.
    putU32(package, offsetof(DataFileHeader, size), static_cast<uint32_t>(package.size()));
    putU32(package, offsetof(DataFileHeader, formatVersion), kPackageFormatVersion);
    putU32(package, offsetof(DataFileHeader, converterVersion), kPackageConverterVersion);
    putText(package, offsetof(DataFileHeader, computerName), kProgressWriterName);
    putText(package, offsetof(DataFileHeader, computerName2), kProgressWriterName);
    putU32(package, offsetof(DataFileHeader, recordCount), static_cast<uint32_t>(entries.size()));
    return package;
}

// `capacity` counts 16-bit units, not bytes. Load and Save both take the path from here, so they
// agree on the file.
void CampaignProgress_FilePath(char16_t* out, uint32_t capacity) {
    char16_t folder[kFilePathUnits];
    Path_Combine(folder, kFilePathUnits, u"save", DataRoot);
    Path_Combine(out, capacity, u"kampagne.dat", folder);
}

// Model to entries, entries to package, package to disk. Nothing is returned: a failure is only
// logged, and the game goes on with its model in memory.
void CampaignProgress_Save(const ProgressModel& model) {
    char16_t path[kFilePathUnits];
    CampaignProgress_FilePath(path, kFilePathUnits);
    std::optional<std::vector<uint8_t>> package = CampaignProgress_WritePackage(CampaignProgress_BuildProgressBin(model));
    // CampaignProgress_WritePackage has already logged the entry at fault.
    if (!package) return;
    // The next load would refuse a larger file and set the whole progress
    // aside: keep the file that can still be read.
    if (package->size() > kProgressFileMaxBytes) {
        Log_Write("campaign progress: \"%ls\" would be %u bytes, above the reader's 1 MiB; the old file is kept", path,
                  static_cast<uint32_t>(package->size()));
        return;
    }
    // 0 means written. After a failure the save folder may simply not exist yet, so it is created
    // and the write tried once more.
    if (FileSystem_WriteBufferAtomic(path, *package) == 0) return;
    char16_t folder[kFilePathUnits];
    memcpy(folder, path, sizeof folder);
    // Cuts the path at its last separator, so that "save\kampagne.dat" leaves "save". Only this
    // one folder is made, and the result of making it is not looked at: the second write shows
    // whether it helped.
    for (uint32_t i = Text_Length(folder); i > 0; --i) {
        if (folder[i - 1] == u'\\' || folder[i - 1] == u'/') {
            folder[i - 1] = 0;
            FileHook_MakeDirectory(1, folder);
            break;
        }
    }
    if (FileSystem_WriteBufferAtomic(path, *package) == 0) return;
    Log_Write("campaign progress: writing \"%ls\" failed, the old file is kept", path);
}

// The reader.

namespace {

// The entry name of a header: false with the reason when it is not 1..245
// lower-case printable ASCII characters ended by a zero unit.
bool readEntryName(const PackageEntryHeader& header, std::string* name, const char** reason) {
    name->clear();
    for (uint32_t i = 0; i < kPackageEntryPathUnits; ++i) {
        char16_t unit = header.path[i];
        if (unit == 0) {
            // An empty name shares the "bad path" reason with a name that has no zero unit in its
            // field.
            if (i == 0) break;
            return true;
        }
        // Capitals are refused because ProgressSnapshot_EntryName writes lower case and the names
        // are later compared exactly. The range also makes the narrowing to char below lossless.
        if (unit < 32 || unit > 126 || (unit >= u'A' && unit <= u'Z')) {
            *reason = "path not lowercase ASCII";
            return false;
        }
        name->push_back(static_cast<char>(unit));
    }
    *reason = "bad path";
    return false;
}

// dataAt must not be above length, or the subtraction would wrap; both callers have first checked
// that the entry header fits. At least 4 unpacked bytes are needed because the first word is read
// from them.
bool entrySizesFit(const PackageEntryHeader& header, size_t dataAt, size_t length) {
    return header.packedSize >= kProgressMinPackedBytes && header.packedSize <= length - dataAt &&
           header.unpackedSize >= 4 && header.unpackedSize <= kProgressEntryMaxBytes;
}

// Walks the entry headers without unpacking anything, as far as they are
// sound: the entry whose unpacked size brings the file's total above the
// budget, or -1 when the total stays within it. A file of small packed
// entries that each claim 16 MiB is refused here before any buffer is taken.
int64_t entryOverBudget(std::span<const uint8_t> bytes, uint32_t count) {
    size_t at = sizeof(DataFileHeader);
    // 64 bits wide, so that adding up many large claims cannot wrap back below the budget.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A faulty header also ends the walk with -1. CampaignProgress_ReadPackage then meets the
        // same header in its own loop and reports the precise reason.
        if (bytes.size() - at < sizeof(PackageEntryHeader)) return -1;
        PackageEntryHeader header;
        memcpy(&header, bytes.data() + at, sizeof header);
        std::string name;
        const char* fault = nullptr;
        if (!readEntryName(header, &name, &fault) || header.position != 0 || header.method != kPckMethodHuffmanRle ||
            !entrySizesFit(header, at + sizeof header, bytes.size())) {
            return -1;
        }
        total += header.unpackedSize;
        if (total > kProgressUnpackBudget) return i;
        // entrySizesFit has bounded packedSize by the bytes left, so `at` stays within the file
        // and the subtraction at the loop's head holds.
        at += sizeof header + header.packedSize;
    }
    return -1;
}

}  // namespace

bool CampaignProgress_ReadPackage(std::span<const uint8_t> bytes, std::vector<ProgressEntry>* entries,
                                  std::string* reason) {
    entries->clear();
    if (bytes.size() < sizeof(DataFileHeader)) {
        *reason = "shorter than a package header";
        return false;
    }
    DataFileHeader file;
    memcpy(&file, bytes.data(), sizeof file);
    uint32_t count = file.recordCount;
    // The stored size must equal the real one, so a file cut short or extended is refused before
    // an entry is looked at. A package without entries is refused too, as progress.bin must be
    // there.
    if (getU32(file.magic) != kPackageMagic || file.formatVersion != kPackageFormatVersion ||
        file.converterVersion != kPackageConverterVersion || file.size != bytes.size() || count < 1 ||
        count > bytes.size() / sizeof(PackageEntryHeader) - 1) {
        *reason = "not a progress package (magic, version, format, size or entry count)";
        return false;
    }
    // Clears the entries read so far, so that a caller never gets part of a package.
    auto fail = [&](uint32_t index, const char* text) {
        *reason = Log_Format("package entry %u: %s", index, text);
        entries->clear();
        return false;
    };
    // Has to run before the loop: the loop takes a buffer for each entry's claimed size, while
    // this walk only adds the claims up.
    if (int64_t over = entryOverBudget(bytes, count); over >= 0) {
        return fail(static_cast<uint32_t>(over), "bad packed or unpacked size");
    }
    size_t at = sizeof(DataFileHeader);
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes.size() - at < sizeof(PackageEntryHeader)) return fail(i, "header cut short");
        PackageEntryHeader header;
        memcpy(&header, bytes.data() + at, sizeof header);
        // From here `at` is the start of the packed bytes, which entrySizesFit and the decoder
        // expect.
        at += sizeof header;
        ProgressEntry entry;
        const char* fault = nullptr;
        if (!readEntryName(header, &entry.name, &fault)) return fail(i, fault);
        if (header.position != 0 || header.method != kPckMethodHuffmanRle) {
            return fail(i, "payload offset or compression method not 0");
        }
        if (!entrySizesFit(header, at, bytes.size())) return fail(i, "bad packed or unpacked size");
        // The claimed size comes from the file. A failed allocation is reported as a bad entry, so
        // the exception does not leave the loader.
        try {
            entry.data.resize(header.unpackedSize);
        } catch (const std::bad_alloc&) {
            return fail(i, "bad packed or unpacked size");
        }
        uint32_t length = 0, error = 0;
        // The decoder must succeed and also fill exactly the claimed size; a shorter result would
        // leave zero bytes that look like data.
        if (!PckCodec_DecodeHuffmanRle(header.unpackedSize, entry.data.data(), header.packedSize, bytes.data() + at,
                                       &length, &error) ||
            length != header.unpackedSize) {
            return fail(i, "payload does not unpack");
        }
        // entrySizesFit has guaranteed four bytes here. The test ties the header's copy of the tag
        // to the unpacked payload.
        if (getU32(entry.data.data()) != header.firstWord) return fail(i, "type tag is not the first payload dword");
        at += header.packedSize;
        entries->push_back(std::move(entry));
    }
    // The sizes of all entries must add up to the file's end exactly.
    if (at != bytes.size()) {
        *reason = "bytes behind the last entry";
        entries->clear();
        return false;
    }
    return true;
}

namespace {

// A count and that many level ids, each at least 1 and above the one before.
bool readLevelList(Reader& in, std::vector<int32_t>* levels) {
    uint32_t count = 0;
    // Compared by division, so a huge count cannot overflow: with 12 bytes left at most 3 ids
    // pass. Once passed, the reads in the loop cannot fail, which is why their results are
    // ignored.
    if (!in.u32(&count) || count > in.left() / 4) return false;
    // Starting at 0 and demanding a rise rules out repeats as well as disorder: 2, 5, 5 fails at
    // the second 5.
    int32_t previous = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t level = 0;
        in.i32(&level);
        if (level < 1 || level <= previous) return false;
        levels->push_back(level);
        previous = level;
    }
    return true;
}

// One section of progress.bin, its snapshot targets in `targets`; a reason
// (without the "progress.bin: " prefix) or null.
const char* readSection(Reader& in, ProgressSection* section, std::vector<int32_t>* targets) {
    if (in.left() < kProgressKeyBytes) return "section cut short";
    // The key is looked at in place; in.at moves on only after the length tests for the
    // fingerprint behind it.
    const uint8_t* keyBytes = in.bytes.data() + in.at;
    size_t keyLength = 0;
    while (keyLength < kProgressKeyBytes && keyBytes[keyLength] != 0) ++keyLength;
    section->key.assign(reinterpret_cast<const char*>(keyBytes), keyLength);
    // A key filling the whole field without a zero byte is judged by the same rule. Behind the
    // first zero each byte must be 0, so one key has one stored form.
    bool keyOk = CampaignProgress_IsValidKey(section->key);
    for (size_t i = keyLength; keyOk && i < kProgressKeyBytes; ++i) keyOk = keyBytes[i] == 0;
    if (!keyOk) return "bad campaign name";
    // Both tests must pass before the three words are read unchecked; they differ only in the
    // reason given. The flag and CRC need 8 bytes, the row count 4 more.
    if (in.left() < kProgressKeyBytes + 8) return "section cut short";
    if (in.left() < kProgressKeyBytes + 12) return "bad fingerprint record count";
    in.at += kProgressKeyBytes;
    uint32_t flag = 0, crc = 0;
    int32_t rows = 0;
    in.u32(&flag);
    in.u32(&crc);
    in.i32(&rows);
    if (rows < 0) return "bad fingerprint record count";
    // Mirrors appendSection, which writes zeros for an invalid fingerprint.
    if (flag > 1 || (flag == 0 && (crc != 0 || rows != 0))) return "bad section flags";
    section->fingerprintValid = flag == 1;
    section->fingerprintCrc = crc;
    section->fingerprintCount = rows;

    uint32_t wins = 0;
    if (!in.u32(&wins)) return "malformed";
    // A win takes 8 bytes, level and selections. After this test the reads in the loop cannot run
    // out of bytes.
    if (wins > in.left() / 8) return "bad win count";
    int32_t previous = 0;
    for (uint32_t i = 0; i < wins; ++i) {
        int32_t level = 0;
        uint32_t selections = 0;
        in.i32(&level);
        in.u32(&selections);
        if (level < 1) return "bad win level id";
        if (level <= previous) return "wins not sorted or repeated";
        // The reverse of appendSection: 0x030A gives mask 10 and last selection 3, and bit 3 is
        // set in 10. Anything in the upper 16 bits is refused.
        uint32_t mask = selections & 0xFF, last = selections >> 8 & 0xFF;
        if (last > 7 || (mask & (1u << last)) == 0 || selections >> 16 != 0) return "bad win selections";
        section->wins[level] = {static_cast<uint8_t>(mask), static_cast<uint8_t>(last)};
        previous = level;
    }
    // Read into a vector first, because order and repeats can be judged only on the stored
    // sequence, not in the section's container.
    std::vector<int32_t> unlocked;
    if (!readLevelList(in, &unlocked)) return "bad unlocked level list";
    section->unlocked.insert(unlocked.begin(), unlocked.end());
    if (!readLevelList(in, targets)) return "bad snapshot target list";
    return nullptr;
}

// A snapshot entry's payload for target `target`; a reason or null.
const char* readSnapshot(const ProgressEntry& entry, int32_t target, ProgressSnapshot* snapshot, std::string* check) {
    std::span<const uint8_t> body;
    // The returned text may live in *check, so the caller has to use it before `check` changes.
    if (!ProgressPayload_Check(entry.data, kSnapshotPayloadTag, &body, check)) return check->c_str();
    // The body excludes the header, so its length is added back. Snapshots have one fixed size,
    // however many units they hold.
    if (body.size() + kProgressPayloadHeaderBytes != kSnapshotPayloadBytes) return "snapshot has the wrong size";
    Reader in{body};
    int32_t targetLevel = 0, source = 0;
    uint32_t selection = 0, reserved = 0, count = 0;
    if (!in.i32(&targetLevel) || !in.i32(&source) || !in.u32(&selection) || !in.u32(&reserved) || !in.u32(&count)) {
        return "snapshot cut short";
    }
    // The target is stored twice, in progress.bin's list and here; a payload placed under another
    // entry's name is caught by this.
    if (targetLevel != target) return "snapshot target does not match its entry";
    if (source < 1) return "bad snapshot source level";
    if (selection > 7) return "bad snapshot selection";
    if (reserved != 0) return "snapshot reserved dword not 0";
    if (count > kSnapshotUnits) return "snapshot unit count not 0..0x200";
    // Filled while reading goes on. After a later fault the contents are incomplete, and the
    // caller discards them.
    snapshot->sourceLevel = source;
    snapshot->selection = static_cast<int32_t>(selection);
    // All slots are read whatever the count, as the technology words lie behind the full array. A
    // used slot holds asset, faction, x, y, heading and three zero words; a slot behind the count
    // must be all zero.
    for (uint32_t slot = 0; slot < kSnapshotUnits; ++slot) {
        uint32_t words[8];
        for (uint32_t& word : words) {
            if (!in.u32(&word)) return "snapshot cut short";
        }
        if (slot < count) {
            if (words[1] > 7) return "snapshot unit faction not 0..7";
            if (words[5] != 0 || words[6] != 0 || words[7] != 0) return "snapshot unused record dwords not 0";
            snapshot->units.push_back({words[0], words[1], static_cast<int32_t>(words[2]),
                                       static_cast<int32_t>(words[3]), static_cast<int32_t>(words[4])});
        } else {
            for (uint32_t word : words) {
                if (word != 0) return "snapshot unused record dwords not 0";
            }
        }
    }
    for (uint32_t& word : snapshot->technology) {
        if (!in.u32(&word)) return "snapshot cut short";
    }
    // The body has to be used up exactly.
    if (in.left() != 0) return "snapshot has extra bytes";
    return nullptr;
}

}  // namespace

bool CampaignProgress_ParseProgressBin(const std::vector<ProgressEntry>& entries, ProgressModel* model,
                                       std::string* reason) {
    model->sections.clear();
    // Any fault drops the sections already parsed, so on failure the model is empty and not half
    // filled.
    auto fail = [&](std::string text) {
        *reason = std::move(text);
        model->sections.clear();
        return false;
    };
    if (entries.empty() || entries[0].name != kProgressEntryName) return fail("progress.bin is not the first entry");
    std::span<const uint8_t> body;
    std::string check;
    if (!ProgressPayload_Check(entries[0].data, kProgressPayloadTag, &body, &check)) {
        return fail("progress.bin: " + check);
    }
    Reader in{body};
    uint32_t sections = 0;
    // Dividing by the smallest possible section bounds the count by the bytes present, without a
    // multiplication that could overflow.
    if (!in.u32(&sections) || sections > in.left() / kProgressSectionMinBytes) {
        return fail("progress.bin: bad section count");
    }
    // Runs through the package once, across all sections: if the first section has two targets and
    // the second one, they take entries 1, 2 and 3.
    size_t nextEntry = 1;
    for (uint32_t s = 0; s < sections; ++s) {
        ProgressSection section;
        std::vector<int32_t> targets;
        if (const char* fault = readSection(in, &section, &targets)) return fail(std::string("progress.bin: ") + fault);
        // Strictly ascending keys keep the parsed model in the order that
        // ProgressModel_FindOrAddSection's binary search depends on.
        if (!model->sections.empty() && !(model->sections.back().key < section.key)) {
            return fail("progress.bin: sections not sorted or repeated");
        }
        for (int32_t target : targets) {
            std::string name = ProgressSnapshot_EntryName(section.key, target);
            // The name must fit at this very position; the entry is not searched for elsewhere in
            // the package.
            if (nextEntry >= entries.size() || entries[nextEntry].name != name) {
                return fail("a snapshot entry is missing or out of order");
            }
            ProgressSnapshot snapshot;
            if (const char* fault = readSnapshot(entries[nextEntry], target, &snapshot, &check)) {
                return fail(name + ": " + fault);
            }
            section.snapshots[target] = std::move(snapshot);
            ++nextEntry;
        }
        model->sections.push_back(std::move(section));
    }
    if (in.left() != 0) return fail("progress.bin has extra bytes");
    // A leftover entry would be lost without notice at the next save, so the file is refused
    // instead.
    if (nextEntry != entries.size()) return fail("the package has entries no section names");
    return true;
}

// Load and the ".bad" file.

void CampaignProgress_KeepAsBad(const char16_t* path, const std::string& reason) {
    uint32_t length = Text_Length(path);
    // Starts as the whole length, so a name without a dot simply gets ".bad" appended.
    uint32_t stem = length;
    for (uint32_t i = length; i > 0; --i) {
        char16_t unit = path[i - 1];
        // Stops at the folder boundary, so a dot in a folder name is not taken for an extension:
        // "my.saves\kampagne" keeps its full length.
        if (unit == u'\\' || unit == u'/') break;
        if (unit == u'.') {
            stem = i - 1;
            break;
        }
    }
    if (uint64_t{stem} + 4 > kFilePathUnits) {
        Log_Write("campaign progress: \"%ls\" %s; path too long to keep it as .bad, ignored", path, reason.c_str());
        return;
    }
    // "save\kampagne.dat" has its last dot at index 13, so 13 units are kept and the result is
    // "save\kampagne.bad".
    std::u16string bad(path, stem);
    bad += u".bad";
    // A move whose folder could not be written to the disk has still moved.
    if (uint32_t moved = FileSystem_MoveFile(bad.c_str(), path); moved != 0 && moved != kErrorWriteFailed) {
        Log_Write("campaign progress: \"%ls\" %s; renaming it to .bad failed, ignored", path, reason.c_str());
        return;
    }
    Log_Write("campaign progress: \"%ls\" %s; kept as \"%ls\", progress starts empty", path, reason.c_str(),
              bad.c_str());
}

// Has no failure result: a missing or damaged file gives an empty model, and the caller starts
// from there.
ProgressModel CampaignProgress_Load() {
    char16_t path[kFilePathUnits];
    CampaignProgress_FilePath(path, kFilePathUnits);
    ProgressModel model;
    std::optional<std::vector<uint8_t>> bytes = FileSystem_ReadWholeFile(path);
    if (!bytes) {
        // The failed read does not tell a missing file from an unreadable one, so opening it
        // decides. If it opens, it exists and is set aside; if not, the empty start goes unlogged.
        FileHandle file = 0;
        if (FileHook_Open(kFileOpenRead, path, &file) == 0) {
            FileHook_Close(file);
            CampaignProgress_KeepAsBad(path, "cannot be read or is too large");
        }
        return model;
    }
    std::vector<ProgressEntry> entries;
    std::string reason;
    // Parsing runs only when the package was read whole; `reason` comes from whichever step
    // failed.
    if (!CampaignProgress_ReadPackage(*bytes, &entries, &reason) ||
        !CampaignProgress_ParseProgressBin(entries, &model, &reason)) {
        model.sections.clear();
        // Moving the file out of the way matters for the next save, which writes to the same path
        // and would otherwise replace the damaged file.
        CampaignProgress_KeepAsBad(path, "is not a valid version 1 progress file (" + reason + ")");
    }
    return model;
}
