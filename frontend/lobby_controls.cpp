// The lobby's controls and their frontend commands (see lobby_controls.h).
#include "frontend/lobby_controls.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "core/arena.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/package.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/frontend_send.h"
#include "frontend/net_game_page.h"
#include "frontend/scenario_session.h"
#include "frontend/scene_view.h"
#include "ingame/chat.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/session_lobby.h"
#include "net/session_players.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/slider.h"
#include "world/faction.h"

uint32_t LobbyComputerPercent = kComputerPercentDefault;
uint32_t LobbyComputerStrength = 255;

namespace {

constexpr uint32_t kChatFirstOffset = 4;
constexpr uint32_t kChatLastOffset = 40;
constexpr uint32_t kChatClampedOffset = 52;
constexpr uint32_t kChatPieceBytes = 12;

bool chatOffsetLogged = false;
bool chatHeldFullLogged = false;

uint8_t fallbackChat[8 * kLobbyChatRecordBytes];

// A client knows the other players by what the host tells it: in the lobby
// the session packets describe one player a step, in the session the player
// records come one by one. A player who just joined may speak before its
// row or record is here. Its line is held by its player id, its record kept
// as the commands fill it, and goes on once that row comes: into the
// player's record, and shown when its post came, so that the line reads
// with the sender's name and whole text.
struct HeldChat {
    bool used;
    bool posted;
    uint32_t playerId;
    uint8_t record[kLobbyChatRecordBytes];
};
HeldChat heldChats[kLobbyPlayerRecords];

// The held line of `player`, or null; `begin`: a new one taken for it.
HeldChat* heldChatOf(uint32_t player, bool begin) {
    if (!NetMode_IsClient()) return nullptr;
    HeldChat* unused = nullptr;
    for (HeldChat& held : heldChats) {
        if (held.used && held.playerId == player) return &held;
        if (!held.used && unused == nullptr) unused = &held;
    }
    if (!begin) return nullptr;
    if (unused == nullptr) {
        if (!chatHeldFullLogged) {
            chatHeldFullLogged = true;
            Log_Write("lobby chat: a line of player %u, whose row has not come, dropped: %u lines held already",
                      player & 0xFF, static_cast<uint32_t>(std::size(heldChats)));
        }
        return nullptr;
    }
    *unused = HeldChat{true, false, player, {}};
    return unused;
}

// The sender's record index: in a network game the record with its player
// id, locally record 0; -1 when there is none.
int senderRecord(uint32_t player) {
    if (!NetMode_Networked()) return 0;
    // In the client lobby the host's session packets name the players; the
    // session player count is set only when the session starts.
    const uint32_t used = LobbyPlayers_Used();
    const uint32_t count = LobbyState == 3 ? std::min(std::max(NetLobby.lobbyCount, used), kLobbyPlayerRecords) : used;
    for (uint32_t i = 0; i < count; ++i) {
        if (LobbyPlayers[i].playerId == player) return static_cast<int>(i);
    }
    return -1;
}

// The chat record the sender's commands fill: its row's, or the one held for
// it (`begin`: a new line starts); null when there is neither.
uint8_t* chatRecordOf(uint32_t player, bool begin) {
    const int i = senderRecord(player);
    if (i >= 0) return LobbyChat_Records() + kLobbyChatRecordBytes * i;
    HeldChat* held = heldChatOf(player, begin);
    return held != nullptr ? held->record : nullptr;
}

uint32_t players() { return std::max(1u, LobbyPlayers_Used()); }

UiNode* rootNode(uint32_t offset) {
    return FrontendRoot == nullptr ? nullptr : reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset);
}

void setUsable(uint32_t offset, uint32_t id, bool usable) {
    if (UiNode* node = rootNode(offset)) UiNode_CallById(usable ? kUiSlotEnableById : kUiSlotDisableById, id, node);
}

// The faction setup shows the ready marks and flags only while it is the
// page shown: the lobby's ready box runs the same command before any player
// has a faction, and Open refreshes the page when it comes.
void refreshFactionSetup() {
    if (FrontendRoot == nullptr) return;
    UiNode* stack = Frontend_MainStack();
    if (stack == nullptr || UiPageStack_CurrentPage(stack) != kFactionSetupMainPage) return;
    FactionSetupPage_Refresh(FrontendRoot);
}

void closeMovie() { MissionBriefingPage_Release(FrontendRoot); }

