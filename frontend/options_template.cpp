// Pages 5 to 8 of the frontend page template (the options) and their entries
// in the frontend's action handler page.
//
// Each page is a framed window centred on the screen with its title across
// the top and Back at the bottom left. Page 6 is a nested page stack: page 0
// the display settings window, page 1 a second stack whose page 0 is the
// graphics and game options window and whose page 1 is the key-bindings
// host (a plain node filling the stack; the panel centres itself on it).
// The language group is the options window's last child; the drop-down is
// open while it is linked after it, and starts linked.
#include <cstring>

#include "core/ptr32.h"
#include "core/settings.h"
#include "data/text_tables.h"
#include "frontend/frontend.h"
#include "frontend/options_pages.h"
#include "frontend/template_builder.h"
#include "ui/button.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"

namespace {

using Page = FrontendTemplateBuilder;
// Fractions of the parent's size in unsigned fixed point, where 0x80000000 is the full width or
// height and 0x40000000 half of it. An edge lies at its fraction of the parent plus its pixel
// offset, so zero offsets with a whole right and bottom fraction reach the parent's far edges.
constexpr uint32_t kHalf = 0x40000000u, kWhole = 0x80000000u;

// Captions: the menu page's strings (0x2100 + n) and the built-in texts.
// 0x210E to 0x2114 and 0x211A to 0x211C belong to the network page and the
// lobby's advertisement lines: those captions take 0x2139 to 0x2140.
enum Caption : uint32_t {
    kTextOptions = 0x2103,
    kTextBack = kFrontendBackText,
    // The settings' controls: named as the in-game options window names them.
    kTextGraphics = kSettingsCaptionGraphics,
    kTextSound = kSettingsCaptionSound,
    kTextKeys = 0x213B,
    kTextAutoZoomOff = kSettingsCaptionNoAutoZoom,
    kTextAutoRotationOff = kSettingsCaptionNoAutoRotation,
    kTextSidePanel = kSettingsCaptionHideSidePanel,
    kTextLinkZoom = kSettingsCaptionRotateWithZoom,
    kTextLinkTilt = kSettingsCaptionRotateWithTilt,
    kTextRightDragTurnsView = kSettingsCaptionRightDragTurnsView,
    kTextScrollStep = kSettingsCaptionScrollStep,
    kTextShading = kSettingsCaptionShading,
    kTextModelDetail = kSettingsCaptionModelDetail,
    kTextTextureQuality = kSettingsCaptionTextureQuality,
    kTextLow = kSettingsCaptionTextureLow,
    kTextMedium = kSettingsCaptionTextureMedium,
    kTextHigh = kSettingsCaptionTextureHigh,
    kTextMusic = kSettingsCaptionMusic,
    kTextEffects = kSettingsCaptionSoundEffects,
    kTextStereo = kSettingsCaptionReverseStereo,
    kTextEffectsVolume = kSettingsCaptionEffectsVolume,
    kTextMovieVolume = kSettingsCaptionMovieVolume,
    kTextMusicVolume = kSettingsCaptionMusicVolume,
    kTextMovieAlternateVolume = kSettingsCaptionMovieAlternateVolume,
    kTextShadingSize = kSettingsCaptionShadingSizeOption,
    kTextResolution = 0x2128,   // {0} width, {1} height
    kTextRenderer = 0x2129,     // {0} name, {1} kind
    kTextApply = 0x212A,
    kTextRendererLabel = 0x212B,
    kTextResolutionLabel = 0x212C,
    kBuiltinDisplayMode = 0x7F0000,
    kBuiltinWindow = 0x7F0001,
    kBuiltinBorderless = 0x7F0002,
    kBuiltinFullscreen = 0x7F0003,
    kBuiltinDisplay = 0x7F0004,
    kBuiltinDisplayTitle = 0x7F0005,
    kBuiltinAdvanced = 0x7F0006,
    kBuiltinAdvancedTitle = 0x7F0007,
    kBuiltinEdges = 0x7F0008,
    // buildAdvanced adds 0 and 1 to this id for the two raster buttons, so 0x7F000A has to stay
    // the second one's caption.
    kBuiltinSmooth = 0x7F0009,
    kBuiltinUiScale = 0x7F000B,
    // Base of four captions in a row: the scale buttons take 0x7F000C to 0x7F000F by adding their
    // index. A new text must not be put inside that run.
    kBuiltinUiScaleAuto = 0x7F000C,
    kBuiltinFrameLimit = 0x7F0010,
    // Also a base: the frame limit buttons take 0x7F0011 to 0x7F0014, which ends just before
    // kBuiltinVsync.
    kBuiltinFrameOff = 0x7F0011,
    kBuiltinVsync = 0x7F0015,
    kBuiltinGpuOnly = 0x7F0016,
    kBuiltinLanguage = 0x7F002E,
    kBuiltinAutomatic = 0x7F002F,
    kBuiltinLanguageSlot = 0x7F0030,
    kBuiltinPathing = 0x7F0078,
    kBuiltinAutosave = 0x7F0079,
    kBuiltinOriginal = 0x7F007B,
    kBuiltinRecord = 0x7F0085,
    kBuiltinHdFont = 0x7F0087,
    kBuiltinShowObjective = 0x7F013F,
};

// kRow is the step between stacked boxes and options. These are 22 high, so 26 leaves a gap of 4.
// kMargin is the distance of the title and the bottom buttons from the window's edges.
constexpr int32_t kMargin = 12, kButtonHeight = 24, kRow = 26;

// A centred framed window as a page head.
UiNode* window(Page& p, uint32_t offset, uint32_t parent, int32_t width, int32_t height, uint32_t title,
               uint32_t titleOffset) {
    // The offsets run from the parent's centre, because the four fractions below are half: a 480
    // by 360 window gets -240, -180, 240, 180. Sizes should be even, since an odd one loses a
    // pixel to the division (481 gives -240 to 240) while the title is still laid out for the full
    // width.
    UiNode* w = p.place(offset, &UiPanelClass, parent, {-width / 2, -height / 2, width / 2, height / 2});
    w->leftFraction = w->topFraction = w->rightFraction = w->bottomFraction = kHalf;
    w->kindFlags = kUiPanelBackground | kUiPanelFrame;
    // The title is a child of the window in window coordinates, from the left margin to the right
    // one. Placing it does not put it in the child order; the page's chain call does that, so
    // titleOffset has to be listed there.
    p.label(titleOffset, &UiLabelClass, offset, {kMargin, 14, width - kMargin, 34}, title, kUiLabelCentre);
    return w;
}

// The height must be the one given to window(), as the button hangs 12 above the bottom edge: for
// 360 it spans 324 to 348, which is kButtonHeight. The action is the same on each page that has
// this button.
UiNode* back(Page& p, uint32_t offset, uint32_t parent, int32_t height) {
    return p.button(offset, &UiPushButtonClass, parent, {kMargin, height - 36, kMargin + 110, height - 12},
                    kOptionsActionBack, kTextBack, kUiButtonCancel);
}

UiNode* push(Page& p, uint32_t offset, uint32_t parent, int32_t left, int32_t top, int32_t width, uint32_t action,
             uint32_t text) {
    return p.button(offset, &UiPushButtonClass, parent, {left, top, left + width, top + kButtonHeight}, action, text, 0);
}

// An independent on/off box: the toggle flag is what sets it apart from option(), whose buttons
// are choices in a group. Both are 22 high, so they can share the kRow step.
UiNode* box(Page& p, uint32_t offset, uint32_t parent, int32_t left, int32_t top, int32_t width, uint32_t action,
            uint32_t text) {
    return p.button(offset, &UiOptionButtonClass, parent, {left, top, left + width, top + 22}, action, text,
                    kUiButtonToggleMode);
}

// One choice of a group. No choice is marked as selected here, and the class is the caller's,
// since some groups draw their captions with a class of their own.
UiNode* option(Page& p, uint32_t offset, const UiNodeClass* cls, uint32_t parent, int32_t left, int32_t top,
               int32_t width, uint32_t action, uint32_t text) {
    return p.button(offset, cls, parent, {left, top, left + width, top + 22}, action, text, 0);
}

UiNode* label(Page& p, uint32_t offset, uint32_t parent, int32_t left, int32_t top, int32_t width, uint32_t text) {
    return p.label(offset, &UiLabelClass, parent, {left, top, left + width, top + 20}, text, 0);
}

// A slider of the setting at `setting`, on the setting's own scale (the
// one the in-game options window's slider has too).
UiNode* slider(Page& p, uint32_t offset, uint32_t parent, int32_t left, int32_t top, int32_t width, uint32_t setting,
               uint32_t action) {
    UiNode* n = p.place(offset, &UiSliderClass, parent, {left, top, left + width, top + 20});
    // place() takes no state, so the tab stop is set by hand.
    n->state = kUiTabStop;
    UiSlider* s = reinterpret_cast<UiSlider*>(n);
    // The scale is read without a test, so `setting` has to be one that Settings_SliderScale
    // knows. Taking the range from there keeps this slider and the in-game one on the same units.
    const SettingsSliderScale* scale = Settings_SliderScale(setting);
    s->minimum = scale->minimum;
    s->maximum = scale->maximum;
    // The template does not hold the player's setting. The minimum is a start value that is in
    // range for whatever scale was fetched.
    s->value = scale->minimum;
    s->step = scale->step;
    s->actionId = action;
    s->clickSample = 0;
    return n;
}

// Gives a button the two numbers for its caption's {0} and {1}. With this, several buttons can
// share one caption id and still read differently.
void setInserts(UiNode* n, uint32_t first, uint32_t second) {
    UiButton_Of(n)->inserts[0] = first;
    UiButton_Of(n)->inserts[1] = second;
}

constexpr int32_t kHubWidth = 480, kHubHeight = 360;

void buildHub(Page& p) {
    window(p, kOptionsHub, kFrontendMainStack, kHubWidth, kHubHeight, kTextOptions, kOptionsHubTitle);
    back(p, kOptionsHubBack, kOptionsHub, kHubHeight);
    // The left column runs from 20 to 210. The boxes' column runs from 240 to 468, which is the
    // window's width less kMargin, so a wider caption box would cross the margin.
    const int32_t left = 20, width = 190;
    push(p, kOptionsHubDisplay, kOptionsHub, left, 50, width, kOptionsActionDisplay, kBuiltinDisplay);
    push(p, kOptionsHubGraphics, kOptionsHub, left, 80, width, kOptionsActionGraphics, kTextGraphics);
    push(p, kOptionsHubSound, kOptionsHub, left, 110, width, kOptionsActionSound, kTextSound);
    push(p, kOptionsHubAdvanced, kOptionsHub, left, 140, width, kOptionsActionAdvanced, kBuiltinAdvanced);
    push(p, kOptionsHubKeys, kOptionsHub, left, 170, width, kOptionsActionKeys, kTextKeys);
    const int32_t right = 240, boxWidth = 228;
    // The boxes form two groups of three: tops 50, 76 and 102, then 140, 166 and 192. The first
    // group ends at 124, which leaves 16 free between them instead of the usual 4.
    box(p, kOptionsAutoZoomBox, kOptionsHub, right, 50, boxWidth, kOptionsActionAutoZoomOff, kTextAutoZoomOff);
    box(p, kOptionsAutoRotationBox, kOptionsHub, right, 50 + kRow, boxWidth, kOptionsActionAutoRotationOff,
        kTextAutoRotationOff);
    box(p, kOptionsSidePanelBox, kOptionsHub, right, 50 + 2 * kRow, boxWidth, kOptionsActionSidePanel, kTextSidePanel);
    box(p, kOptionsLinkZoomBox, kOptionsHub, right, 140, boxWidth, kOptionsActionLinkZoom, kTextLinkZoom);
    box(p, kOptionsLinkTiltBox, kOptionsHub, right, 140 + kRow, boxWidth, kOptionsActionLinkTilt, kTextLinkTilt);
    // This box shows the right-drag caption although its node and action are named for hiding the
    // panel. The box with the side panel caption is kOptionsSidePanelBox, with an action of its
    // own.
    box(p, kOptionsHidePanelBox, kOptionsHub, right, 140 + 2 * kRow, boxWidth, kOptionsActionHidePanel,
        kTextRightDragTurnsView);
    label(p, kOptionsScrollLabel, kOptionsHub, left, 230, 300, kTextScrollStep);
    slider(p, kOptionsScrollSlider, kOptionsHub, left, 254, kHubWidth - 2 * left, kSettingsScrollStep,
           kOptionsActionScrollStep);
    // The chain sets the order of the window's children, whatever the order in which they were
    // built: Back is made second but linked last. A control added above must be entered here too.
    p.chain(kOptionsHub, {kOptionsHubTitle, kOptionsHubDisplay, kOptionsHubGraphics, kOptionsHubSound,
                          kOptionsHubAdvanced, kOptionsHubKeys, kOptionsAutoZoomBox, kOptionsAutoRotationBox,
                          kOptionsSidePanelBox, kOptionsLinkZoomBox, kOptionsLinkTiltBox, kOptionsHidePanelBox,
                          kOptionsScrollLabel, kOptionsScrollSlider, kOptionsHubBack});
}

constexpr int32_t kGraphicsWidth = 480, kGraphicsHeight = 360;
// The shading-size buttons' half sizes and depth values, in group order.
constexpr uint32_t kShadingSizes[6][2] = {{32, 32}, {32, 64}, {32, 128}, {64, 64}, {64, 128}, {128, 128}};

void buildGraphics(Page& p) {
    window(p, kOptionsGraphics, kFrontendMainStack, kGraphicsWidth, kGraphicsHeight, kTextGraphics,
           kOptionsGraphicsTitle);
    back(p, kOptionsGraphicsBack, kOptionsGraphics, kGraphicsHeight);
    box(p, kOptionsShadingBox, kOptionsGraphics, 20, 48, 200, kOptionsActionShading, kTextShading);
    // Fills two rows of three, left to right. Button 4, for example, gets column 1 and row 1, so
    // it sits at left 180, top 102 and shows 64 and 128.
    for (uint32_t k = 0; k < 6; ++k) {
        const auto column = static_cast<int32_t>(k % 3), row = static_cast<int32_t>(k / 3);
        UiNode* n = option(p, kOptionsShadingSizeFirst + kOptionsCell * k, &UiOptionButtonNumbersClass,
                           kOptionsGraphics, 40 + 140 * column, 76 + kRow * row, 136, kOptionsActionShadingSize,
                           kTextShadingSize);
        // The six buttons have the same action and caption, so these numbers and the node's place
        // in the group are what tell them apart. The order of kShadingSizes is therefore part of
        // the group's meaning.
        setInserts(n, kShadingSizes[k][0], kShadingSizes[k][1]);
    }
    label(p, kOptionsDetailLabel, kOptionsGraphics, 20, 140, 300, kTextModelDetail);
    slider(p, kOptionsDetailSlider, kOptionsGraphics, 20, 164, kGraphicsWidth - 40, kSettingsModelDetail,
           kOptionsActionModelDetail);
    label(p, kOptionsTextureLabel, kOptionsGraphics, 20, 200, 300, kTextTextureQuality);
    // The quality captions are listed by hand, from low to high, so the loop does not depend on
    // their ids being consecutive. Their order is the order of the buttons.
    const uint32_t textures[3] = {kTextLow, kTextMedium, kTextHigh};
    for (uint32_t k = 0; k < 3; ++k) {
        option(p, kOptionsTextureFirst + kOptionsCell * k, &UiOptionButtonClass, kOptionsGraphics,
               40 + 140 * static_cast<int32_t>(k), 224, 136, kOptionsActionTextureQuality, textures[k]);
    }
    // The cells are written here as multiples of 104, while the loops above place them at
    // multiples of kOptionsCell. Both must agree: if the cell size changes, these offsets have to
    // change with it, or the chain would point between nodes. The same holds for the other pages'
    // chains.
    p.chain(kOptionsGraphics,
            {kOptionsGraphicsTitle, kOptionsShadingBox, kOptionsShadingSizeFirst, kOptionsShadingSizeFirst + 104,
             kOptionsShadingSizeFirst + 208, kOptionsShadingSizeFirst + 312, kOptionsShadingSizeFirst + 416,
             kOptionsShadingSizeFirst + 520, kOptionsDetailLabel, kOptionsDetailSlider, kOptionsTextureLabel,
             kOptionsTextureFirst, kOptionsTextureFirst + 104, kOptionsTextureFirst + 208, kOptionsGraphicsBack});
}

constexpr int32_t kSoundWidth = 480, kSoundHeight = 380;

void buildSound(Page& p) {
    window(p, kOptionsSound, kFrontendMainStack, kSoundWidth, kSoundHeight, kTextSound, kOptionsSoundTitle);
    back(p, kOptionsSoundBack, kOptionsSound, kSoundHeight);
    box(p, kOptionsMusicBox, kOptionsSound, 20, 48, 140, kOptionsActionMusic, kTextMusic);
    box(p, kOptionsEffectsBox, kOptionsSound, 170, 48, 140, kOptionsActionEffects, kTextEffects);
    box(p, kOptionsStereoBox, kOptionsSound, 320, 48, 150, kOptionsActionStereo, kTextStereo);
    // These three arrays are read with the same index: entry k gives the label, the scale and the
    // action of one slider. A reordering must be made in all of them, or a slider would change a
    // different volume from the one its label names.
    const uint32_t labels[4] = {kTextEffectsVolume, kTextMovieVolume, kTextMusicVolume, kTextMovieAlternateVolume};
    const uint32_t settings[4] = {kSettingsEffectsVolume, kSettingsMovieVolume, kSettingsMusicVolume,
                                  kSettingsMovieAlternateVolume};
    const uint32_t actions[4] = {kOptionsActionEffectsVolume, kOptionsActionMovieVolume, kOptionsActionMusicVolume,
                                 kOptionsActionMovieAlternateVolume};
    for (uint32_t k = 0; k < 4; ++k) {
        // Each volume takes 56 rows: a label of 20, a gap of 4, a slider of 20 and 12 free. The
        // fourth starts at 252 and its slider ends at 296, well above Back at 344.
        const int32_t top = 84 + 56 * static_cast<int32_t>(k);
        label(p, kOptionsVolumeLabelFirst + kOptionsCell * k, kOptionsSound, 20, top, 300, labels[k]);
        slider(p, kOptionsVolumeSliderFirst + kOptionsCell * k, kOptionsSound, 20, top + 24, kSoundWidth - 40,
               settings[k], actions[k]);
    }
    // Labels and sliders come from two separate runs of cells, and the chain interleaves them so
    // that each label is directly followed by its slider.
    p.chain(kOptionsSound, {kOptionsSoundTitle, kOptionsMusicBox, kOptionsEffectsBox, kOptionsStereoBox,
                            kOptionsVolumeLabelFirst, kOptionsVolumeSliderFirst, kOptionsVolumeLabelFirst + 104,
                            kOptionsVolumeSliderFirst + 104, kOptionsVolumeLabelFirst + 208,
                            kOptionsVolumeSliderFirst + 208, kOptionsVolumeLabelFirst + 312,
                            kOptionsVolumeSliderFirst + 312, kOptionsSoundBack});
}

// Makes a nested two-page stack that fills its parent. `first` and `second` are template offsets
// of the page heads, not pointers, and the pages themselves are placed by the caller.
void stack(Page& p, uint32_t offset, uint32_t parent, uint32_t first, uint32_t second) {
    UiNode* s = p.place(offset, &UiPageStackClass, parent, {0, 0, 0, 0});
    s->rightFraction = s->bottomFraction = kWhole;
    s->kindFlags = 2;
    UiPageStack_Heads(s)[0] = first;
    UiPageStack_Heads(s)[1] = second;
    // The first page is also linked as the stack's child, so a fresh template starts on page 0:
    // the display settings for the outer stack, the game options for the inner one.
    s->firstChild = first;
}

// The display settings and the game options are no higher than their
// controls need (a language drop-down of three entries ends beside
// Back), so that on a screen 480 rows high the frontend's message window
// still has room above them for a line.
constexpr int32_t kDisplayWidth = 600, kDisplayHeight = 380;
// The resolution box spans 68 to 328, as its top is kListTop less 30. It is kListWidth plus 30
// wide, 330 to 580, and the extra 30 lies to the right of the content, on the scroll bar's side.
constexpr int32_t kListTop = 98, kListHeight = 260, kListWidth = 220;

void buildDisplay(Page& p) {
    window(p, kOptionsDisplayPage, kOptionsDisplayStack, kDisplayWidth, kDisplayHeight, kBuiltinDisplayTitle,
           kOptionsDisplayTitle);
    back(p, kOptionsDisplayBack, kOptionsDisplayPage, kDisplayHeight);
    // Apply mirrors Back: the same size and height, 110 wide, ending at the right margin (478 to
    // 588).
    p.button(kOptionsApply, &UiPushButtonClass, kOptionsDisplayPage,
             {kDisplayWidth - kMargin - 110, kDisplayHeight - 36, kDisplayWidth - kMargin, kDisplayHeight - 12},
             kOptionsActionApply, kTextApply, kUiButtonDefault);
    label(p, kOptionsRendererLabel, kOptionsDisplayPage, 20, 44, 240, kTextRendererLabel);
    // The chain below names five renderer cells, so kOptionsRendererButtons has to stay 5. There
    // is also no room for more: the fifth ends at 194 and the window mode label starts at 210.
    // Here each button has its own action id, counted up from the first.
    for (uint32_t k = 0; k < kOptionsRendererButtons; ++k) {
        option(p, kOptionsRendererFirst + kOptionsCell * k, &DisplaySettingsRendererClass, kOptionsDisplayPage, 20,
               68 + kRow * static_cast<int32_t>(k), 250, kOptionsActionRendererFirst + k, kTextRenderer);
    }
    label(p, kOptionsWindowModeLabel, kOptionsDisplayPage, 20, 210, 240, kBuiltinDisplayMode);
    // The position in this list decides which action id a mode gets, so reordering it changes what
    // the ids stand for as well as the layout.
    const uint32_t modes[3] = {kBuiltinFullscreen, kBuiltinBorderless, kBuiltinWindow};
    for (uint32_t k = 0; k < 3; ++k) {
        option(p, kOptionsWindowModeFirst + kOptionsCell * k, &UiOptionButtonClass, kOptionsDisplayPage, 20,
               234 + kRow * static_cast<int32_t>(k), 250, kOptionsActionWindowModeFirst + k, modes[k]);
    }
    label(p, kOptionsResolutionLabel, kOptionsDisplayPage, 330, 44, 240, kTextResolutionLabel);
    UiNode* scroll = p.place(kOptionsResolutionBox, &UiScrollListClass, kOptionsDisplayPage,
                             {330, kListTop - 30, 330 + kListWidth + 30, kListTop - 30 + kListHeight});
    scroll->kindFlags = kUiScrollBarRight | kUiScrollInnerFrame;
    UiScrollList* list = UiScrollList_Of(scroll);
    list->stepY = 8;
    // The content: its right and bottom offsets give its size (the height is
    // set by every listing).
    UiNode* content = p.place(kOptionsResolutionList, &UiPanelClass, kOptionsResolutionBox, {0, 0, kListWidth, 6});
    content->kindFlags = 0;
    // The box has a single child, the content panel, which is linked by hand. The rows placed
    // below are not put in a child order here.
    scroll->firstChild = kOptionsResolutionList;
    for (uint32_t k = 0; k < kOptionsTemplateResolutionButtons; ++k) {
        // Rows are 24 high after a pad of 3, so row 1 spans 27 to 51. The content's starting
        // height of 6 is that of a list without rows. The caption's width and height numbers are
        // not filled in here.
        const int32_t top = 3 + 24 * static_cast<int32_t>(k);
        p.button(kOptionsResolutionFirst + kOptionsCell * k, &DisplaySettingsResolutionClass, kOptionsResolutionList,
                 {8, top, kListWidth - 8, top + 24}, kOptionsActionResolution, kTextResolution, 0);
    }
    p.chain(kOptionsDisplayPage,
            {kOptionsDisplayTitle, kOptionsRendererLabel, kOptionsRendererFirst, kOptionsRendererFirst + 104,
             kOptionsRendererFirst + 208, kOptionsRendererFirst + 312, kOptionsRendererFirst + 416,
             kOptionsWindowModeLabel, kOptionsWindowModeFirst, kOptionsWindowModeFirst + 104,
             kOptionsWindowModeFirst + 208, kOptionsResolutionLabel, kOptionsResolutionBox, kOptionsDisplayBack,
             kOptionsApply});
}

// On a screen 480 rows high the centred window spans rows 40 to 440, which leaves 40 above it.
// More height here would take from that space.
constexpr int32_t kAdvancedWidth = 600, kAdvancedHeight = 400;

void buildAdvanced(Page& p) {
    const uint32_t page = kOptionsAdvancedPage;
    window(p, page, kOptionsInnerStack, kAdvancedWidth, kAdvancedHeight, kBuiltinAdvancedTitle, kOptionsAdvancedTitle);
    back(p, kOptionsAdvancedBack, page, kAdvancedHeight);
    // Each row of option buttons starts 4 rows below its label: an option's
    // caption rises above its box's top.
    label(p, kOptionsRasterLabel, page, 20, 44, 200, kBuiltinEdges);
    for (uint32_t k = 0; k < 2; ++k) {
        option(p, kOptionsRasterFirst + kOptionsCell * k, &UiOptionButtonClass, page, 20 + 130 * static_cast<int32_t>(k),
               68, 124, kOptionsActionRaster, kBuiltinSmooth + k);
    }
    label(p, kOptionsUiScaleLabel, page, 20, 96, 200, kBuiltinUiScale);
    for (uint32_t k = 0; k < 4; ++k) {
        option(p, kOptionsUiScaleFirst + kOptionsCell * k, &UiOptionButtonClass, page, 20 + 70 * static_cast<int32_t>(k),
               120, 66, kOptionsActionUiScale, kBuiltinUiScaleAuto + k);
    }
    p.label(kOptionsUiScaleReport, &UiTextBlockClass, page, {20, 144, 300, 186}, kBuiltinGpuOnly, 0);
    label(p, kOptionsFrameLimitLabel, page, 20, 192, 200, kBuiltinFrameLimit);
    // Two columns, filled row by row: button 2 is the left one of the second row, at top 242. That
    // row ends at 264, just above the vsync box at 270.
    for (uint32_t k = 0; k < 4; ++k) {
        option(p, kOptionsFrameLimitFirst + kOptionsCell * k, &UiOptionButtonClass, page,
               20 + 140 * static_cast<int32_t>(k % 2), 216 + kRow * static_cast<int32_t>(k / 2), 136,
               kOptionsActionFrameLimit, kBuiltinFrameOff + k);
    }
    box(p, kOptionsVsyncBox, page, 20, 270, 200, kOptionsActionVsync, kBuiltinVsync);
    // Six boxes stand in the right column from 44, the last ending at 196. The language group
    // starts at 210, so a seventh box at 200 would run into it.
    const int32_t right = 320, width = 270;
    box(p, kOptionsPathingBox, page, right, 44, width, kOptionsActionPathing, kBuiltinPathing);
    box(p, kOptionsOverlayBox, page, right, 44 + kRow, width, kOptionsActionOverlay, kBuiltinShowObjective);
    box(p, kOptionsAutosaveBox, page, right, 44 + 2 * kRow, width, kOptionsActionAutosave, kBuiltinAutosave);
    box(p, kOptionsRecordBox, page, right, 44 + 3 * kRow, width, kOptionsActionRecord, kBuiltinRecord);
    box(p, kOptionsHdFontBox, page, right, 44 + 4 * kRow, width, kOptionsActionHdFont, kBuiltinHdFont);
    box(p, kOptionsOriginalBox, page, right, 44 + 5 * kRow, width, kOptionsActionOriginal, kBuiltinOriginal);
    // The language group and its button, the drop-down over the window's
    // free lower right (its inner panel grows with the entries in use).
    UiNode* group = p.place(kOptionsLanguageGroup, &UiPanelClass, page, {right, 210, right + width, 264});
    group->kindFlags = 0;
    label(p, kOptionsLanguageCaption, kOptionsLanguageGroup, 0, 0, width, kBuiltinLanguage);
    p.button(kOptionsLanguageButton, &UiPushButtonClass, kOptionsLanguageGroup, {0, 24, width, 24 + kButtonHeight},
             kOptionsActionLanguageToggle, kBuiltinLanguageSlot, 0);
    p.chain(kOptionsLanguageGroup, {kOptionsLanguageCaption, kOptionsLanguageButton});
    UiNode* dropDown = p.place(kOptionsLanguageDropDown, &OptionsPanelClass, page, {0, 0, 0, 0});
    // The drop-down itself covers the whole page, and the visible list is its inner panel. That is
    // why the inner panel's position is given in window coordinates, like the group's.
    dropDown->rightFraction = dropDown->bottomFraction = kWhole;
    dropDown->state = kUiFocusable;
    // 264 is the bottom of the language group, so the list opens 14 below it. If the group is
    // moved, both the top and the bottom here have to follow.
    UiNode* inner = p.place(kOptionsLanguageInner, &UiPanelClass, kOptionsLanguageDropDown,
                            {right, 264 + 14, right + width, 264 + 52 + 24 * 5});
    inner->kindFlags = kUiPanelBackground | kUiPanelFrame;
    dropDown->firstChild = kOptionsLanguageInner;
    // kUiNone means that no entry has been linked yet.
    uint32_t previous = kUiNone;
    for (uint32_t k = 0; k < kLanguageListEntries; ++k) {
        const uint32_t offset = kOptionsLanguageEntryFirst + kOptionsCell * k;
        const int32_t top = 3 + 24 * static_cast<int32_t>(k);
        // An entry not in use is disabled and draws nothing below the list.
        option(p, offset, &LanguageEntryClass, kOptionsLanguageInner, 8, top, width - 16, kOptionsActionLanguagePick,
               k == 0 ? kBuiltinAutomatic : kUiNone)
            ->kindFlags |= kUiButtonHideWhenDisabled;
        // The entries are linked as they are made, so the sibling order follows
        // kLanguageListEntries whatever its value is. The first becomes the inner panel's child,
        // and each later one is hooked to the one before. Entry 0 is the automatic choice, and the
        // others start without a caption.
        if (previous == kUiNone) {
            inner->firstChild = offset;
        } else {
            p.at(previous)->nextSibling = offset;
        }
        previous = offset;
    }
    // The language group and then the drop-down have to stay last, since being linked behind the
    // group is what makes the drop-down open. A new control for this page goes before
    // kOptionsLanguageGroup.
    p.chain(page, {kOptionsAdvancedTitle, kOptionsRasterLabel, kOptionsRasterFirst, kOptionsRasterFirst + 104,
                   kOptionsUiScaleLabel, kOptionsUiScaleFirst, kOptionsUiScaleFirst + 104, kOptionsUiScaleFirst + 208,
                   kOptionsUiScaleFirst + 312, kOptionsUiScaleReport, kOptionsFrameLimitLabel,
                   kOptionsFrameLimitFirst, kOptionsFrameLimitFirst + 104, kOptionsFrameLimitFirst + 208,
                   kOptionsFrameLimitFirst + 312, kOptionsVsyncBox, kOptionsPathingBox, kOptionsOverlayBox,
                   kOptionsAutosaveBox, kOptionsRecordBox, kOptionsHdFontBox, kOptionsOriginalBox,
                   kOptionsAdvancedBack, kOptionsLanguageGroup, kOptionsLanguageDropDown});
}

}  // namespace

