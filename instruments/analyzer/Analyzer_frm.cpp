#include "instruments/analyzer/Analyzer_frm.h"

#include "audio/Capturethread.h"
#include "framework/Ixomessages.h"
#include "framework/Limits.h"
#include "framework/Limitsreport.h"
#include "framework/Memdata.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitprint.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/analyzer/Analyzerplot.h"
#include "instruments/analyzer/Analyzerproperties.h"
#include "framework/Captureblock.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"
#include "settings/Config.h"

#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr quint32 WM_CHILDACTIVATE = 34;  // the form asks to become the active window

const QString MainSection = QStringLiteral("Analyzer");
const QString SettingsSection = QStringLiteral("Analyzer\\Settings");
const QString RangesSection = QStringLiteral("Analyzer\\Ranges");
const QString AppearanceSection = QStringLiteral("Analyzer\\Appearance");
const QString OptionsSection = QStringLiteral("MainOptions");
const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");

constexpr double SampleRates[4] = {44100, 48000, 96000, 192000};
constexpr int SampleBits[3] = {16, 24, 32};

// The plot surface: shows the last painted picture and hands the mouse to the form.
class TAnalyzerPaintBox : public QWidget
{
public:
    explicit TAnalyzerPaintBox(TAnalyzerForm *form) : QWidget(form), form_(form)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(false);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        setMinimumSize(40, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        form_->PaintBox1Paint(painter);
    }
    void resizeEvent(QResizeEvent *) override { form_->RefreshPlot(); }
    void showEvent(QShowEvent *) override { form_->RefreshPlot(); }
    void mousePressEvent(QMouseEvent *e) override
    {
        form_->PaintBox1MouseDown(e->button(), e->modifiers(), false, int(e->position().x()),
                                  int(e->position().y()));
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        form_->PaintBox1MouseDown(e->button(), e->modifiers(), true, int(e->position().x()),
                                  int(e->position().y()));
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        form_->PaintBox1MouseMove(e->buttons(), e->modifiers(), int(e->position().x()), int(e->position().y()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        form_->PaintBox1MouseUp(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (e->modifiers() & Qt::ControlModifier)
            return;  // Ctrl with the right button deletes a limit point instead
        form_->PopupMenu1Popup();
        form_->PopupMenu1->exec(e->globalPos());
    }
    void enterEvent(QEnterEvent *) override { form_->FormMouseEnter(this); }

private:
    TAnalyzerForm *form_;
};

}  // namespace

TAnalyzerForm::TAnalyzerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                             const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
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
    ChannelsMode = 3;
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

    PaintBox1 = new TAnalyzerPaintBox(this);
    ClientLayout()->addWidget(PaintBox1, 1);
    PopupMenu1 = new QMenu(this);
    mnu_Cursor = PopupMenu1->addMenu(QStringLiteral("Cursor"));
    PopupMenu1->addSeparator();
    mnu_Refresh = PopupMenu1->addAction(QStringLiteral("Refresh"));
    mnu_Refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    mnu_Refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(mnu_Refresh);
    connect(mnu_Refresh, &QAction::triggered, this, [this] { Redraw(); });
    mnu_ZoomIn = PopupMenu1->addAction(QStringLiteral("Zoom In"));
    connect(mnu_ZoomIn, &QAction::triggered, this, [this] { ToggleZoomMode(this); });
    mnu_ZoomOut = PopupMenu1->addAction(QStringLiteral("Zoom Out"));
    connect(mnu_ZoomOut, &QAction::triggered, this, [this] { ZoomOut(this); });
    connect(mnu_Cursor, &QMenu::triggered, this, [this](QAction *item) { CursorItemClick(item); });

    SetStatusText(0, QStringLiteral(" Idle"));

    RouteStartStop();
    RouteTriggerMessages(true);
    RouteMessage(WM_AUDIO_DATA, [this](quintptr w, qintptr l) {
        HandleCaptureBlock(reinterpret_cast<const WAVEHDR *>(l));
        return DefaultHandler(WM_AUDIO_DATA, w, l);
    });
    RouteMessage(WM_PLOT_MOUSE, [this](quintptr w, qintptr l) {
        if ((w == PLOT_MOUSE_DOWN || w == PLOT_MOUSE_MOVE) && !IsRunning())
            levelAxisDrag = 1;
        else if (w == PLOT_MOUSE_UP)
            levelAxisDrag = 0;
        return DefaultHandler(WM_PLOT_MOUSE, w, l);
    });
    RouteMessage(WM_REFRESH_PROPERTIES, [this](quintptr w, qintptr l) {
        BuildPropertyList();
        ShowOwnProperties();
        return DefaultHandler(WM_REFRESH_PROPERTIES, w, l);
    });
    RouteMessage(WM_CHILDACTIVATE, [this](quintptr w, qintptr l) {
        // Becoming the active window shows this form's properties (the activation below).
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            if (QMdiArea *area = sub->mdiArea(); area && area->activeSubWindow() != sub)
                area->setActiveSubWindow(sub);
        return DefaultHandler(WM_CHILDACTIVATE, w, l);
    });

    LoadSettings(QString());
    AllocateBuffers();
    UpdateCaption(this);
    ShowAsMdiChild(this, MainSection, 600, 450);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates before, Qt::WindowStates now) {
                    if (!(before & Qt::WindowActive) && (now & Qt::WindowActive))
                        ShowOwnProperties();
                });
    }
    RefreshPlot();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TAnalyzerForm::~TAnalyzerForm()
{
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

bool TAnalyzerForm::IsRunning() const
{
    return captureThread_ != nullptr;
}

double TAnalyzerForm::SampleRate() const
{
    return SampleRates[std::clamp(sampleRateIndex, 0, 3)];
}

int TAnalyzerForm::BitsPerSample() const
{
    return SampleBits[std::clamp(bitsPerSampleIndex, 0, 2)];
}

SpectrumSettings TAnalyzerForm::ComputeSettings() const
{
    SpectrumSettings s;
    s.subkind = subkind;
    s.fftSize = settings.fftSize;
    s.sampleRate = SampleRate();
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

void TAnalyzerForm::Start(QObject *)
{
    if (!captureThread_) {
        if (!OpenAudioDevices())
            return;
        LoadSettings(QStringLiteral("Calibration"));
        LoadSettings(OptionsSection);
        const int bits = BitsPerSample();
        captureStream.deviceId = recordDeviceId;
        captureStream.sampleRate = qint32(SampleRate());
        captureStream.bitsPerSample = bits;
        captureStream.channels = 2;
        captureStream.lastBuffer = 7;
        // N stereo frames at 16 bits, 1.5 N at 24 and 2 N at 32; the first N frames are analysed.
        captureStream.bufferSize = 2.0 * (bits / 8) * settings.fftSize * (bits / 16.0);
        AllocateBuffers();
        captureFftSize_ = settings.fftSize;
        auto thread = std::make_shared<TCaptureThread>(true, 0, captureStream, this, &CaptureBlockCallback);
        if (thread->Failed()) {
            ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText + u'\n' + thread->LastError(),
                                 IModalUi::OkOnly, IModalUi::Error);
            return;
        }
        captureThread_ = thread;
        thread->OnTerminate = [this](TWorkerThread *t) { CaptureThreadTerminate(t); };
        if (!thread->Start()) {
            thread->OnTerminate = nullptr;
            captureThread_.reset();
            ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText, IModalUi::OkOnly, IModalUi::Error);
            return;
        }
        SetStatusText(0, QStringLiteral(" Running..."));
        SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    }
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0 && startedByTrigger != 1 && StartMode != 1)
        PostThreadMessage(sequencer, TM_NEXT_STEP, 0, 0);
    if (startedByTrigger == 1)
        startedByTrigger = 0;
}

