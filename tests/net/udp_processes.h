// What the tests that run peers in processes of their own share: whole
// writes to pipes and proc files, and the UDP transport loaded as the
// program loads it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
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

// WSOCK32 resolved and the UDP transport's slots installed (a test's SetUp).
inline void UdpProcesses_LoadTransport() {
    DllImports_InitTable();
    ASSERT_EQ(DllImports_Resolve(), 0u);
    NetTransportSlots = NetTransportStubs;
    CommandLine_ParseText("qorvane");
    ASSERT_EQ(UdpTransport_Load(), 0u);
}
