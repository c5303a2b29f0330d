// The in-game page's tick (20 UI ticks a second while the page is on top):
// network time-outs, the build-area overlay, the build lists a resting
// pointer held, the cursor, edge and key scroll,
// the camera kept over the map, water, world sounds and music, the level
// countdown, the minimap and the map view. Main thread.
//
// The effect and music loops draw from a generator of their own: the tick
// follows wall-clock time and each machine's sound setting, so draws from the
// simulation's generator would make peers and replays diverge.
#include <cstring>

#include "audio/positional.h"
#include "audio/sound_driver.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "ingame/build_lists.h"
#include "ingame/hud.h"
#include "ingame/ingame_page.h"
#include "ingame/minimap.h"
#include "ingame/objectives_overlay.h"
#include "ingame/terrain_editor.h"
#include "ingame/upgrade_page.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "platform/input.h"
#include "render/camera.h"
#include "session/level_image.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_waves.h"
#include "ui/frame.h"
#include "ui/key_bindings_panel.h"
#include "ui/node.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/build_area.h"
#include "world/dynamic_light_table.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

// Runs the page's work for one tick over a single root block, in which the game view, the minimap,
// the countdown label and the window stacks sit at fixed byte offsets. What must last from tick to
// tick is kept in InGameTick: the tick counter that paces the slower jobs, the waits and voices of
// the two sound loops, and the generator they draw from. InGamePage_Tick fixes the order: the
// pointer's shape is found before the edge scroll, which may replace it, the camera is clamped
// after that scroll, and the minimap copies the camera last.
InGameTickState InGameTick;
// Asked with an action name such as "camera_left"; while it is null, cameraKeys does nothing.
bool (*InGameHook_IsActionHeld)(const char* action) = nullptr;

// The values follow the field order of InGameTickState, so a new field there must be matched here.
// The fixed seed makes the draws repeat after each reset, and the zero countdowns let both loops
// start on their first call.
void InGameTick_Reset() { InGameTick = InGameTickState{0, 0, 0, 0, 0, 0, 0x1234567u, false}; }

// Takes two steps of x * 33 + 101 modulo 2^32; the first supplies the high bits, the second the
// low 14. From a state of 0 the steps are 101 and 3434, and the result is (101 << 14) ^ 858 =
// 1655642.
uint32_t InGameTick_Random() {
    const uint32_t a = InGameTick.generator * 33 + 101;
    InGameTick.generator = a * 33 + 101;
    return (a << 14) ^ (InGameTick.generator >> 2);
}