void TAnalyzerForm::StopCapture()
{
    std::shared_ptr<TCaptureThread> thread = std::move(captureThread_);
    captureThread_.reset();
    if (!thread)
        return;
    thread->OnTerminate = nullptr;
    thread->FreeOnTerminate = false;
    // Buffers already queued behind the quit are handed over before it is seen; they are not
    // worth computing and drawing any more.
    stopping_ = true;
    PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
    thread->WaitFor();
    stopping_ = false;
}

void TAnalyzerForm::Stop(QObject *)
{
    StopCapture();
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0 && StartMode != 1)
        PostThreadMessage(sequencer, TM_INSTRUMENT_DONE, 0, qintptr(Handle()));
    Perform(Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    SetStatusText(0, QStringLiteral(" Idle"));
}

void TAnalyzerForm::Restart(QObject *) {}

void TAnalyzerForm::CaptureThreadTerminate(TWorkerThread *thread)
{
    // Only a capture that ended by itself gets here (a device that stopped delivering): Stop clears
    // the handler before it waits.
    if (captureThread_.get() != thread)
        return;
    captureThread_.reset();
    SetStatusText(0, QStringLiteral(" Idle"));
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TAnalyzerForm::StopThreads()
{
    StopCapture();
    TBaseIxoInstrumentForm::StopThreads();
}

void TAnalyzerForm::FitCorrection(const SpectrumSettings &s, const TInstrumentData &d)
{
    if (!correction_.fits(s))
        correction_ = BuildCorrectionCurve(s, d.correctionFrequencies, d.correctionLevels, correctionEnabled != 0);
}

void TAnalyzerForm::AllocateBuffers()
{
    // The table is read again at every allocation, silently; "Enable" decides whether it applies.
    LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                       correctionDecimalSeparator, false);
    auto d = Data();
    const SpectrumSettings s = ComputeSettings();
    const std::size_t n = std::size_t(std::max(s.fftSize, 0));
    d->rawSamples.assign(4 * n, 0);
    d->rawSampleCount = 0;
    d->traceX.assign(n + 1, 0.0f);
    d->traceA.assign(n + 1, 0.0f);
    d->traceB.assign(n + 1, 0.0f);
    d->traceCount = 0;
    ResetSpectrumState(s, spectrum_);
    correction_ = BuildCorrectionCurve(s, d->correctionFrequencies, d->correctionLevels, correctionEnabled != 0);
    d->correctionGain = correction_.gain;
}

