// The campaign progress file: the model helpers, payload checks, the
// writer's entries against the tests' own writer, round trips, the lines of
// what the writer leaves out, and the reader's reasons for every kind of
// damage (byte changes and truncations of a fixture file, and lies of the
// fixture writer), each set aside as ".bad" by the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/lowmemory.h"
#include "session/campaign_progress.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/progress_file.h"
#include "tests/fixtures/temp_data_root.h"

namespace {

// Builds the units by formula, so a swapped field, row or word changes the compared value. With
// seed 100, unit 4 is asset 104, faction 4, x 97700 + 124 = 97824, y -16396 and heading 0x4000.
// The same arguments give the same snapshot, which lets tests build an expected value a second
// time.
ProgressSnapshot MakeSnapshot(int32_t source, int32_t selection, uint32_t units, uint32_t seed) {
    ProgressSnapshot snapshot;
    snapshot.sourceLevel = source;
    snapshot.selection = selection;
    for (uint32_t i = 0; i < units; ++i) {
        // The remainder keeps the faction within 0..7, the range the writer accepts; a test that
        // wants a bad faction has to set it afterwards. The y values are zero or negative, so the
        // sign has to survive the file as well.
        snapshot.units.push_back({seed + i, i % 8, static_cast<int32_t>(seed * 977 + i * 31),
                                  -static_cast<int32_t>(i * 4099), static_cast<int32_t>(i * 0x1000)});
    }
    // Multiplication binds tighter than the xor: seed 100 (0x64) gives 0x64646464, and the word's
    // index is then mixed in. Neighbouring words differ, so a shifted or reordered technology
    // table is noticed.
    for (uint32_t w = 0; w < kSnapshotTechnologyWords; ++w) snapshot.technology[w] = seed * 0x01010101u ^ w;
    return snapshot;
}

// Two campaigns: one with a fingerprint, wins, unlocked levels and two
// snapshots (its key in mixed case), one without any of that but a win.
ProgressModel RichModel() {
    // The helpers are used here rather than direct pushes, so the sections stand in the byte order
    // the file requires and the model read back can compare equal to this one.
    ProgressModel model;
    ProgressSection& alpha = ProgressModel_FindOrAddSection(model, "Alpha_1");
    alpha.fingerprintValid = true;
    alpha.fingerprintCrc = 0xCAFEF00D;
    alpha.fingerprintCount = 12;
    // Two wins of level 1 with selections 0 and 3 gather into the mask 0x09 with 3 as the last
    // selection. Level 4 gets the mask 0x80, the highest selection bit.
    ProgressSection_RecordWin(alpha, 1, 0);
    ProgressSection_RecordWin(alpha, 1, 3);
    ProgressSection_RecordWin(alpha, 4, 7);
    alpha.unlocked = {2, 9};
    alpha.snapshots[2] = MakeSnapshot(1, 3, 5, 100);
    // 512 units are exactly the 0x200 the format allows, so the round trip covers the full table;
    // 513 are refused elsewhere in these tests.
    alpha.snapshots[12] = MakeSnapshot(4, 7, 512, 7);
    // Alpha is filled before this call on purpose: adding a section can move the ones already
    // stored, after which the earlier reference must not be used.
    ProgressSection& beta = ProgressModel_FindOrAddSection(model, "beta");
    ProgressSection_RecordWin(beta, 30, 1);
    return model;
}

// The same progress as the fixture writer's sections.
std::vector<ProgressFileSection> RichSections() {
    // Translates RichModel field by field instead of repeating its numbers, so the two cannot
    // drift apart. The bytes still come from the fixture writer, which keeps the comparison with
    // the program's writer independent. The size of 2 must follow the number of sections in
    // RichModel.
    std::vector<ProgressFileSection> sections(2);
    ProgressModel model = RichModel();
    for (size_t s = 0; s < 2; ++s) {
        const ProgressSection& from = model.sections[s];
        ProgressFileSection& to = sections[s];
        to.key = from.key;
        to.flag = from.fingerprintValid ? 1 : 0;
        to.crc = from.fingerprintCrc;
        to.rows = from.fingerprintCount;
        // Wins are held in a std::map and unlocked levels in a std::set, so both loops hand over
        // ascending level ids, the order the reader insists on.
        for (const auto& [level, win] : from.wins) {
            to.wins.push_back({static_cast<uint32_t>(level), win.selectionMask, win.lastSelection});
        }
        for (int32_t level : from.unlocked) to.unlocked.push_back(static_cast<uint32_t>(level));
        // The order of this loop becomes the order of the snapshot entries behind progress.bin:
        // target 2 first, then 12. Tests that address entries 1 and 2 by index depend on it.
        for (const auto& [target, snapshot] : from.snapshots) {
            ProgressFileSnapshot written;
            written.target = static_cast<uint32_t>(target);
            written.source = static_cast<uint32_t>(snapshot.sourceLevel);
            written.selection = static_cast<uint32_t>(snapshot.selection);
            for (const SnapshotUnit& unit : snapshot.units) {
                written.units.push_back({unit.assetId, unit.faction, unit.x, unit.y, unit.heading});
            }
            // Copies the whole fixed-size table, since a snapshot has the same number of
            // technology words however many units it holds.
            written.technology.assign(snapshot.technology, snapshot.technology + kSnapshotTechnologyWords);
            to.snapshots.push_back(written);
        }
    }
    return sections;
}

// Reads a package into a model; the reason on failure.
bool ReadModel(const Bytes& bytes, ProgressModel* model, std::string* reason) {
    // Runs the reader's two stages as the tests need them: the package is split into entries
    // first, and progress.bin with its snapshots is parsed only if that worked. The reason
    // therefore belongs to the first stage that failed. On success the model's earlier content is
    // replaced, so a used model may be passed in.
    std::vector<ProgressEntry> entries;
    return CampaignProgress_ReadPackage(bytes, &entries, reason) &&
           CampaignProgress_ParseProgressBin(entries, model, reason);
}

// A section with nothing but its key (and a fingerprint when a CRC is given).
ProgressSection Section(const std::string& key, std::optional<uint32_t> crc = {}) {
    // Without a CRC the flag is false and the CRC stays 0. That pairing matters, because the
    // reader refuses a section that has no fingerprint but a CRC or row count other than 0.
    ProgressSection section;
    section.key = key;
    section.fingerprintValid = crc.has_value();
    section.fingerprintCrc = crc.value_or(0);
    return section;
}

// Takes a model through both writer stages. Lines about parts left out are logged on the way, so a
// LogCapture has to exist before this call.
Bytes PackModel(const ProgressModel& model) {
    std::optional<std::vector<uint8_t>> package =
        CampaignProgress_WritePackage(CampaignProgress_BuildProgressBin(model));
    // An empty result stands for a package the writer refused; a written one has at least its
    // 512-byte header, so the two cannot be confused.
    return package.value_or(Bytes{});
}

// Gives each test a data root of its own, through which CampaignProgress_Load finds the same
// kampagne.dat that the test writes directly. Tests that work on bytes in memory use plain suites
// instead and skip this set-up.
class CampaignProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileServices_Ready();
        // A fatal failure here makes gtest skip the test body, so no test goes on to write into a
        // folder that was not entered.
        ASSERT_TRUE(root_.Enter("progress"));
        // The tests write the damaged file themselves rather than through the program's save, so
        // nothing else would make this folder for them.
        std::filesystem::create_directories(root_.path() + "/save");
    }
    std::string FilePath() const { return root_.path() + "/save/kampagne.dat"; }
    std::string BadPath() const { return root_.path() + "/save/kampagne.bad"; }
    // The file's path as the log writes it (the engine's backslashes).
    std::string LoggedPath(const char* name = "kampagne.dat") const {
        // Builds the path with forward slashes and then turns every one of them, including those
        // of the root, so that a whole log line can be compared as text.
        std::string path = root_.path() + "/save/" + name;
        for (char& c : path) c = c == '/' ? '\\' : c;
        return path;
    }

    // Being a member, it lasts as long as the fixture object, which gtest makes anew for each
    // test.
    TempDataRoot root_;
};