// The faction setup's Continue follows the players' ready marks: a player
// not ready makes it unusable on every peer; every player ready makes it
// usable again on the host (a client's stays as it is: only the host goes
// on). Run wherever the marks or the players change.
void followReadyMarks() {
    uint32_t all = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < players(); ++k) all &= LobbyPlayers[k].ready;
    if (all == 0) {
        setUsable(kFactionSetupContinue, kFactionSetupActionContinue, false);
    } else if (!NetMode_IsClient()) {
        setUsable(kFactionSetupContinue, kFactionSetupActionContinue, true);
    }
}

// The host ended the session in the tick every peer runs (its way back to
// the menu, or its level discarded): a client says so with the host's name
// (`clientWhy`, with the name as %ls, goes to the log) and lands on
// `clientLanding`; the host sends that tick twice more, as no later step
// will, logs `hostWhy` and lands on `hostLanding`.
void hostEndsSession(NetLeaveLanding clientLanding, NetLeaveLanding hostLanding, const char* clientWhy,
                     const char* hostWhy) {
    if (NetMode_IsClient()) {
        char16_t host[20];
        NetGamePage_HostName(host);
        const std::string line = std::string("network: ") + clientWhy;
        Log_Write(line.c_str(), host);
        NetGamePage_LeaveSession(clientLanding, kTextHostEndedSession, host);
        return;
    }
    NetFrontendLockstep_HostResendLastTick(2);
    Log_Write("network: %s", hostWhy);
    NetGamePage_LeaveSession(hostLanding);
}

// A way back to the main menu (ROM action 0) in a network session: the
// host's (its Back on the level list, the faction setup or the briefing)
// ends the session on every peer in the tick that carries it. A client says
// that the host ended it and lands on the main menu (in its lobby: on the
// session list); the host sends that tick twice more, as no later step will,
// then leaves. A client's is its leave (its Leave, Back or leave key sends
// it as it goes): every other peer takes that client out with the line that
// it left, and the client itself, should it still be in the session when
// its own comes back, leaves then. False outside a network session or for
// another action.
bool sessionBackToMenu(uint32_t player, uint32_t c) {
    if (c != 0 || !NetMode_Networked() || LobbyPlayers_Used() == 0) return false;
    if ((player & 0xFF) != (LobbyPlayers[0].playerId & 0xFF)) {
        if (!NetMode_IsClient() || (player & 0xFF) != (NetLocalPlayerId & 0xFF)) {
            NetSession_PlayerLeaves(player & 0xFF);
            return true;
        }
        char16_t host[20];
        NetGamePage_HostName(host);
        Log_Write("network: left the session by the way back to the menu");
        NetGamePage_LeaveSession(LobbyState == 3 ? kNetLeaveToBrowser : kNetLeaveToMainMenu, kTextLeftSession, host);
        return true;
    }
    closeMovie();
    hostEndsSession(LobbyState == 3 ? kNetLeaveToBrowser : kNetLeaveToMainMenu, kNetLeaveToMainMenu,
                    "the host \"%ls\" ended the session", "ended the session, back to the main menu");
    return true;
}

uint32_t readWord(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

void sendChatPieces(const char* line) {
    for (uint32_t piece = 0; piece < 4; ++piece) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(line) + kChatPieceBytes * piece;
        const uint32_t w0 = readWord(bytes), w1 = readWord(bytes + 4), w2 = readWord(bytes + 8);
        FrontendCommand_Send<LobbyChatCommand_AppendText>(w2, w1, w0);
    }
}

}  // namespace

uint8_t* LobbyChat_Records() {
    return CoreBlocks.lobbyChat != nullptr ? static_cast<uint8_t*>(CoreBlocks.lobbyChat) : fallbackChat;
}

void LobbyChat_Clear() {
    std::memset(LobbyChat_Records(), 0, 8 * kLobbyChatRecordBytes);
    for (HeldChat& held : heldChats) held = HeldChat{};
}

void LobbyChat_TakeHeld() {
    for (HeldChat& held : heldChats) {
        if (!held.used) continue;
        const int i = senderRecord(held.playerId);
        if (i < 0) continue;
        std::memcpy(LobbyChat_Records() + kLobbyChatRecordBytes * i, held.record, kLobbyChatRecordBytes);
        const bool posted = held.posted;
        const uint32_t player = held.playerId;
        held = HeldChat{};
        if (posted) LobbyChatCommand_PostMessage(player, 0, 0, 0);
    }
}

