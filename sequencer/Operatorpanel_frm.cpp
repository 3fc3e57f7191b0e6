/*
 * Runs a test station: it starts the sequence on a worker thread, gathers results into a tree and
 * JSON reports, judges and counts each cycle, and serves a TCP client that can start cycles. A
 * cycle enters through StartCycle and leaves through SequencerThreadTerminate, or through
 * AbandonCycle when the watchdog or a shutdown gives it up. sequencerThread_ is the state the rest
 * hangs on: it is set while a cycle runs. results_ holds the data and TreeView1 shows a copy
 * matched by index, so the two have to change together.
 */
#include "sequencer/Operatorpanel_frm.h"

#include "dsp/Jsonwriter.h"
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "framework/Measurementresult.h"
#include "framework/Plotkit.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Modalui.h"
#include "sequencer/Checkstep.h"
#include "sequencer/Cyclemodalui.h"
#include "sequencer/Operatorpanelrequests.h"
#include "sequencer/Panelrowdelegate.h"
#include "sequencer/Panelprotocol.h"
#include "sequencer/Panelresults.h"
#include "sequencer/Panelserver.h"
#include "sequencer/Resultsexport.h"
#include "sequencer/Sequencer_frm.h"
#include "sequencer/Sequencerthread.h"
#include "sequencer/Sequencestep.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The cycle node's identity rows come first; instrument nodes follow them.
constexpr int IdentityRows = 6;
// Positions among the children of a cycle node, counted from 0 in the order StartCycle adds them:
// Manufacturer 0, Model 1, Date/Time 2, Seq No 3, Ser No 4, Lot No 5. A row added there moves
// these numbers and IdentityRows as well.
constexpr int SerNoRow = 4;
constexpr int LotNoRow = 5;
// The length of one watchdog tick. The "Last cycle" text divides ticks by 100 to get seconds,
// which holds only for 10 ms.
constexpr int WatchdogIntervalMs = 10;

// One decimal, dropped when it is zero: 1 of 3 gives 33.3%, while 1 of 2 gives 50.0 and is cut to
// 50%. The decimal point comes from the locale, so the cut also works where it is a comma. total
// must not be 0; UpdateInfoPanel tests for that before it calls.
QString Percent(qint32 count, qint32 total)
{
    QString t = QLocale().toString(double(count) / total * 100.0, 'f', 1);
    const QString zero = QString(QLocale().decimalPoint()) + u'0';
    if (t.endsWith(zero))
        t.chop(zero.size());
    return t + u'%';
}

QLabel *MakeLabel(QWidget *parent, const QString &name, Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(alignment);
    return label;
}

} // namespace

TOperatorPanelForm::TOperatorPanelForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                       const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = false;  // it has no page to print: Print stays grey rather than printing nothing
    Title = QStringLiteral("Operator Panel");

    watchdogTimer_ = new QTimer(this);
    watchdogTimer_->setInterval(WatchdogIntervalMs);
    connect(watchdogTimer_, &QTimer::timeout, this, &TOperatorPanelForm::WatchdogTimerTimer);

    server_ = new TPanelServer(this);
    server_->OnConnect = [this](const QString &peer) { ServerConnect(peer); };
    server_->OnDisconnect = [this] { ServerDisconnect(); };
    server_->OnRequest = [this](const QString &line) { HandlePanelRequest(*this, line); };
    // A controller waits for the end of the cycle it started; one that leaves a prompt of it
    // unanswered may be replaced by a newcomer, who is given the prompt.
    server_->ClientBusy = [this] { return clientCycle_ && IsRunning() && !PromptOpen(); };
    server_->OnOverlong = [this] {
        SendResponse(PanelPlainResponse(PanelProtocol::BadParameter, lastRequest));
    };

    // The settings are read before BuildWindow, which takes the splitter sizes from them.
    ReadPanelSettings(settings, font().family());
    BuildWindow();

    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        Start(this);
        return qintptr(0);
    });
    RouteMessage(WM_INSTRUMENT_STOP, [this](quintptr, qintptr) {
        Stop(this);
        return qintptr(0);
    });
    // This handler and the next do the panel's own part first and then pass the message on, so
    // that the default handling still happens. Start and Stop above are answered here alone.
    RouteMessage(WM_UPDATE_STATE, [this](quintptr w, qintptr l) {
        ApplyPanelFonts();
        return DefaultHandler(WM_UPDATE_STATE, w, l);
    });
    RouteMessage(WM_REFRESH_PROPERTIES, [this](quintptr w, qintptr l) {
        ShowOwnProperties(this);
        UpdateInfoPanel();
        ApplyPanelFonts();
        return DefaultHandler(WM_REFRESH_PROPERTIES, w, l);
    });

    UpdateCaption(this);
    // The panel keeps no placement of its own.
    ShowAsMdiChild(this, QString(), 580, 400);
    ShowPropertiesWhenActivated(this);
    UpdateInfoPanel();
    ApplyPanelFonts();
    UpdateResultPanel();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TOperatorPanelForm::~TOperatorPanelForm()
{
    // Shut down while the object is still a TOperatorPanelForm: once a base destructor runs,
    // virtual calls no longer reach overrides such as StopThreads.
    Shutdown();
}

