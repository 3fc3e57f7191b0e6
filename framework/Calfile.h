#pragma once
// The device calibration file (.cal): one complete set of calibration values, so that a calibration
// can be saved and restored. Little-endian, 238 bytes, fixed-width NUL-padded Windows-1252 texts (a
// text that fills its width has no NUL), starting with "FNX CAL", a NUL and the version 1000.
// The records are also what the calibration store (framework/Calstore) reads and writes.
// Pure; any thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

inline constexpr int CalFileSize = 238;
inline constexpr qint32 CalFileVersion = 1000;
inline constexpr double DefaultMicrophoneSensitivity = 10.0;  // mV/Pa
inline constexpr qint32 DefaultInputLevelPosition = 32767;    // input volume 0 .. 65535

// One input channel's calibration.
struct calchannel {
    qint32 status = 0;    // 1 calibrated
    double value = 0.0;   // dB added to the measured level to give dBV
    double reference = 0.0;  // the level typed for the calibration, in unit
    QString unit;         // "Vrms", "mVrms", "Vpp", "mVpp", "dBV" or "dBu"
    QString date;         // short date of the calibration
    double vpp = 1.0;     // volts peak-to-peak per decoded sample unit; settings only, never 0
    qint32 reserved = 0;  // the file's word after the unit, kept as it was read
    bool operator==(const calchannel &) const = default;
};

// A complete set of calibration values: what the calibration dialog shows and what a .cal file holds.
struct calset {
    // The devices the values belong to: the file's header, or the devices chosen in the dialog.
    qint32 playbackDeviceId = 0;
    QString playbackDeviceName;
    qint32 recordDeviceId = 0;
    QString recordDeviceName;

    qint32 outputStatus = 0;        // 1 calibrated
    double outputValue = 1.0;       // Vrms of a full-scale sine per output volume step
    double outputReference = 0.0;   // the volume position of the calibration
    QString outputDate;

    calchannel channelA, channelB;

    qint32 differenceStatus = 0;     // 1 the A-B level difference is measured
    double differenceValue = 0.0;    // level of A minus level of B, dB, one signal on both
    qint32 differenceRateIndex = 0;  // "Devices" SamplingFrequency at the compensation; file only
    QString differenceDate;

    qint32 inputLevel = DefaultInputLevelPosition;  // record volume position of the calibration

    double microphoneSensitivity = DefaultMicrophoneSensitivity;  // mV/Pa
    double microphoneGain = 0.0;                                  // preamplifier, dB

    bool operator==(const calset &) const = default;
};

// --- the file's bytes ----------------------------------------------------------------------------

// The name a file is saved under: ".cal" appended unless the name ends in ".cal" or ".CAL"
// (so a.txt becomes a.txt.cal and x.Cal becomes x.Cal.cal).
QString CalFileName(const QString &chosenName);
// The 238 bytes of values; texts are cut to their widths; the Vpp factors are not in the file.
QByteArray EncodeCalFile(const calset &values);
// The values of a file: nullopt when it is shorter than 238 bytes or does not start with the magic.
// The version is not checked. Vpp factors keep their defaults.
std::optional<calset> DecodeCalFile(QByteArrayView bytes);

// Why values read from a file cannot be a calibration (the empty text when they can), naming the
// first field that is wrong: a status other than 0 or 1, a unit other than the six (or none), or a
// number that is not finite or lies outside what a sound device or microphone can have:
//   output value 0 .. 1 Vrms per volume step, volume positions 0 .. 65535,
//   level values -200 .. 200 dB, references -1e6 .. 1e6 (in their unit),
//   A-B level difference -100 .. 100 dB,
//   microphone sensitivity 0.001 .. 10000 mV/Pa, preamplifier gain -100 .. 100 dB.
// Texts (dates) and the reserved and rate words are free.
QString CalValuesProblem(const calset &values);
