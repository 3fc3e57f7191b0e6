/*
 * Runs the dialog's input level, output level, level difference and microphone calibrations, from
 * the Start button to the stored result. A captured procedure checks its entries, keeps them in
 * pending_, starts a stimulus if it needs one, captures three buffers and then locks the controls
 * with BeginProcedure. Its Finish method calls TakeProcedureCapture, RefuseFaultyCapture and a
 * silence check in that order, and only then changes values and writes them. Refused measurements
 * therefore leave the calibration in force untouched. The output level read on an external meter
 * needs no capture and is completed within the click.
 */
#include "instruments/calibration/Calibrationprocedures.h"

#include "dsp/Calrules.h"
#include "dsp/Utilities.h"
#include "framework/Capturefault.h"
#include "framework/Devicechoice.h"
#include "instruments/Meterbars.h"
#include "instruments/calibration/Calibrationlevels.h"
#include "instruments/calibration/Devcalibration_frm.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace {

const QString BoxTitle = QStringLiteral("Ixo");
const QString InProgress = QStringLiteral("Calibration in progress...");
constexpr double PeakToPeakOfRms = 2 * std::numbers::sqrt2;  // a sine's peak-to-peak per volt rms
constexpr int SineWave = 1;  // index of "Sine Wave" in the signal lists

bool Ask(const QString &question)
{
    return ModalUi().MessageBox(BoxTitle, question, IModalUi::YesNo, IModalUi::Question) == IModalUi::Yes;
}

void Warn(const QString &text)
{
    ModalUi().MessageBox(BoxTitle, text, IModalUi::OkOnly, IModalUi::Warning);
}

void NotANumber(const QString &text)
{
    ModalUi().MessageBox(BoxTitle, QStringLiteral("'%1' is not a valid floating point value").arg(text),
                         IModalUi::OkOnly, IModalUi::Error);
}

QString Today()
{
    // The calibration file keeps ten characters of a date: a longer local form would be cut.
    const QDate today = QDate::currentDate();
    const QString local = QLocale().toString(today, QLocale::ShortFormat);
    // The ISO form, yyyy-MM-dd, has exactly ten characters and so fits whole.
    return local.size() <= 10 ? local : today.toString(Qt::ISODate);
}

QString ChannelName(int channel)
{
    return channel == 0 ? QStringLiteral("Ch A") : QStringLiteral("Ch B");
}

const QString OutputVolumeZero = QStringLiteral(
    "Warning!\nThe output volume is 0.\nRaise the Output Level before the output is calibrated.");

}  // namespace

// --- the arithmetic ----------------------------------------------------------------------------------

std::optional<typedlevel> TypedLevel(double typed, int unitIndex, int voltIndex)
{
    // Gives the typed level both as dBV and as volts rms. NaN and infinity are refused for each
    // unit; a value of 0 or below is refused only in volts, since 0 dBV and negative decibels are
    // ordinary levels.
    if (!std::isfinite(typed))
        return std::nullopt;
    typedlevel t;
    switch (unitIndex) {
    case 1:
        t.dbv = typed;
        t.unit = QStringLiteral("dBV");
        break;
    case 2:
        // The same voltage reads about 2.2 higher in dBu than in dBV, so the offset is subtracted.
        t.dbv = typed - DbuOffset;
        t.unit = QStringLiteral("dBu");
        break;
    default: {
        // The logarithm below needs a voltage above 0.
        if (!(typed > 0))
            return std::nullopt;
        static const char *const names[] = {"Vrms", "mVrms", "Vpp", "mVpp"};
        const int v = std::clamp(voltIndex, 0, 3);
        // Indexes 1 and 3 are the milli units, 2 and 3 the peak-to-peak ones. For example 2828
        // mVpp gives 2828 * 0.001 / 2.828, about 1 Vrms, which is 0 dBV.
        t.vrms = typed * (v == 1 || v == 3 ? 0.001 : 1.0) / (v >= 2 ? PeakToPeakOfRms : 1.0);
        t.dbv = 20 * std::log10(t.vrms);
        t.unit = QString::fromLatin1(names[v]);
        // Returns here because the rms voltage is already known; the decibel units leave the
        // switch and derive it from dbv below.
        return t;
    }
    }
    t.vrms = VrmsOfDbv(t.dbv);
    return t;
}

