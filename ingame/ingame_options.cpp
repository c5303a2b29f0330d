// The in-game options window.
//
// In order: the window's open and close; map, mouse, side panel and camera
// links; the graphics page with the shading size and its rollback; the
// sound page with the sound widget rule and the live volumes; the callback
// table of action page 0x12.
//
// Settings are read with their defaults at each use and written at once;
// nothing is cached. The live volumes and the reverse-stereo mask are read
// by the mixer and the movie thread: they are written with atomic stores.
#include "ingame/ingame_options.h"

#include <atomic>
#include <cstring>

#include "core/errors.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "audio/sound_driver.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/save_page.h"
#include "net/commands.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/slider.h"

namespace {

// Nodes of the in-game page.
constexpr uint32_t kAutoZoomBox = 10496, kAutoRotationBox = 10592, kSidePanelBox = 9936;
constexpr uint32_t kLinkZoomBox = 10772, kLinkTiltBox = 10868, kHidePanelBox = 10964;
constexpr uint32_t kShadingBox = 13004;
// Option k lies at 13184 + 104 k, so the last of the six is at 13704. InGameOptions_SetShadingSize
// reads two words at +96 of an option, which just fill the stride.
constexpr uint32_t kShadingOptions = 13184, kShadingOptionStride = 104, kShadingOptionCount = 6;
constexpr uint32_t kModelDetailSlider = 14084;
constexpr uint32_t kTextureLow = 14272, kTextureMedium = 14368, kTextureHigh = 14464;
constexpr uint32_t kMusicBox = 14748, kEffectsBox = 14844, kStereoBox = 14940;
constexpr uint32_t kSidePanelStack = 16556, kToolStacks[2] = {17712, 17988};
constexpr uint32_t kViewRightMargin = 2564, kPanelWidthWord = 16676;
constexpr uint32_t kMinimapZoomWord = 39540, kMinimapRotationWord = 39544;

// Widget ids.
constexpr uint32_t kIdShadingSize = 0x1205, kIdTextureQuality = 0x1207, kIdSave = 0x120E;
// These widget ids equal the action ids in the table at the end of the file: 0x120A is both the
// stereo box and the entry of InGameOptions_SetReverseStereo.
constexpr uint32_t kIdStereo = 0x120A, kIdEffectsVolume = 0x120B, kIdMovieVolume = 0x120C;
constexpr uint32_t kIdMusicVolume = 0x120D, kIdSecondMovieVolume = 0x121A;
constexpr uint32_t kIdLinkZoom = 0x1214, kIdLinkTilt = 0x1215;

// Game view kind bits.
constexpr uint32_t kViewShading = 0x20000;
// The bit the hide-panel setting sets: with it a drag with the right button
// turns the camera (the box's caption says so).
constexpr uint32_t kViewHidePanel = 0x4000000;
constexpr uint32_t kViewLinkZoom = 0x40000000;
constexpr uint32_t kViewLinkTilt = 0x80000000;

// Sound flag bits (offset 32).
constexpr uint32_t kSoundEffects = 0x1, kSoundMusic = 0x2, kSoundStereo = 0x4;

// The cursor shapes of a texture reload.
constexpr uint32_t kCursorBusy = 6, kCursorPlain = 0;

uint8_t* rootOf(UiNode* node) { return InGameWindow_RootOf(node); }
UiNode* nodeAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiNode*>(root + offset); }
UiNode* rootNode(uint8_t* root) { return reinterpret_cast<UiNode*>(root); }
UiNode* viewOf(uint8_t* root) { return nodeAt(root, kInGameGameView); }
uint32_t& wordAt(uint8_t* root, uint32_t offset) { return *reinterpret_cast<uint32_t*>(root + offset); }
UiSlider* sliderAt(uint8_t* root, uint32_t offset) { return reinterpret_cast<UiSlider*>(root + offset); }
// The slider at `offset` shows the setting at `setting` (read with its
// default), within the setting's scale.
void setSlider(uint8_t* root, uint32_t offset, uint32_t setting, uint32_t fallback) {
    sliderAt(root, offset)->value = Settings_SliderValue(Settings_GetU32(fallback, setting), setting);
}
// A null node counts as unchecked, and as 0 for a slider, so a handler without a null test of its
// own treats it as switching off.
bool checked(UiNode* node) { return node != nullptr && UiButton_IsChecked(node) != 0; }
int32_t sliderValue(UiNode* node) { return node != nullptr ? reinterpret_cast<UiSlider*>(node)->value : 0; }

