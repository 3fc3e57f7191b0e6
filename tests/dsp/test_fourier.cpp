/*
 * Checks the FFT functions against a directly summed DFT in long double, against hand-worked
 * spectra, and on the arguments they must refuse. The thin wrappers fftT and fftRealT pick the
 * float or double function, so one typed test body covers both precisions. Random signals come
 * from fixed seeds, and the tolerances follow the expected size of the spectrum, the machine
 * epsilon and usually log2 N. The refusal tests compare the return value and the exact stderr
 * text, and confirm that the output arrays keep their filler values. The last tests pin the bit
 * helpers, the bin-to-frequency mapping and the window functions by tables of values.
 */
#include "dsp/Fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using CL = std::complex<long double>;

// Chosen bins of the direct DFT in long double: sign -1 forward (unscaled), +1 inverse (scaled by 1/N).
template <typename T>
std::vector<CL> directDft(const std::vector<T> &re, const std::vector<T> &im, const std::vector<size_t> &bins,
                          int sign)
{
    // Each root of unity is computed once, and a term is looked up by (t * k) % n, because the
    // exponential repeats every n steps. For n = 4, k = 3, t = 2 the product 6 reduces to root 2,
    // which is -1. This keeps the angle within one turn, so no precision is lost to large
    // arguments. The cost is n terms per bin, which is why callers pass only selected bins for
    // long transforms.
    const size_t n = re.size();
    std::vector<CL> roots(n);
    for (size_t m = 0; m < n; ++m) {
        const long double a = sign * 2.0L * 3.141592653589793238462643383279L * (long double)m / n;
        roots[m] = CL(std::cos(a), std::sin(a));
    }
    std::vector<CL> out;
    for (size_t k : bins) {
        CL sum = 0;
        for (size_t t = 0; t < n; ++t)
            sum += CL(re[t], im[t]) * roots[(t * k) % n];
        // Only the inverse carries the 1/N factor, so a forward transform followed by an inverse
        // returns the signal itself.
        out.push_back(sign > 0 ? sum / (long double)n : sum);
    }
    return out;
}

template <typename T> std::vector<T> randomVector(size_t n, unsigned seed)
{
    // The same seed gives the same signal on each run. Values are drawn in double and then
    // converted, so the float and double vectors of one seed hold the same numbers apart from
    // rounding.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(n);
    for (auto &x : v)
        x = T(dist(gen));
    return v;
}

template <typename T> int fftT(uint32_t n, int inverse, const T *ri, const T *ii, T *ro, T *io)
{
    // The branch has to be chosen at compile time: with an ordinary if, both calls would be
    // compiled and the pointers of the other precision would not convert.
    if constexpr (std::is_same_v<T, float>)
        return fft_float(n, inverse, ri, ii, ro, io);
    else
        return fft_double(n, inverse, ri, ii, ro, io);
}

template <typename T> class FourierTyped : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
// Each TYPED_TEST below runs once per type in Precisions, with TypeParam standing for float or
// double. The fixture itself holds no state.
TYPED_TEST_SUITE(FourierTyped, Precisions);

