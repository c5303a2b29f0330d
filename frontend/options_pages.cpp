// The options hub (page 5), the graphics page (7), the sound page (8), the
// key-bindings page and the back action of all options pages.
//
// In order: the shared helpers; the pages' open routines; the map, mouse and
// link setters of the hub; the graphics setters with the shading-size
// table; the sound setters with the sound widget rule; the key bindings.
//
// Settings are read with their default at each use and written at once.
// The live volumes and the reverse-stereo mask are read by the mixer and the
// movie thread: they are written with atomic stores.
#include "frontend/options_pages.h"

#include <atomic>

#include "audio/sound_driver.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "frontend/frontend.h"
#include "frontend/frontend_send.h"
#include "frontend/lobby_controls.h"
#include "frontend/options_support.h"
#include "frontend/scene_view.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/key_bindings_panel.h"
#include "ui/page.h"
#include "ui/slider.h"

namespace {

// Sound flag bits (settings offset 32).
constexpr uint32_t kSoundEffects = 0x1, kSoundMusic = 0x2, kSoundStereo = 0x4;
constexpr uint32_t kCursorBusy = 6, kCursorPlain = 0;
constexpr uint32_t kVolumeDefault = 0x8000;

// Read, change one bit, write back the whole word, so the neighbouring bits survive. `fallback`
// stands for the whole word, not for the bit: with no sound flags stored, switching music off
// gives 3 & ~2 = 1, and the effects stay on.
void setSettingBit(uint32_t offset, uint32_t fallback, uint32_t bit, bool on) {
    const uint32_t word = Settings_GetU32(fallback, offset);
    Settings_SetU32(on ? (word | bit) : (word & ~bit), offset);
}

// Relaxed order keeps each word whole but promises nothing between words: a reader on another
// thread may see a new effects volume together with the old click volume.
void storeLive(uint32_t& word, uint32_t value) { std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed); }

// The buttons sit in neighbouring 104-byte cells, so button 3 lies 312 bytes behind the first. `k`
// must stay below 6, since the next cell is the detail label.
UiNode* shadingButton(UiNode* root, uint32_t k) { return OptionsNode(root, kOptionsShadingSizeFirst + kOptionsCell * k); }

void checkShadingButton(UiNode* root, uint32_t halfSize, uint32_t depth) {
    UiNode* buttons[6];
    for (uint32_t k = 0; k < 6; ++k) buttons[k] = shadingButton(root, k);
    // The index needs no check, because FrontendOptions_ShadingButton gives 0 to 5 for every
    // input.
    UiOptionGroup_Check(6, buttons[FrontendOptions_ShadingButton(halfSize, depth)], buttons);
}

// The texture quality rows, low, medium, high (kTextureQualityRows).
void textureButtons(UiNode* root, UiNode* out[3]) {
    for (uint32_t k = 0; k < 3; ++k) out[k] = OptionsNode(root, kOptionsTextureFirst + kOptionsCell * k);
}

// The slider at `offset` shows the setting at `setting` (read with its
// default), within the setting's scale.
void setSlider(UiNode* root, uint32_t offset, uint32_t setting, uint32_t fallback) {
    reinterpret_cast<UiSlider*>(OptionsNode(root, offset))->value =
        Settings_SliderValue(Settings_GetU32(fallback, setting), setting);
}

// A null node reads as 0, and the setters store that 0 like any other slider value.
uint32_t sliderValue(UiNode* node) {
    return node != nullptr ? static_cast<uint32_t>(reinterpret_cast<UiSlider*>(node)->value) : 0;
}

// The hook may be unset; the cursor then keeps its shape.
void selectCursor(uint32_t shape) {
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
}

}  // namespace

// --- shared ---------------------------------------------------------------------------

UiNode* OptionsRoot(UiNode* node) {
    // Null in gives null out, which is why the callers test the root and not their own argument.
    if (node == nullptr) return nullptr;
    while (node->parent != kUiNone) node = UiNode_At(node->parent);
    return node;
}

// The stack and the scene view are looked up separately, and either may be missing. At widths up
// to 640 the view is flagged as not drawn; from 641 on its flags are left alone.
void OptionsPage_ShowMainPage(uint32_t page) {
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(page, stack);
    if (ScreenSurface.width <= 640) {
        if (UiNode* view = Frontend_SceneView()) view->kindFlags |= kViewNotDrawn;
    }
}

