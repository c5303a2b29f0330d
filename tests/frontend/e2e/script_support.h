// What the end-to-end scripts linked into copies of the program share: the
// script is stepped at each presented frame of the screen (chained into the
// present slot at the main loop's first frame wait), pushes its input as SDL
// events through the real pump, input rings and UI frames, compares frames
// with checked-in images, and reports a failed step on standard error,
// ending the program with exit code 3.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// Installs the script before main: `step` runs once per presented frame;
// `name` starts every line; `describe` (may be null) appends the state a
// failure line ends with.
bool E2eScript_Install(const char* name, void (*step)(), void (*describe)(char* out, size_t size));
// Chains the script into the present slot again (after a mode change set
// outside the main loop's frames installed its own present hook).
void E2eScript_ChainPresent();
// The session's own frames (its loading bar, its wait for the other players
// at a game's start, its black frame at the end) are no frames of the main
// loop: the script's step does not run at them and they count as no frame;
// `step` (null: nothing) runs at each of them instead.
void E2eScript_OnSessionFrame(void (*step)());
// The frames presented so far (the first is 1).
uint32_t E2eScript_Frame();
// The current step's number, and the frame it began at; a step that waits
// more than 1,200 frames fails.
void E2eScript_Next(int step);
int E2eScript_Step();
uint32_t E2eScript_StepFrames();
[[noreturn]] void E2eScript_Fail(const char* format, ...);
void E2eScript_Note(const char* text);
// The bytes SDL's disk audio driver has written so far to its output file
// (SDL_AUDIO_DISK_OUTPUT_FILE), -1 when there is none: a script notes it at
// the steps between which the test reads the mix.
long E2eScript_AudioBytes();
// True when the main menu is shown and settled: no wait, the frontend's root
// page on top, view 1 with page 0, no camera flight.
bool E2eScript_MainMenuShown();
// True while the frontend's page `page` on view `view` is on top with no
// wait and no camera flight (a script counts such frames until it settles).
bool E2eScript_OnFrontendPage(uint32_t view, uint32_t page);
// True while the in-game page is on top of a running game.
bool E2eScript_InGamePageOnTop();
// True while a game's results page shows with its Continue button usable:
// the level's end handled, the in-game page's end stack on its results page.
bool E2eScript_ResultsPageShown();
// Counts in `steady` the frames in a row that E2eScript_OnFrontendPage holds
// (zero again on a frame it does not); true from the third on, when the page
// has settled.
bool E2eScript_Settled(uint32_t view, uint32_t page, uint32_t* steady);

// Input through SDL's queue, at game-screen points.
void E2eScript_MovePointer(int32_t y, int32_t x);
void E2eScript_PressButton(int32_t y, int32_t x, bool down, uint8_t clicks = 1);
// A click: a move there, a press and a release.
void E2eScript_Click(int32_t y, int32_t x);
// A click at the centre of a node's rectangle.
struct UiNode;
void E2eScript_ClickCentre(const UiNode* node);
// A click two pixels inside a node's top left: a check box or an option
// button acts on a press on its box there.
void E2eScript_ClickBox(const UiNode* node);
// A press or release of the secondary button where the pointer is.
void E2eScript_PressSecondary(bool down);
// A turn of the wheel by `steps` (positive: away from the player).
void E2eScript_TurnWheel(int32_t steps);
// A rubber band's start: the pointer moved to (top, left) and the button
// pressed there; `step` set to 0 for E2eScript_DragBandStep.
void E2eScript_PressBand(int32_t top, int32_t left, int* step);
// One move of a rubber band pressed at (top, left) and dragged to (bottom,
// right) in `moves` moves, one a frame: `step` counts them from 0; true once
// the button was released at the last.
bool E2eScript_DragBandStep(int32_t top, int32_t left, int32_t bottom, int32_t right, int* step, int moves = 8);
void E2eScript_PushKey(SDL_Scancode scancode, SDL_Keycode key, SDL_Keymod mod, bool down);
// A key pressed and released, without modifiers.
void E2eScript_TapKey(SDL_Scancode scancode, SDL_Keycode key);
// A character typed as SDL gives it: its key pressed, its text, its key
// released (a lowercase letter, a digit or a blank).
void E2eScript_TypeCharacter(char c);
// A character typed on a German keyboard as SDL gives it: Shift held for a
// capital, its key pressed (keycode `key` on scancode `scancode`), SDL's
// text event with the character's UTF-8 bytes, the key released.
void E2eScript_TypeKeyText(SDL_Scancode scancode, SDL_Keycode key, bool shift, const char* utf8);
// Alt+Q: the keys that end the program from the main menu.
void E2eScript_PushAltQ();