// Sizes reach past the in-cache block size of both precisions, so the stages that combine blocks
// are checked too; above 1024 points a sample of bins stands for the whole spectrum.
TYPED_TEST(FourierTyped, MatchesDirectDftBothDirections)
{
    using T = TypeParam;
    for (unsigned bits = 1; bits <= 15; ++bits) {
        const size_t n = size_t(1) << bits;
        // Real and imaginary parts take different seeds, so they are unrelated and a mix-up of the
        // two arrays would show.
        const auto re = randomVector<T>(n, 11 * bits);
        const auto im = randomVector<T>(n, 13 * bits + 1);
        std::vector<size_t> bins;
        if (n <= 1024) {
            for (size_t k = 0; k < n; ++k)
                bins.push_back(k);
        } else {
            // The fixed bins sit at the ends, the quarters and around the middle of the spectrum,
            // and 24 more are drawn at random. Seeding with bits keeps that draw the same from run
            // to run.
            std::mt19937 gen(bits);
            bins = {0, 1, n / 4, n / 2 - 1, n / 2, n / 2 + 1, 3 * n / 4, n - 1};
            for (int i = 0; i < 24; ++i)
                bins.push_back(gen() % n);
        }
        for (int inverse : {0, 1}) {
            std::vector<T> outRe(n), outIm(n);
            ASSERT_EQ(fftT<T>(uint32_t(n), inverse, re.data(), im.data(), outRe.data(), outIm.data()), 1);
            // Round-off grows with log2 N relative to the size of the values.
            const long double rms =
                inverse ? 0.8L / std::sqrt((long double)n) : 0.8L * std::sqrt((long double)n);
            // A value uniform in -1 to 1 has variance 1/3, so a complex sample has an rms of
            // sqrt(2/3), about 0.8. Summing n of them scales that by sqrt(n), and the inverse's
            // division by n turns it into 1/sqrt(n). For a forward float transform of 1024 points
            // the rms is 25.6 and the bound 4 * 1.19e-7 * 10 * 25.6, about 1.2e-4.
            const long double tol = 4 * std::numeric_limits<T>::epsilon() * bits * rms;
            const auto want = directDft(re, im, bins, inverse ? 1 : -1);
            for (size_t b = 0; b < bins.size(); ++b) {
                const size_t k = bins[b];
                ASSERT_NEAR(outRe[k], want[b].real(), tol)
                    << "N=" << n << " inverse=" << inverse << " k=" << k;
                ASSERT_NEAR(outIm[k], want[b].imag(), tol)
                    << "N=" << n << " inverse=" << inverse << " k=" << k;
            }
        }
    }
}

TYPED_TEST(FourierTyped, InverseOfForwardIsIdentityAndInputsStayUnchanged)
{
    using T = TypeParam;
    for (unsigned bits : {1u, 2u, 3u, 5u, 10u, 13u, 17u}) {
        const size_t n = size_t(1) << bits;
        const auto re = randomVector<T>(n, bits);
        const auto im = randomVector<T>(n, bits + 100);
        // The copies are taken before the call and compared for exact equality afterwards, since
        // the transform must work out of place and leave its inputs as they were.
        const auto reCopy = re, imCopy = im;
        std::vector<T> fr(n), fi(n), br(n), bi(n);
        ASSERT_EQ(fftT<T>(uint32_t(n), 0, re.data(), im.data(), fr.data(), fi.data()), 1);
        const auto frCopy = fr, fiCopy = fi;
        ASSERT_EQ(fftT<T>(uint32_t(n), 1, fr.data(), fi.data(), br.data(), bi.data()), 1);
        EXPECT_EQ(re, reCopy);
        EXPECT_EQ(im, imCopy);
        EXPECT_EQ(fr, frCopy);
        EXPECT_EQ(fi, fiCopy);
        // The round trip returns values of order 1 at any size, so unlike the forward bound this
        // one has no sqrt(n) factor. The 8 is twice the 4 allowed for a single transform.
        const double tol = 8 * std::numeric_limits<T>::epsilon() * bits;
        for (size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(br[k], re[k], tol) << "N=" << n << " k=" << k;
            ASSERT_NEAR(bi[k], im[k], tol) << "N=" << n << " k=" << k;
        }
    }
}

