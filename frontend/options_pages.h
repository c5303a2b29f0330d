// The frontend's options: page 5 of the main page stack (the hub with the
// map and mouse options), page 7 (graphics), page 8 (sound) and page 6, a
// nested page stack holding the display settings (renderer, resolution and
// window mode, applied together and rolled back when the display refuses
// them) and a second stack with the graphics and game options (with the
// language drop-down) and the key-bindings page.
//
// Every control writes its setting at once (Settings_SetU32) and changes the
// live value it names; settings are read with their default at each use and
// never cached. Only the display choices being edited and the drop-down's
// list are kept here. Main thread only.
#pragma once

#include <cstdint>

#include "ui/node.h"

// --- nodes of the frontend page template -----------------------------------------
// Every node of these pages takes a 104-byte cell; the cells of one page
// follow each other from the page's head.
inline constexpr uint32_t kOptionsCell = 104;
inline constexpr uint32_t OptionsCell(uint32_t head, uint32_t k) { return head + kOptionsCell * k; }

inline constexpr uint32_t kOptionsHubHead = 9756, kOptionsDisplayStackHead = 29088;
inline constexpr uint32_t kOptionsGraphicsHead = 14052, kOptionsSoundHead = 15888;
// Page 6's cells lie in three runs: the first thirteen from its head, up to
// the campaign tab's widgets (30952..31992); the next 22 behind them, up to
// the custom maps tab (34408); the rest in the template's extension after
// the last node of the original layout (kFrontendOptionsExtension). A run of
// controls the code walks as an array (renderers, resolutions, window modes,
// raster, scale and frame-limit buttons) stays inside one run.
inline constexpr uint32_t kOptionsDisplayTailHead = 32000, kOptionsDisplayExtensionHead = 34504;
inline constexpr uint32_t kOptionsDisplayHeadCells = 13, kOptionsDisplayTailCells = 22, kOptionsDisplayCells = 51;
inline constexpr uint32_t OptionsDisplayCell(uint32_t k) {
    return k < kOptionsDisplayHeadCells ? OptionsCell(kOptionsDisplayStackHead, k)
           : k < kOptionsDisplayHeadCells + kOptionsDisplayTailCells
               ? OptionsCell(kOptionsDisplayTailHead, k - kOptionsDisplayHeadCells)
               : OptionsCell(kOptionsDisplayExtensionHead, k - kOptionsDisplayHeadCells - kOptionsDisplayTailCells);
}
// The bytes page 6 adds behind the original layout.
inline constexpr uint32_t kFrontendOptionsExtension =
    kOptionsCell * (kOptionsDisplayCells - kOptionsDisplayHeadCells - kOptionsDisplayTailCells);

