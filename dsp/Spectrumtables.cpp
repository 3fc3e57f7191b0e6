/*
 * Supplies the fixed numbers of the spectrum analysis: fractional-octave bands with the FFT bins
 * they cover, frequency weighting curves, and window weights with their level corrections. Band
 * edges are computed from a centre's position in the table, not from its value, so the table's
 * order and spacing are part of the arithmetic. The window corrections are measured from the same
 * weights that WindowWeights returns, so the two agree. Each result depends on the arguments
 * alone, and nothing is cached here.
 */
#include "dsp/Spectrumtables.h"

#include "dsp/Fourier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// The index carries meaning: coarser resolutions pick every 2nd, 4th, 8th or 24th entry, and
// EdgeAt counts from the 1000 Hz entry, so an inserted or removed value shifts the edges of its
// neighbours. The size is explicit, so a missing value would compile and leave a centre of 0 at
// the end.
constexpr std::array<double, 301> Centres = {
    16,    16.5,  17,    17.5,  18,    18.5,  19,    19.5,  20,    20.5,  21,    22,    22.5,
    23,    23.5,  24.5,  25,    26,    26.5,  27.5,  28,    29,    30,    30.5, // 0-23
    31.5,  32.5,  33.5,  34.5,  35.5,  36.5,  37.5,  38.5,  40,    41,    42,    43.5,  44.5,
    46,    47.5,  48.5,  50,    51.5,  53,    54.5,  56,    58,    59.5,  61.5, // 24-47
    63,    65,    67,    69,    71,    73,    75,    77,    80,    82,    84,    86.5,  89,
    91.5,  94.5,  97,    100,   103,   106,   109,   112,   115.5, 119,   122.5, // 48-71
    125,   129.5, 133.5, 137,   141.5, 145.5, 149.5, 154,   160,   163,   168,   173,   178,
    183,   188.5, 194,   200,   205.5, 211.5, 217.5, 224,   230.5, 237,   244, // 72-95
    250,   258.5, 266,   274,   282,   290,   298.5, 307.5, 315,   325.5, 335,   344.5, 355,
    365,   376,   387,   400,   409.5, 421.5, 434,   446.5, 459.5, 473,   487, // 96-119
    500,   516,   531,   546.5, 562.5, 579,   595.5, 613,   630,   649.5, 668.5, 688,   708,
    728.5, 750,   772,   800,   817.5, 841.5, 866,   891.5, 917.5, 944,   971.5, // 120-143
    1000,  1030,  1060,  1090,  1120,  1150,  1190,  1220,  1250,  1300,  1330,  1370,  1410,
    1450,  1500,  1540,  1600,  1630,  1680,  1730,  1780,  1830,  1880,  1940, // 144-167
    2000,  2050,  2110,  2180,  2240,  2300,  2370,  2440,  2500,  2590,  2660,  2740,  2820,
    2900,  2990,  3070,  3150,  3250,  3350,  3450,  3550,  3650,  3760,  3870, // 168-191
    4000,  4100,  4220,  4340,  4470,  4600,  4730,  4870,  5000,  5160,  5310,  5460,  5620,
    5790,  5960,  6130,  6300,  6490,  6680,  6880,  7080,  7290,  7500,  7720, // 192-215
    8000,  8180,  8410,  8660,  8910,  9170,  9440,  9720,  10000, 10290, 10590, 10900, 11220,
    11550, 11890, 12230, 12500, 12960, 13340, 13720, 14130, 14540, 14960, 15400, // 216-239
    16000, 16310, 16790, 17280, 17780, 18300, 18840, 19390, 20000, 20540, 21130, 21750, 22390,
    23040, 23710, 24410, 25000, 25850, 26610, 27380, 28180, 29010, 29850, 30730, // 240-263
    31500, 32550, 33500, 34470, 35480, 36520, 37580, 38680, 40970, 42170, 43400, 44670, 45970,
    47320, 48700, 50000, 51580, 53090, 54640, 56230, 57880, 59570, 61310, 64940,               // 264-287
    66830, 68790, 70790, 72860, 74990, 77180, 81750, 84140, 86600, 89130, 91730, 94410, 97160, // 288-300
};

constexpr int ReferenceEntry = 144; // the entry at 1000 Hz

bool IsPowerOfTwo(int n)
{
    // The lower limit is tested first and also excludes 0 and negative numbers.
    return n >= 2 && (n & (n - 1)) == 0;
}

// Band edge at half-entry position p2 / 2 of the series: both neighbours of an edge compute it from
// the same integer, so adjacent bands meet exactly.
double EdgeAt(int p2)
{
    // One table entry is 2 in p2, a ratio of 10^(1/80). The octave band at 1000 Hz (entry 144,
    // step 24) passes 264 and 312, giving edges of 707.9 and 1412.5 Hz.
    return 1000.0 * std::pow(10.0, double(p2 - 2 * ReferenceEntry) / 160.0);
}

// Squared amplitude ratio of the weighting curve at f, before its 1 kHz normalisation.
double WeightRatioSquared(int frequencyWeight, double f)
{
    const double f2 = f * f;
    // This factor serves all three curves; A and B add their own terms to it. The constants are
    // squared frequencies, such as 424.36 = 20.6 x 20.6, to match f2.
    const double common = 148693636.0 / ((f2 + 424.36) * (f2 + 148693636.0));
    double r;
    switch (frequencyWeight) {
    case 1:
        r = common * f2 * f2 / (std::sqrt(f2 + 11599.29) * std::sqrt(f2 + 544496.41));
        break;
    case 2:
        r = common * f2 * f / std::sqrt(f2 + 25122.25);
        break;
    case 3:
        r = common * f2;
        break;
    default:
        return 1.0;
    }
    // r is an amplitude ratio; squaring it gives the power ratio. At 0 Hz it is 0 for all three
    // curves.
    return r * r;
}

