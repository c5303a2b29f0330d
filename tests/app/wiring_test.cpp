// The program's wiring read back: every slot of the tables through which a
// lower layer reaches the layers above it, and the slot variables the wiring
// sets, as App_InstallSubsystems leaves them (installed once, before the
// first test, as main installs them before WinMain). Each table's slots are
// read by the name list written beside its declaration (SLOT: the program
// fills it; KEPT: it stays as the table starts, for the reason written
// beside the slot), and each is compared with what it held before the
// wiring ran: an empty slot and a do-nothing default look alike to the code
// that calls them, and a registration left out shows nowhere below the
// program itself; here it fails naming the table and the slot.
//
// Not read here: the service slots that the start-up chain fills while it
// runs (the window's timers and pump, input, the present and capture hooks,
// the 2D primitives, the network transport, the error box), which need the
// window and the display; the wiring's part of those is StartupHooks, read
// whole below.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "data/asset_services.h"
#include "data/package.h"
#include "data/scenario_catalog.h"
#include "data/text_resource.h"
#include "frontend/command_rows.h"
#include "frontend/custom_map_slots.h"
#include "frontend/results_graph.h"
#include "frontend/scenario_selection.h"
#include "ingame/command_rows.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/save_page.h"
#include "net/commands.h"
#include "net/net_page_slots.h"
#include "platform/gpu_slots.h"
#include "render/game_view_overlay.h"
#include "render/raster.h"
#include "session/campaign_services.h"
#include "session/recorder_slots.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "terrain/path_world_slots.h"
#include "ui/key_commands.h"
#include "ui/neighbours.h"
#include "ui/node.h"
#include "world/army.h"
#include "world/army_preview.h"
#include "world/faction.h"
#include "world/selection.h"