// Covers the rules the file format leans on: which keys are valid, the byte order of sections, how
// wins add up, and how a snapshot's entry name is formed from its key and target level.
TEST(CampaignProgressModel, KeysSectionsWinsAndEntryNames) {
    struct KeyCase {
        std::string key;
        bool valid;
    };
    // The accepted keys consist of ASCII letters, digits and underscores, 1 to 31 characters long.
    // The last row passes its length of 3 explicitly; without it the string would end at the zero
    // byte and become the valid key "a".
    for (const KeyCase& c : std::vector<KeyCase>{{"a", true},
                                                 {"Z_09_", true},
                                                 {std::string(31, 'k'), true},
                                                 {std::string(32, 'k'), false},
                                                 {"", false},
                                                 {"a-b", false},
                                                 {"a b", false},
                                                 {"\xC3\xA4", false},
                                                 {std::string("a\0b", 3), false}}) {
        EXPECT_EQ(CampaignProgress_IsValidKey(c.key), c.valid) << c.key;
    }

    // New sections go to their place in byte order; a key that starts a
    // longer one comes first; an existing key is found, not added again.
    ProgressModel model;
    // "Camp" goes before "camp" because 'C' is 0x43 and 'c' is 0x63, and "cam" lands between them
    // as the shorter beginning of "camp". The second "camp" is found, so five calls leave four
    // sections.
    for (const char* key : {"camp", "Camp", "camp2", "cam", "camp"}) ProgressModel_FindOrAddSection(model, key);
    std::vector<std::string> keys;
    for (const ProgressSection& section : model.sections) keys.push_back(section.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Camp", "cam", "camp", "camp2"}));
    // The key already exists, so this also checks that a section made by the loop above starts
    // without a fingerprint, wins, levels or snapshots.
    ProgressSection& fresh = ProgressModel_FindOrAddSection(model, "camp2");
    EXPECT_FALSE(fresh.fingerprintValid);
    EXPECT_TRUE(fresh.wins.empty() && fresh.unlocked.empty() && fresh.snapshots.empty());

    // Wins gather their selections' bits; a selection above 7 changes nothing.
    ProgressSection_RecordWin(fresh, 5, 2);
    // Selection 2 sets 0x04 and selection 6 sets 0x40, which makes the mask 0x44 with 6 as the
    // last selection. The refused 8 must leave both values alone.
    ProgressSection_RecordWin(fresh, 5, 6);
    ProgressSection_RecordWin(fresh, 5, 8);
    // The largest value must be turned away before it is used as a shift count, where it would be
    // undefined. Level 6 must not get an empty win either, which is why the map is expected to
    // hold one level.
    ProgressSection_RecordWin(fresh, 6, 0xFFFFFFFFu);
    // Asserted before the lookup below, because operator[] on a map would add a missing level
    // instead of reporting it.
    ASSERT_EQ(fresh.wins.size(), 1u);
    EXPECT_EQ(fresh.wins[5], (ProgressWin{0x44, 6}));

    // The name takes the key in lower case, as the package reader refuses upper case in entry
    // names, and the target in plain decimal. The second check shows that a negative target still
    // gives a well-formed name, although the writer leaves such a snapshot out.
    EXPECT_EQ(ProgressSnapshot_EntryName("Alpha_1", 12), "carry_alpha_1_12.hex");
    EXPECT_EQ(ProgressSnapshot_EntryName("b", -3), "carry_b_-3.hex");
}

// A payload has a 16-byte header: the tag at 0, the version at 4, the size at 8 and the CRC at 12,
// followed by the body. The test checks both directions, finishing a raw payload and checking a
// finished one, against the fixture's own implementation.
TEST(CampaignProgressPayload, FinishAndCheck) {
    // A 20-byte payload gets no padding; a 32-byte one gets four zero bytes.
    std::vector<uint8_t> small(20, 0x11), even(32, 0x22);
    small[0] = even[0] = 0x6B;
    for (std::vector<uint8_t>* payload : {&small, &even}) {
        // Writes the tag and version 1 in little-endian order; the count of 8 is needed because
        // the text contains zero bytes. The size and CRC fields still hold filler here, so it
        // shows if ProgressPayload_Finish does not set them.
        memcpy(payload->data(), "kpg\0\1\0\0\0", 8);
        ProgressPayload_Finish(payload);
    }
    EXPECT_EQ(small.size(), 20u);
    EXPECT_EQ(Bytes_GetU32(small, 8), 20u);
    // The fixture is given just the four body bytes and makes its own header around them, 16 + 4 =
    // 20, so equal CRCs mean that both sides agree on the bytes covered.
    EXPECT_EQ(Bytes_GetU32(small, 12), Bytes_GetU32(ProgressFile_Payload(kProgressFileBinTag, Bytes(4, 0x11)), 12));
    // Asserted, because the next line forms an iterator 32 bytes in, which is valid only if the
    // vector is long enough.
    ASSERT_EQ(even.size(), 36u);
    EXPECT_EQ(Bytes(even.begin() + 32, even.end()), Bytes(4, 0));
    EXPECT_EQ(even, ProgressFile_Payload(kProgressFileBinTag, Bytes(16, 0x22)));

    struct Case {
        const char* name;
        Bytes data;
        std::string reason;  // empty: accepted
    };
    // 16 body bytes and the 16-byte header make 32, the size that is followed by four zero bytes.
    // A smaller body would leave the padding rows nothing to get wrong.
    Bytes body(16, 0x22);
    // Takes its bytes by value, so the shortened payload is a copy and its size field still tells
    // the old length.
    auto cut = [](Bytes bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    Bytes flipped = ProgressFile_Payload(kProgressFileBinTag, body);
    // Offset 20 is the fifth body byte. Changing it after the payload was finished leaves the size
    // right and the stored CRC stale, so only the checksum can catch it.
    flipped[20] ^= 0x40;
    // The padding rows bring 35, 37 and 32 bytes where 36 are due, or a padding byte that is not
    // 0; each is refused as a size mismatch. A five-byte body makes a payload of 21: a size field
    // of 22 claims one byte too many, and the cut to 20 loses one.
    const std::vector<Case> cases = {
        {"good", ProgressFile_Payload(kProgressFileBinTag, body), ""},
        {"short", Bytes(15, 0), "payload shorter than its header"},
        {"tag", ProgressFile_Payload(kProgressFileSnapshotTag, body), "payload has the wrong type tag"},
        {"version", ProgressFile_Payload(kProgressFileBinTag, body, ProgressFilePayloadLies::Version(2)), "payload has another version"},
        {"three pad bytes", ProgressFile_Payload(kProgressFileBinTag, body, ProgressFilePayloadLies::Padding(Bytes(3, 0))),
         "payload size does not match its header"},
        {"five pad bytes", ProgressFile_Payload(kProgressFileBinTag, body, ProgressFilePayloadLies::Padding(Bytes(5, 0))),
         "payload size does not match its header"},
        {"pad byte set", ProgressFile_Payload(kProgressFileBinTag, body, ProgressFilePayloadLies::Padding(Bytes{0, 0, 1, 0})),
         "payload size does not match its header"},
        {"no pad", ProgressFile_Payload(kProgressFileBinTag, body, ProgressFilePayloadLies::Padding(Bytes{})),
         "payload size does not match its header"},
        {"size below header", ProgressFile_Payload(kProgressFileBinTag, {}, ProgressFilePayloadLies::Size(12)),
         "payload size does not match its header"},
        {"size too large", ProgressFile_Payload(kProgressFileBinTag, Bytes(5, 1), ProgressFilePayloadLies::Size(22)),
         "payload size does not match its header"},
        {"cut", cut(ProgressFile_Payload(kProgressFileBinTag, Bytes(5, 1)), 20),
         "payload size does not match its header"},
        {"crc", ProgressFile_Payload(kProgressFileBinTag, body, ProgressFilePayloadLies::Crc(1)),
         "payload CRC32 mismatch (damaged or edited)"},
        {"body byte", flipped, "payload CRC32 mismatch (damaged or edited)"},
    };
    for (const Case& c : cases) {
        // The span owns nothing and is looked at only after a successful check, while the row's
        // data is still alive.
        std::span<const uint8_t> checked;
        std::string reason;
        bool ok = ProgressPayload_Check(c.data, kProgressFileBinTag, &checked, &reason);
        EXPECT_EQ(ok, c.reason.empty()) << c.name;
        if (ok) {
            // The result is the bare 16-byte body, without header and without the four padding
            // bytes, so later parsers can demand that it is used up exactly.
            EXPECT_EQ(Bytes(checked.begin(), checked.end()), body) << c.name;
        } else {
            EXPECT_EQ(reason, c.reason) << c.name;
        }
    }
}

// An empty model still produces progress.bin, so progress without campaigns can be told from a
// broken file.
TEST(CampaignProgressWriter, EmptyModelWritesOnlyProgressBin) {
    std::vector<ProgressEntry> entries = CampaignProgress_BuildProgressBin({});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "progress.bin");
    // The body is a single dword, the section count of 0; with the 16-byte header that gives the
    // 20 bytes expected below.
    EXPECT_EQ(entries[0].data, ProgressFile_Payload(kProgressFileBinTag, Bytes(4, 0)));
    EXPECT_EQ(entries[0].data.size(), 20u);

    Bytes package = PackModel({});
    // The package header keeps its entry count at offset 176 and the size of the whole file at
    // offset 4. The reader refuses a file whose size field differs from its length.
    EXPECT_EQ(Bytes_GetU32(package, 176), 1u);
    EXPECT_EQ(Bytes_GetU32(package, 4), package.size());
    // Starts from a filled model on purpose: it can end up empty only if the reader replaces the
    // old content rather than adding to it.
    ProgressModel model = RichModel();
    std::string reason;
    ASSERT_TRUE(ReadModel(package, &model, &reason)) << reason;
    EXPECT_TRUE(model.sections.empty());
}

// Compares the writer with the fixture writer entry by entry and then reads both packages back.
// The first comparison catches a mistake in the layout that the program's own reader and writer
// might share, which a round trip alone would let through.
TEST(CampaignProgressWriter, EntriesMatchTheLayoutAndRoundTrip) {
    ProgressModel model = RichModel();
    std::vector<ProgressEntry> entries = CampaignProgress_BuildProgressBin(model);
    std::vector<ProgressFileEntry> expected = ProgressFile_Entries(RichSections());
    // Asserted so that the loop below cannot index past the shorter list. Three entries are due:
    // progress.bin and the snapshots for levels 2 and 12.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // The writer's names are narrow and the fixture's are UTF-16; widening character by
        // character is exact because entry names are plain ASCII.
        EXPECT_EQ(std::u16string(entries[i].name.begin(), entries[i].name.end()), expected[i].name);
        EXPECT_EQ(entries[i].data, expected[i].data) << entries[i].name;
    }
    // The snapshot entry names are lower case, progress.bin keeps the key's case.
    EXPECT_EQ(entries[1].name, "carry_alpha_1_2.hex");
    // The first section's key starts at 20, behind the 16-byte payload header and the four-byte
    // section count.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries[0].data.data()) + 20, 7), "Alpha_1");

    Bytes package = PackModel(model);
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(Bytes(package.begin(), package.begin() + 4), (Bytes{'p', 'c', 'k', 0}));
    EXPECT_EQ(Bytes_GetU32(package, 8), 1u);
    // In little-endian order this puts a 1 at byte 14, the byte that the "converter version"
    // damage row changes to 2.
    EXPECT_EQ(Bytes_GetU32(package, 12), 0x10000u);
    EXPECT_EQ(Bytes_GetU32(package, 176), 3u);
    // The name is stored as UTF-16 at offset 112; its 12 units take 24 bytes. The explicit count
    // keeps the zeros behind it out of the comparison.
    std::u16string name(reinterpret_cast<const char16_t*>(package.data() + 112), 12);
    EXPECT_EQ(name, u"open-qorvane");

    ProgressModel back;
    std::string reason;
    ASSERT_TRUE(ReadModel(package, &back, &reason)) << reason;
    EXPECT_EQ(back, model);
    // The tests' own writer's file reads as the same model.
    ASSERT_TRUE(ReadModel(ProgressFile_BuildSections(RichSections()), &back, &reason)) << reason;
    EXPECT_EQ(back, model);
}