namespace {

// Remembers that the build area is painted on the grid, so that the end of a placement is noticed
// and the paint removed once.
constexpr uint32_t kGameFlagBuildArea = 0x2000;
constexpr uint32_t kGameFlagPaused = 0x1;
// How many cells the camera's target may lie outside the map on each side.
constexpr int32_t kEdge = 8;
// Static because the countdown label keeps this buffer's address between ticks. The longest text,
// 9999:59, takes 8 units with its terminator.
char16_t countdownText[16];

// The offset counts bytes and nothing is checked: the caller must name the type that really lies
// there. The game view alone is read as a UiNode, a CameraRecord, a WorldContext and plain dwords.
template <class T>
T* rootAt(uint8_t* root, uint32_t offset) {
    return reinterpret_cast<T*>(root + offset);
}

WorldContext* viewOf(uint8_t* root) { return rootAt<WorldContext>(root, kInGameGameView); }

FieldGridHeader* gridOf(uint8_t* root) {
    const uint32_t grid = rootAt<CameraRecord>(root, kInGameGameView)->fieldGrid;
    return grid == 0 ? nullptr : Ptr32_ToPointer<FieldGridHeader>(grid);
}

// The local player's pending placement (the view's dword 92 is the block + 128).
const ArmyAssetRecord* pendingPlacement(uint8_t* root) {
    const uint32_t word = rootAt<uint32_t>(root, kInGameGameView)[92];
    if (word == 0) return nullptr;
    const auto* block = reinterpret_cast<const PlayerSelectionBlock*>(Ptr32_ToPointer<uint8_t>(word) - 128);
    return block->pendingPlacement == 0 ? nullptr : Ptr32_ToPointer<const ArmyAssetRecord>(block->pendingPlacement);
}

// Compares the flag with the pending placement. A new placement is painted at once, a lasting one
// again on every 8th session step, and when it ends the cells go back to white.
void buildAreaOverlay(uint8_t* root) {
    FieldGridHeader* grid = gridOf(root);
    if (grid == nullptr) return;
    const ArmyAssetRecord* pending = pendingPlacement(root);
    if ((GameFlagWord & kGameFlagBuildArea) != 0) {
        if (pending == nullptr) {
            // Dropping the flag here keeps the white fill from running again on later ticks.
            GameFlagWord &= ~kGameFlagBuildArea;
            FieldGrid_FillCellValue(0xFFFFFFFFu, grid);
        } else if (SessionStepCounter % 8 == 0) {
            // The plain grey goes down first, as filling after the marking would wipe the marks
            // out.
            FieldGrid_FillCellValue(0xFF808080u, grid);
            Placement_MarkBuildArea(pending, viewOf(root));
        }
    } else if (pending != nullptr) {
        GameFlagWord |= kGameFlagBuildArea;
        FieldGrid_FillCellValue(0xFF808080u, grid);
        Placement_MarkBuildArea(pending, viewOf(root));
    }
}

// One loop's wait: while its voice plays, until the voice ends (then a new
// countdown of 1..64 ticks); else the countdown runs down. True when the
// loop may start a sound now (the countdown reached 1); the countdown is
// then drawn anew for the next wait.
bool loopReady(int32_t& countdown, uint64_t& voice) {
    // Voice 0 means that nothing is playing. The call that finds a voice ended still returns
    // false, so a new sound starts on the next call at the earliest.
    if (voice != 0) {
        if (!SoundDriverTable.IsVoiceDone(voice)) return false;
        voice = 0;
        countdown = static_cast<int32_t>(InGameTick_Random() & 0x3F) + 1;
        return false;
    }
    // A countdown of 3 gives false twice (3 to 2, 2 to 1) and true on the third call. The 0 left
    // by a reset counts as ready too.
    if (countdown > 1) {
        --countdown;
        return false;
    }
    // Drawn before the caller tries to play, so a turn that starts no sound is followed by a fresh
    // wait instead of a retry on every tick.
    countdown = static_cast<int32_t>(InGameTick_Random() & 0x3F) + 1;
    return true;
}

void effectsLoop() {
    InGameTickState& t = InGameTick;
    if (!loopReady(t.effectsCountdown, t.effectsVoice)) return;
    // The mask picks one of the four handles; an empty one makes this a silent turn.
    const uint64_t sample = LevelSoundHandles[InGameTick_Random() & 3];
    const uint32_t volume = Settings_GetU32(0x8000, kSettingsEffectsVolume);
    // A failed start must leave the voice at 0, or loopReady would wait for the end of a sound
    // that never began.
    if (sample == 0 || !SoundDriver_Play(volume, volume, sample, &t.effectsVoice)) t.effectsVoice = 0;
}

void musicLoop(uint8_t* root) {
    InGameTickState& t = InGameTick;
    // loopReady stands first so that the countdown also runs while there is no level record.
    if (!loopReady(t.musicCountdown, t.musicVoice) || LevelRecord == nullptr) return;
    int64_t best = 0;
    int32_t chosen = -1;
    for (int32_t i = 0; i < 4; ++i) {
        const int64_t score = Music_Score(LevelRecord->music[i], viewOf(root));
        // The first entry is taken whatever its score, later ones only when strictly higher, so a
        // tie goes to the lower index: scores of 0, 900, 900 and 5 choose entry 1.
        if (chosen < 0 || score > best) {
            best = score;
            chosen = i;
        }
    }
    // When no entry scores above 0 the turn stays silent, and the wait loopReady has drawn goes
    // on.
    if (chosen < 0 || best <= 0) return;
    t.musicValue = LevelRecord->music[chosen];
    const uint64_t sample = LevelMusicHandles[chosen];
    const uint32_t volume = Settings_GetU32(0x8000, kSettingsMusicVolume);
    if (sample == 0 || !SoundDriver_Play(volume, volume, sample, &t.musicVoice)) t.musicVoice = 0;
}

// Each held scroll key moves and updates the camera by itself, so two keys together scroll
// diagonally. Tilt, rotation and zoom are gathered first and applied in one Camera_SetOrbit call.
void cameraKeys(uint8_t* root) {
    // A key being captured for the key bindings moves nothing.
    if (InGameHook_IsActionHeld == nullptr || KeyBindingsPanel_CancelCaptureOnFocusLoss()) return;
    UiNode* view = rootAt<UiNode>(root, kInGameGameView);
    CameraRecord* camera = Camera_Of(view);
    const int32_t step = static_cast<int32_t>(Settings_GetU32(32, kSettingsScrollStep));
    const struct {
        const char* action;
        int32_t dx, dy;
    } scrolls[4] = {{"camera_left", 0, -step}, {"camera_right", 0, step}, {"camera_up", -step, 0}, {"camera_down", step, 0}};
    for (const auto& s : scrolls) {
        if (!InGameHook_IsActionHeld(s.action)) continue;
        Camera_ScrollGround(s.dx, s.dy, view);
        Camera_Update(view);
    }
    // Read after the scrolls, so that the orbit starts from the camera as they left it.
    int32_t pitch = camera->pitch;
    uint32_t yaw = camera->yaw;
    int32_t distance = camera->orbitDistance;
    const int32_t* limits = rootAt<int32_t>(root, kInGameGameView) + 36;  // pitch min, max, distance min, max
    bool orbit = false;
    // The single = is intended: the right side runs only for a held action and records that the
    // orbit must be set.
    auto held = [&orbit](const char* action) { return InGameHook_IsActionHeld(action) && (orbit = true); };
    if (held("camera_tilt_minus")) pitch = pitch - 1024 < limits[0] ? limits[0] : pitch - 1024;
    if (held("camera_tilt_plus")) pitch = pitch + 1024 > limits[1] ? limits[1] : pitch + 1024;
    // The yaw wraps at 65536 instead of stopping at a limit, so 64 steps make a full turn: 512
    // less 1024 becomes 65024.
    if (held("camera_rotate_minus")) yaw = (yaw - 1024) & 0xFFFF;
    if (held("camera_rotate_plus")) yaw = (yaw + 1024) & 0xFFFF;
    if (held("camera_zoom_in")) distance = distance - 2048 < limits[2] ? limits[2] : distance - 2048;
    if (held("camera_zoom_out")) distance = distance + 2048 > limits[3] ? limits[3] : distance + 2048;
    // Without a held orbit key the camera's angles and distance are not written at all.
    if (orbit) {
        Camera_SetOrbit(pitch, yaw, distance, camera->targetZ, camera->targetY, camera->targetX, view);
    }
}

void countdownStep(uint8_t* root) {
    UiNode* label = rootAt<UiNode>(root, kInGameCountdownLabel);
    const uint32_t seconds = Countdown_Seconds();
    uint32_t* text = rootAt<uint32_t>(root, kInGameCountdownLabel + 84);
    if (seconds == 0) {
        // Zero seconds stands for no level, no timer condition or timers that have all run out.
        // The text link is cleared along with the buffer.
        label->state |= kUiDisabled;
        countdownText[0] = 0;
        *text = 0;
        return;
    }
    // Undone on every tick with time left, since a timer can begin after the label was disabled.
    label->state &= ~kUiDisabled;
    Countdown_Format(seconds, countdownText);
    *text = Ptr32_FromPointer(countdownText);
    label->kindFlags |= 0x10;  // the text is a stream
}

}  // namespace

