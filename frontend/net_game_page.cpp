// The network game page (see net_game_page.h).
#include "frontend/net_game_page.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/commandline.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/random.h"
#include "core/settings.h"
#include "core/text.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "frontend/briefing.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/frontend_send.h"
#include "frontend/lobby_controls.h"
#include "frontend/scenario_selection.h"
#include "frontend/scenario_session.h"
#include "frontend/scene_view.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net_page_slots.h"
#include "net/packet.h"
#include "net/session_lobby.h"
#include "net/session_players.h"
#include "net/transfer_mailbox.h"
#include "net/udp_transport.h"
#include "session/tick.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/mailbox.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/slider.h"

namespace {

constexpr uint32_t kNameUnits = kNetNameUnits;
// NAME=" and SPIEL=" take one character fewer than a name holds: at most 18
// on the command line, while the network page's fields and every packet and
// record carry kNetNameCharacters (19).
constexpr uint32_t kCommandLineNameCharacters = kNetNameCharacters - 1;
// CLIENT=" takes a host name or address as long as the browser's address
// field shows one (its 64 units end with a terminator), which a typed host
// may have too.
constexpr uint32_t kCommandLineHostCharacters = 63;
static_assert(kCommandLineHostCharacters + 1 == sizeof(NetGamePageState::queryText) / sizeof(char16_t),
              "CLIENT= takes what the address text holds");

// --- command-line keys ---

const char* findOption(uint32_t length, const char* name) {
    if (CommandLineHook_FindOption != nullptr) return CommandLineHook_FindOption(length, name);
    return CommandLine_FindOption(length, name);
}

// A used part is taken only once: its first letter becomes lower case, which
// no look-up (upper case) matches again.
void consume(const char* entry) {
    char* first = const_cast<char*>(entry);
    *first = static_cast<char>(std::tolower(static_cast<unsigned char>(*first)));
}

// What a key's text gives, for its log lines: the most characters it takes
// and what it names ("a name", "a host").
struct KeyText {
    const char* key;  // `KEY="`
    uint32_t limit;
    const char* names;
    bool cut;  // a longer text is cut to the limit (else it is not taken)
};

// The text of a `KEY="text"` part, read as UTF-8 (the system's encoding, in
// which the command line comes) into the units the fonts draw, as typed text
// arrives: 0..limit characters of code 32 or more and the closing quote
// ending the part; false (the part untouched) otherwise. Each malformed
// sequence and each character past U+FFFF (which no font has) counts as one
// character and reads as one '?'. `out` holds limit + 1 units. A longer text
// is logged; with `cut` it is taken too, cut to its first `limit`
// characters (a player's name: the player meant that name, and its
// beginning is what the command line takes), else it is not taken.
bool keyText(const KeyText& k, char16_t* out) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(k.key));
    const char* entry = findOption(length, k.key);
    if (entry == nullptr) return false;
    const char* text = entry + length;
    size_t bytes = 0;
    while (text[bytes] != 0 && text[bytes] != '"') {
        if (static_cast<unsigned char>(text[bytes]) < 32) return false;
        ++bytes;
    }
    if (text[bytes] != '"' || text[bytes + 1] != 0) return false;
    // Every character is a byte at least: room for all of them.
    std::u16string wide(bytes + 1, u'\0');
    const uint32_t characters =
        Text_Utf8ToFontText(text, bytes, wide.data(), static_cast<uint32_t>(wide.size()), u'?');
    if (characters > k.limit) {
        const std::string option(k.key, length - 1);
        if (!k.cut) {
            Log_Write("network: %s gives %s of %u characters, more than the command line takes (%u); not taken",
                      option.c_str(), k.names, characters, k.limit);
            return false;
        }
        wide[k.limit] = 0;
        Log_Write("network: %s gives %s of %u characters, more than the command line takes; cut to its first %u, "
                  "\"%ls\"",
                  option.c_str(), k.names, characters, k.limit, wide.c_str());
    }
    std::memset(out, 0, sizeof(char16_t) * (k.limit + 1));
    std::memcpy(out, wide.data(), sizeof(char16_t) * std::min(characters, k.limit));
    consume(entry);
    return true;
}

// A `KEY="d"` part with one digit in lo..hi; -1 otherwise.
int32_t keyDigit(const char* key, int32_t lo, int32_t hi) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(key));
    const char* entry = findOption(length, key);
    if (entry == nullptr) return -1;
    const char* text = entry + length;
    if (text[0] < '0' || text[0] > '9' || text[1] != '"' || text[2] != 0) return -1;
    const int32_t digit = text[0] - '0';
    if (digit < lo || digit > hi) return -1;
    consume(entry);
    return digit;
}

void widen(char16_t* out, uint32_t units, const char* text) {
    std::memset(out, 0, sizeof(char16_t) * units);
    for (uint32_t i = 0; i + 1 < units && text[i] != 0; ++i) out[i] = static_cast<unsigned char>(text[i]);
}

// --- widgets ---

UiNode* root() { return FrontendRoot; }

void setUsable(uint32_t id, uint32_t* word, bool usable) {
    *word = usable ? 1 : 0;
    if (UiNode* r = root()) UiNode_CallById(usable ? kUiSlotEnableById : kUiSlotDisableById, id, r);
}
void hostButton(bool on) { setUsable(kNetPageHostButton, &NetGamePage.hostUsable, on); }
void joinButton(bool on) { setUsable(kNetPageJoinButton, &NetGamePage.joinUsable, on); }
void kickButton(bool on) { setUsable(kNetPageKickButton, &NetGamePage.kickUsable, on); }

// A node of the live root, or null while the frontend is down.
UiNode* node(uint32_t offset) {
    UiNode* r = root();
    return r != nullptr ? reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(r) + offset) : nullptr;
}

