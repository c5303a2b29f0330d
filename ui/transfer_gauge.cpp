// The lobby's transfer gauge: a bar of window images showing how much of the
// current transfer has arrived (on a client) or has reached the slowest peer
// (on the host), with an optional percentage. Nothing shows while no
// transfer runs or once it is complete.
#include <algorithm>
#include <atomic>

#include "core/log.h"
#include "core/net_mode.h"
#include "ui/basic_kinds.h"
#include "ui/kind_support.h"
#include "ui/neighbours.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"

namespace {

std::atomic<bool> blockCountLogged{false};

uint32_t read(uint32_t (*reader)()) { return reader != nullptr ? reader() : 0; }

// The transfer's size and the bytes through; false when nothing is to be shown.
// Every value the timer thread writes is read once.
bool readTransfer(uint32_t* maximum, uint32_t* value) {
    const UiTransferGaugeSource& source = UiNeighbourSlots.TransferGauge;
    uint32_t mode = read(source.NetModeFlags);
    if (NetMode_IsClient(mode)) {
        *maximum = read(source.IncomingTotal);
        *value = *maximum - read(source.IncomingRemaining);
        return *maximum != 0 && *value < *maximum;
    }
    if (!NetMode_IsHost(mode)) return false;
    *maximum = read(source.OutgoingSize);
    if (*maximum == 0) return false;
    uint32_t players = read(source.SessionPlayerCount);
    uint32_t peers = players - 1;
    if (players > 8) {
        if (!blockCountLogged.exchange(true)) {
            Log_Write("transfer gauge: block count %d out of range, scan bounded", static_cast<int32_t>(players));
        }
        peers = 7;
    }
    if (players < 2) return false;
    *value = *maximum;
    for (uint32_t player = 1; player <= peers; ++player) {
        uint32_t received = source.PlayerReceivedBytes != nullptr ? source.PlayerReceivedBytes(player) : 0;
        *value = std::min(*value, received);
    }
    return *value < *maximum;
}

void drawImage(const int32_t* clip, uint32_t image, int32_t y, int32_t x) {
    if (Draw2dSlots.DrawImage != nullptr && UiWindowGraphics != nullptr) {
        Draw2dSlots.DrawImage(clip[0], clip[1], clip[2], clip[3], y, x, image, UiWindowGraphics, &ScreenSurface);
    }
}
void row(const int32_t* clip, uint32_t image, int32_t left, int32_t right, const UiNode* node) {
    if (right > left) UiWindowGraphics_TileRow(clip[0], clip[1], clip[2], clip[3], image, right, 0, left, node);
}

// "100%", or one or two digits without a leading zero and the sign.
void formatPercent(uint32_t percent, char16_t* text) {
    int n = 0;
    if (percent >= 100) {
        text[n++] = u'1';
        text[n++] = u'0';
        text[n++] = u'0';
    } else {
        if (percent >= 10) text[n++] = static_cast<char16_t>(u'0' + percent / 10);
        text[n++] = static_cast<char16_t>(u'0' + percent % 10);
    }
    text[n++] = u'%';
    text[n] = 0;
}

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiTransferGauge_Draw;
    return r;
}

}  // namespace

UiNodeClass UiTransferGaugeClass = UiKind_Class(routines());

void UiTransferGauge_ResetMessages() { blockCountLogged = false; }

// The bar's end is value x track width / size: up to 0x800000 x the width,
// so the product is taken in 64 bits.
void UiTransferGauge_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (!UiKind_LockSurface()) return;
    UiTransferGauge* gauge = reinterpret_cast<UiTransferGauge*>(node);
    uint32_t maximum = 0, value = 0;
    if (!readTransfer(&maximum, &value)) {
        UiKind_UnlockSurface();
        return;
    }
    gauge->minimum = 0;
    gauge->maximum = maximum;
    gauge->value = value;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    int32_t width = node->width;
    int32_t g = UiKind_Width(UiKind_ImageSize(124, UiWindowGraphics));
    drawImage(clip, 124, node->top, node->left);
    row(clip, 125, g, width - g, node);
    drawImage(clip, 126, node->top, node->left + width - g);
    uint32_t through = std::min(value, maximum);
    uint64_t range = maximum > gauge->minimum ? maximum - gauge->minimum : 1;
    uint32_t percent = 0;
    if (through > gauge->minimum) {
        int32_t c = UiKind_Width(UiKind_ImageSize(127, UiWindowGraphics));
        int64_t track = int64_t{width} - 2 * int64_t{g};
        int64_t end = g + static_cast<int64_t>(through - gauge->minimum) * track / static_cast<int64_t>(range) - c;
        if (end >= int64_t{g} + c) {
            row(clip, 128, g + c, static_cast<int32_t>(end), node);
            drawImage(clip, 127, node->top, node->left + g);
            drawImage(clip, 129, node->top, node->left + static_cast<int32_t>(end));
        }
        percent = static_cast<uint32_t>(uint64_t{through - gauge->minimum} * 100 / range);
    }
    if ((node->kindFlags & kUiGaugeShowPercent) != 0) {
        char16_t text[8];
        formatPercent(percent, text);
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, 0, text, node->top + 4,
                             node->left + width / 2);
    }
    UiKind_UnlockSurface();
}
