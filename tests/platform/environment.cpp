/*
 * Registers a PlatformEnvironment with GoogleTest during static initialization, before any test
 * runs.
 */
#include "tests/platform/platform_support.h"

static ::testing::Environment* const platformEnvironment =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);
