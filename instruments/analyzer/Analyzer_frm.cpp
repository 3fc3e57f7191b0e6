/*
 * Runs a live two-channel spectrum analyzer in a window of its own: it captures sound blocks,
 * turns them into level traces and draws them, with subkind 2 working in bands instead of FFT
 * bins. Start sizes the buffers and starts the capture; each block then arrives as WM_AUDIO_DATA,
 * is unpacked, computed into spectrum_, published into the data behind Data() and redrawn. Data()
 * is the lock that covers the raw samples, the traces, the fault account and the plot buffers. The
 * buffers have to fit the FFT length before a block is accepted. One set of plot buffers serves
 * screen, export and printer, so whoever borrows it must end with RefreshPlot. Settings come from
 * Config by section and go back there in SaveSettings.
 */
#include "instruments/analyzer/Analyzer_frm.h"

#include "framework/Ixomessages.h"
#include "framework/Livecapture.h"
#include "framework/Limits.h"
#include "framework/Limitsreport.h"
#include "framework/Mainframe.h"
#include "framework/Measurementresult.h"
#include "framework/Memdata.h"
#include "framework/Plotinteraction.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotpaintbox.h"
#include "framework/Plotscreen.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/analyzer/Analyzerinteraction.h"
#include "instruments/analyzer/Analyzerplot.h"
#include "instruments/analyzer/Analyzerproperties.h"
#include "framework/Captureblock.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {


// Paths of the sections in Config. LoadSettings is called with short names such as "Settings" or
// "Ranges", not with these paths; OptionsSection is the exception and serves as both.
const QString MainSection = QStringLiteral("Analyzer");
const QString SettingsSection = QStringLiteral("Analyzer\\Settings");
const QString RangesSection = QStringLiteral("Analyzer\\Ranges");
const QString AppearanceSection = QStringLiteral("Analyzer\\Appearance");
const QString OptionsSection = QStringLiteral("MainOptions");

// Hertz and bits behind the two device choices, indexed by sampleRateIndex and bitsPerSampleIndex.
// The order matters, since the choice is held as an index and not as a value.
constexpr double SampleRates[4] = {44100, 48000, 96000, 192000};
constexpr int SampleBits[3] = {16, 24, 32};

}  // namespace

// The order of the second half matters: messages are routed before anything can send them,
// settings are loaded before the buffers are sized from the FFT length, and the plot is refreshed
// once the window is shown, because RefreshPlot does nothing for a box that is not visible.
TAnalyzerForm::TAnalyzerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                             const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet), capture_(*this)
{
    useRecordDevice = true;
    usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canPrint = true;
    canProcess = false;
    if (subkind == 1)
        Title = QStringLiteral("Narrowband Analyzer");
    else if (subkind == 2)
        Title = QStringLiteral("RTA Analyzer");

    // The main frame's "Save Measure to Memory" passes these two as the new overlay's channel
    // flags: an analyzer overlay shows both channels.
    PlotMagnitude = 1;
    PlotPhase = 1;
    Scaling = 1;  // dBV; the analyzer measures no impedance
    // Both channels. As a mask for the fault display, 1 is channel A, 2 is channel B and 3 is the
    // two together; see ShowAverageFault.
    ChannelsMode = 3;
    // Bands are drawn on a linear axis, so subkind 2 never gets the logarithmic one; LoadSettings
    // forces the same after reading the stored value.
    FrequencyAxisLog = subkind == 2 ? 0 : 1;
    FrequencyMin = 10;
    FrequencyMax = 20000;
    dBMin = -100;
    dBMax = 0;
    dBSplMin = 60;
    dBSplMax = 120;
    DegMin = -180;
    DegMax = 180;
    AudioDeviceCalibrationWarning = 1;
    ColorPrinting = 0;

    auto *box = new TPlotPaintBox(this);
    PaintBox1 = box;
    ClientLayout()->addWidget(PaintBox1, 1);
    box->onPaint = [this](QPainter &painter) { PaintBox1Paint(painter); };
    // A new size needs new plot buffers, which RefreshPlot creates; Redraw alone would go on
    // painting at the old size.
    box->onResize = [this] { RefreshPlot(); };
    box->onMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick, int x,
                              int y) { PaintBox1MouseDown(button, modifiers, doubleClick, x, y); };
    box->onMouseMove = [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y) {
        PaintBox1MouseMove(buttons, modifiers, x, y);
    };
    box->onMouseUp = [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y) {
        PaintBox1MouseUp(button, modifiers, x, y);
    };
    box->onContextMenu = [this](QContextMenuEvent *e) {
        if (e->modifiers() & Qt::ControlModifier)
            return;  // Ctrl with the right button deletes a limit point instead
        // Runs before the menu opens, so its items can be brought up to date; exec then blocks in
        // its own event loop until the menu closes, and messages such as capture blocks can be
        // handled meanwhile.
        PopupMenu1Popup();
        PopupMenu1->exec(e->globalPos());
    };
    box->onEnter = [this] { FormMouseEnter(PaintBox1); };
    PopupMenu1 = new QMenu(this);
    mnu_Cursor = PopupMenu1->addMenu(QStringLiteral("Cursor"));
    PopupMenu1->addSeparator();
    mnu_Refresh = PopupMenu1->addAction(QStringLiteral("Refresh"));
    mnu_Refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    // The shortcut works only while the focus is within this window, so several open analyzers do
    // not compete for the same keys.
    mnu_Refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action is added to the form as well as to the menu: Qt judges a shortcut's context by
    // the widgets holding the action, and the menu is hidden most of the time.
    addAction(mnu_Refresh);
    connect(mnu_Refresh, &QAction::triggered, this, [this] { mnu_RefreshClick(); });
    // The zoom items are the main frame's zoom commands, which act on the active instrument (the
    // popup makes this one active); without a frame they act here.
    mnu_ZoomIn = AddFrameCommandItem(*PopupMenu1, *this, QStringLiteral("Zoom In"), QStringLiteral("actZoomIn"),
                                     [this] { ToggleZoomMode(this); });
    mnu_ZoomOut = AddFrameCommandItem(*PopupMenu1, *this, QStringLiteral("Zoom Out"), QStringLiteral("actZoomOut"),
                                      [this] { ZoomOut(this); });
    // Connected to the submenu and not to PopupMenu1, so one handler serves whatever cursor items
    // it holds and the refresh and zoom items do not reach it.
    connect(mnu_Cursor, &QMenu::triggered, this, [this](QAction *item) { CursorItemClick(item); });

    SetStatusText(0, QStringLiteral(" Idle"));

    RouteStartStop();
    RouteTriggerMessages(true);
    // The second message parameter carries the address of the block's header. The block is worked
    // off here first and only then passed to the default handling.
    RouteMessage(WM_AUDIO_DATA, [this](quintptr w, qintptr l) {
        HandleCaptureBlock(reinterpret_cast<const WAVEHDR *>(l));
        return DefaultHandler(WM_AUDIO_DATA, w, l);
    });
    RouteMessage(WM_PLOT_MOUSE, [this](quintptr w, qintptr l) {
        WMPlotMouse(w);
        return DefaultHandler(WM_PLOT_MOUSE, w, l);
    });
    RouteWindowMessages();

    // The empty name loads every section, devices and calibration included. AllocateBuffers next
    // depends on it for the FFT length and the channel settings.
    LoadSettings(QString());
    AllocateBuffers();
    UpdateCaption(this);
    ShowAsMdiChild(this, MainSection, 600, 450);
    ShowPropertiesWhenActivated(this);
    // A new analyzer is already the active window: its properties show now.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()); sub && sub->mdiArea() &&
                                                                   sub->mdiArea()->activeSubWindow() == sub)
        ShowOwnProperties(this);
    RefreshPlot();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

