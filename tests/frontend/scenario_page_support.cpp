#include "tests/frontend/scenario_page_support.h"

#include <cstring>
#include <filesystem>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "tests/fixtures/file_services.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/str_page.h"
#include "ui/font.h"
#include "ui/page.h"

std::string Flat(const char16_t* text) {
    char buffer[256] = {};
    RichText_FlattenToBytes(sizeof buffer, buffer, text);
    return buffer;
}
// The text a row's cell continues with.
const char16_t* CellText(const uint8_t* row, uint32_t offset) {
    // The cell is three 16-bit units: the command 0x8019, then two units that together form the
    // 32-bit address of the text. A different command is reported, but the address is still
    // decoded.
    char16_t cell[3];
    std::memcpy(cell, row + offset, sizeof cell);
    EXPECT_EQ(cell[0], 0x8019) << "a continue command at " << offset;
    return Ptr32_ToPointer<const char16_t>(RichText_DataWord(cell + 1));
}
// Two hops: list->rows is the address of an array of 32-bit row addresses. The index must be below
// the list's rowCount.
const uint8_t* RowAt(UiListBox* list, uint32_t index) {
    return Ptr32_ToPointer<uint8_t>(Ptr32_ToPointer<uint32_t>(list->rows)[index]);
}

ScenarioCustomMapSlotTable ScenarioPageCustomMaps;
CustomMapLookupTextFn ScenarioPageCustomMapTexts;

std::string ScenarioRowName(const uint8_t* row) {
    std::string name;
    // 56 units are 112 bytes, so a name without a NUL ends before byte 112, where level rows keep
    // their id. The cast keeps only the low byte of each unit.
    for (size_t i = 0; i < 56; ++i) {
        char16_t unit = 0;
        std::memcpy(&unit, row + 2 * i, 2);
        if (unit == 0) break;
        name.push_back(static_cast<char>(unit));
    }
    return name;
}

std::vector<CommandRecord> FrontendQueue_Take() {
    std::vector<CommandRecord> sent;
    while (NetCommandQueue_FrontendCount() > 0) {
        uint8_t packet[32] = {};
        NetCommandQueue_PopFrontend(packet);
        CommandRecord record;
        std::memcpy(&record, packet + 16, sizeof record);
        sent.push_back(record);
    }
    return sent;
}

std::vector<CommandRecord> FrontendCommands_SentAsHost(const std::function<void()>& send) {
    // Empties the queue first, so the result holds only what `send` queued and no leftovers.
    FrontendQueue_Take();
    const uint32_t mode = NetModeFlags;
    NetModeFlags = 2;
    send();
    NetModeFlags = mode;
    return FrontendQueue_Take();
}

void FrontendQueue_Deliver(const std::vector<CommandRecord>& records) {
    for (const CommandRecord& r : records) NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, &r);
}

// Returns null when the arena refuses the block; otherwise the copy lives in the arena and
// outlasts `bytes`.
static void* arenaCopy(const Bytes& bytes) {
    void* block = nullptr;
    if (MemoryArena_Alloc(static_cast<uint32_t>(bytes.size()), &block) != 0) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

void ScenarioPageTest::SetUp() {
    FrontendTest::SetUp();
    // The catalog lists the saves through the file I/O buffer.
    FileServices_Ready();
    for (SampleTextPage& page : SampleTextPages()) {
        if (page.page < 33 || page.page > 35) continue;
        WriteFiles({{page.path, page.bytes, "", 0}});
        std::u16string path(page.path.begin(), page.path.end());
        uintptr_t out = 0;
        ASSERT_TRUE(TextPage_Load(page.page, path.c_str(), &out)) << page.path;
    }
    TextLanguage_Select(44);
    // A legible font and the run-time buffer, once per process (arena blocks
    // the test never gives back).
    static void* font = nullptr;
    // Later tests reuse the same font block, so TearDown clears the slots without freeing it.
    if (font == nullptr) {
        font = arenaCopy(FontFile_Build(FontGlyphs_Legible(12), false));
        void* buffer = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(kRichTextRuntimeUnits * 2, &buffer), 0u);
        RichTextRuntimeBuffer = static_cast<char16_t*>(buffer);
    }
    FontSlot[0] = FontSlot[1] = font;
    // Kept before the table is overwritten, because TearDown puts this copy back.
    savedCustomMaps_ = ScenarioCustomMapSlots;
    ScenarioCustomMapSlots = ScenarioPageCustomMaps;
    CustomMapHook_LookupText = ScenarioPageCustomMapTexts;
    ScenarioSelection_ResetMessages();
    WriteDefaultCatalog();
    Enter(12);
    // Entering the page can itself record calls; taking them here leaves each test with only its
    // own.
    StandInCalls_Take();
    StandInServiceCalls_Take();
}

