// The main frame's file commands with scripted answers: the save question, saves that fail, Save as and
// its extension, Open, the recent list, Close All, closing the main window, dropped files and the
// command-line file.
#include "Apptesthelpers.h"
#include "Instrumenttesthelpers.h"
#include "Smallfilesystem.h"

#include "app/Filecommands.h"
#include "app/Instrumentfactory.h"
#include "app/Instrumentrecords.h"
#include "app/Ixo_frm.h"
#include "app/Ribbon.h"
#include "app/Setfile.h"
#include "app/Setfilelayout.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Instrumentdata.h"
#include "framework/Memdata.h"
#include "framework/Objectprop_frm.h"
#include "framework/Proprow.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/playrec/Playrec_frm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QUrl>
#include <QtEndian>

namespace {

// A set of read-outs that open no device.
QByteArray SetBytes(const QString &setName, const QStringList &names)
{
    SetFile set;
    set.header.name = setName;
    for (const QString &name : names) {
        SetInstrument r;
        r.Name = name;
        r.Width = 300;
        r.Height = 150;
        r.block = SetPolarityBlock{};
        set.instruments.push_back(r);
    }
    return Encode(set);
}

const QStringList WorkWindows{QStringLiteral("Left"), QStringLiteral("Right")};

// An analyzer's largest FFT length, the one that costs most to open.
constexpr qint32 LargestFft = 131072;

class FileCommands : public AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        frame = std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
        frame->show();
        commands = frame->findChild<TFileCommands *>();
        ASSERT_NE(commands, nullptr);
        workFile =
            WriteFile(QStringLiteral("work.ixm"),
                      SetBytes(QStringLiteral("Work"), {QStringLiteral("Left"), QStringLiteral("Right")}));
        otherFile = WriteFile(QStringLiteral("other.ixm"),
                              SetBytes(QStringLiteral("Other"), {QStringLiteral("Solo")}));
    }
    void TearDown() override
    {
        // The windows close the way the program closes them before the frame goes.
        frame->CloseMeasurementSet();
        frame.reset();
        AppTest::TearDown();
    }

    // The work set open, with unsaved changes and the given file name.
    void OpenWork(const QString &fileName = QString())
    {
        commands->OpenCommandLineFile({workFile});
        ASSERT_EQ(frame->Mset.name, QStringLiteral("Work"));
        frame->Mset.fileName = fileName;
        frame->Mset.modified = true;
    }
    QStringList WindowNames() const
    {
        QStringList names;
        for (const TBaseIxoInstrumentForm *form : frame->InstrumentWindows())
            names << form->Name();
        return names;
    }
    void Trigger(const char *action) { frame->Action(QString::fromLatin1(action))->trigger(); }
    int Calls(TScriptedModalUi::Kind kind) const
    {
        return int(
            std::count_if(ui->log.begin(), ui->log.end(), [kind](const auto &c) { return c.kind == kind; }));
    }
    QString LastMessage() const
    {
        for (auto it = ui->log.rbegin(); it != ui->log.rend(); ++it) {
            if (it->kind == TScriptedModalUi::Kind::MessageBox)
                return it->text;
        }
        return QString();
    }
    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Opens a file of these bytes with the Open command while the work set is open, which it must leave
    // as it was (no window of the file made, the recent list not touched); the message shown.
    QString RefusedOpen(const QByteArray &bytes, const char *what)
    {
        OpenWork(workFile);
        frame->Mset.modified = false;
        frame->recentFiles.clear();
        ui->openFileAnswers = {WriteFile(QStringLiteral("refused.ixm"), bytes)};
        Trigger("actOpen");
        EXPECT_EQ(WindowNames(), WorkWindows) << what << ": the open set stays";
        EXPECT_EQ(frame->Mset.name, QStringLiteral("Work")) << what;
        EXPECT_TRUE(frame->recentFiles.isEmpty()) << what;
        return LastMessage();
    }
    // n windows of kind and subkind as the program saves them (what a fresh window saves), named word0,
    // word1, ...; change, when given, alters each record. Leaves no window open and the set unmarked.
    SetFile WindowsSet(int kind, int subkind, int n, const QString &word,
                       const std::function<void(SetInstrument &)> &change = {})
    {
        const bool modified = frame->Mset.modified;
        TBaseIxoInstrumentForm *model = frame->CreateInstrument(QStringLiteral("Model"), kind, subkind);
        EXPECT_NE(model, nullptr);
        SetFile set;
        if (!model)
            return set;
        const std::optional<SetInstrument> record = InstrumentRecord(*model, false);
        qobject_cast<QMdiSubWindow *>(model->parentWidget())->close();
        frame->Mset.modified = modified;
        set.header.name = word + u's';
        for (int i = 0; i < n; ++i) {
            SetInstrument r = *record;
            r.Name = word + QString::number(i);
            if (change)
                change(r);
            set.instruments.push_back(r);
        }
        return set;
    }
    // n analyzers at their largest FFT length, as the program saves them.
    SetFile LargeAnalyzers(int n)
    {
        return WindowsSet(3, 1, n, QStringLiteral("Analyzer"),
                          [](SetInstrument &r) { std::get<SetAnalyzerBlock>(r.block).FFTSize = LargestFft; });
    }
    // How many analyzers at their largest FFT length the windows of a set may be; what so many cost in
    // cost, when given.
    static int MostLargeAnalyzers(OpeningCost *cost = nullptr)
    {
        const OpeningCost large = WindowOpeningCost(3, LargestFft);
        int most = 0;
        for (OpeningCost sum = large; IsWithinOpeningBudget(sum); sum += large) {
            if (cost)
                *cost = sum;
            ++most;
        }
        return most;
    }

    std::unique_ptr<TIxoForm> frame;
    TFileCommands *commands = nullptr;
    QString workFile, otherFile;
};