namespace {

struct SlotName {
    std::string name;
    size_t offset;
    size_t size;
    bool kept;  // stays as the table starts
};

// One table (or one slot variable) as the wiring leaves it: where it lies,
// its names, and its bytes before the wiring ran.
struct SlotTable {
    std::string name;
    const void* address;
    size_t bytes;
    std::vector<SlotName> slots;
    std::vector<uint8_t> start;
};

#define QORVANE_TEST_SLOT(slot) SlotName{#slot, offsetof(Table, slot), sizeof(std::declval<Table&>().slot), false},
#define QORVANE_TEST_KEPT(slot) SlotName{#slot, offsetof(Table, slot), sizeof(std::declval<Table&>().slot), true},
// A table with its name list.
#define QORVANE_TEST_TABLE(var, LIST)                                                                  \
    [] {                                                                                               \
        using Table = std::remove_reference_t<decltype(var)>;                                          \
        return SlotTable{#var, &var, sizeof(Table), {LIST(QORVANE_TEST_SLOT, QORVANE_TEST_KEPT)}, {}}; \
    }()
// A slot variable of its own (an array: one slot per element).
SlotTable Variable(const char* name, const void* address, size_t bytes, size_t count = 1) {
    SlotTable table{name, address, bytes, {}, {}};
    for (size_t i = 0; i < count; ++i) {
        table.slots.push_back({count == 1 ? std::string() : "[" + std::to_string(i) + "]", i * bytes / count,
                               bytes / count, false});
    }
    return table;
}
#define QORVANE_TEST_VARIABLE(var) \
    Variable(#var, &var, sizeof(var), std::is_array_v<decltype(var)> ? std::extent_v<decltype(var)> : 1)

std::vector<SlotTable>& Tables() {
    static std::vector<SlotTable> tables = [] {
        std::vector<SlotTable> t = {
            QORVANE_TEST_TABLE(StartupHooks, QORVANE_STARTUP_HOOKS),
            QORVANE_TEST_TABLE(GraphicsDriverSlots, QORVANE_GRAPHICS_DRIVER_SLOTS),
            QORVANE_TEST_TABLE(GraphicsAssetSlots, QORVANE_GRAPHICS_ASSET_SLOTS),
            QORVANE_TEST_TABLE(GpuRendererSlots, QORVANE_GPU_RENDERER_SLOTS),
            QORVANE_TEST_TABLE(AssetServiceSlots, QORVANE_ASSET_SERVICE_SLOTS),
            QORVANE_TEST_TABLE(ScenarioCatalogSlots, QORVANE_SCENARIO_CATALOG_SLOTS),
            QORVANE_TEST_TABLE(PathWorldSlots, QORVANE_PATH_WORLD_SLOTS),
            QORVANE_TEST_TABLE(ArmyNeighbourSlots, QORVANE_ARMY_NEIGHBOUR_SLOTS),
            QORVANE_TEST_TABLE(ArmyPreviewSlots, QORVANE_ARMY_PREVIEW_SLOTS),
            QORVANE_TEST_TABLE(ModelRenderSlots, QORVANE_MODEL_RENDER_SLOTS),
            QORVANE_TEST_TABLE(FactionServiceSlots, QORVANE_FACTION_SERVICE_SLOTS),
            QORVANE_TEST_TABLE(SelectionServiceSlots, QORVANE_SELECTION_SERVICE_SLOTS),
            QORVANE_TEST_TABLE(SessionHooks, QORVANE_SESSION_HOOKS),
            QORVANE_TEST_TABLE(CampaignServiceSlots, QORVANE_CAMPAIGN_SERVICE_SLOTS),
            QORVANE_TEST_TABLE(RecorderEventSlots, QORVANE_RECORDER_EVENT_SLOTS),
            QORVANE_TEST_TABLE(TickSteps, QORVANE_TICK_STEPS),
            QORVANE_TEST_TABLE(OverlayTextSlots, QORVANE_OVERLAY_TEXT_SLOTS),
            QORVANE_TEST_TABLE(UiNeighbourSlots, QORVANE_UI_NEIGHBOUR_SLOTS),
            QORVANE_TEST_TABLE(NetPageSlots, QORVANE_NET_PAGE_SLOTS),
            QORVANE_TEST_TABLE(SavePageSlots, QORVANE_SAVE_PAGE_SLOTS),
            QORVANE_TEST_TABLE(ScenarioCustomMapSlots, QORVANE_SCENARIO_CUSTOM_MAP_SLOTS),
            QORVANE_TEST_TABLE(FrontendCustomMapSlots, QORVANE_FRONTEND_CUSTOM_MAP_SLOTS),
            QORVANE_TEST_VARIABLE(ErrorTextHook_Lookup),
            QORVANE_TEST_VARIABLE(CustomMapHook_ServeFile),
            QORVANE_TEST_VARIABLE(CustomMapHook_LookupText),
            QORVANE_TEST_VARIABLE(CameraHook_Invalidate),
            QORVANE_TEST_VARIABLE(TerrainHook_RunningWorld),
            QORVANE_TEST_VARIABLE(CursorHook_SelectShape),
            QORVANE_TEST_VARIABLE(PointerHook_NextEvent),
            QORVANE_TEST_VARIABLE(RasterBlendNumberBuffers),
            QORVANE_TEST_VARIABLE(KeyCommandTableFills),
            QORVANE_TEST_VARIABLE(HudHook_ScenesDrawn),
            QORVANE_TEST_VARIABLE(InGameHook_IsActionHeld),
            QORVANE_TEST_VARIABLE(InGameFrontendInfoLineWord),
        };
        // The in-game page template's nodes whose class the frontend owns:
        // the game view (a scene view) and the results page's three graphs.
        auto classWord = [](const char* name, uint32_t node) {
            auto* at = reinterpret_cast<UiNode*>(InGamePageTemplate() + node);
            return Variable(name, &at->classTable, sizeof at->classTable);
        };
        t.push_back(classWord("InGamePageTemplate game view class", kInGameGameView));
        for (uint32_t i = 0; i < 3; ++i) {
            t.push_back(classWord(("InGamePageTemplate results graph " + std::to_string(i) + " class").c_str(),
                                  kInGameResultsGraphNodes[i]));
        }
        return t;
    }();
    return tables;
}

class Wiring : public ::testing::Environment {
public:
    void SetUp() override {
        for (SlotTable& table : Tables()) {
            const auto* bytes = static_cast<const uint8_t*>(table.address);
            table.start.assign(bytes, bytes + table.bytes);
        }
        App_InstallSubsystems();
    }
};
const ::testing::Environment* const wiring = ::testing::AddGlobalTestEnvironment(new Wiring);

std::string SlotOf(const SlotTable& table, const SlotName& slot) {
    if (slot.name.empty()) return table.name;
    return table.name + (slot.name[0] == '[' ? "" : ".") + slot.name;
}

// Every byte of every table lies in exactly one named slot: a slot added to
// a table without a name in its list fails here, naming where it lies.
TEST(WiringTest, EveryTableNamesEachOfItsSlotsOnce) {
    for (const SlotTable& table : Tables()) {
        std::vector<int> names(table.bytes, 0);
        for (const SlotName& slot : table.slots) {
            ASSERT_LE(slot.offset + slot.size, table.bytes) << SlotOf(table, slot);
            for (size_t b = slot.offset; b < slot.offset + slot.size; ++b) names[b] += 1;
        }
        for (size_t b = 0; b < table.bytes; ++b) {
            if (names[b] == 1) continue;
            size_t end = b;
            while (end < table.bytes && names[end] == names[b]) ++end;
            // The named slot that ends where the unnamed bytes begin.
            std::string after = "the table's start";
            for (const SlotName& slot : table.slots) {
                if (slot.offset + slot.size == b) after = slot.name;
            }
            ADD_FAILURE() << table.name << ": bytes " << b << ".." << end << " (after " << after << ") lie in "
                          << names[b] << " names of its list (a slot without a name, or two names for one)";
            b = end - 1;
        }
    }
}

// Every slot the program fills holds, after the wiring, something else than
// the table started with (an empty slot, or its do-nothing default); every
// slot kept stays as it started.
TEST(WiringTest, TheWiringFillsEverySlotOfItsTables) {
    for (const SlotTable& table : Tables()) {
        const auto* now = static_cast<const uint8_t*>(table.address);
        for (const SlotName& slot : table.slots) {
            const bool changed = std::memcmp(now + slot.offset, table.start.data() + slot.offset, slot.size) != 0;
            bool empty = true;
            for (size_t b = slot.offset; b < slot.offset + slot.size; ++b) empty = empty && now[b] == 0;
            if (slot.kept) {
                EXPECT_FALSE(changed) << SlotOf(table, slot) << ": listed as kept, yet the wiring changes it";
            } else {
                EXPECT_TRUE(changed && !empty) << SlotOf(table, slot) << ": not filled by the wiring ("
                                               << (empty ? "empty" : "left at its default") << ")";
            }
        }
    }
}

// The network layer's command tables: each row carries the code and the
// handler of its row in the layers' lists (the queue functions of rows 0
// and 1, and the in-game table's row 2, are the network layer's own).
TEST(WiringTest, EveryCommandTableRowHasItsCodeAndHandler) {
    const struct {
        const char* name;
        const CommandTableRow* rows;
        const CommandRowSource* sources;
        int count, queueRows;
    } tables[] = {{"FrontendCommandTable", FrontendCommandTable, FrontendCommandRowSources, kFrontendCommandRows, 2},
                  {"InGameCommandTable", InGameCommandTable, InGameCommandRowSources, kInGameCommandRows, 3}};
    for (const auto& table : tables) {
        for (int row = 0; row < table.count; ++row) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%X", static_cast<uint32_t>(table.sources[row].code));
            const std::string name = std::string(table.name) + " row " + std::to_string(row) + " (code " + code + ")";
            EXPECT_EQ(table.rows[row].code, table.sources[row].code) << name << ": another code registered";
            EXPECT_NE(table.rows[row].handler, nullptr) << name << ": no handler registered";
            if (row >= table.queueRows) {
                EXPECT_EQ(table.rows[row].handler, table.sources[row].handler) << name << ": another handler registered";
            }
        }
    }
}

}  // namespace