// Create, and the line under the setup's form that says what it needs,
// shown while it cannot be used.
void createButton(bool on) {
    setUsable(kNetPageCreateButton, &NetGamePage.createUsable, on);
    UiNode* hint = node(kNetCreateHint);
    if (hint == nullptr) return;
    hint->state = on ? hint->state | kUiDisabled : hint->state & ~kUiDisabled;
    UiNode_Invalidate(hint);
}

// Writes `text` (terminated, cut to the field) into an edit field of the
// live root, the caret behind it.
void setFieldText(uint32_t offset, const char16_t* text) {
    UiNode* n = node(offset);
    if (n == nullptr) return;
    auto* f = reinterpret_cast<UiEditField*>(n);
    char16_t* out = UiEditField_Text(f);
    uint32_t length = 0;
    while (length + 1 < f->capacity && text[length] != 0) {
        out[length] = text[length];
        ++length;
    }
    std::memset(out + length, 0, sizeof(char16_t) * (f->capacity - length));
    f->caret = f->selectionStart = f->selectionEnd = length;
    f->scroll = 0;
    UiEditField_UpdateHasText(f);
}

void setSliderValue(uint32_t offset, int32_t value) {
    if (UiNode* n = node(offset)) reinterpret_cast<UiSlider*>(n)->value = value;
}

// The address field is marked invalid while the typed host does not
// resolve: its caption is drawn in the toolkit's warning colour (red), and
// the field keeps the typed text so that it can be corrected.
constexpr uint32_t kWarningColourSet = 5;

void markAddress(bool valid) {
    NetGamePage.addressValid = valid ? 1 : 0;
    UiNode* caption = node(kNetAddressLabel);
    if (caption == nullptr) return;
    auto* label = reinterpret_cast<UiLabel*>(caption);
    if (valid) {
        caption->kindFlags &= ~kUiButtonKeepColour;
    } else {
        caption->kindFlags |= kUiButtonKeepColour;
        label->textFlags = (label->textFlags & ~(7u << kTextFlagColourShift)) | kWarningColourSet << kTextFlagColourShift;
    }
    UiNode_Invalidate(caption);
}

// The host lobby's strength slider starts from the stored percent; the host
// is alone here, and the briefing sends the percent to every peer.
void showHostStrength() {
    LobbyComputerPercent = Lobby_StoredComputerPercent();
    setSliderValue(kNetHostStrengthNode, static_cast<int32_t>(LobbyComputerPercent));
    if (UiNode* r = root()) UiNode_CallById(kUiSlotEnableById, kBriefingActionComputerLevel, r);
}

void decimal(char16_t* out, uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%u", value);
    widen(out, 4, text);
}

void showAdverts() {
    NetGamePage.listShows = 1;
    NetGamePage_RefreshSessionList(root());
}
void showLobbyRows() {
    NetGamePage.listShows = 2;
    NetGamePage_RefreshPlayerList(root());
}

void refreshQueryText() {
    NetGamePage.queryText[0] = 0;
    if (NetTransportSlots.AddressToText != nullptr) {
        char16_t text[256] = {};
        NetTransportSlots.AddressToText(text, &NetGamePage.queryTarget);
        std::memcpy(NetGamePage.queryText, text, sizeof NetGamePage.queryText);
        NetGamePage.queryText[63] = 0;
    }
    setFieldText(kNetAddressField, NetGamePage.queryText);
}

bool nameEmpty() { return NetGamePage.localName[0] == 0; }

// Record 0 as the local browsing player: no id, no progress, no data; the
// local name goes with the next join request.
void resetOwnRecord() {
    NetSessionPlayerCount.store(1);
    NetLocalPlayerId = 0;
    LobbyPlayers[0].playerId = 0;
    LobbyPlayers[0].name[0] = 0;
    LobbyPlayers[0].progress = 0;
    LobbyPlayers[0].playerFlags = 0;
    LobbyPlayers[0].dataFlags = 0;
}

// The join request carries the local name as it is: a name of blanks
// travels so, and the host gives it the joiner's number (its player id + 1).
void sendJoin() {
    std::memcpy(LobbyPlayers[0].name, NetGamePage.localName, sizeof NetGamePage.localName);
    LobbyPlayers[0].name[kNameUnits - 1] = 0;
    NetSession_SendJoinRequest();
}

void broadcastTarget() {
    const NetPeerAddress* broadcast = UdpTransport_BroadcastAddress();
    NetGamePage.queryTarget = broadcast != nullptr ? *broadcast : NetPeerAddress{2, 0, 0xFFFFFFFFu, {}};
}

// Everything queued belongs to the session that ends.
void endSession() {
    NetCommandQueue_ResetFrontend();
    FrontendScenarioSession_ReleaseOffer();
}

// The host leaving its session by its own hand (the lobby's Leave, the
// leave key): each client hears from it that the host ended the session, in
// a tick of its own carrying the host's way back to the menu, which a
// client takes in its lobby and in the lockstep alike (three copies: the
// host sends nothing after it, and a client that lost them all would only
// find its host lost).
void tellClientsTheHostLeaves() {
    if (!NetMode_IsHost() || (LobbyState != 2 && LobbyState != 4)) return;
    const int32_t code = NetCommand_SenderCode<FrontendCommand_RunRomAction, kNetFrontendTableBase>();
    if (code < 0) return;
    NetFrontendLockstep_HostSendParting(static_cast<uint32_t>(code), 0, 0, 0, 3);
}

// A client leaving the session of its own will (the lobby's Back or Leave,
// the faction setup's or the briefing's Leave, the leave key): its way back
// to the menu goes to the host as its last command (three copies: it sends
// nothing after them). The host runs it with the others in its next tick,
// so every peer takes the client out with the line that it left; a host
// that lost every copy drops it when it falls silent.
void tellHostTheClientLeaves() {
    if (!NetMode_IsClient()) return;
    const int32_t code = NetCommand_SenderCode<FrontendCommand_RunRomAction, kNetFrontendTableBase>();
    if (code < 0) return;
    NetFrontendLockstep_ClientSendParting(static_cast<uint32_t>(code), 0, 0, 0, 3);
}