enum OptionsNodeOffset : uint32_t {
    // Page 5: the hub.
    kOptionsHub = kOptionsHubHead,
    kOptionsHubTitle = OptionsCell(kOptionsHubHead, 1),
    kOptionsHubBack = OptionsCell(kOptionsHubHead, 2),
    kOptionsHubDisplay = OptionsCell(kOptionsHubHead, 3),
    kOptionsHubGraphics = OptionsCell(kOptionsHubHead, 4),
    kOptionsHubSound = OptionsCell(kOptionsHubHead, 5),
    kOptionsHubAdvanced = OptionsCell(kOptionsHubHead, 6),
    kOptionsHubKeys = OptionsCell(kOptionsHubHead, 7),
    kOptionsSidePanelBox = OptionsCell(kOptionsHubHead, 8),
    kOptionsScrollLabel = OptionsCell(kOptionsHubHead, 9),
    kOptionsScrollSlider = OptionsCell(kOptionsHubHead, 10),
    kOptionsAutoZoomBox = OptionsCell(kOptionsHubHead, 11),
    kOptionsAutoRotationBox = OptionsCell(kOptionsHubHead, 12),
    kOptionsLinkZoomBox = OptionsCell(kOptionsHubHead, 13),
    kOptionsLinkTiltBox = OptionsCell(kOptionsHubHead, 14),
    kOptionsHidePanelBox = OptionsCell(kOptionsHubHead, 15),
    // Page 7: graphics.
    kOptionsGraphics = kOptionsGraphicsHead,
    kOptionsGraphicsTitle = OptionsCell(kOptionsGraphicsHead, 1),
    kOptionsGraphicsBack = OptionsCell(kOptionsGraphicsHead, 2),
    kOptionsShadingBox = OptionsCell(kOptionsGraphicsHead, 3),
    kOptionsShadingSizeFirst = OptionsCell(kOptionsGraphicsHead, 4),  // six option buttons
    kOptionsDetailLabel = OptionsCell(kOptionsGraphicsHead, 10),
    kOptionsDetailSlider = OptionsCell(kOptionsGraphicsHead, 11),
    kOptionsTextureLabel = OptionsCell(kOptionsGraphicsHead, 12),
    kOptionsTextureFirst = OptionsCell(kOptionsGraphicsHead, 13),  // low, medium, high
    // Page 8: sound.
    kOptionsSound = kOptionsSoundHead,
    kOptionsSoundTitle = OptionsCell(kOptionsSoundHead, 1),
    kOptionsSoundBack = OptionsCell(kOptionsSoundHead, 2),
    kOptionsMusicBox = OptionsCell(kOptionsSoundHead, 3),
    kOptionsEffectsBox = OptionsCell(kOptionsSoundHead, 4),
    kOptionsStereoBox = OptionsCell(kOptionsSoundHead, 5),
    kOptionsVolumeLabelFirst = OptionsCell(kOptionsSoundHead, 6),   // four labels
    kOptionsVolumeSliderFirst = OptionsCell(kOptionsSoundHead, 10),  // effects, movie, music, movie alternate
    // Page 6: the nested stack (display page, inner stack).
    kOptionsDisplayStack = kOptionsDisplayStackHead,
    kOptionsDisplayPage = OptionsDisplayCell(1),
    kOptionsDisplayTitle = OptionsDisplayCell(2),
    kOptionsRendererLabel = OptionsDisplayCell(3),
    kOptionsRendererFirst = OptionsDisplayCell(4),  // five option buttons
    kOptionsResolutionLabel = OptionsDisplayCell(9),
    kOptionsResolutionBox = OptionsDisplayCell(10),  // scrolling box (two cells)
    kOptionsResolutionList = OptionsDisplayCell(12),
    kOptionsResolutionFirst = OptionsDisplayCell(13),  // ten template buttons
    kOptionsWindowModeLabel = OptionsDisplayCell(23),
    kOptionsWindowModeFirst = OptionsDisplayCell(24),  // fullscreen, borderless, window
    kOptionsApply = OptionsDisplayCell(27),
    kOptionsDisplayBack = OptionsDisplayCell(28),
    kOptionsInnerStack = OptionsDisplayCell(29),
    kOptionsKeysPage = OptionsDisplayCell(30),
    kOptionsAdvancedPage = OptionsDisplayCell(31),
    kOptionsAdvancedTitle = OptionsDisplayCell(32),
    kOptionsAdvancedBack = OptionsDisplayCell(33),
    kOptionsRasterLabel = OptionsDisplayCell(34),
    kOptionsRasterFirst = OptionsDisplayCell(35),  // smooth, exact
    kOptionsUiScaleLabel = OptionsDisplayCell(37),
    kOptionsUiScaleFirst = OptionsDisplayCell(38),  // auto, 1, 2, 3
    kOptionsUiScaleReport = OptionsDisplayCell(42),
    kOptionsFrameLimitLabel = OptionsDisplayCell(43),
    kOptionsFrameLimitFirst = OptionsDisplayCell(44),  // off, 60, 120, 144
    kOptionsVsyncBox = OptionsDisplayCell(48),
    kOptionsPathingBox = OptionsDisplayCell(49),
    kOptionsOverlayBox = OptionsDisplayCell(50),
    // The rest of the options page lies behind page 5's nodes.
    kOptionsAutosaveBox = OptionsCell(kOptionsHubHead, 16),
    kOptionsOriginalBox = OptionsCell(kOptionsHubHead, 17),
    kOptionsRecordBox = OptionsCell(kOptionsHubHead, 18),
    kOptionsHdFontBox = OptionsCell(kOptionsHubHead, 19),
    kOptionsLanguageGroup = OptionsCell(kOptionsHubHead, 20),
    kOptionsLanguageButton = OptionsCell(kOptionsHubHead, 21),
    kOptionsLanguageDropDown = OptionsCell(kOptionsHubHead, 22),
    kOptionsLanguageInner = OptionsCell(kOptionsHubHead, 23),
    kOptionsLanguageEntryFirst = OptionsCell(kOptionsHubHead, 24),  // six option buttons
    kOptionsLanguageCaption = OptionsCell(kOptionsHubHead, 30),
};
static_assert(kOptionsHidePanelBox + kOptionsCell <= kOptionsAutosaveBox);
static_assert(OptionsCell(kOptionsHubHead, 31) <= kOptionsGraphicsHead);
static_assert(OptionsCell(kOptionsGraphicsHead, 16) <= kOptionsSoundHead);
static_assert(OptionsCell(kOptionsSoundHead, 14) <= 17976);          // the outer page's first panel
static_assert(OptionsDisplayCell(kOptionsDisplayHeadCells) == kOptionsDisplayTailHead);
static_assert(OptionsCell(kOptionsDisplayStackHead, kOptionsDisplayHeadCells) <= 30952);  // the campaign tab
static_assert(OptionsCell(kOptionsDisplayTailHead, kOptionsDisplayTailCells) <= 34408);   // the custom maps tab

