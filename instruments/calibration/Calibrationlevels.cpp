/*
 * Plays the calibration dialog's stimulus, captures the record device in whole blocks and turns
 * each block into levels for the read-out and the procedures. StartCapture sizes the buffers and
 * clears the shared results before its thread starts; HandleCalibrationBlock then stores levels
 * and faults under levelsMutex_ and queues ShowLevelReadout for the GUI. A procedure's end handler
 * first calls TakeProcedureCapture, then reads LastLevels and CaptureBlocksFault. generatorThread_
 * and captureThread_ hold the running threads, and their end handlers compare against these
 * members to ignore a thread that is no longer current.
 */
#include "instruments/calibration/Calibrationlevels.h"

#include "audio/Capturethread.h"
#include "audio/Siggenthread.h"
#include "dsp/Calrules.h"
#include "dsp/Utilities.h"
#include "framework/Captureblock.h"
#include "framework/Capturefault.h"
#include "framework/Devicechoice.h"
#include "instruments/Meterbars.h"
#include "instruments/calibration/Devcalibration_frm.h"
#include "platform/Messages.h"
#include "platform/Modalui.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

const QString BoxTitle = QStringLiteral("Ixo");

// A signal class and type of the generator (SignalClass + SignalType).
constexpr int SineClass = 10, NoiseClass = 20;
constexpr int PinkNoise = 0, WhiteNoise = 1;

}  // namespace

int CalibrationBlockFrames(int rateIndex)
{
    // The clamp keeps the shift within 0 to 3, so an index of -1 yields 32768 frames and an index
    // of 7 yields 262144.
    return 32768 << std::clamp(rateIndex, 0, 3);
}

streamdata CalibrationCaptureStream(int recordDeviceId, int rateIndex)
{
    streamdata s;
    s.deviceId = recordDeviceId;
    s.sampleRate = DeviceSampleRate(rateIndex);
    s.bitsPerSample = 16;
    s.channels = 2;
    // The index of the last buffer, so 7 stands for eight buffers.
    s.lastBuffer = 7;
    // Two bytes per sample, two channels and one block of frames: 2 * 2 * 32768 = 131072 at rate
    // index 0. HandleCalibrationBlock drops a buffer that does not hold a whole block.
    s.bufferSize = 2.0 * 2 * CalibrationBlockFrames(rateIndex);
    return s;
}

streamdata CalibrationStimulusStream(int playbackDeviceId, int rateIndex, int bitsIndex)
{
    streamdata s;
    s.deviceId = playbackDeviceId;
    s.sampleRate = DeviceSampleRate(rateIndex);
    s.bitsPerSample = DeviceBitsPerSample(bitsIndex);
    s.channels = 2;
    s.lastBuffer = 3;
    s.bufferSize = 256.0;
    return s;
}

QString FixedText(double value, int decimals)
{
    // No "-0.000" for a value that rounds to zero.
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    // QString::number writes a point in every locale, so the separator is swapped afterwards. With
    // 3 decimals the threshold above is 0.0005: -0.0004 reads "0.000" and -0.0006 reads "-0.001".
    return QString::number(value, 'f', decimals).replace(u'.', LocaleDecimalSeparator());
}

// A unit outside 1 to 3 falls back to Vrms, as it does in LevelReadoutText, so that name and value
// stay in step.
QString ReadoutUnitName(int unit)
{
    switch (unit) {
    case 1:
        return QStringLiteral("dBV");
    case 2:
        return QStringLiteral("dBu");
    case 3:
        return QStringLiteral("dBSpl");
    default:
        return QStringLiteral("Vrms");
    }
}

QString LevelReadoutText(double dbv, int unit, double sensitivityMvPerPa, double preampGainDb)
{
    double value = dbv;
    QString name = ReadoutUnitName(unit);
    switch (unit) {
    case 1:
        break;
    case 2:
        value = DbuOfDbv(dbv);
        break;
    case 3:
        value = DbSplOfVrms(VrmsOfDbv(dbv), sensitivityMvPerPa, preampGainDb);
        break;
    default:
        value = VrmsOfDbv(dbv);
        // Below 1 V the value is scaled and the name replaced together: 0.0005 V reads 500.000 in
        // microvolts and 0.25 V reads 250.000 mVrms. Exactly 0.001 V falls into the second branch
        // as 1.000 mVrms.
        if (value < 0.001) {
            value *= 1e6;
            name = QChar(0x00B5) + QStringLiteral("Vrms");
        } else if (value < 1) {
            value *= 1000;
            name = QStringLiteral("mVrms");
        }
        break;
    }
    if (!std::isfinite(value))
        return QStringLiteral("--- ") + name;
    return FixedText(value, 3) + u' ' + name;
}

