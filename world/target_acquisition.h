// Target acquisition: every army with weapons (or a repair ability) scores
// the armies in reach and keeps or changes its target. The score is a
// fixed-point sum of a priority by the candidate's runtime class, the slack
// inside the weapon range, the two armies' effectiveness against each other's
// unit category and the candidate's damage. Main thread only; integer
// arithmetic only, so every peer chooses the same targets.
#pragma once

#include <cstdint>

struct Army;
struct WorldContext;

// Priority by runtime class 0..23 (the computer player's attacks use it too).
extern const int32_t TargetClassPriority[24];
// The priority of a runtime class; 0 outside 0..23.
int32_t TargetClassPriority_Of(uint32_t runtimeClass);

// The cannot-hurt shift of the last scored candidate (2 when the candidate's
// effectiveness against the army's own category is 0, else 0), and that of
// the best candidate of the last search (0 when none was found).
extern uint32_t TargetAcquisitionLastShift;
extern uint32_t TargetAcquisitionBestShift;

// The candidate's score for the army (0: not a target). mode > 0 looks for
// enemies, mode <= 0 for own units to repair; yMask and xMask are the army's
// span masks. A score that does not beat `best` is returned without the
// line-of-fire test.
int32_t TargetAcquisition_ScoreCandidate(int32_t best, int64_t mode, uint32_t yMask, uint32_t xMask,
                                         const Army* candidate, const Army* army);
// The best-scoring army of the world list for the army, or null; *mode gets
// the sum of the army's effectiveness values (1 when it is 0).
Army* TargetAcquisition_FindBest(WorldContext* world, const Army* army, int64_t* mode);
// Keeps the army's target for a while, or chooses a new one.
void TargetAcquisition_Retarget(WorldContext* world, Army* army);
