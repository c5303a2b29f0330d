// Vulkan physical devices as display adapters: the loader is opened with
// dlopen, an instance is made without layers or extensions, each device's
// properties and memory heaps are read, and everything is given back.
#include "os/display_adapters.h"

#define VK_NO_PROTOTYPES
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cerrno>
#include <cstring>

namespace {

// The file name carries the ABI number 1, so the run-time library is found without the development
// package's unversioned link.
constexpr const char* kLoader = "libvulkan.so.1";
constexpr uint32_t kNoEntryPoint = 0x80004005u;

}  // namespace

const char* OsDisplayAdapters_LoaderName() { return kLoader; }

// Both outputs are reset first, so after a failure the list is empty and *code alone carries the
// reason. A machine whose loader works but has no devices still gets kOsAdaptersListed, with an
// empty list.
uint32_t OsDisplayAdapters_List(std::vector<OsDisplayAdapter>* out, uint32_t* code) {
    out->clear();
    *code = 0;
    // dlopen reports through dlerror and need not set errno. Clearing it keeps an older error from
    // being reported as this one, and ENOENT stands in when it is still 0.
    errno = 0;
    void* loader = dlopen(kLoader, RTLD_NOW | RTLD_LOCAL);
    if (loader == nullptr) {
        *code = static_cast<uint32_t>(errno != 0 ? errno : ENOENT);
        return kOsAdaptersNoLoader;
    }
    // The one symbol taken with dlsym; every other function comes from it, so the program has no
    // link-time need for Vulkan.
    auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
    // vkCreateInstance is a global command and is asked for with a null instance. A missing
    // getProc leaves createInstance null too, so one test covers both.
    auto createInstance = getProc != nullptr ? reinterpret_cast<PFN_vkCreateInstance>(
                                                   getProc(nullptr, "vkCreateInstance"))
                                             : nullptr;
    if (createInstance == nullptr) {
        *code = kNoEntryPoint;
        dlclose(loader);
        return kOsAdaptersNoInstance;
    }
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    // Vulkan errors are negative and reach *code as their 32-bit pattern:
    // VK_ERROR_INCOMPATIBLE_DRIVER, -9, becomes 0xFFFFFFF7. No instance exists after a failure, so
    // only the library is given back.
    VkResult result = createInstance(&info, nullptr, &instance);
    if (result != VK_SUCCESS) {
        *code = static_cast<uint32_t>(result);
        dlclose(loader);
        return kOsAdaptersNoInstance;
    }
    auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
    auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices"));
    auto properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(
        getProc(instance, "vkGetPhysicalDeviceProperties"));
    auto memory = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
        getProc(instance, "vkGetPhysicalDeviceMemoryProperties"));
    uint32_t count = 0;
    std::vector<VkPhysicalDevice> devices;
    // The first call only asks for the count. A missing function, an error or a count of 0 leaves
    // the vector empty, and the code still runs on to the cleanup below.
    if (enumerate != nullptr && properties != nullptr && memory != nullptr &&
        enumerate(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
        devices.resize(count);
        // The second call writes back how many handles it filled in. VK_INCOMPLETE is positive and
        // passes the test, so the list then holds what fitted; the second resize drops unfilled
        // entries, for example when 3 were counted and 2 written.
        if (enumerate(instance, &count, devices.data()) < 0) count = 0;
        devices.resize(count);
    }
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties p{};
        properties(device, &p);
        VkPhysicalDeviceMemoryProperties m{};
        memory(device, &m);
        OsDisplayAdapter adapter{};
        // GCC 12 reads a 255-byte name as cut off without its terminator; the
        // record is zeroed above, so its last byte always ends the name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
        strncpy(adapter.name, p.deviceName, sizeof adapter.name - 1);
#pragma GCC diagnostic pop
        adapter.vendor = p.vendorID;
        adapter.device = p.deviceID;
        // Only a discrete device's local heaps count as dedicated. One with an 8 GiB local heap
        // and a 16 GiB host heap gives 8 dedicated and 16 shared; an integrated device's local
        // heap is added to the shared sum, since it lives in system memory.
        bool discrete = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
        for (uint32_t h = 0; h < m.memoryHeapCount && h < VK_MAX_MEMORY_HEAPS; ++h) {
            bool local = (m.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0;
            (discrete && local ? adapter.dedicatedVideoBytes : adapter.sharedSystemBytes) += m.memoryHeaps[h].size;
        }
        // Splits the number with Vulkan's own packing of 3, 7, 10 and 12 bits: 0x00403005 gives 0,
        // 1, 3, 5.
        adapter.driverVersion[0] = static_cast<uint16_t>(VK_API_VERSION_VARIANT(p.driverVersion));
        adapter.driverVersion[1] = static_cast<uint16_t>(VK_API_VERSION_MAJOR(p.driverVersion));
        adapter.driverVersion[2] = static_cast<uint16_t>(VK_API_VERSION_MINOR(p.driverVersion));
        adapter.driverVersion[3] = static_cast<uint16_t>(VK_API_VERSION_PATCH(p.driverVersion));
        adapter.software = p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
        out->push_back(adapter);
    }
    // The instance must go before dlclose, because destroy points into the library. The adapters
    // in the list are plain copies and outlive both.
    if (destroy != nullptr) destroy(instance, nullptr);
    dlclose(loader);
    return kOsAdaptersListed;
}

// Needs no instance, since extension enumeration is a global command. With a count of 0 the answer
// is true as soon as the loader opens.
bool OsVulkan_HasInstanceExtensions(const char* const* names, uint32_t count) {
    void* loader = dlopen(kLoader, RTLD_NOW | RTLD_LOCAL);
    if (loader == nullptr) return false;
    auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(loader, "vkGetInstanceProcAddr"));
    auto enumerate = getProc != nullptr ? reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(
                                              getProc(nullptr, "vkEnumerateInstanceExtensionProperties"))
                                        : nullptr;
    std::vector<VkExtensionProperties> offered;
    uint32_t n = 0;
    if (enumerate != nullptr && enumerate(nullptr, &n, nullptr) == VK_SUCCESS) {
        offered.resize(n);
        if (enumerate(nullptr, &n, offered.data()) < 0) n = 0;
        offered.resize(n);
    }
    // The offered names are copied into the vector, so the library can be closed before they are
    // compared.
    dlclose(loader);
    for (uint32_t i = 0; i < count; ++i) {
        bool found = false;
        for (const VkExtensionProperties& e : offered) found = found || strcmp(e.extensionName, names[i]) == 0;
        if (!found) return false;
    }
    return true;
}