TEST_F(FileCommands, TheSaveQuestionDecidesWhetherNewGoesOn)
{
    struct Case
    {
        const char *what;
        IModalUi::Button answer;
        const char *fileName; // the set's file, relative to the test folder; null: never saved
        bool goesOn;
        bool saved;
    };
    const Case cases[] = {
        {"Cancel", IModalUi::Cancel, nullptr, false, false},
        {"No", IModalUi::No, nullptr, true, false},
        {"Yes, saved under its name", IModalUi::Yes, "saved.ixm", true, true},
        {"Yes, the save dialog cancelled", IModalUi::Yes, nullptr, false, false},
        {"Yes, the save failed", IModalUi::Yes, "missing/saved.ixm", false, false},
    };
    for (const Case &c : cases) {
        OpenWork(c.fileName ? Path(c.fileName) : QString());
        QFile::remove(Path("saved.ixm"));
        ui->log.clear();
        ui->messageBoxAnswers = {c.answer};
        ui->inputAnswers = {QStringLiteral("Fresh")};
        Trigger("actNew");
        EXPECT_EQ(ui->log.front().text, QStringLiteral("Save changes to Work before close?")) << c.what;
        EXPECT_EQ(Calls(TScriptedModalUi::Kind::InputBox), c.goesOn ? 1 : 0) << c.what;
        EXPECT_EQ(QFile::exists(Path("saved.ixm")), c.saved) << c.what;
        if (c.goesOn) {
            EXPECT_EQ(frame->Mset.name, QStringLiteral("Fresh")) << c.what;
            EXPECT_TRUE(frame->Mset.isOpen && frame->Mset.modified) << c.what;
            EXPECT_TRUE(frame->Mset.fileName.isEmpty()) << c.what;
            EXPECT_TRUE(WindowNames().isEmpty()) << c.what;
        } else {
            EXPECT_EQ(frame->Mset.name, QStringLiteral("Work")) << c.what;
            EXPECT_TRUE(frame->Mset.modified) << c.what << ": the changes are still there to save";
            EXPECT_EQ(WindowNames(), WorkWindows) << c.what;
        }
    }
    const QString failed = LastMessage();
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Warning!\nUnable to save file!"))) << qPrintable(failed);
    EXPECT_TRUE(failed.contains(Path("missing/saved.ixm"))) << "the message names the file";
}

TEST_F(FileCommands, NewWithoutANameKeepsTheSet)
{
    OpenWork();
    frame->Mset.modified = false;
    frame->Mset.lotNumber = QStringLiteral("L7");
    ui->inputAnswers = {std::nullopt};
    Trigger("actNew");
    EXPECT_EQ(frame->Mset.name, QStringLiteral("Work"));
    EXPECT_EQ(WindowNames(), WorkWindows);

    ui->inputAnswers = {QStringLiteral("Next")};
    Trigger("actNew");
    EXPECT_EQ(frame->Mset.name, QStringLiteral("Next"));
    EXPECT_EQ(frame->Mset.lotNumber, QStringLiteral("L7")) << "the lot number outlives the set";
    EXPECT_EQ(ui->log.back().title, QStringLiteral("New measurement set"));
    EXPECT_EQ(ui->log.back().text, QStringLiteral("Measurement set name"));
}

