// A log capture for the display tests: every line written while it lives,
// looked up through static functions.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"

// Global because the hook's lambda captures nothing and so cannot reach an object; inline gives
// every file that includes this the same list.
inline std::vector<std::string> CapturedLines;

class LogLines {
public:
    LogLines() {
        CapturedLines.clear();
        // Kept so that the destructor can put the previous hook back.
        saved_ = LogHook_Capture;
        LogHook_Capture = [](const char* line) { CapturedLines.emplace_back(line); };
    }
    // Ends the capture only; the lines stay readable until the next LogLines clears them.
    ~LogLines() { LogHook_Capture = saved_; }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    static bool Has(const std::string& line) {
        return std::find(CapturedLines.begin(), CapturedLines.end(), line) != CapturedLines.end();
    }
    static bool HasPrefix(const std::string& prefix) {
        // With start position 0, rfind can match only at the front.
        return std::any_of(CapturedLines.begin(), CapturedLines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    static size_t Count(const std::string& line) {
        return static_cast<size_t>(std::count(CapturedLines.begin(), CapturedLines.end(), line));
    }

private:
    LogCaptureFn saved_ = nullptr;
};
