// The level end sequence (see end_sequence.h), in the order it runs: the
// handler swap, the choice of the end movie, the movie loop, the results
// page and its loop, the restore; then its key dispatch, tick and the black
// screen.
//
// Sound where the plain sequence would not be:
// - An end movie that cannot be opened is skipped as one without a first
//   frame is, and the results are still shown: a peer lacking a movie file
//   would otherwise never report ready while the others wait on their
//   results pages.
// - Once the movie part is over the end-movie flag (0x800) is clear, also
//   when no movie played: the continue key waits for it.
// - Movie numbers must fit the path's four digits; campaign rows are read
//   only inside the held record; the results table's row removal stays
//   inside its node's record.
// - The movie picture's frame word is cleared before the movie is closed, so
//   the page never draws a freed frame.
#include "frontend/end_sequence.h"

#include <cstring>
#include <iterator>

#include "core/lobby_players.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "core/text.h"
#include "data/scenario_catalog.h"
#include "data/screenshot.h"
#include "data/text_resource.h"
#include "data/richtext.h"
#include "data/text_tables.h"
#include "frontend/frontend.h"
#include "frontend/movie_slots.h"
#include "frontend/results_graph.h"
#include "ingame/ingame_commands.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "net/commands.h"
#include "world/lobby.h"
#include "net/lockstep.h"
#include "platform/display.h"
#include "platform/input.h"
#include "session/campaign_record.h"
#include "session/level_image.h"
#include "session/session_state.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "world/faction.h"

KeyCommandRow EndMovieKeyTable[3] = {{0x71, 0x30, 1}, {0x70, 0x0C, 2}, {0, 0, 0}};
std::atomic<uint32_t> EndMovieFrameCount{0};
EndSequenceSlotTable EndSequenceSlots = {UiFrame_Run, Screenshot_Save};

namespace {

constexpr uint32_t kFlagEndMovie = 0x800;
constexpr uint32_t kFlagResultsLeft = 0x1000;
// The movie picture's image asset and image index in the in-game root.
constexpr uint32_t kMovieFrameWord = 556, kMovieImageWord = 560;
// Campaign rows: the end movie numbers by selection, for a level won (the
// level script's end flag) and otherwise.
constexpr uint32_t kWonMoviesOffset = 32, kLostMoviesOffset = 64;
// The results table's row kinds: six words from 1132 inside its node.
constexpr uint32_t kTableRowKinds = 6, kTableFirstRowKind = 1132;

bool selectionLogged, numberLogged;

uint32_t* wordAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<uint32_t*>(root + offset); }
UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
template <class Fn>
uint32_t codeOf(Fn fn) {
    return Ptr32_FromPointer(reinterpret_cast<const void*>(fn));
}

void takeEveryKey(uint32_t modifiers, uint32_t key, UiNode* node) { EndMovie_Dispatch(modifiers, key, node); }
void countFrame() { EndMovieFrameCount.fetch_add(1); }

// The campaign row of the held record's current level, read inside the record.
const CampaignLevelRow* currentCampaignRow() {
    if (FrontendCampaignRecord == nullptr || FrontendCampaignRecordSize < sizeof(CampaignRecordHeader)) return nullptr;
    const auto* record = static_cast<const CampaignRecord*>(FrontendCampaignRecord);
    const int32_t level = record->header.currentLevel;
    const uint32_t fit = (FrontendCampaignRecordSize - kCampaignRowsOffset) / kCampaignRowBytes;
    const uint32_t rows = std::min(CampaignRecord_RowCount(record), fit);
    for (uint32_t r = 0; r < rows; ++r) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        if (row->levelId == level) return row;
    }
    return nullptr;
}