TEST_F(FileCommands, AFailedSaveKeepsTheChangesTheOldNameAndTheRecentList)
{
    // Below the specified words the message gives the file and the system's reason; the old file stays
    // byte for byte. A full and a read-only file system where root may mount one; elsewhere a folder
    // without write permission.
    TSmallFileSystem fs;
    const QString locked = Path("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QDir().mkpath(Path("folder.ixm")));
    struct Case {
        QString target, reason;
        bool hadFile;
        std::function<void()> spoil, mend;
    };
    std::vector<Case> cases = {
        {Path("missing/set.ixm"), SystemReason(ENOENT), false, [] {}, [] {}},
        {Path("folder.ixm"), QStringLiteral("Not a regular file"), false, [] {}, [] {}},
        {Path("work.ixm/set.ixm"), SystemReason(ENOTDIR), false, [] {}, [] {}},
    };
    if (fs.Mounted()) {
        cases.push_back({fs.FilePath("full.ixm"), SystemReason(ENOSPC), true, [&] { fs.Fill(); }, [&] { fs.Unfill(); }});
        cases.push_back({fs.FilePath("ro.ixm"), SystemReason(EROFS), true, [&] { fs.SetReadOnly(true); },
                         [&] { fs.SetReadOnly(false); }});
    } else {
        cases.push_back({locked + "/set.ixm", SystemReason(EACCES), true,
                         [&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner); },
                         [&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }});
    }
    for (const Case &c : cases) {
        const QByteArray old = "old contents of " + QFile::encodeName(c.target);
        if (c.hadFile) {
            QFile previous(c.target);
            ASSERT_TRUE(previous.open(QIODevice::WriteOnly) && previous.write(old) == old.size());
        }
        c.spoil();
        OpenWork(Path("work.ixm"));
        frame->recentFiles = {Path("a.ixm")};
        ui->saveFileAnswers = {c.target};
        ui->messageBoxAnswers = {IModalUi::Yes}; // replacing the file, when asked
        Trigger("actSaveas");
        EXPECT_EQ(LastMessage(), QStringLiteral("Warning!\nUnable to save file!\n") + c.target + u'\n' + c.reason);
        EXPECT_TRUE(frame->Mset.modified) << qPrintable(c.target);
        EXPECT_EQ(frame->Mset.fileName, Path("work.ixm")) << qPrintable(c.target);
        EXPECT_EQ(frame->recentFiles, QStringList{Path("a.ixm")}) << qPrintable(c.target);
        if (c.hadFile) {
            QFile kept(c.target);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), old) << qPrintable(c.target);
        }
        c.mend();
    }
}

// Any name the file system takes is saved: 255 bytes with the extension.
TEST_F(FileCommands, ASetIsSavedUnderTheLongestName)
{
    const QString longName = dir.filePath(QString(251, QLatin1Char('s')) + QStringLiteral(".ixm"));
    WriteFile(QFileInfo(longName).fileName(), "old contents");
    OpenWork(Path("work.ixm"));
    ui->saveFileAnswers = {longName};
    ui->messageBoxAnswers = {IModalUi::Yes};
    Trigger("actSaveas");
    EXPECT_FALSE(frame->Mset.modified) << qPrintable(LastMessage());
    EXPECT_EQ(frame->Mset.fileName, longName);
    EXPECT_TRUE(std::holds_alternative<SetFile>(ReadSetFile(longName)));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral(".~ixo*")}, QDir::Hidden | QDir::Files), QStringList());
}

TEST_F(FileCommands, SaveAsAddsTheExtensionAndAsksBeforeReplacingThatFile)
{
    OpenWork();
    const QString existing = WriteFile(QStringLiteral("set.ixm"), "keep me");
    ui->saveFileAnswers = {Path("set")};
    ui->messageBoxAnswers = {IModalUi::No};
    Trigger("actSaveas");
    EXPECT_EQ(LastMessage(), QStringLiteral("set.ixm already exists.\nDo you want to replace it?"));
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_TRUE(frame->Mset.modified);

    ui->saveFileAnswers = {Path("set")};
    ui->messageBoxAnswers = {IModalUi::Yes};
    Trigger("actSaveas");
    EXPECT_EQ(frame->Mset.fileName, existing);
    EXPECT_FALSE(frame->Mset.modified);
    EXPECT_EQ(frame->recentFiles.value(0), existing);
    EXPECT_TRUE(std::holds_alternative<SetFile>(ReadSetFile(existing)));

    // An extension in capitals is the extension; the dialog itself asked about that name.
    const qsizetype asked = Calls(TScriptedModalUi::Kind::MessageBox);
    ui->saveFileAnswers = {Path("upper.IXM")};
    Trigger("actSaveas");
    EXPECT_EQ(frame->Mset.fileName, Path("upper.IXM"));
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::MessageBox), asked);

    // Save writes to the set's own file without a dialog.
    frame->Mset.modified = true;
    const qsizetype dialogs = Calls(TScriptedModalUi::Kind::SaveFileName);
    Trigger("actSave");
    EXPECT_FALSE(frame->Mset.modified);
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::SaveFileName), dialogs);
}