void TAnalyzerForm::PublishTraces(TInstrumentData &d)
{
    // The instrument's traces hold entries 0 .. traceCount: every bin up to N / 2, or every band.
    const int last = subkind == 2 ? spectrum_.traceCount - 1 : spectrum_.traceCount;
    if (spectrum_.traceCount <= 0 || last <= 0) {
        d.traceCount = 0;
        return;
    }
    const std::size_t size = std::size_t(last) + 1;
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

qintptr TAnalyzerForm::HandleCaptureBlock(const WAVEHDR *header)
{
    if (!header || stopping_)
        return 0;
    {
        auto d = Data();
        SpectrumSettings s = ComputeSettings();
        s.fftSize = captureFftSize_;
        const int n = s.fftSize;
        if (n <= 0 || d->rawSamples.size() < 2 * std::size_t(n))
            return 0;
        if (UnpackCaptureFrames(*header, captureStream.bitsPerSample, captureStream.channels, n,
                                d->rawSamples) != n)
            return 0;
        d->rawSampleCount = 2 * n;
        FitCorrection(s, *d);
        ComputeSpectrum(s, std::span<const qint32>(d->rawSamples.data(), 2 * std::size_t(n)), correction_, spectrum_);
        PublishTraces(*d);
    }
    Redraw();
    return 0;
}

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

void TAnalyzerForm::UpdateSettings(int skipRecompute, int redraw)
{
    UpdateCaption(this);
    OpenAudioDevices();
    if (redraw != 1 || IsRunning())
        return;
    if (skipRecompute == 0)
        Recompute();
    Redraw();
}

void TAnalyzerForm::AverageReset(QObject *)
{
    {
        auto d = Data();
        if (d->traceCount <= 0)
            return;
        ResetSpectrumAverage(spectrum_);
    }
    if (!IsRunning())
        UpdateSettings(1, 0);
}

void TAnalyzerForm::RestoreMeasurement(std::span<const qint32> rawSamples, std::span<const float> averageA,
                                       std::span<const float> averageB)
{
    AllocateBuffers();
    {
        auto d = Data();
        const SpectrumSettings s = ComputeSettings();
        const std::size_t values = 2 * std::size_t(std::max(s.fftSize, 0));
        if (values == 0 || rawSamples.size() != values || d->rawSamples.size() < values)
            return;
        std::copy(rawSamples.begin(), rawSamples.end(), d->rawSamples.begin());
        d->rawSampleCount = int(values);
        const std::span<const qint32> block(d->rawSamples.data(), values);
        const bool restored = s.averageNumber > 1 && !averageA.empty() &&
                              RestoreSpectrumAverage(s, averageA, averageB, spectrum_) &&
                              DeriveSpectrumLevels(s, correction_, spectrum_);
        if (!restored)
            ComputeSpectrum(s, block, correction_, spectrum_);
        PublishTraces(*d);
    }
}

bool TAnalyzerForm::StoredAverages(std::vector<float> &averageA, std::vector<float> &averageB) const
{
    averageA.clear();
    averageB.clear();
    auto d = Data();
    if (settings.averageNumber <= 1 || d->rawSampleCount <= 0 || spectrum_.averagedBlocks <= 0)
        return false;
    averageA = spectrum_.averageA;
    averageB = spectrum_.averageB;
    return true;
}

// --- settings --------------------------------------------------------------------------------------

void TAnalyzerForm::LoadSettings(const QString &section)
{
    const Config c;
    const bool all = section.isEmpty();
    if (all || section == OptionsSection) {
        AudioDeviceCalibrationWarning = c.ReadInteger(OptionsSection, QStringLiteral("AudioDeviceCalibrationWarning"), 1);
        ColorPrinting = c.ReadInteger(OptionsSection, QStringLiteral("ColorPrinting"), 0);
    }
    if (all || section == QLatin1String("Settings")) {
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
        settings.cursorMode = c.ReadInteger(RangesSection, QStringLiteral("CursorMode"), 0) != 0;
    }
    if (all || section == QLatin1String("Appearance")) {
        auto d = Data();
        AnalyzerSettings &s = settings;
        const QString &a = AppearanceSection;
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
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        OpenAudioDevices();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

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

    const QWidget *window = qobject_cast<QMdiSubWindow *>(parentWidget()) ? parentWidget() : this;
    const int state = window->isMinimized() ? 1 : window->isMaximized() ? 2 : 0;
    c.WriteInteger(MainSection, QStringLiteral("LastWidth"), window->width());
    c.WriteInteger(MainSection, QStringLiteral("LastHeight"), window->height());
    c.WriteInteger(MainSection, QStringLiteral("LastState"), state);
}

namespace {

// The property list's and the ranges sheet's values as the analyzer holds them now.
AnalyzerListValues ListValuesOf(const TAnalyzerForm &f)
{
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

AnalyzerRanges RangesOf(const TAnalyzerForm &f)
{
    AnalyzerRanges r;
    r.plotMode = f.settings.plotMode;
    r.frequencyAxisLog = f.FrequencyAxisLog;
    r.frequencyMin = f.FrequencyMin;
    r.frequencyMax = f.FrequencyMax;
    r.levelMindB = f.dBMin;
    r.levelMaxdB = f.dBMax;
    r.levelMindBSpl = f.dBSplMin;
    r.levelMaxdBSpl = f.dBSplMax;
    r.phaseMin = f.DegMin;
    r.phaseMax = f.DegMax;
    return r;
}

}  // namespace

void TAnalyzerForm::BuildPropertyList()
{
    const AnalyzerListValues v = ListValuesOf(*this);
    BuildAnalyzerList(subkind, v, StartModeChoices(this), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

void TAnalyzerForm::ApplyPropertyList(TPropertyRow *, int apply1, int apply2)
{
    const bool restart = apply1 != 0 && IsRunning();
    if (restart)
        Stop(this);
    const AnalyzerListValues old = ListValuesOf(*this);
    const AnalyzerListValues v = ReadAnalyzerList(subkind, PropertyValues, old);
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
        if (subkind == 2)
            settings.octaveResolution = v.octaveResolution;
    }
    setObjectName(v.name);
    if (ohm)
        Perform(Handle(), WM_REFRESH_PROPERTIES, 0, 0);
    if (restart) {
        Start(this);
        return;
    }
    // Buffers of one length are never used for another: a new length starts from nothing.
    if (v.fftSize != old.fftSize && !IsRunning())
        AllocateBuffers();
    UpdateSettings(0, apply2);
}

// --- property sheets -------------------------------------------------------------------------------

void TAnalyzerForm::SetAppearance(QObject *)
{
    auto *sheet = new TSubSetupForm(this);
    subSetupForm = sheet;
    sheet->setWindowTitle(QStringLiteral("Appearance"));
    BuildAppearanceSheet(settings, sheet->PropertyRows, sheet->PropertyValues);
    sheet->UpdateMethodName = QStringLiteral("UpdateAppearance");
    sheet->ShowModal();
    delete sheet;
    Redraw();
}

void TAnalyzerForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    {
        auto d = Data();
        ReadAppearanceSheet(subSetupForm->PropertyValues, settings);
    }
    UpdateSettings(0, 1);
}

void TAnalyzerForm::SetRanges(QObject *)
{
    auto *sheet = new TSubSetupForm(this);
    subSetupForm = sheet;
    sheet->setWindowTitle(QStringLiteral("Ranges"));
    BuildRangesSheet(subkind, RangesOf(*this), sheet->PropertyRows, sheet->PropertyValues);
    sheet->UpdateMethodName = QStringLiteral("UpdateRanges");
    sheet->ShowModal();
    delete sheet;
}

void TAnalyzerForm::UpdateRanges(QObject *)
{
    if (!subSetupForm)
        return;
    {
        auto d = Data();
        const AnalyzerRanges r = ReadRangesSheet(subkind, subSetupForm->PropertyValues, RangesOf(*this));
        settings.plotMode = r.plotMode;
        FrequencyAxisLog = r.frequencyAxisLog;
        FrequencyMin = r.frequencyMin;
        FrequencyMax = r.frequencyMax;
        dBMin = r.levelMindB;
        dBMax = r.levelMaxdB;
        dBSplMin = r.levelMindBSpl;
        dBSplMax = r.levelMaxdBSpl;
        DegMin = r.phaseMin;
        DegMax = r.phaseMax;
    }
    UpdateSettings(0, 1);
}

void TAnalyzerForm::SetCompensation(QObject *)
{
    auto *sheet = new TSubSetupForm(this);
    subSetupForm = sheet;
    sheet->setWindowTitle(QStringLiteral("Mic-Input correction"));
    AnalyzerCorrection c;
    c.fileName = correctionFileName;
    c.firstRow = correctionFirstRow;
    c.fieldSeparator = correctionFieldSeparator;
    c.decimalSeparator = correctionDecimalSeparator;
    c.enabled = correctionEnabled;
    BuildCorrectionSheet(c, sheet->PropertyRows, sheet->PropertyValues);
    sheet->UpdateMethodName = QStringLiteral("UpdateCompensation");
    sheet->ShowModal();
    delete sheet;
}

void TAnalyzerForm::UpdateCompensation(QObject *)
{
    if (!subSetupForm)
        return;
    AnalyzerCorrection c;
    c.fileName = correctionFileName;
    c.firstRow = correctionFirstRow;
    c.fieldSeparator = correctionFieldSeparator;
    c.decimalSeparator = correctionDecimalSeparator;
    c.enabled = correctionEnabled;
    c = ReadCorrectionSheet(subSetupForm->PropertyValues, c);
    correctionFileName = c.fileName;
    correctionFirstRow = c.firstRow;
    correctionFieldSeparator = c.fieldSeparator;
    correctionDecimalSeparator = c.decimalSeparator;
    correctionEnabled = c.enabled;
    subSetupForm->close();
    // Only a check of the file: the table is read again, and applied, at the next Start.
    try {
        LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                           correctionDecimalSeparator, true);
    } catch (const std::exception &e) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), QString::fromUtf8(e.what()), IModalUi::OkOnly, IModalUi::Error);
    }
}

