#include "sequencer/Sequencer_frm.h"

#include "instruments/Instrumentwindow.h"
#include "settings/Config.h"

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
}

void TSequencerForm::ShowModal()
{
    if (QWidget *frame = parentWidget())
        move(frame->geometry().center() - rect().center());
    RunModal(this);
}
