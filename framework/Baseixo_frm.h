#pragma once
// TBaseIxoForm: the base of every form that shows its settings in the property inspector
// (instruments, the options and audio-devices dialogs, the data-processing dialog, the property
// window and the property sheet). It owns the form's property list, remembers its owner (the
// component that messages to the owner go to; not the Qt parent) and routes window messages to
// the handlers its message table lists.
//
// GUI thread, except WndProc: a data message (WM_TRIGGER_DATA, WM_AUDIO_DATA) runs on the worker
// that sent it, so handlers routed for those must touch no widget.
#include "platform/Handles.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <unordered_map>

class IMainFrame;
class TPropertyRow;

class TBaseIxoForm : public QWidget, public TMessageTarget {
    Q_OBJECT

public:
    using MessageHandler = std::function<qintptr(quintptr wParam, qintptr lParam)>;

    // owner: the main frame for instruments and dialogs, the instrument for its own dialogs; may
    // be null. When the owner is the main frame, the form inserts itself into the main frame's
    // component registry and removes itself again when destroyed. parent and flags are Qt's.
    explicit TBaseIxoForm(QWidget *owner, QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TBaseIxoForm() override;

    // One PropertyDescriptor line and one PropertyValueLine per property row, same index.
    QStringList PropertyRows;
    QStringList PropertyValues;
    // Name of the owner's published method that the property sheet calls on Ok and Apply.
    QString UpdateMethodName;

    // The owner given at construction; null once it is gone.
    QWidget *Owner() const { return owner_; }
    // The owner's window handle, 0 when it has none or is gone.
    HWND OwnerHandle() const;
    // The owner as main frame, or null.
    IMainFrame *MainFrame() const;
    // The component name (objectName).
    QString Name() const { return objectName(); }

    // Clears and refills PropertyRows and PropertyValues from the settings. Base: nothing.
    // May be called on the property window's row thread: read settings only, touch no widget.
    virtual void BuildPropertyList();
    // Takes the committed value lines back into the settings; apply1 and apply2 are the committed
    // row's descriptor fields, passed through. Base: nothing.
    virtual void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2);

    // Routes message to its handler in the message table; any other message goes to
    // DefaultHandler. Runs on the thread that Perform/SendMessage says.
    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override;

    // Published methods are Q_INVOKABLE members taking the sender (QObject *) as their only
    // argument. True when target has one called method; Invoke calls it and returns false when
    // there is none.
    static bool HasPublishedMethod(const QObject *target, const QString &method);
    static bool InvokePublishedMethod(QObject *target, const QString &method, QObject *sender);

protected:
    // Adds message to the message table. Call it in constructors only, before the handle can
    // reach another thread; the table is read without a lock.
    void RouteMessage(quint32 message, MessageHandler handler);
    // What a message that the table does not list gets: nothing, result 0.
    virtual qintptr DefaultHandler(quint32 message, quintptr wParam, qintptr lParam);
    // Leaves the owner's component registry (idempotent). Forms that close before they are
    // destroyed call it from their close handling.
    void LeaveOwnerRegistry();

private:
    QPointer<QWidget> owner_;
    bool registered_ = false;
    std::unordered_map<quint32, MessageHandler> handlers_;
};
