/*
 * Runs a capture thread and paints the levels it delivers. StartMeter chooses the device and
 * starts the thread, whose buffers arrive in WndProc as WM_AUDIO_DATA; ComputeLevels stores their
 * peaks in atomics and posts a repaint, and paintEvent draws them. capture_ is the running state:
 * it is set before the thread starts and emptied by StopMeter, by CaptureEnded or by a failed
 * start. Menu choices and double clicks end in the same start and stop methods.
 */
#include "instruments/Meterbars.h"

#include "audio/Capturethread.h"
#include "dsp/Peaklevel.h"
#include "framework/Captureblock.h"
#include "framework/Ixomessages.h"
#include "platform/Guirequests.h"

#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <span>

namespace {

QString CapsName(const WAVEINCAPS &caps)
{
    // The name is read up to MAXPNAMELEN at most, so one that fills the array without a
    // terminating zero stays within it.
    return QString::fromLatin1(caps.szPname, qsizetype(qstrnlen(caps.szPname, MAXPNAMELEN)));
}

// The number as the scale shows it: whole numbers without decimals.
QString ScaleText(double v)
{
    return QString::number(v, 'g', 6);
}

}  // namespace

TMeterBars::TMeterBars(QWidget *parent, int left, int top, int width, int height, double lowestDb,
                       double highestDb)
    : QWidget(parent), lowest_(lowestDb), highest_(highestDb), levelA_(lowestDb), levelB_(lowestDb)
{
    TLayout &g = layout_;
    // Adding 2 before the integer division rounds up: 280 gives 282 / 3 * 3 = 282, and then lm =
    // 28 and L = 224. The minimum height of 10 keeps u at 1 or more.
    g.width = (std::max(width, 3) + 2) / 3 * 3;
    g.height = std::max(height, 10);
    g.u = g.height / 10;
    g.lm = g.width / 10;
    g.L = 8 * g.lm;
    g.t = 3 * g.u;
    // Height 50 gives a 7 point font; the size stays within 1 to 10 points.
    const int size = int(std::floor(g.height * 0.14));
    g.fs = size > 10 ? 10 : std::max(1, size);
    setGeometry(left, top, g.width, g.height);
    // Qt no longer clears the background, so DrawBars has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setToolTip(QStringLiteral("Double click the bars to start or stop the level meter; "
                              "right click to choose its input device"));
    DeviceMenu = new QMenu(this);
    connect(DeviceMenu, &QMenu::triggered, this, [this](QAction *item) { DeviceMenuClick(item); });
}

TMeterBars::~TMeterBars()
{
    // The capture thread calls into this object, so it must have ended before the members are
    // destroyed.
    StopMeter();
}

// --- running ---------------------------------------------------------------------------------------

void TMeterBars::SelectDevice()
{
    // The name decides and overwrites whatever DeviceIndex held. With no match the index stays 0,
    // and with no input devices at all the final query fails, leaving DeviceOk false.
    const int count = int(waveInGetNumDevs());
    DeviceIndex = 0;
    WAVEINCAPS caps;
    for (int i = 0; i < count; ++i) {
        if (waveInGetDevCaps(UINT(i), &caps) == MMSYSERR_NOERROR && CapsName(caps) == DeviceName) {
            DeviceIndex = i;
            break;
        }
    }
    DeviceOk = waveInGetDevCaps(UINT(DeviceIndex), &caps) == MMSYSERR_NOERROR;
}

void TMeterBars::StartMeter()
{
    if (capture_)
        return;
    // The device is chosen first, so the capture opens the device the menu shows checked.
    SelectDevice();
    if (!DeviceOk) {
        lastError_ = QStringLiteral("No input device %1").arg(DeviceIndex);
        return;
    }
    streamdata stream;
    stream.deviceId = DeviceIndex;
    stream.sampleRate = SampleRate;
    stream.bitsPerSample = BitsPerSample;
    stream.channels = 2;
    // The index of the last buffer, not the count: 7 for 8 buffers.
    stream.lastBuffer = Buffers - 1;
    stream.bufferSize = BufferBytesAt(SampleRate);
    auto thread = std::make_shared<TCaptureThread>(true, 0, stream, this, &CaptureBlockCallback);
    if (thread->Failed()) {
        lastError_ = thread->LastError();
        return;
    }
    // capture_ shares ownership of the thread object, so the thread must not free itself when it
    // ends.
    thread->FreeOnTerminate = false;
    thread->setPriority(ThreadPriority::TimeCritical);
    thread->OnTerminate = [this](TWorkerThread *t) { CaptureEnded(t); };
    // Stored before Start, so that CaptureEnded recognises the thread even when the capture ends
    // at once.
    capture_ = thread;
    if (!thread->Start()) {
        thread->OnTerminate = nullptr;
        capture_.reset();
        lastError_ = QStringLiteral("The capture could not start");
        return;
    }
    lastError_.clear();
}

