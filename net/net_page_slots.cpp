// The network layer's slots toward the pages, with their do-nothing defaults.
#include "net/net_page_slots.h"

namespace {

void leaveSession(NetLeaveLanding, uint32_t, const char16_t*) {}
void hostName(char16_t* out) {
    // Writes a terminator so that a caller can read its buffer as an empty name.
    if (out != nullptr) out[0] = 0;
}
void showSubPage(uint32_t) {}
void refreshList(UiNode*) {}
void sessionFull(uint32_t) {}
void noAnswer(const NetPeerAddress*) {}
void nothing() {}
void post(uint32_t, const char16_t*) {}
void send(uint32_t, uint32_t, uint32_t) {}

// The entries are matched by position, so their order must follow the table's declaration.
// Neighbours that share a signature would swap without a compile error, and a missing last entry
// would become a null pointer.
constexpr NetPageSlotTable kDefaults = {
    leaveSession, hostName, showSubPage, refreshList, refreshList, sessionFull, noAnswer, nothing, nothing, nothing,
    nothing,      post,     post,        send,        send,        send,        send,     nothing, nothing, nothing,
};

}  // namespace

NetPageSlotTable NetPageSlots = kDefaults;

void NetPageSlots_Reset() { NetPageSlots = kDefaults; }
