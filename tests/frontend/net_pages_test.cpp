// The network game page by hand on the live frontend: the sample game
// directory's fonts, window graphics and texts, the software renderer at
// 640 x 480, pointer presses and typed keys routed by UI frames, the
// frontend's own network step and page tick. The other machine of each
// game is played by the test over the spy transport: it answers the
// engine's queries with an advertisement, its join with an acknowledgement
// and session packets (the engine as a client), or joins the engine's game
// (the engine as the host). Hosting (name, game, create, a joiner listed,
// chat, ready, start), joining (the advertised game listed, chosen and
// joined, three players listed, chat and ready sent), Browse and a double
// click that joins, the kick button and leaving, a typed host address, and
// the setup page's sliders.
//
// Each sub-page's frame is compared with a checked-in image. To make the
// images again (after a deliberate change of the pages), run the tests with
// QORVANE_NETPAGES_WRITE_EXPECTED=1: the frames are written over the images
// and the tests fail, so that the new images are looked at before they are
// committed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/frontend_messages.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "os/process.h"
#include "net/session_lobby.h"
#include "net/transfer_mailbox.h"
#include "net/udp_transport.h"
#include "platform/display.h"
#include "platform/present.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/driver.h"
#include "render/standins.h"
#include "session/tick.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/software_display.h"
#include "tests/frontend/frontend_support.h"
#include "tests/ingame/expected_frame.h"
#include "tests/net/lobby_rig.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/slider.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kW = 640, kH = 480;
constexpr uint32_t kPeerSession = 0x12340555u;
constexpr uint32_t kHostSession = 0x12340111u;

std::deque<PointerEvent> pointerEvents;
uint64_t clockNow = 1000000;

// The host's address text as the transport would write it.
void addressText(char16_t* text, const NetPeerAddress* peer) {
    char line[32];
    std::snprintf(line, sizeof line, "%u.%u.%u.%u", peer->address & 0xFF, peer->address >> 8 & 0xFF,
                  peer->address >> 16 & 0xFF, peer->address >> 24);
    for (uint32_t i = 0; i < 32; ++i) {
        text[i] = static_cast<char16_t>(line[i]);
        if (line[i] == 0) break;
    }
}

using Sent = TransferRig::Sent;

class NetPagesTest : public FrontendTest {
protected:
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
        setenv("OPEN_QORVANE_GPU", "software", 1);
        FrontendTest::SetUp();
        if (Settings_Block() == nullptr) Settings_Load();
        // The pages store names, counts and strengths in the settings.
        savedSettings_ = Settings_TakeSnapshot();
        std::memcpy(savedPlayers_, LobbyPlayers, sizeof savedPlayers_);
        savedRandom_[0] = RandomPrimaryState;
        savedRandom_[1] = RandomSecondaryState;
        savedPathing_ = PathingMode;
        savedTickInterval_ = NetTickInterval;
        savedPercent_ = LobbyComputerPercent;
        savedSession_ = NetSessionId.load();
        savedDisplay_ = SoftwareDisplay_Save();
        savedFonts_[0] = FontSlot[0];
        savedFonts_[1] = FontSlot[1];
        savedWindow_[0] = UiWindowGraphics;
        savedWindow_[1] = UiWindowClassGraphics;
        savedClock_ = NetLockstepSlots.ClockMicros;
        savedKinds_ = NetTransportKindCount;
        savedFind_ = CommandLineHook_FindOption;
        CommandLineHook_FindOption = CommandLine_FindOption;

        // The sample game directory's fonts, window graphics and texts.
        std::vector<GameFile> files;
        for (const GameFile& file : GameDirectory_StartFiles()) {
            if (file.path == "engine\\font.gfx" || file.path == "engine\\fontk.gfx" || file.path == "engine\\win.gfx" ||
                file.path == "engine\\winclass.gfx" || file.path == "texte\\menue.str" ||
                file.path == "texte\\neterror.str") {
                files.push_back({file.path, file.bytes, "", 0});
            }
        }
        WriteFiles(files);
        uintptr_t page = 0;
        ASSERT_TRUE(TextPage_Load(33, u"texte\\menue.str", &page));
        ASSERT_TRUE(TextPage_Load(255, u"texte\\neterror.str", &page));
        TextLanguage_Select(kLanguageEnglish);

        // The display as the program sets it up: the software renderer at 640 x 480.
        ASSERT_NO_FATAL_FAILURE(SoftwareDisplay_Start("network pages test", kW, kH, &windowUp_));
        Font_LoadAll();
        ASSERT_NE(FontSlot[0], nullptr);
        ASSERT_TRUE(UiWindowGraphics_Load());

        // The network: the spy transport, the real mailbox timer and ring,
        // a clock that moves one frame per reading.
        SpyTransport::Install();
        UseStaticMailboxBuffers();
        UiTransferMailbox_Reset();
        NetTransportSlots.Initialise = [](uint32_t) { return 0u; };
        NetTransportSlots.Open = [](uint32_t) { return 0u; };
        NetTransportSlots.Close = [] {};
        NetTransportSlots.Shutdown = [] {};
        NetTransportSlots.AddressToText = addressText;
        NetTransportKindCount = 1;
        NetLockstepSlots.ClockMicros = [] { return clockNow += 16667; };
        NetLockstep_Reset();
        NetLobby_Reset();
        NetSession_ResetMessages();
        NetCommandQueue_ResetFrontend();
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        NetSessionAdvertCount = 0;
        NetSessionAdvertSelection = -1;
        NetTickInterval = 4;
        NetModeFlags = 0;
        LobbyState = 0;
        NetSessionPlayerCount.store(1);
        LobbyPlayers[0] = LobbyPlayerRecord{};
        // Nobody's name is in the settings yet.
        const char16_t none[20] = {};
        Settings_SetBytes(sizeof none, none, kSettingsPlayerName);
        Settings_SetBytes(sizeof none, none, kSettingsGameName);

        // No chat line of an earlier test is on the screen.
        std::memset(UiMessageLines_Buffer(), 0, 2048);
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);

        pointerEvents.clear();
        PointerHook_NextEvent = [](PointerEvent* e) {
            if (pointerEvents.empty()) return false;
            *e = pointerEvents.front();
            pointerEvents.pop_front();
            return true;
        };
        // The frontend's handler page, as the core assets install it.
        savedActions_ = UiAction_InstalledPage(0x20);
        UiAction_InstallHandlerPage(0x20, FrontendActionPage());
        ASSERT_NO_FATAL_FAILURE(Enter(1));
        // The main loop's request 2.
        NetGamePage_Enter(FrontendRoot);
        Frame();
    }

    void TearDown() override {
        CommandLine_ParseText("qorvane");
        CommandLineHook_FindOption = savedFind_;
        UiTickCounter.store(0);
        NetCommandQueue_ResetFrontend();
        Frontend_Leave();
        UiAction_InstallHandlerPage(0x20, savedActions_);
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        NetModeFlags = 0;
        LobbyState = 0;
        NetSessionAdvertCount = 0;
        NetSessionAdvertSelection = -1;
        NetSessionPlayerCount.store(1);
        NetLocalPlayerId = 0;
        NetLobby_Reset();
        UiTransferMailbox_Reset();
        NetTransportSlots = NetTransportStubs;
        NetTransportKindCount = savedKinds_;
        NetLockstepSlots.ClockMicros = savedClock_;
        FontSlot[0] = savedFonts_[0];
        FontSlot[1] = savedFonts_[1];
        UiWindowGraphics = savedWindow_[0];
        UiWindowClassGraphics = savedWindow_[1];
        SoftwareDisplay_Stop(savedDisplay_, windowUp_);
        TextPageBindings[33] = {};
        TextPageLocales[33] = {};
        TextPageBindings[255] = {};
        TextPageLocales[255] = {};
        pointerEvents.clear();
        std::memset(UiMessageLines_Buffer(), 0, 2048);
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
        Settings_RestoreSnapshot(savedSettings_);
        std::memcpy(LobbyPlayers, savedPlayers_, sizeof savedPlayers_);
        Random_UsePrimary();
        RandomPrimaryState = savedRandom_[0];
        RandomSecondaryState = savedRandom_[1];
        PathingMode = savedPathing_;
        NetTickInterval = savedTickInterval_;
        LobbyComputerPercent = savedPercent_;
        NetFrontendLockstep = NetFrontendLockstepRecord{};
        NetSessionId.store(savedSession_);
        FrontendTest::TearDown();
    }