// The first condition of kind 0x14 or 0x15 with time left wins. One that stands at 0 is passed
// over, so a later timer can take its place.
uint32_t Countdown_Seconds() {
    if (LevelRecord == nullptr) return 0;
    for (uint32_t i = 0; i < 30; ++i) {
        const LevelScriptCondition& c = LevelRecord->script.conditions[i];
        // Only the low byte of the word is the kind; the bits above it are ignored here.
        const uint8_t kind = static_cast<uint8_t>(c.word & 0xFF);
        if ((kind == 0x14 || kind == 0x15) && c.operand2 != 0) return c.operand2;
    }
    return 0;
}

// Writes minutes, a colon and two digits of seconds, padding the minutes to two places: 65 gives "
// 1:05", 6000 gives "100:00".
void Countdown_Format(uint32_t seconds, char16_t out[16]) {
    constexpr uint32_t kShown = 599999;
    if (seconds > kShown) {
        // The label is formatted on every running tick, so the message is logged once and not
        // again until InGameTick_Reset.
        if (!InGameTick.clampLogged) {
            InGameTick.clampLogged = true;
            Log_Write("countdown: %u seconds clamped to %u for display", seconds, kShown);
        }
        seconds = kShown;
    }
    // 599999 seconds are 9999:59; minutes of 100 and more show whole.
    uint32_t minutes = seconds / 60;
    const uint32_t rest = seconds % 60;
    // Holds the minutes with the last digit first; the copy into the output turns them round.
    char16_t digits[8];
    uint32_t n = 0;
    // The body runs at least once, so that 0 minutes still yields a digit: 5 seconds become "
    // 0:05".
    do {
        digits[n++] = static_cast<char16_t>(u'0' + minutes % 10);
        minutes /= 10;
    } while (minutes != 0);
    uint32_t at = 0;
    if (n < 2) out[at++] = u' ';
    while (n > 0) out[at++] = digits[--n];
    out[at++] = u':';
    out[at++] = static_cast<char16_t>(u'0' + rest / 10);
    out[at++] = static_cast<char16_t>(u'0' + rest % 10);
    out[at] = 0;
}

