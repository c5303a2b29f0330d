// The frontend's statistics texts: thirteen number texts of 16 UTF-16 units
// refreshed by every frontend step (frames and render packets since the last
// refresh, the menu camera, the latched mouse position, the arena's free
// bytes) and a fourteenth kept empty. Main thread, under the frontend lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFrontendStatisticsTexts = 14;
inline constexpr uint32_t kFrontendStatisticsUnits = 16;
// The four counter texts (frames, per frame, two spares) are refreshed once
// in this many calls, and the counters then start again from 0.
inline constexpr uint32_t kFrontendStatisticsCountdown = 20;

enum FrontendStatisticsText : uint32_t {
    kStatFrames,
    kStatPerFrame,
    kStatSpare1,
    kStatSpare2,
    kStatCameraX,
    kStatCameraY,
    kStatCameraZ,
    kStatAngle1,
    kStatAngle2,
    kStatAngle3,
    kStatMouse1,
    kStatMouse2,
    kStatArenaFree,
    kStatEmpty,
};

extern char16_t FrontendStatisticsTexts[kFrontendStatisticsTexts][kFrontendStatisticsUnits];
// Scenes drawn by the frontend's scene view since the last refresh.
extern uint32_t FrontendStatisticsSceneCount;
// The countdown to the next counter refresh (20 at start).
extern uint32_t FrontendStatisticsCountdown;

void FrontendStatistics_Update();
