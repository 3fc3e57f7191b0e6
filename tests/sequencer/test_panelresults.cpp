// The operator panel's results file, byte for byte: one line per cycle, identity rows and the
// instruments' result rows (never their titles), the separator after every item, a lone CR; the
// verdict field of a failed report; the numbers that the lines already written hold, in every form
// the line has had; and the append, which writes one line at the file's end under its lock.
#include "Guiwait.h"
#include "Smallfilesystem.h"
#include "dsp/Common.h"
#include "framework/Impexptext.h"
#include "framework/Measurementresult.h"
#include "instruments/tscalc/Tscalcreport.h"
#include "platform/Atomicfile.h"
#include "platform/Fifotesthelpers.h"
#include "platform/Filelock.h"
#include "platform/Killedsave.h"
#include "platform/Stoppedprocess.h"
#include "sequencer/Panelresults.h"
#include "sequencer/Resultsexport.h"
#include "sequencer/Sequencerthread.h"
#include "sequencer/Sequencestep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TResultNode Cycle(const QString &name, int seqNo, bool secondFails)
{
    TResultNode cycle;
    cycle.text = QStringLiteral("Name: ") + name;
    cycle.imageIndex = secondFails ? TResultNode::Failed : TResultNode::Passed;
    cycle.Add(QStringLiteral("Manufacturer: Acme"), 12);
    cycle.Add(QStringLiteral("Model: W8"), 12);
    cycle.Add(QStringLiteral("Date/Time: 12/12/26 18:00:00"), 12);
    cycle.Add(QStringLiteral("Seq No: ") + QString::number(seqNo), 12);
    cycle.Add(QStringLiteral("Ser No: A1"), 12);
    cycle.Add(QStringLiteral("Lot No: "), 12);
    TResultNode &sine = cycle.Add(QStringLiteral("Impedance"), 11);
    sine.Add(QStringLiteral("Limits: PASSED"), 11);
    sine.Add(QStringLiteral("Fs = 41.2 Hz"), 12); // a row without ": " keeps its whole text
    TResultNode &spl = cycle.Add(QStringLiteral("Spl"), secondFails ? 10 : 11);
    spl.Add(QStringLiteral("Limits: ") + (secondFails ? QStringLiteral("FAILED") : QStringLiteral("PASSED")),
            secondFails ? 10 : 11);
    return cycle;
}

QByteArray Read(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(PanelResults, OneLinePerCycleWithEveryResultRowAndNoInstrumentTitle)
{
    TResultNode tree;
    tree.children.push_back(Cycle(QStringLiteral("Woofer"), 1, false));
    tree.children.push_back(Cycle(QString::fromUtf8("Woofer \xc3\xa9"), 2, true));

    EXPECT_EQ(PanelResultLines(tree, 0, 0),
              QByteArray("Woofer;Acme;W8;12/12/26 18:00:00;1;A1;;PASSED;Fs = 41.2 Hz;PASSED;\r"
                         "Woofer \xe9;Acme;W8;12/12/26 18:00:00;2;A1;;PASSED;Fs = 41.2 Hz;FAILED;\r"));
    EXPECT_EQ(PanelResultLines(tree, 2, 1).left(60),
              QByteArray("Name: Woofer\tManufacturer: Acme\tModel: W8\tDate/Time: 12/12/2"));
    EXPECT_TRUE(PanelResultLines(tree, 2, 1).contains("Limits: PASSED\tFs = 41.2 Hz\tLimits: PASSED\t\rName: "));
    EXPECT_TRUE(PanelResultLines(tree, 3, 0).endsWith(" FAILED \r"));
    EXPECT_TRUE(PanelResultLines(tree, 1, 0).startsWith("Woofer,Acme,"));
}

TEST(PanelResults, AppendAddsOverwriteReplacesAndFailuresSaySo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    TResultNode tree;
    tree.children.push_back(Cycle(QStringLiteral("W"), 1, false));
    const QByteArray line = PanelResultLines(tree, 0, 0);

    ASSERT_TRUE(ExportPanelResults(file, 0, 0, 0, tree)); // append creates the file
    ASSERT_TRUE(ExportPanelResults(file, 0, 0, 0, tree));
    EXPECT_EQ(Read(file), line + line);
    ASSERT_TRUE(ExportPanelResults(file, 1, 0, 0, tree));
    EXPECT_EQ(Read(file), line);

    const TResultNode empty;
    ASSERT_TRUE(ExportPanelResults(file, 0, 0, 0, empty));
    EXPECT_EQ(Read(file), line) << "appending nothing leaves the file";
    ASSERT_TRUE(ExportPanelResults(file, 1, 0, 0, empty));
    EXPECT_EQ(Read(file), QByteArray());

    QString error;
    EXPECT_FALSE(ExportPanelResults(dir.filePath(QStringLiteral("no/such/folder/r.txt")), 1, 0, 0, tree, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write"))) << error.toStdString();
    EXPECT_FALSE(ExportPanelResults(file, 1, 4, 0, tree, &error));
    EXPECT_FALSE(ExportPanelResults(QString(), 1, 0, 0, tree, &error));
    ASSERT_TRUE(ExportPanelResults(file, 1, 0, 0, tree));
    EXPECT_FALSE(ExportPanelResults(dir.path(), 1, 0, 0, tree, &error)) << "a folder is no file";
    EXPECT_EQ(Read(file), line);
}

// Another copy of the program appending to the same results file (a second station of the line)
// holds the file's lock while it reads and replaces it: an append made meanwhile waits for it, so
// the lines of both are kept. One that gave up on the lock before waits as long again.
TEST(PanelResults, AnAppendWaitsForAnotherCopysAppendToTheSameFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    ASSERT_TRUE(WriteResultsFile(file, 1, "unit 1\r", nullptr));

    // The other copy has taken the lock and read the file.
    auto other = std::make_unique<TFileLock>(file, 1000);
    ASSERT_TRUE(other->Locked());
    const QByteArray read = Read(file);
    SetResultsLockWaitMs(0);
    QString why;
    EXPECT_FALSE(WriteResultsFile(file, 0, "unit 0\r", &why));
    EXPECT_TRUE(why.contains(QStringLiteral("held by another program"))) << why.toStdString();
    EXPECT_EQ(Read(file), read);
    SetResultsLockWaitMs(600000);

    // The append is seen at the lock when it opens the lock file; an append that takes no lock
    // is seen when it ends. The bound only catches a hang.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(other->LockFileName()).constData(), IN_OPEN), 0);
    std::atomic<bool> done{false};
    bool written = false;
    std::thread ours([&] {
        written = WriteResultsFile(file, 0, "unit 3\r", nullptr);
        done = true;
    });
    bool atTheLock = false;
    const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!atTheLock && !done && std::chrono::steady_clock::now() < hang) {
        pollfd p{watch, POLLIN, 0};
        atTheLock = ::poll(&p, 1, 10) > 0;
    }
    ::close(watch);
    EXPECT_TRUE(atTheLock);
    EXPECT_FALSE(done);
    // The other copy replaces the file with its line and lets go.
    const bool replaced = TAtomicFile::Write(file, read + "unit 2\r");
    other.reset();
    ours.join();

    SetResultsLockWaitMs(DefaultResultsLockWaitMs);

    EXPECT_TRUE(replaced);
    EXPECT_TRUE(written);
    EXPECT_EQ(Read(file), QByteArray("unit 1\runit 2\runit 3\r"));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));
}