// Leaves the page to the main menu: pushed in a network game (every peer
// leaves with the tick that carries it), at once otherwise.
void leaveToMenu() {
    if (NetMode_Networked()) {
        FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0);
    } else {
        Lobby_ShowSetupAndRunRomAction(0);
    }
}

void hostRecord() {
    LobbyPlayerRecord& host = LobbyPlayers[0];
    host.sessionId = NetSessionId.load();
    host.timeout = -1;
    std::memcpy(host.name, NetGamePage.localName, sizeof host.name);
    host.name[kNameUnits - 1] = 0;
    // A name of blanks: the host is player 1.
    NetPlayerName_Clean(host.name, kNameUnits, 0);
    host.reported = 1;
    host.playerId = 0;
    const NetPeerAddress* bound = UdpTransport_BoundAddress();
    if (bound != nullptr) host.address = *bound;
}

UiEditField* field(UiNode* node) { return reinterpret_cast<UiEditField*>(node); }

// The setup page's widgets show the page's state: the session name, the
// chosen count with its text, the tick slider with its text, the create
// button.
void showSetupState() {
    setFieldText(kNetSessionNameNode, NetGamePage.sessionName);
    setSliderValue(kNetPlayerCountNode, static_cast<int32_t>(NetGamePage.chosenPlayers));
    decimal(NetGamePage.chosenCountText, NetGamePage.chosenPlayers);
    setSliderValue(kNetTickSliderNode, static_cast<int32_t>(NetGamePage.tickSlider));
    if (UiNode* text = node(kNetTickValue)) reinterpret_cast<UiLabel*>(text)->text = kNetTickTextBase + NetGamePage.tickSlider;
    createButton(NetGamePage.sessionName[0] != 0);
}

// The connection kinds: one row each, all named by one text.
constexpr uint32_t kConnectionKindText = 0x2150;
uint32_t connectionRows[4];

void fillConnectionList() {
    UiNode* list = node(kNetConnectionList);
    if (list == nullptr) return;
    static char16_t fallback[] = u"UDP/IP";
    char16_t* text = TextResource_Get(kConnectionKindText);
    const uint32_t count = std::min<uint32_t>(NetTransportKindCount, 4);
    for (uint32_t i = 0; i < count; ++i) connectionRows[i] = Ptr32_FromPointer(text != nullptr ? text : fallback);
    UiListBox_SetTextRows(count, connectionRows, list);
    UiListBox_SelectRow(NetGamePage.connectionRow, list);
}

// --- the lists ---

uint32_t sessionRows[kSessionAdvertMax];
NetPagePlayerRow playerRows[kLobbyPlayerRecords];
uint32_t playerRowPointers[kLobbyPlayerRecords];
uint32_t playerRowCount;

// Who each row of the session list is, as the last refresh filled it: the
// session id and the host's address. The list keeps its selection as a row
// index, and the adverts move under it (a session ages out, one comes back):
// a refresh finds the chosen session again by these.
struct ShownSession {
    uint32_t sessionId;
    uint32_t address;
};
ShownSession shownSessions[kSessionAdvertMax];
uint32_t shownSessionCount;

ShownSession sessionOf(const SessionAdvert& advert) { return {NetPacket_Word(advert.packet, 4), advert.host.address}; }

UiNode* sessionList() { return node(kNetSessionList); }

// A list's selection away from every row: a click on any row is then a
// change and reaches the page.
void selectNothing(UiNode* list) {
    UiListBox* l = UiListBox_Of(list);
    l->selected = l->rows + 4 * kSessionAdvertMax;
}

// No session chosen, in the page and in the list alike.
void chooseNoSession() {
    NetSessionAdvertSelection = -1;
    if (UiNode* list = sessionList()) selectNothing(list);
}

// The selected advert, or null.
const SessionAdvert* chosenSession() {
    const int32_t row = NetSessionAdvertSelection;
    if (row < 0 || static_cast<uint32_t>(row) >= NetSessionAdvertCount) return nullptr;
    return &NetSessionAdverts()[row];
}

// Join follows the selection: usable while the chosen session has room and
// the player has a name, whatever changed (the choice, the advert, the name).
void followSelection() {
    const SessionAdvert* chosen = chosenSession();
    joinButton(chosen != nullptr && SessionAdvert_HasRoom(chosen->packet) && !nameEmpty());
}

// Says that the session of `advert` has no room for this player: its list
// row's session line in the line of a full session.
void sayFull(const SessionAdvert& advert) {
    char16_t session[kAdvertSessionUnits + 1] = {};
    std::memcpy(session, advert.packet + kAdvertSessionLine, sizeof(char16_t) * kAdvertSessionUnits);
    RichText_CleanUntrusted(session, kAdvertSessionUnits + 1);
    std::u16string line = u"{0}";
    char16_t* text = nullptr;
    if (TextResource_Lookup(kCaptionSessionFull, &text) && text != nullptr && text[0] != 0) line = text;
    Text_FillIn(&line, 0, session);
    Log_Write("network: the network game \"%ls\" of the host at %s is full, not joined", session,
              NetAddress_Text(advert.host).c_str());
    FrontendMessages_Post(line.c_str());
}

void copyText(char16_t* out, uint32_t units, const char16_t* text) {
    uint32_t i = 0;
    for (; i + 1 < units && text[i] != 0; ++i) out[i] = text[i];
    std::memset(out + i, 0, sizeof(char16_t) * (units - i));
}

