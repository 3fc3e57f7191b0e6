#include "platform/Wavedevicesamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace {

double fullScale(int bits)
{
    return std::ldexp(1.0, bits - 1);
}

qint32 readSample(const unsigned char *p, int bits)
{
    switch (bits) {
    case 8:
        return qint32(p[0]) - 128;
    case 16:
        return qint16(quint16(p[0] | (p[1] << 8)));
    case 24: {
        const quint32 u = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16);
        return qint32(u << 8) >> 8;
    }
    default:
        return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16)
                      | (quint32(p[3]) << 24));
    }
}

void writeSample(unsigned char *p, int bits, double value)
{
    const double top = fullScale(bits) - 1;
    const double bottom = -fullScale(bits);
    double r = std::nearbyint(value);
    if (!(r <= top))   // NaN too
        r = std::isnan(r) ? 0 : top;
    if (r < bottom)
        r = bottom;
    const qint64 v = qint64(r);
    switch (bits) {
    case 8:
        p[0] = quint8(v + 128);
        break;
    case 16:
        p[0] = quint8(v);
        p[1] = quint8(v >> 8);
        break;
    case 24:
        p[0] = quint8(v);
        p[1] = quint8(v >> 8);
        p[2] = quint8(v >> 16);
        break;
    default:
        p[0] = quint8(v);
        p[1] = quint8(v >> 8);
        p[2] = quint8(v >> 16);
        p[3] = quint8(v >> 24);
        break;
    }
}

}  // namespace

void DecodeWaveFrames(const char *raw, const WAVEFORMATEX &format, int frames, double gainA,
                      double gainB, double *a, double *b, bool add)
{
    const int bits = format.wBitsPerSample;
    const int bytes = bits / 8;
    const bool stereo = format.nChannels >= 2;
    const double scale = 1.0 / fullScale(bits);
    const auto *p = reinterpret_cast<const unsigned char *>(raw);
    for (int i = 0; i < frames; ++i, p += format.nBlockAlign) {
        const double x = readSample(p, bits) * scale;
        const double y = stereo ? readSample(p + bytes, bits) * scale : x;
        if (add) {
            a[i] += x * gainA;
            b[i] += y * gainB;
        } else {
            a[i] = x * gainA;
            b[i] = y * gainB;
        }
    }
}

void EncodeWaveFrames(const double *a, const double *b, int frames, double gainA, double gainB,
                      const WAVEFORMATEX &format, char *raw)
{
    const int bits = format.wBitsPerSample;
    const int bytes = bits / 8;
    const double scale = fullScale(bits);
    auto *p = reinterpret_cast<unsigned char *>(raw);
    for (int i = 0; i < frames; ++i, p += format.nBlockAlign) {
        writeSample(p, bits, a[i] * gainA * scale);
        if (format.nChannels >= 2)
            writeSample(p + bytes, bits, b[i] * gainB * scale);
        for (int c = 2; c < format.nChannels; ++c)
            writeSample(p + c * bytes, bits, 0);
    }
}

void ScaleWaveFrames(char *raw, const WAVEFORMATEX &format, int frames, double gainA, double gainB)
{
    if (gainA == 1.0 && gainB == 1.0)
        return;
    const int bits = format.wBitsPerSample;
    const int bytes = bits / 8;
    auto *p = reinterpret_cast<unsigned char *>(raw);
    for (int i = 0; i < frames; ++i, p += format.nBlockAlign)
        for (int c = 0; c < format.nChannels; ++c)
            writeSample(p + c * bytes, bits, readSample(p + c * bytes, bits) * (c == 0 ? gainA : gainB));
}

