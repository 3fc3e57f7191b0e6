/*
 * Turns one block of raw sample frames into a yes or no for the trigger. AnalyzeTriggerBlock
 * decodes every whole frame once, tracking the peaks of two channels and copying the first N
 * values into the work space, then transforms both copies and takes the strongest bin of each. The
 * level is compared first, the frequency only for the channel that passed. The work buffers are
 * overwritten at each call, so two threads must not share one triggerworkspace.
 */
#include "framework/Triggeranalysis.h"

#include "dsp/Fourier.h"
#include "dsp/Mset.h"
#include "dsp/Wavfile.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// A sample of `bytes` little-endian bytes, as the program's decoder reads it (most significant
// byte first at the start of a four-byte word, the rest zero).
double DecodeAt(const char *p, int bytes)
{
    // Shorter samples fill the high bytes and leave the rest zero: 16-bit 0x4000, stored as 00 40,
    // becomes the word 40 00 00 00, the same as a 32-bit 0x40000000.
    std::array<quint8, 4> word{};
    for (int i = 0; i < bytes; ++i)
        word[std::size_t(i)] = quint8(p[bytes - 1 - i]);
    return DecodeSample(std::span<const quint8, 4>(word));
}

// The first bin of largest power among 1 .. N/2 (the DC bin and the mirrored half are left out);
// 0 when every bin is silent.
int DominantBin(const std::vector<float> &re, const std::vector<float> &im, int n)
{
    double best = 0.0;
    int bin = 0;
    for (int i = 1; i <= n / 2; ++i) {
        const double power =
            double(re[std::size_t(i)]) * re[std::size_t(i)] + double(im[std::size_t(i)]) * im[std::size_t(i)];
        // Strictly greater, so among bins of equal power the lowest wins.
        if (power > best) {
            best = power;
            bin = i;
        }
    }
    return bin;
}

}  // namespace

int TriggerFftLength(const mset *measurementSet)
{
    const int n = measurementSet ? measurementSet->triggerFftLength : 0;
    if (n < 1024 || n > 131072 || (n & (n - 1)) != 0)
        return 4096;
    return n;
}

int TriggerSampleRate(int sampleRateIndex)
{
    static constexpr int rates[4] = {44100, 48000, 96000, 192000};
    return sampleRateIndex >= 0 && sampleRateIndex < 4 ? rates[sampleRateIndex] : 48000;
}

double TriggerLevelDb(double peak)
{
    const double percent = peak / 32767.0 * 100.0;
    double p = percent * 96.0 / 100.0;
    // Zero has no logarithm; 9.6e-05 / 96 is 1e-6, which gives the -120 dB of silence. The negated
    // test also catches NaN.
    if (!(p > 0.0))
        p = 9.6e-05;
    return 20.0 * std::log10(p / 96.0);
}

double TriggerThresholdDb(double levelPercent)
{
    // 50 percent gives -48 dB. At 0 percent the threshold is -96 dB, still above the -120 of
    // silence.
    return 96.0 * levelPercent / 100.0 - 96.0;
}

triggerblock AnalyzeTriggerBlock(const char *data, std::size_t bytes, const triggersettings &s,
                                 triggerworkspace &work)
{
    triggerblock r;
    r.levelA = r.levelB = TriggerLevelDb(0.0);
    const int b = s.bitsPerSample / 8;
    const int n = s.fftLength;
    if ((s.bitsPerSample != 16 && s.bitsPerSample != 24 && s.bitsPerSample != 32) || s.channels < 1 ||
        n < 2 || (n & (n - 1)) != 0 || !(s.sampleRate > 0.0) || (!data && bytes > 0))
        return r;
    const std::size_t frameBytes = std::size_t(b) * std::size_t(s.channels);
    const std::size_t frames = bytes / frameBytes;

    // Cleared at each call, so that a block shorter than N frames is padded with zeros and not
    // with the tail of the block before.
    for (auto *v : {&work.a, &work.b})
        v->assign(std::size_t(n), 0.0f);
    for (auto *v : {&work.reA, &work.imA, &work.reB, &work.imB})
        v->resize(std::size_t(n));

    for (std::size_t k = 0; k < frames; ++k) {
        const char *frame = data + k * frameBytes;
        const double a = DecodeAt(frame, b);
        const double bValue = s.channels >= 2 ? DecodeAt(frame + b, b) : 0.0;
        r.peakA = std::max(r.peakA, std::fabs(a));
        r.peakB = std::max(r.peakB, std::fabs(bValue));
        if (k < std::size_t(n)) {
            work.a[k] = float(a);
            work.b[k] = float(bValue);
        }
    }
    fft_real_float(uint32_t(n), work.a.data(), work.reA.data(), work.imA.data());
    fft_real_float(uint32_t(n), work.b.data(), work.reB.data(), work.imB.data());

    const double binWidth = s.sampleRate / n;
    r.binA = DominantBin(work.reA, work.imA, n);
    r.binB = DominantBin(work.reB, work.imB, n);
    r.frequencyA = r.binA * binWidth;
    r.frequencyB = r.binB * binWidth;
    r.levelA = TriggerLevelDb(r.peakA);
    r.levelB = TriggerLevelDb(r.peakB);

    const double threshold = TriggerThresholdDb(s.level);
    double dominant;
    if ((s.channel == 0 || s.channel == 2) && r.levelA >= threshold)
        dominant = r.frequencyA;  // channel B is not examined then
    else if ((s.channel == 1 || s.channel == 2) && r.levelB >= threshold)
        dominant = r.frequencyB;
    else
        return r;
    // One bin of tolerance either side: 1000 Hz at 48000 Hz and N = 4096 accepts 988.28 to 1011.72
    // Hz, which bins 85 (996.09) and 86 (1007.81) meet.
    r.fires =
        s.frequency <= 0.0 || (s.frequency - binWidth <= dominant && dominant <= s.frequency + binWidth);
    return r;
}
