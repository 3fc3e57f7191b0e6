// Shared pieces of the factory and instrument-command tests: a main frame with a scripted modal UI
// that also records the initial text of every input box, and probes of the real instrument classes
// that record what the main frame asks of them. A probe keeps its class's name (it has no
// Q_OBJECT of its own), so the frame treats it as the real class.
#pragma once

#include "Apptesthelpers.h"
#include "Guiwait.h"
#include "app/Audiodevices_frm.h"
#include "app/Filecommands.h"
#include "app/Ixo_frm.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Objectprop_frm.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "framework/Subsetup_frm.h"
#include "platform/Guirequests.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>

#include <algorithm>
#include <memory>
#include <vector>

class RecordingUi : public TScriptedModalUi
{
public:
    std::optional<QString> InputBox(const QString &title, const QString &prompt,
                                    const QString &value) override
    {
        initialTexts.push_back(value);
        return TScriptedModalUi::InputBox(title, prompt, value);
    }
    QString SaveFileName(const QString &title, const QString &dir, const QString &filter,
                         int *selectedFilter = nullptr) override
    {
        if (onSaveFileName)
            onSaveFileName();
        return TScriptedModalUi::SaveFileName(title, dir, filter, selectedFilter);
    }
    bool StartProgram(const QString &program, const QStringList &args, const QString &workingDirectory,
                      bool windowVisible) override
    {
        const bool scripted = TScriptedModalUi::StartProgram(program, args, workingDirectory, windowVisible);
        return realPrograms ? TQtModalUi().StartProgram(program, args, workingDirectory, windowVisible)
                            : scripted;
    }
    void ShowNotice(const QString &title, const QString &text, Icon i, const QString &cause = QString()) override
    {
        TScriptedModalUi::ShowNotice(title, text, i, cause);
        if (realNotices)
            TQtModalUi().ShowNotice(title, text, i, cause);
    }
    std::vector<QString> initialTexts;
    std::function<void()> onSaveFileName; // runs as a save dialog would open
    bool realPrograms = false;            // programs are started for real (and logged)
    bool realNotices = false;             // notices are shown in real windows (and logged)
};

// The instrument's Device dialog as a user answers it: the rate of index `rate` (44.1, 48, 96,
// 192 kHz) chosen, then Ok.
inline void ChooseDeviceRate(TBaseIxoInstrumentForm *form, int rate)
{
    TAudioDevSetupForm dialog(form);
    dialog.show();
    const int row = int(dialog.PropertyRows.indexOf(QStringLiteral("\"Sample Frequency\",1,0,0")));
    ASSERT_GE(row, 0);
    QComboBox *combo = dialog.ScrollBox1->Row(row)->PropCombo;
    combo->setCurrentIndex(rate);
    emit combo->activated(rate);
    dialog.btn_Ok->click();
    EXPECT_EQ(form->sampleRateIndex, rate);
}

// Serves the event loop until done() holds; false when limitMs (by default a bound that only
// catches a hang) passes first.
template <class Pred> bool SpinUntil(Pred done, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Serves the workers' GUI requests and the event loop until done() holds (a measurement that runs
// its threads); false when limit passes first.
template <class Pred> bool ServeUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(120))
{
    return Until(done, limit);
}

// The property window's row with that caption, once the window has built the list that holds it;
// null when it never comes.
inline TPropertyRow *ShownPropertyRow(TIxoForm &frame, const QString &caption)
{
    auto *window = qobject_cast<TObjectPropForm *>(frame.PropertyWindow());
    if (!window)
        return nullptr;
    TPropertyRow *found = nullptr;
    ServeUntil(
        [&] {
            if (window->IsLoading())
                return false;
            found = nullptr;
            for (TPropertyRow *row : window->ScrollBox1->Rows())
                if (row->caption == caption)
                    found = row;
            return found != nullptr;
        });
    return found;
}

// Presses the "Setup" button of the shown property row `button` and runs step on the sheet the
// instrument opens; the sheet is closed afterwards unless step closed it.
template <class Step>
void OnPropertySheet(TIxoForm &frame, TBaseIxoInstrumentForm *form, const QString &button, Step step)
{
    TPropertyRow *row = ShownPropertyRow(frame, button);
    ASSERT_NE(row, nullptr) << qPrintable(button);
    QTimer::singleShot(0, form, [form, step] {
        auto *sheet = qobject_cast<TSubSetupForm *>(form->subSetupForm.data());
        ASSERT_NE(sheet, nullptr);
        step(sheet);
        if (form->subSetupForm)
            sheet->btn_CloseClick();
    });
    row->Activate();
    EXPECT_TRUE(form->subSetupForm.isNull());
}