// The curve's gain at 1 kHz brought to 0 dB, in the rounded offsets the analyzer has always used.
double WeightOffsetDb(int frequencyWeight)
{
    switch (frequencyWeight) {
    case 1:
        return 2.0;
    case 2:
        return 0.17;
    case 3:
        return 0.06;
    default:
        return 0.0;
    }
}

} // namespace

// The view refers to a static table, so it stays valid for the whole run.
std::span<const double> BandCentres()
{
    return Centres;
}

int BandStep(int octaveResolution)
{
    // Table entries per band: a third of an octave is 8 of the 24. An index outside 0 .. 4 takes
    // the nearest end.
    static constexpr int Steps[] = {24, 8, 4, 2, 1};
    return Steps[std::clamp(octaveResolution, 0, 4)];
}

RtaBandList BuildRtaBands(double sampleRate, int fftSize, int octaveResolution)
{
    RtaBandList list;
    // The layout is recorded before it is checked, so an unusable one still returns its own values
    // with an empty band list.
    list.sampleRate = sampleRate;
    list.fftSize = fftSize;
    list.octaveResolution = octaveResolution;
    if (!(sampleRate > 0) || !std::isfinite(sampleRate) || !IsPowerOfTwo(fftSize))
        return list;

    const int step = BandStep(octaveResolution);
    const double df = sampleRate / fftSize;
    const double nyquist = sampleRate / 2;
    const int maxBin = fftSize / 2;
    for (int t = 0; t < int(Centres.size()); t += step) {
        RtaBand band;
        band.centre = Centres[size_t(t)];
        band.lo = EdgeAt(2 * t - step);
        band.hi = EdgeAt(2 * t + step);
        // Edges rise with t, so no later band can fit either. At 48000 Hz in octaves, the 16000
        // band ends at 22387 Hz and stays; the next ends at 44668 Hz and stops the loop.
        if (band.hi > nyquist)
            break;
        // Such a band lies wholly below bin 1, and bin 0 belongs to no band.
        if (band.hi <= df)
            continue;
        // Smallest j with j df >= lo and largest j with j df < hi, settled in the same arithmetic
        // the membership rule uses.
        int first = std::max(1, int(std::ceil(band.lo / df)));
        // The quotient may round across a whole number, so both loops correct the guess by
        // comparing j x df itself.
        while (first > 1 && (first - 1) * df >= band.lo)
            --first;
        while (first * df < band.lo)
            ++first;
        // The upper edge is exclusive: a bin exactly on it goes to the next band, whose lower edge
        // is the same number.
        int last = int(std::ceil(band.hi / df));
        while (last * df >= band.hi)
            --last;
        while ((last + 1) * df < band.hi)
            ++last;
        // A band that falls between two bins is kept with lastBin = firstBin - 1. At 48000 Hz, N =
        // 4096 and 1/24 octave, the 31.5 Hz band spans 31.17 .. 32.08 Hz, between bins 2 and 3, so
        // firstBin is 3 and lastBin 2.
        band.firstBin = first;
        band.lastBin = std::min(last, maxBin);
        list.bands.push_back(band);
    }
    return list;
}

double FrequencyWeightPower(int frequencyWeight, double f)
{
    if (frequencyWeight < 1 || frequencyWeight > 3)
        return 1.0;
    // The offset is in dB of power, hence the division by 10: curve A's 2.0 dB is a factor of
    // 1.585.
    return WeightRatioSquared(frequencyWeight, f) * std::pow(10.0, WeightOffsetDb(frequencyWeight) / 10.0);
}

double FrequencyWeightDb(int frequencyWeight, double f)
{
    if (frequencyWeight < 1 || frequencyWeight > 3)
        return 0.0;
    const double r2 = WeightRatioSquared(frequencyWeight, f);
    // Reached at 0 Hz, where the curves have no gain; the caller gets minus infinity.
    if (!(r2 > 0))
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(r2) + WeightOffsetDb(frequencyWeight);
}


std::vector<float> WindowWeights(int windowType, int fftSize)
{
    std::vector<float> w;
    if (!IsPowerOfTwo(fftSize))
        return w;
    // Types outside the table weigh like the rectangle.
    const int type = windowType >= 0 && windowType <= 6 ? windowType : 0;
    const int half = fftSize / 2;
    w.resize(size_t(fftSize));
    // The position argument runs from -half to half - 1, so index half is position 0.
    for (int k = 0; k < fftSize; ++k)
        w[size_t(k)] = float(WindowValue(type, uint32_t(half), k - half));
    return w;
}

namespace {

// -10 log10 of the mean of w^power over the window's weights; 0 for a window without weights.
double WindowMeanDb(int windowType, int fftSize, int power)
{
    const std::vector<float> w = WindowWeights(windowType, fftSize);
    if (w.empty())
        return 0.0;
    double sum = 0;
    for (const float v : w)
        sum += power == 1 ? double(v) : double(v) * v;
    return -10.0 * std::log10(sum / double(w.size()));
}

} // namespace

double WindowAmplitudeCorrectionDb(int windowType, int fftSize)
{
    // Doubling turns the 10 log10 of the mean weight into 20 log10, as an amplitude needs: a mean
    // of 0.5 gives 6.02 dB.
    return 2 * WindowMeanDb(windowType, fftSize, 1);
}

// The squares are already powers, so nothing is doubled: a mean square of 0.375 gives 4.26 dB.
double WindowPowerCorrectionDb(int windowType, int fftSize)
{
    return WindowMeanDb(windowType, fftSize, 2);
}
