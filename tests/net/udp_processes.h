// What the tests that run peers in processes of their own share: the pipe
// helpers (pipes.h) and the UDP transport loaded as the program loads it.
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
#include "tests/net/pipes.h"

// WSOCK32 resolved and the UDP transport's slots installed (a test's SetUp).
inline void UdpProcesses_LoadTransport() {
    DllImports_InitTable();
    ASSERT_EQ(DllImports_Resolve(), 0u);
    NetTransportSlots = NetTransportStubs;
    CommandLine_ParseText("qorvane");
    ASSERT_EQ(UdpTransport_Load(), 0u);
}