TYPED_TEST(FourierTyped, NullImaginaryInputIsZero)
{
    using T = TypeParam;
    for (int inverse : {0, 1}) {
        for (uint32_t n : {2u, 4u, 8u, 64u, 8192u}) {
            const auto re = randomVector<T>(n, n);
            const std::vector<T> zeros(n, T(0));
            std::vector<T> ar(n), ai(n), br(n), bi(n);
            ASSERT_EQ(fftT<T>(n, inverse, re.data(), nullptr, ar.data(), ai.data()), 1);
            ASSERT_EQ(fftT<T>(n, inverse, re.data(), zeros.data(), br.data(), bi.data()), 1);
            // The two calls are compared with each other, not with the direct sum. A tolerance
            // rather than equality leaves the path without an imaginary input free to round
            // differently.
            const double tol = 4 * std::numeric_limits<T>::epsilon() * std::sqrt(double(n));
            for (size_t k = 0; k < n; ++k) {
                ASSERT_NEAR(ar[k], br[k], tol) << "N=" << n << " k=" << k;
                ASSERT_NEAR(ai[k], bi[k], tol) << "N=" << n << " k=" << k;
            }
        }
    }
}

template <typename T> int fftRealT(uint32_t n, const T *in, T *re, T *im)
{
    if constexpr (std::is_same_v<T, float>)
        return fft_real_float(n, in, re, im);
    else
        return fft_real_double(n, in, re, im);
}

// The real transform gives bins 0 .. N/2 of the direct DFT; the sizes reach past 2^16, where the
// largest stages compute their twiddles from smaller tables instead of reading a table.
TYPED_TEST(FourierTyped, RealTransformMatchesDirectDft)
{
    using T = TypeParam;
    for (unsigned bits : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 12u, 13u, 17u, 18u, 20u}) {
        const size_t n = size_t(1) << bits;
        const auto x = randomVector<T>(n, 7 * bits);
        std::vector<size_t> bins;
        if (n <= 1024) {
            for (size_t k = 0; k <= n / 2; ++k)
                bins.push_back(k);
        } else {
            std::mt19937 gen(bits);
            // The output ends at bin N/2, so the fixed bins go no further and the random ones are
            // taken modulo n / 2. The smallest size to get here is 4096, which keeps the quarter
            // and half bins clear of the low ones.
            bins = {0, 1, 2, 7, 8, 9, n / 4 - 1, n / 4, n / 4 + 1, n / 2 - 1, n / 2};
            for (int i = 0; i < 8; ++i)
                bins.push_back(gen() % (n / 2));
        }
        // The arrays have exactly the N/2 + 1 elements the transform fills, and start at 9 so that
        // a bin left unwritten fails the comparison.
        std::vector<T> re(n / 2 + 1, T(9)), im(n / 2 + 1, T(9));
        ASSERT_EQ(fftRealT<T>(uint32_t(n), x.data(), re.data(), im.data()), 1);
        // With real input only one part contributes, so the rms per sample is sqrt(1/3), about
        // 0.6, instead of the 0.8 of a complex signal.
        const long double tol = 4 * std::numeric_limits<T>::epsilon() * bits * 0.6L * std::sqrt((long double)n);
        const auto want = directDft(x, std::vector<T>(n, T(0)), bins, -1);
        for (size_t b = 0; b < bins.size(); ++b) {
            ASSERT_NEAR(re[bins[b]], want[b].real(), tol) << "N=" << n << " k=" << bins[b];
            ASSERT_NEAR(im[bins[b]], want[b].imag(), tol) << "N=" << n << " k=" << bins[b];
        }
        // At bins 0 and N/2 the roots are 1 or -1, so a real signal has no imaginary part there.
        // The result must be exactly 0, not just within the tolerance.
        EXPECT_EQ(im[0], 0) << n;
        EXPECT_EQ(im[n / 2], 0) << n;
    }
}