// An append is made under the lock or not at all: a lock file that cannot be made, or a lock that
// another copy keeps (also one that reaches the file by a hard link), leaves the file as it was and
// says why. A results file of the longest name the file system takes is appended to under its lock
// too.
TEST(PanelResults, AnAppendWithoutItsLockWritesNothingAndSaysWhy)
{
    QTemporaryDir dir;
    SetResultsLockWaitMs(0);
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    ASSERT_TRUE(WriteResultsFile(file, 1, "unit 1\r", nullptr));
    const struct {
        const char *what;
        std::function<void()> block, free;
        QString reason;
    } cases[] = {
        {"a folder in the lock's place", [&] { QDir().mkpath(file + QStringLiteral(".lock")); },
         [&] { QDir().rmdir(file + QStringLiteral(".lock")); }, QString::fromLocal8Bit(std::strerror(EISDIR))},
        {"a read-only folder", [&] { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner); },
         [&] { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); },
         QString::fromLocal8Bit(std::strerror(EACCES))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.block();
        if (c.reason == QString::fromLocal8Bit(std::strerror(EACCES)) && ::geteuid() == 0) {
            c.free(); // the super-user writes anywhere
            continue;
        }
        QString why;
        EXPECT_FALSE(WriteResultsFile(file, 0, "unit 2\r", &why));
        EXPECT_TRUE(why.contains(QStringLiteral("cannot be used")) && why.contains(c.reason)) << why.toStdString();
        EXPECT_TRUE(why.contains(QStringLiteral("Nothing was written"))) << why.toStdString();
        c.free();
        EXPECT_EQ(Read(file), QByteArray("unit 1\r"));
    }

    // Another station appends to the file through a hard link in a folder of its own.
    const QString linked = dir.filePath(QStringLiteral("station 2/results.txt"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(linked).absolutePath()));
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(linked).constData()), 0);
    {
        const TFileLock other(linked, 0);
        ASSERT_TRUE(other.Locked());
        QString why;
        EXPECT_FALSE(WriteResultsFile(file, 0, "unit 2\r", &why));
        EXPECT_TRUE(why.contains(QStringLiteral("held by another program"))) << why.toStdString();
    }
    EXPECT_EQ(Read(file), QByteArray("unit 1\r"));

    const QString longest = dir.filePath(QString(255, u'r'));
    ASSERT_TRUE(WriteResultsFile(longest, 0, "unit 1\r", nullptr));
    {
        const TFileLock other(longest, 0);
        ASSERT_TRUE(other.Locked());
        QString why;
        EXPECT_FALSE(WriteResultsFile(longest, 0, "unit 2\r", &why));
        EXPECT_TRUE(why.contains(QStringLiteral("held by another program"))) << why.toStdString();
    }
    ASSERT_TRUE(WriteResultsFile(longest, 0, "unit 3\r", nullptr));
    EXPECT_EQ(Read(longest), QByteArray("unit 1\runit 3\r"));
    SetResultsLockWaitMs(DefaultResultsLockWaitMs);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no lock file left";
}

// Another program that has the results file open (a spreadsheet) holds a shared kernel's lock on
// the file itself: an append writes nothing and names what holds the file, the program included,
// not the lock file, which nobody holds; once that program lets go, the append is made.
TEST(PanelResults, AnAppendNamesTheProgramThatHoldsTheFileItself)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    ASSERT_TRUE(WriteResultsFile(file, 1, "unit 1\r", nullptr));
    pid_t reader = StoppedAfter(HoldsSharedLockOn(file, "spreadsheet"));
    ASSERT_GT(reader, 0) << "the other program holds its lock on the file";
    const auto end = qScopeGuard([&] {
        EndStopped(reader);
        SetResultsLockWaitMs(DefaultResultsLockWaitMs);
    });
    SetResultsLockWaitMs(200);
    QString why;
    std::atomic<bool> done{false};
    bool appended = true;
    std::thread append([&] {
        appended = WriteResultsFile(file, 0, "unit 2\r", &why);
        done = true;
    });
    // A wait that its time-out does not end would hold the test for ever: the other program is
    // ended then, so that the append goes on.
    const bool returned = Until([&] { return bool(done); }, std::chrono::seconds(10));
    if (!returned)
        ::kill(reader, SIGKILL);
    append.join();
    ASSERT_TRUE(returned) << "the append outlasted its time-out";
    EXPECT_FALSE(appended);
    EXPECT_TRUE(why.contains(QStringLiteral("\"%1\": the file itself is held by another program, process %2 (spreadsheet)")
                                 .arg(file)
                                 .arg(reader)))
        << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral(".lock"))) << why.toStdString();
    EXPECT_EQ(Read(file), QByteArray("unit 1\r"));
    EndStopped(reader);
    reader = 0;
    EXPECT_TRUE(WriteResultsFile(file, 0, "unit 2\r", &why)) << why.toStdString();
    EXPECT_EQ(Read(file), QByteArray("unit 1\runit 2\r"));
}