// --- the dialog's level engine -------------------------------------------------------------------

blocklevels TDevCalibrationForm::LastLevels() const
{
    // The copy is made under the lock, so a reader cannot get one channel from one block and the
    // other from the next.
    std::lock_guard lock(levelsMutex_);
    return levels_;
}

capturefault TDevCalibrationForm::CaptureBlocksFault() const
{
    std::lock_guard lock(levelsMutex_);
    capturefault fault = blocksFault_;
    // The late part is merged into a copy; asking for the fault does not change what has been
    // gathered.
    fault |= outputs_.late;
    return fault;
}

void TDevCalibrationForm::HandleCalibrationBlock(const WAVEHDR *header)
{
    // blockFrames_ and rawSamples_ are set before the capture starts and kept while it runs.
    if (!header || blockFrames_ <= 0)
        return;
    // Only whole blocks are measured: the window and the level refer to N frames.
    if (UnpackCaptureFrames(*header, 16, 2, blockFrames_, rawSamples_) != blockFrames_)
        return;
    // Measuring happens before the lock is taken, so the GUI waits only for the short store below
    // and not for the work on up to 262144 frames.
    const blocklevels measured = MeasureBlockLevels(rawSamples_, blockFrames_);
    capturefault fault = CaptureBlockFault(*header, captureStream, blockFrames_, lostSeen_);
    {
        std::lock_guard lock(levelsMutex_);
        // A level heard while the dialog's tone (or another output) starved or stopped is none.
        fault |= outputs_.Block(*header).added;
        // The levels are replaced by each block, whereas the faults add up over the capture. An
        // overload in the first of three blocks therefore still counts against the levels taken
        // from the third.
        levels_ = measured;
        blocksFault_ |= fault;
        levelsShown_ = true;
    }
    // TakeProcedureCapture needs this count to be at least 1 before it lets a procedure use the
    // levels.
    ++blocksMeasured_;
    // At most one read-out waits in the event queue. exchange returns the previous flag, so while
    // a request is pending further blocks just replace the levels that it will show.
    if (!readoutPending_.exchange(true))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the levels are read: a block that arrives during the display then
                // queues another read-out instead of being missed.
                readoutPending_ = false;
                ShowLevelReadout();
            },
            Qt::QueuedConnection);
}

void TDevCalibrationForm::ShowLevelReadout()
{
    blocklevels r;
    {
        std::lock_guard lock(levelsMutex_);
        // A read-out queued before the Level Meter stopped can still arrive afterwards; the
        // cleared flag keeps it from overwriting the zeros set by LevelMeterStopped.
        if (!levelsShown_)
            return;
        r = levels_;
    }
    // Each channel is converted with its own calibration value, and the labels are set from the
    // copy after the lock is released.
    const auto show = [this](QLabel *label, bool silent, double level, double value) {
        label->setText(silent ? QStringLiteral("No signal")
                              : LevelReadoutText(DbvOfLevel(level, value), readoutUnit, values.microphoneSensitivity,
                                                 values.microphoneGain));
    };
    show(Label16, r.silentA, r.levelA, values.channelA.value);
    show(Label17, r.silentB, r.levelB, values.channelB.value);
}