// `bytes` is the start of the whole frontend template, as the offsets used here,
// kFrontendMainStack among them, count from it. The four pages of the main stack are written in
// place, but that stack's own list of heads is not touched.
void OptionsPages_BuildTemplate(uint8_t* bytes) {
    Page p{bytes};
    buildHub(p);
    buildGraphics(p);
    buildSound(p);
    stack(p, kOptionsDisplayStack, kFrontendMainStack, kOptionsDisplayPage, kOptionsInnerStack);
    buildDisplay(p);
    stack(p, kOptionsInnerStack, kOptionsDisplayStack, kOptionsAdvancedPage, kOptionsKeysPage);
    buildAdvanced(p);
    // The key-bindings host has no children in the template and draws neither background nor
    // frame. It fills the inner stack so that whatever is centred on it is centred on the screen.
    UiNode* keys = p.place(kOptionsKeysPage, &UiPanelClass, kOptionsInnerStack, {0, 0, 0, 0});
    keys->rightFraction = keys->bottomFraction = kWhole;
    keys->kindFlags = 0;
    // Page heads: each stack keeps its own chain of heads.
    for (uint32_t head : {kOptionsHub, kOptionsGraphics, kOptionsSound, kOptionsDisplayStack, kOptionsDisplayPage,
                          kOptionsInnerStack, kOptionsAdvancedPage, kOptionsKeysPage}) {
        // The pages of a stack are alternatives, not siblings, so each head ends its own chain.
        // Eight heads are closed: four of the main stack and two of each nested stack. A page
        // added to a stack has to join this list.
        p.at(head)->nextSibling = kUiNone;
    }
}

