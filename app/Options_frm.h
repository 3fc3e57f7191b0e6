#pragma once
// TOptionsForm: the options dialog. It edits the program-wide options of the settings section
// "MainOptions" (theme, language, environment temperature, calibration warning, colour mode of
// printing, MP3 bit rate) as a property list, reads the section when it is created and writes it only
// on Ok. The main frame applies the theme afterwards; the instruments read the other options when
// they start or print. Row edits also mark the measurement set modified (the rows' common rule).
// GUI thread only; the caller runs ShowModal and frees the dialog.
#include "framework/Baseixo_frm.h"

class QFrame;
class QPushButton;
class TPropertyRowBox;

class TOptionsForm : public TBaseIxoForm {
    Q_OBJECT

public:
    // owner: the main frame.
    explicit TOptionsForm(QWidget *owner);

    // The working copy, read from "MainOptions" by the constructor.
    int visualTheme = 1;
    int language = 1033;
    int calibrationWarning = 1;
    int colorPrinting = 0;
    int mpegBitrate = 0;
    double environmentTemperature = 20.0;  // degrees Celsius
    double soundSpeed = 0.0;               // m/s, 0.606 x temperature + 331.3

    // Temperatures the dialog takes, in degrees Celsius.
    static constexpr double MinTemperature = -50.0;
    static constexpr double MaxTemperature = 100.0;

    TPropertyRowBox *ScrollBox1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btn_Ok = nullptr;
    QPushButton *btn_Cancel = nullptr;

    // Fills the list from the working copy and makes its rows anew.
    void BuildPropertyList() override;
    void FormShow();
    // Shows the dialog application-modal, centred on the screen, until it is closed.
    void ShowModal();
    // The button of the temperature row: asks for a temperature; a text that is not a number of
    // degrees from MinTemperature to MaxTemperature is refused with a warning and changes nothing.
    Q_INVOKABLE void SetTemp(QObject *sender);
    // Writes the working copy with the edited rows to "MainOptions" and closes.
    void btn_OkClick();
    void btn_CancelClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ReadOptionRows();
};
