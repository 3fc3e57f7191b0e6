#pragma once
// TAnalyzerForm: the live spectrum analyzer, instrument kind 3, subkind 1 narrowband FFT ("Narrowband
// Analyzer") or 2 fractional-octave ("RTA Analyzer"). It records both channels of its record device
// block by block and shows their spectrum with overlays, limit lines and a read-out cursor.
//
// Threads: the GUI thread creates, drives and closes the form. While it runs, a TCaptureThread
// delivers every filled buffer as WM_AUDIO_DATA, whose handler converts, computes and paints on the
// capture thread under the instrument's data lock, then asks the GUI thread to repaint. The settings
// the capture thread reads (settings and the base's plot ranges, channel mode and unit) are written
// by the GUI thread under the same lock. The sequencer's report runs ReportResult on the GUI thread;
// the trigger-wait capture thread runs the routed WM_TRIGGER_DATA.
#include "dsp/Spectrum.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Livecapture.h"
#include "instruments/analyzer/Analyzersettings.h"

#include <QElapsedTimer>
#include <QImage>

#include <atomic>
#include <memory>
#include <span>
#include <vector>

class QMenu;
class QAction;
enum class PlotOutput;

class TAnalyzerForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Immediate,")

public:
    // The common argument order of every instrument class. Reads its settings (the devices among
    // them), allocates its buffers for the stored FFT length and is a visible MDI child of the
    // owner's MDI area when it returns, captioned "Name - Title".
    TAnalyzerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                  mset *measurementSet);
    ~TAnalyzerForm() override;

    AnalyzerSettings settings;
    int cursorIndex = 0;        // bin (narrowband) or band slot (RTA) of the read-out cursor
    int limitDotRadius = 3;     // pixels
    int displayBandCount = 0;   // band slots of the last fractional-octave paint
    int levelAxisDrag = 0;      // 1 while the level axis is dragged with the mouse
    double axisDragStart = 0;   // level under the mouse when the drag began

    QWidget *PaintBox1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *mnu_Cursor = nullptr;
    QAction *mnu_Refresh = nullptr;
    QAction *mnu_ZoomIn = nullptr;
    QAction *mnu_ZoomOut = nullptr;

    // --- running -----------------------------------------------------------------------------
    // Capturing.
    bool Measuring() const override;
    // Opens the devices (idle and no device: the device box, nothing else), re-reads the calibration
    // and main options, reallocates the buffers and starts capturing; then tells a linked sequencer
    // TM_NEXT_STEP (not when started by the trigger wait or Detached), even when already running.
    void Start(QObject *sender) override;
    // Stops and waits for the capture, tells a linked sequencer TM_INSTRUMENT_DONE (not Detached),
    // ends a pending trigger wait. Idle too.
    void Stop(QObject *sender) override;
    void Restart(QObject *sender) override;  // does nothing

    // Releases and reallocates the sample, trace and averaging buffers for the current FFT length
    // (all zero, nothing measured) and rebuilds the microphone correction from its file, silently.
    void AllocateBuffers();
    // Caption and audio devices; then, when redraw is 1 and idle, the traces again from the stored
    // block and average (skipRecompute 0, never averaging the block in once more) and a redraw.
    void UpdateSettings(int skipRecompute, int redraw);
    // WM_AUDIO_DATA on the capture thread: the first fftSize frames of the buffer become the raw
    // block, the spectrum is computed and the plot painted. A buffer with fewer frames is ignored.
    qintptr HandleCaptureBlock(const WAVEHDR *header);
    // Published, from the "Average Reset" row: the average starts again with the next block.
    Q_INVOKABLE void AverageReset(QObject *sender);

    // What the computation needs of the settings (the sample rate the block was measured at).
    SpectrumSettings ComputeSettings() const;
    double SampleRate() const;  // from the rate index: what the next Start captures at
    // The rate the held block was captured at: the next Start's rate chosen while idle does not
    // move its bins and bands. A block from a set has the set's rate.
    double MeasuredRate() const;
    int BitsPerSample() const;

    // --- measurement sets ---------------------------------------------------------------------
    // Puts a stored measurement back: reallocates, takes the raw block (A, B pairs; 2 x fftSize
    // values) and, when averaging, the stored per-bin average, and forms the traces without
    // averaging anything in twice. A block of the wrong size is refused (nothing measured). The
    // block keeps the rate chosen now (the set's) as the one it was measured at.
    void RestoreMeasurement(std::span<const qint32> rawSamples, std::span<const float> averageA,
                            std::span<const float> averageB);
    // The per-bin average to store with the raw block (fftSize + 1 values each); false, both
    // empty, when nothing is averaged (averageNumber 1 or no block).
    bool StoredAverages(std::vector<float> &averageA, std::vector<float> &averageB) const;

    // --- settings and properties --------------------------------------------------------------
    // Sections "MainOptions", "Settings", "Ranges", "Appearance", "Devices", "Calibration"; the empty
    // section reads them all; any other name reads nothing.
    void LoadSettings(const QString &section) override;
    void SaveSettings() override;
    void BuildPropertyList() override;
    // Reads every row back; rows with apply1 restart a running analyzer, an FFT length change while
    // idle reallocates at once, and "Ohm" becomes "dBV" with the list rebuilt. A longer FFT length
    // that the main frame refuses (the open windows could not open again as a set) is told and
    // changes nothing: the list is rebuilt with the length kept.
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;

    // --- property sheets (Analyzersheets.cpp) ----------------------------------------------------
    // Each Set... shows its sheet modally; Ok and Apply call the Update..., which takes the values
    // back and shows them at once (recomputed and redrawn while idle). Ranges the plot cannot show
    // (a minimum not below its maximum; a minimum not above 0 on a logarithmic axis) are refused
    // with a message and keep their values. A correction file that cannot be read is reported with
    // the line at fault and ignored: the settings and the correction curve stay as they were.
    void SetAppearance(QObject *sender) override;
    void UpdateAppearance(QObject *sender) override;
    void SetRanges(QObject *sender) override;
    void UpdateRanges(QObject *sender) override;
    Q_INVOKABLE void SetCompensation(QObject *sender);
    Q_INVOKABLE void UpdateCompensation(QObject *sender);

    // --- results ---------------------------------------------------------------------------------
    // GUI thread (the sequencer's report): the limit-line verdict as the node "Title" with
    // "Limits: PASSED/FAILED" and the JSON result (framework/Measurementresult.h); without a trace
    // it fails with the row "Measurement: FAILED". 0 pass, -1 fail. The spectrum is judged once
    // the outputs have accounted for the time up to the end of its last block.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;
    // An overlay of the current traces showing channel A when plotMagnitude and channel B when
    // plotPhase is not 0; 0 when refused (11 overlays, no name, nothing measured).
    HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase) override;

    // --- drawing -------------------------------------------------------------------------------
    // Paints the subkind's plot into the screen buffers and has the paint box repaint. Any thread.
    void Redraw() override;
    // Buffers at the paint box's size and a redraw. GUI thread.
    void RefreshPlot();
    // Graph export: only while idle paints the plot onto canvas (width x height, any size; nothing
    // for a size of 0); then the window's plot is made again.
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override;
    // direct 0: the print dialog first; 1: at once. One landscape page; a failure is shown.
    void Print(int direct) override;
    // Copies the last picture to the paint box (GUI thread).
    void PaintBox1Paint(QPainter &painter);

    // --- mouse on the plot and its popup menu (Analyzerinteraction.cpp; GUI thread) ------------
    // The narrowband cursor takes the bin nearest to the frequency under x (bin m at m x df) over
    // the displayed range; the fractional-octave cursor the band slot under x.
    void UpdateCursorIndex(int x);
    // Inside the plot: zoom (a press while zoomMode is on edits no line), limit editing with the
    // main frame's tool in edit mode (Ctrl with the right button deletes whatever the tool), the
    // cursor. Left margin: the level (phase) axis is grabbed while idle.
    void PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick, int x, int y);
    void PaintBox1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    // Ends a zoom drag (narrowband: a band over 2 x 2 pixels zooms, in phase mode the phase range
    // only) and a level drag.
    void PaintBox1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    // WM_PLOT_MOUSE: down and move start the level drag while idle, up ends it.
    void WMPlotMouse(quintptr which);
    // A new line as the base makes it; on the fractional-octave plot its points sit on band slots.
    void NewDefaultLimit(int id) override;
    void BuildCursorMenu() override;
    void PopupMenu1Popup();
    void CursorItemClick(QAction *item);
    void mnu_RefreshClick();