// Takes cells in 4096ths. Each row is shifted by half a cell in x, and y falls as rows rise:
// column 3, row 2 (12288, 8192) gives x = 32768 * 2305 >> 13 = 9220 and y = -3998. The products
// are 64 bits wide so that large cells do not overflow.
void InGamePage_CellToWorld(int32_t column, int32_t row, int32_t* x, int32_t* y) {
    *x = static_cast<int32_t>(((2 * static_cast<int64_t>(column) + row) * 2305) >> 13);
    *y = static_cast<int32_t>((static_cast<int64_t>(row) * -1999) >> 12);
}

// Brings the camera's target back to the border when it has gone too far out, and returns true
// only if it moved the camera. Without a field grid there is nothing to clamp to.
bool InGamePage_ClampCamera(uint8_t* view) {
    CameraRecord* camera = Camera_Of(view);
    if (camera->fieldGrid == 0) return false;
    const FieldGridHeader* grid = Ptr32_ToPointer<const FieldGridHeader>(camera->fieldGrid);
    const uint64_t cell = FieldGrid_WorldToCell(camera->targetY, camera->targetX);
    int32_t column = FieldGrid_ColumnOf(cell);
    int32_t row = FieldGrid_RowOf(cell);
    const int32_t width = static_cast<int32_t>(grid->width), height = static_cast<int32_t>(grid->height);
    bool changed = false;
    // The shift compares whole cells. At the far side a fraction is therefore tolerated: with a
    // width of 64, column 72.9 stays, while 73.0 is set back to 72.0.
    if ((column >> 12) < -kEdge) {
        column = -kEdge * 4096;
        changed = true;
    } else if ((column >> 12) > width + kEdge) {
        column = (width + kEdge) * 4096;
        changed = true;
    }
    if (row < -kEdge * 4096) {
        row = -kEdge * 4096;
        changed = true;
    } else if ((row >> 12) > height + kEdge) {
        row = (height + kEdge) * 4096;
        changed = true;
    }
    // A camera within bounds is left untouched, as the way back through InGamePage_CellToWorld
    // rounds and would shift it slightly.
    if (!changed) return false;
    int32_t x = 0, y = 0;
    InGamePage_CellToWorld(column, row, &x, &y);
    // Subtracted as unsigned values, which wrap, where a signed overflow would be undefined.
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(camera->targetX));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(camera->targetY));
    camera->targetX = x;
    camera->targetY = y;
    // The eye moves by the same amount as the target, which keeps the viewing direction and
    // distance.
    camera->eyeX = static_cast<int32_t>(static_cast<uint32_t>(camera->eyeX) + static_cast<uint32_t>(dx));
    camera->eyeY = static_cast<int32_t>(static_cast<uint32_t>(camera->eyeY) + static_cast<uint32_t>(dy));
    Camera_Invalidate(view);
    return true;
}

