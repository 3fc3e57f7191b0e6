/*
 * Captures two audio channels and shows them as a YT plot against time or, for subkind 2, an XY
 * plot. Blocks arrive through WM_AUDIO_DATA and are kept as interleaved integers; every paint
 * scales that stored block into traces, draws it into off-screen buffers and then asks the paint
 * box to show the composed picture. Samples, traces, settings and plot buffers are shared with the
 * capture side under the lock that Data() returns, which Redraw releases before it asks for the
 * repaint. Start sizes the buffers from the rate, bit depth and time base of that moment, so a
 * change to these takes effect on a stop and a new start. Export and printing borrow the same plot
 * buffers, and RefreshPlot gives them back to the screen.
 */
#include "instruments/oscilloscope/Oscilloscope_frm.h"

#include "framework/Captureblock.h"
#include "framework/Ixomessages.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotpaintbox.h"
#include "framework/Plotscreen.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/oscilloscope/Oscilloscopeproperties.h"
#include "settings/Config.h"

#include <QMdiSubWindow>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {


const QString MainSection = QStringLiteral("Oscilloscope");
// LoadSettings selects this section by the short name "Settings", and the next one by
// "Appearance". Passing one of these full paths to it would match nothing and load nothing.
const QString SettingsSection = QStringLiteral("Oscilloscope\\Settings");
const QString AppearanceSection = QStringLiteral("Oscilloscope\\Appearance");
const QString OptionsSection = QStringLiteral("MainOptions");

// SampleRate() and BitsPerSample() clamp their index to 0..3 and 0..2, so a longer table also
// needs wider clamps there.
constexpr double SampleRates[4] = {44100, 48000, 96000, 192000};
constexpr int SampleBits[3] = {16, 24, 32};
// The shortest time between two paints of the capture thread: about 60 a second.
constexpr auto PaintInterval = std::chrono::microseconds(16000);

using S = OscilloscopeSettings;

// "Oscilloscope\Settings" after "StartMode", in the order they are written; defaults are those of
// a new OscilloscopeSettings.
struct SettingsValue {
    const char *name;
    // A member pointer lets LoadSettings and SaveSettings run over the same table, so one new
    // entry is both read and written.
    qint32 S::*field;
};
// The channel positions, positionSelect and cursorPosition are absent here, so loading the section
// leaves them as they are. The names are the stored keys: renaming one makes an existing value
// fall back to its default.
constexpr SettingsValue SettingsValues[] = {
    {"ChA", &S::chAOn},
    {"ChB", &S::chBOn},
    {"ChMath", &S::mathOperation},
    {"ChAInverse", &S::chAInverse},
    {"ChBInverse", &S::chBInverse},
    {"ChMathInverse", &S::mathInverse},
    {"ChALevel", &S::chALevel},
    {"ChBLevel", &S::chBLevel},
    {"ChMathLevel", &S::mathLevel},
    {"TimeBase", &S::timeBase},
    {"Trigger", &S::trigger},
    {"TriggerSource", &S::triggerSource},
    {"TriggerSlope", &S::triggerSlope},
    {"TriggerLevel", &S::triggerLevel},
    {"TriggerThreshold", &S::triggerThreshold},
    {"CursorMode", &S::cursorMode},
};