// Feeds the writer a model that the helpers would not have built. A bad section, win, level or
// snapshot is dropped by itself and the rest is still written. A repeated section and a negative
// row count are settled without a line.
TEST(CampaignProgressWriter, LeavesOutInvalidPartsWithALineEach) {
    ProgressModel model;
    // Pushing directly goes round FindOrAddSection, so the sections are neither valid nor sorted.
    // "zeta" stands first here and has to come out behind "Alpha". The log gives the length of a
    // bad name rather than the name itself.
    for (const std::string& key : {std::string("zeta"), std::string(32, 'x'), std::string(), std::string("bad-name")}) {
        model.sections.push_back(Section(key));
    }
    ProgressSection alpha = Section("Alpha", 5);
    alpha.fingerprintCount = -4;
    // Level -1 is not positive. Level 3 has the mask 0x02, which lacks the bit of its last
    // selection 0. Level 4 names a last selection above 7. Level 5 is sound: 0x21 holds bits 0 and
    // 5, and 5 is the last.
    alpha.wins = {{-1, {1, 0}}, {3, {0x02, 0}}, {4, {0xFF, 8}}, {5, {0x21, 5}}};
    alpha.unlocked = {0, 6};
    // Each snapshot up to level 11 breaks a single rule, so its line shows which check fired. A
    // bad source level, as for level 7, shares its text with a bad target, as for level -2.
    alpha.snapshots[-2] = MakeSnapshot(1, 0, 1, 1);
    alpha.snapshots[7] = MakeSnapshot(0, 0, 1, 1);
    alpha.snapshots[8] = MakeSnapshot(1, 8, 1, 1);
    alpha.snapshots[9] = MakeSnapshot(1, -1, 1, 1);
    alpha.snapshots[10] = MakeSnapshot(1, 0, 513, 1);
    alpha.snapshots[11] = MakeSnapshot(1, 0, 3, 1);
    // MakeSnapshot gives valid factions only, so the bad one is set by hand, in the last of three
    // units, where a check of the first unit alone would not find it.
    alpha.snapshots[11].units[2].faction = 8;
    alpha.snapshots[12] = MakeSnapshot(1, 2, 2, 1);
    model.sections.push_back(alpha);
    // This second "zeta" has a fingerprint and the first has none, so the final comparison can
    // tell which of the two was written.
    model.sections.push_back(Section("zeta", 1));

    LogCapture log;
    Bytes package = PackModel(model);
    // The order is part of what is checked: invalid names as they stand in the model, then for
    // Alpha the snapshots, the wins and the unlocked levels. Moving a check in the writer changes
    // this list.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "campaign progress: a section with an invalid name (32 characters) not written",
                               "campaign progress: a section with an invalid name (0 characters) not written",
                               "campaign progress: a section with an invalid name (8 characters) not written",
                               "campaign progress: Alpha snapshot for level -2 not written: level id not positive",
                               "campaign progress: Alpha snapshot for level 7 not written: level id not positive",
                               "campaign progress: Alpha snapshot for level 8 not written: selection not 0..7",
                               "campaign progress: Alpha snapshot for level 9 not written: selection not 0..7",
                               "campaign progress: Alpha snapshot for level 10 not written: more than 0x200 units",
                               "campaign progress: Alpha snapshot for level 11 not written: a unit faction not 0..7",
                               "campaign progress: Alpha win of level -1 not written (level id or selections)",
                               "campaign progress: Alpha win of level 3 not written (level id or selections)",
                               "campaign progress: Alpha win of level 4 not written (level id or selections)",
                               "campaign progress: Alpha unlocked level 0 not written",
                           }));

    // What stays: Alpha (its row count written as 0) with one win, one
    // unlocked level and one snapshot, then the first "zeta".
    ProgressModel back;
    std::string reason;
    // Reading the package back also proves that the parts left out of progress.bin have no stray
    // snapshot entry, since the reader refuses entries that no section names.
    ASSERT_TRUE(ReadModel(package, &back, &reason)) << reason;
    ASSERT_EQ(back.sections.size(), 2u);
    const ProgressSection& written = back.sections[0];
    EXPECT_EQ(written.key, "Alpha");
    EXPECT_TRUE(written.fingerprintValid);
    EXPECT_EQ(written.fingerprintCrc, 5u);
    EXPECT_EQ(written.fingerprintCount, 0);
    EXPECT_EQ(written.wins, (std::map<int32_t, ProgressWin>{{5, {0x21, 5}}}));
    EXPECT_EQ(written.unlocked, (std::set<int32_t>{6}));
    ASSERT_EQ(written.snapshots.size(), 1u);
    EXPECT_EQ(written.snapshots.at(12), alpha.snapshots[12]);
    EXPECT_EQ(back.sections[1], Section("zeta"));
}