// Sums design values over the models of the viewing faction, then weighs the sums by the range
// `value` falls in: below 20, 20 to 49, 50 to 69, or 70 and up. One model with w112 = 10, w116 =
// 20, w120 = 5 and no flags scores 10880, 207440, 12960 and 12320 in that order.
int64_t Music_Score(uint32_t value, WorldContext* view) {
    if (value == 0 || view == nullptr) return 0;
    int64_t s50 = 0, b = 0, c = 0, d = 0;
    for (uint32_t link = view->objects; link != 0;) {
        const WorldObject* object = Ptr32_ToPointer<const WorldObject>(link);
        // Advanced before the tests, so that each `continue` below goes on with the next object.
        link = object->next;
        if (object->kind != 0 || object->owner == 0) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
        if (runtime->army == 0 || runtime->definition == 0) continue;
        const Army* army = Ptr32_ToPointer<const Army>(runtime->army);
        if (army->faction != view->viewFaction) continue;
        const uint8_t* design = Ptr32_ToPointer<const uint8_t>(runtime->definition);
        uint32_t classFlags = 0, w112 = 0, w116 = 0, w120 = 0;
        // Copied bytewise because the design is addressed as raw bytes, which avoids any demand on
        // alignment or type.
        std::memcpy(&classFlags, design + 196, 4);
        std::memcpy(&w112, design + 112, 4);
        std::memcpy(&w116, design + 116, 4);
        std::memcpy(&w120, design + 120, 4);
        if ((classFlags & 0x10) != 0) s50 += 50;
        b += w112;
        d += w116;
        c += (army->flags & 1) != 0 ? 3 * static_cast<int64_t>(w120) : w120;
    }
    const int64_t e = 2 * (b + d);
    if (value < 20) return (e + s50 + 5 * c) * 128;
    // The constant gives this range 204800 points even with no models, where the others score 0.
    // Each model with class flag 0x10 takes 800 off inside the bracket, so it is also the one
    // range that can go negative.
    if (value < 50) return (c + 8 * b + 4 * d - 16 * s50 + 12800) * 16;
    if (value >= 70) return (s50 + 2 * d) * 256 + 16 * b + 384 * c;
    return (c + 24 * b + 8 * d + 4 * s50) * 32;
}

void InGamePage_UpdateMapView(uint8_t* root) {
    const CameraRecord* camera = rootAt<CameraRecord>(root, kInGameGameView);
    uint32_t* minimap = rootAt<uint32_t>(root, kInGameMinimap);
    const uint64_t cell = FieldGrid_WorldToCell(camera->targetY, camera->targetX);
    // The packed cell is stored as two dwords, the low half first.
    minimap[kMinimapCentre / 4] = static_cast<uint32_t>(cell);
    minimap[kMinimapCentre / 4 + 1] = static_cast<uint32_t>(cell >> 32);
    // A set bit leaves the minimap's own value alone: 2 its rotation, 1 its zoom.
    const uint32_t options = Settings_GetU32(0, kSettingsMapMouseOptions);
    if ((options & 2) == 0) minimap[kMinimapRotation / 4] = camera->yaw;
    if ((options & 1) == 0) {
        // Multiplied in 64 bits before the division: a distance of 8192 gives 192.
        minimap[kMinimapZoom / 4] = static_cast<uint32_t>(static_cast<int64_t>(camera->orbitDistance) * 3 / 128);
    }
}

uint32_t GameViewInput_EdgeScroll(UiNode* view) {
    const int32_t speed = static_cast<int32_t>(Settings_GetU32(32, kSettingsScrollStep));
    // Only the side counts, not how far the pointer overshoots: at speed 32 a `second` of 3 alone
    // gives -3, which becomes -32, and a nonzero `first` alone gives 32.
    auto axis = [speed](int32_t first, int32_t second) {
        int32_t v = (first != 0 ? speed : 0) - second;
        return v < 0 ? -speed : v;
    };
    // The scroll's first axis runs along the view (as the up and down camera
    // keys move it: negative towards the top edge), the second across it
    // (negative towards the left edge); the input layer keeps the edges as
    // left, top, right, bottom.
    const int32_t dx = axis(MouseState.overshoot[3], MouseState.overshoot[1]);
    const int32_t dy = axis(MouseState.overshoot[2], MouseState.overshoot[0]);
    // With no edge touched the camera is not updated, and 0 tells the tick to keep the pointer's
    // own shape.
    if (dx == 0 && dy == 0) return 0;
    Camera_ScrollGround(dx, dy, view);
    Camera_Update(view);
    return EdgeScroll_Cursor(dx, dy);
}

// The shapes run clockwise from 47 for up: 48 up and right, 49 right, 50 down and right, 51 down,
// 52 down and left, 53 left, 54 up and left. 0 means no scroll.
uint32_t EdgeScroll_Cursor(int32_t dx, int32_t dy) {
    const uint32_t column = dx < 0 ? 0 : (dx == 0 ? 1 : 2);
    if (dy > 0) return 48 + column;
    if (dy < 0) return 54 - column;
    return dx < 0 ? 47 : (dx > 0 ? 51 : 0);
}