// The large complex sizes too, where the top stages compute their twiddles.
TEST(Fourier, LargeComplexTransformMatchesDirectDft)
{
    const size_t n = size_t(1) << 20;
    const auto re = randomVector<float>(n, 3), im = randomVector<float>(n, 4);
    std::vector<float> outRe(n), outIm(n);
    ASSERT_EQ(fft_float(uint32_t(n), 0, re.data(), im.data(), outRe.data(), outIm.data()), 1);
    // A full direct DFT of this size would sum 2^40 terms, so nine bins stand for it. They include
    // neighbours of 256, one just past 2^16 and both ends of the spectrum.
    const std::vector<size_t> bins = {0, 1, 255, 256, 257, 65537, n / 2, n - 1, 999983};
    const auto want = directDft(re, im, bins, -1);
    // The 20 is log2 N. With sqrt(N) = 1024 the bound comes to about 0.0078.
    const double tol = 4 * std::numeric_limits<float>::epsilon() * 20 * 0.8 * std::sqrt(double(n));
    for (size_t b = 0; b < bins.size(); ++b) {
        EXPECT_NEAR(outRe[bins[b]], want[b].real(), tol) << bins[b];
        EXPECT_NEAR(outIm[bins[b]], want[b].imag(), tol) << bins[b];
    }
}

// The real inverse returns the signal whose half spectrum it is given, with or without work space
// of its own; the imaginary parts of bins 0 and N/2 (0 for a real signal) are not read.
TEST(Fourier, RealInverseReturnsTheSignal)
{
    for (unsigned bits : {1u, 2u, 3u, 4u, 8u, 11u, 12u, 13u, 16u, 17u, 19u}) {
        const size_t n = size_t(1) << bits;
        const auto x = randomVector<float>(n, bits + 50);
        std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
        ASSERT_EQ(fft_real_float(uint32_t(n), x.data(), re.data(), im.data()), 1);
        // Were these two values used, they would disturb the returned signal far beyond the
        // tolerance. They are planted before the copies are made, so the check for unchanged
        // inputs covers them too.
        im[0] = 5;
        im[n / 2] = -5;
        const auto reCopy = re, imCopy = im;
        std::vector<float> back(n, 9), scratch(n), back2(n, 9);
        ASSERT_EQ(ifft_real_float(uint32_t(n), re.data(), im.data(), back.data()), 1);
        ASSERT_EQ(ifft_real_float(uint32_t(n), re.data(), im.data(), back2.data(), scratch.data()), 1);
        EXPECT_EQ(re, reCopy);
        EXPECT_EQ(im, imCopy);
        // The two calls must agree to the last bit: passing work space may change where
        // intermediate values are kept, but not the arithmetic.
        EXPECT_EQ(back, back2);
        const double tol = 8 * std::numeric_limits<float>::epsilon() * bits;
        for (size_t t = 0; t < n; ++t)
            ASSERT_NEAR(back[t], x[t], tol) << "N=" << n << " t=" << t;
    }
}