// Every line of a file has the same fields: an instrument whose measurement or capture failed
// adds rows to the tree, not fields to the line (its last field tells what failed), and a text
// that holds the separator is quoted. So the Seq No is read back where it was written, whatever
// the texts of the set that reads it.
TEST(PanelResults, EveryLineOfAFileHasTheSameFields)
{
    const auto cycle = [](const QString &model, int seqNo, bool measured, bool faithful) {
        TResultNode c = Cycle(QStringLiteral("Woofer"), seqNo, false);
        c.children[1].text = QStringLiteral("Model: ") + model;
        c.children.resize(6);
        MeasurementResult r(MeasurementResult::Identity{QStringLiteral("Analyzer1"), QStringLiteral("Analyzer"), 3, 0}, &c);
        r.CheckMeasured(measured);
        capturefault fault;
        if (!faithful)
            fault.lostFrames = 5;
        r.CheckCapture(fault);
        r.CheckLimits(measured);
        r.Finish();
        return c;
    };
    // The fields of a line as a spreadsheet reads them: a field that begins with a quote ends at
    // the next lone quote, its doubled quotes stand for one.
    const auto fields = [](const QByteArray &line, char sep) {
        QList<QByteArray> out{QByteArray()};
        bool quoted = false;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char ch = line.at(i);
            if (quoted && ch == '"' && i + 1 < line.size() && line.at(i + 1) == '"')
                out.last() += line.at(++i);
            else if (quoted && ch == '"')
                quoted = false;
            else if (!quoted && ch == '"' && out.last().isEmpty() && (i == 0 || line.at(i - 1) == sep))
                quoted = true;
            else if (!quoted && ch == sep)
                out.append(QByteArray());
            else
                out.last() += ch;
        }
        return out;
    };
    QTemporaryDir dir;
    for (int separator = 0; separator < 4; ++separator) {
        for (int description = 0; description < 2; ++description) {
            SCOPED_TRACE(testing::Message() << "separator " << separator << " description " << description);
            const char sep = FieldSeparators[size_t(separator)].front().toLatin1();
            const QString file = dir.filePath(QStringLiteral("r%1%2.txt").arg(separator).arg(description));
            const TResultNode cycles[] = {
                cycle(QStringLiteral("W8"), 40, true, true),
                cycle(QStringLiteral("W8 Pro; \"2\", 3\tway\nsmall"), 41, false, true),
                cycle(QStringLiteral("\"W8\""), 42, true, false),
                cycle(QStringLiteral("W8"), 43, false, false),
            };
            TResultNode tree;
            for (const TResultNode &c : cycles) {
                ASSERT_EQ(TSequencerThread::ExportResults(file, 0, description, separator, &c), 0);
                tree.children.push_back(c);
                tree.children.back().text = QStringLiteral("Name: Woofer");
            }
            QList<QByteArray> lines = Read(file).split('\r');
            ASSERT_EQ(lines.takeLast(), QByteArray());
            QList<QByteArray> panelLines = PanelResultLines(tree, separator, description).split('\r');
            ASSERT_EQ(panelLines.takeLast(), QByteArray());
            ASSERT_EQ(lines.size(), 4);
            ASSERT_EQ(panelLines.size(), 4);
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(lines[i].constData());
                const QList<QByteArray> f = fields(lines[i], sep);
                // Six identity fields, the instrument's title and its limits row, the empty end.
                ASSERT_EQ(f.size(), 9);
                EXPECT_EQ(f[1], (description ? "Model: " : "") + ToWindows1252(cycles[i].children[1].text.mid(7)).replace('\n', ' '));
                EXPECT_EQ(f[3], (description ? "Seq No: " : "") + QByteArray::number(40 + i));
                EXPECT_EQ(f[6].startsWith("Analyzer"), true);
                EXPECT_EQ(f[7].startsWith(description ? "Limits: " : ""), true);
                EXPECT_EQ(f[7].contains("FAILED"), i > 0);
                EXPECT_EQ(f[7].contains("(Measurement: FAILED"), i == 1 || i == 3) << "what failed is told";
                EXPECT_EQ(f[7].contains("Capture: FAILED"), i >= 2);
                // The panel's line: the set's name first, the instrument's title left out.
                const QList<QByteArray> p = fields(panelLines[i], sep);
                ASSERT_EQ(p.size(), 9);
                EXPECT_EQ(p.mid(1, 6), f.mid(0, 6));
                EXPECT_EQ(p[7], f[7]);
            }
            EXPECT_EQ(HighestSeqNo(file, description, separator), 43);
        }
    }
}

// The Export lines' files give back the highest Seq No they hold, whatever the separator and the
// field description, also when the texts before the number hold the separator: the number is found
// where the writer put it.
TEST(PanelResults, TheHighestSeqNoOfExportedLines)
{
    QTemporaryDir dir;
    const QString model = QStringLiteral("W8, Pro");
    const QString date = QStringLiteral("12/12/26 6:00:00 PM");
    for (int separator = 0; separator < 4; ++separator) {
        for (int description = 0; description < 2; ++description) {
            SCOPED_TRACE(testing::Message() << "separator " << separator << " description " << description);
            const QString file = dir.filePath(QStringLiteral("r%1%2.txt").arg(separator).arg(description));
            // Lines as stations that numbered each on its own left them: not in order.
            const QString one = dir.filePath(QStringLiteral("line.txt"));
            for (int seqNo : {7, 12, 9}) {
                TResultNode cycle = Cycle(QStringLiteral("Woofer"), seqNo, false);
                cycle.children[1].text = QStringLiteral("Model: ") + model;
                cycle.children[2].text = QStringLiteral("Date/Time: ") + date;
                ASSERT_EQ(TSequencerThread::ExportResults(one, 1, description, separator, &cycle), 0);
                ASSERT_TRUE(WriteResultsFile(file, 0, Read(one), nullptr));
            }
            EXPECT_EQ(HighestSeqNo(file, description, separator), 12);
            EXPECT_EQ(LastSeqNo(file, description, separator), 9);
        }
    }
    EXPECT_EQ(HighestSeqNo(dir.filePath(QStringLiteral("none.txt")), 0, 0), 0);

    // Only the lines that append count; their file names take the variables; a line whose
    // arguments are not numbers is passed over.
    StepVariables variables;
    variables.date = QStringLiteral("2026-12-12");
    TResultNode cycle = Cycle(QStringLiteral("Woofer"), 5, false);
    ASSERT_EQ(TSequencerThread::ExportResults(dir.filePath(QStringLiteral("day-2026-12-12.txt")), 0, 1, 2, &cycle), 0);
    cycle = Cycle(QStringLiteral("Woofer"), 40, false);
    ASSERT_EQ(TSequencerThread::ExportResults(dir.filePath(QStringLiteral("all.txt")), 0, 0, 0, &cycle), 0);
    const QStringList steps{"Sequence.Export(\"" + dir.filePath(QStringLiteral("day-$DATE$.txt")) + "\";0;1;2)",
                            "Sequence.Export(\"" + dir.filePath(QStringLiteral("all.txt")) + "\";1;0;0)",
                            "Analyzer1.Start",
                            "Sequence.Export(\"" + dir.filePath(QStringLiteral("all.txt")) + "\";x;0;0)"};
    EXPECT_EQ(HighestExportedSeqNo(steps, variables), 5);
    EXPECT_EQ(HighestExportedSeqNo(steps.mid(1, 1).replaceInStrings(";1;0;0)", ";0;0;0)"), variables), 40);
}

