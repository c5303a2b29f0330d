// Run-time imports: functions the engine calls through pointers resolved at
// start-up, and the list of modules loaded for them.
//
// Before DllImports_Resolve a row holds the function's name; afterwards the
// row's first field is the function itself (cast it to the row's type below).
#pragma once

#include <cstdint>

struct DllImportRow {
    const void* function;  // the function's name before resolving, its address after
    const char* module;
};
inline constexpr int kDllImportRows = 6;  // five functions and the end row
extern DllImportRow DllImportTable[kDllImportRows];

// The rows and the Windows signatures of their functions.
enum DllImportRowIndex : int {
    kDllImportLoadLibraryA = 0,
    kDllImportFreeLibrary = 1,
    kDllImportRegOpenKeyExA = 2,
    kDllImportRegQueryValueExA = 3,
    kDllImportRegCloseKey = 4,
};
using DllLoadLibraryAFn = void* (*)(const char* name);
using DllFreeLibraryFn = int (*)(void* module);
using DllRegOpenKeyExAFn = int32_t (*)(void* key, const char* subKey, uint32_t options, uint32_t access,
                                       void** result);
using DllRegQueryValueExAFn = int32_t (*)(void* key, const char* name, uint32_t* reserved, uint32_t* type,
                                          uint8_t* data, uint32_t* size);
using DllRegCloseKeyFn = int32_t (*)(void* key);

struct LoadedModule {
    void* handle;  // 0 once freed
    const char* name;
};
inline constexpr uint32_t kLoadedModuleMax = 16;
extern LoadedModule LoadedModuleList[kLoadedModuleMax];
extern uint32_t LoadedModuleCount;

// Fills DllImportTable with its rows (the table starts filled; this puts the
// names back and marks every row unresolved).
void DllImports_InitTable();
// Resolves every row: 0, 15 (LoadLibraryA's module not loaded), 16 (a
// function missing) or 17 (a module not loadable), details in ErrorDetailText.
// Rows already resolved are kept, so a second call does nothing.
uint32_t DllImports_Resolve();
// True once `row` holds its function's address.
bool DllImports_IsResolved(int row);
// Loads a module through row 0 and lists it; null before Resolve, when 16
// modules are listed or when it does not load. The name (noted in detail 0)
// must live as long as the list.
void* DllImports_LoadLibrary(const char* name);
// 0 with the function in *out, or 16 (*out null; function name in detail 0,
// the module's listed name or nothing in detail 1).
uint32_t DllImports_GetProcAddress(void** out, void* module, const char* name);
// Frees every listed module with a handle (through row 1) and clears its
// handle; the count stays.
void DllImports_FreeAll();