void InGamePage_Tick(UiNode* rootNode) {
    uint8_t* root = reinterpret_cast<uint8_t*>(rootNode);
    if (root == nullptr) return;
    // 1. Network time-outs.
    if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
    if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
    // 2. While the game waits at a sync point only the map view follows.
    if ((GameFlagWord & kGameFlagWaitingAtStart) == 0) {
        UiNode* view = rootAt<UiNode>(root, kInGameGameView);
        // 3. Build-area overlay.
        buildAreaOverlay(root);
        // 4. Build lists that waited for the pointer to leave them, then
        // the cursor over the page.
        BuildLists_ApplyPending(root);
        // A page without a class table cannot be hit-tested, and the cursor then stays 0.
        UiNode* over = rootNode->classTable == 0 ? nullptr : UiNode_CallHitTest(MouseState.y, MouseState.x, rootNode);
        uint32_t cursor = over == nullptr ? 0 : UiNode_CallPointerOver(MouseState.y, MouseState.x, over);
        // 5. Counter, message lines, statistics, objectives.
        ++InGameTick.pageTicks;
        UiMessageLines_Collect(8, rootAt<uint32_t>(root, kInGameMessageWindow + 88));
        HudStatistics_Update(root);
        ObjectivesOverlay_Tick();
        // 6. Edge scroll.
        UiNode* viewStack = rootAt<UiNode>(root, kInGameGameViewStack);
        // The edges scroll only while the view stack is on page 0, the view is not disabled and
        // the right mouse button is up.
        if (UiPageStack_CurrentPage(viewStack) == 0 && (view->kindFlags & 0x90) == 0 &&
            (view->state & kUiDisabled) == 0 && (MouseState.buttons & kMouseRight) == 0) {
            const uint32_t scroll = GameViewInput_EdgeScroll(view);
            if (scroll != 0) cursor = scroll;
        }
        if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(cursor);
        // 7. The camera stays over the map.
        InGamePage_ClampCamera(root + kInGameGameView);
        // 8. World, sounds, music, camera keys and the countdown.
        if ((GameFlagWord & kGameFlagTerrainEditor) == 0) {
            bool paused = false;
            FieldWaves_Step();
            const uint32_t sound = Settings_GetU32(3, kSettingsSoundFlags);
            if ((sound & 1) != 0) {
                if (InGameTick.pageTicks % 8 == 0) {
                    // Muting first makes every pass start from silence, before the objects' hooks
                    // run and the loops are updated.
                    LoopingSounds_MuteAll();
                    WorldContext* world = viewOf(root);
                    for (uint32_t link = world->objects; link != 0;) {
                        WorldObject* object = Ptr32_ToPointer<WorldObject>(link);
                        // Read before the hook is called, so the walk does not depend on the
                        // object afterwards.
                        link = object->next;
                        WorldObject_CallHook(kHookFrameSounds, world, object);
                    }
                    LoopingSounds_Update();
                }
                effectsLoop();
            }
            // The selection info's values (health, energy, the model an
            // upgrade made) every 8th page tick, the sound effects on or
            // off: refreshed only with them on, the info of a player who
            // turned them off stayed as it was at the last selection.
            if (InGameTick.pageTicks % 8 == 0) Hud_Refresh();
            if ((sound & 2) != 0) musicLoop(root);
            // Tested only here, so waves, sounds, music and the selection info go on during a
            // pause, while camera keys, countdown and minimap images stand still.
            paused = (GameFlagWord & kGameFlagPaused) != 0;
            if (!paused) {
                if (UiPageStack_CurrentPage(rootAt<UiNode>(root, kInGameWindowStack)) == 2) {
                    UpgradePage_RefreshRows(root);
                }
                DynamicLights_Tick(TickStep);
                cameraKeys(root);
                countdownStep(root);
                // 9. Minimap.
                if (InGameTick.pageTicks % 32 == 0) {
                    // 32 is a multiple of 4, so this case must be tested first. At 20 ticks a
                    // second the heights are rebuilt every 1.6 s and the picture every 0.2 s.
                    Minimap_BuildHeightImage(root);
                    Minimap_Compose(root);
                } else if (InGameTick.pageTicks % 4 == 0) {
                    Minimap_Compose(root);
                }
            }
        }
        // The editor keeps the same minimap rhythm but does not look at the pause flag.
        if ((GameFlagWord & kGameFlagTerrainEditor) != 0) {
            if (InGameTick.pageTicks % 32 == 0) {
                Minimap_BuildHeightImage(root);
                Minimap_Compose(root);
            } else if (InGameTick.pageTicks % 4 == 0) {
                Minimap_Compose(root);
            }
        }
    }
    // 10. The minimap follows the camera.
    InGamePage_UpdateMapView(root);
}
