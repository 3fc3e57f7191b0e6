#include "Frameworktesthelpers.h"

#include <QGuiApplication>

void FrameworkTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    QGuiApplication::setQuitOnLastWindowClosed(false);
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
    auto scripted = std::make_unique<TScriptedModalUi>();
    // The raw pointer has to be taken before the move empties the unique_ptr; ui is usable only
    // while this object stays installed.
    ui = scripted.get();
    previousUi = SetModalUi(std::move(scripted));
    SetAudioBackends(LoopbackOnly);
    TTestInstrument::finishedLog.clear();
}

void FrameworkTest::TearDown()
{
    SetModalUi(std::move(previousUi));
    TRegistryStore::SetRegistryFile(QString());
    MixerResetLevels();
}

TFakeMainFrame::TFakeMainFrame()
{
    mdiArea = new QMdiArea(this);
    resize(800, 600);
}

QList<QObject *> TFakeMainFrame::Components() const
{
    QList<QObject *> live;
    for (const QPointer<QObject> &c : registry)
        if (c)
            live.append(c);
    return live;
}

void TFakeMainFrame::InsertComponent(QObject *component)
{
    if (!registry.contains(component))
        registry.append(component);
}

void TFakeMainFrame::RemoveComponent(QObject *component)
{
    registry.removeAll(component);
}

int ModifiedNotices(const TFakeMainFrame &frame)
{
    int n = 0;
    for (const TReceived &r : frame.received)
        n += r.message == WM_SET_MODIFIED && r.lParam == 1;
    return n;
}

qintptr TFakeMainFrame::WndProc(quint32 message, quintptr wParam, qintptr lParam)
{
    received.push_back({message, wParam, lParam, int(Components().size()),
                        int(mdiArea->subWindowList().size())});
    return 0;
}

TFakePropertyWindow::TFakePropertyWindow(QWidget *owner) : TBaseIxoForm(owner)
{
    setObjectName(QStringLiteral("PropertyWindow"));
    RouteMessage(WM_SHOW_PROPERTIES, [this](quintptr, qintptr l) {
        shown.push_back(l);
        return qintptr(0);
    });
}

void TQuitWaiter::Execute()
{
    Msg m;
    // GetMessage returns false on WM_QUIT, which ends the loop; other messages are taken off the
    // queue and dropped.
    while (GetMessage(m)) {
    }
}

std::vector<QString> TTestInstrument::finishedLog;

TTestInstrument::TTestInstrument(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                 const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = true;
    usePlaybackDevice = true;
    RouteMessage(WM_SOURCE_FINISHED, [this](quintptr, qintptr l) {
        sourceFinished.push_back(l);
        finishedLog.push_back(Name());
        return qintptr(0);
    });
    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        startThread = std::this_thread::get_id();
        return qintptr(1);
    });
    RouteMessage(WM_AUDIO_DATA, [this](quintptr, qintptr l) {
        audioThread = std::this_thread::get_id();
        auto d = Data();
        d->traceA.assign(4, float(l));
        d->traceCount = 3;
        ++audioBlocks;
        return qintptr(2);
    });
    RouteMessage(MM_MIXM_CONTROL_CHANGE, [this](quintptr, qintptr l) {
        mixerChanges.push_back(quint32(l));
        return qintptr(0);
    });
}

TTestInstrument::~TTestInstrument()
{
    // Virtual calls made from here still reach this class's StopThreads; once the base destructor
    // runs, the override and the worker member are gone.
    Shutdown();
}

void TTestInstrument::SetAppearance(QObject *sender)
{
    appearanceSender = sender;
}

void TTestInstrument::StopThreads()
{
    ++stopThreadsCalls;
    if (worker) {
        // The quit message has to come before the wait, or Execute would stay in its message loop
        // and WaitFor would not return.
        PostThreadMessage(worker->ThreadID(), WM_QUIT, 0, 0);
        worker->WaitFor();
    }
    TBaseIxoInstrumentForm::StopThreads();
}