void TMeterBars::StopMeter()
{
    // Moving the pointer out makes the meter count as stopped at once, while the local copy keeps
    // the thread object alive until WaitFor has returned.
    std::shared_ptr<TCaptureThread> thread = std::move(capture_);
    capture_.reset();
    if (thread) {
        // A requested stop is not a capture that ended by itself, so CaptureEnded is disconnected
        // before the quit message goes out.
        thread->OnTerminate = nullptr;
        PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
    }
    update();
}

void TMeterBars::CaptureEnded(TWorkerThread *thread)
{
    // Only a capture that ended by itself (a device that stopped delivering) gets here.
    if (capture_.get() != thread)
        return;
    // The error text is fetched before the reset, which may release the thread object.
    lastError_ = capture_->LastError();
    capture_.reset();
    update();
}

// --- levels ----------------------------------------------------------------------------------------

void TMeterBars::ComputeLevels(const WAVEHDR *header)
{
    if (!header || !header->lpData)
        return;
    // Limits the span to the buffer's own length, whatever byte count the header reports.
    const qsizetype bytes = std::min<qsizetype>(header->dwBytesRecorded, header->dwBufferLength);
    const TPeakLevels levels = PeakLevelsDbfs(std::span<const char>(header->lpData, size_t(bytes)),
                                              BitsPerSample, 2);
    levelA_ = levels.a;
    levelB_ = levels.b;
    // One repaint request at a time: a slow GUI thread skips frames rather than queueing them.
    if (!repaintPending_.exchange(true)) {
        // The posted request can outlive the control; the QPointer is then null and the request
        // does nothing.
        QPointer<TMeterBars> self(this);
        PostToGuiThread([self] {
            if (!self)
                return;
            // Cleared before update, so levels that arrive from here on can post the next request.
            self->repaintPending_ = false;
            self->update();
        });
    }
}

double TMeterBars::XOf(double v) const
{
    const double span = highest_ - lowest_;
    // Written as a negation so that a NaN span is caught along with an empty or reversed scale,
    // before the division and the clamp.
    if (!(span > 0))
        return 0;
    // With the default scale and L = 224, -30 dB lies at 70 / 100 * 224 = 156.8 pixels.
    return (std::clamp(v, lowest_, highest_) - lowest_) / span * layout_.L;
}

// --- drawing ---------------------------------------------------------------------------------------

