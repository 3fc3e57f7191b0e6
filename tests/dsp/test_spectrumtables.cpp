/*
 * Checks frequency weightings, fractional-octave band layouts and window corrections against
 * published values, closed forms and rules that must hold for any layout. The weighting and window
 * tests compare single numbers. The band tests start from the table of centre names and its step
 * per resolution, then build lists from a sample rate, a transform length and a resolution, and
 * examine their edges, bin ranges and extent. Bin k lies at k times rate / length, which ties the
 * edges in Hz to the bin numbers. The tests share no mutable state, so their order is free.
 */
#include "dsp/Spectrumtables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// IEC 61672-1 A and C weightings and the B weighting of IEC 60651, dB, at the 1/3-octave
// frequencies 10 Hz .. 20 kHz. The standards compute them at the exact base-ten midband
// frequencies 1000 x 10^(n / 10) and round to 0.1 dB.
struct WeightRow
{
    // The nominal frequency only labels failures; the weights are checked at the exact midband
    // computed from the row's position.
    double nominal, a, b, c;
};
// Row order matters: the row index is the exponent n, offset so that row 20 is 1000 Hz. Inserting
// or dropping a row shifts the frequency of those after it.
const WeightRow WeightTable[] = {
    {10, -70.4, -38.2, -14.3},   {12.5, -63.4, -33.2, -11.2}, {16, -56.7, -28.5, -8.5},
    {20, -50.5, -24.2, -6.2},    {25, -44.7, -20.4, -4.4},    {31.5, -39.4, -17.1, -3.0},
    {40, -34.6, -14.2, -2.0},    {50, -30.2, -11.6, -1.3},    {63, -26.2, -9.3, -0.8},
    {80, -22.5, -7.4, -0.5},     {100, -19.1, -5.6, -0.3},    {125, -16.1, -4.2, -0.2},
    {160, -13.4, -3.0, -0.1},    {200, -10.9, -2.0, 0.0},     {250, -8.6, -1.3, 0.0},
    {315, -6.6, -0.8, 0.0},      {400, -4.8, -0.5, 0.0},      {500, -3.2, -0.3, 0.0},
    {630, -1.9, -0.1, 0.0},      {800, -0.8, 0.0, 0.0},       {1000, 0.0, 0.0, 0.0},
    {1250, 0.6, 0.0, 0.0},       {1600, 1.0, 0.0, -0.1},      {2000, 1.2, -0.1, -0.2},
    {2500, 1.3, -0.2, -0.3},     {3150, 1.2, -0.4, -0.5},     {4000, 1.0, -0.7, -0.8},
    {5000, 0.5, -1.2, -1.3},     {6300, -0.1, -1.9, -2.0},    {8000, -1.1, -2.9, -3.0},
    {10000, -2.5, -4.3, -4.4},   {12500, -4.3, -6.1, -6.2},   {16000, -6.6, -8.4, -8.5},
    {20000, -9.3, -11.1, -11.2},
};

TEST(FrequencyWeight, MatchesTheStandardsTables)
{
    for (size_t n = 0; n < std::size(WeightTable); ++n) {
        const WeightRow &row = WeightTable[n];
        // Row 0 gives 1000 x 10^-2 = 10 Hz, and row 1 gives 12.59 Hz rather than the nominal 12.5.
        const double f = 1000.0 * std::pow(10.0, (double(n) - 20) / 10.0);
        SCOPED_TRACE(row.nominal);
        // Rounding to 0.1 dB leaves up to 0.05 dB of difference, so 0.06 admits the rounding and
        // little else.
        EXPECT_NEAR(FrequencyWeightDb(1, f), row.a, 0.06);
        EXPECT_NEAR(FrequencyWeightDb(2, f), row.b, 0.06);
        EXPECT_NEAR(FrequencyWeightDb(3, f), row.c, 0.06);
        EXPECT_NEAR(10 * std::log10(FrequencyWeightPower(1, f)), FrequencyWeightDb(1, f), 1e-9);
    }
    // Types outside 1 to 3 weight nothing: 0 dB, or a factor of 1 even at 0 Hz.
    EXPECT_EQ(FrequencyWeightDb(0, 50), 0.0);
    EXPECT_EQ(FrequencyWeightDb(7, 50), 0.0);
    EXPECT_EQ(FrequencyWeightPower(0, 0), 1.0);
    for (int type = 1; type <= 3; ++type) {
        EXPECT_EQ(FrequencyWeightDb(type, 0), -INFINITY);
        EXPECT_EQ(FrequencyWeightPower(type, 0), 0.0);
    }
}

