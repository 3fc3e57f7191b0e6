/*
 * Turns a key=value description into a LoopbackDut and runs sample frames through the gain,
 * distortion, filters, delay, noise and jig it describes. ParseLoopbackDut checks the values; the
 * processor's constructor then computes the coefficients once for its sample rate and keeps them
 * with the running state in two Path objects, which Process steps sample by sample. The impedance
 * jig goes from loudspeaker parameters to equivalent circuit elements, to polynomials in s, and by
 * bilinear transform to an IIR filter. LoudspeakerImpedance uses the same elements, so the
 * calculated and the simulated impedance differ by the transform's frequency warping.
 */
#include "platform/Loopbackdut.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// Normalised second-order section (a0 = 1), transposed direct form II.
struct Section {
    // The defaults make a section that passes its input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x)
    {
        const double y = b0 * x + z1;
        // z1 takes the old z2, so it has to be updated before z2 is overwritten.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Computes the section for one filter at the given rate. The cosine formulas yield an a0 other
// than 1, so everything is divided by a0 at the end, as Section::run has no a0 term.
Section designBiquad(const LoopbackBiquad &f, double rate)
{
    Section s;
    if (f.kind == LoopbackBiquad::Coefficients) {
        s.b0 = f.b0, s.b1 = f.b1, s.b2 = f.b2, s.a1 = f.a1, s.a2 = f.a2;
        return s;
    }
    if (f.kind == LoopbackBiquad::LowPass && f.frequency >= rate / 2)
        return s;  // nothing to cut below the Nyquist frequency
    // Keeps w0 strictly between 0 and pi, so that sin(w0) and with it alpha stay above 0 for a
    // positive Q. At 48000 Hz the range is 0.048 to 23520 Hz; a high-pass set above that is
    // designed at 23520 Hz.
    const double freq = std::clamp(f.frequency, 1e-6 * rate, 0.49 * rate);
    const double w0 = 2 * Pi * freq / rate;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * f.q);
    double b0, b1, b2, a0, a1, a2;
    switch (f.kind) {
    case LoopbackBiquad::LowPass:
        b0 = (1 - cw) / 2, b1 = 1 - cw, b2 = (1 - cw) / 2;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    case LoopbackBiquad::HighPass:
        b0 = (1 + cw) / 2, b1 = -(1 + cw), b2 = (1 + cw) / 2;
        a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
        break;
    // Peaking: Coefficients has already returned above.
    default: {
        // A is the square root of the peak gain, because it enters both numerator and denominator:
        // at the centre frequency the gain is (alpha * A) / (alpha / A) = A^2. For 40 dB, A is 10
        // and the gain 100.
        const double A = std::pow(10.0, f.gainDb / 40);
        b0 = 1 + alpha * A, b1 = -2 * cw, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cw, a2 = 1 - alpha / A;
        break;
    }
    }
    s.b0 = b0 / a0, s.b1 = b1 / a0, s.b2 = b2 / a0, s.a1 = a1 / a0, s.a2 = a2 / a0;
    return s;
}

struct SpeakerElements {
    double res, cmes, lces;
};

// Electrical equivalents of the mechanical resonance, taken from the second state. Re 6, Qms 4 and
// Qes 0.5 give res = 48 ohm. An added mass of 3 * mms halves Fs and doubles Qes, so cmes grows
// fourfold while lces and res stay; a box changes lces alone. Needs re, fs and qes other than 0.
SpeakerElements speakerElements(const LoopbackDut &d)
{
    const LoudspeakerResonance r = LoudspeakerState(d);
    const double w = 2 * Pi * r.fs;
    const double cmes = r.qes / (w * d.re);
    return {d.re * r.qms / r.qes, cmes, 1 / (w * w * cmes)};
}

using Poly = std::array<double, 4>;  // coefficients of s^0 .. s^3, or of z^0 .. z^-3

// Product of two polynomials. Terms above the third power are dropped, so the degrees of p and q
// must add up to 3 at most.
Poly multiply(const Poly &p, const Poly &q)
{
    Poly r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; i + j < 4; ++j)
            r[i + j] += p[i] * q[j];
    return r;
}