// Shutdown is called here and not left to the base destructor: by then the members of this class,
// the capture among them, would be gone and virtual calls would no longer reach its overrides.
TAnalyzerForm::~TAnalyzerForm()
{
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

bool TAnalyzerForm::Measuring() const
{
    return capture_.IsRunning();
}

// The rate chosen in the settings, which need not be the rate of the data shown. An index out of
// range is clamped: -1 gives 44100 and 7 gives 192000.
double TAnalyzerForm::SampleRate() const
{
    return SampleRates[std::clamp(sampleRateIndex, 0, 3)];
}

// The rate of the data held: fixed by Start or RestoreMeasurement, so choosing 96000 after a run
// at 48000 does not shift the frequencies of the spectrum already measured. Until a rate has been
// fixed, the chosen one counts.
double TAnalyzerForm::MeasuredRate() const
{
    return captureRate_ > 0 ? captureRate_ : SampleRate();
}

int TAnalyzerForm::BitsPerSample() const
{
    return SampleBits[std::clamp(bitsPerSampleIndex, 0, 2)];
}

// Takes a snapshot of what the spectrum functions need, so they depend on no form. The rate is the
// measured one, while the FFT length is the chosen one; HandleCaptureBlock replaces the latter
// with the length its capture was started with. The callers in this class hold Data() meanwhile,
// as the settings are changed under that lock.
SpectrumSettings TAnalyzerForm::ComputeSettings() const
{
    SpectrumSettings s;
    s.subkind = subkind;
    s.fftSize = settings.fftSize;
    s.sampleRate = MeasuredRate();
    s.timeWindow = settings.timeWindow;
    s.averagingMode = settings.averagingMode;
    s.averageNumber = settings.averageNumber;
    s.channelsMode = ChannelsMode;
    s.plotMode = settings.plotMode;
    s.frequencyWeight = settings.frequencyWeight;
    s.octaveResolution = settings.octaveResolution;
    s.ChannelALevelCalibrationValue = calibration.ChannelALevelCalibrationValue;
    s.ChannelBLevelCalibrationValue = calibration.ChannelBLevelCalibrationValue;
    return s;
}

// Starting while already measuring changes nothing and only reports the start again. When the
// devices cannot be opened or the capture does not start, it returns without that report.
void TAnalyzerForm::Start(QObject *)
{
    if (!Measuring()) {
        if (!OpenAudioDevices())
            return;
        // Read again at each start, so the run uses the calibration and options stored by now and
        // not those from when the window opened.
        LoadSettings(QStringLiteral("Calibration"));
        LoadSettings(OptionsSection);
        // The sample size decides the block length below. With 24 bits and an FFT of 4096 points
        // the buffer has 2 * 3 * 4096 * 1.5 = 36864 bytes, which is 6144 frames of 6 bytes, or
        // 0.128 s at 48000 Hz.
        const int bits = BitsPerSample();
        captureStream.deviceId = recordDeviceId;
        // Fixes the rate for this run and for the data it leaves behind. It has to be set before
        // AllocateBuffers, whose correction curve is built for MeasuredRate.
        captureRate_ = SampleRate();
        captureStream.sampleRate = qint32(captureRate_);
        captureStream.bitsPerSample = bits;
        captureStream.channels = 2;
        captureStream.lastBuffer = 7;
        // N stereo frames at 16 bits, 1.5 N at 24 and 2 N at 32; the first N frames are analysed.
        captureStream.bufferSize = 2.0 * (bits / 8) * settings.fftSize * (bits / 16.0);
        // Must come before the capture starts: HandleCaptureBlock drops blocks that the raw buffer
        // is too small for. It also clears the old traces and the average, so the run begins from
        // nothing.
        AllocateBuffers();
        // Blocks of this run are analysed at this length even if settings.fftSize is changed while
        // it goes on.
        captureFftSize_ = settings.fftSize;
        {
            // The fault account belongs to the run and is shared with HandleCaptureBlock, which
            // uses it under the same lock. It is emptied before the first block can arrive.
            auto d = Data();
            averageFault_ = {};
            lostSeen_ = 0;
            outputs_.Start();
        }
        SetCaptureFault({});
        if (!capture_.Start(captureStream))
            return;
        // A block is one buffer, of which the first fftSize frames are analysed.
        captureBlockSeconds_ = std::floor(captureStream.bufferSize) / (2 * bits / 8.0) / captureRate_;
        // Started only once the capture runs, so that a report without any block can say how long
        // the capture has really been waiting.
        captureClock_.start();
        // Negative means that this run has not ended yet; Stop puts the seconds here.
        captureRanSeconds_ = -1;
    }
    ReportLiveStart(*this);
}

// Also callable when nothing runs: the duration of the last run is then left as it was, and the
// rest is still carried out.
void TAnalyzerForm::Stop(QObject *)
{
    // The time is read before the capture is stopped, because afterwards IsRunning no longer holds
    // and the stopping itself would be counted in.
    if (capture_.IsRunning() && captureClock_.isValid())
        captureRanSeconds_ = captureClock_.nsecsElapsed() / 1e9;
    capture_.Stop();
    FinishLiveStop(*this);
}

// Does nothing here. A restart for changed settings is made by ApplyPropertyList with Stop and
// Start.
void TAnalyzerForm::Restart(QObject *) {}

// Ends this form's capture before the base class does its part.
void TAnalyzerForm::StopThreads()
{
    capture_.Stop();
    TBaseIxoInstrumentForm::StopThreads();
}

// Called for each block, so the curve is rebuilt only when it no longer fits the settings. The
// check sees the settings alone: after a change of the correction table or its "Enable",
// RebuildCorrection has to be called. The caller holds the lock on d.
void TAnalyzerForm::FitCorrection(const SpectrumSettings &s, const TInstrumentData &d)
{
    if (!correction_.fits(s))
        correction_ = BuildCorrectionCurve(s, d.correctionFrequencies, d.correctionLevels, correctionEnabled != 0);
}

// Empties the measurement and sizes everything for the chosen FFT length: raw samples, traces,
// spectrum state with its average, and correction curve. What was shown is lost, so it is called
// for a new run, a new length or a restored set, not for a mere change of appearance.
void TAnalyzerForm::AllocateBuffers()
{
    // The table is read again at every allocation, silently; "Enable" decides whether it applies.
    LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                       correctionDecimalSeparator, false);
    auto d = Data();
    const SpectrumSettings s = ComputeSettings();
    // A negative length counts as 0 and gives empty buffers, which the users of the buffers then
    // refuse.
    const std::size_t n = std::size_t(std::max(s.fftSize, 0));
    // Twice what is analysed: a block of n stereo frames fills 2 n values, so for 4096 points 8192
    // of the 16384 are used.
    d->rawSamples.assign(4 * n, 0);
    // The count, not the size of the vector, tells whether a block is held; at 0 Recompute yields
    // no trace.
    d->rawSampleCount = 0;
    d->traceX.assign(n + 1, 0.0f);
    d->traceA.assign(n + 1, 0.0f);
    d->traceB.assign(n + 1, 0.0f);
    d->traceCount = 0;
    ResetSpectrumState(s, spectrum_);
    RebuildCorrection(*d);
}