inline constexpr uint32_t kOptionsTemplateResolutionButtons = 10;
inline constexpr uint32_t kOptionsMaxResolutions = 64;
inline constexpr uint32_t kOptionsRendererButtons = 5;
inline constexpr uint32_t kLanguageListEntries = 6;

// --- UI action ids (also the widget ids) -------------------------------------------
enum OptionsAction : uint32_t {
    kOptionsActionBack = 0x2010,
    kOptionsActionDisplay = 0x2011,
    kOptionsActionGraphics = 0x2012,
    kOptionsActionSound = 0x2013,
    kOptionsActionShading = 0x2014,
    kOptionsActionShadingSize = 0x2015,
    kOptionsActionModelDetail = 0x2016,
    kOptionsActionTextureQuality = 0x2017,
    kOptionsActionEffects = 0x2018,
    kOptionsActionMusic = 0x2019,
    kOptionsActionStereo = 0x201A,
    kOptionsActionEffectsVolume = 0x201B,
    kOptionsActionMovieVolume = 0x201C,
    kOptionsActionMusicVolume = 0x201D,
    kOptionsActionResolution = 0x2022,      // 0x2022..0x202B all choose a resolution
    kOptionsActionRendererFirst = 0x202C,   // 0x202C..0x2030
    kOptionsActionApply = 0x2031,
    kOptionsActionAutoZoomOff = 0x203C,
    kOptionsActionAutoRotationOff = 0x203D,
    kOptionsActionLinkZoom = 0x203E,
    kOptionsActionLinkTilt = 0x203F,
    kOptionsActionSidePanel = 0x2049,
    kOptionsActionScrollStep = 0x204B,
    kOptionsActionMovieAlternateVolume = 0x204E,
    kOptionsActionHidePanel = 0x2051,
    kOptionsActionWindowModeFirst = 0x2058,  // 0x2058 fullscreen, 0x2059 borderless, 0x205A window
    kOptionsActionRaster = 0x205B,
    kOptionsActionUiScale = 0x205C,
    kOptionsActionFrameLimit = 0x205D,
    kOptionsActionVsync = 0x205E,
    kOptionsActionAdvanced = 0x205F,
    kOptionsActionKeys = 0x2061,
    kOptionsActionLanguageToggle = 0x2062,
    kOptionsActionLanguagePick = 0x2063,
    kOptionsActionPathing = 0x2064,
    kOptionsActionOverlay = 0x2065,
    kOptionsActionAutosave = 0x2066,
    kOptionsActionOriginal = 0x2067,
    kOptionsActionRecord = 0x2068,
    kOptionsActionHdFont = 0x2069,
};

// Captions of the menu text page (0x2100 + string) these pages show.
inline constexpr uint32_t kOptionsTextFirst = 0x2110;  // 0x2110..0x212C, see the template

// --- the pages ---------------------------------------------------------------------
// Request 3: shows page 5 and sets its boxes and slider from the settings.
void OptionsPage_Open(UiNode* root);
void OptionsPage_OpenGraphics(UiNode* button);
void OptionsPage_OpenSound(UiNode* button);
// Shows the key-bindings page and attaches the key bindings panel to it.
void OptionsPage_AttachKeyBindings(UiNode* node);
// The panel's close callback: detaches it and queues the back action on the host.
void OptionsPage_KeyBindingsClosed(UiNode* host);
// Action 0x2010: page 5's own back button leaves the options (ROM action
// record 0 through the frontend command); every other shows page 5.
void OptionsPage_Back(UiNode* node);

