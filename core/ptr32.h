// 32-bit fields that hold addresses.
//
// Records of the game state and the tables that keep the game data's layout
// hold pointers and code addresses as 32-bit values. Every store of an address
// into such a field goes through Ptr32_FromPointer, which ends the program
// through Ptr32 when the address does not fit; every load goes through
// Ptr32_ToPointer. No other code converts between the two.
#pragma once

#include <cstdint>

// Logs the overflow, a memory report and a stack dump, then ends the process
// with exit code 245: no shutdown of the subsystems, no message box.
[[noreturn]] void Ptr32(uint64_t value);

// A 64-bit value fits a 32-bit field when it equals the sign extension of its
// own low 32 bits; for addresses this means below 0x80000000.
inline bool Ptr32_Fits(uint64_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)))) == value;
}

inline uint32_t Ptr32_FromValue(uint64_t value) {
    if (!Ptr32_Fits(value)) Ptr32(value);
    return static_cast<uint32_t>(value);
}

inline uint32_t Ptr32_FromPointer(const void* pointer) {
    return Ptr32_FromValue(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
}

template <class T = void>
inline T* Ptr32_ToPointer(uint32_t field) {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(field));
}
