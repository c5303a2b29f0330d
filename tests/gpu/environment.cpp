#include <dlfcn.h>

#include "tests/platform/platform_support.h"

namespace {

// The device tests run with leak detection and tests/gpu/lsan_driver.supp.
// The driver is kept loaded for the whole process, so that the frames of its
// own leaks name its library (an unloaded library shows as an unknown module,
// which no suppression can name).
class GpuEnvironment : public PlatformEnvironment {
public:
    void SetUp() override {
        PlatformEnvironment::SetUp();
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    }
};

}  // namespace

static ::testing::Environment* const gpuEnvironment = ::testing::AddGlobalTestEnvironment(new GpuEnvironment);
