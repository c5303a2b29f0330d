// The Linux forms of the services behind crash and hang reports: fatal
// signals caught on an alternate stack (the unhandled-exception filter),
// another thread's registers and stack captured by interrupting it with a
// signal (thread suspension and context capture), memory reads that cannot
// crash (ReadProcessMemory, VirtualQuery), the program's own image and the
// thread id.
//
// Everything a signal handler calls here is async-signal-safe: no locks, no
// allocation, only system calls and plain memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Waits the main thread makes on purpose: a box that waits for the player,
// a display mode switch that waits for the window system. No frame is
// presented meanwhile, and the hang watchdog must not take that for a stuck
// main loop: the main thread marks the wait, the watchdog reads the mark.
// A mark is the wait's limit in seconds (a switch that takes longer than it
// is a hang after all); kOsWaitUnbounded waits as long as the player does.
// Waits nest: the inner mark holds until it ends, then the outer one again.
inline constexpr uint32_t kOsWaitUnbounded = 0xFFFFFFFFu;
// Puts the mark up; returns the mark it replaces, for OsMainWait_End.
uint32_t OsMainWait_Begin(uint32_t limitSeconds);
void OsMainWait_End(uint32_t previous);
// The mark in force: 0 when the main thread is not in a marked wait.
uint32_t OsMainWait_Limit();

// The registers a report prints and a stack walk starts from.
struct OsRegisters {
    uint64_t rip, rsp, rbp;
    uint64_t rax, rbx, rcx, rdx, rsi, rdi;
};

// A fatal signal in the terms of the Windows exception record: `code` is the
// matching exception code (0xC0000005 access violation for SIGSEGV and
// SIGBUS, 0xC000001D illegal instruction, 0xC0000094 integer division by zero
// and 0xC0000090 other arithmetic faults for SIGFPE, 0x40000015 for SIGABRT),
// `address` where it happened, `info` the two information words (for an
// access violation: 0 read, 1 write or 8 execute, then the faulting address).
// `frames`: the crashed thread's return addresses from the unwinder, frame 0
// the faulting instruction (frameCount 0 when the unwinder found no way
// through the signal frame; a walk then follows the frame pointers).
inline constexpr int kOsMaxFrames = 64;
struct OsCrashInfo {
    int signal;
    uint32_t code;
    uint64_t address;
    uint64_t info[2];
    OsRegisters registers;
    uint32_t frameCount;
    uint64_t frames[kOsMaxFrames];
};
using OsCrashReportFn = void (*)(const OsCrashInfo& crash);

// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT: the report function
// runs once, on an alternate stack (so that a stack overflow of the calling
// thread is reported too), then the process dies by the same signal. Call it
// on the main thread; a second call only replaces the report function.
void OsCrash_Install(OsCrashReportFn report);

// Starts a detached thread of the program that runs entry(argument) on a
// stack of `stackBytes`. The thread gets an alternate signal stack of its own
// for its whole life (freed when entry returns), so that a fatal signal on
// it, a stack overflow included, still reaches the crash report. False when
// the thread could not be started.
bool OsThread_Start(void (*entry)(void* argument), void* argument, size_t stackBytes);
// For a thread that a library started and that runs the program's callbacks
// (SDL's timer and audio threads): gives it an alternate signal stack when it
// has none, freed when the thread ends. Cheap after the first call on a thread.
void OsThread_EnsureAltStack();

// Copies up to `length` bytes from `address` into `out` without crashing;
// returns how many bytes could be read from the start (stops at the first
// page that cannot be read).
size_t OsMemory_ReadSafe(void* out, uint64_t address, size_t length);
// True when every byte of [address, address + length) can be read.
bool OsMemory_IsReadable(uint64_t address, size_t length);

// The calling thread's id (never 0).
uint32_t OsThread_CurrentId();
// A handle of the calling thread that OsThread_Capture can interrupt.
uint64_t OsThread_CurrentHandle();

// A thread's registers and a copy of its stack from the stack pointer: up to
// 64 KiB, ending early at the first page that cannot be read.
inline constexpr size_t kOsCaptureStackBytes = 0x10000;
struct OsThreadCapture {
    OsRegisters registers;
    uint32_t frameCount;  // as in OsCrashInfo
    uint64_t frames[kOsMaxFrames];
    uint64_t stackStart;
    uint32_t stackBytes;
    uint8_t stack[kOsCaptureStackBytes];
};
// Interrupts the thread with a signal; its handler fills `out` (no
// allocation) while the thread waits inside it. False when the thread did not
// answer within `timeoutMs`.
bool OsThread_Capture(uint64_t thread, OsThreadCapture* out, uint32_t timeoutMs);

// The running program's image: its load address and the range of its
// executable segments, as offsets from that address.
struct OsProgramImage {
    uint64_t base;
    uint64_t codeStart, codeEnd;  // offsets from base, [start, end)
};
OsProgramImage OsProgram_Image();

// A loaded module as noted ahead of a crash: the range its segments cover,
// the address its offsets count from, and its file name after the last '/'
// ("" for the program itself).
struct OsModuleRange {
    uint64_t start, end;  // [start, end)
    uint64_t base;
    char name[64];
};
// Notes up to `capacity` of the modules loaded now, the program first;
// returns how many were noted. Not for a signal handler (it asks the loader).
uint32_t OsModules_Note(OsModuleRange* out, uint32_t capacity);

// Calls visit(address, name, context) for every function in the program
// file's own symbol table (the full table, else the dynamic one), with its
// run-time address and its name as stored. False when the file cannot be read
// or holds no symbol table. Not for a signal handler.
bool OsProgram_ForEachFunction(void (*visit)(uint64_t address, const char* name, void* context), void* context);

// The local time now, for report headers; safe in a signal handler (the
// offset from UTC is taken once by OsCrash_Install or the first call).
struct OsLocalTime {
    uint32_t year, month, day, hour, minute, second;
};
OsLocalTime OsTime_Local();