public:
    // One frame as the main loop and the timers run it: the mailbox timer
    // drains the transport, the network step is due, the UI frame routes the
    // input and runs the step, the page tick follows.
    static void Frame() {
        UiTransferMailbox_ReceiveChunk();
        FrontendStepWait.store(0);
        UiFrame_Run();
        Frontend_PageTick(FrontendRoot);
    }

protected:
    static UiNode* Node(uint32_t offset) {
        return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + offset);
    }
    static bool Enabled(uint32_t offset) { return (Node(offset)->state & kUiDisabled) == 0; }
    static uint32_t SubPage() { return UiPageStack_CurrentPage(Frontend_MainStack()); }
    static std::u16string FieldText(uint32_t offset) {
        return UiEditField_Text(reinterpret_cast<UiEditField*>(Node(offset)));
    }
    // A press and a release at (y, x), then a frame.
    static void ClickAt(int32_t y, int32_t x) {
        pointerEvents.push_back({1, 1, x, y, 0});
        pointerEvents.push_back({4, 0, x, y, 0});
        Frame();
    }
    // A click in the middle of a node (or `dy` pixels below its top).
    static void Click(uint32_t offset, int32_t dy = -1) {
        const UiNode* n = Node(offset);
        ASSERT_LT(n->left, n->right) << "node " << offset << " is laid out";
        ClickAt(dy < 0 ? (n->top + n->bottom) / 2 : n->top + dy, (n->left + n->right) / 2);
    }
    // A click on a check box's box (its image at the node's top left).
    static void ClickBox(uint32_t offset) {
        const UiNode* n = Node(offset);
        ClickAt(n->top + 1, n->left + 2);
    }
    // Typed characters, one frame each; then Enter when asked.
    static void Type(const std::u16string& text, bool enter = false) {
        for (char16_t c : text) {
            FakeKeys().push_back({c, 0});
            Frame();
        }
        if (enter) {
            FakeKeys().push_back({kUiKeyEnter, 0});
            Frame();
        }
    }
    // The player name field emptied (it starts with the system user's
    // name), then `name` typed.
    static void TypeName(const std::u16string& name) {
        ASSERT_NO_FATAL_FAILURE(Click(kNetPlayerNameNode));
        FakeKeys().push_back({kUiKeyEnd, 0});
        for (int i = 0; i < 20; ++i) FakeKeys().push_back({0x10003, 0});  // Backspace
        Type(name);
    }
    // A press and a release on row `row` of the session list (a double press
    // when asked); with `tickBetween` the frame runs a UI tick, whose page
    // tick ages and refreshes the list, between the press and the action
    // it queued, as a frame of the running program may.
    static void PressSessionRow(uint32_t row, bool doublePress = false, bool tickBetween = false) {
        const UiNode* list = Node(kNetSessionList);
        const int32_t height = UiListBox_Of(Node(kNetSessionList))->rowHeight;
        const int32_t y = list->top + height * static_cast<int32_t>(row) + height / 2;
        const int32_t x = (list->left + list->right) / 2;
        pointerEvents.push_back({1, doublePress ? 0x80000001u : 1u, x, y, 0});
        pointerEvents.push_back({4, 0, x, y, 0});
        if (tickBetween) UiTickCounter.store(1);
        Frame();
    }
    // The session list's selected row as the list shows it (past the rows:
    // none).
    static uint32_t ListSelection() { return UiListBox_SelectedRow(Node(kNetSessionList), nullptr); }
    // Characters typed on a German keyboard as SDL hands them to the
    // program, each its key (Shift held for a capital), the text it makes
    // and its release, one frame each: the program's own keyboard path, its
    // text gate and key ring, not the test's key hook.
    struct KeyStroke {
        SDL_Scancode scancode;
        SDL_Keycode key;
        bool shift;
        const char* text;
    };
    static void TypeOnKeyboard(const std::vector<KeyStroke>& strokes) {
        auto* const savedRead = InputHook_ReadKey;
        auto* const savedPump = WindowHook_PumpEvents;
        InputHook_ReadKey = KeyQueue_Pop;
        WindowHook_PumpEvents = SdlWindow_PumpEvents;
        auto key = [](SDL_Scancode scancode, SDL_Keycode code, bool shift, bool down) {
            SDL_Event event{};
            event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
            event.key.scancode = scancode;
            event.key.key = code;
            event.key.mod = shift ? SDL_KMOD_LSHIFT : SDL_KMOD_NONE;
            event.key.down = down;
            ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
        };
        for (const KeyStroke& k : strokes) {
            if (k.shift) key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, true);
            key(k.scancode, k.key, k.shift, true);
            SDL_Event text{};
            text.type = SDL_EVENT_TEXT_INPUT;
            text.text.text = k.text;
            ASSERT_TRUE(SDL_PushEvent(&text)) << SDL_GetError();
            key(k.scancode, k.key, k.shift, false);
            if (k.shift) key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, false);
            Frame();
        }
        // A frame reads the keys its predecessor's pump put into the ring.
        Frame();
        InputHook_ReadKey = savedRead;
        WindowHook_PumpEvents = savedPump;
        SdlInput_Reset();
    }
    // "J\u00fcrgen \u00df" as a German keyboard types it.
    static std::vector<KeyStroke> JuergenStrokes() {
        return {{SDL_SCANCODE_J, SDLK_J, true, "J"},
                {SDL_SCANCODE_LEFTBRACKET, 0xFC, false, "\xC3\xBC"},
                {SDL_SCANCODE_R, SDLK_R, false, "r"},
                {SDL_SCANCODE_G, SDLK_G, false, "g"},
                {SDL_SCANCODE_E, SDLK_E, false, "e"},
                {SDL_SCANCODE_N, SDLK_N, false, "n"},
                {SDL_SCANCODE_SPACE, SDLK_SPACE, false, " "},
                {SDL_SCANCODE_MINUS, 0xDF, false, "\xC3\x9F"}};
    }
    static std::vector<std::u16string> PlayerNames() {
        uint32_t count = 0;
        const NetPagePlayerRow* rows = NetGamePage_PlayerRows(&count);
        std::vector<std::u16string> names;
        for (uint32_t i = 0; i < count; ++i) names.emplace_back(rows[i].name);
        return names;
    }
    // The list node's rows as its column `column` shows them.
    static std::vector<std::u16string> ListTexts(uint32_t offset, uint32_t column = 0) {
        UiListBox* l = UiListBox_Of(Node(offset));
        std::vector<std::u16string> texts;
        const auto* rows = Ptr32_ToPointer<const uint32_t>(l->rows);
        for (uint32_t i = 0; i < l->rowCount; ++i) {
            texts.emplace_back(Ptr32_ToPointer<const char16_t>(rows[i] + l->columns[column].textOffset));
        }
        return texts;
    }
    // The message window's lines, newest first.
    static std::vector<std::u16string> WindowLines() {
        auto* list = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMessageList);
        UiMessageLines_Collect(kFrontendMessagesShown, list);
        std::vector<std::u16string> lines;
        for (uint32_t i = 0; i < list[0]; ++i) lines.emplace_back(Ptr32_ToPointer<const char16_t>(list[1 + i]));
        return lines;
    }
    static bool MessageShown(const std::u16string& line) {
        const char16_t* buffer = UiMessageLines_Buffer();
        for (uint32_t i = 0; buffer != nullptr && i < 8; ++i) {
            if (std::u16string(buffer + 128 * i).find(line) != std::u16string::npos) return true;
        }
        return false;
    }

    // Hana hosts "Duel" through the browser and the setup page.
    static void HostByHand() {
        ASSERT_NO_FATAL_FAILURE(TypeName(u"Hana"));
        ASSERT_NO_FATAL_FAILURE(Click(kNetHostButtonNode));
        ASSERT_NO_FATAL_FAILURE(Click(kNetSessionNameNode));
        Type(u"Duel");
        ASSERT_NO_FATAL_FAILURE(Click(kNetCreateNode));
        ASSERT_EQ(SubPage(), 3u);
    }
    // The text a stream label shows.
    static std::u16string Shown(uint32_t offset) {
        return Ptr32_ToPointer<const char16_t>(reinterpret_cast<const UiLabel*>(Node(offset))->text);
    }
    // Draws the pages and counts the pixels inside node `offset` that are
    // plainly red (the toolkit's warning colour), and those drawn at all.
    static std::pair<uint32_t, uint32_t> RedPixels(uint32_t offset) {
        UiRedraw_InvalidateAllPages();
        UiRedraw_DrawPages();
        void* frame = Display_Capture(kH, kW, 0, 0);
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr) return {0, 0};
        const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(frame) + kCaptureHeaderBytes);
        const UiNode* n = Node(offset);
        const uint32_t background = pixels[n->top * kW + n->left];
        uint32_t red = 0, drawn = 0;
        for (int32_t y = n->top; y < n->bottom; ++y) {
            for (int32_t x = n->left; x < n->right; ++x) {
                const uint32_t p = pixels[y * kW + x];
                const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                red += r > 0xA0 && g < 0x60 && b < 0x60;
                drawn += p != background;
            }
        }
        ArenaHooks.Free(frame);
        return {red, drawn};
    }

    // Draws the pages and compares the frame with the image `name`.
    static void ExpectFrame(const std::string& name) {
        UiRedraw_InvalidateAllPages();
        UiRedraw_DrawPages();
        void* frame = Display_Capture(kH, kW, 0, 0);
        ASSERT_NE(frame, nullptr);
        const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(frame) + kCaptureHeaderBytes);
        const std::vector<uint32_t> image(pixels, pixels + kW * kH);
        ArenaHooks.Free(frame);
        const std::string path = std::string(QORVANE_FRONTEND_TEST_DATA) + "/" + name + "_expected.pcx";
        const char* write = std::getenv("QORVANE_NETPAGES_WRITE_EXPECTED");
        if (write != nullptr && write[0] != 0) {
            ExpectedFrame_Write(image, kW, kH, path);
            ADD_FAILURE() << "wrote " << path << "; look at it and run again without QORVANE_NETPAGES_WRITE_EXPECTED";
            return;
        }
        ExpectedFrame_Compare(image, kW, kH, path);
    }

    SettingsSnapshot savedSettings_{};
    LobbyPlayerRecord savedPlayers_[kLobbyPlayerRecords]{};
    uint32_t savedRandom_[2] = {};
    PathingModeState savedPathing_{};
    uint32_t savedTickInterval_ = 0, savedPercent_ = 0, savedSession_ = 0;
    SoftwareDisplaySaved savedDisplay_{};
    void* savedFonts_[2] = {};
    void* savedWindow_[2] = {};
    uint64_t (*savedClock_)() = nullptr;
    uint32_t savedKinds_ = 0;
    CommandLineFindOptionFn savedFind_{};
    const uint32_t* savedActions_ = nullptr;
    bool windowUp_ = false;
};