namespace {

// The fields of a results line as a spreadsheet reads them: a field that begins with a quote ends
// at the next lone quote, its doubled quotes stand for one; the empty field after the last
// separator is left out.
QList<QByteArray> SheetFields(const QByteArray &line, char sep)
{
    QList<QByteArray> out{QByteArray()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = line.at(i);
        if (quoted && ch == '"' && i + 1 < line.size() && line.at(i + 1) == '"')
            out.last() += line.at(++i);
        else if (quoted && ch == '"')
            quoted = false;
        else if (!quoted && ch == '"' && out.last().isEmpty() && (i == 0 || line.at(i - 1) == sep))
            quoted = true;
        else if (!quoted && ch == sep)
            out.append(QByteArray());
        else if (ch != '\r')
            out.last() += ch;
    }
    out.removeLast();
    return out;
}

QByteArray ReadBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

ino_t InodeOf(const QString &file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

// A cycle node with the six identity rows, Seq No seqNo.
TResultNode NumberedCycle(qint64 seqNo, const QString &serial = QStringLiteral("U1"))
{
    TResultNode cycle;
    cycle.text = QStringLiteral("Name: Woofer");
    cycle.Add(QStringLiteral("Manufacturer: Acme"), TResultNode::Information);
    cycle.Add(QStringLiteral("Model: W8 Pro"), TResultNode::Information);
    cycle.Add(QStringLiteral("Date/Time: 15 Dec 2026 06:09:38 UTC"), TResultNode::Information);
    cycle.Add(QStringLiteral("Seq No: ") + QString::number(seqNo), TResultNode::Information);
    cycle.Add(QStringLiteral("Ser No: ") + serial, TResultNode::Information);
    cycle.Add(QStringLiteral("Lot No: L1"), TResultNode::Information);
    TResultNode &analyzer = cycle.Add(QStringLiteral("Analyzer"), TResultNode::Passed);
    analyzer.Add(QStringLiteral("Limits: PASSED"), TResultNode::Passed);
    return cycle;
}

} // namespace

// Whatever fails an instrument's report, the fail word stands in its verdict field, while the
// line keeps its fields and the tree keeps what each check found. The verdict field: the limits
// row (analyzer, impulse response, swept sine, a meter whose value check is on), a read-out's
// verdict row; without one (a meter whose check is off, a read-out without a limit, the
// Thiele/Small calculator) the value rows: the one whose check failed, or all when a fault failed
// the report.
TEST(PanelResults, AFailedReportSaysSoInItsVerdictField)
{
    TResultNode panel;  // the panel's own words
    panel.passText = QStringLiteral("GOOD");
    panel.failText = QStringLiteral("NG");
    capturefault clipped;
    clipped.overload = 1;
    const QString fault = QStringLiteral("Capture: NG (") + CaptureFaultText(clipped) + u')';
    const double nan = std::numeric_limits<double>::quiet_NaN();
    enum Failure { None, Fault, NotANumber, Check };
    TSParameters ts;
    ts.Re = 6, ts.Fs = 45, ts.Qms = 3, ts.Qes = 0.5, ts.Qts = 0.43, ts.Le1K = 0.5;
    std::array<ParameterLimit, TSCalculatorSettings::LimitCount> tsLimits{};
    tsLimits[1] = {1, 40, 50};  // Fs
    const struct {
        const char *what;
        std::function<void(MeasurementResult &, Failure)> report;
        // The values-only fields of the instrument: passed, then failed by a fault, a number that
        // is none and its own check (empty: no such failure).
        QStringList passed, faulty, notANumber, checked;
    } cases[] = {
        {"limit lines",
         [&](MeasurementResult &r, Failure f) {
             r.CheckMeasured(true);
             r.CheckCapture(f == Fault ? clipped : capturefault{});
             if (f == NotANumber)
                 r.Json().AddNumber(QStringLiteral("Peak"), nan);
             r.CheckLimits(f != Check);
         },
         {"GOOD"}, {"NG (" + fault + ")"}, {"NG"}, {"NG"}},
        {"meter, value check on",
         [&](MeasurementResult &r, Failure f) {
             r.CheckCapture(f == Fault ? clipped : capturefault{});
             r.CheckLimits(f != Check);
             r.AddValueRow(QStringLiteral("Value "), QStringLiteral("439.434 mVrms"), TResultNode::Information);
         },
         {"GOOD", "Value 439.434 mVrms"}, {"NG", "Value 439.434 mVrms (" + fault + ")"}, {}, {"NG", "Value 439.434 mVrms"}},
        {"meter, value check off",
         [&](MeasurementResult &r, Failure f) {
             r.CheckCapture(f == Fault ? clipped : capturefault{});
             if (f == Check) {
                 r.AddValueRow(QStringLiteral("Value: "), QStringLiteral("no data"), TResultNode::Failed);
                 r.Fail();
             } else {
                 r.AddValueRow(QStringLiteral("Value "), QStringLiteral("439.434 mVrms"), TResultNode::Information);
             }
         },
         {"Value 439.434 mVrms"}, {"NG (439.434 mVrms) (" + fault + ")"}, {}, {"NG (no data)"}},
        {"read-out with a limit",
         [&](MeasurementResult &r, Failure f) {
             r.CheckCapture(f == Fault ? clipped : capturefault{});
             if (!r.AddVerdictRow(QStringLiteral("Polarity [+]: "), f != Check))
                 r.Fail();
         },
         {"GOOD"}, {"NG (" + fault + ")"}, {}, {"NG"}},
        {"read-out without a limit",
         [&](MeasurementResult &r, Failure f) {
             r.CheckCapture(f == Fault ? clipped : capturefault{});
             r.AddValueRow(QStringLiteral("Polarity [+]"), QString(), TResultNode::Information);
         },
         {"Polarity [+]"}, {"NG (" + fault + ")"}, {}, {}},
        {"Thiele/Small",
         [&](MeasurementResult &r, Failure f) {
             TSParameters p = ts;
             if (f == Check)
                 p.Fs = 55;
             ReportTSParameters(r, p, tsLimits, true, f == Fault ? clipped : capturefault{});
         },
         {"6.000 Ohm", "45.0000 Hz", "3.0000 ", "0.5000 ", "0.4300 ", "0.500 mH"},
         {"NG (6.000 Ohm)", "NG (45.0000 Hz)", "NG (3.0000)", "NG (0.5000)", "NG (0.4300)", "NG (0.500 mH) (" + fault + ")"},
         {},
         {"6.000 Ohm", "NG (55.0000 Hz)", "3.0000 ", "0.5000 ", "0.4300 ", "0.500 mH"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto fields = [&](Failure failure, TResultNode *tree = nullptr) {
            TResultNode cycle;
            MeasurementResult r(MeasurementResult::Identity{QStringLiteral("I1"), QStringLiteral("Unit"), 3, 0}, &cycle,
                                &panel);
            c.report(r, failure);
            EXPECT_EQ(r.Finish(), failure == None ? 0 : -1);
            if (tree)
                *tree = cycle;
            QStringList out;
            for (const QByteArray &f : SheetFields(ResultFields(cycle.children.at(0), false, 0, 0), ';'))
                out.append(QString::fromLatin1(f));
            return out;
        };
        EXPECT_EQ(fields(None), c.passed);
        TResultNode faulty;
        EXPECT_EQ(fields(Fault, &faulty), c.faulty);
        if (!c.notANumber.isEmpty()) {
            EXPECT_EQ(fields(NotANumber), c.notANumber);
        }
        if (!c.checked.isEmpty()) {
            EXPECT_EQ(fields(Check), c.checked);
        }
        // The tree tells what each check found: its rows' texts are those of the passed report,
        // after the fault's own row.
        TResultNode passed;
        fields(None, &passed);
        const std::vector<TResultNode> &rows = faulty.children.at(0).children;
        ASSERT_EQ(rows.size(), passed.children.at(0).children.size() + 1);
        EXPECT_EQ(rows[0].text, fault);
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].text, passed.children.at(0).children[i - 1].text);
            EXPECT_EQ(rows[i].imageIndex, passed.children.at(0).children[i - 1].imageIndex);
        }
    }
}

