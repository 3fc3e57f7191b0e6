#pragma once
// The level engine of the calibration dialog. Calibrationlevels.cpp holds TDevCalibrationForm's
// stimulus, capture, block measurement and read-out, and its Sine Generator and Level Meter
// buttons. Every procedure measures the same way: the stimulus (if any) plays on the playback
// device, the record device is captured in blocks of CalibrationBlockFrames, both channels of each
// block are measured (MeasureBlockLevels) and the procedure takes the levels of its last block.
//
// The pure pieces below serve the dialog and its tests; any thread.
#include "audio/Streamdata.h"

#include <QString>

// Frames of one analysed block at the "Devices" rate index: 32768 at 44100 Hz, doubling with each
// rate up to 262144 at 192000 Hz (about 0.7 to 1.4 s).
int CalibrationBlockFrames(int rateIndex);
// The capture: the record device, 16 bits whatever the sample size, stereo, 8 buffers of one block.
streamdata CalibrationCaptureStream(int recordDeviceId, int rateIndex);
// The stimulus: the playback device at the device settings' rate and sample size, stereo, 4 buffers.
streamdata CalibrationStimulusStream(int playbackDeviceId, int rateIndex, int bitsIndex);

// A number with `decimals` decimals and the locale's decimal separator ("#0.000").
QString FixedText(double value, int decimals);

// The read-out of a channel's dBV in unit 0 Vrms (as uVrms below 1 mV, mVrms below 1 V), 1 dBV,
// 2 dBu or 3 dBSpl (through the microphone sensitivity in mV/Pa and preamplifier gain in dB):
// "1.000 Vrms", "-6.021 dBV". A level that has no value in the unit (no sensitivity) reads "---".
QString LevelReadoutText(double dbv, int unit, double sensitivityMvPerPa, double preampGainDb);
// The unit names of the read-out, by unit.
QString ReadoutUnitName(int unit);
