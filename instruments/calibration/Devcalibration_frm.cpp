#include "instruments/calibration/Devcalibration_frm.h"

#include "instruments/Instrumentwindow.h"
#include "platform/Modalui.h"

#include <QLayout>
#include <QMenu>
#include <QMenuBar>

namespace {

const QString CalFileFilter = QStringLiteral("Device calibration files (*.cal);;All files (*.*)");

}  // namespace

TDevCalibrationForm::TDevCalibrationForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                         const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // The devices chosen in the dialog decide which calibration sections it reads and writes.
    useRecordDevice = usePlaybackDevice = true;
    setParent(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Device and microphone calibration"));
    resize(584, 461);

    auto *bar = new QMenuBar(this);
    mnu_Calibration = bar->addMenu(QStringLiteral("Calibration"));
    mnu_Load = mnu_Calibration->addAction(QStringLiteral("Load"));
    mnu_Save = mnu_Calibration->addAction(QStringLiteral("Save"));
    connect(mnu_Load, &QAction::triggered, this, [this] { mnu_LoadClick(); });
    connect(mnu_Save, &QAction::triggered, this, [this] { mnu_SaveClick(); });
    layout()->setMenuBar(bar);
    ClientLayout()->addStretch(1);  // the status bar stays at the bottom

    LoadDeviceSettings();
    OpenAudioDevices();
    values = ReadCalibrationStore(recordDeviceName, playbackDeviceName);
    values.recordDeviceId = recordDeviceId;
    values.playbackDeviceId = playbackDeviceId;
    values.differenceRateIndex = sampleRateIndex;
}

void TDevCalibrationForm::mnu_SaveClick()
{
    const QString chosen = ModalUi().SaveFileName(QStringLiteral("Save as"), QString(), CalFileFilter);
    if (chosen.isEmpty())
        return;
    QString error;
    if (!SaveCalibrationFile(CalFileName(chosen), values, &error))
        ModalUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Warning!\nUnable to write file!\n") + error,
                             IModalUi::OkOnly, IModalUi::Warning);
}

void TDevCalibrationForm::mnu_LoadClick()
{
    const QString name = ModalUi().OpenFileName(QStringLiteral("Open"), QString(), CalFileFilter);
    if (name.isEmpty())
        return;
    const auto ask = [](const QString &question) {
        return ModalUi().MessageBox(QStringLiteral("Ixo"), question, IModalUi::YesNo, IModalUi::Question) ==
               IModalUi::Yes;
    };
    if (LoadCalibrationFile(name, values, ask) != 0)
        ModalUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Warning!\nUnable to read file!"),
                             IModalUi::OkOnly, IModalUi::Warning);
}

void TDevCalibrationForm::ShowModal()
{
    if (QWidget *frame = parentWidget())
        move(frame->geometry().center() - rect().center());
    RunModal(this);
}
