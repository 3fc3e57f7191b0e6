#pragma once
// The polarity judgement of a finished measurement: is the acoustic signal in phase with the
// electrical one? Pure; any thread.
#include <QtGlobal>

#include <span>

enum PolarityResult { PolarityUndefined = -1, PolarityInPhase = 1, PolarityOutOfPhase = 2 };
enum PolarityMethod { PolarityCapturedSignal = 0, PolarityImpulsePeak = 1 };

// What the judgement reads of its source.
struct polaritysource {
    std::span<const qint32> rawSamples;  // channels A and B interleaved per frame
    int frames = 0;                      // frames to examine (held to what rawSamples holds)
    int microphoneChannel = 0;           // 0 A, 1 B; the other channel carries the reference
    std::span<const float> impulseResponse;
};

// Captured signal: the microphone channel's swings are counted with a hysteresis of
// thresholdPercent of its positive peak; at the 20th change of direction the signs of the two
// channels decide (same sign in phase, opposite signs out of phase, a zero undefined). Fewer than
// 20 changes: undefined.
int PolarityOfCapture(const polaritysource &source, int thresholdPercent);
// Impulse peak: the sign of the sample of largest magnitude (the first of equals); undefined for
// an empty or silent response.
int PolarityOfImpulse(std::span<const float> impulseResponse);
// By method; any other method gives 0 without reading the data.
int ComputePolarity(const polaritysource &source, int method, int thresholdPercent);
