// What the end-to-end scripts that look at a running game share: the game
// held after a step (a wrapped world step sets the frame's step budget above
// the limit), so that a frame shows one known step; the frame read back;
// an army's screen rectangle (where its selection frame goes); and the
// models left out of a frame (their tint's alpha cleared), to tell the
// pixels they draw from the ground behind them.
#pragma once

#include <cstdint>
#include <vector>

struct Army;
struct WorldObject;

// Chains the hold into the world step; call at the script's first frame.
void GameViewHold_Install();
// Holds the game after step `step` (or the next step after it has passed).
void GameViewHold_After(uint32_t step);
// True once the game is held; the step and the page tick it was held at.
bool GameViewHold_Held();
uint32_t GameViewHold_Step();
uint32_t GameViewHold_PageTick();
// True two frames after the game was held: the view is drawn with that step.
bool GameViewHold_Drawn();
void GameViewHold_Release();

struct ScreenRect {
    int32_t left, top, right, bottom;
};
WorldObject* GameView_RootOf(const Army* army);
// The rectangle the last frame drew the army's model tree in.
ScreenRect GameView_BoundsOf(const Army* army);
// The local player's selected armies, in the selection's order.
std::vector<Army*> GameView_Selected();

// Clears the tint's alpha of every world object, so that the next frame is
// drawn without the models; Restore puts the tints back.
void GameView_LeaveModelsOut();
void GameView_RestoreModels();