// The Seq No of a line, in every form the Export line has had: before quoting (every text as it
// was, separators, blanks, quotes and colons included, a fault's row a field of its own) and now
// (quoted where a text holds the separator), values only and with descriptions, under the four
// separators. The lines are those the writers wrote, byte for byte. A line before quoting whose
// texts held the separator, a blank one above all, may not show which field is its number: it reads
// as the highest number it holds (read), never below its own.
TEST(PanelResults, EveryFormOfALineGivesBackItsSeqNo)
{
    const struct {
        int separator, description;
        QByteArray line;
        qint64 seqNo;
        qint64 read = seqNo;
    } lines[] = {
        // Before quoting, values only: a blank splits the date and time (the C locale's date holds
        // numbers of its own), the model and the manufacturer.
        {3, 0, "Acme W8 15 Dec 2026 06:09:38 UTC 101 U1 L1 Analyzer PASSED ", 101, 2026},
        {3, 0, "Acme W8 Pro 12/15/26 6:09:38 AM UTC 102 U1 L1 Analyzer PASSED ", 102},
        {3, 0, "Acme PA 100 200 15.12.26 06:09:38 UTC 103 U1 L1 Analyzer PASSED ", 103, 200},
        {3, 0, "Acme Audio W8 15 Dec 2026 06:09:38 UTC 104 U1 L1 Analyzer FAILED FAILED (Capture lost 12 frames) PASSED ", 104, 2026},
        {3, 0, "Acme: Audio Mixer 2:1 15 Dec 2026 06:09:38 UTC 105 777 L1 Analyzer PASSED ", 105, 2026},
        {3, 0, "\"Big\" Acme 12\" woofer 15 Dec 2026 06:09:38 UTC 106  L1 Analyzer PASSED ", 106, 2026},
        {3, 0, "Acme PA 100 200 15.12.26 06:09:38 UTC 108 U1 L1 \"Mic\" PASSED ", 108, 200},
        {3, 1, "Manufacturer: Acme Model: W8 Pro Date/Time: 15 Dec 2026 06:09:38 UTC Seq No: 107 Ser No: U1 Lot No: L1 "
               "Analyzer Limits: PASSED ", 107},
        {1, 0, "Acme,W8, Pro,12/15/26 6:09:38 AM UTC,201,U1,L1,Analyzer,PASSED,", 201},
        {1, 0, "Acme, Inc.,W8,15.12.26 06:09:38 UTC,202,U1,,Analyzer,PASSED,", 202},
        {1, 1, "Manufacturer: Acme, Inc.,Model: W8,Date/Time: 15.12.26 06:09:38 UTC,Seq No: 203,Ser No: U1,Lot No: ,"
               "Analyzer,Limits: PASSED,", 203},
        {0, 0, "Acme;\"Pro; 2;15.12.26 06:09:38 UTC;301;U1;L1;Analyzer;PASSED;", 301},
        {0, 0, "Acme;\"Pro; 2;15.12.26 06:09:38 UTC;302;U1;X\";Analyzer;PASSED;", 302},
        {0, 0, "Acme: Audio;W8;15.12.26 06:09:38 UTC;303;U1;L1;Analyzer;FAILED;FAILED (Input overload: channel A);", 303},
        {0, 1, "Manufacturer: Acme: Audio;Model: Seq No: 9;Date/Time: 15.12.26 06:09:38 UTC;Seq No: 304;Ser No: U1;"
               "Lot No: L1;Analyzer;Limits: PASSED;", 304},
        {2, 0, "Acme\tInc\tW8\t15.12.26 06:09:38 UTC\t401\tU1\tL1\tAnalyzer\tPASSED\t", 401},
        {2, 1, "Manufacturer: Acme\tModel: W8\tDate/Time: 15.12.26 06:09:38 UTC\tSeq No: 402\tSer No: U1\tLot No: L1\t"
               "Analyzer\tLimits: PASSED\t", 402},
        // Now: quoted where a text holds the separator or begins with a quote; the numbers, colons
        // and times in the texts are no Seq No.
        {3, 0, "Acme \"W8 Pro\" \"15 Dec 2026 06:09:38 UTC\" 501 U1 L1 Analyzer PASSED ", 501},
        {3, 0, "Acme \"PA 100 200\" \"15 Dec 2026 06:09:38 UTC\" 502 12:30:45 777 Analyzer PASSED ", 502},
        {0, 0, "Acme;\"A;12:00:00;99\";15.12.26 06:09:38 UTC;503;U1;L1;Analyzer;PASSED;", 503},
        {0, 0, "\"\"\"Big\"\" Acme\";W8;15.12.26 06:09:38 UTC;504;U1;L1;\"\"\"Mic\"\" 1\";PASSED;", 504},
        {3, 1, "\"Manufacturer: Acme\" \"Model: W8 Pro\" \"Date/Time: 15 Dec 2026 06:09:38 UTC\" \"Seq No: 505\" "
               "\"Ser No: U1\" \"Lot No: L1\" Analyzer \"Limits: PASSED\" ", 505},
        {1, 0, "Acme,\"W8, Pro\",12/15/26 6:09:38 AM UTC,506,U1,L1,Analyzer,PASSED,", 506},
        // Left by a station killed in the middle of its line: what stands before the last separator.
        {0, 0, "Acme;W8;15.12.26 06:09:38 UTC;601;U1;L", 601},
        {0, 0, "Acme;W8;15.12.26 06:09:38 UTC;60", 0},
    };
    QTemporaryDir dir;
    for (int separator = 0; separator < 4; ++separator) {
        for (int description = 0; description < 2; ++description) {
            QByteArray file;
            qint64 highest = 0, last = 0;
            for (const auto &l : lines) {
                if (l.separator != separator || l.description != description)
                    continue;
                SCOPED_TRACE(l.line.constData());
                EXPECT_EQ(ResultsLineSeqNo(l.line, description, separator), l.read);
                EXPECT_GE(l.read, l.seqNo);
                if (l.seqNo == 0 || l.line.endsWith(FieldSeparators[size_t(separator)].front().toLatin1())) {
                    file += l.line + '\r';
                    highest = std::max(highest, l.read);
                    last = l.read ? l.read : last;
                }
            }
            if (file.isEmpty())
                continue;
            SCOPED_TRACE(file.constData());
            const QString name = dir.filePath(QStringLiteral("r%1%2.txt").arg(separator).arg(description));
            ASSERT_TRUE(WriteResultsFile(name, 1, file, nullptr));
            EXPECT_EQ(HighestSeqNo(name, description, separator), highest);
            EXPECT_EQ(LastSeqNo(name, description, separator), last);
        }
    }
    // A file that ends in the middle of a line: its last number is the one before it, or its own
    // where it stands before a separator.
    const QString cut = dir.filePath(QStringLiteral("cut.txt"));
    ASSERT_TRUE(WriteResultsFile(cut, 1, "Acme;W8;15.12.26 06:09:38 UTC;700;U1;L1;\rAcme;W8;15.12.26 06:09:38 UTC;70", nullptr));
    EXPECT_EQ(LastSeqNo(cut, 0, 0), 700);
    ASSERT_TRUE(WriteResultsFile(cut, 1, "Acme;W8;15.12.26 06:09:38 UTC;700;U1;L1;\rAcme;W8;15.12.26 06:09:38 UTC;701;U", nullptr));
    EXPECT_EQ(LastSeqNo(cut, 0, 0), 701);

    // Only the file's end is read: a long last line whole, nothing before its last 256 KiB.
    const QString longer = dir.filePath(QStringLiteral("long.txt"));
    ASSERT_TRUE(WriteResultsFile(longer, 1, "Acme;W8;15.12.26 06:09:38 UTC;800;" + QByteArray(20000, 's') + ";L1;\r", nullptr));
    EXPECT_EQ(LastSeqNo(longer, 0, 0), 800);
    ASSERT_TRUE(WriteResultsFile(longer, 0, QByteArray(300 * 1024, 'x') + ";\r", nullptr));
    EXPECT_EQ(LastSeqNo(longer, 0, 0), 0);
    EXPECT_EQ(HighestSeqNo(longer, 0, 0), 800);
}