void setEnabled(uint8_t* root, uint32_t id, bool enabled) {
    if (enabled) {
        UiNodes_EnableById(id, rootNode(root));
    } else {
        UiNodes_DisableById(id, rootNode(root));
    }
}

// Sets or clears a bit of a settings word.
void setSettingBit(uint32_t offset, uint32_t fallback, uint32_t bit, bool on) {
    // Several boxes share one settings word, so only the given bit may change. The fallback
    // matters for a word not yet stored: clearing the effects bit with fallback 3 writes 2, which
    // leaves music on.
    const uint32_t word = Settings_GetU32(fallback, offset);
    Settings_SetU32(on ? (word | bit) : (word & ~bit), offset);
}

// This acts on the running game's view only. Callers that want the choice to last write the
// setting as well.
void setViewBit(uint8_t* root, uint32_t bit, bool on) {
    UiNode* view = viewOf(root);
    view->kindFlags = on ? (view->kindFlags | bit) : (view->kindFlags & ~bit);
}

// Relaxed order is enough because each word stands alone. A reader on another thread may see a new
// effects volume beside an old movie volume, so no rule may depend on two of these words changing
// together.
void storeLive(uint32_t& word, uint32_t value) { std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed); }

UiNode* shadingOption(uint8_t* root, uint32_t k) { return nodeAt(root, kShadingOptions + kShadingOptionStride * k); }

void checkShadingOption(uint8_t* root, uint32_t halfSize, uint32_t depth) {
    UiNode* options[kShadingOptionCount];
    for (uint32_t k = 0; k < kShadingOptionCount; ++k) options[k] = shadingOption(root, k);
    // The index needs no range check, since InGameOptions_ShadingOption yields 0 to 5 for every
    // input.
    UiOptionGroup_Check(kShadingOptionCount, options[InGameOptions_ShadingOption(halfSize, depth)], options);
}

// The texture quality rows, low, medium, high (kTextureQualityRows).
void textureOptions(uint8_t* root, UiNode* out[3]) {
    out[0] = nodeAt(root, kTextureLow);
    out[1] = nodeAt(root, kTextureMedium);
    out[2] = nodeAt(root, kTextureHigh);
}

void stopVoice(uint64_t& voice) {
    // Zero means that no voice is held. The handle is cleared after the stop because the volume
    // handlers test it for zero before they address a voice.
    if (voice != 0) SoundDriver_StopVoice(voice);
    voice = 0;
}

}  // namespace

// --- the window ---

