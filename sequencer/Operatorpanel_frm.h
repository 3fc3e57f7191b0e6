#pragma once
// TOperatorPanelForm: the production operator's panel, instrument kind 100, subkind 0, always named
// "OperatorPanel"; at most one exists. Each Start runs one test cycle: the measurement set's
// sequence (a copy taken at the start, so edits apply to the next cycle) in a TSequencerThread
// whose instruments report into the panel's result tree. The panel counts passed and failed
// cycles, shows the set's identity and the last verdict, and serves one TCP client (Panelserver.h,
// Operatorpanelrequests.h) that starts cycles, edits the sequence, answers the operator prompts and
// receives each cycle's report.
//
// A cycle's verdict: failed when any instrument reported a failure, passed when every report
// passed. A cycle that no instrument judged (a generator alone, prompts alone) fails, and says so
// ("Cycle: FAILED (No step of the cycle judged the unit.)"). Steps on Detached instruments go on
// at once and bring no report: the station tells of them when the cycle starts, and a cycle that
// they leave with no report fails with that reason.
//
// An unattended station never waits on a box: while a cycle runs, a box that asks is an operator
// prompt answerable over TCP and one that tells is shown without waiting and carried in the
// cycle's report (Cyclemodalui.h). A time-out reply goes out once the panel takes the next Start.
//
// GUI thread: everything here, the sequencer's calls through ISequenceOwner and the TCP handlers
// included. The result tree (results()) is plain data; the sequencer thread's reports write into
// the running cycle's node only while the GUI thread waits for them.
#include "framework/Baseixoinstr_frm.h"
#include "framework/Resultnode.h"
#include "sequencer/Operatorpanelproperties.h"
#include "sequencer/Operatorpanelsettings.h"
#include "sequencer/Sequenceowner.h"

#include <QElapsedTimer>
#include <QStringList>

#include <memory>
#include <vector>

class QGroupBox;
class QIcon;
class QLabel;
class QSplitter;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class IModalUi;
class TCycleModalUi;
class TPanelServer;
class TSequencerThread;
class TWorkerThread;

