// The HUD values: resource gauges, the info line's statistics with the
// frame-rate flag, the roster, the network player list, the minimap press
// and the selection info pages.
//
// Names of players come from peers and savegames: each is cut to 20 units
// and cleaned of live rich-text commands before it is shown. Arithmetic on
// game words is done in 64 bits.
#include "ingame/hud.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/spinlock.h"
#include "core/startup.h"
#include "core/text.h"
#include "data/army_asset.h"
#include "data/asset_common.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "ingame/selection_info.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "render/camera.h"
#include "render/driver.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/node.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/tech_tree.h"
#include "world/world_object.h"

// Fills the text buffers and nodes of the in-game page from faction records, lobby records, frame
// counters and the local player's block. Nodes are found by byte offset from the page root, and
// the panels are laid out or invalidated only once the page is open. HudStatistics_Update is the
// periodic entry: it works out the counts since its last full run, sends the slow flag when that
// changes and refreshes the roster. Hud_Refresh rebuilds the selection info from the current
// selection or the pending placement.
HudStatisticsState HudStatistics;
uint32_t (*HudHook_ScenesDrawn)() = nullptr;
char16_t HudRosterText[kHudRosterTextUnits];
char16_t HudPlayerListLines[kHudPlayerListLines][64];

namespace {

constexpr uint32_t kNameUnits = 20;
constexpr uint32_t kNoticeLabel = 2280;      // the notice box's label
constexpr uint32_t kViewGroundPoint = 232;   // the game view's ground point under the pointer (x, y)
constexpr uint32_t kNoGround = 0x7FFFFFFF;
constexpr uint32_t kSlowFlag = 2;
constexpr uint32_t kFactionNameText = 8563;
constexpr uint32_t kRosterLineText = 8658;
constexpr uint32_t kRosterNamesText = 8659;
constexpr uint32_t kRosterNoNamesText = 8660;
constexpr uint32_t kPlayerWaitingText = 65285;
constexpr uint32_t kModelNameText = 1572943;
constexpr uint32_t kUnitInfoText = kUnitInfoFirstText;

// Keeps a cut roster to one log line until Hud_ResetMessages, since the roster is rebuilt at every
// statistics refresh.
bool rosterCutLogged = false;
bool slowShown = false;  // the slow flag this machine last sent for the local player

// The offset counts bytes whatever T is, and nothing checks it, so it must be one of the page's
// layout constants.
template <class T>
T* rootAt(uint8_t* root, uint32_t offset) {
    return reinterpret_cast<T*>(root + offset);
}
WorldContext* viewOf(uint8_t* root) { return rootAt<WorldContext>(root, kInGameGameView); }
// A root width of -1 marks a page that is not open; its nodes may be written then, but are not
// invalidated.
bool pageOpen(uint8_t* root) { return reinterpret_cast<const UiNode*>(root)->width != -1; }

// The local player's block (the view's dword 92 is the block + 128).
PlayerSelectionBlock* localBlock(uint8_t* root) {
    const uint32_t word = rootAt<uint32_t>(root, kInGameGameView)[92];
    // Tested before the 128 bytes are taken off, since afterwards a missing block would look like
    // an ordinary address.
    if (word == 0) return nullptr;
    return reinterpret_cast<PlayerSelectionBlock*>(Ptr32_ToPointer<uint8_t>(word) - 128);
}

void formatSigned(int64_t value, char16_t* out) {
    // The formatter takes 32 bits, so larger values stop at the limit: 3,000,000,000 shows as
    // 2147483647. The lower bound is one above INT32_MIN, so the value without its sign still fits
    // an int32.
    const int64_t bounded = std::clamp<int64_t>(value, INT32_MIN + 1, INT32_MAX);
    Text_FormatNumber(kFormatSigned | kFormatTerminate, 0, 10, 1, static_cast<uint32_t>(bounded), out);
}
void formatUnsigned(uint32_t value, char16_t* out) { Text_FormatNumber(kFormatTerminate, 0, 10, 1, value, out); }
void copyText(char16_t* out, uint32_t capacity, const char16_t* text) {
    uint32_t n = 0;
    while (text != nullptr && n + 1 < capacity && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

// A player's name: at most 20 units, live commands removed.
void cleanName(const char16_t* name, char16_t out[kNameUnits + 1]) {
    // Stops after 20 units even when the name has no terminator. The cleaning follows the cut, so
    // it works on exactly the text that will be shown.
    uint32_t n = 0;
    while (n < kNameUnits && name[n] != 0) {
        out[n] = name[n];
        ++n;
    }
    out[n] = 0;
    RichText_CleanUntrusted(out, kNameUnits + 1);
}

void invalidate(uint8_t* root, uint32_t offset) {
    if (pageOpen(root)) UiNode_Invalidate(rootAt<UiNode>(root, offset));
}

}  // namespace

void Hud_ResetMessages() { rosterCutLogged = false; }

void Hud_FormatSeconds(uint32_t ticks, char16_t* out, uint32_t bytes) {
    // The game clock's: 1,200 ticks a minute.
    constexpr uint32_t kTicksPerSecond = 20;
    // Static because the placeholder binding keeps the buffer's address in a 32-bit field. The
    // next call overwrites it, so the text is flattened into out before returning.
    static char16_t number[16];
    // Rounds to the nearest second: 29 ticks give 39 / 20 = 1 and 30 give 40 / 20 = 2. From 1 to 9
    // ticks the quotient is 0 and is raised to 1, so just 0 ticks shows as 0. The 64-bit sum can't
    // overflow.
    const uint64_t rounded = (uint64_t{ticks} + kTicksPerSecond / 2) / kTicksPerSecond;
    const uint32_t seconds = ticks == 0 ? 0 : static_cast<uint32_t>(std::max<uint64_t>(rounded, 1));
    formatUnsigned(seconds, number);
    char16_t* text = TextResource_Get(kCaptionSeconds);
    RichText_BindPlaceholder(0, number, text);
    if (bytes >= sizeof(char16_t)) out[0] = 0;
    RichText_FlattenToUtf16(bytes, out, text, nullptr);
}

// --- resources ------------------------------------------------------------------

void HudResources_Update() {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr) return;
    const uint32_t f = viewOf(root)->viewFaction;
    if (!Faction_IsValid(f)) return;
    const FactionRecord& r = Factions.records[f];
    // The records count in sixteenths, so a stock of 80 shows as 80 >> 4 = 5. Used and short
    // energy are added in 64 bits before the shift, which keeps the carry of a large sum.
    const int32_t values[3][2] = {
        {r.stockA >> 4, r.capacityA >> 4},
        {r.stockB >> 4, r.capacityB >> 4},
        {static_cast<int32_t>((uint64_t{r.energyUsed} + r.energyShort) >> 4),
         static_cast<int32_t>(r.generatorCapacity >> 4)}};
    for (uint32_t k = 0; k < 3; ++k) {
        UiGauge* gauge = rootAt<UiGauge>(root, kInGameGauges[k]);
        // A gauge whose value and maximum are unchanged is skipped, so it isn't redrawn for
        // nothing.
        if (gauge->value == values[k][0] && gauge->maximum == values[k][1]) continue;
        gauge->value = values[k][0];
        gauge->maximum = values[k][1];
        invalidate(root, kInGameGauges[k]);
    }
    // The energy gauge's marker: the free energy plus the second resource's income.
    UiGauge* energy = rootAt<UiGauge>(root, kInGameGauges[2]);
    const int32_t marker = static_cast<int32_t>(static_cast<uint32_t>((uint64_t{r.freeEnergy >> 4} + r.incomeB)));
    if (energy->marker != marker) {
        energy->marker = marker;
        invalidate(root, kInGameGauges[2]);
    }
    char16_t stock[16];
    formatSigned(r.stockA >> 4, stock);
    if (std::memcmp(stock, HudResourceTexts[0], sizeof stock) != 0) {
        std::memcpy(HudResourceTexts[0], stock, sizeof stock);
        invalidate(root, kInGameGaugeLabels[0]);
    }
}

// --- statistics ------------------------------------------------------------------

void HudStatistics_Reset() {
    HudStatistics = {};
    // Both counters start from their present readings, so the first refresh counts what was drawn
    // since this reset and not since the program started.
    HudStatistics.scenesAtLast = HudHook_ScenesDrawn != nullptr ? HudHook_ScenesDrawn() : 0;
    HudStatistics.packetsAtLast = RasterPacketCount;
    slowShown = false;
}

void HudStatistics_Format(const HudStatisticsInputs& in, char16_t (*texts)[16]) {
    formatUnsigned(in.frames, texts[0]);
    // Packets per frame with two decimals; no frame gives 0.00.
    if (in.frames == 0) {
        copyText(texts[1], 16, u"0.00");
    } else {
        // 1000 packets in 3 frames give 33333 hundredths, written as 333.33. The product is formed
        // in 64 bits because packets * 100 can pass 32 bits.
        const uint64_t hundredths = uint64_t{in.packets} * 100 / in.frames;
        const uint32_t whole = static_cast<uint32_t>(std::min<uint64_t>(hundredths / 100, 0xFFFFFFFFu));
        // Text_FormatNumber returns bytes, so half of that is the number of units and the place of
        // the point. Without kFormatTerminate the end has to be set by hand after the decimals.
        const uint32_t n = Text_FormatNumber(0, 0, 10, 1, whole, texts[1]) / 2;
        texts[1][n] = u'.';
        texts[1][n + 1] = static_cast<char16_t>(u'0' + hundredths / 10 % 10);
        texts[1][n + 2] = static_cast<char16_t>(u'0' + hundredths % 10);
        texts[1][n + 3] = 0;
    }
    copyText(texts[2], 16, u"0.00");
    copyText(texts[3], 16, u"0.00");
    for (uint32_t i = 0; i < 3; ++i) formatSigned(in.position[i], texts[4 + i]);
    for (uint32_t i = 0; i < 3; ++i) formatSigned(in.angles[i], texts[7 + i]);
    for (uint32_t i = 0; i < 2; ++i) {
        // If either coordinate has no ground, both show a dash, so a half-valid point is not
        // displayed.
        if (static_cast<uint32_t>(in.ground[0]) == kNoGround || static_cast<uint32_t>(in.ground[1]) == kNoGround) {
            copyText(texts[10 + i], 16, u"-");
        } else {
            formatSigned(in.ground[i], texts[10 + i]);
        }
    }
    formatUnsigned(in.freeBytes, texts[12]);
    // The time played (1,200 ticks a minute, a started minute counted) as
    // hours and minutes: a duration, never a time of day, so no 12-hour
    // clock's designator and no wrap at 24 hours.
    const uint64_t rounded = uint64_t{in.ticks} + 1199;
    // 1 tick gives 1200, which is 0 hours and 1 minute, shown as 0:01. 72,001 ticks give 73,200: 1
    // hour, and 61 % 60 = 1 minute, shown as 1:01.
    const uint32_t hours = static_cast<uint32_t>(rounded / 72000);
    const uint32_t minutes = static_cast<uint32_t>(rounded / 1200 % 60);
    char16_t time[32] = {};
    const uint32_t n = Text_FormatNumber(0, 0, 10, 1, hours, time) / 2;
    time[n] = u':';
    Text_FormatNumber(kFormatPadZeros | kFormatTerminate, 0, 2, 1, minutes, time + n + 1);
    copyText(texts[13], 16, time);
}

void HudStatistics_Update(void* rootPointer) {
    uint8_t* root = static_cast<uint8_t*>(rootPointer);
    // Does its work on each kHudRefreshCalls-th call. A null root returns before the count, so it
    // doesn't use up a turn.
    if (root == nullptr || ++HudStatistics.calls < kHudRefreshCalls) return;
    HudStatistics.calls = 0;
    const uint32_t scenes = HudHook_ScenesDrawn != nullptr ? HudHook_ScenesDrawn() : 0;
    // Both differences are unsigned, so they stay right when a counter wraps between two
    // refreshes.
    const uint32_t frames = scenes - HudStatistics.scenesAtLast;
    const uint32_t packets = RasterPacketCount - HudStatistics.packetsAtLast;
    HudStatistics.scenesAtLast = scenes;
    HudStatistics.packetsAtLast = RasterPacketCount;
    HudStatisticsInputs in{};
    in.frames = frames;
    in.packets = packets;
    const UiNode* view = rootAt<UiNode>(root, kInGameGameView);
    Camera_GetPosition(in.position, view);
    Camera_GetAngles(in.angles, view);
    std::memcpy(in.ground, root + kInGameGameView + kViewGroundPoint, sizeof in.ground);
    in.freeBytes = ArenaHooks.TotalFree != nullptr ? ArenaHooks.TotalFree() : 0;
    in.ticks = Tick_Number();
    HudStatistics_Format(in, InfoLinePlaceholderTexts);
    // The slow flag of the local player follows the frame rate.
    if (frames <= kHudSlowFrames && !slowShown) {
        slowShown = true;
        NetCommand_IssueInGame<PlayerCommand_SetFlags>(0, 0, kSlowFlag);
    } else if (frames > kHudSlowFrames && slowShown) {
        slowShown = false;
        NetCommand_IssueInGame<PlayerCommand_SetFlags>(0, 0, 0);
    }
    HudRoster_Refresh();
}

// --- roster ----------------------------------------------------------------------

uint32_t HudRoster_Names(uint32_t faction, char16_t* out, uint32_t capacity) {
    uint32_t used = 0;
    out[0] = 0;
    const uint32_t players = LobbyPlayers_Used();
    for (uint32_t i = 0; i < players; ++i) {
        const LobbyPlayerRecord& record = LobbyPlayers[i];
        if (record.faction != faction) continue;
        // One entry: the separator, the cleaned name and its markers.
        char16_t entry[64];
        // The longest entry fits the 64 units: 2 for the separator, 20 for the name, 3 for P, 4
        // for the speed and 6 for the slow marker make 35. A new marker must keep within that
        // room.
        uint32_t n = 0;
        auto put = [&](const char16_t* text) {
            for (uint32_t k = 0; text[k] != 0; ++k) entry[n++] = text[k];
        };
        if (used != 0) put(u", ");
        char16_t name[kNameUnits + 1];
        cleanName(record.name, name);
        put(name);
        const PlayerSelectionBlock* block = SelectionBlock_Of(record.playerId);
        const uint32_t flags = block != nullptr ? block->playerFlags : 0;
        const uint32_t speed = block != nullptr ? block->speedWish : 1;
        if ((flags & 1) != 0) put(u"  P");
        if (speed > 1) {
            put(u"  x");
            // The marker has room for one digit, so wishes above 9 show as 9.
            entry[n++] = static_cast<char16_t>(u'0' + std::min<uint32_t>(speed, 9));
        }
        if ((flags & kSlowFlag) != 0) {
            const char16_t slow[] = {u' ', u' ', 0x8004, 0x8003, u'W', 0x8005, 0};
            put(slow);
        }
        // The 1 keeps room for the terminator. An entry that doesn't fit is left out whole, so
        // neither a name nor a marker is cut in the middle, and the roster ends there.
        if (used + n + 1 > capacity) {
            if (!rosterCutLogged) {
                rosterCutLogged = true;
                Log_Write("hud: roster of faction %u cut at %u code units", faction, used);
            }
            break;
        }
        std::memcpy(out + used, entry, n * sizeof(char16_t));
        used += n;
        out[used] = 0;
    }
    return used;
}

void HudRoster_Refresh() {
    static char16_t names[kHudRosterUnits];
    static char16_t score[16];
    uint32_t at = 0;
    HudRosterText[0] = 0;
    const bool network = NetMode_Networked();
    for (uint32_t f = 1; f <= 7; ++f) {
        const uint8_t state = Factions.playState[f];
        if (state != 1 && state != 2) continue;
        const FactionRecord& r = Factions.records[f];
        formatUnsigned(static_cast<uint32_t>(uint64_t{r.economyScore} + r.combatScore), score);
        // The length decides between the two texts below: with no names, or in a local game, the
        // line uses the one without names.
        const uint32_t used = network ? HudRoster_Names(f, names, kHudRosterUnits) : 0;
        if (!network) names[0] = 0;
        // The names go into their own text first, and that text is then bound into the line as
        // placeholder 1. The line is flattened before the next faction overwrites the static
        // buffers that the bindings point to.
        RichText_BindPlaceholderOfId(kRosterNamesText, 0, names);
        RichText_BindPlaceholderOfId(kRosterLineText, 0, TextResource_Get(kFactionNameText + r.colour));
        RichText_BindPlaceholderOfId(kRosterLineText, 1,
                                     TextResource_Get(used != 0 ? kRosterNamesText : kRosterNoNamesText));
        RichText_BindPlaceholderOfId(kRosterLineText, 2, score);
        uint32_t bytes = 0;
        const uint32_t room = (kHudRosterTextUnits - at) * 2;
        RichText_FlattenToUtf16(room, HudRosterText + at, TextResource_Get(kRosterLineText), &bytes);
        at += bytes / 2;
        if (at + 1 >= kHudRosterTextUnits) break;
    }
    HudRosterText[std::min(at, kHudRosterTextUnits - 1)] = 0;
}

// --- player list -----------------------------------------------------------------

void HudPlayerList_Refresh(void* rootPointer) {
    uint8_t* root = static_cast<uint8_t*>(rootPointer);
    if (root == nullptr || !NetMode_Networked()) return;
    // Held while the lobby records are read and the label's stream is rewritten, and released
    // before the layout call.
    SpinLock_Lock(&TickLock);
    // Bound into texts: the buffers are static (their addresses go into 32-bit fields).
    static char16_t shown[kHudPlayerListLines * 64];
    static char16_t names[kHudPlayerListLines][kNameUnits + 1];
    const uint32_t players = std::min<uint32_t>(LobbyPlayers_Used(), kHudPlayerListLines);
    uint32_t at = 0;
    for (uint32_t i = 0; i < players; ++i) {
        char16_t* name = names[i];
        cleanName(LobbyPlayers[i].name, name);
        // A player without sync arrivals gets the waiting text, any other count the text with the
        // next id.
        const uint32_t text = kPlayerWaitingText + (LobbyPlayers[i].syncArrivals != 0 ? 1 : 0);
        RichText_BindPlaceholderOfId(text, 0, name);
        HudPlayerListLines[i][0] = 0;
        RichText_FlattenToUtf16(sizeof HudPlayerListLines[i], HudPlayerListLines[i], TextResource_Get(text), nullptr);
        // Copying stops while two units are still free, one for the line break that may follow and
        // one for the terminator.
        for (uint32_t k = 0; HudPlayerListLines[i][k] != 0 && at + 2 < sizeof shown / 2; ++k) {
            shown[at++] = HudPlayerListLines[i][k];
        }
        if (i + 1 < players) shown[at++] = static_cast<char16_t>(0x8000 | kRichTextLineBreak);
    }
    shown[at] = 0;
    // The notice box grows by half a text line per player.
    UiTextBlock* label = rootAt<UiTextBlock>(root, kNoticeLabel);
    label->node.classTable = Ptr32_FromPointer(&UiTextBlockClass);
    label->node.kindFlags |= kUiTextIsStream;
    label->text = Ptr32_FromPointer(shown);
    label->textFlags = 0x1040000;
    uint32_t lineHeight = 0;
    Font_GlyphMetricsForFlags(label->textFlags, u'A', &lineHeight);
    // The amount is applied at the top and at the bottom, so a quarter line on each side makes
    // half a line per player. Four players with a line height of 16 give 16, and the box runs from
    // -48 to 48.
    const int32_t grow = static_cast<int32_t>(players * lineHeight / 4);
    UiNode* box = rootAt<UiNode>(root, kInGameNoticeBox);
    box->topOffset = -32 - grow;
    box->bottomOffset = 32 + grow;
    label->wrapWidth = 384;
    SpinLock_Unlock(&TickLock);
    if (pageOpen(root)) {
        UiNode_CallLayout(rootAt<UiNode>(root, kInGameTopStack));
        UiNode_Invalidate(box);
    }
}

// --- minimap press ---------------------------------------------------------------

void Minimap_Press(UiNode* node) {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr || node == nullptr) return;
    UiMapView* map = reinterpret_cast<UiMapView*>(node);
    map->mapX = map->pressX;
    map->mapY = map->pressY;
    int32_t x = 0, y = 0;
    InGamePage_CellToWorld(map->pressX, map->pressY, &x, &y);
    UiNode* view = rootAt<UiNode>(root, kInGameGameView);
    CameraRecord* camera = Camera_Of(view);
    // The eye is moved by the same step as the target, which keeps the viewing direction and
    // distance. If the target goes from x 100 to 400, an eye at 50 goes to 350. The unsigned
    // arithmetic wraps where signed arithmetic would be undefined.
    const uint32_t dx = static_cast<uint32_t>(x) - static_cast<uint32_t>(camera->targetX);
    const uint32_t dy = static_cast<uint32_t>(y) - static_cast<uint32_t>(camera->targetY);
    camera->targetX = x;
    camera->targetY = y;
    camera->eyeX = static_cast<int32_t>(static_cast<uint32_t>(camera->eyeX) + dx);
    camera->eyeY = static_cast<int32_t>(static_cast<uint32_t>(camera->eyeY) + dy);
    Camera_Invalidate(view);
}