// Bilinear transform of P(s) of degree <= order: P(K (1 - z^-1) / (1 + z^-1)) * (1 + z^-1)^order,
// K = 2 * rate, as coefficients of z^0 .. z^-order.
Poly bilinear(const Poly &p, int order, double rate)
{
    const double k = 2 * rate;
    Poly out{};
    // Each power s^n becomes K^n (1 - z^-1)^n (1 + z^-1)^(order - n), which clears the fractions.
    // For order 1 and P = s this gives K, -K.
    for (int n = 0; n <= order; ++n) {
        Poly term{1, 0, 0, 0};
        for (int i = 0; i < n; ++i)
            term = multiply(term, {1, -1, 0, 0});
        for (int i = n; i < order; ++i)
            term = multiply(term, {1, 1, 0, 0});
        const double scale = p[n] * std::pow(k, n);
        for (int i = 0; i < 4; ++i)
            out[i] += scale * term[i];
    }
    return out;
}

// The voltage divider Z / (Z + Rs) of the impedance jig as a third-order IIR filter.
struct Divider {
    Poly b{}, a{};
    std::array<double, 3> z{};
    int order = 0;
    double run(double x)
    {
        const double y = b[0] * x + z[0];
        // Runs upwards because z[i] needs the previous sample's z[i + 1]. With order 0 there is no
        // state and the filter is the plain factor b[0].
        for (int i = 0; i < order; ++i)
            z[i] = b[i + 1] * x - a[i + 1] * y + (i + 1 < order ? z[i + 1] : 0.0);
        return y;
    }
};

// Builds the divider as a ratio of polynomials in s. Using N and D instead of Z itself avoids a
// division by s, so the capacitor load works at 0 Hz too: there both constant terms are 1 and B
// sees the full generator voltage.
Divider designDivider(const LoopbackDut &d, double rate)
{
    // Z = N / D; the divider Z / (Z + Rs) = N / (N + Rs D).
    Poly num{}, den{};
    if (d.fs > 0) {
        const SpeakerElements e = speakerElements(d);
        // D = s^2 L C + s L / Res + 1 (the motional admittance times s L) and
        // N = (Re + s Le) D + s L.
        den = {1, e.lces / e.res, e.lces * e.cmes, 0};
        num = multiply({d.re, d.le, 0, 0}, den);
        // Adds the s L term of N. It comes after the product, since it is not multiplied by Re + s
        // Le.
        num[1] += e.lces;
    } else if (d.c > 0) {
        // Re + s Le + 1 / (s C) = (1 + s C Re + s^2 C Le) / (s C).
        num = {1, d.c * d.re, d.c * d.le, 0};
        den = {0, d.c, 0, 0};
    } else {
        num = {d.re, d.le, 0, 0};
        den = {1, 0, 0, 0};
    }
    Poly total = num;
    for (int i = 0; i < 4; ++i)
        total[i] += d.rs * den[i];
    Divider f;
    // Finds the highest power in use. Too high an order would put a factor 1 + z^-1 into both
    // numerator and denominator, that is a pole on the unit circle which cancels only on paper.
    for (int i = 0; i < 4; ++i)
        if (total[i] != 0 || num[i] != 0)
            f.order = i;
    f.b = bilinear(num, f.order, rate);
    f.a = bilinear(total, f.order, rate);
    // Divider::run assumes a[0] = 1. Saved in a variable because the first pass of the loop
    // overwrites f.a[0].
    const double a0 = f.a[0];
    for (int i = 0; i < 4; ++i) {
        f.b[i] /= a0;
        f.a[i] /= a0;
    }
    return f;
}

double applyPolynomial(const std::vector<double> &p, double x)
{
    // Horner's scheme from the highest coefficient down. An empty polynomial would give 0, not x,
    // so Path::run skips the call then.
    double y = 0;
    for (auto it = p.rbegin(); it != p.rend(); ++it)
        y = y * x + *it;
    return y;
}

// Reads a comma-separated list into out. An empty value or an empty list element fails the
// conversion, as do infinities and NaN; out may then hold the numbers read so far.
bool parseNumbers(const QString &value, std::vector<double> &out)
{
    out.clear();
    for (const QString &part : value.split(',')) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return false;
        out.push_back(v);
    }
    return true;
}

}  // namespace

