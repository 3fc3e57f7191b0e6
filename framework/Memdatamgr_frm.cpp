/*
 * Builds the overlay manager window and keeps its list of rows in step with the instrument's
 * overlays. RefreshRows reads the overlay handles under the data lock and makes a row for each;
 * the rows then edit their overlays themselves and come back here through MarkModified,
 * RedrawOwner and RemoveRow. Commands that can change the whole list, import and delete all,
 * rebuild the rows first and redraw the instrument after. The instrument is tested for null before
 * each use, as it may go away while the window exists.
 */
#include "framework/Memdatamgr_frm.h"

#include "dsp/Resourceload.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Impexp_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Memdata.h"
#include "framework/Memdatamgr_row.h"
#include "platform/Modalui.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace {

// Bitmap of the tool button: picture 23 of the main frame's second image list (bitmaps 1..35).
constexpr int ToolButtonBitmap = 24;

} // namespace

TMemoryDataMgrForm::TMemoryDataMgrForm(TBaseIxoInstrumentForm *owner) : QDialog(owner), owner_(owner)
{
    setWindowTitle(QStringLiteral("Memory data Manager"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(484, 485);

    PopupMenu1 = new QMenu(this);
    mnu_Import = PopupMenu1->addAction(QStringLiteral("Import"), this, [this] { ImportClick(); });
    mnu_Import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    mnu_Deleteall = PopupMenu1->addAction(QStringLiteral("Delete all"), this, [this] { DeleteAllClick(); });
    mnu_Deleteall->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    mnu_Refresh = PopupMenu1->addAction(QStringLiteral("Refresh"), this, [this] { RefreshClick(); });
    mnu_Refresh->setShortcut(QKeySequence(Qt::Key_F5));
    PopupMenu1->addSeparator();
    mnu_Close = PopupMenu1->addAction(QStringLiteral("Close"), this, [this] { CloseClick(); });
    mnu_Close->setShortcut(QKeySequence(Qt::Key_Escape));
    // The shortcuts work while the menu is closed.
    for (QAction *action : {mnu_Import, mnu_Deleteall, mnu_Refresh, mnu_Close})
        addAction(action);

    auto *toolBar = new QToolBar(this);
    toolBar->setIconSize(QSize(32, 32));
    ToolButton1 = new QToolButton(toolBar);
    ToolButton1->setFixedSize(40, 40);
    ToolButton1->setIconSize(QSize(32, 32));
    const QImage picture = LoadResourceBitmap(QString::fromLatin1(GlyphLibraryName), ToolButtonBitmap);
    // Without the picture the button stays usable, only without an icon.
    if (!picture.isNull())
        ToolButton1->setIcon(QIcon(QPixmap::fromImage(picture)));
    ToolButton1->setMenu(PopupMenu1);
    // A click anywhere on the button opens the menu at its lower left corner.
    ToolButton1->setPopupMode(QToolButton::InstantPopup);
    toolBar->addWidget(ToolButton1);
    toolBar->addSeparator();

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setBackgroundRole(QPalette::Base);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    rowHolder_ = new QWidget;
    rowHolder_->setBackgroundRole(QPalette::Base);
    rowLayout_ = new QVBoxLayout(rowHolder_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(0);
    // The stretch stays the last item and takes the spare height, which keeps the rows packed at
    // the top.
    rowLayout_->addStretch(1);
    ScrollBox1->setWidget(rowHolder_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 35);
    layout->addWidget(toolBar);
    layout->addWidget(ScrollBox1, 1);

    // This must come last, as it inserts into rowLayout_ and rowHolder_.
    RefreshRows();
}

TMemoryDataMgrForm::~TMemoryDataMgrForm() = default;

// Deletes the row widgets at once, so it must not be called from a row's own handler; RemoveRow is
// the way for that.
void TMemoryDataMgrForm::RefreshRows()
{
    // Override cursors stack, so an early return added before the restore would leave the wait
    // cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (TMemoryDataRow *row : std::as_const(rows_))
        delete row;
    rows_.clear();
    // Only handles are collected while the lock is held. Each row's constructor takes the data
    // lock itself, so the rows are made after this block has released it.
    std::vector<HWND> overlays;
    if (owner_) {
        const auto data = owner_->Data();
        for (const auto &overlay : data->overlays) {
            if (overlay->pointCount > 0)
                overlays.push_back(overlay->Handle());
        }
    }
    for (const HWND overlay : overlays) {
        auto *row = new TMemoryDataRow(rowHolder_, overlay, this);
        // count() - 1 is the position of the stretch. With two rows the layout has three items, so
        // the third row goes in at index 2 and the stretch moves to 3.
        rowLayout_->insertWidget(rowLayout_->count() - 1, row);
        rows_.append(row);
    }
    QApplication::restoreOverrideCursor();
}

void TMemoryDataMgrForm::RemoveRow(TMemoryDataRow *row)
{
    // A row that is no longer listed is ignored, so a second call does no harm.
    if (!rows_.removeOne(row))
        return;
    // Hiding closes the gap in the layout at once, while deleteLater keeps the object alive for
    // the row handler that is still running.
    row->hide();
    row->deleteLater();
}

// Leaves the rows alone: they still carry the handles of the deleted overlays until the caller
// runs RefreshRows.
void TMemoryDataMgrForm::DeleteAllOverlays()
{
    if (!owner_ || !owner_->canMemory)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    owner_->DeleteAllMemory();
    QApplication::restoreOverrideCursor();
}

void TMemoryDataMgrForm::RedrawOwner()
{
    if (owner_)
        owner_->Redraw();
}

void TMemoryDataMgrForm::MarkModified()
{
    if (owner_)
        SendMessage(owner_->OwnerHandle(), WM_SET_MODIFIED, 0, 1);
}

void TMemoryDataMgrForm::ImportClick()
{
    if (owner_) {
        // The overlay handle is 0 here, where a row's export passes its own. The dialog's result
        // is not looked at: the rows are rebuilt after a cancel too.
        TImportExportForm form(owner_, owner_, 0, TImportExportForm::ModeImport);
        form.exec();
    }
    RefreshRows();
    RedrawOwner();
}

void TMemoryDataMgrForm::DeleteAllClick()
{
    // Any answer other than Ok leaves the overlays and the rows untouched.
    if (ModalUi().MessageBox(QStringLiteral("Ixo"), QStringLiteral("Are you sure you want to delete all the overlays?"),
                             IModalUi::OkCancel, IModalUi::Question)
        != IModalUi::Ok)
        return;
    DeleteAllOverlays();
    RefreshRows();
    RedrawOwner();
}
