// The sequence editor through the main frame's command: steps added with the Add-step menu and its
// dialogs, modified, moved and deleted, saved to and reopened from a .seq file, checked before a
// run, run over the loopback instruments with the running line shown, and kept in the set only
// when the user says so on closing.
#include "Instrumenttesthelpers.h"

#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"
#include "framework/Subsetup_frm.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "platform/Fifotesthelpers.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "sequencer/Addstepmenu.h"
#include "sequencer/Seqfile.h"
#include "sequencer/Sequencegrid.h"
#include "sequencer/Sequencer_frm.h"
#include "settings/Config.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <functional>

namespace {

// Runs the sequence editor as a modal dialog and drives it from inside its own event loop.
// InEditor queues a script, triggers the ribbon action and gets control back once the editor has
// closed; OnSheet does the same one level down for a step dialog. Answers for message boxes and
// file dialogs therefore have to be in rui before the step that asks for them, and rui->log is
// read after it. Results wanted after closing are copied into locals of the test, since the editor
// pointer is only used inside the script.
class SequenceEditorFrame : public FrameTest
{
protected:
    // The set is closed while the frame still exists, and the loopback clock goes back to its
    // default, because a clock set by one test is not held by the fixture and would reach the next
    // one. The base class comes last.
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackClock({});
        FrameTest::TearDown();
    }