// One channel's processing chain with its coefficients and running state. An empty vector switches
// its stage off.
struct TLoopbackDutProcessor::Path {
    double gain = 1;
    std::vector<double> polynomial;
    std::vector<Section> sections;
    std::vector<double> fir;
    std::vector<double> firHistory;  // newest first, circular
    size_t firPos = 0;
    bool divide = false;
    Divider divider;
    std::vector<double> delayLine;
    size_t delayPos = 0;

    double run(double x)
    {
        // The gain comes before the polynomial, so it also sets how hard the distortion is driven.
        x *= gain;
        if (!polynomial.empty())
            x = applyPolynomial(polynomial, x);
        for (Section &s : sections)
            x = s.run(x);
        if (!fir.empty()) {
            // Steps back by one, adding the size first because firPos is unsigned. The newest
            // sample then sits at firPos and older ones follow at rising indices, matching the
            // order of the taps.
            firPos = (firPos + firHistory.size() - 1) % firHistory.size();
            firHistory[firPos] = x;
            double y = 0;
            for (size_t i = 0; i < fir.size(); ++i)
                y += fir[i] * firHistory[(firPos + i) % firHistory.size()];
            x = y;
        }
        if (divide)
            x = divider.run(x);
        if (!delayLine.empty()) {
            // Reads the slot before overwriting it, so a line of n slots delays by exactly n
            // samples; the first n outputs are the initial zeros.
            const double y = delayLine[delayPos];
            delayLine[delayPos] = x;
            delayPos = (delayPos + 1) % delayLine.size();
            x = y;
        }
        return x;
    }
};

// With x = cos(t), 4x^3 - 3x is cos(3t), so a full-scale sine keeps its fundamental at 1. A thd of
// 0.01 gives 0, 0.97, 0, 0.04. A smaller input gets a smaller share of harmonic, as the cubic term
// falls with the third power.
std::vector<double> ThirdHarmonicPolynomial(double thd)
{
    return {0, 1 - 3 * thd, 0, 4 * thd};
}

LoudspeakerResonance LoudspeakerState(const LoopbackDut &dut)
{
    // Fs goes with sqrt(stiffness / mass) and both Q with sqrt(mass x stiffness): a mass lowers the
    // resonance and raises the Q; a box adds its air's stiffness and raises both.
    const double mass = dut.mass > 0 && dut.mms > 0 ? std::sqrt((dut.mms + dut.mass) / dut.mms) : 1.0;
    const double box = dut.box > 0 && dut.vas > 0 ? std::sqrt(1 + dut.vas / dut.box) : 1.0;
    return {dut.fs * box / mass, dut.qms * mass * box, dut.qes * mass * box};
}

std::complex<double> LoudspeakerImpedance(const LoopbackDut &dut, double f)
{
    const std::complex<double> s(0, 2 * Pi * f);
    std::complex<double> z = dut.re + s * dut.le;
    if (dut.fs > 0) {
        const SpeakerElements e = speakerElements(dut);
        z += 1.0 / (1.0 / e.res + 1.0 / (s * e.lces) + s * e.cmes);
    } else if (dut.c > 0) {
        z += 1.0 / (s * dut.c);
    }
    return z;
}

std::complex<double> SimulatedJigImpedance(const LoopbackDut &dut, double f, double sampleRate)
{
    // LoudspeakerImpedance multiplies by 2 pi, which makes s = j 2 rate tan(pi f / rate), the same
    // K = 2 * rate as in bilinear().
    return LoudspeakerImpedance(dut, sampleRate / Pi * std::tan(Pi * f / sampleRate));
}