// --- selection info --------------------------------------------------------------

namespace {

constexpr uint32_t kUpgradeNodeId = 4112;

const ArmyTreeNode* rootNodeOf(const ArmyAssetRecord* design) {
    const uint32_t node = AssetBytes_Get32(design, 12);
    return node == 0 ? nullptr : Ptr32_ToPointer<const ArmyTreeNode>(node);
}

// A model's name text (by model id); the empty text for none.
const char16_t* modelName(uint32_t model) { return TextResource_Get(kModelNameText + model); }

void setValue(uint32_t index, int64_t value) { formatSigned(value, SelectionInfoValues[index]); }
void setText(uint32_t index, const char16_t* text) {
    SelectionInfoValues[index][0] = 0;
    RichText_FlattenToUtf16(sizeof SelectionInfoValues[index], SelectionInfoValues[index], text, nullptr);
}

// The field takes a text id here, while the notice label, flagged kUiTextIsStream, holds the
// address of a buffer in it.
void showText(uint8_t* root, uint32_t page, uint32_t text) {
    rootAt<UiTextBlock>(root, kInGameInfoPages[page])->text = text;
}

bool canUpgrade(const ModelRuntime* runtime, uint32_t faction) {
    const ModelDefinition* model = ModelRuntime_Definition(runtime);
    if (model == nullptr) return false;
    // Reads the 28 dwords at bytes 456 to 567 of the model; a single entry that the faction can
    // research now is enough.
    for (uint32_t k = 0; k < 28; ++k) {
        if (TechTree_CanResearch(AssetBytes_Get32(model, 456 + 4 * k), faction)) return true;
    }
    return false;
}

// Shows a design still held for placement, so the values come from the asset and not from a
// runtime. Without a root node values 4 and 5 stay empty, as Hud_Refresh has cleared them before.
uint32_t placementPage(uint8_t* root, const ArmyAssetRecord* design, uint32_t faction) {
    setValue(0, ArmyAsset_SumModelTreeStatA(faction, design));
    setValue(1, AssetBytes_Get32(design, 40) >> 4);
    // The time the design takes to make, in seconds with its unit.
    Hud_FormatSeconds(AssetBytes_Get32(design, 36), SelectionInfoValues[2], sizeof SelectionInfoValues[2]);
    setValue(3, ArmyAsset_SumModelTreeStatB(faction, design) >> 4);
    const ArmyTreeNode* node = rootNodeOf(design);
    if (node != nullptr) {
        setText(4, modelName(AssetBytes_Get32(node, 32)));
        const ModelDefinition* model = FactionModel_Find(faction, const_cast<ArmyTreeNode*>(node));
        if (model != nullptr) setText(5, modelName(AssetBytes_Get32(model, 8)));
    }
    showText(root, 3, kUnitInfoText + 2);
    return 3;
}

uint32_t armyPage(uint8_t* root, Army* army) {
    // Can be null, which the uses below allow for: the energy then shows as 0, the name falls back
    // to the design's, and the upgrade button is disabled.
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(army->runtime);
    setValue(0, ModelRuntime_TreeHealth(army));
    setValue(1, runtime != nullptr ? runtime->energyUse >> 4 : 0);
    const ArmyAssetRecord* design = ArmyAsset_Find(army->asset);
    const ArmyTreeNode* node = design != nullptr ? rootNodeOf(design) : nullptr;
    // The name of the model the army is now (an upgrade makes it another
    // model of its design, as the upgrade window's header names it), else
    // the design's.
    const ModelDefinition* current = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
    const char16_t* name = current != nullptr  ? modelName(AssetBytes_Get32(current, 8))
                           : node != nullptr ? modelName(AssetBytes_Get32(node, 32))
                                             : u"";
    if (design != nullptr) {
        // The unit name into value 2, the weapon names into values 3 to 5.
        SelectionInfo_SetWeaponTexts(root, SelectionInfoValues[2], name, design);
        for (uint32_t i = 0; i < 3; ++i) {
            std::memcpy(SelectionInfoValues[3 + i], SelectionInfoWeaponTexts[i], sizeof SelectionInfoWeaponTexts[i]);
        }
    } else {
        setText(2, name);
    }
    const ModelDefinition* model = runtime != nullptr ? ModelRuntime_Definition(runtime) : nullptr;
    // Models of these four classes have one more value in slot 6, and the page then uses the next
    // text id, so the list and the text choice must stay in step.
    const uint32_t runtimeClass = model != nullptr ? AssetBytes_Get32(model, 76) : 0;
    const bool classValue = runtimeClass == 11 || runtimeClass == 13 || runtimeClass == 14 || runtimeClass == 22;
    if (classValue) setValue(6, army->classValue);
    // The upgrade button: not while another player has picked this runtime,
    // nor when nothing of the design can be researched.
    UiNode* first = rootAt<UiNode>(root, kInGameSidePanel);
    const bool upgrade = runtime != nullptr && !Lobby_IsTargetOfOtherPlayer(runtime, NetLocalPlayerId) &&
                         canUpgrade(runtime, army->faction);
    if (pageOpen(root)) {
        // The button is set both ways at each refresh, since it may still carry the state of the
        // army shown before.
        if (upgrade) {
            UiNodes_EnableById(kUpgradeNodeId, first);
        } else {
            UiNodes_DisableById(kUpgradeNodeId, first);
        }
    }
    showText(root, 1, kUnitInfoText + (classValue ? 1 : 0));
    // The picture's room and the upgrade button's square for this text.
    InGamePanels_FitUnitInfo(root);
    return 1;
}

// Goes through all icons, not just the first count, so places left from a larger selection lose
// their army, number and picture and are disabled. Both arrays may be null when count is 0,
// because k < count is tested before armies is read; null counts show as 0.
void iconPage(uint8_t* root, const Army* const* armies, const uint32_t* counts, uint32_t count) {
    for (uint32_t k = 0; k < kInGameInfoIcons; ++k) {
        const uint32_t offset = kInGameInfoIconFirst + kInGameInfoIconBytes * k;
        UiSpriteButton* icon = rootAt<UiSpriteButton>(root, offset);
        uint32_t* army = rootAt<uint32_t>(root, offset + kInGameInfoIconArmy);
        *rootAt<uint32_t>(root, offset + kInGameInfoIconCount) = k < count && counts != nullptr ? counts[k] : 0;
        const ArmyAssetRecord* design = k < count ? ArmyAsset_Find(armies[k]->asset) : nullptr;
        const uint32_t picture = design != nullptr ? AssetBytes_Get32(design, 24) : 0;
        icon->asset = picture;
        icon->image = 0;
        *army = k < count ? Ptr32_FromPointer(armies[k]) : 0;
        if (k < count && picture != 0) {
            icon->node.state &= ~kUiDisabled;
        } else {
            icon->node.state |= kUiDisabled;
        }
    }
}

}  // namespace

