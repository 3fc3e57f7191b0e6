/*
 * Drives one waveform, noise or sweep generator: settings come in from the registry, the mixer and
 * the property rows and go out to a playback thread. Start builds the thread, sets its parameters
 * and runs it; ThreadEnded releases it after a normal end, a failure or Stop, and then offers the
 * recording. These steps share recordingFileName, which names the temporary file while one is
 * pending and holds the marker "0" otherwise. ApplyPropertyList either pushes edits into a playing
 * waveform or noise, or stops the thread first and starts it again with the new values.
 */
#include "instruments/generator/Siggen_frm.h"

#include "audio/Siggenthread.h"
#include "audio/Sweepthread.h"
#include "dsp/Resourceload.h"
#include "dsp/Utilities.h"
#include "dsp/Wavfile.h"
#include "framework/Devicechoice.h"
#include "framework/Ixomessages.h"
#include "framework/Propertyrows.h"
#include "framework/Stopquestions.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/Outputlevel.h"
#include "instruments/Recordingsave.h"
#include "instruments/generator/Generatorproperties.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {


const QString BoxTitle = QStringLiteral("Ixo");
const QString GeneratorProblemText =
    QStringLiteral("Audio device problem!\nCould not start the instrument, check configuration and retary");
// Marks "no recording" in recordingFileName. The deleting and saving paths compare against it, so
// the member must hold this text, not an empty string, when there is no file.
const QString NoRecording = QStringLiteral("0");

// Indexed by SignalType, so the order must follow its codes. ShowInfo limits the index to 3 here
// and to 2 for the noises; a longer table needs that limit raised as well.
const char *const Waveforms[4] = {"Sinusoidal", "Square", "Sawtooth", "Triangular"};
const char *const Noises[3] = {"Pink", "White", "Brown"};

QString Hz(double f)
{
    return FloatToText(f) + QStringLiteral(" Hz");
}

// Why the settings ask for a frequency that a device at `rate` cannot play, or empty. Above half the
// rate a tone would come out at another frequency (its alias) under the typed one's name, so it is
// refused rather than played: a tone lies above 0 Hz and below half the rate, a sweep from 0 Hz up to
// half the rate.
QString UnplayableFrequency(int subkind, const GeneratorSettings &s, double rate)
{
    // At 48000 Hz, half is 24000: a tone of 24000 is refused, since its test is strict, while a
    // sweep may end exactly there. At 32000 Hz, the default sweep end of 20000 exceeds 16000 and
    // is refused.
    const double half = rate / 2;
    const auto refuse = [&](const char *row, double f, const char *range) {
        return QStringLiteral("The generator cannot play %1 at a sample rate of %2.\nSet \"%3\" %4 %5 (half the "
                              "sample rate).")
            .arg(Hz(f), Hz(rate), QLatin1String(row), QLatin1String(range), Hz(half));
    };
    if (subkind == 10) {
        // The first row that fails is the one reported, so channel A is named when both are out of
        // range. The condition is written as a negated range so that a NaN, for which both
        // comparisons are false, is refused too.
        for (const auto &[row, f] : {std::pair{"ChA Frequency", s.ChAFrequency}, std::pair{"ChB Frequency", s.ChBFrequency}})
            if (!(f > 0 && f < half))
                return refuse(row, f, "above 0 Hz and below");
    } else if (subkind == 30) {
        for (const auto &[row, f] : {std::pair{"Sweep Start Freq. [Hz]", s.sweep.startFrequency},
                                     std::pair{"Sweep End Freq. [Hz]", s.sweep.stopFrequency}})
            if (!(f >= 0 && f <= half))
                return refuse(row, f, "from 0 Hz up to");
    }
    return {};
}

}  // namespace

