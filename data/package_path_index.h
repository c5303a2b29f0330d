// The mounted packages' entry paths, hashed to the rows that hold them, so
// that Package_FindEntry answers without scanning every directory row.
//
// Every row whose path can be found (a NUL within the first 245 units and no
// upper-case A-Z before it: the lookup lowers its key) is entered under the
// hash of its path; a path held by several rows keeps them all, and a lookup
// takes the lowest (slot, row) among equal paths: the row a scan of the
// slots in order, each from its first row, meets first. The index is a cache
// of PackageMountTable, changed in step by the package code wherever it
// changes a directory; it lives on the standard heap and is never saved.
#pragma once

#include <cstdint>

// Enters rows [0, count) of a mounted slot.
void PackagePathIndex_AddSlot(uint32_t slot);
// Enters one row of a slot (a row appended to its directory).
void PackagePathIndex_AddRow(uint32_t slot, uint32_t row);
// Forgets every row of a slot, before its directory changes or goes.
void PackagePathIndex_RemoveSlot(uint32_t slot);
// Forgets everything.
void PackagePathIndex_Clear();
// Enters the whole mount table anew: for code that fills PackageMountTable or
// its rows by hand rather than by mounting.
void PackagePathIndex_Rebuild();
// The first row holding `key` (`units` units and its NUL, no A-Z): true with
// its slot and row.
bool PackagePathIndex_Find(const char16_t* key, uint32_t units, uint32_t* slot, uint32_t* row);
