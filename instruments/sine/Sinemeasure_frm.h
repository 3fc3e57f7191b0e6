#pragma once
// TSineMeasureForm: the swept-sine measurement, instrument kind 1, subkind 1 "Impedance" (Ohm and
// phase against a series reference resistor) or 2 "Frequency Response" (level and phase of a
// microphone channel against the stimulus channel). One logarithmic sweep per measurement: Start
// plays it twice and records the second play (TSweepRun), the recording's end handler analyses it
// (dsp/Sweepanalysis), forms the traces, tells a driving sequencer and the linked instruments.
//
// Threads: everything runs on the GUI thread, the trigger wait's start included (the framework posts
// it). The measurement arrays live under the base's data lock, so the sequencer thread
// (ReportResult) and the operator panel's connection thread read whole traces. The routed
// WM_TRIGGER_DATA runs on the trigger-wait capture thread.
#include "framework/Baseixoinstr_frm.h"
#include "framework/Sweeprun.h"
#include "instruments/sine/Sinesettings.h"

#include <QString>

class QAction;
class QMenu;
class QWidget;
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
    // trigger-wait flag. Posts nothing to a sequencer (the end handler does).
    void Start(QObject *sender) override;
    // Ends the run without analysing it, ends a trigger wait and tells a driving sequencer
    // TM_NEXT_STEP (not in start mode Detached). Idle too.
    void Stop(QObject *sender) override;
    void Restart(QObject *) override {}

    // The sweep length N and the sample rate of the current settings.
    int SweepLength() const;
    double SampleRate() const;
    int BitsPerSample() const;

    // The recording's spectra into the instrument's data (empty spectra, count 0, when the file cannot
    // be read); the file is deleted once read.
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

    // --- results -----------------------------------------------------------------------------------
    // Sequencer thread: the node "Title" with "Limits: "/"Limit: " and PASSED or FAILED, the JSON
    // result (framework/Measurementresult.h); without a trace it fails with the row
    // "Measurement: FAILED". 0 pass, -1 fail.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;
    HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase) override;

    // --- drawing -----------------------------------------------------------------------------------
    void Redraw() override;
    // Buffers at the paint box's size, then a redraw.
    void RefreshPlot();
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override;
    void BuildCursorMenu() override;
    void PaintBox1Paint(QPainter &painter);
    void PopupMenu1Popup();

protected:
    void StopThreads() override;

private:
    void RecordingEnded(const TSweepRun::Result &result);
    void EndAcquiring();
    SinePlotInput PlotInput(const TInstrumentData &d, int mode, bool blackAndWhite) const;
    bool PaintLocked(const TInstrumentData &d, int mode, bool blackAndWhite, int width, int height);
    void ShowOwnProperties();
    QStringList LinkableInstruments() const;

    TSweepRun run_;
    bool waitCursor_ = false;      // the wait cursor is shown for the running measurement
    bool screenBuffers_ = false;   // plotBuffers have the paint box's size
};
