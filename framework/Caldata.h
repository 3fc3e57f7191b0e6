#pragma once
// Calibration values of one instrument, named as the registry values they are read from
// ("Calibrations\Input\<record device>", "Calibrations\Output\<playback device>", "Microphone").
// Statuses are 1 when calibrated. Defaults are those of an uncalibrated device.
#include <QtGlobal>

struct caldata {
    qint32 OutputLevelCalibrationStatus = 0;
    double OutputLevelCalibrationValue = 1.0;  // output calibration factor
    qint32 ChannelALevelCalibrationStatus = 0;
    qint32 ChannelBLevelCalibrationStatus = 0;
    double ChannelALevelCalibrationValue = 0.0;  // dB, 0 when not calibrated
    double ChannelBLevelCalibrationValue = 0.0;
    double ChannelAVppCalibrationValue = 1.0;    // volts peak-to-peak per raw unit; never 0
    double ChannelBVppCalibrationValue = 1.0;
    qint32 ChannelABLevelDifferenceStatus = 0;
    double ChannelABLevelDifferenceValue = 0.0;  // dB
    double MicrophoneSensitivityValue = 10.0;    // mV/Pa
    double MicrophonePreampliferGain = 0.0;      // dB
};
