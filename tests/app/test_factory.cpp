/*
 * Checks how the main frame turns commands and names into instrument windows, and how those
 * windows go away again. A command asks for a name through the scripted dialogs in `rui`, then the
 * frame builds a window from a kind and subkind and puts it in the MDI area. Answers have to be
 * queued before the command is triggered. `rui->log` grows with each dialog call, so its size
 * shows whether the user was asked or told anything. The remaining tests cover default and refused
 * names, closing, and the two tools that run modally.
 */
#include "Instrumenttesthelpers.h"
#include "app/Instrumentfactory.h"
#include "instruments/Instrumentwindow.h"
#include "sequencer/Operatorpanel_frm.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>

namespace {

// Capability flags in the order useRecordDevice, usePlaybackDevice, canMemory, canZoom, canLimits,
// canImport, canExportData, canExportGraph, canProcess, canPrint.
QString Flags(const TBaseIxoInstrumentForm &f)
{
    // The order here must match the flag strings in Rows. Text lets a mismatch be read by
    // position: a meter's "1100100101" means it uses both devices and has limits, graph export and
    // printing, but no memory, zoom, import, data export or processing.
    QString s;
    for (bool b : {f.useRecordDevice, f.usePlaybackDevice, f.canMemory, f.canZoom, f.canLimits, f.canImport,
                   f.canExportData, f.canExportGraph, f.canProcess, f.canPrint})
        s += b ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// What one command must produce. A null boxTitle also means that the command asks for no name, and
// boxPrompt is then not read.
struct KindRow
{
    const char *action;
    int kind, subkind;
    // Compared with the meta-object's class name, so it must be the exact class and not a base of
    // it.
    const char *className;
    const char *title; // null: the title stays the name
    const char *flags;
    // The choices in order, each followed by a comma; empty for an instrument that offers none.
    const char *startModes;
    const char *boxTitle, *boxPrompt;
};

const char *const NL = "Normal,Detached,Linked,";
const char *const NI = "Normal,Detached,Immediate,";
const char *const ND = "Normal,Detached,";
const char *const M = "New Measurement";
const char *const MN = "Measurement name";

// One row for each kind and subkind the factory knows; a new one there needs a row here. The row
// order sets the names the test gives, Unit1 to Unit21, with the operator panel outside that
// numbering.
const KindRow Rows[] = {
    {"actSinusoidalImpedance", 1, 1, "TSineMeasureForm", "Impedance", "1111111111", NL, M, MN},
    {"actSinusoidalFrequencyResponse", 1, 2, "TSineMeasureForm", "Frequency Response", "1111111111", NL, M,
     MN},
    {"actImpulseResponse", 2, 0, "TImpulseMeasureForm", "Impulse Response", "1111111111", NL, M, MN},
    {"actAnalyzerNarrowband", 3, 1, "TAnalyzerForm", "Narrowband Analyzer", "1011111101", NI, "New Analyzer",
     "Analyzer name"},
    {"actAnalyzerRTA", 3, 2, "TAnalyzerForm", "RTA Analyzer", "1011111101", NI, "New Analyzer",
     "Analyzer name"},
    {"actOscilloscopeYT", 4, 1, "TOscilloscopeForm", "YT Oscilloscope", "1000011101", NI, "New Scilloscope",
     "Oscilloscope name"},
    {"actOscilloscopeXY", 4, 2, "TOscilloscopeForm", "XY Oscilloscope", "1000011101", NI, "New Oscilloscope",
     "Oscilloscope name"},
    {"actMeterFrequency", 5, 10, "TMultiMeterForm", "Frequency Meter", "1100100101", NI, "New Meter",
     "Meter name"},
    {"actMeterVoltage", 5, 20, "TMultiMeterForm", "Voltage Meter", "1100100101", NI, "New Meter",
     "Meter name"},
    {"actMeterPressure", 5, 30, "TMultiMeterForm", "Pressure Meter", "1100100101", NI, "New Meter",
     "Meter name"},
    {"actMeterDistortion", 5, 40, "TMultiMeterForm", "Distortion Meter", "1100100101", NI, "New Meter",
     "Meter name"},
    {"actMeterPhase", 5, 50, "TMultiMeterForm", "Phase Meter", "1100100101", NI, "New Meter", "Meter name"},
    {"actMeterLCR", 5, 60, "TMultiMeterForm", "LCR Meter", "1100100101", NI, "New Meter", "Meter name"},
    {"actSignalWave", 6, 10, "TSignalGeneratorForm", "Waveform Generator", "0100000000", ND, "New Signal",
     "Signal name"},
    {"actSignalNoise", 6, 20, "TSignalGeneratorForm", "Noise Generator", "0100000000", ND, "New Signal",
     "Signal name"},
    {"actSignalSweep", 6, 30, "TSignalGeneratorForm", "Sweep Generator", "0100000000", ND, "New Signal",
     "Signal name"},
    {"actPlayer", 10, 1, "TPlayRecForm", "Player", "1100000000", ND, "New Player", "Player name"},
    {"actRecorder", 10, 2, "TPlayRecForm", "Recorder", "1100000000", ND, "New Recorder", "Recorder name"},
    {"actThieleSmall", 50, 0, "TTSCalculatorForm", nullptr, "0000000000", "", M, MN},
    {"actPolarity", 51, 0, "TPolarityMeasureForm", nullptr, "0000000000", "", M, MN},
    {"actSpl", 52, 0, "TSplMeasureForm", nullptr, "0000000000", "", M, MN},
    {"actSequenceOperatorPanel", 100, 0, "TOperatorPanelForm", "Operator Panel", "0000000000", "", nullptr,
     nullptr},
};

// Finds the window a command has made. The comparison is case-sensitive, unlike the frame's own
// check for taken names, and null means no instrument has exactly this name.
TBaseIxoInstrumentForm *Named(const TIxoForm &frame, const QString &name)
{
    for (TBaseIxoInstrumentForm *form : frame.InstrumentWindows()) {
        if (form->Name() == name)
            return form;
    }
    return nullptr;
}

using Factory = FrameTest;

TEST_F(Factory, EveryCommandCreatesItsKindAsAVisibleMdiChild)
{
    // An assertion, because with a kind missing from the table the totals at the end would prove
    // nothing.
    ASSERT_EQ(InstrumentKinds().size(), std::size(Rows)) << "every row of the factory is checked";
    int n = 0;
    for (const KindRow &row : Rows) {
        const QString name =
            row.boxTitle ? QStringLiteral("Unit%1").arg(++n) : QStringLiteral("OperatorPanel");
        // The frame and the log live through all rows, so the flag is cleared and the log size
        // noted before each command.
        frame->Mset.modified = false;
        const size_t calls = rui->log.size();
        // The command asks for the name while it runs, so the answer has to be waiting already.
        if (row.boxTitle)
            rui->inputAnswers.push_back(name);
        Trigger(row.action);

        if (row.boxTitle) {
            // Exactly one new entry, so LastCall below is this command's name box and not a call
            // from an earlier row.
            ASSERT_EQ(rui->log.size(), calls + 1) << row.action;
            EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::InputBox);
            EXPECT_EQ(LastCall().title, QString::fromLatin1(row.boxTitle)) << row.action;
            EXPECT_EQ(LastCall().text, QString::fromLatin1(row.boxPrompt)) << row.action;
        } else {
            EXPECT_EQ(rui->log.size(), calls) << "the operator panel's name is fixed";
        }
        TBaseIxoInstrumentForm *form = Named(*frame, name);
        ASSERT_NE(form, nullptr) << row.action;
        EXPECT_TRUE(frame->Mset.modified) << row.action;
        EXPECT_STREQ(form->metaObject()->className(), row.className);
        EXPECT_EQ(form->kind, row.kind);
        EXPECT_EQ(form->subkind, row.subkind);
        // With a null title the name is used twice. The nineteenth row is such a case: its window
        // title is "Unit19 - Unit19".
        const QString title = row.title ? QString::fromLatin1(row.title) : name;
        EXPECT_EQ(form->Title, title) << row.action;
        EXPECT_EQ(Flags(*form), QString::fromLatin1(row.flags)) << row.action;
        EXPECT_EQ(StartModeChoices(form), QString::fromLatin1(row.startModes)) << row.action;
        EXPECT_EQ(form->windowTitle(), name + QStringLiteral(" - ") + title) << row.action;
        // The frame wraps the instrument in an MDI subwindow, which is therefore its parent.
        auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
        ASSERT_NE(sub, nullptr) << row.action;
        EXPECT_TRUE(frame->MdiArea()->subWindowList().contains(sub));
        EXPECT_TRUE(form->isVisible()) << row.action;
        EXPECT_EQ(frame->ActiveInstrument(), form) << "a new instrument is the active one";
        EXPECT_TRUE(frame->Components().contains(form));
        EXPECT_EQ(form->Mset, &frame->Mset);
        EXPECT_EQ(form->linkedName, QStringLiteral("None"));
        EXPECT_FALSE(form->IsRunning());
    }
    // Kind 0 counts the instruments of every kind. With the 22 rows above, the status text reads a
    // total of 22 and none running.
    EXPECT_EQ(frame->CountInstruments(0), int(std::size(Rows)));
    EXPECT_EQ(frame->StatusText(), QStringLiteral(" Total : %1  /  Running : 0").arg(std::size(Rows)));
}

TEST_F(Factory, CancelOrAnEmptyNameCreatesNothing)
{
    // The two answers are taken in the order they were queued: the analyzer's box is cancelled,
    // and the meter's is accepted with an empty text.
    rui->inputAnswers.push_back(std::nullopt);
    rui->inputAnswers.push_back(QString());
    Trigger("actAnalyzerNarrowband");
    Trigger("actMeterLCR");
    EXPECT_TRUE(frame->InstrumentWindows().isEmpty());
    // The two entries are the name boxes themselves; a message would have made a third.
    EXPECT_EQ(rui->log.size(), 2u) << "and nothing is reported";
}

TEST_F(Factory, TheTitleOfAnUnknownSubkindStaysTheNameAndAnUnknownKindMakesNothing)
{
    // Kind 5 is a meter, but 70 is none of its subkinds (10 to 60). The window is still created,
    // and only the title falls back to the name.
    TBaseIxoInstrumentForm *odd = frame->CreateInstrument(QStringLiteral("Odd"), 5, 70);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Title, QStringLiteral("Odd"));
    EXPECT_EQ(odd->windowTitle(), QStringLiteral("Odd - Odd"));

