// Fuzz target: the campaign progress reader. The first input byte chooses
// the way in: even, the rest is a package for CampaignProgress_ReadPackage
// and then CampaignProgress_ParseProgressBin; odd, the rest is a list of
// entries ({name length byte, name, 32-bit data length, data}...) handed to
// CampaignProgress_ParseProgressBin directly, so the parser is reached
// without the codec. A model that is read must be written back to the same
// model (traps otherwise). The seeds, written when QORVANE_FUZZ_SEEDS names
// a folder, are the fixture writer's files and entry lists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "session/campaign_progress.h"
#include "tests/fixtures/progress_file.h"

namespace {

std::vector<ProgressEntry> splitEntries(const uint8_t* data, size_t size) {
    std::vector<ProgressEntry> entries;
    size_t at = 0;
    while (at < size && entries.size() < 64) {
        size_t nameLength = data[at++];
        if (size - at < nameLength + 4) break;
        ProgressEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(data + at), nameLength);
        at += nameLength;
        uint32_t length;
        memcpy(&length, data + at, 4);
        at += 4;
        if (length > size - at) length = static_cast<uint32_t>(size - at);
        entry.data.assign(data + at, data + at + length);
        at += length;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Bytes joinEntries(const std::vector<ProgressFileEntry>& entries) {
    Bytes out{1};
    for (const ProgressFileEntry& entry : entries) {
        out.push_back(static_cast<uint8_t>(entry.name.size()));
        for (char16_t unit : entry.name) out.push_back(static_cast<uint8_t>(unit));
        Bytes_AppendU32(out, static_cast<uint32_t>(entry.data.size()));
        out.insert(out.end(), entry.data.begin(), entry.data.end());
    }
    return out;
}

std::vector<ProgressFileSection> seedSections() {
    std::vector<ProgressFileSection> sections(2);
    sections[0].key = "Alpha";
    sections[0].flag = 1;
    sections[0].crc = 0x1234;
    sections[0].rows = 3;
    sections[0].wins = {{1, 0x03, 1}, {2, 0x80, 7}};
    sections[0].unlocked = {3};
    ProgressFileSnapshot snapshot;
    snapshot.target = 3;
    snapshot.units = {ProgressFileUnit{.assetId = 9, .faction = 2, .x = 10, .y = -20, .heading = 0x4000}};
    sections[0].snapshots = {snapshot};
    sections[1].key = "beta";
    return sections;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LogHook_Capture = [](const char*) {};  // no log file: lines go nowhere
    if (const char* dir = getenv("QORVANE_FUZZ_SEEDS"); dir != nullptr) {
        std::vector<Bytes> seeds;
        for (const std::vector<ProgressFileSection>& sections : {std::vector<ProgressFileSection>{}, seedSections()}) {
            Bytes package{0};
            Bytes file = ProgressFile_BuildSections(sections);
            package.insert(package.end(), file.begin(), file.end());
            seeds.push_back(package);
            seeds.push_back(joinEntries(ProgressFile_Entries(sections)));
        }
        for (size_t i = 0; i < seeds.size(); ++i) {
            Bytes_WriteFile(std::string(dir) + "/seed" + std::to_string(i), seeds[i]);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<ProgressEntry> entries;
    std::string reason;
    if (data[0] % 2 == 0) {
        if (!CampaignProgress_ReadPackage({data + 1, size - 1}, &entries, &reason)) return 0;
    } else {
        entries = splitEntries(data + 1, size - 1);
    }
    ProgressModel model;
    if (!CampaignProgress_ParseProgressBin(entries, &model, &reason)) {
        if (!model.sections.empty()) __builtin_trap();  // a refusal leaves no half model
        return 0;
    }
    // Everything the reader accepts, the writer writes back unchanged.
    std::optional<std::vector<uint8_t>> package =
        CampaignProgress_WritePackage(CampaignProgress_BuildProgressBin(model));
    if (!package) __builtin_trap();
    std::vector<ProgressEntry> again;
    ProgressModel back;
    if (!CampaignProgress_ReadPackage(*package, &again, &reason) ||
        !CampaignProgress_ParseProgressBin(again, &back, &reason) || !(back == model)) {
        __builtin_trap();
    }
    return 0;
}