// The result tells the caller whether the procedure may go on, not whether something was started:
// "Off" returns true without touching the generator, while a cancelled or refused frequency
// returns false before the running generator is stopped.
bool TDevCalibrationForm::StartListedStimulus(int signalIndex)
{
    switch (signalIndex) {
    case 1: {
        const std::optional<QString> answer =
            ModalUi().InputBox(BoxTitle, QStringLiteral("Sine Wave Frequency [Hz]"), QStringLiteral("1000"));
        const std::optional<QString> plain = answer ? ExpandSiPrefix(answer->trimmed()) : std::nullopt;
        if (!answer || answer->trimmed().isEmpty())
            return false;
        const std::optional<double> frequency = plain ? TextToFloat(*plain) : std::nullopt;
        if (!frequency) {
            ModalUi().MessageBox(BoxTitle, QStringLiteral("'%1' is not a valid floating point value").arg(*answer),
                                 IModalUi::OkOnly, IModalUi::Error);
            return false;
        }
        // Written as a negation so that NaN is refused along with zero and negative numbers.
        if (!(*frequency > 0))
            return false;
        return StartStimulus(SineClass, 0, *frequency);
    }
    case 2:
        return StartStimulus(NoiseClass, PinkNoise, 0);
    case 3:
        return StartStimulus(NoiseClass, WhiteNoise, 0);
    default:
        return true;  // "Off (External)": a running Sine Generator goes on as the stimulus
    }
}

bool TDevCalibrationForm::StartStimulus(int signalClass, int signalType, double frequency)
{
    // The previous generator has ended before the new one is created, so two never play at once.
    // It stays stopped even when the new one is refused below.
    StopGenerator();
    if (playbackDeviceId < 0) {
        ModalUi().MessageBox(BoxTitle, AudioDeviceProblemText(), IModalUi::OkOnly, IModalUi::Error);
        return false;
    }
    generatorStream = CalibrationStimulusStream(playbackDeviceId, sampleRateIndex, bitsPerSampleIndex);
    auto generator = std::make_shared<TSignalGeneratorThread>(true, generatorStream, QStringLiteral("0"));
    const auto refuse = [](const QString &why) {
        ModalUi().MessageBox(BoxTitle, AudioDeviceProblemText() + u'\n' + why, IModalUi::OkOnly, IModalUi::Error);
        return false;
    };
    if (generator->Failed())
        return refuse(generator->LastError());
    // Full scale on both channels: the procedures rely on it.
    generator->SignalClass = signalClass;
    generator->SignalType = signalType;
    generator->level = 0.0;
    generator->NoiseChannelsMode = 0;
    generator->ChAFrequency = frequency;
    generator->ChBFrequency = frequency;
    generator->PhaseDifferance = 0.0;
    generator->setPriority(ThreadPriority::Normal);
    // Only a generator that stops by itself (its device gone) gets here: StopGenerator detaches it.
    generator->OnTerminate = [this](TWorkerThread *t) {
        // Ignores the notice of a generator that has been replaced or released in the meantime.
        if (generatorThread_.get() != t)
            return;
        // The text is fetched before the reset, after which generatorThread_ is null. The message
        // box comes last, when member and buttons already show the generator as gone.
        const QString error = generatorThread_->LastError();
        generatorThread_.reset();
        UpdateEngineButtons();
        if (!error.isEmpty())
            ModalUi().MessageBox(BoxTitle, QStringLiteral("The signal generator stopped:\n") + error,
                                 IModalUi::OkOnly, IModalUi::Warning);
    };
    // Set before Start, because OnTerminate accepts only the thread held here; one that ended at
    // once would otherwise go unnoticed.
    generatorThread_ = generator;
    if (!generator->Start()) {
        generator->OnTerminate = nullptr;
        generatorThread_.reset();
        return refuse(QStringLiteral("The generator thread could not start"));
    }
    UpdateEngineButtons();
    return true;
}

void TDevCalibrationForm::StopGenerator()
{
    // Moving the pointer out empties the member before the wait, while the local copy keeps the
    // thread object alive until it has ended. With no generator running, only the buttons are
    // refreshed.
    const std::shared_ptr<TSignalGeneratorThread> generator = std::move(generatorThread_);
    generatorThread_.reset();
    if (generator) {
        // Detached before the quit message, so a requested stop does not bring up the "stopped"
        // warning.
        generator->OnTerminate = nullptr;
        PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
        generator->WaitFor();
    }
    UpdateEngineButtons();
}