void InGameOptionsPage_Refresh(UiNode* button) {
    uint8_t* root = rootOf(button);
    if (root == nullptr) return;
    // The button's own checked state chooses between opening and closing. On the way to opening,
    // the controls are filled from the settings first and the window is shown last.
    if (!checked(button)) {
        InGameWindow_Close(root);
        return;
    }
    UiButton_SetChecked(0, nodeAt(root, kInGameObjectivesButton));
    const uint32_t mapMouse = Settings_GetU32(0, kSettingsMapMouseOptions);
    UiButton_SetChecked((mapMouse & 0x1) != 0 ? 1 : 0, nodeAt(root, kAutoZoomBox));
    UiButton_SetChecked((mapMouse & 0x2) != 0 ? 1 : 0, nodeAt(root, kAutoRotationBox));
    UiButton_SetChecked((mapMouse & 0x4) != 0 ? 1 : 0, nodeAt(root, kSidePanelBox));
    // The link boxes and the panel box follow the setting at every opening,
    // enabled state included: the frontend's options may have changed it
    // since the window was last shown.
    const uint32_t links = Settings_GetU32(0, kSettingsLinkPanelOptions);
    setEnabled(root, kIdLinkTilt, Settings_LinkBoxEnabled(links, 0x2));
    setEnabled(root, kIdLinkZoom, Settings_LinkBoxEnabled(links, 0x1));
    UiButton_SetChecked((links & 0x1) != 0 ? 1 : 0, nodeAt(root, kLinkZoomBox));
    UiButton_SetChecked((links & 0x2) != 0 ? 1 : 0, nodeAt(root, kLinkTiltBox));
    UiButton_SetChecked((links & 0x4) != 0 ? 1 : 0, nodeAt(root, kHidePanelBox));
    setSlider(root, kInGameScrollStepSlider, kSettingsScrollStep, 32);
    // A network game neither saves nor pauses.
    if (NetMode_Networked()) setEnabled(root, kIdSave, false);
    InGameWindow_Open(root, kWindowOptions);
}

// --- map, mouse, side panel and links ---

void InGameOptions_SetAutoZoomOff(UiNode* box) {
    uint8_t* root = rootOf(box);
    const bool on = checked(box);
    setSettingBit(kSettingsMapMouseOptions, 0, 0x1, on);
    // Only switching the box on writes the minimap zoom word; switching it off leaves the word as
    // it stands. The setting is saved even when the node has no page root.
    if (on && root != nullptr) wordAt(root, kMinimapZoomWord) = 2048;
}

void InGameOptions_SetAutoRotationOff(UiNode* box) {
    uint8_t* root = rootOf(box);
    const bool on = checked(box);
    setSettingBit(kSettingsMapMouseOptions, 0, 0x2, on);
    if (on && root != nullptr) wordAt(root, kMinimapRotationWord) = 8192;
}

void InGameOptions_SetSidePanelHidden(uint8_t* root, bool hidden) {
    UiPageStack_ShowPage(hidden ? 1 : 0, nodeAt(root, kSidePanelStack));
    // Both tool stacks return to their page 0 whichever way the panel goes.
    for (uint32_t stack : kToolStacks) UiPageStack_ShowPage(0, nodeAt(root, stack));
    // The margin has to be written before the layout call below, which places the children anew. A
    // shown panel takes the width kept in the page's own word, so the margin follows that word and
    // not a constant.
    wordAt(root, kViewRightMargin) = hidden ? 0 : wordAt(root, kPanelWidthWord);
    UiNode_LayoutChildren(rootNode(root));
    UiNode_Invalidate(rootNode(root));
    // Saved here and not in the box's handler, so any caller of this function also changes the
    // stored setting.
    setSettingBit(kSettingsMapMouseOptions, 0, 0x4, hidden);
}

void InGameOptions_SetMapMouseOptions(UiNode* box) {
    if (uint8_t* root = rootOf(box); root != nullptr) InGameOptions_SetSidePanelHidden(root, checked(box));
}

namespace {

// A camera-link box: the game view's kind bit and the setting's bit follow
// its checked state; a link disables the other link's box while it is on.
void applyLink(UiNode* box, uint32_t viewBit, uint32_t otherId, uint32_t settingBit) {
    uint8_t* root = rootOf(box);
    if (root == nullptr) return;
    const bool on = checked(box);
    setViewBit(root, viewBit, on);
    // The two links exclude each other. Checking the zoom link sets view bit 0x40000000, disables
    // widget 0x1215 and stores setting bit 0x1; unchecking it reverses all three. The other box
    // only has its enabled state changed, not its check mark or its bits. An id of 0 means there
    // is no partner, as for the hide-panel box.
    if (otherId != 0) setEnabled(root, otherId, !on);
    setSettingBit(kSettingsLinkPanelOptions, 0, settingBit, on);
}

}  // namespace