    for (int kind : {0, 7, 53, 99, 101, -1}) {
        frame->Mset.modified = false;
        // Adding 10 keeps the name a valid identifier even for -1, which gives K9, so the null
        // result comes from the kind and not from a refused name.
        EXPECT_EQ(frame->CreateInstrument(QStringLiteral("K%1").arg(kind + 10), kind, 0), nullptr) << kind;
        EXPECT_TRUE(frame->Mset.modified) << "asking marks the set, whatever follows";
    }
    EXPECT_EQ(frame->InstrumentWindows().size(), 1);
    EXPECT_TRUE(rui->log.empty());
}

TEST_F(Factory, DefaultNamesSkipEveryTakenNameWithoutRegardToCase)
{
    // 1 and 3 are taken, so the first gap, 2, is offered. Once "aNALYZER2" fills it despite its
    // different case, the next free number is 4.
    frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    frame->CreateInstrument(QStringLiteral("Analyzer3"), 3, 2);
    EXPECT_EQ(frame->MakeDefaultName(QStringLiteral("Analyzer")), QStringLiteral("Analyzer2"));
    frame->CreateInstrument(QStringLiteral("aNALYZER2"), 3, 1);
    EXPECT_EQ(frame->MakeDefaultName(QStringLiteral("Analyzer")), QStringLiteral("Analyzer4"));

    // Both swept-sine variants share one word, all six meters another.
    rui->inputAnswers.push_back(QStringLiteral("Sinusoidal1"));
    Trigger("actSinusoidalImpedance");
    // The box is cancelled because only the suggestion matters; initialTexts keeps the text each
    // name box opened with.
    rui->inputAnswers.push_back(std::nullopt);
    Trigger("actSinusoidalFrequencyResponse");
    EXPECT_EQ(rui->initialTexts.back(), QStringLiteral("Sinusoidal2"));
    frame->CreateInstrument(QStringLiteral("Meter1"), 5, 10);
    rui->inputAnswers.push_back(std::nullopt);
    Trigger("actMeterLCR");
    EXPECT_EQ(rui->initialTexts.back(), QStringLiteral("Meter2"));

    // The frame's own parts are components too.
    EXPECT_EQ(frame->MakeDefaultName(QStringLiteral("StatusBar")), QStringLiteral("StatusBar2"));
}

