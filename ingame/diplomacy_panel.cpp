// The diplomacy rows of the side panel: one row per other faction in play
// (at most seven), each a button that advances the relation with that
// faction, or breaks it while the two are allied, through the in-game
// command path. In a network game a row names every session player on its
// faction (a base several players share shows them all, on as many lines
// as they take). The rows stack upward from the block's base; rows past the
// active factions show their stack's empty page.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/lobby_players.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "ingame/build_lists.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/panel_graphics.h"
#include "net/commands.h"
#include "session/session.h"
#include "session/session_state.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"
#include "world/diplomacy.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t N = kUiNone;
constexpr uint32_t W = 0x80000000u;
constexpr uint32_t kRowImage = 4, kRowPressedImage = 5;
constexpr uint32_t kFactionNameText = 8563;
constexpr uint32_t kFactionFixedText = 8592;
constexpr uint32_t kRelationText = 8611;
constexpr uint32_t kComputerPlayerText = 8602;
constexpr uint32_t kTextFlags = 0x1040000;
constexpr uint32_t kRows = 7;
// Blank pixels above and below a row's two text lines.
constexpr int32_t kRowTextMargin = 2;
constexpr uint32_t kInputBlocked = 0x100;     // game flag: input blocked
constexpr uint32_t kPausedOrBlocked = 0x101;  // game flags: paused or input blocked
std::atomic<bool> boundLogged{false};

DiplomacyRow* rowOf(UiNode* node) { return reinterpret_cast<DiplomacyRow*>(node); }

UiNodeRoutines rowRoutines() {
    UiNodeRoutines r = UiSpriteButton_Routines();
    r.draw = DiplomacyRow_Draw;
    r.primaryRelease = UiInGameButton_Release;
    return r;
}

void drawText(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, const char16_t* text,
              int32_t top, int32_t x) {
    if (text != nullptr && text[0] != 0) RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, kTextFlags, text, top, x);
}

int32_t textWidth(const char16_t* text) {
    return text != nullptr && text[0] != 0 ? static_cast<int32_t>(RichText_Measure(kTextFlags, text) & 0xFFFFFFFFu) : 0;
}

// The session players on a row's faction, in record order, each name
// cleaned of a peer's commands: every player of a base that several share.
// None where the row names no player (a local game: the fixed text).
struct RowPlayers {
    char16_t names[kLobbyPlayerRecords][kNetNameUnits];
    uint32_t count = 0;
};
void rowPlayers(const DiplomacyRow* row, RowPlayers* out) {
    out->count = 0;
    if (row->playerName[0] == 0) return;
    for (uint32_t i = 0; i < LobbyPlayers_Used() && out->count < kLobbyPlayerRecords; ++i) {
        if (LobbyPlayers[i].faction != row->faction) continue;
        char16_t* name = out->names[out->count];
        std::memcpy(name, LobbyPlayers[i].name, sizeof out->names[0]);
        name[kNetNameUnits - 1] = 0;
        if (RichText_CleanUntrusted(name, kNetNameUnits) != 0) ++out->count;
    }
    if (out->count > 0) return;
    // The record went (a player dropped since the refresh): the name the
    // refresh kept.
    std::memcpy(out->names[0], row->playerName, sizeof out->names[0]);
    out->names[0][kNetNameUnits - 1] = 0;
    out->count = 1;
}

// The players' names as the row shows them: each followed by a comma where
// more follow. A line of the names breaks only after a comma, so that these
// are the words of the player text.
std::vector<std::u16string> playerWords(const RowPlayers& players) {
    std::vector<std::u16string> words;
    for (uint32_t k = 0; k < players.count; ++k) {
        words.push_back(players.names[k] + std::u16string(k + 1 < players.count ? u"," : u""));
    }
    return words;
}

// A row's texts: the faction's readable name (written into `name`), its
// fixed text, the relation, and the player: the players' names joined with
// ", " (into `joined`; `names` holds them as the row breaks them, each
// with its comma), else the fixed player text.
struct RowTexts {
    const char16_t *name, *faction, *relation, *player;
    std::vector<std::u16string> names;
};
RowTexts rowTexts(const DiplomacyRow* row, char16_t* name, std::u16string* joined) {
    auto text = [](uint32_t id) -> const char16_t* { return id == kTextIdNone ? nullptr : TextResource_Get(id); };
    DiplomacyRow_ReadableName(text(row->nameText), name);
    RowPlayers players;
    rowPlayers(row, &players);
    joined->clear();
    for (uint32_t k = 0; k < players.count; ++k) *joined += (k == 0 ? u"" : u", ") + std::u16string(players.names[k]);
    return {name, text(row->factionText), text(row->relationText),
            players.count > 0 ? joined->c_str() : text(row->playerText), playerWords(players)};
}