// The other machine: a host at PeerAt(1) named Hana with the game "Duel",
// whose lobby has room (players 1/4) until a test fills it.
struct HostPeer {
    NetPeerAddress address = PeerAt(1);
    bool room = true;
    std::u16string players = u"1/4";
    // Answers every query the engine sent with the advertisement.
    void AnswerQueries(const std::vector<Sent>& sent) {
        for (const Sent& s : LobbyRig::SentOfType(sent, kPacketSessionQuery)) {
            (void)s;
            Advertise();
        }
    }
    void Advertise() {
        std::vector<uint8_t> advert = LobbyRig::Packet(kPacketSessionAdvertisement, {32, room ? 0xFFFFFFFFu : 0u});
        LobbyRig::PutText(advert, kAdvertVersionLine, u"Version 1.0.8");
        LobbyRig::PutText(advert, kAdvertSessionLine, u"Duel (Hana)");
        LobbyRig::PutText(advert, kAdvertPlayerLine, players);
        LobbyRig::Deliver(address, kHostSession, advert);
    }
    void Acknowledge(uint32_t id) {
        std::vector<uint8_t> ack = LobbyRig::Packet(kPacketJoinAcknowledgement, {id, 4});
        LobbyRig::Deliver(address, kHostSession, ack);
    }
    // A lobby tick carrying one command in `player`'s name, its arguments
    // as the record holds them (c, b, a).
    void LobbyTick(uint32_t counter, int32_t code, uint32_t player, uint32_t c, uint32_t b = 0, uint32_t a = 0) {
        std::vector<uint8_t> packet = LobbyRig::Packet(1u << 16 | kPacketFrontendTick);
        LobbyRig::Put(packet, 16, static_cast<uint32_t>(code) << 8 | player);
        LobbyRig::Put(packet, 20, c);
        LobbyRig::Put(packet, 24, b);
        LobbyRig::Put(packet, 28, a);
        LobbyRig::Deliver(address, kHostSession, packet, counter);
    }
    void SessionPacket(uint32_t k, uint32_t count, uint32_t id, const std::u16string& name, const std::u16string& ping) {
        std::vector<uint8_t> packet = LobbyRig::Packet(kPacketSession, {0});
        LobbyRig::Put(packet, 32, k);
        LobbyRig::Put(packet, 36, count);
        LobbyRig::Put(packet, 40, id);
        LobbyRig::PutText(packet, 56, name);
        LobbyRig::PutText(packet, 96, ping);
        LobbyRig::Deliver(address, kHostSession, packet);
    }
};

// The engine queries; the host answers until its game is listed (some
// frames at most).
void ListTheGameOf(HostPeer& host) {
    for (int i = 0; i < 20 && NetSessionAdvertCount == 0; ++i) {
        host.AnswerQueries(TransferRig::TakeSent());
        NetPagesTest::Frame();
    }
}

// The frontend commands the engine queued, taken out of the queue: (code, c).
std::vector<std::pair<uint32_t, uint32_t>> TakeQueued() {
    std::vector<std::pair<uint32_t, uint32_t>> records;
    uint8_t packet[32];
    while (NetCommandQueue_FrontendCount() > 0) {
        std::memset(packet, 0, sizeof packet);
        NetCommandQueue_PopFrontend(packet);
        uint32_t word = 0, c = 0;
        std::memcpy(&word, packet + 16, 4);
        std::memcpy(&c, packet + 20, 4);
        records.push_back({word >> 8, c});
    }
    return records;
}

// The client's lobby commands in order: those sent to the host (each once,
// though it goes again until a tick carries it back), then those still
// queued.
std::vector<std::pair<uint32_t, uint32_t>> SentThenQueued() {
    std::vector<std::pair<uint32_t, uint32_t>> records;
    std::vector<uint32_t> counters;
    for (const Sent& sent : LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketClientFrontendCommand)) {
        if (sent.Word(16) < 256 || std::find(counters.begin(), counters.end(), sent.Word(8)) != counters.end()) continue;
        counters.push_back(sent.Word(8));
        records.push_back({sent.Word(16) >> 8, sent.Word(20)});
    }
    for (const auto& record : TakeQueued()) records.push_back(record);
    return records;
}

