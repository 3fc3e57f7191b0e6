/*
 * Ends an instrument's device threads within a time limit and refuses a new start while one that
 * missed it still runs. EndDeviceThread puts such a thread on the form's leftBehind list, which
 * StartRefusal later searches for one not yet finished. A measurement awaiting its report also
 * refuses a start, and is checked first.
 */
#include "framework/Devicethreads.h"

#include "audio/Capturethread.h"
#include "framework/Baseixoinstr_frm.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

#include <algorithm>
#include <chrono>

namespace {

const QString NotClosedTitle = QStringLiteral("Device does not close");

QString Capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString CapsName(const char *name)
{
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // not read past its end.
    return QString::fromLatin1(name, qsizetype(qstrnlen(name, MAXPNAMELEN)));
}

}  // namespace

QString DeviceThreadName(const TBaseIxoInstrumentForm &form, const QString &role, bool input)
{
    // One call with all three texts replaces the markers in a single pass, so a "%2" inside a name
    // stays as it is.
    return QStringLiteral("the %1 of %2 on \"%3\"")
        .arg(role, form.Name(), CapsName(input ? form.inputCaps.szPname : form.outputCaps.szPname));
}

bool EndDeviceThread(TBaseIxoInstrumentForm &form, const std::shared_ptr<TWorkerThread> &thread)
{
    PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
    if (thread->WaitFor(TWorkerThread::EndWait))
        return true;
    if (auto *capture = dynamic_cast<TCaptureThread *>(thread.get()))
        capture->LetGoOfOwner();
    // Clears out threads that no longer exist, so the list does not grow with each failure. The
    // entries are weak and do not keep a thread alive.
    std::erase_if(form.leftBehind, [](const std::weak_ptr<TWorkerThread> &left) { return left.expired(); });
    form.leftBehind.push_back(thread);
    const QString text = QStringLiteral("%1 did not end within %2 s: its device does not close. It is left behind, "
                                        "and %3 starts again once it has ended.")
                             .arg(Capitalized(thread->Name()))
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(TWorkerThread::EndWait).count())
                             .arg(form.Name());
    ModalUi().ShowNotice(NotClosedTitle, text, IModalUi::Warning);
    return false;
}

bool AwaitingReport(const TBaseIxoInstrumentForm &form)
{
    // The test against 0 keeps "no report due" from matching a sequencer thread id of 0.
    return form.judging > 0 || (form.reportDue != 0 && form.reportDue == form.sequencerThreadId.load());
}

QString StartRefusal(const TBaseIxoInstrumentForm &form)
{
    if (AwaitingReport(form))
        return QStringLiteral("%1 cannot start while its measurement is being judged for a report. Start it again once "
                              "the report is made.")
            .arg(form.Name());
    for (const std::weak_ptr<TWorkerThread> &weak : form.leftBehind) {
        // The shared pointer holds the thread from the check until its name has been read.
        const std::shared_ptr<TWorkerThread> left = weak.lock();
        if (left && !left->Finished())
            return QStringLiteral("%1 cannot start: %2 has not ended, its device does not close.")
                .arg(form.Name(), left->Name());
    }
    return {};
}

bool RefuseStartWhileLeftBehind(const TBaseIxoInstrumentForm &form)
{
    const QString why = StartRefusal(form);
    if (why.isEmpty())
        return false;
    const QString title = AwaitingReport(form) ? QStringLiteral("Start refused") : NotClosedTitle;
    // Both texts are captured by value, so the notice needs neither the form nor this call's
    // variables when it is shown.
    PostToGuiThread([title, why] { ModalUi().ShowNotice(title, why, IModalUi::Warning); });
    return true;
}