protected:
    void StopThreads() override;

private:
    // With the data lock held: the traces of the spectrum state into the instrument's data, the
    // correction fitted to the settings, the plot painted into buffers of width x height.
    void PublishTraces(TInstrumentData &d);
    void FitCorrection(const SpectrumSettings &s, const TInstrumentData &d);
    bool PaintLocked(TInstrumentData &d, PlotOutput output, bool monochrome, int width, int height);
    void Recompute();
    void SetReadout(const QString &text);
    // The correction curve of the stored table for the current settings; data lock held.
    void RebuildCorrection(TInstrumentData &d);
    void RedrawWhenIdle();
    // With the data lock held: the average's fault on the status bar, an overload failing it only
    // on a channel the Channels Mode shows.
    void ShowAverageFault();
    // GUI thread, before a verdict: waits until the outputs have accounted for the time up to the
    // end of the last block (SettleOutputAccount), then takes what they were counted doing wrong
    // since that block was judged into the average's fault, and shows it with what is still
    // missing. Returned: the data lock, held, for the verdict to read the spectrum whose account
    // it has.
    TLocked<TInstrumentData> SettleOutputFault();

    SpectrumState spectrum_;      // under the data lock
    CorrectionCurve correction_;  // under the data lock
    TLiveCapture capture_;        // GUI thread
    int captureFftSize_ = 0;      // the length the running capture's buffers hold
    double captureRate_ = 0;      // Hz, the rate of the last Start; 0 before one (MeasuredRate)
    // For a report that finds no block (GUI thread): how long one of the last capture's blocks
    // lasts, when the capture started, and how long it ran once a Stop ended it (-1: not known, as
    // for one that ended by itself).
    double captureBlockSeconds_ = 0;
    QElapsedTimer captureClock_;
    double captureRanSeconds_ = -1;
    bool screenBuffers_ = false;  // plotBuffers are the paint box's; under the data lock
    QString readout_;             // the last read-out sent to the status bar; under the data lock
    // What the blocks in the shown spectrum (the average) lost or clipped, and the capture's loss
    // count seen so far; under the data lock.
    capturefault averageFault_;
    quint64 lostSeen_ = 0;
    outputaccount outputs_;
};