TEST_F(FileCommands, OpenReplacesTheSetOnlyWithASetFile)
{
    OpenWork(workFile);
    frame->Mset.modified = false;
    frame->recentFiles.clear();
    ui->openFileAnswers = {WriteFile(QStringLiteral("text.ixm"), "no set in here")};
    Trigger("actOpen");
    EXPECT_EQ(LastMessage(), QStringLiteral("Warning!\nUnable to read file!\nThe file is not a measurement set."));
    EXPECT_EQ(WindowNames(), WorkWindows) << "a refused file leaves the open set";
    EXPECT_TRUE(frame->recentFiles.isEmpty());

    ui->openFileAnswers = {otherFile};
    Trigger("actOpen");
    EXPECT_EQ(WindowNames(), QStringList{QStringLiteral("Solo")});
    EXPECT_EQ(frame->Mset.fileName, otherFile);
    EXPECT_EQ(frame->recentFiles, QStringList{otherFile});
    EXPECT_EQ(frame->Ribbon()->RecentItems(), QStringList{otherFile});

    Trigger("actOpen"); // cancelled dialog
    EXPECT_EQ(WindowNames(), QStringList{QStringLiteral("Solo")});
}

// A set is bound by what its windows cost to open, not by their number: forty meters, as an earlier
// version saved them, open, and what the program saves of them opens again.
TEST_F(FileCommands, ASetOfFortyMetersOpens)
{
    const SetFile meters = WindowsSet(5, 20, 40, QStringLiteral("Meter"));
    QStringList names;
    for (const SetInstrument &r : meters.instruments)
        names << r.Name;
    OpenWork(workFile);
    frame->Mset.modified = false;
    ui->log.clear();
    ui->openFileAnswers = {WriteFile(QStringLiteral("meters.ixm"), Encode(meters))};
    Trigger("actOpen");
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::MessageBox), 0) << qPrintable(LastMessage());
    EXPECT_EQ(WindowNames(), names);

    ui->saveFileAnswers = {Path("again.ixm")};
    Trigger("actSaveas");
    frame->CloseMeasurementSet();
    commands->OpenCommandLineFile({Path("again.ixm")});
    EXPECT_EQ(WindowNames(), names);
}

// A set whose windows would cost more to open than a set may, or that counts more records than any
// set that may be opened, is refused with the reason before any window is made: the open set stays.
// The file was read, or counted, whole: it is the set that cannot be opened, not the file read.
TEST_F(FileCommands, ASetThatCostsTooMuchToOpenIsRefusedWithTheReason)
{
    const QString budget = QStringLiteral("at most 200 MB and 4 s");
    QStringList many;
    for (int i = 0; i <= MaxSetRecords; ++i)
        many << QStringLiteral("P%1").arg(i);
    const struct
    {
        const char *what;
        QByteArray bytes;
        QString reason; // its beginning
    } cases[] = {
        {"sixty impulse responses", Encode(WindowsSet(2, 0, 60, QStringLiteral("Impulse"))),
         QStringLiteral("Its 60 instruments would take about ")},
        {"seventeen analyzers at their largest FFT length",
         Encode(LargeAnalyzers(17)),
         QStringLiteral("Its 17 instruments would take about ")},
        {"more records than any set opens", SetBytes(QStringLiteral("Crowded"), many),
         QStringLiteral("The set holds more instruments than the program can open")},
    };
    for (const auto &c : cases) {
        const QString shown = RefusedOpen(c.bytes, c.what);
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Warning!\nUnable to open the set!\n") + c.reason))
            << c.what << ": " << qPrintable(shown);
        EXPECT_TRUE(shown.contains(QStringLiteral("; a set may take ") + budget)) << c.what << ": " << qPrintable(shown);
    }
}

