// Shared helpers of the network tests: a log capture.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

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