// The rows the player list shows: the host's records (their latency as the
// mailbox timer measures it), or on a client the rows of the host's session
// packets.
uint32_t buildPlayerRows() {
    if (NetMode_IsHost()) {
        const uint32_t count = LobbyPlayers_Used();
        for (uint32_t i = 0; i < count; ++i) {
            const LobbyPlayerRecord& record = LobbyPlayers[i];
            copyText(playerRows[i].name, 20, record.name);
            const uint32_t latency = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(record.latency)).load();
            char digits[16];
            std::snprintf(digits, sizeof digits, "%ums", latency * 4);
            widen(playerRows[i].latency, 16, digits);
        }
        return count;
    }
    const uint32_t count = std::min<uint32_t>(NetLobby.lobbyCount, kLobbyPlayerRecords);
    for (uint32_t k = 0; k < count; ++k) {
        copyText(playerRows[k].name, 20, reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 56));
        copyText(playerRows[k].latency, 16, reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 96));
    }
    return count;
}

}  // namespace

char16_t* NetGamePage_Text() { return NetGamePage.queryText; }

void NetGamePage_ShowSubPage(uint32_t index) {
    NetGamePage.subPage = index;
    if (root() == nullptr) return;
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(index, stack);
    // The chat line goes with the page at once, not a page tick later.
    NetGamePages_PlaceChatLine(root(), index);
    if (ScreenSurface.width <= 640) {
        if (UiNode* view = Frontend_SceneView()) view->kindFlags |= kViewNotDrawn;
    }
}

void NetGamePage_Enter(UiNode*) {
    if (NetMode_IsHost()) {
        refreshQueryText();
        hostButton(true);
        joinButton(false);
        kickButton(false);
        NetGamePage_ShowSubPage(3);
        LobbyState = 2;
        decimal(NetGamePage.lobbyCountText, 1);
        hostRecord();
        NetGamePage.startPending = 0;
        NetSessionPlayerCount.store(1);
        NetGamePage.selectedRow = 0;
        showLobbyRows();
        showHostStrength();
        return;
    }
    if (NetMode_IsClient()) {
        NetGamePage_ShowSubPage(1);
        refreshQueryText();
        LobbyState = 1;
        hostButton(true);
        joinButton(false);
        showAdverts();
        NetModeFlags &= ~kNetModeClient;
        resetOwnRecord();
        sendJoin();
        return;
    }
    UiMailbox_Clear();
    NetLobby.joinPending = 0;
    NetSession_NewSessionId();
    uint32_t error = NetTransport_Start(NetGamePage.connectionRow);
    // The other kinds in turn (the one just tried is not tried again: its
    // failure would be logged twice).
    for (uint32_t kind = 0; error != 0 && kind < NetTransportKindCount; ++kind) {
        if (kind == NetGamePage.connectionRow) continue;
        error = NetTransport_Start(kind);
        if (error == 0) NetGamePage.connectionRow = kind;
    }
    if (error != 0) {
        if (ErrorHook_Report != nullptr) ErrorHook_Report(error, 1);
        leaveToMenu();
        return;
    }
    broadcastTarget();
    markAddress(true);

    const char16_t none[kNameUnits] = {};
    if (NetGamePage.localName[0] == 0) {
        const void* stored = Settings_GetBytes(sizeof none, none, kSettingsPlayerName);
        std::memcpy(NetGamePage.localName, stored, sizeof NetGamePage.localName);
        NetGamePage.localName[kNameUnits - 1] = 0;
    }
    if (NetGamePage.sessionName[0] == 0) {
        const void* stored = Settings_GetBytes(sizeof none, none, kSettingsGameName);
        std::memcpy(NetGamePage.sessionName, stored, sizeof NetGamePage.sessionName);
        NetGamePage.sessionName[kNameUnits - 1] = 0;
    }
    NetGamePage.chosenPlayers = std::clamp<uint32_t>(Settings_GetU32(NetGamePage.chosenPlayers, kSettingsPlayers), 2, 8);
    decimal(NetGamePage.chosenCountText, NetGamePage.chosenPlayers);
    NetGamePage.tickSlider = std::clamp<uint32_t>(NetTickInterval / 2, 1, 7);
    char16_t name[kCommandLineNameCharacters + 1];
    if (keyText({"NAME=\"", kCommandLineNameCharacters, "a name", true}, name)) {
        copyText(NetGamePage.localName, kNameUnits, name);
        // NAME="" names nobody: a blank name, numbered as any blank one,
        // not the system user's (which stands for a name not given at all).
        if (NetGamePage.localName[0] == 0) {
            NetGamePage.localName[0] = u' ';
            Log_Write("network: NAME= gives an empty name, taken as a blank one (the player's number names it)");
        }
    }
    // A player always has a name: the one set, else the system user's. A
    // name of blanks stays so here: the name it stands for carries the
    // player's number, which hosting or joining gives (hostRecord, and the
    // host for a client).
    if (NetGamePage.localName[0] != 0) NetPlayerName_Sanitize(NetGamePage.localName, kNameUnits);
    if (NetGamePage.localName[0] == 0) NetPlayerName_Default(NetGamePage.localName, kNameUnits);
    setFieldText(kNetPlayerNameNode, NetGamePage.localName);
    fillConnectionList();
    NetGamePage_ShowSubPage(1);
    refreshQueryText();
    LobbyState = 1;
    hostButton(!nameEmpty());
    joinButton(false);
    showAdverts();
    NetSession_SendQuery();

    if (const char* host = findOption(5, "HOST")) {
        consume(host);
        NetGamePage_ReadCommandLineKeys(root());
        return;
    }
    char16_t text[kCommandLineHostCharacters + 1];
    if (keyText({"CLIENT=\"", kCommandLineHostCharacters, "a host", false}, text)) {
        NetPeerAddress peer{};
        // A host that does not resolve is not joined: there is nobody to ask.
        if (NetTransportSlots.ResolveAddress == nullptr || NetTransportSlots.ResolveAddress(&peer, text) != 0) {
            Log_Write("network: the host \"%ls\" of CLIENT= does not resolve, not joined", text);
            setFieldText(kNetAddressField, text);
            markAddress(false);
            return;
        }
        NetGamePage.hostAddress = peer;
        NetGamePage.queryTarget = peer;
        markAddress(true);
        NetGamePage.hostSessionId = kDirectJoinSessionId;
        NetLastTickNumber = -1;
        sendJoin();
        NetSession_AwaitAnswer(peer, true);
        refreshQueryText();
    }
}

