// The rest of the main menu: the title line with the version text and the
// project link, the menu music and the menu graphics.
#include "audio/sound_driver.h"
#include "core/log.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "data/package.h"
#include "data/rom_asset.h"
#include "data/asset_common.h"
#include "data/text_resource.h"
#include "frontend/campaign_tab.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "platform/window.h"
#include "ui/font.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"

// Places and draws the version text and project link on the main menu, opens the link when it is
// clicked, and loads the menu's music and graphics. Drawing and hit testing each compute the
// layout afresh, so the clickable area follows the current screen size and pages. They share the
// last pointer position, which decides how the link is drawn. The two loading functions stand
// apart from this and return quietly when a step fails.
const char* const kProjectAddress = "https://zovu-qorvane.org/source";
const char* const kMapEditorAddress = "https://zovu-qorvane.org/map-editor";
const char* const kProjectSiteName = "zovu-qorvane.org";
void (*MainMenuHook_OpenUrl)(const char* address) = SdlWindow_OpenUrl;

static const char16_t kVersionText[] = u"Zovu Qorvane 1.0.8";
static int32_t pointerX = -1, pointerY = -1;

// The measurement packs two values into 64 bits; the cast to 32 bits keeps the low half, the
// width. A missing text counts as zero wide.
static int32_t textWidth(const char16_t* text) {
    return text == nullptr ? 0 : static_cast<int32_t>(static_cast<uint32_t>(RichText_Measure(0x20001, text)));
}

bool MainMenu_TitleLayout(MainMenuTitleLayout* layout) {
    UiNode* root = FrontendRoot;
    UiNode* view = Frontend_SceneView();
    // Another page on top of the root ends the layout here, which both hides the line and makes
    // its link unclickable.
    if (root == nullptr || view == nullptr || UiTopPage != UiNode_Link(root)) return false;
    if (FrontendCurrentRomRecord == nullptr || AssetBytes_Get32(FrontendCurrentRomRecord, 8) != 1) return false;
    UiNode* outer = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendOuterStack);
    if (UiPageStack_CurrentPage(outer) != 0 || UiPageStack_CurrentPage(Frontend_MainStack()) != 0) return false;
    if ((view->kindFlags & kViewNotDrawn) != 0) return false;
    uint32_t h = 0;
    Font_GlyphMetricsForFlags(0x20001, u'A', &h);
    int32_t height = static_cast<int32_t>(h);
    int32_t screenH = static_cast<int32_t>(ScreenSurface.height), screenW = static_cast<int32_t>(ScreenSurface.width);
    int32_t b = view->bottom;
    layout->height = height;
    // Centres the line in the strip below the view if that leaves at least 4 spare rows, else puts
    // it 8 rows above the screen's end. With height 16, screen 600 and view bottom 560, top is 560
    // + 24 / 2 = 572; with bottom 590 it is 576.
    layout->top = b >= 0 && screenH - b >= height + 4 ? b + (screenH - b - height) / 2 : screenH - height - 8;
    // The network session's chat line (page 1 of the chat-line stack) takes
    // the screen's last rows: the title line goes above it, not under it.
    UiNode* chat = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(root) + kFrontendChatStack);
    if (UiPageStack_CurrentPage(chat) == 1 && chat->bottom > chat->top && chat->top < layout->top + height + 4) {
        layout->top = chat->top - height - 6;
    }
    layout->versionRight = screenW - 8;
    layout->caption = TextResource_Get(0x7F0031);
    // Placed from right to left: the link ends 12 pixels before the version text begins.
    layout->linkRight = layout->versionRight - textWidth(kVersionText) - 12;
    layout->linkLeft = layout->linkRight - textWidth(layout->caption);
    return true;
}

// Takes y before x. The box is widened by 2 on each side, with right and bottom exclusive: a link
// from 100 to 180 accepts x from 98 to 181.
static bool insideLink(const MainMenuTitleLayout& l, int32_t y, int32_t x) {
    return x >= l.linkLeft - 2 && x < l.linkRight + 2 && y >= l.top - 2 && y < l.top + l.height + 2;
}

void MainMenu_DrawTitle() {
    MainMenuTitleLayout l{};
    if (!MainMenu_TitleLayout(&l)) return;
    // A nonzero result means no lock is held, so this leaves without unlocking.
    if (GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0) return;
    int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
    // Both flag words align right (bit 0): each text is placed by its right end.
    RichText_DrawClipped(h, w, 0, 0, 0x20001, kVersionText, l.top, l.versionRight);
    if (l.caption != nullptr) {
        uint32_t flags = insideLink(l, pointerY, pointerX) ? 0x10001 : 0x20001;
        RichText_DrawClipped(h, w, 0, 0, flags, l.caption, l.top, l.linkRight);
    }
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

void MainMenu_TrackPointer(int32_t y, int32_t x) {
    pointerY = y;
    pointerX = x;
}

// Returns 1 when the click hit the link, even with no hook set to open the address.
uint8_t MainMenu_TitleLinkClick(int32_t y, int32_t x) {
    MainMenu_TrackPointer(y, x);
    MainMenuTitleLayout l{};
    if (!MainMenu_TitleLayout(&l) || !insideLink(l, y, x)) return 0;
    Log_Write("main menu: title link clicked, opening %s", kProjectAddress);
    if (MainMenuHook_OpenUrl != nullptr) MainMenuHook_OpenUrl(kProjectAddress);
    return 1;
}

void MainMenu_StartMusic() {
    void* data = nullptr;
    uint32_t size = 0, error = 0;
    if (!Package_TryLoadEntry(u"sound\\music00.sam", &data, &size, &error)) return;
    uint64_t sample = 0;
    uint32_t result = SoundDriver_LoadSample(data, size, &sample);
    // Freed before the result is checked, so the failure path does not leak the entry.
    Package_FreeEntry(data);
    if (result != 0) return;
    uint32_t volume = Settings_GetU32(0x8000, 44);
    uint64_t voice = 0;
    if (!SoundDriver_PlayLooped(volume, volume, sample, &voice)) {
        SoundDriver_ReleaseSample(sample);
        return;
    }
    // Published only once the voice plays; a failed start has already released the sample.
    MenuMusicSample = sample;
    MenuMusicVoice = voice;
}

void MainMenu_LoadGraphics(UiNode* root) {
    uint32_t error = 0;
    if (GraphicsAssetSlots.LoadTextureSet == nullptr) return;
    MenuGraphics = GraphicsAssetSlots.LoadTextureSet(u"gfx\\panel\\menue.gfx", &error);
    // Without the graphics, the campaign tab is not initialised either.
    if (MenuGraphics == nullptr) return;
    // The nodes drawn with the menu graphics come with the pages.
    CampaignTab_Init(root);
}