// --- results ---------------------------------------------------------------------------------------

int TAnalyzerForm::ReportResult(TResultNode *cycleNode, TResultNode *)
{
    return ReportLimitsVerdict(*this, cycleNode, CheckLimits(subkind == 2 ? 1 : 0) == 0);
}

HWND TAnalyzerForm::MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase)
{
    const HWND overlay = ::MeasureToMemory(*this, name);
    if (overlay == 0)
        return 0;
    {
        auto d = Data();
        if (TMemoryData *m = FindMemory(*d, overlay)) {
            m->visible1 = plotMagnitude != 0;
            m->visible2 = plotPhase != 0;
        }
    }
    Redraw();
    return overlay;
}

// --- drawing ---------------------------------------------------------------------------------------

bool TAnalyzerForm::PaintLocked(TInstrumentData &d, PlotOutput output, bool monochrome, int width, int height)
{
    TPlotBuffers &b = plotBuffers;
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
    in.sampleRate = SampleRate();
    in.microphoneSensitivity = calibration.MicrophoneSensitivityValue;
    in.microphoneGain = calibration.MicrophonePreampliferGain;
    in.previousLevelMin = levelAxisMin;
    in.previousLevelMax = levelAxisMax;
    in.traceX = d.traceX;
    in.traceA = d.traceA;
    in.traceB = d.traceB;
    in.traceCount = d.traceCount;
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
    b.frameGraphics->drawImage(plotLeft, plotTop, b.plotAreaBitmap);
    if (b.displayBitmap.size() == b.frameBitmap.size() && b.displayBitmap.format() == b.frameBitmap.format())
        std::memcpy(b.displayBitmap.bits(), b.frameBitmap.constBits(), std::size_t(b.frameBitmap.sizeInBytes()));

    frequencyAxisMin = axes.frequencyAxisMin;
    frequencyAxisMax = axes.frequencyAxisMax;
    frequencyAxisSpan = axes.frequencyAxisSpan;
    levelAxisMin = axes.levelAxisMin;
    levelAxisMax = axes.levelAxisMax;
    levelAxisSpan = axes.levelAxisSpan;
    if (subkind == 2)
        displayBandCount = axes.displayBandCount;
    if (axes.readout)
        SetReadout(*axes.readout);
    return true;
}