class TOperatorPanelForm : public TBaseIxoInstrumentForm, public ISequenceOwner
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TOperatorPanelForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                       const QString &name, mset *measurementSet);
    ~TOperatorPanelForm() override;

    OperatorPanelSettings settings;
    qint32 SeqNo = 0;         // number of the current cycle; shown as TOTAL
    qint32 passedCount = 0;   // cycles that ended passed
    qint32 failedCount = 0;   // cycles that ended failed
    // Cycles that TOTAL counts but that ended without a verdict: stopped by the operator, timed
    // out, abandoned by the watchdog. Shown below TOTAL, so that TOTAL is always passed + failed +
    // stopped (+ 1 while a cycle runs).
    qint32 stoppedCount = 0;
    qint32 overallResult = 1; // 1 none yet, 0 last cycle passed, -1 last cycle failed
    QString SerNo, LotNo;     // of the current cycle
    QString cycleDateTime;
    QString pendingSerNo, pendingLotNo; // from the TCP client, applied when the cycle ends
    QByteArray Measurements;  // the cycle's reports, comma-joined JSON objects
    QByteArray SequenceText;  // the "Sequence" object of the last cycle report
    QString lastRequest;      // the last request line read from a client
    // The operator prompt open at present (box 0 when none), as it was pushed to the client; a
    // client that comes while it is open is given it too.
    struct OperatorPrompt
    {
        HWND box = 0;
        QString title, text;
        int dataType = 0;
    };
    OperatorPrompt openPrompt;
    quint32 watchdogLimit = 360; // the watchdog ends a cycle after limit x 1000 ticks of 10 ms
    QString manufacturerCopy, modelCopy, serialNumberCopy, nameCopy, authorCopy, companyCopy;

    // --- widgets ---
    QToolButton *ToolButton1 = nullptr; // Start
    QToolButton *ToolButton2 = nullptr; // Restart
    QToolButton *ToolButton3 = nullptr; // Stop
    QSplitter *Main_Splitter = nullptr; // General_Panel | Client_Panel
    QSplitter *General_Panel = nullptr; // Info_Panel / Result_Panel / Stats_Panel
    QGroupBox *Info_Panel = nullptr;
    QWidget *Result_Panel = nullptr;
    QWidget *Stats_Panel = nullptr;
    QWidget *Client_Panel = nullptr;
    QLabel *ClientCaption = nullptr; // "Running sequence..." while the tree is hidden
    QLabel *Ovr_Res_Panel = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QLabel *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr;
    QLabel *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr;
    QTreeWidget *TreeView1 = nullptr;

    // The result tree: one node per cycle, each with its six identity rows and the instrument nodes.
    const TResultNode &Results() const { return results_; }
    // The current or last cycle's index in Results().children, -1 when there is none.
    int CycleIndex() const { return cycleIndex_; }
    TPanelServer &Server() const { return *server_; }
    // Watchdog ticks (10 ms) of the current or last cycle, prompts left out.
    quint32 WatchdogTicks() const;
    bool WatchdogRunning() const;
    // A prompt of the cycle waits for an answer.
    bool PromptOpen() const;

    bool IsRunning() const override;
    void Start(QObject *sender) override;
    void Restart(QObject *sender) override;
    void Stop(QObject *sender) override;
    // A start from a TCP client: false when the sequence is empty or the sequence editor runs it
    // (nothing is shown on the station). A cycle that runs already is left alone (true).
    bool StartFromClient(bool restart);
    // What the station asks the operator apart from the cycle (clearing, closing, a trial run
    // refused) waits for the operator also while a cycle runs: it is no part of the cycle.
    IModalUi &StationUi() const;

    // Caption; with refresh 1 fonts, info and result panels; then the server started or stopped.
    void UpdateSettings(int refresh);
    // The settings never go to the registry.
    void SaveSettings() override {}
    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;

    void UpdateInfoPanel();
    void UpdateResultPanel();
    void ApplyPanelFonts();
    // 1 no verdict, 0 passed, -1 failed.
    int CycleResult() const;
    // Empties the tree and the counters; false (nothing changes) while a cycle runs.
    bool ClearResults();
    // Pauses (false) or resumes (true) the watchdog; operator prompts do not count.
    void TimersHandle(bool enable);
    // The end-of-cycle handler of the sequencer thread.
    void SequencerThreadTerminate(TWorkerThread *thread);
    void WatchdogTimerTimer();
    // A message box that told something while the cycle ran (the station showed it without
    // waiting); the cycle's report carries it. Kept once.
    void AddCycleNotice(const QString &text);
    const QStringList &CycleNotices() const { return cycleNotices_; }
    // Writes the tree as Panelresults.h says, but only the cycles that ended with a verdict (not
    // the one that runs, nor one the watchdog gave up); false after telling the user why it failed.
    bool ExportResultsToFile(const QString &fileName, int writeMode, int separator, int fieldDescription);

    // Replies and pushes to the TCP client (nothing without one).
    void SendResponse(const QByteArray &line);
    void SendUserMessage(const QString &title, const QString &text, int dataType);
    void SendTimeout();
    void DisconnectClients();

    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;
    Q_INVOKABLE void SetExportResult(QObject *sender);
    Q_INVOKABLE void UpdateExportResult(QObject *sender);
    Q_INVOKABLE void SetClearResult(QObject *sender);
    Q_INVOKABLE void Button1Click(QObject *sender);
    Q_INVOKABLE void Button2Click(QObject *sender);

    // The current cycle's number in its results: SeqNo after the highest number the sequence's
    // appending Export files held when the first cycle since the panel was made or cleared began,
    // and after every number another station took meanwhile (an Export line carries the next
    // number its file leaves free).
    qint32 CycleNumber() const { return seqNoBase_ + SeqNo; }
    // The current cycle's identity rows show the serial and lot number it has now.
    void ShowCycleIdentity();

    // ISequenceOwner. The serial and lot number a client sent win over those of the sequence's own
    // steps, as they do when the cycle ends.
    QString SerialNumber() const override { return pendingSerNo.isEmpty() ? SerNo : pendingSerNo; }
    QString LotNumber() const override { return pendingLotNo.isEmpty() ? LotNo : pendingLotNo; }
    int SequenceNumber() const override { return CycleNumber(); }
    void SetSerialNumber(const QString &serial) override;
    void SetLotNumber(const QString &lot) override;
    void OperatorPromptOpened(HWND box, const QString &title, const QString &text, int dataType) override;
    void OperatorPromptClosed() override;
    void OperatorInputRefused() override;
    void ClearMeasurements() override { Measurements.clear(); }
    void AppendMeasurement(const QByteArray &json) override;
    // The time-out reply goes out from the end handler, once the cycle has wound down.
    void CommandTimedOut() override {}
    void DropCycle() override;
    // The cycle goes on under the number its Export line took: numbering goes on after it, while
    // TOTAL and the percentages still count this station's cycles.
    void SequenceNumberTaken(int seqNo) override;