// Unlike a bad section, an entry that cannot be packed stops the whole package: the sound
// progress.bin in the first call is not written alone, as its section list could then name a
// snapshot that is not there.
TEST(CampaignProgressWriter, RefusesEntriesItCannotPack) {
    LogCapture log;
    EXPECT_FALSE(CampaignProgress_WritePackage({{"progress.bin", Bytes(20, 1)}, {"empty.hex", {}}}));
    // An entry's name starts its header, and the data position follows 492 bytes in. 246 two-byte
    // units would fill all of that and leave no room for the zero that ends the name.
    EXPECT_FALSE(CampaignProgress_WritePackage({{std::string(246, 'n'), Bytes(20, 1)}}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "campaign progress: entry \"empty.hex\" (0 bytes) cannot be packed, nothing written",
                               "campaign progress: entry \"" + std::string(246, 'n') +
                                   "\" (20 bytes) cannot be packed, nothing written",
                           }));
}

// One broken file: how it is made and the reason the load gives for it
// (empty: it is read).
struct DamageCase {
    const char* name;
    // Run by the test loop when the row's turn comes. Each builder starts from a fresh file, so
    // rows can be added, removed or reordered without affecting one another.
    std::function<Bytes()> build;
    std::string reason;
};

// The fixture file the damage rows start from.
Bytes BaseFile() { return ProgressFile_BuildSections(RichSections()); }