void TAnalyzerForm::SetReadout(const QString &text)
{
    if (text == readout_)
        return;
    readout_ = text;
    SetStatusText(2, text);
}

void TAnalyzerForm::Redraw()
{
    {
        auto d = Data();
        if (!screenBuffers_)
            return;
        if (!PaintLocked(*d, PlotOutput::Screen, false, plotBuffers.frameBitmap.width(),
                         plotBuffers.frameBitmap.height()))
            return;
    }
    if (IsGuiThread())
        PaintBox1->update();
    else
        QMetaObject::invokeMethod(PaintBox1, "update", Qt::QueuedConnection);
}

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
    auto d = Data();
    const QImage &picture = plotBuffers.displayBitmap;
    if (screenBuffers_ && !picture.isNull())
        painter.drawImage(0, 0, picture);
    else
        painter.fillRect(PaintBox1->rect(), PlotColor(settings.frameColor));
}

void TAnalyzerForm::PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite)
{
    if (!IsRunning() && (subkind == 1 || subkind == 2)) {
        auto d = Data();
        screenBuffers_ = false;
        CreatePlotBuffers(width, height);
        if (PaintLocked(*d, PlotOutput::Export, blackAndWhite, width, height) && canvas)
            canvas->drawImage(0, 0, plotBuffers.frameBitmap);
    }
    RefreshPlot();
}

