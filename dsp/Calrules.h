#pragma once
// How the calibration store's values turn measured levels into volts, dBV, dBu and sound pressure.
// L is a channel's measured level in dB (the Hann-window level of the meters, or an instrument's own
// level rule); the level value of a channel is what its input calibration found. Pure; any thread.

// dBu = dBV + 20 log10(1 / 0.7746).
inline constexpr double DbuOffset = 2.218487499;
// 20 uPa, the reference of sound pressure levels.
inline constexpr double ReferencePressurePa = 0.00002;

// dBV of a measured level: L + the channel's level calibration value.
double DbvOfLevel(double level, double levelCalibrationValue);
// Vrms of a dBV level.
double VrmsOfDbv(double dbv);
// dBu of a dBV level.
double DbuOfDbv(double dbv);
// Sound pressure level of a microphone voltage: sensitivityMvPerPa (S) and preampGainDb (G) give
// p = Vrms x 1000 / 10^(G / 20) / S pascal and 20 log10(p / 20 uPa). NaN when p is not above 0 (no
// voltage, or a sensitivity that is not above 0).
double DbSplOfVrms(double vrms, double sensitivityMvPerPa, double preampGainDb);
// Vrms of a full-scale sine at output volume position (0 .. 65535): the output value x position.
double OutputVrms(double outputCalibrationValue, double volumePosition);
// The inputs' level-difference compensation: the stored value is the level of channel A minus the
// level of channel B for one signal fed to both inputs. Returns the dB to add to `channel`'s level
// (0 A, 1 B) to put it on the other channel's scale, so that the pair reads equal: +value for B,
// -value for A. Every instrument that compares the two channels applies it through here.
double LevelDifferenceShiftDb(int channel, double levelDifferenceDb);
// Volts peak-to-peak of a span (maximum minus minimum) of decoded sample values on a channel.
double VppOfSpan(double vppCalibrationValue, double sampleSpan);
