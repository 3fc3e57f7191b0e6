#pragma once
// The signal generator's own settings with the values a new generator starts from. The sweep of
// the sweep generator is a sweepdata record; the output level in dBFS, the playback device and the
// output calibration are fields of the instrument base.
#include "dsp/Sweepdata.h"

#include <QtGlobal>


struct GeneratorSettings
{
    qint32 SignalClass = 0;     // kept in the settings only; the thread gets the subkind
    qint32 SignalType = 0;      // wave: 0 sine, 1 square, 2 sawtooth, 3 triangle;
                                // noise: 0 pink, 1 white, 2 brown; sweep: 0
    double ChAFrequency = 1000; // Hz (waveform generator)
    double ChBFrequency = 1000;
    double PhaseDifferance = 0;    // degrees, channel B against A, -180 .. 180
    qint32 frequencyInterlock = 0; // 1 = editing one frequency copies it to the other
    qint32 NoiseChannelsMode = 0;  // 0 Monophonic, 1 Dual Channel
    double outputLevel = 0;        // playback mixer level 0 .. 65535
    double balance = 0;            // percent, -100 .. 100: positive attenuates channel A
    qint32 saveToFile = 0;         // 1 = record what is played and offer to save it
    sweepdata sweep = DefaultSweep();

    static sweepdata DefaultSweep()
    {
        sweepdata s;
        s.startFrequency = 10;
        s.stopFrequency = 20000;
        s.duration = 1;
        s.interpolation = 1;
        s.triggerTone = 0;
        s.loopMode = 0;
        s.preSilence = 0;
        s.postSilence = 0;
        s.triggerToneFrequency = 0;
        s.triggerToneDuration = 0;
        s.triggerDelay = 0;
        return s;
    }
};

// The registry section "SignalGenerator\Settings": the thirteen stored values (start mode,
// signal class and type, frequencies, phase, noise channels, sweep start, stop, duration,
// interpolation, trigger tone and loop). A missing value reads its default above (start mode 0).
void ReadGeneratorSettings(GeneratorSettings &settings, qint32 &startMode);
void WriteGeneratorSettings(const GeneratorSettings &settings, qint32 startMode);