void Hud_Refresh() {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr) return;
    const uint32_t faction = viewOf(root)->viewFaction;
    // Emptied first because each page fills just some of the values, and the others would keep
    // text from the page before.
    for (auto& value : SelectionInfoValues) value[0] = 0;
    uint32_t page = 0;
    const PlayerSelectionBlock* block = localBlock(root);
    // A held placement goes before the selection, so its page shows even while armies are
    // selected.
    if (block != nullptr && block->pendingPlacement != 0) {
        page = placementPage(root, Ptr32_ToPointer<const ArmyAssetRecord>(block->pendingPlacement), faction);
    } else if (block != nullptr) {
        // The own armies by kind (their design), in the order of each
        // kind's first army: one icon per kind with its number of armies,
        // so that every kind of a large selection shows.
        Army* own[kInGameInfoIcons] = {};
        uint32_t counts[kInGameInfoIcons] = {};
        uint32_t owned = 0, kinds = 0, selected = 0;
        // Armies with designs 7, 9, 7, 7 give two kinds with counts 3 and 1. Empty slots are
        // skipped; an army without a node or of another faction adds to selected but not to owned.
        for (uint32_t slot : block->selection) {
            if (slot == 0) continue;
            ++selected;
            Army* army = Ptr32_ToPointer<Army>(slot);
            if (army->node == 0 || army->faction != faction) continue;
            ++owned;
            uint32_t k = 0;
            while (k < kinds && own[k]->asset != army->asset) ++k;
            if (k == kinds) {
                // With all icon places taken, an army of a new kind gets no icon but has already
                // been counted in owned. Later armies of the kinds already listed still add to
                // their counts.
                if (kinds == kInGameInfoIcons) continue;
                own[kinds++] = army;
            }
            ++counts[k];
        }
        // Both counts must be 1. If two armies are selected and one of them is owned, neither
        // branch applies and page 0 shows.
        if (selected == 1 && owned == 1) {
            // The one army's page shows its icon beside its values.
            page = armyPage(root, own[0]);
            iconPage(root, own, nullptr, 1);
        } else if (owned > 1) {
            iconPage(root, own, counts, std::min(kinds, InGamePanels_InfoIconsShown()));
            page = 2;
        }
    }
    // Pages 0 and 3 have no icons filled in above, so the old ones are cleared here.
    if (page != 1 && page != 2) iconPage(root, nullptr, nullptr, 0);
    if (!pageOpen(root)) {
        // While the page is closed, the chosen head is just linked in as the stack's first child,
        // without layout or drawing. An open page goes through UiPageStack_ShowPage instead.
        rootAt<UiNode>(root, kInGameInfoStack)->firstChild = UiPageStack_Heads(rootAt<UiNode>(root, kInGameInfoStack))[page];
        return;
    }
    UiNode* stack = rootAt<UiNode>(root, kInGameInfoStack);
    UiPageStack_ShowPage(page, stack);
    UiNode_Invalidate(stack);
}
