#pragma once
// The program's FFT and the window weights applied before it.
//
// All functions are free, reentrant and safe to call from any thread (capture threads included);
// the FFT keeps process-wide, lazily built tables of twiddle factors (one per stage size, built
// when a transform first needs it) that it never frees.
// Arrays are split complex: real and imaginary parts in separate arrays of N values.

#include <cstdint>

// Forward: X[k] = sum x[n] e^(-2 pi i nk/N), unscaled. Inverse (InverseTransform != 0):
// x[n] = (1/N) sum X[k] e^(+2 pi i nk/N), so forward then inverse returns the input.
// Returns 1 on success. When N is not a power of two of at least 2 it writes a line to stderr and
// returns N (0 for N = 1, so that a refused transform never reads as success). When RealIn, RealOut
// or ImagOut is null, or an output array overlaps another array, it writes a line to stderr and
// returns 0. A null ImagIn is an all-zero imaginary input. The inputs are not changed; on failure
// the outputs are not touched either. Never throws.
int fft_float(uint32_t NumSamples, int InverseTransform, const float *RealIn, const float *ImagIn,
              float *RealOut, float *ImagOut);

// As fft_float over doubles, except that a bad N returns 0.
int fft_double(uint32_t NumSamples, int InverseTransform, const double *RealIn, const double *ImagIn,
               double *RealOut, double *ImagOut);

// The transform of N real samples, computed as one of N / 2 complex points: X[k] for k = 0 .. N / 2
// into RealOut and ImagOut, N / 2 + 1 values each (the bins above N / 2 are the conjugates of
// those below, X[N - k] = conj X[k]; ImagOut[0] and ImagOut[N / 2] are 0). Sizes, results and
// messages as fft_float (fft_real_double: a bad N returns 0), with the function's own name in
// them; an output may not overlap the input or the other output.
int fft_real_float(uint32_t NumSamples, const float *RealIn, float *RealOut, float *ImagOut);
int fft_real_double(uint32_t NumSamples, const double *RealIn, double *RealOut, double *ImagOut);

// The inverse: the N real samples x[n] = (1/N) sum X[k] e^(+2 pi i nk/N) of the spectrum whose bins
// 0 .. N / 2 are (RealIn, ImagIn), N / 2 + 1 values each, the others their conjugates. The
// imaginary parts of bins 0 and N / 2 are taken as 0. RealOut gets N values. Scratch, when given,
// is work space of N values (the transform allocates its own without it); neither may overlap
// another array. Results and messages as fft_real_float.
int ifft_real_float(uint32_t NumSamples, const float *RealIn, const float *ImagIn, float *RealOut,
                    float *Scratch = nullptr);

// Builds the tables the float transforms of NumSamples points (complex or real, forward or
// inverse) use, so that the first transform of that length waits for nothing but its own work.
// False when NumSamples is not a power of two of at least 2 or memory runs out. Any thread.
bool fft_prepare_float(uint32_t NumSamples);

// Number of the lowest set bit of PowerOfTwo, that is log2 for a power of two; 0 for 0.
unsigned BitsNeeded(uint32_t PowerOfTwo);

// The lowest NumBits bits of Index in reverse order (higher bits dropped; more than 32 count as 32).
uint32_t ReverseIndexBits(uint32_t Index, unsigned NumBits);

// 1 when Pointer is set; else writes "fft_float: <Name> is null" (or fft_double for the double
// overload) to stderr and returns 0.
int CheckFftPointer(const float *Pointer, const char *Name);
int CheckFftPointer(const double *Pointer, const char *Name);

// Frequency of bin Index of an N-point transform as a fraction of the sample rate: Index / N up to
// N / 2, -(N - Index) / N above, 0 when Index is N or more.
double IndexToFrequency(uint32_t NumSamples, uint32_t Index);

// Window weight for sample i = n + half of a block of 2 * half samples (n runs from -half to
// half - 1; the peak of 1 is at n = 0). Types: 0 "Rectangular", 1 "Hamming", 2 "Hann",
// 3 "Blackman", 4 "Bartlett", 5 "Blackman-Harris", 6 "Flat-Top". Any other type, and half = 0,
// weigh 1.
long double WindowValue(int32_t WindowType, uint32_t half, int32_t n);