// A results file that an earlier version wrote, in whatever locale the station had, never makes a
// number repeat or start again at 1. The earlier writer wrote every text as it was, in the ANSI code
// page (what the code page lacks as '?'), and the cycle's date and time as the system locale's
// short date, a blank and its long time: here its lines are built that way for every locale, under
// the four separators and both field descriptions, with texts that hold versions and times of two to
// four digit groups, numbers, the separator and colons. A line reads no lower than its Seq No (the
// station numbers on after it); one whose texts and date hold no separator reads it exactly, and
// today's line of the same cycle reads its own number exactly.
TEST(PanelResults, AnEarlierVersionsLinesNeverMakeANumberRepeatInAnyLocale)
{
    const QList<QLocale> locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 300);
    const QDate date(2026, 12, 5);
    const QTime time(18, 9, 8);
    QTemporaryDir dir;
    for (int separator = 0; separator < 4; ++separator) {
        const QString sep = FieldSeparators[size_t(separator)];
        const QString inc = QStringLiteral("Acme") + sep + QStringLiteral(" Inc.");
        const struct {
            QString manufacturer, model;
        } texts[] = {
            {QStringLiteral("Acme"), QStringLiteral("DSP 2.10.05 Rev 3")},
            {QStringLiteral("Acme"), QStringLiteral("DSP 2.10.05 Rev 3.1 12:30:45")},
            {QStringLiteral("Acme: Audio 2"), QStringLiteral("PA 100") + sep + QStringLiteral("200 12:30:45")},
            {QStringLiteral("Acme") + sep + QStringLiteral(" Inc. 7"), QStringLiteral("W8") + sep + QStringLiteral("2 way: 1.5")},
            // A model whose digit groups look like a date or a time, and a number after it, shifted
            // to where the date and the Seq No stand by a separator before them.
            {inc, QStringLiteral("DSP 2.10.05 Rev 3.1") + sep + QStringLiteral("200")},
            {inc, QStringLiteral("DSP 2.10 Rev 3.1.4") + sep + QStringLiteral("7")},
            {inc, QStringLiteral("DSP 2.10.05.7 Rev 3") + sep + QStringLiteral("1000")},
            {inc, QStringLiteral("DSP 2.10.05 Rev 3.1") + sep + QStringLiteral("200") + sep + QStringLiteral("5")},
            {inc, QStringLiteral("Mixer 12:30:45 2.1") + sep + QStringLiteral("99")},
            {inc, QStringLiteral("05.12.26 18:09:08") + sep + QStringLiteral("1")},
            {QStringLiteral("Acme"), QStringLiteral("Pro") + sep + QStringLiteral("DSP 2.10.05 Rev 3.1") + sep + QStringLiteral("200")},
            {QStringLiteral("Acme 2.10.05 Rev 3.1") + sep + QStringLiteral("200"), QStringLiteral("W8") + sep + QStringLiteral("30")},
        };
        for (int description = 0; description < 2; ++description) {
            for (const auto &text : texts) {
                SCOPED_TRACE(testing::Message() << "separator " << separator << " description " << description
                                                << " manufacturer " << text.manufacturer.toStdString()
                                                << " model " << text.model.toStdString());
                const bool textsHoldTheSeparator = (text.manufacturer + text.model).contains(sep);
                QStringList misread;
                QByteArray file;
                qint64 seqNo = 1000;
                for (const QLocale &locale : locales) {
                    ++seqNo;
                    const QString dateTime = locale.toString(date, QLocale::ShortFormat) + u' ' + locale.toString(time, QLocale::LongFormat);
                    TResultNode cycle;
                    cycle.Add(QStringLiteral("Manufacturer: ") + text.manufacturer, TResultNode::Information);
                    cycle.Add(QStringLiteral("Model: ") + text.model, TResultNode::Information);
                    cycle.Add(QStringLiteral("Date/Time: ") + dateTime, TResultNode::Information);
                    cycle.Add(QStringLiteral("Seq No: ") + QString::number(seqNo), TResultNode::Information);
                    cycle.Add(QStringLiteral("Ser No: 4711"), TResultNode::Information);
                    cycle.Add(QStringLiteral("Lot No: 987654321"), TResultNode::Information);
                    cycle.Add(QStringLiteral("Analyzer"), TResultNode::Passed).Add(QStringLiteral("Limits: PASSED"), TResultNode::Passed);
                    QByteArray earlier, today;
                    const auto earlierField = [&](QString field) {
                        if (description == 0 && field.contains(QStringLiteral(": ")))
                            field = field.mid(field.indexOf(QStringLiteral(": ")) + 2);
                        earlier += ToWindows1252(field) + sep.toLatin1();
                    };
                    for (const TResultNode &child : cycle.children) {
                        earlierField(child.text);
                        for (const TResultNode &row : child.children)
                            earlierField(row.text);
                        today += ResultFields(child, true, description, separator);
                    }
                    const qint64 read = ResultsLineSeqNo(earlier, description, separator);
                    const bool exact = !textsHoldTheSeparator && !ToWindows1252(dateTime).contains(sep.toLatin1());
                    if (read < seqNo || (exact && read != seqNo) || ResultsLineSeqNo(today, description, separator) != seqNo)
                        misread.append(locale.name() + QStringLiteral(" read %1: ").arg(read) + QString::fromLatin1(earlier));
                    file += earlier + '\r';
                }
                EXPECT_EQ(misread.size(), 0) << misread.mid(0, 5).join(u'\n').toStdString();
                const QString name = dir.filePath(QStringLiteral("results.txt"));
                ASSERT_TRUE(WriteResultsFile(name, 1, file, nullptr));
                EXPECT_GE(HighestSeqNo(name, description, separator), seqNo);
                // A station that starts numbering anew appends after the file's last line.
                qint64 written = 0;
                const TResultNode restarted = NumberedCycle(1);
                ASSERT_EQ(TSequencerThread::ExportResults(name, 0, description, separator, &restarted, nullptr, &written), 0);
                EXPECT_GT(written, seqNo);
                EXPECT_EQ(LastSeqNo(name, description, separator), written);
            }
        }
    }
}

