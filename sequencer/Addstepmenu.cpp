/*
 * Builds the popup from which a step is picked for the sequence and hands each pick to one
 * callback as a target and a command. The constructor lays down the entries that stay and counts
 * them. Each opening then deletes what stands behind that count and appends submenus for the
 * instrument windows open at that moment. Whatever is meant to stay must therefore be added before
 * the count is taken.
 */
#include "sequencer/Addstepmenu.h"

#include "sequencer/Sequencerthread.h"

#include <QActionGroup>

namespace {

const QStringList SequenceSteps = {QStringLiteral("MessageBox"),    QStringLiteral("Wait"),
                                   QStringLiteral("Loop"),          QStringLiteral("Execute"),
                                   QStringLiteral("SetSerial"),     QStringLiteral("SetLot"),
                                   QStringLiteral("OnPassExecute"), QStringLiteral("OnFailExecute"),
                                   QStringLiteral("Export")};

} // namespace

// chosen must hold a function: the entries call it without a test, and calling an empty
// std::function throws.
TAddStepMenu::TAddStepMenu(QWidget *parent, QWidget *mainForm, StepChosen chosen)
    : QMenu(parent), mainForm_(mainForm), chosen_(std::move(chosen))
{
    setObjectName(QStringLiteral("PopupMenu1"));
    QMenu *mode = addMenu(QStringLiteral("Edit mode"));
    // An action group is exclusive by default, so checking one mode unchecks the other.
    auto *group = new QActionGroup(this);
    appendMode_ = mode->addAction(QStringLiteral("Append mode"));
    insertMode_ = mode->addAction(QStringLiteral("Insert mode"));
    for (QAction *a : {appendMode_, insertMode_}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    appendMode_->setChecked(true);
    addSeparator();
    addAction(QStringLiteral("Comment"), this, [this] { chosen_(QString(), QStringLiteral("Comment")); });
    for (const QString &step : SequenceSteps)
        addAction(step, this, [this, step] { chosen_(QStringLiteral("Sequence"), step); });
    // Counts this menu's own actions: the submenu, the separator, Comment and nine steps make 12.
    // The two mode items belong to the submenu.
    fixedCount_ = int(actions().size());
    connect(this, &QMenu::aboutToShow, this, &TAddStepMenu::PopupMenu1Popup);
}

bool TAddStepMenu::InsertMode() const
{
    return insertMode_->isChecked();
}

QStringList TAddStepMenu::InstrumentSteps(int kind)
{
    QStringList steps;
    if (kind >= 1 && kind <= 10)
        steps = {QStringLiteral("Start"), QStringLiteral("Stop"), QStringLiteral("TriggerStart")};
    // Adds to the steps above: kind 1 gets eight entries, kind 7 only the first three.
    if (kind == 1 || kind == 2)
        steps += {QStringLiteral("SetOutputLevel"), QStringLiteral("Print"), QStringLiteral("MeasureToMemory"),
                  QStringLiteral("DeleteAllMemory"), QStringLiteral("YAutoRange")};
    if (kind == 50)
        steps = {QStringLiteral("SetTSParameter"), QStringLiteral("SetRe"), QStringLiteral("SetD"),
                 QStringLiteral("SetAirTemperature")};
    return steps;
}

void TAddStepMenu::PopupMenu1Popup()
{
    const QList<QAction *> entries = actions();
    // entries is a copy of the list, so removing actions does not shift the index.
    for (qsizetype i = fixedCount_; i < entries.size(); ++i) {
        removeAction(entries[i]);
        if (QMenu *sub = entries[i]->menu())
            sub->deleteLater();
        entries[i]->deleteLater();
    }
    const QList<TBaseIxoInstrumentForm *> forms = TSequencerThread::Instruments(mainForm_);
    if (forms.isEmpty())
        return;
    addSeparator();
    for (TBaseIxoInstrumentForm *form : forms) {
        if (form->kind == 100 || form->StartMode == 1)
            continue;
        const QString name = form->Name();
        QMenu *sub = addMenu(name);
        for (const QString &step : InstrumentSteps(form->kind))
            sub->addAction(step, this, [this, name, step] { chosen_(name, step); });
    }
}
