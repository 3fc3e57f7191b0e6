#pragma once
// TOscilloscopeForm: the two-channel oscilloscope, instrument kind 4, subkind 1 Y-T ("YT
// Oscilloscope", with trigger, math channel and cursor) or 2 X-Y ("XY Oscilloscope"). It streams
// both channels of its record device and shows the first two screens of every captured block.
//
// Threads: the GUI thread creates, drives and closes the form. While it runs, a TCaptureThread
// delivers every filled buffer as WM_AUDIO_DATA, whose handler converts the block under the
// instrument's data lock and paints on the capture thread (at most about 60 paints a second; a
// block that arrives sooner is kept and shown by the next paint), then asks the GUI thread to
// repaint. The settings the painter reads are written by the GUI thread under the same lock, and
// the data lock is also the plot lock: printing and graph export remake the plot buffers and
// paint without a capture paint in between. The trigger-wait capture thread runs the routed
// WM_TRIGGER_DATA.
#include "dsp/Scopetrace.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Livecapture.h"
#include "instruments/oscilloscope/Oscilloscopeplot.h"
#include "instruments/oscilloscope/Oscilloscopesettings.h"

#include <chrono>
#include <span>
#include <vector>

class TPlotPaintBox;

class TOscilloscopeForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Immediate,")

public:
    // The common argument order of every instrument class. Reads its settings (the devices among
    // them) and is a visible MDI child of the owner's MDI area when it returns, captioned
    // "Name - Title".
    TOscilloscopeForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                      const QString &name, mset *measurementSet);
    ~TOscilloscopeForm() override;

    OscilloscopeSettings settings;  // under the data lock while a capture runs
    // Frames the last block gave the window (two screens), 0 from Start to the first block.
    int windowFrames = 0;
    int rawCapacity = 0;        // values the raw block can hold
    int blockSampleCount = 0;   // samples (both channels) of the last block
    int leftMarkerDrag = 0, bottomMarkerDrag = 0, rightMarkerDrag = 0, cursorDrag = 0;

    TPlotPaintBox *PaintBox1 = nullptr;

    // --- running -----------------------------------------------------------------------------
    // Capturing.
    bool Measuring() const override;
    // Idle: opens the devices (none: the device box, nothing else), re-reads the main options and
    // the calibration, makes the buffers for the time base and starts capturing. Then, running or
    // not, tells a linked sequencer TM_NEXT_STEP (not when started by the trigger wait or Detached).
    void Start(QObject *sender) override;
    // Stops and waits for the capture, tells a linked sequencer TM_INSTRUMENT_DONE (not Detached),
    // ends a pending trigger wait. Idle too.
    void Stop(QObject *sender) override;

    // The capture buffers a Start makes for the current rate, depth and time base.
    ScopeCaptureSize CaptureSize() const;
    double SampleRate() const;  // from the rate index: what the next Start captures at
    // The rate the shown samples were captured at: the next Start's rate chosen while idle does not
    // stretch their time axis. Samples from a set have the set's rate.
    double MeasuredRate() const;
    int BitsPerSample() const;

    // WM_AUDIO_DATA on the capture thread: the first two screens of the buffer (as many frames as
    // it holds) become the raw block; then a paint, unless the last one was under 1/60 s ago.
    qintptr HandleCaptureBlock(const WAVEHDR *header);
    // Takes count values (A, B pairs) of samples as the raw block, as the set reader does; never
    // more than samples holds. They keep the rate chosen now (the set's) as their capture rate.
    void SetSamples(std::span<const qint32> samples, int count);
    // Caption and audio devices; then, when redraw is 1 and idle, the stored block again
    // (recompute 0) and a new plot.
    void UpdateSettings(int recompute, int redraw);
    // Published, from the "Ch Auto Position" row: the channels' zero lines apart (Y-T, both on: A
    // up, B down, math in the middle; one on: all in the middle) or both in the middle (X-Y).
    Q_INVOKABLE void AutoPosition(QObject *sender);

    // --- settings and properties --------------------------------------------------------------
    // Sections "MainOptions", "Settings", "Appearance", "Devices", "Calibration"; the empty section
    // reads them all; any other name reads nothing.
    void LoadSettings(const QString &section) override;
    void SaveSettings() override;
    void BuildPropertyList() override;
    // Reads every row back; the time base restarts a running capture.
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    void SetAppearance(QObject *sender) override;
    void UpdateAppearance(QObject *sender) override;

    // --- drawing -------------------------------------------------------------------------------
    // Paints the subkind's plot into the screen buffers and has the paint box repaint. Any thread.
    void Redraw() override;
    // Buffers at the paint box's size and a redraw. GUI thread.
    void RefreshPlot();
    // Graph export: only while idle paints the plot onto canvas (width x height); then the window's
    // plot is made again.
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override;
    // direct 0: the print dialog first; 1: at once. One landscape page; a failure is shown.
    void Print(int direct) override;
    // The trigger point (frame where the trace starts) and whether the trigger fired, of the last
    // Y-T paint.
    ScopeTrigger LastTrigger() const;

    // --- mouse on the plot (GUI thread) -----------------------------------------------------------
    void PaintBox1MouseDown(Qt::MouseButton button, int x, int y);
    void PaintBox1MouseMove(Qt::MouseButtons buttons, int x, int y);
    void PaintBox1MouseUp();
    void UpdateCursorPosition(int x);

protected:
    void StopThreads() override;

private:
    // With the data lock held: the window of the raw block into the traces, then the plot painted
    // into buffers of width x height.
    void ConvertWindow(TInstrumentData &d);
    bool PaintLocked(TInstrumentData &d, PlotOutput output, bool monochrome, int width, int height);
    void SetReadout(const QString &text);
    void DragYtMarkers(int y);
    void DragXyMarkers(int x, int y);

    TLiveCapture capture_;          // GUI thread
    ScopeCaptureSize captureSize_;  // the running capture's buffers
    int captureBits_ = 16;          // its sample depth
    double captureRate_ = 0;        // Hz, its rate; 0 before the first Start (MeasuredRate)
    bool screenBuffers_ = false;  // plotBuffers are the paint box's; under the data lock
    bool paintPending_ = false;   // a block came in since the last paint; under the data lock
    std::chrono::steady_clock::time_point lastPaint_{};  // capture thread
    std::vector<float> mathTrace_;  // under the data lock
    // traceX holds the times of this many frames at this rate; under the data lock.
    double traceXRate_ = 0;
    std::size_t traceXFrames_ = 0;
    ScopePlotCache plotCache_;      // under the data lock
    ScopeTrigger trigger_;          // under the data lock
    QString readout_;               // under the data lock
};
