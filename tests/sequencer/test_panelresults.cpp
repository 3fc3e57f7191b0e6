// The operator panel's results file, byte for byte: one line per cycle, identity rows and the
// instruments' result rows (never their titles), the separator after every item, a lone CR; and
// the numbers that the lines already written hold.
#include "dsp/Common.h"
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
#include <chrono>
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
// the lines of both are kept.
TEST(PanelResults, AnAppendWaitsForAnotherCopysAppendToTheSameFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    ASSERT_TRUE(WriteResultsFile(file, 1, "unit 1\r", nullptr));

    // The other copy has taken the lock and read the file.
    auto other = std::make_unique<TFileLock>(file, 1000);
    ASSERT_TRUE(other->Locked());
    const QByteArray read = Read(file);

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

    EXPECT_TRUE(replaced);
    EXPECT_TRUE(written);
    EXPECT_EQ(Read(file), QByteArray("unit 1\runit 2\runit 3\r"));
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".lock")));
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
            const char sep = FieldSeparators[size_t(separator)].front().toLatin1();
            const int field = 3 + int(model.count(QLatin1Char(sep)) + date.count(QLatin1Char(sep)));
            EXPECT_EQ(HighestSeqNo(file, description, separator, field), 12);
        }
    }
    EXPECT_EQ(HighestSeqNo(dir.filePath(QStringLiteral("none.txt")), 0, 0, 3), 0);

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
    const QStringList leading{QStringLiteral("Acme"), QStringLiteral("W8"), QStringLiteral("12/12/26 18:00:00")};
    EXPECT_EQ(HighestExportedSeqNo(steps, variables, leading), 5);
    EXPECT_EQ(HighestExportedSeqNo(steps.mid(1, 1).replaceInStrings(";1;0;0)", ";0;0;0)"), variables, leading), 40);
}
