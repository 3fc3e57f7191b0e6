/*
 * Triggers the frame's commands and checks which instrument they reach, what they ask the user and
 * which commands are enabled afterwards. Most tests put Probe instruments on the frame, whose
 * counters and textual call lists turn each effect into data to compare. Answers to questions are
 * queued on rui before the trigger, and what was asked is read back from rui->log. Command states
 * are computed on a refresh, so a test that sets limit lines directly calls RefreshCommands before
 * it relies on them. Two tests use the frame's own CreateInstrument instead, to check real windows
 * and their dialogs.
 */
#include "Instrumenttesthelpers.h"
#include "app/Ribbon.h"
#include "framework/Exportgraph_frm.h"
#include "framework/Impexp_frm.h"
#include "framework/Memdata.h"
#include "framework/Memdatamgr_frm.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "sequencer/Operatorpanel_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolButton>

namespace {

using Analyzer = Probe<TAnalyzerForm>;
using Panel = Probe<TOperatorPanelForm>;

// Adds creating and activating instruments to FrameTest. Commands act on the active instrument, so
// a test with several of them picks one with Activate rather than relying on the order of
// creation.
class InstrumentCommands : public FrameTest
{
protected:
    // P must be constructible from the frame, the two kind numbers and a name. The returned
    // pointer is only for looking into the probe; no test deletes it.
    template <class P> P *Add(int kind, int subkind, const QString &name)
    {
        auto *p = new P(*frame, kind, subkind, name);
        // The commands must know the new window before the test triggers one, since a command that
        // is still disabled does not run.
        frame->RefreshCommands();
        return p;
    }
    void Activate(QWidget *form)
    {
        // In an MDI area the form's parent is its QMdiSubWindow, and that is what gets activated.
        // For any other parent the cast gives null, which leaves no window active.
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
    }
};

// The instruments pile up: each case adds one to the same frame and the earlier ones stay open.
// The expected states therefore also show that the other open windows have no say, such as the
// running A2 while the oscilloscope is active.
TEST_F(InstrumentCommands, CommandStatesFollowTheActiveInstrument)
{
    struct Expect
    {
        const char *command;
        bool enabled;
    };
    // The instrument is given as a function so that it is created when its case runs. Built with
    // the table, all five would already be open in the first case.
    struct Case
    {
        const char *what;
        std::function<TBaseIxoInstrumentForm *()> make;
        std::vector<Expect> expected;
    };
    const std::vector<Case> cases = {
        {"idle analyzer without lines",
         [&] { return Add<Analyzer>(3, 1, QStringLiteral("A1")); },
         {{"actStart", true},
          {"actStop", false},
          {"actZoomIn", true},
          {"actMemory", true},
          {"actPrint", true},
          {"actUpperLimit", true},
          {"actNewLowerLimit", true},
          {"actLimitTools", false},
          {"actDataProcess", false}}},
        {"running analyzer with an upper line",
         [&] {
             // Add refreshes while the analyzer is still idle and has no line. The two settings
             // below count only from the refresh in the loop.
             auto *a = Add<Analyzer>(3, 2, QStringLiteral("A2"));
             a->running = true;
             // Line id 1 is the upper limit and 2 the lower one: with only 1 present, the upper
             // line can be deleted or copied to the lower, and the reverse commands stay grey.
             a->limits = {1};
             return a;
         },
         {{"actStart", false},
          {"actStop", true},
          {"actZoomIn", false},
          {"actMemory", false},
          {"actPrint", true},
          {"actUpperLimit", false},
          {"actLimitTools", true},
          {"actCopyToLowerLimit", true},
          {"actDeleteUpperLimit", true},
          {"actCopyToUpperLimit", false},
          {"actDeleteLowerLimit", false}}},
        {"oscilloscope",
         [&] { return Add<Probe<TOscilloscopeForm>>(4, 1, QStringLiteral("O1")); },
         {{"actStart", true},
          {"actZoomIn", false},
          {"actMemory", false},
          {"actUpperLimit", false},
          {"actPrint", true}}},
        {"generator",
         [&] { return Add<Probe<TSignalGeneratorForm>>(6, 10, QStringLiteral("G1")); },
         {{"actStart", true}, {"actPrint", false}, {"actZoomIn", false}, {"actUpperLimit", false}}},
        {"impulse",
         [&] { return Add<Probe<TImpulseMeasureForm>>(2, 0, QStringLiteral("I1")); },
         {{"actZoomIn", true}, {"actMemory", true}, {"actLowerLimit", true}, {"actPrint", true}}},
    };
    for (const Case &c : cases) {
        TBaseIxoInstrumentForm *form = c.make();
        // Activation comes before the refresh, because the refresh reads the states from whichever
        // instrument is active.
        Activate(form);
        frame->RefreshCommands();
        // Without this the states below could belong to another window and still match by chance.
        ASSERT_EQ(frame->ActiveInstrument(), form) << c.what;
        for (const Expect &e : c.expected)
            EXPECT_EQ(Enabled(e.command), e.enabled) << c.what << ": " << e.command;
    }
    // Five cases made five instruments, and only A2 was set running.
    EXPECT_EQ(frame->StatusText(), QStringLiteral(" Total : 5  /  Running : 1"));
}

// Two analyzers show that a start goes to the active one alone, and that the command refreshes the
// states itself.
TEST_F(InstrumentCommands, StartAndStopTheActiveInstrumentThenRefresh)
{
    Trigger("actStart"); // nothing open: only the refresh
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    Analyzer *b = Add<Analyzer>(3, 1, QStringLiteral("A2"));
    // B was added last, so the older analyzer is made active on purpose: the command must follow
    // the activation and not the latest window.
    Activate(a);
    frame->RefreshCommands();
    Trigger("actStart");
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(b->starts, 0);
    // No RefreshCommands stands between the trigger and this check, so the start command has to do
    // it.
    EXPECT_FALSE(Enabled("actStart")) << "refreshed after the start";
    EXPECT_TRUE(Enabled("actStop"));
    EXPECT_EQ(frame->StatusText(), QStringLiteral(" Total : 2  /  Running : 1"));
    Trigger("actStop");
    EXPECT_EQ(a->stops, 1);
    EXPECT_TRUE(Enabled("actStart"));
}

// Settings > Options and Device (and Info) are grey while the active instrument measures; their
// buttons on the ribbon say why, and say their own names again once it stops.
TEST_F(InstrumentCommands, SettingsGreyWhileMeasuringSayWhy)
{
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    Activate(a);
    Trigger("actStart");
    // The greying below is to be explained by a running measurement, so make sure that there is
    // one.
    ASSERT_TRUE(a->running);
    // Finds the button by its action, as a person sees the tip on the button and not on the
    // command. Without a matching button the tip stays empty and the checks on it fail.
    const auto buttonTip = [&](const char *action) {
        QString tip;
        for (const QToolButton *b : frame->Ribbon()->findChildren<QToolButton *>())
            if (b->defaultAction() == frame->Action(QString::fromLatin1(action)))
                tip = b->toolTip();
        return tip;
    };
    for (const char *command : {"actOptions", "actDevice", "actInfo"}) {
        EXPECT_FALSE(Enabled(command)) << command;
        EXPECT_TRUE(buttonTip(command).contains(QStringLiteral("not while the instrument measures")))
            << command << ": " << buttonTip(command).toStdString();
        EXPECT_TRUE(buttonTip(command).contains(QStringLiteral("Stop it"))) << command;
    }
    // Stopping must bring back the plain names without any help from the test.
    Trigger("actStop");
    EXPECT_EQ(buttonTip("actOptions"), QStringLiteral("Options"));
    EXPECT_EQ(buttonTip("actDevice"), QStringLiteral("Device"));
}

// Start mode 0 takes part in both commands, modes 1 and 2 in neither. A sequence changes who is
// started: from every mode 0 instrument to the first operator panel alone.
TEST_F(InstrumentCommands, StartAllAndStopAllGoByStartModeOrToTheOperatorPanel)
{
    Analyzer *normal = Add<Analyzer>(3, 1, QStringLiteral("Normal"));
    Analyzer *detached = Add<Analyzer>(3, 1, QStringLiteral("Detached"));
    Analyzer *immediate = Add<Analyzer>(3, 1, QStringLiteral("Immediate"));
    // The modes differ only by these two numbers; the first analyzer and both panels keep the
    // default of 0.
    detached->StartMode = 1;
    immediate->StartMode = 2;
    Panel *panel = Add<Panel>(100, 0, QStringLiteral("OperatorPanel"));
    Panel *second = Add<Panel>(100, 0, QStringLiteral("OperatorPanel2")); // never made by the program

    // An empty sequence: every instrument of start mode 0, the panels included.
    Trigger("actStartAll");
    EXPECT_EQ(normal->starts, 1);
    EXPECT_EQ(detached->starts, 0);
    EXPECT_EQ(immediate->starts, 0);
    EXPECT_EQ(panel->starts, 1);
    EXPECT_EQ(second->starts, 1);

    // With a sequence the first panel alone runs it.
    frame->Mset.sequence = {QStringLiteral("Normal.Start")};
    // Normal stays at its one start from before although the sequence names it: the probe panel
    // only counts its start and runs nothing. The first panel goes from 1 to 2, the second stays
    // at 1.
    Trigger("actStartAll");
    EXPECT_EQ(normal->starts, 1);
    EXPECT_EQ(panel->starts, 2);
    EXPECT_EQ(second->starts, 1);

    // Two of these were never started. Marking all three as running makes sure that a stop count
    // of 0 comes from the start mode and not from being idle.
    for (Analyzer *a : {normal, detached, immediate})
        a->running = true;
    Trigger("actStopAll");
    // The sequence is still set, yet the stop reaches the analyzer directly as well as the panel.
    // Unlike the start, it is not left to the panel.
    EXPECT_EQ(normal->stops, 1);
    EXPECT_EQ(detached->stops, 0) << "a Detached instrument keeps running";
    EXPECT_EQ(immediate->stops, 0) << "an Immediate instrument keeps running";
    EXPECT_EQ(panel->stops, 1);
}

// The sequence counts only when a panel is there to run it; otherwise the start goes to the
// instruments as if the sequence were empty.
TEST_F(InstrumentCommands, StartAllWithoutAPanelIgnoresTheSequence)
{
    frame->Mset.sequence = {QStringLiteral("A1.Start")};
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    auto *polarity = Add<Probe<TPolarityMeasureForm>>(51, 0, QStringLiteral("P1"));
    Trigger("actStartAll");
    EXPECT_EQ(a->starts, 1);
    EXPECT_EQ(polarity->starts, 0) << "the polarity check does not handle the start message";
}

// With an empty sequence Start All would reach the analyzer too. The operator keys must not, so
// its counters have to stay at 0.
TEST_F(InstrumentCommands, OperatorKeysStartAndRestartThePanelWhateverTheSequence)
{
    Trigger("actStartOperator"); // no panel: nothing
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    Panel *panel = Add<Panel>(100, 0, QStringLiteral("OperatorPanel"));
    ASSERT_TRUE(frame->Mset.sequence.isEmpty());
    Trigger("actStartOperator");
    Trigger("actRestartOperator");
    EXPECT_EQ(panel->starts, 1);
    EXPECT_EQ(panel->restarts, 1);
    EXPECT_EQ(a->starts, 0);
    EXPECT_EQ(a->restarts, 0);
}

// The probe notes a copy as "Copy from to shift", so "Copy 1 2 0.003" is the upper line copied to
// the lower and moved by 0.003. Any form of zero, an empty answer or Cancel copies nothing and
// says nothing; text that is no number gives an error.
TEST_F(InstrumentCommands, CopyLimitShiftsByTheParsedNumberAndNeverDoublesAnId)
{
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    a->limits = {1};
    frame->RefreshCommands();
    struct Case
    {
        // No value at all stands for Cancel, which is a different answer from an empty text.
        std::optional<QString> typed;
        std::vector<IModalUi::Button> answers; // to the replace question
        QStringList calls;
        bool error = false;
    };
    // The suffix scales the number: 3m is 3 x 0.001 = 0.003 and 1.5k is 1.5 x 1000 = 1500. Zero is
    // judged after parsing, so 0.0, 0m and -0 count as well.
    const Case cases[] = {
        {QStringLiteral("3m"), {}, {QStringLiteral("Copy 1 2 0.003")}},
        {QStringLiteral("-6"), {}, {QStringLiteral("Copy 1 2 -6")}},
        {QStringLiteral("1.5k"), {}, {QStringLiteral("Copy 1 2 1500")}},
        {QStringLiteral("0"), {}, {}},
        {QStringLiteral("0.0"), {}, {}},
        {QStringLiteral("0m"), {}, {}},
        {QStringLiteral("-0"), {}, {}},
        {QString(), {}, {}},
        {std::nullopt, {}, {}},
        {QStringLiteral("abc"), {}, {}, true},
    };
    for (const Case &c : cases) {
        a->calls.clear();
        // Points at the first entry this case will add, which must be the question for the shift.
        const size_t before = rui->log.size();
        rui->inputAnswers.push_back(c.typed);
        Trigger("actCopyToLowerLimit");
        EXPECT_EQ(a->calls, c.calls) << qPrintable(c.typed.value_or(QStringLiteral("<cancel>")));
        EXPECT_EQ(rui->log[before].text, QStringLiteral("Shift Value "));
        EXPECT_TRUE(rui->log[before].title.isEmpty());
        EXPECT_EQ(rui->log.size(), before + (c.error ? 2 : 1));
        if (c.error) {
            EXPECT_EQ(LastCall().icon, IModalUi::Error);
        }
    }

    // Onto an existing line: asked first; Yes replaces it, No keeps it.
    a->limits = {1, 2};
    frame->RefreshCommands();
    // The shift is asked before the replace question, so both answers have to be ready before the
    // trigger.
    rui->inputAnswers.push_back(QStringLiteral("2"));
    rui->messageBoxAnswers.push_back(IModalUi::No);
    a->calls.clear();
    Trigger("actCopyToUpperLimit");
    EXPECT_TRUE(a->calls.isEmpty());
    EXPECT_EQ(LastCall().text, QStringLiteral("Warning!\nAll current limit data will be lost, Continue?"));
    EXPECT_EQ(LastCall().buttons, IModalUi::YesNo);

    rui->inputAnswers.push_back(QStringLiteral("2"));
    rui->messageBoxAnswers.push_back(IModalUi::Yes);
    Trigger("actCopyToUpperLimit");
    // The old line is deleted before the copy is made. In the other order id 1 would exist twice
    // for a moment, and the delete could hit the new line.
    EXPECT_EQ(a->calls, (QStringList{QStringLiteral("Delete 1"), QStringLiteral("Copy 2 1 2")}));
}

// Creating a line where there is none asks nothing; deleting one asks first.
TEST_F(InstrumentCommands, NewAndDeleteLimits)
{
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    Trigger("actNewUpperLimit");
    Trigger("actNewLowerLimit");
    EXPECT_EQ(a->calls, (QStringList{QStringLiteral("New 1"), QStringLiteral("New 2")}));
    EXPECT_TRUE(rui->log.empty());

    a->limits = {1, 2};
    frame->RefreshCommands();
    a->calls.clear();
    // One answer for each of the two deletes below: the first is refused, the second goes through.
    rui->messageBoxAnswers = {IModalUi::No, IModalUi::Yes};
    Trigger("actDeleteLowerLimit");
    EXPECT_TRUE(a->calls.isEmpty()) << "No keeps the line";
    Trigger("actDeleteLowerLimit");
    EXPECT_EQ(a->calls, QStringList{QStringLiteral("Delete 2")});
    EXPECT_EQ(LastCall().title, QStringLiteral("Ixo"));
    EXPECT_EQ(LastCall().icon, IModalUi::Question);
    // The probe drops the line when it is deleted, and the command refreshes afterwards. Only id 1
    // is left, so only the upper delete stays enabled.
    EXPECT_FALSE(Enabled("actDeleteLowerLimit")) << "refreshed: the lower line is gone";
    EXPECT_TRUE(Enabled("actDeleteUpperLimit"));
}

// One line is enough to enable the tools. Each choice sets a number in the instrument, moves the
// check mark, and for a tool also renames the drop-down.
TEST_F(InstrumentCommands, LimitToolAndModeMoveTheMarks)
{
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    a->limits = {2};
    frame->RefreshCommands();
    Trigger("actLimitEraser");
    Trigger("actLimitModeEdit");
    EXPECT_EQ(a->limitTool, 2);
    EXPECT_EQ(a->limitMode, 2);
    EXPECT_TRUE(Checked("actLimitEraser"));
    EXPECT_FALSE(Checked("actLimitSelect"));
    EXPECT_TRUE(Checked("actLimitModeEdit"));
    // The drop-down shows a short word of its own: "Erase", although the command's caption is
    // "Eraser".
    EXPECT_EQ(frame->Action(QStringLiteral("actLimitTools"))->iconText(), QStringLiteral("Erase"));
    Trigger("actLimitMove");
    Trigger("actLimitModeHide");
    EXPECT_EQ(frame->Action(QStringLiteral("actLimitTools"))->iconText(), QStringLiteral("Move"));
    EXPECT_TRUE(Checked("actLimitModeHide"));
    EXPECT_EQ(a->limitMode, 0);
}

// Walks through the checks in the order the command makes them: an instrument, measured data, room
// for another overlay, and last a name.
TEST_F(InstrumentCommands, SaveMeasureToMemoryNeedsDataAndAName)
{
    Trigger("actSetMeasurementasOverlay"); // no instrument: nothing
    EXPECT_TRUE(rui->log.empty());

    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    Trigger("actSetMeasurementasOverlay");
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_EQ(LastCall().text, QStringLiteral("There are no data available to be stored to memory"));
    EXPECT_EQ(LastCall().icon, IModalUi::Warning);

    // A nonzero trace count is all the command needs to see data here; no values are filled in.
    a->Data()->traceCount = 10;
    // Two different values, so that swapped flags would show in "Memory Ref 1 0".
    a->PlotMagnitude = 1;
    a->PlotPhase = 0;
    frame->Mset.name = QStringLiteral("Sweep");
    // The first trigger gets Cancel, the second the name Ref.
    rui->inputAnswers = {std::nullopt, QStringLiteral("Ref")};
    Trigger("actSetMeasurementasOverlay");
    EXPECT_TRUE(a->calls.isEmpty()) << "Cancel keeps nothing";
    EXPECT_EQ(LastCall().title, QStringLiteral("New Memory Data"));
    EXPECT_EQ(LastCall().text, QStringLiteral("Insert the Memory data name"));
    // The input box opens with the measurement set's name as the proposal.
    EXPECT_EQ(rui->initialTexts.back(), QStringLiteral("Sweep"));
    Trigger("actSetMeasurementasOverlay");
    EXPECT_EQ(a->calls, (QStringList{QStringLiteral("Memory Ref 1 0"), QStringLiteral("Redraw")}));

    // At the limit the command says so before it asks for a name, and how to make room.
    a->calls.clear();
    // A handle of 0 means that the overlay was not added. Each one must succeed, or the command
    // below would not be at its limit.
    for (int i = 0; i < MaxMemoryOverlays; ++i)
        ASSERT_NE(AddMemory(*a, std::make_unique<TMemoryData>(QStringLiteral("M%1").arg(i))), HWND(0));
    const std::size_t asked = rui->log.size();
    Trigger("actSetMeasurementasOverlay");
    ASSERT_EQ(rui->log.size(), asked + 1);
    EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::MessageBox) << "no name asked";
    EXPECT_EQ(LastCall().icon, IModalUi::Warning);
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("11 overlays"))) << LastCall().text.toStdString();
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("Memory data Manager"))) << LastCall().text.toStdString();
    EXPECT_TRUE(a->calls.isEmpty());
}