TEST(Fourier, RealTransformsRefuseBadArguments)
{
    std::vector<float> a(16, 1.0f), b(16, 2.0f), c(16, 3.0f);
    std::vector<double> da(16, 1.0), db(16, 2.0);
    // The arrays hold distinct constants, so a write by a refused call shows up. The check runs
    // after each case, which ties a stray write to the call that made it.
    const auto untouched = [&] {
        return b == std::vector<float>(16, 2.0f) && c == std::vector<float>(16, 3.0f) &&
               db == std::vector<double>(16, 2.0);
    };
    const struct
    {
        std::function<int()> call;
        // The float transforms hand a refused count back (6 gives 6, 24 gives 24) but return 0 for
        // a count of 1 and for null or overlapping arrays, while the double one returns 0 for 12.
        // Success is therefore a result of exactly 1, not any non-zero value.
        int result;
        const char *text;
    } cases[] = {
        {[&] { return fft_real_float(6, a.data(), b.data(), c.data()); }, 6,
         "FFT: point count 6 is not a power of two\n"},
        {[&] { return fft_real_float(1, a.data(), b.data(), c.data()); }, 0,
         "FFT: point count 1 is not a power of two\n"},
        {[&] { return fft_real_double(12, da.data(), db.data(), db.data() + 8); }, 0,
         "FFT: point count 12 is not a power of two\n"},
        {[&] { return ifft_real_float(24, a.data(), b.data(), c.data()); }, 24,
         "FFT: point count 24 is not a power of two\n"},
        {[&] { return fft_real_float(8, nullptr, b.data(), c.data()); }, 0, "fft_real_float: RealIn is null\n"},
        {[&] { return fft_real_float(8, a.data(), b.data(), nullptr); }, 0, "fft_real_float: ImagOut is null\n"},
        {[&] { return ifft_real_float(8, a.data(), nullptr, c.data()); }, 0, "ifft_real_float: ImagIn is null\n"},
        {[&] { return fft_real_double(8, da.data(), nullptr, db.data()); }, 0,
         "fft_real_double: RealOut is null\n"},
        // The outputs hold N/2 + 1 values: five for N = 8.
        {[&] { return fft_real_float(8, a.data(), b.data(), b.data() + 4); }, 0,
         "fft_real_float: RealOut overlaps ImagOut\n"},
        {[&] { return fft_real_float(8, a.data(), b.data(), a.data() + 7); }, 0,
         "fft_real_float: ImagOut overlaps RealIn\n"},
        {[&] { return ifft_real_float(8, a.data(), a.data() + 5, b.data(), b.data() + 7); }, 0,
         "ifft_real_float: RealOut overlaps Scratch\n"},
        {[&] { return ifft_real_float(8, a.data(), b.data(), b.data() + 3, c.data()); }, 0,
         "ifft_real_float: RealOut overlaps ImagIn\n"},
    };
    for (const auto &t : cases) {
        // Each capture must be ended by GetCapturedStderr before the next begins. Comparing the
        // whole captured text also requires that a single message is printed, even where several
        // arguments are bad.
        testing::internal::CaptureStderr();
        EXPECT_EQ(t.call(), t.result) << t.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), t.text);
        EXPECT_TRUE(untouched()) << t.text;
    }
    // Outputs that merely sit next to each other are fine.
    EXPECT_EQ(fft_real_float(8, a.data(), b.data(), b.data() + 5), 1);
}

