// Movie soundtrack loudness: a soundtrack quieter than -18 dBFS RMS is
// replaced by a louder copy that a soft limiter keeps below full scale.
//
// The loudness is the RMS over windows of 0.4 s (17,640 values), counting
// only windows above -50 dBFS, so silence between scenes does not pull the
// level down; the gain is capped at 4.0 and by the peak. The measurement and
// the copy are made outside the mixer lock, so mixing goes on (with the old
// sound) meanwhile; the switch happens in one step under the lock, so the
// audio thread hears all old or all new data.

#include <cmath>
#include <cstdint>
#include <new>

#include "audio/mixer.h"
#include "core/log.h"

namespace {

constexpr uint64_t kWindowValues = 17640;
constexpr double kGateMeanSquare = 10737.41824;   // (32768 x 10^(-50/20))^2
constexpr double kTargetRms = 4125.246789367127;  // 32768 x 10^(-18/20)
constexpr double kMaximumGain = 4.0;
constexpr double kPeakCeiling = 63567.98;         // twice 0.97 x 32767
constexpr double kKnee = 26213.6;                 // 0.8 x 32767
constexpr double kLimiterWidth = 5570.39;         // 0.97 x 32767 - 0.8 x 32767
constexpr double kNoLevel = -999.0;

double Dbfs(double level) { return level > 0 ? 20.0 * std::log10(level / 32768.0) : kNoLevel; }

int16_t Limit(double y) {
    const double magnitude = std::fabs(y);
    const double limited = magnitude <= kKnee ? magnitude : kKnee + kLimiterWidth * std::tanh((magnitude - kKnee) / kLimiterWidth);
    const double rounded = std::round(limited);  // halves away from zero
    return static_cast<int16_t>(y < 0 ? -rounded : rounded);
}

}  // namespace

void SdlAudio_MovieLoudness(uint64_t sample) {
    const SampleShare measured = SdlAudio_ShareSample(sample);
    if (measured == nullptr) return;
    const int16_t* values = measured->values;
    const uint64_t count = measured->valueCount;
    uint32_t peak = 0;
    for (uint64_t n = 0; n < count; ++n) {
        const uint32_t magnitude = static_cast<uint32_t>(values[n] < 0 ? -static_cast<int32_t>(values[n]) : values[n]);
        if (magnitude > peak) peak = magnitude;
    }
    double total = 0;
    uint64_t counted = 0;
    for (uint64_t start = 0; start == 0 || start + kWindowValues <= count; start += kWindowValues) {
        const uint64_t end = start + kWindowValues < count ? start + kWindowValues : count;
        if (end == start) break;
        double sum = 0;
        for (uint64_t n = start; n < end; ++n) sum += static_cast<double>(values[n]) * values[n];
        const double meanSquare = sum / static_cast<double>(end - start);
        if (meanSquare > kGateMeanSquare) {
            total += meanSquare;
            ++counted;
        }
    }
    const double peakLevel = Dbfs(peak);
    if (counted == 0) {
        Log_Write("SDL audio: movie soundtrack at %.1f dBFS (peak %.1f dBFS), not raised", kNoLevel, peakLevel);
        return;
    }
    const double rms = std::sqrt(total / static_cast<double>(counted));
    double gain = kTargetRms / rms;
    if (gain > kMaximumGain) gain = kMaximumGain;
    if (kPeakCeiling / peak < gain) gain = kPeakCeiling / peak;
    if (gain <= 1.0) {
        Log_Write("SDL audio: movie soundtrack at %.1f dBFS (peak %.1f dBFS), not raised", Dbfs(rms), peakLevel);
        return;
    }
    SampleShare louder;
    try {
        Sample* copy = Sample_Create(count);
        if (copy == nullptr) throw std::bad_alloc();
        louder = SampleShare(copy, Sample_Destroy);  // frees the copy itself when it throws
    } catch (const std::bad_alloc&) {
        Log_Write("SDL audio: no memory for a louder movie soundtrack; it plays as it is");
        return;
    }
    for (uint64_t n = 0; n < count; ++n) louder->values[n] = Limit(values[n] * gain);
    if (SdlAudio_SwitchSample(sample, values, louder)) {
        Log_Write("SDL audio: movie soundtrack at %.1f dBFS (peak %.1f dBFS) raised by %.1f dB", Dbfs(rms), peakLevel,
                  20.0 * std::log10(gain));
    }
}
