#pragma once
// TMeterBars: a level meter of the two input channels of a wave-input device, two horizontal bars
// on a dB scale (lowest to highest, -100 to 0 by default) coloured green, yellow and red by zone
// (below -30 dB, -30 to -10 dB, above -10 dB). It records the device itself with a capture thread
// of its own (SampleRate, 16 bits, stereo, 8 buffers of 1/32 s), so it may run beside another
// capture of the same device. A popup menu picks the device; a double click starts or stops it.
//
// Owners: set DeviceIndex and DeviceName (the device to meter, found by name first) and the
// SampleRate they capture the device at before StartMeter, or leave the device to the user.
// Destroying the control stops it.
//
// Threads: the GUI thread creates, starts, stops and destroys the meter and paints it. The capture
// thread runs ComputeLevels (WM_AUDIO_DATA), which only stores the levels and asks the GUI thread
// for a repaint.
#include "platform/Handles.h"
#include "platform/Wavedevice.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>

class QAction;
class QMenu;
class QPainter;
class TCaptureThread;
class TWorkerThread;

class TMeterBars : public QWidget, public TMessageTarget {
    Q_OBJECT

public:
    static constexpr int DefaultSampleRate = 48000;
    static constexpr int BitsPerSample = 16;
    static constexpr int Buffers = 8;
    // Bytes per buffer at a rate: 1/32 s of frames (6000 at the default rate).
    static constexpr int BufferBytesAt(int rate) { return rate * 2 * BitsPerSample / 8 / 32; }
    static constexpr int BufferBytes = DefaultSampleRate * 2 * BitsPerSample / 8 / 32;  // 6000
    static constexpr double LowZoneTop = -30.0;   // dB
    static constexpr double HighZoneFloor = -10.0;

    // A child of parent at left, top; width rounded up to a multiple of 3 (280 gives 282). The
    // scale runs from lowestDb to highestDb; both levels start at lowestDb.
    TMeterBars(QWidget *parent, int left, int top, int width, int height, double lowestDb = -100.0,
               double highestDb = 0.0);
    ~TMeterBars() override;

    // The device to meter. StartMeter looks for DeviceName first (device 0 when no device bears
    // it), so a name kept in settings finds its device again after the list changed.
    int DeviceIndex = 0;
    QString DeviceName;
    // Hz. The rate the owner's own captures use, so that the bars meter what they record (on a
    // device that offers one rate at a time, the only rate that shows anything).
    int SampleRate = DefaultSampleRate;
    bool DeviceOk = false;  // the last SelectDevice could read the device's capabilities

    // Chooses the device (SelectDevice) and starts capturing from it. Does nothing while running,
    // and nothing more when the device is not usable: LastError() then says why. GUI thread.
    void StartMeter();
    // Stops the capture and waits for it; the levels keep their last values. GUI thread.
    void StopMeter();
    bool IsMeterRunning() const { return capture_ != nullptr; }
    // DeviceIndex := the first input device named DeviceName, else 0; DeviceOk := its
    // capabilities can be read.
    void SelectDevice();
    // Why the last StartMeter did not start; empty when it did.
    QString LastError() const { return lastError_; }

    // The last levels in dB (SilenceLevelDb for a silent channel). Any thread.
    double LevelA() const { return levelA_; }
    double LevelB() const { return levelB_; }
    double LowestDb() const { return lowest_; }
    double HighestDb() const { return highest_; }

    // Capture thread: the peak levels of the filled buffer, then a repaint.
    void ComputeLevels(const WAVEHDR *header);
    // Paints the meter at the control's size: background, dim scale bars, the level bars, the
    // channel names and the scale numbers. GUI thread.
    void DrawBars(QPainter &painter) const;

    // Geometry in pixels, fixed at construction.
    struct TLayout {
        int width = 0, height = 0;
        int u = 0;    // height / 10
        int lm = 0;   // left margin and channel-name column, width / 10
        int L = 0;    // bar length, 8 lm
        int t = 0;    // bar thickness, 3 u
        int fs = 0;   // font size, points
    };
    const TLayout &Layout() const { return layout_; }
    // Pixels from the bar's left end to level v (v limited to the scale).
    double XOf(double v) const;

    QMenu *DeviceMenu = nullptr;
    // Fills DeviceMenu with the readable input devices in id order, the current one checked.
    void DeviceMenuPopup();
    // Takes the item's device (id and name) and restarts a running meter on it.
    void DeviceMenuClick(QAction *item);
    // Stops a running meter, starts a stopped one.
    void MeterBarsDblClick();

    // WM_INSTRUMENT_START: StartMeter; WM_INSTRUMENT_STOP: StopMeter; WM_AUDIO_DATA (L = the
    // filled header, on the capture thread): ComputeLevels.
    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void CaptureEnded(TWorkerThread *thread);

    TLayout layout_;
    double lowest_, highest_;
    std::atomic<double> levelA_, levelB_;
    std::atomic<bool> repaintPending_{false};
    std::shared_ptr<TCaptureThread> capture_;
    QString lastError_;
};