// The scene instance (root object) of a ROM record, or null.
struct WorldObject;
WorldObject* E2eScript_InstanceOf(uint32_t record);
// Models have no drawn faces yet: a hit test for ModelHitTestHook that
// places the main menu's play model (ROM record 10) on a square of the
// screen, and a click on that square.
bool E2eScript_HitPlayModel(int32_t y, int32_t x, const WorldObject* object, const void* record, int32_t* depth);
void E2eScript_ClickPlayModel();

// The row of the level named `name` (as the catalog names it, "outpost.")
// in the scenario selection's level list, or -1.
int32_t E2eScript_LevelRow(const char* name);
// The same in the scenario selection's list at node offset `list`.
int32_t E2eScript_ListRow(uint32_t list, const char* name);

// The frontend's current ROM view (its record id) and the main page
// stack's current page; 0xFFFFFFFF while there is none.
uint32_t E2eScript_CurrentView();
uint32_t E2eScript_CurrentPage();
// Pushes Alt+Q (the program's quit key) and notes "Alt+Q pressed".
void E2eScript_PushQuit();

// Compares the screen with the PCX image the environment variable
// `expectedVariable` names; when `writeVariable` names a path instead, the
// frame is written there by the program's own screenshot encoder.
void E2eScript_CheckFrame(const char* what, const char* expectedVariable, const char* writeVariable);
// The same for the area of height x width pixels at (top, left) of the frame.
void E2eScript_CheckFrameArea(const char* what, const char* expectedVariable, const char* writeVariable, int32_t top,
                              int32_t left, uint32_t height, uint32_t width);
// Draws the current frame's pages again as the GPU renderer takes them (the
// 2D draws recorded, their images resolved by the UI texture cache with
// stand-in textures, no device needed), batches them as its frame does, and
// fails when they need more than `most` batches or `mostQuads` quads; notes
// the counts. The next frame is drawn whole again in software.
void E2eScript_CheckGpuBatches(const char* what, uint32_t most, uint32_t mostQuads);
// The same within a tolerance: a pixel counts as differing only when one of
// its channels differs by more than `channelTolerance`, and the frame
// passes with at most `pixelsAllowed` differing pixels.
void E2eScript_CheckFrameAreaWithin(const char* what, const char* expectedVariable, const char* writeVariable,
                                    int32_t top, int32_t left, uint32_t height, uint32_t width,
                                    uint32_t channelTolerance, uint32_t pixelsAllowed);
// When the environment variable `folderVariable` names a folder, writes the
// frame there as <name>.pcx (to be looked at) and notes "<name> frame
// written"; else does nothing.
void E2eScript_WriteFrameInto(const char* folderVariable, const std::string& name);
// Captures the frame, has the program save its screenshot (the next free
// screenNN.pcx in the game directory) at the same step, and fails unless the
// screenshot holds the captured frame exactly; the captured frame is also
// written to `writeTo` when that is a nonempty path.
void E2eScript_CheckScreenshot(const char* what, const char* writeTo);
// The screen as 0x00RRGGBB words, row by row (fails when it cannot be read).
std::vector<uint32_t> E2eScript_CaptureScreen();
// Fails unless the last present drew the pointer at the pointer's place (its
// top-left corner within the cursor's size of the hot spot); notes "the
// pointer is drawn <where>".
void E2eScript_ExpectPointerDrawn(const char* where);