TEST(RtaBands, CentreTableNamesTheTwentyFourthOctaveSeries)
{
    const auto centres = BandCentres();
    ASSERT_EQ(centres.size(), 301u);
    EXPECT_EQ(centres[144], 1000.0);
    EXPECT_EQ(centres[300], 97160.0);
    for (size_t t = 0; t < centres.size(); ++t) {
        if (t > 0) {
            EXPECT_GT(centres[t], centres[t - 1]) << t;
        }
        // Entry 264 is 1000 x 10^(120/80) = 31623 Hz. The last name, 97160, is about 9% above the
        // series value of 89125, so the tolerance cannot extend to the table's end.
        if (t <= 264) { // up to 31.5 kHz the names round the exact series
            EXPECT_NEAR(centres[t] / (1000 * std::pow(10.0, (double(t) - 144) / 80)), 1.0, 0.015) << t;
        }
    }
    // The step counts table entries between neighbouring bands: 24 for octaves, 8 for thirds, 1
    // for the full series. A negative resolution acts as 0.
    EXPECT_EQ(BandStep(0), 24);
    EXPECT_EQ(BandStep(1), 8);
    EXPECT_EQ(BandStep(4), 1);
    EXPECT_EQ(BandStep(-3), 24);
}

TEST(RtaBands, EdgesFollowTheBaseTenSeries)
{
    // IEC 61260-1, base ten: G = 10^0.3; midbands 1000 G^(x/b) for odd b; edges G^(-+1/2b) about them.
    const double G = std::pow(10.0, 0.3);
    const double nominal13[] = {16,   20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,
                                200,  250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000,
                                2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    for (int b : {1, 3}) {
        const RtaBandList list = BuildRtaBands(48000, 131072, b == 1 ? 0 : 1);
        const size_t stride = b == 1 ? 3 : 1;             // every third 1/3-octave band is an octave band
        ASSERT_EQ(list.bands.size(), b == 1 ? 11u : 32u); // 16 Hz .. 16 kHz, 16 Hz .. 20 kHz
        for (size_t i = 0; i < list.bands.size(); ++i) {
            const RtaBand &band = list.bands[i];
            // With octaves the stride is 3, so i = 6 gives x = 0, the 1000 Hz band, which is also
            // entry 18 of the nominal list.
            const double x = -18.0 + double(i * stride); // 16 Hz is 18 thirds below 1 kHz
            const double mid = 1000 * std::pow(G, x / 3);
            SCOPED_TRACE(band.centre);
            EXPECT_EQ(band.centre, nominal13[i * stride]);
            EXPECT_NEAR(band.lo / (mid * std::pow(G, -0.5 / b)), 1.0, 0.01);
            EXPECT_NEAR(band.hi / (mid * std::pow(G, 0.5 / b)), 1.0, 0.01);
        }
    }
}

TEST(RtaBands, EveryBinBelongsToOneBandAtMost)
{
    struct Case
    {
        double rate;
        int n, resolution;
    };
    for (Case c : {Case{48000, 4096, 1}, Case{44100, 1024, 0}, Case{96000, 65536, 4}, Case{192000, 2048, 2},
                   Case{48000, 131072, 3}}) {
        const RtaBandList list = BuildRtaBands(c.rate, c.n, c.resolution);
        const double df = c.rate / c.n;
        ASSERT_FALSE(list.bands.empty());
        for (size_t i = 0; i < list.bands.size(); ++i) {
            const RtaBand &band = list.bands[i];
            SCOPED_TRACE(testing::Message() << c.rate << "/" << c.n << " band " << band.centre);
            EXPECT_LE(band.lastBin, c.n / 2);
            EXPECT_GE(band.firstBin, 1);
            // These four checks pin the range as half open, [lo, hi): firstBin is the lowest bin
            // at or above lo, lastBin the highest below hi. A bin exactly on a shared edge belongs
            // to the upper band. A band too narrow to hold a bin ends with lastBin = firstBin - 1.
            EXPECT_GE(band.firstBin * df, band.lo);
            EXPECT_LT((band.firstBin - 1) * df, band.lo);
            EXPECT_LT(band.lastBin * df, band.hi);
            EXPECT_GE((band.lastBin + 1) * df, band.hi);
            if (i + 1 < list.bands.size()) {
                // Exact equality is intended: neighbours share one edge value, so no bin is
                // skipped or counted twice, even across empty bands.
                EXPECT_EQ(list.bands[i + 1].lo, band.hi);
                EXPECT_EQ(list.bands[i + 1].firstBin, band.lastBin + 1);
            }
        }
    }
}

TEST(RtaBands, LayoutFollowsRateLengthAndResolution)
{
    struct Case
    {
        double rate;
        int n, resolution;
        size_t count;
        double firstCentre, lastCentre;
    };
    const Case cases[] = {
        {48000, 4096, 1, 32, 16, 20000}, // 16 Hz holds no bin at 11.7 Hz spacing but has its slot
        {44100, 4096, 1, 31, 16, 16000}, // the 20 kHz band reaches above 22050 Hz
        {48000, 1024, 1, 27, 50, 20000}, // bands below the first bin (46.9 Hz) are left out
        {48000, 4096, 0, 11, 16, 16000}, {96000, 8192, 1, 35, 16, 40970},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.n << "/" << c.resolution);
        const RtaBandList list = BuildRtaBands(c.rate, c.n, c.resolution);
        // The count must be fatal on mismatch, since front() and back() below need a list that is
        // not empty.
        ASSERT_EQ(list.bands.size(), c.count);
        EXPECT_EQ(list.bands.front().centre, c.firstCentre);
        EXPECT_EQ(list.bands.back().centre, c.lastCentre);
        EXPECT_TRUE(list.matches(c.rate, c.n, c.resolution));
    }
    const RtaBandList worked = BuildRtaBands(48000, 4096, 1);
    EXPECT_FALSE(worked.bands[0].hasBins()); // 16 and 20 Hz lie between the bins at 11.7 and 23.4 Hz
    EXPECT_FALSE(worked.bands[1].hasBins());
    EXPECT_TRUE(worked.bands[2].hasBins());

    // A resolution above 4 acts as 4. A length of 1000, a zero rate or a NaN rate yields an empty
    // list.
    EXPECT_EQ(BuildRtaBands(48000, 4096, 9).bands.size(), BuildRtaBands(48000, 4096, 4).bands.size());
    EXPECT_TRUE(BuildRtaBands(48000, 1000, 1).bands.empty());
    EXPECT_TRUE(BuildRtaBands(0, 4096, 1).bands.empty());
    EXPECT_TRUE(BuildRtaBands(NAN, 4096, 1).bands.empty());
}