void InGameOptions_SetLinkRotationWithZoom(UiNode* box) { applyLink(box, kViewLinkZoom, kIdLinkTilt, 0x1); }
void InGameOptions_SetLinkRotationWithTilt(UiNode* box) { applyLink(box, kViewLinkTilt, kIdLinkZoom, 0x2); }
void InGameOptions_SetHidePanel(UiNode* box) { applyLink(box, kViewHidePanel, 0, 0x4); }

void InGameOptions_SetScrollStep(UiNode* slider) {
    Settings_SetU32(static_cast<uint32_t>(sliderValue(slider)), kSettingsScrollStep);
}

// --- graphics ---

uint32_t InGameOptions_ShadingOption(uint32_t halfSize, uint32_t depth) {
    // Half size 32 has options 0 to 2, half size 64 has 3 and 4, and any other size is option 5.
    // Depths not named fall to the first option of their size. The defaults, half size 32 and
    // depth 16, give option 1.
    if (halfSize == 32) return depth == 16 ? 1 : (depth == 32 ? 2 : 0);
    if (halfSize == 64) return depth == 32 ? 4 : 3;
    return 5;
}

void InGameOptionsPage_OpenGraphics(UiNode* node) {
    uint8_t* root = rootOf(node);
    if (root == nullptr) return;
    UiPageStack_ShowPage(kWindowGraphics, nodeAt(root, kInGameWindowStack));
    const bool shading = Settings_GetU32(1, kSettingsShading) != 0;
    UiButton_SetChecked(shading ? 1 : 0, nodeAt(root, kShadingBox));
    // The size choice is usable only while shading is on, the same rule InGameOptions_SetShading
    // applies when the box changes.
    setEnabled(root, kIdShadingSize, shading);
    setEnabled(root, kIdTextureQuality, !NetMode_Networked());
    checkShadingOption(root, Settings_GetU32(32, kSettingsShadingGridHalfSize), Settings_GetU32(16, kSettingsShadingDepth));
    UiNode* quality[3];
    textureOptions(root, quality);
    const uint32_t level = Settings_GetU32(1, kSettingsTextureQuality);
    // The stored level is a quality value and not a row number, so it is converted to a row first.
    // InGameOptions_SetTextureQuality goes the other way through kTextureQualityRows.
    UiOptionGroup_Check(3, quality[TextureQuality_RowOf(level)], quality);
    setSlider(root, kModelDetailSlider, kSettingsModelDetail, 65536);
}

void InGameOptions_SetShading(UiNode* box) {
    uint8_t* root = rootOf(box);
    if (root == nullptr) return;
    const bool on = checked(box);
    setEnabled(root, kIdShadingSize, on);
    // The view bit changes the running game at once; the setting written below keeps the choice.
    setViewBit(root, kViewShading, on);
    Settings_SetU32(on ? 1 : 0, kSettingsShading);
}

