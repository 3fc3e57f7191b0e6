#pragma once
// TImportExportForm: the modal "Import/Export data" dialog. It shows one named format (Formats.h)
// in its controls and, on Ok, exports an instrument's display traces or one memory overlay as text
// to a file or the clipboard, or imports a text file as a new memory overlay of the instrument.
// GUI thread. Every question and message goes through ModalUi().
#include "platform/Handles.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TBaseIxoInstrumentForm;
struct TFormatSettings;
struct impexpdata;

class TImportExportForm : public QDialog {
    Q_OBJECT

public:
    enum Mode { ModeNone = 0, ModeExport = 1, ModeImport = 2 };

    // owner: the Qt parent and the window whose caption suggests the export's file name (the
    // instrument, or the overlay manager). instrument: whose traces are exported or who receives
    // the import (not owned; may go away, then Ok does nothing). overlay: the handle of the
    // instrument's overlay to export instead of its traces, 0 for none; looked up when Ok runs.
    // The format file is prepared and read here; when that fails the message is shown and exec()
    // returns Rejected without opening.
    TImportExportForm(QWidget *owner, TBaseIxoInstrumentForm *instrument, HWND overlay, int mode);

    int exec() override;
    // False when the format file could not be prepared or read at construction.
    bool IsUsable() const { return usable_; }

    // The dialog's handlers, by the names of its resource.
    void Button1Click();  // Ok: export, import, or (mode 0) close
    void Button2Click();  // Cancel
    void Button3Click();  // Save
    void Button4Click();  // Delete
    void Button5Click();  // New
    void Button6Click();  // Rename
    void Button7Click();  // Header: edits the header text modally; Ok keeps the edit
    void Button8Click();  // Details
    void ComboBox3Change();
    void ComboBox4Change();  // the type rule, also for ComboBox5 and ComboBox2
    bool DetailsShown() const { return detailsShown_; }

    // Empty name: refills the format list from the file. Otherwise shows that format's settings.
    void LoadFormats(const QString &name);

    // The controls, by the names of the dialog's resource.
    QComboBox *ComboBox3 = nullptr;  // "Format"
    QPushButton *Button5 = nullptr, *Button3 = nullptr, *Button6 = nullptr, *Button4 = nullptr,
                *Button8 = nullptr;  // New, Save, Rename, Delete, Details
    QComboBox *ComboBox5 = nullptr;  // "Destination"
    QPushButton *Button1 = nullptr, *Button2 = nullptr;  // Ok, Cancel
    QPlainTextEdit *RichEdit1 = nullptr;  // the header text, never shown
    QWidget *Panel3 = nullptr;            // the details
    QComboBox *ComboBox4 = nullptr;       // "File type"
    QComboBox *ComboBox2 = nullptr;       // "Fields separator"
    QLineEdit *Edit4 = nullptr;           // "Num. of  chars"
    QComboBox *ComboBox1 = nullptr;       // "Decimal separator"
    QLineEdit *Edit6 = nullptr;           // "File extension"
    QPushButton *Button7 = nullptr;       // "Header"
    QCheckBox *CheckBox1 = nullptr;       // "Column header"
    QLineEdit *Edit5 = nullptr;           // "Rows nm."
    QCheckBox *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr;  // data X, Ya, Yb
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;              // their "Col. size"

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildControls();
    TFormatSettings Settings() const;
    void ShowSettings(const TFormatSettings &settings);
    void ShowDetails(bool shown);
    // The run's layout from the controls, or nullopt after a warning about a numeric field.
    std::optional<impexpdata> FillData();
    void RunExport();
    void RunImport();
    // The export text of the instrument's traces or of the overlay, delivered to the clipboard
    // (empty fileName) or the file; false, with the message shown, when the file was not written.
    bool Deliver(const QString &fileName, const impexpdata &data);
    // Reads the file into a new overlay of the instrument; a refusal is shown.
    void Import(const QString &fileName, const impexpdata &data);
    // The program's message box, titled "Ixo".
    void Warn(const QString &message);
    void ReportError(const QString &message);

    QPointer<QWidget> owner_;
    QPointer<TBaseIxoInstrumentForm> instrument_;
    HWND overlay_ = 0;
    int mode_ = ModeNone;
    QString path_;
    bool usable_ = true;
    bool detailsShown_ = false;
};