// Builds a toolbar above two nested splitters: on the left the info, result and count panels one
// above the other, on the right the result tree. Without a main frame the image lists are empty
// and the tool buttons show their text instead of an icon.
void TOperatorPanelForm::BuildWindow()
{
    const QList<QImage> tools = MainFrame() ? MainFrame()->ImageList(2) : QList<QImage>();
    const QList<QImage> disabled = MainFrame() ? MainFrame()->ImageList(3) : QList<QImage>();
    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("Toolbar_Panel"));
    toolbar->setFixedHeight(45);
    auto *toolRow = new QHBoxLayout(toolbar);
    toolRow->setContentsMargins(2, 2, 2, 2);
    toolRow->setSpacing(2);
    auto tool = [&](const char *name, int image, const QString &tip) {
        auto *b = new QToolButton(toolbar);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(40, 40);
        b->setText(tip);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        // An index past the end of the list leaves a text button. ToolButton2 asks for image 34,
        // so it needs a list of at least 35.
        if (image < tools.size()) {
            QIcon icon(QPixmap::fromImage(tools[image]));
            if (image < disabled.size())
                icon.addPixmap(QPixmap::fromImage(disabled[image]), QIcon::Disabled);
            b->setIcon(icon);
            b->setIconSize(QSize(32, 32));
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        }
        toolRow->addWidget(b);
        return b;
    };
    ToolButton1 = tool("ToolButton1", 0, QStringLiteral("Start"));
    ToolButton2 = tool("ToolButton2", 34, QStringLiteral("Restart"));
    ToolButton3 = tool("ToolButton3", 1, QStringLiteral("Stop"));
    ToolButton3->setEnabled(false);
    toolRow->addStretch(1);
    connect(ToolButton1, &QToolButton::clicked, this, [this] { Start(this); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { Restart(this); });
    connect(ToolButton3, &QToolButton::clicked, this, [this] { Stop(this); });

    Main_Splitter = new QSplitter(Qt::Horizontal, this);
    General_Panel = new QSplitter(Qt::Vertical, Main_Splitter);
    General_Panel->setObjectName(QStringLiteral("General_Panel"));
    General_Panel->setChildrenCollapsible(false);

    Info_Panel = new QGroupBox(General_Panel);
    Info_Panel->setObjectName(QStringLiteral("Info_Panel"));
    Info_Panel->setMinimumHeight(50);
    auto *info = new QVBoxLayout(Info_Panel);
    Label1 = MakeLabel(Info_Panel, QStringLiteral("Label1"), Qt::AlignCenter);
    Label2 = MakeLabel(Info_Panel, QStringLiteral("Label2"), Qt::AlignCenter);
    Label3 = MakeLabel(Info_Panel, QStringLiteral("Label3"), Qt::AlignLeft | Qt::AlignVCenter);
    Label4 = MakeLabel(Info_Panel, QStringLiteral("Label4"), Qt::AlignLeft | Qt::AlignVCenter);
    for (QLabel *l : {Label1, Label2, Label3, Label4})
        info->addWidget(l);
    info->addStretch(1);

    Result_Panel = new QWidget(General_Panel);
    Result_Panel->setObjectName(QStringLiteral("Result_Panel"));
    Result_Panel->setMinimumHeight(50);
    auto *result = new QVBoxLayout(Result_Panel);
    result->setContentsMargins(5, 5, 5, 5);
    Ovr_Res_Panel = MakeLabel(Result_Panel, QStringLiteral("Ovr_Res_Panel"), Qt::AlignCenter);
    Ovr_Res_Panel->setAutoFillBackground(true);
    Ovr_Res_Panel->setFrameShape(QFrame::StyledPanel);
    result->addWidget(Ovr_Res_Panel);

    Stats_Panel = new QWidget(General_Panel);
    Stats_Panel->setObjectName(QStringLiteral("Stats_Panel"));
    Stats_Panel->setMinimumHeight(50);
    auto *stats = new QGridLayout(Stats_Panel);
    stats->setContentsMargins(0, 2, 0, 2);
    stats->setSpacing(0);
    Label6 = MakeLabel(Stats_Panel, QStringLiteral("Label6"), Qt::AlignCenter);
    Label7 = MakeLabel(Stats_Panel, QStringLiteral("Label7"), Qt::AlignCenter);
    Label8 = MakeLabel(Stats_Panel, QStringLiteral("Label8"), Qt::AlignCenter);
    Label9 = MakeLabel(Stats_Panel, QStringLiteral("Label9"), Qt::AlignHCenter | Qt::AlignTop);
    Label10 = MakeLabel(Stats_Panel, QStringLiteral("Label10"), Qt::AlignHCenter | Qt::AlignTop);
    Label11 = MakeLabel(Stats_Panel, QStringLiteral("Label11"), Qt::AlignHCenter | Qt::AlignTop);
    Label8->setText(QStringLiteral("TOTAL"));
    // Each pair is a caption and the number under it, and fills one column: passed, failed, TOTAL.
    QLabel *const columns[3][2] = {{Label6, Label9}, {Label7, Label10}, {Label8, Label11}};
    for (int c = 0; c < 3; ++c) {
        stats->addWidget(columns[c][0], 0, c);
        stats->addWidget(columns[c][1], 1, c);
        // Three columns of one third each, whatever the panel's width.
        stats->setColumnStretch(c, 1);
    }
    stats->setRowStretch(1, 1);

    Client_Panel = new QWidget(Main_Splitter);
    Client_Panel->setObjectName(QStringLiteral("Client_Panel"));
    auto *client = new QVBoxLayout(Client_Panel);
    client->setContentsMargins(0, 0, 0, 0);
    ClientCaption = MakeLabel(Client_Panel, QStringLiteral("ClientCaption"), Qt::AlignCenter);
    // The caption and the tree share one place and take turns: StartCycle hides the tree and shows
    // the caption, and each way a cycle ends has to swap them back.
    ClientCaption->hide();
    TreeView1 = new QTreeWidget(Client_Panel);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setIconSize(QSize(16, 16));
    new TPanelRowDelegate(TreeView1);
    client->addWidget(ClientCaption, 1);
    client->addWidget(TreeView1, 1);

    Main_Splitter->setChildrenCollapsible(false);
    Main_Splitter->setStretchFactor(0, 0);
    Main_Splitter->setStretchFactor(1, 1);
    General_Panel->setStretchFactor(0, 0);
    General_Panel->setStretchFactor(1, 1);
    General_Panel->setStretchFactor(2, 0);
    ApplySplitterSizes();
    connect(Main_Splitter, &QSplitter::splitterMoved, this, [this] { StoreSplitterSizes(); });
    connect(General_Panel, &QSplitter::splitterMoved, this, [this] { StoreSplitterSizes(); });

    ClientLayout()->addWidget(toolbar);
    ClientLayout()->addWidget(Main_Splitter, 1);
}

void TOperatorPanelForm::ApplySplitterSizes()
{
    // Each pane gets at least 50, whatever the settings say. A stored width of 200 leaves 564 -
    // 200 = 364 for the tree. QSplitter spreads the sizes over the space it really has, so they
    // act as proportions.
    const int width = qMax(50, settings.generalPanelWidth);
    Main_Splitter->setSizes({width, qMax(50, 564 - width)});
    // A result panel of height 0 takes what the other two leave.
    const int info = qMax(50, settings.infoPanelHeight), stats = qMax(50, settings.statsPanelHeight);
    // The 45 is the toolbar's fixed height. With 100 for info and 80 for statistics the result
    // panel gets 361 - 45 - 100 - 80 = 136.
    const int result = settings.resultPanelHeight > 0 ? settings.resultPanelHeight : 361 - 45 - info - stats;
    General_Panel->setSizes({info, qMax(50, result), stats});
}

// Keeps the user's last drag in the settings. It also stores a real height for the result panel,
// so after a drag the rule for height 0 in ApplySplitterSizes no longer applies.
void TOperatorPanelForm::StoreSplitterSizes()
{
    const QList<int> across = Main_Splitter->sizes();
    const QList<int> down = General_Panel->sizes();
    if (across.size() == 2)
        settings.generalPanelWidth = across[0];
    if (down.size() == 3) {
        settings.infoPanelHeight = down[0];
        settings.resultPanelHeight = down[1];
        settings.statsPanelHeight = down[2];
    }
}

// --- cycles ----------------------------------------------------------------------------------------

bool TOperatorPanelForm::IsRunning() const
{
    // True from just before the thread starts until the end handler or AbandonCycle lets go of it,
    // so it still holds while the end handler judges the cycle.
    return sequencerThread_ != nullptr;
}

void TOperatorPanelForm::Start(QObject *)
{
    StartCycle(false, false);
}

void TOperatorPanelForm::Restart(QObject *)
{
    StartCycle(true, false);
}