// The widest word of a text in the rows' font: its units between blanks,
// each command with its data (a colour goes with its word).
int32_t widestWord(const char16_t* text) {
    char16_t word[kDiplomacyNameUnits];
    uint32_t n = 0;
    int32_t widest = 0;
    auto close = [&] {
        word[n] = 0;
        widest = std::max(widest, textWidth(word));
        n = 0;
    };
    for (uint32_t i = 0; text != nullptr && text[i] != 0;) {
        const char16_t u = text[i];
        const uint32_t length = RichText_IsCommand(u) ? 1 + RichText_DataUnits(u) : 1;
        if (length == 1 && RichText_IsBlank(u)) {
            close();
            ++i;
            continue;
        }
        for (uint32_t k = 0; k < length; ++k) {
            if (text[i + k] == 0) {
                close();
                return widest;
            }
            if (n + 1 < kDiplomacyNameUnits) word[n++] = text[i + k];
        }
        i += length;
    }
    close();
    return widest;
}

// The widest word of the player text: its widest name with its comma where
// players are named, else the fixed text's widest word.
int32_t widestPlayerWord(const RowTexts& t) {
    if (t.names.empty()) return widestWord(t.player);
    int32_t widest = 0;
    for (const std::u16string& name : t.names) widest = std::max(widest, textWidth(name.c_str()));
    return widest;
}

// A row's columns from its left to its right edge: the texts start beside
// the icon, the second column halfway to the row's end, or where the widest
// texts need it to keep every text on one line, else where the widest words
// need it (DiplomacyRow_Columns); the row's end lies 2 pixels in.
struct RowColumns {
    int32_t x0, end;
    DiplomacyColumns c;
};
RowColumns rowColumns(int32_t left, int32_t right, const RowTexts& t) {
    const int32_t iconWidth = UiKind_Width(UiKind_ImageSize(169, UiWindowGraphics));
    const int32_t x0 = left + 4 + iconWidth, end = right - 2, middle = x0 + (right - x0) / 2;
    const int32_t leftText = std::max(textWidth(t.name), textWidth(t.relation));
    const int32_t rightText = std::max(textWidth(t.faction), textWidth(t.player));
    const DiplomacyColumns whole = DiplomacyRow_Columns(x0, middle, end, leftText, rightText);
    if (whole.leftRoom >= leftText && whole.rightRoom >= rightText) return {x0, end, whole};
    const int32_t leftWord = std::max(widestWord(t.name), widestWord(t.relation));
    const int32_t rightWord = std::max(widestWord(t.faction), widestPlayerWord(t));
    return {x0, end, DiplomacyRow_Columns(x0, middle, end, leftWord, rightWord)};
}

// A text's rows in its column, each ending with its terminator.
using TextRows = std::vector<std::vector<char16_t>>;

// A text wrapped at words into rows of `room` pixels, at most four (the
// last cut with an ellipsis where the text needs more).
constexpr uint32_t kTextRows = 4;
TextRows wrapped(const char16_t* text, int32_t room) {
    TextRows rows;
    if (text != nullptr && text[0] != 0) RichText_WrapRows(kTextFlags, text, std::max(room, 1), kTextRows, &rows);
    return rows;
}