// "Oscilloscope\Appearance", in the order they are written.
enum class Stored { Colour, Integer, PenStyle, FontName, FontStyle };
// The kind decides how a value is read, while writing goes by which pointer is set. An entry
// therefore sets one pointer that fits its kind, except FontName, which sets neither and uses
// settings.fontName directly.
struct AppearanceValue {
    const char *name;
    Stored kind;
    qint32 S::*number = nullptr;  // Colour, Integer
    quint8 S::*small = nullptr;   // PenStyle, FontStyle
};
const AppearanceValue AppearanceValues[] = {
    {"BackgroundColor", Stored::Colour, &S::backgroundColor},
    {"FrameColor", Stored::Colour, &S::frameColor},
    {"FontName", Stored::FontName},
    {"FontColor", Stored::Colour, &S::fontColor},
    {"FontSize", Stored::Integer, &S::fontSize},
    {"FontStyle", Stored::FontStyle, nullptr, &S::fontStyle},
    {"GridLineColor", Stored::Colour, &S::gridLineColor},
    {"GridLineWidth", Stored::Integer, &S::gridLineWidth},
    {"GridLineStyle", Stored::PenStyle, nullptr, &S::gridLineStyle},
    {"ChAColor", Stored::Colour, &S::chAColor},
    {"ChBColor", Stored::Colour, &S::chBColor},
    {"ChMathColor", Stored::Colour, &S::mathColor},
    {"ChALineWidth", Stored::Integer, &S::chALineWidth},
    {"ChBLineWidth", Stored::Integer, &S::chBLineWidth},
    {"ChMathLineWidth", Stored::Integer, &S::mathLineWidth},
    {"ChALineStyle", Stored::PenStyle, nullptr, &S::chALineStyle},
    {"ChBLineStyle", Stored::PenStyle, nullptr, &S::chBLineStyle},
    {"ChMathLineStyle", Stored::PenStyle, nullptr, &S::mathLineStyle},
    {"CursorColor", Stored::Colour, &S::cursorColor},
    {"CursorLineWidth", Stored::Integer, &S::cursorLineWidth},
    {"CursorLineStyle", Stored::PenStyle, nullptr, &S::cursorLineStyle},
};

// Percent of the plot's height (or width) from a mouse position: -100 at the top (left) edge,
// 100 at the bottom (right) and beyond.
double EdgePercent(int at, int origin, int extent)
{
    // This test also keeps a zero extent out of the division below. With origin 40 and extent 400,
    // position 140 gives 200 * 100 / 400 - 100 = -50, the middle 240 gives 0, and 600 would give
    // 180 but is cut to 100.
    if (at <= origin || extent <= 0)
        return -100;
    return std::min(200.0 * (at - origin) / extent - 100.0, 100.0);
}

}  // namespace