TEST_F(NetPagesTest, HostingByHandReachesTheLobbyWhereChatReadyAndStartWork) {
    ASSERT_EQ(SubPage(), 1u);
    EXPECT_EQ(LobbyState, 1u);
    // A player always has a name: without one set, the system user's.
    const std::string user = OsProcess_UserName();
    const std::u16string systemName = user.empty() ? u"Player 1" : std::u16string(user.begin(), user.end()).substr(0, 19);
    EXPECT_EQ(FieldText(kNetPlayerNameNode), systemName);
    EXPECT_TRUE(Enabled(kNetHostButtonNode)) << "the system user's name hosts";
    EXPECT_FALSE(Enabled(kNetJoinNode));
    EXPECT_EQ(UiListBox_Of(Node(kNetConnectionList))->rowCount, 1u) << "one connection kind";

    ASSERT_NO_FATAL_FAILURE(Click(kNetPlayerNameNode));
    FakeKeys().push_back({kUiKeyEnd, 0});
    for (int i = 0; i < 20; ++i) FakeKeys().push_back({0x10003, 0});  // Backspace
    Frame();
    EXPECT_EQ(FieldText(kNetPlayerNameNode), u"");
    EXPECT_FALSE(Enabled(kNetHostButtonNode)) << "an emptied name cannot host";
    Type(u"Hana");
    EXPECT_EQ(FieldText(kNetPlayerNameNode), u"Hana");
    EXPECT_EQ(std::u16string(NetGamePage.localName), u"Hana");
    ASSERT_TRUE(Enabled(kNetHostButtonNode)) << "a name makes hosting possible";

    ASSERT_NO_FATAL_FAILURE(Click(kNetHostButtonNode));
    ASSERT_EQ(SubPage(), 2u);
    EXPECT_FALSE(Enabled(kNetCreateNode)) << "no game name yet";
    EXPECT_TRUE(Enabled(kNetCreateHint)) << "the line says what Create needs";
    ASSERT_NO_FATAL_FAILURE(ExpectFrame("net_setup_unnamed"));
    ASSERT_NO_FATAL_FAILURE(Click(kNetSessionNameNode));
    Type(u"Duel");
    EXPECT_TRUE(Enabled(kNetCreateNode));
    EXPECT_FALSE(Enabled(kNetCreateHint)) << "a usable Create needs no line";
    EXPECT_EQ(std::u16string(NetGamePage.sessionName), u"Duel");
    EXPECT_EQ(std::u16string(NetGamePage.chosenCountText), u"4");
    ASSERT_NO_FATAL_FAILURE(ExpectFrame("net_setup"));

    ASSERT_NO_FATAL_FAILURE(Click(kNetCreateNode));
    ASSERT_EQ(SubPage(), 3u);
    EXPECT_EQ(LobbyState, 2u);
    EXPECT_TRUE(NetMode_IsHost());
    EXPECT_EQ(PlayerNames(), std::vector<std::u16string>{u"Hana"});
    EXPECT_EQ(Shown(kNetHostCountValue) + Shown(kNetHostCountSlash) + Shown(kNetHostChosenValue), u"1/4");

    // Cleo joins from the other machine: the host admits her and lists her.
    SpyTransport::Sent().clear();
    std::vector<uint8_t> join = LobbyRig::Packet(kPacketJoinRequest, {64});
    LobbyRig::PutText(join, 24, u"Cleo");
    LobbyRig::Deliver(PeerAt(5), kPeerSession, join);
    Frame();
    ASSERT_EQ(LobbyPlayers_Used(), 2u);
    EXPECT_EQ(PlayerNames(), (std::vector<std::u16string>{u"Hana", u"Cleo"}));
    EXPECT_EQ(ListTexts(kNetHostPlayerList), (std::vector<std::u16string>{u"Hana", u"Cleo"}));
    EXPECT_EQ(Shown(kNetHostCountValue), u"2") << "the lobby count follows the join";
    EXPECT_EQ(LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinAcknowledgement).size(), 1u);
    EXPECT_FALSE(Enabled(kNetHostKickNode)) << "the host's own row is selected";
    Frame();
    ASSERT_NO_FATAL_FAILURE(ExpectFrame("net_host_lobby"));

    // Chat: the line shows while the game is networked; Enter sends it, and
    // the lobby steps run it here as everywhere.
    ASSERT_NO_FATAL_FAILURE(Click(kNetChatLineNode));
    Type(u"hello", true);
    EXPECT_EQ(FieldText(kNetChatLineNode), u"") << "the line is emptied";
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_TRUE(MessageShown(u"Hana: hello"));

    // The ready box: ticked, it reaches the host's record.
    ClickBox(kNetHostReadyNode);
    EXPECT_NE(Node(kNetHostReadyNode)->kindFlags & kUiButtonOn, 0u);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(LobbyPlayers[0].ready, 2u);

    // Start: the next lobby step announces the fixed count to Cleo and the
    // host enters the frontend lockstep.
    TransferRig::TakeSent();
    ASSERT_TRUE(Enabled(kNetHostStartNode));
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostStartNode));
    Frame();
    EXPECT_EQ(LobbyState, 4u);
    EXPECT_EQ(NetSessionPlayerCount.load(), 2u);
    bool announced = false;
    for (const Sent& s : LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketSession)) {
        announced = announced || (s.peer.address == PeerAt(5).address && s.Word(16) == 2);
    }
    EXPECT_TRUE(announced) << "the session packet carries the start";
}

TEST_F(NetPagesTest, JoiningByHandReachesTheClientLobbyWithEveryName) {
    HostPeer host;
    ASSERT_NO_FATAL_FAILURE(TypeName(u"Cleo"));
    ListTheGameOf(host);
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    EXPECT_EQ(ListTexts(kNetSessionList), std::vector<std::u16string>{u"Duel (Hana)"});
    EXPECT_FALSE(Enabled(kNetJoinNode)) << "nothing chosen yet";
    ASSERT_NO_FATAL_FAILURE(ExpectFrame("net_browser"));

    // A click on the row chooses it; Join sends the request.
    const UiListBox* list = UiListBox_Of(Node(kNetSessionList));
    ASSERT_GT(list->rowHeight, 0);
    ASSERT_NO_FATAL_FAILURE(Click(kNetSessionList, list->rowHeight / 2));
    EXPECT_EQ(NetSessionAdvertSelection, 0);
    ASSERT_TRUE(Enabled(kNetJoinNode));
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetJoinNode));
    const std::vector<Sent> requests = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].peer.address, host.address.address);
    EXPECT_EQ(LobbyRig::TextAt(requests[0], 24, 19), u"Cleo");

    // The host admits her and describes its three players.
    host.Acknowledge(1);
    Frame();
    ASSERT_EQ(LobbyState, 3u);
    ASSERT_EQ(SubPage(), 4u);
    host.SessionPacket(0, 3, 0, u"Hana", u"0ms");
    host.SessionPacket(1, 3, 1, u"Cleo", u"12ms");
    host.SessionPacket(2, 3, 2, u"Bo", u"20ms");
    Frame();
    EXPECT_EQ(PlayerNames(), (std::vector<std::u16string>{u"Hana", u"Cleo", u"Bo"}));
    EXPECT_EQ(ListTexts(kNetClientPlayerList), (std::vector<std::u16string>{u"Hana", u"Cleo", u"Bo"}));
    Frame();
    ASSERT_NO_FATAL_FAILURE(ExpectFrame("net_client_lobby"));

    // Chat and ready go to the host as frontend commands: begin, four
    // pieces and the post, then the ready word; the first goes at once.
    TakeQueued();
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetChatLineNode));
    Type(u"hi", true);
    ClickBox(kNetClientReadyNode);
    const std::vector<std::pair<uint32_t, uint32_t>> queued = SentThenQueued();
    auto code = [](int32_t c) { return static_cast<uint32_t>(c); };
    ASSERT_EQ(queued.size(), 7u);
    EXPECT_EQ(queued[0].first, code(NetCommand_SenderCode<LobbyChatCommand_BeginMessage, kNetFrontendTableBase>()));
    EXPECT_EQ(queued[1].first, code(NetCommand_SenderCode<LobbyChatCommand_AppendText, kNetFrontendTableBase>()));
    EXPECT_EQ(queued[1].second, uint32_t{'h'} | uint32_t{'i'} << 8) << "the first piece's first word carries the text";
    EXPECT_EQ(queued[5].first, code(NetCommand_SenderCode<LobbyChatCommand_PostMessage, kNetFrontendTableBase>()));
    EXPECT_EQ(queued[6], (std::pair<uint32_t, uint32_t>{code(NetCommand_SenderCode<LobbyCommand_SetReady, kNetFrontendTableBase>()), 2u}));

    // Back to the session list, and into the same game again: one click on
    // its row (the list refreshed by the host's answers and its ageing
    // between the press and its action, and again before Join) and Join.
    ASSERT_NO_FATAL_FAILURE(Click(kNetClientBackNode));
    ASSERT_EQ(SubPage(), 1u);
    ASSERT_EQ(LobbyState, 1u);
    EXPECT_FALSE(Enabled(kNetJoinNode)) << "no row chosen after the leave";
    for (int i = 0; i < 3; ++i) {
        host.AnswerQueries(TransferRig::TakeSent());
        Frame();
    }
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    host.AnswerQueries(TransferRig::TakeSent());
    ASSERT_NO_FATAL_FAILURE(PressSessionRow(0, false, true));
    EXPECT_EQ(NetSessionAdvertSelection, 0) << "the first click chose the row";
    EXPECT_EQ(ListSelection(), 0u);
    ASSERT_TRUE(Enabled(kNetJoinNode));
    host.AnswerQueries(TransferRig::TakeSent());
    UiTickCounter.store(1);
    Frame();
    ASSERT_TRUE(Enabled(kNetJoinNode)) << "the choice outlives a refresh";
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetJoinNode));
    const std::vector<Sent> again = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest);
    ASSERT_EQ(again.size(), 1u) << "Join joined";
    EXPECT_EQ(again[0].peer.address, host.address.address);
    host.Acknowledge(1);
    Frame();
    EXPECT_EQ(LobbyState, 3u);
    EXPECT_EQ(SubPage(), 4u);
}

