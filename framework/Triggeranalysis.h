#pragma once
// The trigger wait's test of one captured block: the peak level of each channel and its dominant
// frequency, judged against a threshold and an optional frequency. Pure and reentrant; runs on the
// trigger capture thread.
#include <QtGlobal>

#include <cstddef>
#include <vector>

struct mset;

// What the trigger waits for, taken when the wait is armed.
struct triggersettings {
    int fftLength = 4096;       // N, a power of two
    double sampleRate = 48000;  // Hz
    int bitsPerSample = 16;     // 16, 24 or 32
    int channels = 2;           // frames interleave this many samples; A is the first, B the second
    int channel = 0;            // 0 channel A, 1 channel B, 2 either
    double level = 0.0;         // threshold in percent of the -96..0 dB scale
    double frequency = 0.0;     // required dominant frequency in Hz; 0 or less: any
};

struct triggerblock {
    double peakA = 0.0, peakB = 0.0;            // largest magnitude, decoded units (about 65536 full scale)
    double levelA = 0.0, levelB = 0.0;          // dB; -120 for silence
    int binA = 0, binB = 0;                     // dominant bin of the first N frames, 1 .. N/2 (0: none)
    double frequencyA = 0.0, frequencyB = 0.0;  // bin x sample rate / N, Hz
    bool fires = false;
};

// The FFT length of the trigger analysis: the set's triggerFftLength, or 4096 when that is 0, not
// a power of two or outside 1024 .. 131072 (also without a set).
int TriggerFftLength(const mset *measurementSet);
// Sample rate of a rate index (44100, 48000, 96000, 192000 Hz); 48000 outside the table.
int TriggerSampleRate(int sampleRateIndex);
// Level in dB of a peak in decoded units: 20 log10(p / 96) with p = peak / 32767 x 96, p at least
// 9.6e-05, so a block peaking at 32767 (half of full scale) reads 0 dB.
double TriggerLevelDb(double peak);
// Threshold in dB of a level in percent: 96 x percent / 100 - 96.
double TriggerThresholdDb(double levelPercent);

// Reusable work space, so a capture thread allocates once.
struct triggerworkspace {
    std::vector<float> a, b, reA, imA, reB, imB;
};

// Judges the whole frames in bytes (at most the first N of them for the frequency). A block with a
// sample size other than 16, 24 or 32 bits, or a channel count below 1, never fires.
triggerblock AnalyzeTriggerBlock(const char *data, std::size_t bytes, const triggersettings &settings,
                                 triggerworkspace &work);