TOscilloscopeForm::TOscilloscopeForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                     const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet), capture_(*this)
{
    useRecordDevice = true;
    usePlaybackDevice = false;
    canImport = canExportData = canExportGraph = canPrint = true;
    canMemory = canZoom = canLimits = canProcess = false;
    if (subkind == 1)
        Title = QStringLiteral("YT Oscilloscope");
    else if (subkind == 2)
        Title = QStringLiteral("XY Oscilloscope");
    AudioDeviceCalibrationWarning = 1;
    ColorPrinting = 0;

    PaintBox1 = new TPlotPaintBox(this);
    ClientLayout()->addWidget(PaintBox1, 1);
    // Painting just copies the finished picture, under the lock because a capture paint may be
    // composing it. While screenBuffers_ is false the buffers hold an exported or printed page, so
    // the box is filled with the frame colour instead.
    PaintBox1->onPaint = [this](QPainter &painter) {
        auto d = Data();
        const QImage &picture = plotBuffers.displayBitmap;
        if (screenBuffers_ && !picture.isNull())
            painter.drawImage(0, 0, picture);
        else
            painter.fillRect(PaintBox1->rect(), PlotColor(settings.frameColor));
    };
    // The plot buffers have a fixed size, so a resize has to create them anew before anything is
    // drawn.
    PaintBox1->onResize = [this] { RefreshPlot(); };
    PaintBox1->onMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers, bool, int x, int y) {
        PaintBox1MouseDown(button, x, y);
    };
    PaintBox1->onMouseMove = [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x, int y) {
        PaintBox1MouseMove(buttons, x, y);
    };
    PaintBox1->onMouseUp = [this](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { PaintBox1MouseUp(); };
    PaintBox1->onEnter = [this] { FormMouseEnter(PaintBox1); };

    SetStatusText(0, QStringLiteral(" Idle"));

    RouteStartStop();
    RouteTriggerMessages(true);
    // The block is copied into the instrument's own buffer first and then passed on with its
    // original parameters; the result of HandleCaptureBlock is not used.
    RouteMessage(WM_AUDIO_DATA, [this](quintptr w, qintptr l) {
        HandleCaptureBlock(reinterpret_cast<const WAVEHDR *>(l));
        return DefaultHandler(WM_AUDIO_DATA, w, l);
    });
    RouteWindowMessages();

    OpenInstrumentWindow(this, MainSection, 600, 450);
    ShowPropertiesWhenActivated(this);
    RefreshPlot();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TOscilloscopeForm::~TOscilloscopeForm()
{
    // Runs here because this class's members and its StopThreads override still exist; in the base
    // destructor a virtual call would no longer reach them.
    Shutdown();
}

// --- running ---------------------------------------------------------------------------------------

bool TOscilloscopeForm::Measuring() const
{
    return capture_.IsRunning();
}

double TOscilloscopeForm::SampleRate() const
{
    return SampleRates[std::clamp(sampleRateIndex, 0, 3)];
}

double TOscilloscopeForm::MeasuredRate() const
{
    // The rate the held samples were taken at, which may differ from the chosen one. A block
    // captured at 48000 keeps its time axis after 96000 is selected; the chosen rate serves until
    // a first capture or SetSamples has set captureRate_.
    return captureRate_ > 0 ? captureRate_ : SampleRate();
}

int TOscilloscopeForm::BitsPerSample() const
{
    return SampleBits[std::clamp(bitsPerSampleIndex, 0, 2)];
}

ScopeCaptureSize TOscilloscopeForm::CaptureSize() const
{
    return ScopeCaptureBufferSize(SampleRate(), BitsPerSample(), settings.timeBase);
}

void TOscilloscopeForm::Start(QObject *)
{
    if (!Measuring()) {
        // A failure here, or of capture_.Start below, returns before ReportLiveStart, so a start
        // that did not happen is not reported as one.
        if (!OpenAudioDevices())
            return;
        // Options and calibration are read again so that a run uses what is stored now, not what
        // was stored when the window opened.
        LoadSettings(OptionsSection);
        LoadSettings(QStringLiteral("Calibration"));
        const ScopeCaptureSize size = CaptureSize();
        captureStream.deviceId = recordDeviceId;
        captureStream.sampleRate = qint32(SampleRate());
        captureStream.bitsPerSample = BitsPerSample();
        captureStream.channels = 2;
        captureStream.lastBuffer = 1;
        captureStream.bufferSize = size.bufferBytes;
        {
            // The buffers must be ready before capture_.Start, since blocks can arrive as soon as
            // it runs. HandleCaptureBlock limits itself to the room in rawSamples and would drop
            // blocks while that is empty.
            auto d = Data();
            // Size, bit depth and rate are frozen for the run: blocks are unpacked by these
            // copies, not by settings that may be edited meanwhile.
            captureSize_ = size;
            captureBits_ = captureStream.bitsPerSample;
            captureRate_ = captureStream.sampleRate;
            // With no window frames, a paint before the first block draws no trace instead of a
            // line of zeros.
            windowFrames = 0;
            // Two interleaved channels need two values a frame: a window of 1000 frames takes
            // 2000.
            rawCapacity = 2 * size.windowFrames;
            d->rawSamples.assign(std::size_t(rawCapacity), 0);
            d->rawSampleCount = 0;
            const std::size_t frames = std::size_t(size.windowFrames);
            d->traceX.assign(frames, 0.0f);
            // Makes ConvertWindow fill the times again. The line above has just zeroed them, and
            // an unchanged rate alone would let it keep the zeros.
            traceXFrames_ = 0;
            d->traceA.assign(frames, 0.0f);
            d->traceB.assign(frames, 0.0f);
            d->traceCount = 0;
            mathTrace_.assign(frames, 0.0f);
            paintPending_ = false;
        }
        if (!capture_.Start(captureStream))
            return;
    }
    // A start step on a running oscilloscope is answered as well, or the sequence would wait for it.
    ReportLiveStart(*this);
}

void TOscilloscopeForm::Stop(QObject *)
{
    capture_.Stop();
    FinishLiveStop(*this);
    // The last block may have come in between two paints.
    bool pending = false;
    {
        auto d = Data();
        // The flag is copied out so that Redraw, which takes the lock itself, runs after this one
        // is released.
        pending = paintPending_;
    }
    if (pending)
        Redraw();
}

void TOscilloscopeForm::StopThreads()
{
    capture_.Stop();
    TBaseIxoInstrumentForm::StopThreads();
}

qintptr TOscilloscopeForm::HandleCaptureBlock(const WAVEHDR *header)
{
    // Blocks that come back while the capture is stopping are ignored, so the last full window
    // stays in place.
    if (!header || capture_.Stopping())
        return 0;
    bool paint = false;
    {
        auto d = Data();
        const int bytes = captureBits_ / 8;
        // A frame is two samples. At 24 bits a sample has 3 bytes, so 12000 recorded bytes hold
        // 2000 frames; with a window of 1500 frames and enough room, n is 1500. The recorded
        // length is capped by the buffer length so that a wrong header cannot lead past the data.
        const std::size_t recorded = std::min(header->dwBytesRecorded, header->dwBufferLength);
        const std::size_t available = recorded / (2 * std::size_t(bytes));
        const std::size_t room = d->rawSamples.size() / 2;
        const int n = int(std::min({std::size_t(std::max(captureSize_.windowFrames, 0)), available, room}));
        // An empty or incompletely unpacked block leaves the counts alone and triggers no paint.
        if (n <= 0 || UnpackCaptureFrames(*header, captureBits_, 2, n, d->rawSamples) != n)
            return 0;
        d->rawSampleCount = 2 * n;
        // Counts the samples of the whole block over both channels, including those beyond the
        // window: 4000 in the 12000 byte example.
        blockSampleCount = int(recorded / std::size_t(bytes));
        windowFrames = captureSize_.windowFrames;
        const auto now = std::chrono::steady_clock::now();
        // A block that follows the last paint too closely is stored but not drawn; paintPending_
        // remembers it, and Stop draws it if no later paint has.
        paint = now - lastPaint_ >= PaintInterval;
        if (paint)
            lastPaint_ = now;
        else
            paintPending_ = true;
    }
    if (paint)
        Redraw();
    return 0;
}

void TOscilloscopeForm::SetSamples(std::span<const qint32> samples, int count)
{
    auto d = Data();
    // A negative count becomes 0 and one beyond the span is cut to its length.
    const std::size_t n = std::min(std::size_t(std::max(count, 0)), samples.size());
    // The caller may have filled rawSamples itself and pass it back. Assigning a container from
    // its own elements is not allowed, so in that case the data stays put and just the count is
    // set.
    if (samples.data() != d->rawSamples.data())
        d->rawSamples.assign(samples.begin(), samples.begin() + std::ptrdiff_t(n));
    d->rawSampleCount = int(std::min(n, d->rawSamples.size()));
    rawCapacity = int(d->rawSamples.size());
    blockSampleCount = d->rawSampleCount;
    // Captured at the rate chosen now (a set's): a rate chosen later leaves their times as they are.
    captureRate_ = SampleRate();
}

void TOscilloscopeForm::UpdateSettings(int recompute, int redraw)
{
    UpdateCaption(this);
    OpenAudioDevices();
    // During a measurement the next block paints with the new settings, so no paint is needed
    // here.
    if (redraw != 1 || Measuring())
        return;
    // The window is converted from the stored block at every paint: recompute needs nothing more.
    Q_UNUSED(recompute);
    RefreshPlot();
}

void TOscilloscopeForm::AutoPosition(QObject *)
{
    {
        auto d = Data();
        S &s = settings;
        // Positions are percentages with 0 in the middle and 100 at the top. Two visible channels
        // go to 50 and -50, a quarter of the height from the top and from the bottom; a single one
        // is centred, and with both off the positions stay.
        if (subkind == 2) {
            s.chAPosition = s.chBPosition = 0;
        } else if (s.chAOn != 0 && s.chBOn != 0) {
            s.chAPosition = 50;
            s.chBPosition = -50;
            s.mathPosition = 0;
        } else if (s.chAOn != 0 || s.chBOn != 0) {
            s.chAPosition = s.chBPosition = s.mathPosition = 0;
        }
    }
    Redraw();
}

// --- settings --------------------------------------------------------------------------------------

void TOscilloscopeForm::LoadSettings(const QString &section)
{
    const Config c;
    // An empty section loads everything; otherwise one group is loaded, and an unknown name loads
    // nothing.
    const bool all = section.isEmpty();
    const S defaults;
    if (all || section == OptionsSection) {
        AudioDeviceCalibrationWarning =
            c.ReadInteger(OptionsSection, QStringLiteral("AudioDeviceCalibrationWarning"), 1);
        ColorPrinting = c.ReadInteger(OptionsSection, QStringLiteral("ColorPrinting"), 0);
    }
    if (all || section == QLatin1String("Settings")) {
        // A capture paint reads the settings too, so the group is replaced under the lock and no
        // paint sees it half loaded.
        auto d = Data();
        StartMode = c.ReadInteger(SettingsSection, QStringLiteral("StartMode"), 0);
        for (const SettingsValue &v : SettingsValues)
            settings.*v.field = c.ReadInteger(SettingsSection, QLatin1String(v.name), defaults.*v.field);
    }
    if (all || section == QLatin1String("Appearance")) {
        auto d = Data();
        for (const AppearanceValue &v : AppearanceValues) {
            const QString name = QLatin1String(v.name);
            switch (v.kind) {
            case Stored::Colour:
                settings.*v.number = c.ReadColor(AppearanceSection, name, defaults.*v.number);
                break;
            case Stored::Integer:
                settings.*v.number = c.ReadInteger(AppearanceSection, name, defaults.*v.number);
                break;
            case Stored::PenStyle:
                settings.*v.small = c.ReadPenStyle(AppearanceSection, name, defaults.*v.small);
                break;
            case Stored::FontName:
                settings.fontName = c.ReadString(AppearanceSection, name, defaults.fontName);
                break;
            case Stored::FontStyle:
                // The fallback here is an empty style, not the fontStyle of a new
                // OscilloscopeSettings as with the neighbouring values.
                settings.*v.small = quint8(int(c.ReadFontStyle(AppearanceSection, name, {})));
                break;
            }
        }
    }
    if (all || section == QLatin1String("Devices")) {
        LoadDeviceSettings();
        OpenAudioDevices();
    }
    if (all || section == QLatin1String("Calibration"))
        LoadCalibrations();
}

void TOscilloscopeForm::SaveSettings()
{
    const Config c;
    // Written from a copy so that the lock is not held during the writes and capture is not kept
    // waiting.
    S s;
    {
        auto d = Data();
        s = settings;
    }
    c.WriteInteger(SettingsSection, QStringLiteral("StartMode"), StartMode);
    for (const SettingsValue &v : SettingsValues)
        c.WriteInteger(SettingsSection, QLatin1String(v.name), s.*v.field);
    for (const AppearanceValue &v : AppearanceValues) {
        const QString name = QLatin1String(v.name);
        // FontName has to be tested first: it has neither pointer, and the last branch would go
        // through a null member pointer. Colours and integers are then written through number, pen
        // and font styles through small.
        if (v.kind == Stored::FontName)
            c.WriteString(AppearanceSection, name, s.fontName);
        else if (v.number)
            c.WriteInteger(AppearanceSection, name, s.*v.number);
        else
            c.WriteInteger(AppearanceSection, name, s.*v.small);
    }
    SaveWindowPlacement(this, MainSection);
}

void TOscilloscopeForm::BuildPropertyList()
{
    OscilloscopeListValues v;
    v.name = Name();
    v.title = Title;
    v.startMode = StartMode;
    {
        auto d = Data();
        v.settings = settings;
    }
    BuildOscilloscopeList(subkind, v, StartModeChoices(this), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

void TOscilloscopeForm::ApplyPropertyList(TPropertyRow *, int apply1, int apply2)
{
    // With apply1 set, a running capture is stopped before the edited values are read and started
    // again afterwards, since its buffers fit the old time base.
    const bool restart = apply1 != 0 && Measuring();
    if (restart)
        Stop(this);
    OscilloscopeListValues current;
    current.name = Name();
    current.title = Title;
    current.startMode = StartMode;
    {
        auto d = Data();
        current.settings = settings;
        // The present values are handed over as the base of the result, and the edits are taken
        // over under the lock so that a paint sees either the old set or the new one.
        const OscilloscopeListValues v = ReadOscilloscopeList(subkind, PropertyValues, current);
        Title = v.title;
        StartMode = v.startMode;
        settings = v.settings;
        current.name = v.name;
    }
    // The object name is set after the lock is released, because Qt may run connected slots on a
    // name change.
    setObjectName(current.name);
    if (restart) {
        Start(this);  // buffers for the new time base
        return;
    }
    UpdateSettings(apply1, apply2);
}

void TOscilloscopeForm::SetAppearance(QObject *)
{
    auto *sheet = new TSubSetupForm(this);
    subSetupForm = sheet;
    sheet->setWindowTitle(QStringLiteral("Appearance"));
    {
        auto d = Data();
        BuildScopeAppearanceSheet(settings, sheet->PropertyRows, sheet->PropertyValues);
    }
    // The sheet is given its update method as text, so renaming UpdateAppearance means changing
    // this string as well; the compiler will not notice a mismatch.
    sheet->UpdateMethodName = QStringLiteral("UpdateAppearance");
    sheet->ShowModal();
    delete sheet;
}

void TOscilloscopeForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    {
        auto d = Data();
        ReadScopeAppearanceSheet(subSetupForm->PropertyValues, settings);
    }
    // Colours and line styles do not alter the samples, so a redraw without recompute is enough.
    UpdateSettings(0, 1);
}

// --- drawing ---------------------------------------------------------------------------------------

void TOscilloscopeForm::ConvertWindow(TInstrumentData &d)
{
    // The shortest of the window, the counted samples and the stored samples decides, which keeps
    // the loops below inside all buffers even when the counts disagree.
    const std::size_t frames = std::min({std::size_t(std::max(windowFrames, 0)),
                                         std::size_t(std::max(d.rawSampleCount, 0)) / 2, d.rawSamples.size() / 2});
    // Start has sized the traces for its window, but samples handed to SetSamples may be longer.
    if (d.traceA.size() < frames || d.traceB.size() < frames || d.traceX.size() < frames) {
        d.traceX.resize(frames);
        d.traceA.resize(frames);
        d.traceB.resize(frames);
    }
    const double factorA = calibration.ChannelAVppCalibrationValue;
    const double factorB = calibration.ChannelBVppCalibrationValue;
    const double rate = MeasuredRate();
    // The times depend on the rate and the length alone: a block of the same run keeps them.
    if (rate != traceXRate_ || frames > traceXFrames_) {
        for (std::size_t k = 0; k < frames; ++k)
            d.traceX[k] = float(double(k) / rate);
        traceXRate_ = rate;
        traceXFrames_ = frames;
    }
    const qint32 *raw = d.rawSamples.data();
    float *a = d.traceA.data(), *b = d.traceB.data();
    // Even positions in the raw data belong to channel A and odd ones to B; each is scaled by its
    // own calibration factor.
    for (std::size_t k = 0; k < frames; ++k) {
        a[k] = float(raw[2 * k] * factorA);
        b[k] = float(raw[2 * k + 1] * factorB);
    }
    // Holds the index of the last point, not the number of points: 1000 frames give 999. A single
    // frame gives 0, which PaintLocked takes as no trace; otherwise it adds the 1 back.
    d.traceCount = frames > 1 ? int(frames) - 1 : 0;
}

// The caller must hold the data lock, as traces, settings and plot buffers are used throughout
// without taking it here.
bool TOscilloscopeForm::PaintLocked(TInstrumentData &d, PlotOutput output, bool monochrome, int width, int height)
{
    TPlotBuffers &b = plotBuffers;
    // Buffers that are missing or of another size make it return false with nothing drawn, so
    // CreatePlotBuffers has to come first with the same width and height.
    if (!b.frameGraphics || !b.plotGraphics || b.frameBitmap.size() != QSize(width, height))
        return false;
    ConvertWindow(d);
    const std::size_t frames = d.traceCount > 0 ? std::size_t(d.traceCount) + 1 : 0;

    ScopePlotInput in;
    in.settings = settings;
    in.sampleRate = MeasuredRate();
    in.chACalibrated =
        ScopeCalibrated(calibration.ChannelALevelCalibrationStatus, calibration.ChannelAVppCalibrationValue);
    in.chBCalibrated =
        ScopeCalibrated(calibration.ChannelBLevelCalibrationStatus, calibration.ChannelBVppCalibrationValue);
    in.traceA = std::span<const float>(d.traceA.data(), frames);
    in.traceB = std::span<const float>(d.traceB.data(), frames);
    // The math trace costs a pass over the window, so it is worked out just when it is shown or is
    // the trigger source (3). Settings and both traces must be in the input by now, because the
    // range and the trace are derived from them.
    if (subkind != 2 && (settings.mathOperation > 0 || settings.triggerSource == 3)) {
        if (mathTrace_.size() < frames)
            mathTrace_.resize(frames);
        ScopeMathTrace(settings.mathOperation, settings.mathInverse != 0, ScopeRangeMath(in).PerDivision(),
                       in.traceA, in.traceB, mathTrace_);
        in.mathTrace = std::span<const float>(mathTrace_.data(), frames);
    }
    in.windowFrames = windowFrames;
    in.leftMarkerDrag = leftMarkerDrag != 0;
    in.rightMarkerDrag = rightMarkerDrag != 0;
    in.bottomMarkerDrag = bottomMarkerDrag != 0;
    in.output = output;
    in.monochrome = monochrome;

    if (subkind == 2) {
        PaintXyPlot(*b.frameGraphics, *b.plotGraphics, width, height, in, plotCache_);
    } else {
        const ScopePlotResult result = PaintYtPlot(*b.frameGraphics, *b.plotGraphics, width, height, in, plotCache_);
        trigger_ = result.trigger;
        if (result.readout)
            SetReadout(*result.readout);
    }
    // The plot area is drawn apart from its frame and is placed into it at the plot's left and
    // top.
    ComposePlotBuffers(b, plotLeft, plotTop);
    return true;
}

void TOscilloscopeForm::SetReadout(const QString &text)
{
    // Paints can follow each other about 60 times a second, so the status bar is touched only when
    // the text differs.
    if (text == readout_)
        return;
    readout_ = text;
    SetStatusText(2, text);
}

ScopeTrigger TOscilloscopeForm::LastTrigger() const
{
    auto d = Data();
    return trigger_;
}

void TOscilloscopeForm::Redraw()
{
    {
        auto d = Data();
        // False while the buffers belong to an exported or printed page; drawing the screen into
        // them would spoil it.
        if (!screenBuffers_)
            return;
        // The size comes from the buffer, not from the paint box, which may already have been
        // resized.
        if (!PaintLocked(*d, PlotOutput::Screen, false, plotBuffers.frameBitmap.width(),
                         plotBuffers.frameBitmap.height()))
            return;
        // Cleared after a successful paint only, so a block that could not be drawn remains
        // pending.
        paintPending_ = false;
    }
    // Outside the lock, because the box's paint handler takes it as well.
    RepaintPlotBox(PaintBox1);
}

void TOscilloscopeForm::RefreshPlot()
{
    // A hidden box gets no buffers, and screenBuffers_ keeps its value until a later call finds it
    // visible.
    if (!PaintBox1 || !PaintBox1->isVisible())
        return;
    {
        auto d = Data();
        CreatePlotBuffers(PaintBox1->width(), PaintBox1->height());
        screenBuffers_ = true;
    }
    Redraw();
}

void TOscilloscopeForm::PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite)
{
    // A running measurement keeps its buffers: the canvas is then left untouched and just the
    // screen is refreshed.
    if (!Measuring()) {
        auto d = Data();
        screenBuffers_ = false;
        CreatePlotBuffers(width, height);
        if (PaintLocked(*d, PlotOutput::Export, blackAndWhite, width, height) && canvas)
            canvas->drawImage(0, 0, plotBuffers.frameBitmap);
    }
    // Puts buffers of the box's size back after the export has replaced them.
    RefreshPlot();
}

void TOscilloscopeForm::Print(int direct)
{
    // Picks up a colour printing choice stored since the window was opened.
    LoadSettings(OptionsSection);
    PrintPlotPage(direct, ColorPrinting, [this](QPainter &page, const QRectF &target, QSize size, bool monochrome) {
        // The data lock is the plot lock: no capture paint uses the buffers while they are the page's.
        auto d = Data();
        screenBuffers_ = false;
        CreatePlotBuffers(size.width(), size.height());
        if (PaintLocked(*d, PlotOutput::Printer, monochrome, size.width(), size.height()))
            page.drawImage(target, plotBuffers.frameBitmap);
    });
    RefreshPlot();
}

// --- mouse -----------------------------------------------------------------------------------------

void TOscilloscopeForm::PaintBox1MouseDown(Qt::MouseButton button, int x, int y)
{
    if (button != Qt::LeftButton)
        return;
    // The drag strips around the plot are a fifth of the top margin wide: with plotTop 40 the left
    // one covers the 8 pixels before the plot. They are tested before the plot area and include
    // its edge, so a press exactly on the left edge takes the marker, not the cursor.
    const int L = plotLeft, T = plotTop, W = plotWidth, H = plotHeight, strip = plotTop / 5;
    int *flag = nullptr;
    if (L - strip <= x && x <= L)
        flag = &leftMarkerDrag;
    else if (L + W <= x && x <= L + W + strip)
        flag = &rightMarkerDrag;
    else if (T + H <= y && y <= T + H + strip)
        flag = &bottomMarkerDrag;
    else if (L <= x && x <= L + W && T <= y && y <= T + H)
        flag = &cursorDrag;
    if (!flag)
        return;
    auto d = Data();
    // Clearing all four first keeps at most one drag active, even if a release was missed.
    leftMarkerDrag = rightMarkerDrag = bottomMarkerDrag = cursorDrag = 0;
    *flag = 1;
}

void TOscilloscopeForm::PaintBox1MouseUp()
{
    // Read before the flags are cleared. A cursor drag is left out, so moving the cursor does not
    // mark the measurement set as modified.
    const bool dragged = leftMarkerDrag || rightMarkerDrag || bottomMarkerDrag;
    {
        auto d = Data();
        leftMarkerDrag = rightMarkerDrag = bottomMarkerDrag = cursorDrag = 0;
    }
    if (dragged) {
        // The positions and the trigger level are kept in measurement sets.
        SendMessage(OwnerHandle(), WM_SET_MODIFIED, 0, 1);
        if (!Measuring())
            Redraw();
    }
}

void TOscilloscopeForm::UpdateCursorPosition(int x)
{
    auto d = Data();
    const int frames = ScopeScreenFrames(MeasuredRate(), settings.timeBase);
    if (plotWidth <= 0)
        return;
    // Maps the mouse to a frame on the screen: with plotLeft 50, width 500 and 1000 frames, x =
    // 175 gives 125 / 500 * 1000 = 250. The clamp below holds the cursor at the ends when the
    // mouse leaves the plot.
    const double p = double(x - plotLeft) / plotWidth * frames;
    settings.cursorPosition = int(std::clamp(std::ceil(p), 0.0, double(frames)));
}

void TOscilloscopeForm::DragYtMarkers(int y)
{
    const double r = EdgePercent(y, plotTop, plotHeight);
    auto d = Data();
    S &s = settings;
    if (leftMarkerDrag == 1 && s.triggerSource >= 1 && s.triggerSource <= 3) {
        const int c = s.triggerSource;
        const int position = c == 1 ? s.chAPosition : c == 2 ? s.chBPosition : s.mathPosition;
        const int inverse = c == 1 ? s.chAInverse : c == 2 ? s.chBInverse : s.mathInverse;
        // Mouse percentages grow downwards and levels upwards, hence -r. The level is relative to
        // the source's position: at the top edge r is -100, so with position 50 it becomes 100 -
        // 50 = 50, or -50 for an inverted channel.
        const int level = int(std::trunc(-r - position));
        s.triggerLevel = inverse != 0 ? -level : level;
    }
    if (rightMarkerDrag == 1 && s.positionSelect >= 1 && s.positionSelect <= 3) {
        // A reference, so the assignment below moves the selected trace itself. The trigger level
        // is relative to that position and needs no change.
        int &position = s.positionSelect == 1 ? s.chAPosition : s.positionSelect == 2 ? s.chBPosition : s.mathPosition;
        position = int(std::trunc(-r));
    }
}

void TOscilloscopeForm::DragXyMarkers(int x, int y)
{
    auto d = Data();
    if (rightMarkerDrag == 1)
        settings.chBPosition = int(std::trunc(-EdgePercent(y, plotTop, plotHeight)));
    // Channel A runs along the horizontal axis, where percentages already grow to the right, so
    // the sign is kept: three quarters across gives 50. Channel B above is vertical and is
    // negated.
    if (bottomMarkerDrag == 1)
        settings.chAPosition = int(std::trunc(EdgePercent(x, plotLeft, plotWidth)));
}

void TOscilloscopeForm::PaintBox1MouseMove(Qt::MouseButtons buttons, int x, int y)
{
    // The cursor follows when the press began inside the plot and a cursor mode is on; otherwise
    // the press moves nothing.
    if (cursorDrag == 1 && settings.cursorMode > 0)
        UpdateCursorPosition(x);
    if (buttons & Qt::LeftButton) {
        if (subkind == 2)
            DragXyMarkers(x, y);
        else
            DragYtMarkers(y);
    }
    // While running the next block repaints.
    if (!Measuring())
        Redraw();
}
