#include "dsp/Blocklevels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

struct channelsum {
    double power = 0;
    qint32 lowest = 0, highest = 0;
};

double LevelOf(double power)
{
    if (!(power > 0))
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(power) - 85.0;
}

qint32 Span(const channelsum &c)
{
    return qint32(std::min<qint64>(qint64(c.highest) - c.lowest, std::numeric_limits<qint32>::max()));
}

bool Silent(const channelsum &c, double level)
{
    return !(c.power > 0) || c.highest == c.lowest || BlockLevelDbfs(level) < SilentBlockDbfs;
}

}  // namespace

double SineBlockLevelDb(double amplitude)
{
    // The mean square of the Hann-weighted block (3/8 of the window's peak squared) of a sine of mean
    // square a^2 / 2.
    return LevelOf(amplitude * amplitude * 3.0 / 16.0);
}

blocklevels MeasureBlockLevels(std::span<const qint32> interleaved, int frames)
{
    blocklevels r;
    r.levelA = r.levelB = -std::numeric_limits<double>::infinity();
    if (frames < 2 || interleaved.size() < 2 * std::size_t(frames))
        return r;
    const int half = frames / 2;
    const double n = frames;
    channelsum a, b;
    a.lowest = a.highest = interleaved[0];
    b.lowest = b.highest = interleaved[1];
    // The transform's power over all N bins is N times the energy of the weighted block (Parseval):
    // the sum the transform would give, without computing it.
    for (int j = 0; j < frames; ++j) {
        const double w = 0.5 + 0.5 * std::cos(double(j - half) * std::numbers::pi / half);
        const qint32 xa = interleaved[2 * std::size_t(j)];
        const qint32 xb = interleaved[2 * std::size_t(j) + 1];
        const double ra = w * xa / n, rb = w * xb / n;
        a.power += ra * ra;
        b.power += rb * rb;
        a.lowest = std::min(a.lowest, xa), a.highest = std::max(a.highest, xa);
        b.lowest = std::min(b.lowest, xb), b.highest = std::max(b.highest, xb);
    }
    a.power *= n;
    b.power *= n;
    r.levelA = LevelOf(a.power);
    r.levelB = LevelOf(b.power);
    r.peakToPeakA = Span(a);
    r.peakToPeakB = Span(b);
    r.silentA = Silent(a, r.levelA);
    r.silentB = Silent(b, r.levelB);
    r.levelDifference = r.silentA || r.silentB ? 0.0 : r.levelA - r.levelB;
    return r;
}
