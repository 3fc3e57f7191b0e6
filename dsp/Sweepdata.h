#pragma once
// The sweep stimulus as its owner describes it: filled by the instrument, read once when a sweep
// thread is constructed (the thread keeps its own copy of what it needs).
#include <QString>
#include <QtGlobal>

struct sweepdata {
    double startFrequency = 20;      // Hz, at the start of the sweep
    double stopFrequency = 20000;    // Hz, approached at the end of the sweep
    double duration = 1;             // s, length of the sweep part
    double preSilence = 0;           // ms before everything else
    double postSilence = 0;          // ms after the sweep
    qint32 loopMode = 0;             // 1 = play again after every play until stopped
    qint32 replayWithNotice = 0;     // 1 = play twice, the listener told at the second play only
    qint32 interpolation = 1;        // 1 = logarithmic (exponential) sweep, else linear
    qint32 triggerTone = 0;          // 1 = trigger tone and delay between pre-silence and sweep
    double triggerToneFrequency = 1000;  // Hz
    double triggerDelay = 0;         // ms of silence between the trigger tone and the sweep
    double triggerToneDuration = 0;  // ms
    double level = 0;                // dB relative to full scale, of tone and sweep
    QString fileName;                // WAV file to write; empty or "0" = none
};
