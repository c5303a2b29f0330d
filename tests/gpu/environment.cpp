#include "tests/platform/platform_support.h"

static ::testing::Environment* const gpuEnvironment = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);
