/*
 * Turns exceptions that escape event handlers into an error box: notify catches them,
 * ExceptionText finds the wording, and the text form of ShowException displays it or queues it for
 * the GUI thread.
 */
#include "platform/Ixoapplication.h"

#include "platform/Guirequests.h"
#include "platform/Modalui.h"

#include <new>

TIxoApplication::TIxoApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool TIxoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
    }
    // The handler was cut short, so the event is reported as not handled.
    return false;
}

QString TIxoApplication::ExceptionText(std::exception_ptr error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it yields an empty text instead.
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc &) {
        // The library's own text ("std::bad_alloc") tells a user nothing.
        return QStringLiteral("There is not enough memory to complete the operation.");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void TIxoApplication::ShowException(std::exception_ptr error)
{
    ShowException(ExceptionText(error));
}

void TIxoApplication::ShowException(const QString &text, const QString &cause)
{
    // Captures copies, because a queued box runs after this call has returned.
    auto show = [text, cause] {
        try {
            ModalUi().MessageBox(QStringLiteral("Ixo"), text, IModalUi::OkOnly, IModalUi::Error, cause);
        } catch (...) {
            // Nothing is left to report a failing error box to.
        }
    };
    if (IsGuiThread() || !QCoreApplication::instance())
        show();
    else
        PostToGuiThread(show);
}