// The players' names in rows of `room` pixels: as many names on a row as
// fit, a blank after each comma, a row breaking only after a comma, so that
// no name is parted. A name wider than `room` alone has a row of its own,
// cut with an ellipsis as a word too wide for its column is; the names
// after it go on. Every player is named: as many rows as the names take.
TextRows nameRows(const std::vector<std::u16string>& names, int32_t room) {
    room = std::max(room, 1);
    std::vector<std::u16string> lines;
    for (const std::u16string& name : names) {
        if (!lines.empty() && textWidth((lines.back() + u" " + name).c_str()) <= room) {
            lines.back() += u" " + name;
            continue;
        }
        lines.push_back(name);
    }
    TextRows rows;
    for (const std::u16string& line : lines) {
        std::vector<char16_t> row(line.c_str(), line.c_str() + line.size() + 1);
        if (textWidth(line.c_str()) > room) {
            row.assign(line.size() + 8, 0);
            RichText_FitLine(kTextFlags, line.c_str(), room, row.data(), static_cast<uint32_t>(row.size()));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A row's columns and its four texts wrapped in them.
struct RowLayout {
    RowColumns c;
    TextRows name, faction, relation, player;
};
RowLayout rowLayout(const DiplomacyRow* row, int32_t left, int32_t right) {
    char16_t name[kDiplomacyNameUnits];
    std::u16string joined;
    const RowTexts t = rowTexts(row, name, &joined);
    const RowColumns c = rowColumns(left, right, t);
    return {c, wrapped(t.name, c.c.leftRoom), wrapped(t.faction, c.c.rightRoom), wrapped(t.relation, c.c.leftRoom),
            t.names.empty() ? wrapped(t.player, c.c.rightRoom) : nameRows(t.names, c.c.rightRoom)};
}

// The lines a pair takes: its longer text's, at least one.
uint32_t pairLines(const TextRows& left, const TextRows& right) {
    return static_cast<uint32_t>(std::max<size_t>({size_t{1}, left.size(), right.size()}));
}

// One pair of a row from line `top`: the left text's rows from x0, the
// right one's from the second column (a long relation, such as an offer
// made in German in the narrow panel of a small screen, goes on in its
// column's next line; the names of a shared base go on in theirs). Returns
// the line below the pair.
int32_t drawPair(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, const TextRows& left,
                 const TextRows& right, int32_t top, const RowColumns& c) {
    const int32_t lineHeight = DiplomacyRow_LineHeight();
    for (size_t i = 0; i < left.size(); ++i) {
        drawText(clipBottom, clipRight, clipTop, clipLeft, left[i].data(), top + static_cast<int32_t>(i) * lineHeight, c.x0);
    }
    for (size_t i = 0; i < right.size(); ++i) {
        drawText(clipBottom, clipRight, clipTop, clipLeft, right[i].data(), top + static_cast<int32_t>(i) * lineHeight,
                 c.c.column);
    }
    return top + static_cast<int32_t>(pairLines(left, right)) * lineHeight;
}

// The colour of a colour command's eight data units (blue, green, red,
// alpha; high digit first) and back.
uint32_t commandColour(const char16_t* data) {
    uint32_t argb = 0;
    const int shifts[8] = {4, 0, 12, 8, 20, 16, 28, 24};
    for (int i = 0; i < 8; ++i) argb |= static_cast<uint32_t>(data[i] & 0xF) << shifts[i];
    return argb;
}
void putCommandColour(char16_t* data, uint32_t argb) {
    const int shifts[8] = {4, 0, 12, 8, 20, 16, 28, 24};
    for (int i = 0; i < 8; ++i) data[i] = static_cast<char16_t>(u'0' + ((argb >> shifts[i]) & 0xF));
}

}  // namespace

void DiplomacyRow_ReadableName(const char16_t* text, char16_t* out) {
    constexpr uint32_t kLimit = kDiplomacyNameUnits - 1;
    constexpr uint32_t kMinLuminance = 110;
    uint32_t n = 0;
    while (text != nullptr && n < kLimit && text[n] != 0) {
        const uint32_t length = RichText_IsCommand(text[n]) ? 1 + RichText_DataUnits(text[n]) : 1;
        if (n + length > kLimit) break;
        std::memcpy(out + n, text + n, 2ull * length);
        if (length == 9 && RichText_Code(text[n]) == kRichTextFormat6) {
            const uint32_t argb = commandColour(out + n + 1);
            const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
            if ((299 * r + 587 * g + 114 * b) / 1000 < kMinLuminance) {
                const uint32_t lighter = (argb & 0xFF000000u) | ((r + 255) / 2) << 16 | ((g + 255) / 2) << 8 | (b + 255) / 2;
                putCommandColour(out + n + 1, lighter);
            }
        }
        n += length;
    }
    out[n] = 0;
}

UiNodeClass DiplomacyRowClass = UiKind_Class(rowRoutines());

DiplomacyColumns DiplomacyRow_Columns(int32_t x0, int32_t middle, int32_t end, int32_t leftNeed, int32_t rightNeed) {
    const int32_t wanted = std::min(std::max(middle, x0 + leftNeed + kDiplomacyColumnGap), end - rightNeed);
    const int32_t column = std::max(wanted, x0 + kDiplomacyColumnGap);
    return {column, column - kDiplomacyColumnGap - x0, std::max(end - column, 0)};
}

uint32_t DiplomacyRow_Lines(const DiplomacyRow* row, int32_t width) {
    const RowLayout r = rowLayout(row, 0, width);
    return pairLines(r.name, r.faction) + pairLines(r.relation, r.player);
}

int32_t DiplomacyRow_Height(uint32_t lines) {
    GfxImageEntry image{};
    const int32_t imageHeight =
        InGamePanels.panel != nullptr && GfxAsset_FindImage(InGamePanels.panel, kRowImage, &image) ? image.frameHeight : 0;
    return std::max(imageHeight, static_cast<int32_t>(lines) * DiplomacyRow_LineHeight() + 2 * kRowTextMargin);
}

int32_t DiplomacyRow_LineHeight() {
    uint32_t height = 0;
    Font_GlyphMetricsForFlags(kTextFlags, 0, &height);
    return static_cast<int32_t>(height);
}

int32_t DiplomacyPanel_Base(int32_t screenHeight) { return screenHeight < 800 ? 100 : 126; }

uint32_t DiplomacyPanel_Icon(uint32_t level) {
    if (level <= 3 || level == 7) return 169;
    if (level <= 6) return 170;
    if (level <= 10) return 171;
    return 0;
}

bool DiplomacyPanel_RowEnabled(uint32_t rule, uint32_t level) {
    if ((rule & 1) == 0) return true;
    if ((level & 8) != 0) return false;
    return (rule & 2) == 0 || ((level & 0xC) == 0 && (rule & 4) == 0);
}

void DiplomacyRow_Make(uint8_t* root, uint32_t offset, uint32_t stack) {
    UiNode* node = InGamePanels_MakeNode(root, offset, sizeof(DiplomacyRow), stack, &DiplomacyRowClass);
    node->kindFlags = kUiSpriteRectHit;
    DiplomacyRow* row = rowOf(node);
    row->button.sprite.action = kDiplomacyAction;
    row->button.sprite.asset = Ptr32_FromPointer(InGamePanels.panel);
    row->button.sprite.image = kRowImage;
    row->button.sprite.onImage = kRowPressedImage;
    row->nameText = row->factionText = row->relationText = row->playerText = kTextIdNone;
}

// The row's picture (none while disabled), then the relation icon at its
// left and the four texts beside it: faction name and fixed text, relation
// and players, each text wrapped in its column, each pair as many lines as
// its longer text takes (DiplomacyRow_Lines; the panel makes the row that
// high).
void DiplomacyRow_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiSpriteButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
    DiplomacyRow* row = rowOf(node);
    const int32_t cb = std::min(clipBottom, node->bottom), cr = std::min(clipRight, node->right);
    const int32_t ct = std::max(clipTop, node->top), cl = std::max(clipLeft, node->left);
    if (cb <= ct || cr <= cl || !UiKind_LockSurface()) return;
    const int32_t iconHeight = UiKind_Height(UiKind_ImageSize(169, UiWindowGraphics));
    if (row->icon != 0 && UiWindowGraphics != nullptr && Draw2dSlots.DrawImage != nullptr) {
        Draw2dSlots.DrawImage(cb, cr, ct, cl, node->top + (node->height - iconHeight) / 2, node->left + 2, row->icon,
                              UiWindowGraphics, &ScreenSurface);
    }
    const RowLayout r = rowLayout(row, node->left, node->right);
    // The lines a font line apart, centred in the row: the blank rows above
    // and below the glyphs may reach past a row lower than the lines, the
    // glyphs of one line never touch the other's.
    const int32_t lines = static_cast<int32_t>(pairLines(r.name, r.faction) + pairLines(r.relation, r.player));
    const int32_t top = node->top + (node->height - lines * DiplomacyRow_LineHeight()) / 2;
    const int32_t next = drawPair(cb, cr, ct, cl, r.name, r.faction, top, r.c);
    drawPair(cb, cr, ct, cl, r.relation, r.player, next, r.c);
    UiKind_UnlockSurface();
}

void DiplomacyPanel_Refresh(WorldContext*) {
    uint8_t* root = InGamePageRoot;
    if (root == nullptr) return;
    const uint32_t local = reinterpret_cast<const WorldContext*>(root + kInGameGameView)->viewFaction;
    uint32_t factions[8] = {};
    uint32_t active = 0;
    if ((GameFlagWord & kInputBlocked) == 0) {
        for (uint32_t f = 0; f < 8; ++f) {
            if (f != local && Factions.playState[f] == 1) factions[active++] = f;
        }
    }
    if (active > kRows) {
        if (!boundLogged.exchange(true)) Log_Write("diplomacy: activeFactionCount %u bounded to 7", active);
        active = kRows;
    }
    const uint32_t rule = Factions.levelDiplomacyFlags;
    const bool network = NetMode_Networked();
    const int32_t base = DiplomacyPanel_Base(static_cast<int32_t>(ScreenSurface.height));
    const bool open = reinterpret_cast<const UiNode*>(root)->width != -1;
    // A row is as high as its picture, and at least its text lines with a
    // margin above and below, so that one row's lines never reach the next;
    // the rows stack upward from the base, the last active one on it.
    int32_t heights[kRows] = {};
    int32_t below[kRows + 1] = {};  // the rows' heights from row k down to the base
    for (uint32_t k = 0; k < kRows; ++k) {
        UiNode* stack = reinterpret_cast<UiNode*>(root + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        DiplomacyRow* row = reinterpret_cast<DiplomacyRow*>(root + kInGameDiplomacyRowFirst + kInGameDiplomacyRowBytes * k);
        const uint32_t page = k < active ? 0 : 1;
        if (k < active) {
            const uint32_t f = factions[k];
            const uint32_t level = Diplomacy_Level(f, local);
            row->faction = f;
            row->nameText = kFactionNameText + Factions.records[f].colour;
            row->factionText = kFactionFixedText + f;
            row->relationText = kRelationText + level;
            row->playerText = kComputerPlayerText;
            row->playerName[0] = 0;
            if (network) {
                for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
                    if (LobbyPlayers[i].faction != f) continue;
                    uint32_t n = 0;
                    while (n + 1 < std::size(row->playerName) && LobbyPlayers[i].name[n] != 0) {
                        row->playerName[n] = LobbyPlayers[i].name[n];
                        ++n;
                    }
                    row->playerName[n] = 0;
                    RichText_CleanUntrusted(row->playerName, std::size(row->playerName));
                    break;
                }
            }
            row->icon = DiplomacyPanel_Icon(level);
            row->button.sprite.node.kindFlags =
                (row->button.sprite.node.kindFlags & ~kDiplomacyRowOn) | ((level & 8) != 0 ? kDiplomacyRowOn : 0);
            if (DiplomacyPanel_RowEnabled(rule, level)) {
                row->button.sprite.node.state &= ~kUiDisabled;
            } else {
                row->button.sprite.node.state |= kUiDisabled;
            }
            // The row spans its stack's parent (the side panel) from side to
            // side; before the page is laid out its texts count two lines.
            const UiNode* parent = open ? UiNode_At(stack->parent) : nullptr;
            const int32_t width = parent != nullptr ? parent->right - parent->left : 0;
            heights[k] = DiplomacyRow_Height(width > 0 ? DiplomacyRow_Lines(row, width) : 2);
        }
        if (open) {
            UiPageStack_ShowPage(page, stack);
        } else {
            stack->firstChild = UiPageStack_Heads(stack)[page];
        }
    }
    for (uint32_t k = active; k-- > 0;) below[k] = below[k + 1] + heights[k];
    for (uint32_t k = 0; k < active; ++k) {
        UiNode* stack = reinterpret_cast<UiNode*>(root + kInGameDiplomacyStackFirst + kInGameDiplomacyStackBytes * k);
        const int32_t bottom = -base - below[k + 1];
        stack->leftFraction = 0;
        stack->leftOffset = 0;
        stack->topFraction = stack->bottomFraction = W;
        stack->topOffset = bottom - heights[k];
        stack->bottomOffset = bottom;
        stack->rightFraction = W;
        stack->rightOffset = 0;
    }
    // The build lists take the room above the active rows: their grids are
    // laid out into it again.
    for (uint32_t listStack : {17712u, 17988u}) {
        reinterpret_cast<UiNode*>(root + listStack)->bottomOffset = -base - below[0];
    }
    if (open && InGamePanels_RootOf(root) == root) BuildLists_LayOut(root);
    if (open) {
        UiNode* panel = reinterpret_cast<UiNode*>(root + kInGameSidePanel);
        if (panel->classTable != 0) UiNode_CallLayout(panel);
        UiNode_Invalidate(panel);
    }
}

void DiplomacyPanel_Press(UiNode* node) {
    if (node == nullptr || InGamePageRoot == nullptr || (GameFlagWord & kPausedOrBlocked) != 0) return;
    const DiplomacyRow* row = rowOf(node);
    const uint32_t local = reinterpret_cast<const WorldContext*>(InGamePageRoot + kInGameGameView)->viewFaction;
    if ((node->kindFlags & kDiplomacyRowOn) != 0) {
        NetCommand_IssueInGame<DiplomacyCommand_BreakRelation>(0, row->faction, local);
    } else {
        NetCommand_IssueInGame<DiplomacyCommand_AdvanceRelation>(0, row->faction, local);
    }
}