// Fills a default LoopbackDut item by item, then checks the jig values together, since keys may
// come in any order. A repeated key replaces the earlier value, except that filters are appended;
// poly and thd write the same field, so the later one wins.
std::optional<LoopbackDut> ParseLoopbackDut(const QString &text, QString *error)
{
    LoopbackDut dut;
    bool jigGiven = false, speakerGiven = false;
    auto fail = [&](const QString &why) -> std::optional<LoopbackDut> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    for (const QString &item : text.split(';', Qt::SkipEmptyParts)) {
        if (item.trimmed().isEmpty())
            continue;
        const int eq = item.indexOf('=');
        if (eq < 0)
            return fail(QStringLiteral("\"%1\": key=value expected").arg(item.trimmed()));
        const QString key = item.left(eq).trimmed().toLower();
        const QString value = item.mid(eq + 1).trimmed();
        std::vector<double> v;
        // Handled before parseNumbers because its value is a word.
        if (key == "jig") {
            const QString kind = value.toLower();
            if (kind == "ab")
                dut.jig = LoopbackDut::TwoChannelJig;
            else if (kind == "z")
                dut.jig = LoopbackDut::ImpedanceJig;
            else if (kind == "none")
                dut.jig = LoopbackDut::NoJig;
            else
                return fail(QStringLiteral("jig: ab, z or none expected"));
            jigGiven = true;
            continue;
        }
        if (!parseNumbers(value, v))
            return fail(QStringLiteral("%1: number expected in \"%2\"").arg(key, value));
        auto count = [&](size_t lo, size_t hi) { return v.size() >= lo && v.size() <= hi; };
        if (key == "gain" && count(1, 1)) {
            dut.gainDb = v[0];
        } else if (key == "gainb" && count(1, 1)) {
            dut.gainBDb = v[0];
        } else if (key == "delay" && count(1, 1)) {
            // Checked while still a double, so the conversion to int below can't overflow or drop
            // a fraction.
            if (v[0] < 0 || v[0] > LoopbackDutMaxDelay || v[0] != std::floor(v[0]))
                return fail(QStringLiteral("delay: whole samples 0..%1 expected").arg(LoopbackDutMaxDelay));
            dut.delay = int(v[0]);
        } else if (key == "swap" && count(1, 1)) {
            if (v[0] != 0 && v[0] != 1)
                return fail(QStringLiteral("swap: 0 or 1 expected"));
            dut.swapChannels = v[0] == 1;
        } else if (key == "noise" && count(1, 1)) {
            dut.noiseDbfs = v[0];
        } else if ((key == "lowpass" || key == "highpass") && count(1, 2)) {
            LoopbackBiquad f;
            f.kind = key == "lowpass" ? LoopbackBiquad::LowPass : LoopbackBiquad::HighPass;
            f.frequency = v[0];
            if (v.size() > 1)
                f.q = v[1];
            if (f.frequency <= 0 || f.q <= 0)
                return fail(QStringLiteral("%1: frequency and Q above 0 expected").arg(key));
            dut.filters.push_back(f);
        } else if (key == "peak" && count(3, 3)) {
            LoopbackBiquad f;
            f.kind = LoopbackBiquad::Peaking;
            f.frequency = v[0], f.q = v[1], f.gainDb = v[2];
            if (f.frequency <= 0 || f.q <= 0)
                return fail(QStringLiteral("peak: frequency and Q above 0 expected"));
            dut.filters.push_back(f);
        } else if (key == "biquad" && count(5, 5)) {
            LoopbackBiquad f;
            f.kind = LoopbackBiquad::Coefficients;
            f.b0 = v[0], f.b1 = v[1], f.b2 = v[2], f.a1 = v[3], f.a2 = v[4];
            dut.filters.push_back(f);
        } else if (key == "fir" && count(1, 4096)) {
            dut.fir = v;
        } else if (key == "poly" && count(1, 16)) {
            dut.polynomial = v;
        } else if (key == "thd" && count(1, 1)) {
            dut.polynomial = ThirdHarmonicPolynomial(v[0]);
        } else if ((key == "rs" || key == "re" || key == "le" || key == "fs" || key == "qms"
                    || key == "qes" || key == "c") && count(1, 1)) {
            double &field = key == "rs" ? dut.rs : key == "re" ? dut.re : key == "le" ? dut.le
                          : key == "fs" ? dut.fs : key == "qms" ? dut.qms : key == "qes" ? dut.qes : dut.c;
            field = v[0];
            // Any of these keys selects the impedance jig after the loop unless a jig item was
            // given; mms, mass, vas and box do not.
            speakerGiven = true;
        } else if ((key == "mms" || key == "mass" || key == "vas" || key == "box") && count(1, 1)) {
            if (v[0] < 0)
                return fail(QStringLiteral("%1: a value of at least 0 expected").arg(key));
            (key == "mms" ? dut.mms : key == "mass" ? dut.mass : key == "vas" ? dut.vas : dut.box) = v[0];
        } else {
            // Also reached by a known key with the wrong number of values, as the count is part of
            // each condition above.
            return fail(QStringLiteral("\"%1\": unknown key or wrong number of values").arg(item.trimmed()));
        }
    }
    if (speakerGiven && !jigGiven)
        dut.jig = LoopbackDut::ImpedanceJig;
    if (dut.jig == LoopbackDut::ImpedanceJig) {
        // A load is either a complete loudspeaker or a plain one. A mixture, such as fs without
        // qms or fs together with c, matches neither and is refused.
        const bool speaker = dut.re > 0 && dut.le >= 0 && dut.fs > 0 && dut.qms > 0 && dut.qes > 0 && dut.c == 0;
        const bool plain = dut.fs == 0 && dut.qms == 0 && dut.qes == 0 && dut.re >= 0 && dut.le >= 0 &&
                           dut.c >= 0 && (dut.re > 0 || dut.le > 0 || dut.c > 0);
        if (!(dut.rs > 0 && (speaker || plain)))
            return fail(QStringLiteral("jig=z needs rs above 0 and either re, fs, qms, qes above 0 and le at "
                                       "least 0, or a load of re, le and c at least 0, not all 0"));
        if ((dut.mass > 0 && !(dut.mms > 0 && speaker)) || (dut.box > 0 && !(dut.vas > 0 && speaker)))
            return fail(QStringLiteral("mass needs mms and box needs vas, both on a loudspeaker"));
    }
    if (error)
        error->clear();
    return dut;
}