void TAnalyzerForm::Print(int direct)
{
    LoadSettings(OptionsSection);
    QPrinter &printer = PlotPrinter();
    if (direct == 0 && !ModalUi().PrintDialog(printer)) {
        RefreshPlot();
        return;
    }
    try {
        printer.setPageOrientation(QPageLayout::Landscape);
        const QSize size = PrintPictureSize(printer);
        if (size.isEmpty())
            throw std::runtime_error("The printer has no page to print on");
        // 0 forces black and white, 1 colour, 2 asks the printer.
        const bool monochrome = ColorPrinting == 1 ? false : ColorPrinting == 2 ? IsMonochromePrinter(printer) : true;
        QPainter page;
        if (!page.begin(&printer))
            throw std::runtime_error("The printer could not start printing");
        {
            auto d = Data();
            screenBuffers_ = false;
            CreatePlotBuffers(size.width(), size.height());
            if (PaintLocked(*d, PlotOutput::Printer, monochrome, size.width(), size.height())) {
                const QRectF target(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
                page.setRenderHint(QPainter::SmoothPixmapTransform, true);
                page.drawImage(target, plotBuffers.frameBitmap);
            }
        }
        if (!page.end())
            throw std::runtime_error("The printer could not finish the page");
    } catch (const std::exception &e) {
        RefreshPlot();
        ModalUi().MessageBox(QStringLiteral("Ixo"), QString::fromUtf8(e.what()), IModalUi::OkOnly, IModalUi::Error);
        return;
    }
    RefreshPlot();
}

// --- cursor menu -----------------------------------------------------------------------------------

void TAnalyzerForm::BuildCursorMenu()
{
    int checked = 0;
    const QList<QAction *> old = mnu_Cursor->actions();
    for (int i = 0; i < old.size(); ++i)
        if (old[i]->isChecked()) {
            checked = i;
            break;
        }
    mnu_Cursor->clear();
    const auto add = [this](const QString &text) {
        QAction *item = mnu_Cursor->addAction(text);
        item->setCheckable(true);
    };
    add(QStringLiteral("Cursor OFF"));
    QStringList overlays;
    bool live = false;
    {
        auto d = Data();
        live = d->traceCount > 0;
        for (const auto &m : d->overlays)
            if (m)
                overlays.append(m->name);
    }
    if (live)
        add(QStringLiteral("[MES] ") + Title);
    for (const QString &name : overlays)
        add(QStringLiteral("[MEM] ") + name);
    const QList<QAction *> items = mnu_Cursor->actions();
    // An entry that no longer exists hands the check back to "Cursor OFF".
    items[checked < items.size() ? checked : 0]->setChecked(true);
}

void TAnalyzerForm::CursorItemClick(QAction *item)
{
    const QList<QAction *> items = mnu_Cursor->actions();
    const int position = int(items.indexOf(item));
    if (position < 0)
        return;
    for (QAction *a : items)
        a->setChecked(a == item);
    {
        auto d = Data();
        settings.cursorMode = position != 0;
    }
    Redraw();
}

void TAnalyzerForm::PopupMenu1Popup()
{
    Perform(Handle(), WM_CHILDACTIVATE, 0, 0);
    mnu_ZoomIn->setEnabled(subkind == 1);
    mnu_ZoomOut->setEnabled(subkind == 1);
    BuildCursorMenu();
    setFocus();
}

void TAnalyzerForm::ShowOwnProperties()
{
    if (PropertyWindow)
        SendMessage(PropertyWindow->Handle(), WM_SHOW_PROPERTIES, 0, qintptr(Handle()));
}

// --- mouse -----------------------------------------------------------------------------------------

double TAnalyzerForm::FrequencyAt(int x) const
{
    return PixelToX(PrimaryPlotGeometry(*this), PrimaryPlotAxes(*this), x);
}

double TAnalyzerForm::LevelAt(int y) const
{
    return PixelToY(PrimaryPlotGeometry(*this), PrimaryPlotAxes(*this), y);
}

void TAnalyzerForm::RedrawWhenIdle()
{
    if (!IsRunning())
        Redraw();
}

void TAnalyzerForm::MarkModified()
{
    SendMessage(OwnerHandle(), WM_SET_MODIFIED, 0, 1);
}

void TAnalyzerForm::UpdateCursorIndex(int x)
{
    // The capture thread's paint reads the cursor and writes the band count.
    auto d = Data();
    if (subkind == 1 && settings.fftSize > 0 && plotWidth > 0) {
        const double fraction = double(x - plotLeft) / plotWidth;
        double f;
        if (FrequencyAxisLog == 1) {
            if (!(FrequencyMin > 0) || !(FrequencyMax > 0))
                return;
            f = std::pow(10.0, std::log10(FrequencyMin) + fraction * (std::log10(FrequencyMax) - std::log10(FrequencyMin)));
        } else {
            f = FrequencyMin + fraction * (FrequencyMax - FrequencyMin);
        }
        f = std::min(f, FrequencyMax);
        // The first bin at or right of f; bin m lies at m x df.
        const double df = SampleRate() / settings.fftSize;
        const double bin = std::ceil(f / df);
        cursorIndex = std::isfinite(bin) ? int(std::clamp(bin, 0.0, settings.fftSize / 2.0)) : 0;
    } else if (subkind == 2 && displayBandCount > 0 && plotWidth > 0) {
        const double slot = double(plotWidth) / displayBandCount;
        const double band = std::trunc((x - plotLeft) / slot);
        cursorIndex = int(std::clamp(band, 0.0, double(displayBandCount - 1)));
    }
}

void TAnalyzerForm::PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick,
                                       int X, int Y)
{
    const bool left = button == Qt::LeftButton;
    const bool right = button == Qt::RightButton;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const int r = limitDotRadius;
    double f = FrequencyAt(X), fLow = FrequencyAt(X - r), fHigh = FrequencyAt(X + r);
    const double level = LevelAt(Y), levelLow = LevelAt(Y + r), levelHigh = LevelAt(Y - r);
    if (subkind == 2) {
        UpdateCursorIndex(X);
        f = fLow = fHigh = cursorIndex;
        RedrawWhenIdle();
    }
    const bool inside = plotLeft <= X && X <= plotLeft + plotWidth && plotTop <= Y && Y <= plotTop + plotHeight;
    const bool margin = 0 <= X && X <= plotLeft && plotTop <= Y && Y <= plotTop + plotHeight;
    const double pickX = subkind == 2 ? std::trunc(double(cursorIndex)) : double(X);
    const auto editSelected = [&](auto &&edit) {
        bool edited = false;
        {
            auto d = Data();
            if (d->selectedLimit && limitMode == 2) {
                edit(*d->selectedLimit);
                edited = true;
            }
        }
        if (edited)
            MarkModified();
        RedrawWhenIdle();
    };
    if (inside) {
        if (zoomMode && left) {
            {
                auto d = Data();
                zoomRect = zoomrect{X, X, Y, Y, 0, 0};
            }
            ZoomRectFromMouse(1, X, Y);
        }
        if (HasLimit(0) && left) {
            if (doubleClick)
                editSelected([&](TLimit &l) { l.InsertPoint(f, level); });
            switch (limitTool) {
            case 0:
            case 3:
                PickLimitPoint(pickX, Y, subkind == 2);
                editSelected([&](TLimit &l) { l.SelectPointIn(fLow, fHigh, levelLow, levelHigh); });
                break;
            case 1:
                editSelected([&](TLimit &l) { l.InsertPoint(f, level); });
                break;
            case 2:
                PickLimitPoint(pickX, Y, subkind == 2);
                editSelected([&](TLimit &l) {
                    l.SelectPointIn(fLow, fHigh, levelLow, levelHigh);
                    l.DeleteSelectedPoint();
                });
                break;
            default:
                break;
            }
        } else if (HasLimit(0) && right && ctrl) {
            editSelected([&](TLimit &l) {
                l.SelectPointIn(fLow, fHigh, levelLow, levelHigh);
                l.DeleteSelectedPoint();
            });
        }
        if (settings.cursorMode && left)
            UpdateCursorIndex(X);
        levelAxisDrag = 0;
        PaintBox1->unsetCursor();
    } else if (margin && left) {
        axisDragStart = level;
        if (!IsRunning())
            PaintBox1->setCursor(Qt::SizeVerCursor);
        Perform(Handle(), WM_PLOT_MOUSE, PLOT_MOUSE_DOWN, 0);
    }
}

