// Shared pieces of the platform tests: a log capture that keeps every line
// written while it lives.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"

inline std::vector<std::string> CapturedLines;

class LogCapture {
public:
    LogCapture() {
        CapturedLines.clear();
        saved_ = LogHook_Capture;
        LogHook_Capture = [](const char* line) { CapturedLines.emplace_back(line); };
    }
    ~LogCapture() { LogHook_Capture = saved_; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    static bool Has(const std::string& line) {
        return std::find(CapturedLines.begin(), CapturedLines.end(), line) != CapturedLines.end();
    }
    static bool HasPrefix(const std::string& prefix) {
        return std::any_of(CapturedLines.begin(), CapturedLines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    static size_t Count(const std::string& line) {
        return static_cast<size_t>(std::count(CapturedLines.begin(), CapturedLines.end(), line));
    }

private:
    LogCaptureFn saved_ = nullptr;
};
