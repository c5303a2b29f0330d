// Players' emblems on their factions' army textures (see army_texture.h).
// The emblem came over the network, so the texture is checked before any
// byte of it is written.
#include "world/army_texture.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "core/lobby_players.h"
#include "world/faction.h"

static constexpr uint32_t kLobbyEmblemFlag = 0x2;
static constexpr uint32_t kEmblemPaletteBytes = 768;
static constexpr int32_t kEmblemEdge = 64;
static constexpr uint32_t kEmblemPixelBytes = 64 * 64;

// The emblem of the first session player that controls the faction and
// carries one; null when none does.
static const uint8_t* EmblemOf(uint32_t faction) {
    if (FactionServiceSlots.PlayerCount == nullptr || FactionServiceSlots.PlayerFaction == nullptr) return nullptr;
    const uint32_t count = std::min<uint32_t>(FactionServiceSlots.PlayerCount(), kLobbyPlayerRecords);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* controlled = FactionServiceSlots.PlayerFaction(i);
        if (controlled != nullptr && *controlled == faction && (LobbyPlayers[i].dataFlags & kLobbyEmblemFlag) != 0) {
            return LobbyPlayers[i].emblem;
        }
    }
    return nullptr;
}

static void RefuseOnce(uint32_t faction) {
    static bool logged = false;
    if (logged) return;
    logged = true;
    Log_Write("ArmyTexture_ApplyEmblem: the army texture of faction %u has no image of at least 64 x 64 pixels "
              "with a palette bank, emblem not applied",
              faction);
}

uint32_t ArmyTexture_ApplyEmblem(uint32_t faction, void* texture) {
    const uint8_t* emblem = EmblemOf(faction);
    if (emblem == nullptr || texture == nullptr) return 0;
    const auto* set = static_cast<const GraphicsTextureSetMetadata*>(texture);
    void* asset = Ptr32_ToPointer<void>(set->asset);
    GfxImageEntry row{};
    if (set->imageCount == 0 || asset == nullptr || !GfxAsset_FindImage(asset, 0, &row) || row.bank < 0 ||
        row.pixelWidth < kEmblemEdge || row.pixelHeight < kEmblemEdge) {
        RefuseOnce(faction);
        return 0;
    }
    // Entry i of the bank is {colour, display colour}; the display colours
    // are derived again below.
    auto* bank = const_cast<uint32_t*>(GfxAsset_Bank(asset, row.bank));
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* rgb = emblem + 3 * i;
        const uint32_t colour = rgb[0] | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
        bank[2 * i] = colour == 0 ? 0 : 0xFF000000u | colour;
    }
    auto* pixels = const_cast<uint8_t*>(GfxAsset_Pixels(asset, row));
    std::memcpy(pixels, emblem + kEmblemPaletteBytes, kEmblemPixelBytes);
    if (GraphicsAssetSlots.RemapPalettes != nullptr) {
        GraphicsAssetSlots.RemapPalettes(asset);
    } else {
        GraphicsTextureSource_RemapPalettes(asset);
    }
    return 0;
}