TEST_F(Factory, NamesAreUniqueAsciiIdentifiersOfAtMost64Characters)
{
    frame->CreateInstrument(QStringLiteral("Woofer"), 3, 1);
    struct Case
    {
        QString name;
        const char *refusal; // null: accepted
    };
    // Exactly the longest length allowed; the fourth case adds one character and must be refused.
    const QString longest(64, QLatin1Char('a'));
    // The refusals come in two sorts: names that are not identifiers, and names already taken in
    // another case. "actstart" clashes with a component of the frame itself, not with an
    // instrument.
    const Case cases[] = {
        {QStringLiteral("Tweeter_2"), nullptr},
        {QStringLiteral("_x"), nullptr},
        {longest, nullptr},
        {longest + QLatin1Char('a'), "'%1' is not a valid component name"},
        {QStringLiteral("Mid range"), "'%1' is not a valid component name"},
        {QStringLiteral("2way"), "'%1' is not a valid component name"},
        {QStringLiteral("Mid-range"), "'%1' is not a valid component name"},
        {QStringLiteral("M\u00fcll"), "'%1' is not a valid component name"},
        {QStringLiteral("WOOFER"), "A component named %1 already exists"},
        {QStringLiteral("actstart"), "A component named %1 already exists"},
    };
    for (const Case &c : cases) {
        const size_t calls = rui->log.size();
        frame->Mset.modified = false;
        // Kind 4 with subkind 1 is a valid pair, so a null result can only come from the name.
        TBaseIxoInstrumentForm *form = frame->CreateInstrument(c.name, 4, 1);
        EXPECT_TRUE(frame->Mset.modified) << qPrintable(c.name);
        if (!c.refusal) {
            ASSERT_NE(form, nullptr) << qPrintable(c.name);
            EXPECT_EQ(form->Name(), c.name);
            EXPECT_EQ(rui->log.size(), calls);
            continue;
        }
        EXPECT_EQ(form, nullptr) << qPrintable(c.name);
        // For "WOOFER" this still finds nothing although Woofer exists, because Named compares
        // case.
        EXPECT_EQ(Named(*frame, c.name), nullptr);
        ASSERT_EQ(rui->log.size(), calls + 1) << "the user is told: " << qPrintable(c.name);
        EXPECT_EQ(LastCall().title, QStringLiteral("Ixo"));
        EXPECT_EQ(LastCall().text, QString::fromLatin1(c.refusal).arg(c.name));
        EXPECT_EQ(LastCall().icon, IModalUi::Error);
    }
    // Woofer and the three accepted names; the refused ones leave no window behind.
    EXPECT_EQ(frame->InstrumentWindows().size(), 4);
}

