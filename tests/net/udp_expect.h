// The check the lockstep's network runs share: two peers' hashes agree at
// every step both reached.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/net/udp_processes.h"

// The steps both peers reached; every one of them must carry equal hashes.
inline size_t UdpExpect_EqualSteps(const UdpPeerAnswer& a, const UdpPeerAnswer& b) {
    std::vector<uint32_t> differing;
    const size_t common = UdpProcesses_CommonSteps(a, b, &differing);
    EXPECT_TRUE(differing.empty()) << differing.size() << " steps differ, the first " << differing.front();
    return common;
}