// Offsets count from the start of the file, and the length stays the same. The index is not
// checked, so the offset must lie inside the base file.
Bytes Patched(size_t offset, uint8_t value) {
    Bytes file = BaseFile();
    file[offset] = value;
    return file;
}

// The base file cut (or grown) to `size` bytes, its size field made to match.
Bytes Resized(int64_t delta) {
    // Making the size field agree lets the file pass the package header's size check, so the
    // damage is found further in, at the entry that was cut or behind the last one. Added bytes
    // are zeros. The sum is done in signed 64 bits because delta may be negative.
    Bytes file = BaseFile();
    file.resize(static_cast<size_t>(static_cast<int64_t>(file.size()) + delta), 0);
    Bytes_PutU32(file, 4, static_cast<uint32_t>(file.size()));
    return file;
}

Bytes Cut(size_t size) {
    // Leaves the size field as it was. A file below 512 bytes is refused as too short for a
    // header, and a longer one because its size field no longer matches.
    Bytes file = BaseFile();
    file.resize(size);
    return file;
}

// Where entry `index`'s header starts in the base file.
size_t EntryAt(uint32_t index) {
    // Walks the chain from the end of the 512-byte package header: each entry is a 512-byte
    // header, with its packed size at 504, followed directly by that many packed bytes. Entry 1
    // thus starts at 1024 plus the packed size of entry 0. The base file has entries 0 to 2.
    Bytes file = BaseFile();
    size_t at = 512;
    for (uint32_t i = 0; i < index; ++i) at += 512 + Bytes_GetU32(file, at + 504);
    return at;
}
// Its position depends on how well progress.bin packs, so it is worked out rather than written as
// a fixed offset like those of the first entry.
size_t SecondEntry() { return EntryAt(1); }

// The change is made before the file is built, so sizes, checksums and packing fit the wrong
// value. The reader then gets past those checks and has to find the broken rule itself.
Bytes WithSections(const std::function<void(std::vector<ProgressFileSection>&)>& change) {
    std::vector<ProgressFileSection> sections = RichSections();
    change(sections);
    return ProgressFile_BuildSections(sections);
}

// Works one step later than WithSections: the payloads already have their headers and checksums. A
// change inside an entry's data therefore leaves a stale CRC unless the row builds the payload
// again.
Bytes WithEntries(const std::function<void(std::vector<ProgressFileEntry>&)>& change) {
    std::vector<ProgressFileEntry> entries = ProgressFile_Entries(RichSections());
    change(entries);
    return ProgressFile_BuildEntries(entries);
}

// progress.bin made from a body of its own.
Bytes WithBin(const Bytes& body, const ProgressFilePayloadLies& lies = {}) {
    // The package holds this one entry, so the body or the header lies under test have to be
    // refused while progress.bin itself is read, before any snapshot matters.
    return ProgressFile_BuildEntries({{u"progress.bin", ProgressFile_Payload(kProgressFileBinTag, body, lies)}});
}

// The first snapshot of the first section changed.
Bytes WithSnapshot(const std::function<void(ProgressFileSnapshot&)>& change) {
    // This is Alpha's snapshot for level 2, with five units, which is why these rows expect
    // reasons that begin with carry_alpha_1_2.hex.
    return WithSections([&](auto& sections) { change(sections[0].snapshots[0]); });
}

// One text serves several header checks, so a row expecting it shows that the header was refused
// but not by which check.
const std::string kNotPackage = "not a progress package (magic, version, format, size or entry count)";

