// What the session players' records keep of the world: the model runtime a
// player picked for an upgrade lives in its selection block, and goes when
// the runtime goes.
#pragma once

#include <cstdint>

struct ModelRuntime;

// Every session player's picked runtime that is `runtime` becomes none; the
// first step of destroying a runtime.
void Lobby_ClearTargetsOfObject(ModelRuntime* runtime);
