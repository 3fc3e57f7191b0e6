#include "sequencer/Resultsexport.h"

#include "dsp/Common.h"
#include "framework/Impexptext.h"
#include "framework/Resultnode.h"
#include "platform/Atomicfile.h"
#include "platform/Filelock.h"
#include "platform/Regularfile.h"
#include "sequencer/Sequencestep.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>

namespace {

constexpr qint64 CopyChunkBytes = 1 << 20;
// How long an append waits for another copy of the program to finish its own.
std::atomic<int> appendLockWaitMs{DefaultResultsLockWaitMs};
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

// The fields of line (quotes taken off), up to maxFields of them.
QList<QByteArray> LineFields(const QByteArray &line, char sep, qsizetype maxFields)
{
    QList<QByteArray> fields;
    qsizetype at = 0;
    while (at < line.size() && fields.size() < maxFields) {
        QByteArray field;
        if (line.at(at) == '"') {
            ++at;
            while (at < line.size()) {
                const char c = line.at(at++);
                if (c != '"') {
                    field += c;
                } else if (at < line.size() && line.at(at) == '"') {
                    field += '"';
                    ++at;
                } else {
                    break;
                }
            }
            // What stands between the closing quote and the separator belongs to the field too.
        }
        qsizetype end = line.indexOf(sep, at);
        if (end < 0)
            end = line.size();
        field += line.mid(at, end - at);
        fields.append(field);
        at = end + 1;
    }
    return fields;
}

qint64 SeqNoOfLine(const QByteArray &line, char sep, int fieldDescription)
{
    if (fieldDescription > 0) {
        // The field that begins with the label, wherever the texts before it put it.
        static const QByteArray label("Seq No: ");
        qint64 found = 0;
        for (const QByteArray &field : LineFields(line, sep, line.size() + 1))
            if (field.startsWith(label))
                found = std::max(found, DigitsBetween(field, label.size(), field.size()));
        return found;
    }
    // The identity fields come first: manufacturer, model, date and time, Seq No.
    constexpr qsizetype SeqNoField = 3;
    const QList<QByteArray> fields = LineFields(line, sep, SeqNoField + 1);
    if (fields.size() <= SeqNoField)
        return 0;
    return DigitsBetween(fields.at(SeqNoField), 0, fields.at(SeqNoField).size());
}

} // namespace

QByteArray ResultField(const QString &text, int fieldDescription, int separator)
{
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return QByteArray();
    const char sep = FieldSeparators[size_t(separator)].front().toLatin1();
    QString shown = text;
    if (fieldDescription <= 0) {
        const qsizetype p = text.indexOf(QStringLiteral(": "));
        if (p >= 0)
            shown = text.mid(p + 2);
    }
    // A line ends with its CR: a line break in a text would end it early.
    shown.replace(u'\r', u' ').replace(u'\n', u' ');
    QByteArray field = ToWindows1252(shown);
    if (field.contains(sep) || field.startsWith('"'))
        field = '"' + field.replace("\"", "\"\"") + '"';
    return field + sep;
}

QByteArray ResultFields(const TResultNode &node, bool withTitle, int fieldDescription, int separator)
{
    QStringList texts;
    QStringList faults;
    if (withTitle || node.children.empty())
        texts.append(node.text);
    for (const TResultNode &row : node.children)
        (row.fault ? faults : texts).append(row.text);
    if (texts.isEmpty())
        texts.append(node.text);
    QByteArray out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i + 1 < texts.size() || faults.isEmpty()) {
            out += ResultField(texts.at(i), fieldDescription, separator);
            continue;
        }
        // The fault's whole text: "FAILED" alone would not tell what failed.
        QString last = texts.at(i);
        if (fieldDescription <= 0) {
            const qsizetype p = last.indexOf(QStringLiteral(": "));
            if (p >= 0)
                last = last.mid(p + 2);
        }
        out += ResultField(last + QStringLiteral(" (") + faults.join(QStringLiteral(", ")) + u')', 1, separator);
    }
    return out;
}

void SetResultsLockWaitMs(int ms)
{
    appendLockWaitMs = std::max(ms, 0);
}

bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // Copies of the program on the stations of a line may append to one results file: each reads
    // and replaces the file under its lock, so that no copy's lines take the place of another's. An
    // append without the lock could drop the lines another copy writes meanwhile: where the lock
    // cannot be had, nothing is written and the caller is told why. Every append waits the whole
    // time, however often another copy held the lock before.
    std::optional<TFileLock> lock;
    if (writeMode <= 0) {
        lock.emplace(fileName, appendLockWaitMs.load(), TFileLock::AfterFailure::WaitAgain);
        if (!lock->Locked()) {
            const QString why = lock->ErrorString().isEmpty()
                                    ? QStringLiteral("its lock file \"%1\" is held by another program")
                                          .arg(lock->LockFileName())
                                    : QStringLiteral("its lock file \"%1\" cannot be used: %2")
                                          .arg(lock->LockFileName(), lock->ErrorString());
            return fail(QStringLiteral("Cannot append to \"%1\": %2. Nothing was written to it.").arg(fileName, why));
        }
    }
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

qint64 HighestSeqNo(const QString &fileName, int fieldDescription, int separator)
{
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return 0;
    const char sep = FieldSeparators[size_t(separator)].front().toLatin1();
    QFile file(fileName);
    if (!QFileInfo::exists(fileName) || !OpenRegularFile(file))
        return 0;
    qint64 highest = 0;
    QByteArray line;
    auto endLine = [&] {
        if (!line.isEmpty())
            highest = std::max(highest, SeqNoOfLine(line, sep, fieldDescription));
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

qint64 HighestExportedSeqNo(const QStringList &steps, const StepVariables &variables)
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
            highest = std::max(highest, HighestSeqNo(fileName, field, separator));
        } catch (const EStepError &) {
            continue;
        }
    }
    return highest;
}
