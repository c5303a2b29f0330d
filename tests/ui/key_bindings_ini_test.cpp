// The [keys] section on real files in a temporary folder, through the
// settings' own load and save: no section at the defaults, the section in
// full after one change (byte for byte), values read and written back,
// refused values and clashes with their log lines, names that are ignored,
// and a load-change-save-load round trip beside a foreign section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/settings.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/fixtures/log_capture.h"
#include "ui/key_bindings.h"
#include "ui/key_bindings_ini.h"

namespace {

// A character key's code is 0x30000 plus its character, with letters in lower case: L('p') is
// 0x30070, and the digit 1 is 0x30031.
constexpr uint32_t L(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t F(uint32_t n) { return 0x20000u + n; }
// Row numbers in the binding table, which also has rows that the section does not show.
constexpr uint8_t kSave = 2, kPause = 5, kStop = 21, kStopMovement = 22, kMenuLeave = 41;

// The section as the program writes it at the defaults, lines without their
// CR LF: the two comment lines and the 40 changeable rows in table order.
std::vector<std::string> DefaultSectionLines() {
    // The tests patch single lines by index. From pause to menu_leave the index equals the row
    // number, such as 5, 21 and 41, but objectives and save stand one line further down than their
    // rows 1 and 2.
    return {
        "; key bindings: action = keys (Ctrl, Alt, Shift + key; several joined with \", \"; none = unbound)",
        "; written in full once one differs from the defaults; without this section the defaults apply",
        "objectives = F1", "save = F2", "leave_game = Alt+Q", "pause = P", "faster = G", "slower = Alt+G",
        "side_panel = Tab", "chat = Enter", "message_window = C", "score_overview = O", "info_line = Ctrl+I",
        "screenshot = Alt+P", "notification_go = Space", "notification_back = Backspace", "objective_toggle = Z",
        "group_select = 1..8", "group_select_add = Shift+1..8", "group_store = Ctrl+1..8, Alt+1..8",
        "group_store_add = Ctrl+Shift+1..8, Alt+Shift+1..8", "stop = S, Alt+Shift+S", "stop_movement = Shift+S",
        "cancel_attack = Alt+S", "self_destruct = Alt+D", "select_airports = A", "upgrade_page = F",
        "camera_left = Left", "camera_right = Right", "camera_up = Up", "camera_down = Down",
        "camera_tilt_minus = PageUp", "camera_tilt_plus = PageDown", "camera_rotate_minus = Insert",
        "camera_rotate_plus = Delete", "camera_zoom_in = Home", "camera_zoom_out = End", "camera_selection = Num5",
        "camera_hq = B", "camera_notification = Alt+Space", "camera_free = Alt+C", "menu_leave = Alt+Q",
    };
}

// The last line gets its CR LF too, as in the file, so the result can be compared with Section()
// directly.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Runs each test in a temporary folder of its own, with the settings and the binding table brought
// back to their start state. Both are global to the process, so the set-up and the tear-down each
// clear them.
class KeysSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.Enter("keys"));
        dir_ = root_.path();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        // The settings name their file without a folder, so the working directory decides where it
        // is read and written. The old one is kept for the tear-down.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        Settings_ResetRegistrations();
        // The block's address comes from Settings_Block, so it has to be freed before
        // Settings_Release.
        if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
        Settings_Release();
        KeyBindings_ResetAll();
        ASSERT_TRUE(KeyBindings_RegisterIniSection());
    }
    void TearDown() override {
        // Taken off first: with the listener still in place, the reset below would count as a
        // change and save the file once more.
        KeyBindings_RemoveChangeListener(KeyBindings_SaveOnChange);
        KeyBindings_ResetAll();
        if (Settings_Block() != nullptr) ArenaHooks.Free(Settings_Block());
        Settings_Release();
        Settings_ResetRegistrations();
        // Back to the old directory before the temporary folder is left, so the process does not
        // stay inside it.
        EXPECT_EQ(chdir(savedCwd_.c_str()), 0);
        root_.Leave();
    }
    std::string Path() const { return dir_ + "/qorvane.ini"; }
    std::string Read() const {
        std::ifstream in(Path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the whole file. Binary mode keeps each CR LF as given.
    void Write(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }
    // The [keys] section's text as written (after its header line).
    std::string Section() const {
        const std::string text = Read();
        const size_t at = text.find("\r\n[keys]\r\n");
        if (at == std::string::npos) return "<none>";
        const size_t start = at + 10;
        // The section ends at the next header or at the end of the file. The 2 added keeps the CR
        // LF in front of that header in the result.
        const size_t end = text.find("\r\n[", start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    }
    // A row's keys sit at the front of a fixed array, and code 0 marks the first unused place.
    std::vector<KeyBindingKey> Current(uint32_t row) const {
        std::vector<KeyBindingKey> keys;
        for (const KeyBindingKey& k : KeyBindings_Row(row).current) {
            if (k.code == 0) break;
            keys.push_back(k);
        }
        return keys;
    }
    TempDataRoot root_;
    std::string dir_, savedCwd_;
};

TEST_F(KeysSectionTest, DefaultsWriteNoSectionOneChangeWritesAllFortyRows) {
    Settings_Load();
    EXPECT_TRUE(KeyBindings_AllDefault());
    // Gives the save something other than keys to write, so the missing section is not just a
    // missing file.
    Settings_SetU32(800, kSettingsWidth);
    Settings_Save();
    EXPECT_EQ(Section(), "<none>");
    // One change saves the file at once, with every changeable row.
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    std::vector<std::string> lines = DefaultSectionLines();
    lines[5] = "pause = F9";
    EXPECT_EQ(Section(), Join(lines));
    EXPECT_EQ(lines.size(), 42u);
    // Back at the defaults the section goes again.
    KeyBindings_ResetAll();
    EXPECT_EQ(Section(), "<none>");
    // A buffer too small for the text gets nothing.
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    char small[64];
    EXPECT_EQ(KeyBindings_WriteIniSection(small, sizeof small), 0u);
    EXPECT_EQ(KeyBindings_WriteIniSection(small, 0), 0u);
    // One more than the text for the closing zero, which the returned length leaves out. With
    // exactly the text's length, one byte is missing and the result is 0: the section is written
    // whole or not at all.
    std::vector<char> exact(Join(lines).size() + 1);
    EXPECT_EQ(KeyBindings_WriteIniSection(exact.data(), static_cast<uint32_t>(exact.size())), Join(lines).size());
    EXPECT_EQ(KeyBindings_WriteIniSection(exact.data(), static_cast<uint32_t>(exact.size() - 1)), 0u);
}

TEST_F(KeysSectionTest, ValuesAreReadCheckedAndWrittenBack) {
    Write("[keys]\r\n"
          "pause = ctrl+p, F9\r\n"
          "save = Esc\r\n"
          "objectives = P, Q, R, S, T, U\r\n"
          "stop = S\r\n"
          "stop_movement = S\r\n"
          "faster = ctrl+alt+x\r\n"
          "MENU_LEAVE = none\r\n"
          "jump = X\r\n"
          "game_menu = F5\r\n"
          "cheat_xenite = F6\r\n");
    LogCapture log;
    Settings_Load();
    // Two kinds of refusal in two passes. Values that cannot be read are reported in file order
    // and keep the default. The keys that were read are then checked in table order, so faster
    // comes before stop_movement although the file has it later, and a refused key is dropped
    // without bringing the default back.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "keys: [keys] save = \"Esc\" is not valid, default kept",
                               "keys: [keys] objectives = \"P, Q, R, S, T, U\" is not valid, default kept",
                               "keys: [keys] faster: a key that is not allowed, unbound",
                               "keys: [keys] stop_movement: a key already used by stop, unbound",
                               "settings: loaded qorvane.ini",
                           }));
    // The program loads the settings twice at start-up: the same lines are
    // not logged again, and the table comes out the same.
    LogCapture again;
    Settings_Load();
    EXPECT_EQ(again.Lines(), (std::vector<std::string>{"settings: loaded qorvane.ini"}));
    // The modifier bits are 0x03 for Shift, 0x0C for Ctrl and 0x30 for Alt, so Ctrl+Alt is 0x3C.
    EXPECT_EQ(Current(kPause), (std::vector<KeyBindingKey>{{L('p'), 0x0C}, {F(9), 0}}));
    EXPECT_EQ(Current(kSave), (std::vector<KeyBindingKey>{{F(2), 0}}));
    EXPECT_EQ(Current(1), (std::vector<KeyBindingKey>{{F(1), 0}}));
    // The file's value replaces the row's whole list, so the default Alt+Shift+S is gone. S stays
    // with stop, the earlier row, and stop_movement loses it.
    EXPECT_EQ(Current(kStop), (std::vector<KeyBindingKey>{{L('s'), 0}}));
    EXPECT_TRUE(Current(kStopMovement).empty());
    EXPECT_TRUE(Current(6).empty());
    // The name matched in spite of its capitals. Alt+F4 is a fixed key of this row: none removes
    // the changeable key and leaves this one, and the section below says none all the same.
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{{F(4), 0x30}}));
    EXPECT_EQ(Current(0), (std::vector<KeyBindingKey>{{0x10000, 0}})) << "fixed rows are not read";
    // This row holds Ctrl+Alt+X, the key that faster asked for above and did not get.
    EXPECT_EQ(Current(51), (std::vector<KeyBindingKey>{{L('x'), 0x3C}})) << "nor hidden ones";
    // Written back in the program's spelling.
    Settings_MarkChanged();
    Settings_Save();
    std::vector<std::string> lines = DefaultSectionLines();
    lines[5] = "pause = Ctrl+P, F9";
    lines[6] = "faster = none";
    lines[21] = "stop = S";
    lines[22] = "stop_movement = none";
    lines[41] = "menu_leave = none";
    EXPECT_EQ(Section(), Join(lines));
    EXPECT_EQ(Read().find("jump"), std::string::npos) << "unknown names are not kept in the section";
}