void InGameOptions_SetShadingSize(UiNode* option) {
    uint8_t* root = rootOf(option);
    if (root == nullptr || option == nullptr) return;
    uint32_t words[2];
    std::memcpy(words, reinterpret_cast<uint8_t*>(option) + 96, sizeof words);
    // The option's record carries the half size and a second word that is four times the depth.
    // Words 32 and 64 mean half size 32 and depth 16, and the atlas is then requested with size 2
    // * 32 = 64.
    const uint32_t halfSize = words[0], depth = words[1] / 4;
    auto allocate = [](uint32_t d, uint32_t h, uint32_t size) -> uint32_t {
        // Without a hook the result is 0, the same as success, so the chosen size is still stored
        // and checked.
        return SessionHooks.ShadowTexture_AllocateAtlas != nullptr ? SessionHooks.ShadowTexture_AllocateAtlas(d, h, size)
                                                                   : 0;
    };
    // The old atlas is freed before the new one is requested, so the two are never held together.
    // A failed request therefore leaves no atlas at all, which is why the stored size has to be
    // allocated again below.
    if (SessionHooks.ShadowTexture_FreeAtlas != nullptr) SessionHooks.ShadowTexture_FreeAtlas();
    const uint32_t error = allocate(depth, halfSize, 2 * halfSize);
    if (error == 0) {
        // The three settings are written together and only after the allocation succeeded, so they
        // describe a size that could be had. The fallback path relies on this when it reads them
        // back.
        Settings_SetU32(2 * halfSize, kSettingsShadingTextureSize);
        Settings_SetU32(halfSize, kSettingsShadingGridHalfSize);
        Settings_SetU32(depth, kSettingsShadingDepth);
        checkShadingOption(root, halfSize, depth);
        return;
    }
    // The new size could not be had: report it and take the stored size
    // again; settings and the checked option stay as they were.
    if (ErrorHook_Report != nullptr) ErrorHook_Report(error, 1);
    const uint32_t storedHalf = Settings_GetU32(32, kSettingsShadingGridHalfSize);
    const uint32_t storedDepth = Settings_GetU32(16, kSettingsShadingDepth);
    checkShadingOption(root, storedHalf, storedDepth);
    // The fallbacks form a matching set as well: half size 32, depth 16 and texture size 64, which
    // is twice the half size.
    const uint32_t again = allocate(storedDepth, storedHalf, Settings_GetU32(64, kSettingsShadingTextureSize));
    if (again == 0) return;
    // Not even the old size: shading goes off for this game, so that nothing
    // draws with the freed textures. The setting is kept for the next game.
    Log_Write("InGameOptions_SetShadingSize: the shading textures could not be allocated again (error %u); shading is off",
              again);
    setViewBit(root, kViewShading, false);
    UiButton_SetChecked(0, nodeAt(root, kShadingBox));
    setEnabled(root, kIdShadingSize, false);
}

void InGameOptions_SetModelDetail(UiNode* slider) {
    const auto value = static_cast<uint32_t>(sliderValue(slider));
    Settings_SetU32(value, kSettingsModelDetail);
    // The setting keeps the value, while this word carries it into the running game.
    ModelDetailDistance = value;
}

void InGameOptions_SetTextureQuality(UiNode* option) {
    uint8_t* root = rootOf(option);
    if (root == nullptr || option == nullptr) return;
    // The plain shape is restored at the end of the function. A return added between the two calls
    // would have to restore it too, or the busy cursor would stay.
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(kCursorBusy);
    UiNode* quality[3];
    textureOptions(root, quality);
    UiOptionGroup_Check(3, option, quality);
    // The 2 remains only when the node is none of the three quality rows; otherwise the loop
    // replaces it with the value belonging to that row.
    uint32_t value = 2;
    for (uint32_t k = 0; k < 3; ++k) {
        if (quality[k] == option) value = kTextureQualityRows[k];
    }
    Settings_SetU32(value, kSettingsTextureQuality);
    TextureQualityWord = value;
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(kCursorPlain);
}

// --- sound ---

void InGameOptions_ApplySoundRule(UiNode* rootNodePtr, bool effects, bool music) {
    auto* root = reinterpret_cast<uint8_t*>(rootNodePtr);
    if (root == nullptr) return;
    // With effects off and music on, the effects slider and both movie sliders are disabled, while
    // the music slider and the stereo box stay enabled. The stereo box is disabled only when both
    // kinds of sound are off.
    for (uint32_t id : {kIdEffectsVolume, kIdMovieVolume, kIdSecondMovieVolume}) setEnabled(root, id, effects);
    setEnabled(root, kIdMusicVolume, music);
    setEnabled(root, kIdStereo, effects || music);
}

