// The frontend's sending pattern (see frontend_send.h).
#include "frontend/frontend_send.h"

#include "core/log.h"

void FrontendCommand_SendWith(CommandHandlerFn handler, NetSenderCodeFn code, std::atomic<bool>* warned, uint32_t a,
                              uint32_t b, uint32_t c) {
    if (!NetMode_Networked()) {
        handler(NetLocalPlayerId & 0xFF, a, b, c);
        return;
    }
    const int32_t found = code();
    // The check must precede the unsigned cast below, which would turn a code of -1 into
    // 0xFFFFFFFF and queue it.
    if (found < 0) {
        // exchange sets the flag and returns its old value in one step, so of several racing
        // callers only one logs.
        if (!warned->exchange(true)) {
            Log_Write("network: handler %p is not in the command table of base 0x%08X, command dropped",
                      reinterpret_cast<void*>(handler), kNetFrontendTableBase);
        }
        return;
    }
    NetCommandQueue_PushFrontend(static_cast<uint32_t>(found), a, b, c);
}