// A player who has just joined may speak before the host's session packets
// have described it to this client: its chat commands (a begin, four pieces
// and the post, each in a lobby tick of its own) come before its row, at any
// point of the line. The line waits for the row and then shows once, whole,
// under the sender's name; nothing shows before, no line without its text.
// The sender whose row never comes shows nothing.
TEST_F(NetPagesTest, AChatLineThatCameBeforeItsSendersRowShowsWithItsNameAndText) {
    HostPeer host;
    ASSERT_NO_FATAL_FAILURE(TypeName(u"Cleo"));
    ListTheGameOf(host);
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    ASSERT_NO_FATAL_FAILURE(PressSessionRow(0, true));
    host.Acknowledge(1);
    Frame();
    ASSERT_EQ(LobbyState, 3u);
    host.SessionPacket(0, 2, 0, u"Hana", u"0ms");
    host.SessionPacket(1, 2, 1, u"Cleo", u"12ms");
    Frame();

    const int32_t begin = NetCommand_SenderCode<LobbyChatCommand_BeginMessage, kNetFrontendTableBase>();
    const int32_t append = NetCommand_SenderCode<LobbyChatCommand_AppendText, kNetFrontendTableBase>();
    const int32_t post = NetCommand_SenderCode<LobbyChatCommand_PostMessage, kNetFrontendTableBase>();
    auto linesOf = [](const std::u16string& name) {
        uint32_t n = 0;
        for (const std::u16string& line : WindowLines()) n += line.rfind(name + u":", 0) == 0 ? 1 : 0;
        return n;
    };
    // Command k of player `id`'s line `text`, in a lobby tick of its own:
    // the begin, the four pieces of 12 bytes (their words as c, b, a), the
    // post.
    uint32_t counter = 2;
    auto command = [&](uint32_t id, const std::string& text, uint32_t k) {
        if (k == 0) host.LobbyTick(counter++, begin, id, 0xFFFFFF00u);
        if (k >= 1 && k <= 4) {
            char bytes[48] = {};
            text.copy(bytes, sizeof bytes);
            uint32_t w[3];
            std::memcpy(w, bytes + 12 * (k - 1), sizeof w);
            host.LobbyTick(counter++, append, id, w[0], w[1], w[2]);
        }
        if (k == 5) host.LobbyTick(counter++, post, id, 0);
        Frame();
    };
    struct Case {
        const char* what;
        uint32_t before;  // the commands of the line that come before the row (of six)
        const char16_t* name;
        const char* text;
    };
    // Each sender takes the third row in turn, each line its own text.
    const Case cases[] = {
        {"the row first", 0, u"Bo", "hello there"},
        {"after the begin", 1, u"Dag", "good evening to all of you in this fine lobby"},
        {"after two pieces", 3, u"Eli", "short"},
        {"after the pieces", 5, u"Fynn", "ready when you are"},
        {"after the post", 6, u"Gus", "last one in"},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = c.name;
        for (uint32_t k = 0; k < c.before; ++k) command(id, c.text, k);
        EXPECT_EQ(linesOf(name), 0u) << "nothing shows before the row";
        host.SessionPacket(2, 3, id, name, u"20ms");
        Frame();
        for (uint32_t k = c.before; k < 6; ++k) command(id, c.text, k);
        EXPECT_EQ(linesOf(name), 1u);
        const std::string text = c.text;
        const std::vector<std::u16string> lines = WindowLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), name + u": " + std::u16string(text.begin(), text.end())),
                  lines.end());
        ++id;
    }
    // A sender whose row never comes: its line waits, and shows nowhere.
    FrontendMessages_Clear();
    for (uint32_t k = 0; k < 6; ++k) command(7, "nobody hears me", k);
    EXPECT_TRUE(WindowLines().empty());
}

TEST_F(NetPagesTest, TheKickButtonRemovesTheChosenPlayerAndLeaveEndsTheGame) {
    ASSERT_NO_FATAL_FAILURE(HostByHand());
    const char16_t* names[2] = {u"Cleo", u"Bo"};
    for (uint32_t i = 0; i < 2; ++i) {
        std::vector<uint8_t> join = LobbyRig::Packet(kPacketJoinRequest, {64});
        LobbyRig::PutText(join, 24, names[i]);
        LobbyRig::Deliver(PeerAt(5 + i), kPeerSession + i, join);
    }
    Frame();
    ASSERT_EQ(PlayerNames(), (std::vector<std::u16string>{u"Hana", u"Cleo", u"Bo"}));
    EXPECT_EQ(Shown(kNetHostCountValue), u"3");
    ASSERT_FALSE(Enabled(kNetHostKickNode));

    // Cleo answers a latency probe late: the list's latency column follows
    // what the mailbox timer measured.
    const uint32_t sentAt = UiTransferMailboxTicks.load() - 3;
    LobbyRig::Deliver(PeerAt(5), kPeerSession, LobbyRig::Packet(kPacketLatencyAnswer, {sentAt}));
    Frame();
    const uint32_t latency = LobbyPlayers[1].latency;
    EXPECT_GE(latency, 3u);
    const std::string text = std::to_string(4 * latency) + "ms";
    EXPECT_EQ(ListTexts(kNetHostPlayerList, 1)[1], std::u16string(text.begin(), text.end()));

    // Bo's row chosen: the kick button can be used, and removes Bo.
    const UiListBox* list = UiListBox_Of(Node(kNetHostPlayerList));
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostPlayerList, 2 * list->rowHeight + list->rowHeight / 2));
    EXPECT_EQ(NetGamePage.selectedRow, 2);
    ASSERT_TRUE(Enabled(kNetHostKickNode));
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostKickNode));
    EXPECT_EQ(PlayerNames(), (std::vector<std::u16string>{u"Hana", u"Cleo"}));
    EXPECT_EQ(ListTexts(kNetHostPlayerList), (std::vector<std::u16string>{u"Hana", u"Cleo"}));
    EXPECT_EQ(Shown(kNetHostCountValue), u"2") << "the lobby count follows the kick";
    EXPECT_FALSE(Enabled(kNetHostKickNode)) << "the selection went back to the host's row";

    // Leave: the network is left at once, back to the main menu.
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostLeaveNode));
    EXPECT_EQ(SubPage(), 0u);
    EXPECT_EQ(LobbyState, 0u);
    EXPECT_EQ(NetModeFlags, 0u);
}

TEST_F(NetPagesTest, BrowseQueriesAgainAndADoubleClickOnAGameJoinsIt) {
    HostPeer host;
    ASSERT_NO_FATAL_FAILURE(TypeName(u"Cleo"));
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetBrowseNode));
    const std::vector<Sent> queries = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketSessionQuery);
    ASSERT_FALSE(queries.empty()) << "Browse sends a query";
    host.AnswerQueries(queries);
    Frame();
    ASSERT_EQ(NetSessionAdvertCount, 1u);

    TransferRig::TakeSent();
    const UiNode* list = Node(kNetSessionList);
    const int32_t y = list->top + UiListBox_Of(Node(kNetSessionList))->rowHeight / 2, x = (list->left + list->right) / 2;
    pointerEvents.push_back({1, 0x80000001u, x, y, 0});
    pointerEvents.push_back({4, 0, x, y, 0});
    Frame();
    EXPECT_EQ(NetSessionAdvertSelection, 0);
    EXPECT_EQ(LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest).size(), 1u) << "joined at once";
}

