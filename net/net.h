// The network layer's headers for the start-up chain and the pages, in one
// include.
#pragma once
#include <atomic>
#include <cstdint>

#include "net/frontend_lockstep.h"
#include "net/lobby_controls.h"
#include "net/net_game_page.h"
#include "net/scenario_session.h"
#include "net/session_lobby.h"
#include "net/session_players.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