protected:
    void StopThreads() override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void BuildWindow();
    // Start and Restart; false for an empty sequence (after the warning unless quiet).
    bool StartCycle(bool restart, bool quiet);
    void UpdateButtons();
    void StartServer();
    void StopServer();
    void ServerConnect(const QString &peer);
    void ServerDisconnect();
    // Ends a running cycle without its end-of-cycle handling.
    void AbandonCycle();
    // The cycle's error (a broken run's reason, or why a cycle that no step judged failed; empty
    // when none) and notices, as an entry of the panel's own in the cycle's measurements, and under
    // cycle (null: not in the tree), the error as the row "Cycle: FAILED (error)".
    void ReportCycleTrouble(TResultNode *cycle, const QString &error);
    // Message boxes wait again as usual: the cycle is over.
    void EndCycleUi();
    void RemoveCycle();
    // The tree widget's mirror of the cycle node at index.
    QTreeWidgetItem *MakeItem(const TResultNode &node) const;
    void RefreshCycleItem();
    QIcon ResultIcon(int image) const;
    PanelListValues ListValues() const;
    void ApplySplitterSizes();
    void StoreSplitterSizes();
    // Numbering goes on after the highest Seq No the sequence's appending Export files hold.
    void ReadSeqNoBase();

    // How the last cycle that ended counts, so that Restart takes it back before it repeats it.
    enum class Counted
    {
        Nothing, // no cycle yet, or the results were cleared
        Passed,
        Failed,
        Stopped,
    };
    // Counts the cycle that ended as counted.
    void Count(Counted counted);

    TResultNode results_;
    Counted lastCounted_ = Counted::Nothing;
    int cycleIndex_ = -1;
    bool cycleDropped_ = false;
    std::shared_ptr<TSequencerThread> sequencerThread_;
    QTimer *watchdogTimer_ = nullptr;
    QElapsedTimer watchdogClock_;
    quint32 watchdogTicks_ = 0; // ticks counted before the clock last started
    TPanelServer *server_ = nullptr;
    bool clientCycle_ = false; // the cycle that runs was started by the TCP client
    PanelExportChoice exportChoice_;
    qint32 seqNoBase_ = 0;
    bool seqNoBaseRead_ = false;
    TCycleModalUi *cycleUi_ = nullptr;                   // installed while a cycle runs
    std::vector<std::unique_ptr<IModalUi>> retiredUis_;  // taken away with a prompt still open
    QStringList cycleNotices_;
    QString detachedWarning_; // what the station told of the cycle's Detached instruments, empty when none
};