// Takes an action id, not a cell offset: kOptionsActionLinkTilt belongs here, kOptionsLinkTiltBox
// belongs to OptionsNode. Both convert to uint32_t, so the compiler does not notice a mix-up.
void OptionsPage_SetEnabled(UiNode* root, uint32_t id, bool enabled) {
    if (enabled) {
        UiNodes_EnableById(id, root);
    } else {
        UiNodes_DisableById(id, root);
    }
}

// A null box counts as unchecked, so a setter called with one clears its bit.
bool OptionsPage_Checked(UiNode* node) { return node != nullptr && UiButton_IsChecked(node) != 0; }

// --- pages ----------------------------------------------------------------------------

void OptionsPage_Open(UiNode* root) {
    if (root == nullptr) return;
    OptionsPage_ShowMainPage(5);
    // The bits must match those the three setters below write. A word of 5 checks the auto-zoom
    // and side-panel boxes and leaves auto-rotation unchecked.
    const uint32_t mapMouse = Settings_GetU32(0, kSettingsMapMouseOptions);
    UiButton_SetChecked((mapMouse & 0x1) != 0 ? 1 : 0, OptionsNode(root, kOptionsAutoZoomBox));
    UiButton_SetChecked((mapMouse & 0x2) != 0 ? 1 : 0, OptionsNode(root, kOptionsAutoRotationBox));
    UiButton_SetChecked((mapMouse & 0x4) != 0 ? 1 : 0, OptionsNode(root, kOptionsSidePanelBox));
    // The link boxes and the hide-panel box are set from the setting at
    // every opening, enabled state included: a game may have changed it
    // since the page was last shown, and the page's template keeps the
    // state of that showing.
    const uint32_t links = Settings_GetU32(0, kSettingsLinkPanelOptions);
    // Each id goes in with the bit of its own box, tilt with 0x2 and zoom with 0x1, as the link
    // setters store them.
    OptionsPage_SetEnabled(root, kOptionsActionLinkTilt, Settings_LinkBoxEnabled(links, 0x2));
    UiButton_SetChecked((links & 0x1) != 0 ? 1 : 0, OptionsNode(root, kOptionsLinkZoomBox));
    OptionsPage_SetEnabled(root, kOptionsActionLinkZoom, Settings_LinkBoxEnabled(links, 0x1));
    UiButton_SetChecked((links & 0x2) != 0 ? 1 : 0, OptionsNode(root, kOptionsLinkTiltBox));
    // Bit 0x4 shares the word but is not part of the exclusive pair, so this box has no enable
    // call.
    UiButton_SetChecked((links & 0x4) != 0 ? 1 : 0, OptionsNode(root, kOptionsHidePanelBox));
    setSlider(root, kOptionsScrollSlider, kSettingsScrollStep, 32);
}

void OptionsPage_OpenGraphics(UiNode* button) {
    UiNode* root = OptionsRoot(button);
    if (root == nullptr) return;
    OptionsPage_ShowMainPage(7);
    const bool shading = Settings_GetU32(1, kSettingsShading) != 0;
    UiButton_SetChecked(shading ? 1 : 0, OptionsNode(root, kOptionsShadingBox));
    // The size buttons are only disabled while shading is off. One of them is still checked below,
    // so the stored size is visible either way.
    OptionsPage_SetEnabled(root, kOptionsActionShadingSize, shading);
    // The mask drops the top two bits of the stored depth before it is compared. The defaults 32
    // and 16 check button 1.
    checkShadingButton(root, Settings_GetU32(32, kSettingsShadingGridHalfSize),
                       Settings_GetU32(16, kSettingsShadingDepth) & 0x3FFFFFFFu);
    UiNode* quality[3];
    textureButtons(root, quality);
    // The setting holds a level, not a row number; TextureQuality_RowOf turns it into the index of
    // the button.
    const uint32_t level = Settings_GetU32(1, kSettingsTextureQuality);
    UiOptionGroup_Check(3, quality[TextureQuality_RowOf(level)], quality);
    setSlider(root, kOptionsDetailSlider, kSettingsModelDetail, 0x10000);
}

