// The Add-step menu's instrument part as the main frame's windows stand, and the editor's check of
// a line's target.
#include "Sequencertesthelpers.h"

#include "sequencer/Addstepmenu.h"
#include "sequencer/Checkstep.h"

#include <QAction>
#include <QMenu>

namespace {

// Builds the Add-step menu over a frame whose scripted instruments vary, flattens it to strings to
// compare the whole layout, then triggers entries to see which target and caption reach the
// callback. The second test passes step lines to CheckStep against such a frame and compares the
// answers. No sequence is run, so the instruments count only by name, kind number, StartMode and
// whether they are still open; how they would answer a run plays no part.
class AddStepMenuTest : public SequencerTest
{
protected:
    // Each entry's caption; a submenu as "Name[entry,entry]".
    static QStringList Entries(const QMenu &menu)
    {
        // Calls itself for a submenu, so one without entries still shows its brackets, as "Pol1[]"
        // does below, and can be told from a plain entry.
        QStringList out;
        for (QAction *a : menu.actions()) {
            if (a->isSeparator())
                out.append(QStringLiteral("-"));
            else if (QMenu *sub = a->menu())
                out.append(a->text() + u'[' + Entries(*sub).join(u',') + u']');
            else
                out.append(a->text());
        }
        return out;
    }
};

TEST_F(AddStepMenuTest, OffersEachDrivenInstrumentTheStepsOfItsKind)
{
    QStringList chosen;
    // Joining target and caption with a dot keeps an empty target visible: Comment arrives as
    // ".Comment", Wait as "Sequence.Wait".
    TAddStepMenu menu(nullptr, frame.get(), [&](const QString &t, const QString &c) { chosen.append(t + u'.' + c); });
    const QStringList fixed = {"Edit mode[Append mode,Insert mode]", "-", "Comment", "MessageBox", "Wait", "Loop",
                               "Execute", "SetSerial", "SetLot", "OnPassExecute", "OnFailExecute", "Export"};
    menu.PopupMenu1Popup();
    EXPECT_EQ(Entries(menu), fixed) << "no instrument windows: no separator";
    EXPECT_TRUE(menu.AppendModeItem()->isChecked());
    EXPECT_FALSE(menu.InsertMode());

    Instrument(QStringLiteral("FR1"), TScriptedInstrument::Kind::OneShot, 1);
    // Two of these six windows must stay out of the menu: Panel because of its kind, 100, and An1
    // because StartMode 1 detaches it from sequences. The other four are expected in the order
    // they are created here.
    Instrument(QStringLiteral("Panel"), TScriptedInstrument::Kind::Silent, 100);
    Instrument(QStringLiteral("An1"), TScriptedInstrument::Kind::Continuous, 3)->StartMode = 1;
    Instrument(QStringLiteral("Gen1"), TScriptedInstrument::Kind::Continuous, 6);
    Instrument(QStringLiteral("TS1"), TScriptedInstrument::Kind::OneShot, 50);
    Instrument(QStringLiteral("Pol1"), TScriptedInstrument::Kind::OneShot, 51);
    // Opened twice: the instrument part is rebuilt, not added again.
    menu.PopupMenu1Popup();
    menu.PopupMenu1Popup();
    const QStringList instruments = {
        "-",
        "FR1[Start,Stop,TriggerStart,SetOutputLevel,Print,MeasureToMemory,DeleteAllMemory,YAutoRange]",
        "Gen1[Start,Stop,TriggerStart]",
        "TS1[SetTSParameter,SetRe,SetD,SetAirTemperature]",
        "Pol1[]",
    };
    EXPECT_EQ(Entries(menu), fixed + instruments);

    menu.InsertModeItem()->trigger();
    EXPECT_TRUE(menu.InsertMode());
    EXPECT_FALSE(menu.AppendModeItem()->isChecked());
    // Entries fire in menu order, so ".Comment" is recorded before "Sequence.Wait" although the
    // condition names Wait first. Index 1 of the TS1 submenu is its second entry, SetRe.
    for (QAction *a : menu.actions()) {
        if (a->text() == u"Wait" || a->text() == u"Comment")
            a->trigger();
        if (a->menu() && a->text() == u"TS1")
            a->menu()->actions()[1]->trigger();
    }
    EXPECT_EQ(chosen, QStringList({".Comment", "Sequence.Wait", "TS1.SetRe"}));
}

TEST_F(AddStepMenuTest, CheckStepNamesMissingAndDetachedTargets)
{
    Instrument(QStringLiteral("An1"), TScriptedInstrument::Kind::Continuous, 3);
    TScriptedInstrument *detached = Instrument(QStringLiteral("An2"), TScriptedInstrument::Kind::Continuous, 3);
    detached->StartMode = 1;
    struct Case
    {
        const char *line;
        StepCheck check;
    };
    // Only the target before the dot decides: "An1.Bogus(;;" passes though the method is nonsense,
    // while "an1.Start" fails because names are case-sensitive. Empty lines, comments and the
    // Sequence target need no instrument window.
    const Case cases[] = {
        {"", StepCheck::Ok},
        {"// Ghost.Start", StepCheck::Ok},
        {"Sequence.Anything(1)", StepCheck::Ok},
        {"Sequence.", StepCheck::Ok},
        {"An1.Start", StepCheck::Ok},
        {"An1.Bogus(;;", StepCheck::Ok},
        {"An2.Start", StepCheck::Detached},
        {"an1.Start", StepCheck::Error},
        {"Ghost.Start", StepCheck::Error},
        {"NoDot", StepCheck::Error},
        {".Start", StepCheck::Error},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckStep(frame.get(), QString::fromLatin1(c.line)), c.check) << c.line;
    // Once closed, An2 no longer counts as detached but as missing, so the same line moves from
    // Detached to Error.
    detached->CloseForm();
    EXPECT_EQ(CheckStep(frame.get(), QStringLiteral("An2.Start")), StepCheck::Error) << "a closed instrument";
}

} // namespace
