// The frontend's sending pattern, written once: a page handler that changes
// what every machine of a network game shows sends a frontend command. In a
// network game its code is looked up once per handler in the frontend
// command table and the command is queued in the frontend queue (a handler
// without a row is logged once and nothing is sent); in a local game the
// handler runs at once for the local player.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/commands.h"

void FrontendCommand_SendWith(CommandHandlerFn handler, NetSenderCodeFn code, std::atomic<bool>* warned, uint32_t a,
                              uint32_t b, uint32_t c);

// The code and the message flag are the sender pattern's own, kept per
// handler (a handler stands in one table only).
template <CommandHandlerFn Handler>
void FrontendCommand_Send(uint32_t a, uint32_t b, uint32_t c) {
    FrontendCommand_SendWith(Handler, &NetCommand_SenderCode<Handler, kNetFrontendTableBase>,
                             &NetCommand_SenderWarned<Handler>, a, b, c);
}