// No window is made that would make the open ones cost more to open again than a set may, and the
// ribbon's command says so before it asks for a name. A window closed makes room.
TEST_F(FileCommands, AWindowTheSetCouldNotOpenAgainIsRefusedBeforeItsNameIsAsked)
{
    // As many analyzers at their largest FFT length as a set may hold: a new one counts as large.
    const int most = MostLargeAnalyzers();
    ASSERT_GT(most, 1);
    const SetFile full = LargeAnalyzers(most);
    commands->OpenCommandLineFile({WriteFile(QStringLiteral("full.ixm"), Encode(full))});
    ASSERT_EQ(WindowNames().size(), most) << qPrintable(LastMessage());

    ui->log.clear();
    ui->inputAnswers = {QStringLiteral("Extra")};
    Trigger("actAnalyzerNarrowband");
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::InputBox), 0) << "refused before a name is asked";
    const QString shown = LastMessage();
    EXPECT_TRUE(shown.startsWith(
        QStringLiteral("The instrument cannot be created!\nWith it the open instruments would take about ")))
        << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("; a set may take at most 200 MB and 4 s.\n"
                                              "Close an instrument to make room.")))
        << qPrintable(shown);
    EXPECT_EQ(WindowNames().size(), most);
    // As a dropped WAV file or the operator panel's command make theirs.
    EXPECT_EQ(frame->CreateInstrument(QStringLiteral("Extra"), 3, 2), nullptr);
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::MessageBox), 2);
    EXPECT_EQ(WindowNames().size(), most);

    qobject_cast<QMdiSubWindow *>(frame->InstrumentWindows().last()->parentWidget())->close();
    Trigger("actAnalyzerNarrowband");
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::InputBox), 1);
    EXPECT_EQ(WindowNames().last(), QStringLiteral("Extra"));
    EXPECT_EQ(WindowNames().size(), most);
}

// An analyzer's FFT length is not raised past what lets the open windows open again as a set: its row
// says why and the length stays. A raise that fits is taken, and the set saved at that edge opens again.
TEST_F(FileCommands, AnFftLengthTheSetCouldNotOpenAgainIsRefused)
{
    // As many analyzers at the largest length as a set may hold, and one more at the smallest.
    OpeningCost others;
    const int most = MostLargeAnalyzers(&others);
    SetFile set = LargeAnalyzers(most + 1);
    std::get<SetAnalyzerBlock>(set.instruments.back().block).FFTSize = 1024;
    // The longest length the last may take, and the next one it may not.
    int fits = 0;
    for (qint32 n : SetAnalyzerFftSizes) {
        OpeningCost with = others;
        with += WindowOpeningCost(3, n);
        if (IsWithinOpeningBudget(with))
            fits = n;
    }
    ASSERT_GT(fits, 1024);
    ASSERT_LT(fits, LargestFft);
    commands->OpenCommandLineFile({WriteFile(QStringLiteral("edge.ixm"), Encode(set))});
    ASSERT_EQ(WindowNames().size(), most + 1) << qPrintable(LastMessage());
    auto *last = qobject_cast<TAnalyzerForm *>(frame->InstrumentWindows().last());
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->settings.fftSize, 1024);

    // The last window is the active one: the property window shows its rows.
    const auto fftRow = [&] {
        TPropertyRow *row = ShownPropertyRow(*frame, QStringLiteral("FFT Lenght"));
        EXPECT_EQ(qobject_cast<TObjectPropForm *>(frame->PropertyWindow())->ShownForm, last);
        return row;
    };
    const auto choose = [&](int n) {
        TPropertyRow *row = fftRow();
        ASSERT_NE(row, nullptr);
        row->SetValueText(QString::number(n));
        ASSERT_EQ(row->PropCombo->currentText(), QString::number(n));
        row->CommitValue();
    };
    ui->log.clear();
    choose(2 * fits);
    EXPECT_EQ(last->settings.fftSize, 1024);
    const QString shown = LastMessage();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("The FFT length cannot be changed!\nAt an FFT length of %1 the open "
                                                "instruments would take about ")
                                     .arg(2 * fits)))
        << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("; a set may take at most 200 MB and 4 s.\n"
                                              "Close an instrument to make room.")))
        << qPrintable(shown);
    TPropertyRow *kept = fftRow();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->PropCombo->currentText(), QStringLiteral("1024")) << "the row shows the length kept";

    choose(fits);
    EXPECT_EQ(last->settings.fftSize, fits);
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::MessageBox), 1);

    ui->saveFileAnswers = {Path("edge-again.ixm")};
    Trigger("actSaveas");
    frame->CloseMeasurementSet();
    ui->log.clear();
    commands->OpenCommandLineFile({Path("edge-again.ixm")});
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::MessageBox), 0) << qPrintable(LastMessage());
    ASSERT_EQ(WindowNames().size(), most + 1);
    last = qobject_cast<TAnalyzerForm *>(frame->InstrumentWindows().last());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->settings.fftSize, fits);
}

