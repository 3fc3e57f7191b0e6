// The generator's pink-noise filter at every rate the devices offer: its power per relative band is
// the same from 20 Hz to 16 kHz (pink noise's own definition, power density falling as 1 / f), and
// a band at 1 kHz holds as much noise at every rate.
#include "dsp/Common.h"
#include "dsp/Pinknoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

// The filter's gain at each frequency, from a second of its response to a unit impulse.
std::vector<double> Gains(double rate, const std::vector<double> &frequencies)
{
    TPinkNoiseFilter filter(rate);
    std::vector<double> h(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < h.size(); ++n)
        h[n] = filter.Next(n == 0 ? 1.0 : 0.0);
    std::vector<double> gains;
    for (const double f : frequencies) {
        std::complex<double> sum = 0;
        for (std::size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar(1.0, -2 * std::numbers::pi * f * double(n) / rate);
        gains.push_back(std::abs(sum));
    }
    return gains;
}

}  // namespace

TEST(PinkNoiseFilter, PinkAndAsLoudAtEveryRate)
{
    std::vector<double> frequencies{1000};
    for (double f = 20; f < 16001; f *= std::cbrt(2.0))
        frequencies.push_back(f);
    double bandAt1k441 = 0;
    for (const int rate : DeviceSampleRates) {
        SCOPED_TRACE(rate);
        const std::vector<double> g = Gains(rate, frequencies);
        // Power in a band of given relative width: |H|^2 f / rate, in dB.
        const auto band = [&](std::size_t i) { return 10 * std::log10(g[i] * g[i] * frequencies[i] / rate); };
        for (std::size_t i = 1; i < frequencies.size(); ++i)
            EXPECT_NEAR(band(i), band(0), 0.5) << frequencies[i] << " Hz";
        if (rate == 44100)
            bandAt1k441 = band(0);
        EXPECT_NEAR(band(0), bandAt1k441, 0.1) << "a band at 1 kHz against 44.1 kHz";
    }
}
