#pragma once
// The swept-sine stimulus saved to a file: the "Stimulus properties" sheet of the property list's
// "Save stimulus" row (channels, an optional trigger tone and the delay after it), the stimulus
// rendered by a sweep thread without a device into a temporary WAV file, and the question where to
// put it: as WAV (moved there) or MP3 (encoded there; instruments/Recordingsave). Sinestimulus.cpp
// holds TSineMeasureForm's methods for it. GUI thread.
#include "framework/Sheettable.h"

#include <QtGlobal>

#include <vector>

// What the stimulus sheet edits; a new sheet starts from these values.
struct SineStimulus {
    qint32 channels = 0;     // 0 one channel, 1 two channels
    qint32 triggerTone = 0;  // 1: a tone and a delay before the sweep
    double toneFrequency = 1000;  // Hz
    double toneDuration = 0;      // ms
    double delay = 0;             // ms of silence between the tone and the sweep
};

// The sheet's rows, header first, closing row last.
std::vector<sheetrow> SineStimulusSheet(SineStimulus &stimulus);