    // Opens the editor from the ribbon, runs script in it once it shows, and returns when the
    // editor has been closed (script closes it, or the test closes it after script).
    void InEditor(const std::function<void(TSequencerForm *)> &script)
    {
        // An ASSERT inside the lambda only leaves the lambda, so this flag carries the outcome
        // out. It stays false if the action opened no editor or some other dialog was on top.
        bool ran = false;
        // Queued before the action is triggered, so it fires in the event loop the modal editor
        // starts. The captures by reference hold because Trigger does not return until that loop
        // has ended.
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<TSequencerForm *>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            ran = true;
            script(editor);
            // A script that ends early, for instance at a failed ASSERT, leaves the editor open
            // and Trigger would never return. The No is queued first, so that a question about
            // changed lines is answered and the set keeps its own.
            if (editor->isVisible() && QApplication::activeModalWidget() == editor) {
                rui->messageBoxAnswers.push_back(IModalUi::No);
                editor->close();
            }
        });
        Trigger("actSequenceEditor");
        EXPECT_TRUE(ran);
    }

    // Walks the menu by entry text, one level for each element. For {"Analyzer1", "Start"} it
    // finds Analyzer1, then calls itself on that submenu with {"Start"}. The path is taken by
    // value because takeFirst shortens it, and it must not be empty. Null means that a text was
    // not found or that an entry with path left over has no submenu.
    static QAction *Entry(QMenu *menu, QStringList path)
    {
        const QString first = path.takeFirst();
        for (QAction *a : menu->actions()) {
            if (a->text() != first)
                continue;
            if (path.isEmpty())
                return a;
            return a->menu() ? Entry(a->menu(), path) : nullptr;
        }
        return nullptr;
    }
    // Chooses an entry of the Add-step menu as it stands when it opens.
    static void Choose(TSequencerForm *editor, const QStringList &path)
    {
        // The popup handler is called directly because the menu is never shown on screen; the
        // entry is looked up only afterwards, so it comes from the menu as the handler leaves it.
        editor->PopupMenu1->PopupMenu1Popup();
        QAction *entry = Entry(editor->PopupMenu1, path);
        ASSERT_NE(entry, nullptr) << path.join(u'/').toStdString();
        entry->trigger();
    }
    // Runs answer on the step dialog the editor opens next.
    static void OnSheet(TSequencerForm *editor, const std::function<void(TSubSetupForm *)> &answer)
    {
        // Must be called just before the step that opens the dialog: the timer fires in the
        // dialog's own event loop, and only then is subSetupForm read. The captures are copies
        // because OnSheet has returned by that time. With the editor as context, the call is
        // dropped if the editor is destroyed first.
        QTimer::singleShot(0, editor, [editor, answer] {
            auto *sheet = qobject_cast<TSubSetupForm *>(editor->subSetupForm.data());
            ASSERT_NE(sheet, nullptr);
            answer(sheet);
        });
    }
    static void Key(TSequencerForm *editor, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(editor->StringGrid1, Qt::Key(key), modifiers);
    }
    QStringList MessageBoxes() const
    {
        QStringList boxes;
        // The log runs through the whole test, so boxes from an earlier InEditor call are counted
        // too unless the test clears it.
        for (const TScriptedModalUi::Call &c : rui->log)
            if (c.kind == TScriptedModalUi::Kind::MessageBox)
                boxes.append(c.title + u'|' + c.text);
        return boxes;
    }
    static QByteArray FileBytes(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so a comparison with expected bytes fails
        // instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SequenceEditorFrame, ASequenceBuiltWithTheMenuIsSavedReopenedAndRunShowingEachLine)
{
    SetAudioBackends(LoopbackOnly);
    SetLoopbackClock({true, 1.0, 2000});
    // The last check of this test allows exactly one message box in the whole log, so any other
    // box raised on the way to or during the run would fail it.
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    // The name typed here becomes both the submenu the steps are chosen from and the prefix of the
    // lines they write.
    rui->inputAnswers.push_back(QStringLiteral("Analyzer1"));
    Trigger("actAnalyzerNarrowband");
    auto *analyzer = qobject_cast<TAnalyzerForm *>(frame->ActiveInstrument());
    ASSERT_NE(analyzer, nullptr);
    // With StartMode 1 the editor asks about detached instruments before a run, as a later test
    // shows; 0 lets F9 start at once.
    analyzer->StartMode = 0;

    // The build order differs from this list. Comment, Start, Wait(30) and Stop are appended;
    // Wait(10) is inserted at row 2 and pushes Wait(30) to row 3; row 3 is then modified to 40.
    const QStringList expected = {"//trial run", "Analyzer1.Start", "Sequence.Wait(10)", "Sequence.Wait(40)",
                                  "Analyzer1.Stop"};
    const QString first = dir.filePath(QStringLiteral("trial"));
    const QString second = dir.filePath(QStringLiteral("again.SEQ"));
    QStringList built, reopened;
    QList<int> shownRows;
    bool ran = false;
    QString statusWhileRunning, statusAfter;
    InEditor([&](TSequencerForm *editor) {
        EXPECT_EQ(editor->StatusText(0), QStringLiteral("Idle"));
        OnSheet(editor, [](TSubSetupForm *sheet) {
            EXPECT_EQ(sheet->PropertyRows[1], QStringLiteral("\"Comment Text\",18,0,0"));
            sheet->PropertyValues[1] = QuotedText(QStringLiteral("trial run"));
            sheet->btn_OkClick();
        });
        Choose(editor, {"Comment"});
        Choose(editor, {"Analyzer1", "Start"});
        OnSheet(editor, [](TSubSetupForm *sheet) {
            EXPECT_EQ(sheet->PropertyRows[0], QStringLiteral("\"Command: Wait\",17,0,0"));
            EXPECT_EQ(sheet->PropertyValues[1], QStringLiteral("\"100\""));
            sheet->PropertyValues[1] = QStringLiteral("\"30\"");
            sheet->btn_ApplyClick(); // Apply writes the line and closes the dialog too
        });
        Choose(editor, {"Wait"});
        Choose(editor, {"Analyzer1", "Stop"});
        // Insert mode: the new line goes in at the current row, which moves down.
        editor->StringGrid1->SelectRow(2);
        Choose(editor, {"Edit mode", "Insert mode"});
        OnSheet(editor, [](TSubSetupForm *sheet) {
            sheet->PropertyValues[1] = QStringLiteral("\"10\"");
            sheet->btn_OkClick();
        });
        Choose(editor, {"Wait"});
        Choose(editor, {"Edit mode", "Append mode"});
        // Modify (Enter) reopens the Wait dialog with its value and replaces that row alone.
        editor->StringGrid1->SelectRow(3);
        OnSheet(editor, [](TSubSetupForm *sheet) {
            // A value read back from a line arrives without quotes, unlike the quoted "100" of a
            // new Wait step. The dialog's answer is written with quotes in both cases.
            EXPECT_EQ(sheet->PropertyValues[1], QStringLiteral("30"));
            sheet->PropertyValues[1] = QStringLiteral("\"40\"");
            sheet->btn_OkClick();
        });
        Key(editor, Qt::Key_Return);
        built = editor->Lines();

        // The name has no extension, and the checks look for trial.seq, so the editor has to add
        // it. The second name already ends in .SEQ and must stay as it is.
        rui->saveFileAnswers.push_back(first);
        Key(editor, Qt::Key_S, Qt::ControlModifier);
        // One delete for each of the five lines. The grid never drops below one row, so Lines()
        // then gives a list with one empty string, not an empty list.
        for (int i = 0; i < 5; ++i)
            Key(editor, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(editor->Lines(), QStringList{QString()}) << "deleting every row leaves one empty row";
        rui->openFileAnswers.push_back(first + QStringLiteral(".seq"));
        Key(editor, Qt::Key_O, Qt::ControlModifier); // an empty grid opens without the question
        reopened = editor->Lines();
        rui->saveFileAnswers.push_back(second);
        editor->mnu_SaveClick();

        // Connected only now, so that row changes made while building and reopening are not
        // recorded. The signal also reports column changes, so the same row can appear several
        // times in a row.
        QObject::connect(editor->StringGrid1, &QTableWidget::currentCellChanged, editor,
                         [&](int row, int, int, int) { shownRows.append(row); });
        Key(editor, Qt::Key_F9);
        // The running state is sampled right after the key, before the loop below serves any
        // requests and lets the run reach its end.
        ran = editor->IsRunning();
        statusWhileRunning = editor->StatusText(0);
        EXPECT_FALSE(editor->StartButton->isEnabled());
        EXPECT_TRUE(editor->StopButton->isEnabled());
        // The condition does work as well as testing: each poll serves GUI requests on this
        // thread, so that a run waiting for one can go on.
        EXPECT_TRUE(SpinUntil(
            [&] {
                ServeGuiRequests(1);
                return !editor->IsRunning();
            },
            60000));
        statusAfter = editor->StatusText(0);
        EXPECT_TRUE(editor->StartButton->isEnabled());
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        editor->close();
    });
    EXPECT_EQ(built, expected);
    EXPECT_EQ(reopened, expected);
    // The expected file is built by hand, independently of the editor's writer: a little-endian
    // 32-bit line count, then for each line its 32-bit length and its Latin-1 bytes.
    // "Analyzer1.Start" becomes 0F 00 00 00 followed by 15 bytes.
    QByteArray golden;
    auto int32 = [&](qint32 v) {
        char le[4];
        qToLittleEndian(v, le);
        golden.append(le, 4);
    };
    int32(5);
    for (const QString &line : expected) {
        int32(qint32(line.size()));
        golden += line.toLatin1();
    }
    EXPECT_EQ(FileBytes(first + QStringLiteral(".seq")), golden);
    EXPECT_EQ(FileBytes(second), golden) << "saved again byte for byte; a .SEQ name is kept";

    EXPECT_TRUE(ran);
    EXPECT_EQ(statusWhileRunning, QStringLiteral("Running..."));
    EXPECT_EQ(statusAfter, QStringLiteral("Idle"));
    // Each line is shown as it runs, then the first row again.
    QList<int> steps;
    // Folds neighbouring repeats only, so 1,1,2,0 becomes 1,2,0 and a return to an earlier row
    // stays visible.
    for (int row : shownRows)
        if (steps.isEmpty() || steps.back() != row)
            steps.append(row);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.back(), 0);
    QStringList seen;
    for (int row : steps)
        seen.append(QString::number(row));
    // Row 0 is not required here: no signal comes for a row that is already current when the run
    // starts.
    for (int row : {1, 2, 3, 4})
        EXPECT_TRUE(steps.contains(row)) << "row " << row << " shown; rows: " << seen.join(u',').toStdString();
    // The last entry is the return to row 0 and is left out, so 1,2,3,4,0 passes. The ASSERT above
    // makes end() - 1 valid.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end() - 1)) << "the rows follow the run";
    EXPECT_FALSE(analyzer->IsRunning());

    EXPECT_EQ(frame->Mset.sequence, expected) << "Yes on closing stores the lines";
    EXPECT_TRUE(frame->Mset.modified);
    EXPECT_EQ(MessageBoxes(), QStringList{QStringLiteral(
                                  "Ixo|The sequence has been changed.\nDo you want confirm changes before close?")});
}

TEST_F(SequenceEditorFrame, EditsDuringARunLeaveTheRunAloneAndF9StopsIt)
{
    SetAudioBackends(LoopbackOnly);
    SetLoopbackClock({true, 1.0, 2000});
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    rui->inputAnswers.push_back(QStringLiteral("Analyzer1"));
    Trigger("actAnalyzerNarrowband");
    TBaseIxoInstrumentForm *analyzer = frame->ActiveInstrument();
    ASSERT_NE(analyzer, nullptr);
    analyzer->StartMode = 0;
    // The first wait leaves time to delete the Start line before the run reaches it, and the long
    // last wait keeps the run going until F9 stops it.
    frame->Mset.sequence = {"Sequence.Wait(300)", "Analyzer1.Start", "Sequence.Wait(100000)"};
    bool started = false, stopped = false;
    QStringList edited;
    InEditor([&](TSequencerForm *editor) {
        Key(editor, Qt::Key_F9);
        ASSERT_TRUE(editor->IsRunning());
        // The grid stays editable; the run goes on with the lines it was given.
        editor->StringGrid1->SelectRow(1);
        editor->DeleteStep();
        editor->AddCommand(QStringLiteral("// edited"));
        edited = editor->Lines();
        // The analyzer can only start from the line that has just been deleted from the grid, so
        // its running shows that the run works on its own copy of the lines.
        started = SpinUntil(
            [&] {
                ServeGuiRequests(1);
                return analyzer->IsRunning();
            },
            20000);
        Key(editor, Qt::Key_F9); // a second Start stops the run
        // Read with no polling in between: both the run and the instrument it started must have
        // stopped by the time the key press returns.
        stopped = !editor->IsRunning() && !analyzer->IsRunning();
        EXPECT_EQ(editor->StatusText(0), QStringLiteral("Idle"));
    });
    EXPECT_EQ(edited, QStringList({"Sequence.Wait(300)", "Sequence.Wait(100000)", "// edited"}));
    EXPECT_TRUE(started) << "the deleted line still ran";
    EXPECT_TRUE(stopped);
}

TEST_F(SequenceEditorFrame, StartRefusesMissingTargetsAndAsksAboutDetachedOnes)
{
    SetAudioBackends(LoopbackOnly);
    rui->inputAnswers.push_back(QStringLiteral("Analyzer1"));
    Trigger("actAnalyzerNarrowband");
    TBaseIxoInstrumentForm *analyzer = frame->ActiveInstrument();
    ASSERT_NE(analyzer, nullptr);
    analyzer->StartMode = 1;
    // The commented Ghost line stays in the grid for both starts. Once the real Ghost line is gone
    // the check gets as far as the detached question, which shows that comments are not searched
    // for targets.
    frame->Mset.sequence = {"Ghost.Start", "// Ghost.Start", "Analyzer1.Start", "Sequence.Wait(1)"};
    InEditor([&](TSequencerForm *editor) {
        Key(editor, Qt::Key_F9);
        EXPECT_FALSE(editor->IsRunning());
        EXPECT_EQ(editor->StatusText(1), QStringLiteral("Errors detected"));
        ASSERT_FALSE(rui->log.empty());
        EXPECT_EQ(rui->log.back().title, QStringLiteral("I x o"));
        // Analyzer1 is detached here as well, yet the missing target is what gets reported: errors
        // come before the question.
        EXPECT_EQ(rui->log.back().text, QStringLiteral("Sequence can't be strarted, Errors have been detected!"));
        EXPECT_EQ(rui->log.back().icon, IModalUi::Warning);

        // Without the missing target only the Detached one is left: a question, and No runs nothing.
        editor->StringGrid1->SelectRow(0);
        editor->DeleteStep();
        rui->messageBoxAnswers.push_back(IModalUi::No);
        Key(editor, Qt::Key_F9);
        EXPECT_FALSE(editor->IsRunning());
        EXPECT_EQ(editor->StatusText(1), QString());
        EXPECT_EQ(rui->log.back().buttons, IModalUi::YesNo);
        EXPECT_TRUE(rui->log.back().text.startsWith(QStringLiteral("Detached instruments: Analyzer1.")))
            << rui->log.back().text.toStdString();
        EXPECT_FALSE(analyzer->IsRunning());
    });
    // The grid was down to three lines when InEditor closed it with No, so four here means the
    // deletion never reached the set.
    EXPECT_EQ(frame->Mset.sequence.size(), 4) << "No on closing keeps the set's lines";
}

TEST_F(SequenceEditorFrame, ClosingAsksOnlyWhenTheLinesChanged)
{
    frame->Mset.sequence = {"Sequence.Wait(1)", "Sequence.Wait(2)"};
    frame->Mset.modified = false;
    InEditor([&](TSequencerForm *editor) {
        editor->StringGrid1->SelectRow(0);
        Key(editor, Qt::Key_D, Qt::ControlModifier);
        EXPECT_EQ(editor->Lines(), QStringList({"Sequence.Wait(2)", "Sequence.Wait(1)"}));
        // The moved line stays current, so Ctrl+U takes the same line back from row 1 to row 0.
        // Closing then compares the lines themselves, not whether an edit took place.
        Key(editor, Qt::Key_U, Qt::ControlModifier);
        editor->close();
        EXPECT_FALSE(editor->isVisible()) << "moved and moved back: nothing to ask";
    });
    EXPECT_TRUE(MessageBoxes().isEmpty());

    frame->Mset.sequence = {"Sequence.Wait(1)"};
    InEditor([&](TSequencerForm *editor) {
        EXPECT_EQ(editor->StringGrid1->item(0, 0)->text(), QStringLiteral("1"));
        // The delete button cell of the only row clears it.
        emit editor->StringGrid1->ButtonClicked(4, 0);
        // Column 0 shows a row's number only while the row holds a line, so clearing the only row
        // blanks the number though the row remains.
        EXPECT_EQ(editor->StringGrid1->item(0, 0)->text(), QString());
        rui->messageBoxAnswers.push_back(IModalUi::Cancel);
        editor->close();
        EXPECT_TRUE(editor->isVisible()) << "Cancel keeps the editor open";
        rui->messageBoxAnswers.push_back(IModalUi::No);
        editor->close();
        EXPECT_FALSE(editor->isVisible());
    });
    // One box for Cancel and one for No; the first editor session added none.
    EXPECT_EQ(MessageBoxes().size(), 2);
    EXPECT_EQ(frame->Mset.sequence, QStringList{"Sequence.Wait(1)"});
    EXPECT_FALSE(frame->Mset.modified);

    // The set now has no lines while the grid shows one empty row. Closing must treat the two as
    // equal and ask nothing.
    frame->Mset.sequence.clear();
    rui->log.clear();
    InEditor([&](TSequencerForm *editor) {
        // One empty line runs and ends at once, back to Idle on the first row.
        Key(editor, Qt::Key_F9);
        EXPECT_TRUE(SpinUntil(
            [&] {
                ServeGuiRequests(1);
                return !editor->IsRunning();
            },
            10000));
        EXPECT_EQ(editor->StatusText(0), QStringLiteral("Idle"));
        EXPECT_EQ(editor->StringGrid1->currentRow(), 0);
        editor->close();
    });
    EXPECT_TRUE(MessageBoxes().isEmpty()) << "an empty set and an empty grid are the same";
}

TEST_F(SequenceEditorFrame, OpenReportsDamagedFilesAndKeepsTheLinesRead)
{
    auto int32 = [](qint32 v) {
        char le[4];
        qToLittleEndian(v, le);
        return QByteArray(le, 4);
    };
    // The header promises three lines, but the third claims 9 bytes and has one. A and B are
    // complete and are kept. The next file is refused for its count of 200000 alone.
    const QString cut = WriteFile(QStringLiteral("cut.seq"), int32(3) + int32(1) + "A" + int32(1) + "B" + int32(9) + "C");
    const QString huge = WriteFile(QStringLiteral("huge.seq"), int32(200000) + int32(1) + "X");
    frame->Mset.sequence = {"Sequence.Wait(1)"};
    InEditor([&](TSequencerForm *editor) {
        // The grid holds a line: Open asks first, and No keeps it.
        rui->messageBoxAnswers.push_back(IModalUi::No);
        // No file answer is queued, because after No the file dialog must not open.
        editor->mnu_OpenClick();
        EXPECT_EQ(rui->log.back().text, QStringLiteral("Warning!\nAll the data will be lost, are you sure?"));
        EXPECT_EQ(rui->log.back().title, QStringLiteral("I x o"));
        EXPECT_EQ(editor->Lines(), QStringList{"Sequence.Wait(1)"});

        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        rui->openFileAnswers.push_back(huge);
        editor->mnu_OpenClick();
        EXPECT_TRUE(rui->log.back().text.contains(QStringLiteral("200000"))) << rui->log.back().text.toStdString();
        EXPECT_EQ(editor->Lines(), QStringList{"Sequence.Wait(1)"}) << "a refused file changes nothing";

        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        rui->openFileAnswers.push_back(cut);
        editor->mnu_OpenClick();
        EXPECT_TRUE(rui->log.back().text.contains(QStringLiteral("The first 2 lines have been loaded.")))
            << rui->log.back().text.toStdString();
        EXPECT_EQ(editor->Lines(), QStringList({"A", "B"}));
        EXPECT_EQ(editor->StringGrid1->item(1, 0)->text(), QStringLiteral("2"));

        // A pipe and a link to a device are refused before they are read, a file larger than any
        // sequence before a byte of it is, and a file without lines says so; the grid stays.
        const QString fifo = dir.filePath(QStringLiteral("pipe.seq"));
        ASSERT_TRUE(MakeFifo(fifo));
        const QString zero = dir.filePath(QStringLiteral("zero.seq"));
        // The link has an ordinary .seq name; only what it points to shows that it is a device.
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
        const QString large = WriteFile(QStringLiteral("large.seq"), int32(1) + int32(5) + "A.Run");
        // The content is a valid one-line sequence and the size is one byte past the limit, so
        // size alone can be the reason for refusal.
        ASSERT_TRUE(QFile::resize(large, MaxSequenceFileBytes + 1)); // sparse: costs no disk
        const QString none = WriteFile(QStringLiteral("none.seq"), int32(0));
        // A count below zero is handled like zero, even though a well-formed line follows it.
        const QString negative = WriteFile(QStringLiteral("negative.seq"), int32(-3) + int32(1) + "A");
        const std::pair<QString, QString> refused[] = {
            {fifo, QStringLiteral("Not a regular file")},
            {zero, QStringLiteral("Not a regular file")},
            {large, QStringLiteral("is larger than 16 MiB")},
            {none, QStringLiteral("The file holds no lines.")},
            {negative, QStringLiteral("The file holds no lines.")},
        };
        for (const auto &[file, why] : refused) {
            rui->messageBoxAnswers.push_back(IModalUi::Yes);
            rui->openFileAnswers.push_back(file);
            // Opening a pipe for reading normally blocks until something opens it for writing, so
            // the call goes through a helper that expects it to return with no writer there.
            ExpectReturnsWithoutWriter(fifo, [&] { editor->mnu_OpenClick(); });
            EXPECT_EQ(rui->log.back().kind, TScriptedModalUi::Kind::MessageBox) << file.toStdString();
            EXPECT_TRUE(rui->log.back().text.contains(why)) << rui->log.back().text.toStdString();
            EXPECT_TRUE(rui->log.back().text.endsWith(QStringLiteral("\nThe sequence has not been changed.")));
            // A and B are what the damaged file left in the grid; every refusal has to leave them
            // there.
            EXPECT_EQ(editor->Lines(), QStringList({"A", "B"})) << file.toStdString();
        }

        // A folder cannot be written as a file: the save reports it.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub.seq")));
        // The folder's name already ends in .seq, so the save goes to exactly this path and fails
        // on it.
        rui->saveFileAnswers.push_back(dir.filePath(QStringLiteral("sub.seq")));
        editor->mnu_SaveClick();
        EXPECT_EQ(rui->log.back().kind, TScriptedModalUi::Kind::MessageBox);
        EXPECT_TRUE(rui->log.back().text.startsWith(QStringLiteral("Unable to write"))) << rui->log.back().text.toStdString();
    });
}

TEST_F(SequenceEditorFrame, OptionsSheetAndEditorFont)
{
    {
        // The inner block ends this Config before the editor opens and reads the stored font.
        const Config c;
        c.WriteString(QStringLiteral("Sequence\\Editor"), QStringLiteral("EditorFontName"), QStringLiteral("DejaVu Sans"));
        c.WriteInteger(QStringLiteral("Sequence\\Editor"), QStringLiteral("EditorFontSize"), 11);
    }
    frame->Mset.sequence.clear();
    // Zero stands for a length not yet chosen; opening the editor on an empty set replaces it with
    // 4096.
    frame->Mset.triggerFftLength = 0;
    int width = 0;
    InEditor([&](TSequencerForm *editor) {
        EXPECT_EQ(frame->Mset.editorFontName, QStringLiteral("DejaVu Sans")) << "an empty set takes the stored font";
        EXPECT_EQ(frame->Mset.triggerFftLength, 4096);
        EXPECT_EQ(editor->StringGrid1->font().pointSize(), 11);
        OnSheet(editor, [](TSubSetupForm *sheet) {
            ASSERT_EQ(sheet->PropertyRows.size(), 6);
            EXPECT_EQ(sheet->PropertyRows[2], QStringLiteral("\"Trigger FFT Lenght\",2,1,1,0"));
            // The last number is the selection and those before it are the choices, so changing
            // only the final 4096 to 8192 picks another length. The font value is name, style,
            // size.
            EXPECT_EQ(sheet->PropertyValues[2], QStringLiteral("1024,2048,4096,8192,16384,32768,65536,131072,4096"));
            EXPECT_EQ(sheet->PropertyValues[4], QStringLiteral("\"DejaVu Sans\",0,11"));
            sheet->PropertyValues[1] = QStringLiteral("\"2.5\"");
            sheet->PropertyValues[2] = QStringLiteral("1024,2048,4096,8192,16384,32768,65536,131072,8192");
            sheet->PropertyValues[4] = QStringLiteral("\"DejaVu Sans\",1,20");
            sheet->btn_OkClick();
        });
        editor->mnu_OptionsClick();
        // The sheet takes seconds and the set keeps milliseconds: 2.5 becomes 2500.
        EXPECT_EQ(frame->Mset.commandTimeoutMs, 2500);
        EXPECT_EQ(frame->Mset.triggerFftLength, 8192);
        EXPECT_EQ(frame->Mset.editorFontSize, 20);
        EXPECT_EQ(frame->Mset.editorFontStyle, 1);
        const QFont font = editor->StringGrid1->font();
        EXPECT_TRUE(font.bold());
        // Row height comes from the pixel size of the font actually in use, not from the point
        // size: 27 pixels would give 55.
        EXPECT_EQ(editor->StringGrid1->rowHeight(0), 2 * QFontInfo(font).pixelSize() + 1)
            << "the present rows follow the font at once";
        // The entry is found by its text. If none matches, nothing is stored and the Config checks
        // after the editor closes fail.
        for (QAction *a : editor->FileMenu->actions())
            if (a->text() == u"Save as default")
                a->trigger();
        width = editor->width();
    });
    const Config c;
    EXPECT_EQ(c.ReadInteger(QStringLiteral("Sequence\\Editor"), QStringLiteral("EditorFontSize"), 0), 20);
    EXPECT_EQ(c.ReadInteger(QStringLiteral("Sequence\\Editor"), QStringLiteral("EditorFontStyle"), 0), 1);
    EXPECT_EQ(c.ReadInteger(QStringLiteral("Sequence"), QStringLiteral("LastWidth"), 0), width);

    // A set with steps keeps its own font.
    frame->Mset.sequence = {"Sequence.Wait(1)"};
    // The stored default is now 20, so a 9 after opening can only come from the set.
    frame->Mset.editorFontSize = 9;
    frame->Mset.editorFontStyle = 0;
    InEditor([&](TSequencerForm *editor) { EXPECT_EQ(editor->StringGrid1->font().pointSize(), 9); });
    EXPECT_EQ(frame->Mset.editorFontSize, 9);
}

// Execute's "Window visible": the dialog says what No does here, the line keeps the choice through
// Modify, and the run starts the program without a console and with the X toolkit's iconified
// start, while Yes starts it as it is.
TEST_F(SequenceEditorFrame, ExecuteStartsAProgramWithoutAVisibleWindowWhenAsked)
{
    const QString script = dir.filePath(QStringLiteral("report.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // It writes where its output goes and which resource file the X toolkit would read.
    f.write("#!/bin/sh\n"
            "printf '%s|%s' \"$(readlink /proc/$$/fd/1)\" \"$XENVIRONMENT\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    // The programs must really start here, since the checks read files that only the script
    // writes.
    rui->realPrograms = true;

    QStringList lines;
    InEditor([&](TSequencerForm *editor) {
        OnSheet(editor, [&](TSubSetupForm *sheet) {
            ASSERT_EQ(sheet->PropertyRows.size(), 6);
            EXPECT_EQ(sheet->PropertyRows[3], QStringLiteral("\"Window visible\",6,0,0,0"));
            EXPECT_EQ(sheet->PropertyRows[4], QStringLiteral("\"When not visible\",16,0,0"));
            EXPECT_EQ(PropertyValueLine::Value(sheet->PropertyValues[4]), HiddenProgramStartText());
            // "Window visible" is left alone in this first step, and its line still ends in 0, so
            // a new step starts with No.
            sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], script);
            sheet->PropertyValues[2] = QuotedText(QStringLiteral("hidden.txt"));
            sheet->btn_OkClick();
        });
        Choose(editor, {"Execute"});
        OnSheet(editor, [&](TSubSetupForm *sheet) {
            sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], script);
            sheet->PropertyValues[2] = QuotedText(QStringLiteral("shown.txt"));
            // The choices come first and the index of the chosen one last: 1 picks Yes.
            sheet->PropertyValues[3] = QStringLiteral("No,Yes,1");
            sheet->btn_OkClick();
        });
        Choose(editor, {"Execute"});
        // Modify reads the choice back into its row; the note stays a note.
        editor->StringGrid1->SelectRow(0);
        OnSheet(editor, [&](TSubSetupForm *sheet) {
            EXPECT_EQ(sheet->PropertyValues[3], QStringLiteral("No,Yes,0"));
            EXPECT_EQ(sheet->PropertyRows[4], QStringLiteral("\"When not visible\",16,0,0"));
            sheet->btn_OkClick();
        });
        Key(editor, Qt::Key_Return);
        lines = editor->Lines();
        Key(editor, Qt::Key_F9);
        EXPECT_TRUE(SpinUntil(
            [&] {
                ServeGuiRequests(1);
                return !editor->IsRunning();
            },
            60000));
    });
    EXPECT_EQ(lines, QStringList({"Sequence.Execute(\"" + script + "\";\"hidden.txt\";0)",
                                  "Sequence.Execute(\"" + script + "\";\"shown.txt\";1)"}));
    QList<bool> visible;
    for (const TScriptedModalUi::Call &c : rui->log)
        if (c.kind == TScriptedModalUi::Kind::StartProgram)
            visible.append(c.windowVisible);
    EXPECT_EQ(visible, QList<bool>({false, true}));

    // The programs run as separate processes and may finish after the sequence does, so each
    // report is waited for before it is read.
    const auto written = [&](const QString &name) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(SpinUntil([&] { return QFile::exists(path); })) << name.toStdString();
        return QString::fromLocal8Bit(FileBytes(path));
    };
    const QStringList hidden = written(QStringLiteral("hidden.txt")).split(u'|');
    ASSERT_EQ(hidden.size(), 2);
    EXPECT_EQ(hidden[0], QStringLiteral("/dev/null")) << "no console";
    ASSERT_FALSE(hidden[1].isEmpty());
    // The second field is the path of a resource file, which must still exist after the run for
    // this to read it.
    EXPECT_TRUE(FileBytes(hidden[1]).contains("*iconic: true")) << hidden[1].toStdString();
    const QStringList shown = written(QStringLiteral("shown.txt")).split(u'|');
    ASSERT_EQ(shown.size(), 2);
    // A visible start must pass on this process's own value, set or empty. Its output target is
    // not checked, as it depends on where the tests are run.
    EXPECT_EQ(shown[1], qEnvironmentVariable("XENVIRONMENT")) << "started as it is";
}

} // namespace