// Writes the options' handlers into one page of the action table. Slots that are not named below
// keep what they hold, so other parts of the frontend can fill the same page.
void OptionsPages_FillActionPage(uint32_t* page) {
    auto put = [page](uint32_t id, void (*handler)(UiNode*)) {
        // The slot is the low byte of the action id: 0x202C goes to slot 0x2C. The high byte is
        // dropped, so two ids with the same low byte would overwrite each other, and `page` needs
        // room for any index up to 255. Handlers are stored as 32-bit values.
        page[id & 0xFF] = Ptr32_FromPointer(reinterpret_cast<const void*>(handler));
    };
    // One handler serves the Back buttons of all five windows; the node it is given is what
    // differs between them.
    put(kOptionsActionBack, OptionsPage_Back);
    put(kOptionsActionDisplay, DisplaySettings_Open);
    put(kOptionsActionGraphics, OptionsPage_OpenGraphics);
    put(kOptionsActionSound, OptionsPage_OpenSound);
    put(kOptionsActionShading, FrontendOptions_SetShading);
    // The six size buttons share this slot, and the handler receives the node that was pressed.
    // The texture quality, raster, scale and frame limit groups work the same way.
    put(kOptionsActionShadingSize, FrontendOptions_SetShadingSize);
    put(kOptionsActionModelDetail, FrontendOptions_SetModelDetail);
    put(kOptionsActionTextureQuality, FrontendOptions_SetTextureQuality);
    put(kOptionsActionEffects, FrontendOptions_SetSoundEffects);
    put(kOptionsActionMusic, FrontendOptions_SetMusic);
    put(kOptionsActionStereo, FrontendOptions_SetReverseStereo);
    put(kOptionsActionEffectsVolume, FrontendOptions_SetEffectsVolume);
    put(kOptionsActionMovieVolume, FrontendOptions_SetMovieVolume);
    put(kOptionsActionMusicVolume, FrontendOptions_SetMusicVolume);
    // Ten ids, slots 0x22 to 0x2B, lead to the same handler. The range is written as numbers, so
    // it does not follow a change to the action constants.
    for (uint32_t id = 0x2022; id <= 0x202B; ++id) put(id, DisplaySettings_ChooseResolution);
    // Five ids, as many as the renderer buttons on the display page, since those count their ids
    // up from the first. More renderers would need a wider range here, and 0x2030 is the last one
    // covered.
    for (uint32_t id = 0x202C; id <= 0x2030; ++id) put(id, DisplaySettings_ChooseRenderer);
    put(kOptionsActionApply, DisplaySettings_Apply);
    put(kOptionsActionAutoZoomOff, FrontendOptions_SetAutoZoomOff);
    put(kOptionsActionAutoRotationOff, FrontendOptions_SetAutoRotationOff);
    put(kOptionsActionLinkZoom, FrontendOptions_SetLinkRotationWithZoom);
    put(kOptionsActionLinkTilt, FrontendOptions_SetLinkRotationWithTilt);
    put(kOptionsActionSidePanel, FrontendOptions_SetSidePanelHidden);
    put(kOptionsActionScrollStep, FrontendOptions_SetScrollStep);
    put(kOptionsActionMovieAlternateVolume, FrontendOptions_SetMovieAlternateVolume);
    put(kOptionsActionHidePanel, FrontendOptions_SetHidePanel);
    // Three ids for the three window modes, one per button. They have to match the run that starts
    // at kOptionsActionWindowModeFirst.
    for (uint32_t id = 0x2058; id <= 0x205A; ++id) put(id, DisplaySettings_ChooseWindowMode);
    put(kOptionsActionRaster, DisplaySettings_ChooseRasterization);
    put(kOptionsActionUiScale, DisplaySettings_ChooseUiScale);
    put(kOptionsActionFrameLimit, DisplaySettings_ChooseFrameLimit);
    put(kOptionsActionVsync, DisplaySettings_SetVsync);
    put(kOptionsActionAdvanced, DisplaySettings_OpenOptions);
    put(kOptionsActionKeys, OptionsPage_AttachKeyBindings);
    put(kOptionsActionLanguageToggle, LanguageList_Toggle);
    put(kOptionsActionLanguagePick, LanguageList_Pick);
    put(kOptionsActionPathing, DisplaySettings_SetImprovedPathing);
    put(kOptionsActionOverlay, DisplaySettings_SetObjectiveOverlay);
    put(kOptionsActionAutosave, DisplaySettings_SetAutosave);
    put(kOptionsActionOriginal, DisplaySettings_SetOriginalMode);
    put(kOptionsActionRecord, DisplaySettings_SetRecordGames);
    put(kOptionsActionHdFont, DisplaySettings_SetHdFont);
}
