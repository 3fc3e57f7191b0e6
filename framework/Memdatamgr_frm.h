#pragma once
// TMemoryDataMgrForm: the modal "Memory data Manager" window in which the user edits one
// instrument's memory overlays: one TMemoryDataRow per overlay with points, plus import and
// delete-all commands. Every change goes straight into the overlay, marks the measurement set
// modified and redraws the instrument; there is no Ok or Cancel. GUI thread.
#include "platform/Handles.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QAction;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TBaseIxoInstrumentForm;
class TMemoryDataRow;

class TMemoryDataMgrForm : public QDialog {
    Q_OBJECT

public:
    // owner: the instrument whose overlays are listed (not owned; also the Qt parent).
    explicit TMemoryDataMgrForm(TBaseIxoInstrumentForm *owner);
    ~TMemoryDataMgrForm() override;

    // Rebuilds the rows from the instrument's overlays that hold points, in creation order.
    void RefreshRows();
    // Destroys every overlay when the instrument keeps overlays at all (canMemory).
    void DeleteAllOverlays();
    void RedrawOwner();
    // Tells the main frame that the measurement set changed.
    void MarkModified();

    // The window commands.
    void ImportClick();
    void DeleteAllClick();
    void RefreshClick() { RefreshRows(); }
    void CloseClick() { close(); }

    // The instrument, null once it is gone.
    TBaseIxoInstrumentForm *Instrument() const { return owner_; }
    // The rows shown, top to bottom.
    const QList<TMemoryDataRow *> &Rows() const { return rows_; }
    // Takes a row out of the list; it is freed once its own handler has returned.
    void RemoveRow(TMemoryDataRow *row);

    QToolButton *ToolButton1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *mnu_Import = nullptr, *mnu_Deleteall = nullptr, *mnu_Refresh = nullptr, *mnu_Close = nullptr;
    QScrollArea *ScrollBox1 = nullptr;

private:
    QPointer<TBaseIxoInstrumentForm> owner_;
    QWidget *rowHolder_ = nullptr;
    QVBoxLayout *rowLayout_ = nullptr;
    QList<TMemoryDataRow *> rows_;
};
