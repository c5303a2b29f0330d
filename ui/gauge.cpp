// The gauge: a value drawn as a coloured fill on a track against a scale
// that grows from the initial range by factors of 4 until the value, the
// maximum and the marker fit, with ticks at the maximum and the marker. The
// fill's colour steps by its percentage of the maximum (or of the marker
// when that is lower). The three numbers are kept as texts in the node for a
// tooltip bound at relocation. Products are 64-bit.
#include <algorithm>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/text.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "ui/kind_support.h"
#include "ui/panels.h"

namespace {

// Relocation binds the node's own text buffers as tooltip placeholders and empties them; a draw
// refills them through the number hook. Drawing places the track's two end pieces, tiles the
// middle, settles one scale for value, maximum and marker, and then lays the fill and the ticks
// over the track. UiGauge_ColourStep stands apart from the drawing and answers an offset from the
// base image. The two flags here are shared by all gauges, so each log line is written once until
// UiGauge_ResetMessages clears them.
bool scaleRangeLogged = false;
bool markerZeroLogged = false;
constexpr int32_t kOneTile = INT32_MIN;

UiGauge* gaugeOf(UiNode* node) { return reinterpret_cast<UiGauge*>(node); }

// Two units are zeroed, so the buffer must hold at least two. The text reads as empty until a draw
// formats a number into it.
void clearFirstWord(char16_t* text) { text[0] = text[1] = 0; }

void formatInto(char16_t* out, int32_t value) {
    if (TextHook_FormatNumber != nullptr) {
        TextHook_FormatNumber(kFormatSigned | kFormatTerminate, 0, 10, 1, static_cast<uint32_t>(value), out);
    }
}

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiGauge_Relocate;
    r.draw = UiGauge_Draw;
    return r;
}

}  // namespace

UiNodeClass UiGaugeClass = UiKind_Class(routines());

void UiGauge_ResetMessages() { scaleRangeLogged = markerZeroLogged = false; }

void UiGauge_Relocate(uint32_t base, UiNode* node) {
    UiGauge* gauge = gaugeOf(node);
    if ((node->state & kUiHasTooltip) != 0) {
        // The tooltip reference is the 32-bit word directly before the node in memory: a stream
        // address under kUiTooltipIsStream, with 0 for none, else a text id, with kTextIdNone for
        // none. A node with kUiHasTooltip must be stored with this word in front of it.
        uint32_t word = *(reinterpret_cast<const uint32_t*>(node) - 1);
        auto bind = [&](uint32_t placeholder, const char16_t* text) {
            if ((node->state & kUiTooltipIsStream) != 0) {
                if (word != 0) RichText_BindPlaceholder(placeholder, text, Ptr32_ToPointer<char16_t>(word));
            } else if (word != kTextIdNone) {
                RichText_BindPlaceholderOfId(word, placeholder, text);
            }
        };
        bind(0, gauge->valueText);
        bind(1, gauge->maximumText);
        if ((node->kindFlags & kUiGaugeMarker) != 0) {
            bind(2, gauge->markerText);
            clearFirstWord(gauge->markerText);
        }
    }
    clearFirstWord(gauge->valueText);
    clearFirstWord(gauge->maximumText);
    UiNode_RelocateChildren(base, node);
}

// The step is the offset of the fill's left image from the base image; middle and right images
// follow at +1 and +2, so steps lie three apart. A two-sided gauge rests at step 3 from 40 to 85
// percent and climbs to 18 towards both ends.
uint32_t UiGauge_ColourStep(uint32_t kindFlags, uint64_t p) {
    if ((kindFlags & kUiGaugeTwoSided) != 0) {
        if (p <= 7) return 18;
        if (p <= 15) return 15;
        if (p <= 23) return 12;
        if (p <= 31) return 9;
        if (p <= 39) return 6;
        if (p <= 85) return 3;
        if (p <= 87) return 6;
        if (p <= 89) return 9;
        if (p <= 91) return 12;
        if (p <= 93) return 15;
        return 18;
    }
    if (p <= 79) return 3;
    if (p <= 83) return 6;
    if (p <= 87) return 9;
    if (p <= 91) return 12;
    if (p <= 95) return 15;
    return 18;
}

