/*
 * Runs an impulse response measurement inside an instrument window. Start fixes the run's
 * parameters and starts a sweep recording, CaptureFinished hands the recording to a worker that
 * deconvolves it, and ProcessingFinished moves the result into the form's data, from which
 * ProcessData builds the traces that the paint methods draw. An instrument linked to another skips
 * the recording: HandleSourceFinished copies the source's response and derives its own spectrum
 * from it. Response, spectrum and traces sit behind the lock that Data() returns, which nested
 * calls take again on the same thread, while workers get their own copies and come back through
 * end handlers. A response number and the thread slots keep late results from landing on a newer
 * response.
 */
#include "instruments/impulse/Impmeasure_frm.h"

#include "audio/Sweepthread.h"
#include "dsp/Spectrum.h"
#include "dsp/Wavsamples.h"
#include "framework/Computethread.h"
#include "framework/Ixomessages.h"
#include "framework/Limits.h"
#include "framework/Limitsreport.h"
#include "framework/Mainframe.h"
#include "framework/Memdata.h"
#include "framework/Plotkit.h"
#include "framework/Plotpaintbox.h"
#include "framework/Plotscreen.h"
#include "framework/Spectrumprocessing.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/Magnitudeaxis.h"
#include "instruments/Recordingsave.h"
#include "instruments/impulse/Impulseinteraction.h"
#include "instruments/impulse/Impulseplot.h"
#include "instruments/impulse/Impulseproperties.h"
#include "instruments/impulse/Impulsereport.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {


const QString MainSection = QStringLiteral("Impulse");
const QString SettingsSection = QStringLiteral("Impulse\\Settings");
const QString RangesSection = QStringLiteral("Impulse\\Ranges");
const QString AppearanceSection = QStringLiteral("Impulse\\Appearance");
const QString OptionsSection = QStringLiteral("MainOptions");
const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");
const QString IdleText = QStringLiteral("Idle");
const QString FailedText = QStringLiteral("Measurement failed");

// Indexed by sampleRateIndex, which DeviceSampleRate holds to 0 .. 3.
constexpr double SampleRates[4] = {44100, 48000, 96000, 192000};
// Indexed by bitsPerSampleIndex, which Start holds to 0 .. 2.
constexpr int SampleBits[3] = {16, 24, 32};
constexpr double StartFrequency = 5.0;  // Hz, the sweep's start
constexpr double PostSilence = 1.0;     // s of silence after the sweep, one stimulus period

// The stimulus behind a response of `length` samples at `rate`: the sweep from 5 Hz to half the rate
// over 2^index s, index = log2(length) - 14 (held to 0 .. 3), and its silence.
ImpulseParameters StimulusOfResponse(double rate, int length)
{
    ImpulseParameters p;
    int index = 0;
    // Takes the first size that is not shorter than the response. A length of 32768 passes the
    // 16384 of index 0 and stops at index 1; 20000 stops there too, and a length beyond the
    // longest size stays at 3.
    while (index < 3 && ImpulseLength(index) < length)
        ++index;
    p.fftSizeIndex = index;
    p.sampleRate = rate;
    p.startFrequency = StartFrequency;
    p.stopFrequency = rate / 2;
    p.postSilence = PostSilence;
    return p;
}

// The points of the traces from low to high Hz (the frequencies are single-precision; none when low
// is above high), and the one at 0 Hz, which no axis shows, so that a trace read whole keeps a point
// a bin.
void KeepReadBand(ResponseTraces &t, double low, double high)
{
    // The arrays are packed in place. kept is at most i, so a write does not reach a point that
    // has still to be read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < t.frequency.size(); ++i) {
        // The margin of one part in a million is wider than single-precision rounding, so the
        // band's own end bins stay: with low at 20 Hz a point at 19.99999 Hz still passes. Written
        // as a negated "inside" test, the condition also drops a frequency that is not a number.
        if (t.frequency[i] != 0 && !(t.frequency[i] >= low * (1 - 1e-6) && t.frequency[i] <= high * (1 + 1e-6)))
            continue;
        t.frequency[kept] = t.frequency[i];
        t.magnitude[kept] = t.magnitude[i];
        t.phase[kept] = t.phase[i];
        ++kept;
    }
    // All three arrays are cut to the same length, since a point is read by one index across them.
    t.frequency.resize(kept);
    t.magnitude.resize(kept);
    t.phase.resize(kept);
}

// The end of a time window for a response that replaces one of heldLength samples: a window that
// reached the held response's end (or held nothing) reaches the new one's, however long, so that
// the whole of a 16K response stays the whole response at 128K; an end short of it stays where
// the user put it. Past any response's length, ComputeFrequencyResponse holds it at the end.
int WindowEndFor(int start, int end, int heldLength)
{
    // With 16384 samples held, a window of 0 .. 16384 gives the largest int, while 0 .. 4000 stays
    // at 4000. With nothing held, any end above its start gives the largest int. An end at or
    // below its start comes back unchanged.
    return end > start && end >= heldLength ? std::numeric_limits<int>::max() : end;
}

// A plot surface showing the form's last picture; a new size remakes the buffers.
TPlotPaintBox *NewPlotBox(TImpulseMeasureForm *form)
{
    auto *box = new TPlotPaintBox(form);
    // The box passes itself along because PaintBoxPaint picks the time or the frequency buffers by
    // comparing it with TimeDataPaintBox.
    box->onPaint = [form, box](QPainter &painter) { form->PaintBoxPaint(box, painter); };
    box->onResize = [form] { form->ResizeAndRedraw(); };
    return box;
}

}  // namespace

// One deconvolution on the worker: what it reads, set before the start, and what it leaves for the
// GUI thread, read in the end handler.
struct TImpulseMeasureForm::Deconvolution {
    ImpulseParameters parameters;
    QString stimulusFileName, recordingFileName;
    // The window as it was asked for. Run works on a copy of it, since the frequency response may
    // move both ends.
    int windowStart = 0, windowEnd = 0, timeWindow = 0;
    bool smoothed = false;  // the frequency plot is smoothed: what the spectrum reads between bins too

    DeconvolutionResult result;
    QString error;  // why the measurement failed, empty when it did not
    // Interleaved in two channels once Run has got through, whatever the file held.
    std::vector<int32_t> recording;
    int recordingFrames = 0;
    // The window as the frequency response left it; ProcessingFinished writes it back to the
    // settings.
    int windowStartUsed = 0, windowEndUsed = 0;
    // Stays -1 until the spectrum has been computed; 0 means success, and only then is a step
    // response made.
    int spectrumResult = -1;
    std::vector<float> re, im, step, fine;
    ImpulseLeadIn leadIn;
    ImpulseReadBand band;

    // Reads both files, deconvolves, then derives lead-in, spectrum and step response in that
    // order, because each step needs the one before. The first failure sets error and returns, and
    // ProcessingFinished takes a text there as a failed measurement. It touches nothing of the
    // form but this job, so it needs no data lock.
    void Run()
    {
        std::vector<int32_t> stimulus;
        // The limit below comes to 1,920,000 frames, or 10 s at 192 kHz. The longest run Start
        // sets up is an 8 s sweep with 1 s of silence.
        wavinfo stimulusInfo, recordingInfo;
        // Nothing longer than the program ever records is read.
        constexpr quint32 MaxFrames = 9 * 192000 + 192000;
        if (ReadWavSampleWords(stimulusFileName, stimulusInfo, stimulus, MaxFrames) != 0) {
            error = QStringLiteral("The stimulus file cannot be read");
            return;
        }
        if (ReadWavSampleWords(recordingFileName, recordingInfo, recording, MaxFrames) != 0) {
            error = QStringLiteral("The recording cannot be read");
            return;
        }
        // Both files have to be at the rate the parameters were made for: sweep, window and
        // frequencies are all worked out from that one number.
        if (stimulusInfo.sampleRate != recordingInfo.sampleRate || double(recordingInfo.sampleRate) != parameters.sampleRate) {
            error = QStringLiteral("The recording's rate is not the measurement's");
            return;
        }
        result = DeconvolveImpulse(parameters, stimulus, int(stimulusInfo.channels), recording,
                                   int(recordingInfo.channels));
        // A result that is not valid ends the run here, so the steps below can count on a response
        // being there.
        if (!result.valid()) {
            error = result.failure == ImpulseFailure::SilentRecording ? QStringLiteral("The recording is silent")
                                                                      : QStringLiteral("No impulse response found");
            return;
        }
        // A single channel is doubled into both places: the samples 5, 7 become 5, 5, 7, 7. This
        // comes after the deconvolution, which was given the file's own channel count.
        if (recordingInfo.channels != 2) {
            // The instrument keeps its recording as two interleaved channels.
            std::vector<int32_t> both(recording.size() * 2);
            for (std::size_t i = 0; i < recording.size(); ++i)
                both[2 * i] = both[2 * i + 1] = recording[i];
            recording.swap(both);
        }
        // Frames, not sample words, so doubling a channel above does not change the number.
        recordingFrames = int(recordingInfo.frameCount);
        // The frequency response takes the two ends by reference and may change them, so it gets
        // copies and the request stays as it was.
        windowStartUsed = windowStart;
        windowEndUsed = windowEnd;
        // The spectrum keeps one entry more than its bins: room for it from the start.
        re.reserve(result.impulseResponse.size() + 1);
        im.reserve(result.impulseResponse.size() + 1);
        // May be null. The lead-in then stays empty and the frequency response gets a null pointer
        // in place of the wire.
        const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(parameters);
        if (wire)
            leadIn = WorkOutImpulseLeadIn(result.impulseResponse, *wire);
        // The leading :: picks the free function. Inside this nested struct the plain name would
        // find the form's own method, which works on the form's data instead of the job's.
        spectrumResult = ::ComputeFrequencyResponse(result.impulseResponse, windowStartUsed, windowEndUsed,
                                                    timeWindow, result.referenceLevel, re, im, wire.get(),
                                                    &leadIn, result.noisePower, &band, result.tail,
                                                    smoothed ? &fine : nullptr);
        if (spectrumResult == 0)
            step = ::ComputeStepResponse(result.impulseResponse, parameters.sampleRate);
    }
};