// Stations of a line append to one file, each numbering its cycles: an appended line carries the
// cycle's number when the file's last line carries a lower one, else the next after it, and the
// append tells which. A cycle's second line in the file keeps the number of its first; a line that
// replaces the file keeps the cycle's.
TEST(PanelResults, AnAppendedLineTakesTheNumberAfterTheFilesLast)
{
    const struct {
        qint64 own, last;
        bool wroteBefore;
        qint64 next;
    } rules[] = {{5, 0, false, 5}, {5, 4, false, 5}, {5, 5, false, 6}, {5, 5, true, 5}, {5, 9, false, 10}, {5, 9, true, 10}};
    for (const auto &r : rules)
        EXPECT_EQ(NextSeqNo(r.own, r.last, r.wroteBefore), r.next) << r.own << ' ' << r.last << ' ' << r.wroteBefore;

    QTemporaryDir dir;
    for (int separator = 0; separator < 4; ++separator) {
        for (int description = 0; description < 2; ++description) {
            SCOPED_TRACE(testing::Message() << "separator " << separator << " description " << description);
            const QString file = dir.filePath(QStringLiteral("r%1%2.txt").arg(separator).arg(description));
            const auto exported = [&](qint64 seqNo, bool wroteBefore = false, int mode = 0) {
                const TResultNode cycle = NumberedCycle(seqNo);
                qint64 written = -1;
                QString error;
                EXPECT_EQ(TSequencerThread::ExportResults(file, mode, description, separator, &cycle, &error, &written,
                                                          wroteBefore),
                          0)
                    << error.toStdString();
                EXPECT_EQ(LastSeqNo(file, description, separator), written) << "the line carries what was told";
                return written;
            };
            EXPECT_EQ(exported(2000001), 2000001);
            EXPECT_EQ(exported(2000001, true), 2000001) << "the cycle's second line";
            // The other station wrote 2000002 meanwhile (as this one would have).
            const QString other = dir.filePath(QStringLiteral("other.txt"));
            const TResultNode theirs = NumberedCycle(2000002, QStringLiteral("U9"));
            ASSERT_EQ(TSequencerThread::ExportResults(other, 1, description, separator, &theirs), 0);
            ASSERT_TRUE(WriteResultsFile(file, 0, ReadBytes(other), nullptr));
            EXPECT_EQ(exported(2000002), 2000003);
            EXPECT_EQ(exported(2000004), 2000004);
            EXPECT_EQ(exported(2000003, true), 2000005) << "a line of another cycle stands last";
            EXPECT_EQ(HighestSeqNo(file, description, separator), 2000005);
            EXPECT_EQ(exported(7, false, 1), 7) << "a new file";
        }
    }
}

