/*
 * Runs a modal sheet of property rows whose edits reach the owner through one of its methods,
 * called by name. RunInstrumentSheet hands over the row lists and the method name before
 * ShowModal; showing the sheet then binds the method and lays out the rows in FormShow. Ok and
 * Apply call the method and look afterwards whether it called RefuseEntry meanwhile. Ok closes the
 * sheet only without a refusal, and closing quits the event loop.
 */
#include "framework/Subsetup_frm.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Dialogkit.h"
#include "framework/Ixomessages.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "platform/Ixoapplication.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int SheetWidth = 349;

}  // namespace

TSubSetupForm::TSubSetupForm(QWidget *owner) : TBaseIxoForm(owner, owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SubSetupForm"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(SheetWidth, 138);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    ScrollBox1 = new TPropertyRowBox(Panel2);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setMinimumSize(1, 1);  // the sheet's height follows its rows alone
    auto *panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(ScrollBox1);

    Panel1 = NewButtonPanel(this, 50);
    btn_Ok = NewPanelButton(Panel1, QStringLiteral("btn_Ok"), QStringLiteral("Ok"), QRect(8, 16, 75, 27));
    btn_Close = NewPanelButton(Panel1, QStringLiteral("btn_Close"), QStringLiteral("Close"), QRect(93, 16, 75, 27));
    btn_Apply = NewPanelButton(Panel1, QStringLiteral("btn_Apply"), QStringLiteral("Apply"), QRect(266, 16, 75, 28));
    StackOverPanel(this, Panel2, Panel1);

    connect(btn_Ok, &QPushButton::clicked, this, &TSubSetupForm::btn_OkClick);
    connect(btn_Close, &QPushButton::clicked, this, &TSubSetupForm::btn_CloseClick);
    connect(btn_Apply, &QPushButton::clicked, this, &TSubSetupForm::btn_ApplyClick);
}

TSubSetupForm::~TSubSetupForm()
{
    // closeEvent of this class can no longer be reached once the base destructors run, so a loop
    // still going is ended here.
    if (loop_)
        loop_->quit();
}

void TSubSetupForm::showEvent(QShowEvent *event)
{
    TBaseIxoForm::showEvent(event);
    InstallKeyPreview(this, filtering_);  // the sheet sees Esc and Ctrl+Enter before any row does
    // Only a show the program asked for lays the rows out. One from the window system, such as
    // restoring a minimized window, leaves rows and size as they are.
    if (!event->spontaneous())
        FormShow();
}

void TSubSetupForm::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        RemoveKeyPreview(this, filtering_);
    TBaseIxoForm::hideEvent(event);
}

void TSubSetupForm::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (loop_)
        loop_->quit();
}

void TSubSetupForm::FormShow()
{
    // With an empty name CallUpdateMethod returns at once: Ok then just closes the sheet.
    boundMethod_ = HasPublishedMethod(Owner(), UpdateMethodName) ? UpdateMethodName : QString();
    try {
        ScrollBox1->LayOut(this, this, true);
    } catch (...) {
        TIxoApplication::ShowException(std::current_exception());
    }
    // The height follows the number of rows: 5 rows give 22 * 5 + 90 = 200. A width above
    // SheetWidth, as RunInstrumentSheet may have set, is kept.
    resize(width() < SheetWidth ? SheetWidth : width(), 22 * int(PropertyRows.size()) + 90);
    CenterOverWindowOf(this, Owner());
}

void TSubSetupForm::ShowModal()
{
    RunModalLoop(this, loop_);
}

void TSubSetupForm::ApplyPropertyList(TPropertyRow *, int, int)
{
    edited_ = true;
}

void TSubSetupForm::CallUpdateMethod(QObject *sender)
{
    if (boundMethod_.isEmpty())
        return;
    // Turns null when the method destroys the owner; no message is sent then.
    QPointer<QWidget> owner = Owner();
    const bool edited = edited_;
    // Cleared before the call, so an edit committed while the method runs still counts for the
    // next update.
    edited_ = false;
    InvokePublishedMethod(owner, boundMethod_, sender);
    // The instrument has taken the edits into its settings: the measurement set now differs from its
    // file, whatever the instrument does with WM_SET_MODIFIED itself.
    if (edited && owner) {
        if (const auto *instrument = qobject_cast<const TBaseIxoInstrumentForm *>(owner.data()))
            Perform(instrument->OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    }
}

// Only notes the caption, because the update method is still running; SelectRefusedEntry moves the
// focus after it has returned. When one update refuses several entries, the last caption wins.
void TSubSetupForm::RefuseEntry(const QString &caption)
{
    refused_ = true;
    refusedCaption_ = caption;
}

void TSubSetupForm::SelectRefusedEntry()
{
    if (!refused_)
        return;
    refused_ = false;
    for (TPropertyRow *row : ScrollBox1->Rows()) {
        // Rows are found by caption: of two alike the first is taken, and a caption that no row
        // has leaves the focus where it was.
        if (row->caption != refusedCaption_)
            continue;
        ScrollBox1->ensureWidgetVisible(row);
        if (QWidget *editor = row->FocusEditor())
            editor->setFocus(Qt::OtherFocusReason);
        if (row->PropText)
            row->PropText->selectAll();
        break;
    }
}

void TSubSetupForm::btn_OkClick()
{
    // Cleared first, so a refusal found after the call comes from this update.
    refused_ = false;
    CallUpdateMethod(btn_Ok);
    if (refused_) {
        SelectRefusedEntry();
        return;
    }
    close();
}

void TSubSetupForm::btn_ApplyClick()
{
    refused_ = false;
    CallUpdateMethod(btn_Apply);
    SelectRefusedEntry();
}

void TSubSetupForm::btn_CloseClick()
{
    close();
}

bool TSubSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    return HandleDialogKeys(this, watched, event, [this] { btn_OkClick(); }, [this] { btn_CloseClick(); });
}

void RunInstrumentSheet(TBaseIxoInstrumentForm *owner, const QString &caption, const QStringList &rows,
                        const QStringList &values, const QString &updateMethod, int width)
{
    auto *sheet = new TSubSetupForm(owner);
    if (width > sheet->width())
        sheet->resize(width, sheet->height());
    // Set before the sheet runs, so the owner's update method can reach the edited value lines
    // through it.
    owner->subSetupForm = sheet;
    if (!caption.isEmpty())
        sheet->setWindowTitle(caption);
    sheet->PropertyRows = rows;
    sheet->PropertyValues = values;
    sheet->UpdateMethodName = updateMethod;
    // The sheet is the owner's child: it goes with an owner that is closed meanwhile.
    const QPointer<TSubSetupForm> guard(sheet);
    sheet->ShowModal();
    delete guard.data();
}

void RunPropertySheet(TBaseIxoInstrumentForm &form, const QString &caption, const QString &updateMethod,
                      const std::function<void(QStringList &rows, QStringList &values)> &fill)
{
    // fill runs once, before the sheet is made, so the rows show the values as they were at that
    // moment.
    QStringList rows, values;
    fill(rows, values);
    RunInstrumentSheet(&form, caption, rows, values, updateMethod);
}
