/*
 * Turns captured audio into a meter reading, one block at a time, and paints it as a numeric face,
 * with the subkind choosing the quantity. Start opens the devices and StartMeasuring begins the
 * capture; an LCR meter (subkind 60 and up) may also play a stimulus, or first run a sweep that
 * finds its frequency. HandleCaptureBlock then takes each block through computation, faults,
 * statistics and face into an image that the paint box copies. Block handler, window code and
 * reports share readings, face and faults, and take Data() around them. ReportResult settles the
 * faults of the outputs before it judges a sequence step.
 */
#include "instruments/multimeter/Multimeter_frm.h"

#include "audio/Siggenthread.h"
#include "dsp/Lcrmeasure.h"
#include "dsp/Utilities.h"
#include "dsp/Wavsamples.h"
#include "framework/Captureblock.h"
#include "framework/Devicechoice.h"
#include "framework/Devicethreads.h"
#include "framework/Ixomessages.h"
#include "framework/Measurementresult.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotpaintbox.h"
#include "framework/Plotscreen.h"
#include "framework/Propertyrows.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/Measuringjig.h"
#include "instruments/multimeter/Multimeterproperties.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"
#include "settings/Config.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString BoxTitle = QStringLiteral("Ixo");
const QString MainSection = QStringLiteral("Meter");

}  // namespace