void InGameOptionsPage_OpenSound(UiNode* node) {
    uint8_t* root = rootOf(node);
    if (root == nullptr) return;
    UiPageStack_ShowPage(kWindowSound, nodeAt(root, kInGameWindowStack));
    // The fallback 3 means effects and music on and reverse stereo off. The handlers below use the
    // same fallback, so a word not yet stored reads alike everywhere on this page.
    const uint32_t flags = Settings_GetU32(3, kSettingsSoundFlags);
    UiButton_SetChecked((flags & kSoundEffects) != 0 ? 1 : 0, nodeAt(root, kEffectsBox));
    UiButton_SetChecked((flags & kSoundMusic) != 0 ? 1 : 0, nodeAt(root, kMusicBox));
    UiButton_SetChecked((flags & kSoundStereo) != 0 ? 1 : 0, nodeAt(root, kStereoBox));
    // The order must match kInGameVolumeSliders, because index i pairs a slider with its setting.
    const uint32_t offsets[4] = {kSettingsEffectsVolume, kSettingsMovieVolume, kSettingsMusicVolume,
                                 kSettingsMovieAlternateVolume};
    for (uint32_t i = 0; i < 4; ++i) {
        setSlider(root, kInGameVolumeSliders[i], offsets[i], 32768);
    }
    InGameOptions_ApplySoundRule(rootNode(root), (flags & kSoundEffects) != 0, (flags & kSoundMusic) != 0);
}

void InGameOptions_SetSoundEffects(UiNode* box) {
    const bool on = checked(box);
    // Switching on copies the stored volumes back into the live words. Switching off zeroes only
    // the live words, so the sliders' settings survive and return with the next switch on.
    if (on) {
        const uint32_t effects = Settings_GetU32(32768, kSettingsEffectsVolume);
        storeLive(SoundVolumes.uiClick, effects);
        storeLive(SoundVolumes.effects, effects);
        storeLive(SoundVolumes.movie, Settings_GetU32(32768, kSettingsMovieVolume));
        storeLive(SoundVolumes.movieSecond, Settings_GetU32(32768, kSettingsMovieAlternateVolume));
    } else {
        stopVoice(InGameTick.effectsVoice);
        for (uint32_t* word : {&SoundVolumes.uiClick, &SoundVolumes.effects, &SoundVolumes.movie,
                               &SoundVolumes.movieSecond}) {
            storeLive(*word, 0);
        }
    }
    setSettingBit(kSettingsSoundFlags, 3, kSoundEffects, on);
    // The music half of the rule comes from the stored flags, not from the other box. The write
    // above touched only the effects bit, so reading after it is sound.
    const bool music = (Settings_GetU32(3, kSettingsSoundFlags) & kSoundMusic) != 0;
    if (uint8_t* root = rootOf(box); root != nullptr) InGameOptions_ApplySoundRule(rootNode(root), on, music);
}

void InGameOptions_SetMusic(UiNode* box) {
    const bool on = checked(box);
    if (!on) {
        // A new piece starts on the first tick after music is on again.
        stopVoice(InGameTick.musicVoice);
        InGameTick.musicCountdown = 1;
    }
    // Switching music on starts nothing here; it stores the flag and leaves the countdown alone.
    setSettingBit(kSettingsSoundFlags, 3, kSoundMusic, on);
    const bool effects = (Settings_GetU32(3, kSettingsSoundFlags) & kSoundEffects) != 0;
    if (uint8_t* root = rootOf(box); root != nullptr) InGameOptions_ApplySoundRule(rootNode(root), effects, on);
}

void InGameOptions_SetReverseStereo(UiNode* box) {
    const bool on = checked(box);
    // The live form is a full mask of ones or zeros, while the setting keeps a single bit of the
    // sound flags.
    storeLive(SoundVolumes.reverseStereoMask, on ? 0xFFFFFFFFu : 0);
    setSettingBit(kSettingsSoundFlags, 3, kSoundStereo, on);
}