// Builds the curve whatever FitCorrection would say, for a table that may have changed. The gains
// are also copied into the shared data, which FitCorrection does not do.
void TAnalyzerForm::RebuildCorrection(TInstrumentData &d)
{
    correction_ = BuildCorrectionCurve(ComputeSettings(), d.correctionFrequencies, d.correctionLevels,
                                       correctionEnabled != 0);
    d.correctionGain = correction_.gain;
}

// Copies the computed traces to where drawing, limits and reports read them. Note that
// d.traceCount is the last index and not the number of entries: 2048 bins give 2048 with 2049
// entries, while 31 bands give 30 with 31 entries.
void TAnalyzerForm::PublishTraces(TInstrumentData &d)
{
    // The instrument's traces hold entries 0 .. traceCount: every bin up to N / 2, or every band.
    const int last = subkind == 2 ? spectrum_.traceCount - 1 : spectrum_.traceCount;
    // With last at 0 there is at most one point, which counts as nothing measured.
    if (spectrum_.traceCount <= 0 || last <= 0) {
        d.traceCount = 0;
        return;
    }
    const std::size_t size = std::size_t(last) + 1;
    // The vectors grow but are not shrunk, so entries behind traceCount may be left from a longer
    // trace and must not be read.
    if (d.traceX.size() < size) {
        d.traceX.resize(size);
        d.traceA.resize(size);
        d.traceB.resize(size);
    }
    std::copy_n(spectrum_.traceX.begin(), size, d.traceX.begin());
    std::copy_n(spectrum_.traceA.begin(), size, d.traceA.begin());
    std::copy_n(spectrum_.traceB.begin(), size, d.traceB.begin());
    d.traceCount = last;
}

// Takes one captured block through to the screen. A block that cannot be used is dropped silently
// and the last spectrum stays; the result is 0 in every case.
qintptr TAnalyzerForm::HandleCaptureBlock(const WAVEHDR *header)
{
    // Blocks still queued when a stop has begun are not analysed, so the spectrum does not change
    // under the one who stopped it.
    if (!header || capture_.Stopping())
        return 0;
    {
        auto d = Data();
        SpectrumSettings s = ComputeSettings();
        // The block was captured for this length; the one in the settings may have changed since.
        s.fftSize = captureFftSize_;
        const int n = s.fftSize;
        if (n <= 0 || d->rawSamples.size() < 2 * std::size_t(n))
            return 0;
        // Fewer than n frames would leave the end of the buffer with older samples, so a short
        // block is not analysed.
        if (UnpackCaptureFrames(*header, captureStream.bitsPerSample, captureStream.channels, n,
                                d->rawSamples) != n)
            return 0;
        // Counts values, not frames: two channels of 4096 frames make 8192. Recompute and
        // RestoreMeasurement use the same measure.
        d->rawSampleCount = 2 * n;
        FitCorrection(s, *d);
        ComputeSpectrum(s, std::span<const qint32>(d->rawSamples.data(), 2 * std::size_t(n)), correction_, spectrum_);
        PublishTraces(*d);
        // The shown spectrum holds every block of its average: a block that clipped or came after
        // a loss taints it until the average starts again.
        capturefault fault = CaptureBlockFault(*header, captureStream, n, lostSeen_);
        // So does a block heard while a stimulus starved or stopped.
        const outputaccount::heard outputs = outputs_.Block(*header);
        // With one block in the average, the spectrum holds nothing but this block and its faults
        // replace the earlier ones. From the second block on they add up, since the blocks before
        // still weigh in the result.
        if (spectrum_.averagedBlocks <= 1) {
            averageFault_ = fault;
            averageFault_ |= outputs.block;
        } else {
            averageFault_ |= fault;
            averageFault_ |= outputs.added;
        }
        ShowAverageFault();
    }
    // The lock has been given up by now; Redraw takes it for itself.
    Redraw();
    return 0;
}