void OptionsPage_OpenSound(UiNode* button) {
    UiNode* root = OptionsRoot(button);
    if (root == nullptr) return;
    OptionsPage_ShowMainPage(8);
    // The default 3 means effects and music on, stereo bit clear.
    const uint32_t flags = Settings_GetU32(3, kSettingsSoundFlags);
    UiButton_SetChecked((flags & kSoundEffects) != 0 ? 1 : 0, OptionsNode(root, kOptionsEffectsBox));
    UiButton_SetChecked((flags & kSoundMusic) != 0 ? 1 : 0, OptionsNode(root, kOptionsMusicBox));
    UiButton_SetChecked((flags & kSoundStereo) != 0 ? 1 : 0, OptionsNode(root, kOptionsStereoBox));
    // The order must follow the slider cells: effects, movie, music, movie alternate. Music is
    // third here, so k = 2 fills the slider two cells behind the first.
    const uint32_t offsets[4] = {kSettingsEffectsVolume, kSettingsMovieVolume, kSettingsMusicVolume,
                                 kSettingsMovieAlternateVolume};
    for (uint32_t k = 0; k < 4; ++k) {
        setSlider(root, kOptionsVolumeSliderFirst + kOptionsCell * k, offsets[k], kVolumeDefault);
    }
    // Opening the page only sets the widgets; the live volumes are left as they are.
    FrontendOptions_ApplySoundRule(root, (flags & kSoundEffects) != 0, (flags & kSoundMusic) != 0);
}

void OptionsPage_Back(UiNode* node) {
    UiNode* root = OptionsRoot(node);
    // Only the hub's own back button leaves the options. Any other node, a null one or the
    // key-bindings host included, falls through to page 5.
    if (root != nullptr && node == OptionsNode(root, kOptionsHubBack)) {
        FrontendCommand_Send<FrontendCommand_RunRomAction>(0, 0, 0);
        return;
    }
    OptionsPage_ShowMainPage(5);
}

// --- page 5: map, mouse and links -------------------------------------------------------

void FrontendOptions_SetSidePanelHidden(UiNode* box) {
    // Three boxes share this word. From 0x1, checking this box gives 0x5, and unchecking it gives
    // 0x1 again.
    setSettingBit(kSettingsMapMouseOptions, 0, 0x4, OptionsPage_Checked(box));
}

void FrontendOptions_SetAutoZoomOff(UiNode* box) {
    setSettingBit(kSettingsMapMouseOptions, 0, 0x1, OptionsPage_Checked(box));
}

void FrontendOptions_SetAutoRotationOff(UiNode* box) {
    setSettingBit(kSettingsMapMouseOptions, 0, 0x2, OptionsPage_Checked(box));
}

void FrontendOptions_SetScrollStep(UiNode* slider) { Settings_SetU32(sliderValue(slider), kSettingsScrollStep); }

namespace {

// A link box disables the other box of the pair while it is checked; the
// setting is stored after the enable or disable.
void applyLink(UiNode* box, uint32_t otherId, uint32_t bit) {
    const bool on = OptionsPage_Checked(box);
    // An `otherId` of 0 means the box has no partner. The partner is only enabled or disabled; its
    // own bit in the setting is not touched.
    if (UiNode* root = OptionsRoot(box); root != nullptr && otherId != 0) OptionsPage_SetEnabled(root, otherId, !on);
    setSettingBit(kSettingsLinkPanelOptions, 0, bit, on);
}

}  // namespace

// The ids are crossed on purpose: the zoom box stores 0x1 and disables the tilt box, the tilt box
// stores 0x2 and disables the zoom box.
void FrontendOptions_SetLinkRotationWithZoom(UiNode* box) { applyLink(box, kOptionsActionLinkTilt, 0x1); }
void FrontendOptions_SetLinkRotationWithTilt(UiNode* box) { applyLink(box, kOptionsActionLinkZoom, 0x2); }
void FrontendOptions_SetHidePanel(UiNode* box) { applyLink(box, 0, 0x4); }

// --- page 7: graphics -----------------------------------------------------------------

uint32_t FrontendOptions_ShadingButton(uint32_t halfSize, uint32_t depth) {
    // Half size 32 gives button 1 for depth 16, 2 for depth 32 and 0 for any other depth. Half
    // size 64 gives 4 for depth 32, otherwise 3. Every other half size, 0 included, gives 5.
    if (halfSize == 32) return depth == 16 ? 1 : (depth == 32 ? 2 : 0);
    if (halfSize == 64) return depth == 32 ? 4 : 3;
    return 5;
}

