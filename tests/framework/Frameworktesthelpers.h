// Shared pieces of the framework tests: a private settings file and scripted modal UI, a main
// frame stand-in with its component registry, a property window that records what it is told,
// and a small instrument that records the messages it handles.
#pragma once

#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"
#include "platform/Workerthread.h"

#include <QList>
#include <QMdiArea>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir dir;
    TScriptedModalUi *ui = nullptr;
    std::unique_ptr<IModalUi> previousUi;
};

struct TReceived {
    quint32 message = 0;
    quintptr wParam = 0;
    qintptr lParam = 0;
    int componentsAtTheTime = 0;
    int subWindowsAtTheTime = 0;
};

class TFakeMainFrame : public QWidget, public TMessageTarget, public IMainFrame {
    Q_OBJECT

public:
    TFakeMainFrame();

    QList<QObject *> Components() const override;
    void InsertComponent(QObject *component) override;
    void RemoveComponent(QObject *component) override;
    void HideDockPanels() override { ++hideDockPanelsCalls; }
    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override;

    QMdiArea *mdiArea = nullptr;
    QList<QPointer<QObject>> registry;
    std::vector<TReceived> received;
    int hideDockPanelsCalls = 0;
};

class TFakePropertyWindow : public TBaseIxoForm {
    Q_OBJECT

public:
    explicit TFakePropertyWindow(QWidget *owner);
    std::vector<qintptr> shown;  // lParam of every WM_SHOW_PROPERTIES
};

// Waits for WM_QUIT on its own queue.
class TQuitWaiter : public TWorkerThread {
public:
    TQuitWaiter() : TWorkerThread(true) {}

protected:
    void Execute() override;
};

class TTestInstrument : public TBaseIxoInstrumentForm {
    Q_OBJECT

public:
    TTestInstrument(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                    const QString &name, mset *measurementSet);
    ~TTestInstrument() override;

    void SetAppearance(QObject *sender) override;

    // A worker of the instrument's own, stopped by StopThreads.
    std::shared_ptr<TQuitWaiter> worker;
    // Every WM_SOURCE_FINISHED, in arrival order across all test instruments.
    static std::vector<QString> finishedLog;
    std::vector<qintptr> sourceFinished;
    std::vector<quint32> mixerChanges;
    std::thread::id startThread, audioThread;
    std::atomic<int> audioBlocks{0};
    QObject *appearanceSender = nullptr;
    int stopThreadsCalls = 0;

protected:
    void StopThreads() override;
};

// Derives from an instrument class, not directly from the base.
class TDerivedTestInstrument : public TTestInstrument {
    Q_OBJECT

public:
    using TTestInstrument::TTestInstrument;
};

// A test instrument that counts its redraws instead of painting.
class TRedrawCountingInstrument : public TTestInstrument {
public:
    using TTestInstrument::TTestInstrument;
    void Redraw() override { ++redraws; }
    int redraws = 0;
};

// How many WM_SET_MODIFIED 1 notices the frame has received.
int ModifiedNotices(const TFakeMainFrame &frame);