// The end movie: the campaign row's number for the ending when the held
// campaign has one that fits the path, else the level's own.
void chooseMovie(char16_t path[17]) {
    std::memset(path, 0, 17 * sizeof(char16_t));
    for (uint32_t i = 0; i < 16 && EndMoviePath[i] != 0; ++i) path[i] = EndMoviePath[i];
    const CampaignLevelRow* row = currentCampaignRow();
    // No ending chosen (-1): the level's own movie.
    if (row == nullptr || LevelEndSelection < 0) return;
    const auto selection = static_cast<uint32_t>(LevelEndSelection);
    if (selection > 7) {
        if (!selectionLogged) {
            selectionLogged = true;
            Log_Write("EndMoviePage_Open: end selection %u out of range, the level's end movie kept", selection);
        }
        return;
    }
    int32_t number = 0;
    std::memcpy(&number,
                reinterpret_cast<const uint8_t*>(row) + (LevelWonFlag != 0 ? kWonMoviesOffset : kLostMoviesOffset) +
                    4 * selection,
                4);
    if (number < 0 || number > 9999) {
        if (!numberLogged) {
            numberLogged = true;
            Log_Write("EndMoviePage_Open: end movie number %d out of range, the level's end movie kept", number);
        }
        return;
    }
    const char16_t name[] = u"flm\\ende0000.flm";
    std::memcpy(path, name, sizeof name);
    for (uint32_t i = 0, n = static_cast<uint32_t>(number); i < 4; ++i, n /= 10) {
        path[11 - i] = static_cast<char16_t>(u'0' + n % 10);
    }
}

// The movie full screen on the movie page, frame by due frame, until it ends
// (or a player skips it by clearing the flag).
void playMovie(uint8_t* root, const MovieInfo& info) {
    Display_EnterMoviePlayback();
    EndMovieFrameCount.store(0);
    if (TimerHook_Add != nullptr) TimerHook_Add(info.frameRate, countFrame);
    UiPageStack_ShowPage(1, nodeAt(root, kInGameTopStack));
    void* frame = nullptr;
    uint32_t code = 0;
    if (FrontendMovieSlots.NextFrame(&frame, &code) && frame != nullptr) {
        *wordAt(root, kMovieFrameWord) = Ptr32_FromPointer(frame);
        *wordAt(root, kMovieImageWord) = 0;
        EndMovieFrameCount.store(0);
        while ((GameFlagWord & kFlagEndMovie) != 0 && UiTopPage != kUiNone) {
            uint32_t due = EndMovieFrameCount.load();
            if (due != 0 && EndMovieFrameCount.compare_exchange_strong(due, due - 1) &&
                !FrontendMovieSlots.NextFrame(&frame, &code)) {
                GameFlagWord &= ~kFlagEndMovie;
            }
            UiNode_Invalidate(nodeAt(root, kEndMoviePage));
            EndSequenceSlots.UiFrameRun();
        }
    }
    Display_LeaveMoviePlayback(1);
}

// The results table (a local game has no players row): its row count
// lowered and, from four rows on, the third row kind removed. The moves stay
// inside the node's six row kinds.
void dropPlayersRow(uint8_t* root) {
    uint32_t* count = wordAt(root, kEndTableRowCount);
    if (*count == 0) return;
    const uint32_t old = (*count)--;
    if (old <= 3) return;
    const uint32_t last = std::min(old, kTableRowKinds);
    uint32_t* kinds = wordAt(root, kTableFirstRowKind);
    for (uint32_t i = 2; i + 1 < last; ++i) kinds[i] = kinds[i + 1];
}

char16_t playTime[24];
// The winners' line of the results page (static: the label keeps its
// address in 32 bits).
char16_t winnerLine[kEndWinnerLineUnits];

// Appends the units of `text` (to its end, at most `limit`) when they and a
// terminator fit; false when they do not.
bool append(uint32_t& n, const char16_t* text, uint32_t limit = 64) {
    uint32_t length = 0;
    while (length < limit && text[length] != 0) ++length;
    if (n + length + 1 > kEndWinnerLineUnits) return false;
    for (uint32_t i = 0; i < length; ++i) winnerLine[n++] = text[i];
    winnerLine[n] = 0;
    return true;
}

