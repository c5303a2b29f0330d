// The autosave: while a local game runs, the whole game is written to
// save\autosave.sve after every 60 seconds of counted play, without changing
// the running game; and the titles under which autosaves are listed.
#pragma once

#include <cstdint>

// Clears the timer (every session start, new or loaded).
void Autosave_Reset();
// The per-frame timer; writes the autosave when it is due and nothing waits.
void Autosave_Tick();
// True unless the [game] autosave setting is 1 ("off").
bool Autosave_IsEnabled();
// Replaces an autosave catalog row's title by its display title, in place;
// a row without the autosave marker is left as it is.
void Autosave_FormatTitle(uint8_t* row);
// The title under which a listed save's file is stored (save\ + title + .sve).
const char16_t* SaveHeader_FileTitle(const uint8_t* row);