// An append writes its line at the file's end and nothing else: the file is not replaced (same
// inode, bytes before untouched), a line that a killed station left unended is ended first, a
// missing file is made, and a pipe or a folder in the file's place is refused at once.
TEST(PanelResults, AnAppendWritesAtTheEndOfTheFileItself)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    ASSERT_TRUE(WriteResultsFile(file, 0, "unit 1;\r", nullptr)) << "made when missing";
    ASSERT_TRUE(WriteResultsFile(file, 0, "unit 2;\runit 3;", nullptr));
    const ino_t inode = InodeOf(file);
    ASSERT_NE(inode, ino_t(0));
    QString error;
    ASSERT_TRUE(WriteResultsFile(file, 0, "unit 4;\r", &error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(file), QByteArray("unit 1;\runit 2;\runit 3;\runit 4;\r")) << "unit 3's line ended first";
    EXPECT_EQ(InodeOf(file), inode);
    ASSERT_TRUE(WriteResultsFile(file, 0, "unit 5;\n", &error));
    EXPECT_EQ(InodeOf(file), inode);
    EXPECT_TRUE(ReadBytes(file).endsWith("unit 4;\runit 5;\n"));

    // Through a link, also one to a file not made yet: the file it points at takes the lines.
    const QString linked = dir.filePath(QStringLiteral("linked.txt"));
    const QString later = dir.filePath(QStringLiteral("later.txt"));
    ASSERT_TRUE(QFile::link(file, linked) && QFile::link(QStringLiteral("later-target.txt"), later));
    ASSERT_TRUE(WriteResultsFile(linked, 0, "unit 6;\r", &error)) << error.toStdString();
    EXPECT_TRUE(ReadBytes(file).endsWith("unit 5;\nunit 6;\r"));
    EXPECT_EQ(InodeOf(file), inode);
    ASSERT_TRUE(WriteResultsFile(later, 0, "unit 7;\r", &error)) << error.toStdString();
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("later-target.txt"))), QByteArray("unit 7;\r"));
    EXPECT_TRUE(QFileInfo(later).isSymLink()) << "the link stays a link";
    ASSERT_TRUE(QFile::remove(linked) && QFile::remove(later) &&
                QFile::remove(dir.filePath(QStringLiteral("later-target.txt"))));

    const QString fifo = dir.filePath(QStringLiteral("fifo.txt"));
    ASSERT_TRUE(MakeFifo(fifo));
    ExpectReturnsWithoutWriter(fifo, [&] {
        EXPECT_FALSE(WriteResultsFile(fifo, 0, "unit 1;\r", &error));
        EXPECT_TRUE(error.contains(QStringLiteral("Not a regular file"))) << error.toStdString();
    });
    const QString folder = dir.filePath(QStringLiteral("folder.txt"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(WriteResultsFile(folder, 0, "unit 1;\r", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Not a regular file"))) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no lock file left";
}

// A write that falls short (a full file system took part of the line) takes the file back to the
// bytes it had and fails the Export step with the system's reason; once there is room the line is
// written whole.
TEST(PanelResults, AShortWriteLeavesTheFileAsItWasAndSaysWhy)
{
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    const QString file = fs.FilePath(QStringLiteral("results.txt"));
    const TResultNode first = NumberedCycle(1);
    ASSERT_EQ(TSequencerThread::ExportResults(file, 0, 0, 0, &first), 0);
    const QByteArray before = ReadBytes(file);
    const ino_t inode = InodeOf(file);
    ASSERT_TRUE(fs.Fill());
    // Longer than the room left in the file's last page: the write takes that much, then fails.
    const TResultNode longer = NumberedCycle(2, QString(8192, u's'));
    QString error;
    qint64 written = -1;
    EXPECT_EQ(TSequencerThread::ExportResults(file, 0, 0, 0, &longer, &error, &written), -2);
    EXPECT_TRUE(error.contains(SystemReason(ENOSPC)) && error.contains(QStringLiteral("Nothing was written")))
        << error.toStdString();
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(InodeOf(file), inode);
    fs.Unfill();
    ASSERT_EQ(TSequencerThread::ExportResults(file, 0, 0, 0, &longer, &error, &written), 0) << error.toStdString();
    EXPECT_EQ(written, 2);
    EXPECT_TRUE(ReadBytes(file).startsWith(before + "Acme;W8 Pro;15 Dec 2026 06:09:38 UTC;2;sss"));
}

// A station that writes a file for every unit appends each cycle's line to a new file in one
// folder, which may hold many thousand: the folder is read once, not at every new file, and what an
// earlier version's killed save of any of those files left there goes at that file's append.
TEST(PanelResults, FilesPerUnitReadTheirFolderOnce)
{
    QTemporaryDir dir;
    const auto unit = [&](int n) { return dir.filePath(QStringLiteral("unit %1.txt").arg(n)); };
    const QString left = LeaveKilledSave(unit(3));
    ASSERT_FALSE(left.isEmpty());
    const quint64 before = TAtomicFile::SweepCount();
    for (int n = 1; n <= 5; ++n) {
        ASSERT_TRUE(WriteResultsFile(unit(n), 0, "unit " + QByteArray::number(n) + ";\r", nullptr));
        EXPECT_EQ(QFile::exists(left), n < 3) << n;
    }
    EXPECT_EQ(TAtomicFile::SweepCount(), before + 1);
    EXPECT_EQ(ReadBytes(unit(3)), QByteArray("unit 3;\r"));
}
