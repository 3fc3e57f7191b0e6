#include "dsp/Fourier.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

// Layout of the transform: the bit-reversed copy is fused with the first two butterfly stages (a
// radix-4 pass); the remaining stages run two at a time (radix 4, one radix-2 stage when their
// count is odd) depth first, so that all stages of a block that fits in L1 are done before
// moving on, and only the top stages stream over the whole array. Twiddles come from tables, one
// per stage, of cos and sin (2 pi m / S) for m < S / 2, shared by every transform size.
//
// A real input of N points is transformed as N / 2 complex points (the even samples as the real
// parts, the odd ones as the imaginary parts, read straight from the input by the first pass)
// followed by a split step that separates the two halves' spectra; the inverse of a real signal
// runs the same steps backwards.

#define IXO_INLINE inline __attribute__((always_inline))

namespace {

constexpr double Pi = 3.141592653589793;
constexpr long double PiLong = 3.141592653589793238462643383279503L;
constexpr unsigned MaxLevel = 31;
// Input size in bytes above which the bit-reversed copy goes tile by tile (at least 2^10 points);
// floats take the radix-8 first pass up to 2^EightFirstUpTo points (their arrays within L2) instead.
constexpr size_t TiledFrom = 32 * 1024;
constexpr unsigned EightFirstUpTo = 14;

typedef float F4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef double D2 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));

template <typename T> struct Vectors;
template <> struct Vectors<float>
{
    using Wide = F8;
    using Narrow = F4;
    static constexpr unsigned BlockBits = 11; // 2 x 8 KiB: a block stays in L1 with room to spare
};
template <> struct Vectors<double>
{
    using Wide = D4;
    using Narrow = D2;
    static constexpr unsigned BlockBits = 10;
};

// Values in a vector; a plain value is a vector of one.
template <typename V> constexpr size_t lanesOf()
{
    if constexpr (std::is_arithmetic_v<V>)
        return 1;
    else
        return sizeof(V) / sizeof(std::declval<V>()[0]);
}

