// Run-time modules: built-in tables for the Windows modules the engine imports
// from, the dynamic loader for everything else.
//
// A built-in module's handle is the address of its record here; it counts as
// loaded while its reference count is above zero ("KERNEL32" always is).
// Function names match exactly, as GetProcAddress does; module names without
// regard to case.
#include "os/modules.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One emulated module. Its address doubles as the handle given to callers, so records must stay at
// a fixed place for the whole run. The reference count changes only under moduleMutex and never
// drops below zero; for an always-loaded module it stays at 0 and is not consulted.
struct BuiltinModule {
    const char* name;
    bool alwaysLoaded;
    int references;
};

// A row of the fixed export table. The function is kept as an untyped pointer, so the caller must
// cast it back to the exact signature before calling it.
struct BuiltinExport {
    const char* module;
    const char* name;
    void* function;
};

// An export registered at run time. The module field points at the name inside the built-in
// record, which lives as long as the program, while the function's name is a copy, so the
// registering caller may discard its own string.
struct AddedExport {
    const char* module;
    std::string name;
    void* function;
};

}  // namespace

static BuiltinModule builtinModules[] = {
    {"KERNEL32", true, 0},
    {"ADVAPI32", false, 0},
    {"WSOCK32", false, 0},
};

static std::mutex moduleMutex;

// KERNEL32

static void* Kernel32_LoadLibraryA(const char* name) { return OsModule_Load(name); }
// Turns the bool into the nonzero-for-success integer that Windows callers test.
static int Kernel32_FreeLibrary(void* module) { return OsModule_Free(module) ? 1 : 0; }

// ADVAPI32: Linux has no registry, so every key is missing (error 2, "file
// not found") and the engine's registry reads end empty.

static int32_t Advapi32_RegOpenKeyExA(void*, const char*, uint32_t, uint32_t, void** result) {
    // Clears the caller's key, so code that ignores the error finds null there rather than an
    // uninitialised value.
    if (result != nullptr) *result = nullptr;
    return 2;
}

// Fails without touching the type, data or size outputs; they keep whatever the caller put in
// them.
static int32_t Advapi32_RegQueryValueExA(void*, const char*, uint32_t*, uint32_t*, uint8_t*, uint32_t*) { return 2; }

// No key is ever opened here, so there is none to close and the call reports an error.
static int32_t Advapi32_RegCloseKey(void*) { return 6; }

// WSOCK32 (os/winsock.cpp).
uintptr_t Wsock_socket(int32_t, int32_t, int32_t);
int32_t Wsock_bind(uintptr_t, const void*, int32_t);
int32_t Wsock_closesocket(uintptr_t);
uint16_t Wsock_htons(uint16_t);
uint32_t Wsock_inet_addr(const char*);
char* Wsock_inet_ntoa(uint32_t);
int32_t Wsock_ioctlsocket(uintptr_t, int32_t, uint32_t*);
int32_t Wsock_recvfrom(uintptr_t, char*, int32_t, int32_t, void*, int32_t*);
int32_t Wsock_sendto(uintptr_t, const char*, int32_t, int32_t, const void*, int32_t);
int32_t Wsock_setsockopt(uintptr_t, int32_t, int32_t, const char*, int32_t);
struct OsHostEntry* Wsock_gethostbyname(const char*);
int32_t Wsock_WSACleanup();
int32_t Wsock_WSAGetLastError();
int32_t Wsock_WSAStartup(uint16_t, void*);

// The exports of the built-in modules, one row per function. More may join
// through OsModule_AddExport.
static const BuiltinExport builtinExports[] = {
    {"KERNEL32", "LoadLibraryA", reinterpret_cast<void*>(&Kernel32_LoadLibraryA)},
    {"KERNEL32", "FreeLibrary", reinterpret_cast<void*>(&Kernel32_FreeLibrary)},
    {"ADVAPI32", "RegOpenKeyExA", reinterpret_cast<void*>(&Advapi32_RegOpenKeyExA)},
    {"ADVAPI32", "RegQueryValueExA", reinterpret_cast<void*>(&Advapi32_RegQueryValueExA)},
    {"ADVAPI32", "RegCloseKey", reinterpret_cast<void*>(&Advapi32_RegCloseKey)},
    {"WSOCK32", "bind", reinterpret_cast<void*>(&Wsock_bind)},
    {"WSOCK32", "closesocket", reinterpret_cast<void*>(&Wsock_closesocket)},
    {"WSOCK32", "htons", reinterpret_cast<void*>(&Wsock_htons)},
    {"WSOCK32", "inet_addr", reinterpret_cast<void*>(&Wsock_inet_addr)},
    {"WSOCK32", "inet_ntoa", reinterpret_cast<void*>(&Wsock_inet_ntoa)},
    {"WSOCK32", "ioctlsocket", reinterpret_cast<void*>(&Wsock_ioctlsocket)},
    {"WSOCK32", "recvfrom", reinterpret_cast<void*>(&Wsock_recvfrom)},
    {"WSOCK32", "sendto", reinterpret_cast<void*>(&Wsock_sendto)},
    {"WSOCK32", "setsockopt", reinterpret_cast<void*>(&Wsock_setsockopt)},
    {"WSOCK32", "socket", reinterpret_cast<void*>(&Wsock_socket)},
    {"WSOCK32", "gethostbyname", reinterpret_cast<void*>(&Wsock_gethostbyname)},
    {"WSOCK32", "WSACleanup", reinterpret_cast<void*>(&Wsock_WSACleanup)},
    {"WSOCK32", "WSAGetLastError", reinterpret_cast<void*>(&Wsock_WSAGetLastError)},
    {"WSOCK32", "WSAStartup", reinterpret_cast<void*>(&Wsock_WSAStartup)},
};