bool TOperatorPanelForm::StartFromClient(bool restart)
{
    // Read before the call, because StartCycle also returns true when a cycle is already running.
    // Without this, a client's start during a cycle begun at the station would mark that cycle as
    // the client's.
    const bool idle = !IsRunning();
    const bool started = StartCycle(restart, true);
    // While the cycle the client started runs, its connection does not give way to a newcomer.
    if (idle)
        clientCycle_ = IsRunning();
    return started;
}

void TOperatorPanelForm::Button1Click(QObject *)
{
    Start(this);
}

void TOperatorPanelForm::Button2Click(QObject *)
{
    Restart(this);
}

// Start and Restart, from the station or from the client, all come through here. False means the
// start was refused, for want of a sequence or because the editor is running one; a cycle already
// running counts as success. quiet leaves out the boxes, so that a client's request does not put
// one up at the station.
bool TOperatorPanelForm::StartCycle(bool restart, bool quiet)
{
    if (!Mset || Mset->sequence.isEmpty()) {
        if (!quiet)
            ModalUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Warning! No measurement sequence has been yet defined"),
                                 IModalUi::OkOnly, IModalUi::Warning);
        return false;
    }
    if (IsRunning())
        return true;
    // One sequence runs at a time over the instruments: the editor's trial run would take the
    // cycle's instruments from it, and its end would stop them.
    const QList<TSequencerForm *> editors =
        Owner() ? Owner()->findChildren<TSequencerForm *>() : QList<TSequencerForm *>();
    if (std::any_of(editors.begin(), editors.end(), [](const TSequencerForm *e) { return e->IsRunning(); })) {
        if (!quiet)
            ModalUi().MessageBox(QStringLiteral("Ixo"),
                                 QStringLiteral("Warning! The sequence editor is running the sequence"),
                                 IModalUi::OkOnly, IModalUi::Warning);
        return false;
    }
    clientCycle_ = false;
    ClientCaption->setText(QStringLiteral("Running sequence..."));
    TreeView1->collapseAll();
    TreeView1->hide();
    ClientCaption->show();
    // With the value 1 the earlier cycles go from both the data and the tree. The index becomes
    // -1, so RemoveCycle below finds nothing to do. SeqNo and the counts stay, and the numbering
    // goes on.
    if (settings.keepResults == 1) {
        results_.children.clear();
        TreeView1->clear();
        cycleIndex_ = -1;
    }
    // Has to come before the new node is added, while cycleIndex_ still points at the cycle to be
    // repeated.
    if (restart)
        RemoveCycle();
    SerNo.clear();
    LotNo.clear();
    Measurements.clear();
    SequenceText.clear();
    cycleNotices_.clear();
    // Restart repeats the last cycle under its number and takes its count back; with no counted
    // cycle to repeat it is a new cycle, so that TOTAL never falls behind what it counts.
    if (restart && lastCounted_ != Counted::Nothing) {
        // Each comparison is 0 or 1, so only the count that took the last cycle goes down. After
        // ten cycles with 7 passed and 3 failed, the last one failed, a restart leaves 7 and 2 and
        // SeqNo at 10 until the repeat is counted.
        passedCount -= lastCounted_ == Counted::Passed;
        failedCount -= lastCounted_ == Counted::Failed;
        stoppedCount -= lastCounted_ == Counted::Stopped;
    } else {
        // The base is read once, before the first new number is given out; ClearResults makes the
        // next new cycle read it again.
        if (!seqNoBaseRead_)
            ReadSeqNoBase();
        ++SeqNo;
    }
    // The verdict has been taken back or belongs to an older cycle. It must not be taken back
    // again before Count stores a new one.
    lastCounted_ = Counted::Nothing;
    // Refreshes manufacturerCopy and modelCopy from the set; the identity rows below are made from
    // them.
    UpdateInfoPanel();

    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    cycleDateTime = locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), QLocale::LongFormat);
    results_.passText = settings.DisplayPassText;
    results_.failText = settings.DisplayFailText;
    // The reference stays good for the lines below because nothing more is added to
    // results_.children itself, only to the new node.
    TResultNode &cycle = results_.Add(QStringLiteral("Name: ") + (Mset ? Mset->name : QString()));
    cycle.Add(QStringLiteral("Manufacturer: ") + manufacturerCopy, TResultNode::Information);
    cycle.Add(QStringLiteral("Model: ") + modelCopy, TResultNode::Information);
    cycle.Add(QStringLiteral("Date/Time: ") + cycleDateTime, TResultNode::Information);
    cycle.Add(QStringLiteral("Seq No: ") + QString::number(CycleNumber()), TResultNode::Information);
    cycle.Add(QStringLiteral("Ser No: ") + SerialNumber(), TResultNode::Information);
    cycle.Add(QStringLiteral("Lot No: ") + LotNumber(), TResultNode::Information);
    cycleIndex_ = int(results_.children.size()) - 1;
    cycleDropped_ = false;
    QTreeWidgetItem *item = MakeItem(cycle);
    TreeView1->addTopLevelItem(item);
    if (!restart)
        item->setExpanded(true);

    // The codes are 0 for passed, -1 for failed and 1 for no verdict yet, which leaves the result
    // panel blank in button colours.
    overallResult = 1;
    UpdateResultPanel();
    SetStatusText(0, QStringLiteral("Running..."));
    SetStatusText(2, QString());
    // WatchdogTicks adds the saved ticks to the running clock, so both have to start from zero.
    watchdogTicks_ = 0;
    watchdogClock_.start();
    watchdogTimer_->start();

    // The thread keeps a pointer into results_: no cycle node is added or removed until it ends.
    auto run = std::make_shared<TSequencerThread>(Owner(), this, &results_, &results_.children[size_t(cycleIndex_)], Mset);
    run->steps = Mset->sequence;
    run->commandTimeoutMs = Mset->commandTimeoutMs;
    run->setPriority(ThreadPriority::TimeCritical);
    // Set before Start, so that a run that ends quickly still finds its handler.
    run->OnTerminate = [this](TWorkerThread *t) { SequencerThreadTerminate(t); };
    // Comes before the interface is installed and the buttons are updated: both ask IsRunning, and
    // TCycleModalUi treats boxes in the ordinary way as long as that is false.
    sequencerThread_ = run;
    // From here on no message box holds the cycle up.
    if (!cycleUi_)
        cycleUi_ = TCycleModalUi::Install(*this);
    UpdateButtons();
    // The cycle's steps on Detached instruments go on at once and what those measure never reaches
    // the cycle: the station says so, as the editor does before its run, and so does the report.
    const QStringList detached = DetachedTargets(Owner(), run->steps);
    detachedWarning_ = detached.isEmpty() ? QString() : DetachedWarning(detached);
    // When the thread does not start, the set-up is undone here. The cycle already has its number,
    // so it counts as stopped to keep the counts adding up to SeqNo, and its node is removed.
    if (!run->Start()) {
        EndCycleUi();
        sequencerThread_.reset();
        Count(Counted::Stopped);
        UpdateInfoPanel();
        RemoveCycle();
        watchdogTimer_->stop();
        TreeView1->show();
        ClientCaption->hide();
        SetStatusText(0, QStringLiteral("Idle"));
        UpdateButtons();
    } else if (!detachedWarning_.isEmpty()) {
        // The cycle's own interface is installed by now, so this box does not wait: it becomes a
        // notice at the station, and its text is kept for the cycle's report.
        ModalUi().MessageBox(QStringLiteral("Ixo"), detachedWarning_, IModalUi::OkOnly, IModalUi::Warning);
    }
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    return true;
}