// The session list: a row takes the first click even when the list is
// refreshed (by the host's answers and by its ageing) between the press and
// the action that tells the page; the choice stays with its session when
// the rows move under it (a session above it ages out); Join follows the
// choice and what its session's advertisement says (full, room again),
// through repeated clicks and Browse, without another click.
TEST_F(NetPagesTest, ARowTakesTheFirstClickAndJoinFollowsTheSelection) {
    HostPeer duel;
    HostPeer old;
    old.address = PeerAt(2);
    ASSERT_NO_FATAL_FAILURE(TypeName(u"Cleo"));
    // The old game is listed first, Duel below it.
    old.AnswerQueries(TransferRig::TakeSent());
    Frame();
    for (int i = 0; i < 20 && NetSessionAdvertCount < 2; ++i) {
        const std::vector<Sent> sent = TransferRig::TakeSent();
        old.AnswerQueries(sent);
        duel.AnswerQueries(sent);
        Frame();
    }
    ASSERT_EQ(NetSessionAdvertCount, 2u);
    ASSERT_EQ(NetSessionAdverts()[1].host.address, duel.address.address);
    EXPECT_FALSE(Enabled(kNetJoinNode));

    // One click on Duel's row, the list refreshed before its action ran.
    duel.AnswerQueries(TransferRig::TakeSent());
    ASSERT_NO_FATAL_FAILURE(PressSessionRow(1, false, true));
    EXPECT_EQ(NetSessionAdvertSelection, 1);
    EXPECT_EQ(ListSelection(), 1u);
    EXPECT_TRUE(Enabled(kNetJoinNode)) << "the first click chose the row";

    // The old game falls silent and ages out: Duel moves up, still chosen.
    for (int i = 0; i < 80 && NetSessionAdvertCount == 2; ++i) {
        duel.AnswerQueries(TransferRig::TakeSent());
        UiTickCounter.store(1);
        Frame();
    }
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    EXPECT_EQ(NetSessionAdvertSelection, 0);
    EXPECT_EQ(ListSelection(), 0u) << "the choice moved with its session";
    EXPECT_TRUE(Enabled(kNetJoinNode));

    // Duel fills up: Join goes grey with the row still chosen; clicks on the
    // row change nothing. Room again: Join can be used without a click, and
    // Browse keeps the choice.
    struct Step {
        const char* what;
        bool room;
        bool pressRow, browse;
        bool joinUsable;
    };
    const Step steps[] = {
        {"full", false, false, false, false},
        {"full, the row clicked", false, true, false, false},
        {"full, the row clicked again", false, true, false, false},
        {"room again", true, false, false, true},
        {"room, Browse", true, false, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        duel.room = step.room;
        duel.players = step.room ? u"3/4" : u"4/4";
        duel.Advertise();
        Frame();
        if (step.pressRow) { ASSERT_NO_FATAL_FAILURE(PressSessionRow(0, false, true)); }
        if (step.browse) { ASSERT_NO_FATAL_FAILURE(Click(kNetBrowseNode)); }
        EXPECT_EQ(NetSessionAdvertSelection, 0);
        EXPECT_EQ(ListSelection(), 0u);
        EXPECT_EQ(Enabled(kNetJoinNode), step.joinUsable);
    }
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetJoinNode));
    const std::vector<Sent> requests = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].peer.address, duel.address.address);
}

// A session without room says so when the player tries to join it: a double
// click on its row (Join is grey), a Join whose host filled up before it
// answered (after two of its advertisements in a row, so that one sent just
// before the acknowledgement of a join that took the last place does not
// count), and a join from the command line (CLIENT=), which sent its
// request at once. No lobby is entered and the session list stays.
TEST_F(NetPagesTest, AFullSessionSaysSoFromTheListAndFromTheCommandLine) {
    const std::u16string full = u"The network game Duel (Hana) is full.";
    const std::string logged = "network: the network game \"Duel (Hana)\" of the host at 127.0.0.1 is full, not joined";
    HostPeer host;
    host.room = false;
    host.players = u"4/4";
    ASSERT_NO_FATAL_FAILURE(TypeName(u"Cleo"));
    ListTheGameOf(host);
    ASSERT_EQ(NetSessionAdvertCount, 1u);
    {
        SCOPED_TRACE("a double click on a full row");
        LogCapture log;
        ASSERT_NO_FATAL_FAILURE(PressSessionRow(0));
        EXPECT_FALSE(Enabled(kNetJoinNode));
        EXPECT_FALSE(MessageShown(full)) << "a click only chooses";
        TransferRig::TakeSent();
        ASSERT_NO_FATAL_FAILURE(PressSessionRow(0, true));
        EXPECT_TRUE(MessageShown(full));
        EXPECT_TRUE(log.Has(logged));
        EXPECT_TRUE(LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest).empty()) << "nothing sent";
    }
    std::memset(UiMessageLines_Buffer(), 0, 2048);
    std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
    {
        SCOPED_TRACE("Join, and the host filled up");
        host.room = true;
        host.players = u"3/4";
        host.Advertise();
        Frame();
        ASSERT_TRUE(Enabled(kNetJoinNode));
        ASSERT_NO_FATAL_FAILURE(Click(kNetJoinNode));
        ASSERT_EQ(LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest).size(), 1u);
        host.room = false;
        host.players = u"4/4";
        host.Advertise();
        Frame();
        EXPECT_FALSE(MessageShown(full)) << "one advertisement may have crossed the acknowledgement";
        host.Advertise();
        Frame();
        EXPECT_TRUE(MessageShown(full));
        EXPECT_EQ(NetLobby.joinPending, 0u);
        EXPECT_EQ(SubPage(), 1u);
        EXPECT_EQ(LobbyState, 1u);
    }
    std::memset(UiMessageLines_Buffer(), 0, 2048);
    std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
    {
        SCOPED_TRACE("CLIENT=");
        NetGamePage_LeaveNetwork(nullptr);
        NetTransportSlots.ResolveAddress = [](NetPeerAddress* peer, const char16_t*) -> uint32_t {
            *peer = PeerAt(1);
            return 0;
        };
        CommandLine_ParseText("qorvane -NAME=\"Cleo\" -CLIENT=\"127.0.0.1\"");
        LogCapture log;
        TransferRig::TakeSent();
        NetGamePage_Enter(FrontendRoot);
        Frame();
        const std::vector<Sent> sent = TransferRig::TakeSent();
        ASSERT_EQ(LobbyRig::SentOfType(sent, kPacketJoinRequest).size(), 1u) << "the direct join went out";
        for (int i = 0; i < 4 && !MessageShown(full); ++i) {
            host.AnswerQueries(i == 0 ? sent : TransferRig::TakeSent());
            Frame();
        }
        EXPECT_TRUE(MessageShown(full));
        EXPECT_TRUE(log.Has(logged));
        EXPECT_EQ(SubPage(), 1u);
        EXPECT_EQ(LobbyState, 1u);
        EXPECT_FALSE(NetMode_IsClient());
    }
}

// A player aimed at an address where no network game answers is told so,
// in words, within a listed session's time-out (kSessionAdvertAge counted
// frames): CLIENT=" (its join over, the log saying that it did not join)
// and a host typed into the address field (a query alone), the address
// named, in English and German. A host that answers in that time draws no
// such line.
TEST_F(NetPagesTest, AnAddressWhereNoGameAnswersIsToldWithinTheListsTimeOut) {
    struct Case {
        const char* what;
        bool typed;
        uint32_t language;
        bool answers;
        const char16_t* line;  // null: none
        const char* logged;
    };
    const Case cases[] = {
        {"CLIENT=", false, kLanguageEnglish, false, u"No network game answers at 127.0.0.1.",
         "network: no network game answers at 127.0.0.1, not joined"},
        {"CLIENT=, in German", false, kLanguageGerman, false, u"Unter 127.0.0.1 antwortet kein Netzwerkspiel.",
         "network: no network game answers at 127.0.0.1, not joined"},
        {"a typed host", true, kLanguageEnglish, false, u"No network game answers at 127.0.0.1.",
         "network: no network game answers at 127.0.0.1"},
        {"CLIENT=, a host that answers", false, kLanguageEnglish, true, nullptr, nullptr},
    };
    HostPeer host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetGamePage_LeaveNetwork(nullptr);
        std::memset(UiMessageLines_Buffer(), 0, 2048);
        std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
        TextLanguage_Select(c.language);
        NetTransportSlots.ResolveAddress = [](NetPeerAddress* peer, const char16_t*) -> uint32_t {
            *peer = PeerAt(1);
            return 0;
        };
        LogCapture log;
        CommandLine_ParseText(c.typed ? "qorvane -NAME=\"Cleo\"" : "qorvane -NAME=\"Cleo\" -CLIENT=\"127.0.0.1\"");
        NetGamePage_Enter(FrontendRoot);
        if (c.typed) NetGamePage_SetHostAddress(u"127.0.0.1");
        const std::u16string said[2] = {u"No network game answers at", u"antwortet kein Netzwerkspiel"};
        const auto told = [&] { return MessageShown(said[0]) || MessageShown(said[1]); };
        uint32_t frames = 0;
        for (; frames < kSessionAdvertAge + 8 && !told(); ++frames) {
            const std::vector<Sent> sent = TransferRig::TakeSent();
            if (c.answers) host.AnswerQueries(sent);
            Frame();
        }
        if (c.line == nullptr) {
            EXPECT_FALSE(told());
            EXPECT_EQ(log.CountStartingWith("network: no network game answers"), 0u) << log.Text();
            EXPECT_EQ(NetSessionAdvertCount, 1u) << "the game is listed";
            continue;
        }
        EXPECT_TRUE(MessageShown(c.line));
        EXPECT_LE(frames, kSessionAdvertAge) << "within a listed session's time-out";
        EXPECT_GE(frames, kSessionAdvertAge - 1) << "not before it";
        EXPECT_EQ(log.CountStartingWith(c.logged), 1u) << log.Text();
        EXPECT_EQ(NetLobby.joinPending, 0u) << "no join waits";
        EXPECT_EQ(SubPage(), 1u) << "the session list";
        // Told once: the frames after add nothing.
        for (int i = 0; i < 40; ++i) Frame();
        EXPECT_EQ(log.CountStartingWith("network: no network game answers"), 1u) << log.Text();
    }
    TextLanguage_Select(kLanguageEnglish);
}