// "Winner: Blue", "Winners: Blue, Yellow" or "No winner" (German when the
// German texts are in force): the factions of the level's winner mask that
// are in the faction table, each name in its own colour, in faction order.
void writeWinnerLine() {
    const bool german = TextLanguage_IsGerman();
    uint32_t winners = 0;
    for (uint32_t f = 1; f <= 7; ++f) winners += (LevelWinnerMask >> f & 1) != 0 && Factions.playState[f] != 0 ? 1 : 0;
    uint32_t n = 0;
    winnerLine[0] = 0;
    if (winners == 0) {
        append(n, german ? u"Kein Sieger" : u"No winner");
        return;
    }
    append(n, german ? u"Sieger: " : winners == 1 ? u"Winner: " : u"Winners: ");
    bool first = true;
    for (uint32_t f = 1; f <= 7; ++f) {
        if ((LevelWinnerMask >> f & 1) == 0 || Factions.playState[f] == 0) continue;
        const uint32_t mark = n;
        // A name begins with its colour command; the plain colour follows it.
        const char16_t plain[2] = {0x8000, 0};
        const char16_t* name = TextResource_Get(kResultsFactionNameText + Factions.records[f].colour);
        if ((!first && !append(n, u", ")) || !append(n, name) || !append(n, plain)) {
            n = mark;
            winnerLine[n] = 0;
            break;
        }
        first = false;
    }
}

void showWinners(uint8_t* root) {
    writeWinnerLine();
    auto* label = reinterpret_cast<UiLabel*>(root + kEndWinnerLabel);
    label->node.kindFlags = (label->node.kindFlags | kUiTextIsStream) & ~kUiTextStreamRelative;
    label->text = Ptr32_FromPointer(winnerLine);
}

// --- the wait beside Continue ---
//
// In a network game the results page is left for every player at once, by
// the host's Continue, which waits for every client's: the host waits for
// its clients, and a client that pressed Continue waits for the host. The
// line beside Continue says so while the wait lasts, after the winners (or
// alone, where both do not fit: the winners come back as the wait ends).
// Static: the label keeps the line's address in 32 bits.
char16_t waitLine[kEndWaitLineUnits];
char16_t winnersAndWait[kEndWinnerLineUnits + kEndWaitLineUnits];
uint32_t shownWait;
char16_t waitName[20];

// What this peer waits for on its results page: the text to show, 0 none.
uint32_t currentWait(uint8_t* root) {
    const bool held = (nodeAt(root, kEndContinueButton)->state & kUiDisabled) != 0;
    if (!held) return 0;
    if (NetMode_IsHost()) return LobbyPlayers_Used() > 1 ? uint32_t{kCaptionResultsWaitPlayers} : 0;
    return NetMode_IsClient() ? uint32_t{kCaptionResultsWaitHost} : 0;
}