TEST_F(KeysSectionTest, LoadChangeSaveAndLoadAgainGiveTheSameTable) {
    Write("[mine]\r\nfoo = 1\r\n\r\n[keys]\r\ngroup_select = 1..8, Ctrl+Alt+1\r\nmenu_leave = ctrl+x\r\n");
    Settings_Load();
    // A group row keeps just its first key, the digit 1, for the whole run. Ctrl+Alt+1 in the file
    // therefore stands for all eight and is written back below as Ctrl+Alt+1..8.
    EXPECT_EQ(Current(17), (std::vector<KeyBindingKey>{{0x30031, 0}, {0x30031, 0x3C}}));
    EXPECT_EQ(Current(kMenuLeave), (std::vector<KeyBindingKey>{{L('x'), 0x0C}, {F(4), 0x30}}));
    ASSERT_EQ(KeyBindings_SetKey(kPause, {L('k'), 0x03}), kKeyBindingAccepted);
    // Copies of the rows, taken before the reset changes the table. The file's text is read here
    // for the same reason, as the reset overwrites the file.
    std::vector<KeyBindingRow> before;
    for (uint32_t r = 0; r < KeyBindings_RowCount(); ++r) before.push_back(KeyBindings_Row(r));
    const std::string saved = Read();
    // A section the program does not know must survive the save.
    EXPECT_NE(saved.find("[mine]\r\nfoo = 1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\npause = Shift+K\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\ngroup_select = 1..8, Ctrl+Alt+1..8\r\n"), std::string::npos);
    KeyBindings_ResetAll();  // saves the defaults: the section goes
    Write(saved);
    Settings_Load();
    for (uint32_t r = 0; r < KeyBindings_RowCount(); ++r) {
        // Compares the whole key array, unused places included, so a key left behind after the end
        // mark would show up too.
        EXPECT_EQ(std::memcmp(KeyBindings_Row(r).current, before[r].current, sizeof before[r].current), 0) << r;
    }
    // A load leaves the file as it is; a change after it saves.
    EXPECT_EQ(Read(), saved);
    const uint32_t changes = KeyBindings_ChangeCount();
    Settings_Load();
    EXPECT_EQ(KeyBindings_ChangeCount(), changes + 2) << "the reset to the defaults, then the finish";
    EXPECT_FALSE(KeyBindings_IsLoading());
}

TEST_F(KeysSectionTest, WithoutAFileEveryRowHasItsDefaults) {
    // Changed before any load, and this leaves no file behind, as the check at the end shows. The
    // load must still bring pause back to its default when there is nothing to read.
    ASSERT_EQ(KeyBindings_SetKey(kPause, {F(9), 0}), kKeyBindingAccepted);
    LogCapture log;
    Settings_Load();
    EXPECT_TRUE(KeyBindings_AllDefault());
    EXPECT_FALSE(std::filesystem::exists(Path())) << "a load never saves";
    EXPECT_EQ(log.CountStartingWith("keys:"), 0u);
}

}  // namespace
