#pragma once
// Peak levels of a block of PCM frames, as a level meter shows them: per channel the largest
// magnitude of its samples against full scale, in dB (dBFS), so a full-scale sine reads 0 dB and
// a sine at a tenth of full scale -20 dB. Pure; any thread.
#include <QtGlobal>

#include <span>

struct TPeakLevels {
    double a = 0;  // dBFS, channel A
    double b = 0;  // dBFS, channel B (channel A again for a mono block)
};

// Level of a channel whose samples are all 0: below any scale a meter draws.
inline constexpr double SilenceLevelDb = -120.0;

// The peak levels of the whole frames in bytes: little-endian samples of bitsPerSample bits
// (8 unsigned, 16, 24, 32 signed), channels interleaved. Full scale is 2^(bits - 1) - 1, so the
// most negative sample reads a hair above 0 dB. A channel with no sample other than 0, a block
// without a whole frame and an unknown format read SilenceLevelDb.
TPeakLevels PeakLevelsDbfs(std::span<const char> bytes, int bitsPerSample, int channels);
