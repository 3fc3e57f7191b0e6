#include "framework/Subsetup_frm.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Proprowbox.h"
#include "platform/Ixoapplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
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

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(50);
    btn_Ok = new QPushButton(QStringLiteral("Ok"), Panel1);
    btn_Ok->setObjectName(QStringLiteral("btn_Ok"));
    btn_Ok->setGeometry(8, 16, 75, 27);
    btn_Close = new QPushButton(QStringLiteral("Close"), Panel1);
    btn_Close->setObjectName(QStringLiteral("btn_Close"));
    btn_Close->setGeometry(93, 16, 75, 27);
    btn_Apply = new QPushButton(QStringLiteral("Apply"), Panel1);
    btn_Apply->setObjectName(QStringLiteral("btn_Apply"));
    btn_Apply->setGeometry(266, 16, 75, 28);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel2, 1);
    layout->addWidget(Panel1);

    connect(btn_Ok, &QPushButton::clicked, this, &TSubSetupForm::btn_OkClick);
    connect(btn_Close, &QPushButton::clicked, this, &TSubSetupForm::btn_CloseClick);
    connect(btn_Apply, &QPushButton::clicked, this, &TSubSetupForm::btn_ApplyClick);
}

TSubSetupForm::~TSubSetupForm()
{
    if (loop_)
        loop_->quit();
}

void TSubSetupForm::showEvent(QShowEvent *event)
{
    TBaseIxoForm::showEvent(event);
    if (!filtering_) {
        // The sheet sees Esc and Ctrl+Enter before any row does.
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    if (!event->spontaneous())
        FormShow();
}

void TSubSetupForm::hideEvent(QHideEvent *event)
{
    if (filtering_ && !event->spontaneous()) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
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
    boundMethod_ = HasPublishedMethod(Owner(), UpdateMethodName) ? UpdateMethodName : QString();
    try {
        ScrollBox1->LayOut(this, this, true);
    } catch (...) {
        TIxoApplication::ShowException(std::current_exception());
    }
    resize(width() < SheetWidth ? SheetWidth : width(), 22 * int(PropertyRows.size()) + 90);
    if (QWidget *frame = Owner(); frame && frame->window())
        move(frame->window()->geometry().center() - rect().center());
}

void TSubSetupForm::ShowModal()
{
    QPointer<TSubSetupForm> guard(this);
    QEventLoop loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    if (!guard || !isVisible())
        return;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    if (guard)
        loop_ = nullptr;
}

void TSubSetupForm::ApplyPropertyList(TPropertyRow *, int, int)
{
    edited_ = true;
}

void TSubSetupForm::CallUpdateMethod(QObject *sender)
{
    if (boundMethod_.isEmpty())
        return;
    QPointer<QWidget> owner = Owner();
    const bool edited = edited_;
    edited_ = false;
    InvokePublishedMethod(owner, boundMethod_, sender);
    // The instrument has taken the edits into its settings: the measurement set now differs from its
    // file, whatever the instrument does with WM_SET_MODIFIED itself.
    if (edited && owner) {
        if (const auto *instrument = qobject_cast<const TBaseIxoInstrumentForm *>(owner.data()))
            Perform(instrument->OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    }
}

void TSubSetupForm::btn_OkClick()
{
    CallUpdateMethod(btn_Ok);
    close();
}

void TSubSetupForm::btn_ApplyClick()
{
    CallUpdateMethod(btn_Apply);
}

void TSubSetupForm::btn_CloseClick()
{
    close();
}

bool TSubSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        btn_CloseClick();
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
        btn_OkClick();
        return true;
    }
    return false;
}