TLoopbackDutProcessor::TLoopbackDutProcessor(const LoopbackDut &dut, double sampleRate,
                                             quint32 noiseSeed)
    : dut(dut), noise(noiseSeed)
{
    // Called once for each channel, so that the two paths share no filter or delay state.
    auto build = [&] {
        auto p = std::make_unique<Path>();
        p->gain = std::pow(10.0, dut.gainDb / 20);
        p->polynomial = dut.polynomial;
        for (const LoopbackBiquad &f : dut.filters)
            p->sections.push_back(designBiquad(f, sampleRate));
        p->fir = dut.fir;
        p->firHistory.assign(dut.fir.size(), 0.0);
        if (dut.jig == LoopbackDut::ImpedanceJig) {
            p->divide = true;
            p->divider = designDivider(dut, sampleRate);
        }
        p->delayLine.assign(size_t(std::clamp(dut.delay, 0, LoopbackDutMaxDelay)), 0.0);
        return p;
    };
    pathA = build();
    pathB = build();
    pathB->gain *= std::pow(10.0, dut.gainBDb / 20);
    if (dut.noiseDbfs)
        noiseRms = std::pow(10.0, *dut.noiseDbfs / 20);
}

// Defined here, where Path is complete, as the unique_ptr members need that to delete it.
TLoopbackDutProcessor::~TLoopbackDutProcessor() = default;

void TLoopbackDutProcessor::Process(const double *inA, const double *inB, double *outA,
                                    double *outB, int frames)
{
    for (int i = 0; i < frames; ++i) {
        if (dut.jig == LoopbackDut::NoJig) {
            outA[i] = pathA->run(inA[i]);
            outB[i] = pathB->run(inB[i]);
        } else {
            outA[i] = inA[i];
            // With either jig B is the response to inA, and inB is not used. Gain, filters and
            // delay therefore act on B alone, while A stays the untouched reference.
            outB[i] = pathB->run(inA[i]);
        }
        if (noiseRms > 0) {
            // Both channels draw from one generator, A before B in each frame, so the noise does
            // not depend on how the signal is cut into blocks.
            outA[i] += noiseRms * gauss(noise);
            outB[i] += noiseRms * gauss(noise);
        }
        if (dut.swapChannels)
            std::swap(outA[i], outB[i]);
    }
}
