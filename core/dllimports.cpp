// Run-time imports: the import table resolved at start-up and the list of
// modules loaded for the engine (the table's own and the network transport's).
//
// Both are written only on the main thread during start-up and shutdown. A
// row keeps its name until it is resolved; a separate flag per row tells the
// two apart, so that no code ever calls a name or looks up an address.
#include "core/dllimports.h"

#include <cctype>

#include "core/errors.h"
#include "os/modules.h"

DllImportRow DllImportTable[kDllImportRows] = {
    {"LoadLibraryA", "KERNEL32"},
    {"FreeLibrary", "KERNEL32"},
    {"RegOpenKeyExA", "ADVAPI32"},
    {"RegQueryValueExA", "ADVAPI32"},
    {"RegCloseKey", "ADVAPI32"},
    {nullptr, nullptr},
};
LoadedModule LoadedModuleList[kLoadedModuleMax];
uint32_t LoadedModuleCount = 0;

static bool rowResolved[kDllImportRows];

void DllImports_InitTable() {
    DllImportTable[0] = {"LoadLibraryA", "KERNEL32"};
    DllImportTable[1] = {"FreeLibrary", "KERNEL32"};
    DllImportTable[2] = {"RegOpenKeyExA", "ADVAPI32"};
    DllImportTable[3] = {"RegQueryValueExA", "ADVAPI32"};
    DllImportTable[4] = {"RegCloseKey", "ADVAPI32"};
    DllImportTable[5] = {nullptr, nullptr};
    for (bool& resolved : rowResolved) resolved = false;
}

bool DllImports_IsResolved(int row) { return row >= 0 && row < kDllImportRows && rowResolved[row]; }

static void* loadThroughRow0(const char* name) {
    auto loadLibrary = reinterpret_cast<DllLoadLibraryAFn>(const_cast<void*>(DllImportTable[kDllImportLoadLibraryA].function));
    return loadLibrary(name);
}

uint32_t DllImports_Resolve() {
    for (int row = 0; row < kDllImportRows && DllImportTable[row].function != nullptr; ++row) {
        if (rowResolved[row]) continue;
        const char* functionName = static_cast<const char*>(DllImportTable[row].function);
        const char* moduleName = DllImportTable[row].module;
        OsModuleHandle module = OsModule_GetHandle(moduleName);
        if (module == nullptr) {
            // Row 0 is LoadLibraryA itself: without its module nothing loads.
            if (row == kDllImportLoadLibraryA) {
                ErrorDetail_SetAscii(0, moduleName);
                return kErrorImportModuleNotLoaded;
            }
            // A full list cannot take the module: refused before loading,
            // instead of writing past the list.
            if (LoadedModuleCount >= kLoadedModuleMax) {
                ErrorDetail_SetAscii(0, moduleName);
                return kErrorImportModuleNotLoadable;
            }
            module = loadThroughRow0(moduleName);
            if (module == nullptr) {
                ErrorDetail_SetAscii(0, moduleName);
                return kErrorImportModuleNotLoadable;
            }
            LoadedModuleList[LoadedModuleCount++] = {module, moduleName};
        }
        void* address = OsModule_GetProc(module, functionName);
        if (address == nullptr) {
            ErrorDetail_SetAscii(0, functionName);
            ErrorDetail_SetAscii(1, moduleName);
            return kErrorImportFunctionMissing;
        }
        DllImportTable[row].function = address;
        rowResolved[row] = true;
    }
    return kErrorNone;
}

// Module names compare without regard to ASCII case, as the system's loader does.
static bool sameModuleName(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    return *a == *b;
}

void* DllImports_LoadLibrary(const char* name) {
    ErrorDetail_SetAscii(0, name);
    if (!rowResolved[kDllImportLoadLibraryA]) return nullptr;
    // A module listed already keeps its one entry: a repeated load (the
    // transport loaded again in the same process) hands back its handle, or
    // reloads it into that entry once it was freed, instead of filling the list.
    for (uint32_t i = 0; i < LoadedModuleCount && i < kLoadedModuleMax; ++i) {
        LoadedModule& listed = LoadedModuleList[i];
        if (listed.name == nullptr || !sameModuleName(listed.name, name)) continue;
        if (listed.handle == nullptr) listed.handle = loadThroughRow0(name);
        return listed.handle;
    }
    if (LoadedModuleCount >= kLoadedModuleMax) return nullptr;
    void* module = loadThroughRow0(name);
    if (module != nullptr) LoadedModuleList[LoadedModuleCount++] = {module, name};
    return module;
}

uint32_t DllImports_GetProcAddress(void** out, void* module, const char* name) {
    ErrorDetail_SetAscii(0, name);
    void* address = OsModule_GetProc(module, name);
    if (out != nullptr) *out = address;
    if (address != nullptr) return kErrorNone;
    ErrorDetail_SetAscii(1, "");
    for (uint32_t i = 0; i < LoadedModuleCount && module != nullptr; ++i) {
        if (LoadedModuleList[i].handle == module) {
            ErrorDetail_SetAscii(1, LoadedModuleList[i].name);
            break;
        }
    }
    return kErrorImportFunctionMissing;
}

void DllImports_FreeAll() {
    for (uint32_t i = 0; i < LoadedModuleCount && i < kLoadedModuleMax; ++i) {
        void* module = LoadedModuleList[i].handle;
        if (module == nullptr) continue;
        LoadedModuleList[i].handle = nullptr;
        // After a failed Resolve (the fatal path shuts down too) row 1 may
        // still hold its name: free through the module layer then.
        if (rowResolved[kDllImportFreeLibrary]) {
            reinterpret_cast<DllFreeLibraryFn>(const_cast<void*>(DllImportTable[kDllImportFreeLibrary].function))(module);
        } else {
            OsModule_Free(module);
        }
    }
}