// Builds the two plot panels, connects the messages, then reads the stored height and opens the
// window. The order matters near the end: the time panel's height has to be loaded before
// UpdateTimePanel shares out the space, and both plot boxes have to exist before ResizeAndRedraw
// makes their buffers.
TImpulseMeasureForm::TImpulseMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                         const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    SetResponseMeasurementDefaults(this);
    // The frequency plot's level axis is drawn linear, also with the logarithmic Ohm setting.
    linearLevelAxis = true;
    Title = QStringLiteral("Impulse Response");
    ChannelsMode = 1;
    Scaling = 1;  // dBV
    TimeDomainYdBMin = -100;
    TimeDomainYdBMax = 0;

    MainPanel = new QSplitter(Qt::Vertical, this);
    MainPanel->setChildrenCollapsible(false);
    UpperPanel = new QWidget(MainPanel);
    auto *upper = new QVBoxLayout(UpperPanel);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);
    TimeDataPaintBox = NewPlotBox(this);
    upper->addWidget(TimeDataPaintBox, 1);
    auto *readouts = new QWidget(UpperPanel);
    auto *readoutRow = new QHBoxLayout(readouts);
    readoutRow->setContentsMargins(4, 1, 4, 1);
    // The first readout keeps its place with at least 150 pixels; the second has the stretch and
    // takes the rest of the row.
    for (int i = 0; i < 2; ++i) {
        StatusBar2[i] = new QLabel(readouts);
        StatusBar2[i]->setMinimumWidth(i == 0 ? 150 : 50);
        readoutRow->addWidget(StatusBar2[i], i == 0 ? 0 : 1);
    }
    upper->addWidget(readouts);
    LowerPanel = new QWidget(MainPanel);
    auto *lower = new QVBoxLayout(LowerPanel);
    lower->setContentsMargins(0, 0, 0, 0);
    FrequencyDataPaintBox = NewPlotBox(this);
    lower->addWidget(FrequencyDataPaintBox, 1);
    MainPanel->addWidget(UpperPanel);
    MainPanel->addWidget(LowerPanel);
    // Index 1 is the frequency panel, so it is the one that takes up a change of the window's
    // height.
    MainPanel->setStretchFactor(1, 1);
    ClientLayout()->addWidget(MainPanel, 1);
    // Starts hidden; UpdateTimePanel shows it when the settings ask for it.
    UpperPanel->hide();
    interaction = new TImpulseInteraction(this);
    // Keeps the dragged height, so that hiding and showing the panel brings it back and
    // SaveSettings can store it while the panel is hidden. The plots need new buffers because both
    // boxes have changed size.
    connect(MainPanel, &QSplitter::splitterMoved, this, [this] {
        settings.timeDomainDataHeight = UpperPanel->height();
        ResizeAndRedraw();
    });

    SetStatusText(0, IdleText);

    // A Linked instrument is started by its source's finished measurement, never by a command.
    RouteStartStop(true);
    // The source's handle comes in the second message value and is matched against the open
    // instruments in HandleSourceFinished.
    RouteTriggerMessages(true);
    RouteMessage(WM_SOURCE_FINISHED, [this](quintptr w, qintptr l) {
        HandleSourceFinished(l);
        return DefaultHandler(WM_SOURCE_FINISHED, w, l);
    });
    // The state message also brings the time panel in line with its setting, before the default
    // handling goes on.
    RouteMessage(WM_UPDATE_STATE, [this](quintptr w, qintptr l) {
        UpdateTimePanel();
        return DefaultHandler(WM_UPDATE_STATE, w, l);
    });
    RouteWindowMessages();

    // Has to be read before the UpdateTimePanel call below, which splits the space by it.
    settings.timeDomainDataHeight = Config().ReadInteger(MainSection, QStringLiteral("TimeDomainDataHeight"), 300);
    OpenInstrumentWindow(this, MainSection, 900, 570);
    // What firstFit_ holds from here lets ProcessingFinished decide whether the first result may
    // still move the magnitude axis.
    RememberNewAxis(*this, firstFit_);
    ShowPropertiesWhenActivated(this);
    // A new window is active before the hook above exists: its properties are shown now.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub)
            ShowOwnProperties(this);
    UpdateTimePanel();
    ResizeAndRedraw();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TImpulseMeasureForm::~TImpulseMeasureForm()
{
    // Called in this destructor's body, while this class's members and its own overrides are still
    // in place; in the base destructor both would be gone.
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

double TImpulseMeasureForm::DeviceSampleRate() const
{
    // Holds a stored index outside the table to its nearest end: 7 gives 192000, -1 gives 44100.
    return SampleRates[std::clamp(sampleRateIndex, 0, 3)];
}

// True while recording and while the deconvolution runs. computeThread_ is set in CaptureFinished
// and emptied by its end handler before the result is taken over, so the state messages sent from
// there already see the measurement as over.
bool TImpulseMeasureForm::Measuring() const
{
    return run_.Recording() || computeThread_ != nullptr;
}

// Starts one measurement. It checks that nothing is running, opens the devices, reloads
// calibration and options, takes a snapshot of the settings, and starts the recording. The result
// comes back through CaptureFinished. Each early return leaves the previous response in place.
void TImpulseMeasureForm::Start(QObject *)
{
    // A run, its stimulus or its processing still under way, or a stimulus being saved: nothing
    // changes, not even a file name.
    if (run_.Busy() || computeThread_ || stimulusThread_)
        return;
    stimulusFileName.clear();
    recordingFileName.clear();
    if (!OpenAudioDevices())
        return;
    // Read afresh for each run, since the check and the level calibration below use these values.
    LoadSettings(QStringLiteral("Calibration"));
    LoadSettings(OptionsSection);
    // Asks only when the calibration state is false and the warning is switched on. Any answer but
    // Yes gives up before anything has been recorded or marked as modified.
    if (!GetCalibrationState(true, false) && AudioDeviceCalibrationWarning != 0) {
        const int answer = ModalUi().MessageBox(
            QStringLiteral("Ixo"),
            QStringLiteral("Warning!\nYour measurement device hasn't been yet calibrated.\nDo you want start measuring anyway?"),
            IModalUi::YesNo, IModalUi::Warning);
        if (answer != IModalUi::Yes) {
            SetStatusText(0, IdleText);
            return;
        }
    }
    SetStatusText(0, QStringLiteral("Acquiring..."));
    SetCaptureFault({});
    SendMessage(OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    // The level is cut to whole steps, so 1023.9 is set as 1023. Without an output calibration it
    // is not set here.
    if (calibration.OutputLevelCalibrationStatus != 0)
        SetOutputLevel(int(std::trunc(settings.outputLevel)));

    // Everything the measurement is computed with, as it stands now.
    const double rate = DeviceSampleRate();
    const int bits = SampleBits[std::clamp(bitsPerSampleIndex, 0, 2)];
    const int index = std::clamp(settings.fftSizeIndex, 0, 3);
    // A snapshot the worker reads later. Properties changed during the recording then do not alter
    // how this recording is analysed.
    runParameters_ = ImpulseParameters();
    runParameters_.fftSizeIndex = index;
    runParameters_.sampleRate = rate;
    runParameters_.startFrequency = StartFrequency;
    // Sweeps up to half the sample rate, the highest frequency the recording can hold.
    // StimulusSweep uses the same ends, and the two have to agree: the deconvolution works with
    // these parameters, the recording with that sweep.
    runParameters_.stopFrequency = rate / 2;
    runParameters_.postSilence = PostSilence;
    runParameters_.impulseDelay = settings.impulseDelay;
    // Anything but 1 counts as the first channel, and the calibration value is taken by the same
    // test, so channel and calibration stay a pair.
    runParameters_.microphoneChannel = MicrophoneChannel == 1 ? 1 : 0;
    runParameters_.levelCalibration = MicrophoneChannel == 1 ? calibration.ChannelBLevelCalibrationValue
                                                             : calibration.ChannelALevelCalibrationValue;
    {
        // The window is settled before the new response replaces the held one, because
        // WindowEndFor needs the old length to tell whether the window reached the end. The lock
        // is held for this block only.
        auto d = Data();
        const int held = std::min<int>(d->impulseLength, int(d->impulseResponse.size()));
        runWindow_ = {settings.timeWindowStart, WindowEndFor(settings.timeWindowStart, settings.timeWindowEnd, held),
                      settings.timeWindow};
    }

    sweeprunparams p;
    captureStream.deviceId = recordDeviceId;
    captureStream.sampleRate = qint32(rate);
    captureStream.bitsPerSample = bits;
    captureStream.channels = 2;
    // The generator starts as a copy of the capture stream, which gives both the same rate and
    // sample size. Then it gets its own device and a single channel.
    generatorStream = captureStream;
    // Stimulus source 1 gives the generator device -1 and, further down, makes the run start
    // immediately; the two settings belong together.
    generatorStream.deviceId = settings.stimulusSource == 1 ? -1 : playbackDeviceId;
    generatorStream.channels = 1;
    // The streams are copied into the parameters here, so later changes to the members would not
    // reach this run.
    p.capture = captureStream;
    p.generator = generatorStream;
    p.sweep = StimulusSweep();
    // StimulusSweep leaves this at 0; the run itself wants it set.
    p.sweep.replayWithNotice = 1;
    // One period of the stimulus: the sweep and its silence.
    p.recordSeconds = PostSilence;
    // The margin is as long as the sweep. At index 2 the recording is 1 s + 4 s = 5 s, the silence
    // and the sweep together.
    p.marginSeconds = double(1 << index);
    p.startImmediately = settings.stimulusSource == 1;
    // The form goes back to idle when the run does not start. The text shown joins the fixed
    // message and the run's own error, and the state message lets the owner update its commands.
    if (!run_.Start(p, [this](const TSweepRun::Result &r) { CaptureFinished(r); })) {
        SetStatusText(0, IdleText);
        ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText + u'\n' + run_.Error(), IModalUi::OkOnly,
                             IModalUi::Error);
        SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
        return;
    }
    // Asked for only after a successful start; Start cleared both names at its beginning.
    recordingFileName = run_.RecordingFileName();
    stimulusFileName = run_.StimulusFileName();
    // While the recording runs, the deconvolution's memory and tables are made ready: the first
    // measurement in a process then waits only for its own computing once the recording is in.
    WaitForPreparation();
    // At 48 kHz and index 2 this is 48000 * 5 = 240,000 frames.
    const std::int64_t frames = std::int64_t(rate * (p.recordSeconds + p.marginSeconds));
    // The preparation gets copies of the frame count and the parameters and does not touch the
    // form, so a change in the window cannot disturb it. The three calls make ready what the
    // worker uses after the recording.
    prepareThread_ = std::make_shared<TComputeThread>([frames, parameters = runParameters_] {
        PrepareDeconvolution(frames);
        PrepareImpulseLeadIn(ImpulseLength(parameters.fftSizeIndex));
        ImpulseWireResponse(parameters);
    });
    // Runs beside the recording, so it gives way to it.
    prepareThread_->setPriority(ThreadPriority::Lower);
    // If the thread does not start, the slot is emptied and WaitForPreparation finds nothing to
    // wait for. The measurement goes on, since the worker asks for the wire itself.
    if (!prepareThread_->Start())
        prepareThread_.reset();
    // The trigger's mark is used up by the run it started.
    if (startedByTrigger == 1)
        startedByTrigger = 0;
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Describes the stimulus for the present settings. It has to match the parameters Start puts
// together: the same start and stop frequency, the same 2^index seconds, the same silence.
sweepdata TImpulseMeasureForm::StimulusSweep() const
{
    const double rate = DeviceSampleRate();
    sweepdata sweep;
    sweep.startFrequency = StartFrequency;
    sweep.stopFrequency = rate / 2;
    // 1, 2, 4 or 8 s for the indices 0 to 3. The clamp also keeps the shift within range when a
    // stored index is out of bounds.
    sweep.duration = double(1 << std::clamp(settings.fftSizeIndex, 0, 3));
    sweep.preSilence = 0;
    // In milliseconds here, so one second is 1000, while the deconvolution's parameters hold the
    // same silence in seconds.
    sweep.postSilence = PostSilence * 1000;
    sweep.loopMode = 0;
    sweep.replayWithNotice = 0;
    sweep.interpolation = 1;
    sweep.triggerTone = 0;
    sweep.triggerToneFrequency = 0;
    sweep.triggerDelay = 0;
    sweep.triggerToneDuration = 0;
    sweep.level = StimulusLevelDbfs();
    return sweep;
}

// Takes the finished recording, and on success puts everything the deconvolution needs into a job
// of its own and starts the worker. The files have to stay on disk until that worker has read
// them, so only the failure paths delete them here.
void TImpulseMeasureForm::CaptureFinished(const TSweepRun::Result &r)
{
    SetStatusText(0, QStringLiteral("Processing..."));
    // A recording that lost frames or clipped is still analysed and shown, and told as such; the
    // response is made from the microphone channel alone, so only its overload is the response's.
    const quint32 read = runParameters_.microphoneChannel == 1 ? 2u : 1u;
    // Channels are bits, 1 for the first and 2 for the second. With the microphone on the second
    // channel read is 2, and an overload of 3 leaves 1 to be told separately, as the channel that
    // was not used.
    SetCaptureFault(r.fault.ReadFrom(read), r.fault.overload & ~read);
    if (!r.ok) {
        run_.DeleteFiles();
        MeasurementFailed(r.error);
        return;
    }
    // The preparation has to be over before the worker starts, so that what it made ready is there
    // to be used.
    WaitForPreparation();
    // Shared by the thread function and its end handler, so the job lives until the last of the
    // two is gone, even when the form has given up the thread.
    auto job = std::make_shared<Deconvolution>();
    job->parameters = runParameters_;
    job->stimulusFileName = r.stimulusFileName;
    job->recordingFileName = r.recordingFileName;
    // The window Start worked out, not the present settings, which may have changed during the
    // recording.
    job->windowStart = runWindow_[0];
    job->windowEnd = runWindow_[1];
    job->timeWindow = runWindow_[2];
    job->smoothed = settings.smoothing > 0;
    // Running out of memory is turned into an error text, so it reaches MeasurementFailed as any
    // other failure does and does not leave the thread function.
    auto thread = std::make_shared<TComputeThread>([job] {
        try {
            job->Run();
        } catch (const std::bad_alloc &) {
            job->error = QStringLiteral("Not enough memory for the deconvolution");
        }
    });
    // A thread that is no longer the one in the slot is ignored. The slot is emptied first, so
    // Measuring() is already false when ProcessingFinished reports on.
    thread->OnTerminate = [this, job](TWorkerThread *t) {
        if (computeThread_.get() != t)
            return;
        computeThread_.reset();
        ProcessingFinished(job);
    };
    // Set before the start, because the end handler compares the slot with its own thread; a
    // failed start empties it again.
    computeThread_ = thread;
    if (!thread->Start()) {
        computeThread_.reset();
        run_.DeleteFiles();
        MeasurementFailed(QStringLiteral("The deconvolution could not be started"));
        return;
    }
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Moves the worker's results into the form, under one lock, so no reader can meet a new response
// with an old spectrum or length. After that the traces are built, the axis may be fitted, and the
// finished measurement is reported.
void TImpulseMeasureForm::ProcessingFinished(const std::shared_ptr<Deconvolution> &job)
{
    // The worker has ended and holds the recording in memory, so the files can go whether it
    // succeeded or not.
    run_.DeleteFiles();
    if (!job->error.isEmpty() || !job->result.valid()) {
        MeasurementFailed(job->error);
        return;
    }
    {
        auto d = Data();
        // Taken before the response is moved away below, which would leave its size useless.
        const int n = int(job->result.impulseResponse.size());
        d->rawSamples = std::move(job->recording);
        d->rawSampleCount = job->recordingFrames;
        d->rawMicrophoneChannel = job->parameters.microphoneChannel;
        d->impulseResponse = std::move(job->result.impulseResponse);
        d->impulseLength = n;
        // The settings now describe the held response. Rate, reference level and delay come from
        // this run, not from what the device or the property list says at the moment.
        settings.sampleRate = job->parameters.sampleRate;
        settings.referenceLevel = job->result.referenceLevel;
        settings.impulseDelay = job->result.impulseDelay;
        settings.timeWindowStart = job->windowStartUsed;
        settings.timeWindowEnd = job->windowEndUsed;
        // The spectrum keeps one entry more than its bins, as every instrument's does.
        job->re.resize(std::size_t(n) + 1, 0.0f);
        job->im.resize(std::size_t(n) + 1, 0.0f);
        d->spectrumReA = std::move(job->re);
        d->spectrumImA = std::move(job->im);
        // A response has one channel; clearing the second keeps an earlier spectrum from being
        // read along with it.
        d->spectrumReB.clear();
        d->spectrumImB.clear();
        d->spectrumCount = n;
        if (job->spectrumResult == 0)
            stepResponse_ = std::move(job->step);
        // Counts the response number up, so a lead-in still being worked out for the previous
        // response is dropped when it arrives.
        HoldLeadIn(std::move(job->leadIn), std::move(job->result.noisePower), std::move(job->result.tail));
        finePower_ = std::move(job->fine);
        readBand_ = job->band;
        readBandKnown_ = true;
    }
    ShowDelayRow();
    // Null operand and parameters mean no processing, only new traces from the spectrum just
    // stored.
    ProcessData(nullptr, nullptr);
    // The first result may move the magnitude axis, unless a sequencer runs the instrument, and
    // then only if the trace lies outside. Once there was a trace to judge, the fit is used up
    // even when the axis was kept; with no trace it stays due for the next result.
    if (sequencerThreadId == 0 && FirstResultFitDue(*this, firstFit_) && FitMagnitudeToTrace(true) != FitResult::NoTrace)
        firstFit_.pending = false;
    ResizeAndRedraw();
    FinishMeasurement();
}

// Fits the magnitude axis to the part of the trace inside the frequency axis. It tells apart no
// trace, an axis left as it was and an axis moved, because its callers act differently on each.
TImpulseMeasureForm::FitResult TImpulseMeasureForm::FitMagnitudeToTrace(bool onlyWhenOutside)
{
    // The points the frequency axis shows; the response runs on to half the sample rate.
    std::vector<float> shown;
    {
        auto d = Data();
        // traceCount is one less than the number of points: 100 points are stored as 99, so one is
        // added back. At 0 nothing is read. The loop also stops at the end of either array.
        const std::size_t count = std::size_t(std::max(d->traceCount, 0)) + (d->traceCount > 0 ? 1 : 0);
        for (std::size_t i = 0; i < count && i < d->traceX.size() && i < d->traceA.size(); ++i) {
            if (d->traceX[i] >= FrequencyMin && d->traceX[i] <= FrequencyMax)
                shown.push_back(d->traceA[i]);
        }
    }
    if (shown.size() < 2)
        return FitResult::NoTrace;
    return FitMagnitudeAxis(*this, shown, onlyWhenOutside) ? FitResult::Fitted : FitResult::Kept;
}

// The user's own request, so the axis is fitted even when the trace already lies inside it. A
// redraw is needed only when it moved.
void TImpulseMeasureForm::AutoRangeY()
{
    if (FitMagnitudeToTrace(false) == FitResult::Fitted)
        Redraw();
}

// The common end of a measurement, good or failed. The sequencer is told in both cases, so that it
// does not wait for an instrument that failed; linked instruments are told only when there is a
// response to copy.
void TImpulseMeasureForm::FinishMeasurement()
{
    // Read once into a local, so the test and the post use the same thread id.
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0 && StartMode != 1)
        PostThreadMessage(sequencer, TM_INSTRUMENT_DONE, 0, qintptr(Handle()));
    // Asks the data rather than the caller: MeasurementFailed has emptied the response by now,
    // which gives the failure text below.
    const bool valid = MeasurementValid();
    if (valid)
        NotifyLinkedInstruments(this);
    UpdateTimePanel();
    SetStatusText(0, valid ? IdleText : FailedText);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Empties the response, spectrum and traces together, along with everything derived from them, so
// nothing of an earlier measurement is shown as the result of this one. Then it ends the
// measurement the usual way.
void TImpulseMeasureForm::MeasurementFailed(const QString &why)
{
    {
        auto d = Data();
        d->impulseResponse.clear();
        d->impulseLength = 0;
        d->spectrumReA.clear();
        d->spectrumImA.clear();
        d->spectrumCount = 0;
        d->traceX.clear();
        d->traceA.clear();
        d->traceB.clear();
        d->traceCount = 0;
        stepResponse_.clear();
        // The empty argument means no lead-in. It also counts the response number up, so a worker
        // still busy with the old response cannot write its result back.
        HoldLeadIn({});
        finePower_.clear();
        readBandKnown_ = false;
    }
    // Set before the redraw: ShowReadBand runs during it and leaves a text in this panel that is
    // not its own.
    SetStatusText(2, why);
    ResizeAndRedraw();
    FinishMeasurement();
}

// Blocks until the preparation has ended. Moving the pointer out empties the slot, so a second
// call returns at once, and so does a call when no preparation was started.
void TImpulseMeasureForm::WaitForPreparation()
{
    if (const std::shared_ptr<TComputeThread> thread = std::move(prepareThread_))
        thread->WaitFor();
}

// Takes over what belongs to one response beside its samples. No lead-in at all sets the state to
// None, and UpdateSettings will have it worked out later; one that is given but empty counts as
// Known and is not worked out again. The callers here hold the data lock.
void TImpulseMeasureForm::HoldLeadIn(std::optional<ImpulseLeadIn> leadIn, std::vector<float> noisePower,
                                     std::vector<float> tail)
{
    ++responseNumber_;
    leadInState_ = leadIn ? LeadInState::Known : LeadInState::None;
    leadIn_ = leadIn ? std::move(*leadIn) : ImpulseLeadIn();
    derivedWithoutLeadIn_ = false;
    noisePower_ = std::move(noisePower);
    tail_ = std::move(tail);
}

// Works out the lead-in on a thread of its own for a response that came without one. While the
// state is Working, DeriveSpectrum goes on without it and leaves a mark, and the end handler then
// derives the spectrum once more.
void TImpulseMeasureForm::WorkOutLeadIn()
{
    // Waits for an earlier one first, so there is one such thread at most.
    AbandonLeadIn();
    struct job {
        std::vector<float> response;
        double rate = 0;
        quint64 number = 0;
        ImpulseLeadIn leadIn;
    };
    auto work = std::make_shared<job>();
    {
        auto d = Data();
        // The recorded length is held between 0 and the samples really there: a length of 20000
        // with 16384 samples held copies 16384.
        const std::size_t n = std::size_t(std::clamp<qint64>(d->impulseLength, 0, qint64(d->impulseResponse.size())));
        // The worker reads a copy, so the data lock is not held while it computes.
        work->response.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + std::ptrdiff_t(n));
    }
    work->rate = settings.sampleRate;
    // The end handler compares this with the number then current to see whether the response has
    // been replaced.
    work->number = responseNumber_;
    auto thread = std::make_shared<TComputeThread>([work] {
        try {
            if (!(work->rate > 0) || work->response.empty())
                return;
            // The measurement's own parameters are not kept with the response, so the stimulus is
            // derived from its rate and length.
            const std::shared_ptr<const ImpulseWire> wire =
                ImpulseWireResponse(StimulusOfResponse(work->rate, int(work->response.size())));
            if (wire)
                work->leadIn = WorkOutImpulseLeadIn(work->response, *wire);
        } catch (const std::exception &) {
            work->leadIn = ImpulseLeadIn();  // without it, as without a wire
        }
    });
    thread->OnTerminate = [this, work](TWorkerThread *t) {
        if (leadInThread_.get() != t)
            return;
        leadInThread_.reset();
        // Drops the result when another response has come in, or when the state was changed from
        // elsewhere while the worker ran.
        if (work->number != responseNumber_ || leadInState_ != LeadInState::Working)
            return;
        // Tested before the lead-in is moved out below. An empty one would change nothing, so the
        // spectrum is derived again only when there is something to add.
        const bool derive = derivedWithoutLeadIn_ && !work->leadIn.empty();
        {
            auto d = Data();
            leadIn_ = std::move(work->leadIn);
            leadInState_ = LeadInState::Known;
            derivedWithoutLeadIn_ = false;
        }
        if (derive) {
            // The traces are made again only if the spectrum was, and the plot is repainted only
            // if the traces were.
            if (ComputeFrequencyResponse() == 0 && ProcessData(nullptr, nullptr) == 0)
                RepaintFrequencyPlot();
        } else if (settings.smoothing > 0 && ReadBetweenBins() && ProcessData(nullptr, nullptr) == 0) {
            RepaintFrequencyPlot();
        }
    };
    // Slot and state are set before the start, since the end handler checks both.
    leadInThread_ = thread;
    leadInState_ = LeadInState::Working;
    derivedWithoutLeadIn_ = false;
    // With the state back at None, a later UpdateSettings tries again.
    if (!thread->Start()) {
        leadInThread_.reset();
        leadInState_ = LeadInState::None;
    }
}

namespace {

// Empties the slot and waits for the thread it held, whose result is no longer wanted; false when
// it held none.
bool AbandonComputeThread(std::shared_ptr<TComputeThread> &slot)
{
    // Shared by the lead-in and the deconvolution. The pointer is moved out first, so the form
    // already counts the thread as gone while this waits.
    std::shared_ptr<TComputeThread> thread = std::move(slot);
    slot.reset();
    if (!thread)
        return false;
    // Taken off before the wait, so the result is not delivered any more. The worker is not
    // interrupted: the wait lasts until its function has returned.
    thread->OnTerminate = nullptr;
    thread->WaitFor();
    return true;
}

}  // namespace

// Sets the state back only when it was Working. A lead-in that is already known stays in use, as
// it belongs to the response held.
void TImpulseMeasureForm::AbandonLeadIn()
{
    if (AbandonComputeThread(leadInThread_) && leadInState_ == LeadInState::Working)
        leadInState_ = LeadInState::None;
}

// Gives up the preparation and the deconvolution. The first is waited for in full, as it has no
// way to be cut short.
void TImpulseMeasureForm::AbandonProcessing()
{
    WaitForPreparation();
    AbandonComputeThread(computeThread_);
}

// Ends a running measurement at the user's or the sequencer's request and leaves the previous
// response as it was.
void TImpulseMeasureForm::Stop(QObject *)
{
    // Asked before anything is stopped, because the calls below empty what it looks at.
    const bool active = run_.Busy() || computeThread_;
    run_.Stop();
    AbandonProcessing();
    // Comes after the worker has ended, which may have been reading these files until then.
    run_.DeleteFiles();
    // An instrument that was idle keeps its status texts, such as the reason of an earlier
    // failure.
    if (active) {
        unsetCursor();
        SetStatusText(0, IdleText);
        SetStatusText(2, QString());
    }
    // Ends a wait for a trigger as well, whether or not a run was active.
    Perform(Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    // A Stop step goes on once the instrument has stopped; a stopped measurement reports nothing.
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0 && StartMode != 1)
        PostThreadMessage(sequencer, TM_NEXT_STEP, 0, 0);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Ends each activity that could still call back into the form: the run first, as it would start a
// deconvolution, then the processing and the lead-in, and the files once nobody reads them. The
// base class comes last.
void TImpulseMeasureForm::StopThreads()
{
    run_.Stop();
    AbandonProcessing();
    AbandonLeadIn();
    run_.DeleteFiles();
    // An MP3 still being encoded is completed.
    if (stimulusSave_)
        stimulusSave_->Close();
    TBaseIxoInstrumentForm::StopThreads();
}

// Takes over the response of the instrument this one is linked to. The response is copied, but the
// window, smoothing and other settings are this instrument's own, so it derives its own spectrum,
// step response and traces.
void TImpulseMeasureForm::HandleSourceFinished(qintptr sourceHandle)
{
    IMainFrame *frame = MainFrame();
    if (!frame)
        return;
    TImpulseMeasureForm *source = nullptr;
    // Looks the sender up among the open instruments by its handle. A source that has gone, or
    // that has no valid response, changes nothing here.
    for (QObject *c : frame->Components()) {
        auto *form = qobject_cast<TImpulseMeasureForm *>(c);
        if (form && form != this && qintptr(form->Handle()) == sourceHandle) {
            source = form;
            break;
        }
    }
    if (!source || !source->MeasurementValid())
        return;
    SetStatusText(0, QStringLiteral("Processing..."));
    {
        // Both data locks are held during the copy, so that response, length, rate and lead-in all
        // belong to the same measurement.
        auto mine = Data();
        auto theirs = source->Data();
        // Has to come before the new samples are assigned, because it compares the window with the
        // length held until now.
        settings.timeWindowEnd =
            WindowEndFor(settings.timeWindowStart, settings.timeWindowEnd,
                         std::min<int>(mine->impulseLength, int(mine->impulseResponse.size())));
        // The source's actual length, whatever FFT size either instrument is set to.
        mine->impulseResponse.assign(theirs->impulseResponse.begin(),
                                     theirs->impulseResponse.begin() +
                                         std::min<std::ptrdiff_t>(std::max(theirs->impulseLength, 0),
                                                                  std::ptrdiff_t(theirs->impulseResponse.size())));
        // Set from what was really copied, so it agrees with the array even if the source's
        // recorded length did not.
        mine->impulseLength = int(mine->impulseResponse.size());
        settings.sampleRate = source->settings.sampleRate;
        settings.referenceLevel = source->settings.referenceLevel;
        // The source worked out its response's lead-in with its measurement.
        if (source->leadInState_ == LeadInState::Known)
            HoldLeadIn(ImpulseLeadIn(source->leadIn_), source->noisePower_, source->tail_);
        else
            HoldLeadIn(std::nullopt, source->noisePower_, source->tail_);
    }
    // Comes before the spectrum is computed: DeriveSpectrum then finds the state Working and
    // leaves the mark that has the spectrum derived again when the lead-in arrives.
    if (leadInState_ != LeadInState::Known)
        WorkOutLeadIn();
    // An overload or lost frames in the source's recording are in this response too, so they are
    // shown here as well.
    SetCaptureFault(source->CaptureFault());
    // The sequencer that ran the source also waits for this instrument, and is told further down.
    sequencerThreadId = source->sequencerThreadId.load();
    if (ComputeFrequencyResponse() == 0)
        ComputeStepResponse();
    ProcessData(nullptr, nullptr);
    ResizeAndRedraw();
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0 && StartMode != 1)
        PostThreadMessage(sequencer, TM_INSTRUMENT_DONE, 0, qintptr(Handle()));
    SetStatusText(0, IdleText);
}

int TImpulseMeasureForm::ComputeFrequencyResponse()
{
    return DeriveSpectrum(false);
}

// Fetches the reading between the bins for a spectrum that lacks it. Returns false without
// computing when there is no spectrum, or when the reading held already fits it; true means the
// traces are worth building again.
bool TImpulseMeasureForm::ReadBetweenBins()
{
    {
        auto d = Data();
        const std::size_t n = std::size_t(std::max(d->spectrumCount, 0));
        if (n == 0 || d->spectrumReA.size() < n || d->spectrumImA.size() < n ||
            ImpulseFineReadingOf(finePower_, std::span<const float>(d->spectrumReA.data(), n),
                                 std::span<const float>(d->spectrumImA.data(), n)))
            return false;
    }
    // Called after the block has released the lock, since deriving begins with work that is kept
    // outside it.
    DeriveSpectrum(true);
    return true;
}

// Derives the spectrum from the held response, window and lead-in. With betweenBinsOnly it
// replaces finePower_ alone and leaves spectrum, window and read band as they are.
int TImpulseMeasureForm::DeriveSpectrum(bool betweenBinsOnly)
{
    int length = 0;
    {
        auto d = Data();
        length = std::min<int>(d->impulseLength, int(d->impulseResponse.size()));
    }
    // Made (once per rate and length) outside the data lock: it takes about one deconvolution.
    const std::shared_ptr<const ImpulseWire> wire =
        settings.sampleRate > 0 ? ImpulseWireResponse(StimulusOfResponse(settings.sampleRate, length)) : nullptr;
    auto d = Data();
    // Measured again under this second lock, since the response could have changed while the wire
    // was being made.
    const int n = std::min<int>(d->impulseLength, int(d->impulseResponse.size()));
    // The spectrum keeps one entry more than its bins (below): room for it from the start.
    std::vector<float> re, im, fine;
    re.reserve(std::size_t(std::max(n, 0)) + 1);
    im.reserve(std::size_t(std::max(n, 0)) + 1);
    // The lead-in the response's measurement worked out; one still being worked out re-derives the
    // spectrum when it lands.
    if (leadInState_ == LeadInState::Working && !betweenBinsOnly)
        derivedWithoutLeadIn_ = true;
    ImpulseReadBand band;
    // Passed by reference and moved to what was really used. They go back to the settings only in
    // a full derivation.
    int start = settings.timeWindowStart, end = settings.timeWindowEnd;
    // What the spectrum reads between its bins costs two transforms four times as long: read only
    // for the smoothed plot, whose bands of a few bins take their mean from there.
    const int result = ::ComputeFrequencyResponse(
        std::span<const float>(d->impulseResponse.data(), std::size_t(std::max(n, 0))), start, end,
        settings.timeWindow, settings.referenceLevel, re, im, wire.get(),
        leadInState_ == LeadInState::Known ? &leadIn_ : nullptr, noisePower_, &band, tail_,
        settings.smoothing > 0 ? &fine : nullptr);
    // Empty when the plot is not smoothed, since nothing was asked for then.
    finePower_ = std::move(fine);
    if (betweenBinsOnly)
        return result;
    settings.timeWindowStart = start;
    settings.timeWindowEnd = end;
    // Nothing was derived, so the spectrum held until now stays, with its window already updated.
    if (re.empty())
        return result;
    readBand_ = band;
    readBandKnown_ = true;
    // For 16384 bins the arrays end up with 16385 entries, the last one zero, while spectrumCount
    // below stays at n.
    re.resize(re.size() + 1, 0.0f);
    im.resize(im.size() + 1, 0.0f);
    d->spectrumReA = std::move(re);
    d->spectrumImA = std::move(im);
    d->spectrumCount = n;
    return result;
}

// Works on the whole response, not on the time window, so changing the window does not alter the
// curve.
void TImpulseMeasureForm::ComputeStepResponse()
{
    auto d = Data();
    const int n = std::min<int>(d->impulseLength, int(d->impulseResponse.size()));
    stepResponse_ = ::ComputeStepResponse(std::span<const float>(d->impulseResponse.data(), std::size_t(std::max(n, 0))),
                                          settings.sampleRate);
}

// Gives the frequency span the measurement covers, in Hz. Where no read band is known, this is the
// sweep's own span.
measuredspan TImpulseMeasureForm::MeasuredSpan() const
{
    // The sweep's, and within it what could be read: from the sweep's start where the first bin
    // read is the first at or above it.
    const auto [low, high] = ReadBand();
    if (high > 0) {
        // The width of one bin. At 48 kHz and 16384 samples it is 2.93 Hz and the first bin above
        // 5 Hz is bin 2, at 5.86 Hz. One bin lower lies at 2.93 Hz, below the sweep's start, so 5
        // Hz is given. From bin 3, at 8.79 Hz, the bin below is still within the sweep, and 8.79
        // Hz is given.
        const double bw = readBand_.low > 0 ? low / readBand_.low : 0;
        return {low - bw < StartFrequency ? StartFrequency : low, std::min(high, settings.sampleRate / 2)};
    }
    return {StartFrequency, settings.sampleRate / 2};
}

// The read band in Hz. An unknown band gives 0, 0 and an empty one gives 1, 0, with low above
// high. Otherwise the bins are multiplied by the bin width: bins 2 to 8192 of 16384 at 48 kHz give
// 5.86 to 24000 Hz.
std::pair<double, double> TImpulseMeasureForm::ReadBand() const
{
    auto d = Data();
    if (!readBandKnown_ || d->impulseLength <= 0 || !(settings.sampleRate > 0))
        return {0, 0};
    if (readBand_.empty())
        return {1, 0};
    const double bw = settings.sampleRate / d->impulseLength;
    return {readBand_.low * bw, readBand_.high * bw};
}

// Tells in the status panel where the curve is cut short within the visible axis, and what causes
// it, with advice in the tool tip. Called for each repaint of the frequency plot, because the axis
// limits decide what counts as visible.
void TImpulseMeasureForm::ShowReadBand()
{
    const auto [low, high] = ReadBand();
    // A bin left out that the frequency axis shows (bin 0, at 0 Hz, is never drawn), and what kept
    // the bins beyond the band's ends that show from being read.
    bool cut = false, longest = false;
    unsigned limits = ImpulseReadBand::Noise | ImpulseReadBand::Length;
    {
        auto d = Data();
        longest = d->impulseLength >= ImpulseLength(3);
        if (readBandKnown_ && !readBand_.empty() && d->impulseLength > 0) {
            const double bw = settings.sampleRate / d->impulseLength;
            // Looks at the nearest bin left out. At 48 kHz and 16384 samples, with low at 5 and
            // the axis from 10 Hz, bin 4 lies at 11.72 Hz and would show, so the curve is cut
            // below. With the axis from 20 Hz it would not.
            const bool below = readBand_.low > 1 && (readBand_.low - 1) * bw >= FrequencyMin;
            const bool above = readBand_.high < d->impulseLength / 2 && (readBand_.high + 1) * bw <= FrequencyMax;
            cut = below || above;
            // Only the causes at an end that shows are told; a limit beyond the axis is left out.
            limits = (below ? readBand_.belowLow : 0u) | (above ? readBand_.aboveHigh : 0u);
        }
    }
    QString note;
    if (high > 0 && low > high) {
        note = QStringLiteral(
            " Nothing read: the measurement's noise or the response's length would put every point off");
    } else if (cut) {
        QStringList causes;
        if (limits & ImpulseReadBand::Noise)
            causes << QStringLiteral("the noise");
        if (limits & ImpulseReadBand::SweepEdge)
            causes << QStringLiteral("the sweep's edge");
        if (limits & ImpulseReadBand::Length)
            causes << QStringLiteral("the response's length");
        note = QStringLiteral(" Read %1 only: beyond it %2 would put the curve off")
                   .arg(FrequencySpanText(low, high), causes.join(QStringLiteral(" or ")));
    }
    // What reads further, for what kept the bins from being read: a longer FFT size only where
    // there is one (its sweep lasts longer and its response reaches further), never at the sweep's
    // edges, which no size moves.
    QStringList further;
    if (limits & ImpulseReadBand::Noise)
        further << (longest ? QStringLiteral("A louder stimulus or a quieter room reads further.")
                            : QStringLiteral("A louder stimulus, a longer FFT size or a quieter room reads further."));
    if (limits & ImpulseReadBand::Length)
        further << (longest ? QStringLiteral("The device rings on past the longest response the instrument makes.")
                            : QStringLiteral("A longer FFT size holds more of the device's ringing and reads further."));
    if (limits & ImpulseReadBand::SweepEdge)
        further << QStringLiteral("Beyond the sweep's edges (5 Hz to half the sample rate) nothing is read, at "
                                  "any FFT size.");
    const QString tip = note.isEmpty() ? QString()
                                       : QStringLiteral("The curve is drawn where the measurement reads the "
                                                        "response within 0.2 dB, and within 1 dB where it lies "
                                                        "more than 30 dB below its largest, for the noise the "
                                                        "recording held after the sweep, the sweep's own edges "
                                                        "and what the device still rang after the response's "
                                                        "end. ") +
                                             further.join(u' ');
    // The panel also tells a failure and the stimulus save's state: those stay.
    const QString shown = StatusText(2);
    // Writes only into an empty panel or over its own last note, and only when something changed.
    // The note is remembered just when it was shown, so a text that was in the way is tried again
    // at the next repaint.
    if ((note != readBandNote_ || tip != readBandTip_) && (shown.isEmpty() || shown == readBandNote_)) {
        SetStatusText(2, note);
        SetStatusToolTip(2, tip);
        readBandNote_ = note;
        readBandTip_ = tip;
    }
}

// A response counts only when its recorded length is above 0 and the array holds at least that
// many samples.
bool TImpulseMeasureForm::MeasurementValid() const
{
    auto d = Data();
    return d->impulseLength > 0 && d->impulseResponse.size() >= std::size_t(d->impulseLength);
}

// Returns a copy, made before the lock is released, so the caller can use it without holding the
// data.
std::vector<float> TImpulseMeasureForm::StepResponse() const
{
    auto d = Data();
    return stepResponse_;
}

// --- processing ------------------------------------------------------------------------------------

int TImpulseMeasureForm::ProcessData(TMemoryData *operand, const procparams *params)
{
    // The table is read again each time, silently; "Enable" decides whether it applies.
    const int rows = LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                                        correctionDecimalSeparator, false);
    // Held from here to the end, so spectrum, traces and count change together for any reader.
    auto d = Data();
    const int n = d->impulseLength;
    const double rate = settings.sampleRate;
    // The traces are built from the first n entries of both arrays, so both have to be that long.
    if (n < 1 || !(rate > 0) || d->spectrumReA.size() < std::size_t(n) || d->spectrumImA.size() < std::size_t(n))
        return -1;
    const double bw = rate / n;
    try {
        // Processing changes the spectrum itself and comes first; the traces below are then built
        // from the changed one. Without parameters this step is left out.
        if (params && ApplySpectrumProcessing(*d, operand, *params, n, bw) != 0)
            return -1;
        std::vector<float> gain;
        // With fewer than four table rows, or with the correction switched off, gain stays empty
        // and no correction is applied.
        if (correctionEnabled != 0 && rows >= 4) {
            SpectrumSettings layout;
            layout.subkind = 1;
            layout.fftSize = n;
            layout.sampleRate = rate;
            gain = BuildCorrectionCurve(layout, d->correctionFrequencies, d->correctionLevels, true).gain;
        }
        ResponseTraceSettings s;
        s.sampleRate = rate;
        s.smoothing = settings.smoothing;
        s.magnitudeUnit = Scaling;
        s.microphoneSensitivity = calibration.MicrophoneSensitivityValue;
        s.microphoneGain = calibration.MicrophonePreampliferGain;
        // Without a known band that has bins in it, the trace settings keep their defaults.
        if (readBandKnown_ && !readBand_.empty()) {
            s.readFrom = readBand_.low * bw;
            s.readTo = readBand_.high * bw;
        }
        s.finePower = finePower_;
        ResponseTraces t = BuildResponseTraces(std::span<const float>(d->spectrumReA.data(), std::size_t(n)),
                                               std::span<const float>(d->spectrumImA.data(), std::size_t(n)), gain, s);
        // Only what could be read is drawn.
        if (readBandKnown_)
            KeepReadBand(t, readBand_.empty() ? 1 : readBand_.low * bw, readBand_.empty() ? 0 : readBand_.high * bw);
        // One less than the number of points, as FitMagnitudeToTrace expects: 100 points give 99.
        d->traceCount = t.frequency.empty() ? 0 : int(t.frequency.size()) - 1;
        d->traceX = std::move(t.frequency);
        d->traceA = std::move(t.magnitude);
        d->traceB = std::move(t.phase);
        // Moved only now, since building the traces read it above.
        d->correctionGain = std::move(gain);
        d->spectrumCount = n;
    } catch (const std::exception &) {
        // A count of 0 keeps readers away from arrays that may have been only partly replaced.
        d->traceCount = 0;
        return -1;
    }
    return 0;
}

void TImpulseMeasureForm::BeginProcessing()
{
    BeginSpectrumProcessing(*this);
}

// Undoing changes the spectrum, not the traces, so these are built anew before the redraw.
// ConfirmProcessing follows the same steps.
void TImpulseMeasureForm::UndoProcessing()
{
    UndoSpectrumProcessing(*this);
    ProcessData(nullptr, nullptr);
    Redraw();
}

void TImpulseMeasureForm::ConfirmProcessing()
{
    ConfirmSpectrumProcessing(*this);
    ProcessData(nullptr, nullptr);
    Redraw();
}

// --- settings --------------------------------------------------------------------------------------

void TImpulseMeasureForm::UpdateSettings(int recompute, int relayout)
{
    // Brings the instrument in line with changed settings. recompute of 1 makes the traces and the
    // step response again from the spectrum and response held; relayout of 1 shows or hides the
    // time panel and remakes the plots.
    UpdateCaption(this);
    OpenAudioDevices();
    // A response without a lead-in, such as one whose worker could not be started, gets another
    // attempt here.
    if (leadInState_ == LeadInState::None && MeasurementValid())
        WorkOutLeadIn();
    if (recompute == 1) {
        // Smoothed since the spectrum was derived (or read from a set): what it reads between its
        // bins, which the smoothed bands of a few bins take their mean from.
        if (settings.smoothing > 0)
            ReadBetweenBins();
        ProcessData(nullptr, nullptr);
        ComputeStepResponse();
    }
    if (relayout == 1) {
        UpdateTimePanel();
        ResizeAndRedraw();
    }
}

void TImpulseMeasureForm::UpdateTimePanel()
{
    const bool show = settings.showTimeDomain == 1;
    // isHidden tells whether the panel itself was hidden, while isVisible would also be false as
    // long as the window around it is not shown. Returning when nothing changes keeps a height the
    // user has just dragged.
    if (show == !UpperPanel->isHidden())
        return;
    UpperPanel->setVisible(show);
    if (show) {
        const int total = MainPanel->height();
        // Leaves at least 40 pixels to each panel. With 500 in all and 300 stored the split is 300
        // and 200; with 60 in all the upper limit becomes 40 and both panels ask for 40.
        const int upper = std::clamp(settings.timeDomainDataHeight, 40, std::max(40, total - 40));
        MainPanel->setSizes({upper, std::max(total - upper, 40)});
    }
}

// Reads one group of settings, or all of them for an empty name. The options go by their full
// section name, the others by the short last part, such as "Settings"; a name that matches none
// loads nothing.
void TImpulseMeasureForm::LoadSettings(const QString &section)
{
    const Config c;
    const bool all = section.isEmpty();
    if (all || section == OptionsSection) {
        EnvironmentTemperature = c.ReadFloat(OptionsSection, QStringLiteral("EnvironmentTemperature"), 20);
        AudioDeviceCalibrationWarning = c.ReadInteger(OptionsSection, QStringLiteral("AudioDeviceCalibrationWarning"), 1);
        ColorPrinting = c.ReadInteger(OptionsSection, QStringLiteral("ColorPrinting"), 0);
    }
    if (all || section == QLatin1String("Settings")) {
        const QString &g = SettingsSection;
        // Read as unsigned, so a negative stored value becomes a very large one and a single
        // comparison turns all but 0, 1 and 2 into 1.
        const quint32 mode = quint32(c.ReadInteger(g, QStringLiteral("StartMode"), 1));
        StartMode = mode <= 2 ? int(mode) : 1;
        // Stored as read. Start and StimulusSweep hold it to 0 .. 3 where they use it.
        settings.fftSizeIndex = c.ReadInteger(g, QStringLiteral("FFTSize"), 0);
        settings.timeWindow = c.ReadInteger(g, QStringLiteral("TimeDomainWindow"), 0);
        settings.smoothing = c.ReadInteger(g, QStringLiteral("FrequencyDomainSmoothing"), 0);
        settings.showTimeDomain = c.ReadInteger(g, QStringLiteral("ShowTimeDomainData"), 0);
        settings.outputLevel = c.ReadInteger(g, QStringLiteral("OutputLevel"), 1024);
        MicrophoneChannel = c.ReadInteger(g, QStringLiteral("MicrophoneChannel"), 0);
        correctionFileName = c.ReadString(g, QStringLiteral("MicrophoneFRCompensationFileName"), QString());
        correctionFirstRow = c.ReadInteger(g, QStringLiteral("MicrophoneFRCompensationStartingRow"), 0);
        correctionFieldSeparator = c.ReadInteger(g, QStringLiteral("MicrophoneFRCompensationFieldSeparator"), 0);
        correctionDecimalSeparator = c.ReadInteger(g, QStringLiteral("MicrophoneFRCompensationDecimalSeparator"), 0);
        correctionEnabled = c.ReadInteger(g, QStringLiteral("MicrophoneFRCompensationStatus"), 0);
    }
    if (all || section == QLatin1String("Ranges")) {
        const QString &g = RangesSection;
        PlotMagnitude = c.ReadInteger(g, QStringLiteral("PlotMagnitude"), 1);
        PlotPhase = c.ReadInteger(g, QStringLiteral("PlotPhase"), 1);
        PlotMagnitudeLog = c.ReadInteger(g, QStringLiteral("PlotMagnitudeLog"), 0);
        dBMin = c.ReadFloat(g, QStringLiteral("dBMin"), -50);
        dBMax = c.ReadFloat(g, QStringLiteral("dBMax"), 0);
        dBSplMin = c.ReadFloat(g, QStringLiteral("dBSplMin"), 40);
        dBSplMax = c.ReadFloat(g, QStringLiteral("dBSplMax"), 100);
        DegMin = c.ReadFloat(g, QStringLiteral("DegMin"), -180);
        DegMax = c.ReadFloat(g, QStringLiteral("DegMax"), 180);
        OhmMin = c.ReadFloat(g, QStringLiteral("OhmMin"), 0);
        OhmMax = c.ReadFloat(g, QStringLiteral("OhmMax"), 50);
        OhmLogMin = c.ReadInteger(g, QStringLiteral("OhmLogMin"), 2);
        OhmLogMax = c.ReadInteger(g, QStringLiteral("OhmLogMax"), 1);
        YAxisSteps = c.ReadInteger(g, QStringLiteral("YAxisSteps"), 0);
        FrequencyMin = c.ReadFloat(g, QStringLiteral("FrequencyDomainXMin"), 10);
        FrequencyMax = c.ReadFloat(g, QStringLiteral("FrequencyDomainXMax"), 20000);
        settings.timeDomainXMin = c.ReadFloat(g, QStringLiteral("TimeDomainXMin"), 0);
        settings.timeDomainXMax = c.ReadFloat(g, QStringLiteral("TimeDomainXMax"), 0.3);
        settings.timeDomainYMin = c.ReadFloat(g, QStringLiteral("TimeDomainYMin"), -1);
        settings.timeDomainYMax = c.ReadFloat(g, QStringLiteral("TimeDomainYMax"), 1);
        TimeDomainYdBMin = c.ReadFloat(g, QStringLiteral("TimeDomainYdBMin"), -100);
        TimeDomainYdBMax = c.ReadFloat(g, QStringLiteral("TimeDomainYdBMax"), 0);
    }
    if (all || section == QLatin1String("Appearance")) {
        ImpulseSettings &s = settings;
        // A freshly made settings object supplies the fallback colours, so they are defined in one
        // place and do not depend on the colours now in use.
        const ImpulseSettings defaults;
        const QString &a = AppearanceSection;
        // The key is given as text beside the field because the two are paired by hand;
        // SaveSettings has to write the same keys.
        const auto colour = [&](const char *name, TColor &field, TColor fallback) {
            field = c.ReadColor(a, QString::fromLatin1(name), fallback);
        };
        const auto integer = [&](const char *name, qint32 &field, qint32 fallback) {
            field = c.ReadInteger(a, QString::fromLatin1(name), fallback);
        };
        const auto pen = [&](const char *name, quint8 &field) { field = c.ReadPenStyle(a, QString::fromLatin1(name), 0); };
        const auto fontStyle = [&](const char *name, quint8 &field) {
            field = quint8(int(c.ReadFontStyle(a, QString::fromLatin1(name), {})));
        };
        colour("BackgroundColor", s.BackgroundColor, defaults.BackgroundColor);
        colour("FrameColor", s.FrameColor, defaults.FrameColor);
        colour("MagnitudeLineColor", s.MagnitudeLineColor, defaults.MagnitudeLineColor);
        colour("PhaseLineColor", s.PhaseLineColor, defaults.PhaseLineColor);
        colour("TimeDataLineColor", s.TimeDataLineColor, defaults.TimeDataLineColor);
        colour("XAxisLineColor", s.XAxisLineColor, defaults.XAxisLineColor);
        colour("YAxisLineColor", s.YAxisLineColor, defaults.YAxisLineColor);
        colour("UpperLimitLineColor", s.UpperLimitLineColor, defaults.UpperLimitLineColor);
        colour("LowerLimitLineColor", s.LowerLimitLineColor, defaults.LowerLimitLineColor);
        colour("LimitSelectionDotColor", s.LimitSelectionDotColor, defaults.LimitSelectionDotColor);
        colour("CursorLineColor", s.CursorLineColor, defaults.CursorLineColor);
        colour("XAxisFontColor", s.XAxisFontColor, defaults.XAxisFontColor);
        colour("YAxisFontColor", s.YAxisFontColor, defaults.YAxisFontColor);
        colour("TitleFontColor", s.TitleFontColor, defaults.TitleFontColor);
        integer("XAxisLineWidth", s.XAxisLineWidth, 1);
        integer("YAxisLineWidth", s.YAxisLineWidth, 1);
        integer("MagnitudeLineWidth", s.MagnitudeLineWidth, 0);
        integer("PhaseLineWidth", s.PhaseLineWidth, 0);
        integer("TimeDataLineWidth", s.TimeDataLineWidth, 0);
        integer("CursorLineWidth", s.CursorLineWidth, 0);
        integer("LimitLineWidth", s.LimitLineWidth, 0);
        pen("XAxisLineStyle", s.XAxisLineStyle);
        pen("YAxisLineStyle", s.YAxisLineStyle);
        pen("MagnitudeLineStyle", s.MagnitudeLineStyle);
        pen("PhaseLineStyle", s.PhaseLineStyle);
        pen("TimeDataLineStyle", s.TimeDataLineStyle);
        pen("CursorLineStyle", s.CursorLineStyle);
        pen("LimitLineStyle", s.LimitLineStyle);
        // The axis fonts default to the window's own font.
        const QString own = font().family();
        s.XAxisFontName = c.ReadString(a, QStringLiteral("XAxisFontName"), own);
        s.YAxisFontName = c.ReadString(a, QStringLiteral("YAxisFontName"), own);
        s.TitleFontName = c.ReadString(a, QStringLiteral("TitleFontName"), QStringLiteral("Arial"));
        integer("XAxisFontSize", s.XAxisFontSize, 9);
        integer("YAxisFontSize", s.YAxisFontSize, 9);
        integer("TitleFontSize", s.TitleFontSize, 12);
        fontStyle("XAxisFontStyle", s.XAxisFontStyle);
        fontStyle("YAxisFontStyle", s.YAxisFontStyle);
        fontStyle("TitleFontStyle", s.TitleFontStyle);
    }
    if (all || section == QLatin1String("Devices")) {
        // The device choice has to be loaded before the devices are opened with it.
        LoadDeviceSettings();
        OpenAudioDevices();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

// Writes the settings, ranges and appearance under the keys LoadSettings reads, so a key changed
// in one has to be changed in the other. Options, devices and calibration are not written here.
void TImpulseMeasureForm::SaveSettings()
{
    const Config c;
    const ImpulseSettings &s = settings;
    const QString &g = SettingsSection;
    c.WriteInteger(g, QStringLiteral("StartMode"), StartMode);
    c.WriteInteger(g, QStringLiteral("FFTSize"), s.fftSizeIndex);
    // Held to two thousand million either way before the conversion, since a value beyond the
    // 32-bit range, about 2,147 million, has no defined result.
    c.WriteInteger(g, QStringLiteral("OutputLevel"), qint32(std::trunc(std::clamp(s.outputLevel, -2e9, 2e9))));
    c.WriteInteger(g, QStringLiteral("MicrophoneChannel"), MicrophoneChannel);
    c.WriteInteger(g, QStringLiteral("TimeDomainWindow"), s.timeWindow);
    c.WriteInteger(g, QStringLiteral("FrequencyDomainSmoothing"), s.smoothing);
    c.WriteInteger(g, QStringLiteral("ShowTimeDomainData"), s.showTimeDomain);
    c.WriteString(g, QStringLiteral("MicrophoneFRCompensationFileName"), correctionFileName);
    c.WriteInteger(g, QStringLiteral("MicrophoneFRCompensationStartingRow"), correctionFirstRow);
    c.WriteInteger(g, QStringLiteral("MicrophoneFRCompensationFieldSeparator"), correctionFieldSeparator);
    c.WriteInteger(g, QStringLiteral("MicrophoneFRCompensationDecimalSeparator"), correctionDecimalSeparator);
    c.WriteInteger(g, QStringLiteral("MicrophoneFRCompensationStatus"), correctionEnabled);

    const QString &r = RangesSection;
    c.WriteInteger(r, QStringLiteral("PlotMagnitude"), PlotMagnitude);
    c.WriteInteger(r, QStringLiteral("PlotPhase"), PlotPhase);
    c.WriteFloat(r, QStringLiteral("OhmMin"), OhmMin);
    c.WriteFloat(r, QStringLiteral("OhmMax"), OhmMax);
    c.WriteInteger(r, QStringLiteral("OhmLogMin"), OhmLogMin);
    c.WriteInteger(r, QStringLiteral("OhmLogMax"), OhmLogMax);
    c.WriteFloat(r, QStringLiteral("dBMin"), dBMin);
    c.WriteFloat(r, QStringLiteral("dBMax"), dBMax);
    c.WriteFloat(r, QStringLiteral("dBSplMin"), dBSplMin);
    c.WriteFloat(r, QStringLiteral("dBSplMax"), dBSplMax);
    c.WriteInteger(r, QStringLiteral("PlotMagnitudeLog"), PlotMagnitudeLog);
    c.WriteFloat(r, QStringLiteral("DegMin"), DegMin);
    c.WriteFloat(r, QStringLiteral("DegMax"), DegMax);
    c.WriteInteger(r, QStringLiteral("YAxisSteps"), YAxisSteps);
    c.WriteFloat(r, QStringLiteral("FrequencyDomainXMin"), FrequencyMin);
    c.WriteFloat(r, QStringLiteral("FrequencyDomainXMax"), FrequencyMax);
    c.WriteFloat(r, QStringLiteral("TimeDomainXMin"), s.timeDomainXMin);
    c.WriteFloat(r, QStringLiteral("TimeDomainXMax"), s.timeDomainXMax);
    c.WriteFloat(r, QStringLiteral("TimeDomainYMin"), s.timeDomainYMin);
    c.WriteFloat(r, QStringLiteral("TimeDomainYMax"), s.timeDomainYMax);
    c.WriteFloat(r, QStringLiteral("TimeDomainYdBMin"), TimeDomainYdBMin);
    c.WriteFloat(r, QStringLiteral("TimeDomainYdBMax"), TimeDomainYdBMax);

    const QString &a = AppearanceSection;
    // Builds the three keys from one stem: "XAxisLine" gives "XAxisLineColor", "XAxisLineWidth"
    // and "XAxisLineStyle", the names LoadSettings spells out in full.
    const auto line = [&](const char *name, TColor colour, qint32 width, quint8 style) {
        const QString n = QString::fromLatin1(name);
        c.WriteInteger(a, n + QStringLiteral("Color"), colour);
        c.WriteInteger(a, n + QStringLiteral("Width"), width);
        c.WriteInteger(a, n + QStringLiteral("Style"), style);
    };
    // The same for fonts: "XAxis" gives "XAxisFontColor", "XAxisFontSize", "XAxisFontStyle" and
    // "XAxisFontName".
    const auto font = [&](const char *name, TColor colour, qint32 size, quint8 style, const QString &family) {
        const QString n = QString::fromLatin1(name);
        c.WriteInteger(a, n + QStringLiteral("FontColor"), colour);
        c.WriteInteger(a, n + QStringLiteral("FontSize"), size);
        c.WriteInteger(a, n + QStringLiteral("FontStyle"), style);
        c.WriteString(a, n + QStringLiteral("FontName"), family);
    };
    c.WriteInteger(a, QStringLiteral("FrameColor"), s.FrameColor);
    c.WriteInteger(a, QStringLiteral("BackgroundColor"), s.BackgroundColor);
    line("XAxisLine", s.XAxisLineColor, s.XAxisLineWidth, s.XAxisLineStyle);
    line("YAxisLine", s.YAxisLineColor, s.YAxisLineWidth, s.YAxisLineStyle);
    font("XAxis", s.XAxisFontColor, s.XAxisFontSize, s.XAxisFontStyle, s.XAxisFontName);
    font("YAxis", s.YAxisFontColor, s.YAxisFontSize, s.YAxisFontStyle, s.YAxisFontName);
    font("Title", s.TitleFontColor, s.TitleFontSize, s.TitleFontStyle, s.TitleFontName);
    line("MagnitudeLine", s.MagnitudeLineColor, s.MagnitudeLineWidth, s.MagnitudeLineStyle);
    line("PhaseLine", s.PhaseLineColor, s.PhaseLineWidth, s.PhaseLineStyle);
    line("TimeDataLine", s.TimeDataLineColor, s.TimeDataLineWidth, s.TimeDataLineStyle);
    line("CursorLine", s.CursorLineColor, s.CursorLineWidth, s.CursorLineStyle);
    // The two limit lines share one width and style but have a colour each, so they do not fit the
    // helper above.
    c.WriteInteger(a, QStringLiteral("LimitLineWidth"), s.LimitLineWidth);
    c.WriteInteger(a, QStringLiteral("LimitLineStyle"), s.LimitLineStyle);
    c.WriteInteger(a, QStringLiteral("UpperLimitLineColor"), s.UpperLimitLineColor);
    c.WriteInteger(a, QStringLiteral("LowerLimitLineColor"), s.LowerLimitLineColor);
    c.WriteInteger(a, QStringLiteral("LimitSelectionDotColor"), s.LimitSelectionDotColor);

    SaveWindowPlacement(this, MainSection);
    // A hidden panel's present height says nothing, so the last one kept in the settings is
    // written instead.
    c.WriteInteger(MainSection, QStringLiteral("TimeDomainDataHeight"),
                   UpperPanel->isVisible() ? UpperPanel->height() : s.timeDomainDataHeight);
}

// --- properties ------------------------------------------------------------------------------------

QStringList TImpulseMeasureForm::LinkCandidates() const
{
    QStringList names;
    IMainFrame *frame = MainFrame();
    if (!frame)
        return names;
    // Offers the names of other instruments this one could be linked to. Those that are shut down
    // are left out, as is the instrument itself.
    for (QObject *c : frame->Components()) {
        const auto *form = qobject_cast<const TImpulseMeasureForm *>(c);
        if (!form || form == this || form->IsShutDown())
            continue;
        // The cast above also lets derived classes through; comparing the class names leaves only
        // instruments of exactly this class.
        if (std::strcmp(c->metaObject()->className(), metaObject()->className()) != 0)
            continue;
        // Kind and subkind have to agree and the name has to differ, as the link is kept by name.
        // Instruments in start mode 2 are not offered.
        if (form->kind == kind && form->subkind == subkind && form->Name() != Name() && form->StartMode != 2)
            names.append(form->Name());
    }
    return names;
}

// A snapshot of what the property list shows. ApplyPropertyList takes one before it writes
// anything, to compare with. Link candidates are not included; BuildPropertyList adds them.
ImpulseListValues TImpulseMeasureForm::ListValues() const
{
    ImpulseListValues v;
    v.name = Name();
    v.title = Title;
    v.startMode = StartMode;
    v.stimulusSource = settings.stimulusSource;
    v.linkedName = linkedName;
    v.showTimeDomain = settings.showTimeDomain;
    v.timeDomainData = settings.timeDomainData;
    v.timeDomainUnit = settings.timeDomainUnit;
    v.impulseDelay = settings.impulseDelay;
    v.timeWindow = settings.timeWindow;
    v.fftSizeIndex = settings.fftSizeIndex;
    v.outputCalibrated = calibration.OutputLevelCalibrationStatus == 1;
    v.outputCalibrationValue = calibration.OutputLevelCalibrationValue;
    v.outputLevel = settings.outputLevel;
    v.outputLevelDbfs = outputLevelDbfs;
    v.microphoneChannel = MicrophoneChannel;
    v.smoothing = settings.smoothing;
    v.magnitudeUnit = Scaling;
    return v;
}

void TImpulseMeasureForm::BuildPropertyList()
{
    ImpulseListValues v = ListValues();
    v.linkCandidates = LinkCandidates();
    BuildImpulseList(v, StartModeChoices(this), PropertyRows, PropertyValues);
}

void TImpulseMeasureForm::ApplyPropertyList(TPropertyRow *, int apply1, int apply2)
{
    // Taken before the fields are overwritten, because the level, name and time data tests below
    // all need the earlier state.
    const ImpulseListValues old = ListValues();
    const ImpulseListValues v = ReadImpulseList(PropertyValues, old);
    {
        auto d = Data();
        Title = v.title;
        StartMode = v.startMode;
        settings.stimulusSource = v.stimulusSource;
        linkedName = v.linkedName;
        settings.showTimeDomain = v.showTimeDomain;
        settings.timeDomainData = v.timeDomainData;
        settings.timeDomainUnit = v.timeDomainUnit;
        settings.impulseDelay = v.impulseDelay;
        settings.timeWindow = v.timeWindow;
        settings.fftSizeIndex = v.fftSizeIndex;
        // One output level is shown at a time, and the state when the list was read decides which.
        // Only that one is taken over; the other keeps its value.
        if (old.outputCalibrated)
            settings.outputLevel = v.outputLevel;
        else
            outputLevelDbfs = float(v.outputLevelDbfs);
        MicrophoneChannel = v.microphoneChannel;
        settings.smoothing = v.smoothing;
        Scaling = v.magnitudeUnit;
    }
    if (v.name != old.name)
        setObjectName(v.name);
    // The unit row offers "dB" for the ETC and "unity" otherwise: the list is made again.
    if (v.timeDomainData != old.timeDomainData) {
        // A unit chosen for the earlier kind of data may not exist for the new one, so it goes
        // back to the first. The list is rebuilt after the new values are in place, as it reads
        // them.
        settings.timeDomainUnit = 0;
        ShowOwnProperties(this);
    }
    // Comes last and outside the lock, with the settings complete.
    UpdateSettings(apply1, apply2);
}

// --- results -----------------------------------------------------------------------------------------

int TImpulseMeasureForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    return ReportImpulseResult(*this, cycleNode, resultTree);
}

void TImpulseMeasureForm::BuildCursorMenu()
{
    if (interaction)
        interaction->BuildCursorMenu();
}

// Stores the present curves as an overlay and sets which of its two traces are visible. Returns
// the overlay's handle, or 0 when none was made.
HWND TImpulseMeasureForm::MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase)
{
    const HWND overlay = ::MeasureToMemory(*this, name);
    if (overlay == 0)
        return 0;
    {
        auto d = Data();
        // Looked up by its handle under the lock, and passed over if it is not found.
        if (TMemoryData *m = FindMemory(*d, overlay)) {
            m->visible1 = plotMagnitude != 0;
            m->visible2 = plotPhase != 0;
        }
    }
    Redraw();
    return overlay;
}

// --- drawing -----------------------------------------------------------------------------------------

ImpulseFrequencyPlotInput TImpulseMeasureForm::FrequencyPlotInput(int mode, bool monochrome) const
{
    // Gathers all the frequency plot needs, so the drawing code does not have to know the form.
    // The input points into the form's settings and data, so whoever uses it has to hold the data
    // lock for as long; PaintFrequency does, and this call then takes it a second time.
    auto d = Data();
    ImpulseFrequencyPlotInput in;
    in.settings = &settings;
    in.title = Title;
    in.magnitudeUnit = Scaling;
    in.frequencyMin = FrequencyMin;
    in.frequencyMax = FrequencyMax;
    in.ohmMin = OhmMin;
    in.ohmMax = OhmMax;
    in.levelMindB = dBMin;
    in.levelMaxdB = dBMax;
    in.levelMindBSpl = dBSplMin;
    in.levelMaxdBSpl = dBSplMax;
    in.phaseMin = DegMin;
    in.phaseMax = DegMax;
    // The level axis of the last successful paint, written back by PaintFrequency.
    in.previousLevelMin = levelAxisMin;
    in.previousLevelMax = levelAxisMax;
    in.plotMagnitude = PlotMagnitude;
    in.plotPhase = PlotPhase;
    in.yAxisSteps = YAxisSteps;
    in.traceX = d->traceX;
    in.traceA = d->traceA;
    in.traceB = d->traceB;
    in.traceCount = d->traceCount;
    in.overlays = &d->overlays;
    in.limits = &d->limits;
    in.selectedLimit = d->selectedLimit;
    in.limitMode = limitMode;
    in.zoomMode = zoomMode;
    in.zoomRect = zoomRect;
    in.cursorFrequency = interaction ? interaction->CursorFrequency() : 0;
    in.mode = mode;
    in.monochrome = monochrome;
    return in;
}

ImpulseTimePlotInput TImpulseMeasureForm::TimePlotInput(int mode, bool monochrome) const
{
    auto d = Data();
    ImpulseTimePlotInput in;
    in.settings = &settings;
    in.timeDomainYdBMin = TimeDomainYdBMin;
    in.timeDomainYdBMax = TimeDomainYdBMax;
    in.sampleRate = settings.sampleRate;
    // The smaller of the recorded length and the samples held, with a negative length counted as
    // 0, so the view below does not run past the array.
    const std::size_t n = std::min(std::size_t(std::max(d->impulseLength, 0)), d->impulseResponse.size());
    // A view, not a copy: it is good only while the caller holds the data lock.
    in.impulseResponse = std::span<const float>(d->impulseResponse.data(), n);
    in.stepResponse = stepResponse_;
    if (interaction) {
        const impulsetimecursor &c = interaction->time;
        in.cursorMode = c.timeCursorMode;
        in.cursorASample = c.cursorASample;
        in.cursorBSample = c.cursorBSample;
        // The band being dragged for a zoom is a matter of the screen and is left out of exports.
        in.zoomBand = c.timeZoomMode && mode == ImpulsePlotScreen;
        in.bandFrom = c.cursorAPixel;
        in.bandTo = c.cursorBPixel;
    }
    in.mode = mode;
    in.monochrome = monochrome;
    return in;
}

// Draws the frequency plot into the buffers already made and returns whether there is a new
// picture. It does not make buffers: CreatePlotBuffers has to have run for the same width and
// height, or nothing is drawn.
bool TImpulseMeasureForm::PaintFrequency(int width, int height, int mode, bool monochrome)
{
    TPlotBuffers &b = plotBuffers;
    if (!b.frameGraphics || !b.plotGraphics || b.frameBitmap.size() != QSize(width, height))
        return false;
    auto d = Data();
    const ImpulseFrequencyAxes axes =
        PaintFrequencyPlot(*b.frameGraphics, *b.plotGraphics, width, height, FrequencyPlotInput(mode, monochrome));
    // Left without touching the axis members, which then still describe the last picture that was
    // drawn.
    if (!axes.drawn)
        return false;
    // The screen shows a composed picture, while an export takes the frame bitmap, so there the
    // plot area is drawn straight into the frame.
    if (mode == ImpulsePlotScreen)
        ComposePlotBuffers(b, plotLeft, plotTop);
    else if (b.frameGraphics && !b.plotAreaBitmap.isNull())
        b.frameGraphics->drawImage(plotLeft, plotTop, b.plotAreaBitmap);
    // Kept for the next paint, which gets the level limits back as the previous ones.
    frequencyAxisMin = axes.frequencyAxisMin;
    frequencyAxisMax = axes.frequencyAxisMax;
    frequencyAxisSpan = axes.frequencyAxisSpan;
    levelAxisMin = axes.levelAxisMin;
    levelAxisMax = axes.levelAxisMax;
    levelAxisSpan = axes.levelAxisSpan;
    return true;
}

// The same for the time plot with its own set of buffers, which ResizePlotBuffers makes. No axis
// values come back from it.
bool TImpulseMeasureForm::PaintTime(int width, int height, int mode, bool monochrome)
{
    TPlotBuffers &b = timePlotBuffers;
    if (!b.frameGraphics || !b.plotGraphics || b.frameBitmap.size() != QSize(width, height))
        return false;
    auto d = Data();
    PaintTimePlot(*b.frameGraphics, *b.plotGraphics, width, height, TimePlotInput(mode, monochrome));
    if (mode == ImpulsePlotScreen)
        ComposePlotBuffers(b, timePlotLeft, timePlotTop);
    else
        b.frameGraphics->drawImage(timePlotLeft, timePlotTop, b.plotAreaBitmap);
    return true;
}

void TImpulseMeasureForm::RepaintTimePlot()
{
    // While the buffers are in use for an export, screenBuffers_ is false and the screen is left
    // alone. The box is updated only when there is a new picture.
    if (screenBuffers_ && TimeDataPaintBox->isVisible() &&
        PaintTime(TimeDataPaintBox->width(), TimeDataPaintBox->height(), ImpulsePlotScreen, false))
        RepaintPlotBox(TimeDataPaintBox);
}

void TImpulseMeasureForm::RepaintFrequencyPlot()
{
    // Comes before the tests, so the note about the read band is brought up to date even when the
    // plot itself cannot be painted.
    ShowReadBand();
    if (screenBuffers_ && FrequencyDataPaintBox->isVisible() &&
        PaintFrequency(FrequencyDataPaintBox->width(), FrequencyDataPaintBox->height(), ImpulsePlotScreen, false))
        RepaintPlotBox(FrequencyDataPaintBox);
}

// Paints into the present buffers, which is enough when only the content has changed; after a
// change of size ResizeAndRedraw is needed.
void TImpulseMeasureForm::Redraw()
{
    RepaintTimePlot();
    RepaintFrequencyPlot();
}

void TImpulseMeasureForm::ResizeAndRedraw()
{
    // A resize can arrive while the window is still being built, before both boxes exist.
    if (!FrequencyDataPaintBox || !TimeDataPaintBox)
        return;
    {
        // Buffers are replaced under the lock that painting takes too. A hidden box keeps its old
        // ones, which PaintBoxPaint checks for size before it uses them.
        auto d = Data();
        if (FrequencyDataPaintBox->isVisible())
            CreatePlotBuffers(FrequencyDataPaintBox->width(), FrequencyDataPaintBox->height());
        if (TimeDataPaintBox->isVisible())
            ResizePlotBuffers(TimeDataPaintBox->width(), TimeDataPaintBox->height());
        screenBuffers_ = true;
    }
    Redraw();
}

// Copies the finished picture and draws no plot, so uncovering the window costs little. Without a
// picture of exactly the box's size the area is filled with the frame colour until the next
// redraw.
void TImpulseMeasureForm::PaintBoxPaint(QWidget *box, QPainter &painter)
{
    auto d = Data();
    const TPlotBuffers &b = box == TimeDataPaintBox ? timePlotBuffers : plotBuffers;
    if (screenBuffers_ && !b.displayBitmap.isNull() && b.displayBitmap.size() == box->size())
        painter.drawImage(0, 0, b.displayBitmap);
    else
        painter.fillRect(box->rect(), PlotColor(settings.FrameColor));
}

// Draws the plots at any size onto another canvas, through the same buffers the screen uses. With
// the time panel switched on, the time plot takes the upper half and the frequency plot the lower.
void TImpulseMeasureForm::PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite)
{
    if (width > 0 && height > 0 && canvas) {
        auto d = Data();
        // From here the buffers have the canvas's size, so painting to the screen is held off
        // until ResizeAndRedraw sets this again.
        screenBuffers_ = false;
        if (settings.showTimeDomain == 1) {
            // Whole pixels: a height of 801 gives two plots of 400 and leaves the last row empty.
            const int half = height / 2;
            CreatePlotBuffers(width, half);
            ResizePlotBuffers(width, half);
            if (PaintTime(width, half, ImpulsePlotExport, blackAndWhite))
                canvas->drawImage(0, 0, timePlotBuffers.frameBitmap);
            if (PaintFrequency(width, half, ImpulsePlotExport, blackAndWhite))
                canvas->drawImage(0, half, plotBuffers.frameBitmap);
        } else {
            CreatePlotBuffers(width, height);
            if (PaintFrequency(width, height, ImpulsePlotExport, blackAndWhite))
                canvas->drawImage(0, 0, plotBuffers.frameBitmap);
        }
    }
    // Runs even when the size or the canvas was unusable. After an export it gives the screen its
    // own buffers and picture back.
    ResizeAndRedraw();
}

// Reloads the options first, since the colour printing choice is among them and may have changed
// since the window was opened. The screen's buffers are remade after printing.
void TImpulseMeasureForm::Print(int direct)
{
    LoadSettings(OptionsSection);
    PrintImpulse(*this, direct);
    ResizeAndRedraw();
}