void FrontendOptions_SetShading(UiNode* box) {
    const bool on = OptionsPage_Checked(box);
    Settings_SetU32(on ? 1 : 0, kSettingsShading);
    if (UiNode* root = OptionsRoot(box)) OptionsPage_SetEnabled(root, kOptionsActionShadingSize, on);
}

void FrontendOptions_SetShadingSize(UiNode* button) {
    if (button == nullptr) return;
    // The button's two insert words double as its data: the half size, and four times the depth.
    // Inserts of 32 and 64 give half size 32 and depth 16, which is button 1.
    const uint32_t halfSize = UiButton_Of(button)->inserts[0], depth = UiButton_Of(button)->inserts[1] / 4;
    // The three settings belong together: the texture size is twice the half size, so 32 is stored
    // with 64.
    Settings_SetU32(2 * halfSize, kSettingsShadingTextureSize);
    Settings_SetU32(halfSize, kSettingsShadingGridHalfSize);
    Settings_SetU32(depth, kSettingsShadingDepth);
    // The check is worked out from the stored values, as at opening, so the page shows the same
    // button when it is opened again.
    if (UiNode* root = OptionsRoot(button)) checkShadingButton(root, halfSize, depth);
}

void FrontendOptions_SetModelDetail(UiNode* slider) {
    const uint32_t value = sliderValue(slider);
    Settings_SetU32(value, kSettingsModelDetail);
    // The live distance takes the slider value unscaled, the same number as the setting.
    ModelDetailDistance = value;
}

void FrontendOptions_SetTextureQuality(UiNode* button) {
    UiNode* root = OptionsRoot(button);
    if (root == nullptr) return;
    UiNode* quality[3];
    textureButtons(root, quality);
    // The renderer takes the level from the setting when the next game
    // starts; the menu scene has no level of its own.
    uint32_t value = 0;
    // The way back from row to level, the counterpart of TextureQuality_RowOf. A button that is
    // none of the three leaves the level at 0.
    for (uint32_t k = 0; k < 3; ++k) {
        if (quality[k] == button) value = kTextureQualityRows[k];
    }
    UiOptionGroup_Check(3, button, quality);
    Settings_SetU32(value, kSettingsTextureQuality);
}

// --- page 8: sound --------------------------------------------------------------------

void FrontendOptions_ApplySoundRule(UiNode* root, bool effects, bool music) {
    if (root == nullptr) return;
    // Both movie volumes go with the effects bit. With effects off and music on, these three
    // sliders are disabled, while the music volume and the stereo box stay enabled.
    for (uint32_t id : {kOptionsActionEffectsVolume, kOptionsActionMovieVolume, kOptionsActionMovieAlternateVolume}) {
        OptionsPage_SetEnabled(root, id, effects);
    }
    OptionsPage_SetEnabled(root, kOptionsActionMusicVolume, music);
    OptionsPage_SetEnabled(root, kOptionsActionStereo, effects || music);
}

void FrontendOptions_SetSoundEffects(UiNode* box) {
    const bool on = OptionsPage_Checked(box);
    setSettingBit(kSettingsSoundFlags, 3, kSoundEffects, on);
    // The music bit is read back from the setting because the rule needs both states and this box
    // knows only its own.
    const bool music = (Settings_GetU32(3, kSettingsSoundFlags) & kSoundMusic) != 0;
    FrontendOptions_ApplySoundRule(OptionsRoot(box), on, music);
    // Switching off silences only the live words; the stored volumes stay. With 0x4000 stored,
    // unchecking gives a live 0 and checking again brings 0x4000 back. The click sound has no
    // setting of its own and follows the effects.
    const uint32_t effects = on ? Settings_GetU32(kVolumeDefault, kSettingsEffectsVolume) : 0;
    storeLive(SoundVolumes.effects, effects);
    storeLive(SoundVolumes.uiClick, effects);
    storeLive(SoundVolumes.movie, on ? Settings_GetU32(kVolumeDefault, kSettingsMovieVolume) : 0);
    storeLive(SoundVolumes.movieSecond, on ? Settings_GetU32(kVolumeDefault, kSettingsMovieAlternateVolume) : 0);
}

