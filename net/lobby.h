// What the session players' records keep of the world: the model runtime a
// player picked for an upgrade lives in its selection block, and goes when
// the runtime goes.
#pragma once

#include <cstdint>

struct ModelRuntime;

// Every session player's picked runtime that is `runtime` becomes none; the
// first step of destroying a runtime.
void Lobby_ClearTargetsOfObject(ModelRuntime* runtime);

// In-game command 0x470: a player's ready report during a network start. On
// a client the local player's own report disables the game view's continue
// widget (4123); on the host the sender's session row is marked ready and the
// widget is enabled once every other row is (or the host plays alone). A
// sender without a row (the end movie page's -1) marks nothing: only the
// check runs. Nothing in a local game.
void SessionCommand_ReportReady(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
