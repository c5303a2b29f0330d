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
#include "tests/fixtures/log_capture.h"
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
