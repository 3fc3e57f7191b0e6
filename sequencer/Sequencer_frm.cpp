#include "sequencer/Sequencer_frm.h"

#include "framework/Dialogkit.h"
#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Messages.h"
#include "sequencer/Sequencerthread.h"
#include "settings/Config.h"

#include <QKeyEvent>

TSequencerForm::TSequencerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                               const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    setParent(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Sequence Editor"));
    const Config config;
    resize(
        qBound(200, config.ReadInteger(QStringLiteral("Sequence"), QStringLiteral("LastWidth"), 700), 32767),
        qBound(150, config.ReadInteger(QStringLiteral("Sequence"), QStringLiteral("LastHeight"), 550),
               32767));

    RouteMessage(WM_SEQUENCE_STEP, [this](quintptr row, qintptr) {
        currentRow = int(row);
        return qintptr(0);
    });
    InstallKeyPreview(this, keyPreview_);
}

TSequencerForm::~TSequencerForm()
{
    RemoveKeyPreview(this, keyPreview_);
    Shutdown();
}

bool TSequencerForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (widget && (widget == this || isAncestorOf(widget)) && !(key->modifiers() & Qt::ControlModifier)) {
            if (key->key() == Qt::Key_F9) {
                Start(this);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                Stop(this);
                return true;
            }
        }
    }
    return TBaseIxoInstrumentForm::eventFilter(watched, event);
}

void TSequencerForm::ShowModal()
{
    if (QWidget *frame = parentWidget())
        move(frame->geometry().center() - rect().center());
    RunModal(this);
}

bool TSequencerForm::IsRunning() const
{
    return sequencerThread_ != nullptr;
}

void TSequencerForm::Start(QObject *sender)
{
    if (sequencerThread_) {
        Stop(sender);
        return;
    }
    runList = Mset ? Mset->sequence : QStringList();
    auto run = std::make_shared<TSequencerThread>(Owner(), this, nullptr, nullptr, Mset);
    run->steps = runList;
    run->commandTimeoutMs = Mset ? quint32(std::max(Mset->commandTimeoutMs, 0)) : 0;
    run->setPriority(ThreadPriority::TimeCritical);
    QPointer<TSequencerForm> self(this);
    run->OnTerminate = [self](TWorkerThread *) {
        if (self)
            self->RunEnded();
    };
    sequencerThread_ = run;
    SetStatusText(0, QStringLiteral("Running..."));
    if (!run->Start()) {
        run->OnTerminate = nullptr;
        RunEnded();
    }
}

void TSequencerForm::Stop(QObject *)
{
    if (std::shared_ptr<TSequencerThread> run = sequencerThread_) {
        PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
        run->WaitFor();
    }
}

void TSequencerForm::RunEnded()
{
    sequencerThread_.reset();
    SetStatusText(0, QStringLiteral("Idle"));
    Perform(Handle(), WM_SEQUENCE_STEP, 0, 0);
}

void TSequencerForm::StopThreads()
{
    if (std::shared_ptr<TSequencerThread> run = std::move(sequencerThread_)) {
        run->OnTerminate = nullptr;
        PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
        run->WaitFor();
    }
    TBaseIxoInstrumentForm::StopThreads();
}
