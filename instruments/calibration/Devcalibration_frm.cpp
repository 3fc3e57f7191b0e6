#include "instruments/calibration/Devcalibration_frm.h"

#include "instruments/Instrumentwindow.h"

TDevCalibrationForm::TDevCalibrationForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                         const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // The devices chosen in the dialog decide which calibration sections it reads and writes.
    useRecordDevice = usePlaybackDevice = true;
    setParent(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Device and microphone calibration"));
    resize(584, 461);
}

void TDevCalibrationForm::ShowModal()
{
    if (QWidget *frame = parentWidget())
        move(frame->geometry().center() - rect().center());
    RunModal(this);
}
