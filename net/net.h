// The network layer's headers for the start-up chain and the pages, in one
// include.
#pragma once
#include <atomic>
#include <cstdint>

#include "net/frontend_lockstep.h"
#include "net/net_page_slots.h"
#include "net/session_lobby.h"
#include "net/session_players.h"
#include "net/session_records.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