// The zoom calls must arrive in the order they were triggered, and the print exactly once, with
// argument 0.
TEST_F(InstrumentCommands, PrintAndZoomActOnTheActiveInstrument)
{
    Analyzer *a = Add<Analyzer>(3, 1, QStringLiteral("A1"));
    Trigger("actPrint");
    Trigger("actZoomIn");
    Trigger("actZoomOut");
    EXPECT_EQ(a->prints, std::vector<int>{0}) << "the printer dialog comes first";
    EXPECT_EQ(a->calls, (QStringList{QStringLiteral("ZoomIn"), QStringLiteral("ZoomOut")}));
}

// Print and Export stay grey on windows that have nothing to print or no data to export (the
// read-outs, the Thiele/Small calculator, the operator panel; the meter's readings are no trace),
// and Export Data on an instrument that has not measured yet says why it cannot.
TEST_F(InstrumentCommands, PrintAndExportActOrAreGreyOrSayWhy)
{
    // The analyzer stands last because the checks after the loop need it as the active window.
    const struct {
        int kind, subkind;
        bool print, exportData, exportGraph;
    } windows[] = {
        {50, 0, false, false, false},  // Thiele/Small
        {51, 0, false, false, false},  // polarity
        {52, 0, false, false, false},  // SPL
        {100, 0, false, false, false}, // operator panel
        {5, 60, true, false, true},    // LCR meter
        {3, 1, true, true, true},      // narrowband analyzer
    };
    for (const auto &w : windows) {
        TBaseIxoInstrumentForm *form =
            frame->CreateInstrument(QStringLiteral("W%1_%2").arg(w.kind).arg(w.subkind), w.kind, w.subkind);
        ASSERT_NE(form, nullptr) << w.kind;
        Activate(form);
        frame->RefreshCommands();
        EXPECT_EQ(Enabled("actPrint"), w.print) << w.kind;
        EXPECT_EQ(Enabled("actExportData"), w.exportData) << w.kind;
        EXPECT_EQ(Enabled("actExportGraph"), w.exportGraph) << w.kind;
    }
    // The analyzer, active and not measured yet: Export Data tells so and opens nothing.
    const size_t calls = rui->log.size();
    // Enabled but without data: the command must answer with one message. The top-level windows
    // are searched as well, because a dialog would not show up in the log.
    Trigger("actExportData");
    ASSERT_EQ(rui->log.size(), calls + 1);
    EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::MessageBox);
    EXPECT_EQ(LastCall().text, QStringLiteral("There are no data available to be exported"));
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TImportExportForm *>(w), nullptr);
}

