// The scenario payloads a client receives from its host through the transfer
// mailbox: the scenario catalog, a level, a field grid, a campaign bundle and
// a level bundle; their unpacking and checks, and the held level.
//
// Everything in a payload is outside input. A decoded size is checked before
// anything is allocated; head lengths are summed in 64 bits; a failed decode
// or check frees whatever was decoded and rejects the payload with its line
// (never the fatal slot: a host must not end its clients). The transfer
// writes nothing to disk, and every text of a payload that later names a
// file (the level's paths, catalog row names, the campaign's level names)
// must stay inside the game folder.
#pragma once

#include <cstdint>

// The awaited payload kind (client): 0 none, 1 scenario catalog, 2 level,
// 3 field grid, 4 campaign bundle, 5 and up level bundle. Set by whoever
// calls UiTransferMailbox_AwaitPayload for a scenario payload.
extern uint32_t FrontendScenarioTransferState;

enum TransferPayloadKind : uint32_t {
    kTransferCatalog = 1,
    kTransferLevel = 2,
    kTransferFieldGrid = 3,
    kTransferCampaignBundle = 4,
    kTransferLevelBundle = 5,
};

// The catalog's decoded size is bounded by its buffer.
inline constexpr uint32_t kTransferCatalogMaxBytes = 0x30000;
// The smallest decoded level.
inline constexpr uint32_t kTransferLevelMinBytes = 880;

// Client, frontend main loop: does nothing while no scenario payload is
// awaited or none is complete; otherwise unpacks the received payload by the
// awaited kind, installs it (catalog, held level, held campaign, attached
// grid), confirms it to the host and, for the bundles, assigns the factions.
// Every path frees the received payload, clears the mailbox and sets the
// awaited kind to 0.
void FrontendScenarioTransfer();

// The release of the held level: frees a field grid attached to it, then the
// level, and forgets it.
void FrontendScenario_ReleaseHeldLevel();

// The path text of a decoded level (its offset at byte 176) names the level
// and, with the extension "fld", its field grid: the offset is even, lies
// below 0x10000 and inside the image, the text ends inside the image with room for
// four more units after its last dot (after its end when its last part has
// no dot), fits the 256-unit path buffers with that extension, and names a
// file inside the game folder (TransferPath_IsSafe).
bool Level_CheckPathText(const void* image, uint32_t size);

// A text that may name a file inside the game folder: terminated within
// `units` units (an empty text only when `allowEmpty`), every unit 0x20 to
// 0xFF, no leading separator, no ':' (drive letters, streams), and no part
// made of dots alone beyond a single "." (so no "..", which some file
// systems also read from "..." or ". .").
bool TransferPath_IsSafe(const char16_t* text, uint32_t units, bool allowEmpty);
