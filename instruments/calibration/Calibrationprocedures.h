#pragma once
// The calibration procedures of the calibration dialog. Calibrationprocedures.cpp holds
// TDevCalibrationForm's Start, end and Reset handlers of the four procedures:
//  - input level: a known level on one input channel gives the channel's dB value (measured level
//    to dBV) and its Vpp factor; with the dialog's sine as the signal also the output value;
//  - output level: the Vrms of a full-scale sine per output volume step, read on an external meter
//    or measured through a calibrated input channel;
//  - level difference: one signal on both inputs, level A minus level B, at most 2.0 dB;
//  - microphone: a known sound pressure on a calibrated channel gives the sensitivity in mV/Pa.
// A procedure that finds no signal, is cancelled or refused stores nothing and keeps the values
// in force; so does one whose capture clipped on a channel it measures or lost frames, and it says
// so and what to do.
//
// The maths below is pure (any thread): the procedures' arithmetic in one place for the dialog and
// its tests.
#include <QString>
#include <QtGlobal>

#include <optional>

// The level typed for an input calibration, in the units of the dialog's two lists: unitIndex 0 "V"
// (with voltIndex 0 "Vrms", 1 "mVrms", 2 "Vpp", 3 "mVpp"), 1 "dBV", 2 "dBu".
struct typedlevel {
    double vrms = 0;  // volts rms; for dBV and dBu the voltage of the dBV
    double dbv = 0;
    QString unit;     // the unit text stored with the reference
};
// nullopt when the number is no level in that unit: not finite, or not above 0 V.
std::optional<typedlevel> TypedLevel(double typed, int unitIndex, int voltIndex);

// An input channel's calibration from a typed level and the block measured meanwhile: the value
// turning the measured level into dBV, and the Vpp factor (volts peak-to-peak per decoded unit).
struct channelcalibration {
    double value = 0;
    double vpp = 1;
};
// nullopt when the peak-to-peak is not above 0 (nothing was measured).
std::optional<channelcalibration> InputChannelCalibration(const typedlevel &typed, double measuredLevel,
                                                          qint32 peakToPeak);

// Vrms per output volume step of a full-scale sine measured at volume position; nullopt when the
// position is not above 0 or the voltage is not above 0.
std::optional<double> OutputValuePerStep(double vrms, double volumePosition);

// The largest level difference of the two inputs that the compensation takes, dB.
inline constexpr double MaxLevelDifferenceDb = 2.0;
// Whether a measured difference (A minus B) is taken: its magnitude, as the dialog shows it
// (three decimals), at most MaxLevelDifferenceDb.
bool LevelDifferenceAccepted(double difference);

// The microphone sensitivity in mV/Pa when a sound level of splDb produces dbv at the input behind
// a preamplifier of gainDb: U / 10^(gain / 20) / p with U = 10^(dBV / 20) x 1000 mV and
// p = 10^(SPL / 20) x 20 uPa.
double MicrophoneSensitivityOf(double splDb, double gainDb, double dbv);