void LobbyChat_RecordText(uint32_t index, char16_t* out) {
    const uint8_t* text = LobbyChat_Records() + kLobbyChatRecordBytes * (index % 8) + kChatFirstOffset;
    uint32_t n = 0;
    while (n < kLobbyChatLineBytes && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
}

uint32_t Lobby_StrengthOfPercent(uint32_t percent) {
    return static_cast<uint32_t>((uint64_t{percent} * 167772) >> 16);
}

void Lobby_ShowSetupAndRunRomAction(uint32_t entry) {
    if (FrontendRoot == nullptr) return;
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(0, stack);
    if (UiNode* view = Frontend_SceneView()) view->kindFlags &= ~kViewNotDrawn;
    FrontendRomActionTable_RunRecord(entry);
}

// --- handlers ---

static bool everyClientReported() {
    bool all = true;
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t k = 1; k < count; ++k) all = all && LobbyPlayers[k].syncArrivals != 0;
    return all;
}

void LobbyCommand_ReportReadyToStart(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const int i = senderRecord(player);
    if (i < 0) return;
    if (NetMode_IsClient()) {
        if (player == NetLocalPlayerId) setUsable(kBriefingReady, kBriefingActionReady, false);
        return;
    }
    LobbyPlayers[i].syncArrivals = 1;
    if (everyClientReported()) setUsable(kBriefingReady, kBriefingActionReady, true);
}

void Lobby_ReviewReadyReports() {
    if (!NetMode_IsHost() || FrontendRoot == nullptr) return;
    UiNode* stack = Frontend_MainStack();
    if (stack == nullptr || UiPageStack_CurrentPage(stack) != kBriefingMainPage) return;
    if (everyClientReported()) setUsable(kBriefingReady, kBriefingActionReady, true);
}

void Lobby_PlayersChanged() {
    if (FrontendRoot == nullptr) return;
    UiNode* stack = Frontend_MainStack();
    const uint32_t page = stack != nullptr ? UiPageStack_CurrentPage(stack) : 0;
    if (page == kFactionSetupMainPage) {
        followReadyMarks();
        FactionSetupPage_Refresh(FrontendRoot);
    }
    Lobby_ReviewReadyReports();
    NetGamePage_RefreshPlayerList(FrontendRoot);
}

void LobbyCommand_StartSession(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if (senderRecord(player) < 0) return;
    // The briefing's Back (c 0) before a game.
    if (sessionBackToMenu(player, c)) return;
    closeMovie();
    LobbyComputerStrength = Lobby_StrengthOfPercent(LobbyComputerPercent);
    // The game takes it from the faction table's trailer: after every
    // computer step each computer-held faction extracts at this rate (of
    // 256). Every peer runs this command, so all start with the same word.
    Factions.word3A18 = LobbyComputerStrength;
    NetGamePage.starting = 1;
    setUsable(kBriefingReady, kBriefingActionReady, false);
    Lobby_ShowSetupAndRunRomAction(c);
}

void LobbyCommand_SetComputerLevel(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if (senderRecord(player) < 0) return;
    // The percent stays inside the slider's range, so the fraction does too.
    LobbyComputerPercent = std::clamp(c, kComputerPercentMinimum, kComputerPercentMaximum);
    // The other peers' sliders show the host's choice; the sender's own
    // slider already shows it (and may have moved on while this travelled).
    if (player == NetLocalPlayerId) return;
    for (uint32_t offset : {uint32_t{kBriefingComputerSlider}, uint32_t{kNetHostStrengthNode}}) {
        if (UiNode* slider = rootNode(offset)) {
            reinterpret_cast<UiSlider*>(slider)->value = static_cast<int32_t>(LobbyComputerPercent);
            UiNode_Invalidate(slider);
        }
    }
}

void LobbyCommand_DiscardBundle(uint32_t player, uint32_t, uint32_t, uint32_t) {
    if (senderRecord(player) < 0) return;
    // Only the host ends the level for everybody: a client's button leaves
    // for that client alone, so a discard in a client's name (an older peer's)
    // would end the game of all the others.
    if (!NetSessionPlayers_IsHostCommand(player, "the level's discard")) return;
    // The word is cleared as the record goes: a second discard finds nothing.
    if (FrontendCampaignRecord != nullptr) Package_FreeEntry(FrontendCampaignRecord);
    FrontendCampaignRecord = nullptr;
    FrontendCampaignRecordSize = 0;
    FrontendLevelPrepared = 0;
    closeMovie();
    Lobby_ShowSetupAndRunRomAction(2);
    if (!NetMode_Networked()) return;
    // Every peer runs the discard in the same tick: the network game ends
    // on each of them, none is left in a session whose level is gone. A
    // client's screen says who ended it.
    hostEndsSession(kNetLeaveStayOnPage, kNetLeaveStayOnPage, "the host \"%ls\" discarded the level, the session ended",
                    "the level was discarded, left the session");
}

