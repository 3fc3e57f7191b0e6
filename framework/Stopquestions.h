#pragma once
// TStopQuestions: what instruments ask the user when they stop (where to save a take, a device
// that failed) waits while every instrument is being stopped. The main frame's Stop all opens a
// scope around stopping them all, so no instrument keeps running behind a dialog another one
// opened; the questions are asked when the scope closes, in the order they came.
//
// GUI thread only.
#include <QObject>
#include <QPointer>

#include <QList>

#include <functional>
#include <vector>

class TBaseIxoInstrumentForm;

class TStopQuestions
{
public:
    TStopQuestions();
    // Asks the held questions in turn; one whose context has gone meanwhile is passed over, one
    // that throws is shown in the program's error box and the rest are still asked.
    ~TStopQuestions();
    TStopQuestions(const TStopQuestions &) = delete;
    TStopQuestions &operator=(const TStopQuestions &) = delete;

    // Runs question at once, or, while a scope is open, when the outermost scope closes.
    static void Ask(QObject *context, std::function<void()> question);

private:
    struct Held
    {
        QPointer<QObject> context;
        std::function<void()> question;
    };
    static std::vector<Held> &HeldQuestions();
    static int &Depth();
};

// Stops forms together (the main frame's Stop all, the end of a test sequence): WM_INSTRUMENT_STOP
// to each one still open, the operator panel first (its sequence would drive what is being
// stopped), then what measures, then what only plays (the generators, the player), so that no
// reading takes in the silence of a source stopped before it; what they ask when they stop is
// asked once all have stopped. GUI thread.
void StopInstrumentsTogether(const QList<TBaseIxoInstrumentForm *> &forms);