TEST_F(Factory, AtMostOneOperatorPanel)
{
    EXPECT_TRUE(Enabled("actSequenceOperatorPanel"));
    Trigger("actSequenceOperatorPanel");
    // The open panel disables its own action, so the direct call below is what reaches the second
    // line of defence in the handler.
    EXPECT_FALSE(Enabled("actSequenceOperatorPanel"));
    frame->actSequenceOperatorPanelExecute(); // the shortcut path, past the disabled action
    EXPECT_EQ(frame->CountInstruments(100), 1);
    EXPECT_TRUE(frame->HasInstrumentOfClass(QStringLiteral("TOperatorPanelForm")));
    EXPECT_TRUE(rui->log.empty()) << "a second command does nothing, silently";
}

TEST_F(Factory, ClosingLeavesNoWindow)
{
    // QPointer turns null when its object is deleted, so these can be tested after closing, where
    // a plain pointer would dangle.
    QPointer<TBaseIxoInstrumentForm> a = frame->CreateInstrument(QStringLiteral("A"), 3, 1);
    QPointer<TBaseIxoInstrumentForm> b = frame->CreateInstrument(QStringLiteral("B"), 2, 0);
    QPointer<TBaseIxoInstrumentForm> c = frame->CreateInstrument(QStringLiteral("C"), 51, 0);
    // Taken while the instrument is alive, since its parent cannot be asked for afterwards.
    QPointer<QMdiSubWindow> subA = qobject_cast<QMdiSubWindow *>(a->parentWidget());

    EXPECT_TRUE(a->CloseForm());
    EXPECT_FALSE(a) << "gone when the close returns";
    EXPECT_FALSE(subA);
    EXPECT_FALSE(frame->IsComponentNameUsed(QStringLiteral("A")));
    EXPECT_EQ(frame->StatusText(), QStringLiteral(" Total : 2  /  Running : 0"));

    // The close box: the window and its threads end at once and it no longer counts.
    qobject_cast<QMdiSubWindow *>(b->parentWidget())->close();
    // Closing the subwindow may delete the instrument later rather than at once. Until then it has
    // to be shut down already, so either state is accepted.
    ASSERT_TRUE(!b || b->IsShutDown());
    // Brings the status text up to date before it is compared.
    frame->RefreshCommands();
    EXPECT_EQ(frame->StatusText(), QStringLiteral(" Total : 1  /  Running : 0"));
    EXPECT_EQ(frame->CountInstruments(0), 1);
    EXPECT_FALSE(frame->IsComponentNameUsed(QStringLiteral("B")));
    // This must work even if the old window still awaits deletion.
    EXPECT_NE(frame->CreateInstrument(QStringLiteral("B"), 2, 0), nullptr) << "its name is free again";

    frame->CloseMeasurementSet();
    EXPECT_FALSE(c);
    EXPECT_TRUE(frame->InstrumentWindows().isEmpty());
    // Deferred deletions normally wait for the event loop. They are delivered here by hand, so the
    // checks below see the subwindows and the old B really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_FALSE(b);
}