// Once this many rows have been added, OsModule_AddExport refuses any more.
static constexpr size_t kAddedExportMax = 64;
static std::string hiddenExport;  // "MODULE!name" or empty; under moduleMutex
static std::vector<AddedExport> addedExports;  // under moduleMutex

// The built-in module of that name ("ADVAPI32", "advapi32.dll", ...), or null.
static BuiltinModule* findBuiltin(const char* name) {
    if (name == nullptr) return nullptr;
    size_t length = strlen(name);
    // Drops a ".dll" ending in any case: "advapi32.dll" goes from 12 characters to 8 and then
    // matches "ADVAPI32". A name that is just ".dll" is left whole.
    if (length > 4 && strcasecmp(name + length - 4, ".dll") == 0) length -= 4;
    for (BuiltinModule& module : builtinModules) {
        // The lengths must agree first, because strncasecmp looks at only `length` characters and
        // would otherwise let "KERNEL" match "KERNEL32".
        if (strlen(module.name) == length && strncasecmp(module.name, name, length) == 0) return &module;
    }
    return nullptr;
}

// Tells a built-in handle from a dynamic loader handle by address alone. The handle is never
// dereferenced, so any pointer may be passed in.
static BuiltinModule* builtinOfHandle(OsModuleHandle handle) {
    for (BuiltinModule& module : builtinModules) {
        if (handle == &module) return &module;
    }
    return nullptr;
}

static bool isLoaded(const BuiltinModule& module) { return module.alwaysLoaded || module.references > 0; }

OsModuleHandle OsModule_GetHandle(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (BuiltinModule* module = findBuiltin(name)) {
        std::lock_guard<std::mutex> lock(moduleMutex);
        return isLoaded(*module) ? module : nullptr;
    }
    // RTLD_NOLOAD takes a reference when the library is loaded; give it back
    // at once, the handle stays valid while the library is loaded.
    void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle;
}

OsModuleHandle OsModule_Load(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (BuiltinModule* module = findBuiltin(name)) {
        std::lock_guard<std::mutex> lock(moduleMutex);
        // Each successful load needs its own OsModule_Free: after two loads, the module still
        // counts as loaded after the first free.
        if (!module->alwaysLoaded) ++module->references;
        return module;
    }
    // RTLD_NOW makes unresolved function symbols fail here, as a null handle, rather than at a
    // later call. The loader keeps its own count for these libraries.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

bool OsModule_Free(OsModuleHandle handle) {
    if (handle == nullptr) return false;
    if (BuiltinModule* module = builtinOfHandle(handle)) {
        std::lock_guard<std::mutex> lock(moduleMutex);
        if (module->alwaysLoaded) return true;
        // A free without a matching load fails and leaves the count at 0.
        if (module->references <= 0) return false;
        --module->references;
        return true;
    }
    return dlclose(handle) == 0;
}

// Looks up a function in a loaded module. The lock covers only the lookup and is released before
// the caller can invoke the result; that matters because the exported LoadLibraryA and FreeLibrary
// take the same non-recursive mutex themselves.
void* OsModule_GetProc(OsModuleHandle handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    if (BuiltinModule* module = builtinOfHandle(handle)) {
        std::lock_guard<std::mutex> lock(moduleMutex);
        if (!isLoaded(*module)) return nullptr;
        // Tested before both tables, so hiding works on fixed and added exports alike.
        if (!hiddenExport.empty() && hiddenExport == std::string(module->name) + "!" + name) return nullptr;
        for (const BuiltinExport& row : builtinExports) {
            if (strcmp(row.module, module->name) == 0 && strcmp(row.name, name) == 0) return row.function;
        }
        for (const AddedExport& row : addedExports) {
            if (strcmp(row.module, module->name) == 0 && row.name == name) return row.function;
        }
        return nullptr;
    }
    return dlsym(handle, name);
}

// Adds a function to a built-in module, which need not be loaded yet; OsModule_GetProc finds it
// only while the module is loaded. A name already present in either table is refused, so existing
// functions can't be replaced.
bool OsModule_AddExport(const char* moduleName, const char* name, void* function) {
    BuiltinModule* module = findBuiltin(moduleName);
    if (module == nullptr || name == nullptr || name[0] == '\0' || function == nullptr) return false;
    std::lock_guard<std::mutex> lock(moduleMutex);
    for (const BuiltinExport& row : builtinExports) {
        if (strcmp(row.module, module->name) == 0 && strcmp(row.name, name) == 0) return false;
    }
    for (const AddedExport& row : addedExports) {
        if (strcmp(row.module, module->name) == 0 && row.name == name) return false;
    }
    if (addedExports.size() >= kAddedExportMax) return false;
    addedExports.push_back({module->name, name, function});
    return true;
}

// Only one export is hidden at a time: a new call replaces the previous choice, and an unknown
// module or a null name clears it. Pointers already handed out keep working, since only later
// lookups are affected.
void OsModule_HideExport(const char* moduleName, const char* name) {
    BuiltinModule* module = findBuiltin(moduleName);
    std::lock_guard<std::mutex> lock(moduleMutex);
    hiddenExport = module != nullptr && name != nullptr ? std::string(module->name) + "!" + name : std::string();
}