// A row expects the reason of the first check that fails, so the table also pins the order of the
// checks: package header, entry headers, unpacking, payload header, then content. Fixed offsets
// below 512 lie in the package header, those from 512 to 1023 in the header of progress.bin. Rows
// with an empty reason must load.
std::vector<DamageCase> DamageCases() {
    // Byte 177 is the second byte of the entry count, so a 1 there turns 3 into 259. Byte 1011 is
    // the top byte of the unpacked size, where a 2 means at least 32 MiB. Clearing byte 1017
    // leaves a packed size of at most 255, under the smallest one accepted, 260. A count of 4
    // passes the first check, and the fourth header is then found missing.
    return {
        // One changed byte of the package and entry headers.
        {"intact", [] { return BaseFile(); }, ""},
        {"header name text", [] { return Patched(60, 'X'); }, ""},
        {"magic", [] { return Patched(0, 'P'); }, kNotPackage},
        {"size field", [] { return Patched(4, BaseFile()[4] + 1); }, kNotPackage},
        {"format version", [] { return Patched(8, 2); }, kNotPackage},
        {"converter version", [] { return Patched(14, 2); }, kNotPackage},
        {"no entries", [] { return Patched(176, 0); }, kNotPackage},
        {"more entries than fit", [] { return Patched(177, 1); }, kNotPackage},
        {"one entry more", [] { return Patched(176, 4); }, "package entry 3: header cut short"},
        {"entry name upper case", [] { return Patched(512, 'P'); }, "package entry 0: path not lowercase ASCII"},
        {"entry name control unit", [] { return Patched(514, 0x1F); }, "package entry 0: path not lowercase ASCII"},
        {"entry name wide unit", [] { return Patched(513, 1); }, "package entry 0: path not lowercase ASCII"},
        {"entry name empty", [] { return Patched(512, 0); }, "package entry 0: bad path"},
        {"entry name longer", [] { return Patched(512 + 24, 'x'); }, "progress.bin is not the first entry"},
        {"data position", [] { return Patched(1004, 1); },
         "package entry 0: payload offset or compression method not 0"},
        {"method", [] { return Patched(1020, 1); }, "package entry 0: payload offset or compression method not 0"},
        {"unpacked size above 16 MiB", [] { return Patched(1011, 2); }, "package entry 0: bad packed or unpacked size"},
        {"packed size past the end", [] { return Patched(1018, 1); }, "package entry 0: bad packed or unpacked size"},
        {"packed size below 260", [] { return Patched(1017, 0); }, "package entry 0: bad packed or unpacked size"},
        {"tag copy", [] { return Patched(1012, 'x'); }, "package entry 0: type tag is not the first payload dword"},
        {"second entry name upper case", [] { return Patched(SecondEntry(), 'C'); },
         "package entry 1: path not lowercase ASCII"},
        {"second entry other name", [] { return Patched(SecondEntry() + 2, 'b'); },
         "a snapshot entry is missing or out of order"},
        {"second entry method", [] { return Patched(SecondEntry() + 508, 2); },
         "package entry 1: payload offset or compression method not 0"},
        {"second entry tag copy", [] { return Patched(SecondEntry() + 488 + 12 + 1, 'x'); },
         "package entry 1: type tag is not the first payload dword"},
        // Truncations, and growth.
        {"cut to 0", [] { return Cut(0); }, "shorter than a package header"},
        {"cut to 511", [] { return Cut(511); }, "shorter than a package header"},
        {"cut by one", [] { return Cut(BaseFile().size() - 1); }, kNotPackage},
        {"cut by one, size fixed", [] { return Resized(-1); }, "package entry 2: bad packed or unpacked size"},
        {"cut into the last header, size fixed",
         [] { return Resized(-static_cast<int64_t>(BaseFile().size() - EntryAt(2) - 100)); },
         "package entry 2: header cut short"},
        {"cut to the first entry, size fixed", [] { return Resized(-static_cast<int64_t>(BaseFile().size() - 1024)); },
         kNotPackage},
        {"one byte more, size fixed", [] { return Resized(1); }, "bytes behind the last entry"},
        // Entry lies.
        {"packed stream damaged",
         [] { return WithEntries([](auto& e) { e[0].packed = Bytes(300, 0); }); },
         "package entry 0: payload does not unpack"},
        {"unpacked size below 4", [] { return WithEntries([](auto& e) { e[0].unpackedSize = 3; }); },
         "package entry 0: bad packed or unpacked size"},
        {"progress.bin second",
         [] { return WithEntries([](auto& e) { std::swap(e[0], e[1]); }); },
         "progress.bin is not the first entry"},
        // Payload lies.
        {"bin tag", [] { return WithBin(Bytes(4, 0), ProgressFilePayloadLies::Tag(kProgressFileSnapshotTag)); },
         "progress.bin: payload has the wrong type tag"},
        {"bin version", [] { return WithBin(Bytes(4, 0), ProgressFilePayloadLies::Version(0)); },
         "progress.bin: payload has another version"},
        {"bin size", [] { return WithBin(Bytes(4, 0), ProgressFilePayloadLies::Size(24)); },
         "progress.bin: payload size does not match its header"},
        {"bin crc", [] { return WithBin(Bytes(4, 0), ProgressFilePayloadLies::Crc(0x12345678)); },
         "progress.bin: payload CRC32 mismatch (damaged or edited)"},
        {"32-byte payload with its padding", [] { return WithBin(Bytes(16, 0)); }, "progress.bin has extra bytes"},
        {"32-byte payload, 3 padding bytes", [] { return WithBin(Bytes(16, 0), ProgressFilePayloadLies::Padding(Bytes(3, 0))); },
         "progress.bin: payload size does not match its header"},
        {"32-byte payload, 5 padding bytes", [] { return WithBin(Bytes(16, 0), ProgressFilePayloadLies::Padding(Bytes(5, 0))); },
         "progress.bin: payload size does not match its header"},
        {"32-byte payload, padding byte set", [] { return WithBin(Bytes(16, 0), ProgressFilePayloadLies::Padding(Bytes{0, 9, 0, 0})); },
         "progress.bin: payload size does not match its header"},
        {"bin without a count", [] { return WithBin(Bytes(2, 0)); }, "progress.bin: bad section count"},
        {"section count", [] { return WithBin(ProgressFile_BinBody(RichSections(), 9)); },
         "progress.bin: bad section count"},
        {"extra bytes in progress.bin",
         [] {
             // The body is lengthened and then wrapped again, so size and CRC are right and the
             // spare byte is left for the parser to notice. The snapshot entries stay in place.
             return WithEntries([](auto& e) {
                 Bytes body = ProgressFile_BinBody(RichSections());
                 body.push_back(0);
                 e[0].data = ProgressFile_Payload(kProgressFileBinTag, body);
             });
         },
         "progress.bin has extra bytes"},
        // Section lies.
        {"section cut short",
         [] {
             // The body holds one complete section but claims two. The count itself is accepted
             // and the first section reads whole, so the failure comes where the second should
             // begin.
             std::vector<ProgressFileSection> one(1);
             one[0].key = "a";
             for (uint32_t l = 1; l <= 10; ++l) one[0].wins.push_back({l, 1, 0});
             return WithBin(ProgressFile_BinBody(one, 2));
         },
         "progress.bin: section cut short"},
        {"key with a dash", [] { return WithSections([](auto& s) { s[1].key = "be-ta"; }); },
         "progress.bin: bad campaign name"},
        {"key of 32 characters", [] { return WithSections([](auto& s) { s[1].key = std::string(32, 'b'); }); },
         "progress.bin: bad campaign name"},
        {"key bytes after its end",
         [] { return WithSections([](auto& s) { s[1].keyBytes = std::string("beta\0x", 6); }); },
         "progress.bin: bad campaign name"},
        {"empty key", [] { return WithSections([](auto& s) { s[1].key = ""; }); }, "progress.bin: bad campaign name"},
        {"flag 2", [] { return WithSections([](auto& s) { s[0].flag = 2; }); }, "progress.bin: bad section flags"},
        {"no fingerprint with a CRC", [] { return WithSections([](auto& s) { s[1].crc = 1; }); },
         "progress.bin: bad section flags"},
        {"no fingerprint with a row count", [] { return WithSections([](auto& s) { s[1].rows = 1; }); },
         "progress.bin: bad section flags"},
        {"negative row count", [] { return WithSections([](auto& s) { s[0].rows = -1; }); },
         "progress.bin: bad fingerprint record count"},
        {"win count", [] { return WithSections([](auto& s) { s[1].winCountField = 40; }); },
         "progress.bin: bad win count"},
        {"win level 0", [] { return WithSections([](auto& s) { s[0].wins[0].level = 0; }); },
         "progress.bin: bad win level id"},
        {"win level negative", [] { return WithSections([](auto& s) { s[1].wins[0].level = 0x80000000u; }); },
         "progress.bin: bad win level id"},
        {"wins repeated", [] { return WithSections([](auto& s) { s[0].wins[1].level = 1; }); },
         "progress.bin: wins not sorted or repeated"},
        {"wins unsorted", [] { return WithSections([](auto& s) { std::swap(s[0].wins[0], s[0].wins[1]); }); },
         "progress.bin: wins not sorted or repeated"},
        {"win last selection 8", [] { return WithSections([](auto& s) { s[1].wins[0] = {30, 0x02, 8}; }); },
         "progress.bin: bad win selections"},
        {"win last selection not in the mask",
         [] { return WithSections([](auto& s) { s[1].wins[0] = {30, 0x01, 1}; }); },
         "progress.bin: bad win selections"},
        {"win padding", [] { return WithSections([](auto& s) { s[1].wins[0].padding = 1; }); },
         "progress.bin: bad win selections"},
        {"unlocked unsorted", [] { return WithSections([](auto& s) { s[0].unlocked = {9, 2}; }); },
         "progress.bin: bad unlocked level list"},
        {"unlocked level 0", [] { return WithSections([](auto& s) { s[0].unlocked = {0}; }); },
         "progress.bin: bad unlocked level list"},
        {"targets unsorted", [] { return WithSections([](auto& s) { s[0].targetsField = std::vector<uint32_t>{12, 2}; }); },
         "progress.bin: bad snapshot target list"},
        {"targets repeated", [] { return WithSections([](auto& s) { s[0].targetsField = std::vector<uint32_t>{2, 2}; }); },
         "progress.bin: bad snapshot target list"},
        {"sections unsorted", [] { return WithSections([](auto& s) { std::swap(s[0], s[1]); }); },
         "progress.bin: sections not sorted or repeated"},
        {"section repeated",
         [] {
             // The copy's snapshots are cleared so that they do not also put a second set of
             // equally named entries into the package; the repeated key is then what is wrong.
             return WithSections([](auto& s) {
                 s[1] = s[0];
                 s[1].snapshots.clear();
             });
         },
         "progress.bin: sections not sorted or repeated"},
        {"key that starts the next comes first",
         [] {
             // "Alpha_1" is the whole beginning of "Alpha_10" and sorts before it, so this file is
             // in order and must load. It guards against a comparison that treats a shared
             // beginning as equal.
             return WithSections([](auto& s) {
                 s[1].key = "Alpha_10";
             });
         },
         ""},
        // Snapshot entries and their order.
        {"listed snapshot missing", [] { return WithEntries([](auto& e) { e.pop_back(); }); },
         "a snapshot entry is missing or out of order"},
        {"snapshots swapped", [] { return WithEntries([](auto& e) { std::swap(e[1], e[2]); }); },
         "a snapshot entry is missing or out of order"},
        {"unlisted snapshot behind the listed ones",
         [] { return WithEntries([](auto& e) { e.push_back({u"carry_beta_3.hex", e[1].data}); }); },
         "the package has entries no section names"},
        {"unlisted snapshot before a listed one",
         [] { return WithEntries([](auto& e) { e.insert(e.begin() + 1, {u"carry_alpha_1_1.hex", e[1].data}); }); },
         "a snapshot entry is missing or out of order"},
        {"snapshot tag",
         [] {
             // The same body is wrapped again under the other tag with a fitting size and CRC, so
             // the type tag is the one thing that can be refused.
             return WithEntries([](auto& e) {
                 e[1].data = ProgressFile_Payload(kProgressFileBinTag, Bytes(e[1].data.begin() + 16, e[1].data.end()));
             });
         },
         "carry_alpha_1_2.hex: payload has the wrong type tag"},
        {"snapshot crc",
         [] { return WithEntries([](auto& e) { e[2].data[16 + 100] ^= 1; }); },
         "carry_alpha_1_12.hex: payload CRC32 mismatch (damaged or edited)"},
        {"snapshot size",
         [] {
             // Drops the last four bytes of the body and makes a new header for the rest. The
             // payload check passes, and the snapshot parser has to see that the length is wrong.
             return WithEntries([](auto& e) {
                 e[1].data = ProgressFile_Payload(kProgressFileSnapshotTag, Bytes(e[1].data.begin() + 16, e[1].data.end() - 4));
             });
         },
         "carry_alpha_1_2.hex: snapshot has the wrong size"},
        {"snapshot under another target",
         [] {
             // The list in progress.bin still promises levels 2 and 12 while the first snapshot
             // entry is now made for level 3, so the name the parser looks for next is not there.
             return WithSections([](auto& s) {
                 s[0].targetsField = std::vector<uint32_t>{2, 12};
                 s[0].snapshots[0].target = 3;
             });
         },
         "a snapshot entry is missing or out of order"},
        {"snapshot target inside",
         [] {
             // The first dword of a snapshot body is its target level. It is changed to 3 and the
             // payload is finished again, while the entry keeps the name for level 2; the two have
             // to agree.
             return WithEntries([](auto& e) {
                 Bytes body(e[1].data.begin() + 16, e[1].data.end());
                 Bytes_PutU32(body, 0, 3);
                 e[1].data = ProgressFile_Payload(kProgressFileSnapshotTag, body);
             });
         },
         "carry_alpha_1_2.hex: snapshot target does not match its entry"},
        {"snapshot source 0", [] { return WithSnapshot([](auto& s) { s.source = 0; }); },
         "carry_alpha_1_2.hex: bad snapshot source level"},
        {"snapshot selection 8", [] { return WithSnapshot([](auto& s) { s.selection = 8; }); },
         "carry_alpha_1_2.hex: bad snapshot selection"},
        {"snapshot reserved", [] { return WithSnapshot([](auto& s) { s.reserved = 1; }); },
         "carry_alpha_1_2.hex: snapshot reserved dword not 0"},
        {"snapshot count 513", [] { return WithSnapshot([](auto& s) { s.countField = 513; }); },
         "carry_alpha_1_2.hex: snapshot unit count not 0..0x200"},
        {"snapshot unit faction", [] { return WithSnapshot([](auto& s) { s.units[4].faction = 8; }); },
         "carry_alpha_1_2.hex: snapshot unit faction not 0..7"},
        {"snapshot unit reserved", [] { return WithSnapshot([](auto& s) { s.units[0].reserved[2] = 1; }); },
         "carry_alpha_1_2.hex: snapshot unused record dwords not 0"},
        {"snapshot uncounted slot", [] { return WithSnapshot([](auto& s) { s.strayWord = 1; }); },
         "carry_alpha_1_2.hex: snapshot unused record dwords not 0"},
        {"snapshot count below its units", [] { return WithSnapshot([](auto& s) { s.countField = 4; }); },
         "carry_alpha_1_2.hex: snapshot unused record dwords not 0"},
    };
}

