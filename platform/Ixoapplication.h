#pragma once
// The program's application object: no exception ever reaches Qt's event loop. An exception
// thrown by any event handler is caught in notify and shown in the program's error box.
#include <QApplication>
#include <QString>

#include <exception>

class TIxoApplication : public QApplication {
public:
    TIxoApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows text in the modal error box titled "Ixo". Callable from any thread: from a thread
    // other than the GUI thread the box is queued for the GUI thread and the call returns at once.
    // Works under a plain QApplication too (tests), and never throws. cause: as IModalUi::MessageBox
    // takes it.
    static void ShowException(const QString &text, const QString &cause = QString());
    static void ShowException(std::exception_ptr error);
    // The message of an exception: what() of a std::exception, a fixed text for anything else.
    static QString ExceptionText(std::exception_ptr error);
};
