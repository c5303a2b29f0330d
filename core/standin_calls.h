// A record of the calls that command-handler stand-ins receive, so that tests
// can see which handler ran with which arguments. Stand-ins of handlers not
// built yet call StandInCall_Record with their own name; the real handlers
// replace them (and their rows here go with them).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

struct StandInCall {
    const char* handler;
    uint32_t player, a, b, c;
};

void StandInCall_Record(const char* handler, uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// The calls since the last clear, oldest first.
std::vector<StandInCall> StandInCalls_Take();
void StandInCalls_Clear();

// Defines a command handler stand-in (player, a, b, c) that records its call.
#define QORVANE_COMMAND_STANDIN(Name) \
    void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c) { StandInCall_Record(#Name, player, a, b, c); }

// Stand-ins of engine services with other arguments (not command handlers)
// record their name and arguments, widened to 64 bits, in a second list.
struct StandInServiceCall {
    const char* service;
    std::vector<int64_t> args;
};
void StandInService_Record(const char* service, std::initializer_list<int64_t> args);
std::vector<StandInServiceCall> StandInServiceCalls_Take();