void TOperatorPanelForm::Stop(QObject *)
{
    // The local copy keeps the thread object alive: the end handler that runs inside WaitFor
    // resets sequencerThread_, which could otherwise be the last owner.
    if (const std::shared_ptr<TSequencerThread> run = sequencerThread_) {
        PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
        run->WaitFor(); // runs the end-of-cycle handler meanwhile
    }
    ClientCaption->clear();
    ClientCaption->hide();
    TreeView1->show();
}

void TOperatorPanelForm::UpdateButtons()
{
    const bool running = IsRunning();
    ToolButton1->setEnabled(!running);
    ToolButton2->setEnabled(!running);
    ToolButton3->setEnabled(running);
}

// The end of a run that was not abandoned. A completed or broken run whose node is still there is
// judged, counted and reported as JSON; one that ended otherwise counts as stopped and loses its
// node. Then the panel is made idle, and only after that does the client get its answer.
// AbandonCycle unhooks this handler, so a cycle given up there does not pass through it.
void TOperatorPanelForm::SequencerThreadTerminate(TWorkerThread *thread)
{
    auto *run = dynamic_cast<TSequencerThread *>(thread);
    // A number waiting in pendingSerNo wins over one set during the run; an empty one changes
    // nothing. The lot follows the same rule.
    if (!pendingSerNo.isEmpty())
        SerNo = pendingSerNo;
    if (!pendingLotNo.isEmpty())
        LotNo = pendingLotNo;
    // A run that broke (a line that cannot run, an instrument that could not start) is judged like
    // a completed one, but never passes: its reports stay in the tree and the client hears of it.
    const bool broken = run && run->Reason() == TSequencerThread::EndReason::Failed;
    const bool completed = run && (run->Reason() == TSequencerThread::EndReason::Completed || broken);
    bool reported = false;
    if (completed && cycleIndex_ >= 0 && !cycleDropped_) {
        TResultNode &cycle = results_.children[size_t(cycleIndex_)];
        if (cycle.children.size() > size_t(LotNoRow)) {
            cycle.children[SerNoRow].text = QStringLiteral("Ser No: ") + SerNo;
            cycle.children[LotNoRow].text = QStringLiteral("Lot No: ") + LotNo;
        }
        // A cycle that no step judged (its instruments Detached, a generator alone, no instrument
        // at all) tested the unit in nothing: it fails with that reason, as a broken run does, and
        // counts as failed under its number.
        const bool unjudged = !broken && CycleResult() == 1;
        // unjudged is settled before ReportCycleTrouble runs, because that call can add a node of
        // the panel's own to the cycle, and CycleResult would take it for an instrument's report.
        QString error;
        if (broken)
            error = run->ErrorText();
        else if (unjudged)
            error = detachedWarning_.isEmpty() ? UnjudgedCycleReason({}) : detachedWarning_;
        // What went wrong on the way is told to the client in the report; the reason a run failed
        // without a verdict of its instruments also stays in the tree.
        ReportCycleTrouble(broken || unjudged ? &cycle : nullptr, error);
        TJsonWriter sequence;
        sequence.AddString(QStringLiteral("Name"), Mset ? Mset->name : QString());
        sequence.AddString(QStringLiteral("Manufacturer"), manufacturerCopy);
        sequence.AddString(QStringLiteral("Model"), modelCopy);
        sequence.AddString(QStringLiteral("DateTime"), cycleDateTime);
        // A broken run fails, also when it broke before any instrument reported.
        overallResult = broken || unjudged ? -1 : CycleResult();
        const bool passed = overallResult == 0;
        sequence.AddInteger(QStringLiteral("SeqNo"), CycleNumber());
        sequence.AddString(QStringLiteral("SerNo"), SerNo);
        sequence.AddString(QStringLiteral("LotNo"), LotNo);
        // The client's number has another sense than the member: overallResult 0 (passed) is sent
        // as 1, and -1 (failed) as 0.
        sequence.AddInteger(QStringLiteral("OverallResult"), passed ? 1 : 0);
        Count(passed ? Counted::Passed : Counted::Failed);
        cycle.imageIndex = passed ? TResultNode::Passed : TResultNode::Failed;
        // Rebuilds the shown item from the node, so it comes after the serial, lot, notices and
        // verdict icon have been put there.
        RefreshCycleItem();
        if (QTreeWidgetItem *item = TreeView1->topLevelItem(cycleIndex_))
            item->setExpanded(true);
        SequenceText = sequence.Text();
        reported = true;
    } else {
        // The run was stopped or timed out, or its node was dropped meanwhile. It leaves no line
        // in the tree but still counts, so TOTAL matches its parts.
        Count(Counted::Stopped);
        RemoveCycle();
    }
    ClientCaption->clear();
    ClientCaption->hide();
    TreeView1->show();
    // Both numbers belonged to the unit just tested; left in place they would label the next one
    // too.
    pendingSerNo.clear();
    pendingLotNo.clear();
    UpdateResultPanel();
    UpdateInfoPanel();
    // IsRunning turns false here. The node is no longer needed by the run, and UpdateButtons below
    // must find the panel idle to enable Start again.
    sequencerThread_.reset();
    SetStatusText(0, QStringLiteral("Idle"));
    // Read before the clock is invalidated, since WatchdogTicks leaves out an invalid clock. 1234
    // ticks are shown as 12.34 sec.; time spent in prompts that paused the watchdog is not in it.
    const quint32 ticks = WatchdogTicks();
    watchdogTimer_->stop();
    watchdogTicks_ = ticks;
    watchdogClock_.invalidate();
    SetStatusText(2, QStringLiteral("Last cycle: ") + QString::number(ticks / 100.0, 'f', 2) + QStringLiteral(" sec."));
    EndCycleUi();
    UpdateButtons();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    // The cycle report or the time-out reply goes out once the panel takes the next Start: a
    // controller that starts the next unit at once is never ignored.
    if (!server_->HasClient())
        return;
    // A judged cycle sends its report and a timed-out one the time-out reply. A cycle that was
    // stopped in some other way sends nothing from here.
    if (reported)
        SendResponse(PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtCycleReport, lastRequest,
                                       [this](TJsonWriter &w) { AddCycleReportData(w, SequenceText, Measurements); }));
    else if (run && run->Reason() == TSequencerThread::EndReason::TimedOut)
        SendTimeout();
}

void TOperatorPanelForm::AddCycleNotice(const QString &text)
{
    // A text that comes up at several steps is reported once, in the place where it first
    // appeared.
    if (!cycleNotices_.contains(text))
        cycleNotices_.append(text);
}

