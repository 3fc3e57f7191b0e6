/*
 * Fills a tool window with one form's property rows without blocking the user interface. A request
 * arrives as a routed message, empties the window and starts a zero-interval timer; each timer
 * step makes a few hidden rows, and the end of the build reveals them together. A request counter
 * ties this together: a new request, a close or the loss of the form raises it, and a step that
 * finds it changed after calling out stops without touching the newer state. While the window
 * lives, a build ends in BuildEnded, which stops the timer and gives back the cursor.
 */
#include "framework/Objectprop_frm.h"

#include "dsp/Resourceload.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "platform/Ixoapplication.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Rows made per timer step; between steps the GUI thread serves the user.
constexpr int RowsPerStep = 4;
const char *const NoInformation = "No informations available";
const char *const LoadingData = "Loading data...";

}  // namespace

TObjectPropForm::TObjectPropForm(QWidget *owner) : TBaseIxoForm(owner)
{
    setObjectName(QStringLiteral("ObjectPropForm"));
    setWindowTitle(QStringLiteral("Properties"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(10);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    resize(245, 500);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    mnu_Audiodevice = PopupMenu1->addAction(QStringLiteral("Audio device setup"));
    mnu_Audiodevice->setObjectName(QStringLiteral("mnu_Audiodevice"));
    mnu_SaveasDefault = PopupMenu1->addAction(QStringLiteral("Save settings as default"));
    mnu_SaveasDefault->setObjectName(QStringLiteral("mnu_SaveasDefault"));
    connect(mnu_Audiodevice, &QAction::triggered, this, &TObjectPropForm::mnu_AudiodeviceClick);
    connect(mnu_SaveasDefault, &QAction::triggered, this, &TObjectPropForm::mnu_SaveasDefaultClick);
    ToolButton1 = new QToolButton(ToolBar1);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setToolTip(QStringLiteral("Properties"));
    ToolButton1->setFixedSize(25, 25);
    ToolButton1->setPopupMode(QToolButton::InstantPopup);
    ToolButton1->setMenu(PopupMenu1);
    const QImage glyph = LoadResourceBitmap(QString::fromLatin1(GlyphLibraryName), 109);
    if (!glyph.isNull())
        ToolButton1->setIcon(QPixmap::fromImage(glyph));
    else
        ToolButton1->setText(QStringLiteral("..."));
    ToolButton1->setEnabled(false);
    ToolBar1->addWidget(ToolButton1);
    ToolBar1->addSeparator();

    Panel1 = new QLabel(QString::fromLatin1(NoInformation), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Base);
    // The box is a child of the label and fills it, so hiding the box uncovers the label's message
    // and showing it covers the message.
    ScrollBox1 = new TPropertyRowBox(Panel1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->hide();
    auto *panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(ScrollBox1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Panel1, 1);

    builder_ = new QTimer(this);
    builder_->setInterval(0);
    connect(builder_, &QTimer::timeout, this, &TObjectPropForm::BuildStep);

    RouteMessage(WM_SHOW_PROPERTIES, [this](quintptr, qintptr l) { return WMShowProperties(l); });
    RouteMessage(WM_UPDATE_PROPERTY_ROW, [this](quintptr w, qintptr l) { return WMUpdatePropertyRow(w, l); });

    // A window that is not yet shown gets its resize event only when it is, so the starting width
    // is recorded here.
    if (width() != 0)
        RememberedWidth = width();
}

TObjectPropForm::~TObjectPropForm()
{
    // Cut first, because the handler uses members of this window and the shown form may outlive
    // it.
    disconnect(shownDestroyed_);
    builder_->stop();
    SetBusyCursor(false);
}

void TObjectPropForm::resizeEvent(QResizeEvent *event)
{
    TBaseIxoForm::resizeEvent(event);
    if (width() != 0)
        RememberedWidth = width();
}

void TObjectPropForm::SetBusyCursor(bool busy)
{
    // Qt keeps override cursors on a stack, so each push needs exactly one pop; ignoring a
    // repeated request keeps them paired however many paths ask.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy) {
        setCursor(Qt::WaitCursor);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
        QApplication::restoreOverrideCursor();
    }
}

void TObjectPropForm::ForgetShownForm()
{
    disconnect(shownDestroyed_);
    shownDestroyed_ = {};
    ShownForm = nullptr;
}

void TObjectPropForm::ShowObject(TBaseIxoForm *form)
{
    // Raised before anything else, so a BuildStep still on the call stack returns at its next
    // check instead of adding rows to the new list.
    ++generation_;
    if (building_)
        BuildEnded(false, true);
    SetBusyCursor(true);
    Panel1->setText(QString::fromLatin1(LoadingData));
    ToolButton1->setEnabled(false);
    ScrollBox1->hide();
    ScrollBox1->verticalScrollBar()->hide();
    // The rows of the previous list go at once; one that is committing goes when its commit returns.
    ScrollBox1->Clear();
    ForgetShownForm();

    if (!form) {
        mnu_Audiodevice->setEnabled(false);
        Panel1->setText(QString::fromLatin1(NoInformation));
        SetBusyCursor(false);
        return;
    }
    const auto *instrument = qobject_cast<const TBaseIxoInstrumentForm *>(form);
    const bool devices = instrument && (instrument->useRecordDevice || instrument->usePlaybackDevice);
    mnu_Audiodevice->setEnabled(devices);
    mnu_Audiodevice->setVisible(devices);
    ShownForm = form;
    // However the form goes, its rows go with it.
    shownDestroyed_ = connect(form, &QObject::destroyed, this, [this] {
        ++generation_;
        // BuildEnded shows the box and enables the button, so it has to run before the lines that
        // hide and disable them.
        if (building_)
            BuildEnded(false, false);
        ScrollBox1->Clear();
        ForgetShownForm();
        ScrollBox1->hide();
        ToolButton1->setEnabled(false);
        mnu_Audiodevice->setEnabled(false);
        Panel1->setText(QString::fromLatin1(NoInformation));
        SetBusyCursor(false);
    });
    StartBuild();
}

void TObjectPropForm::StartBuild()
{
    building_ = true;
    listBuilt_ = false;
    remaining_ = -1;
    builder_->start();
}

void TObjectPropForm::BuildStep()
{
    const int generation = generation_;
    if (!building_ || !ShownForm) {
        BuildEnded(false, true);
        return;
    }
    if (!listBuilt_) {
        listBuilt_ = true;
        try {
            ShownForm->BuildPropertyList();
        } catch (...) {
            BuildEnded(false, true);  // a list that cannot be made shows nothing, without a word
            return;
        }
        // Building the list may have led to another request or a close, which has already set the
        // timer and flags; BuildEnded must not run over them.
        if (generation != generation_)
            return;
        // Rows are made from the last index down. Ten rows start at 9 and take three steps: 9 to
        // 6, 5 to 2, then 1 and 0. An empty list gives -1, skips the loop and ends in this same
        // step.
        remaining_ = int(ShownForm->PropertyRows.size()) - 1;
    }
    for (int made = 0; made < RowsPerStep && remaining_ >= 0; ++made) {
        if (!ShownForm || remaining_ >= ShownForm->PropertyRows.size()) {
            BuildEnded(false, true);
            return;
        }
        try {
            TPropertyRow *row = ScrollBox1->MakeRow(ShownForm, Owner(), remaining_);
            // Making the row may have run a commit that asked for another list.
            if (generation != generation_)
                return;
            row->hide();
        } catch (...) {
            // An exception from a stale step is dropped, since calling BuildEnded here would
            // cancel the build that replaced it.
            if (generation != generation_)
                return;
            // The build ends before the exception is reported, so the timer is stopped and the
            // wait cursor gone while the user reads the message.
            BuildEnded(false, true);
            TIxoApplication::ShowException(std::current_exception());
            return;
        }
        --remaining_;
    }
    if (remaining_ < 0)
        BuildEnded(true, true);
}

void TObjectPropForm::BuildEnded(bool showRows, bool notify)
{
    // The flag and the timer go first, so code reached from the calls below finds no build in
    // progress.
    building_ = false;
    builder_->stop();
    if (showRows)
        ScrollBox1->ShowRows();
    ScrollBox1->SetTabOrderByIndex();
    ToolButton1->setEnabled(true);
    ScrollBox1->show();
    ScrollBox1->verticalScrollBar()->show();
    Panel1->setText(QString::fromLatin1(NoInformation));
    SetBusyCursor(false);
    // notify is false only when the shown form is being destroyed.
    if (notify)
        SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

qintptr TObjectPropForm::WMShowProperties(qintptr lParam)
{
    // The window is emptied even when the handle is refused below, so a refused request leaves the
    // no-information message rather than the former list.
    ShowObject(nullptr);
    if (lParam == 0)
        return 0;
    auto *form = dynamic_cast<TBaseIxoForm *>(FindMessageTarget(HWND(lParam)));
    if (!form || form == this)
        return 0;
    // Only a form of the main frame's own, and never one that is closing.
    if (const IMainFrame *frame = MainFrame(); frame && !frame->Components().contains(form))
        return 0;
    if (const auto *instrument = qobject_cast<const TBaseIxoInstrumentForm *>(form); instrument && instrument->IsShutDown())
        return 0;
    ShowObject(form);
    return 0;
}

qintptr TObjectPropForm::WMUpdatePropertyRow(quintptr wParam, qintptr lParam)
{
    if (!ShownForm || HWND(lParam) != ShownForm->Handle())
        return 0;
    // Compared unsigned and before the narrowing to int, so an index too large for int is refused
    // rather than turned into another row.
    if (wParam >= quintptr(ShownForm->PropertyValues.size()))
        return 0;  // a row the list does not have
    // During a build the low rows come last, so an index may be valid for the list while its row
    // is still to be made.
    TPropertyRow *row = ScrollBox1->Row(int(wParam));
    if (!row)
        return 0;
    row->SetValueText(PropertyValueLine::Value(ShownForm->PropertyValues[int(wParam)]));
    return 0;
}

void TObjectPropForm::closeEvent(QCloseEvent *event)
{
    // Stops a step that is still running further up the call stack; the shown form and the rows
    // already made are kept.
    ++generation_;
    if (building_)
        BuildEnded(false, true);
    event->accept();
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void TObjectPropForm::mnu_SaveasDefaultClick()
{
    if (auto *instrument = qobject_cast<TBaseIxoInstrumentForm *>(ShownForm.data()))
        instrument->SaveSettings();
}

void TObjectPropForm::mnu_AudiodeviceClick()
{
    // Calling an empty std::function throws, so the callback is tested as well as the form.
    if (ShownForm && AudioDeviceSetup)
        AudioDeviceSetup(ShownForm);
}