void NetGamePage_ReadCommandLineKeys(UiNode*) {
    bool valid = true;
    const int32_t count = keyDigit("SPIELER=\"", 2, 8);
    if (count >= 0) {
        NetGamePage_SetPlayerCountValue(static_cast<uint32_t>(count));
    } else {
        valid = false;
    }
    char16_t text[kCommandLineNameCharacters + 1];
    if (keyText({"SPIEL=\"", kCommandLineNameCharacters, "a game's name", false}, text)) {
        NetGamePage_SetSessionName(text);
    } else {
        valid = false;
    }
    const int32_t n = keyDigit("NETZWERK=\"", 1, 7);
    if (n >= 0) {
        NetTickInterval = 2 * static_cast<uint32_t>(n);
    } else {
        valid = false;
    }
    NetGamePage_ShowSubPage(2);
    LobbyState = 0;
    NetGamePage.tickSlider = std::clamp<uint32_t>(NetTickInterval / 2, 1, 7);
    showSetupState();
    if (valid) NetGamePage_StartHosting(root());
}

void NetGamePage_ChooseConnection(uint32_t row) {
    if (row >= NetTransportKindCount) return;
    NetTransportSlots.Close();
    NetTransportSlots.Shutdown();
    uint32_t error = NetTransportSlots.Initialise(row);
    if (error == 0) {
        error = NetTransportSlots.Open(kNetSessionPort);
        if (error != 0) NetTransportSlots.Shutdown();
    }
    if (error != 0) {
        if (ErrorHook_Report != nullptr) ErrorHook_Report(error, 1);
        leaveToMenu();
        return;
    }
    NetGamePage.connectionRow = row;
    broadcastTarget();
    markAddress(true);
    refreshQueryText();
    showAdverts();
    NetSession_SendQuery();
}

void NetGamePage_ChooseConnectionNode(UiNode* node) {
    if (node == nullptr) return;
    NetGamePage_ChooseConnection(UiListBox_SelectedRow(node, nullptr));
}

void NetGamePage_StartBrowsing(UiNode*) {
    NetGamePage_ShowSubPage(1);
    LobbyState = 1;
    showAdverts();
    NetSession_SendQuery();
}

void NetGamePage_SetHostAddress(const char16_t* text) {
    NetPeerAddress peer{};
    if (NetTransportSlots.ResolveAddress == nullptr || NetTransportSlots.ResolveAddress(&peer, text) != 0) {
        markAddress(false);
        return;
    }
    NetGamePage.queryTarget = peer;
    markAddress(true);
    NetSession_SendQuery();
    // A host of its own (not the broadcast address): its silence is told.
    const NetPeerAddress* broadcast = UdpTransport_BroadcastAddress();
    if (broadcast == nullptr || broadcast->address != peer.address) NetSession_AwaitAnswer(peer, false);
    refreshQueryText();
}

void NetGamePage_TypeHostAddress(UiNode* node) {
    if (node != nullptr) NetGamePage_SetHostAddress(UiEditField_Text(field(node)));
}

// A name field's text into `out` (20 units, terminated) and the settings at
// `offset`; false (out emptied) for an empty text.
static bool storeName(char16_t* out, const char16_t* name, uint32_t offset) {
    std::memset(out, 0, sizeof(char16_t) * kNameUnits);
    if (name == nullptr || name[0] == 0) return false;
    for (uint32_t i = 0; i + 1 < kNameUnits && name[i] != 0; ++i) out[i] = name[i];
    Settings_SetBytes(sizeof(char16_t) * kNameUnits, out, offset);
    return true;
}

void NetGamePage_SetPlayerName(const char16_t* name) {
    if (!storeName(NetGamePage.localName, name, kSettingsPlayerName)) {
        hostButton(false);
        joinButton(false);
        return;
    }
    hostButton(true);
    followSelection();
}

void NetGamePage_EditPlayerName(UiNode* node) {
    if (node != nullptr) NetGamePage_SetPlayerName(UiEditField_Text(field(node)));
}

void NetGamePage_SetSessionName(const char16_t* name) {
    createButton(storeName(NetGamePage.sessionName, name, kSettingsGameName));
}

void NetGamePage_EditSessionName(UiNode* node) {
    if (node != nullptr) NetGamePage_SetSessionName(UiEditField_Text(field(node)));
}

void NetGamePage_SetPlayerCountValue(uint32_t count) {
    NetGamePage.chosenPlayers = std::clamp<uint32_t>(count, 2, 8);
    Settings_SetU32(NetGamePage.chosenPlayers, kSettingsPlayers);
    decimal(NetGamePage.chosenCountText, NetGamePage.chosenPlayers);
}

void NetGamePage_SetPlayerCount(UiNode* node) {
    if (node != nullptr) NetGamePage_SetPlayerCountValue(static_cast<uint32_t>(std::max(0, reinterpret_cast<UiSlider*>(node)->value)));
}

void NetGamePage_SetTickIntervalValue(uint32_t n) {
    NetGamePage.tickSlider = std::clamp<uint32_t>(n, 1, 7);
    NetTickInterval = 2 * NetGamePage.tickSlider;
    if (UiNode* text = node(kNetTickValue)) reinterpret_cast<UiLabel*>(text)->text = kNetTickTextBase + NetGamePage.tickSlider;
}