// Turns the error and the notices gathered during the cycle into one measurement entry for the
// client. With a null cycle the entry goes only into Measurements and not into the tree. Only an
// error makes the entry fail; notices alone are information.
void TOperatorPanelForm::ReportCycleTrouble(TResultNode *cycle, const QString &error)
{
    QStringList notices = cycleNotices_;
    // The Detached warning can be both: StartCycle shows it as a box, which makes it a notice, and
    // an unjudged cycle gives it as its reason. Taking it out here keeps it from being told twice.
    notices.removeAll(error);
    if (error.isEmpty() && notices.isEmpty())
        return;
    // One entry of the panel's own among the measurements; in the tree only for a cycle that failed
    // without a verdict of its instruments, whose verdict it is: "Cycle: FAILED (why)", the field a
    // results line gives an instrument's verdict.
    MeasurementResult r(MeasurementResult::Identity{Name(), Title, kind, subkind}, cycle, &results_);
    // A tree row is one line, so "A\nB" becomes "A B"; the JSON fields below keep the line breaks.
    // The parameter is taken by value because replace changes it.
    auto row = [](QString text) { return text.replace(u'\r', u' ').replace(u'\n', u' ').simplified(); };
    if (!error.isEmpty()) {
        r.AddVerdictRow(CycleVerdictLabel, false, row(error));
        r.Json().AddString(QStringLiteral("Error"), error);
        r.Fail();
    }
    for (const QString &notice : std::as_const(notices))
        r.AddRow(row(notice), TResultNode::Information);
    if (!notices.isEmpty())
        r.Json().AddString(QStringLiteral("Notices"), notices.join(u'\n'));
    r.Finish();
    MeasurementResult::AppendMeasurement(Measurements, r.Text());
}

// For boxes that the user at the station has called up, such as closing, clearing or exporting.
// The cycle's own interface would push a question to the client and not wait for a plain message;
// the one behind it shows both as usual.
IModalUi &TOperatorPanelForm::StationUi() const
{
    return cycleUi_ ? cycleUi_->Behind() : ModalUi();
}

void TOperatorPanelForm::EndCycleUi()
{
    if (cycleUi_) {
        // Uninstall returns null when another interface was put in front meanwhile. The object
        // then stays where it is, and the panel only forgets its pointer.
        if (std::unique_ptr<IModalUi> ended = cycleUi_->Uninstall())
            retiredUis_.push_back(std::move(ended));
        cycleUi_ = nullptr;
    }
    // One whose prompt is still open further down the stack is freed later.
    std::erase_if(retiredUis_, [](const std::unique_ptr<IModalUi> &ui) {
        // The cast holds because the list takes in nothing but what Uninstall returned. An object
        // still busy stays until a later call finds its prompt closed.
        return !static_cast<const TCycleModalUi *>(ui.get())->Busy();
    });
}

// Counts one ended cycle and remembers how, so that Restart can take exactly that back. Call it
// once for a cycle: a second call would push the three counts above SeqNo, and a restart takes
// back only one.
void TOperatorPanelForm::Count(Counted counted)
{
    passedCount += counted == Counted::Passed;
    failedCount += counted == Counted::Failed;
    stoppedCount += counted == Counted::Stopped;
    lastCounted_ = counted;
}

// Gives 1 without any report, -1 when something failed, else 0. Nodes behind the identity rows are
// the reports; a Failed icon on a report or on one of its direct rows is enough. Two instruments,
// one of them with a single failed row, give -1. A cycle with just its six identity rows gives 1.
int TOperatorPanelForm::CycleResult() const
{
    if (cycleIndex_ < 0 || cycleDropped_)
        return 1;
    const TResultNode &cycle = results_.children[size_t(cycleIndex_)];
    bool reported = false, failed = false;
    for (size_t i = IdentityRows; i < cycle.children.size(); ++i) {
        const TResultNode &instrument = cycle.children[i];
        reported = true;
        failed = failed || instrument.imageIndex == TResultNode::Failed;
        for (const TResultNode &row : instrument.children)
            failed = failed || row.imageIndex == TResultNode::Failed;
    }
    if (!reported)
        return 1;
    return failed ? -1 : 0;
}

// Takes the cycle out of the data and the tree. It must not run while the thread is alive, which
// holds a pointer to the node; DropCycle is the way to do it then.
void TOperatorPanelForm::RemoveCycle()
{
    if (cycleIndex_ < 0)
        return;
    if (size_t(cycleIndex_) < results_.children.size())
        results_.children.erase(results_.children.begin() + cycleIndex_);
    // takeTopLevelItem gives null for an index it does not have, and deleting null does nothing.
    delete TreeView1->takeTopLevelItem(cycleIndex_);
    cycleIndex_ = -1;
    cycleDropped_ = false;
}

void TOperatorPanelForm::DropCycle()
{
    // The running thread still holds the node: only the shown item goes now, the data at the end.
    if (cycleIndex_ < 0 || cycleDropped_)
        return;
    // From now on CycleResult gives no verdict, and both the end handler and AbandonCycle remove
    // the node once the thread has ended.
    cycleDropped_ = true;
    if (QTreeWidgetItem *item = TreeView1->topLevelItem(cycleIndex_))
        item->setHidden(true);
}

quint32 TOperatorPanelForm::WatchdogTicks() const
{
    if (!watchdogClock_.isValid())
        return watchdogTicks_;
    // Time comes from the clock and not from counting timer events, so late or merged events lose
    // nothing. With 500 ticks saved and 1230 ms on the clock the result is 500 + 123 = 623.
    return watchdogTicks_ + quint32(watchdogClock_.elapsed() / WatchdogIntervalMs);
}

bool TOperatorPanelForm::WatchdogRunning() const
{
    return watchdogTimer_->isActive();
}

void TOperatorPanelForm::TimersHandle(bool enable)
{
    // Starting a running clock again would throw away the time since its last start, so a repeated
    // call has to do nothing.
    if (enable == watchdogTimer_->isActive())
        return;
    if (enable) {
        watchdogClock_.start();
        watchdogTimer_->start();
    } else {
        // The time so far is saved before the clock is made invalid; in the other order
        // WatchdogTicks would return only the old value and the last stretch would be lost.
        watchdogTicks_ = WatchdogTicks();
        watchdogClock_.invalidate();
        watchdogTimer_->stop();
    }
}