TEST(WindowCorrection, AmplitudeAndPowerFromTheWeights)
{
    // -20 log10 of the window's mean: the coherent gains of the rectangle, Hann (1/2), Hamming
    // (0.54) and Bartlett (1/2).
    EXPECT_NEAR(WindowAmplitudeCorrectionDb(0, 4096), 0.0, 1e-9);
    EXPECT_NEAR(WindowAmplitudeCorrectionDb(2, 4096), 20 * std::log10(2.0), 1e-5);
    EXPECT_NEAR(WindowAmplitudeCorrectionDb(1, 4096), -20 * std::log10(0.54), 1e-4);
    EXPECT_NEAR(WindowAmplitudeCorrectionDb(4, 4096), 20 * std::log10(2.0), 1e-3);
    EXPECT_NEAR(WindowAmplitudeCorrectionDb(7, 4096), 0.0, 1e-9);
    // For a length of 1000 the correction is exactly 0 dB, not the Hann value of about 6.02 dB.
    EXPECT_EQ(WindowAmplitudeCorrectionDb(2, 1000), 0.0);

    EXPECT_NEAR(WindowPowerCorrectionDb(0, 4096), 0.0, 1e-9);
    EXPECT_NEAR(WindowPowerCorrectionDb(2, 4096), -10 * std::log10(0.375), 1e-4); // Hann
    // The mean square of 0.54 - 0.46 cos is 0.2916 + 0.1058 = 0.3974, about 4.01 dB, because the
    // cross term averages out over a full period.
    EXPECT_NEAR(WindowPowerCorrectionDb(1, 4096), -10 * std::log10(0.54 * 0.54 + 0.46 * 0.46 / 2), 1e-4);
    EXPECT_NEAR(WindowPowerCorrectionDb(4, 4096), -10 * std::log10(1.0 / 3), 1e-3); // Bartlett
    EXPECT_EQ(WindowPowerCorrectionDb(2, 1000), 0.0);

    // The window is periodic over its length: with 8 weights the peak falls on index 4 and the
    // half value on index 2. A symmetric window would peak between indices 3 and 4.
    const std::vector<float> hann = WindowWeights(2, 8);
    ASSERT_EQ(hann.size(), 8u);
    EXPECT_NEAR(hann[0], 0.0, 1e-6);
    EXPECT_NEAR(hann[4], 1.0, 1e-6);
    EXPECT_NEAR(hann[2], 0.5, 1e-6);
}

} // namespace