// A file the reader refuses is told with the reader's reason and where it found the fault; nothing of
// it is opened and the open set stays.
TEST_F(FileCommands, AnUnreadableSetIsRefusedWithTheReadersReason)
{
    SetFile set;
    set.header.name = QStringLiteral("Damaged");
    set.header.notes = QStringLiteral("Made on line 2");
    set.header.sequence = {QStringLiteral("One.Start")};
    for (const char *name : {"One", "Two"}) {
        SetInstrument r;
        r.Name = QString::fromLatin1(name);
        r.block = SetPolarityBlock{};
        set.instruments.push_back(r);
    }
    const QByteArray good = Encode(set);
    const qsizetype notesLength = good.indexOf("Made on line 2") - 4;
    const qsizetype lineLength = good.indexOf("One.Start") - 4;
    const qsizetype lineCount = lineLength - 4;
    const qsizetype instrumentCount = good.indexOf("IC") + 2;
    const qsizetype lastName = good.lastIndexOf("Two");
    const qint32 size = qint32(good.size());
    auto with = [&](qsizetype at, qint32 value) {
        QByteArray bytes = good;
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    };
    auto damaged = [](qsizetype at, const char *what) {
        return QStringLiteral("The file is damaged at byte %1: %2.").arg(at).arg(QString::fromLatin1(what));
    };
    const struct
    {
        const char *what;
        QByteArray bytes;
        QString reason;
    } cases[] = {
        {"a line count past the file's size", with(lineCount, size + 1),
         damaged(lineCount + 4, "a count larger than the file")},
        {"an instrument count past the file's size", with(instrumentCount, size),
         damaged(instrumentCount + 6, "a count larger than the file")},
        {"a negative line count", with(lineCount, -1), damaged(lineCount + 4, "a negative count")},
        {"a negative instrument count", with(instrumentCount, -2), damaged(instrumentCount + 6, "a negative count")},
        {"a record cut in its name", good.first(lastName + 2), damaged(lastName, "the file ends early")},
        {"a line longer than the file", with(lineLength, size),
         damaged(lineLength + 4, "a text longer than the rest of the file")},
        {"a line of negative length", with(lineLength, -1), damaged(lineLength + 4, "a text of negative length")},
        {"a file cut in a text's length", good.first(notesLength + 2), damaged(notesLength, "the file ends early")},
        {"no set", "no set in here", QStringLiteral("The file is not a measurement set.")},
        {"two records of one name", SetBytes(QStringLiteral("Twins"), {QStringLiteral("Same"), QStringLiteral("same")}),
         QStringLiteral("Two instruments are named same.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RefusedOpen(c.bytes, c.what).toStdString(),
                  ("Warning!\nUnable to read file!\n" + c.reason).toStdString())
            << c.what;
}

TEST_F(FileCommands, ARecentFileThatHasGoneLeavesTheList)
{
    OpenWork(workFile);
    frame->Mset.modified = false;
    const QString gone = Path("gone.ixm");
    frame->recentFiles = {gone, otherFile};
    commands->RecentItemClick(gone, 0);
    EXPECT_EQ(LastMessage(), QStringLiteral("Warning!\nThe file you selected no longer exists!"));
    EXPECT_EQ(frame->recentFiles, QStringList{otherFile});
    EXPECT_EQ(WindowNames(), WorkWindows);

    frame->Mset.modified = true;
    ui->messageBoxAnswers = {IModalUi::Cancel};
    commands->RecentItemClick(otherFile, 0);
    EXPECT_EQ(WindowNames(), WorkWindows) << "Cancel at the question";

    ui->messageBoxAnswers = {IModalUi::No};
    commands->RecentItemClick(otherFile, 0);
    EXPECT_EQ(WindowNames(), QStringList{QStringLiteral("Solo")});
}

TEST_F(FileCommands, CloseAllAsksFirst)
{
    OpenWork();
    ui->messageBoxAnswers = {IModalUi::Cancel};
    Trigger("actCloseAll");
    EXPECT_EQ(WindowNames(), WorkWindows);
    ui->messageBoxAnswers = {IModalUi::No};
    Trigger("actCloseAll");
    EXPECT_TRUE(WindowNames().isEmpty());
    EXPECT_FALSE(frame->Mset.isOpen);
    EXPECT_FALSE(frame->Action(QStringLiteral("actSave"))->isEnabled());
    EXPECT_TRUE(frame->Action(QStringLiteral("actNew"))->isEnabled());
    EXPECT_TRUE(frame->Action(QStringLiteral("actOpen"))->isEnabled());
}

TEST_F(FileCommands, TheMainWindowClosesOnlyWhenNoChangeIsLost)
{
    struct Case
    {
        const char *what;
        IModalUi::Button answer;
        const char *fileName;
        bool closes;
    };
    const Case cases[] = {
        {"Cancel", IModalUi::Cancel, "quit.ixm", false},
        {"Yes, the save failed", IModalUi::Yes, "missing/quit.ixm", false},
        {"Yes, saved", IModalUi::Yes, "quit.ixm", true},
    };
    for (const Case &c : cases) {
        OpenWork(Path(c.fileName));
        ui->messageBoxAnswers = {c.answer};
        EXPECT_EQ(frame->close(), c.closes) << c.what;
        if (!c.closes) {
            EXPECT_TRUE(frame->isVisible()) << c.what;
            EXPECT_EQ(WindowNames(), WorkWindows) << c.what;
            EXPECT_TRUE(frame->Mset.modified) << c.what;
        }
        frame->show();
    }
    EXPECT_TRUE(std::holds_alternative<SetFile>(ReadSetFile(Path("quit.ixm"))));

    OpenWork();
    ui->log.clear();
    ui->messageBoxAnswers = {IModalUi::No};
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(Calls(TScriptedModalUi::Kind::MessageBox), 1) << "asked once";
    EXPECT_FALSE(frame->Mset.isOpen);
}

TEST_F(FileCommands, DroppedFiles)
{
    const QString upper =
        WriteFile(QStringLiteral("UPPER.IXM"), SetBytes(QStringLiteral("Upper"), {QStringLiteral("Up")}));
    const QString wav = WriteFile(QStringLiteral("tone.wav"), "RIFF");
    commands->DropFiles({wav, Path("notes.txt")});
    EXPECT_TRUE(WindowNames().isEmpty()) << "no player without a set";

    commands->DropFiles({upper});
    EXPECT_EQ(frame->Mset.name, QStringLiteral("Upper"));

    frame->Mset.modified = true;
    ui->messageBoxAnswers = {IModalUi::Cancel};
    commands->DropFiles({otherFile, wav});
    EXPECT_EQ(frame->Mset.name, QStringLiteral("Upper")) << "Cancel skips the set file";
    EXPECT_EQ(WindowNames(), (QStringList{QStringLiteral("Up"), QStringLiteral("Player1")}));
    const auto *player = qobject_cast<TPlayRecForm *>(frame->InstrumentWindows().last());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->audioFileName, wav);
    EXPECT_EQ(player->subkind, 1);
    EXPECT_FALSE(player->IsRunning());

    // Through the window system: a drop on the main window.
    frame->Mset.modified = false;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(otherFile)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(frame.get(), &drop);
    EXPECT_EQ(frame->Mset.name, QStringLiteral("Other"));
    EXPECT_TRUE(drop.isAccepted());
}

TEST_F(FileCommands, CommandLineFile)
{
    frame->recentFiles.clear();
    const QString mixed =
        WriteFile(QStringLiteral("mixed.Ixm"), SetBytes(QStringLiteral("Mixed"), {QStringLiteral("M1")}));
    commands->OpenCommandLineFile(
        {WriteFile(QStringLiteral("set.txt"), SetBytes(QStringLiteral("Txt"), {}))});
    commands->OpenCommandLineFile({});
    EXPECT_FALSE(frame->Mset.isOpen);
    EXPECT_TRUE(ui->log.empty());
    // A set file that is not there is told, with the system's reason.
    commands->OpenCommandLineFile({Path("absent.ixm")});
    EXPECT_FALSE(frame->Mset.isOpen);
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("Warning!\nUnable to read file!\nThe file cannot be opened: ") +
                                   SystemReason(ENOENT) + u'.');
    ui->log.clear();

    commands->OpenCommandLineFile({mixed, otherFile});
    EXPECT_EQ(frame->Mset.name, QStringLiteral("Mixed"));
    EXPECT_TRUE(frame->recentFiles.isEmpty());
}

