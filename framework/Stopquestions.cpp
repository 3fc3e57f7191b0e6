/*
 * Holds questions back while a scope object is alive and asks them when the outermost one ends; a
 * static depth count and a static queue are shared by the scopes. StopInstrumentsTogether opens
 * such a scope around three passes of stop messages over the given forms.
 */
#include "framework/Stopquestions.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "platform/Ixoapplication.h"

#include <exception>

TStopQuestions::TStopQuestions()
{
    ++Depth();
}

TStopQuestions::~TStopQuestions()
{
    if (--Depth() > 0)
        return;
    // A question may stop something else and ask again: that one is asked at once.
    std::vector<Held> held = std::move(HeldQuestions());
    // Emptied before the first question runs: a question may open a scope of its own, which fills
    // and empties this same queue.
    HeldQuestions().clear();
    for (Held &h : held) {
        if (!h.context)
            continue;
        // A destructor is noexcept by default, so an exception leaving it would end the program.
        try {
            h.question();
        } catch (...) {
            TIxoApplication::ShowException(std::current_exception());
        }
    }
}

void TStopQuestions::Ask(QObject *context, std::function<void()> question)
{
    if (Depth() > 0) {
        HeldQuestions().push_back({context, std::move(question)});
        return;
    }
    question();
}

std::vector<TStopQuestions::Held> &TStopQuestions::HeldQuestions()
{
    static std::vector<Held> held;
    return held;
}

int &TStopQuestions::Depth()
{
    static int depth = 0;
    return depth;
}

void StopInstrumentsTogether(const QList<TBaseIxoInstrumentForm *> &forms)
{
    const auto pass = [](const TBaseIxoInstrumentForm &form) {
        if (form.kind == 100)
            return 0;
        const bool onlyPlays = form.kind == 6 || (form.kind == 10 && form.subkind == 1);
        return onlyPlays ? 2 : 1;
    };
    // A stop may close windows: the handles of the gone ones are passed over.
    QList<HWND> handles;
    for (const TBaseIxoInstrumentForm *form : forms)
        handles.append(form->Handle());
    TStopQuestions questions;
    for (int n = 0; n <= 2; ++n) {
        for (qsizetype i = 0; i < forms.size(); ++i) {
            // The handle is tested first, so pass does not read a form whose window is gone.
            if (IsWindowHandle(handles[i]) && pass(*forms[i]) == n)
                Perform(handles[i], WM_INSTRUMENT_STOP, 0, 0);
        }
    }
}