// Derives the spectrum again from the last raw block, for settings changed after a measurement. If
// the block is too short for the chosen length, the trace is emptied: 8192 values held do not
// serve an FFT of 8192 points, which needs 16384.
void TAnalyzerForm::Recompute()
{
    auto d = Data();
    const SpectrumSettings s = ComputeSettings();
    if (d->rawSampleCount < 2 * s.fftSize || d->rawSamples.size() < 2 * std::size_t(std::max(s.fftSize, 0))) {
        d->traceCount = 0;
        return;
    }
    FitCorrection(s, *d);
    RecomputeSpectrum(s, std::span<const qint32>(d->rawSamples.data(), 2 * std::size_t(s.fftSize)), correction_,
                      spectrum_);
    PublishTraces(*d);
}

// Shows the faults that concern the channels on display. An overload on a channel not displayed is
// handed over separately: with ChannelsMode 1 the mask ~1 leaves the overload bit of channel B.
// The callers hold the lock, because the account changes with each block.
void TAnalyzerForm::ShowAverageFault()
{
    // None shows no channel; A or B one; both and their combinations both.
    const quint32 shown = ChannelsMode <= 0 ? 0u : ChannelsMode == 1 ? 1u : ChannelsMode == 2 ? 2u : 3u;
    // Works on a copy, so the late output faults are shown without becoming part of the average's
    // own account.
    capturefault fault = averageFault_;
    fault |= outputs_.late;
    SetCaptureFault(fault.ReadFrom(shown), fault.overload & ~shown);
}

// Brings the fault account up to date with the outputs and returns the data still locked. As long
// as the caller keeps the result, no further block can change the spectrum it is judging.
TLocked<TInstrumentData> TAnalyzerForm::SettleOutputFault()
{
    // The lock is taken through the function passed in and not beforehand, so the settling itself
    // decides when to hold it.
    auto [d, counted] = SettleOutputAccount(outputs_, [this] { return Data(); });
    averageFault_ |= counted;
    ShowAverageFault();
    // A structured binding is not moved implicitly on return, so the move is written out to pass
    // the lock on.
    return std::move(d);
}

// Caption and devices are brought up to date in any case. Recomputing and drawing happen only for
// redraw 1 and while nothing runs; during a capture the next block brings the new settings to the
// screen.
void TAnalyzerForm::UpdateSettings(int skipRecompute, int redraw)
{
    UpdateCaption(this);
    OpenAudioDevices();
    if (redraw != 1 || Measuring())
        return;
    if (skipRecompute == 0)
        Recompute();
    Redraw();
}

// Restarts the averaging but leaves the trace on display until the next block replaces it. Without
// a trace there is nothing to reset.
void TAnalyzerForm::AverageReset(QObject *)
{
    {
        auto d = Data();
        if (d->traceCount <= 0)
            return;
        ResetSpectrumAverage(spectrum_);
    }
    // The arguments skip both recomputing and drawing, so this refreshes just the caption and the
    // devices.
    if (!Measuring())
        UpdateSettings(1, 0);
}

// Puts a saved block back as if it had just been captured. The settings of the set, FFT length and
// rate included, must be in place before the call. It does not draw; that is left to the caller.
void TAnalyzerForm::RestoreMeasurement(std::span<const qint32> rawSamples, std::span<const float> averageA,
                                       std::span<const float> averageB)
{
    // The block was measured at the rate the set holds, now the chosen one: a rate chosen later
    // leaves it read at this one.
    captureRate_ = SampleRate();
    AllocateBuffers();
    {
        auto d = Data();
        const SpectrumSettings s = ComputeSettings();
        const std::size_t values = 2 * std::size_t(std::max(s.fftSize, 0));
        // The block must fit the FFT length exactly: 4096 points need 8192 values. Otherwise the
        // form keeps the empty buffers just allocated.
        if (values == 0 || rawSamples.size() != values || d->rawSamples.size() < values)
            return;
        std::copy(rawSamples.begin(), rawSamples.end(), d->rawSamples.begin());
        d->rawSampleCount = int(values);
        const std::span<const qint32> block(d->rawSamples.data(), values);
        // The stored averages are used only when averaging is on, they are present and they can be
        // restored. Failing any of these, the spectrum is computed from the single raw block.
        const bool restored = s.averageNumber > 1 && !averageA.empty() &&
                              RestoreSpectrumAverage(s, averageA, averageB, spectrum_) &&
                              DeriveSpectrumLevels(s, correction_, spectrum_);
        if (!restored)
            ComputeSpectrum(s, block, correction_, spectrum_);
        PublishTraces(*d);
    }
}

// The counterpart of RestoreMeasurement for saving. Both vectors are emptied first, so after false
// they hold nothing; false means that the raw block alone describes the spectrum.
bool TAnalyzerForm::StoredAverages(std::vector<float> &averageA, std::vector<float> &averageB) const
{
    averageA.clear();
    averageB.clear();
    auto d = Data();
    if (settings.averageNumber <= 1 || d->rawSampleCount <= 0 || spectrum_.averagedBlocks <= 0)
        return false;
    // Copied under the lock, so both channels come from the same state of the average.
    averageA = spectrum_.averageA;
    averageB = spectrum_.averageB;
    return true;
}

// --- settings --------------------------------------------------------------------------------------