// Setters (each takes its control).
void FrontendOptions_SetSidePanelHidden(UiNode* box);
void FrontendOptions_SetScrollStep(UiNode* slider);
void FrontendOptions_SetAutoZoomOff(UiNode* box);
void FrontendOptions_SetAutoRotationOff(UiNode* box);
void FrontendOptions_SetLinkRotationWithZoom(UiNode* box);
void FrontendOptions_SetLinkRotationWithTilt(UiNode* box);
void FrontendOptions_SetHidePanel(UiNode* box);
void FrontendOptions_SetShading(UiNode* box);
void FrontendOptions_SetShadingSize(UiNode* button);
void FrontendOptions_SetModelDetail(UiNode* slider);
void FrontendOptions_SetTextureQuality(UiNode* button);
void FrontendOptions_SetMusic(UiNode* box);
void FrontendOptions_SetSoundEffects(UiNode* box);
void FrontendOptions_SetReverseStereo(UiNode* box);
void FrontendOptions_SetEffectsVolume(UiNode* slider);
void FrontendOptions_SetMovieVolume(UiNode* slider);
void FrontendOptions_SetMusicVolume(UiNode* slider);
void FrontendOptions_SetMovieAlternateVolume(UiNode* slider);

// The shading-size button (0..5) for a stored half size and depth.
uint32_t FrontendOptions_ShadingButton(uint32_t halfSize, uint32_t depth);
// Enables and disables the sound widgets by the effects and music bits.
void FrontendOptions_ApplySoundRule(UiNode* root, bool effects, bool music);

// --- display settings -----------------------------------------------------------------
struct DisplaySettingsChoice {
    uint32_t renderer;    // index of the renderer list
    uint32_t width, height;
    uint32_t depth;       // always 32
    uint32_t windowMode;  // 0 fullscreen, 1 borderless, 2 window
    uint32_t listed;      // resolutions listed last
};
extern DisplaySettingsChoice DisplaySettingsChosen;

void DisplaySettings_Open(UiNode* root);
void DisplaySettings_OpenOptions(UiNode* root);
void DisplaySettings_ListResolutions(UiNode* root);
void DisplaySettings_Refresh(UiNode* root);
void DisplaySettings_RefreshOptions(UiNode* root);
void DisplaySettings_ChooseResolution(UiNode* button);
void DisplaySettings_ChooseRenderer(UiNode* button);
void DisplaySettings_ChooseWindowMode(UiNode* button);
void DisplaySettings_Apply(UiNode* root);
void DisplaySettings_AfterModeChange(UiNode* root);
void DisplaySettings_ChooseUiScale(UiNode* button);
void DisplaySettings_ChooseRasterization(UiNode* button);
void DisplaySettings_ChooseFrameLimit(UiNode* button);
void DisplaySettings_SetVsync(UiNode* box);
void DisplaySettings_SetImprovedPathing(UiNode* box);
void DisplaySettings_SetObjectiveOverlay(UiNode* box);
void DisplaySettings_SetAutosave(UiNode* box);
void DisplaySettings_SetOriginalMode(UiNode* box);
void DisplaySettings_SetRecordGames(UiNode* box);
void DisplaySettings_SetHdFont(UiNode* box);
// Clears the resolution buttons beyond the template's ten (their links lead
// into the root, which is about to go); the next listing logs again.
void DisplaySettings_ForgetButtons();
// The resolution buttons listed last, in list order (count in DisplaySettingsChosen.listed).
UiNode* DisplaySettings_ResolutionButton(UiNode* root, uint32_t n);
// The UI-scale report text for a chosen and an active scale (C = D gives null).
const char* DisplaySettings_UiScaleReport(uint32_t chosen, uint32_t active, bool german, char* buffer, uint32_t size);

// The kinds of the renderer and resolution buttons: option buttons whose
// caption's placeholders 0 and 1 take the button's two insert words (the
// renderer's name and kind texts; the width and height as numbers), drawn
// also while disabled.
extern UiNodeClass DisplaySettingsRendererClass;
extern UiNodeClass DisplaySettingsResolutionClass;

// --- the language drop-down ------------------------------------------------------------
extern uint32_t LanguageListCount;
extern uint32_t LanguageListCodes[kLanguageListEntries];
void LanguageList_Toggle(UiNode* node);
void LanguageList_Pick(UiNode* entry);
void LanguageList_Refresh(UiNode* root);
void LanguageList_Close(UiNode* root);
bool LanguageList_IsOpen(UiNode* root);

// The drop-down's kind: a panel whose press beside the entries and whose Esc
// queue the toggle.
extern UiNodeClass OptionsPanelClass;
// The entries: option buttons that queue their action also while checked.
extern UiNodeClass LanguageEntryClass;
void OptionsPanel_PrimaryPress(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint8_t OptionsPanel_KeyForward(uint32_t modifiers, uint32_t key, UiNode* node);

// --- start-up ----------------------------------------------------------------------------
void OptionsPages_BuildTemplate(uint8_t* bytes);
void OptionsPages_FillActionPage(uint32_t* page);