void TMeterBars::DrawBars(QPainter &p) const
{
    const TLayout &g = layout_;
    p.fillRect(QRect(0, 0, g.width, g.height), palette().color(QPalette::Button));
    p.setRenderHint(QPainter::Antialiasing, false);

    const double xLow = XOf(LowZoneTop), xHigh = XOf(HighZoneFloor);
    // Centre lines of the two bars. At height 100, u is 10 and t is 30: the bars cover 5 to 35 and
    // 55 to 85, and the scale numbers fit in the gap between.
    const double y[2] = {2.0 * g.u, 4.0 * g.u + g.t};
    // The three zones, each with its gradient over its own x range; bright == false: the dim scale.
    const auto zoneBar = [&](int zone, double from, double to, double yc, bool bright) {
        if (to <= from)
            return;
        const int c = bright ? 255 : 128;
        // The gradient spans the whole zone, not just the piece drawn, so a level has the same hue
        // in a short bar as in the scale behind it.
        const double z0 = g.lm + (zone == 0 ? 0.0 : zone == 1 ? xLow : xHigh);
        const double z1 = g.lm + (zone == 0 ? xLow : zone == 1 ? xHigh : g.L);
        QLinearGradient gradient(z0, 0, std::max(z1, z0 + 1), 0);
        if (zone == 0) {
            gradient.setColorAt(0, QColor(0, c, 0));
            gradient.setColorAt(1, QColor(c, c, 0));
        } else if (zone == 1) {
            gradient.setColorAt(0, QColor(c, c, 0));
            gradient.setColorAt(1, QColor(c, 0, 0));
        } else {
            gradient.setColorAt(0, QColor(c, 0, 0));
            gradient.setColorAt(1, QColor(c, 0, 0));
        }
        p.fillRect(QRectF(from, yc - g.t / 2.0, to - from, g.t), QBrush(gradient));
    };
    for (double yc : y) {
        zoneBar(0, g.lm, g.lm + xLow, yc, false);
        zoneBar(1, g.lm + xLow, g.lm + xHigh, yc, false);
        zoneBar(2, g.lm + xHigh, g.lm + g.L, yc, false);
    }
    const double levels[2] = {levelA_, levelB_};
    for (int ch = 0; ch < 2; ++ch) {
        // A level above the scale fills the bar to its end.
        const double v = std::min(levels[ch], highest_);
        if (v < lowest_)
            continue;  // below the scale: no bar
        // Example with lm = 28 and L = 224: -20 dB gives x = 28 + 179.2 = 207.2, so the first zone
        // is lit in full, the second from 184.8 to 207.2, and the third not at all.
        const double x = g.lm + XOf(v);
        zoneBar(0, g.lm, std::min(x, g.lm + xLow), y[ch], true);
        if (v >= LowZoneTop)
            zoneBar(1, g.lm + xLow, std::min(x, g.lm + xHigh), y[ch], true);
        if (v >= HighZoneFloor)
            zoneBar(2, g.lm + xHigh, x, y[ch], true);
    }

    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(g.fs);
    p.setFont(font);
    p.setPen(palette().color(QPalette::ButtonText));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip;
    p.drawText(QRectF(0, g.u, g.lm, 3.0 * g.u), flags, QStringLiteral("Ch-A"));
    p.drawText(QRectF(0, 3.0 * g.u + g.t, g.lm, 3.0 * g.u), flags, QStringLiteral("Ch-B"));
    const double ys = 3.5 * g.u;
    const auto number = [&](double x, double v) {
        p.drawText(QRectF(x, ys, 2.0 * g.lm, 2.0 * g.u), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                   ScaleText(v));
    };
    // Each number starts one font size to the left of its mark, so that the text lies around the
    // mark rather than after it.
    number(g.lm - g.fs, std::trunc(lowest_));
    number(g.lm - g.fs + xLow, LowZoneTop);
    number(g.lm - g.fs + xHigh, HighZoneFloor);
    number(g.lm + g.L - g.fs, std::trunc(highest_));
}

void TMeterBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    DrawBars(painter);
}

// --- mouse and device menu -------------------------------------------------------------------------

void TMeterBars::MeterBarsDblClick()
{
    // Goes through WndProc, so a double click takes the same path as a start or stop message sent
    // from elsewhere.
    SendMessage(Handle(), IsMeterRunning() ? WM_INSTRUMENT_STOP : WM_INSTRUMENT_START, 0, 0);
}

void TMeterBars::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        MeterBarsDblClick();
}

void TMeterBars::DeviceMenuPopup()
{
    // Rebuilt at each opening, so that devices added or removed since then are reflected.
    DeviceMenu->clear();
    const int count = int(waveInGetNumDevs());
    for (int i = 0; i < count; ++i) {
        WAVEINCAPS caps;
        if (waveInGetDevCaps(UINT(i), &caps) != MMSYSERR_NOERROR)
            continue;
        // Names are shown as they are: '&' is no accelerator here.
        QString caption = CapsName(caps);
        QAction *item = DeviceMenu->addAction(caption.replace(u'&', QStringLiteral("&&")));
        // The item carries the device id, because its position in the menu differs from the id
        // once an unreadable device has been skipped.
        item->setData(i);
        item->setCheckable(true);
        item->setChecked(i == DeviceIndex);
    }
}

void TMeterBars::DeviceMenuClick(QAction *item)
{
    if (!item)
        return;
    DeviceIndex = item->data().toInt();
    WAVEINCAPS caps;
    // The name has to follow the index: StartMeter searches by name again and would otherwise
    // return to the former device.
    DeviceName = waveInGetDevCaps(UINT(DeviceIndex), &caps) == MMSYSERR_NOERROR ? CapsName(caps) : QString();
    if (IsMeterRunning()) {
        // StartMeter does nothing while a capture exists, so the old one is stopped first.
        StopMeter();
        StartMeter();
    }
}

void TMeterBars::contextMenuEvent(QContextMenuEvent *event)
{
    DeviceMenuPopup();
    DeviceMenu->exec(event->globalPos());
}

qintptr TMeterBars::WndProc(quint32 message, quintptr, qintptr lParam)
{
    switch (message) {
    case WM_INSTRUMENT_START:
        StartMeter();
        break;
    case WM_INSTRUMENT_STOP:
        StopMeter();
        break;
    case WM_AUDIO_DATA:
        // Runs on the thread that delivers the message, so nothing here may touch the widget
        // directly.
        ComputeLevels(reinterpret_cast<const WAVEHDR *>(lParam));
        break;
    default:
        break;
    }
    return 0;
}