void TAnalyzerForm::LoadSettings(const QString &section)
{
    // Reads one section, or all of them when the name is empty; a name that matches none changes
    // nothing. Values are only stored: computing and drawing again is up to the caller. Scaling is
    // neither read here nor written by SaveSettings.
    const Config c;
    const bool all = section.isEmpty();
    if (all || section == OptionsSection) {
        AudioDeviceCalibrationWarning = c.ReadInteger(OptionsSection, QStringLiteral("AudioDeviceCalibrationWarning"), 1);
        ColorPrinting = c.ReadInteger(OptionsSection, QStringLiteral("ColorPrinting"), 0);
    }
    if (all || section == QLatin1String("Settings")) {
        // Each group holds the lock for its own block only, so a capture block sees a group either
        // before or after the change, and the device and calibration part below runs without it.
        auto d = Data();
        StartMode = c.ReadInteger(SettingsSection, QStringLiteral("StartMode"), 0);
        settings.fftSize = c.ReadInteger(SettingsSection, QStringLiteral("FFTSize"), 4096);
        settings.averagingMode = c.ReadInteger(SettingsSection, QStringLiteral("Averaging"), 0);
        settings.averageNumber = c.ReadInteger(SettingsSection, QStringLiteral("AverageNumber"), 1);
        ChannelsMode = c.ReadInteger(SettingsSection, QStringLiteral("ChannelsMode"), 3);
        settings.timeWindow = c.ReadInteger(SettingsSection, QStringLiteral("TimeWindow"), 0);
        settings.frequencyWeight = c.ReadInteger(SettingsSection, QStringLiteral("FrequencyWeight"), 0);
        settings.octaveResolution = c.ReadInteger(SettingsSection, QStringLiteral("OctaveResolution"), 1);
    }
    if (all || section == QLatin1String("Ranges")) {
        auto d = Data();
        FrequencyAxisLog = c.ReadInteger(RangesSection, QStringLiteral("FrequencyAxisLog"), 1);
        // The key is shared by all subkinds, so a stored logarithmic axis has to be overridden for
        // the bands.
        if (subkind == 2)
            FrequencyAxisLog = 0;
        settings.plotMode = c.ReadInteger(RangesSection, QStringLiteral("PlotMode"), 0);
        FrequencyMin = c.ReadFloat(RangesSection, QStringLiteral("FrequencyRangeMin"), 10);
        FrequencyMax = c.ReadFloat(RangesSection, QStringLiteral("FrequencyRangeMax"), 20000);
        dBMin = c.ReadFloat(RangesSection, QStringLiteral("MagnitudeRangeMindB"), -100);
        dBMax = c.ReadFloat(RangesSection, QStringLiteral("MagnitudeRangeMaxdB"), 0);
        dBSplMin = c.ReadFloat(RangesSection, QStringLiteral("MagnitudeRangeMindBSPL"), 60);
        dBSplMax = c.ReadFloat(RangesSection, QStringLiteral("MagnitudeRangeMaxdBSPL"), 120);
        DegMin = c.ReadFloat(RangesSection, QStringLiteral("PhaseRangeMin"), -180);
        DegMax = c.ReadFloat(RangesSection, QStringLiteral("PhaseRangeMax"), 180);
        // Kept as an integer in Config: any value but 0 switches the cursor on, and SaveSettings
        // writes 1 or 0.
        settings.cursorMode = c.ReadInteger(RangesSection, QStringLiteral("CursorMode"), 0) != 0;
    }
    if (all || section == QLatin1String("Appearance")) {
        auto d = Data();
        AnalyzerSettings &s = settings;
        const QString &a = AppearanceSection;
        // Supplies the colours and font names for missing keys from the initial values of the
        // struct; widths, sizes and styles have their defaults in the calls.
        const AnalyzerSettings defaults;
        s.backgroundColor = c.ReadColor(a, QStringLiteral("BackgroundColor"), defaults.backgroundColor);
        s.frameColor = c.ReadColor(a, QStringLiteral("FrameColor"), defaults.frameColor);
        s.xAxisColor = c.ReadColor(a, QStringLiteral("XAxisColor"), defaults.xAxisColor);
        s.yAxisColor = c.ReadColor(a, QStringLiteral("YAxisColor"), defaults.yAxisColor);
        s.xAxisLineWidth = c.ReadInteger(a, QStringLiteral("XAxisLineWidth"), 1);
        s.yAxisLineWidth = c.ReadInteger(a, QStringLiteral("YAxisLineWidth"), 1);
        s.xAxisLineStyle = c.ReadPenStyle(a, QStringLiteral("XAxisLineStyle"), 2);
        s.yAxisLineStyle = c.ReadPenStyle(a, QStringLiteral("YAxisLineStyle"), 2);
        s.yAxisDivisionSteps = c.ReadInteger(a, QStringLiteral("YAxisDivisionSteps"), 1);
        s.xAxisFontName = c.ReadString(a, QStringLiteral("XAxisFontName"), defaults.xAxisFontName);
        s.yAxisFontName = c.ReadString(a, QStringLiteral("YAxisFontName"), defaults.yAxisFontName);
        s.xAxisFontSize = c.ReadInteger(a, QStringLiteral("XAxisFontSize"), 9);
        s.yAxisFontSize = c.ReadInteger(a, QStringLiteral("YAxisFontSize"), 9);
        // The style flags are packed into a byte by way of int, and SaveSettings writes that byte
        // back as a plain number.
        s.xAxisFontStyle = quint8(int(c.ReadFontStyle(a, QStringLiteral("XAxisFontStyle"), {})));
        s.yAxisFontStyle = quint8(int(c.ReadFontStyle(a, QStringLiteral("YAxisFontStyle"), {})));
        s.xAxisFontColor = c.ReadColor(a, QStringLiteral("XAxisFontColor"), defaults.xAxisFontColor);
        s.yAxisFontColor = c.ReadColor(a, QStringLiteral("YAxisFontColor"), defaults.yAxisFontColor);
        s.cursorColor = c.ReadColor(a, QStringLiteral("CursorColor"), defaults.cursorColor);
        s.cursorLineWidth = c.ReadInteger(a, QStringLiteral("CursorLineWidth"), 1);
        s.cursorLineStyle = c.ReadPenStyle(a, QStringLiteral("CursorLineStyle"), 0);
        s.chAColor = c.ReadColor(a, QStringLiteral("ChAColor"), defaults.chAColor);
        s.chBColor = c.ReadColor(a, QStringLiteral("ChBColor"), defaults.chBColor);
        s.chALineWidth = c.ReadInteger(a, QStringLiteral("ChALineWidth"), 1);
        s.chBLineWidth = c.ReadInteger(a, QStringLiteral("ChBLineWidth"), 1);
        s.chALineStyle = c.ReadPenStyle(a, QStringLiteral("ChALineStyle"), 0);
        s.chBLineStyle = c.ReadPenStyle(a, QStringLiteral("ChBLineStyle"), 0);
        s.rtaBandsStyle = c.ReadInteger(a, QStringLiteral("RTABandsStyle"), 1);
        s.limitLineWidth = c.ReadInteger(a, QStringLiteral("LimitLineWidth"), 0);
        s.limitLineStyle = c.ReadPenStyle(a, QStringLiteral("LimitLineStyle"), 0);
        s.upperLimitLineColor = c.ReadColor(a, QStringLiteral("UpperLimitLineColor"), defaults.upperLimitLineColor);
        s.lowerLimitLineColor = c.ReadColor(a, QStringLiteral("LowerLimitLineColor"), defaults.lowerLimitLineColor);
        s.limitSelectionDotColor =
            c.ReadColor(a, QStringLiteral("LimitSelectionDotColor"), defaults.limitSelectionDotColor);
    }
    // The choice of devices is read first, since OpenAudioDevices acts on it.
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        OpenAudioDevices();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

// Writes the keys of "Settings", "Ranges" and "Appearance" that LoadSettings reads, so a new
// setting must be added in both places under the same name. Options, devices and calibration are
// not written here.
void TAnalyzerForm::SaveSettings()
{
    const Config c;
    const AnalyzerSettings &s = settings;
    c.WriteInteger(SettingsSection, QStringLiteral("StartMode"), StartMode);
    c.WriteInteger(SettingsSection, QStringLiteral("FFTSize"), s.fftSize);
    c.WriteInteger(SettingsSection, QStringLiteral("Averaging"), s.averagingMode);
    c.WriteInteger(SettingsSection, QStringLiteral("AverageNumber"), s.averageNumber);
    c.WriteInteger(SettingsSection, QStringLiteral("ChannelsMode"), ChannelsMode);
    c.WriteInteger(SettingsSection, QStringLiteral("TimeWindow"), s.timeWindow);
    c.WriteInteger(SettingsSection, QStringLiteral("FrequencyWeight"), s.frequencyWeight);
    c.WriteInteger(SettingsSection, QStringLiteral("OctaveResolution"), s.octaveResolution);

    c.WriteInteger(RangesSection, QStringLiteral("PlotMode"), s.plotMode);
    c.WriteInteger(RangesSection, QStringLiteral("FrequencyAxisLog"), FrequencyAxisLog);
    c.WriteFloat(RangesSection, QStringLiteral("FrequencyRangeMin"), FrequencyMin);
    c.WriteFloat(RangesSection, QStringLiteral("FrequencyRangeMax"), FrequencyMax);
    c.WriteFloat(RangesSection, QStringLiteral("MagnitudeRangeMindB"), dBMin);
    c.WriteFloat(RangesSection, QStringLiteral("MagnitudeRangeMaxdB"), dBMax);
    c.WriteFloat(RangesSection, QStringLiteral("MagnitudeRangeMindBSPL"), dBSplMin);
    c.WriteFloat(RangesSection, QStringLiteral("MagnitudeRangeMaxdBSPL"), dBSplMax);
    c.WriteFloat(RangesSection, QStringLiteral("PhaseRangeMin"), DegMin);
    c.WriteFloat(RangesSection, QStringLiteral("PhaseRangeMax"), DegMax);
    c.WriteInteger(RangesSection, QStringLiteral("CursorMode"), s.cursorMode ? 1 : 0);

    const QString &a = AppearanceSection;
    c.WriteInteger(a, QStringLiteral("BackgroundColor"), s.backgroundColor);
    c.WriteInteger(a, QStringLiteral("FrameColor"), s.frameColor);
    c.WriteInteger(a, QStringLiteral("XAxisColor"), s.xAxisColor);
    c.WriteInteger(a, QStringLiteral("YAxisColor"), s.yAxisColor);
    c.WriteInteger(a, QStringLiteral("XAxisLineWidth"), s.xAxisLineWidth);
    c.WriteInteger(a, QStringLiteral("YAxisLineWidth"), s.yAxisLineWidth);
    c.WriteInteger(a, QStringLiteral("XAxisLineStyle"), s.xAxisLineStyle);
    c.WriteInteger(a, QStringLiteral("YAxisLineStyle"), s.yAxisLineStyle);
    c.WriteInteger(a, QStringLiteral("YAxisDivisionSteps"), s.yAxisDivisionSteps);
    c.WriteString(a, QStringLiteral("XAxisFontName"), s.xAxisFontName);
    c.WriteString(a, QStringLiteral("YAxisFontName"), s.yAxisFontName);
    c.WriteInteger(a, QStringLiteral("XAxisFontSize"), s.xAxisFontSize);
    c.WriteInteger(a, QStringLiteral("YAxisFontSize"), s.yAxisFontSize);
    c.WriteInteger(a, QStringLiteral("XAxisFontStyle"), s.xAxisFontStyle);
    c.WriteInteger(a, QStringLiteral("YAxisFontStyle"), s.yAxisFontStyle);
    c.WriteInteger(a, QStringLiteral("XAxisFontColor"), s.xAxisFontColor);
    c.WriteInteger(a, QStringLiteral("YAxisFontColor"), s.yAxisFontColor);
    c.WriteInteger(a, QStringLiteral("CursorColor"), s.cursorColor);
    c.WriteInteger(a, QStringLiteral("ChAColor"), s.chAColor);
    c.WriteInteger(a, QStringLiteral("ChBColor"), s.chBColor);
    c.WriteInteger(a, QStringLiteral("CursorLineWidth"), s.cursorLineWidth);
    c.WriteInteger(a, QStringLiteral("ChALineWidth"), s.chALineWidth);
    c.WriteInteger(a, QStringLiteral("ChBLineWidth"), s.chBLineWidth);
    c.WriteInteger(a, QStringLiteral("CursorLineStyle"), s.cursorLineStyle);
    c.WriteInteger(a, QStringLiteral("ChALineStyle"), s.chALineStyle);
    c.WriteInteger(a, QStringLiteral("ChBLineStyle"), s.chBLineStyle);
    c.WriteInteger(a, QStringLiteral("RTABandsStyle"), s.rtaBandsStyle);
    c.WriteInteger(a, QStringLiteral("LimitLineWidth"), s.limitLineWidth);
    c.WriteInteger(a, QStringLiteral("LimitLineStyle"), s.limitLineStyle);
    c.WriteInteger(a, QStringLiteral("UpperLimitLineColor"), s.upperLimitLineColor);
    c.WriteInteger(a, QStringLiteral("LowerLimitLineColor"), s.lowerLimitLineColor);
    c.WriteInteger(a, QStringLiteral("LimitSelectionDotColor"), s.limitSelectionDotColor);

    // Uses the same section that the constructor passes to ShowAsMdiChild.
    SaveWindowPlacement(this, MainSection);
}

namespace {

// The property list's values as the analyzer holds them now.
AnalyzerListValues ListValuesOf(const TAnalyzerForm &f)
{
    // One source for both directions: BuildPropertyList fills the rows from it, and
    // ApplyPropertyList takes it as the state before the change.
    AnalyzerListValues v;
    v.name = f.Name();
    v.title = f.Title;
    v.startMode = f.StartMode;
    v.fftSize = f.settings.fftSize;
    v.averagingMode = f.settings.averagingMode;
    v.averageNumber = f.settings.averageNumber;
    v.channelsMode = f.ChannelsMode;
    v.timeWindow = f.settings.timeWindow;
    v.frequencyWeight = f.settings.frequencyWeight;
    v.magnitudeUnit = f.Scaling;
    v.octaveResolution = f.settings.octaveResolution;
    return v;
}

}  // namespace

void TAnalyzerForm::BuildPropertyList()
{
    const AnalyzerListValues v = ListValuesOf(*this);
    BuildAnalyzerList(subkind, v, StartModeChoices(this), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

// Takes over the edited list. A longer FFT may be refused before anything has changed; then a
// running capture is stopped if apply1 asks for it, the values are stored under the lock, and the
// capture is started again or the stored block recomputed.
void TAnalyzerForm::ApplyPropertyList(TPropertyRow *, int apply1, int apply2)
{
    const AnalyzerListValues old = ListValuesOf(*this);
    const AnalyzerListValues v = ReadAnalyzerList(subkind, PropertyValues, old);
    // A longer FFT makes the window cost more to open from a set, and every set the program saves
    // must open again: the main frame judges the open windows with it.
    if (v.fftSize > old.fftSize) {
        // Without a main frame there is nobody to judge the cost, and the length is accepted.
        const IMainFrame *frame = MainFrame();
        if (const QString why = frame ? frame->OpeningCostRefusal(this, v.fftSize) : QString(); !why.isEmpty()) {
            ModalUi().MessageBox(QStringLiteral("Ixo"),
                                 QStringLiteral("The FFT length cannot be changed!\n") + why +
                                     QStringLiteral("\nClose an instrument to make room."),
                                 IModalUi::OkOnly, IModalUi::Error);
            // The row shows the length kept.
            Perform(Handle(), WM_REFRESH_PROPERTIES, 0, 0);
            // The whole edit is dropped, not just the FFT length, and a running capture goes on
            // untouched.
            return;
        }
    }
    // Remembered before the stop, because Measuring is false afterwards and the restart below
    // would be missed.
    const bool restart = apply1 != 0 && Measuring();
    if (restart)
        Stop(this);
    const bool ohm = v.magnitudeUnit == 0;
    {
        auto d = Data();
        Title = v.title;
        StartMode = v.startMode;
        settings.fftSize = v.fftSize;
        settings.averagingMode = v.averagingMode;
        settings.averageNumber = v.averageNumber;
        ChannelsMode = v.channelsMode;
        settings.timeWindow = v.timeWindow;
        settings.frequencyWeight = v.frequencyWeight;
        // The analyzer measures no impedance: "Ohm" stands for dBV.
        Scaling = ohm ? 1 : v.magnitudeUnit;
        // Other subkinds keep the band resolution they had.
        if (subkind == 2)
            settings.octaveResolution = v.octaveResolution;
        // The channel choice may have changed, and with it which faults concern the display.
        ShowAverageFault();
    }
    setObjectName(v.name);
    // The list still shows "Ohm" although dBV was stored, so its rows are built again.
    if (ohm)
        Perform(Handle(), WM_REFRESH_PROPERTIES, 0, 0);
    // Start allocates the buffers for the new length itself, and the next block redraws, so the
    // steps below are not needed.
    if (restart) {
        Start(this);
        return;
    }
    // Buffers of one length are never used for another: a new length starts from nothing.
    if (v.fftSize != old.fftSize && !Measuring())
        AllocateBuffers();
    // With apply2 at 1 and no capture running, the stored block is recomputed with the new
    // settings and drawn; after a change of length the buffers are empty and so is the plot.
    UpdateSettings(0, apply2);
}

// --- results ---------------------------------------------------------------------------------------

int TAnalyzerForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    // The spectrum whose last block the outputs have accounted for, judged whole: a capture that
    // goes on hands its next block over once the report is made.
    const auto d = SettleOutputFault();
    // Nothing measured is never a pass, whatever the limit lines say; nor is a spectrum that an
    // earlier run left.
    const bool ours = capture_.MeasuredFor() == sequencerThreadId.load();
    // Both are needed: a trace on display may stem from an earlier run, and the right run may not
    // have delivered a block yet.
    const bool measured = d->traceCount > 0 && ours;
    QString why;
    if (!measured) {
        // The time so far for a running capture, else the length of the run that Stop noted, or -1
        // if none was noted. Set against the block length, say 0.128 s, it tells whether a block
        // could have been expected at all.
        const double ran = capture_.IsRunning() ? captureClock_.nsecsElapsed() / 1e9 : captureRanSeconds_;
        why = NoBlockReason(ours && captureClock_.isValid(),
                            QStringLiteral("a block for the FFT of %1 points").arg(captureFftSize_),
                            captureBlockSeconds_, MeasuredRate(), ran);
    }
    // The lines are judged within the spectrum (up to half the rate) or the bands it holds.
    return ReportLimitsResult(*this, cycleNode, resultTree, measured, JudgeLimits(*this, subkind == 2 ? 1 : 0),
                              QStringLiteral("Limits: "), why);
}

// The leading :: is needed: without it the name would find this method and not the free function
// that does the work.
HWND TAnalyzerForm::MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase)
{
    return ::MeasureToMemory(*this, name, plotMagnitude != 0, plotPhase != 0);
}

// --- drawing ---------------------------------------------------------------------------------------

bool TAnalyzerForm::PaintLocked(TInstrumentData &d, PlotOutput output, bool monochrome, int width, int height)
{
    // The caller holds the lock on d and has created the buffers. The picture is painted into
    // them; bringing it to the screen, an export or a page is the caller's part.
    TPlotBuffers &b = plotBuffers;
    // Refuses to paint when the buffers are missing or of another size, and then leaves the axes
    // and readout as they were.
    if (!b.frameGraphics || !b.plotGraphics || b.frameBitmap.size() != QSize(width, height))
        return false;
    AnalyzerPlotInput in;
    in.settings = settings;
    in.subkind = subkind;
    in.magnitudeUnit = Scaling;
    in.channelsMode = ChannelsMode;
    in.frequencyAxisLog = FrequencyAxisLog != 0;
    in.frequencyMin = FrequencyMin;
    in.frequencyMax = FrequencyMax;
    in.levelMindB = dBMin;
    in.levelMaxdB = dBMax;
    in.levelMindBSpl = dBSplMin;
    in.levelMaxdBSpl = dBSplMax;
    in.phaseMin = DegMin;
    in.phaseMax = DegMax;
    in.sampleRate = MeasuredRate();
    in.microphoneSensitivity = calibration.MicrophoneSensitivityValue;
    in.microphoneGain = calibration.MicrophonePreampliferGain;
    // The level range of the last painting goes in and the new one is stored below, so each
    // painting can build on the one before.
    in.previousLevelMin = levelAxisMin;
    in.previousLevelMax = levelAxisMax;
    in.traceX = d.traceX;
    in.traceA = d.traceA;
    in.traceB = d.traceB;
    in.traceCount = d.traceCount;
    // These point into the locked data and are valid only during this call.
    in.overlays = &d.overlays;
    in.limits = &d.limits;
    in.selectedLimit = d.selectedLimit;
    in.limitMode = limitMode;
    in.limitDotRadius = limitDotRadius;
    in.cursorIndex = cursorIndex;
    in.zoomMode = zoomMode;
    in.zoomRect = zoomRect;
    in.output = output;
    in.monochrome = monochrome;

    const AnalyzerPlotAxes axes = PaintAnalyzerPlot(*b.frameGraphics, *b.plotGraphics, width, height, in);
    ComposePlotBuffers(b, plotLeft, plotTop);

    frequencyAxisMin = axes.frequencyAxisMin;
    frequencyAxisMax = axes.frequencyAxisMax;
    frequencyAxisSpan = axes.frequencyAxisSpan;
    levelAxisMin = axes.levelAxisMin;
    levelAxisMax = axes.levelAxisMax;
    levelAxisSpan = axes.levelAxisSpan;
    // The count has a meaning for bands only; other subkinds leave it alone.
    if (subkind == 2)
        displayBandCount = axes.displayBandCount;
    // Without a readout from the painter, the status text stays as it is.
    if (axes.readout)
        SetReadout(*axes.readout);
    return true;
}

void TAnalyzerForm::SetReadout(const QString &text)
{
    // Every block causes a painting, so an unchanged text is not set again.
    if (text == readout_)
        return;
    readout_ = text;
    SetStatusText(2, text);
}

// Paints the current data into the screen buffers under the lock and then has the box repainted.
// It creates no buffers; that is the task of RefreshPlot.
void TAnalyzerForm::Redraw()
{
    {
        auto d = Data();
        // False while the buffers are lent to an export or a page, or before the first
        // RefreshPlot. Painting now would spoil the borrowed picture.
        if (!screenBuffers_)
            return;
        if (!PaintLocked(*d, PlotOutput::Screen, false, plotBuffers.frameBitmap.width(),
                         plotBuffers.frameBitmap.height()))
            return;
    }
    // Comes after the lock is released, since PaintBox1Paint takes it to read the picture.
    RepaintPlotBox(PaintBox1);
}

// Makes buffers of the box's size and paints them: after a resize, and to take them back from an
// export or a page. For a hidden box it does nothing, and the buffers are then not marked as
// belonging to the screen.
void TAnalyzerForm::RefreshPlot()
{
    if (!PaintBox1 || !PaintBox1->isVisible())
        return;
    {
        auto d = Data();
        CreatePlotBuffers(PaintBox1->width(), PaintBox1->height());
        screenBuffers_ = true;
    }
    Redraw();
}

void TAnalyzerForm::PaintBox1Paint(QPainter &painter)
{
    // The lock keeps the picture from being replaced while it is copied to the screen.
    auto d = Data();
    const QImage &picture = plotBuffers.displayBitmap;
    // While the buffers are lent or missing, the box is filled with the frame colour instead of
    // showing a picture of the wrong size.
    if (screenBuffers_ && !picture.isNull())
        painter.drawImage(0, 0, picture);
    else
        painter.fillRect(PaintBox1->rect(), PlotColor(settings.frameColor));
}

// Draws an export picture by borrowing the plot buffers at the size asked for. During a capture
// nothing is drawn on the canvas; the screen is refreshed in either case.
void TAnalyzerForm::PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite)
{
    if (!Measuring() && (subkind == 1 || subkind == 2)) {
        auto d = Data();
        // Cleared before the buffers change size, so that a Redraw or a paint event in between
        // leaves them alone.
        screenBuffers_ = false;
        CreatePlotBuffers(width, height);
        if (PaintLocked(*d, PlotOutput::Export, blackAndWhite, width, height) && canvas)
            canvas->drawImage(0, 0, plotBuffers.frameBitmap);
    }
    // Gives the buffers back to the screen; without this the box would stay filled with the frame
    // colour.
    RefreshPlot();
}

void TAnalyzerForm::Print(int direct)
{
    // Reads the colour option anew, as it may have been changed since the window loaded its
    // settings.
    LoadSettings(OptionsSection);
    // The page size is known only to PrintPlotPage, so the painting is passed in as a function,
    // which borrows the buffers in the way PaintToCanvas does.
    PrintPlotPage(direct, ColorPrinting, [this](QPainter &page, const QRectF &target, QSize size, bool monochrome) {
        auto d = Data();
        screenBuffers_ = false;
        CreatePlotBuffers(size.width(), size.height());
        if (PaintLocked(*d, PlotOutput::Printer, monochrome, size.width(), size.height()))
            page.drawImage(target, plotBuffers.frameBitmap);
    });
    // Needed even if no page was printed, because the function may already have taken the buffers
    // from the screen.
    RefreshPlot();
}
