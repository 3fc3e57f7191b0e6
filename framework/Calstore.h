#pragma once
// The calibration store: what the calibration dialog finds out about the sound devices and the
// measurement microphone, kept per device name in the settings and carried whole by the device
// calibration file (.cal).
//
// Settings sections (below the program's root):
//   "Calibrations\Input\" + record device name    input levels, Vpp factors, A-B level difference
//   "Calibrations\Output\" + playback device name  output level
//   "Microphone"                                   sensitivity and preamplifier gain
// A device is known by the name its capabilities report, never by its number.
//
// The .cal file is little-endian, 238 bytes, fixed-width NUL-padded Windows-1252 texts (a text
// that fills its width has no NUL), starting with "FNX CAL", a NUL and the version 1000.
//
// The settings functions create their own Config and may run on any thread; the file operations
// run on the GUI thread (wait cursor, questions).
#include "framework/Caldata.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

inline constexpr int CalFileSize = 238;
inline constexpr qint32 CalFileVersion = 1000;
inline constexpr double DefaultMicrophoneSensitivity = 10.0;  // mV/Pa
inline constexpr qint32 DefaultInputLevelPosition = 32767;    // input volume 0 .. 65535

// The section of a device. The name is appended as it is, except that '%' and '\' become "%25"
// and "%5C": a backslash would otherwise split the name into keys of its own (so that "Line\2" lay
// inside "Line"), and encoding '%' keeps every name's section its own.
QString InputCalibrationSection(const QString &recordDeviceName);
QString OutputCalibrationSection(const QString &playbackDeviceName);
extern const QString MicrophoneSection;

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

// --- settings ------------------------------------------------------------------------------------

// Everything the settings hold for these devices and the microphone, each value its default when
// missing; a stored Vpp factor of 0 reads as 1. The device names and ids are taken as given.
calset ReadCalibrationStore(const QString &recordDeviceName, const QString &playbackDeviceName);
// Writes one side's section (created when missing) or the microphone section. Failed writes are
// ignored, as every settings write of the store.
void WriteInputCalibration(const QString &recordDeviceName, const calset &values);
// One input channel ('A' or 'B'): status, value, reference, unit, date, Vpp status (0) and factor;
// with inputLevel also InputLevelCalibrationValue, which both channels share.
void WriteChannelCalibration(const QString &recordDeviceName, QChar channel, const calchannel &values,
                             std::optional<qint32> inputLevel);
// The A-B level difference: status, value and date.
void WriteLevelDifference(const QString &recordDeviceName, const calset &values);
// Which playback device an output calibration was made on: its number and name at that time.
void WriteCalibratedOutputDevice(const QString &playbackDeviceName, qint32 playbackDeviceId);
void WriteOutputCalibration(const QString &playbackDeviceName, const calset &values);
void WriteMicrophoneCalibration(const calset &values);

// An instrument's copy of the store. input / output: whether the instrument uses a record / a
// playback device. Of an uncalibrated channel the level value is 0 and the Vpp factor 1; of an
// unmeasured difference the value is 0; without an output section the output status is 0 (the
// value stays as previous held it). The microphone values are read with the input. inputLevel
// receives the input volume to restore when channel A or B is calibrated (nullopt otherwise).
caldata InstrumentCalibration(const QString &recordDeviceName, bool input, const QString &playbackDeviceName,
                              bool output, const caldata &previous, std::optional<qint32> *inputLevel = nullptr);

// --- the .cal file -------------------------------------------------------------------------------

// The name a file is saved under: ".cal" appended unless the name ends in ".cal" or ".CAL"
// (so a.txt becomes a.txt.cal and x.Cal becomes x.Cal.cal).
QString CalFileName(const QString &chosenName);
// The 238 bytes of values; texts are cut to their widths; the Vpp factors are not in the file.
QByteArray EncodeCalFile(const calset &values);
// The values of a file: nullopt when it is shorter than 238 bytes or does not start with the magic.
// The version is not checked. Vpp factors keep their defaults.
std::optional<calset> DecodeCalFile(QByteArrayView bytes);

// Writes values to fileName (CalFileName already applied by the caller) atomically, under the wait
// cursor; a file that cannot be written leaves the old one and returns false with the reason.
bool SaveCalibrationFile(const QString &fileName, const calset &values, QString *error = nullptr);

// Asks whether a file for other devices is taken anyway; true = Yes.
using CalDeviceQuestion = std::function<bool(const QString &question)>;

// Loads a .cal file into values, whose device names are those chosen in the dialog: when the file's
// playback (then record) device name differs, ask decides, and No ends the load with nothing taken.
// Taken are all values but the device numbers and names and the Vpp factors; they are then written to
// the settings under the chosen devices' sections and the microphone section. Returns 0 when taken or
// declined, 1 when the file cannot be read, is shorter than the layout or lacks the magic (values
// unchanged, reason in error). Runs under the wait cursor.
int LoadCalibrationFile(const QString &fileName, calset &values, const CalDeviceQuestion &ask,
                        QString *error = nullptr);