void LobbyCommand_ConfirmFieldGridReceived(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const int i = senderRecord(player);
    if (i >= 0) LobbyPlayers[i].progress |= 0x8;
}

void LobbyCommand_TogglePlayerFlags(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    const int i = senderRecord(player);
    if (i < 0) return;
    LobbyPlayers[i].playerFlags ^= c;
    refreshFactionSetup();
}

void LobbyCommand_ConfirmBundleReceived(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const int i = senderRecord(player);
    if (i >= 0) LobbyPlayers[i].progress |= 0x4;
}

void LobbyCommand_SetReady(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    const int i = senderRecord(player);
    if (i < 0) return;
    LobbyPlayers[i].ready = c;
    followReadyMarks();
    refreshFactionSetup();
}

void LobbyCommand_ConfirmLevelReceived(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const int i = senderRecord(player);
    if (i < 0) return;
    const bool heldBefore = FrontendScenarioSession_EveryPlayerHoldsTheLevel();
    LobbyPlayers[i].progress |= 0x2;
    FrontendScenarioSession_AssignIfEveryPlayerNowHoldsTheLevel(heldBefore);
}

void FrontendCommand_RunRomAction(uint32_t player, uint32_t, uint32_t, uint32_t c) {
    if (sessionBackToMenu(player, c)) return;
    Lobby_ShowSetupAndRunRomAction(c);
}

void LobbyCommand_ReportPlayerInfo(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    const int i = senderRecord(player);
    if (i < 0) return;
    LobbyPlayers[i].progress |= 0x1;
    LobbyPlayers[i].levelSet[0] = c;
    LobbyPlayers[i].levelSet[1] = b;
    LobbyPlayers[i].levelSet[2] = a;
}

void LobbyChatCommand_BeginMessage(uint32_t player, uint32_t, uint32_t, uint32_t) {
    uint8_t* record = chatRecordOf(player, true);
    if (record == nullptr) return;
    const uint32_t offset = kChatFirstOffset;
    std::memcpy(record, &offset, 4);
}

void LobbyChatCommand_AppendText(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    uint8_t* record = chatRecordOf(player, false);
    if (record == nullptr) return;
    int32_t offset;
    std::memcpy(&offset, record, 4);
    // Only 4..40 lies inside the record's text: a negative or small offset
    // (an append before any begin) would write over the offset word itself.
    if (offset < static_cast<int32_t>(kChatFirstOffset) || offset > static_cast<int32_t>(kChatLastOffset)) {
        if (!chatOffsetLogged) {
            chatOffsetLogged = true;
            Log_Write("lobby chat: write offset %d out of range, clamped", offset);
        }
        offset = kChatLastOffset;
    }
    const uint32_t words[3] = {c, b, a};
    std::memcpy(record + offset, words, sizeof words);
    offset += kChatPieceBytes;
    std::memcpy(record, &offset, 4);
}

void LobbyChatCommand_PostMessage(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const int i = senderRecord(player);
    if (i < 0) {
        if (HeldChat* held = heldChatOf(player, false)) held->posted = true;
        return;
    }
    // Static: the bound streams must stay where the text points until the
    // post has flattened it.
    static char16_t line[kLobbyChatLineBytes + 1];
    static char16_t name[kFrontendMessagesNameUnits];
    LobbyChat_RecordText(static_cast<uint32_t>(i), line);
    std::memcpy(name, LobbyPlayers[i].name, sizeof name);
    name[kFrontendMessagesNameUnits - 1] = 0;
    RichText_CleanUntrusted(name, kFrontendMessagesNameUnits);
    char16_t* message = TextResource_Get(kLobbyChatText);
    if (message == nullptr) return;
    RichText_BindPlaceholder(0, name, message);
    RichText_BindPlaceholder(1, line, message);
    FrontendMessages_Post(message);
}

// --- senders ---

void LobbyChat_SendLine(const char16_t* text) {
    // One byte more than a line: a longer text loses its 49th character
    // and whatever follows, never one of the first 48.
    char line[kLobbyChatLineBytes + 2] = {};
    RichText_FlattenToBytes(sizeof line, line, text);
    line[kLobbyChatLineBytes] = 0;
    // A line of nothing but blanks says nothing: it is not sent, and no
    // peer shows an empty message for it.
    if (Chat_IsBlankLine(line, kLobbyChatLineBytes)) return;
    if (NetMode_Networked()) {
        FrontendCommand_Send<LobbyChatCommand_BeginMessage>(0, 0, 0xFFFFFF00u);
        sendChatPieces(line);
        FrontendCommand_Send<LobbyChatCommand_PostMessage>(0, 0, 0);
        return;
    }
    const uint32_t local = NetLocalPlayerId & 0xFF;
    const uint32_t offset = kChatFirstOffset;
    std::memcpy(LobbyChat_Records() + kLobbyChatRecordBytes * senderRecord(local), &offset, 4);
    sendChatPieces(line);
    LobbyChatCommand_PostMessage(local, 0, 0, 0);
}

