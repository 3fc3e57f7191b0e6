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
// The values and the .cal file's codec are in framework/Calfile.
//
// The settings functions create their own Config and may run on any thread; the file operations
// run on the GUI thread (wait cursor, questions).
#include "framework/Caldata.h"
#include "framework/Calfile.h"

#include <QString>

#include <functional>
#include <optional>

// The section of a device. The name is appended as it is, except that '%' and '\' become "%25"
// and "%5C": a backslash would otherwise split the name into keys of its own (so that "Line\2" lay
// inside "Line"), and encoding '%' keeps every name's section its own.
QString InputCalibrationSection(const QString &recordDeviceName);
QString OutputCalibrationSection(const QString &playbackDeviceName);
extern const QString MicrophoneSection;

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

// Writes values to fileName (CalFileName already applied by the caller) atomically, under the wait
// cursor; a file that cannot be written leaves the old one and returns false with the reason.
bool SaveCalibrationFile(const QString &fileName, const calset &values, QString *error = nullptr);

// Asks whether a file for other devices is taken anyway; true = Yes.
using CalDeviceQuestion = std::function<bool(const QString &question)>;

// Loads a .cal file into values, whose device names are those chosen in the dialog: when the file's
// playback (then record) device name differs, ask decides, and No ends the load with nothing taken.
// Taken are all values but the device numbers and names and the Vpp factors; they are then written to
// the settings under the chosen devices' sections and the microphone section. Returns 0 when taken or
// declined, 1 when the file cannot be read, is no regular file, is shorter than the layout, lacks the
// magic or holds values CalValuesProblem refuses (values and settings unchanged, reason in error).
// Runs under the wait cursor.
int LoadCalibrationFile(const QString &fileName, calset &values, const CalDeviceQuestion &ask,
                        QString *error = nullptr);
