// Run-time imports: functions the engine calls through pointers resolved at
// start-up, and the list of modules loaded for them.
#pragma once

#include <cstdint>

struct DllImportRow {
    const void* function;  // the function's name before resolving, its address after
    const char* module;
};
inline constexpr int kDllImportRows = 6;  // five functions and the end row
extern DllImportRow DllImportTable[kDllImportRows];

struct LoadedModule {
    void* handle;  // 0 once freed
    const char* name;
};
inline constexpr uint32_t kLoadedModuleMax = 16;
extern LoadedModule LoadedModuleList[kLoadedModuleMax];
extern uint32_t LoadedModuleCount;

// Fills DllImportTable with its rows (run before WinMain).
void DllImports_InitTable();
// Resolves every row: 0, 15 (LoadLibraryA's module not loaded), 16 (a
// function missing) or 17 (a module not loadable), details in ErrorDetailText.
uint32_t DllImports_Resolve();
void* DllImports_LoadLibrary(const char* name);
uint32_t DllImports_GetProcAddress(void** out, void* module, const char* name);
void DllImports_FreeAll();