// Every command of the ribbon that an idle analyzer offers is enabled, and the data commands open
// their dialogs modally with the analyzer as owner; each dialog is worked as a person would.
TEST_F(InstrumentCommands, AnIdleAnalyzerOffersEveryCommandAndTheDataDialogsOpen)
{
    TBaseIxoInstrumentForm *a = frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    ASSERT_NE(a, nullptr);
    Activate(a);
    {
        // D ends with this block, so the test holds nothing of the data any more when the commands
        // read it.
        auto d = a->Data(); // something to export
        d->traceCount = 2;
        d->traceX = {100, 200, 300};
        d->traceA = {-10, -20, -30};
        d->traceB = {-11, -21, -31};
    }
    frame->RefreshCommands();
    // Disabled by their rules alone: Stop (idle), the limit tools and the copies and deletes (no line).
    const QStringList ruledOut = {"actStop",
                                  "actLimitTools",
                                  "actCopyToLowerLimit",
                                  "actDeleteUpperLimit",
                                  "actCopyToUpperLimit",
                                  "actDeleteLowerLimit",
                                  "actDataProcess"};
    for (const QString &name : frame->ActionNames()) {
        if (name.startsWith(QStringLiteral("actLimit")) && name != QStringLiteral("actLimitTools"))
            continue; // reached through "Tools" only
        // Compares both ways: a command outside the list must be enabled, and one on the list must
        // not be.
        EXPECT_EQ(frame->Action(name)->isEnabled(), !ruledOut.contains(name)) << name.toStdString();
    }

    // The cases depend on their order. The import reads the text that the first case exported, and
    // the overlay manager expects the one overlay that the import made.
    struct Case
    {
        const char *command;
        std::function<void(QDialog *)> work; // runs inside the dialog's modal loop
        std::function<void()> check;         // after the command returned
    };
    const std::vector<Case> cases = {
        {"actExportData",
         [](QDialog *d) {
             auto *dialog = qobject_cast<TImportExportForm *>(d);
             ASSERT_NE(dialog, nullptr);
             ASSERT_TRUE(dialog->ComboBox5->isEnabled());
             dialog->ComboBox5->setCurrentIndex(dialog->ComboBox5->findText(QStringLiteral("Clipboard")));
             dialog->CheckBox2->setChecked(true);
             dialog->CheckBox3->setChecked(true);
             dialog->Button1Click();
         },
         [&] {
             EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::SetClipboardText);
             // The middle value of traceA, -20, written with three decimals.
             EXPECT_TRUE(rui->clipboardText.contains(QStringLiteral("-20.000")))
                 << rui->clipboardText.toStdString();
         }},
        {"actExportGraph",
         [](QDialog *d) {
             auto *dialog = qobject_cast<TExportGraphForm *>(d);
             ASSERT_NE(dialog, nullptr);
             dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText(QStringLiteral("Clipboard")));
             dialog->btn_OkClick();
         },
         [&] { EXPECT_EQ(rui->clipboardImage.size(), QSize(640, 480)); }},
        {"actImportData",
         [&](QDialog *d) {
             auto *dialog = qobject_cast<TImportExportForm *>(d);
             ASSERT_NE(dialog, nullptr);
             EXPECT_FALSE(dialog->ComboBox5->isEnabled()) << "an import has no destination";
             // The text exported above comes back as an overlay.
             rui->openFileAnswers = {WriteFile(QStringLiteral("export.txt"), rui->clipboardText.toLatin1())};
             dialog->CheckBox2->setChecked(true);
             dialog->CheckBox3->setChecked(true);
             dialog->Button1Click();
         },
         [&] { EXPECT_EQ(a->MemoryCount(), 1); }},
        {"actOverlayManager",
         [a](QDialog *d) {
             auto *manager = qobject_cast<TMemoryDataMgrForm *>(d);
             ASSERT_NE(manager, nullptr);
             EXPECT_EQ(manager->Instrument(), a);
             EXPECT_EQ(manager->Rows().size(), 1) << "the imported overlay";
             manager->CloseClick();
         },
         [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(Enabled(c.command));
        bool opened = false;
        // Trigger does not return while a modal dialog is open, so the work is queued beforehand
        // and runs inside the dialog's own event loop.
        QTimer::singleShot(0, frame.get(), [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no modal dialog";
                return;
            }
            opened = true;
            EXPECT_EQ(dialog->parentWidget(), a) << "the instrument owns the dialog";
            c.work(dialog);
            // A failed ASSERT in work leaves only that function, with the dialog still open.
            // Closing it here lets Trigger return, where the test would otherwise hang.
            if (dialog->isVisible())
                dialog->reject();
        });
        Trigger(c.command);
        EXPECT_TRUE(opened);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog is gone";
        c.check();
    }
}

} // namespace
