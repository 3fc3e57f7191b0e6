#pragma once
// The A and C frequency weightings of IEC 61672 (0 dB at 1 kHz), as gains at a frequency and as
// filters run over a stream of blocks for the weighted energy of the samples themselves.
//
// The weighted energy of a block is that of the samples through the weighting, linearly and with
// the filters' memory carried from block to block, so that a burst, a click or a tone counts in
// full wherever the blocks divide it, as a sound level meter's filter counts it. The steep
// low-frequency part of both curves (the double pole at 20.6 Hz, for A also the poles at 107.7 and
// 737.9 Hz) runs as first-order sections on the samples (bilinear, each corner exact); the
// gentle high-frequency part both curves share (the double pole at 12194 Hz) weights each bin of
// the block's transform, where it is exact up to half the rate.
//
// Pure; any thread (the meter calls it on its capture thread).
#include "dsp/Tonefit.h"

#include <span>

// The weightings' gains (power ratios) at f Hz, 1 at 1 kHz; 0 at 0 Hz.
double AWeightingPower(double f);
double CWeightingPower(double f);

// What the weighting filters keep between blocks. A value-initialised record (or one of another
// rate) has no past: the next block starts the filters on a past made up for it, so that a signal
// already running when the blocks begin (a low tone at any phase) does not start with a step or a
// bend the weighting would count as a click, while a click on that first sample still counts in
// full. The past is the block mirrored about its first sample (x(-t) = x(t), that sample itself
// not repeated), and where the block holds a fitted tone, that tone's own continuation in place of
// its mirror image, so that it goes on without a bend.
struct weightingmemory {
    double sampleRate = 0;   // the rate the memory belongs to; 0 none
    double input[4] = {};    // the last input of each section
    double output[4] = {};   // its last output
};

// Mean squares of a block's samples through the A and the C weighting.
struct weightedpower {
    double a = 0, c = 0;
};

// Weights the samples of one block (a power of two of at least 2) at sampleRate and returns
// their weighted mean squares, in the samples' units squared, counting only the bins strictly
// between highPassHz and lowPassHz (0 = no limit). memory goes on from the previous block; tone,
// when given, is the tone fitted to this block (FitTone), which a first block continues into its
// past. All zero for a block that is not a power of two or a rate that is not positive (memory
// untouched).
weightedpower WeightedMeanSquare(std::span<const double> x, double sampleRate, double highPassHz, double lowPassHz,
                                 weightingmemory &memory, const tonefit *tone = nullptr);