// Each damaged file is set aside as .bad with its exact reason, replacing
// an older .bad, and the load gives an empty model; a sound one is read.
TEST_F(CampaignProgressTest, DamagedFilesAreKeptAsBadWithTheirReason) {
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.name);
        Bytes file = c.build();
        ASSERT_TRUE(Bytes_WriteFile(FilePath(), file));
        // An older .bad file is put there for every row, so a rename that fails when its target
        // exists would show.
        ASSERT_TRUE(Bytes_WriteFile(BadPath(), Bytes{'o', 'l', 'd'}));
        LogCapture log;
        ProgressModel model = CampaignProgress_Load();
        // A sound file must be left byte for byte as it was and load without a log line; an empty
        // model here would mean that the load refused it silently.
        if (c.reason.empty()) {
            EXPECT_FALSE(model.sections.empty());
            EXPECT_TRUE(log.Lines().empty());
            EXPECT_EQ(Bytes_ReadFile(FilePath()), file);
            continue;
        }
        EXPECT_TRUE(model.sections.empty());
        std::vector<std::string> lines;
        // Keeps the lines that start with the progress prefix, as rfind with position 0 matches
        // nowhere but at the start. Lines from other parts of the program do not disturb the
        // comparison, while a second progress line still does.
        for (const std::string& line : log.Lines()) {
            if (line.rfind("campaign progress: ", 0) == 0) lines.push_back(line);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{
                                   "campaign progress: \"" + LoggedPath() +
                                   "\" is not a valid version 1 progress file (" + c.reason + "); kept as \"" +
                                   LoggedPath("kampagne.bad") + "\", progress starts empty"}));
        // The damaged file must have been moved, not copied, or the next load would report it
        // again. Its bytes must survive unchanged under the .bad name.
        EXPECT_FALSE(std::filesystem::exists(FilePath()));
        EXPECT_EQ(Bytes_ReadFile(BadPath()), file);
    }
}