void UiGauge_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiGauge* gauge = gaugeOf(node);
    bool marker = (node->kindFlags & kUiGaugeMarker) != 0;
    void* asset = Ptr32_ToPointer<void>(gauge->asset);
    // With a maximum of 0, or without the surface, nothing is drawn, but the texts at the end are
    // still refreshed.
    if (gauge->maximum != 0 && UiKind_LockSurface()) {
        const uint32_t b = gauge->baseImage;
        auto width = [&](uint32_t image) -> int64_t { return UiKind_Width(UiKind_ImageSize(image, asset)); };
        auto draw = [&](uint32_t image, int64_t x) {
            if (Draw2dSlots.DrawImage != nullptr) {
                Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, node->top, static_cast<int32_t>(x),
                                      image, asset, &ScreenSurface);
            }
        };
        auto tile = [&](uint32_t image, int64_t from, int64_t to) {
            if (to <= from || GraphicsAssetSlots.BlitTiled == nullptr) return;
            GraphicsAssetSlots.BlitTiled(clipBottom, clipRight, clipTop, clipLeft, kOneTile, static_cast<int32_t>(to),
                                         node->top, static_cast<int32_t>(from), image, asset, &ScreenSurface);
        };
        draw(b, node->left);
        draw(b + 2, node->right - width(b + 2));
        // The stretch left between the two end pieces. If they fill the node, track middle, fill
        // and ticks are left out.
        const int64_t e = node->left + width(b), g = node->right - width(b + 2);
        if (e < g) {
            tile(b + 1, e, g);
            int64_t value = gauge->value, maximum = gauge->maximum, markerValue = gauge->marker;
            // From an initial scale of 100 and a value of 500 the loop below goes 100, 400, 1600.
            // It stops multiplying once s exceeds 0x1FFFFFFF, so a product is at most 0x7FFFFFFC.
            int64_t s = gauge->initialScale;
            // A scale of 0 would stay 0 when multiplied by 4, and along() divides by it.
            if (s < 1) {
                if (!scaleRangeLogged) {
                    scaleRangeLogged = true;
                    Log_Write("gauge %p: initial scale range %d, started at 1", static_cast<void*>(node),
                              gauge->initialScale);
                }
                s = 1;
            }
            while ((s < value || s < maximum || (marker && s < markerValue)) && s <= 0x1FFFFFFF) s *= 4;
            int64_t reference = marker ? std::min(maximum, markerValue) : maximum;
            if (reference == 0) {
                if (!markerZeroLogged) {
                    markerZeroLogged = true;
                    Log_Write("gauge %p: marker value 0, fill percentage taken against 1", static_cast<void*>(node));
                }
                reference = 1;
            }
            // Value 90, maximum 200 and marker 120 are measured against 120: 9000 / 120 = 75,
            // which gives step 3.
            uint64_t percentage = static_cast<uint64_t>(value * 100 / reference);
            uint32_t k = UiGauge_ColourStep(node->kindFlags, percentage);
            // Maps 0..s onto e..g: with e 10, g 210 and s 400, an amount of 100 lands at 60.
            auto along = [&](int64_t amount) { return e + (g - e) * amount / s; };
            if (value != 0) {
                int64_t f = along(value);
                draw(b + k, e - width(b + k));
                tile(b + k + 1, e, f);
                draw(b + k + 2, f);
            }
            draw(b + 21, along(maximum) - width(b + 21) / 2);
            if (marker) draw(b + 21, along(markerValue) - width(b + 21) / 2);
        }
        UiKind_UnlockSurface();
    }
    formatInto(gauge->valueText, gauge->value);
    formatInto(gauge->maximumText, gauge->maximum);
    if (marker) formatInto(gauge->markerText, gauge->marker);
}