// The name fields take what a German keyboard types, umlauts and sharp s
// among it (the font has them), through the program's keyboard path; the
// player's name goes into the join request and the session's into the
// advertisement as UTF-16 units, one a character ("J\u00fcrgen \u00df":
// 4A 00 FC 00 72 00 67 00 65 00 6E 00 20 00 DF 00).
TEST_F(NetPagesTest, TheNameFieldsTakeWhatAGermanKeyboardTypes) {
    const std::u16string juergen = u"J\u00FCrgen \u00DF";
    const std::vector<uint8_t> wire = {0x4A, 0, 0xFC, 0, 0x72, 0, 0x67, 0, 0x65, 0, 0x6E, 0, 0x20, 0, 0xDF, 0, 0, 0};
    // The player name field, then a join.
    ASSERT_NO_FATAL_FAILURE(Click(kNetPlayerNameNode));
    FakeKeys().push_back({kUiKeyEnd, 0});
    for (int i = 0; i < 20; ++i) FakeKeys().push_back({0x10003, 0});  // Backspace
    Frame();
    ASSERT_EQ(FieldText(kNetPlayerNameNode), u"");
    ASSERT_NO_FATAL_FAILURE(TypeOnKeyboard(JuergenStrokes()));
    EXPECT_EQ(FieldText(kNetPlayerNameNode), juergen);
    EXPECT_EQ(std::u16string(NetGamePage.localName), juergen);
    const char16_t none[20] = {};
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Settings_GetBytes(sizeof none, none, kSettingsPlayerName))),
              juergen)
        << "stored as player_name";
    HostPeer host;
    ListTheGameOf(host);
    ASSERT_NO_FATAL_FAILURE(PressSessionRow(0));
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetJoinNode));
    const std::vector<Sent> requests = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(requests[0].plain.begin() + 24, requests[0].plain.begin() + 24 + wire.size()), wire);

    // The session name field, then an advertisement of the hosted game.
    NetGamePage_LeaveNetwork(nullptr);
    NetGamePage_Enter(FrontendRoot);
    Frame();
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostButtonNode));
    ASSERT_EQ(SubPage(), 2u);
    ASSERT_NO_FATAL_FAILURE(Click(kNetSessionNameNode));
    ASSERT_NO_FATAL_FAILURE(TypeOnKeyboard(JuergenStrokes()));
    EXPECT_EQ(FieldText(kNetSessionNameNode), juergen);
    EXPECT_EQ(std::u16string(NetGamePage.sessionName), juergen);
    ASSERT_NO_FATAL_FAILURE(Click(kNetCreateNode));
    ASSERT_EQ(SubPage(), 3u);
    TransferRig::TakeSent();
    LobbyRig::Deliver(PeerAt(5), kPeerSession, LobbyRig::Packet(kPacketSessionQuery, {kSessionQueryMagic}));
    Frame();
    const std::vector<Sent> adverts = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketSessionAdvertisement);
    ASSERT_EQ(adverts.size(), 1u);
    EXPECT_NE(LobbyRig::TextAt(adverts[0], kAdvertSessionLine, kAdvertSessionUnits).find(juergen), std::u16string::npos)
        << "the session line names the game and its host";
}

// A name typed into either name field stops at the 19 characters a name
// holds (the field takes no more, and the settings keep what it shows), and
// goes whole: the join request carries all 19, and so does the hosted
// game's advertisement, its name beside its host's.
TEST_F(NetPagesTest, ATypedNameStopsAtNineteenCharactersAndTravelsWhole) {
    const std::u16string typed = u"abcdefghijklmnopqrstuvwxy";
    const std::u16string held = typed.substr(0, kNetNameCharacters);
    ASSERT_NO_FATAL_FAILURE(TypeName(typed));
    EXPECT_EQ(FieldText(kNetPlayerNameNode), held);
    EXPECT_EQ(std::u16string(NetGamePage.localName), held);
    const char16_t none[kNetNameUnits] = {};
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(Settings_GetBytes(sizeof none, none, kSettingsPlayerName)),
                             kNetNameCharacters),
              held);
    HostPeer host;
    ListTheGameOf(host);
    ASSERT_NO_FATAL_FAILURE(PressSessionRow(0));
    TransferRig::TakeSent();
    ASSERT_NO_FATAL_FAILURE(Click(kNetJoinNode));
    const std::vector<Sent> requests = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketJoinRequest);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LobbyRig::TextAt(requests[0], 24, kNetNameCharacters), held);

    NetGamePage_LeaveNetwork(nullptr);
    NetGamePage_Enter(FrontendRoot);
    Frame();
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostButtonNode));
    ASSERT_EQ(SubPage(), 2u);
    ASSERT_NO_FATAL_FAILURE(Click(kNetSessionNameNode));
    Type(typed);
    EXPECT_EQ(FieldText(kNetSessionNameNode), held);
    EXPECT_EQ(std::u16string(NetGamePage.sessionName), held);
    ASSERT_NO_FATAL_FAILURE(Click(kNetCreateNode));
    ASSERT_EQ(SubPage(), 3u);
    TransferRig::TakeSent();
    LobbyRig::Deliver(PeerAt(5), kPeerSession, LobbyRig::Packet(kPacketSessionQuery, {kSessionQueryMagic}));
    Frame();
    const std::vector<Sent> adverts = LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketSessionAdvertisement);
    ASSERT_EQ(adverts.size(), 1u);
    EXPECT_EQ(LobbyRig::TextAt(adverts[0], kAdvertSessionLine, kAdvertSessionUnits), held + u" (" + held + u")");
}

TEST_F(NetPagesTest, ATypedHostAddressIsQueriedAndShown) {
    // Every address resolves to PeerAt(9) but "nowhere".
    NetTransportSlots.ResolveAddress = [](NetPeerAddress* peer, const char16_t* text) -> uint32_t {
        if (std::u16string(text) == u"nowhere") return 11001;
        *peer = PeerAt(9);
        return 0;
    };
    const NetPeerAddress before = NetGamePage.queryTarget;
    EXPECT_EQ(RedPixels(kNetAddressLabel).first, 0u) << "the broadcast address is valid";
    ASSERT_NO_FATAL_FAILURE(Click(kNetAddressField));
    FakeKeys().push_back({kUiKeyEnd, 0});
    for (int i = 0; i < 16; ++i) FakeKeys().push_back({0x10003, 0});  // Backspace
    Type(u"nowhere", true);
    EXPECT_EQ(NetGamePage.addressValid, 0u);
    EXPECT_EQ(NetGamePage.queryTarget.address, before.address) << "a host that does not resolve changes nothing";
    EXPECT_EQ(FieldText(kNetAddressField), u"nowhere") << "the typed text stays to be corrected";
    const auto invalid = RedPixels(kNetAddressLabel);
    EXPECT_GT(invalid.first, 20u) << "the caption is drawn red while the host does not resolve";

    TransferRig::TakeSent();
    for (int i = 0; i < 8; ++i) FakeKeys().push_back({0x10003, 0});
    Type(u"far.host", true);
    EXPECT_EQ(NetGamePage.addressValid, 1u);
    const auto valid = RedPixels(kNetAddressLabel);
    EXPECT_EQ(valid.first, 0u) << "a host that resolves clears the mark";
    EXPECT_GT(valid.second, 20u) << "the caption is still drawn";
    EXPECT_EQ(NetGamePage.queryTarget.address, PeerAt(9).address);
    EXPECT_EQ(FieldText(kNetAddressField), u"127.0.0.9") << "the field shows the address queried";
    bool queried = false;
    for (const Sent& s : LobbyRig::SentOfType(TransferRig::TakeSent(), kPacketSessionQuery)) {
        queried = queried || s.peer.address == PeerAt(9).address;
    }
    EXPECT_TRUE(queried);
}

