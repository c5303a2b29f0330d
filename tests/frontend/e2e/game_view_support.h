// What the end-to-end scripts that look at a running game share: the game
// held after a step (a wrapped world step sets the frame's step budget above
// the limit), so that a frame shows one known step; the frame read back;
// an army's screen rectangle (where its selection frame goes); the models
// left out of a frame (their tint's alpha cleared), to tell the pixels they
// draw from the ground behind them; and how a see-through model lies over
// the frame.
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
// The rectangle around those of all the armies (not empty), widened by
// `margin` on every side: where a rubber band around them goes.
ScreenRect GameView_Around(const std::vector<Army*>& armies, int32_t margin);
// The local player's selected armies, in the selection's order.
std::vector<Army*> GameView_Selected();

// Clears the tint's alpha of every world object, so that the next frame is
// drawn without the models; Restore puts the tints back.
void GameView_LeaveModelsOut();
void GameView_RestoreModels();

// A see-through model (the placement ghost) against the same view without
// it and against the same model drawn solid at its place, inside `r`
// (clipped to the screen): `drawn` counts the pixels where the frame with
// it differs from the frame without it, `solid` those of them that equal
// the frame with the solid model. A ghost drawn opaque equals the solid
// model wherever it is drawn.
struct GhostPixels {
    uint32_t inside = 0, drawn = 0, solid = 0;
};
GhostPixels GameView_GhostDifference(const std::vector<uint32_t>& withGhost, const std::vector<uint32_t>& without,
                                     const std::vector<uint32_t>& withSolid, const ScreenRect& r);
// Drawn over at least a third of the rectangle, yet equal to the solid
// model in under a quarter of it.
bool GameView_GhostSeeThrough(const GhostPixels& pixels);
// The check of the scripts: the frame now (the `what`, solid, standing in
// `r`) against the frames with the ghost and without it; a script failure
// naming the pixels when the ghost was not drawn see-through there, else
// the note "the placement ghost was drawn see-through where the <what>
// stands (over ...)".
void GameView_ExpectGhostSeeThrough(const std::vector<uint32_t>& withGhost, const std::vector<uint32_t>& without,
                                    const ScreenRect& r, const char* what);