void TOperatorPanelForm::WatchdogTimerTimer()
{
    // The limit is compared in ticks of 10 ms: a watchdogLimit of 6 lets 6000 ticks pass, which is
    // 60 seconds of running time. The product is taken in 64 bits, so a large limit cannot wrap
    // round.
    if (WatchdogTicks() <= quint64(watchdogLimit) * 1000 || !IsRunning())
        return;
    // The end handler is unhooked by this call, so the counting, the status texts, the client's
    // reply and the display are dealt with here.
    AbandonCycle();
    Count(Counted::Stopped);
    UpdateInfoPanel();
    SetStatusText(0, QStringLiteral("Idle"));
    SetStatusText(2, QStringLiteral("Timeout"));
    if (server_->HasClient())
        SendTimeout();
    // The cycle stays in the tree without a verdict and counts as stopped; the panel is ready again.
    ClientCaption->clear();
    ClientCaption->hide();
    TreeView1->show();
    UpdateButtons();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TOperatorPanelForm::AbandonCycle()
{
    // Moved out first, so that the panel already counts as idle for whatever runs during the wait
    // below, while the local pointer keeps the thread alive. With no cycle running, run is null
    // and only the watchdog and the interface are tidied up.
    const std::shared_ptr<TSequencerThread> run = std::move(sequencerThread_);
    sequencerThread_.reset();
    if (run) {
        // Without this the end handler would run during WaitFor and judge or count the cycle a
        // second time.
        run->OnTerminate = nullptr;
        PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
        run->WaitFor(); // a prompt that closes meanwhile may resume the watchdog
    }
    // Only after the wait, since a prompt closing during it may have started the timer again.
    watchdogTicks_ = WatchdogTicks();
    watchdogClock_.invalidate();
    watchdogTimer_->stop();
    EndCycleUi();
    // The thread has ended, so the node of a dropped cycle can go now. One that was not dropped
    // stays, with the rows it had got so far.
    if (run && cycleDropped_)
        RemoveCycle();
}

void TOperatorPanelForm::StopThreads()
{
    // The cycle ends before the server does: while the run winds up, a prompt can still send
    // through server_.
    AbandonCycle();
    StopServer();
    TBaseIxoInstrumentForm::StopThreads();
}

void TOperatorPanelForm::closeEvent(QCloseEvent *event)
{
    if (!IsShutDown() && server_->HasClient()) {
        const QString text = QStringLiteral("There is currently a client (") + server_->ClientAddress() +
                             QStringLiteral(") connected\n. Do you want disconnect and close anyway?");
        // Asked through StationUi, because during a cycle the ordinary interface would send the
        // question to the very client it is about. Any answer but Yes keeps the window open.
        if (StationUi().MessageBox(QStringLiteral("Ixo"), text, IModalUi::YesNo, IModalUi::Question) != IModalUi::Yes) {
            event->ignore();
            return;
        }
    }
    TBaseIxoInstrumentForm::closeEvent(event);
}

void TOperatorPanelForm::mousePressEvent(QMouseEvent *event)
{
    if (IMainFrame *frame = MainFrame())
        frame->HideDockPanels();
    TBaseIxoInstrumentForm::mousePressEvent(event);
}

// --- reports and prompts (the sequencer's calls) ------------------------------------------------------

void TOperatorPanelForm::AppendMeasurement(const QByteArray &json)
{
    MeasurementResult::AppendMeasurement(Measurements, json);
    // The run puts its rows into results_ itself; the tree only shows them once the item is
    // rebuilt.
    RefreshCycleItem();
}

void TOperatorPanelForm::SetSerialNumber(const QString &serial)
{
    SerNo = serial;
    ShowCycleIdentity();
}

void TOperatorPanelForm::SetLotNumber(const QString &lot)
{
    LotNo = lot;
    ShowCycleIdentity();
}

void TOperatorPanelForm::ShowCycleIdentity()
{
    // Without a running cycle that has a shown node this does nothing, so callers such as
    // ServerConnect need not test first.
    if (!IsRunning() || cycleIndex_ < 0 || cycleDropped_ || size_t(cycleIndex_) >= results_.children.size())
        return;
    TResultNode &cycle = results_.children[size_t(cycleIndex_)];
    if (cycle.children.size() <= size_t(LotNoRow))
        return;
    cycle.children[SerNoRow].text = QStringLiteral("Ser No: ") + SerialNumber();
    cycle.children[LotNoRow].text = QStringLiteral("Lot No: ") + LotNumber();
    // Changes just the two rows and leaves the rest of the item alone, where RefreshCycleItem
    // would build all of it anew.
    if (QTreeWidgetItem *item = TreeView1->topLevelItem(cycleIndex_); item && item->childCount() > LotNoRow) {
        item->child(SerNoRow)->setText(0, cycle.children[SerNoRow].text);
        item->child(LotNoRow)->setText(0, cycle.children[LotNoRow].text);
    }
}

void TOperatorPanelForm::SequenceNumberTaken(int seqNo)
{
    // TOTAL stays the count of this station's cycles; the number moves on alone.
    seqNoBase_ = qint32(std::clamp<qint64>(qint64(seqNo) - SeqNo, 0, std::numeric_limits<qint32>::max() / 2));
    // The run wrote the number into the cycle's row; the tree shows it.
    RefreshCycleItem();
}

void TOperatorPanelForm::ReadSeqNoBase()
{
    // A set reopened, or the results cleared, goes on numbering after the lines its Export steps
    // have appended already, so that every line of a results file keeps a number of its own.
    StepVariables variables = CurrentStepVariables(Mset);
    variables.serialNumber = SerialNumber();
    variables.lotNumber = LotNumber();
    // The number the next cycle would get, since the count has not been raised yet when this runs.
    variables.sequenceNumber = SeqNo + 1;
    const qint64 highest = HighestExportedSeqNo(Mset ? Mset->sequence : QStringList(), variables);
    // With 40 as the highest number on file and SeqNo at 0 the base is 40. A lower number on file
    // than SeqNo gives 0 and not a negative base, and the upper bound of half the range leaves
    // room for adding SeqNo.
    seqNoBase_ = qint32(std::clamp<qint64>(highest - SeqNo, 0, std::numeric_limits<qint32>::max() / 2));
    seqNoBaseRead_ = true;
}

void TOperatorPanelForm::OperatorPromptOpened(HWND box, const QString &title, const QString &text, int dataType)
{
    openPrompt = {box, title, text, dataType};
    // The time the operator takes to answer does not count against the cycle. If a prompt below
    // has already paused the watchdog, this changes nothing.
    TimersHandle(false);
    SendUserMessage(title, text, dataType);
}

void TOperatorPanelForm::OperatorPromptClosed()
{
    openPrompt = {};
    TimersHandle(true);
}

bool TOperatorPanelForm::PromptOpen() const
{
    // The window is tested as well as the stored handle, so a record left behind by a box that is
    // gone does not count as an open prompt.
    return openPrompt.box != 0 && IsWindowHandle(openPrompt.box);
}

void TOperatorPanelForm::OperatorInputRefused()
{
    SendUserMessage(QString(), QString(), PanelProtocol::dtNone);
}

// --- the result tree widget -----------------------------------------------------------------------

QIcon TOperatorPanelForm::ResultIcon(int image) const
{
    if (image < 0 || !MainFrame())
        return QIcon();
    const QList<QImage> images = MainFrame()->ImageList(1);
    return image < images.size() ? QIcon(QPixmap::fromImage(images[image])) : QIcon();
}

// Copies a node and everything under it into new items. The result has no parent yet, so the
// caller must put it into the tree or delete it.
QTreeWidgetItem *TOperatorPanelForm::MakeItem(const TResultNode &node) const
{
    auto *item = new QTreeWidgetItem(QStringList{node.text});
    item->setIcon(0, ResultIcon(node.imageIndex));
    item->setData(0, Qt::UserRole, node.imageIndex);
    for (const TResultNode &child : node.children)
        item->addChild(MakeItem(child));
    return item;
}

void TOperatorPanelForm::RefreshCycleItem()
{
    if (cycleIndex_ < 0 || size_t(cycleIndex_) >= results_.children.size())
        return;
    QTreeWidgetItem *old = TreeView1->topLevelItem(cycleIndex_);
    // The item is replaced as a whole, so its open and hidden states have to be carried over; a
    // dropped cycle would otherwise show up again at the next report.
    const bool expanded = old && old->isExpanded();
    const bool hidden = old && old->isHidden();
    delete TreeView1->takeTopLevelItem(cycleIndex_);
    QTreeWidgetItem *item = MakeItem(results_.children[size_t(cycleIndex_)]);
    TreeView1->insertTopLevelItem(cycleIndex_, item);
    // Both states are kept by the tree and have no effect on an item outside one, so they are set
    // after the insertion.
    item->setExpanded(expanded);
    item->setHidden(hidden);
}

bool TOperatorPanelForm::ClearResults()
{
    // The running thread points into results_, so clearing it now would leave that pointer
    // dangling.
    if (IsRunning())
        return false;
    results_.children.clear();
    TreeView1->clear();
    cycleIndex_ = -1;
    cycleDropped_ = false;
    SeqNo = passedCount = failedCount = stoppedCount = 0;
    seqNoBase_ = 0;
    // Makes the next new cycle look up the highest exported number again, so that SeqNo starting
    // over at 1 does not repeat numbers already on file.
    seqNoBaseRead_ = false;
    lastCounted_ = Counted::Nothing;
    overallResult = 1;
    UpdateResultPanel();
    UpdateInfoPanel();
    return true;
}

void TOperatorPanelForm::SetClearResult(QObject *)
{
    if (IsRunning()) {
        StationUi().MessageBox(QStringLiteral("Ixo"),
                               QStringLiteral("Warning!\nA test cycle is running: the results cannot be cleared now."),
                               IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    // ClearResults tests for a running cycle once more, since a client may start one while this
    // question is open.
    if (StationUi().MessageBox(QStringLiteral("Ixo"),
                               QStringLiteral("Waring! All result will be cleared\nAre you sure you wish to continue?"),
                               IModalUi::YesNo, IModalUi::Question) == IModalUi::Yes)
        ClearResults();
}

// --- panels ---------------------------------------------------------------------------------------

void TOperatorPanelForm::UpdateInfoPanel()
{
    // The copies keep the last known texts, so the labels and the reports still have something to
    // show when there is no set.
    if (Mset) {
        manufacturerCopy = Mset->manufacturer;
        modelCopy = Mset->model;
        serialNumberCopy = Mset->serialNumber;
        nameCopy = Mset->name;
        authorCopy = Mset->author;
        companyCopy = Mset->company;
    }
    Label1->setText(nameCopy);
    Label2->setText(companyCopy);
    Label3->setText(QStringLiteral("Manufacturer : ") + manufacturerCopy);
    Label4->setText(QStringLiteral("Model : ") + modelCopy);
    auto colour = [](QLabel *label, TColor c) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(PlotColor(c).name()));
    };
    Label6->setText(settings.DisplayPassText);
    colour(Label6, settings.DisplayBackgroundPassColor);
    Label7->setText(settings.DisplayFailText);
    colour(Label7, settings.DisplayBackgroundFailColor);
    QString passed = QString::number(passedCount), failed = QString::number(failedCount);
    // Shares are taken of all cycles, stopped ones included: 7 passed, 2 failed and 1 stopped give
    // 70%, 20% and a TOTAL of 10 with "1 stopped". Before the first cycle there is nothing to
    // divide by.
    if (SeqNo != 0) {
        passed += u'\n' + Percent(passedCount, SeqNo);
        failed += u'\n' + Percent(failedCount, SeqNo);
    }
    Label9->setText(passed);
    Label10->setText(failed);
    // TOTAL counts the cycles that ended without a verdict too: they are shown, so the three add up.
    QString total = QString::number(SeqNo);
    if (stoppedCount > 0)
        total += u'\n' + QString::number(stoppedCount) + QStringLiteral(" stopped");
    Label11->setText(total);
}

void TOperatorPanelForm::UpdateResultPanel()
{
    QPalette p = Ovr_Res_Panel->palette();
    Ovr_Res_Panel->setFont(PlotFont(settings.DisplayFontName, settings.DisplayFontStyle, settings.DisplayFontSize));
    if (overallResult == 0 || overallResult == -1) {
        const bool passed = overallResult == 0;
        p.setColor(QPalette::Window, PlotColor(passed ? settings.DisplayBackgroundPassColor : settings.DisplayBackgroundFailColor));
        p.setColor(QPalette::WindowText, PlotColor(settings.resultFontColor));
        Ovr_Res_Panel->setText(passed ? settings.DisplayPassText : settings.DisplayFailText);
    } else {
        // Without a verdict the panel takes the button colours of the window, so that nothing of
        // the last cycle's colour is left while the next one runs.
        p.setColor(QPalette::Window, palette().color(QPalette::Button));
        p.setColor(QPalette::WindowText, palette().color(QPalette::ButtonText));
        Ovr_Res_Panel->clear();
    }
    Ovr_Res_Panel->setPalette(p);
}

void TOperatorPanelForm::ApplyPanelFonts()
{
    QPalette p = Ovr_Res_Panel->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Button));
    p.setColor(QPalette::WindowText, palette().color(QPalette::ButtonText));
    Ovr_Res_Panel->setPalette(p);
    const QFont big = PlotFont(settings.BigFontName, settings.BigFontStyle, settings.BigFontSize);
    const QFont small = PlotFont(settings.SmallFontName, settings.SmallFontStyle, settings.SmallFontSize);
    Label1->setFont(big);
    Label2->setFont(big);
    for (QLabel *l : {Label3, Label4, Label6, Label7, Label8, Label9, Label10, Label11})
        l->setFont(small);
    TreeView1->setFont(PlotFont(settings.ListFontName, settings.ListFontStyle, settings.ListFontSize));
    UpdateInfoPanel();
    // Comes last because the lines above have set the neutral colours; this puts back those of the
    // current verdict.
    UpdateResultPanel();
}

