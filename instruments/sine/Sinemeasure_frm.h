#pragma once
// TSineMeasureForm: the swept-sine measurement, instrument kind 1, subkind 1 "Impedance" (Ohm and
// phase against a series reference resistor) or 2 "Frequency Response" (level and phase of a
// microphone channel against the stimulus channel). One logarithmic sweep per measurement: Start
// plays it twice and records the second play (TSweepRun), the recording's end handler analyses it
// (dsp/Sweepanalysis), forms the traces, tells a driving sequencer and the linked instruments.
//
// Besides measuring: the settings groups and property list (Sinesettings, Sineproperties), the
// stimulus saved to a WAV or MP3 file (Sinestimulus.cpp), the plot under the mouse, the wheel, the
// popup menu and printing (Sineinteraction.cpp), and the appearance and ranges sheets
// (Sinesheets.cpp).
//
// Threads: everything runs on the GUI thread, the trigger wait's start included (the framework posts
// it). The measurement arrays live under the base's data lock, so the sequencer thread
// (ReportResult) and the operator panel's connection thread read whole traces. The routed
// WM_TRIGGER_DATA runs on the trigger-wait capture thread.
#include "framework/Baseixoinstr_frm.h"
#include "framework/Cursormenu.h"
#include "framework/Limits.h"
#include "framework/Sweeprun.h"
#include "instruments/Magnitudeaxis.h"
#include "dsp/Sweepanalysis.h"
#include "instruments/sine/Sinesettings.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class TRecordingSave;
class TSweepThread;
class TWorkerThread;
struct SinePlotInput;

class TSineMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Linked,")