void TAnalyzerForm::PaintBox1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y)
{
    if (!(buttons & Qt::LeftButton))
        return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool inside = plotLeft <= X && X <= plotLeft + plotWidth && plotTop <= Y && Y <= plotTop + plotHeight;
    if (subkind == 1 && zoomMode) {
        // The rectangle runs from the corner where the drag began to the mouse.
        {
            auto d = Data();
            zoomRect.x2 = X;
            zoomRect.y2 = Y;
            zoomRect.dirX = X >= zoomRect.x1 ? 1 : -1;
            zoomRect.dirY = Y >= zoomRect.y1 ? 1 : -1;
        }
        RedrawWhenIdle();
    }
    if (settings.cursorMode && levelAxisDrag == 0 && inside) {
        UpdateCursorIndex(X);
        RedrawWhenIdle();
    }
    if (levelAxisDrag == 1) {
        Perform(Handle(), WM_PLOT_MOUSE, PLOT_MOUSE_MOVE, 0);
        const double top = std::trunc(axisDragStart - LevelAt(Y));
        const double bottom = ctrl ? 0.0 : top;
        {
            auto d = Data();
            const auto shift = [&](double &max, double &min, double smallest) {
                if ((max + top) - (min + bottom) >= smallest) {
                    max += top;
                    min += bottom;
                }
            };
            if (subkind == 1 && settings.plotMode == 1)
                shift(DegMax, DegMin, 15);
            else if (Scaling == 1 || Scaling == 2)
                shift(dBMax, dBMin, 5);
            else if (Scaling == 3)
                shift(dBSplMax, dBSplMin, 5);
        }
        RedrawWhenIdle();
        return;
    }
    if ((limitTool == 0 || limitTool == 3) && HasLimit(0)) {
        double f = FrequencyAt(X);
        if (limitTool == 0 && !ctrl && subkind == 2) {
            UpdateCursorIndex(X);
            f = cursorIndex;
        }
        const double level = LevelAt(Y);
        bool edited = false;
        {
            auto d = Data();
            if (d->selectedLimit && limitMode == 2) {
                if (limitTool == 0 && !ctrl)
                    d->selectedLimit->MoveSelectedPoint(f, level);
                else
                    d->selectedLimit->ShiftLevels(level);
                edited = true;
            }
        }
        if (edited) {
            MarkModified();
            RedrawWhenIdle();
        }
    }
}