TEST_F(NetPagesTest, SetupSlidersShowTheirValues) {
    ASSERT_NO_FATAL_FAILURE(TypeName(u"Hana"));
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostButtonNode));
    ASSERT_EQ(SubPage(), 2u);
    struct Case {
        uint32_t slider;
        uint32_t presses;  // of the right arrow, after the left arrow took it to its minimum
        int32_t value;     // the slider's value then
    };
    const Case cases[] = {{kNetPlayerCountNode, 2, 4}, {kNetPlayerCountNode, 9, 8}, {kNetPlayerCountNode, 0, 2},
                          {kNetTickSliderNode, 3, 4},  {kNetTickSliderNode, 9, 7},  {kNetTickSliderNode, 0, 1}};
    for (const Case& c : cases) {
        const UiNode* n = Node(c.slider);
        ASSERT_NO_FATAL_FAILURE(Click(c.slider));
        for (uint32_t i = 0; i < 9; ++i) {
            FakeKeys().push_back({kUiKeyLeft, 0});
            Frame();
        }
        for (uint32_t i = 0; i < c.presses; ++i) {
            FakeKeys().push_back({kUiKeyRight, 0});
            Frame();
        }
        ASSERT_EQ(reinterpret_cast<const UiSlider*>(n)->value, c.value);
        if (c.slider == kNetPlayerCountNode) {
            EXPECT_EQ(NetGamePage.chosenPlayers, static_cast<uint32_t>(c.value));
            EXPECT_EQ(std::u16string(NetGamePage.chosenCountText), std::u16string(1, char16_t(u'0' + c.value)));
            EXPECT_EQ(Settings_GetU32(0, kSettingsPlayers), static_cast<uint32_t>(c.value));
        } else {
            EXPECT_EQ(NetTickInterval, 2u * static_cast<uint32_t>(c.value));
            EXPECT_EQ(reinterpret_cast<UiLabel*>(Node(kNetTickValue))->text, kNetTickTextBase + c.value);
        }
    }
}

// The lobby's chat goes on over the faction setup and the briefing: the chat
// input line lies over no button of either page, and a press on each button's
// middle reaches the button, not the line (the briefing's start lay under
// the line once, and a client's ready never came).
TEST_F(NetPagesTest, TheChatLineLiesOverNoButtonOfTheSetupAndBriefingPages) {
    ASSERT_NO_FATAL_FAILURE(HostByHand());
    const UiNode* line = Node(kNetChatLineNode);
    ASSERT_LT(line->left, line->right) << "the chat line is shown and laid out";
    // On the lobby pages it lies inside the lobby's window, over none of its
    // controls, and takes the presses on it.
    for (uint32_t page : {3u, 4u}) {
        SCOPED_TRACE(page);
        UiPageStack_ShowPage(page, Frontend_MainStack());
        Frame();
        const UiNode* window = Node(page == 3 ? kNetHostWindow : kNetClientWindow);
        EXPECT_TRUE(window->left <= line->left && line->right <= window->right && window->top <= line->top &&
                    line->bottom <= window->bottom)
            << "line " << line->left << "," << line->top << ".." << line->right << "," << line->bottom;
        for (uint32_t link = window->firstChild; link != kUiNone;) {
            const UiNode* child = UiNode_At(link);
            EXPECT_TRUE(child->bottom <= line->top || line->bottom <= child->top || child->right <= line->left ||
                        line->right <= child->left)
                << "a control at " << child->left << "," << child->top << " under the line";
            link = child->nextSibling;
        }
        EXPECT_EQ(UiNode_CallHitTest((line->top + line->bottom) / 2, (line->left + line->right) / 2, FrontendRoot),
                  line);
    }
    struct Case {
        uint32_t page;
        std::vector<uint32_t> buttons;
    };
    const Case cases[] = {
        {11, {kFactionSetupBack, kFactionSetupContinue, kFactionSetupReady}},
        {12, {kBriefingStart, kBriefingDiscard, kBriefingThird, kBriefingReady, kBriefingComputerSlider}},
    };
    for (const Case& c : cases) {
        UiPageStack_ShowPage(c.page, Frontend_MainStack());
        Frame();
        for (uint32_t offset : c.buttons) {
            UiNode* b = Node(offset);
            SCOPED_TRACE(testing::Message() << "page " << c.page << ", node " << offset);
            ASSERT_LT(b->left, b->right) << "laid out";
            const bool apart = b->bottom <= line->top || line->bottom <= b->top || b->right <= line->left ||
                               line->right <= b->left;
            EXPECT_TRUE(apart) << "button " << b->left << "," << b->top << ".." << b->right << "," << b->bottom
                               << " under the line " << line->top << ".." << line->bottom;
            const uint32_t saved = b->state;
            b->state &= ~kUiDisabled;
            EXPECT_EQ(UiNode_CallHitTest((b->top + b->bottom) / 2, (b->left + b->right) / 2, FrontendRoot), b);
            b->state = saved;
        }
    }
}

// The strength slider of the host lobby and the briefing's are one setting:
// the lobby's starts from the stored percent, a move goes to every peer as
// the lobby command and into the setting, the briefing then starts from it
// and sends it again; a peer's sliders show what the host sent.
TEST_F(NetPagesTest, TheLobbyAndTheBriefingShowOneComputerStrength) {
    Settings_SetU32(90, kSettingsSpeedPercent);
    LobbyComputerPercent = 100;
    ASSERT_NO_FATAL_FAILURE(HostByHand());
    const auto* lobby = reinterpret_cast<const UiSlider*>(Node(kNetHostStrengthNode));
    const auto* briefing = reinterpret_cast<const UiSlider*>(Node(kBriefingComputerSlider));
    EXPECT_EQ(lobby->value, 90) << "the stored percent";
    EXPECT_EQ(LobbyComputerPercent, 90u);
    for (const UiSlider* slider : {lobby, briefing}) {
        EXPECT_EQ(slider->minimum, 80);
        EXPECT_EQ(slider->maximum, 120);
        EXPECT_EQ(slider->actionId, 0x204Au);
    }

    // The keys take the slider to its lowest, then 7 up: 87 %.
    ASSERT_NO_FATAL_FAILURE(Click(kNetHostStrengthNode));
    for (uint32_t i = 0; i < 48; ++i) FakeKeys().push_back({kUiKeyLeft, 0});
    for (uint32_t i = 0; i < 7; ++i) FakeKeys().push_back({kUiKeyRight, 0});
    for (int i = 0; i < 64; ++i) Frame();
    ASSERT_EQ(lobby->value, 87);
    EXPECT_EQ(LobbyComputerPercent, 87u) << "the lobby's command ran";
    EXPECT_EQ(Settings_GetU32(0, kSettingsSpeedPercent), 87u);

    // The briefing starts from it and sends it to the peers.
    TakeQueued();
    FrontendMissionBriefingPage_Initialize(FrontendRoot);
    EXPECT_EQ(briefing->value, 87);
    const auto code = static_cast<uint32_t>(NetCommand_SenderCode<LobbyCommand_SetComputerLevel, kNetFrontendTableBase>());
    bool sent = false;
    for (const auto& [queued, c] : TakeQueued()) sent = sent || (queued == code && c == 87);
    EXPECT_TRUE(sent);

    // On another peer the host's command moves both sliders; the sender's
    // own are left to the user.
    NetLocalPlayerId = 1;
    LobbyCommand_SetComputerLevel(0, 0, 0, 112);
    EXPECT_EQ(lobby->value, 112);
    EXPECT_EQ(briefing->value, 112);
    NetLocalPlayerId = 0;
    LobbyCommand_SetComputerLevel(0, 0, 0, 95);
    EXPECT_EQ(LobbyComputerPercent, 95u);
    EXPECT_EQ(briefing->value, 112);
}

}  // namespace
