// Stand-ins: the network game page's text is empty, and the lobby's and the
// scenario loaders' frontend commands only record their calls.
#include "net/standins.h"

#include "core/standin_calls.h"

static char16_t netGamePageText[64];

char16_t* NetGamePage_Text() { return netGamePageText; }

QORVANE_NET_FRONTEND_HANDLERS(QORVANE_COMMAND_STANDIN)

void Lobby_ClearTargetsOfObject(ModelRuntime*) {}

std::atomic<uint32_t> UiTransferMailboxTickCount{0};
void UiTransferMailbox_ReceiveChunk() { UiTransferMailboxTickCount.fetch_add(1); }

std::atomic<uint32_t> NetSessionPlayerCount{0};
std::atomic<uint32_t> UiTransferIncomingTotal{0};
std::atomic<uint32_t> UiTransferIncomingRemaining{0};
std::atomic<uint32_t> UiTransferOutgoingSize{0};
std::atomic<uint32_t> NetSessionPlayerReceivedBytes[8];