// The settings are loaded only after the paint box and the message routes exist, and the window is
// shown only after that, so the first face is already composed from the stored settings.
TMultiMeterForm::TMultiMeterForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                 const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = true;
    canLimits = canExportGraph = canPrint = true;
    // Its readings are no trace: there is no data to export, only the face as a graph.
    canMemory = canZoom = canImport = canProcess = canExportData = false;
    switch (subkind) {
    case 10:
        Title = QStringLiteral("Frequency Meter");
        break;
    case 20:
        Title = QStringLiteral("Voltage Meter");
        break;
    case 30:
        Title = QStringLiteral("Pressure Meter");
        break;
    case 40:
        Title = QStringLiteral("Distortion Meter");
        break;
    case 50:
        Title = QStringLiteral("Phase Meter");
        break;
    case 60:
        Title = QStringLiteral("LCR Meter");
        break;
    default:
        break;
    }

    PaintBox1 = new TPlotPaintBox(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setMinimumSize(120, 60);
    ClientLayout()->addWidget(PaintBox1, 1);
    PaintBox1->onPaint = [this](QPainter &p) {
        // ComposeFace repaints or replaces this same image when a block arrives, so the copy is
        // made while Data() is held.
        auto d = Data();
        if (!picture_.isNull())
            p.drawImage(0, 0, picture_);
    };
    PaintBox1->onResize = [this] {
        {
            // The size is stored for ComposeFace, which runs from the block handler too and so
            // reads pictureSize_ instead of asking the widget. The inner scope ends before Redraw,
            // which takes Data() itself.
            auto d = Data();
            pictureSize_ = PaintBox1->size();
        }
        Redraw();
    };
    PaintBox1->onEnter = [this] { FormMouseEnter(PaintBox1); };
    SetStatusText(0, QStringLiteral(" Idle"));

    RouteStartStop();
    RouteTriggerMessages(true);
    RouteMessage(WM_AUDIO_DATA, [this](quintptr w, qintptr l) {
        // The block is evaluated before the message goes on to the default handler, while this
        // code can still read the header and its samples.
        HandleCaptureBlock(reinterpret_cast<const WAVEHDR *>(l));
        return DefaultHandler(WM_AUDIO_DATA, w, l);
    });
    RouteWindowMessages();

    LoadSettings(QString());
    // A new meter is not waiting for a block, so its first face shows no reading rather than the
    // waiting text.
    dataReady = true;
    UpdateCaption(this);
    ShowAsMdiChild(this, MainSection, 450, 200);
    ShowPropertiesWhenActivated(this);
    Redraw();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TMultiMeterForm::~TMultiMeterForm()
{
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

bool TMultiMeterForm::Measuring() const
{
    return capture_.IsRunning() || search_.Busy();
}

double TMultiMeterForm::SampleRate() const
{
    return DeviceSampleRate(sampleRateIndex);
}

// StartMeasuring takes this as a snapshot for the whole run. Afterwards the block handler
// refreshes only the two filter limits, so a changed source channel, sample rate or calibration
// has no effect on the blocks until the next start.
meterblocksettings TMultiMeterForm::BlockSettings() const
{
    meterblocksettings s;
    s.sampleRate = SampleRate();
    // The LCR meter finds the stimulus in its reference channel.
    s.sourceChannel = subkind >= 60 ? MicrophoneChannel : settings.sourceChannel;
    s.highPassHz = settings.highPassHz;
    s.lowPassHz = settings.lowPassHz;
    s.calibrationA = calibration.ChannelALevelCalibrationValue;
    s.calibrationB = calibration.ChannelBLevelCalibrationValue;
    s.microphoneSensitivity = calibration.MicrophoneSensitivityValue;
    s.preampGain = calibration.MicrophonePreampliferGain;
    return s;
}

// On an idle meter the frequency is checked first, then the devices are opened and the calibration
// is read again; a refusal by either of the first two leaves everything stopped. On a measuring
// meter these steps are skipped, and StartMeasuring leaves the run alone and only reports the
// start.
void TMultiMeterForm::Start(QObject *)
{
    if (!Measuring()) {
        if (!LcrFrequencyAccepted())
            return;
        if (!OpenAudioDevices())
            return;
        LoadSettings(QStringLiteral("Calibration"));
    }
    StartMeasuring(true);
}

// Only an LCR meter in mode 1 measures at the typed frequency, so all other cases pass unchecked.
// The value is copied out under Data() and the lock is gone before the message box opens. At a
// rate of 48000 Hz the message names 24000 Hz as the bound the frequency has to stay below.
bool TMultiMeterForm::LcrFrequencyAccepted()
{
    double frequency = 0;
    {
        auto d = Data();
        if (subkind < 60 || settings.lcrFrequencyMode != 1)
            return true;
        frequency = settings.lcrFrequency;
    }
    const double rate = SampleRate();
    if (LcrFrequencyMeasurable(frequency, rate))
        return true;
    ModalUi().MessageBox(BoxTitle,
                         QStringLiteral("The LCR meter cannot measure at %1 Hz.\nSet \"Meas.Frequency [Hz]\" from %2 Hz "
                                        "up to below %3 Hz (half the sample rate), or \"Meas.Freq Mode\" to Auto.")
                             .arg(FloatToText(frequency), FloatToText(LcrLowestFrequency), FloatToText(rate / 2)),
                         IModalUi::OkOnly, IModalUi::Warning);
    return false;
}

// Takes one of three ways: an LCR meter in mode 0 starts a search, an idle meter starts its
// capture, and a meter already running is left as it is. LcrSearchFinished comes here a second
// time with tellSequencer false, so that one start is not reported twice.
void TMultiMeterForm::StartMeasuring(bool tellSequencer)
{
    // A restart on new settings, and the start after a search, come here without
    // WM_INSTRUMENT_START: the stimulus and the search open devices before the capture would refuse.
    if (!Measuring() && RefuseStartWhileLeftBehind(*this))
        return;
    int mode = settings.lcrFrequencyMode;
    // The measurement an LCR search started measures at the frequency its sweep found.
    const bool afterSearch = forceManual_;
    if (forceManual_)
        mode = 1;
    // The override holds for one start only. The stored mode stays 0, so the next start by the
    // user searches again.
    forceManual_ = false;
    const bool lcr = subkind >= 60;
    if (lcr && mode == 0) {
        if (!Measuring())
            StartLcrSearch();
    } else if (!capture_.IsRunning() && !search_.Busy()) {
        // The stimulus starts before any run state is reset, so a failure here leaves the last
        // readings in place. Mode 2 plays none of its own, and a generator that is still there is
        // kept.
        if (lcr && mode != 2 && !generator_ && !StartStimulus())
            return;
        {
            auto d = Data();
            blockLength_ = MeterBlockLength(settings.integrationIndex, SampleRate());
            // The block holds interleaved pairs, two values for each frame: 4096 frames need 8192
            // entries. HandleCaptureBlock drops its block when this buffer is too small.
            block_.assign(2 * std::size_t(blockLength_), 0);
            blockSettings_ = BlockSettings();
            ResetMeterState(state);
            measured = false;
            needsJig_ = false;
            lostSeen_ = 0;
            outputs_.Start();
            blockFault_ = leqFault_ = statsFault_ = {};
            // After a search the sweep's fault has to outlive this reset, because frequency and
            // unit were derived from that recording. Any other start forgets it.
            if (!afterSearch)
                searchFault_ = {};
            SetCaptureFault(searchFault_);
            // Clearing this makes an LCR face wait until LcrBlockStep delivers a reading; the
            // other meters keep their last face until the first block.
            if (lcr)
                dataReady = false;
        }
        captureStream.deviceId = recordDeviceId;
        captureStream.sampleRate = qint32(SampleRate());
        captureStream.bitsPerSample = 16;
        captureStream.channels = 2;
        captureStream.lastBuffer = 7;
        // Two channels of two bytes each make four bytes a frame, so 4096 frames give 16384.
        captureStream.bufferSize = 2.0 * blockLength_ * 2;  // one buffer is one block
        // The stimulus is already playing at this point and has to be ended when the capture does
        // not come up.
        if (!capture_.Start(captureStream)) {
            StopStimulus();
            return;
        }
        // Rate and clock belong to this run: ReportResult derives from them how long a block takes
        // and how long the capture ran. The -1 stands until Stop records the duration.
        captureRate_ = captureStream.sampleRate;
        captureClock_.start();
        captureRanSeconds_ = -1;
    }
    if (tellSequencer)
        ReportLiveStart(*this);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Creates and configures the generator thread, publishes it in generator_ and then starts it. On
// failure it tells the user, leaves generator_ empty and returns false, which makes StartMeasuring
// give up.
bool TMultiMeterForm::StartStimulus()
{
    generatorStream.deviceId = playbackDeviceId;
    generatorStream.sampleRate = qint32(SampleRate());
    generatorStream.bitsPerSample = DeviceBitsPerSample(bitsPerSampleIndex);
    generatorStream.channels = 2;
    generatorStream.lastBuffer = 3;
    generatorStream.bufferSize = 256.0;
    auto thread = std::make_shared<TSignalGeneratorThread>(true, generatorStream, QStringLiteral("0"));
    thread->SetName(DeviceThreadName(*this, QStringLiteral("stimulus"), false));
    if (thread->Failed()) {
        ModalUi().MessageBox(BoxTitle, QStringLiteral("The LCR stimulus could not start:\n") + thread->LastError(),
                             IModalUi::OkOnly, IModalUi::Error);
        return false;
    }
    thread->SignalClass = 10;
    thread->SignalType = 0;
    // The level row's: dBFS as typed, or the calibrated volume's full scale.
    thread->level = StimulusLevelDbfs();
    thread->ChAFrequency = settings.lcrFrequency;
    thread->ChBFrequency = settings.lcrFrequency;
    if (calibration.OutputLevelCalibrationStatus == 1)
        SetOutputLevel(settings.lcrOutputLevel);
    thread->FreeOnTerminate = false;
    thread->setPriority(ThreadPriority::Normal);
    // The comparison keeps the late end of an earlier thread from clearing a newer generator. The
    // error text is copied before the reset, since the reset may drop the last reference to the
    // thread it is read from.
    thread->OnTerminate = [this](TWorkerThread *t) {
        if (generator_.get() != t)
            return;
        const QString error = generator_->LastError();
        generator_.reset();
        if (!error.isEmpty())
            ModalUi().MessageBox(BoxTitle, QStringLiteral("The LCR stimulus stopped:\n") + error, IModalUi::OkOnly,
                                 IModalUi::Warning);
    };
    // The member is set before the thread runs, because the handler above recognises its thread by
    // it, even one that ends at once.
    generator_ = thread;
    if (!thread->Start()) {
        // Without its handler the failed thread cannot add a second message to the one shown
        // below.
        thread->OnTerminate = nullptr;
        generator_.reset();
        ModalUi().MessageBox(BoxTitle, QStringLiteral("The LCR stimulus could not start"), IModalUi::OkOnly,
                             IModalUi::Error);
        return false;
    }
    return true;
}

// The thread is taken out of generator_ and loses its handler before it is ended, so a deliberate
// stop does not bring up the message that the stimulus stopped. Without a generator this does
// nothing, which lets Stop call it for any meter.
void TMultiMeterForm::StopStimulus()
{
    std::shared_ptr<TSignalGeneratorThread> thread = std::move(generator_);
    generator_.reset();
    if (!thread)
        return;
    thread->OnTerminate = nullptr;
    thread->FreeOnTerminate = false;
    EndDeviceThread(*this, thread);
}

void TMultiMeterForm::Stop(QObject *)
{
    search_.Stop();
    // The duration has to be read while the capture still runs; after the next call the condition
    // would be false. ReportResult uses it to explain a run that gave no block.
    if (capture_.IsRunning() && captureClock_.isValid())
        captureRanSeconds_ = captureClock_.nsecsElapsed() / 1e9;
    capture_.Stop();
    StopStimulus();
    // A meter that was waiting for a reading waits no more: it shows none, as a new meter does,
    // rather than "WAITING..." beside " Idle".
    bool forget = false;
    {
        auto d = Data();
        if (!dataReady) {
            readings.values.fill(std::numeric_limits<double>::quiet_NaN());
            dataReady = true;
            measured = false;  // the run gave no reading to report
            forget = true;
        }
    }
    SetStatusToolTip(0, QString());
    // The sequencer and the window hear of the stop only when search, capture and stimulus have
    // ended and the waiting state is cleared.
    FinishLiveStop(*this);
    if (forget)
        Redraw();
}

// Ends the same three sources in the same order as Stop, but changes neither readings nor status
// text and records no duration. The base class comes last, when nothing of this meter is running.
void TMultiMeterForm::StopThreads()
{
    search_.Stop();
    capture_.Stop();
    StopStimulus();
    TBaseIxoInstrumentForm::StopThreads();
}

// Works through one captured block under a single hold of Data(), so that readings, faults,
// statistics and face seen by other code belong to the same block. Only the repaint request comes
// after the lock is released.
void TMultiMeterForm::HandleCaptureBlock(const WAVEHDR *header)
{
    // Blocks that still arrive while the capture is stopping are dropped, so they cannot change
    // the readings of a run that is ending.
    if (!header || capture_.Stopping())
        return;
    {
        auto d = Data();
        const int n = blockLength_;
        // Only a complete block is evaluated. A short one, with fewer than blockLength_ frames
        // unpacked, returns before state, readings or faults are touched.
        if (block_.size() < 2 * std::size_t(n) ||
            UnpackCaptureFrames(*header, captureStream.bitsPerSample, captureStream.channels, n, block_) != n)
            return;
        const meterblock b = ComputeMeterBlock(block_, n, blockSettings_, state, readings);
        measured = true;
        if (b.signal) {  // without one the distortion keeps its value, and its reason
            thdWhy_ = b.thdWhy;
            thdnWhy_ = b.thdnWhy;
        }
        // A reading of the block alone carries the block's fault; the Leq every fault since Start
        // (the statistics theirs: ComposeFace).
        blockFault_ = CaptureBlockFault(*header, captureStream, n, lostSeen_);
        // From here two sums part: blockFault_ describes this block alone and is replaced by the
        // next one, while leqFault_ collects what is added and keeps it until the next start.
        capturefault added = blockFault_;
        // A stimulus that starved or stopped meanwhile (the meter's own or another instrument's)
        // makes the block no measurement of it.
        const outputaccount::heard outputs = outputs_.Block(*header);
        blockFault_ |= outputs.block;
        added |= outputs.added;
        leqFault_ |= added.ReadFrom(ReadChannels());
        if (subkind >= 60) {
            lcrsettings l;
            l.referenceChannel = MicrophoneChannel;
            l.referenceResistor = settings.referenceResistor;
            l.levelDifferenceDb = calibration.ChannelABLevelDifferenceValue;
            // In mode 2 this meter plays no stimulus whose frequency it would know, so it passes
            // 0.0 instead of the value in the row.
            l.frequency = settings.lcrFrequencyMode == 2 ? 0.0 : settings.lcrFrequency;
            // The result is taken anew for each block, so an LCR meter can fall back from a
            // reading to waiting in the middle of a run.
            dataReady = LcrBlockStep(b, l, readings);
            signal = true;
            // A signal on both inputs and nothing between them: the part is not in a jig.
            const bool needsJig = !dataReady && b.signalA && b.signalB;
            // Only a change is posted, not the state of each block. The status line is set on the
            // GUI thread, and the QPointer covers a window that is destroyed before the posted
            // call runs.
            if (needsJig != needsJig_) {
                needsJig_ = needsJig;
                QPointer<TMultiMeterForm> self(this);
                PostToGuiThread([self, needsJig] {
                    if (self)
                        self->ShowLcrStatus(needsJig);
                });
            }
        } else {
            dataReady = true;
            // The phase needs both channels; everything else the source channel.
            signal = subkind == 50 ? b.signalA && b.signalB : b.signal;
        }
        blockSettings_.highPassHz = settings.highPassHz;  // the filters follow their rows at once
        blockSettings_.lowPassHz = settings.lowPassHz;
        // An LCR meter that is still waiting passes false, so its block does not enter the
        // statistics.
        ComposeFace(dataReady);
    }
    RepaintPlotBox(PaintBox1);
}

void TMultiMeterForm::ShowLcrStatus(bool needsJig)
{
    // A notice that arrives after Stop leaves " Idle" alone.
    if (!capture_.IsRunning())
        return;
    SetStatusText(0, needsJig ? MeasuringJigStatus() : QStringLiteral(" Running..."));
    SetStatusToolTip(0, needsJig ? MeasuringJigHint(MicrophoneChannel) : QString());
}

// --- LCR search --------------------------------------------------------------------------------------

void TMultiMeterForm::StartLcrSearch()
{
    SetStatusText(0, QStringLiteral(" Analyzing..."));
    {
        auto d = Data();
        detectedType = 0;
        detectedFrequency = 0;
        searchFault_ = {};
    }
    SetCaptureFault({});
    const double rate = SampleRate();
    // The sweep has a fixed number of frames, so its duration follows the rate: at twice the
    // sample rate it lasts half as long.
    const double T = LcrSweepFrames / rate;
    sweeprunparams p;
    p.capture.deviceId = recordDeviceId;
    p.capture.sampleRate = qint32(rate);
    p.capture.bitsPerSample = DeviceBitsPerSample(bitsPerSampleIndex);
    p.capture.channels = 2;
    p.generator.deviceId = playbackDeviceId;
    p.generator.sampleRate = qint32(rate);
    p.generator.bitsPerSample = DeviceBitsPerSample(bitsPerSampleIndex);
    p.generator.channels = 1;
    // Every field of the sweep is set: one plain logarithmic sweep, nothing before or after it.
    p.sweep = sweepdata{};
    p.sweep.startFrequency = LcrLowestFrequency;
    // The sweep ends at half the sample rate, the highest frequency the recording can represent.
    p.sweep.stopFrequency = rate / 2;
    p.sweep.duration = T;
    p.sweep.preSilence = 0;
    p.sweep.postSilence = 0;
    p.sweep.loopMode = 0;
    p.sweep.replayWithNotice = 0;
    p.sweep.interpolation = 1;
    p.sweep.triggerTone = 0;
    p.sweep.triggerToneFrequency = 0;
    p.sweep.triggerDelay = 0;
    p.sweep.triggerToneDuration = 0;
    p.sweep.level = StimulusLevelDbfs();
    p.recordSeconds = T;
    p.marginSeconds = 0.05;
    p.startImmediately = false;
    if (!search_.Start(p, [this](const TSweepRun::Result &r) { LcrSearchFinished(r); })) {
        SearchFailed(search_.Error());
        return;
    }
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TMultiMeterForm::SearchFailed(const QString &why)
{
    // The search is ended and the window shows idle before the message box opens, so the meter is
    // not shown as analyzing while the box waits for an answer.
    search_.Stop();
    SetStatusText(0, QStringLiteral(" Idle"));
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    // A sweep that clipped or lost frames may be why nothing was found.
    const QString fault = CaptureFaultText(CaptureFault());
    ModalUi().MessageBox(BoxTitle,
                         QStringLiteral("The LCR frequency search failed:\n") + why +
                             (fault.isEmpty() ? QString() : u'\n' + fault),
                         IModalUi::OkOnly, IModalUi::Warning);
}

// Turns the recorded sweep into a frequency and a unit and starts the measurement with them. Each
// failure on the way ends in SearchFailed and starts no capture.
void TMultiMeterForm::LcrSearchFinished(const TSweepRun::Result &result)
{
    // The frequency and the unit come from the sweep: its fault stays with the measurement.
    {
        auto d = Data();
        searchFault_ = result.fault;
    }
    SetCaptureFault(result.fault);
    if (!result.ok) {
        SearchFailed(result.error);
        return;
    }
    wavinfo info;
    std::vector<int32_t> words;
    // The recording is the sweep and a margin; anything much longer is not ours.
    const int code = ReadWavSampleWords(result.recordingFileName, info, words, quint32(4 * LcrSweepFrames));
    // The recording has to be in words by now, since its file is gone afterwards. The search must
    // also be over before StartMeasuring is called, which starts no capture while search_ is busy.
    search_.Stop();  // waits for the sweep to end and deletes both files
    if (code != 0 || info.channels != 2 || info.sampleRate <= 0) {
        SearchFailed(QStringLiteral("The recording of the sweep cannot be read"));
        return;
    }
    lcrsettings l;
    l.referenceChannel = MicrophoneChannel;
    l.referenceResistor = settings.referenceResistor;
    l.levelDifferenceDb = calibration.ChannelABLevelDifferenceValue;
    const lcrsweepresult found = AnalyzeLcrSweep(words, info.sampleRate, l);
    if (!found.ok) {
        SearchFailed(QStringLiteral("The sweep found no impedance to measure.\nIs the part connected through a "
                                    "measuring jig on two channels (the reference resistor in series with it)?"));
        return;
    }
    {
        // The findings go into the ordinary settings, because StartStimulus and the block handler
        // take the frequency from there and the face takes its unit from there.
        auto d = Data();
        detectedType = found.detectedType;
        detectedFrequency = found.detectedFrequency;
        settings.lcrFrequency = found.detectedFrequency;
        settings.unitIndex = found.detectedType;
    }
    // The rows may not have been built yet, so their number is checked before they are indexed.
    // They have to follow the settings, because ApplyPropertyList reads the settings back from
    // these values and would otherwise restore the old frequency.
    if (PropertyValues.size() > LcrFrequencyRow && PropertyRows.size() > LcrFrequencyRow) {
        PropertyValues[MeterUnitRow] = LcrUnitChoices() + QString::number(settings.unitIndex);
        PropertyValues[LcrFrequencyRow] = QuotedNumber(settings.lcrFrequency);
        if (PropertyWindow) {
            SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, MeterUnitRow, qintptr(Handle()));
            SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, LcrFrequencyRow, qintptr(Handle()));
        }
    }
    // Measure at the found frequency; the sequencer heard of this start when the search began.
    forceManual_ = true;
    StartMeasuring(false);
}

// --- settings and properties ------------------------------------------------------------------------

void TMultiMeterForm::LoadSettings(const QString &section)
{
    const bool all = section.isEmpty();
    if (all || section == QLatin1String("Settings")) {
        auto d = Data();
        ReadMeterSettings(settings, StartMode, MicrophoneChannel);
    }
    if (all || section == QLatin1String("Appearance")) {
        auto d = Data();
        ReadMeterAppearance(settings, font().family());
    }
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        OpenAudioDevices();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

void TMultiMeterForm::SaveSettings()
{
    WriteMeterSettings(settings, StartMode, MicrophoneChannel);
    SaveWindowPlacement(this, MainSection);
}

// Redraws only while idle, because the next block of a running meter composes a new face anyway.
void TMultiMeterForm::UpdateSettings(int apply)
{
    UpdateCaption(this);
    OpenAudioDevices();
    if (!Measuring() && apply == 1)
        Redraw();
}

void TMultiMeterForm::BuildPropertyList()
{
    MeterListValues v;
    v.name = Name();
    v.title = Title;
    v.startMode = StartMode;
    {
        auto d = Data();
        v.settings = settings;
    }
    v.referenceChannel = MicrophoneChannel;
    v.outputLevelDb = outputLevelDbfs;
    v.outputCalibrated = calibration.OutputLevelCalibrationStatus == 1;
    v.calibrationValue = calibration.OutputLevelCalibrationValue;
    BuildMeterList(subkind, v, StartModeChoices(this), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

void TMultiMeterForm::ApplyPropertyList(TPropertyRow *, int apply1, int apply2)
{
    // A restart for the settings the threads take only when they start; a driving sequencer is
    // not told of it.
    const ThreadId sequencer = sequencerThreadId.exchange(0);
    const bool restart = apply1 != 0 && Measuring();
    if (restart)
        Stop(this);
    MeterListValues v;
    v.name = Name();
    v.title = Title;
    v.startMode = StartMode;
    v.referenceChannel = MicrophoneChannel;
    v.outputLevelDb = outputLevelDbfs;
    v.outputCalibrated = calibration.OutputLevelCalibrationStatus == 1;
    v.calibrationValue = calibration.OutputLevelCalibrationValue;
    {
        auto d = Data();
        v.settings = settings;
        const MeterListValues read = ReadMeterList(subkind, PropertyValues, v);
        setObjectName(read.name);
        Title = read.title;
        StartMode = read.startMode;
        settings = read.settings;
        MicrophoneChannel = read.referenceChannel;
        outputLevelDbfs = float(read.outputLevelDb);
    }
    if (restart)
        Start(this);
    else
        UpdateSettings(apply2);
    // A stimulus that plays on takes the new level at once. Its frequency is set only in
    // StartStimulus and therefore changes only with a restart.
    if (subkind >= 60 && generator_) {
        generator_->level = StimulusLevelDbfs();
        if (calibration.OutputLevelCalibrationStatus == 1)
            SetOutputLevel(settings.lcrOutputLevel);
    }
    sequencerThreadId = sequencer;
}

// Clears the statistics together with the fault collected for them, then works out the displayed
// fault again, since it may have come from the statistics alone. The fault of the Leq stays,
// because the Leq itself goes on.
void TMultiMeterForm::StatsReset(QObject *)
{
    {
        auto d = Data();
        ::StatsReset(state);
        statsFault_ = {};
        ShowFault(SelectMeterReading(subkind, settings.unitIndex, readings));
    }
    if (!Measuring())
        Redraw();
}

void TMultiMeterForm::SetLimits(QObject *)
{
    QStringList rows, values;
    {
        auto d = Data();
        BuildMeterLimitsSheet(subkind, settings, rows, values);
    }
    // The sheet is filled under Data() but opened without it, so blocks can still be handled while
    // the user edits. The last argument names the method that reads the values back, so the two
    // must be renamed together.
    RunInstrumentSheet(this, QStringLiteral("Limits"), rows, values, QStringLiteral("UpdateLimits"));
}

void TMultiMeterForm::UpdateLimits(QObject *)
{
    if (!subSetupForm)
        return;
    auto d = Data();
    ReadMeterLimitsSheet(subSetupForm->PropertyValues, settings);
}

void TMultiMeterForm::SetAppearance(QObject *)
{
    QStringList rows, values;
    {
        auto d = Data();
        BuildMeterAppearanceSheet(settings, rows, values);
    }
    RunInstrumentSheet(this, QStringLiteral("Appearance"), rows, values, QStringLiteral("UpdateAppearance"));
}

void TMultiMeterForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    {
        auto d = Data();
        ReadMeterAppearanceSheet(subSetupForm->PropertyValues, settings);
    }
    UpdateSettings(1);
    // UpdateSettings has already redrawn an idle meter; this covers the measuring one, so the new
    // look appears without waiting for the next block.
    if (Measuring())
        Redraw();
}

// --- display ---------------------------------------------------------------------------------------

void TMultiMeterForm::ComposeFace(bool newValue)
{
    meterfaceinput in;
    in.selection = SelectMeterReading(subkind, settings.unitIndex, readings);
    in.prefixFactor = MeterPrefixFactor(settings.prefixIndex);
    in.phaseScale = settings.phaseScale;
    in.barScale = settings.barScale;
    in.dataReady = dataReady;
    in.signal = signal;
    in.previousValue = face.displayValue;
    in.previousUnit = face.unitText;
    in.previousPrefix = face.prefixText;
    if (newValue && (in.selection.known || subkind >= 60)) {
        const double value = in.selection.known ? in.selection.value : face.displayValue;
        // UpdateMeterStatistics may leave a value out. The block's fault joins the statistics only
        // when statBlocks has moved, so a block that was not counted does not mark them.
        const qint32 seen = state.statBlocks;
        if (signal || !in.selection.needsSignal)
            UpdateMeterStatistics(state, value);
        if (state.statBlocks != seen)
            statsFault_ |= blockFault_.ReadFrom(ReadChannels()).Held();
    }
    ShowFault(in.selection);
    // Minimum and maximum are read after the update above, so the face already includes the
    // present value in them.
    in.statMin = state.statMin;
    in.statMax = state.statMax;
    in.thdWhy = thdWhy_;
    in.thdnWhy = thdnWhy_;
    face = MeterFaceOf(in);
    // Without a size only the painting is skipped. The face is already updated by then, and the
    // limit check and the report read it from there.
    const QSize size = pictureSize_;
    if (size.width() <= 0 || size.height() <= 0)
        return;
    if (picture_.size() != size)
        picture_ = QImage(size, QImage::Format_RGB32);
    QPainter p(&picture_);
    PaintMeterDisplay(p, size.width(), size.height(), face, MeterLookOf(settings));
}

void TMultiMeterForm::Redraw()
{
    if (!PaintBox1 || !PaintBox1->isVisible())
        return;
    {
        auto d = Data();
        ComposeFace(false);
    }
    // The box is repainted after Data() is released, since its paint handler takes the lock
    // itself.
    RepaintPlotBox(PaintBox1);
}

// Paints the present face anew at the requested size instead of scaling picture_. It goes into a
// local image first, so Data() is not held while the caller's canvas is drawn on.
void TMultiMeterForm::PaintToCanvas(QPainter *canvas, int width, int height, bool)
{
    if (!canvas || width <= 0 || height <= 0)
        return;
    QImage image(width, height, QImage::Format_RGB32);
    {
        auto d = Data();
        QPainter p(&image);
        PaintMeterDisplay(p, width, height, face, MeterLookOf(settings));
    }
    canvas->drawImage(0, 0, image);
}

void TMultiMeterForm::Print(int direct)
{
    ColorPrinting = Config().ReadInteger(QStringLiteral("MainOptions"), QStringLiteral("ColorPrinting"), 0);
    PrintPlotPage(direct, ColorPrinting, [this](QPainter &page, const QRectF &target, QSize size, bool) {
        QImage image(size, QImage::Format_RGB32);
        {
            auto d = Data();
            QPainter p(&image);
            PaintMeterDisplay(p, size.width(), size.height(), face, MeterLookOf(settings));
        }
        page.drawImage(target, image);
    });
}

// Gives the channels a reading depends on as a bit mask, bit 0 for channel 0 and bit 1 for channel
// 1: source channel 1 gives 2, any other 1, and phase and LCR meters give 3. It asks the settings
// of the run, so a source row changed meanwhile does not alter what the last block was read from.
quint32 TMultiMeterForm::ReadChannels() const
{
    if (subkind >= 50)
        return 3u;
    return blockSettings_.sourceChannel == 1 ? 2u : 1u;
}

// Overloads on channels the reading does not use are passed separately: with overload bits 3 and a
// reading from channel mask 1, 3 & ~1 leaves 2.
void TMultiMeterForm::ShowFault(const meterselection &shown)
{
    SetCaptureFault(ShownFault(shown), blockFault_.overload & ~ReadChannels());
}

// Adds the output faults that became known after the last block to each sum containing that block;
// empty statistics take none. The lock is returned still held, so the caller reads face and faults
// before another block can change them.
TLocked<TInstrumentData> TMultiMeterForm::SettleOutputFault()
{
    auto [d, counted] = SettleOutputAccount(outputs_, [this] { return Data(); });
    // What is counted now was heard in the last block, and so in what holds it.
    blockFault_ |= counted;
    leqFault_ |= counted;
    if (state.statBlocks > 0)
        statsFault_ |= counted;
    ShowFault(SelectMeterReading(subkind, settings.unitIndex, readings));
    return std::move(d);
}

// Collects the faults that concern what is on display: those of the last block on the channels
// read, late ones of the outputs and those of the search. The sum since the start counts only for
// a reading that spans the run, the statistics' sum only while statistics are shown.
capturefault TMultiMeterForm::ShownFault(const meterselection &shown) const
{
    capturefault fault = blockFault_.ReadFrom(ReadChannels());
    fault |= outputs_.late;
    fault |= searchFault_;
    if (shown.sinceStart)
        fault |= leqFault_;
    if (settings.statisticsDisplay == 1)
        fault |= statsFault_;
    return fault;
}

// --- limits and report -------------------------------------------------------------------------------

int TMultiMeterForm::CheckMeterLimits() const
{
    auto d = Data();
    if (settings.valueCheck == 0)
        return 0;
    const double v = face.displayValue;
    return settings.lowLimit <= v && v <= settings.highLimit ? 0 : -1;
}

MultimeterReadings TMultiMeterForm::StoredReadings() const
{
    auto d = Data();
    if (dataReady)
        return readings;
    // Values a waiting LCR meter keeps from earlier blocks were never shown: none is stored.
    MultimeterReadings none;
    none.values.fill(std::numeric_limits<double>::quiet_NaN());
    return none;
}

void TMultiMeterForm::RestoreReadings(const MultimeterReadings &stored)
{
    {
        auto d = Data();
        readings = stored;
        // A set keeps no reading of a meter that had none; it comes back showing none.
        dataReady = true;
        thdWhy_ = thdnWhy_ = notmeasured::No;  // a set keeps no reason
    }
    Redraw();
}

// Copies all it needs in one hold of Data() and builds the result afterwards without the lock. A
// step without a usable value gets a null value and fails, even when no limits are checked.
int TMultiMeterForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    // The reading whose block the outputs have accounted for; a capture that goes on while the
    // sequence reports hands its next block over once the reading is taken.
    meterface shown;
    int unit = 0;
    bool valueCheck = false, haveValue = false;
    QString notMeasured;  // why this run's reading is not measured
    QString noBlock;      // why the run has no block to read, empty when it has one
    capturefault fault;
    {
        auto d = SettleOutputFault();
        shown = face;
        unit = settings.unitIndex;
        valueCheck = settings.valueCheck != 0;
        const meterselection selection = SelectMeterReading(subkind, unit, readings);
        fault = ShownFault(selection);
        const bool needsSignal = selection.needsSignal;
        // A reading that an earlier run left is none of this run's.
        const bool captured = capture_.MeasuredFor() == sequencerThreadId.load() && captureClock_.isValid();
        // The reading counts only if this run's capture produced it, it is no longer waiting, and
        // a quantity that needs a signal had one. The isfinite test below then also excludes a
        // reading that is NaN.
        const bool ours = measured && captured && dataReady && (signal || !needsSignal) &&
                          shown.text != meterface::Waiting;
        haveValue = ours && std::isfinite(shown.displayValue);
        if (ours && shown.text == meterface::NotMeasured)
            notMeasured = shown.why;
        if (!captured || (!measured && state.blockCount == 0)) {
            const double ran = capture_.IsRunning() ? captureClock_.nsecsElapsed() / 1e9 : captureRanSeconds_;
            // The expected time for one block is its frames divided by the rate: 4096 frames at
            // 48000 Hz take about 0.085 s. Without a capture for this step, 0 is passed instead of
            // a time from another run.
            noBlock = NoBlockReason(captured, QStringLiteral("a block of %1 frames").arg(blockLength_),
                                    captured ? blockLength_ / captureRate_ : 0, captureRate_, ran);
        } else if (!measured) {
            // Blocks came, and the LCR meter read none of them.
            QString jig = MeasuringJigStatus().trimmed();
            // The status text is trimmed and its first letter lowered, because it continues a
            // sentence after the colon.
            jig = jig.left(1).toLower() + jig.mid(1);
            noBlock = QStringLiteral("no block of the step gave a reading") +
                      (needsJig_ ? QStringLiteral(": ") + jig : QString());
        }
    }
    // "MeasureType" tells the unit as well: 21 is a voltage meter showing dBV.
    MeasurementResult r(MeasurementResult::Identity{Name(), Title, kind, subkind + unit}, cycleNode, resultTree);
    r.CheckMeasured(noBlock.isEmpty(), noBlock);
    r.CheckCapture(fault);
    if (valueCheck)
        r.CheckLimits(haveValue && CheckMeterLimits() == 0);
    else
        r.Json().AddInteger(QStringLiteral("Limits"), 1);
    r.Json().AddInteger(QStringLiteral("UnitMeasurement"), unit);
    if (haveValue) {
        r.Json().AddNumber(QStringLiteral("Value"), shown.displayValue);
        r.AddValueRow(QStringLiteral("Value "), MeterNumberText(shown.shownValue) + u' ' + shown.prefixText + shown.unitText,
                      TResultNode::Information);
    } else {
        // Never started, nothing analysed since Start or in this run, waiting or without signal: no
        // value to judge. A reading the run could not measure says why, in the same field.
        r.Json().AddNull(QStringLiteral("Value"));
        r.AddValueRow(QStringLiteral("Value: "),
                      notMeasured.isEmpty() ? QStringLiteral("no data") : QStringLiteral("not measured (%1)").arg(notMeasured),
                      TResultNode::Failed);
        r.Fail();
    }
    return r.Finish(*this);
}
