// The frontend's statistics texts (see frontend_statistics.h). Every text is
// written by the number formatter slot with the flags of its kind: plain
// counts (64), values per scene draw with two decimals (68), signed camera
// values with a thousands separator (193), signed mouse words (65) and the
// arena's free bytes in hex (66).
#include "frontend/frontend_statistics.h"

#include <algorithm>

#include "core/arena.h"
#include "core/text.h"
#include "frontend/frontend.h"
#include "platform/input.h"
#include "render/camera.h"
#include "render/driver.h"

char16_t FrontendStatisticsTexts[kFrontendStatisticsTexts][kFrontendStatisticsUnits];
uint32_t FrontendStatisticsSceneCount;
uint32_t FrontendStatisticsCountdown = kFrontendStatisticsCountdown;

static void format(uint32_t flags, uint32_t fraction, uint32_t divisor, uint32_t value, uint32_t text) {
    if (TextHook_FormatNumber != nullptr) TextHook_FormatNumber(flags, fraction, 10, divisor, value, FrontendStatisticsTexts[text]);
}

void FrontendStatistics_Update() {
    if (FrontendStatisticsCountdown <= 1) {
        FrontendStatisticsCountdown = kFrontendStatisticsCountdown;
        const uint32_t frames = FrontendStatisticsSceneCount;
        const uint32_t perFrame = std::max<uint32_t>(frames, 1);
        format(64, 0, 1, frames, kStatFrames);
        format(68, 2, perFrame, RasterPacketCount, kStatPerFrame);
        format(68, 2, perFrame, 0, kStatSpare1);
        format(68, 2, perFrame, 0, kStatSpare2);
        FrontendStatisticsSceneCount = 0;
        RasterPacketCount = 0;
    } else {
        --FrontendStatisticsCountdown;
    }
    int32_t position[3] = {}, angles[3] = {};
    if (const UiNode* view = Frontend_SceneView(); view != nullptr) {
        Camera_GetPosition(position, view);
        Camera_GetAngles(angles, view);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        format(193, 0, 1, static_cast<uint32_t>(position[i]), kStatCameraX + i);
        format(193, 0, 1, static_cast<uint32_t>(angles[i]), kStatAngle1 + i);
    }
    format(65, 0, 1, static_cast<uint32_t>(MouseLatch.x), kStatMouse1);
    format(65, 0, 1, static_cast<uint32_t>(MouseLatch.y), kStatMouse2);
    format(66, 0, 1, ArenaHooks.TotalFree != nullptr ? ArenaHooks.TotalFree() : 0, kStatArenaFree);
    FrontendStatisticsTexts[kStatEmpty][0] = 0;
}