void ScenarioPageTest::TearDown() {
    Frontend_Leave();
    if (ScenarioCatalog != nullptr) ArenaHooks.Free(ScenarioCatalog);
    // Pointer and byte count are reset together, so the next test does not start from the freed
    // block.
    ScenarioCatalog = nullptr;
    ScenarioCatalogBytesUsed = 0;
    ScenarioCustomMapSlots = savedCustomMaps_;
    CustomMapHook_LookupText = nullptr;
    FontSlot[0] = FontSlot[1] = nullptr;
    FrontendTest::TearDown();
}

void ScenarioPageTest::WriteCatalog(const std::vector<CatalogRecordSpec>& levels,
                                    const std::vector<CatalogRecordSpec>& campaigns,
                                    const std::vector<SaveHeadSpec>& saves) {
    // Saves are found by listing the folder, so files of an earlier catalog would show up as extra
    // rows.
    std::filesystem::remove_all(root_.path() + "/save");
    std::filesystem::create_directories(root_.path() + "/save");
    std::vector<GameFile> files = {{"level\\level.dat", CatalogFile_Build(levels), "", 0},
                                   {"level\\campagne.dat", CatalogFile_Build(campaigns), "", 0}};
    for (const SaveHeadSpec& save : saves) {
        files.push_back({"save\\" + std::string(save.fileName.begin(), save.fileName.end()), SaveHead_Build(save), "", 0});
    }
    WriteFiles(files);
    saves_ = saves;
    Rebuild();
}

void ScenarioPageTest::WriteDefaultCatalog() {
    auto level = [](const char16_t* name, uint32_t id, uint32_t u, uint32_t v, uint32_t w) {
        CatalogRecordSpec spec;
        spec.name = name;
        spec.levelId = id;
        spec.value80 = u;
        spec.value96 = v;
        spec.value128 = w;
        spec.shortA = u"L";
        return spec;
    };
    auto campaign = [](const char16_t* name, uint32_t number) {
        CatalogRecordSpec spec;
        spec.name = name;
        spec.value80 = number;
        return spec;
    };
    // Each set is written out of its display order: campaigns 5, 2, 9 must be listed as 2, 5, 9,
    // so file order alone cannot satisfy the sorting tests.
    WriteCatalog({level(u"island.", 1, 1, 1, 0), level(u"first.", 0, 0, 0, 1), level(u"canyon.", 2, 2, 2, 1)},
                 {campaign(u"c5", 5), campaign(u"c2", 2), campaign(u"c9", 9)},
                 {{u"old.sve", 1, 0, false, 1, 0, u"1.1.2026, 10:00"},
                  {u"new.sve", 2, -1, false, 3, 0, u"3.1.2026, 10:00"},
                  {u"mid.sve", 0, -1, false, 2, 5, u"2.1.2026, 10:00"}});
}

void ScenarioPageTest::Rebuild() { ScenarioCatalog_Rebuild(); }

std::vector<std::string> ScenarioPageTest::Names(uint32_t list) {
    std::vector<std::string> names;
    UiListBox* l = List(list);
    // An empty list has no row array, so the answer is an empty vector.
    if (l->rows == 0) return names;
    const uint32_t* rows = Ptr32_ToPointer<uint32_t>(l->rows);
    for (uint32_t i = 0; i < l->rowCount; ++i) names.push_back(ScenarioRowName(Ptr32_ToPointer<uint8_t>(rows[i])));
    return names;
}

uint32_t ScenarioPageTest::SubPage() { return UiPageStack_CurrentPage(Node(kScenarioSubPages)); }

// Takes every recorded call and drops those with another name; asking for a second name straight
// afterwards finds nothing.
std::vector<StandInCall> ScenarioPageTest::Calls(const char* name) {
    std::vector<StandInCall> out;
    for (const StandInCall& call : StandInCalls_Take()) {
        if (std::string(call.handler) == name) out.push_back(call);
    }
    return out;
}

std::vector<StandInCall> ScenarioPageTest::StartAndTake(const char* name) {
    // Discards earlier calls, so the answer covers this one press of Start, whose handler is
    // called directly rather than through the action queue.
    StandInCalls_Take();
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    return Calls(name);
}