public:
    // The common argument order of every instrument class. Reads all its settings (devices and
    // calibration among them) and is a visible MDI child of the owner's MDI area when it returns,
    // captioned "Name - Title".
    TSineMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                     mset *measurementSet);
    ~TSineMeasureForm() override;

    SineSettings settings;

    QWidget *PaintBox1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *mnu_Cursor = nullptr;
    QAction *mnu_Refresh = nullptr;
    QAction *mnu_Autorange = nullptr;
    QAction *mnu_ZoomIn = nullptr;
    QAction *mnu_ZoomOut = nullptr;

    // --- measuring ---------------------------------------------------------------------------------
    // True while the recording runs or the trigger wait listens.
    bool IsRunning() const override;
    // Opens the devices, reads the calibration and main options, warns about an uncalibrated input
    // (No: nothing changes), empties the traces and starts the run; with an internal stimulus the stop
    // frequency is lowered to half the sample rate. While a measurement runs it only clears the
    // trigger-wait flag; while a stimulus is being saved it is refused with a warning. Posts nothing
    // to a sequencer (the end handler does).
    void Start(QObject *sender) override;
    // Ends the run without analysing it, ends a trigger wait and tells a driving sequencer
    // TM_NEXT_STEP (not in start mode Detached). Idle too.
    void Stop(QObject *sender) override;
    void Restart(QObject *) override {}

    // The sweep length N and the sample rate of the current settings.
    int SweepLength() const;
    double SampleRate() const;
    // The rate the held spectra were measured at: a rate chosen for the next measurement does not
    // move their bins. Spectra from a set have the set's rate.
    double MeasuredRate() const;
    // The sweep (start, stop in Hz) the held spectra were measured with, and the one the settings
    // play at rate.
    std::pair<double, double> MeasuredSweep() const;
    std::pair<double, double> SweepOfSettings(double rate) const;
    // The input that carried the reference when the held spectra were measured (the stimulus of a
    // frequency response: the microphone is the other one): a channel chosen for the next
    // measurement does not read the held one's inputs the other way round. Spectra from a set have
    // the set's channels.
    int MeasuredReferenceChannel() const;
    // Spectra put back from a set were measured at the rate, with the sweep and on the channels of
    // its settings, the ones chosen now: a rate, sweep or channel chosen later for the next
    // measurement leaves them read with these.
    void SpectraRestored();
    // What the held spectra tell about their own measurement: an impedance measured without a
    // measuring jig (both inputs read the same), and the part of the sweep that was measured, where
    // the reference input carried it and the recording held it (whole: the sweep from end to end).
    // A set keeps both; restoring them shows what they say.
    bool MeasuredWithoutJig() const { return needsJig_; }
    sweepband MeasuredBand() const { return bandOfSpectra_; }
    void RestoreMeasurementNotes(bool withoutJig, const sweepband &band);
    // The status panel's words on the held curve: the jig it lacked, or the part of the sweep it
    // holds and why and the points it leaves out; empty for a curve measured as it should be.
    QString CurveStatus() const;
    // The frequencies (Hz, rising) of the points the held curve leaves out, as the status names
    // them; the curve is drawn broken at each.
    std::vector<float> LeftOutPoints() const;
    int BitsPerSample() const;

    // The recording's spectra into the instrument's data (empty spectra, count 0, when the file cannot
    // be read), at the sweep length of the run that recorded it; the file is deleted once read.
    void AnalyzeCapture(const QString &fileName);

    // --- processing --------------------------------------------------------------------------------
    // Applies params (with the overlay as operand, or with its values) to the spectra, then forms the
    // traces; without params only the traces. 0, or -1 when refused (the spectra and traces then as
    // they were) or when no trace can be formed (traceCount 0).
    int ProcessData(TMemoryData *operand, const procparams *params) override;
    void BeginProcessing() override;
    void UndoProcessing() override;
    void ConfirmProcessing() override;
    // Fits the magnitude range of the unit to the trace (multiples of 5) and redraws; tells a driving
    // sequencer TM_NEXT_STEP in any case.
    void AutoRangeY();
    Q_INVOKABLE void SetCompensation(QObject *sender);
    Q_INVOKABLE void UpdateCompensation(QObject *sender);

    // --- settings and properties -------------------------------------------------------------------
    // Caption, devices, cursor menu; recompute 1 forms the traces anew, relayout 1 refreshes the plot.
    void UpdateSettings(int recompute, int relayout);
    // Groups "MainOptions", "Settings", "Ranges", "Appearance", "Devices", "Calibration"; the empty
    // name reads them all.
    void LoadSettings(const QString &section) override;
    void SaveSettings() override;
    void BuildPropertyList() override;
    // Reads rows 1 to 12 back; a frequency response never keeps "Ohm" (it becomes dBV and the rows
    // are rebuilt).
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;

    // The stimulus sheet ("Save stimulus" row); refused with a warning while a measurement runs.
    Q_INVOKABLE void SetSaveStimulus(QObject *sender);
    // The sheet's Ok or Apply: renders the stimulus (no device) into a temporary file; its end
    // handler asks where to save it.
    Q_INVOKABLE void UpdateSaveStimulus(QObject *sender);
    // A stimulus is rendered or waits for its file name.
    bool StimulusBusy() const { return stimulusThread_ != nullptr; }
    // Where saved stimuli go as WAV or MP3 (its encoder library can be pointed elsewhere).
    TRecordingSave &StimulusSaver() { return *stimulusSave_; }

    // The two sheets; their Update methods take the edited values and show them at once. The
    // ranges sheet refuses, with a warning, an axis range without extent.
    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;
    Q_INVOKABLE void SetRanges(QObject *sender) override;
    Q_INVOKABLE void UpdateRanges(QObject *sender) override;

    // --- results -----------------------------------------------------------------------------------
    // Sequencer thread: the node "Title" with "Limits: "/"Limit: " and PASSED or FAILED, the JSON
    // result (framework/Measurementresult.h); without a trace it fails with the row
    // "Measurement: FAILED". The lines are judged only where the curve was measured: a line that
    // reaches beyond fails, and so does an impedance measured without its jig, each with its
    // reason after the fail word. 0 pass, -1 fail.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;
    HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase) override;

    // --- drawing -----------------------------------------------------------------------------------
    void Redraw() override;
    // Buffers at the paint box's size, then a redraw.
    void RefreshPlot();
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override;
    // One landscape page on the program's printer, painted straight onto it; direct 0 asks with the
    // print dialog first. The options are read again first ("ColorPrinting").
    void Print(int direct) override;
    void BuildCursorMenu() override;
    void PaintBox1Paint(QPainter &painter);
    void PopupMenu1Popup();

    // --- the plot under the mouse (paint-box pixels) -------------------------------------------------
    void PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick, int X, int Y);
    void PaintBox1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y);
    void PaintBox1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int X, int Y);
    // One wheel notch (up: away from the user): moves or stretches the magnitude or phase range.
    void FormMouseWheel(bool up, Qt::KeyboardModifiers modifiers);
    // Checks item of the "Cursor" submenu alone; the cursor is on unless it is "Cursor OFF".
    void CursorItemClick(QAction *item);
    // The cursor onto the first point of its trace at or above the frequency at x.
    void CursorFromX(int x);
    bool CursorOn() const { return cursorOn_; }
    int CursorIndex() const { return cursorIndex_; }

    // Magnitude and phase wheel steps, in the unit of their axis.
    static constexpr double MagnitudeWheelStep = 5;
    static constexpr double PhaseWheelStep = 15;