// --- settings -------------------------------------------------------------------------------------

PanelListValues TOperatorPanelForm::ListValues() const
{
    PanelListValues v;
    v.name = Name();
    v.serverEnabled = settings.serverEnabled;
    v.port = settings.TcpIpServerPort;
    v.keepResults = settings.keepResults;
    v.listenAllInterfaces = settings.listenAllInterfaces;
    v.tcpProgramSteps = settings.tcpProgramSteps;
    return v;
}

void TOperatorPanelForm::BuildPropertyList()
{
    BuildPanelPropertyList(ListValues(), PropertyRows, PropertyValues);
}

void TOperatorPanelForm::ApplyPropertyList(TPropertyRow *, int, int apply2)
{
    const PanelListValues v = ReadPanelPropertyList(PropertyValues, ListValues());
    setObjectName(v.name);
    settings.serverEnabled = v.serverEnabled;
    settings.TcpIpServerPort = v.port;
    settings.keepResults = v.keepResults;
    settings.listenAllInterfaces = v.listenAllInterfaces;
    settings.tcpProgramSteps = v.tcpProgramSteps;
    // Comes after all settings are stored, since it starts or stops the server by the values it
    // finds there.
    UpdateSettings(apply2);
}

void TOperatorPanelForm::UpdateSettings(int refresh)
{
    UpdateCaption(this);
    if (refresh == 1) {
        ApplySplitterSizes();
        ApplyPanelFonts();
        UpdateInfoPanel();
        UpdateResultPanel();
    }
    // The server is started only between cycles but can be switched off at any time.
    if (!IsRunning() && !server_->IsActive() && settings.serverEnabled == 1)
        StartServer();
    else if (settings.serverEnabled == 0 && server_->IsActive())
        StopServer();
}

