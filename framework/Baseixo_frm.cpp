/*
 * Ties a form to its owner and dispatches messages and named callbacks for it. A form whose owner
 * is a main frame enters that frame's component registry on construction and leaves it once, on
 * close or destruction. Window messages are looked up in a table that RouteMessage fills, and
 * DefaultHandler takes the rest. Published methods are found by name through Qt's meta-object.
 */
#include "framework/Baseixo_frm.h"

#include "framework/Mainframe.h"

#include <QMetaMethod>

TBaseIxoForm::TBaseIxoForm(QWidget *owner, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner_(owner)
{
    if (IMainFrame *frame = MainFrame()) {
        frame->InsertComponent(this);
        registered_ = true;
    }
}

TBaseIxoForm::~TBaseIxoForm()
{
    LeaveOwnerRegistry();
}

void TBaseIxoForm::LeaveOwnerRegistry()
{
    // The flag is cleared before the removal, so the destructor's call after an earlier close does
    // nothing.
    if (!registered_)
        return;
    registered_ = false;
    if (IMainFrame *frame = MainFrame())
        frame->RemoveComponent(this);
}

HWND TBaseIxoForm::OwnerHandle() const
{
    const auto *target = dynamic_cast<const TMessageTarget *>(owner_.data());
    return target ? target->Handle() : 0;
}

IMainFrame *TBaseIxoForm::MainFrame() const
{
    return dynamic_cast<IMainFrame *>(owner_.data());
}

void TBaseIxoForm::BuildPropertyList() {}

void TBaseIxoForm::ApplyPropertyList(TPropertyRow *, int, int) {}

qintptr TBaseIxoForm::WndProc(quint32 message, quintptr wParam, qintptr lParam)
{
    const auto it = handlers_.find(message);
    if (it != handlers_.end())
        return it->second(wParam, lParam);
    return DefaultHandler(message, wParam, lParam);
}

void TBaseIxoForm::RouteMessage(quint32 message, MessageHandler handler)
{
    // Routing a message a second time replaces its earlier handler.
    handlers_[message] = std::move(handler);
}

qintptr TBaseIxoForm::DefaultHandler(quint32, quintptr, qintptr)
{
    return 0;
}

static QMetaMethod FindPublished(const QMetaObject *meta, const QString &method)
{
    // The lookup needs the normalized signature: "UpdateRanges" becomes "UpdateRanges(QObject*)",
    // without a space.
    const QByteArray signature = method.toLatin1() + "(QObject*)";
    const int index = meta->indexOfMethod(signature.constData());
    if (index < 0)
        return QMetaMethod();
    // Signals share this index range, so the method type is checked too.
    const QMetaMethod found = meta->method(index);
    return found.methodType() == QMetaMethod::Method || found.methodType() == QMetaMethod::Slot
               ? found
               : QMetaMethod();
}

bool TBaseIxoForm::HasPublishedMethod(const QObject *target, const QString &method)
{
    return target && !method.isEmpty() && FindPublished(target->metaObject(), method).isValid();
}

bool TBaseIxoForm::InvokePublishedMethod(QObject *target, const QString &method, QObject *sender)
{
    if (!target || method.isEmpty())
        return false;
    const QMetaMethod found = FindPublished(target->metaObject(), method);
    return found.isValid() && found.invoke(target, Qt::DirectConnection, Q_ARG(QObject *, sender));
}