void showWait(uint8_t* root) {
    // A session that ended under the wait (the host lost, the clients gone)
    // leaves nobody to wait for: Continue is this player's again.
    if (!NetMode_Networked() && (nodeAt(root, kEndContinueButton)->state & kUiDisabled) != 0) {
        UiNode_CallById(kUiSlotEnableById, kEndContinueWidget, reinterpret_cast<UiNode*>(root));
    }
    const uint32_t wait = currentWait(root);
    if (wait == shownWait) return;
    shownWait = wait;
    auto* label = reinterpret_cast<UiLabel*>(root + kEndWinnerLabel);
    waitLine[0] = 0;
    if (wait == 0) {
        label->text = Ptr32_FromPointer(winnerLine);
        UiNode_Invalidate(&label->node);
        return;
    }
    // The host's name as every screen shows it (cleaned of commands).
    std::memcpy(waitName, LobbyPlayers[0].name, sizeof waitName);
    waitName[19] = 0;
    RichText_CleanUntrusted(waitName, 20);
    char16_t* text = TextResource_Get(wait);
    if (text != nullptr) {
        RichText_BindPlaceholder(0, waitName, text);
        RichText_FlattenToUtf16(sizeof waitLine, waitLine, text, nullptr);
    }
    // After the winners, a few blanks apart, when both fit the label.
    uint32_t n = 0;
    for (uint32_t i = 0; winnerLine[i] != 0 && n + 1 < std::size(winnersAndWait); ++i) winnersAndWait[n++] = winnerLine[i];
    for (const char16_t* part : {u"    ", static_cast<const char16_t*>(waitLine)}) {
        for (uint32_t i = 0; part[i] != 0 && n + 1 < std::size(winnersAndWait); ++i) winnersAndWait[n++] = part[i];
    }
    winnersAndWait[n] = 0;
    const int32_t room = label->node.right - label->node.left;
    const auto width = static_cast<int32_t>(RichText_Measure(label->textFlags, winnersAndWait) & 0xFFFFFFFFu);
    label->text = Ptr32_FromPointer(width <= room || room <= 0 ? winnersAndWait : waitLine);
    UiNode_Invalidate(&label->node);
}

void showResults(uint8_t* root) {
    // The results lie on the movie page, also when no movie played.
    UiPageStack_ShowPage(1, nodeAt(root, kInGameTopStack));
    UiPageStack_ShowPage(1, nodeAt(root, kEndResultsStack));
    auto* world = reinterpret_cast<WorldContext*>(root + kInGameGameView);
    uint32_t present = 0;
    for (uint32_t f = 1; f <= 7; ++f) {
        if (Factions.playState[f] == 0) continue;
        FactionStats_Update(f, world);
        ++present;
    }
    if (present == 0) return;
    showWinners(root);
    // A duration, not a time of day: the clock formatter would show a
    // 13-hour game as "1:00PM".
    EndSequence_FormatPlayTime(Factions.tickNumber, playTime);
    char16_t* title = TextResource_Get(kEndResultsTitleText);
    RichText_BindPlaceholder(1, playTime, title);
    RichText_BindPlaceholder(0, TextResource_Get(kLevelTitleTextBase + LevelNumber), title);
    UiNode_CallById(kUiSlotEnableById, kEndContinueWidget, reinterpret_cast<UiNode*>(root));
    if (NetMode_Networked()) {
        const uint32_t players = LobbyPlayers_Used();
        if (NetMode_IsHost() && players > 1) {
            UiNode_CallById(kUiSlotDisableById, kEndContinueWidget, reinterpret_cast<UiNode*>(root));
        }
        for (uint32_t i = 0; i < players; ++i) LobbyPlayers[i].syncArrivals = 0;
    } else {
        dropPlayersRow(root);
    }
    shownWait = 0;
    waitLine[0] = 0;
    showWait(root);
    while ((GameFlagWord & kFlagResultsLeft) == 0 && UiTopPage != kUiNone) {
        UiRedraw_InvalidateAllPages();
        EndSequenceSlots.UiFrameRun();
        if (NetMode_IsHost()) SessionCommand_ReportReady(0xFFFFFFFFu, 0, 0, 0);
        if (InGamePageRoot == root) showWait(root);
    }
    shownWait = 0;
    waitLine[0] = 0;
}

}  // namespace

void EndSequence_ResetMessages() { selectionLogged = numberLogged = false; }

void EndSequence_FormatPlayTime(uint32_t ticks, char16_t* out) {
    // The world steps 20 times a second, one tick a step (the statistics
    // block counts 1,200 ticks a minute too).
    const uint32_t seconds = static_cast<uint32_t>((uint64_t{ticks} + 19) / 20);
    uint32_t n = Text_FormatNumber(0, 0, 10, 1, seconds / 3600, out) / 2;
    out[n++] = u':';
    n += Text_FormatNumber(kFormatPadZeros, 0, 2, 1, seconds / 60 % 60, out + n) / 2;
    out[n++] = u':';
    Text_FormatNumber(kFormatPadZeros | kFormatTerminate, 0, 2, 1, seconds % 60, out + n);
}

