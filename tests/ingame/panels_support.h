// Shared set-up of the in-game panel tests (build lists, upgrade page, save
// page): the text test base (arena, software drawing, fixture fonts) with a
// relocated copy of the in-game page as the running page, laid out on a
// screen; model and design records registered in their tables; armies of
// the pool with their runtimes and world objects in the game view's list;
// the local player's selection block; a technology table; and the in-game
// command queue read back as its records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/ptr32.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/asset_services.h"
#include "data/model_asset.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "net/commands.h"
#include "platform/input.h"
#include "session/session_state.h"
#include "tests/fixtures/font_files.h"
#include "tests/fixtures/window_files.h"
#include "tests/ui/text_support.h"
#include "ui/node.h"
#include "ui/window_graphics.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

// The panel picture sizes the tests give the grids: cell 40 x 30, borders
// 5 + 7 wide and 4 + 6 high.
inline constexpr int32_t kCellW = 40, kCellH = 30, kBorderW = 12, kBorderH = 10;
inline bool PanelTest_PictureSize(uint32_t picture, uint32_t* width, uint32_t* height) {
    switch (picture) {
    case 34: *width = kCellW, *height = kCellH; return true;
    case 27: *width = 5, *height = 1; return true;
    case 28: *width = 7, *height = 1; return true;
    case 26: *width = 1, *height = 4; return true;
    case 31: *width = 1, *height = 6; return true;
    default: *width = *height = 0; return false;
    }
}

// One sent record: code, a, b, c.
struct SentRecord {
    uint32_t code, a, b, c;
    bool operator==(const SentRecord&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const SentRecord& r) {
    return out << std::hex << "{0x" << r.code << ", " << r.a << ", " << r.b << ", " << r.c << "}" << std::dec;
}
// Empties the in-game command queue into records.
inline std::vector<SentRecord> TakeSent() {
    std::vector<SentRecord> sent;
    while (NetCommandQueue_InGameCount() > 0) {
        uint8_t packet[32] = {};
        NetCommandQueue_PopInGame(packet);
        CommandRecord record;
        std::memcpy(&record, packet + 16, sizeof record);
        sent.push_back({record.word0 >> 8, record.a, record.b, record.c});
    }
    return sent;
}

class PanelTest : public TextTest {
protected:
    static constexpr int32_t kScreenW = 800, kScreenH = 600;
    static constexpr uint32_t kLocal = 1;

    void SetUp() override {
        TextTest::SetUp();
        savedPool_ = ArmyPool;
        savedOrigin_ = ArmyPoolOrigin;
        savedRuntimes_ = ModelRuntimePoolBase;
        savedRuntimeOrigin_ = ModelRuntimePoolOrigin;
        savedSelection_ = SelectionServiceSlots;
        savedFaction_ = FactionServiceSlots;
        savedPictures_ = BuildMenu_PictureSize;
        savedAssetServices_ = AssetServiceSlots;
        AssetServiceSlots.TechTree_LacksForArmyAsset = TechTree_LacksForArmyAsset;
        savedWidth_ = ScreenWidth;
        // The pointer rests in the screen's top-left corner, on no build
        // list, unless a test puts it elsewhere; no list of an earlier page
        // is shown.
        savedMouse_ = MouseState;
        MouseState.x = MouseState.y = 0;
        BuildLists_Forget();
        std::memcpy(savedModels_, ModelDefinitionTable, sizeof savedModels_);
        std::memcpy(savedDesigns_, ArmyAssetTable, sizeof savedDesigns_);
        std::memset(ModelDefinitionTable, 0, sizeof savedModels_);
        std::memset(ArmyAssetTable, 0, sizeof savedDesigns_);
        std::memset(&Factions, 0, sizeof Factions);
        for (uint32_t f = 1; f <= 3; ++f) Factions.playState[f] = 1;
        Factions.records[kLocal].technologies[0] = 1;  // technology 0: the plain models
        GameFlagWord = 0;
        NetModeFlags = 0;
        KeyModifierState = 0;
        HoveredDesign = 0;
        NetCommandQueue_ResetInGame();

        armies_ = static_cast<Army*>(Block(kArmyPoolBytes));
        std::memset(armies_, 0, kArmyPoolBytes);
        ArmyPool = armies_;
        ArmyPoolOrigin = reinterpret_cast<uint8_t*>(armies_) - 1;
        runtimes_ = static_cast<ModelRuntime*>(Block(sizeof(ModelRuntime) * kRuntimes));
        std::memset(runtimes_, 0, sizeof(ModelRuntime) * kRuntimes);
        ModelRuntimePoolBase = runtimes_;
        ModelRuntimePoolOrigin = reinterpret_cast<uint8_t*>(runtimes_) - 1;
        objects_ = static_cast<WorldObject*>(Block(sizeof(WorldObject) * kRuntimes));
        std::memset(objects_, 0, sizeof(WorldObject) * kRuntimes);
        techFile_ = static_cast<uint8_t*>(Block(512 + 256 * 64));
        std::memset(techFile_, 0, 512 + 256 * 64);
        FactionServiceSlots = {};
        FactionServiceSlots.TechnologyFile = [] { return static_cast<const uint8_t*>(current_->techFile_); };
        FactionServiceSlots.World = [] { return current_->View(); };
        current_ = this;

        OpenPage(kScreenW, kScreenH);
        block_ = static_cast<PlayerSelectionBlock*>(Block(sizeof(PlayerSelectionBlock)));
        std::memset(block_, 0, sizeof(PlayerSelectionBlock));
        block_->faction = kLocal;
        block_->speedWish = 1;
        std::fill(std::begin(savedBlocks_), std::end(savedBlocks_), nullptr);
        std::copy(std::begin(PlayerSelectionBlockTable), std::begin(PlayerSelectionBlockTable) + 8, savedBlocks_);
        PlayerSelectionBlockTable[0] = block_;
        SelectionServiceSlots = {};
        SelectionServiceSlots.World = [] { return current_->View(); };
        BuildMenu_PictureSize = PanelTest_PictureSize;
    }
    void TearDown() override {
        if (frameGraphics_) UiWindowGraphics = savedFrameWindows_;
        InGamePageRoot = nullptr;
        NetModeFlags = 0;
        GameFlagWord = 0;
        KeyModifierState = 0;
        HoveredDesign = 0;
        NetCommandQueue_ResetInGame();
        std::copy(std::begin(savedBlocks_), std::end(savedBlocks_), std::begin(PlayerSelectionBlockTable));
        std::memcpy(ModelDefinitionTable, savedModels_, sizeof savedModels_);
        std::memcpy(ArmyAssetTable, savedDesigns_, sizeof savedDesigns_);
        ArmyPool = savedPool_;
        ArmyPoolOrigin = savedOrigin_;
        ModelRuntimePoolBase = savedRuntimes_;
        ModelRuntimePoolOrigin = savedRuntimeOrigin_;
        SelectionServiceSlots = savedSelection_;
        FactionServiceSlots = savedFaction_;
        BuildMenu_PictureSize = savedPictures_;
        AssetServiceSlots = savedAssetServices_;
        ScreenWidth = savedWidth_;
        std::memset(&Factions, 0, sizeof Factions);
        BuildLists_Forget();
        MouseState = savedMouse_;
        current_ = nullptr;
        TextTest::TearDown();
    }

