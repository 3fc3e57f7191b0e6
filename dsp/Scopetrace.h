#pragma once
// The oscilloscope's arithmetic, apart from any window: the time-base and volts-per-division
// tables, the frames a screen, a shown window and a capture buffer hold, the vertical range of a
// channel, the math channel and the trigger search. Pure; any thread.
#include <span>

inline constexpr int ScopeTimeBaseCount = 14;  // 0.01 ms .. 200 ms per division, 1-2-5
inline constexpr int ScopeLevelCount = 15;     // 0.1 mV .. 5 V per division, 1-2-5
// The shortest capture buffer: below it the fastest time bases would hand over a buffer of a few
// frames thousands of times a second.
inline constexpr double ScopeMinimumBufferSeconds = 0.010;

// Table values; an index outside the table takes the nearest entry.
double ScopeSecondsPerDivision(int timeBase);
double ScopeVoltsPerDivision(int level);

// Frames on one screen of ten divisions, and in the window of two screens that a block shows
// (the second screen gives the trigger search room): trunc(rate x s/div x 10), and x 20.
int ScopeScreenFrames(double sampleRate, int timeBase);
int ScopeWindowFrames(double sampleRate, int timeBase);

// The capture buffers of one run (two buffers, stereo).
struct ScopeCaptureSize {
    // bits / 8 screens of stereo frames, in bytes, as the block layout defines a buffer (two screens
    // at 16 bits, three at 24, four at 32); may hold a fraction of a frame.
    double blockBytes = 0;
    int bufferFrames = 0;  // whole frames: the block's, but never less than the minimum duration
    int bufferBytes = 0;   // bufferFrames x 2 x bits / 8
    int windowFrames = 0;  // frames of each buffer that are shown (ScopeWindowFrames)
};
// bits: 16, 24 or 32 (anything else counts as 16); minimumSeconds: the shortest buffer.
ScopeCaptureSize ScopeCaptureBufferSize(double sampleRate, int bits, int timeBase,
                                        double minimumSeconds = ScopeMinimumBufferSeconds);

// A channel shows volts when its input has a level calibration with a peak-to-peak factor other
// than exactly 1.0; otherwise raw sample units (full scale about +-65536).
bool ScopeCalibrated(int calibrationStatus, double vppFactor);

// The vertical scale of one channel: halfRange is the value at the top edge with the zero line in
// the middle (5 divisions of V/div in volts, or 5 x 2^(level + 1) raw units), min = -halfRange,
// span = 2 x halfRange, and pos the zero line's shift (halfRange / 100 x position percent).
struct ScopeRange {
    double halfRange = 1;
    double min = -1;
    double span = 2;
    double pos = 0;

    // One division: V/div, or 2^(level + 1) raw units.
    double PerDivision() const { return halfRange / 5; }
    // Height of value v in a plot area of the given pixels, 0 at the top; v + pos = halfRange is the
    // top edge.
    double Y(double v, double pixels) const { return (span - (v - min) - pos) / span * pixels; }
};
ScopeRange ScopeChannelRange(int level, bool calibrated, int positionPercent);

// The math channel of a sample pair (the traces as stored, before their own inversion): 1 A + B,
// 2 B + A, 3 A - B, 4 B - A, 5 and 6 the product A x B scaled by the math channel's own value per
// division (so two signals one division high give one division); negated with inverse. Operation 0
// (or unknown) gives 0. A result that is not finite is NaN: it is not drawn.
float ScopeMathValue(int operation, float a, float b, double mathPerDivision, bool inverse);
// The same for count frames into out (count bounded by every span).
void ScopeMathTrace(int operation, bool inverse, double mathPerDivision, std::span<const float> a,
                    std::span<const float> b, std::span<float> out);

// The trigger level of a source channel in its own values: halfRange / 100 x level percent,
// negated when the channel is drawn inverted (the percent is the level of the signal before it).
double ScopeTriggerLevel(const ScopeRange &range, int levelPercent, bool inverse);
// The largest step between two frames that still triggers: threshold percent of the full span.
double ScopeTriggerThreshold(const ScopeRange &range, int thresholdPercent);

struct ScopeTrigger {
    bool found = false;
    int frame = 0;  // where the trace starts: the triggering frame, or screenFrames + 1 when none
};
// Searches frames 1 .. screenFrames of the source (value i = sign x source[i]) for the first frame
// that crosses level in the slope's direction (rising: previous <= level <= current, current above
// previous; falling: previous >= level >= current, current not above previous) with a step of at
// most threshold; a larger jump through the level does not trigger. Frames past the source's end
// are not read: running out is no trigger.
ScopeTrigger ScopeFindTrigger(std::span<const float> source, float sign, double level, double threshold,
                              bool rising, int screenFrames);