namespace {

// The ends of a stream's range, at which a converter driven beyond full scale rests. The bottom, the
// most negative word, is every converter's. A top is the largest code of a converter of any width
// from 16 bits up to the word's: a narrower converter's samples come left-aligned with the bits below
// its own zero (a 20-bit card tops out at 0x7FFFF0 in a 24-bit stream, 0x7FFFF000 in a 32-bit one),
// so its top lies one of its steps, 2^(bits - width), below the word's largest value plus one.
struct TStreamEnds {
    explicit TStreamEnds(int bits)
        : full(qint64(1) << (bits - 1)), coarsest(bits > 16 ? qint64(1) << (bits - 16) : 1)
    {
    }
    // The step, in the stream's units, of the converter whose end v is, or 0 when v is no end. The
    // bottom is judged in the steps of the coarsest converter, 16 bits'.
    qint64 Step(qint64 v) const
    {
        if (v == -full)
            return coarsest;
        const qint64 below = full - v;
        return below >= 1 && below <= coarsest && (below & (below - 1)) == 0 ? below : 0;
    }
    qint64 full, coarsest;
};

// A clean sine is allowed a peak up to two steps beyond an end (a converter's full scale, a
// resampler's ripple); rounded to that end are the samples within half a step of it.
constexpr double PeakAllowance = 2.0;

// The most samples in a row that a clean sine of LowestFrequency Hz at `rate`, its peak at most
// PeakAllowance steps beyond an end, rounds to that end: those within half a step of it, where
// the end lies `ends` steps from zero.
qint64 LongestCleanRun(double ends, double rate)
{
    constexpr double LowestFrequency = 10.0;
    const double width = 2 * std::acos((ends - 0.5) / (ends + PeakAllowance));
    const double perSample = 2 * std::numbers::pi * LowestFrequency / std::max(rate, 1.0);
    return qint64(width / perSample) + 1;
}

// How far, in steps, a clean peak that rounds to an end on `run` (2 or more) samples in a row
// can fall within `run` samples beyond them. The run's far end lies m >= (run - 1) / 2 samples
// from the peak and within half a step of the end, so the sine's curvature is at most
// (PeakAllowance + 0.5) / m^2 steps a sample squared; a sample within run samples of the run
// lies at most m + run from the peak, and rounding adds a step.
constexpr double CleanFallOf(qint64 run)
{
    const double reach = (3.0 * double(run) - 1) / double(run - 1);
    return 1 + (PeakAllowance + 0.5) * reach * reach;
}
// Those of short runs, worked out once, as a signal may hold an end on short run after run.
constexpr int ShortRuns = 32;
constexpr std::array<double, ShortRuns> ShortCleanFalls = [] {
    std::array<double, ShortRuns> falls{};
    for (int run = 2; run < ShortRuns; ++run)
        falls[size_t(run)] = CleanFallOf(run);
    return falls;
}();
double CleanFall(qint64 run)
{
    return run < ShortRuns ? ShortCleanFalls[size_t(run)] : CleanFallOf(run);
}

// An end `v` (a converter's, of `step`) held on the samples first .. end - 1, two or more: a clip
// when held longer than a clean peak of the lowest frequency could, or left more steeply than one
// could. A sample within the run's length beyond the end means another converter's ordinary code.
// longestClean() gives LongestCleanRun for the end.
template <typename Sample, typename Longest>
bool HeldAsNoPeak(const Sample &sample, qint64 first, qint64 end, qint64 frames, qint64 v, qint64 step,
                  const Longest &longestClean)
{
    const qint64 run = end - first;
    const double limit = CleanFall(run) * double(step);
    bool steep = false;
    for (qint64 j = std::max<qint64>(0, first - run); j < std::min(frames, end + run); ++j) {
        if (j >= first && j < end)
            continue;
        const qint64 u = sample(j);
        if (v > 0 ? u > v : u < v)
            return false;
        steep = steep || std::abs(double(u) - double(v)) > limit;
    }
    return steep || run > longestClean();
}

// A sample alone at an end. A sine driven beyond full scale faster than about a 20th of the rate
// may be clipped on single samples, and its samples around them that are at no end still trace it:
// the sine with an offset that fits them by least squares shows how far beyond the end its crest
// went. Its angle a sample comes from the threes of those samples in a row, y(k - 1) + y(k + 1) =
// 2 cos(w) y(k) + e, where they pin it down; where they do not (a tone at a quarter of the rate
// clipped on every crest leaves threes that all say the same, one at a third of the rate leaves
// none), from the angle whose sine misses them least. A clean tone whose crest is the end is traced
// there, at every phase and frequency up to near half the rate; so is the clean tone that sampled
// as it is would give exactly these samples, where the samples at no end leave the sine's offset
// and its value at the end's sample open (at exactly a third of the rate): of all the sines they
// allow, that one has the lowest crest, and it is a clip only when even that crest lies beyond
// the end. A wave those samples do not trace as such a sine (harmonics near half the rate, two
// tones) counts by how far its crest lies beyond the end less what the sine misses of them, which
// keeps a clean one untold.
constexpr int ClipFitReach = 5;
// The samples either side the angle is searched over, where they are in the frames; the angles
// tried on a grid, the grid's deepest dips narrowed down, and the golden-section steps of each.
constexpr int ClipSearchReach = 8;
constexpr int ClipSearchGrid = 64;
constexpr int ClipSearchDips = 3;
constexpr int ClipSearchSteps = 14;
// The crest is told from this far beyond the end (a sine 0.1 dB beyond full scale, less what a
// fit that leaves out a few steps takes off it).
constexpr double ClipFitDb = 0.08;
const double ClipFitRatio = std::pow(10.0, ClipFitDb / 20);
// The most a fit may miss a sample by, as a share of how far its crest lies beyond the end, and in
// the converter's steps (rounding, and its error carried by the fit).
constexpr double ClipFitMissShare = 0.35;
constexpr double ClipFitMissSteps = 8;
// The angles a sample the fit reads: from where a sine clipped 0.1 dB deep spans two samples or
// more anyway (about a 40th of the rate) to near half the rate, where its phase cannot be read.
constexpr double ClipFitSlowestCos = 0.99;
constexpr double ClipFitFastestCos = -0.995;
// The most the error of the fitted value at the end's sample may exceed a single sample's error by
// (in variance) for that value to be read from the fit.
constexpr double ClipFitMostSpread = 25;

// Judging samples alone at an end is the check's one costly part, and a signal may put an end on
// every other sample (a clean full-scale tone at a quarter of the rate, its crests on samples, in
// words fine enough that none of its neighbours traces the angle; loud noise). So a channel's
// judgements are held to a credit of sine fits (reading a sample's neighbours, tracing the angle
// from their threes, fitting the sine at one angle): StartFits at the start of the block and one
// more for every SamplesPerFit samples scanned; the searches, the costliest part, apart:
// StartSearches and one more for every SamplesPerSearch samples. A sample whose judgement or search
// the credit does not cover is left unread, as one whose neighbours say nothing: that can only
// leave a clip untold, never tell a clean wave clipped. Two things keep a clip that begins within
// a block from going untold there because the credit went on the clean crests before it. A wave
// that repeats exactly takes no credit once judged (TRepeats), so the credit is whole where it
// changes. And the channel keeps the angles of the sines that traced crests' samples (TClipCredit::
// Angles): a crest whose search the credit does not cover is fitted at those (a steady tone keeps
// its angle as it starts to clip), and where a fit reads a clip, the crest is searched all the
// same, at most ConfirmingSearches times. The search alone tells the clip, so no wave is told
// clipped that judging every crest in full would leave untold.
constexpr qint64 StartFits = 256;
constexpr qint64 SamplesPerFit = 128;
constexpr qint64 StartSearches = 2;
constexpr qint64 SamplesPerSearch = 65536;
constexpr qint64 ConfirmingSearches = 2;
// The most fits one judgement takes: two reads, two traces, two fits and two at each angle kept. A
// search takes two at each angle it tries, at most 2 (ClipSearchGrid + ClipSearchDips (2 +
// ClipSearchSteps) + 1).
constexpr qint64 JudgeFits = 10;

class TClipCredit {
public:
    // The first sample at which a judgement may start, as long as nothing more is spent.
    qint64 JudgedFrom() const { return std::max<qint64>(0, fits_ + JudgeFits - StartFits) * SamplesPerFit; }
    bool CoversJudgement(qint64 i) const { return i >= JudgedFrom(); }
    // Searches read samples apart: where the signal changes (a tone starts to clip), a window of
    // samples across the change reads as neither, and this spoils one search alone. One for a
    // crest read clipped at an angle kept is no such guess.
    bool CoversSearch(qint64 i, bool confirming) const
    {
        if (confirming)
            return searches_ < StartSearches + i / SamplesPerSearch + ConfirmingSearches;
        return searches_ < StartSearches + i / SamplesPerSearch && i > lastSearch_ + 2 * ClipSearchReach;
    }
    void Spend(qint64 fits) { fits_ += fits; }
    void Searched(qint64 i)
    {
        ++searches_;
        lastSearch_ = i;
    }
    void SpendSearching(qint64 fits) { searchFits_ += fits; }
    // cos(w) of the angles kept from the sines fitted to crests' samples: that of the one that
    // missed them least, as a window across a change of the signal (a tone starting to clip) is
    // traced by no sine and the angle of its search is no tone's; and that of the last, as the
    // tone may have changed.
    std::array<std::optional<double>, 2> Angles() const { return {closest_, last_}; }
    void Found(double c, double miss)
    {
        last_ = c;
        if (!closest_ || miss < closestMiss_) {
            closest_ = c;
            closestMiss_ = miss;
        }
    }
    // The fits taken, the searches' included.
    qint64 Fits() const { return fits_ + searchFits_; }

private:
    qint64 fits_ = 0, searches_ = 0, searchFits_ = 0;
    qint64 lastSearch_ = -2 * ClipSearchReach - 1;
    std::optional<double> closest_, last_;
    double closestMiss_ = 0;
};

// A wave that repeats exactly (a tone at a simple fraction of the rate from a digital source, its
// crests on the same samples period after period) puts the same samples around crest after crest,
// and a crest's judgement rests on nothing else than the samples within ClipSearchReach either
// side. So a crest whose samples are those of a crest judged clean periods before is clean; that
// they are is known from comparing each sample once with the one a period before. Where every crest
// of the last period was clean and no end was held on a run, the crests that follow are passed by
// as long as the samples repeat. The period is found where a crest is about to be judged, among the
// last few judged. Only crests whose samples lie within the frames that far either side are
// followed.
class TRepeats {
public:
    TRepeats() { recent_.fill(-1); }
    // Whether the last samples compared repeat, as many as a crest's judgement reads at least, and
    // every crest of the period before the last was followed.
    bool Followed() const
    {
        return period_ != 0 && from_ <= verified_ - 2 * ClipSearchReach
               && unfollowed_ < verified_ - ClipSearchReach - period_;
    }
    // Crest i is clean: judged so, or taking the judgement of one before.
    void Clean(qint64 i)
    {
        if (period_ != 0)
            phase_[size_t(i % period_)] = i;
        recent_[size_t(next_++ % Recent)] = i;
    }
    // The crests up to i are not all followed: one left unread, or an end held on a run.
    void Unfollowed(qint64 i) { unfollowed_ = i; }
    // Whether crest i repeats a crest judged clean; with `look`, one of the last few judged where
    // it repeats none a whole number of periods before.
    template <typename Sample> bool Repeats(const Sample &sample, qint64 i, bool look)
    {
        constexpr qint64 reach = ClipSearchReach;
        if (period_ != 0) {
            Verify(sample, i);
            const qint64 y = phase_[size_t(i % period_)];
            if (y >= 0 && from_ <= y + period_ - reach)
                return true;
        }
        if (!look)
            return false;
        for (const qint64 r : recent_) {
            const qint64 period = i - r;
            if (r < 0 || period > Longest)
                continue;
            qint64 k = -reach;
            while (k <= reach && sample(i + k) == sample(r + k))
                ++k;
            if (k <= reach)
                continue;
            if (period != period_) {
                period_ = period;
                from_ = i - reach;
                verified_ = i + reach;
                // The crests judged in the period before, whose samples are within those compared.
                phase_.fill(-1);
                for (const qint64 q : recent_)
                    if (q >= i - period_ && q < i)
                        phase_[size_t(q % period_)] = q;
            }
            return true;
        }
        return false;
    }
    // Where to look for crests next after crest i, which repeats.
    template <typename Sample> qint64 Past(const Sample &sample, qint64 i, qint64 frames)
    {
        constexpr qint64 reach = ClipSearchReach;
        if (unfollowed_ > i - period_ || from_ > i + 1 - reach)
            return i + 1;
        qint64 j = verified_ + 1;
        while (j < frames && sample(j) == sample(j - period_))
            ++j;
        verified_ = j - 1;
        // The last crest whose samples all repeat.
        const qint64 last = j - reach - 1;
        if (last <= i)
            return i + 1;
        for (qint64 &y : phase_)
            y = y > i - period_ ? y + (last - y) / period_ * period_ : -1;
        return last + 1;
    }

private:
    static constexpr qint64 Longest = 128;
    static constexpr int Recent = 8;
    // Samples from_ to verified_ each equal the one a period before: compared up to the last of
    // crest i's, from its first on where crests before it were passed by unseen.
    template <typename Sample> void Verify(const Sample &sample, qint64 i)
    {
        constexpr qint64 reach = ClipSearchReach;
        qint64 j = verified_ + 1;
        if (j < i - reach)
            from_ = j = i - reach;
        for (; j <= i + reach; ++j)
            if (sample(j) != sample(j - period_))
                from_ = j + 1;
        verified_ = std::max(verified_, i + reach);
    }
    std::array<qint64, Longest> phase_;  // the last crest judged clean at each sample of the period
    std::array<qint64, Recent> recent_;
    qint64 next_ = 0, period_ = 0, from_ = 0, verified_ = -1, unfollowed_ = -1;
};

// The samples around one at an end, turned so that the end is a crest: y <= end.
struct TClipWindow {
    static constexpr int Most = ClipSearchReach;
    // Only those within the samples read are set.
    std::array<double, 2 * Most + 1> y;
    std::array<bool, 2 * Most + 1> free;  // at no end
    double end = 0;
    double At(int k) const { return y[size_t(k + Most)]; }
    bool Free(int k) const { return free[size_t(k + Most)]; }
};

// A sine with an offset written about the end's sample, y(k) = x0 + a (cos wk - 1) + b sin wk,
// with the variance of x0 over a single sample's error, and what it misses of the samples: those
// at no end by how far it lies off them, those at an end by how far it falls short of it.
struct TSineFit {
    double c = 0;  // cos(w)
    double x0 = 0, a = 0, b = 0;
    double spread = HUGE_VAL;
    double miss = HUGE_VAL;
    // The squares of what it misses of the samples at no end and falls short of those at an end.
    double squares = HUGE_VAL;
    double Crest() const { return x0 - a + std::sqrt(a * a + b * b); }
};

// The sine at cos(w) = c that fits by least squares, within Reach samples either side, the
// samples at no end, or with `everySample` every sample as it is; with x0AtEnd its value at the
// end's sample is the end.
template <int Reach>
TSineFit FitSine(const TClipWindow &win, double c, bool everySample, bool x0AtEnd)
{
    constexpr int M = TClipWindow::Most, N = 2 * Reach + 1;
    // Per sample from -Reach on: whether it is fitted, cos wk - 1 and sin wk, and its value.
    std::array<double, N> used, g1, g2, y;
    const double s = std::sqrt(std::max(0.0, 1 - c * c));
    g1[Reach] = g2[Reach] = 0;
    double ck = 1, sk = 0;
    for (int k = 1; k <= Reach; ++k) {
        const double next = ck * c - sk * s;
        sk = sk * c + ck * s;
        ck = next;
        g1[size_t(Reach + k)] = g1[size_t(Reach - k)] = ck - 1;
        g2[size_t(Reach + k)] = sk;
        g2[size_t(Reach - k)] = -sk;
    }
    const double shift = x0AtEnd ? win.end : 0;
    for (int j = 0; j < N; ++j) {
        const size_t at = size_t(M - Reach + j);
        used[size_t(j)] = everySample || (j != Reach && win.free[at]) ? 1 : 0;
        y[size_t(j)] = win.y[at] - shift;
    }
    double n = 0, s1 = 0, s2 = 0, s11 = 0, s12 = 0, s22 = 0, r0 = 0, r1 = 0, r2 = 0;
    for (size_t j = 0; j < N; ++j) {
        const double e = used[j], u = g1[j] * e, v = g2[j] * e, t = y[j] * e;
        n += e;
        s1 += u;
        s2 += v;
        s11 += u * u;
        s12 += u * v;
        s22 += v * v;
        r0 += t;
        r1 += t * u;
        r2 += t * v;
    }
    // A little ridge keeps an angle at which the samples leave a part open (a third of the rate)
    // solvable: that part then comes out near nothing, and the spread tells it.
    const double ridge = 1e-9 * (n + s11 + s22);
    n += ridge;
    s11 += ridge;
    s22 += ridge;
    TSineFit f;
    f.c = c;
    if (x0AtEnd) {
        const double det = s11 * s22 - s12 * s12;
        if (!(det > 0))
            return f;
        const double inverse = 1 / det;
        f.x0 = 0;
        f.a = (r1 * s22 - r2 * s12) * inverse;
        f.b = (s11 * r2 - s12 * r1) * inverse;
        f.spread = 0;
    } else {
        const double c00 = s11 * s22 - s12 * s12, c01 = s12 * s2 - s1 * s22, c02 = s1 * s12 - s11 * s2;
        const double c11 = n * s22 - s2 * s2, c12 = s1 * s2 - n * s12, c22 = n * s11 - s1 * s1;
        const double det = n * c00 + s1 * c01 + s2 * c02;
        if (!(det > 0))
            return f;
        const double inverse = 1 / det;
        f.x0 = (c00 * r0 + c01 * r1 + c02 * r2) * inverse;
        f.a = (c01 * r0 + c11 * r1 + c12 * r2) * inverse;
        f.b = (c02 * r0 + c12 * r1 + c22 * r2) * inverse;
        f.spread = c00 * inverse;
    }
    double miss = 0, squares = 0;
    for (size_t j = 0; j < N; ++j) {
        const double off = y[j] - (f.x0 + f.a * g1[j] + f.b * g2[j]);
        // A sample at an end (the end's own too, unless taken as it is) is missed only where the
        // sine falls short of that end.
        const double by = used[j] != 0 ? std::abs(off) : std::max(y[j] + shift > 0 ? off : -off, 0.0);
        miss = std::max(miss, by);
        squares += by * by;
    }
    f.x0 += shift;
    f.miss = miss;
    f.squares = squares;
    return f;
}

// cos(w) from the threes of samples in a row within Reach either side (the samples at no end,
// or every sample), by least squares with the offset's term e; none where they leave it open.
// It may lie beyond the angles read.
template <int Reach>
std::optional<double> TracedCos(const TClipWindow &win, bool everySample)
{
    constexpr int reach = Reach;
    std::array<bool, 2 * Reach + 1> used;
    for (int k = -reach; k <= reach; ++k)
        used[size_t(k + reach)] = everySample || (k != 0 && win.Free(k));
    double saa = 0, sa = 0, sab = 0, sb = 0;
    int equations = 0;
    for (int k = 1 - reach; k <= reach - 1; ++k) {
        if (!used[size_t(k + reach - 1)] || !used[size_t(k + reach)] || !used[size_t(k + reach + 1)])
            continue;
        const double a = 2 * win.At(k), b = win.At(k - 1) + win.At(k + 1);
        saa += a * a;
        sa += a;
        sab += a * b;
        sb += b;
        ++equations;
    }
    const double det = saa * equations - sa * sa;
    if (equations < 2 || !(det > 1e-9 * saa * equations))
        return std::nullopt;
    return (sab * equations - sa * sb) / det;
}

bool ReadAngle(double c)
{
    return c <= ClipFitSlowestCos && c >= ClipFitFastestCos;
}

// The sine at cos(w) = c that a search weighs, fitted to the samples at no end within its reach;
// `fits` counts the fits it takes.
TSineFit SearchFit(const TClipWindow &win, double c, qint64 &fits)
{
    ++fits;
    const TSineFit f = FitSine<ClipSearchReach>(win, c, false, false);
    if (f.spread <= ClipFitMostSpread)
        return f;
    // Where the samples leave its value at the end's sample open, the sine they allow whose value
    // there is the end: its crest is the lowest of theirs that reaches the end.
    ++fits;
    return FitSine<ClipSearchReach>(win, c, false, true);
}

// The sine whose angle, between the slowest and the fastest read, misses the samples at no end
// (and falls short of those at an end) least within the search's reach either side: a grid of
// angles finer than the dips of a sine that long, then its few deepest dips narrowed down.
TSineFit SearchSine(const TClipWindow &win, TClipCredit &credit)
{
    constexpr int Grid = ClipSearchGrid;
    constexpr int Dips = ClipSearchDips;
    const double lo = std::acos(ClipFitSlowestCos), hi = std::acos(ClipFitFastestCos);
    const double stride = (hi - lo) / (Grid - 1);
    qint64 fits = 0;
    const auto fitAt = [&](double c) { return SearchFit(win, c, fits); };
    const auto squares = [&](double w) { return fitAt(std::cos(w)).squares; };
    std::array<double, Grid> grid{};
    for (int g = 0; g < Grid; ++g)
        grid[size_t(g)] = squares(lo + g * stride);
    std::array<int, Dips> dips{};
    dips.fill(-1);
    for (int g = 0; g < Grid; ++g) {
        const double q = grid[size_t(g)];
        if ((g > 0 && grid[size_t(g - 1)] < q) || (g + 1 < Grid && grid[size_t(g + 1)] <= q))
            continue;
        for (int d = 0; d < Dips; ++d) {
            if (dips[size_t(d)] < 0 || q < grid[size_t(dips[size_t(d)])]) {
                for (int e = Dips - 1; e > d; --e)
                    dips[size_t(e)] = dips[size_t(e - 1)];
                dips[size_t(d)] = g;
                break;
            }
        }
    }
    // Golden-section search between each dip's neighbours.
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double bestW = lo, least = HUGE_VAL;
    for (const int g : dips) {
        if (g < 0)
            break;
        double a = lo + std::max(g - 1, 0) * stride, b = lo + std::min(g + 1, Grid - 1) * stride;
        double x1 = b - golden * (b - a), x2 = a + golden * (b - a);
        double q1 = squares(x1), q2 = squares(x2);
        for (int step = 0; step < ClipSearchSteps; ++step) {
            if (q1 < q2) {
                b = x2;
                x2 = x1;
                q2 = q1;
                x1 = b - golden * (b - a);
                q1 = squares(x1);
            } else {
                a = x1;
                x1 = x2;
                q1 = q2;
                x2 = a + golden * (b - a);
                q2 = squares(x2);
            }
        }
        if (std::min(q1, q2) < least) {
            least = std::min(q1, q2);
            bestW = q1 < q2 ? x1 : x2;
        }
    }
    const TSineFit best = fitAt(std::cos(bestW));
    credit.SpendSearching(fits);
    return best;
}

enum class TCrestRead { Clean, Clipped, Unread };

// What a fit tells of the end's sample: a clip where its crest lies far enough beyond the end
// once what it misses and the converter's steps are taken off, clean where it lies short of that
// with them added; unread where it misses the samples by more than its crest lies beyond, or the
// end's sample lies nearer a trough of it.
TCrestRead ReadCrest(const TSineFit &f, double end, double steps)
{
    if (!(f.miss < HUGE_VAL) || !(f.a > 0))
        return TCrestRead::Unread;
    const double crest = f.Crest();
    if (f.miss > ClipFitMissShare * std::max(crest - end, 0.0) + steps)
        return TCrestRead::Unread;
    if (crest - f.miss - steps >= end * ClipFitRatio)
        return TCrestRead::Clipped;
    return crest + f.miss + steps < end * ClipFitRatio ? TCrestRead::Clean : TCrestRead::Unread;
}

// How a sample alone at an end was judged: clean and clipped as every crest judged in full would be
// (a search where one is needed), or left unread by the credit.
enum class TAloneRead { Clean, Clipped, Left };

template <typename Sample>
TAloneRead ClippedAlone(const Sample &sample, qint64 i, qint64 frames, qint64 v, qint64 step, const TStreamEnds &ends,
                        TClipCredit &credit)
{
    constexpr int R = ClipFitReach;
    if (i < R || i + R >= frames)
        return TAloneRead::Clean;
    TClipWindow win;
    const double sign = v > 0 ? 1.0 : -1.0;
    win.end = std::abs(double(v));
    win.y[size_t(TClipWindow::Most)] = win.end;
    int free = 0;
    // Reads the samples from `near` to `far` either side; false at one beyond this end, another
    // converter's ordinary code.
    const auto read = [&](int near, int far) {
        credit.Spend(1);
        for (int k = -far; k <= far; ++k) {
            if (std::abs(k) < near)
                continue;
            const qint64 u = sample(i + k);
            const size_t at = size_t(TClipWindow::Most + k);
            win.y[at] = sign * double(u);
            if (win.y[at] > win.end)
                return false;
            win.free[at] = ends.Step(u) == 0;
            free += win.free[at];
        }
        return true;
    };
    const auto traced = [&](bool everySample) {
        credit.Spend(1);
        return TracedCos<R>(win, everySample);
    };
    const auto fitted = [&](double c, bool everySample) {
        credit.Spend(1);
        return FitSine<R>(win, c, everySample, false);
    };
    const auto told = [](bool clipped) { return clipped ? TAloneRead::Clipped : TAloneRead::Clean; };
    const double steps = ClipFitMissSteps * double(step);
    const auto keep = [&credit](const TSineFit &f) { credit.Found(f.c, f.miss); };
    if (!read(1, R))
        return TAloneRead::Clean;
    // The samples at no end nearby, where their threes pin the angle down and the fit places the
    // value at the end's sample.
    TCrestRead fast = TCrestRead::Unread;
    if (const std::optional<double> c = traced(false)) {
        if (!ReadAngle(*c))
            return TAloneRead::Clean;  // a wave too slow (its clips span samples) or too near half the rate
        const TSineFit f = fitted(*c, false);
        if (f.spread <= ClipFitMostSpread) {
            fast = ReadCrest(f, win.end, steps);
            keep(f);
        }
    }
    if (fast == TCrestRead::Clean)
        return TAloneRead::Clean;
    // Every sample as it is, where a sine traces them within the converter's steps: the clean
    // tone that gives exactly these samples.
    if (const std::optional<double> c = traced(true); c && ReadAngle(*c)) {
        const TSineFit f = fitted(*c, true);
        if (f.miss <= steps) {
            keep(f);
            return told(ReadCrest(f, win.end, steps) == TCrestRead::Clipped);
        }
    }
    if (fast == TCrestRead::Clipped)
        return TAloneRead::Clipped;
    if (i < ClipSearchReach || i + ClipSearchReach >= frames || !read(R + 1, ClipSearchReach) || free < 6)
        return TAloneRead::Clean;
    // Where the credit's own searches are spent, the sines at the angles kept; a crest one of them
    // reads clipped is searched all the same.
    if (!credit.CoversSearch(i, false)) {
        bool clipped = false;
        std::optional<double> tried;
        for (const std::optional<double> c : credit.Angles()) {
            if (!c || clipped || c == tried)
                continue;
            tried = c;
            qint64 fits = 0;
            clipped = ReadCrest(SearchFit(win, *c, fits), win.end, steps) == TCrestRead::Clipped;
            credit.Spend(fits);
        }
        if (!clipped || !credit.CoversSearch(i, true))
            return TAloneRead::Left;
    }
    credit.Searched(i);
    const TSineFit f = SearchSine(win, credit);
    keep(f);
    return told(ReadCrest(f, win.end, steps) == TCrestRead::Clipped);
}

// Whether the sample at p may lie at an end, from its most significant 16 bits alone: those of
// every end are the word's largest (0x7FFF: the tops of every converter from 16 bits up) or most
// negative (0x8000); an 8-bit sample is its one byte, unsigned. Most samples are told apart by them
// alone, a full-scale tone's crests too.
template <int Bits> bool MayBeAnEnd(const unsigned char *p)
{
    if constexpr (Bits == 8) {
        return p[0] == 0xFF || p[0] == 0x00;
    } else {
        const unsigned high = unsigned(p[Bits / 8 - 1]) << 8 | p[Bits / 8 - 2];
        return high == 0x7FFF || high == 0x8000;
    }
}

template <int Bits>
quint32 ClippedChannelsOf(const unsigned char *base, const WAVEFORMATEX &format, qint64 frames, qint64 *fits)
{
    const TStreamEnds ends(Bits);
    const qint64 stride = format.nBlockAlign;
    const double rate = format.nSamplesPerSec;
    const int channels = std::min<int>(format.nChannels, 32);
    quint32 mask = 0;
    for (int c = 0; c < channels; ++c) {
        const unsigned char *p = base + c * (Bits / 8);
        const auto sample = [p, stride](qint64 j) { return qint64(readSample(p + j * stride, Bits)); };
        const auto endAt = [p, stride](qint64 j) { return MayBeAnEnd<Bits>(p + j * stride); };
        TClipCredit credit;
        TRepeats repeats;
        // LongestCleanRun of the end last held, as a signal may hold one end on run after run.
        qint64 heldEnd = 0, heldLongest = 0;
        qint64 i = 0;
        while (i < frames) {
            // Past the samples that cannot be at an end; and while the credit covers no judgement
            // and no repeating wave is followed, past those not followed by one that may be at an
            // end too, as only a run is read then.
            const qint64 judged = repeats.Followed() ? 0 : std::min(credit.JudgedFrom(), frames - 1);
            if (i < judged && !(endAt(i) && endAt(i + 1))) {
                while (i < judged && !(endAt(i) && endAt(i + 1)))
                    ++i;
                repeats.Unfollowed(i - 1);
            }
            while (i < frames && !endAt(i))
                ++i;
            if (i == frames)
                break;
            const qint64 v = sample(i);
            const qint64 step = ends.Step(v);
            if (step == 0) {
                ++i;
                continue;
            }
            qint64 end = i + 1;
            while (end < frames && sample(end) == v)
                ++end;
            const auto longestClean = [&] {
                if (v != heldEnd) {
                    heldEnd = v;
                    heldLongest = LongestCleanRun(std::abs(double(v)) / double(step), rate);
                }
                return heldLongest;
            };
            bool clipped = false;
            if (end - i >= 2) {
                clipped = HeldAsNoPeak(sample, i, end, frames, v, step, longestClean);
                repeats.Unfollowed(end - 1);
            } else {
                const bool followed = i >= ClipSearchReach && i + ClipSearchReach < frames;
                const bool covered = credit.CoversJudgement(i);
                if (followed && repeats.Repeats(sample, i, covered)) {
                    repeats.Clean(i);
                    end = repeats.Past(sample, i, frames);
                } else {
                    const TAloneRead read =
                        covered ? ClippedAlone(sample, i, frames, v, step, ends, credit) : TAloneRead::Left;
                    clipped = read == TAloneRead::Clipped;
                    if (read == TAloneRead::Clean && followed)
                        repeats.Clean(i);
                    else
                        repeats.Unfollowed(i);
                }
            }
            if (clipped) {
                mask |= 1u << c;
                break;
            }
            i = end;
        }
        if (fits)
            *fits += credit.Fits();
    }
    return mask;
}

}  // namespace

quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames, qint64 *fits)
{
    if (!raw || frames <= 0 || format.nBlockAlign == 0)
        return 0;
    const auto *base = reinterpret_cast<const unsigned char *>(raw);
    switch (format.wBitsPerSample) {
    case 8:
        return ClippedChannelsOf<8>(base, format, frames, fits);
    case 16:
        return ClippedChannelsOf<16>(base, format, frames, fits);
    case 24:
        return ClippedChannelsOf<24>(base, format, frames, fits);
    case 32:
        return ClippedChannelsOf<32>(base, format, frames, fits);
    default:
        return 0;
    }
}

quint32 RecordedClippedChannels(const WAVEHDR &header, const WAVEFORMATEX &format, qint64 frames)
{
    if (format.nBlockAlign == 0)
        return header.dwClippedChannels;
    const qint64 recorded = std::min(header.dwBytesRecorded, header.dwBufferLength) / format.nBlockAlign;
    return ClippedChannels(header.lpData, format, std::min(frames, recorded)) | header.dwClippedChannels;
}