    // A fresh relocated copy of the template as the running page, laid out
    // on a screen of w x h; `prepare` (when given) changes the copy before
    // it is relocated, as loading the panel graphics does.
    void OpenPage(int32_t w, int32_t h, const std::function<void(uint8_t*)>& prepare = nullptr) {
        root_ = static_cast<uint8_t*>(Block(kInGameTemplateBytes));
        std::memcpy(root_, InGamePageTemplate(), kInGameTemplateBytes);
        if (prepare) prepare(root_);
        UiNode* root = Node(0);
        const uint32_t base = Ptr32_FromPointer(root_);
        root->width = 0;
        root->firstChild += base;
        UiNode_CallRelocate(base, root);
        InGamePageRoot = root_;
        View()->viewFaction = kLocal;
        View()->localPlayer = 0;
        Layout(w, h);
    }
    void Layout(int32_t w, int32_t h) {
        ScreenWidth = static_cast<uint32_t>(w);
        UiNode* root = Node(0);
        root->left = root->top = 0;
        root->right = w;
        root->bottom = h;
        UiNode_CallLayout(root);
    }

    // For frames compared with expected images: the fixture window set and
    // a legible 12-pixel font in both font slots, the page laid out on w x h
    // (the window set goes back at the end of the test).
    void UseFrameGraphics(int32_t w, int32_t h) {
        if (!frameGraphics_) savedFrameWindows_ = UiWindowGraphics;
        frameGraphics_ = true;
        UiWindowGraphics = Asset(WindowSetFile_Build());
        FontSlot[0] = FontSlot[1] = Asset(FontFile_Build(FontGlyphs_Legible(12), false));
        Layout(w, h);
    }

    UiNode* Node(uint32_t offset) const { return reinterpret_cast<UiNode*>(root_ + offset); }
    uint32_t& Word(uint32_t offset) const { return *reinterpret_cast<uint32_t*>(root_ + offset); }
    WorldContext* View() const { return reinterpret_cast<WorldContext*>(root_ + kInGameGameView); }

