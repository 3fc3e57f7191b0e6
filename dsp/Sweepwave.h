#pragma once
// The waveform of a sweep, frame by frame: a sine whose phase starts at 0 and advances by
// 2 pi f(n) / rate per frame, f(n) running exponentially (logarithmic sweep) or linearly from the
// start frequency at frame 0 towards the stop frequency at frame `frames`. Every sweep stimulus the
// program plays follows it (audio/Sweeprender), and the measurements that normalise by the sweep
// they played model it with it. A logarithmic sweep whose start or stop is not above 0 runs linear.
// Pure; any thread.
#include <QtGlobal>

class TSweepWave
{
public:
    TSweepWave(double startFrequency, double stopFrequency, bool logarithmic, qint64 frames, double sampleRate);

    // sin of the phase of the next frame (frame 0 first).
    double Next();

private:
    double start_, stop_, lnRatio_, frames_, rate_;
    bool logarithmic_;
    qint64 n_ = 0;
    double phase_ = 0, tPrev_ = 0;
};
