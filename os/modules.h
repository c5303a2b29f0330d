// Run-time modules (the Linux form of GetModuleHandleA, LoadLibraryA,
// GetProcAddress and FreeLibrary).
//
// The Windows modules that the engine imports from ("KERNEL32", "ADVAPI32",
// "WSOCK32") are built-in tables of this layer's own functions, matched by
// name without regard to case; any other name goes to the dynamic loader.
// "KERNEL32" counts as loaded from the start, the others once loaded.
#pragma once

using OsModuleHandle = void*;

OsModuleHandle OsModule_GetHandle(const char* name);
OsModuleHandle OsModule_Load(const char* name);
bool OsModule_Free(OsModuleHandle module);
void* OsModule_GetProc(OsModuleHandle module, const char* name);
