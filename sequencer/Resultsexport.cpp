#include "sequencer/Resultsexport.h"

#include "dsp/Common.h"
#include "framework/Impexptext.h"
#include "platform/Atomicfile.h"
#include "platform/Filelock.h"
#include "platform/Regularfile.h"
#include "sequencer/Sequencestep.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 CopyChunkBytes = 1 << 20;
// How long an append waits for another copy of the program to finish its own.
constexpr int AppendLockTimeoutMs = 5000;
// The identity fields come first in a line: this much of it always holds them.
constexpr qsizetype LineHeadBytes = 64 * 1024;
// A Seq No is a positive number of at most nine digits.
constexpr qsizetype MaxSeqNoDigits = 9;

// The number that text holds from `from` up to `end` (exclusive), when it is all digits; else 0.
qint64 DigitsBetween(const QByteArray &text, qsizetype from, qsizetype end)
{
    if (end <= from || end - from > MaxSeqNoDigits)
        return 0;
    qint64 n = 0;
    for (qsizetype i = from; i < end; ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

qint64 SeqNoOfLine(const QByteArray &line, char sep, int fieldDescription, int seqNoField)
{
    if (fieldDescription > 0) {
        static const QByteArray label("Seq No: ");
        qint64 found = 0;
        for (qsizetype at = line.indexOf(label); at >= 0; at = line.indexOf(label, at + 1)) {
            if (at > 0 && line.at(at - 1) != sep)
                continue;
            const qsizetype from = at + label.size();
            qsizetype end = line.indexOf(sep, from);
            if (end < 0)
                end = line.size();
            found = std::max(found, DigitsBetween(line, from, end));
        }
        return found;
    }
    qsizetype from = 0;
    for (int field = 0; field < seqNoField; ++field) {
        from = line.indexOf(sep, from);
        if (from < 0)
            return 0;
        ++from;
    }
    qsizetype end = line.indexOf(sep, from);
    return DigitsBetween(line, from, end < 0 ? line.size() : end);
}

} // namespace

QByteArray ResultItem(const QString &text, int fieldDescription)
{
    if (fieldDescription <= 0) {
        const qsizetype p = text.indexOf(QStringLiteral(": "));
        if (p >= 0)
            return ToWindows1252(text.mid(p + 2));
    }
    return ToWindows1252(text);
}

bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Copies of the program on the stations of a line may append to one results file: each reads
    // and replaces the file under its lock, so that no copy's lines take the place of another's. A
    // lock that cannot be had in time does not keep the lines from being written.
    std::optional<TFileLock> lock;
    if (writeMode <= 0)
        lock.emplace(fileName, AppendLockTimeoutMs);
    TAtomicFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, out.errorString()));
    if (writeMode <= 0 && QFileInfo::exists(fileName)) {
        // The old lines are copied piece by piece: a results file grows with every unit tested.
        QFile old(fileName);
        QString why;
        if (!OpenRegularFile(old, &why))
            return fail(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, why));
        QByteArray chunk;
        while (!(chunk = old.read(CopyChunkBytes)).isEmpty())
            if (out.write(chunk) != chunk.size())
                break;
        if (old.error() != QFileDevice::NoError)
            return fail(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, old.errorString()));
    }
    // A write that failed fails the commit too, which then gives the system's reason.
    out.write(lines);
    if (!out.commit())
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, out.errorString()));
    return true;
}

qint64 HighestSeqNo(const QString &fileName, int fieldDescription, int separator, int seqNoField)
{
    if (separator < 0 || separator >= int(FieldSeparators.size()) || seqNoField < 0)
        return 0;
    const char sep = FieldSeparators[size_t(separator)].front().toLatin1();
    QFile file(fileName);
    if (!QFileInfo::exists(fileName) || !OpenRegularFile(file))
        return 0;
    qint64 highest = 0;
    QByteArray line;
    auto endLine = [&] {
        if (!line.isEmpty())
            highest = std::max(highest, SeqNoOfLine(line, sep, fieldDescription, seqNoField));
        line.clear();
    };
    QByteArray chunk;
    while (!(chunk = file.read(CopyChunkBytes)).isEmpty()) {
        qsizetype from = 0;
        while (from < chunk.size()) {
            qsizetype end = from;
            while (end < chunk.size() && chunk.at(end) != '\r' && chunk.at(end) != '\n')
                ++end;
            line.append(chunk.constData() + from, std::min(end - from, LineHeadBytes - line.size()));
            if (end == chunk.size())
                break;
            endLine();
            from = end + 1;
        }
    }
    endLine();
    return highest;
}

qint64 HighestExportedSeqNo(const QStringList &steps, const StepVariables &variables,
                            const QStringList &leadingTexts)
{
    qint64 highest = 0;
    QSet<QString> read;
    for (const QString &line : steps) {
        const SequenceStep step = SplitStepLine(line);
        if (!step.runnable || step.target != u"Sequence" || step.command != u"Export" || step.arguments.isEmpty())
            continue;
        try {
            const QString fileName = GetStepArgument(step.arguments, 1, variables);
            const int mode = StepInteger(GetStepArgument(step.arguments, 2, variables));
            const int field = StepInteger(GetStepArgument(step.arguments, 3, variables));
            const int separator = StepInteger(GetStepArgument(step.arguments, 4, variables));
            if (mode > 0 || separator < 0 || separator >= int(FieldSeparators.size()))
                continue;
            const QString key = QStringLiteral("%1\n%2\n%3").arg(fileName).arg(field).arg(separator);
            if (read.contains(key))
                continue;
            read.insert(key);
            int seqNoField = 3;
            const char sep = FieldSeparators[size_t(separator)].front().toLatin1();
            for (const QString &text : leadingTexts)
                seqNoField += int(ToWindows1252(text).count(sep));
            highest = std::max(highest, HighestSeqNo(fileName, field, separator, seqNoField));
        } catch (const EStepError &) {
            continue;
        }
    }
    return highest;
}
