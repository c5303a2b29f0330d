// Linked into a copy of the program for the options pages' end-to-end test:
// a script stepped at each presented frame (tests/frontend/e2e/script_support.h)
// on the sample game directory. Every input is an SDL event through the real
// pump, input rings, UI frames and action dispatch, aimed at the live nodes.
//
// The script: from the main menu, request 3 opens page 5 (the options model
// that sets it is the main-menu script's), whose frame equals its expected
// image; then each row of a table of (page, control, input) is played and
// the setting word, the live word and the widgets enabled afterwards are
// checked; every page's frame is compared on the way (pages 5, 7, 8, the
// display form and the options form of page 6, the options form again in
// German); on the key-bindings page a captured key changes qorvane.ini
// before the next frame and the panel's Back returns to page 5; Alt+Q ends
// the program, which writes qorvane.ini; the test reads it back. The display
// form lists the mode in use, checked; Esc on the display form and on page
// 7 goes back to page 5.
//
// Environment: QORVANE_OPTIONS_EXPECTED_<NAME> / QORVANE_OPTIONS_WRITE_<NAME>
// for each compared frame (HUB, GRAPHICS, SOUND, DISPLAY, ADVANCED, GERMAN,
// DISPLAY_LARGE, REFUSED, KEYS).
// A failed step prints "options script: ..." on standard error and ends the
// program with exit code 3.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/service_slots.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "platform/window.h"
#include "tests/frontend/e2e/script_support.h"
#include "platform/input.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/window_frame.h"
#include "ui/key_bindings.h"
#include "ui/key_bindings_panel.h"
#include "ui/page.h"
#include "ui/slider.h"
#include "ui/window_graphics.h"

namespace {

UiNode* node(uint32_t offset) { return OptionsNode(FrontendRoot, offset); }
UiNode* cell(uint32_t first, uint32_t k) { return node(first + kOptionsCell * k); }
uint32_t setting(uint32_t fallback, uint32_t offset) { return Settings_GetU32(fallback, offset); }
bool enabled(UiNode* n) { return (n->state & kUiDisabled) == 0; }
bool checked(UiNode* n) { return (n->kindFlags & kUiButtonOn) != 0; }
uint32_t page() { return E2eScript_CurrentPage(); }

// Where a press takes: the middle of a push button, the box image of an
// option button or check box (its hit test is the image's pixels), the
// thumb band at a slider's left end.
void click(UiNode* n) { E2eScript_Click((n->top + n->bottom) / 2, (n->left + n->right) / 2); }
void clickBox(UiNode* n) {
    const uint32_t image = (n->kindFlags & kUiButtonToggleMode) != 0 ? 64 : 70;
    E2eScript_Click(n->top + UiWindowImage_Height(image) / 2, n->left + UiWindowImage_Width(image) / 2);
}
// Inputs pushed on the frames after a row's first one (one a frame), so
// that the UI sees a press, a move while held and a release in turn.
std::vector<std::function<void()>> later;

void drag(UiNode* n, int32_t toX) {
    const int32_t y = n->top + 2;
    E2eScript_MovePointer(y, n->left + 4);
    E2eScript_PressButton(y, n->left + 4, true);
    later.push_back([y, toX] { E2eScript_MovePointer(y, toX); });
    later.push_back([y, toX] { E2eScript_PressButton(y, toX, false); });
}
void wheel(UiNode* n, float amount) {
    E2eScript_MovePointer((n->top + n->bottom) / 2, (n->left + n->right) / 2);
    SDL_Event event{};
    event.wheel.type = SDL_EVENT_MOUSE_WHEEL;
    event.wheel.windowID = SDL_GetWindowID(SdlWindow_Get());
    event.wheel.y = amount;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    if (!SDL_PushEvent(&event)) E2eScript_Fail("SDL_PushEvent: %s", SDL_GetError());
}
void space(UiNode* n) {
    UiFocus_Set(n);
    E2eScript_PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_KMOD_NONE, true);
    E2eScript_PushKey(SDL_SCANCODE_SPACE, SDLK_SPACE, SDL_KMOD_NONE, false);
}
void frame(const char* what, const char* name) {
    const std::string expected = std::string("QORVANE_OPTIONS_EXPECTED_") + name;
    const std::string write = std::string("QORVANE_OPTIONS_WRITE_") + name;
    E2eScript_CheckFrame(what, expected.c_str(), write.c_str());
}