void TAnalyzerForm::PaintBox1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (zoomMode) {
        const int w = PaintBox1->width(), h = PaintBox1->height();
        if (X <= plotLeft)
            X = plotLeft;
        if (X >= w - plotLeft)
            X = w - plotLeft;
        if (Y <= plotTop)
            Y = plotTop;
        if (Y >= h - plotTop)
            Y = h - plotTop;
        ZoomRectFromMouse(2, X, Y);
        if (std::abs(zoomRect.x2 - zoomRect.x1) > 2 && std::abs(zoomRect.y2 - zoomRect.y1) > 2) {
            {
                auto d = Data();
                PushZoom(*this);
                FrequencyMin = zoomTarget.xFrom;
                FrequencyMax = zoomTarget.xTo;
                if (Scaling == 1 || Scaling == 2) {
                    dBMax = zoomTarget.yTop;
                    dBMin = zoomTarget.yBottom;
                } else if (Scaling == 3) {
                    dBSplMax = zoomTarget.yTop;
                    dBSplMin = zoomTarget.yBottom;
                }
                DegMax = zoomTarget.secondTop;
                DegMin = zoomTarget.secondBottom;
                zoomMode = false;
            }
            unsetCursor();
            Redraw();
        }
    }
    PaintBox1->unsetCursor();
    Perform(Handle(), WM_PLOT_MOUSE, PLOT_MOUSE_UP, 0);
}
