// The call record of the command-handler stand-ins.
#include "core/standin_calls.h"

#include <mutex>

static std::mutex callMutex;
static std::vector<StandInCall>* calls;  // made on first use, so it works before main too

void StandInCall_Record(const char* handler, uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    std::lock_guard<std::mutex> lock(callMutex);
    if (calls == nullptr) calls = new std::vector<StandInCall>;
    // Past 1,048,576 rows (1u << 20) further calls are dropped silently until a take empties the
    // list.
    if (calls->size() < 1u << 20) calls->push_back({handler, player, a, b, c});
}

std::vector<StandInCall> StandInCalls_Take() {
    std::lock_guard<std::mutex> lock(callMutex);
    std::vector<StandInCall> out;
    if (calls != nullptr) out.swap(*calls);
    return out;
}

// Drops the taken list; the service calls stay recorded.
void StandInCalls_Clear() { StandInCalls_Take(); }

static std::vector<StandInServiceCall>* serviceCalls;

void StandInService_Record(const char* service, std::initializer_list<int64_t> args) {
    std::lock_guard<std::mutex> lock(callMutex);
    if (serviceCalls == nullptr) serviceCalls = new std::vector<StandInServiceCall>;
    if (serviceCalls->size() < 1u << 20) serviceCalls->push_back({service, std::vector<int64_t>(args)});
}

std::vector<StandInServiceCall> StandInServiceCalls_Take() {
    std::lock_guard<std::mutex> lock(callMutex);
    std::vector<StandInServiceCall> out;
    if (serviceCalls != nullptr) out.swap(*serviceCalls);
    return out;
}
