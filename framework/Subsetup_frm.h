#pragma once
// TSubSetupForm: the modal property sheet in which a form edits a group of settings that does not
// belong in the property window. The calling form (the owner) fills PropertyRows and
// PropertyValues, names one of its published methods in UpdateMethodName, keeps a guarded
// reference to the sheet, and runs ShowModal. Ok and Apply call that method with the pressed button
// as the sender; it reads the edited value lines out of the sheet. Close discards what was not
// applied. Edits in the rows only write the sheet's own value lines (and send WM_SET_MODIFIED to
// the owner, which the main frame acts on and instruments ignore); when the update method has
// applied edits for an instrument, the sheet marks the measurement set modified through the
// instrument's owner.
//
// GUI thread only. The caller frees the sheet after ShowModal returns.
#include "framework/Baseixo_frm.h"

#include <functional>

class QEventLoop;
class QFrame;
class QPushButton;
class TBaseIxoInstrumentForm;
class TPropertyRowBox;

class TSubSetupForm : public TBaseIxoForm {
    Q_OBJECT

public:
    explicit TSubSetupForm(QWidget *owner);
    ~TSubSetupForm() override;

    QFrame *Panel2 = nullptr;
    TPropertyRowBox *ScrollBox1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btn_Ok = nullptr;
    QPushButton *btn_Close = nullptr;
    QPushButton *btn_Apply = nullptr;

    // Shows the sheet application-modal and returns when it has been closed.
    void ShowModal();

    // Binds the update method and lays the rows out; runs when the sheet is shown. A row that cannot
    // be made is reported with the program's error box; the rows before it stay.
    void FormShow();
    void btn_OkClick();
    void btn_ApplyClick();
    void btn_CloseClick();

    // Called by the update method when it refuses an entry: the sheet stays open after Ok with every
    // edit, and the row with that caption takes the focus, its text selected.
    void RefuseEntry(const QString &caption);

    // Edits of the rows only note that something is waiting to be applied.
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Calls the bound update method with sender; afterwards an instrument owner's edits mark the set.
    void CallUpdateMethod(QObject *sender);
    // Gives the focus to the entry the last update refused, if any.
    void SelectRefusedEntry();

    QString boundMethod_;  // UpdateMethodName when the owner publishes it, else empty
    bool edited_ = false;  // a row committed a change since the last update
    bool refused_ = false; // the last update refused an entry
    QString refusedCaption_;
    bool filtering_ = false;
    QEventLoop *loop_ = nullptr;
};

// Runs a sheet of an instrument: captioned caption (an empty caption keeps the sheet's own), with
// these rows, calling updateMethod on Ok and Apply; the instrument's subSetupForm holds it while it
// is shown. Returns when the sheet has been closed, and frees it (unless the owner, closed
// meanwhile, took it with it). width: wider than the usual sheet, for long captions (0: the usual
// width). GUI thread.
void RunInstrumentSheet(TBaseIxoInstrumentForm *owner, const QString &caption, const QStringList &rows,
                        const QStringList &values, const QString &updateMethod, int width = 0);
// The same with the rows written by fill.
void RunPropertySheet(TBaseIxoInstrumentForm &form, const QString &caption, const QString &updateMethod,
                      const std::function<void(QStringList &rows, QStringList &values)> &fill);