// bufferLimit 0 marks the Level Meter, which runs until it is stopped; the procedures pass 3. The
// pause applies only when a running meter had to be stopped first. A false result means that the
// user has been told and nothing is being captured.
bool TDevCalibrationForm::StartCapture(int bufferLimit, const EndHandler &onEnd, int pauseMs)
{
    if (captureThread_) {
        // Only the Level Meter's capture can run here; the procedure takes its place.
        SetBusyCursor(true);
        StopCapture([this](TWorkerThread *) { RestoreControls(); });
        if (pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
    }
    if (recordDeviceId < 0) {
        SetBusyCursor(false);
        ModalUi().MessageBox(BoxTitle, AudioDeviceProblemText(), IModalUi::OkOnly, IModalUi::Error);
        return false;
    }
    blockFrames_ = CalibrationBlockFrames(sampleRateIndex);
    captureStream = CalibrationCaptureStream(recordDeviceId, sampleRateIndex);
    meter->DeviceIndex = recordDeviceId;
    meter->DeviceName = recordDeviceName;
    meter->SampleRate = DeviceSampleRate(sampleRateIndex);
    if (!meter->IsMeterRunning())
        meter->StartMeter();
    // Two samples per frame, so 65536 entries at rate index 0. The buffer gets its size here,
    // while no capture thread is using it.
    rawSamples_.assign(2 * std::size_t(blockFrames_), 0);
    {
        // Drops the levels and faults of the previous run, so that an overload seen by the Level
        // Meter cannot refuse the procedure that takes its place.
        std::lock_guard lock(levelsMutex_);
        levels_ = blocklevels{};
        blocksFault_ = {};
        outputs_.Start();
    }
    lostSeen_ = 0;
    blocksMeasured_ = 0;
    auto capture = std::make_shared<TCaptureThread>(true, bufferLimit, captureStream, this, &CaptureBlockCallback);
    QString error;
    if (capture->Failed()) {
        error = capture->LastError();
    } else {
        // Handler and member are both in place before Start, since the end handlers check that the
        // ending thread is the one held in captureThread_.
        capture->OnTerminate = onEnd;
        captureThread_ = capture;
        levelMeterCapture_ = bufferLimit == 0;
        if (!capture->Start()) {
            capture->OnTerminate = nullptr;
            captureThread_.reset();
            error = QStringLiteral("The capture thread could not start");
        }
    }
    if (!error.isEmpty()) {
        meter->StopMeter();
        // The cursor may have turned busy above while the Level Meter was stopped; without such a
        // change this does nothing.
        SetBusyCursor(false);
        ModalUi().MessageBox(BoxTitle, AudioDeviceProblemText() + u'\n' + error, IModalUi::OkOnly, IModalUi::Error);
        return false;
    }
    UpdateEngineButtons();
    return true;
}

void TDevCalibrationForm::StopCapture(const EndHandler &onEnd)
{
    // The local copy keeps the thread alive while onEnd runs, because LevelMeterStopped releases
    // captureThread_ itself.
    const std::shared_ptr<TCaptureThread> capture = captureThread_;
    if (!capture)
        return;
    capture->OnTerminate = onEnd;
    PostThreadMessage(capture->ThreadID(), WM_QUIT, 0, 0);
    capture->WaitFor();  // runs onEnd
    // RestoreControls leaves the member set and LevelMeterStopped clears it; the comparison covers
    // both and would spare a different capture.
    if (captureThread_ == capture)
        captureThread_.reset();
    levelMeterCapture_ = false;
    UpdateEngineButtons();
}

void TDevCalibrationForm::Button2Click()
{
    if (generatorThread_) {
        StopGenerator();
        if (meter->IsMeterRunning())
            meter->StopMeter();
        return;
    }
    if (!(generatorFrequency > 0))
        generatorFrequency = 1000;
    const std::optional<QString> answer =
        ModalUi().InputBox(BoxTitle, QStringLiteral("Sine Wave Frequency [Hz]"), FloatToText(generatorFrequency));
    const std::optional<QString> plain = answer ? ExpandSiPrefix(answer->trimmed()) : std::nullopt;
    const std::optional<double> frequency = plain && !plain->isEmpty() ? TextToFloat(*plain) : std::nullopt;
    if (!frequency || !(*frequency > 0))
        return;
    // Kept so that the next click offers the same frequency. A cancelled, unreadable or
    // non-positive answer leaves the earlier one in place.
    generatorFrequency = *frequency;
    meter->DeviceName = recordDeviceName;
    meter->SampleRate = DeviceSampleRate(sampleRateIndex);
    if (!meter->IsMeterRunning())
        meter->StartMeter();
    StartStimulus(SineClass, 0, generatorFrequency);
}

void TDevCalibrationForm::Button18Click()
{
    if (captureThread_) {
        if (meter->IsMeterRunning())
            meter->StopMeter();
        // StopCapture puts this handler in place of the one given at the start, so switching the
        // meter off by hand shows no warning.
        StopCapture([this](TWorkerThread *) { LevelMeterStopped(); });
        return;
    }
    StartCapture(0, [this](TWorkerThread *t) {
        // Only a capture that ended by itself gets here (its device gone).
        if (captureThread_.get() != t)
            return;
        const QString error = captureThread_->LastError();
        LevelMeterStopped();
        if (!error.isEmpty())
            ModalUi().MessageBox(BoxTitle, QStringLiteral("The level meter stopped:\n") + error, IModalUi::OkOnly,
                                 IModalUi::Warning);
    }, 0);
}

void TDevCalibrationForm::LevelMeterStopped()
{
    captureThread_.reset();
    levelMeterCapture_ = false;
    // The capture thread has ended by now, so the buffer can go; at the highest rate it holds
    // 524288 samples.
    rawSamples_.clear();
    rawSamples_.shrink_to_fit();
    {
        std::lock_guard lock(levelsMutex_);
        levelsShown_ = false;
    }
    const QString zero = FixedText(0, 3) + u' ' + ReadoutUnitName(readoutUnit);
    Label16->setText(zero);
    Label17->setText(zero);
    UpdateEngineButtons();
}

// End handler for a Level Meter that gives way to a procedure. It enables the controls, and
// BeginProcedure disables them again once the new capture runs.
void TDevCalibrationForm::RestoreControls()
{
    if (meter->IsMeterRunning())
        meter->StopMeter();
    levelMeterCapture_ = false;
    SetProcedureControlsEnabled(true);
    UpdateEngineButtons();
    RefreshStatus();
}

void TDevCalibrationForm::UpdateEngineButtons()
{
    Button2->setText(generatorThread_ ? QStringLiteral("Off") : QStringLiteral("On"));
    // A procedure also fills captureThread_, hence the second condition: the button reads "Off"
    // only for the meter's own capture.
    Button18->setText(captureThread_ && levelMeterCapture_ ? QStringLiteral("Off") : QStringLiteral("On"));
}

// First step of each procedure's end handler. On true the capture and the stimulus are finished
// and the caller must still end the procedure; on false the caller just returns, since either the
// thread was not the current one or the failure has been handled and reported here.
bool TDevCalibrationForm::TakeProcedureCapture(TWorkerThread *thread)
{
    if (!captureThread_ || captureThread_.get() != thread)
        return false;
    const std::shared_ptr<TCaptureThread> capture = std::move(captureThread_);
    captureThread_.reset();
    if (meter->IsMeterRunning())
        meter->StopMeter();
    StopGenerator();
    if (capture->Failed() || blocksMeasured_ < 1) {
        const QString error = capture->LastError();
        EndProcedure();
        ModalUi().MessageBox(BoxTitle,
                             QStringLiteral("The measurement stopped before it was complete.\n") + error,
                             IModalUi::OkOnly, IModalUi::Warning);
        return false;
    }
    return true;
}

void TDevCalibrationForm::StopThreads()
{
    // Closing stores nothing: the end handlers are detached before the threads are stopped.
    if (meter)
        meter->StopMeter();
    // The list holds its own shared pointers, so both threads outlive their wait whatever happens
    // to the members.
    for (const std::shared_ptr<TWorkerThread> &thread :
         {std::shared_ptr<TWorkerThread>(captureThread_), std::shared_ptr<TWorkerThread>(generatorThread_)}) {
        if (!thread)
            continue;
        thread->OnTerminate = nullptr;
        PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
    }
    captureThread_.reset();
    generatorThread_.reset();
    procedure_ = Procedure::None;
    // The override cursor belongs to the whole application and would outlast the dialog.
    SetBusyCursor(false);
    TBaseIxoInstrumentForm::StopThreads();
}
