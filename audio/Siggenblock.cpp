/*
 * Fills blocks of interleaved PCM: Fill picks a waveform, computes values for channels A and B in
 * each frame and passes both to Store, which limits them and writes the bytes. Sine and triangle
 * follow the running frame count, square and sawtooth the phases kept between calls, noise the
 * seed and the filter states. Blocks must therefore be filled in playing order on one object.
 */
#include "audio/Siggenblock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr double DegreesPerRadian = 57.29577951308232;
constexpr double HalfPi = 1.5707963267948966;

// Square-wave phase in degrees, kept within 0..360.
double WrapSquarePhase(double phase)
{
    if (phase > 360)
        phase -= 360;
    else if (phase < 0)
        phase += 360;
    // Reached only by phases more than a whole turn out of range: 800 becomes 440 above and 80
    // here, -800 becomes -440 and then 280.
    if (phase > 360 || phase < 0)
        phase = std::fmod(phase, 360.0) + (phase < 0 ? 360 : 0);
    return std::isfinite(phase) ? phase : 0.0;
}

}  // namespace

TSignalBlockFiller::TSignalBlockFiller(qint32 sampleRate, qint32 bitsPerSample, qint32 channels)
    : sampleRate(std::max(1, sampleRate)),
      bytesPerSample(std::clamp(bitsPerSample / 8, 1, 4)),
      channels(std::max(1, channels)),
      pink{TPinkNoiseFilter(this->sampleRate), TPinkNoiseFilter(this->sampleRate)}
{
    maxValue = std::ldexp(1.0, bytesPerSample * 8 - 1) - 1;
    minValue = -maxValue - 1;
    brownK = float(std::exp(-TwoPi * 100 / this->sampleRate));
    brownG = float(1 - brownK);
}

double TSignalBlockFiller::Amplitude(qint32 bitsPerSample, double level)
{
    return std::trunc((std::ldexp(1.0, bitsPerSample) / 2 - 1) * std::pow(10.0, level / 20));
}

// The program's 15-bit noise source, restarted with every generator: a draw in -1..1.
double TSignalBlockFiller::NextNoise()
{
    // The recurrence relies on unsigned wrap-around. From seed 1 the next state is 22695478, its
    // bits 16 to 30 hold 346, and the draw is about -0.979.
    seed = seed * 22695477u + 1u;
    return double((seed >> 16) & 0x7FFF) / 16383.5 - 1;
}

double TSignalBlockFiller::Brown(int channel, double u)
{
    brown[channel] = brownG * float(u) + brownK * brown[channel];
    return brown[channel];
}

void TSignalBlockFiller::Store(char *frame, int channel, double value) const
{
    // Fill passes channel B for mono too; written, it would land in the next frame or past the
    // block's end.
    if (channel >= channels)
        return;
    // Truncated toward zero, then held within the sample size: no wrap-around at full scale.
    double v = std::trunc(value);
    // clamp would let NaN through, and converting that to an integer is undefined.
    v = std::isnan(v) ? 0.0 : std::clamp(v, minValue, maxValue);
    qint64 sample = qint64(v);
    if (bytesPerSample == 1)
        sample += 128;  // 8-bit PCM is unsigned
    char *p = frame + channel * bytesPerSample;
    // Low byte first on any host: -2 at 16 bits becomes FE FF.
    for (int i = 0; i < bytesPerSample; ++i)
        p[i] = char((quint64(sample) >> (8 * i)) & 0xFF);
}

