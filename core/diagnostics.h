// The program's diagnostics besides the log: stack dumps, address
// descriptions, the symbol file "qorvane.sym", the crash report
// ("crash_raw.log", "crash.log"), the hang watchdog ("hang.log") and a few
// small process services. All report files lie beside the program file.
//
// Every use of the symbol table for a report or a description is serialised
// by one lock word (the id of the thread that holds it); a crash on the thread
// that holds it skips the symbol-based parts instead of waiting for itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Frames presented so far; counted up by the display's present and watched
// by the hang watchdog (0: nothing presented yet, so no hang is reported).
extern std::atomic<uint32_t> PresentedFrameCount;

// Appends "title 0x%08X" and a stack dump of the calling thread to the log.
void Diagnostics_LogStackDump(const char* title, uint32_t code);
// A text naming a code or data address (symbol and offset, or module and
// offset, or the address itself), in a 580-byte buffer of the calling thread
// that the next call on that thread overwrites.
const char* Diagnostics_DescribeAddress(const void* address);
// True when the whole range can be read (committed, not a no-access or guard page).
bool Diagnostics_IsMemoryCommitted(const void* address, size_t length);
// Sets the status text that a crash report prints (at most 1,023 bytes are
// kept); null clears it.
void Diagnostics_SetStatusText(const char* text);

// WinMain's first step: loads the symbol file, catches fatal signals for the
// crash report and starts the hang watchdog on the calling (main) thread.
void Qorvane_InstallCrashHandler();
// Keeps the process's timer resolution when the system throttles it, where
// the system has such a service (looked up at run time; nothing otherwise).
void Process_HonourTimerResolution();
// The program file's path as GetModuleFileNameA gives it (the engine's form,
// backslashes); its length, 0 with an empty text when it fails or does not fit.
size_t Module_Path(char* buffer, size_t size);

// The path of a report file: the program's folder + `name`, in the form
// fopen takes. False when it does not fit 260 characters.
bool Diagnostics_ReportPath(char* out, size_t capacity, const char* name);

// The lock over every use of the symbol table for reports: taken by thread
// id, spinning with 1 ms pauses; not recursive.
void SymbolLock_Take();
void SymbolLock_Release();

// ---- Symbol table -----------------------------------------------------------
// "qorvane.sym" lists the program's symbols, one "ADDRESS TYPE NAME" line
// each (hexadecimal address, one blank, one type letter, one blank, the name
// to the line end); a line "ADDRESS A __ImageBase" gives the image base and
// must come before the symbols. Code symbols (T, t, W, w) inside the
// program's executable segments become entries; the entries are sorted at
// load. A table whose entry at Qorvane_InstallCrashHandler does not carry
// that name belongs to another build and is dropped with one log line.

// Looks for the file beside the program, then beside the program's real file
// (a link placed in a game directory has no symbol file beside it).
void SymbolFile_Load();
// Loads one file; true when a table was kept.
bool SymbolFile_LoadFrom(const char* path);
// Drops the table.
void SymbolTable_Clear();
// The name of the entry that covers the offset from the image base, and that
// entry's own offset; null when the table is empty or the offset lies outside
// the executable segments or below the first entry.
const char* SymbolTable_Find(uint64_t offset, uint64_t* entryOffset);
// Number of entries kept.
uint32_t SymbolTable_Count();

// Formats a code address: "name+0xD [qorvane.exe+0xO]" from the symbol
// table; else, with `useSymbols`, "name+0xD" from the dynamic loader; else
// "file+0xO" for the module that holds it; else "?".
void Diagnostics_FormatAddress(char* text, size_t capacity, uint64_t address, bool useSymbols);

// ---- Names in the crash report ----------------------------------------------
// A signal handler may not call into the dynamic loader, so the crash report
// names addresses only from tables made before the crash.

// Notes the program's file name, the loaded modules and, when no qorvane.sym
// table is loaded, the program file's own symbol table (names demangled).
// Called by Qorvane_InstallCrashHandler after SymbolFile_Load.
void CrashSymbols_Note();
// The crash report's form of Diagnostics_FormatAddress: "name+0xD
// [qorvane.exe+0xO]" from the qorvane.sym table; else, with `useSymbols` and
// no such table, "name+0xD" from the program's own symbol table; else
// "file+0xO" for a module noted by CrashSymbols_Note; else "?". An address
// below the first symbol or past the tables gets no name.
void Diagnostics_FormatCrashAddress(char* text, size_t capacity, uint64_t address, bool useSymbols);

// ---- Hang watchdog ----------------------------------------------------------
// The watchdog thread sleeps one second at a time and then hands the frame
// count to HangWatchdog_Tick. After more than three seconds without a new
// frame it writes a header and then one sample a second (the watched thread's
// registers and stack, walked after the thread runs on) to "hang.log", three
// samples per hang. Nothing is reported before the first frame.
//
// `waitLimit` is the main thread's wait mark of that second
// (OsMainWait_Limit): a second spent in a marked wait (a message box, a
// display mode switch) is no second of a hang, up to the wait's limit; the
// seconds past it count, so that a switch stuck for good is still reported.
struct HangWatchdogState {
    uint32_t lastFrame = 0;
    int seconds = 0;   // seconds without a new frame
    int excused = 0;   // of these, seconds spent in marked waits
    uint32_t wait = 0;    // the wait mark of the last second
    uint32_t waited = 0;  // seconds under that mark so far
    int samples = 0;   // samples written for this hang
    uint64_t thread = 0;  // the watched thread (OsThread_CurrentHandle)
};
void HangWatchdog_Tick(HangWatchdogState* state, uint32_t frameCount, uint32_t waitLimit = 0);