// Unaligned vector access; by reference, so that no vector crosses a call boundary by value.
template <typename V, typename T> IXO_INLINE void load(V &v, const T *p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename V, typename T> IXO_INLINE void store(T *p, const V &v)
{
    std::memcpy(p, &v, sizeof v);
}

// Twiddles of stage S = 2^s ("level s"): e^(i pi m / half) for m < half = 2^(s-1). Up to
// StoredLevels a level is a table of the half cosines followed by the half sines. Above, where a
// table would be larger than the caches and cost more to build and to fault in than a transform
// takes, a level keeps only its fine factors e^(i pi b / half) for b below 2^fineBits(s); the
// twiddle of m = a 2^fineBits + b is computed as the stored level s - fineBits entry a times the
// fine factor b (the stages that use them stream from memory, so the extra multiplications are
// free). Levels are built under the lock and published by `ready`; a published level never
// changes or goes away.
constexpr unsigned StoredLevels = 16;

constexpr unsigned fineBits(unsigned s)
{
    return (s - 1) / 2;
}

template <typename T> struct TwiddleTables
{
    std::mutex lock;
    std::atomic<unsigned> ready{0};
    const T *level[MaxLevel + 1] = {}; // stored levels
    const T *fine[MaxLevel + 1] = {};  // computed levels: 2^fineBits cosines, then as many sines
};

template <typename T> TwiddleTables<T> &tables()
{
    static TwiddleTables<T> *const t = new TwiddleTables<T>;
    return *t;
}

// cos and sin (pi m / half) for m < count into table[0 ..] and table[count ..]. Each angle splits
// into a coarse and a fine part, m = a x fine + b, and the factor is the product of the two parts'
// values in a wider type, so an entry costs a few multiplications rather than a cosine and a sine,
// and still rounds to the nearest float (doubles: within one unit in the last place).
template <typename T> bool fillAngles(size_t half, size_t count, T *table)
{
    using W = std::conditional_t<std::is_same_v<T, float>, double, long double>;
    size_t fine = 1;
    while (fine * fine < count)
        fine *= 2;
    const size_t coarse = (count + fine - 1) / fine;
    W *const fineCos = new (std::nothrow) W[2 * fine];
    if (!fineCos)
        return false;
    W *const fineSin = fineCos + fine;
    // m / half is exact, so each angle carries one rounding only.
    const W pi = std::is_same_v<T, float> ? W(Pi) : W(PiLong);
    for (size_t b = 0; b < fine; ++b) {
        const W a = pi * (W(b) / W(half));
        fineCos[b] = std::cos(a);
        fineSin[b] = std::sin(a);
    }
    for (size_t c = 0; c < coarse; ++c) {
        const W a = pi * (W(c * fine) / W(half));
        const W cc = std::cos(a), cs = std::sin(a);
        const size_t end = c + 1 < coarse ? fine : count - c * fine;
        T *cosines = table + c * fine;
        T *sines = table + count + c * fine;
        for (size_t b = 0; b < end; ++b) {
            cosines[b] = T(cc * fineCos[b] - cs * fineSin[b]);
            sines[b] = T(cs * fineCos[b] + cc * fineSin[b]);
        }
    }
    delete[] fineCos;
    return true;
}

// The tables of every level up to `bits`; false when memory runs out.
template <typename T> bool twiddlesUpTo(unsigned bits)
{
    TwiddleTables<T> &t = tables<T>();
    if (t.ready.load(std::memory_order_acquire) >= bits)
        return true;
    std::lock_guard<std::mutex> guard(t.lock);
    for (unsigned s = t.ready.load(std::memory_order_relaxed) + 1; s <= bits; ++s) {
        const size_t half = size_t(1) << (s - 1);
        const size_t count = s <= StoredLevels ? half : size_t(1) << fineBits(s);
        T *table = new (std::nothrow) T[2 * count];
        if (!table)
            return false;
        if (!fillAngles(half, count, table)) {
            delete[] table;
            return false;
        }
        (s <= StoredLevels ? t.level : t.fine)[s] = table;
        t.ready.store(s, std::memory_order_release);
    }
    return true;
}

// The twiddles of a stored level: cos and sin (pi j / half).
template <typename T> struct StoredTwiddles
{
    const T *table;
    size_t half;

    StoredTwiddles(const TwiddleTables<T> &t, unsigned s) : table(t.level[s]), half(size_t(1) << (s - 1)) {}
    // Entries j .. j + lanes - 1.
    template <typename V> IXO_INLINE void get(size_t j, V &c, V &s) const
    {
        load(c, table + j);
        load(s, table + half + j);
    }
};

// The twiddles of a computed level; vectors start at a multiple of their lanes.
template <typename T> struct ComputedTwiddles
{
    const T *coarse;
    size_t coarseHalf;
    const T *fine;
    unsigned bits;

    ComputedTwiddles(const TwiddleTables<T> &t, unsigned s)
        : coarse(t.level[s - fineBits(s)]), coarseHalf(size_t(1) << (s - fineBits(s) - 1)), fine(t.fine[s]),
          bits(fineBits(s))
    {
    }
    template <typename V> IXO_INLINE void get(size_t j, V &c, V &s) const
    {
        const size_t a = j >> bits, b = j & ((size_t(1) << bits) - 1);
        const T ac = coarse[a], as = coarse[coarseHalf + a];
        V bc, bs;
        load(bc, fine + b);
        load(bs, fine + (size_t(1) << bits) + b);
        c = ac * bc - as * bs;
        s = as * bc + ac * bs;
    }
};

// The lowest `bits` (0 to 32) bits of `index` in reverse order.
IXO_INLINE uint32_t reverseBits(uint32_t index, unsigned bits)
{
    uint32_t r = index;
    r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
    r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
    r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
    return uint32_t(uint64_t(__builtin_bswap32(r)) >> (32 - bits));
}

// The even and the odd lanes of the pair (a, b).
template <typename V> IXO_INLINE void deinterleave(const V &a, const V &b, V &even, V &odd)
{
    constexpr size_t lanes = lanesOf<V>();
    if constexpr (lanes == 8) {
        even = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        odd = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    } else if constexpr (lanes == 4) {
        even = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        odd = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        static_assert(lanes == 2);
        even = __builtin_shufflevector(a, b, 0, 2);
        odd = __builtin_shufflevector(a, b, 1, 3);
    }
}

// The lanes of (even, odd) taken alternately: the first half into lo, the second into hi.
template <typename V> IXO_INLINE void interleave(const V &even, const V &odd, V &lo, V &hi)
{
    constexpr size_t lanes = lanesOf<V>();
    if constexpr (lanes == 8) {
        lo = __builtin_shufflevector(even, odd, 0, 8, 1, 9, 2, 10, 3, 11);
        hi = __builtin_shufflevector(even, odd, 4, 12, 5, 13, 6, 14, 7, 15);
    } else if constexpr (lanes == 4) {
        lo = __builtin_shufflevector(even, odd, 0, 4, 1, 5);
        hi = __builtin_shufflevector(even, odd, 2, 6, 3, 7);
    } else {
        static_assert(lanes == 2);
        lo = __builtin_shufflevector(even, odd, 0, 2);
        hi = __builtin_shufflevector(even, odd, 1, 3);
    }
}

template <typename V> IXO_INLINE void reverse(V &v)
{
    constexpr size_t lanes = lanesOf<V>();
    if constexpr (lanes == 8)
        v = __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    else if constexpr (lanes == 4)
        v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
    else
        v = __builtin_shufflevector(v, v, 1, 0);
}

// Where the complex input points come from: two arrays, a real array (imaginary parts 0), or one
// array of alternating real and imaginary parts (the pairs of samples of a real signal).
enum class Source { Split, Real, Pairs };

template <typename T, Source S> struct Input
{
    const T *ri;
    const T *ii;

    IXO_INLINE T re(size_t k) const { return S == Source::Pairs ? ri[2 * k] : ri[k]; }
    IXO_INLINE T im(size_t k) const
    {
        if constexpr (S == Source::Split)
            return ii[k];
        else if constexpr (S == Source::Pairs)
            return ri[2 * k + 1];
        else
            return T(0);
    }
    // Points k .. k + lanes - 1.
    template <typename V> IXO_INLINE void get(V &r, V &i, size_t k) const
    {
        if constexpr (S == Source::Pairs) {
            V a, b;
            load(a, ri + 2 * k);
            load(b, ri + 2 * k + lanesOf<V>());
            deinterleave(a, b, r, i);
        } else {
            load(r, ri + k);
            if constexpr (S == Source::Split)
                load(i, ii + k);
            else
                i = V{};
        }
    }
};

// Bit-reversed copy fused with stages S = 2 and S = 4. Output 4q + j takes input
// rev(j) * N/4 + rev(q), so each group of four outputs reads one point from each quarter.
template <typename T, bool Inverse, Source S>
IXO_INLINE void firstPass(unsigned bits, const Input<T, S> &in, T *ro, T *io)
{
    const size_t quarter = size_t(1) << (bits - 2);
    size_t r = 0;
    for (size_t q = 0; q < quarter; ++q) {
        const T x0r = in.re(r), x1r = in.re(r + 2 * quarter), x2r = in.re(r + quarter), x3r = in.re(r + 3 * quarter);
        const T x0i = in.im(r), x1i = in.im(r + 2 * quarter), x2i = in.im(r + quarter), x3i = in.im(r + 3 * quarter);
        const T a0r = x0r + x1r, a0i = x0i + x1i, a1r = x0r - x1r, a1i = x0i - x1i;
        const T a2r = x2r + x3r, a2i = x2i + x3i, a3r = x2r - x3r, a3i = x2i - x3i;
        // a3 times e^(-+ i pi/2): -i forward, +i inverse.
        const T tr = Inverse ? -a3i : a3i;
        const T ti = Inverse ? a3r : -a3r;
        T *o = ro + 4 * q;
        T *p = io + 4 * q;
        o[0] = a0r + a2r;
        p[0] = a0i + a2i;
        o[2] = a0r - a2r;
        p[2] = a0i - a2i;
        o[1] = a1r + tr;
        p[1] = a1i + ti;
        o[3] = a1r - tr;
        p[3] = a1i - ti;
        // Step r in reversed bit order.
        size_t bit = quarter >> 1;
        while (r & bit) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

// Writes the 4-point results (a, b, c, d)[k] of consecutive inputs k to the groups at 4 q[k]:
// a transpose in registers, then one 4-value store per group.
IXO_INLINE void storeGroups(float *out, const size_t *q, const F8 &a, const F8 &b, const F8 &c, const F8 &d)
{
    const F8 ab02 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 ab13 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 cd02 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const F8 cd13 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    const F8 g[4] = {__builtin_shufflevector(ab02, cd02, 0, 1, 8, 9, 4, 5, 12, 13),
                     __builtin_shufflevector(ab02, cd02, 2, 3, 10, 11, 6, 7, 14, 15),
                     __builtin_shufflevector(ab13, cd13, 0, 1, 8, 9, 4, 5, 12, 13),
                     __builtin_shufflevector(ab13, cd13, 2, 3, 10, 11, 6, 7, 14, 15)};
    for (size_t k = 0; k < 4; ++k) { // g[k] holds the groups of inputs k and k + 4
        std::memcpy(out + 4 * q[k], &g[k], 4 * sizeof(float));
        std::memcpy(out + 4 * q[k + 4], reinterpret_cast<const float *>(&g[k]) + 4, 4 * sizeof(float));
    }
}

IXO_INLINE void storeGroups(double *out, const size_t *q, const D4 &a, const D4 &b, const D4 &c, const D4 &d)
{
    const D4 ab0 = __builtin_shufflevector(a, b, 0, 4, 2, 6);
    const D4 ab1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
    const D4 cd0 = __builtin_shufflevector(c, d, 0, 4, 2, 6);
    const D4 cd1 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
    const D4 g[4] = {
        __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5), __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5),
        __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7), __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7)};
    for (size_t k = 0; k < 4; ++k)
        std::memcpy(out + 4 * q[k], &g[k], sizeof g[k]);
}

