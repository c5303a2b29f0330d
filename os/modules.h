// Run-time modules (the Linux form of GetModuleHandleA, LoadLibraryA,
// GetProcAddress and FreeLibrary).
//
// The Windows modules that the engine imports from ("KERNEL32", "ADVAPI32",
// "WSOCK32") are built-in tables of this layer's own functions, matched by
// name without regard to case (a ".dll" ending is allowed); any other name
// goes to the dynamic loader. "KERNEL32" counts as loaded from the start, the
// others once loaded (Load and Free count like reference counts).
//
// The built-in exports, with their Windows signatures:
//   KERNEL32  LoadLibraryA      void* (const char* name)
//             FreeLibrary       int (void* module)            nonzero on success
//   ADVAPI32  RegOpenKeyExA     int32_t (void* key, const char* subKey,
//                                        uint32_t options, uint32_t access,
//                                        void** result)        always 2: Linux has
//                                                              no registry
//             RegQueryValueExA  int32_t (void* key, const char* name,
//                                        uint32_t* reserved, uint32_t* type,
//                                        uint8_t* data, uint32_t* size)  always 2
//             RegCloseKey       int32_t (void* key)           always 6 (no key is open)
//   WSOCK32   the fourteen Winsock 1.1 functions listed in os/winsock.h
#pragma once

using OsModuleHandle = void*;

// The handle of a loaded module, or null (no reference is taken).
OsModuleHandle OsModule_GetHandle(const char* name);
// Loads a module (one more reference); null when it cannot be loaded.
OsModuleHandle OsModule_Load(const char* name);
// Drops one reference; false for a null, unknown or unloaded module.
bool OsModule_Free(OsModuleHandle module);
// A function of a loaded module by its exact name, or null.
void* OsModule_GetProc(OsModuleHandle module, const char* name);

// Adds a function to a built-in module's exports (for layers above this one,
// such as the network layer's socket functions). False when the module is not
// built in, the name is taken or the export table is full.
bool OsModule_AddExport(const char* module, const char* name, void* function);

// Test hook: makes one export of a built-in module look missing (null names
// show everything again).
void OsModule_HideExport(const char* module, const char* name);
