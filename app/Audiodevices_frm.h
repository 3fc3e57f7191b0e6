#pragma once
// TAudioDevSetupForm: the audio devices dialog. It chooses the playback and record devices, the
// sample rate and the bit depth. Owned by the main frame it edits the program-wide defaults of the
// settings section "Devices" (written on Ok after a question); owned by an instrument it edits that
// instrument's device settings in memory (the measurement set then counts as modified). Devices are
// listed by name with their device ids kept beside the names, so a device whose capabilities cannot
// be read never shifts the choice.
// GUI thread only; the caller runs ShowModal and frees the dialog.
#include "framework/Baseixo_frm.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

class QFrame;
class QPushButton;
class TPropertyRowBox;

class TAudioDevSetupForm : public TBaseIxoForm {
    Q_OBJECT

public:
    // owner: the main frame (the stored defaults), an instrument (its own devices), or null (nothing).
    explicit TAudioDevSetupForm(QWidget *owner);

    // The working copy, taken from the owner when the dialog is made and changed only by Ok.
    int recordDeviceId = 0;
    int playbackDeviceId = 0;
    QString recordDeviceName;
    QString playbackDeviceName;
    int sampleRateIndex = 0;  // 44100, 48000, 96000, 192000 Hz
    int bitDepthIndex = 0;    // 16, 24, 32 bits
    bool showInput = false;
    bool showOutput = false;

    TPropertyRowBox *ScrollBox1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btn_Ok = nullptr;
    QPushButton *btn_Cancel = nullptr;
    QPushButton *btn_Refresh = nullptr;

    // Lists the devices anew and makes the rows from the working copy (unconfirmed edits go).
    void BuildPropertyList() override;
    void FormShow();
    void btn_RefreshClick();
    void btn_OkClick();
    void btn_CancelClick();
    void ShowModal();

    // The buttons of the two "Device Properties" rows: the system's sound settings program on its
    // output or input page, when one is installed; otherwise nothing.
    Q_INVOKABLE void DeviceOutInfo(QObject *sender);
    Q_INVOKABLE void DeviceInInfo(QObject *sender);
    // The sound settings program found on the search path, or the empty text.
    static QString SoundSettingsProgram();

    // Where the dialog reads the number of devices and each device's name (nothing when its
    // capabilities cannot be read): the wave-device layer, unless a test installs another source.
    struct DeviceSource {
        std::function<int(bool input)> count;
        std::function<std::optional<QString>(bool input, int id)> name;
    };
    static void SetDeviceSource(DeviceSource source);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct DeviceList {
        QList<int> ids;  // the device id of each listed name
        QStringList names;
    };
    static DeviceList ListDevices(bool input);
    void ReadDeviceRows();
    void ApplyDeviceSetup();

    DeviceList outputs_, inputs_;
    int outputRow_ = -1, inputRow_ = -1, rateRow_ = -1, depthRow_ = -1;
    bool filtering_ = false;
};