void TOperatorPanelForm::StartServer()
{
    QString error;
    const int port = settings.TcpIpServerPort;
    // A port outside 1 to 65535, such as 0 or 70000, is turned down before the cast to quint16
    // could wrap it: 70000 would become 4464. No error text is set then, and the status shows
    // "Idle".
    const bool listening = port >= 1 && port <= 65535 &&
                           server_->Listen(quint16(port), settings.listenAllInterfaces == 1, &error);
    if (listening) {
        SetStatusText(1, QStringLiteral("Listening..."));
        return;
    }
    // A server that cannot listen is switched off where the user sees it, with the reason.
    settings.serverEnabled = 0;
    SetStatusText(1, error.isEmpty() ? QStringLiteral("Idle") : QStringLiteral("Port %1: %2").arg(port).arg(error));
    if (PropertyValues.size() > PanelRowServer) {
        // The row in the property list has to change along with the setting: ApplyPropertyList
        // reads the switch from these values and would otherwise turn the server on again.
        PropertyValues[PanelRowServer] = PanelServerSwitchLine(0);
        if (PropertyWindow)
            SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, quintptr(PanelRowServer), qintptr(Handle()));
    }
}

void TOperatorPanelForm::StopServer()
{
    if (!server_ || !server_->IsActive())
        return;
    server_->Stop();
    SetStatusText(1, QStringLiteral("Idle"));
}

void TOperatorPanelForm::SetAppearance(QObject *)
{
    // The string names the method UpdateAppearance, so renaming that method means changing the
    // text as well. The export sheet below is tied to UpdateExportResult in the same way.
    RunPropertySheet(*this, QString(), QStringLiteral("UpdateAppearance"),
                     [this](QStringList &rows, QStringList &values) { BuildPanelAppearanceSheet(settings, rows, values); });
}

void TOperatorPanelForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    // The values are read before the sheet is closed, as the form may not outlive its closing.
    ReadPanelAppearanceSheet(subSetupForm->PropertyValues, settings);
    subSetupForm->close();
    UpdateSettings(1);
}

void TOperatorPanelForm::SetExportResult(QObject *)
{
    RunPropertySheet(*this, QStringLiteral("Export"), QStringLiteral("UpdateExportResult"),
                     [this](QStringList &rows, QStringList &values) { BuildPanelExportSheet(exportChoice_, rows, values); });
}

void TOperatorPanelForm::UpdateExportResult(QObject *)
{
    if (!subSetupForm)
        return;
    // The choice is kept in the panel, so the next export sheet opens with what was entered last.
    exportChoice_ = ReadPanelExportSheet(subSetupForm->PropertyValues, exportChoice_);
    subSetupForm->close();
    ExportResultsToFile(exportChoice_.fileName, exportChoice_.writeMode, exportChoice_.separator,
                        exportChoice_.fieldDescription);
}

bool TOperatorPanelForm::ExportResultsToFile(const QString &fileName, int writeMode, int separator,
                                             int fieldDescription)
{
    // Only the cycles that ended with a verdict are written. One that runs has its results still
    // to come, and one the watchdog gave up never got the rest: either line would read as a unit
    // that failed nothing.
    TResultNode ended = results_;
    // Works on a copy, so the cycles left out of the file stay in results_ and in the tree.
    std::erase_if(ended.children, [](const TResultNode &cycle) {
        return cycle.imageIndex != TResultNode::Passed && cycle.imageIndex != TResultNode::Failed;
    });
    QString error;
    if (ExportPanelResults(fileName, writeMode, separator, fieldDescription, ended, &error))
        return true;
    StationUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Warning!\nThe results were not exported.\n") + error,
                           IModalUi::OkOnly, IModalUi::Warning);
    return false;
}

// --- the TCP server -------------------------------------------------------------------------------

void TOperatorPanelForm::SendResponse(const QByteArray &line)
{
    server_->Send(line);
}

void TOperatorPanelForm::SendUserMessage(const QString &title, const QString &text, int dataType)
{
    SendResponse(PanelResponseLine(PanelProtocol::Complete, dataType, lastRequest,
                                   [&](TJsonWriter &w) { AddUserMessageData(w, title, text); }));
}

void TOperatorPanelForm::SendTimeout()
{
    SendResponse(PanelPlainResponse(PanelProtocol::Timeout, lastRequest));
}

void TOperatorPanelForm::DisconnectClients()
{
    server_->DisconnectClients();
}

// Greets a new client and, if the cycle is waiting on a prompt, repeats that prompt afterwards, so
// that the greeting is the first thing the client reads.
void TOperatorPanelForm::ServerConnect(const QString &peer)
{
    // The serial and lot a controller set for the unit under test stay with its cycle, whoever
    // carries the cycle on (the same controller reconnecting, or one that takes its place). A
    // controller that comes to an idle station starts afresh: what an earlier one set for a unit
    // it never started must not label the next unit tested.
    if (!IsRunning()) {
        pendingSerNo.clear();
        pendingLotNo.clear();
    }
    ShowCycleIdentity();
    SendResponse(PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtSystem, lastRequest,
                                   [](TJsonWriter &w) { AddSystemData(w, QStringLiteral("Ixo server connected")); }));
    // A client that comes while the cycle waits on a prompt (the one before stopped answering, or
    // went away) is asked it, so that it can carry the cycle on to its end.
    if (PromptOpen())
        SendUserMessage(openPrompt.title, openPrompt.text, openPrompt.dataType);
    SetStatusText(1, QStringLiteral("Connected :") + peer);
}

void TOperatorPanelForm::ServerDisconnect()
{
    // A client lost because the server was switched off must not bring "Listening..." back, so
    // with the server inactive the text is left alone.
    if (server_->IsActive())
        SetStatusText(1, QStringLiteral("Listening..."));
}