void InGameOptions_SetEffectsVolume(UiNode* slider) {
    const auto value = static_cast<uint32_t>(sliderValue(slider));
    Settings_SetU32(value, kSettingsEffectsVolume);
    // The interface clicks have no slider of their own and follow the effects volume. The live
    // words are written without a look at the effects flag, which relies on
    // InGameOptions_ApplySoundRule keeping this slider disabled while effects are off.
    storeLive(SoundVolumes.uiClick, value);
    storeLive(SoundVolumes.effects, value);
    if (InGameTick.effectsVoice != 0) SoundDriver_SetVolume(value, value, InGameTick.effectsVoice);
}

void InGameOptions_SetMusicVolume(UiNode* slider) {
    const auto value = static_cast<uint32_t>(sliderValue(slider));
    Settings_SetU32(value, kSettingsMusicVolume);
    // No live word is written for music: a voice that is playing gets the volume directly, and
    // with no voice only the setting changes.
    if (InGameTick.musicVoice != 0) SoundDriver_SetVolume(value, value, InGameTick.musicVoice);
}

void InGameOptions_SetMovieVolume(UiNode* slider) {
    const auto value = static_cast<uint32_t>(sliderValue(slider));
    Settings_SetU32(value, kSettingsMovieVolume);
    storeLive(SoundVolumes.movie, value);
}

void InGameOptions_SetMovieAlternateVolume(UiNode* slider) {
    const auto value = static_cast<uint32_t>(sliderValue(slider));
    Settings_SetU32(value, kSettingsMovieAlternateVolume);
    // The second movie volume has its own setting and its own live word, so the two movie sliders
    // never affect each other.
    storeLive(SoundVolumes.movieSecond, value);
}

// --- action page 0x12 ---

void InGameOptionsPage_FillCallbacks(uint32_t* page) {
    using Handler = void (*)(UiNode*);
    // The position in this list is the action id less 0x1200, so the order is fixed: entry 5
    // serves 0x1205 and the last, entry 27, serves 0x121B. An entry put in the middle would shift
    // every later id to the wrong handler.
    const Handler handlers[28] = {
        QuitWindow_Open,                        // 0x1200
        InGameMenu_CloseOptions,                // 0x1201
        InGameOptionsPage_OpenGraphics,         // 0x1202
        InGameOptionsPage_OpenSound,            // 0x1203
        InGameOptions_SetShading,               // 0x1204
        InGameOptions_SetShadingSize,           // 0x1205
        InGameOptions_SetModelDetail,           // 0x1206
        InGameOptions_SetTextureQuality,        // 0x1207
        InGameOptions_SetSoundEffects,          // 0x1208
        InGameOptions_SetMusic,                 // 0x1209
        InGameOptions_SetReverseStereo,         // 0x120A
        InGameOptions_SetEffectsVolume,         // 0x120B
        InGameOptions_SetMovieVolume,           // 0x120C
        InGameOptions_SetMusicVolume,           // 0x120D
        SavePage_Fill,                          // 0x120E
        SavePage_CheckName,                     // 0x120F
        SavePage_Save,                          // 0x1210
        SavePage_SelectRow,                     // 0x1211
        InGameOptions_SetAutoZoomOff,           // 0x1212
        InGameOptions_SetAutoRotationOff,       // 0x1213
        InGameOptions_SetLinkRotationWithZoom,  // 0x1214
        InGameOptions_SetLinkRotationWithTilt,  // 0x1215
        InGameOptions_SetMapMouseOptions,       // 0x1216
        InGameOptions_SetScrollStep,            // 0x1217
        InGameMenu_OpenOptions,                 // 0x1218
        SavePage_Delete,                        // 0x1219
        InGameOptions_SetMovieAlternateVolume,  // 0x121A
        InGameOptions_SetHidePanel,             // 0x121B
    };
    // The page holds 32-bit words, hence the conversion through Ptr32. The caller's array needs
    // room for at least 28 words, and words beyond those are not touched. The bound has to grow
    // together with the array above.
    for (uint32_t i = 0; i < 28; ++i) page[i] = Ptr32_FromPointer(reinterpret_cast<const void*>(handlers[i]));
}