// A set keeps no memory data unless its "Save memory data" is Enabled (File > Properties, Disabled for
// a new set). Saving a set whose instruments hold overlays says once that they will not be kept and
// offers to keep them: No saves without them (and is not asked again for that set), Yes enables the
// option and saves them.
TEST_F(FileCommands, OverlaysThatWouldNotBeSavedAreOfferedOnce)
{
    const auto withOverlay = [&](const QString &name, int kind, int subkind) {
        TBaseIxoInstrumentForm *form = frame->CreateInstrument(name, kind, subkind);
        EXPECT_NE(form, nullptr);
        if (!form)
            return form;
        {
            auto d = form->Data();
            d->traceX = {100, 200, 300, 400};
            d->traceA = {-10, -11, -12, -13};
            d->traceB = {0, 0, 0, 0};
            d->traceCount = 3;
        }
        ui->inputAnswers.push_back(QStringLiteral("Memory"));
        Trigger("actSetMeasurementasOverlay");
        EXPECT_EQ(form->MemoryCount(), 1);
        if (auto d = form->Data(); !d->overlays.empty()) {
            // The first overlay's two contrasting colours.
            EXPECT_EQ(d->overlays.front()->color1, RgbHexColor(0xFF0000));
            EXPECT_EQ(d->overlays.front()->color2, RgbHexColor(0x00FF00));
        }
        return form;
    };
    const auto reopened = [&](const QString &file) {
        frame->Mset.modified = false;
        ui->openFileAnswers.push_back(file);
        Trigger("actOpen");
        int overlays = 0;
        for (TBaseIxoInstrumentForm *form : frame->InstrumentWindows())
            overlays += form->MemoryCount();
        return overlays;
    };
    const auto offers = [&] {
        return int(std::count_if(ui->log.begin(), ui->log.end(), [](const auto &c) {
            return c.kind == TScriptedModalUi::Kind::MessageBox && c.text.contains(QStringLiteral("memory data"));
        }));
    };

    ui->inputAnswers.push_back(QStringLiteral("Untitled"));
    Trigger("actNew");
    ASSERT_EQ(frame->Mset.saveMemoryData, 0);
    ASSERT_NE(withOverlay(QStringLiteral("Z1"), 2, 0), nullptr);
    ASSERT_NE(withOverlay(QStringLiteral("RTA1"), 3, 2), nullptr);
    const QString kept = Path("kept.ixm"), dropped = Path("dropped.ixm");
    ui->saveFileAnswers.push_back(dropped);
    ui->messageBoxAnswers.push_back(IModalUi::No);
    Trigger("actSaveas");
    ASSERT_EQ(offers(), 1);
    EXPECT_EQ(LastMessage(), QStringLiteral("The memory data of Z1, RTA1 will not be saved with the set:\n"
                                            "\"Save memory data\" is Disabled in File > Properties.\n\n"
                                            "Save the memory data with the set?"));
    EXPECT_EQ(ui->log.back().buttons, IModalUi::YesNo);
    EXPECT_EQ(frame->Mset.saveMemoryData, 0) << "the set's option stays as it was";
    EXPECT_FALSE(frame->Mset.modified);
    frame->Mset.modified = true;
    Trigger("actSave");
    EXPECT_EQ(offers(), 1) << "told once for the set";
    EXPECT_EQ(reopened(dropped), 0);
    EXPECT_EQ(frame->InstrumentWindows().size(), 2);

    EXPECT_EQ(frame->Mset.saveMemoryData, 0);
    ASSERT_NE(withOverlay(QStringLiteral("Z2"), 2, 0), nullptr);
    ui->saveFileAnswers.push_back(kept);
    ui->messageBoxAnswers.push_back(IModalUi::Yes);
    Trigger("actSaveas");
    EXPECT_EQ(offers(), 2) << "asked again for the set opened since";
    EXPECT_EQ(frame->Mset.saveMemoryData, 1);
    EXPECT_EQ(reopened(kept), 1);
    EXPECT_EQ(frame->Mset.saveMemoryData, 1);
    Trigger("actSave");
    EXPECT_EQ(offers(), 2) << "nothing to tell while the set keeps its memory data";
}

TEST_F(FileCommands, ProcessIsOfferedForAnIdleInstrumentThatProcesses)
{
    frame->Mset.isOpen = true;
    frame->CreateInstrument(QStringLiteral("Impulse1"), 2, 0);
    EXPECT_TRUE(frame->Action(QStringLiteral("actDataProcess"))->isEnabled());
    frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    EXPECT_FALSE(frame->Action(QStringLiteral("actDataProcess"))->isEnabled());
}

} // namespace