// Closes the modal window that is open once the event loop runs, noting its caption and what the
// frame says meanwhile.
struct ModalCloser
{
    // Build it before triggering the command: the command blocks in the dialog's own event loop,
    // and the zero timer fires there. The object must outlive the timer, because the callback
    // writes into it.
    explicit ModalCloser(TIxoForm *frame, const char *className)
    {
        QTimer::singleShot(0, [=, this] {
            QWidget *modal = QApplication::activeModalWidget();
            // Without a modal window the members keep their initial values, so an empty caption
            // shows that nothing opened.
            if (!modal)
                return;
            caption = modal->windowTitle();
            classOpen = frame->HasInstrumentOfClass(QString::fromLatin1(className));
            editorOffered = frame->Action(QStringLiteral("actSequenceEditor"))->isEnabled();
            modal->close();
        });
    }
    QString caption;
    bool classOpen = false;
    // Starts as true, the opposite of what is expected, so the check for false also proves that
    // the callback ran.
    bool editorOffered = true;
};

TEST_F(Factory, SequenceEditorAndCalibrationRunModallyAndLeaveNothing)
{
    ModalCloser editor(frame.get(), "TSequencerForm");
    Trigger("actSequenceEditor");
    EXPECT_EQ(editor.caption, QStringLiteral("Sequence Editor"));
    EXPECT_TRUE(editor.classOpen);
    EXPECT_FALSE(editor.editorOffered) << "one editor at a time";
    // Trigger returns only after the dialog has closed, and by then the editor must no longer be
    // registered with the frame.
    EXPECT_FALSE(frame->HasInstrumentOfClass(QStringLiteral("TSequencerForm")));
    EXPECT_TRUE(Enabled("actSequenceEditor"));

    ModalCloser calibration(frame.get(), "TDevCalibrationForm");
    Trigger("actAudioDeviceCalibration");
    EXPECT_EQ(calibration.caption, QStringLiteral("Device and microphone calibration"));
    EXPECT_TRUE(calibration.classOpen);
    EXPECT_FALSE(frame->HasInstrumentOfClass(QStringLiteral("TDevCalibrationForm")));
    EXPECT_TRUE(frame->InstrumentWindows().isEmpty()) << "neither is an MDI child";

    // An instrument that took the editor's name keeps the editor closed.
    frame->CreateInstrument(QStringLiteral("sequencer"), 3, 1);
    // No dialog opens this time, so the timer may still be pending when Trigger returns.
    ModalCloser refused(frame.get(), "TSequencerForm");
    Trigger("actSequenceEditor");
    EXPECT_TRUE(refused.caption.isEmpty()) << "no editor opened";
    EXPECT_EQ(LastCall().text, QStringLiteral("A component named Sequencer already exists"));
    // Lets a pending timer run while `refused` still exists; otherwise it could fire later and
    // write into a destroyed object.
    QCoreApplication::processEvents();
}

} // namespace