// The 4-point transforms of the points (x0, x1, x2, x3) = input r, r + N/2, r + N/4, r + 3N/4.
template <typename V, bool Inverse>
IXO_INLINE void fourPoints(const V &x0r, const V &x0i, const V &x1r, const V &x1i, const V &x2r, const V &x2i,
                           const V &x3r, const V &x3i, V *outR, V *outI)
{
    const V a0r = x0r + x1r, a0i = x0i + x1i, a1r = x0r - x1r, a1i = x0i - x1i;
    const V a2r = x2r + x3r, a2i = x2i + x3i, a3r = x2r - x3r, a3i = x2i - x3i;
    V tr = a3i, ti = -a3r;
    if constexpr (Inverse) {
        tr = -a3i;
        ti = a3r;
    }
    outR[0] = a0r + a2r;
    outI[0] = a0i + a2i;
    outR[1] = a1r + tr;
    outI[1] = a1i + ti;
    outR[2] = a0r - a2r;
    outI[2] = a0i - a2i;
    outR[3] = a1r - tr;
    outI[3] = a1i - ti;
}

// The same pass in vectors, for N of at least 4 lanes: inputs in natural order, a lane per
// group, so each vector of groups lands at the scattered places rev(r) in the output.
template <typename T, bool Inverse, Source S>
IXO_INLINE void firstPassVector(unsigned bits, const Input<T, S> &in, T *ro, T *io)
{
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = lanesOf<V>();
    constexpr unsigned laneBits = lanes == 8 ? 3 : 2;
    const unsigned m = bits - 2;
    const size_t quarter = size_t(1) << m;
    // r and r + k with r a multiple of `lanes` reverse to rev(r) + rev(k) << (m - laneBits).
    size_t spread[lanes];
    for (size_t k = 0; k < lanes; ++k)
        spread[k] = size_t(reverseBits(uint32_t(k), laneBits)) << (m - laneBits);
    for (size_t r = 0; r < quarter; r += lanes) {
        const size_t base = reverseBits(uint32_t(r), m);
        size_t q[lanes];
        for (size_t k = 0; k < lanes; ++k)
            q[k] = base + spread[k];
        V x0r, x1r, x2r, x3r, x0i, x1i, x2i, x3i;
        in.get(x0r, x0i, r);
        in.get(x1r, x1i, r + 2 * quarter);
        in.get(x2r, x2i, r + quarter);
        in.get(x3r, x3i, r + 3 * quarter);
        V yr[4], yi[4];
        fourPoints<V, Inverse>(x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, yr, yi);
        storeGroups(ro, q, yr[0], yr[1], yr[2], yr[3]);
        storeGroups(io, q, yi[0], yi[1], yi[2], yi[3]);
    }
}