std::optional<channelcalibration> InputChannelCalibration(const typedlevel &typed, double measuredLevel,
                                                          qint32 peakToPeak)
{
    // A peak-to-peak of 0 would be divided by below, and a level that is not finite would spoil
    // the offset. The caller reports both cases as silence.
    if (peakToPeak <= 0 || !std::isfinite(measuredLevel))
        return std::nullopt;
    channelcalibration c;
    // The offset in dB between the measured level and the real one: 0 dBV typed and -12 measured
    // give 12.
    c.value = typed.dbv - measuredLevel;
    // Volts per sample step, with the typed rms taken as that of a sine: 1 Vrms spans 2.828 V, and
    // over 28284 steps that makes 0.0001 V.
    c.vpp = PeakToPeakOfRms * typed.vrms / peakToPeak;
    return c;
}

// Volts rms per step of the volume position: 2 V at position 50000 gives 0.00004. Callers pass 0
// for a volume they could not read, so an unreadable volume and a volume of zero end in the same
// refusal.
std::optional<double> OutputValuePerStep(double vrms, double volumePosition)
{
    if (!(volumePosition > 0) || !(vrms > 0) || !std::isfinite(vrms) || !std::isfinite(volumePosition))
        return std::nullopt;
    return vrms / volumePosition;
}

bool LevelDifferenceAccepted(double difference)
{
    // The size is rounded to three decimals before it is compared, and the sign does not matter.
    // With the 2.0 dB limit named in the warning, 2.0004 rounds to 2.000 and passes, while 2.0006
    // rounds to 2.001 and is refused.
    return std::isfinite(difference) && std::round(std::abs(difference) * 1000) / 1000 <= MaxLevelDifferenceDb;
}

// Takes the preamplifier gain out of the measured voltage and divides by the sound pressure. With
// the usual reference of 20 micropascals, 94 dB is about 1 Pa; -20 dBV is 100 mV, a gain of 20 dB
// leaves 10 mV, and the result is about 10 mV/Pa.
double MicrophoneSensitivityOf(double splDb, double gainDb, double dbv)
{
    const double pascal = std::pow(10.0, splDb / 20) * ReferencePressurePa;
    const double millivolts = VrmsOfDbv(dbv) * 1000;
    return millivolts / std::pow(10.0, gainDb / 20) / pascal;
}

// --- the procedures' frame -----------------------------------------------------------------------------

void TDevCalibrationForm::BeginProcedure(Procedure procedure, QLabel *progress, const QString &text)
{
    // Called after StartCapture has succeeded: replacing a running Level Meter goes through
    // RestoreControls, which would enable the controls again if they had been locked earlier.
    procedure_ = procedure;
    if (progress) {
        // The label takes the dialog's own colours, so the progress text does not inherit whatever
        // colours the last status gave it.
        QPalette p = progress->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        p.setColor(QPalette::Window, palette().color(QPalette::Window));
        progress->setPalette(p);
        progress->setAlignment(Qt::AlignCenter);
        progress->setText(text);
    }
    SetProcedureControlsEnabled(false);
    SetBusyCursor(true);
}

// Counterpart of BeginProcedure. The Finish methods call it before they show a warning, so that
// the controls and the normal cursor are back while the message box waits.
void TDevCalibrationForm::EndProcedure()
{
    procedure_ = Procedure::None;
    SetProcedureControlsEnabled(true);
    SetBusyCursor(false);
    UpdateEngineButtons();
    RefreshStatus();
}

void TDevCalibrationForm::SetProcedureControlsEnabled(bool enabled)
{
    // Whatever would change the devices, the values or the running engine under a procedure.
    for (QWidget *w : std::initializer_list<QWidget *>{
             btn_Start, btn_Reset, btn_Start1, btn_Reset1, btn_Start2, btn_Reset2, btn_Start3, btn_Reset3, Button2,
             Button18, ComboBox12, Edit2, ComboBox2, ComboBox3, ComboBox6, ComboBox7, ComboBox1, ComboBox9, Edit4,
             Button15, Button16, ComboBox4, ComboBox5, Button17, Button6})
        w->setEnabled(enabled);
}