void LobbyChat_SendText(UiNode* node) {
    if (node == nullptr) return;
    auto* field = reinterpret_cast<UiEditField*>(node);
    char16_t* text = UiEditField_Text(field);
    LobbyChat_SendLine(text);
    std::memset(text, 0, sizeof(char16_t) * field->capacity);
    field->caret = field->selectionStart = field->selectionEnd = 0;
    UiEditField_UpdateHasText(field);
}

void NetGamePage_ToggleReady(UiNode* node) {
    if (node == nullptr) return;
    FrontendCommand_Send<LobbyCommand_SetReady>(0, 0, node->kindFlags & kUiButtonOn);
}

void Lobby_PressStart(UiNode*) {
    if (NetMode_IsClient()) {
        FrontendCommand_Send<LobbyCommand_ReportReadyToStart>(0, 0, 0);
    } else if (NetMode_IsHost()) {
        FrontendCommand_Send<LobbyCommand_StartSession>(0, 0, 1);
    } else {
        LobbyCommand_StartSession(NetLocalPlayerId & 0xFF, 0, 0, 1);
    }
}

void Lobby_HostStartGame(UiNode*) {
    const uint32_t count = players();
    NetSessionPlayerCount.store(count);
    NetGamePage.startPending = count;
    NetFrontendLockstep.fixedPlayers = 0;
    Random_Seed(Random_Next());
    Random_UseSecondary();
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
        LobbyPlayers[i].progress = 0;
        LobbyPlayers[i].playerFlags = 0;
    }
    NetFrontendLockstep.emblemCountdown = kEmblemCountdown;
    if (NetMode_Networked()) {
        NetCommandQueue_PushFrontend(static_cast<uint32_t>(NetCommand_SenderCode<FrontendCommand_RunRomAction, kNetFrontendTableBase>()),
                                     0, 0, 1);
        return;
    }
    Lobby_ShowSetupAndRunRomAction(1);
}

void Lobby_SendStartSession(UiNode*) { FrontendCommand_Send<LobbyCommand_StartSession>(0, 0, 0); }

void Lobby_SendDiscardBundle(UiNode*) { FrontendCommand_Send<LobbyCommand_DiscardBundle>(0, 0, 0); }

uint32_t Lobby_StoredComputerPercent(uint32_t* stored) {
    const uint32_t value = Settings_GetU32(kComputerPercentDefault, kSettingsSpeedPercent);
    if (stored != nullptr) *stored = value;
    return std::clamp(value, kComputerPercentMinimum, kComputerPercentMaximum);
}

void Lobby_SendComputerLevel(UiNode* node) {
    if (node == nullptr) return;
    const auto* slider = reinterpret_cast<const UiSlider*>(node);
    const uint32_t value = std::clamp(static_cast<uint32_t>(std::max(0, slider->value)), kComputerPercentMinimum,
                                      kComputerPercentMaximum);
    FrontendCommand_Send<LobbyCommand_SetComputerLevel>(0, 0, value);
    Settings_SetU32(value, kSettingsSpeedPercent);
}

void Lobby_BackFromBriefing(UiNode*) {
    // What the briefing holds is its movie; the page itself lives in the
    // frontend root and is filled afresh by the next briefing.
    closeMovie();
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(0, stack);
    FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0);
}

void Lobby_SendBackToMenu(UiNode*) { FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0); }

void Lobby_SendOpenOptions(UiNode*) { FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 4); }

void Lobby_SendLeaveOrMore(UiNode* node) {
    UiNode* own = rootNode(kNetPageLeaveOrMoreButton);
    if (node != nullptr && own != nullptr && node != own) {
        NetGamePage_ShowSubPage(5);
        return;
    }
    FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0);
}

void Lobby_UpdateKickButton(UiNode* root) {
    if (root == nullptr) return;
    NetGamePage.kickUsable = NetGamePage.selectedRow > 0 ? 1 : 0;
    UiNode_CallById(NetGamePage.kickUsable != 0 ? kUiSlotEnableById : kUiSlotDisableById, kNetPageKickButton, root);
}

void LobbyControls_ResetMessages() { chatOffsetLogged = chatHeldFullLogged = false; }