void NetGamePage_SetTickInterval(UiNode* node) {
    if (node != nullptr) NetGamePage_SetTickIntervalValue(static_cast<uint32_t>(std::max(0, reinterpret_cast<UiSlider*>(node)->value)));
}

void NetGamePage_SelectSessionRow(int32_t row, bool doubleClick) {
    NetSessionAdvertSelection = row >= 0 && static_cast<uint32_t>(row) < NetSessionAdvertCount ? row : -1;
    // The list shows the same choice (the list's own press made it already).
    if (UiNode* list = sessionList(); list != nullptr && UiListBox_Of(list)->rows == Ptr32_FromPointer(sessionRows)) {
        if (NetSessionAdvertSelection >= 0) {
            UiListBox_SelectRow(static_cast<uint32_t>(NetSessionAdvertSelection), list);
        } else {
            selectNothing(list);
        }
    }
    followSelection();
    if (doubleClick) NetGamePage_JoinSelectedSession(root());
}

void NetGamePage_SelectSession(UiNode* node) {
    if (node == nullptr) return;
    uint32_t confirmed = 0;
    const uint32_t row = UiListBox_SelectedRow(node, &confirmed);
    NetGamePage_SelectSessionRow(static_cast<int32_t>(row), confirmed != 0);
}

void NetGamePage_JoinSelectedSession(UiNode*) {
    const SessionAdvert* chosen = chosenSession();
    if (chosen == nullptr || nameEmpty()) return;
    const SessionAdvert& advert = *chosen;
    // A full lobby would drop the request unanswered.
    if (!SessionAdvert_HasRoom(advert.packet)) {
        sayFull(advert);
        return;
    }
    uint32_t sessionId = 0;
    std::memcpy(&sessionId, advert.packet + 4, 4);
    NetGamePage.hostSessionId = sessionId;
    NetGamePage.hostAddress = advert.host;
    NetLastTickNumber = -1;
    sendJoin();
}

void NetGamePage_StartHosting(UiNode*) {
    kickButton(false);
    NetGamePage_ShowSubPage(3);
    LobbyState = 2;
    decimal(NetGamePage.lobbyCountText, 1);
    hostRecord();
    LobbyPlayers[0].dataFlags = 0;
    const NetPeerAddress* broadcast = UdpTransport_BroadcastAddress();
    LobbyPlayers[0].address = broadcast != nullptr ? *broadcast : NetPeerAddress{2, 0, 0xFFFFFFFFu, {}};
    NetGamePage.startPending = 0;
    NetLocalPlayerId = 0;
    NetSessionPlayerCount.store(1);
    NetModeFlags |= kNetModeHost;
    PlayerEmblem emblem;
    if (UiEmblem_LoadPcx(&emblem, LobbyPlayers[0].name) == 0) {
        std::memcpy(LobbyPlayers[0].emblem, &emblem, sizeof LobbyPlayers[0].emblem);
        LobbyPlayers[0].dataFlags = 3;
    }
    LobbyPlayers[0].latency = 0;
    widen(NetGamePage.latencyText, 8, "0ms");
    std::memcpy(LobbyPlayers[0].latencyText, NetGamePage.latencyText, sizeof NetGamePage.latencyText);
    NetGamePage.startUsable = 1;
    // The list shows the host's record as it now stands.
    NetGamePage.selectedRow = 0;
    showLobbyRows();
    if (UiNode* r = root()) UiNode_CallById(kUiSlotEnableById, kNetPageStartControl, r);
    showHostStrength();
}

void NetGamePage_ShowSetupPage(UiNode*) {
    endSession();
    Random_UsePrimary();
    NetGamePage_ShowSubPage(2);
    LobbyState = 0;
    NetGamePage.tickSlider = std::clamp<uint32_t>(NetTickInterval / 2, 1, 7);
    NetModeFlags = 0;
    resetOwnRecord();
    showSetupState();
}

void NetGamePage_ReturnToBrowser(UiNode*) {
    if (NetMode_Networked()) Log_Write("network: left the lobby, back to the session list");
    tellHostTheClientLeaves();
    NetGamePage_LeaveSession(kNetLeaveToBrowser);
}

void NetGamePage_LeaveNetwork(UiNode*) {
    if (NetMode_Networked()) Log_Write("network: left the session");
    tellClientsTheHostLeaves();
    tellHostTheClientLeaves();
    // Once the socket is closed nothing pushed can travel: the page leaves
    // at once.
    NetGamePage_LeaveSession(kNetLeaveToMainMenu);
}

void NetGamePage_HostName(char16_t* out) {
    std::memset(out, 0, sizeof(char16_t) * kNameUnits);
    const char16_t* name = nullptr;
    if (LobbyPlayers_Used() > 0 && LobbyPlayers[0].name[0] != 0) name = LobbyPlayers[0].name;
    // A client dropped before the host's record came knows the host by the
    // lobby's first row (the host describes itself as player 0 there).
    if (name == nullptr && !NetMode_IsHost() && NetLobby.lobbyCount > 0 &&
        NetPacket_Word(NetLobby.rows[0], 0) != 0) {
        name = reinterpret_cast<const char16_t*>(NetLobby.rows[0] + 56);
    }
    if (name == nullptr) return;
    copyText(out, kNameUnits, name);
}

