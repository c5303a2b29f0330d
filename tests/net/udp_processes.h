// What the tests that run peers in processes of their own share: whole
// writes to pipes and proc files, and the UDP transport loaded as the
// program loads it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "core/commandline.h"
#include "core/dllimports.h"
#include "core/service_slots.h"
#include "net/udp_transport.h"

// Writes all of `text` to `fd`; false when it cannot.
inline bool WriteText(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `text` into a proc file such as /proc/self/uid_map.
inline bool WriteMap(const char* file, const std::string& text) {
    int fd = open(file, O_WRONLY);
    if (fd < 0) return false;
    bool ok = WriteText(fd, text);
    close(fd);
    return ok;
}

// One line from `fd` (read a byte at a time, so the next line stays in the
// pipe), waiting at most until `end`; false on time-out or EOF.
inline bool ReadLine(int fd, std::string* line, std::chrono::steady_clock::time_point end) {
    line->clear();
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
}

// WSOCK32 resolved and the UDP transport's slots installed (a test's SetUp).
inline void UdpProcesses_LoadTransport() {
    DllImports_InitTable();
    ASSERT_EQ(DllImports_Resolve(), 0u);
    NetTransportSlots = NetTransportStubs;
    CommandLine_ParseText("qorvane");
    ASSERT_EQ(UdpTransport_Load(), 0u);
}