std::string readFile(const char16_t* path) {
    std::string narrow;
    for (const char16_t* p = path; p != nullptr && *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
    std::ifstream in(narrow, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One row: what it does, when it may run (else it waits a frame), what it
// pushes, and what must hold on the frame after (checked once it holds or
// failed after 60 frames).
struct Row {
    const char* note;
    std::function<bool()> ready;
    std::function<void()> act;
    std::function<bool()> done;
};

std::string iniBefore;
int32_t cursorBefore;

UiNode* resolution(uint32_t width, uint32_t height) {
    for (uint32_t n = 0; n < DisplaySettingsChosen.listed; ++n) {
        UiNode* b = DisplaySettings_ResolutionButton(FrontendRoot, n);
        if (UiButton_Of(b)->inserts[0] == width && UiButton_Of(b)->inserts[1] == height) return b;
    }
    E2eScript_Fail("%ux%u is not listed", width, height);
}

// A link of the set-mode chain that refuses 1024 x 768.
decltype(GraphicsDriverSlots.SetMode) below;
uint32_t refusing(uint32_t index, uint32_t bits, uint32_t height, uint32_t width, uint32_t* error) {
    if (width == 1024) {
        *error = 27;
        return 0;
    }
    const uint32_t result = below(index, bits, height, width, error);
    E2eScript_ChainPresent();
    return result;
}
uint32_t musicVoiceBefore;

bool always() { return true; }
void escape() {
    E2eScript_PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, true);
    E2eScript_PushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, SDL_KMOD_NONE, false);
}

std::vector<Row> rows() {
    return {
        {"request 3 opened page 5", [] { return E2eScript_MainMenuShown(); }, [] { FrontendRequest = 3; },
         [] { return page() == 5; }},
        {"", always, [] { frame("options", "HUB"); }, always},
        // Page 5: clicks, Space, drags past both ends, the wheel.
        {"auto zoom off by a click", always, [] { clickBox(node(kOptionsAutoZoomBox)); },
         [] { return setting(0, kSettingsMapMouseOptions) == 1 && checked(node(kOptionsAutoZoomBox)); }},
        {"auto rotation off by Space", always, [] { space(node(kOptionsAutoRotationBox)); },
         [] { return setting(0, kSettingsMapMouseOptions) == 3; }},
        {"rotation linked with zoom disables the tilt link", always, [] { clickBox(node(kOptionsLinkZoomBox)); },
         [] { return setting(0, kSettingsLinkPanelOptions) == 1 && !enabled(node(kOptionsLinkTiltBox)); }},
        {"and unlinked enables it again", always, [] { clickBox(node(kOptionsLinkZoomBox)); },
         [] { return setting(9, kSettingsLinkPanelOptions) == 0 && enabled(node(kOptionsLinkTiltBox)); }},
        {"the tilt link disables the zoom link", always, [] { clickBox(node(kOptionsLinkTiltBox)); },
         [] { return setting(0, kSettingsLinkPanelOptions) == 2 && !enabled(node(kOptionsLinkZoomBox)); }},
        {"the scroll step dragged past its right end is 128", always,
         [] { drag(node(kOptionsScrollSlider), node(kOptionsScrollSlider)->right + 60); },
         [] { return setting(0, kSettingsScrollStep) == 128; }},
        {"past its left end 8", always, [] { drag(node(kOptionsScrollSlider), node(kOptionsScrollSlider)->left - 60); },
         [] { return setting(0, kSettingsScrollStep) == 8; }},
        {"and one wheel step up 9", always, [] { wheel(node(kOptionsScrollSlider), 1.0f); },
         [] { return setting(0, kSettingsScrollStep) == 9; }},
        // Page 7.
        {"the graphics button opened page 7", always, [] { click(node(kOptionsHubGraphics)); },
         [] { return page() == 7; }},
        {"", always, [] { frame("graphics", "GRAPHICS"); }, always},
        {"the fourth shading size stored 64, 128 and 16", always, [] { clickBox(cell(kOptionsShadingSizeFirst, 3)); },
         [] {
             return setting(0, kSettingsShadingGridHalfSize) == 64 && setting(0, kSettingsShadingTextureSize) == 128 &&
                    setting(0, kSettingsShadingDepth) == 16;
         }},
        {"shading off disabled the sizes", always, [] { clickBox(node(kOptionsShadingBox)); },
         [] { return setting(1, kSettingsShading) == 0 && !enabled(cell(kOptionsShadingSizeFirst, 0)); }},
        {"low textures stored 2", always, [] { clickBox(cell(kOptionsTextureFirst, 0)); },
         [] { return setting(0, kSettingsTextureQuality) == 2; }},
        {"the model detail dragged to its maximum", always,
         [] { drag(node(kOptionsDetailSlider), node(kOptionsDetailSlider)->right + 60); },
         [] { return setting(0, kSettingsModelDetail) == 0x40000 && ModelDetailDistance == 0x40000; }},
        {"back to page 5", always, [] { click(node(kOptionsGraphicsBack)); }, [] { return page() == 5; }},
        // Page 8.
        {"the sound button opened page 8", always, [] { click(node(kOptionsHubSound)); },
         [] {
             musicVoiceBefore = static_cast<uint32_t>(MenuMusicVoice);
             return page() == 8;
         }},
        {"", always, [] { frame("sound", "SOUND"); }, always},
        {"music off stopped the menu music", [] { return musicVoiceBefore != 0; },
         [] { clickBox(node(kOptionsMusicBox)); },
         [] {
             return MenuMusicVoice == 0 && MenuMusicSample == 0 && (setting(3, kSettingsSoundFlags) & 2) == 0 &&
                    !enabled(cell(kOptionsVolumeSliderFirst, 2));
         }},
        {"music on started it again", always, [] { clickBox(node(kOptionsMusicBox)); },
         [] { return MenuMusicVoice != 0 && (setting(3, kSettingsSoundFlags) & 2) != 0; }},
        {"the effects volume dragged to 0", always,
         [] { drag(cell(kOptionsVolumeSliderFirst, 0), cell(kOptionsVolumeSliderFirst, 0)->left - 60); },
         [] { return setting(1, kSettingsEffectsVolume) == 0 && SoundVolumes.effects == 0 && SoundVolumes.uiClick == 0; }},
        {"and one wheel step up 0x800", always, [] { wheel(cell(kOptionsVolumeSliderFirst, 0), 1.0f); },
         [] { return setting(1, kSettingsEffectsVolume) == 0x800 && SoundVolumes.effects == 0x800; }},
        {"reverse stereo swapped the channels", always, [] { clickBox(node(kOptionsStereoBox)); },
         [] { return SoundVolumes.reverseStereoMask == 0xFFFFFFFFu && (setting(3, kSettingsSoundFlags) & 4) != 0; }},
        {"effects off disabled the effect sliders and silenced the four levels", always,
         [] { clickBox(node(kOptionsEffectsBox)); },
         [] {
             return !enabled(cell(kOptionsVolumeSliderFirst, 0)) && !enabled(cell(kOptionsVolumeSliderFirst, 1)) &&
                    !enabled(cell(kOptionsVolumeSliderFirst, 3)) && enabled(cell(kOptionsVolumeSliderFirst, 2)) &&
                    SoundVolumes.effects == 0 && SoundVolumes.uiClick == 0 && SoundVolumes.movie == 0 &&
                    SoundVolumes.movieSecond == 0;
         }},
        {"back to page 5 again", always, [] { click(node(kOptionsSoundBack)); }, [] { return page() == 5; }},
        // Page 6: the display form.
        {"the display button opened the display settings", always, [] { click(node(kOptionsHubDisplay)); },
         [] { return page() == 6 && UiPageStack_CurrentPage(node(kOptionsDisplayStack)) == 0; }},
        {"", always, [] { frame("display settings", "DISPLAY"); }, always},
        {"the mode in use is listed and checked", always, [] {},
         [] { return checked(resolution(ScreenSurface.width, ScreenSurface.height)); }},
        {"Apply is disabled on the mode in use", always, [] {}, [] { return !enabled(node(kOptionsApply)); }},
        {"1024 x 768 chosen enabled Apply", always, [] { clickBox(resolution(1024, 768)); },
         [] { return DisplaySettingsChosen.width == 1024 && enabled(node(kOptionsApply)); }},
        {"Apply set 1024 x 768 through the set-mode chain", always,
         [] {
             cursorBefore = CursorShowCount.load();
             click(node(kOptionsApply));
         },
         [] {
             return ScreenSurface.width == 1024 && ScreenSurface.height == 768 && setting(0, kSettingsWidth) == 1024 &&
                    setting(0, kSettingsHeight) == 768 && setting(0, kSettingsBitsPerPixel) == 32 &&
                    (Frontend_SceneView()->kindFlags & 0x2000) == 0 && CursorShowCount.load() == cursorBefore &&
                    !enabled(node(kOptionsApply));
         }},
        {"", always, [] { frame("large display settings", "DISPLAY_LARGE"); }, always},
        {"640 x 480 applied again", always,
         [] {
             clickBox(resolution(640, 480));
             later.push_back([] { click(node(kOptionsApply)); });
         },
         [] {
             return ScreenSurface.width == 640 && setting(0, kSettingsWidth) == 640 &&
                    (Frontend_SceneView()->kindFlags & 0x2000) != 0 && CursorShowCount.load() == cursorBefore;
         }},
        {"a refused mode showed the message box", always,
         [] {
             below = GraphicsDriverSlots.SetMode;
             GraphicsDriverSlots.SetMode = refusing;
             clickBox(resolution(1024, 768));
             later.push_back([] { click(node(kOptionsApply)); });
         },
         [] { return MessageBox_Block() != nullptr && UiPage_IsOpen(static_cast<UiNode*>(MessageBox_Block())); }},
        {"", always, [] { frame("refused mode", "REFUSED"); }, always},
        {"its button closed it with the previous mode and cursor count back", always,
         [] { click(reinterpret_cast<UiNode*>(static_cast<uint8_t*>(MessageBox_Block()) + 180)); },
         [] {
             if (UiPage_IsOpen(static_cast<UiNode*>(MessageBox_Block()))) return false;
             GraphicsDriverSlots.SetMode = below;
             return ScreenSurface.width == 640 && setting(0, kSettingsWidth) == 640 &&
                    DisplaySettingsChosen.width == 640 && CursorShowCount.load() == cursorBefore;
         }},
        {"back to page 5 from the display settings", always, [] { click(node(kOptionsDisplayBack)); },
         [] { return page() == 5; }},
        // Esc goes back one page, also with the focus on the hub's button
        // that the click left it on.
        {"the display button opened the display settings again", always, [] { click(node(kOptionsHubDisplay)); },
         [] { return page() == 6; }},
        {"Esc went back to the options", always, escape, [] { return page() == 5; }},
        {"the graphics button opened page 7 again", always, [] { click(node(kOptionsHubGraphics)); },
         [] { return page() == 7; }},
        {"Esc went back to the options again", always, escape, [] { return page() == 5; }},
        // Page 6: the options form with the language list.
        {"the advanced button opened the graphics and game options", always, [] { click(node(kOptionsHubAdvanced)); },
         [] { return page() == 6 && UiPageStack_CurrentPage(node(kOptionsInnerStack)) == 0; }},
        {"", always, [] { frame("game options", "ADVANCED"); }, always},
        {"the language button opened the list of three", always, [] { click(node(kOptionsLanguageButton)); },
         [] { return LanguageList_IsOpen(FrontendRoot) && LanguageListCount == 3; }},
        {"its entries lie inside the list's frame", always, [] {},
         [] {
             const UiNode* inner = node(kOptionsLanguageInner);
             const int32_t border = UiWindowImage_Height(19);
             for (uint32_t k = 0; k < LanguageListCount; ++k) {
                 const UiNode* e = cell(kOptionsLanguageEntryFirst, k);
                 if (e->top < inner->top + border || e->bottom > inner->bottom - border) return false;
             }
             return true;
         }},
        {"", always, [] { frame("language list", "LANGUAGE_LIST"); }, always},
        {"Esc closed it", always, escape,
         [] { return !LanguageList_IsOpen(FrontendRoot) && page() == 6; }},
        {"opened again", always, [] { click(node(kOptionsLanguageButton)); },
         [] { return LanguageList_IsOpen(FrontendRoot); }},
        {"Deutsch picked", always, [] { clickBox(cell(kOptionsLanguageEntryFirst, 1)); },
         [] {
             return !LanguageList_IsOpen(FrontendRoot) && setting(0, kSettingsLanguage) == 49 && TextLanguage_IsGerman();
         }},
        {"", always, [] { frame("German game options", "GERMAN"); }, always},
        {"back to page 5 from the options", always, [] { click(node(kOptionsAdvancedBack)); },
         [] { return page() == 5; }},
        // The key bindings.
        {"the keys button attached the key bindings panel", always, [] { click(node(kOptionsHubKeys)); },
         [] { return KeyBindingsPanel_IsAttached() && page() == 6; }},
        {"", always, [] { frame("key bindings", "KEYS"); }, always},
        {"an action's row captures a key", always,
         [] {
             iniBefore = readFile(Settings_FilePath());
             UiNode* list = KeyBindingsPanel_Part(2);
             const KeyBindingsPanelRow* r = KeyBindingsPanel_Rows();
             uint32_t i = 0;
             while (i < KeyBindingsPanel_RowCount() &&
                    (r[i].type != 2 || (KeyBindings_Row(r[i].row).flags & (kKeyBindingFixed | kKeyBindingHidden)) != 0)) {
                 ++i;
             }
             const int32_t h = KeyBindingsPanel_RowHeight();
             E2eScript_Click(list->top + h * static_cast<int32_t>(i) + h / 2, list->left + 20);
         },
         [] { return KeyBindingsPanel_Capture().active; }},
        {"F9 changed qorvane.ini before the next frame", always,
         [] {
             E2eScript_PushKey(SDL_SCANCODE_F9, SDLK_F9, SDL_KMOD_NONE, true);
             E2eScript_PushKey(SDL_SCANCODE_F9, SDLK_F9, SDL_KMOD_NONE, false);
         },
         [] {
             const std::string now = readFile(Settings_FilePath());
             if (KeyBindingsPanel_Capture().active) return false;
             if (now == iniBefore || now.find("F9") == std::string::npos) E2eScript_Fail("qorvane.ini did not change");
             return true;
         }},
        {"the panel's Back returned to page 5", always, [] { click(KeyBindingsPanel_Part(4)); },
         [] { return !KeyBindingsPanel_IsAttached() && page() == 5; }},
        {"Alt+Q pressed", always, [] { E2eScript_PushAltQ(); }, always},
    };
}

std::vector<Row> table;
size_t at = 0;
bool acted = false;

void describe(char* out, size_t size) {
    const int n = std::snprintf(out, size, "row %zu (%s), page %u, pointer %d,%d", at,
                                at < table.size() ? table[at].note : "end", page(), MouseState.x, MouseState.y);
    if (KeyBindingsPanel_IsAttached() && n > 0 && static_cast<size_t>(n) < size) {
        const UiNode* list = KeyBindingsPanel_Part(2);
        const UiNode* root = KeyBindingsPanel_Part(0);
        std::snprintf(out + n, size - static_cast<size_t>(n), ", panel %d,%d-%d,%d, list %d,%d-%d,%d, rows %u",
                      root->left, root->top, root->right, root->bottom, list->left, list->top, list->right,
                      list->bottom, KeyBindingsPanel_RowCount());
    }
}

void runStep() {
    if (table.empty()) table = rows();
    if (!later.empty()) {
        later.front()();
        later.erase(later.begin());
        return;
    }
    if (at >= table.size()) return;
    Row& row = table[at];
    if (!acted) {
        if (!row.ready()) return;
        row.act();
        acted = true;
        E2eScript_Next(static_cast<int>(at) * 2);
        return;
    }
    if (!row.done()) {
        if (E2eScript_StepFrames() > 60) E2eScript_Fail("\"%s\" did not come true", row.note);
        return;
    }
    if (row.note[0] != 0) E2eScript_Note(row.note);
    ++at;
    acted = false;
    E2eScript_Next(static_cast<int>(at) * 2 + 1);
}

const bool installed = E2eScript_Install("options script", runStep, describe);

}  // namespace
