// Shared pieces of the start-up chain tests: a fixture that gives every test
// a private folder (the "program" lives there, so the log, DataRoot and the
// single-instance lock are the test's own), saves and restores every hook and
// slot the chain reads, and a trace that fake hooks write their calls into.
//
// Fakes running in a death-test child cannot hand their trace back through
// memory, so with TraceToLog set every trace entry is also written to the log
// as "fake: <entry>", where the parent reads it in order with the chain's own
// lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/lobby_players.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/service_slots.h"
#include "core/startup.h"
#include "os/process.h"

inline std::vector<std::string> Trace;
inline bool TraceToLog = false;

inline void TraceCall(const std::string& entry) {
    Trace.push_back(entry);
    if (TraceToLog) Log_Write("fake: %s", entry.c_str());
}

inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
    return out;
}

inline void CopyWide(char16_t* out, size_t capacity, const char16_t* text) {
    size_t n = 0;
    for (; text[n] != 0 && n + 1 < capacity; ++n) out[n] = text[n];
    out[n] = 0;
}

// A check inside a death-test child: gtest's assertions there do not reach
// the parent, so a failed check names itself on stderr and ends the child
// with code 3, which the parent's EXPECT_EXIT reports with that text.
#define CHILD_CHECK(condition)                                                                       \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            fprintf(stderr, "child check failed at line %d: %s\n", __LINE__, #condition);            \
            fflush(stderr);                                                                          \
            _exit(3);                                                                                \
        }                                                                                            \
    } while (0)

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorvane-startup-XXXXXX";
        const char* base = mkdtemp(pattern);
        ASSERT_NE(base, nullptr);
        dir_ = base;
        std::filesystem::create_directories(dir_ + "/tmp");
        // An ordinary file stands for the program: its folder holds the log.
        std::ofstream(dir_ + "/qorvane") << "";
        OsProcess_SetArgv0((dir_ + "/qorvane").c_str());
        ASSERT_EQ(Log_Path(), dir_ + "/qorvane.log");

        if (!MemoryArena_Exists()) {
            MemoryArena_Create();
            createdArena_ = true;
        }
        ASSERT_TRUE(MemoryArena_Exists());

        savedHooks_ = StartupHooks;
        savedArena_ = ArenaHooks;
        savedDriver_ = GraphicsDriverSlots;
        savedDraw_ = Draw2dSlots;
        savedAssets_ = GraphicsAssetSlots;
        savedNet_ = NetTransportSlots;
        savedPresent_ = PresentHook;
        savedCursor_ = CursorHook_SelectShape;
        savedPointer_ = PointerHook_NextEvent;
        savedTimerAdd_ = TimerHook_Add;
        savedTimerRemove_ = TimerHook_Remove;
        savedPump_ = WindowHook_PumpEvents;
        savedReadKey_ = InputHook_ReadKey;
        savedFileOpen_ = FileHook_Open;
        savedFileClose_ = FileHook_Close;
        savedErrorFatal_ = ErrorHook_Fatal;
        savedErrorReport_ = ErrorHook_Report;
        savedSurface_ = ScreenSurface;
        savedVolumes_ = SoundVolumes;
        savedDetail_ = ModelDetailDistance;
        savedBlocks_ = CoreBlocks;
        savedPlayers_ = LobbyPlayers;
        savedPlayerCount_ = NetSessionPlayerCount.load();
        CopyWide(savedMovieCdPath_, kMovieCdPathUnits, MovieCdPath);
        CopyWide(savedDataRoot_, kDataRootUnits, DataRoot);
        CopyWide(savedIntroName_, 15, IntroMovieName);
        CopyWide(savedScreenshotName_, 13, ScreenshotName);

        StartupHooks = {};
        GraphicsDriverSlots = {};
        GraphicsDriverSlots.colourRampSlope = 0x10000;
        Draw2dSlots = {};
        GraphicsAssetSlots = {};
        NetTransportSlots = {};
        PresentHook = nullptr;
        CursorHook_SelectShape = nullptr;
        PointerHook_NextEvent = nullptr;
        TimerHook_Add = nullptr;
        TimerHook_Remove = nullptr;
        WindowHook_PumpEvents = nullptr;
        InputHook_ReadKey = nullptr;
        FileHook_Open = nullptr;
        FileHook_Close = nullptr;
        ErrorHook_Fatal = nullptr;
        ErrorHook_Report = nullptr;
        MovieCdPath[0] = 0;
        CopyWide(IntroMovieName, 15, u"flm\\intro0.flm");
        CopyWide(ScreenshotName, 13, u"screen00.pcx");
        CommandLine_ParseText("qorvane");
        Trace.clear();
        TraceToLog = false;
        logStart_ = LogSize();
    }

    void TearDown() override {
        StartupHooks = savedHooks_;
        ArenaHooks = savedArena_;
        GraphicsDriverSlots = savedDriver_;
        Draw2dSlots = savedDraw_;
        GraphicsAssetSlots = savedAssets_;
        NetTransportSlots = savedNet_;
        PresentHook = savedPresent_;
        CursorHook_SelectShape = savedCursor_;
        PointerHook_NextEvent = savedPointer_;
        TimerHook_Add = savedTimerAdd_;
        TimerHook_Remove = savedTimerRemove_;
        WindowHook_PumpEvents = savedPump_;
        InputHook_ReadKey = savedReadKey_;
        FileHook_Open = savedFileOpen_;
        FileHook_Close = savedFileClose_;
        ErrorHook_Fatal = savedErrorFatal_;
        ErrorHook_Report = savedErrorReport_;
        ScreenSurface = savedSurface_;
        SoundVolumes = savedVolumes_;
        ModelDetailDistance = savedDetail_;
        CoreBlocks = savedBlocks_;
        LobbyPlayers = savedPlayers_;
        NetSessionPlayerCount = savedPlayerCount_;
        CopyWide(MovieCdPath, kMovieCdPathUnits, savedMovieCdPath_);
        CopyWide(DataRoot, kDataRootUnits, savedDataRoot_);
        CopyWide(IntroMovieName, 15, savedIntroName_);
        CopyWide(ScreenshotName, 13, savedScreenshotName_);
        CommandLine_ParseText("qorvane");
        Trace.clear();
        TraceToLog = false;
        // A language switch or a load leaves the settings' language and
        // block behind: both go with the test (the block with its arena).
        Settings_Release();
        if (createdArena_) MemoryArena_Destroy();
        OsProcess_SetArgv0(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    long LogSize() const {
        FILE* file = fopen(Log_Path().c_str(), "rb");
        if (file == nullptr) return 0;
        fseek(file, 0, SEEK_END);
        long size = ftell(file);
        fclose(file);
        return size;
    }

    // The log lines written since SetUp (by this process or a child).
    std::vector<std::string> NewLogLines() const {
        std::vector<std::string> lines;
        std::ifstream in(Log_Path(), std::ios::binary);
        if (!in) return lines;
        in.seekg(logStart_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    bool LogHas(const std::string& line) const {
        for (const std::string& l : NewLogLines()) {
            if (l == line) return true;
        }
        return false;
    }

    bool LogHasPrefix(const std::string& prefix) const {
        for (const std::string& l : NewLogLines()) {
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }

    std::string dir_;
    bool createdArena_ = false;
    long logStart_ = 0;

private:
    StartupHookTable savedHooks_{};
    ArenaHookTable savedArena_{};
    GraphicsDriverSlotTable savedDriver_{};
    Draw2dSlotTable savedDraw_{};
    GraphicsAssetSlotTable savedAssets_{};
    NetTransportSlotTable savedNet_{};
    PresentHookFn savedPresent_ = nullptr;
    bool (*savedCursor_)(uint32_t) = nullptr;
    bool (*savedPointer_)(PointerEvent*) = nullptr;
    decltype(TimerHook_Add) savedTimerAdd_ = nullptr;
    void (*savedTimerRemove_)(EngineTimerFn) = nullptr;
    void (*savedPump_)() = nullptr;
    decltype(InputHook_ReadKey) savedReadKey_ = nullptr;
    uint32_t (*savedFileOpen_)(uint32_t, const char16_t*, FileHandle*) = nullptr;
    uint32_t (*savedFileClose_)(FileHandle) = nullptr;
    ErrorHookFn savedErrorFatal_ = nullptr;
    ErrorHookFn savedErrorReport_ = nullptr;
    RasterSurface savedSurface_{};
    SoundVolumeGlobals savedVolumes_{};
    uint32_t savedDetail_ = 0;
    CoreBlockTable savedBlocks_{};
    LobbyPlayerRecord* savedPlayers_ = nullptr;
    uint32_t savedPlayerCount_ = 1;
    char16_t savedMovieCdPath_[kMovieCdPathUnits]{};
    char16_t savedDataRoot_[kDataRootUnits]{};
    char16_t savedIntroName_[32]{};
    char16_t savedScreenshotName_[32]{};
};