// Any one changed byte of the file, and any cut, is refused or leaves the
// model exactly as it was (the header's name texts, padding bits of a
// packed stream); nothing reads past the bytes or half a model.
TEST(CampaignProgressReader, EveryChangedByteIsRefusedOrHarmless) {
    // The rich sections without their 512-unit snapshot keep the sweep short.
    std::vector<ProgressFileSection> sections = RichSections();
    // The last snapshot of Alpha is the one for level 12; the expected model loses the same one
    // below, and both removals have to stay in step.
    sections[0].snapshots.pop_back();
    Bytes base = ProgressFile_BuildSections(sections);
    ProgressModel expected = RichModel();
    expected.sections[0].snapshots.erase(12);
    // Counts the changes that were accepted. The two name texts fill offsets 48 to 111 and 112 to
    // 175, 64 bytes each, which gives the lower bound of 128 checked further down.
    size_t harmless = 0;
    for (size_t offset = 0; offset < base.size(); ++offset) {
        Bytes file = base;
        // Flips the lowest bit of one byte in a fresh copy, so changes do not add up. Most offsets
        // lie in packed data, where the change may be met by the unpacker, the CRC or a content
        // check.
        file[offset] ^= 0x01;
        ProgressModel model;
        std::string reason;
        if (ReadModel(file, &model, &reason)) {
            EXPECT_EQ(model, expected) << offset;
            ++harmless;
        } else {
            // A refused file must not leave sections behind, even when the fault is found after
            // some of them were parsed.
            EXPECT_TRUE(model.sections.empty());
        }
    }
    // The size field is not adjusted, so every cut has to be refused, beginning with the empty
    // file. Steps of 7 keep the number of reads down.
    for (size_t size = 0; size < base.size(); size += 7) {
        ProgressModel model;
        std::string reason;
        EXPECT_FALSE(ReadModel(Bytes(base.begin(), base.begin() + size), &model, &reason)) << size;
    }
    // At least the header's unchecked bytes: the name texts at 48 and 112.
    EXPECT_GE(harmless, 128u);
    // Changing a body byte of any payload is always caught by its CRC.
    std::vector<ProgressFileEntry> entries = ProgressFile_Entries(RichSections());
    for (size_t e = 0; e < entries.size(); ++e) {
        // The size field leaves out any padding bytes, so the loop stays within the bytes that the
        // CRC covers.
        size_t size = Bytes_GetU32(entries[e].data, 8);
        // Starts behind the 16-byte header. progress.bin is tried at every byte, the much larger
        // snapshots at every 97th.
        for (size_t at = 16; at < size; at += e == 0 ? 1 : 97) {
            std::vector<ProgressFileEntry> changed = entries;
            // Changes the unpacked payload, and the package is then built around it. The stream
            // unpacks properly, so the stale CRC has to catch the change, unlike in the first
            // sweep, which altered the packed file.
            changed[e].data[at] ^= 0x10;
            ProgressModel model;
            std::string reason;
            EXPECT_FALSE(ReadModel(ProgressFile_BuildEntries(changed), &model, &reason));
            std::string name(changed[e].name.begin(), changed[e].name.end());
            EXPECT_EQ(reason, name + ": payload CRC32 mismatch (damaged or edited)") << at;
        }
    }
}

// A file of 2,047 small entries that each claim 16 MiB is refused on its
// headers, before anything is unpacked.
TEST(CampaignProgressReader, EntryBombIsRefusedWithoutALargeAllocation) {
    // Calls the package reader directly, so the size limit of the load plays no part: 512 + 2047 *
    // (512 + 260) bytes are about 1.5 MiB.
    ProgressFilePackage bomb;
    ProgressFileEntry entry(u"progress.bin", {});
    // 16 MiB is the largest unpacked size a header may claim and 260 bytes the smallest packed
    // size, so each entry is acceptable by itself and only the sum can be refused.
    entry.unpackedSize = 0x1000000u;
    entry.firstWord = kProgressFileBinTag;
    entry.packed = Bytes(260, 0);
    bomb.entries.assign(2047, entry);
    Bytes file = ProgressFile_Build(bomb);
    // Taken after the file is built, so that the fixture's own allocations are not charged to the
    // reader.
    LowMemoryStats before = LowMemory_Stats();
    std::vector<ProgressEntry> entries;
    std::string reason;
    EXPECT_FALSE(CampaignProgress_ReadPackage(file, &entries, &reason));
    // Entries 0 to 3 claim 64 MiB together, and entry 4 would make it 80. That entry 4 is named,
    // and not the bad data of entry 0, shows that the headers are added up before anything is
    // unpacked.
    EXPECT_EQ(reason, "package entry 4: bad packed or unpacked size");
    EXPECT_TRUE(entries.empty());
    // The large pool's peak did not grow by an unpacked entry's 16 MiB.
    LowMemoryStats after = LowMemory_Stats();
    // The peak may already stand high from earlier work in this process, so it is held against its
    // old value or the memory committed before plus 4 MiB, whichever is larger. One unpacked entry
    // on top of that would need 16 MiB.
    EXPECT_LE(after.largePeak, std::max(before.largePeak, before.largeCommitted + 0x400000));

    // Four such entries fit the 64 MiB; they are unpacked (and fail as packed data).
    bomb.entries.resize(4);
    // Exactly 64 MiB is still allowed, so this call gets past the headers, and the first entry's
    // 260 zero bytes fail to unpack. Together with the refusal above it fixes the limit from both
    // sides.
    EXPECT_FALSE(CampaignProgress_ReadPackage(ProgressFile_Build(bomb), &entries, &reason));
    EXPECT_EQ(reason, "package entry 0: payload does not unpack");
}

}  // namespace
