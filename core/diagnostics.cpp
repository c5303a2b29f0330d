// Stack dumps into the log. The crash handler and the hang watchdog come with
// the crash and hang reports; until then installing them only starts nothing.
#include "core/diagnostics.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <cstdio>

#include "core/log.h"
#include "os/process.h"

void Diagnostics_LogStackDump(const char* title, uint32_t code) {
    FILE* file = fopen(Log_Path().c_str(), "a");
    if (file == nullptr) return;
    fprintf(file, "%s 0x%08X\n", title, code);
    void* frames[48];
    int count = backtrace(frames, 48);
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        const char* name = "?";
        unsigned long long offset = 0;
        if (dladdr(frames[i], &info) != 0) {
            if (info.dli_sname != nullptr) {
                name = info.dli_sname;
                offset = reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(info.dli_saddr);
            } else if (info.dli_fname != nullptr) {
                name = info.dli_fname;
                offset = reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(info.dli_fbase);
            }
        }
        fprintf(file, "  %2d  %08llX  %s+0x%llX\n", i,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[i])), name, offset);
    }
    fclose(file);
}

// Stand-in: the symbol file, the crash report filter and the hang watchdog
// thread are not installed yet.
void Qorvane_InstallCrashHandler() {}

void Process_HonourTimerResolution() { OsProcess_HonourTimerResolution(); }