    // A model definition of 640 bytes: id, runtime class, class flags, the
    // technology it needs; `words` are further (offset, value) pairs.
    ModelDefinition* AddModel(uint32_t id, uint32_t cls, uint32_t classFlags = 0, uint32_t tech = 0,
                              std::vector<std::pair<uint32_t, uint32_t>> words = {}) {
        auto* model = static_cast<uint8_t*>(Block(640));
        std::memset(model, 0, 640);
        AssetBytes_Put32(model, 0, 640);
        AssetBytes_Put32(model, 8, id);
        AssetBytes_Put32(model, 76, cls);
        AssetBytes_Put32(model, 196, classFlags);
        AssetBytes_Put32(model, 448, tech);
        for (auto [offset, value] : words) AssetBytes_Put32(model, offset, value);
        auto* slot = std::find(std::begin(ModelDefinitionTable), std::end(ModelDefinitionTable), nullptr);
        *slot = reinterpret_cast<ModelDefinition*>(model);
        return *slot;
    }
    // A design record: id, flags, one tree node of `model`, a picture, a price
    // and successors, registered in the next free slot.
    ArmyAssetRecord* AddDesign(uint32_t id, uint32_t flags, uint32_t model, void* picture, uint32_t price,
                               std::vector<uint32_t> successors = {}) {
        auto* design = static_cast<uint8_t*>(Block(128));
        std::memset(design, 0, 128);
        auto* node = static_cast<uint8_t*>(Block(64));
        std::memset(node, 0, 64);
        AssetBytes_Put32(node, 32, model);
        AssetBytes_Put32(design, 0, 128);
        AssetBytes_Put32(design, 8, id);
        AssetBytes_Put32(design, 12, Ptr32_FromPointer(node));
        AssetBytes_Put32(design, 20, flags);
        AssetBytes_Put32(design, 28, picture == nullptr ? 0 : Ptr32_FromPointer(picture));
        AssetBytes_Put32(design, 40, price);
        for (size_t i = 0; i < successors.size(); ++i) AssetBytes_Put32(design, 48 + 4 * i, successors[i]);
        auto* slot = std::find(std::begin(ArmyAssetTable), std::end(ArmyAssetTable), nullptr);
        *slot = reinterpret_cast<ArmyAssetRecord*>(design);
        return *slot;
    }
    // An army of the faction with a runtime of `model`, its root object in
    // the view's list (kind 0).
    Army* AddArmy(uint32_t faction, const ModelDefinition* model, uint32_t design = 0) {
        const uint32_t i = armyCount_++;
        Army* army = &armies_[i];
        ModelRuntime* runtime = &runtimes_[i];
        WorldObject* object = &objects_[i];
        runtime->definition = Ptr32_FromPointer(model);
        runtime->root = Ptr32_FromPointer(object);
        runtime->army = Ptr32_FromPointer(army);
        army->runtime = Ptr32_FromPointer(runtime);
        army->node = Ptr32_FromPointer(object);
        army->faction = faction;
        army->asset = design;
        object->owner = Ptr32_FromPointer(runtime);
        object->kind = kObjectModelNode;
        object->next = View()->objects;
        View()->objects = Ptr32_FromPointer(object);
        return army;
    }
    static ModelRuntime* RuntimeOf(Army* army) { return Ptr32_ToPointer<ModelRuntime>(army->runtime); }
    void Select(std::vector<Army*> armies) {
        std::memset(block_->selection, 0, sizeof block_->selection);
        for (size_t i = 0; i < armies.size(); ++i) block_->selection[i] = Ptr32_FromPointer(armies[i]);
    }
    TechnologyRow& Tech(uint32_t n) { return *reinterpret_cast<TechnologyRow*>(techFile_ + 512 + 64 * n); }
    // A picture: one 32-bit image of the cell's size in one colour (an arena block).
    void* Picture(uint32_t colour) {
        return Asset(GfxFile_Build({}, {GfxImage_Argb(kCellW, kCellH, std::vector<uint32_t>(kCellW * kCellH, colour))}));
    }

    static constexpr uint32_t kRuntimes = 64;
    uint8_t* root_ = nullptr;
    Army* armies_ = nullptr;
    ModelRuntime* runtimes_ = nullptr;
    WorldObject* objects_ = nullptr;
    uint32_t armyCount_ = 0;
    uint8_t* techFile_ = nullptr;
    PlayerSelectionBlock* block_ = nullptr;
    static inline PanelTest* current_ = nullptr;

private:
    Army* savedPool_ = nullptr;
    uint8_t* savedOrigin_ = nullptr;
    ModelRuntime* savedRuntimes_ = nullptr;
    uint8_t* savedRuntimeOrigin_ = nullptr;
    SelectionServiceSlotTable savedSelection_{};
    FactionServiceSlotTable savedFaction_{};
    bool (*savedPictures_)(uint32_t, uint32_t*, uint32_t*) = nullptr;
    AssetServiceSlotTable savedAssetServices_{};
    uint32_t savedWidth_ = 0;
    MouseStateRecord savedMouse_{};
    ModelDefinition* savedModels_[kModelDefinitionSlots]{};
    ArmyAssetRecord* savedDesigns_[kArmyAssetSlots]{};
    void* savedBlocks_[8]{};
    bool frameGraphics_ = false;
    void* savedFrameWindows_ = nullptr;
};