TEST(Fourier, WorkedCases)
{
    // An impulse at index 1 transforms to exp(-2 pi i k / 4), that is 1, -i, -1, i. This fixes the
    // sign of the exponent: the opposite convention would swap the imaginary parts of bins 1 and
    // 3.
    const float impulse[4] = {0, 1, 0, 0};
    float re[4] = {9, 9, 9, 9}, im[4] = {9, 9, 9, 9};
    ASSERT_EQ(fft_float(4, 0, impulse, nullptr, re, im), 1);
    const float wantRe[4] = {1, 0, -1, 0}, wantIm[4] = {0, -1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(re[k], wantRe[k], 1e-7) << k;
        EXPECT_NEAR(im[k], wantIm[k], 1e-7) << k;
    }
    float backRe[4], backIm[4];
    ASSERT_EQ(fft_float(4, 1, re, im, backRe, backIm), 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(backRe[k], impulse[k], 1e-7) << k;
        EXPECT_NEAR(backIm[k], 0, 1e-7) << k;
    }

    // Bin 0 is the plain sum, 1 + 2 + 3 + 4 = 10. Bin 2 turns by -i per sample, giving 1 - 2i - 3
    // + 4i = -2 + 2i.
    const float ramp[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    float r8[8], i8[8];
    ASSERT_EQ(fft_float(8, 0, ramp, nullptr, r8, i8), 1);
    EXPECT_NEAR(r8[0], 10, 1e-6);
    EXPECT_NEAR(i8[0], 0, 1e-6);
    EXPECT_NEAR(r8[1], 1 - std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(i8[1], -3 - 3 * std::sqrt(2.0), 1e-5);
    EXPECT_NEAR(r8[2], -2, 1e-6);
    EXPECT_NEAR(i8[2], 2, 1e-6);
}

// A complex exponential at bin k0 transforms to N at k0 and nothing elsewhere; several threads
// use sizes no other test reached, so their twiddle tables are built while the others read.
TEST(Fourier, ConcurrentFirstUseOfLargeSizes)
{
    auto check = [](unsigned bits, uint32_t k0, bool *ok) {
        const size_t n = size_t(1) << bits;
        std::vector<float> re(n), im(n), outRe(n), outIm(n);
        for (size_t t = 0; t < n; ++t) {
            // The product is reduced modulo n while still an integer, so the angle stays below one
            // turn and is rounded only once it is small.
            const double a = 2 * 3.141592653589793 * double((t * k0) % n) / double(n);
            re[t] = float(std::cos(a));
            im[t] = float(std::sin(a));
        }
        *ok = fft_float(uint32_t(n), 0, re.data(), im.data(), outRe.data(), outIm.data()) == 1;
        // The bound scales with the peak height N. For 2^18 points it is 8 * 2^-23 * 2^18 = 0.25,
        // against a peak of 262144.
        const double tol = 8 * std::numeric_limits<float>::epsilon() * double(n);
        for (size_t k = 0; k < n && *ok; ++k) {
            const double wantRe = k == k0 ? double(n) : 0.0;
            *ok = std::abs(outRe[k] - wantRe) < tol && std::abs(outIm[k]) < tol;
        }
    };
    // Each size appears twice, so two threads can ask for the same size at once while the other
    // two work on another.
    const unsigned sizes[] = {18, 19, 18, 19};
    bool ok[4] = {};
    std::vector<std::thread> threads;
    // Every thread gets its own bin (7, 1007, 2007, 3007) and its own element of ok. The results
    // are read only after all threads have joined, so the flags need no lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(check, sizes[t], 1000u * t + 7, &ok[t]);
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(ok[t]) << "thread " << t;
}

TEST(Fourier, BadSizesAreRefusedWithoutTouchingOutputs)
{
    // N = 1 passes the power-of-two test but would compute nothing: it fails with 0.
    const struct
    {
        uint32_t n;
        // The count travels back through an int, so 0x80000001 arrives as a negative number.
        int floatResult;
    } cases[] = {{0, 0}, {1, 0}, {3, 3}, {6, 6}, {1000, 1000}, {0x80000001u, int(0x80000001u)}};
    // Eight elements are enough even for the count of 0x80000001, because a refused size must be
    // rejected before an array is accessed.
    std::vector<float> in(8, 1.0f), outRe(8, 7.0f), outIm(8, 7.0f);
    std::vector<double> din(8, 1.0), doutRe(8, 7.0), doutIm(8, 7.0);
    for (const auto &c : cases) {
        const std::string text = "FFT: point count " + std::to_string(c.n) + " is not a power of two\n";
        testing::internal::CaptureStderr();
        EXPECT_EQ(fft_float(c.n, 0, in.data(), nullptr, outRe.data(), outIm.data()), c.floatResult);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
        testing::internal::CaptureStderr();
        // The double transform reports every one of these sizes as 0, unlike the float one, though
        // the message is the same.
        EXPECT_EQ(fft_double(c.n, 1, din.data(), din.data(), doutRe.data(), doutIm.data()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
        EXPECT_FALSE(fft_prepare_float(c.n)) << c.n;
    }
    EXPECT_TRUE(fft_prepare_float(2));
    EXPECT_TRUE(fft_prepare_float(1024));
    // The size is judged before the arrays.
    testing::internal::CaptureStderr();
    // Size 6 with null arrays returns 6 and the size message. Had the arrays been checked first,
    // the result would be 0 with a message about RealIn.
    EXPECT_EQ(fft_float(6, 0, nullptr, nullptr, nullptr, nullptr), 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FFT: point count 6 is not a power of two\n");
    EXPECT_EQ(outRe, std::vector<float>(8, 7.0f));
    EXPECT_EQ(outIm, std::vector<float>(8, 7.0f));
    EXPECT_EQ(doutRe, std::vector<double>(8, 7.0));
    EXPECT_EQ(doutIm, std::vector<double>(8, 7.0));
}

TEST(Fourier, NullAndOverlappingArraysAreRefusedWithoutTouchingOutputs)
{
    std::vector<float> a(16, 1.0f), b(16, 2.0f), c(16, 3.0f), d(16, 4.0f);
    const auto untouched = [&] {
        return a == std::vector<float>(16, 1.0f) && b == std::vector<float>(16, 2.0f) &&
               c == std::vector<float>(16, 3.0f) && d == std::vector<float>(16, 4.0f);
    };
    const struct
    {
        // A null ii is a valid argument meaning an all-zero imaginary part, so the table has no
        // refusal for it alone. The first two rows also fix the order of the checks: with several
        // nulls, RealIn is named before RealOut, and RealOut before ImagOut.
        const float *ri, *ii;
        float *ro, *io;
        const char *text;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "fft_float: RealIn is null\n"},
        {a.data(), b.data(), nullptr, nullptr, "fft_float: RealOut is null\n"},
        {a.data(), b.data(), c.data(), nullptr, "fft_float: ImagOut is null\n"},
        {a.data(), b.data(), c.data(), c.data(), "fft_float: RealOut overlaps ImagOut\n"},
        {a.data(), b.data(), a.data(), d.data(), "fft_float: RealOut overlaps RealIn\n"},
        {a.data(), b.data(), b.data(), d.data(), "fft_float: RealOut overlaps ImagIn\n"},
        {a.data(), b.data(), c.data(), a.data() + 7, "fft_float: ImagOut overlaps RealIn\n"},
        {a.data(), b.data(), c.data() + 4, c.data(), "fft_float: RealOut overlaps ImagOut\n"},
        {a.data(), b.data(), c.data(), b.data(), "fft_float: ImagOut overlaps ImagIn\n"},
    };
    // With N = 8 each array spans eight elements. An ImagOut at a + 7 shares just a[7] with RealIn
    // and is still refused, and a RealOut at c + 4 meets an ImagOut at c in elements 4 to 7.
    for (const auto &t : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(fft_float(8, 0, t.ri, t.ii, t.ro, t.io), 0) << t.text;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), t.text);
        EXPECT_TRUE(untouched()) << t.text;
    }
    // Arrays that merely sit next to each other are fine, and the two inputs may be one array.
    EXPECT_EQ(fft_float(8, 0, a.data(), a.data(), c.data(), c.data() + 8), 1);

    std::vector<double> x(8, 1.0), y(8, 0.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fft_double(8, 0, x.data(), nullptr, y.data(), nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "fft_double: ImagOut is null\n");
    EXPECT_EQ(y, std::vector<double>(8, 0.0));
}

TEST(Fourier, IndexHelpers)
{
    EXPECT_EQ(BitsNeeded(1), 0u);
    EXPECT_EQ(BitsNeeded(1024), 10u);
    EXPECT_EQ(BitsNeeded(0x80000000u), 31u);
    // For a power of two the result is its logarithm. Other values give the position of the lowest
    // set bit: 12 is 1100 in binary and yields 2. Zero has no set bit and yields 0.
    EXPECT_EQ(BitsNeeded(12), 2u);
    EXPECT_EQ(BitsNeeded(0), 0u);

    // Only the lowest bits take part: 0x13 is 10011, its low four bits 0011 reverse to 1100, and
    // the fifth is dropped. A width of 0 gives 0, and a width above 32 acts as 32.
    const struct
    {
        uint32_t index;
        unsigned bits;
        uint32_t want;
    } reversals[] = {{1, 3, 4},
                     {6, 3, 3},
                     {0b1011, 4, 0b1101},
                     {0x13, 4, 0b1100},
                     {5, 0, 0},
                     {1, 32, 0x80000000u},
                     {0x80000000u, 32, 1},
                     {1, 40, 0x80000000u},
                     {1, 1, 1}};
    for (const auto &r : reversals)
        EXPECT_EQ(ReverseIndexBits(r.index, r.bits), r.want) << r.index << " " << r.bits;

    // Indices up to n / 2 map to index / n, and the upper half maps to negative frequencies: 5 of
    // 8 becomes (5 - 8) / 8 = -0.375. An index at or past n, or an n of 0, gives 0.
    const struct
    {
        uint32_t n, index;
        double want;
    } freqs[] = {{8, 0, 0},      {8, 1, 0.125},  {8, 4, 0.5},
                 {8, 5, -0.375}, {8, 7, -0.125}, {8, 8, 0},
                 {8, 100, 0},    {0, 0, 0},      {1024, 513, -511.0 / 1024}};
    for (const auto &f : freqs)
        EXPECT_DOUBLE_EQ(IndexToFrequency(f.n, f.index), f.want) << f.n << " " << f.index;
}

TEST(Fourier, WindowValues)
{
    // The order matters, since these values are passed as the window type number. Numbers outside
    // 0 to 6 give a weight of 1, like the rectangular window.
    enum { Rectangular, Hamming, Hann, Blackman, Bartlett, BlackmanHarris, FlatTop };
    const struct
    {
        int type;
        uint32_t half;
        // The sample offset is counted from the middle of the window, so a half of 512 covers -512
        // to 511 with the peak at 0. A half of 0 gives 1 for the window types tried here.
        int n;
        double want, tol;
    } cases[] = {
        {Rectangular, 512, -512, 1, 0},
        {Rectangular, 512, 100, 1, 0},
        {Hann, 512, -512, 0, 1e-12},
        {Hann, 512, -256, 0.5, 1e-7},
        {Hann, 512, 0, 1, 0},
        {Hann, 512, 256, 0.5, 1e-7},
        {Hamming, 512, -512, 0.08, 1e-12},
        {Hamming, 512, 0, 1, 1e-15},
        {Blackman, 512, -512, 0, 1e-12},
        {Blackman, 512, 0, 1, 1e-15},
        {Blackman, 4, -2, 0.34, 1e-7},
        {Bartlett, 512, -512, 0, 0},
        {Bartlett, 512, -256, 0.5, 0},
        {Bartlett, 512, 0, 1, 0},
        {Bartlett, 512, 511, 1.0 / 512, 0},
        {BlackmanHarris, 512, -512, 0.00006, 1e-12},
        {BlackmanHarris, 512, 0, 1, 1e-15},
        {FlatTop, 512, -512, 0.0042 / 4.6402, 1e-12},
        {FlatTop, 512, 0, 1, 1e-15},
        {FlatTop, 2, 1, (1 - 1.29 + 0.0322) / 4.6402, 1e-7},
        {7, 512, -512, 1, 0},
        {-1, 512, -512, 1, 0},
        {Hann, 0, 0, 1, 0},
        {Bartlett, 0, 0, 1, 0},
    };
    // The quarter points are easy to work by hand, because the cosine of the first term vanishes
    // there. Blackman with half 4 at -2 leaves 0.42 - 0.08 = 0.34, and the flat top with half 2 at
    // 1 keeps only its even terms, 1 - 1.29 + 0.0322, over the peak sum 4.6402.
    for (const auto &c : cases)
        EXPECT_NEAR(double(WindowValue(c.type, c.half, c.n)), c.want, c.tol)
            << "type " << c.type << " half " << c.half << " n " << c.n;

    // Every window is symmetric about the middle sample.
    for (int type = 0; type <= 6; ++type)
        for (int n = 1; n < 64; ++n)
            EXPECT_EQ(WindowValue(type, 64, n), WindowValue(type, 64, -n)) << type << " " << n;
}

} // namespace
