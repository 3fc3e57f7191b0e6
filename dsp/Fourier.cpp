#include "dsp/Fourier.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

// Layout of the transform: the bit-reversed copy is fused with the first two butterfly stages (a
// radix-4 pass); the remaining stages run two at a time (radix 4, one radix-2 stage when their
// count is odd) depth first, so that all stages of a block that fits in L1 are done before
// moving on, and only the top stages stream over the whole array. Twiddles come from tables, one
// per stage, of cos and sin (2 pi m / S) for m < S / 2, shared by every transform size.

#define IXO_INLINE inline __attribute__((always_inline))

namespace {

constexpr double Pi = 3.141592653589793;
constexpr unsigned MaxLevel = 31;
// Input size in bytes above which the bit-reversed copy goes tile by tile (at least 2^10 points).
constexpr size_t TiledFrom = 32 * 1024;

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

// Level s holds the 2^(s-1) cosines followed by the 2^(s-1) sines of stage S = 2^s. Levels are
// built under the lock and published by `ready`; a published level never changes or goes away.
template <typename T> struct TwiddleTables
{
    std::mutex lock;
    std::atomic<unsigned> ready{0};
    const T *level[MaxLevel + 1] = {};
};

template <typename T> TwiddleTables<T> &tables()
{
    static TwiddleTables<T> *const t = new TwiddleTables<T>;
    return *t;
}

// Tables for every stage up to `bits`, or null when memory runs out.
template <typename T> const T *const *twiddlesUpTo(unsigned bits)
{
    TwiddleTables<T> &t = tables<T>();
    if (t.ready.load(std::memory_order_acquire) >= bits)
        return t.level;
    std::lock_guard<std::mutex> guard(t.lock);
    unsigned have = t.ready.load(std::memory_order_relaxed);
    for (unsigned s = have + 1; s <= bits; ++s) {
        const size_t half = size_t(1) << (s - 1);
        T *table = new (std::nothrow) T[2 * half];
        if (!table)
            return nullptr;
        for (size_t m = 0; m < half; ++m) {
            // m / half is exact, so the angle carries one rounding only.
            const double a = Pi * (double(m) / double(half));
            table[m] = T(std::cos(a));
            table[half + m] = T(std::sin(a));
        }
        t.level[s] = table;
        t.ready.store(s, std::memory_order_release);
    }
    return t.level;
}

// The lowest `bits` (0 to 32) bits of `index` in reverse order.
IXO_INLINE uint32_t reverseBits(uint32_t index, unsigned bits)
{
    uint32_t r = index;
    r = ((r >> 1) & 0x55555555u) | ((r & 0x55555555u) << 1);
    r = ((r >> 2) & 0x33333333u) | ((r & 0x33333333u) << 2);
    r = ((r >> 4) & 0x0F0F0F0Fu) | ((r & 0x0F0F0F0Fu) << 4);
    return uint32_t(uint64_t(__builtin_bswap32(r)) >> (32 - bits));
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

// Bit-reversed copy fused with stages S = 2 and S = 4. Output 4q + j takes input
// rev(j) * N/4 + rev(q), so each group of four outputs reads one point from each quarter.
template <typename T, bool Inverse, bool HasImag>
IXO_INLINE void firstPass(unsigned bits, const T *ri, const T *ii, T *ro, T *io)
{
    const size_t quarter = size_t(1) << (bits - 2);
    size_t r = 0;
    for (size_t q = 0; q < quarter; ++q) {
        const T x0r = ri[r], x1r = ri[r + 2 * quarter], x2r = ri[r + quarter], x3r = ri[r + 3 * quarter];
        T x0i = 0, x1i = 0, x2i = 0, x3i = 0;
        if constexpr (HasImag) {
            x0i = ii[r];
            x1i = ii[r + 2 * quarter];
            x2i = ii[r + quarter];
            x3i = ii[r + 3 * quarter];
        }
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

// The same pass in vectors, for N of at least 4 lanes: inputs in natural order, a lane per
// group, so each vector of groups lands at the scattered places rev(r) in the output.
template <typename T, bool Inverse, bool HasImag>
IXO_INLINE void firstPassVector(unsigned bits, const T *ri, const T *ii, T *ro, T *io)
{
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = sizeof(V) / sizeof(T);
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
        V x0r, x1r, x2r, x3r;
        load(x0r, ri + r);
        load(x1r, ri + r + 2 * quarter);
        load(x2r, ri + r + quarter);
        load(x3r, ri + r + 3 * quarter);
        V x0i = {}, x1i = {}, x2i = {}, x3i = {};
        if constexpr (HasImag) {
            load(x0i, ii + r);
            load(x1i, ii + r + 2 * quarter);
            load(x2i, ii + r + quarter);
            load(x3i, ii + r + 3 * quarter);
        }
        const V a0r = x0r + x1r, a0i = x0i + x1i, a1r = x0r - x1r, a1i = x0i - x1i;
        const V a2r = x2r + x3r, a2i = x2i + x3i, a3r = x2r - x3r, a3i = x2i - x3i;
        V tr = a3i, ti = -a3r;
        if constexpr (Inverse) {
            tr = -a3i;
            ti = a3r;
        }
        storeGroups(ro, q, a0r + a2r, a1r + tr, a0r - a2r, a1r - tr);
        storeGroups(io, q, a0i + a2i, a1i + ti, a0i - a2i, a1i - ti);
    }
}

// The same pass for large N (at least 2^(2t+2) points), cache friendly: the index q of a group
// splits into t high bits, a middle part and t low bits, and r = rev(q) has them reversed and
// swapped. One tile fixes the middle part: it reads 2^t rows of 2^t contiguous points from each
// quarter (whole cache lines), computes the 4-point transforms row by row in vectors, and writes
// 2^t runs of 2^t groups of four contiguous outputs, going through a small buffer in between.
template <typename T, bool Inverse, bool HasImag>
IXO_INLINE void firstPassTiled(unsigned bits, const T *ri, const T *ii, T *ro, T *io)
{
    using V = typename Vectors<T>::Wide;
    constexpr size_t lanes = sizeof(V) / sizeof(T);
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
                V x0r, x1r, x2r, x3r;
                load(x0r, ri + row + e);
                load(x1r, ri + row + 2 * quarter + e);
                load(x2r, ri + row + quarter + e);
                load(x3r, ri + row + 3 * quarter + e);
                V x0i = {}, x1i = {}, x2i = {}, x3i = {};
                if constexpr (HasImag) {
                    load(x0i, ii + row + e);
                    load(x1i, ii + row + 2 * quarter + e);
                    load(x2i, ii + row + quarter + e);
                    load(x3i, ii + row + 3 * quarter + e);
                }
                const V a0r = x0r + x1r, a0i = x0i + x1i, a1r = x0r - x1r, a1i = x0i - x1i;
                const V a2r = x2r + x3r, a2i = x2i + x3i, a3r = x2r - x3r, a3i = x2i - x3i;
                V tr = a3i, ti = -a3r;
                if constexpr (Inverse) {
                    tr = -a3i;
                    ti = a3r;
                }
                store(&bufR[c][0][e], a0r + a2r);
                store(&bufI[c][0][e], a0i + a2i);
                store(&bufR[c][1][e], a1r + tr);
                store(&bufI[c][1][e], a1i + ti);
                store(&bufR[c][2][e], a0r - a2r);
                store(&bufI[c][2][e], a0i - a2i);
                store(&bufR[c][3][e], a1r - tr);
                store(&bufI[c][3][e], a1i - ti);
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

// Stages S = 2q and S = 4q together over `count` points: butterflies of span q with twiddles of
// level s (S = 2q), then span 2q with level s + 1.
template <typename V, typename T, bool Inverse>
IXO_INLINE void radix4(T *re, T *im, size_t count, size_t q, const T *t1, const T *t2)
{
    constexpr size_t lanes = sizeof(V) / sizeof(T);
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
            load(w1r, t1 + j);
            load(w1i, t1 + q + j);
            load(w2r, t2 + j);
            load(w2i, t2 + 2 * q + j);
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
IXO_INLINE void radix2(T *re, T *im, size_t count, size_t h, const T *tw)
{
    constexpr size_t lanes = sizeof(V) / sizeof(T);
    for (size_t g = 0; g < count; g += 2 * h) {
        T *r = re + g;
        T *i = im + g;
        for (size_t j = 0; j < h; j += lanes) {
            V wr, wi, ar, ai, br, bi;
            load(wr, tw + j);
            load(wi, tw + h + j);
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

template <typename T, bool Inverse>
IXO_INLINE void radix4Any(T *re, T *im, size_t count, size_t q, const T *t1, const T *t2)
{
    using W = typename Vectors<T>::Wide;
    using N = typename Vectors<T>::Narrow;
    if (q >= sizeof(W) / sizeof(T))
        radix4<W, T, Inverse>(re, im, count, q, t1, t2);
    else if (q >= sizeof(N) / sizeof(T))
        radix4<N, T, Inverse>(re, im, count, q, t1, t2);
    else
        radix4<T, T, Inverse>(re, im, count, q, t1, t2);
}

template <typename T, bool Inverse>
IXO_INLINE void radix2Any(T *re, T *im, size_t count, size_t h, const T *tw)
{
    using W = typename Vectors<T>::Wide;
    using N = typename Vectors<T>::Narrow;
    if (h >= sizeof(W) / sizeof(T))
        radix2<W, T, Inverse>(re, im, count, h, tw);
    else if (h >= sizeof(N) / sizeof(T))
        radix2<N, T, Inverse>(re, im, count, h, tw);
    else
        radix2<T, T, Inverse>(re, im, count, h, tw);
}

// Stages 3 .. bits of one block of 2^bits points that already went through the first pass.
template <typename T, bool Inverse>
IXO_INLINE void blockStages(T *re, T *im, unsigned bits, const T *const *tw)
{
    const size_t count = size_t(1) << bits;
    unsigned s = 3;
    for (; s + 1 <= bits; s += 2)
        radix4Any<T, Inverse>(re, im, count, size_t(1) << (s - 1), tw[s], tw[s + 1]);
    if (s == bits)
        radix2Any<T, Inverse>(re, im, count, size_t(1) << (s - 1), tw[s]);
}

template <typename T, bool Inverse, bool HasImag>
IXO_INLINE void transform(unsigned bits, const T *ri, const T *ii, T *ro, T *io, const T *const *tw)
{
    const size_t n = size_t(1) << bits;
    if (bits == 1) {
        const T i0 = HasImag ? ii[0] : T(0), i1 = HasImag ? ii[1] : T(0);
        ro[0] = ri[0] + ri[1];
        ro[1] = ri[0] - ri[1];
        io[0] = i0 + i1;
        io[1] = i0 - i1;
    } else {
        constexpr size_t lanes = sizeof(typename Vectors<T>::Wide) / sizeof(T);
        if ((size_t(2) << bits) * sizeof(T) > TiledFrom)
            firstPassTiled<T, Inverse, HasImag>(bits, ri, ii, ro, io);
        else if ((n >> 2) >= lanes)
            firstPassVector<T, Inverse, HasImag>(bits, ri, ii, ro, io);
        else
            firstPass<T, Inverse, HasImag>(bits, ri, ii, ro, io);
        // Blocks of 2^blockBits points take all their stages; above them the stages go in pairs,
        // each pair as soon as its four sub-blocks are complete.
        unsigned blockBits = bits < Vectors<T>::BlockBits ? bits : Vectors<T>::BlockBits;
        if ((bits - blockBits) % 2)
            --blockBits;
        const size_t blocks = n >> blockBits;
        for (size_t k = 0; k < blocks; ++k) {
            blockStages<T, Inverse>(ro + (k << blockBits), io + (k << blockBits), blockBits, tw);
            size_t done = k + 1;
            for (unsigned level = blockBits; level < bits && done % 4 == 0; done /= 4) {
                level += 2;
                const size_t size = size_t(1) << level;
                const size_t start = ((k + 1) << blockBits) - size;
                radix4Any<T, Inverse>(ro + start, io + start, size, size / 4, tw[level - 1], tw[level]);
            }
        }
    }
    if constexpr (Inverse) {
        const T scale = T(1) / T(n); // exact: n is a power of two
        for (size_t k = 0; k < n; ++k) {
            ro[k] *= scale;
            io[k] *= scale;
        }
    }
}

template <typename T>
IXO_INLINE void dispatch(unsigned bits, bool inverse, const T *ri, const T *ii, T *ro, T *io,
                         const T *const *tw)
{
    if (inverse) {
        if (ii)
            transform<T, true, true>(bits, ri, ii, ro, io, tw);
        else
            transform<T, true, false>(bits, ri, ii, ro, io, tw);
    } else {
        if (ii)
            transform<T, false, true>(bits, ri, ii, ro, io, tw);
        else
            transform<T, false, false>(bits, ri, ii, ro, io, tw);
    }
}

template <typename T>
using Kernel = void (*)(unsigned, bool, const T *, const T *, T *, T *, const T *const *);

template <typename T>
void transformPortable(unsigned bits, bool inverse, const T *ri, const T *ii, T *ro, T *io,
                       const T *const *tw)
{
    dispatch(bits, inverse, ri, ii, ro, io, tw);
}

#if defined(__x86_64__)
// The same kernels compiled for AVX2 with FMA, taken when the processor has them.
template <typename T>
__attribute__((target("avx2,fma"))) void transformAvx2(unsigned bits, bool inverse, const T *ri, const T *ii,
                                                       T *ro, T *io, const T *const *tw)
{
    dispatch(bits, inverse, ri, ii, ro, io, tw);
}
#endif

template <typename T> Kernel<T> chooseKernel()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return transformAvx2<T>;
#endif
    return transformPortable<T>;
}

template <typename T> Kernel<T> kernel()
{
    static const Kernel<T> chosen = chooseKernel<T>();
    return chosen;
}

bool overlaps(const void *a, const void *b, size_t bytes)
{
    if (!a || !b)
        return false;
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bytes && y < x + bytes;
}

// The outputs are written while the inputs are still being read, so no output may share memory
// with any other array.
template <typename T>
bool checkDistinct(const char *function, uint32_t n, const T *ri, const T *ii, const T *ro, const T *io)
{
    const size_t bytes = size_t(n) * sizeof(T);
    const struct
    {
        const T *out;
        const T *other;
        const char *outName;
        const char *otherName;
    } pairs[] = {{ro, io, "RealOut", "ImagOut"},
                 {ro, ri, "RealOut", "RealIn"},
                 {ro, ii, "RealOut", "ImagIn"},
                 {io, ri, "ImagOut", "RealIn"},
                 {io, ii, "ImagOut", "ImagIn"}};
    for (const auto &p : pairs) {
        if (overlaps(p.out, p.other, bytes)) {
            std::fprintf(stderr, "%s: %s overlaps %s\n", function, p.outName, p.otherName);
            return false;
        }
    }
    return true;
}

template <typename T>
int fft(const char *function, int badSizeResult, uint32_t n, int inverse, const T *ri, const T *ii, T *ro,
        T *io)
{
    if (n < 2 || (n & (n - 1)) != 0) {
        std::fprintf(stderr, "FFT: point count %u is not a power of two\n", unsigned(n));
        return badSizeResult;
    }
    if (!CheckFftPointer(ri, "RealIn") || !CheckFftPointer(ro, "RealOut") || !CheckFftPointer(io, "ImagOut"))
        return 0;
    if (!checkDistinct(function, n, ri, ii, ro, io))
        return 0;
    const unsigned bits = BitsNeeded(n);
    const T *const *tw = twiddlesUpTo<T>(bits);
    if (!tw) {
        std::fprintf(stderr, "%s: out of memory for %u points\n", function, unsigned(n));
        return 0;
    }
    kernel<T>()(bits, inverse != 0, ri, ii, ro, io, tw);
    return 1;
}

} // namespace

int fft_float(uint32_t NumSamples, int InverseTransform, const float *RealIn, const float *ImagIn,
              float *RealOut, float *ImagOut)
{
    // A bad size returns N, except N = 1: that would read as success with nothing computed.
    const int badSize = NumSamples == 1 ? 0 : int(NumSamples);
    return fft("fft_float", badSize, NumSamples, InverseTransform, RealIn, ImagIn, RealOut, ImagOut);
}

int fft_double(uint32_t NumSamples, int InverseTransform, const double *RealIn, const double *ImagIn,
               double *RealOut, double *ImagOut)
{
    return fft("fft_double", 0, NumSamples, InverseTransform, RealIn, ImagIn, RealOut, ImagOut);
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
