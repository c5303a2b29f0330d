// The in-game senders of QORVANE_NET_SENDERS (see net/commands.h): each
// issues its handler's command as NetCommand_IssueInGame does. They sit here
// because their handlers belong to the in-game interface and the layers below.
#include "ingame/ingame_commands.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "world/selection.h"
#include "world/terrain_editor.h"

#define QORVANE_DEFINE_SENDER(Sender, Handler) \
    void Sender(uint32_t a, uint32_t b, uint32_t c) { NetCommand_IssueInGame<Handler>(a, b, c); }
QORVANE_NET_SENDERS(QORVANE_DEFINE_SENDER)