// Eight vectors of eight, transposed: out[g] holds lane g of every row, in row order.
IXO_INLINE void transpose8(const F8 *r, F8 *out)
{
    F8 t[8], u[8];
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k += 2) {
        t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    #pragma GCC unroll 8
    for (int k = 0; k < 8; k += 4) {
        u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 1] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[k + 2] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    #pragma GCC unroll 8
    for (int g = 0; g < 4; ++g) {
        out[g] = __builtin_shufflevector(u[g], u[g + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[g + 4] = __builtin_shufflevector(u[g], u[g + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Stages S = 2, 4 and 8 with the bit-reversed copy, for floats in vectors of eight and N from 64
// points: output 8q + j is the 8-point transform (bin j) of the inputs r + m N/8 (m = 0 .. 7,
// r = rev(q)). A lane per group, so the eight results of a group come out as a row of the
// transposed results and go out as one vector.
template <bool Inverse, Source S>
IXO_INLINE void firstPassEight(unsigned bits, const Input<float, S> &in, float *ro, float *io)
{
    const unsigned m = bits - 3;
    const size_t eighth = size_t(1) << m;
    // Lane k of a vector read at r (a multiple of 8) belongs to group rev(r) + rev3(k) 2^(m-3).
    size_t spread[8];
    #pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k)
        spread[k] = size_t(reverseBits(uint32_t(k), 3)) << (m - 3);
    const float h = 0.70710678118654752f; // cos (pi / 4)
    for (size_t r = 0; r < eighth; r += 8) {
        const size_t base = reverseBits(uint32_t(r), m);
        F8 xr[8], xi[8];
        #pragma GCC unroll 8
        for (size_t k = 0; k < 8; ++k)
            in.get(xr[k], xi[k], r + k * eighth);
        // Points m and m + 4, then the odd half turned by w^m (w = e^(-+ 2 pi i / 8)).
        F8 ar[4], ai[4], br[4], bi[4];
        #pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) {
            ar[k] = xr[k] + xr[k + 4];
            ai[k] = xi[k] + xi[k + 4];
            br[k] = xr[k] - xr[k + 4];
            bi[k] = xi[k] - xi[k + 4];
        }
        // Forward: w = (1 - i) h, w^2 = -i, w^3 = -(1 + i) h; inverse: their conjugates.
        const float sign = Inverse ? -1.0f : 1.0f;
        {
            const F8 r1 = br[1], i1 = bi[1];
            br[1] = (r1 + sign * i1) * h;
            bi[1] = (i1 - sign * r1) * h;
            const F8 r2 = br[2];
            br[2] = sign * bi[2];
            bi[2] = -sign * r2;
            const F8 r3 = br[3], i3 = bi[3];
            br[3] = (sign * i3 - r3) * h;
            bi[3] = -(i3 + sign * r3) * h;
        }
        // Two 4-point transforms: the even bins from a, the odd ones from b.
        F8 yr[8], yi[8];
        const auto four = [&](const F8 *cr, const F8 *ci, int first) {
            const F8 t0r = cr[0] + cr[2], t0i = ci[0] + ci[2], t1r = cr[0] - cr[2], t1i = ci[0] - ci[2];
            const F8 t2r = cr[1] + cr[3], t2i = ci[1] + ci[3];
            // (c1 - c3) times -+ i
            const F8 t3r = sign * (ci[1] - ci[3]), t3i = -sign * (cr[1] - cr[3]);
            yr[first] = t0r + t2r;
            yi[first] = t0i + t2i;
            yr[first + 4] = t0r - t2r;
            yi[first + 4] = t0i - t2i;
            yr[first + 2] = t1r + t3r;
            yi[first + 2] = t1i + t3i;
            yr[first + 6] = t1r - t3r;
            yi[first + 6] = t1i - t3i;
        };
        four(ar, ai, 0);
        four(br, bi, 1);
        F8 gr[8], gi[8];
        transpose8(yr, gr);
        transpose8(yi, gi);
        #pragma GCC unroll 8
        for (size_t k = 0; k < 8; ++k) {
            store(ro + 8 * (base + spread[k]), gr[k]);
            store(io + 8 * (base + spread[k]), gi[k]);
        }
    }
}

// The same pass for large N (at least 2^(2t+2) points), cache friendly: the index q of a group
// splits into t high bits, a middle part and t low bits, and r = rev(q) has them reversed and
// swapped. One tile fixes the middle part: it reads 2^t rows of 2^t contiguous points from each
// quarter (whole cache lines), computes the 4-point transforms row by row in vectors, and writes
// 2^t runs of 2^t groups of four contiguous outputs, going through a small buffer in between.
template <typename T, bool Inverse, Source S>
IXO_INLINE void firstPassTiled(unsigned bits, const Input<T, S> &in, T *ro, T *io)
{
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = lanesOf<V>();
    constexpr unsigned t = sizeof(T) == sizeof(float) ? 4 : 3; // a row is one 64-byte line
    constexpr size_t R = size_t(1) << t;
    const unsigned m = bits - 2;
    const size_t quarter = size_t(1) << m;
    const unsigned midBits = m - 2 * t;
    size_t rev[R];
    for (size_t c = 0; c < R; ++c)
        rev[c] = reverseBits(uint32_t(c), t);
    alignas(64) T bufR[R][4][R]; // [row c][output j of the group][element e of the row]
    alignas(64) T bufI[R][4][R];
    for (size_t b = 0; b < (size_t(1) << midBits); ++b) {
        for (size_t c = 0; c < R; ++c) {
            const size_t row = (rev[c] << (m - t)) + (b << t);
            for (size_t e = 0; e < R; e += lanes) {
                V x0r, x1r, x2r, x3r, x0i, x1i, x2i, x3i;
                in.get(x0r, x0i, row + e);
                in.get(x1r, x1i, row + 2 * quarter + e);
                in.get(x2r, x2i, row + quarter + e);
                in.get(x3r, x3i, row + 3 * quarter + e);
                V yr[4], yi[4];
                fourPoints<V, Inverse>(x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, yr, yi);
                for (size_t j = 0; j < 4; ++j) {
                    store(&bufR[c][j][e], yr[j]);
                    store(&bufI[c][j][e], yi[j]);
                }
            }
        }
        const size_t qMiddle = size_t(reverseBits(uint32_t(b), midBits)) << t;
        for (size_t e = 0; e < R; ++e) {
            const size_t q0 = (rev[e] << (m - t)) + qMiddle;
            T *o = ro + 4 * q0;
            T *p = io + 4 * q0;
            for (size_t c = 0; c < R; ++c) {
                for (size_t j = 0; j < 4; ++j) {
                    o[4 * c + j] = bufR[c][j][e];
                    p[4 * c + j] = bufI[c][j][e];
                }
            }
        }
    }
}

// Stages S = 2q and S = 4q together over `count` points: butterflies of span q with the twiddles
// w1 of level s (S = 2q), then span 2q with w2 of level s + 1.
template <typename V, typename T, bool Inverse, typename W1, typename W2>
IXO_INLINE void radix4(T *re, T *im, size_t count, size_t q, const W1 &w1, const W2 &w2)
{
    constexpr size_t lanes = lanesOf<V>();
    for (size_t g = 0; g < count; g += 4 * q) {
        T *r = re + g;
        T *i = im + g;
        for (size_t j = 0; j < q; j += lanes) {
            V ar, ai, br, bi, cr, ci, dr, di, w1r, w1i, w2r, w2i;
            load(ar, r + j);
            load(ai, i + j);
            load(br, r + j + q);
            load(bi, i + j + q);
            load(cr, r + j + 2 * q);
            load(ci, i + j + 2 * q);
            load(dr, r + j + 3 * q);
            load(di, i + j + 3 * q);
            w1.get(j, w1r, w1i);
            w2.get(j, w2r, w2i);
            if constexpr (!Inverse) {
                w1i = -w1i;
                w2i = -w2i;
            }
            const V bwr = w1r * br - w1i * bi, bwi = w1r * bi + w1i * br;
            const V dwr = w1r * dr - w1i * di, dwi = w1r * di + w1i * dr;
            const V a1r = ar + bwr, a1i = ai + bwi, b1r = ar - bwr, b1i = ai - bwi;
            const V c1r = cr + dwr, c1i = ci + dwi, d1r = cr - dwr, d1i = ci - dwi;
            const V cwr = w2r * c1r - w2i * c1i, cwi = w2r * c1i + w2i * c1r;
            const V dwr2 = w2r * d1r - w2i * d1i, dwi2 = w2r * d1i + w2i * d1r;
            // The second half of the wider stage uses w2 times e^(-+ i pi/2).
            V er = dwi2, ei = -dwr2;
            if constexpr (Inverse) {
                er = -dwi2;
                ei = dwr2;
            }
            store(r + j, a1r + cwr);
            store(i + j, a1i + cwi);
            store(r + j + 2 * q, a1r - cwr);
            store(i + j + 2 * q, a1i - cwi);
            store(r + j + q, b1r + er);
            store(i + j + q, b1i + ei);
            store(r + j + 3 * q, b1r - er);
            store(i + j + 3 * q, b1i - ei);
        }
    }
}

// One stage S = 2h over `count` points.
template <typename V, typename T, bool Inverse>
IXO_INLINE void radix2(T *re, T *im, size_t count, size_t h, const StoredTwiddles<T> &w)
{
    constexpr size_t lanes = lanesOf<V>();
    for (size_t g = 0; g < count; g += 2 * h) {
        T *r = re + g;
        T *i = im + g;
        for (size_t j = 0; j < h; j += lanes) {
            V wr, wi, ar, ai, br, bi;
            w.get(j, wr, wi);
            if constexpr (!Inverse)
                wi = -wi;
            load(br, r + j + h);
            load(bi, i + j + h);
            load(ar, r + j);
            load(ai, i + j);
            const V tr = wr * br - wi * bi, ti = wr * bi + wi * br;
            store(r + j, ar + tr);
            store(i + j, ai + ti);
            store(r + j + h, ar - tr);
            store(i + j + h, ai - ti);
        }
    }
}

// Stages s and s + 1 (S = 2q, 4q), both levels stored, in the widest vectors q allows.
template <typename T, bool Inverse>
IXO_INLINE void radix4Any(T *re, T *im, size_t count, size_t q, const TwiddleTables<T> &tw, unsigned s)
{
    using W = typename Vectors<T>::Wide;
    using N = typename Vectors<T>::Narrow;
    const StoredTwiddles<T> w1(tw, s), w2(tw, s + 1);
    if (q >= lanesOf<W>())
        radix4<W, T, Inverse>(re, im, count, q, w1, w2);
    else if (q >= lanesOf<N>())
        radix4<N, T, Inverse>(re, im, count, q, w1, w2);
    else
        radix4<T, T, Inverse>(re, im, count, q, w1, w2);
}

template <typename T, bool Inverse>
IXO_INLINE void radix2Any(T *re, T *im, size_t count, size_t h, const TwiddleTables<T> &tw, unsigned s)
{
    using W = typename Vectors<T>::Wide;
    using N = typename Vectors<T>::Narrow;
    const StoredTwiddles<T> w(tw, s);
    if (h >= lanesOf<W>())
        radix2<W, T, Inverse>(re, im, count, h, w);
    else if (h >= lanesOf<N>())
        radix2<N, T, Inverse>(re, im, count, h, w);
    else
        radix2<T, T, Inverse>(re, im, count, h, w);
}

// Stages s, s + 1 and s + 2 (S = 2q, 4q, 8q) together over `count` points, in wide vectors (q at
// least a vector), with the stored twiddles of the three levels: the eight points j + k q of a
// group stay in registers through all three.
template <typename T, bool Inverse>
IXO_INLINE void radix8(T *re, T *im, size_t count, size_t q, const TwiddleTables<T> &tw, unsigned s)
{
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = lanesOf<V>();
    const StoredTwiddles<T> t1(tw, s), t2(tw, s + 1), t3(tw, s + 2);
    const T h = T(0.70710678118654752440);
    // a times w, w = c -+ i s (the table holds sin; forward turns the other way).
    const auto turn = [](V &ar, V &ai, const V &c, const V &sn) {
        const V r = ar;
        if constexpr (Inverse) {
            ar = c * r - sn * ai;
            ai = c * ai + sn * r;
        } else {
            ar = c * r + sn * ai;
            ai = c * ai - sn * r;
        }
    };
    // a times -+ i (forward -i).
    const auto quarter = [](V &ar, V &ai) {
        const V r = ar;
        if constexpr (Inverse) {
            ar = -ai;
            ai = r;
        } else {
            ar = ai;
            ai = -r;
        }
    };
    // a times the eighth turn w8 = (1 -+ i) / sqrt 2.
    const auto eighth = [&](V &ar, V &ai) {
        const V r = ar;
        if constexpr (Inverse) {
            ar = (r - ai) * h;
            ai = (ai + r) * h;
        } else {
            ar = (r + ai) * h;
            ai = (ai - r) * h;
        }
    };
    const auto butterfly = [](V &ar, V &ai, V &br, V &bi) {
        const V r = ar, i = ai;
        ar = r + br;
        ai = i + bi;
        br = r - br;
        bi = i - bi;
    };
    for (size_t g = 0; g < count; g += 8 * q) {
        T *r = re + g;
        T *i = im + g;
        for (size_t j = 0; j < q; j += lanes) {
            V xr[8], xi[8];
#pragma GCC unroll 8
            for (size_t k = 0; k < 8; ++k) {
                load(xr[k], r + j + k * q);
                load(xi[k], i + j + k * q);
            }
            V c, sn;
            t1.get(j, c, sn);
#pragma GCC unroll 4
            for (size_t k = 0; k < 8; k += 2) {
                turn(xr[k + 1], xi[k + 1], c, sn);
                butterfly(xr[k], xi[k], xr[k + 1], xi[k + 1]);
            }
            t2.get(j, c, sn);
#pragma GCC unroll 2
            for (size_t k = 0; k < 8; k += 4) {
                turn(xr[k + 2], xi[k + 2], c, sn);
                turn(xr[k + 3], xi[k + 3], c, sn);
                quarter(xr[k + 3], xi[k + 3]);
                butterfly(xr[k], xi[k], xr[k + 2], xi[k + 2]);
                butterfly(xr[k + 1], xi[k + 1], xr[k + 3], xi[k + 3]);
            }
            t3.get(j, c, sn);
#pragma GCC unroll 4
            for (size_t k = 4; k < 8; ++k)
                turn(xr[k], xi[k], c, sn);
            eighth(xr[5], xi[5]);
            quarter(xr[6], xi[6]);
            eighth(xr[7], xi[7]);
            quarter(xr[7], xi[7]);
#pragma GCC unroll 4
            for (size_t k = 0; k < 4; ++k)
                butterfly(xr[k], xi[k], xr[k + 4], xi[k + 4]);
#pragma GCC unroll 8
            for (size_t k = 0; k < 8; ++k) {
                store(r + j + k * q, xr[k]);
                store(i + j + k * q, xi[k]);
            }
        }
    }
}

// Stages s and s + 1 over whole arrays, where q is at least a wide vector and the levels may be
// computed.
template <typename T, bool Inverse>
IXO_INLINE void radix4Top(T *re, T *im, size_t count, size_t q, const TwiddleTables<T> &tw, unsigned s)
{
    using W = typename Vectors<T>::Wide;
    if (s + 1 <= StoredLevels)
        radix4<W, T, Inverse>(re, im, count, q, StoredTwiddles<T>(tw, s), StoredTwiddles<T>(tw, s + 1));
    else if (s <= StoredLevels)
        radix4<W, T, Inverse>(re, im, count, q, StoredTwiddles<T>(tw, s), ComputedTwiddles<T>(tw, s + 1));
    else
        radix4<W, T, Inverse>(re, im, count, q, ComputedTwiddles<T>(tw, s), ComputedTwiddles<T>(tw, s + 1));
}

// Stages first .. bits of one block of 2^bits points whose earlier stages are done.
template <typename T, bool Inverse>
IXO_INLINE void blockStages(T *re, T *im, unsigned bits, unsigned first, const TwiddleTables<T> &tw)
{
    const size_t count = size_t(1) << bits;
    unsigned s = first;
    // Stages go three at a time where a wide vector fits their span and two at a time otherwise,
    // with no single stage left over when the count allows.
    constexpr size_t lanes = lanesOf<typename Vectors<T>::Wide>();
    while (s <= bits) {
        const unsigned left = bits - s + 1;
        if ((size_t(1) << (s - 1)) >= lanes && s + 2 <= StoredLevels && (left == 3 || left >= 5)) {
            radix8<T, Inverse>(re, im, count, size_t(1) << (s - 1), tw, s);
            s += 3;
        } else if (left >= 2) {
            radix4Any<T, Inverse>(re, im, count, size_t(1) << (s - 1), tw, s);
            s += 2;
        } else {
            radix2Any<T, Inverse>(re, im, count, size_t(1) << (s - 1), tw, s);
            s += 1;
        }
    }
}

// The complex transform of 2^bits points from `in` into (ro, io). Without Scale the inverse is
// left unscaled (by 2^bits), for a caller that scales elsewhere.
template <typename T, bool Inverse, Source S, bool Scale>
IXO_INLINE void transform(unsigned bits, const Input<T, S> &in, T *ro, T *io, const TwiddleTables<T> &tw)
{
    const size_t n = size_t(1) << bits;
    if (bits == 1) {
        const T r0 = in.re(0), r1 = in.re(1), i0 = in.im(0), i1 = in.im(1);
        ro[0] = r0 + r1;
        ro[1] = r0 - r1;
        io[0] = i0 + i1;
        io[1] = i0 - i1;
    } else {
        constexpr size_t lanes = lanesOf<typename Vectors<T>::Wide>();
        unsigned firstStage = 3; // the first stage the passes below leave
        if (std::is_same_v<T, float> && lanes == 8 && bits >= 6 && bits <= EightFirstUpTo) {
            if constexpr (std::is_same_v<T, float>)
                firstPassEight<Inverse, S>(bits, in, ro, io);
            firstStage = 4;
        } else if ((size_t(2) << bits) * sizeof(T) > TiledFrom) {
            firstPassTiled<T, Inverse, S>(bits, in, ro, io);
        } else if ((n >> 2) >= lanes) {
            firstPassVector<T, Inverse, S>(bits, in, ro, io);
        } else {
            firstPass<T, Inverse, S>(bits, in, ro, io);
        }
        // Blocks of 2^blockBits points take all their stages; above them the stages go in pairs,
        // each pair as soon as its four sub-blocks are complete.
        unsigned blockBits = bits < Vectors<T>::BlockBits ? bits : Vectors<T>::BlockBits;
        if ((bits - blockBits) % 2)
            --blockBits;
        const size_t blocks = n >> blockBits;
        for (size_t k = 0; k < blocks; ++k) {
            blockStages<T, Inverse>(ro + (k << blockBits), io + (k << blockBits), blockBits, firstStage, tw);
            size_t done = k + 1;
            for (unsigned level = blockBits; level < bits && done % 4 == 0; done /= 4) {
                level += 2;
                const size_t size = size_t(1) << level;
                const size_t start = ((k + 1) << blockBits) - size;
                radix4Top<T, Inverse>(ro + start, io + start, size, size / 4, tw, level - 1);
            }
        }
    }
    if constexpr (Inverse && Scale) {
        const T scale = T(1) / T(n); // exact: n is a power of two
        for (size_t k = 0; k < n; ++k) {
            ro[k] *= scale;
            io[k] *= scale;
        }
    }
}

// The split step of the real transform, in place: (re, im)[0 .. h - 1] hold Z, the transform of
// the h = N / 2 points z[m] = x[2m] + i x[2m + 1]; on return (re, im)[0 .. h] hold X[0 .. h].
// With E and O the spectra of the even and the odd samples, Z[k] = E[k] + i O[k], so
// E[k] = (Z[k] + conj Z[h - k]) / 2, O[k] = (Z[k] - conj Z[h - k]) / 2i, and X[k] = E[k] + w^k O[k]
// with w = e^(-2 pi i / N); bins k and h - k come from the same two values, X[h - k] being
// conj(E[k] - w^k O[k]). `table` is the level of stage N: cos (2 pi k / N) then sin.
template <typename V, typename T>
IXO_INLINE void splitPairForward(const V &ar, const V &ai, const V &br, const V &bi, const V &c, const V &s, V &xr, V &xi, V &yr, V &yi)
{
    const V er = (ar + br) * T(0.5), ei = (ai - bi) * T(0.5);
    const V odr = (ai + bi) * T(0.5), odi = (br - ar) * T(0.5);
    const V tr = c * odr + s * odi, ti = c * odi - s * odr;
    xr = er + tr;
    xi = ei + ti;
    yr = er - tr;
    yi = ti - ei;
}

// The inverse: from X[k] and X[h - k] (k below h / 2), Z[k] and Z[h - k] for the inverse
// transform of h points, scaled by f.
template <typename V, typename T>
IXO_INLINE void splitPairInverse(const V &ar, const V &ai, const V &br, const V &bi, const V &c, const V &s, T f, V &zr, V &zi, V &yr, V &yi)
{
    const T g = f * T(0.5);
    const V er = (ar + br) * g, ei = (ai - bi) * g;
    const V dr = (ar - br) * g, di = (ai + bi) * g;
    // O = conj(w^k) D, D = (X[k] - conj X[h - k]) / 2
    const V odr = c * dr - s * di, odi = c * di + s * dr;
    zr = er - odi;
    zi = ei + odr;
    yr = er + odi;
    yi = odr - ei;
}

template <typename T, bool Inverse, typename Tw>
IXO_INLINE void splitStep(size_t h, const T *ar, const T *ai, T *zr, T *zi, const Tw &w, T f)
{
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = lanesOf<V>();
    const T r0 = ar[0], i0 = ai[0];
    if constexpr (Inverse) {
        const T rh = ar[h];
        zr[0] = (r0 + rh) * T(0.5) * f;
        zi[0] = (r0 - rh) * T(0.5) * f;
    } else {
        zr[0] = r0 + i0;
        zi[0] = 0;
        zr[h] = r0 - i0;
        zi[h] = 0;
    }
    if (h == 1)
        return;
    const size_t q = h / 2;
    const auto one = [&](size_t k) {
        T c, s, xr, xi, yr, yi;
        w.get(k, c, s);
        if constexpr (Inverse)
            splitPairInverse<T, T>(ar[k], ai[k], ar[h - k], ai[h - k], c, s, f, xr, xi, yr, yi);
        else
            splitPairForward<T, T>(ar[k], ai[k], ar[h - k], ai[h - k], c, s, xr, xi, yr, yi);
        zr[k] = xr;
        zi[k] = xi;
        zr[h - k] = yr;
        zi[h - k] = yi;
    };
    // Vectors start at multiples of their lanes, as computed twiddles want them.
    size_t k = 1;
    for (; k < q && k < lanes; ++k)
        one(k);
    for (; k + lanes <= q; k += lanes) {
        const size_t mirror = h - k - (lanes - 1);
        V xr, xi, c, s, br, bi;
        load(xr, ar + k);
        load(xi, ai + k);
        load(br, ar + mirror);
        load(bi, ai + mirror);
        reverse(br);
        reverse(bi);
        w.get(k, c, s);
        V outXr, outXi, outYr, outYi;
        if constexpr (Inverse)
            splitPairInverse<V, T>(xr, xi, br, bi, c, s, f, outXr, outXi, outYr, outYi);
        else
            splitPairForward<V, T>(xr, xi, br, bi, c, s, outXr, outXi, outYr, outYi);
        reverse(outYr);
        reverse(outYi);
        store(zr + k, outXr);
        store(zi + k, outXi);
        store(zr + mirror, outYr);
        store(zi + mirror, outYi);
    }
    for (; k < q; ++k)
        one(k);
    // Bin h / 2 pairs with itself, and w^(h/2) = -i: X = conj Z both ways.
    zr[q] = ar[q] * f;
    zi[q] = -ai[q] * f;
}

template <typename T, bool Inverse>
IXO_INLINE void splitStepAt(unsigned bits, const T *ar, const T *ai, T *zr, T *zi, const TwiddleTables<T> &tw, T f)
{
    const size_t h = size_t(1) << (bits - 1);
    if (bits <= StoredLevels)
        splitStep<T, Inverse>(h, ar, ai, zr, zi, StoredTwiddles<T>(tw, bits), f);
    else
        splitStep<T, Inverse>(h, ar, ai, zr, zi, ComputedTwiddles<T>(tw, bits), f);
}

// X[0 .. N/2] of N = 2^bits real samples x.
template <typename T>
IXO_INLINE void realForward(unsigned bits, const T *x, T *ro, T *io, const TwiddleTables<T> &tw)
{
    if (bits == 1) {
        ro[0] = x[0] + x[1];
        ro[1] = x[0] - x[1];
        io[0] = io[1] = 0;
        return;
    }
    transform<T, false, Source::Pairs, true>(bits - 1, Input<T, Source::Pairs>{x, nullptr}, ro, io, tw);
    splitStepAt<T, false>(bits, ro, io, ro, io, tw, T(1));
}

// The N = 2^bits real samples whose spectrum has X[0 .. N/2] = (xr, xi), scaled by 1/N. The
// imaginary parts of bins 0 and N/2 are not read. `scratch` holds N values.
template <typename T>
IXO_INLINE void realInverse(unsigned bits, const T *xr, const T *xi, T *out, T *scratch, const TwiddleTables<T> &tw)
{
    if (bits == 1) {
        out[0] = (xr[0] + xr[1]) * T(0.5);
        out[1] = (xr[0] - xr[1]) * T(0.5);
        return;
    }
    const size_t h = size_t(1) << (bits - 1);
    T *zr = out, *zi = out + h;
    splitStepAt<T, true>(bits, xr, xi, zr, zi, tw, T(1) / T(h));
    T *sr = scratch, *si = scratch + h;
    transform<T, true, Source::Split, false>(bits - 1, Input<T, Source::Split>{zr, zi}, sr, si, tw);
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = lanesOf<V>();
    size_t m = 0;
    for (; m + lanes <= h; m += lanes) {
        V r, i, lo, hi;
        load(r, sr + m);
        load(i, si + m);
        interleave(r, i, lo, hi);
        store(out + 2 * m, lo);
        store(out + 2 * m + lanes, hi);
    }
    for (; m < h; ++m) {
        out[2 * m] = sr[m];
        out[2 * m + 1] = si[m];
    }
}

enum class Job { Complex, Real, RealInverse };

template <typename T> struct Call
{
    Job job;
    bool inverse;
    unsigned bits;
    const T *ri, *ii;
    T *ro, *io;
    T *scratch;
    const TwiddleTables<T> *tw;
};

template <typename T> IXO_INLINE void run(const Call<T> &c)
{
    switch (c.job) {
    case Job::Real:
        realForward<T>(c.bits, c.ri, c.ro, c.io, *c.tw);
        return;
    case Job::RealInverse:
        realInverse<T>(c.bits, c.ri, c.ii, c.ro, c.scratch, *c.tw);
        return;
    case Job::Complex:
        break;
    }
    if (c.inverse) {
        if (c.ii)
            transform<T, true, Source::Split, true>(c.bits, Input<T, Source::Split>{c.ri, c.ii}, c.ro, c.io, *c.tw);
        else
            transform<T, true, Source::Real, true>(c.bits, Input<T, Source::Real>{c.ri, nullptr}, c.ro, c.io, *c.tw);
        return;
    }
    if (c.ii) {
        transform<T, false, Source::Split, true>(c.bits, Input<T, Source::Split>{c.ri, c.ii}, c.ro, c.io, *c.tw);
        return;
    }
    // A real input: its half spectrum, and the rest by conjugate symmetry.
    realForward<T>(c.bits, c.ri, c.ro, c.io, *c.tw);
    const size_t n = size_t(1) << c.bits;
    for (size_t k = n / 2 + 1; k < n; ++k) {
        c.ro[k] = c.ro[n - k];
        c.io[k] = -c.io[n - k];
    }
}

template <typename T> using Kernel = void (*)(const Call<T> &);

template <typename T> void runPortable(const Call<T> &c)
{
    run(c);
}

#if defined(__x86_64__)
// The same kernels compiled for AVX2 with FMA, taken when the processor has them; and again with
// the AVX-512 encodings of the same 256-bit vectors, whose 32 registers hold a radix-8 group's
// points and twiddles without spilling.
template <typename T> __attribute__((target("avx2,fma"))) void runAvx2(const Call<T> &c)
{
    run(c);
}

template <typename T> __attribute__((target("avx2,fma,avx512f,avx512vl"))) void runAvx512(const Call<T> &c)
{
    run(c);
}
#endif

template <typename T> Kernel<T> chooseKernel()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
            return runAvx512<T>;
        return runAvx2<T>;
    }
#endif
    return runPortable<T>;
}

template <typename T> Kernel<T> kernel()
{
    static const Kernel<T> chosen = chooseKernel<T>();
    return chosen;
}

bool overlaps(const void *a, size_t aBytes, const void *b, size_t bBytes)
{
    if (!a || !b)
        return false;
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

// An array the transform reads or writes, with its length in values.
template <typename T> struct Array
{
    const T *data;
    size_t length;
    const char *name;
};

// The outputs are written while the inputs are still being read, so no output may share memory
// with any other array.
template <typename T>
bool checkDistinct(const char *function, std::initializer_list<Array<T>> outputs, std::initializer_list<Array<T>> inputs)
{
    for (auto out = outputs.begin(); out != outputs.end(); ++out) {
        for (auto other = out + 1; other != outputs.end(); ++other) {
            if (overlaps(out->data, out->length * sizeof(T), other->data, other->length * sizeof(T))) {
                std::fprintf(stderr, "%s: %s overlaps %s\n", function, out->name, other->name);
                return false;
            }
        }
        for (const Array<T> &in : inputs) {
            if (overlaps(out->data, out->length * sizeof(T), in.data, in.length * sizeof(T))) {
                std::fprintf(stderr, "%s: %s overlaps %s\n", function, out->name, in.name);
                return false;
            }
        }
    }
    return true;
}

bool checkSize(uint32_t n)
{
    if (n < 2 || (n & (n - 1)) != 0) {
        std::fprintf(stderr, "FFT: point count %u is not a power of two\n", unsigned(n));
        return false;
    }
    return true;
}

bool checkPointer(const char *function, const void *pointer, const char *name)
{
    if (pointer)
        return true;
    std::fprintf(stderr, "%s: %s is null\n", function, name);
    return false;
}

// Work space of the real inverse up to this many bytes comes from the stack.
constexpr size_t StackScratchBytes = 16 * 1024;

template <typename T> int execute(const char *function, Call<T> c)
{
    c.tw = twiddlesUpTo<T>(c.bits) ? &tables<T>() : nullptr;
    const size_t n = size_t(1) << c.bits;
    alignas(64) T local[StackScratchBytes / sizeof(T)];
    T *allocated = nullptr;
    if (c.tw && c.job == Job::RealInverse && !c.scratch)
        c.scratch = n <= std::size(local) ? local : (allocated = new (std::nothrow) T[n]);
    if (!c.tw || (c.job == Job::RealInverse && !c.scratch)) {
        std::fprintf(stderr, "%s: out of memory for %zu points\n", function, n);
        return 0;
    }
    kernel<T>()(c);
    delete[] allocated;
    return 1;
}

template <typename T>
int fft(const char *function, int badSizeResult, uint32_t n, int inverse, const T *ri, const T *ii, T *ro, T *io)
{
    if (!checkSize(n))
        return badSizeResult;
    if (!CheckFftPointer(ri, "RealIn") || !CheckFftPointer(ro, "RealOut") || !CheckFftPointer(io, "ImagOut"))
        return 0;
    if (!checkDistinct<T>(function, {{ro, n, "RealOut"}, {io, n, "ImagOut"}}, {{ri, n, "RealIn"}, {ii, n, "ImagIn"}}))
        return 0;
    return execute(function, Call<T>{Job::Complex, inverse != 0, BitsNeeded(n), ri, ii, ro, io, nullptr, nullptr});
}

template <typename T> int fftReal(const char *function, int badSizeResult, uint32_t n, const T *in, T *ro, T *io)
{
    if (!checkSize(n))
        return badSizeResult;
    if (!checkPointer(function, in, "RealIn") || !checkPointer(function, ro, "RealOut") ||
        !checkPointer(function, io, "ImagOut"))
        return 0;
    const size_t bins = n / 2 + 1;
    if (!checkDistinct<T>(function, {{ro, bins, "RealOut"}, {io, bins, "ImagOut"}}, {{in, n, "RealIn"}}))
        return 0;
    return execute(function, Call<T>{Job::Real, false, BitsNeeded(n), in, nullptr, ro, io, nullptr, nullptr});
}

template <typename T>
int ifftReal(const char *function, int badSizeResult, uint32_t n, const T *ri, const T *ii, T *out, T *scratch)
{
    if (!checkSize(n))
        return badSizeResult;
    if (!checkPointer(function, ri, "RealIn") || !checkPointer(function, ii, "ImagIn") ||
        !checkPointer(function, out, "RealOut"))
        return 0;
    const size_t bins = n / 2 + 1;
    if (!checkDistinct<T>(function, {{out, n, "RealOut"}, {scratch, n, "Scratch"}},
                          {{ri, bins, "RealIn"}, {ii, bins, "ImagIn"}}))
        return 0;
    return execute(function, Call<T>{Job::RealInverse, true, BitsNeeded(n), ri, ii, out, nullptr, scratch, nullptr});
}

// A bad size returns N, except N = 1: that would read as success with nothing computed.
int badFloatSize(uint32_t n)
{
    return n == 1 ? 0 : int(n);
}

} // namespace

int fft_float(uint32_t NumSamples, int InverseTransform, const float *RealIn, const float *ImagIn,
              float *RealOut, float *ImagOut)
{
    return fft("fft_float", badFloatSize(NumSamples), NumSamples, InverseTransform, RealIn, ImagIn, RealOut, ImagOut);
}

int fft_double(uint32_t NumSamples, int InverseTransform, const double *RealIn, const double *ImagIn,
               double *RealOut, double *ImagOut)
{
    return fft("fft_double", 0, NumSamples, InverseTransform, RealIn, ImagIn, RealOut, ImagOut);
}

int fft_real_float(uint32_t NumSamples, const float *RealIn, float *RealOut, float *ImagOut)
{
    return fftReal("fft_real_float", badFloatSize(NumSamples), NumSamples, RealIn, RealOut, ImagOut);
}

int fft_real_double(uint32_t NumSamples, const double *RealIn, double *RealOut, double *ImagOut)
{
    return fftReal("fft_real_double", 0, NumSamples, RealIn, RealOut, ImagOut);
}

int ifft_real_float(uint32_t NumSamples, const float *RealIn, const float *ImagIn, float *RealOut, float *Scratch)
{
    return ifftReal("ifft_real_float", badFloatSize(NumSamples), NumSamples, RealIn, ImagIn, RealOut, Scratch);
}

bool fft_prepare_float(uint32_t NumSamples)
{
    if (NumSamples < 2 || (NumSamples & (NumSamples - 1)) != 0)
        return false;
    return twiddlesUpTo<float>(BitsNeeded(NumSamples));
}

unsigned BitsNeeded(uint32_t PowerOfTwo)
{
    return PowerOfTwo ? unsigned(__builtin_ctz(PowerOfTwo)) : 0;
}

uint32_t ReverseIndexBits(uint32_t Index, unsigned NumBits)
{
    if (NumBits > 32)
        NumBits = 32;
    return reverseBits(Index, NumBits);
}

int CheckFftPointer(const float *Pointer, const char *Name)
{
    if (Pointer)
        return 1;
    std::fprintf(stderr, "fft_float: %s is null\n", Name);
    return 0;
}

int CheckFftPointer(const double *Pointer, const char *Name)
{
    if (Pointer)
        return 1;
    std::fprintf(stderr, "fft_double: %s is null\n", Name);
    return 0;
}

double IndexToFrequency(uint32_t NumSamples, uint32_t Index)
{
    if (Index >= NumSamples)
        return 0.0;
    if (Index <= NumSamples / 2)
        return double(Index) / double(NumSamples);
    return -double(NumSamples - Index) / double(NumSamples);
}

long double WindowValue(int32_t WindowType, uint32_t half, int32_t n)
{
    if (half == 0 || WindowType < 1 || WindowType > 6)
        return 1.0L;
    // The angle step and each angle are rounded to single precision; the cosines are double.
    const float step = float(Pi / double(half));
    double c[5] = {1.0, 0, 0, 0, 0};
    for (int k = 1; k <= 4; ++k) {
        const float x = float(double(int64_t(k) * n) * double(step));
        c[k] = std::cos(double(x));
    }
    switch (WindowType) {
    case 1:
        return 0.54L + 0.46L * c[1];
    case 2:
        return 0.5L + 0.5L * c[1];
    case 3:
        return 0.42L + 0.5L * c[1] + 0.08L * c[2];
    case 4: {
        const float i = float(int64_t(n) + int64_t(half));
        const float d = float(double(i) - double(half));
        return 1.0L - std::fabs((long double)d) / (long double)half;
    }
    case 5:
        return 0.35875L + 0.48829L * c[1] + 0.14128L * c[2] + 0.01168L * c[3];
    default:
        return (1.0L + 1.93L * c[1] + 1.29L * c[2] + 0.388L * c[3] + 0.0322L * c[4]) / 4.6402L;
    }
}
