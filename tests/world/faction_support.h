// Shared pieces of the faction tests: the world fixture with the factions'
// service slots pointed at the test's own session (world, game flags, level
// record, technology file, statistics history, player list), a field grid in
// the arena, armies with models linked into the world list, and the recorded
// alerts and panel refreshes.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/random.h"
#include "core/standin_calls.h"
#include "ingame/terrain_editor.h"
#include "terrain/field_grid.h"
#include "tests/world/world_support.h"
#include "world/diplomacy.h"
#include "world/faction.h"
#include "world/tech_tree.h"

struct RecordedAlert {
    uint32_t flag, view, angle;
    int32_t y, x;
    uint32_t priority, number;
    bool operator==(const RecordedAlert&) const = default;
};

class FactionTest : public WorldTest {
public:
    struct LevelScriptRow {
        uint32_t word, faction, value, asset;
    };

    void SetUp() override {
        WorldTest::SetUp();
        current_ = this;
        std::memset(FactionHitCounters, 0, sizeof FactionHitCounters);
        level_.assign(2048, 0);
        tec_.assign(512 + 256 * 64, 0);
        history_.assign(kFactionStatisticsRows, FactionStatisticsRow{});
        FactionServiceSlots = {};
        FactionServiceSlots.World = [] { return current_->world_; };
        FactionServiceSlots.GameFlags = [] { return current_->gameFlags_; };
        FactionServiceSlots.LevelImage = [] { return static_cast<const uint8_t*>(current_->level_.data()); };
        FactionServiceSlots.TechnologyFile = [] { return static_cast<const uint8_t*>(current_->tec_.data()); };
        FactionServiceSlots.StatisticsHistory = [] { return current_->history_.data(); };
        FactionServiceSlots.PlayerCount = [] { return static_cast<uint32_t>(current_->players_.size()); };
        FactionServiceSlots.PlayerId = [](uint32_t i) { return current_->players_[i][0]; };
        FactionServiceSlots.PlayerFaction = [](uint32_t i) { return &current_->players_[i][1]; };
        // The alerts are recorded as the interface would receive them.
        FactionServiceSlots.AlertList_Insert = [](uint32_t flag, uint32_t zero, uint32_t view, uint32_t angle,
                                                  int32_t y, int32_t x, uint32_t priority, uint32_t number) {
            StandInService_Record("AlertList_Insert", {flag, zero, view, angle, y, x, priority, number});
        };
        // The build lists' and the diplomacy rows' refreshes are recorded by name.
        FactionServiceSlots.ReadyListPanel_Refresh = [](WorldContext*) { StandInService_Record("ReadyListPanel_Refresh", {}); };
        FactionServiceSlots.ConstructionMenu_Refresh = [](WorldContext*) {
            StandInService_Record("ConstructionMenu_Refresh", {});
        };
        FactionServiceSlots.ProductionMenu_Refresh = [](WorldContext*) { StandInService_Record("ProductionMenu_Refresh", {}); };
        FactionServiceSlots.DiplomacyPanel_Refresh = [](WorldContext* world) {
            StandInService_Record("DiplomacyPanel_Refresh", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(world))});
        };
        world_->viewFaction = 1;
        for (uint32_t f = 0; f < 8; ++f) {
            Factions.playState[f] = 1;
            Factions.records[f].allies = 1u << f | 1u;
            Factions.records[f].technologies[0] = 1;
        }
        StandInServiceCalls_Take();
        savedRandom_ = RandomHook_Next;
    }
    void TearDown() override {
        RandomHook_Next = savedRandom_;
        FactionServiceSlots = {};
        for (auto& block : blocks_) block.clear();
        WorldTest::TearDown();
    }

    // The alerts posted since the last call.
    static std::vector<RecordedAlert> Alerts() {
        std::vector<RecordedAlert> alerts;
        for (const StandInServiceCall& call : StandInServiceCalls_Take()) {
            if (std::string(call.service) != "AlertList_Insert") continue;
            const auto& a = call.args;
            alerts.push_back({static_cast<uint32_t>(a[0]), static_cast<uint32_t>(a[2]), static_cast<uint32_t>(a[3]),
                              static_cast<int32_t>(a[4]), static_cast<int32_t>(a[5]), static_cast<uint32_t>(a[6]),
                              static_cast<uint32_t>(a[7])});
        }
        return alerts;
    }
    // The names of the services called since the last call, in order.
    static std::vector<std::string> Services() {
        std::vector<std::string> names;
        for (const StandInServiceCall& call : StandInServiceCalls_Take()) names.emplace_back(call.service);
        return names;
    }

    // A field grid of width x height zeroed cells in the arena, attached to the world.
    FieldGridHeader* AttachGrid(uint32_t width, uint32_t height) {
        auto* grid = static_cast<FieldGridHeader*>(Alloc(sizeof(FieldGridHeader) + size_t{width} * height * 128));
        grid->width = width;
        grid->height = height;
        world_->fieldGrid = Ptr32_FromPointer(grid);
        return grid;
    }

    // Army slot i of faction f with a runtime of model `id`, its root linked
    // into the world list (at the head).
    ModelRuntime* Place(size_t i, uint32_t faction, uint32_t id) {
        Army* army = ArmyAt(i, faction);
        ModelRuntime* runtime = CreateFor(army, id);
        WorldObject* node = Node(runtime->root);
        if ((node->flags & kObjectLinked) == 0) WorldObject_LinkIntoList(node);
        return runtime;
    }

    // Sets f's level towards g.
    static void SetLevel(uint32_t f, uint32_t g, uint32_t level) {
        uint32_t& r = Factions.records[f].relations;
        r = (r & ~(15u << (4 * g))) | (level << (4 * g));
    }
    TechnologyRow& Row(uint32_t n) { return reinterpret_cast<TechnologyRow*>(tec_.data() + 512)[n]; }
    LevelScriptRow* ScriptRows() { return reinterpret_cast<LevelScriptRow*>(level_.data() + 896); }
    uint8_t* Trigger(uint32_t t) { return level_.data() + 1920 + 8 * t; }

    // A scripted random generator: the numbers in order, then zeros.
    static void ScriptRandom(std::vector<uint32_t> numbers) {
        scripted_ = std::move(numbers);
        drawn_ = 0;
        RandomHook_Next = [] { return drawn_ < scripted_.size() ? scripted_[drawn_++] : (++drawn_, 0u); };
    }

    static inline FactionTest* current_ = nullptr;
    static inline std::vector<uint32_t> scripted_;
    static inline size_t drawn_ = 0;
    uint32_t gameFlags_ = 0;
    std::vector<uint8_t> level_;
    std::vector<uint8_t> tec_;
    std::vector<FactionStatisticsRow> history_;
    std::vector<std::array<uint32_t, 2>> players_;  // {player id, faction}
    std::array<std::vector<uint8_t>, 8> blocks_;
    RandomFn savedRandom_ = nullptr;
};