protected:
    void StopThreads() override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void StimulusThreadTerminate(TWorkerThread *thread);
    void RedrawUnlessMeasuring();
    // Status panel 2 names the selected limit point where one is selected; else, when it named one,
    // it says what CurveStatus says again.
    void ShowLimitPointStatus();
    // The magnitude at y on the axis as drawn (linear: the current pair, even before a repaint).
    double MagnitudeAt(int y);
    void RecordingEnded(const TSweepRun::Result &result);
    void EndAcquiring();
    SinePlotInput PlotInput(const TInstrumentData &d, int mode, bool blackAndWhite) const;
    bool PaintLocked(const TInstrumentData &d, int mode, bool blackAndWhite, int width, int height);
    void ShowOwnProperties();
    QStringList LinkableInstruments() const;

    TSweepRun run_;
    bool waitCursor_ = false;      // the wait cursor is shown for the running measurement
    bool screenBuffers_ = false;   // plotBuffers have the paint box's size
    QString plotStatus_;           // what the plot last put into status panel 2
    QString limitPointStatus_;     // the limit point status panel 2 names; empty: none
    bool limitPointDragged_ = false;  // the press under way moved a limit point

    // The stimulus being saved: its render thread (set until its file name has been asked for) and
    // the move or MP3 encoding that follows (a child of the form).
    std::shared_ptr<TSweepThread> stimulusThread_;
    QString stimulusTempName_;
    TRecordingSave *stimulusSave_ = nullptr;

    bool cursorOn_ = false;
    int cursorIndex_ = -1;
    std::vector<cursormenuentry> cursorEntries_;  // what each "Cursor" item follows
    bool magAxisDrag_ = false, phaseAxisDrag_ = false;
    double axisDragStart_ = 0;  // the value under the mouse when the axis drag began
    int wheelRemainder_ = 0;    // wheel angle short of a whole notch
    // The first trace the window measures (outside a sequence) is fitted into view when it does
    // not lie within the magnitude range and the user has not set that range.
    firstresultfit firstFit_;
    // The sweep (start, stop in Hz) the running measurement plays, and the one the spectra were
    // measured with (a set's: SpectraRestored); 0 0 before any: the settings then describe it.
    std::pair<double, double> runSweep_{0, 0}, sweepOfSpectra_{0, 0};
    // The rate (Hz) the running measurement records at, and the one the spectra were measured at
    // (a set's: SpectraRestored); 0 before any. A rate chosen for the next measurement does not
    // move the bins of the last one.
    double runRate_ = 0, rateOfSpectra_ = 0;
    // The reference input of the running measurement, and the one the spectra were analysed with
    // (a set's: SpectraRestored); -1 before any. An input chosen while a measurement runs is for the
    // next one.
    int runReference_ = -1, referenceOfSpectra_ = -1;
    // The sweep length N (frames) the running measurement plays and records: a resolution chosen
    // while it runs is the next measurement's, and its recording is analysed at this length. 0 before
    // any: the settings then give it.
    int runLength_ = 0;
    // The last impedance recording had the same voltage on both inputs (no measuring jig). Written
    // under the data lock: the sequencer's report reads it.
    bool needsJig_ = false;
    // The frequencies the traces measured (ProcessData), which limit lines are judged within; under
    // the data lock.
    measuredspan measuredSpan_;
    // The points the traces leave out as not sure (ProcessData): how many, the lowest and highest
    // of them (Hz), and each one's frequency, where the curve is drawn broken. Under the data lock.
    int unreadCount_ = 0;
    double unreadLow_ = 0, unreadHigh_ = 0;
    std::vector<float> unreadX_;
    // The input that carried no signal (ProcessData), 0 A, 1 B, -1 none: the reference input when
    // its spectrum is zero throughout (then nothing of the recording was kept, whatever the other
    // input held), else the other one when its is. An impedance needs both. Under the data lock.
    int silentInput_ = -1;
    // The impedance lacked its jig: both inputs read the same, or one carried nothing.
    bool LacksJig() const { return subkind == 1 && (needsJig_ || silentInput_ >= 0); }
    // The part of the sweep the held spectra measured (whole when they measured all of it).
    sweepband bandOfSpectra_;
    // Status panel 2 (and its tooltip) := what CurveStatus says.
    void ShowCurveStatus();
};