void TDevCalibrationForm::SetBusyCursor(bool busy)
{
    // Qt keeps override cursors on a stack. Ignoring a repeated request makes sure that one set is
    // matched by one restore, although StartCapture and BeginProcedure may both ask for the busy
    // cursor.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void TDevCalibrationForm::RefuseSilence(const QString &channels)
{
    Warn(QStringLiteral("Warning!\nNo signal on %1.\nCheck the connections and the levels on the mixer.\n"
                        "The calibration has not been changed.")
             .arg(channels));
}

// channels is a mask of the inputs the procedure relies on: bit 0 for Ch A, bit 1 for Ch B. On
// true the procedure has been ended and the user warned, so the caller only returns.
bool TDevCalibrationForm::RefuseFaultyCapture(quint32 channels)
{
    {
        // The structured binding keeps the lock in held while the counted faults are added. The
        // braces end that hold before CaptureBlocksFault locks the same mutex.
        const auto [held, counted] =
            SettleOutputAccount(outputs_, [this] { return std::unique_lock(levelsMutex_); });
        blocksFault_ |= counted;
    }
    capturefault fault = CaptureBlocksFault();
    // Overload on an input that is not being measured does not count: with mask 1 an overdriven Ch
    // B is ignored. Lost frames and output interruptions are not masked.
    fault.overload &= channels;
    if (!fault.Faulty())
        return false;
    EndProcedure();
    // When several faults occurred, the advice follows the first that applies, in the order
    // overload, gaps, interrupted playback, while CaptureFaultText receives the whole fault.
    QString text = QStringLiteral("Warning!\n") + CaptureFaultText(fault) + QStringLiteral(".\n");
    if (fault.overload != 0)
        text += QStringLiteral("The input was driven beyond full scale.\nLower the output level or the input level "
                               "and repeat.\n");
    else if (fault.lostFrames != 0)
        text += QStringLiteral("The recording has gaps.\nRepeat the calibration.\n");
    else
        text += QStringLiteral("The signal played was interrupted.\nRepeat the calibration.\n");
    Warn(text + QStringLiteral("The calibration has not been changed."));
    return true;
}

void TDevCalibrationForm::StoreOutputCalibration(double perStep, quint32 volume, bool withDevice)
{
    values.outputValue = perStep;
    values.outputStatus = 1;
    // The reference is the volume position at which perStep was found. withDevice decides whether
    // the playback device is recorded as the calibrated one too.
    values.outputReference = double(volume);
    values.outputDate = Today();
    if (withDevice)
        WriteCalibratedOutputDevice(playbackDeviceName, playbackDeviceId);
    WriteOutputCalibration(playbackDeviceName, values);
}

// --- input level ---------------------------------------------------------------------------------------

void TDevCalibrationForm::btn_StartClick()
{
    const QString text = Edit2->text().trimmed();
    if (text.isEmpty()) {
        Warn(QStringLiteral("Warning!\nLevel of signal applied on selected input channel\nmust be provided before "
                            "start the calibration process"));
        Edit2->setFocus();
        return;
    }
    const std::optional<double> typed = TextToFloat(text);
    if (!typed) {
        NotANumber(text);
        Edit2->setFocus();
        return;
    }
    const int unitIndex = ComboBox2->currentIndex(), voltIndex = ComboBox3->currentIndex();
    // Here the conversion serves only as a check, so that a bad entry is refused before anything
    // plays. The Finish method converts the same entry again from pending_.
    if (!TypedLevel(*typed, unitIndex, voltIndex)) {
        Warn(QStringLiteral("Warning!\nA level in volts must be above 0."));
        Edit2->setFocus();
        return;
    }
    // Any index other than 1 means channel A, including -1 when nothing is selected.
    const int channel = ComboBox12->currentIndex() == 1 ? 1 : 0;
    if ((channel == 0 ? values.channelA : values.channelB).status == 1 &&
        !Ask(QStringLiteral("Warning!\nInput Level calibration data on selected channel will be lost\n"
                            "Do you want to proceed?")))
        return;
    // A copy of the entries as they stood at the click; the Finish method works from it and does
    // not read the controls again.
    pending_ = pending{channel, *typed, unitIndex, voltIndex, ComboBox6->currentIndex()};
    // The stimulus starts before the capture, so it is already playing when the first block is
    // recorded.
    if (!StartListedStimulus(pending_.signalIndex))
        return;
    // Three buffers are captured and the levels of the last measured block count, which gives the
    // signal time to settle. The 100 ms pause applies only if the Level Meter had to be stopped.
    if (!StartCapture(3, [this](TWorkerThread *t) { FinishInputLevelCalibration(t); }, 100)) {
        StopGenerator();
        return;
    }
    BeginProcedure(Procedure::InputLevel, channel == 0 ? Label1 : Label5, InProgress);
}

void TDevCalibrationForm::FinishInputLevelCalibration(TWorkerThread *thread)
{
    if (!TakeProcedureCapture(thread))
        return;
    const blocklevels r = LastLevels();
    const int ch = pending_.channel;
    if (RefuseFaultyCapture(1u << ch))
        return;
    // Both the level in dBV and the rms voltage come from the typed entry, and the latter is
    // needed again below for the output.
    const std::optional<typedlevel> typed = TypedLevel(pending_.typed, pending_.unitIndex, pending_.voltIndex);
    const std::optional<channelcalibration> result =
        typed ? InputChannelCalibration(*typed, ch == 0 ? r.levelA : r.levelB, ch == 0 ? r.peakToPeakA : r.peakToPeakB)
              : std::nullopt;
    // No result is treated like silence, because a block without any peak-to-peak swing yields
    // none.
    if ((ch == 0 ? r.silentA : r.silentB) || !result) {
        EndProcedure();
        RefuseSilence(ChannelName(ch));
        return;
    }
    calchannel &c = ch == 0 ? values.channelA : values.channelB;
    c.status = 1;
    c.value = result->value;
    // The reference keeps the number as typed, in the unit stored beside it, whereas value is the
    // offset in dB.
    c.reference = pending_.typed;
    c.unit = typed->unit;
    c.date = Today();
    c.vpp = result->vpp;
    // The calibration holds at the input volume it was measured at, whoever set it: the instruments
    // restore this volume when they load the calibration.
    if (const std::optional<quint32> volume = InputVolume())
        values.inputLevel = qint32(*volume);
    WriteChannelCalibration(recordDeviceName, ch == 0 ? u'A' : u'B', c, values.inputLevel);
    // The input calibration is already written and the procedure over when the output question
    // appears, so answering No loses nothing.
    EndProcedure();

    // The dialog's own full-scale sine made the typed voltage at the present output volume. Noise
    // at full scale has another rms than a sine, so only the sine calibrates the output.
    if (pending_.signalIndex != SineWave || !Ask(QStringLiteral("Do you want use the calibration eaven for the output?\n")))
        return;
    const std::optional<quint32> volume = OutputVolume();
    // The typed voltage belongs to the volume position read now: 1 Vrms at position 40000 gives
    // 0.000025 V per step.
    const std::optional<double> perStep = OutputValuePerStep(typed->vrms, volume ? double(*volume) : 0.0);
    if (!perStep) {
        Warn(OutputVolumeZero);
        return;
    }
    StoreOutputCalibration(*perStep, *volume, true);
    RefreshStatus();
}

void TDevCalibrationForm::btn_ResetClick()
{
    const int ch = ComboBox12->currentIndex() == 1 ? 1 : 0;
    if (Ask(QStringLiteral("Warning!\nInput Level calibration data on Channel %1 will be lost\nDo you want to proceed?")
                .arg(QChar(ch == 0 ? u'A' : u'B')))) {
        calchannel &c = ch == 0 ? values.channelA : values.channelB;
        // Status 0 is what makes the channel count as uncalibrated: the output and microphone
        // procedures insist on a status of 1 for the input they measure through.
        c.status = 0;
        c.value = 0;
        c.date.clear();
        c.vpp = 1;
        if (ch == 1)
            c.reference = 0;
        // The input volume stays: the other channel's calibration holds at it.
        WriteChannelCalibration(recordDeviceName, ch == 0 ? u'A' : u'B', c, std::nullopt);
    }
    RefreshStatus();
}

// --- output level --------------------------------------------------------------------------------------

void TDevCalibrationForm::btn_Start1Click()
{
    // Index 0 means an external meter whose reading is typed in; 1 and 2 measure through Ch A and
    // Ch B, whose own calibration must exist because it supplies the volts.
    const int way = ComboBox7->currentIndex();
    if ((way == 1 && values.channelA.status != 1) || (way == 2 && values.channelB.status != 1)) {
        Warn(QStringLiteral("Warning!\nThe channel you choose is still not calibrated.\nBefore use this channel to "
                            "measure the output level, its input level must be calibrated."));
        return;
    }
    // Measured through an input, the output must already play the dialog's full-scale sine.
    if (way != 0 && !generatorThread_) {
        Warn(QStringLiteral("Warning!\nNothing plays on the output.\nTurn the Sine Generator on: the output "
                            "level is measured with its full-scale sine."));
        return;
    }
    // Checked before anything plays or is overwritten, since the volts per step are found by
    // dividing by this position.
    const std::optional<quint32> volume = OutputVolume();
    if (!volume || *volume == 0) {
        Warn(OutputVolumeZero);
        return;
    }
    if (values.outputStatus == 1 &&
        !Ask(QStringLiteral("Warning!\nOutput Level calibration data will be lost\nDo you want to proceed?")))
        return;

    if (way == 0) {
        // An external meter reads the 1 kHz full-scale sine while the user is asked.
        StopGenerator();
        meter->DeviceName = recordDeviceName;
        meter->SampleRate = DeviceSampleRate(sampleRateIndex);
        if (!meter->IsMeterRunning())
            meter->StartMeter();
        // The sine plays for as long as the input box is open and is stopped before the answer is
        // looked at, so each way out below leaves the output silent.
        if (!StartStimulus(10, 0, 1000))
            return;
        const std::optional<QString> answer =
            ModalUi().InputBox(BoxTitle, QStringLiteral("Enter measured value [Vrms]"), QString());
        StopGenerator();
        if (!answer || answer->trimmed().isEmpty()) {
            RefreshStatus();  // cancelled: the calibration in force stays
            return;
        }
        const std::optional<QString> plain = ExpandSiPrefix(answer->trimmed());
        const std::optional<double> vrms = plain ? TextToFloat(*plain) : std::nullopt;
        // An unreadable answer, zero and a negative number all end up without a result and share
        // one warning.
        const std::optional<double> perStep = vrms ? OutputValuePerStep(*vrms, double(*volume)) : std::nullopt;
        if (!perStep) {
            Warn(QStringLiteral("Warning!\nThe measured value must be a number above 0 Vrms.\n"
                                "The calibration has not been changed."));
            RefreshStatus();
            return;
        }
        StoreOutputCalibration(*perStep, *volume, true);
        RefreshStatus();
        return;
    }

    pending_ = pending{};
    // Turns the list index into a channel: 1 becomes 0 for Ch A, 2 becomes 1 for Ch B.
    pending_.channel = way - 1;
    // No stimulus is started here, as the Sine Generator has been found running.
    // TakeProcedureCapture stops it when the capture ends.
    if (!StartCapture(3, [this](TWorkerThread *t) { FinishOutputLevelCalibration(t); }, 0))
        return;
    BeginProcedure(Procedure::OutputLevel, Label18, InProgress);
}

void TDevCalibrationForm::FinishOutputLevelCalibration(TWorkerThread *thread)
{
    if (!TakeProcedureCapture(thread))
        return;
    const blocklevels r = LastLevels();
    const int ch = pending_.channel;
    if (RefuseFaultyCapture(1u << ch))
        return;
    if (ch == 0 ? r.silentA : r.silentB) {
        EndProcedure();
        RefuseSilence(ChannelName(ch));
        return;
    }
    // The input's calibration turns the measured level into dBV and then into the volts present at
    // the output.
    const double vrms = VrmsOfDbv(ch == 0 ? DbvOfLevel(r.levelA, values.channelA.value)
                                          : DbvOfLevel(r.levelB, values.channelB.value));
    // The volume is read again at the end, so the stored reference is the position found after the
    // measurement. If it is missing or zero, the old calibration stays.
    const std::optional<quint32> volume = OutputVolume();
    const std::optional<double> perStep = OutputValuePerStep(vrms, volume ? double(*volume) : 0.0);
    if (!perStep) {
        EndProcedure();
        Warn(OutputVolumeZero);
        return;
    }
    StoreOutputCalibration(*perStep, *volume, false);
    Config().WriteInteger(OutputCalibrationSection(playbackDeviceName), QStringLiteral("OutputBufferReset"), 0);
    EndProcedure();
}

void TDevCalibrationForm::btn_Reset1Click()
{
    if (Ask(QStringLiteral("Warning!\nOutput Level calibration data will be lost\nDo you want to proceed?"))) {
        values.outputStatus = 0;
        values.outputReference = 0;
        values.outputValue = 0;
        values.outputDate.clear();
        WriteOutputCalibration(playbackDeviceName, values);
    }
    RefreshStatus();
}

// --- level difference ----------------------------------------------------------------------------------

void TDevCalibrationForm::btn_Start2Click()
{
    if (values.differenceStatus != 0 &&
        !Ask(QStringLiteral("Warning!\nAll the current calibration data will be lost\nDo you want to proceed?")))
        return;
    pending_ = pending{};
    // No channel is noted in pending_ because this procedure compares both.
    pending_.signalIndex = ComboBox1->currentIndex();
    if (!StartListedStimulus(pending_.signalIndex))
        return;
    if (!StartCapture(3, [this](TWorkerThread *t) { FinishLevelDifference(t); }, 0)) {
        StopGenerator();
        return;
    }
    BeginProcedure(Procedure::LevelDifference, Label4, QStringLiteral("Compensation in progress..."));
}

void TDevCalibrationForm::FinishLevelDifference(TWorkerThread *thread)
{
    if (!TakeProcedureCapture(thread))
        return;
    const blocklevels r = LastLevels();
    // Mask 3 covers both inputs: an overload on either one falsifies the difference.
    if (RefuseFaultyCapture(3u))
        return;
    // A difference needs a signal on both sides; the warning names the silent channel, or both of
    // them.
    if (r.silentA || r.silentB) {
        EndProcedure();
        RefuseSilence(r.silentA && r.silentB ? QStringLiteral("Ch A and Ch B") : ChannelName(r.silentA ? 0 : 1));
        return;
    }
    if (!LevelDifferenceAccepted(r.levelDifference)) {
        // The compensation in force stays.
        EndProcedure();
        Warn(QStringLiteral("Warning!\nThe difference between left and right channel levels\nis higher than 2.0 "
                            "dB\nTry to check input/output connections and levels on the mixer\n"));
        return;
    }
    values.differenceStatus = 1;
    // Stored with its sign, which the acceptance test ignored, together with the index of the rate
    // the blocks were captured at.
    values.differenceValue = r.levelDifference;
    values.differenceRateIndex = sampleRateIndex;
    values.differenceDate = Today();
    WriteLevelDifference(recordDeviceName, values);
    EndProcedure();
}

void TDevCalibrationForm::btn_Reset2Click()
{
    if (Ask(QStringLiteral(
            "Warning!\nInput Level difference compensation data will be lost\nDo you want to proceed?"))) {
        values.differenceStatus = 0;
        values.differenceValue = 0;
        values.differenceDate.clear();
        WriteLevelDifference(recordDeviceName, values);
    }
    RefreshStatus();
}

// --- microphone ----------------------------------------------------------------------------------------

void TDevCalibrationForm::btn_Start3Click()
{
    const int ch = ComboBox9->currentIndex() == 1 ? 1 : 0;
    // The sensitivity is worked out from the voltage on this input, so its level calibration has
    // to come first.
    if ((ch == 0 ? values.channelA : values.channelB).status != 1) {
        Warn(QStringLiteral("Warning!\n Before proceed with the microphone sensitivity estimation on Channel %1\n"
                            "the input level calibration of the same channel has to be done")
                 .arg(QChar(ch == 0 ? u'A' : u'B')));
        return;
    }
    const QString text = Edit4->text().trimmed();
    const std::optional<double> spl = TextToFloat(text);
    // Unreadable text, zero, negative numbers and NaN are refused alike, and the focus goes back
    // to the entry.
    if (!spl || !(*spl > 0)) {
        Warn(QStringLiteral("Warning!\nsound level value applied to the microphone must be provided before start "
                            "the calibration"));
        Edit4->setFocus();
        return;
    }
    if (Label6->text().isEmpty()) {
        Warn(QStringLiteral("Warning!\nmicrophone preamplifier gain must be provided before start the calibration"));
        return;
    }
    // The sound comes from an external source (a calibrator) at the typed level.
    pending_ = pending{};
    pending_.channel = ch;
    pending_.typed = *spl;
    // No stimulus is started. If the Level Meter was running, half a second passes between its end
    // and the new capture.
    if (!StartCapture(3, [this](TWorkerThread *t) { FinishMicrophoneCalibration(t); }, 500))
        return;
    // This procedure has no progress label, so only the controls and the cursor show that it is
    // running.
    BeginProcedure(Procedure::Microphone, nullptr, QString());
}

void TDevCalibrationForm::FinishMicrophoneCalibration(TWorkerThread *thread)
{
    if (!TakeProcedureCapture(thread))
        return;
    const blocklevels r = LastLevels();
    const int ch = pending_.channel;
    if (RefuseFaultyCapture(1u << ch))
        return;
    if (ch == 0 ? r.silentA : r.silentB) {
        EndProcedure();
        RefuseSilence(ChannelName(ch));
        return;
    }
    // The channel's own calibration gives the voltage behind the preamplifier; the gain is removed
    // in MicrophoneSensitivityOf.
    const double dbv = ch == 0 ? DbvOfLevel(r.levelA, values.channelA.value) : DbvOfLevel(r.levelB, values.channelB.value);
    const double sensitivity = MicrophoneSensitivityOf(pending_.typed, values.microphoneGain, dbv);
    // A result that is not finite and above 0 could not be used for dBSpl, so the sensitivity in
    // force is kept.
    if (std::isfinite(sensitivity) && sensitivity > 0) {
        values.microphoneSensitivity = sensitivity;
        WriteMicrophoneCalibration(values);
    }
    EndProcedure();
}

void TDevCalibrationForm::btn_Reset3Click()
{
    WriteMicrophoneCalibration(values);
    RefreshStatus();
}

void TDevCalibrationForm::Button15Click()
{
    const std::optional<QString> answer = ModalUi().InputBox(BoxTitle, QStringLiteral("Microphone sensitivity [mV/Pa]"),
                                                             FixedText(values.microphoneSensitivity, 2));
    if (!answer)
        return;
    const std::optional<QString> plain = ExpandSiPrefix(answer->trimmed());
    // Empty or unreadable text gives no value and the sensitivity stays as it was; only cancelling
    // returns before the write and the refresh.
    const std::optional<double> sensitivity = plain && !plain->isEmpty() ? TextToFloat(*plain) : std::nullopt;
    // Only a sensitivity above 0 converts a voltage into a sound pressure.
    if (sensitivity && *sensitivity > 0 && std::isfinite(*sensitivity))
        values.microphoneSensitivity = *sensitivity;
    WriteMicrophoneCalibration(values);
    RefreshStatus();
}

void TDevCalibrationForm::Button16Click()
{
    const std::optional<QString> answer = ModalUi().InputBox(
        BoxTitle, QStringLiteral("Microphone preamplifer gain [dB]"), FixedText(values.microphoneGain, 2));
    if (!answer || answer->trimmed().isEmpty())
        return;
    const std::optional<double> gain = TextToFloat(answer->trimmed());
    // Zero and negative gains are accepted, as both are meaningful in decibels; only text that
    // gives no finite number is refused, with a message.
    if (!gain || !std::isfinite(*gain)) {
        NotANumber(*answer);
        return;
    }
    // The new gain enters the dBSpl read-out and the next microphone calibration; the stored
    // sensitivity is not recalculated.
    values.microphoneGain = *gain;
    WriteMicrophoneCalibration(values);
    RefreshStatus();
}