void FrontendOptions_SetMusic(UiNode* box) {
    const bool on = OptionsPage_Checked(box);
    if (on) {
        selectCursor(kCursorBusy);
        // A voice still playing is let go first, so that it is not lost.
        if (MenuMusicVoice != 0) SoundDriver_StopVoice(MenuMusicVoice);
        // The sample goes after the voice that may still be playing it. A handle of 0 means there
        // is none.
        if (MenuMusicSample != 0) SoundDriver_ReleaseSample(MenuMusicSample);
        MenuMusicVoice = MenuMusicSample = 0;
        MainMenu_StartMusic();
        selectCursor(kCursorPlain);
    } else {
        if (MenuMusicVoice != 0) SoundDriver_StopVoice(MenuMusicVoice);
        if (MenuMusicSample != 0) SoundDriver_ReleaseSample(MenuMusicSample);
        MenuMusicVoice = MenuMusicSample = 0;
    }
    // The bit is stored only after the music was started or stopped, so MainMenu_StartMusic runs
    // while the setting still holds the earlier bit.
    setSettingBit(kSettingsSoundFlags, 3, kSoundMusic, on);
    const bool effects = (Settings_GetU32(3, kSettingsSoundFlags) & kSoundEffects) != 0;
    FrontendOptions_ApplySoundRule(OptionsRoot(box), effects, on);
}

void FrontendOptions_SetReverseStereo(UiNode* box) {
    const bool on = OptionsPage_Checked(box);
    // The live word is a full mask, all ones or zero, while the setting keeps the single bit 0x4.
    storeLive(SoundVolumes.reverseStereoMask, on ? 0xFFFFFFFFu : 0);
    setSettingBit(kSettingsSoundFlags, 3, kSoundStereo, on);
}

void FrontendOptions_SetEffectsVolume(UiNode* slider) {
    const uint32_t value = sliderValue(slider);
    Settings_SetU32(value, kSettingsEffectsVolume);
    // The effects bit is not looked at here. FrontendOptions_ApplySoundRule disables this slider
    // while effects are off; a move would otherwise raise the silenced live volume.
    storeLive(SoundVolumes.effects, value);
    storeLive(SoundVolumes.uiClick, value);
}

void FrontendOptions_SetMovieVolume(UiNode* slider) {
    const uint32_t value = sliderValue(slider);
    Settings_SetU32(value, kSettingsMovieVolume);
    storeLive(SoundVolumes.movie, value);
}

void FrontendOptions_SetMusicVolume(UiNode* slider) {
    const uint32_t value = sliderValue(slider);
    Settings_SetU32(value, kSettingsMusicVolume);
    // Music has no live word: the volume goes straight to the playing voice. With no voice, only
    // the setting changes.
    if (MenuMusicVoice != 0) SoundDriver_SetVolume(value, value, MenuMusicVoice);
}

void FrontendOptions_SetMovieAlternateVolume(UiNode* slider) {
    const uint32_t value = sliderValue(slider);
    Settings_SetU32(value, kSettingsMovieAlternateVolume);
    // The alternate movie volume pairs with `movieSecond`, here and in
    // FrontendOptions_SetSoundEffects.
    storeLive(SoundVolumes.movieSecond, value);
}

// --- key bindings -----------------------------------------------------------------------

namespace {

// Fits the panel's callback, which carries an integer: the host node travels as a uintptr_t and is
// turned back here.
void keyBindingsClosed(uintptr_t host) { OptionsPage_KeyBindingsClosed(reinterpret_cast<UiNode*>(host)); }

}  // namespace

void OptionsPage_AttachKeyBindings(UiNode* node) {
    UiNode* root = OptionsRoot(node);
    if (root == nullptr) return;
    // The keys page lies inside two nested stacks of page 6, so all three stacks are switched,
    // from the outside in.
    OptionsPage_ShowMainPage(6);
    UiPageStack_ShowPage(1, OptionsNode(root, kOptionsDisplayStack));
    UiPageStack_ShowPage(1, OptionsNode(root, kOptionsInnerStack));
    UiNode* host = OptionsNode(root, kOptionsKeysPage);
    // With its frame and background: the page under it has none of its own.
    KeyBindingsPanel_Attach(host, -304, -132, 304, 152, kKeyPanelCentre | kKeyPanelInset, keyBindingsClosed,
                            reinterpret_cast<uintptr_t>(host));
    UiNode_Invalidate(host);
}

// The panel is detached before the back action is queued. The host is not the hub's back button,
// so OptionsPage_Back answers with page 5 and does not leave the options.
void OptionsPage_KeyBindingsClosed(UiNode* host) {
    KeyBindingsPanel_DetachIfAttached();
    UiAction_Enqueue(kOptionsActionBack, host);
}
