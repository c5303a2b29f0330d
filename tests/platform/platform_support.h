// Shared pieces of the platform tests: every test process runs in a private
// folder (the log and the game files the tests write lie there), with the
// arena created once, and a capture of the log lines.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "os/process.h"

// The private folder, made the current directory before the first test.
class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/qorvane-platform-XXXXXX";
        const char* base = mkdtemp(pattern);
        ASSERT_NE(base, nullptr);
        dir_ = base;
        std::ofstream(dir_ + "/qorvane") << "";
        OsProcess_SetArgv0((dir_ + "/qorvane").c_str());
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        if (!MemoryArena_Exists()) MemoryArena_Create();
        FileSystem_InstallSlots();
        size_t n = 0;
        for (; n < dir_.size() && n + 1 < kDataRootUnits; ++n) DataRoot[n] = static_cast<unsigned char>(dir_[n]);
        DataRoot[n] = 0;
    }
    void TearDown() override {
        std::error_code ignored;
        if (chdir("/") == 0) std::filesystem::remove_all(dir_, ignored);
    }
    static const std::string& Dir() { return dir_; }

private:
    static inline std::string dir_;
};

// Catches the log lines written while it lives (from any thread).
class LogCapture {
public:
    LogCapture() {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.clear();
        LogHook_Capture = capture;
    }
    ~LogCapture() { LogHook_Capture = nullptr; }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines()) {
            if (l == line) return true;
        }
        return false;
    }
    size_t CountStartingWith(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& l : Lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    static void capture(const char* line) {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
    }
    static inline std::mutex lock_;
    static inline std::vector<std::string> lines_;
};