const char16_t* EndSequence_PlayTime() { return playTime; }

const char16_t* EndSequence_WinnerLine() { return winnerLine; }

const char16_t* EndSequence_WaitLine() { return waitLine; }

void Screen_ClearToBlack() {
    if (GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0) {
        if (Draw2dSlots.FillRect != nullptr && ScreenSurface.pixels != 0) {
            const auto w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
            Draw2dSlots.FillRect(h, w, 0, 0, h, w, 0, 0, 0xFF000000u, &ScreenSurface);
        }
        if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
    }
    if (PresentHook != nullptr) PresentHook(&ScreenSurface);
}

void EndMoviePage_Open() {
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(0);
    CursorShowCount.fetch_sub(1);
    uint8_t* root = InGamePageRoot;
    if (root == nullptr || EndMoviePath == nullptr) {
        CursorShowCount.fetch_add(1);
    } else {
        InGamePageHandlers.keyFallback = codeOf(takeEveryKey);
        InGamePageHandlers.pageTick = codeOf(EndMovie_Tick);
        char16_t path[17];
        chooseMovie(path);
        FrontendMovieSlots.Close();
        Screen_ClearToBlack();
        Screen_ClearToBlack();
        MovieInfo info{};
        uint32_t error = 0;
        const bool opened = FrontendMovieSlots.Open(1, path, &info, &error);
        if (opened) {
            playMovie(root, info);
        } else {
            Log_Write("EndMoviePage_Open: end movie \"%ls\" not opened (error %u), the results follow", path, error);
        }
        GameFlagWord &= ~kFlagEndMovie;
        CursorShowCount.fetch_add(1);
        *wordAt(root, kMovieFrameWord) = 0;
        showResults(root);
        if (opened && TimerHook_Remove != nullptr) TimerHook_Remove(countFrame);
        FrontendMovieSlots.Close();
    }
    if (InGamePageRoot != nullptr) {
        InGamePageHandlers.keyFallback = codeOf(InGame_DispatchKey);
        InGamePageHandlers.pageTick = codeOf(InGamePage_Tick);
    }
}

void EndMovie_Dispatch(uint32_t modifiers, uint32_t key, UiNode*) {
    const uint32_t kind = key & 0xFFFF0000u;
    if (kind != 0 && kind != 0x30000u) return;
    const KeyCommandRow* row = KeyCommandTable_Find(EndMovieKeyTable, modifiers, key & 0xFFFF, false);
    if (row == nullptr) return;
    switch (row->action) {
    case 1: {
        uint8_t* root = InGamePageRoot;
        if (root == nullptr || (nodeAt(root, kEndContinueButton)->state & kUiDisabled) != 0 ||
            (GameFlagWord & kFlagEndMovie) != 0) {
            return;
        }
        if (NetMode_IsClient()) {
            NetCommand_IssueInGame<SessionCommand_ReportReady>(0, 0, 0);
        } else if (NetMode_IsHost()) {
            NetCommand_IssueInGame<SessionCommand_ChangeGameFlags>(0, kFlagResultsLeft, 0);
        } else {
            SessionCommand_ChangeGameFlags(NetLocalPlayerId & 0xFF, 0, kFlagResultsLeft, 0);
        }
        return;
    }
    case 2: EndSequenceSlots.ScreenshotSave(); return;
    default: Log_Write("EndMovie dispatch: unhandled action %u", row->action); return;
    }
}

void EndMovie_Tick(UiNode*) {
    if (NetMode_IsClient()) {
        NetLockstep_ClientLoseHost();
    } else if (NetMode_IsHost()) {
        NetLockstep_HostDropSilentPlayers();
    }
}