void NetGamePage_LeaveSession(NetLeaveLanding landing, uint32_t textId, const char16_t* name) {
    // The line's name is taken before the records it may come from are reset.
    char16_t lineName[kNameUnits] = {};
    if (name != nullptr) copyText(lineName, kNameUnits, name);
    NetModeFlags &= ~kNetModeNetworked;
    NetLobby.joinPending = 0;
    NetLobby.answerWait = 0;
    std::memset(NetLobby.goneIds, 0, sizeof NetLobby.goneIds);
    // Nothing of the session may reach the next one: a transfer half
    // received, frontend commands still queued, the level on offer.
    UiTransferMailbox_ClearReceived();
    endSession();
    if (landing != kNetLeaveToBrowser) {
        if (NetTransportSlots.Close != nullptr) NetTransportSlots.Close();
        if (NetTransportSlots.Shutdown != nullptr) NetTransportSlots.Shutdown();
        LobbyState = 0;
        NetGamePage.subPage = 0;
    }
    // The session's games drew from the generator the host seeded.
    Random_UsePrimary();
    resetOwnRecord();
    // A client's lobby: its rows and count came from the host's packets.
    std::memset(NetLobby.rows, 0, sizeof NetLobby.rows);
    NetLobby.lobbyCount = 0;
    NetLobby.commandUnanswered = 0;
    NetFrontendLockstep.fixedPlayers = 0;
    NetFrontendLockstep.localEmblemLoaded = 0;  // the next join reads the emblem again
    NetGamePage.startPending = 0;
    NetGamePage.selectedRow = 0;
    switch (landing) {
    case kNetLeaveToMainMenu:
        FrontendLevelPrepared = 0;
        if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(0, stack);
        if (UiNode* view = Frontend_SceneView()) {
            view->kindFlags &= ~kViewNotDrawn;
            // A flight under way would land on its own view afterwards.
            FrontendAnimationRecord.store(0);
            FrontendRequest = 0;
            FrontendPendingRequest = 0;
            FrontendScene_ApplyRomActionRecord(kFrontendMainMenuRecord, view);
        }
        break;
    case kNetLeaveToBrowser:
        NetGamePage_ShowSubPage(1);
        LobbyState = 1;
        NetSession_NewSessionId();
        // No row selected: a press on any row (the session just left
        // included) is a choice again.
        chooseNoSession();
        NetGamePage.listShows = 1;
        NetGamePage_RefreshSessionList(root());
        NetSession_SendQuery();
        break;
    case kNetLeaveStayOnPage:
        break;
    }
    // No chat line or other line of the session outlives it on any page;
    // the line that says why it ended follows.
    FrontendMessages_EndSession();
    if (textId != 0) FrontendMessages_PostForPage(textId, lineName);
}

void NetGamePage_LeaveByPlayer(const char* by) {
    if (!NetMode_Networked()) return;
    const bool host = NetMode_IsHost();
    Log_Write("network: left the session by %s", by);
    tellClientsTheHostLeaves();
    tellHostTheClientLeaves();
    char16_t hostName[kNameUnits];
    NetGamePage_HostName(hostName);
    NetGamePage_LeaveSession(kNetLeaveToMainMenu, host ? kTextSessionClosed : kTextLeftSession, hostName);
}

void NetGamePage_SessionOver(const char* why) {
    if (NetMode_Networked()) return;
    Log_Write("network: %s", why);
    NetGamePage_LeaveSession(kNetLeaveStayOnPage);
}

void NetGamePage_DoNothing(UiNode*) {}

void NetGamePage_StartSelectedScenario(UiNode* node) { ScenarioSelectionPage_StartSelected(node); }

void NetGamePage_FactionSetupBack(UiNode* node) { FactionSetupPage_Back(node); }

// Both lists are found in the live root whatever node the caller holds (a
// button's handler passes its button): the lists' offsets are the root's.
//
// The refresh runs with every advertisement and every frame the list ages,
// also between a press on a row and the action that tells the page (the
// press selects the row in the list, the action runs after the frame's
// ticks): the session the list has selected is the choice, and is selected
// again wherever its row now lies (none when it is gone). Join follows it.
void NetGamePage_RefreshSessionList(UiNode*) {
    UiNode* list = sessionList();
    if (list == nullptr) return;
    UiListBox* l = UiListBox_Of(list);
    bool chosen = false;
    ShownSession wanted{};
    if (l->rows == Ptr32_FromPointer(sessionRows)) {
        const uint32_t index = UiListBox_SelectedRow(list, nullptr);
        chosen = index < std::min(l->rowCount, shownSessionCount);
        if (chosen) wanted = shownSessions[index];
    } else if (const SessionAdvert* advert = chosenSession()) {
        // A list that shows no sessions yet (the frontend built anew): the
        // page's choice.
        chosen = true;
        wanted = sessionOf(*advert);
    }
    const uint32_t count = std::min<uint32_t>(NetSessionAdvertCount, kSessionAdvertMax);
    SessionAdvert* adverts = NetSessionAdverts();
    int32_t found = -1;
    for (uint32_t i = 0; i < count; ++i) {
        sessionRows[i] = Ptr32_FromPointer(adverts[i].packet);
        shownSessions[i] = sessionOf(adverts[i]);
        if (chosen && found < 0 && shownSessions[i].sessionId == wanted.sessionId &&
            shownSessions[i].address == wanted.address) {
            found = static_cast<int32_t>(i);
        }
    }
    shownSessionCount = count;
    UiListBox_SetRows(count, sessionRows, list);
    NetSessionAdvertSelection = found;
    if (found >= 0) {
        UiListBox_SelectRow(static_cast<uint32_t>(found), list);
    } else {
        selectNothing(list);
    }
    followSelection();
}

void NetGamePage_SessionFull(uint32_t row) {
    if (row < NetSessionAdvertCount) sayFull(NetSessionAdverts()[row]);
}

void NetGamePage_NoAnswer(const NetPeerAddress* address) {
    if (address == nullptr) return;
    // The address as the address field shows it: the name a player types
    // resolved, the same dotted form for CLIENT=.
    char16_t text[256] = {};
    if (NetTransportSlots.AddressToText != nullptr) NetTransportSlots.AddressToText(text, address);
    if (text[0] == 0) {
        const std::string dotted = NetAddress_Text(*address);
        std::copy(dotted.begin(), dotted.end(), text);
    }
    FrontendMessages_PostWithName(kCaptionNoGameAnswers, text);
}

