// The operator panel's results file, byte for byte: one line per cycle, identity rows and the
// instruments' result rows (never their titles), the separator after every item, a lone CR; and
// the numbers that the lines already written hold.
#include "dsp/Common.h"
#include "framework/Impexptext.h"
#include "framework/Measurementresult.h"
#include "platform/Atomicfile.h"
#include "platform/Filelock.h"
#include "sequencer/Panelresults.h"
#include "sequencer/Resultsexport.h"
#include "sequencer/Sequencerthread.h"
#include "sequencer/Sequencestep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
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
// another copy keeps, leaves the file as it was and says why. A results file of the longest name
// the file system takes is appended to under its lock too.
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
            for (int seqNo : {7, 12, 9}) {
                TResultNode cycle = Cycle(QStringLiteral("Woofer"), seqNo, false);
                cycle.children[1].text = QStringLiteral("Model: ") + model;
                cycle.children[2].text = QStringLiteral("Date/Time: ") + date;
                ASSERT_EQ(TSequencerThread::ExportResults(file, 0, description, separator, &cycle), 0);
            }
            EXPECT_EQ(HighestSeqNo(file, description, separator), 12);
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