TSignalGeneratorForm::TSignalGeneratorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind,
                                           int subkind, const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // Set before LoadSettings below, which loads the device settings and opens the devices.
    useRecordDevice = false;
    usePlaybackDevice = true;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = canPrint =
        false;
    if (subkind == 10)
        Title = QStringLiteral("Waveform Generator");
    else if (subkind == 20)
        Title = QStringLiteral("Noise Generator");
    else if (subkind == 30)
        Title = QStringLiteral("Sweep Generator");
    recordingFileName = NoRecording;

    InfoLabel = new QLabel(this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    QFont font = InfoLabel->font();
    font.setBold(true);
    InfoLabel->setFont(font);
    InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    InfoLabel->setMargin(8);
    InfoLabel->setWordWrap(true);
    ClientLayout()->addWidget(InfoLabel, 1);

    Saver = new TRecordingSave(this);
    Saver->OnStatus = [this](const QString &text) { SetStatusText(0, text); };
    SetStatusText(0, QStringLiteral(" Idle"));

    RouteStartStop();
    // The level is taken over first, and the message still goes on to the default handler.
    RouteMessage(MM_MIXM_CONTROL_CHANGE, [this](quintptr w, qintptr l) {
        MixerControlChange();
        return DefaultHandler(MM_MIXM_CONTROL_CHANGE, w, l);
    });
    RouteWindowMessages();

    // The empty section reads settings, devices and calibration together. It comes before
    // ShowInfo, which displays values from all three.
    LoadSettings(QString());
    UpdateCaption(this);
    // The generator keeps no placement of its own.
    ShowAsMdiChild(this, QString(), 350, 170);
    ShowPropertiesWhenActivated(this);
    ShowInfo();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TSignalGeneratorForm::~TSignalGeneratorForm()
{
    // Called here rather than left to the base destructor: by then virtual calls no longer reach
    // this class's overrides, such as StopThreads, and the thread pointers are gone.
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

bool TSignalGeneratorForm::IsRunning() const
{
    return generatorThread_ != nullptr || sweepThread_ != nullptr || TBaseIxoInstrumentForm::IsRunning();
}

void TSignalGeneratorForm::TellSequencer()
{
    // Read once, so that the test and the post use the same id even if the member changes in
    // between.
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0)
        PostThreadMessage(sequencer, TM_NEXT_STEP, 0, 0);
}

void TSignalGeneratorForm::StartFailed(const QString &why)
{
    // The failed start may already have made its temporary file; it is removed here, so that the
    // callers in Start need no cleanup of their own.
    if (recordingFileName != NoRecording)
        QFile::remove(recordingFileName);
    recordingFileName = NoRecording;
    startFailure_.Record(*this, why);
    // A driven start goes on with the sequence; the failure stays as the result.
    TellSequencer();
}

void TSignalGeneratorForm::Start(QObject *)
{
    // A start while running makes no new thread. It answers the sequencer and falls through to
    // UpdateSettings, which applies the present settings to the one that plays.
    if (IsRunning()) {
        TellSequencer();
    } else {
        QString noTemporary;
        recordingFileName =
            settings.saveToFile == 1 ? MakeTempFileName(QStringLiteral("~"), &noTemporary) : NoRecording;
        if (recordingFileName.isEmpty()) {
            // An empty name means that no file could be made. The marker goes back before
            // StartFailed, which would otherwise take the empty text for a file to delete.
            recordingFileName = NoRecording;
            const QString why = QStringLiteral("Unable to create a temporary file for the recording in %1:\n%2")
                                    .arg(QDir::toNativeSeparators(QDir::tempPath()), noTemporary);
            ModalUi().MessageBox(BoxTitle, why, IModalUi::OkOnly, IModalUi::Error);
            StartFailed(why);
            return;
        }
        // The sweep thread receives the recording name inside its sweepdata, marker included; the
        // other thread gets it as a constructor argument.
        settings.sweep.fileName = recordingFileName;
        FindAudioDevices();
        LoadSettings(QStringLiteral("Calibration"));
        if (!devicesReady) {
            // The generator tells a device problem in its own words.
            ModalUi().MessageBox(BoxTitle, GeneratorProblemText, IModalUi::OkOnly, IModalUi::Error);
            StartFailed(QStringLiteral("No playback device"));
            return;
        }
        generatorStream.deviceId = playbackDeviceId;
        // The frequency check below needs the rate of the device that will play, so the stream's
        // rate is filled in first. The same value serves ApplyPropertyList later, when a playing
        // tone is edited.
        generatorStream.sampleRate = DeviceSampleRate(sampleRateIndex);
        if (const QString why = UnplayableFrequency(subkind, settings, generatorStream.sampleRate); !why.isEmpty()) {
            ModalUi().MessageBox(BoxTitle, why, IModalUi::OkOnly, IModalUi::Warning);
            StartFailed(why);
            return;
        }
        generatorStream.bitsPerSample = DeviceBitsPerSample(bitsPerSampleIndex);
        generatorStream.channels = 2;
        generatorStream.lastBuffer = 3;
        generatorStream.bufferSize = 256.0;
        // A common pointer for either kind of thread, so that the launch code is written once. It
        // stays null if construction failed, and then error holds the reason.
        std::shared_ptr<TWorkerThread> thread;
        QString error;
        if (subkind + settings.SignalType == 30) {
            settings.sweep.replayWithNotice = 0;
            settings.sweep.level = outputLevelDbfs;
            auto sweep = std::make_shared<TSweepThread>(true, generatorStream, settings.sweep);
            if (sweep->Failed())
                error = sweep->LastError();
            else
                sweepThread_ = sweep, thread = sweep;
        } else {
            auto generator = std::make_shared<TSignalGeneratorThread>(true, generatorStream, recordingFileName);
            if (generator->Failed()) {
                error = generator->LastError();
            } else {
                generatorThread_ = generator;
                thread = generator;
                PushParameters();  // heard from the first buffer on
            }
        }
        if (thread) {
            // The form's shared pointers own the thread, so it must not delete itself when it
            // ends.
            thread->FreeOnTerminate = false;
            thread->setPriority(ThreadPriority::TimeCritical);
            // Handler and priority are set before the thread runs, so even one that ends at once
            // is reported to ThreadEnded.
            thread->OnTerminate = [this](TWorkerThread *t) { ThreadEnded(t); };
            if (!thread->Start()) {
                // A thread that did not start has nothing to report. The handler is detached and
                // both members are emptied, so that IsRunning does not count it; the shared
                // failure path below then shows the error.
                thread->OnTerminate = nullptr;
                generatorThread_.reset();
                sweepThread_.reset();
                error = QStringLiteral("The generator thread could not start");
            }
        }
        if (!error.isEmpty()) {
            ModalUi().MessageBox(BoxTitle, GeneratorProblemText + QStringLiteral("\n\n") + error, IModalUi::OkOnly,
                                 IModalUi::Error);
            StartFailed(error);
            return;
        }
        // Reached only with a running thread: the result of an earlier failed start is dropped
        // before the sequencer is told to go on.
        startFailure_.Clear(*this);
        TellSequencer();
    }
    UpdateSettings();
    SetStatusText(0, QStringLiteral(" Running..."));
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TSignalGeneratorForm::Stop(QObject *)
{
    // This local reference keeps the thread object alive while ThreadEnded empties the member that
    // owned it.
    std::shared_ptr<TWorkerThread> thread;
    if (generatorThread_)
        thread = generatorThread_;
    else if (sweepThread_)
        thread = sweepThread_;
    if (thread) {
        // The end handler's work is done here, once the thread has ended, rather than while waiting.
        thread->OnTerminate = nullptr;
        // Asks the thread to end through its message queue; WaitFor then blocks the caller until
        // it has, so ThreadEnded sees the final error state.
        PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
        ThreadEnded(thread.get());
    }
    Perform(Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    const ThreadId sequencer = sequencerThreadId;
    // Start mode 1 is Detached: the sequencer is not made to wait for such a generator, so its
    // stop is no step to report.
    if (sequencer != 0 && StartMode != 1)
        PostThreadMessage(sequencer, TM_NEXT_STEP, 0, 0);
}

void TSignalGeneratorForm::ThreadEnded(TWorkerThread *thread)
{
    // The error text is copied before the pointer is released, because the question below may run
    // after the thread object is gone.
    QString error;
    if (generatorThread_ && generatorThread_.get() == thread) {
        if (generatorThread_->Failed())
            error = generatorThread_->LastError();
        generatorThread_.reset();
    } else if (sweepThread_ && sweepThread_.get() == thread) {
        if (sweepThread_->Failed())
            error = sweepThread_->LastError();
        sweepThread_.reset();
    } else {
        // A thread that is no longer held has been dealt with already; going on would offer the
        // recording a second time.
        return;
    }
    // Sent after the pointer is emptied, so an owner that asks IsRunning no longer finds this
    // thread.
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    // What was played is offered once every instrument that Stop all stops has stopped.
    TStopQuestions::Ask(this, [this, error] {
        if (!error.isEmpty())
            ModalUi().MessageBox(BoxTitle, QStringLiteral("The signal generator stopped:\n") + error,
                                 IModalUi::OkOnly, IModalUi::Warning);
        // SaveGeneratedFile sets the status text itself, so " Idle" is written here only when
        // there is no recording.
        if (recordingFileName != NoRecording)
            SaveGeneratedFile();
        else
            SetStatusText(0, QStringLiteral(" Idle"));
        ShowInfo();
    });
}

void TSignalGeneratorForm::StopThreads()
{
    for (const std::shared_ptr<TWorkerThread> &thread :
         {std::shared_ptr<TWorkerThread>(generatorThread_), std::shared_ptr<TWorkerThread>(sweepThread_)}) {
        if (!thread)
            continue;
        // Detached before the wait, so that ThreadEnded does not run and ask about saving while
        // the form is closing.
        thread->OnTerminate = nullptr;
        PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
    }
    generatorThread_.reset();
    sweepThread_.reset();
    // A generated signal can be made again: its recording is not offered once the window goes.
    if (recordingFileName != NoRecording)
        QFile::remove(recordingFileName);
    // With the marker back, a second call finds no thread and no file and simply passes through.
    recordingFileName = NoRecording;
    if (Saver)
        Saver->Close();
    TBaseIxoInstrumentForm::StopThreads();
}

double TSignalGeneratorForm::MixerOutputLevel() const
{
    // The mixer's own level is preferred. Without a mixer, or when the query fails, the last known
    // level is returned, so assigning the result to settings.outputLevel then changes nothing.
    quint32 level = 0;
    if (outputMixer != 0 && MixerGetLevel(outputMixer, &level) == MMSYSERR_NOERROR)
        return level;
    return settings.outputLevel;
}

void TSignalGeneratorForm::PushParameters()
{
    // Null when idle and during a sweep, so callers need not check what is playing.
    TSignalGeneratorThread *t = generatorThread_.get();
    if (!t)
        return;
    // The thread gets the subkind (10 or 20) as its class; settings.SignalClass is not used here.
    t->SignalClass = subkind;
    t->SignalType = settings.SignalType;
    t->level = outputLevelDbfs;
    t->NoiseChannelsMode = settings.NoiseChannelsMode;
    t->ChAFrequency = settings.ChAFrequency;
    t->ChBFrequency = settings.ChBFrequency;
    t->PhaseDifferance = settings.PhaseDifferance;
}

void TSignalGeneratorForm::UpdateSettings()
{
    UpdateCaption(this);
    OpenAudioDevices();
    // The mixer level is set after the devices are opened. The digital level is separate: it
    // reaches the thread as outputLevelDbfs in PushParameters.
    ApplyOutputLevel(*this, settings.outputLevel, settings.balance);
    // A running sweep keeps what it was started with.
    PushParameters();
    ShowInfo();
}

void TSignalGeneratorForm::ShowInfo()
{
    const GeneratorSettings &s = settings;
    QString signal;
    if (subkind == 10) {
        // The stored type is read without a range check, so the index is bounded before the table
        // is used: a 7 shows as "Triangular".
        signal = QString::fromLatin1(Waveforms[qBound(0, int(s.SignalType), 3)]) + QStringLiteral("\nChA ") +
                 Hz(s.ChAFrequency) + QStringLiteral("   ChB ") + Hz(s.ChBFrequency) + QStringLiteral("   Phase ") +
                 FloatToText(s.PhaseDifferance) + QChar(0x00B0);
    } else if (subkind == 20) {
        signal = QString::fromLatin1(Noises[qBound(0, int(s.SignalType), 2)]) + QStringLiteral(" noise\n") +
                 (s.NoiseChannelsMode == 1 ? QStringLiteral("Dual Channel") : QStringLiteral("Monophonic"));
    } else if (subkind == 30) {
        signal = QStringLiteral("Sweep ") + Hz(s.sweep.startFrequency) + QStringLiteral(" to ") + Hz(s.sweep.stopFrequency) +
                 QStringLiteral("\n") + FloatToText(s.sweep.duration) + QStringLiteral(" s, ") +
                 (s.sweep.interpolation == 1 ? QStringLiteral("logarithmic") : QStringLiteral("linear")) +
                 (s.sweep.loopMode == 1 ? QStringLiteral(", looped") : QString());
    }
    // A calibrated output shows the mixer level as a share of its maximum, so half of
    // MixerLevelMax reads 50 %. Otherwise the digital level is shown.
    QString level = calibration.OutputLevelCalibrationStatus == 1
                        ? QStringLiteral("Output %1 %").arg(RoundedText(s.outputLevel / MixerLevelMax * 100, 1))
                        : QStringLiteral("Output %1 dBFS").arg(RoundedText(outputLevelDbfs, 1));
    if (s.balance != 0)
        level += QStringLiteral(", ChA-ChB %1 %").arg(FloatToText(s.balance));
    if (s.saveToFile == 1)
        level += QStringLiteral(", recorded to file");
    InfoLabel->setText(signal + u'\n' + level + u'\n' + playbackDeviceName);
}

// --- settings and properties -----------------------------------------------------------------------

void TSignalGeneratorForm::LoadSettings(const QString &section)
{
    const bool all = section.isEmpty();
    if (all || section == QLatin1String("Settings"))
        ReadGeneratorSettings(settings, StartMode);
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        OpenAudioDevices();
        // Taken after the devices are opened, so that the form begins with the level the mixer
        // has. No level is stored with the generator's settings.
        settings.outputLevel = MixerOutputLevel();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

void TSignalGeneratorForm::SaveSettings()
{
    WriteGeneratorSettings(settings, StartMode);
}

GeneratorListValues TSignalGeneratorForm::ListValues() const
{
    // Used both to build the rows and as the fallback when they are read back, so a row that
    // cannot be read keeps what was shown.
    GeneratorListValues v;
    v.name = Name();
    v.title = Title;
    v.startMode = StartMode;
    v.settings = settings;
    v.outputLevelDb = outputLevelDbfs;
    v.outputCalibrated = calibration.OutputLevelCalibrationStatus == 1;
    v.calibrationValue = calibration.OutputLevelCalibrationValue;
    return v;
}

void TSignalGeneratorForm::BuildPropertyList()
{
    // The rows show the values in force: the balance the device plays, the mixer's level.
    if (outputMixer != 0)
        settings.outputLevel = MixerOutputLevel();
    // With a calibrated output the level row edits the mixer, so the digital level is held at full
    // scale, 0 dBFS, and the mixer alone sets the loudness.
    if (calibration.OutputLevelCalibrationStatus == 1)
        outputLevelDbfs = 0;
    BuildGeneratorList(subkind, ListValues(), StartModeChoices(this), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

void TSignalGeneratorForm::ApplyPropertyList(TPropertyRow *, int apply1, int)
{
    // A restart for a setting the thread takes only when it starts; a driving sequencer is not told.
    const ThreadId sequencer = sequencerThreadId.exchange(0);
    const bool restart = apply1 != 0 && IsRunning();
    if (restart)
        Stop(this);
    GeneratorListRead read = ReadGeneratorList(subkind, PropertyValues, ListValues());
    // A tone that plays on takes a new frequency at once: one the device cannot play is refused and
    // the rows show the one that plays. (A sweep takes its frequencies at the next Start.)
    QString refused;
    // Checked only for a tone that plays on. With a restart, Start makes the same check itself and
    // refuses with its own message.
    if (subkind == 10 && IsRunning() && !restart)
        refused = UnplayableFrequency(subkind, read.values.settings, generatorStream.sampleRate);
    if (!refused.isEmpty()) {
        // Both frequencies go back, even if one was playable, since the interlock may have copied
        // the bad value to the other channel. Other edits in the same call are kept.
        read.values.settings.ChAFrequency = settings.ChAFrequency;
        read.values.settings.ChBFrequency = settings.ChBFrequency;
        read.followedRow = -1;
    }
    setObjectName(read.values.name);
    Title = read.values.title;
    StartMode = read.values.startMode;
    settings = read.values.settings;
    // Limits a typed level to -100 .. 0 dBFS: 6 becomes 0 and -120 becomes -100.
    outputLevelDbfs = float(std::clamp(read.values.outputLevelDb, -100.0, 0.0));
    if (read.followedRow >= 0 && PropertyWindow)
        SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, quintptr(read.followedRow), qintptr(Handle()));
    UpdateSettings();
    if (!refused.isEmpty()) {
        // Rows 5 and 6 are the ChA and ChB frequencies. Their texts still hold the refused input,
        // so they are rewritten from the restored settings before the message appears.
        for (const int row : {5, 6}) {
            if (row >= PropertyValues.size())
                continue;
            PropertyValues[row] = QuotedNumber(row == 5 ? settings.ChAFrequency : settings.ChBFrequency);
            if (PropertyWindow)
                SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, quintptr(row), qintptr(Handle()));
        }
        ModalUi().MessageBox(BoxTitle, refused, IModalUi::OkOnly, IModalUi::Warning);
    }
    // Comes after the new settings are stored, because Start builds the thread from them.
    if (restart)
        Start(this);
    sequencerThreadId = sequencer;
}

void TSignalGeneratorForm::SetSweepData(QObject *)
{
    auto *sheet = new TSubSetupForm(this);
    // UpdateSweepData has no parameter for the sheet and finds it through this member, so it is
    // set before the sheet is shown.
    subSetupForm = sheet;
    sheet->setWindowTitle(QStringLiteral("Sweep detail"));
    BuildSweepSheet(settings.sweep, sheet->PropertyRows, sheet->PropertyValues);
    // The handler is given by name, so the text must match the invokable method UpdateSweepData;
    // the compiler cannot check it.
    sheet->UpdateMethodName = QStringLiteral("UpdateSweepData");
    sheet->ShowModal();
    delete sheet;
}

void TSignalGeneratorForm::UpdateSweepData(QObject *)
{
    // Takes effect at the next start; a running sweep plays on as it was made.
    if (subSetupForm)
        ReadSweepSheet(subSetupForm->PropertyValues, settings.sweep);
    ShowInfo();
}

void TSignalGeneratorForm::MixerControlChange()
{
    if (outputMixer == 0)
        return;
    settings.outputLevel = MixerOutputLevel();
    if (calibration.OutputLevelCalibrationStatus == 1) {
        const int row = GeneratorLevelRow(subkind);
        // The property list may not be built yet when the mixer changes; the row is written only
        // if it exists.
        if (row < PropertyValues.size()) {
            PropertyValues[row] = FloatToText(settings.outputLevel);
            if (PropertyWindow)
                SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, quintptr(row), qintptr(Handle()));
        }
    }
    ShowInfo();
}

// --- saving ----------------------------------------------------------------------------------------

void TSignalGeneratorForm::SaveGeneratedFile()
{
    const QString temp = recordingFileName;
    // The file is handed over to this method before the dialog opens. If the form closes
    // meanwhile, StopThreads sees the marker and does not delete the recording being saved.
    recordingFileName = NoRecording;
    wavinfo info;
    const int code = ReadWavHeader(temp, info);
    if (code == -2 || code == -3) {
        // The thread could not write it (the reason was shown when it stopped).
        QFile::remove(temp);
        SetStatusText(0, QStringLiteral(" Idle"));
        return;
    }
    const QString name = Saver->AskAndSave(temp, QStringLiteral("Save as"));
    if (name.isEmpty()) {
        SetStatusText(0, QString());
        return;
    }
    saveFileName = name;
    // While an encoding is still going on, the status line is left to the saver, which reports
    // through OnStatus.
    if (!Saver->IsEncoding())
        SetStatusText(0, QStringLiteral("Idle"));
}

int TSignalGeneratorForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    return startFailure_.Report(*this, cycleNode, resultTree);
}
