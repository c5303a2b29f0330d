// The global operator new and delete forms: every one of them is served by the
// low-memory allocator, so that the program's heap blocks lie below 2 GB.
//
// These definitions replace the C++ runtime's for the whole program (the
// runtime's own library calls resolve to them too). The low-memory allocator
// refers to LowMemory_OperatorFormsAnchor, so the linker takes this file into
// every program that allocates.
//
// Over-aligned forms (alignment above 16) allocate alignment + size + 8 bytes
// and keep the allocated address in the 8 bytes just below the address handed
// out; their delete forms free that stored address. Under AddressSanitizer
// only the `size` bytes handed out are addressable: the padding before them,
// the stored address and the spare bytes behind them are guarded.
//
// An array new of a type with a destructor asks for its element count's
// cookie in front of the elements: the guard then lies behind the last one.
#include <cstdint>
#include <new>

#include "core/lowmemory.h"
#include "os/poison.h"

extern const char LowMemory_OperatorFormsAnchor;
const char LowMemory_OperatorFormsAnchor = 0;

namespace {

constexpr size_t kPlainAlignment = 16;

void* AllocAligned(size_t size, std::align_val_t alignment) {
    size_t align = static_cast<size_t>(alignment);
    if (size == 0) size = 1;
    if (align <= kPlainAlignment) return LowMemory_Alloc(size, false);
    size_t total;
    if (__builtin_add_overflow(size, align + 8, &total)) return nullptr;
    void* block = LowMemory_Alloc(total, false);
    if (block == nullptr) return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + align + 7) & ~(align - 1);
    reinterpret_cast<void**>(aligned)[-1] = block;
    size_t before = aligned - reinterpret_cast<uintptr_t>(block);
    OsPoison_Poison(block, before);
    OsPoison_Poison(reinterpret_cast<char*>(aligned) + size, total - before - size);
    return reinterpret_cast<void*>(aligned);
}

// The allocated address kept below an over-aligned block, in its guard.
OS_POISON_UNCHECKED void* StoredBlock(void* address) { return reinterpret_cast<void**>(address)[-1]; }

void FreeAligned(void* address, std::align_val_t alignment) {
    if (address != nullptr && static_cast<size_t>(alignment) > kPlainAlignment) address = StoredBlock(address);
    LowMemory_Free(address);
}

void* AllocAlignedOrThrow(size_t size, std::align_val_t alignment) {
    void* block = AllocAligned(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* LowMemory_OperatorNew(size_t size) {
    void* block = LowMemory_Alloc(size != 0 ? size : 1, false);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* LowMemory_OperatorNewArray(size_t size) { return LowMemory_OperatorNew(size); }

void LowMemory_OperatorDeleteSized(void* address, size_t) { LowMemory_Free(address); }

void* operator new(size_t size) { return LowMemory_OperatorNew(size); }
void* operator new[](size_t size) { return LowMemory_OperatorNewArray(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return LowMemory_Alloc(size != 0 ? size : 1, false); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return LowMemory_Alloc(size != 0 ? size : 1, false); }
void* operator new(size_t size, std::align_val_t alignment) { return AllocAlignedOrThrow(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AllocAlignedOrThrow(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocAligned(size, alignment);
}

void operator delete(void* address) noexcept { LowMemory_Free(address); }
void operator delete[](void* address) noexcept { LowMemory_Free(address); }
void operator delete(void* address, size_t size) noexcept { LowMemory_OperatorDeleteSized(address, size); }
void operator delete[](void* address, size_t size) noexcept { LowMemory_OperatorDeleteSized(address, size); }
void operator delete(void* address, const std::nothrow_t&) noexcept { LowMemory_Free(address); }
void operator delete[](void* address, const std::nothrow_t&) noexcept { LowMemory_Free(address); }
void operator delete(void* address, std::align_val_t alignment) noexcept { FreeAligned(address, alignment); }
void operator delete[](void* address, std::align_val_t alignment) noexcept { FreeAligned(address, alignment); }
void operator delete(void* address, size_t, std::align_val_t alignment) noexcept { FreeAligned(address, alignment); }
void operator delete[](void* address, size_t, std::align_val_t alignment) noexcept { FreeAligned(address, alignment); }
void operator delete(void* address, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    FreeAligned(address, alignment);
}
void operator delete[](void* address, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    FreeAligned(address, alignment);
}