void NetGamePage_RefreshPlayerList(UiNode*) {
    UiNode* r = root();
    const uint32_t count = buildPlayerRows();
    // Every join, drop and kick passes here: the count shown follows.
    decimal(NetGamePage.lobbyCountText, count);
    if (r == nullptr) {
        playerRowCount = count;
        return;
    }
    for (uint32_t offset : {kNetHostPlayerList, kNetClientPlayerList}) {
        UiNode* list = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(r) + offset);
        UiListBox* l = UiListBox_Of(list);
        // The same rows again (the latencies changed): the texts are new,
        // the selection and the scroll stay.
        if (count == playerRowCount && l->rows == Ptr32_FromPointer(playerRowPointers) && l->rowCount == count) continue;
        for (uint32_t i = 0; i < count; ++i) playerRowPointers[i] = Ptr32_FromPointer(&playerRows[i]);
        UiListBox_SetRows(count, playerRowPointers, list);
        const int32_t selected = NetGamePage.selectedRow;
        if (selected > 0 && static_cast<uint32_t>(selected) < count) UiListBox_SelectRow(static_cast<uint32_t>(selected), list);
    }
    playerRowCount = count;
    if (NetMode_IsHost() && LobbyState == 2) Lobby_UpdateKickButton(r);
}

const NetPagePlayerRow* NetGamePage_PlayerRows(uint32_t* count) {
    *count = playerRowCount;
    return playerRows;
}

void NetGamePage_SelectPlayer(UiNode* list) {
    if (list == nullptr) return;
    // Only the host's list chooses whom to kick.
    if (!NetMode_IsHost()) return;
    const uint32_t row = UiListBox_SelectedRow(list, nullptr);
    NetGamePage.selectedRow = row < playerRowCount ? static_cast<int32_t>(row) : 0;
    Lobby_UpdateKickButton(root());
}

void NetGamePage_FillActionPage(uint32_t* page) {
    auto put = [page](uint32_t id, void (*handler)(UiNode*)) {
        page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
    };
    put(kNetPageConnectionList, NetGamePage_ChooseConnectionNode);
    put(kNetPageHostButton, NetGamePage_ShowSetupPage);
    put(kNetPageJoinButton, NetGamePage_JoinSelectedSession);
    put(kNetPageBrowseButton, NetGamePage_StartBrowsing);
    put(kNetPageCreateButton, NetGamePage_StartHosting);
    put(kNetPageAddressField, NetGamePage_TypeHostAddress);
    put(kNetPageStartControl, Lobby_HostStartGame);
    put(kNetPagePlayerNameField, NetGamePage_EditPlayerName);
    put(kNetPageSessionNameField, NetGamePage_EditSessionName);
    put(kNetPagePlayerCountSlider, NetGamePage_SetPlayerCount);
    put(kNetPageSessionList, NetGamePage_SelectSession);
    put(kNetPageKickButton, Lobby_KickSelectedPlayer);
    put(kNetPageBackToBrowser, NetGamePage_ReturnToBrowser);
    put(kNetPageLeaveButton, NetGamePage_LeaveNetwork);
    put(kNetPageChatLine, LobbyChat_SendText);
    put(kNetPagePlayerList, NetGamePage_SelectPlayer);
    put(kNetPageTickSlider, NetGamePage_SetTickInterval);
    put(kNetPageBackToSetup, Lobby_SendBackToMenu);
    put(kNetPageReadyBox, NetGamePage_ToggleReady);
    put(kBriefingActionComputerLevel, Lobby_SendComputerLevel);
    put(kBriefingActionThird, Lobby_SendLeaveOrMore);
}

void NetGamePage_InstallSlots() {
    NetPageSlotTable& slots = NetPageSlots;
    slots.NetGamePage_LeaveSession = NetGamePage_LeaveSession;
    slots.NetGamePage_HostName = NetGamePage_HostName;
    slots.NetGamePage_ShowSubPage = NetGamePage_ShowSubPage;
    slots.NetGamePage_RefreshSessionList = NetGamePage_RefreshSessionList;
    slots.NetGamePage_RefreshPlayerList = NetGamePage_RefreshPlayerList;
    slots.NetGamePage_SessionFull = NetGamePage_SessionFull;
    slots.NetGamePage_NoAnswer = NetGamePage_NoAnswer;
    slots.Lobby_ReviewReadyReports = Lobby_ReviewReadyReports;
    slots.LobbyChat_Clear = LobbyChat_Clear;
    slots.LobbyChat_TakeHeld = LobbyChat_TakeHeld;
    slots.Frontend_ShowMenuScene = [] {
        if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(0, stack);
        if (UiNode* view = Frontend_SceneView()) view->kindFlags &= ~kViewNotDrawn;
    };
    slots.FrontendMessages_PostWithName = FrontendMessages_PostWithName;
    slots.FrontendMessages_PostForPage = FrontendMessages_PostForPage;
    slots.LobbyCommand_ReportPlayerInfo = FrontendCommand_Send<LobbyCommand_ReportPlayerInfo>;
    slots.LobbyCommand_ConfirmLevelReceived = FrontendCommand_Send<LobbyCommand_ConfirmLevelReceived>;
    slots.LobbyCommand_ConfirmFieldGridReceived = FrontendCommand_Send<LobbyCommand_ConfirmFieldGridReceived>;
    slots.LobbyCommand_ConfirmBundleReceived = FrontendCommand_Send<LobbyCommand_ConfirmBundleReceived>;
    slots.Lobby_AssignFactions = Lobby_AssignFactions;
    slots.Lobby_KeepFactions = Lobby_KeepFactions;
    slots.Lobby_PlayersChanged = Lobby_PlayersChanged;
}