// The mouse on an instrument's plot (its PaintBox1), in the box's pixels.
template <class Form>
void Send(Form *f, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
          Qt::KeyboardModifiers modifiers = {})
{
    QWidget *box = f->PaintBox1;
    QMouseEvent e(type, QPointF(p), box->mapToGlobal(QPointF(p)), button, held, modifiers);
    QApplication::sendEvent(box, &e);
}
template <class Form>
void Click(Form *f, QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    Send(f, QEvent::MouseButtonPress, p, button, button, modifiers);
    Send(f, QEvent::MouseButtonRelease, p, button, Qt::NoButton, modifiers);
}
// Press, a move halfway, a move to the end, release.
template <class Form> void Drag(Form *f, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
{
    Send(f, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    Send(f, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
    Send(f, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    Send(f, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

class FrameTest : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        auto recording = std::make_unique<RecordingUi>();
        ui = recording.get();
        rui = recording.get();
        SetModalUi(std::move(recording)); // AppTest restores the one it replaced
        frame = std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
        frame->Mset.isOpen = true;
        frame->show();
    }
    void TearDown() override
    {
        frame.reset();
        AppTest::TearDown();
    }

    // The property window's row with that caption, once it shows the active instrument's list.
    TPropertyRow *PropertyRow(const QString &caption) { return ShownPropertyRow(*frame, caption); }

    // Presses a button row of the property list and runs step on the sheet it opens; the sheet is
    // closed afterwards if step left it open.
    template <class Step> void OnSheet(TBaseIxoInstrumentForm *form, const QString &button, Step step)
    {
        OnPropertySheet(*frame, form, button, step);
    }

    // Saves the set as name in the test's folder with "Save as", closes it, opens it again as the
    // command line does and returns the form called formName that came back (null when none did).
    template <class Form> Form *SaveAndOpen(const QString &name, const QString &formName)
    {
        const QString file = dir.filePath(name);
        rui->saveFileAnswers.push_back(file);
        Trigger("actSaveas");
        EXPECT_TRUE(QFileInfo::exists(file));
        frame->CloseMeasurementSet();
        EXPECT_TRUE(frame->InstrumentWindows().isEmpty());
        auto *commands = frame->findChild<TFileCommands *>();
        EXPECT_NE(commands, nullptr);
        if (commands)
            commands->OpenCommandLineFile({file});
        return frame->findChild<Form *>(formName);
    }

    bool Enabled(const char *action) const { return frame->Action(QString::fromLatin1(action))->isEnabled(); }
    bool Checked(const char *action) const { return frame->Action(QString::fromLatin1(action))->isChecked(); }
    void Trigger(const char *action) { frame->Action(QString::fromLatin1(action))->trigger(); }
    // Saves the open set as file (Save As), closes it and opens it again (Open), as a user does;
    // the instrument windows it brings back.
    QList<TBaseIxoInstrumentForm *> SaveAndReopen(const QString &file)
    {
        rui->saveFileAnswers = {file};
        Trigger("actSaveas");
        frame->CloseMeasurementSet();
        rui->openFileAnswers = {file};
        Trigger("actOpen");
        return frame->InstrumentWindows();
    }
    const TScriptedModalUi::Call &LastCall() const { return rui->log.back(); }
    // The texts of the calls of kind logged so far (the message boxes shown, the notices told).
    QStringList Logged(TScriptedModalUi::Kind kind) const
    {
        QStringList texts;
        for (const TScriptedModalUi::Call &c : rui->log)
            if (c.kind == kind)
                texts.append(c.text);
        return texts;
    }

    RecordingUi *rui = nullptr;
    std::unique_ptr<TIxoForm> frame;
};

// What the frame asked of an instrument, and the state it reports back.
template <class Instrument> class Probe : public Instrument
{
public:
    Probe(TIxoForm &frame, int kind, int subkind, const QString &name)
        : Instrument(&frame, nullptr, kind, subkind, name, &frame.Mset)
    {
    }

    bool IsRunning() const override { return running; }
    void Start(QObject *) override
    {
        ++starts;
        running = true;
    }
    void Restart(QObject *) override { ++restarts; }
    void Stop(QObject *) override
    {
        ++stops;
        running = false;
    }
    void Print(int direct) override { prints.push_back(direct); }
    bool HasLimit(int id) override
    {
        return id == 0 ? !limits.empty() : std::count(limits.begin(), limits.end(), id) > 0;
    }
    void NewDefaultLimit(int id) override { calls.push_back(QStringLiteral("New %1").arg(id)); }
    void DeleteLimit(int id) override
    {
        calls.push_back(QStringLiteral("Delete %1").arg(id));
        std::erase(limits, id);
    }
    int CopyLimit(int sourceId, int newId, double levelOffset) override
    {
        calls.push_back(QStringLiteral("Copy %1 %2 %3").arg(sourceId).arg(newId).arg(levelOffset));
        return 0;
    }
    HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase) override
    {
        calls.push_back(QStringLiteral("Memory %1 %2 %3").arg(name).arg(plotMagnitude).arg(plotPhase));
        return 0;
    }
    void Redraw() override { calls.push_back(QStringLiteral("Redraw")); }
    void ToggleZoomMode(QObject *) override { calls.push_back(QStringLiteral("ZoomIn")); }
    void ZoomOut(QObject *) override { calls.push_back(QStringLiteral("ZoomOut")); }

    bool running = false;
    int starts = 0, restarts = 0, stops = 0;
    std::vector<int> prints;
    std::vector<int> limits; // ids of the lines it pretends to have
    QStringList calls;
};
