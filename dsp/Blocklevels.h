#pragma once
// The level of a captured block that the calibration values refer to, as the calibration dialog and
// the meters measure it: each channel's block weighted with the centred Hann window
// (0.5 + 0.5 cos(pi n / half), n from -half to half - 1) and divided by the block length N, and the
// power P of that over all N bins of its N-point transform; the level is 20 log10 sqrt(P) - 85 dB.
// A channel's dBV is this level plus its level calibration value (Calrules.h).
//
// For a stationary signal the level is its RMS level (dB of the normalised sample words, full scale
// about 65536) less 85 dB and less the window's power loss of 4.26 dB: a full-scale sine reads about
// +4.06 dB whatever its frequency, white or pink noise the same as a sine of equal RMS.
//
// Samples are the normalised words of framework/Captureblock (a 16-bit sample s is
// s x 65536 / 32767 rounded to the nearest whole number). Pure; any thread.
#include <QtGlobal>

#include <span>

// The level of a full-scale sine (amplitude 65536): 20 log10(65536 sqrt(3/16)) - 85.
inline constexpr double FullScaleSineBlockLevelDb = 4.0596;
// The level a steady sine of this amplitude (sample words) reads: 20 log10(amplitude sqrt(3/16))
// - 85, its RMS less 85 dB and less the window's power loss. What an instrument that shows a
// signal's level at one frequency (a swept sine's, a frequency response's) shows for the sine the
// signal holds there, so that it reads as the meters read that sine. -infinity for 0.
double SineBlockLevelDb(double amplitude);
// How far below a full-scale sine a channel's level may lie before it counts as silent.
inline constexpr double SilentBlockDbfs = -120.0;

struct blocklevels {
    // dB as above; -infinity for a channel whose samples are all 0.
    double levelA = 0, levelB = 0;
    // levelA - levelB; 0 when either channel is silent.
    double levelDifference = 0;
    // Largest minus smallest sample word of the block, per channel.
    qint32 peakToPeakA = 0, peakToPeakB = 0;
    // No power, no peak-to-peak, or a level below SilentBlockDbfs: nothing to calibrate against.
    bool silentA = true, silentB = true;
};

// Levels of the first `frames` frames of interleaved A, B sample words. A block of fewer than 2
// frames, or a span shorter than 2 x frames, measures as silence on both channels.
blocklevels MeasureBlockLevels(std::span<const qint32> interleaved, int frames);

// A level in dB relative to a full-scale sine (dBFS).
inline double BlockLevelDbfs(double level)
{
    return level - FullScaleSineBlockLevelDb;
}