void TSignalBlockFiller::Fill(const TSignalParameters &params, std::span<char> block)
{
    const qint64 frames = qint64(block.size()) / FrameBytes();
    const qint64 first = frameIndex;
    frameIndex += frames;
    char *out = block.data();
    const int frameBytes = FrameBytes();
    // Store reaches only channels A and B of whole frames, so further channels and an incomplete
    // last frame are silenced beforehand.
    if (channels > 2 || frames * frameBytes < qint64(block.size()))
        std::memset(out, bytesPerSample == 1 ? 0x80 : 0, block.size());

    const qint64 code = qint64(params.SignalClass) + params.SignalType;
    const double A = Amplitude(bytesPerSample * 8, params.level);
    const bool dual = params.NoiseChannelsMode == 1;
    const double fA = params.ChAFrequency, fB = params.ChBFrequency;

    switch (code) {
    case SignalSine:
    case SignalTriangle: {
        // The angle is computed from the frame number, not by adding steps, so block borders leave
        // no trace and a new frequency acts as if it had run since frame 0.
        const double wA = float(TwoPi * fA / sampleRate);
        const double wB = float(TwoPi * fB / sampleRate);
        const double offset = params.PhaseDifferance / DegreesPerRadian;
        for (qint64 k = 0; k < frames; ++k) {
            const double n = double(first + k);
            double a = std::sin(n * wA), b = std::sin(n * wB + offset);
            if (code == SignalTriangle) {
                // asin folds the angle at 90 degrees, which gives straight slopes: 135 degrees
                // comes back as 45, so 0.5.
                a = std::asin(a) / HalfPi;
                b = std::asin(b) / HalfPi;
            }
            char *frame = out + k * frameBytes;
            Store(frame, 0, a * A);
            Store(frame, 1, b * A);
        }
        break;
    }
    case SignalSquare: {
        const double iA = float(fA / sampleRate), iB = float(fB / sampleRate);
        // Equal frequencies: channel B is re-aligned to A at every block.
        if (iA == iB)
            phaseB = phaseA - params.PhaseDifferance;
        for (qint64 k = 0; k < frames; ++k) {
            // The phase moves before it is used: from 0, at a quarter of the sample rate, it reads
            // 90 and 180 (high), then 270 and 360 (low).
            phaseA = WrapSquarePhase(phaseA + 360 * iA);
            phaseB = WrapSquarePhase(phaseB + 360 * iB);
            char *frame = out + k * frameBytes;
            Store(frame, 0, phaseA <= 180 ? A : -A);
            Store(frame, 1, phaseB <= 180 ? A : -A);
        }
        break;
    }
    case SignalSawtooth: {
        // The ramp's phase runs through 180 units per period, so a degree of PhaseDifferance is
        // half a unit; B lags A by it, as with the square wave.
        const double iA = float(fA / sampleRate * 180), iB = float(fB / sampleRate * 180);
        // With A at 30 and a PhaseDifferance of 90, B becomes 30 - 45 = -15, wrapped to 165.
        if (iA == iB) {
            const double shifted = std::fmod(phaseA - params.PhaseDifferance / 2, 180.0);
            phaseB = std::isfinite(shifted) ? (shifted < 0 ? shifted + 180 : shifted) : 0.0;
        }
        // At 48000 Hz a 7000 Hz ramp climbs by 26.25 and restarts on the seventh frame. The reset
        // also catches a phase above 180 left by the square wave, which shares these fields.
        const auto step = [](double &phase, double increment) {
            phase += increment;
            if (phase >= 180 || !std::isfinite(phase))
                phase = 0;  // the overshoot is dropped: a period lasts whole frames
            else if (phase <= 0)
                phase = -phase;
        };
        for (qint64 k = 0; k < frames; ++k) {
            step(phaseA, iA);
            step(phaseB, iB);
            char *frame = out + k * frameBytes;
            Store(frame, 0, phaseA / 180 * A);
            Store(frame, 1, phaseB / 180 * A);
        }
        break;
    }
    case SignalWhiteNoise:
    case SignalPinkNoise:
    case SignalBrownNoise:
        // Dual channel: B takes its own draw through its own filter state, so the channels are
        // uncorrelated. The filter states live as long as the filler.
        for (qint64 k = 0; k < frames; ++k) {
            double a = NextNoise();
            // Both channels draw from one source, so switching the mode also changes which draws
            // channel A receives.
            double b = dual ? NextNoise() : 0.0;
            if (code == SignalPinkNoise) {
                a = pink[0].Next(a);
                b = dual ? pink[1].Next(b) : a;
            } else if (code == SignalBrownNoise) {
                a = Brown(0, a);
                b = dual ? Brown(1, b) : a;
            } else if (!dual) {
                b = a;
            }
            char *frame = out + k * frameBytes;
            Store(frame, 0, a * A);
            Store(frame, 1, b * A);
        }
        break;
    default:
        std::memset(out, bytesPerSample == 1 ? 0x80 : 0, block.size());
        break;
    }
}
