#include "sequencer/Resultsexport.h"

#include "dsp/Common.h"
#include "framework/Impexptext.h"
#include "framework/Resultnode.h"
#include "platform/Atomicfile.h"
#include "platform/Errnotext.h"
#include "platform/Filelock.h"
#include "platform/Filesync.h"
#include "platform/Regularfile.h"
#include "platform/Resolvedpath.h"
#include "sequencer/Sequencestep.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 CopyChunkBytes = 1 << 20;
// How long an append waits for another copy of the program to finish its own.
std::atomic<int> appendLockWaitMs{DefaultResultsLockWaitMs};
// The identity fields come first in a line: this much of it always holds them.
constexpr qsizetype LineHeadBytes = 64 * 1024;
// A Seq No is a positive number of at most nine digits.
constexpr qsizetype MaxSeqNoDigits = 9;
// How much of a file's end is read for the number of its last line: a line's worth first, more
// only where that held no whole line with a number.
constexpr qint64 FirstTailBytes = 16 * 1024;
constexpr qint64 TailBytes = 256 * 1024;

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

qint64 Number(const QByteArray &field)
{
    return DigitsBetween(field, 0, field.size());
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether field can be a cycle's date and time: the system locale's short date, a blank and its
// long time, in the ANSI code page. Every locale writes the day, the year, the hour, the minute and
// the second (and most the month) as groups of digits apart from each other; digits the code page
// lacks became '?', as did the letters it lacks, so a group is a run of digits or a run of '?'.
bool DateAndTime(QByteArrayView field)
{
    constexpr int Groups = 5;
    if (!field.contains(' '))
        return false;
    int groups = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if ((IsDigit(c) || c == '?') && (i == 0 || (IsDigit(c) ? !IsDigit(field.at(i - 1)) : field.at(i - 1) != '?')))
            ++groups;
    }
    return groups >= Groups;
}

// The fields of a line that end with a separator (a field that a killed writer cut short is left
// out), the first `limit` of them where it is given, and where each begins in the line (starts,
// when given). With quotes, a field that begins with a double quote, whose closing quote (doubled
// quotes standing for one) is followed by the separator, is taken as the writer quoted it: without
// its quotes. Any other field is the bytes up to the next separator.
using fieldstarts = QVarLengthArray<qsizetype, 4>;
QList<QByteArray> SplitLine(const QByteArray &line, char sep, bool quotes, qsizetype limit = -1,
                            fieldstarts *starts = nullptr)
{
    QList<QByteArray> fields;
    qsizetype at = 0;
    while (at < line.size() && fields.size() != limit) {
        if (quotes && line.at(at) == '"') {
            QByteArray field;
            qsizetype i = at + 1;
            bool closed = false;
            while (i < line.size()) {
                const char c = line.at(i++);
                if (c != '"') {
                    field += c;
                } else if (i < line.size() && line.at(i) == '"') {
                    field += '"';
                    ++i;
                } else {
                    closed = true;
                    break;
                }
            }
            if (closed && i < line.size() && line.at(i) == sep) {
                fields.append(field);
                if (starts)
                    starts->append(at);
                at = i + 1;
                continue;
            }
        }
        const qsizetype end = line.indexOf(sep, at);
        if (end < 0)
            break;
        fields.append(line.mid(at, end - at));
        if (starts)
            starts->append(at);
        at = end + 1;
    }
    return fields;
}

// Whether a piece of line between two separators that begins after `from` could be a date and time
// (dateLike): quotes are not looked at, as an earlier version wrote none of its own.
template <class DateLike> bool DateAfter(const QByteArray &line, char sep, qsizetype from, DateLike dateLike)
{
    qsizetype at = line.indexOf(sep, from);
    for (qsizetype end; at >= 0 && (end = line.indexOf(sep, at + 1)) >= 0; at = end)
        if (dateLike(QByteArrayView(line).sliced(at + 1, end - at - 1)))
            return true;
    return false;
}

const QByteArray SeqNoLabel("Seq No: ");

// The number after a "Seq No: " at the start of field, 0 where none is.
qint64 LabelledSeqNo(const QByteArray &field)
{
    return field.startsWith(SeqNoLabel) ? DigitsBetween(field, SeqNoLabel.size(), field.size()) : 0;
}

// What one line tells of its Seq No. The writer puts the manufacturer, the model, the date and
// time and the Seq No first. Today every field that holds the separator is quoted, so those are the
// line's first four fields, and the third is a date and time. Earlier versions wrote every text as
// it was: a manufacturer or model that held the separator, or a date and time split by a blank
// separator, moved the Seq No further on by a number of fields no reader can know, and a version
// ("2.10.05"), a count or an hour in a text cannot be told from it. So the third field is taken for
// the date only where no piece of the line after it looks like one too: a model that looks like a
// date, moved to the third field with a number after it, is followed by the real date. Any other
// line counts as the highest number it holds (a field of digits; with field description 1 the
// digits after a "Seq No: "): never below its own, so that the next number written is no number
// used before (a number skipped is the price). 0: the line holds none.
qint64 SeqNoOfLine(const QByteArray &line, char sep, int fieldDescription)
{
    constexpr qsizetype DateTimeField = 2;
    fieldstarts starts;
    const QList<QByteArray> fields = SplitLine(line, sep, true, DateTimeField + 2, &starts);
    const bool fourFields = fields.size() > DateTimeField + 1;
    qint64 highest = 0;
    if (fieldDescription > 0) {
        static const QByteArray dateLabel("Date/Time: ");
        const auto dateLike = [](QByteArrayView piece) { return piece.startsWith(dateLabel); };
        if (fourFields && fields.at(DateTimeField).startsWith(dateLabel) &&
            !DateAfter(line, sep, starts.at(DateTimeField), dateLike))
            if (const qint64 n = LabelledSeqNo(fields.at(DateTimeField + 1)))
                return n;
        // The label and its digits stand together in every form a line has had.
        for (qsizetype at = line.indexOf(SeqNoLabel); at >= 0; at = line.indexOf(SeqNoLabel, at + 1)) {
            qsizetype end = at + SeqNoLabel.size();
            while (end < line.size() && IsDigit(line.at(end)))
                ++end;
            if (end < line.size())  // digits a killed writer cut short are no number
                highest = std::max(highest, DigitsBetween(line, at + SeqNoLabel.size(), end));
        }
        return highest;
    }
    if (fourFields && DateAndTime(fields.at(DateTimeField)) && !DateAfter(line, sep, starts.at(DateTimeField), DateAndTime))
        if (const qint64 n = Number(fields.at(DateTimeField + 1)))
            return n;
    // A Seq No is a field of its own in every form, never quoted.
    for (const QByteArray &field : SplitLine(line, sep, false))
        highest = std::max(highest, Number(field));
    return highest;
}

char SeparatorChar(int separator)
{
    return FieldSeparators[size_t(separator)].front().toLatin1();
}

bool ValidSeparator(int separator)
{
    return separator >= 0 && separator < int(FieldSeparators.size());
}

// The Seq No of the last line that holds one among the lines of the file open on fd (size bytes)
// that end in its last tailBytes; a line that begins before them is not looked at.
qint64 LastSeqNoIn(int fd, qint64 size, char sep, int fieldDescription, qint64 tailBytes)
{
    const qint64 from = std::max<qint64>(0, size - tailBytes);
    QByteArray tail(size - from, Qt::Uninitialized);
    qint64 got = 0;
    while (got < tail.size()) {
        const ssize_t n = ::pread(fd, tail.data() + got, size_t(tail.size() - got), off_t(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    tail.truncate(got);
    qsizetype end = tail.size();
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && tail.at(start - 1) != '\r' && tail.at(start - 1) != '\n')
            --start;
        // The first line of the tail may have begun before it.
        if (start == 0 && from > 0)
            break;
        if (start < end) {
            const QByteArray line = tail.mid(start, std::min(end - start, LineHeadBytes));
            if (const qint64 n = SeqNoOfLine(line, sep, fieldDescription))
                return n;
        }
        end = start - 1;
    }
    return 0;
}

qint64 LastSeqNoOf(int fd, qint64 size, char sep, int fieldDescription)
{
    if (const qint64 n = LastSeqNoIn(fd, size, sep, fieldDescription, FirstTailBytes))
        return n;
    return size > FirstTailBytes ? LastSeqNoIn(fd, size, sep, fieldDescription, TailBytes) : 0;
}

// The results file opened for appending and reading: created when missing, refused when it is no
// regular file (checked before the open, so that a pipe never holds it up, and on what was opened).
struct appendtarget {
    int fd = -1;
    bool created = false;
    QString error;

    appendtarget() = default;
    appendtarget(const appendtarget &) = delete;
    appendtarget &operator=(const appendtarget &) = delete;
    ~appendtarget()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void OpenForAppend(const QString &fileName, appendtarget &t)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int flags = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    // A file made or removed by someone else between the look and the open is looked at again.
    for (int attempt = 0; attempt < 3 && t.fd < 0; ++attempt) {
        struct stat st {};
        if (::stat(path.constData(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                t.error = QStringLiteral("Not a regular file");
                return;
            }
            t.fd = ::open(path.constData(), flags);
        } else if (errno == ENOENT) {
            t.fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, 0666);
            t.created = t.fd >= 0;
        }
        if (t.fd < 0 && errno != ENOENT && errno != EEXIST) {
            t.error = ErrnoText(errno);
            return;
        }
    }
    if (t.fd < 0) {
        t.error = ErrnoText(errno);
        return;
    }
    struct stat opened {};
    if (::fstat(t.fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        t.error = QStringLiteral("Not a regular file");
}

struct numbering {
    int fieldDescription = 0;
    char sep = ';';
};

// The append of WriteResultsFile (see there); lines(last) gives the bytes, last being the file's
// last Seq No when numbered holds the field description and separator to read it with.
bool Append(const QString &fileName, const std::function<QByteArray(qint64)> &lines,
            const std::optional<numbering> &numbered, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // The file itself, whatever name reaches it: a link to a file not made yet makes the file
    // it points at, where the lock is taken too.
    const QString target = ResolvedPath(fileName);
    // What a killed save of an earlier version left beside the file goes, before the lock is taken
    // so that no other station waits for it. An append makes no temporary of its own: the folder
    // (which may hold a file for every unit) is read for them once in this process, not at every
    // new file's line.
    TAtomicFile::RemoveLeftTemporaries(target);
    // Copies of the program on the stations of a line may append to one results file. An append
    // without the lock could be interleaved with another copy's, or with its taking back of a line
    // it could not write: where the lock cannot be had, nothing is written and the caller is told
    // why. Every append waits the whole time, however often another copy held the lock before; an
    // append holds it for one write and one flush of its own line.
    const TFileLock lock(fileName, appendLockWaitMs.load(), TFileLock::AfterFailure::WaitAgain);
    if (!lock.Locked()) {
        return fail(QStringLiteral("Cannot append to \"%1\": %2. Nothing was written to it.")
                        .arg(fileName, lock.WhyNotTaken()));
    }
    appendtarget t;
    OpenForAppend(target, t);
    if (!t.error.isEmpty())
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, t.error));
    const QByteArray path = QFile::encodeName(target);
    // The file as it was: what a failed append takes it back to.
    auto undo = [&](const QString &why, qint64 size) {
        QString text = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, why);
        if (t.created)
            ::unlink(path.constData());
        else if (::ftruncate(t.fd, off_t(size)) != 0)
            return fail(text + QStringLiteral(". What was written of the line could not be taken back: ") +
                        ErrnoText(errno));
        return fail(text + QStringLiteral(". Nothing was written to it."));
    };
    struct stat st {};
    if (::fstat(t.fd, &st) != 0)
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, ErrnoText(errno)));
    const qint64 size = st.st_size;
    const qint64 last = numbered ? LastSeqNoOf(t.fd, size, numbered->sep, numbered->fieldDescription) : 0;
    QByteArray bytes = lines(last);
    if (!bytes.isEmpty() && size > 0) {
        // A station killed in the middle of a line (under an earlier version) left it unended: the
        // new lines start on a line of their own.
        char end = '\r';
        if (::pread(t.fd, &end, 1, off_t(size - 1)) == 1 && end != '\r' && end != '\n')
            bytes.prepend('\r');
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(t.fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return undo(ErrnoText(n < 0 ? errno : EIO), size);
        written += n;
    }
    QString why;
    if (!SyncFileData(t.fd, &why))
        return undo(why, size);
    if (t.created && !SyncFolderOf(target, &why))
        return undo(why, size);
    return true;
}

} // namespace

QByteArray ResultField(const QString &text, int fieldDescription, int separator)
{
    if (!ValidSeparator(separator))
        return QByteArray();
    const char sep = SeparatorChar(separator);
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
    for (const TResultNode &row : node.children) {
        if (row.fault)
            faults.append(row.text);
        else
            texts.append(row.lineText.isEmpty() ? row.text : row.lineText);
    }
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

bool CycleJudged(const TResultNode &cycle)
{
    return std::any_of(cycle.children.begin(), cycle.children.end(), [](const TResultNode &node) {
        return node.imageIndex == TResultNode::Passed || node.imageIndex == TResultNode::Failed;
    });
}

void SetResultsLockWaitMs(int ms)
{
    appendLockWaitMs = std::max(ms, 0);
}

bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error)
{
    if (writeMode <= 0)
        return Append(fileName, [&](qint64) { return lines; }, std::nullopt, error);
    TAtomicFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(lines) != lines.size() || !out.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\": %2").arg(fileName, out.errorString());
        return false;
    }
    return true;
}

qint64 NextSeqNo(qint64 own, qint64 last, bool wroteBefore)
{
    return own > last || (wroteBefore && own == last) ? own : last + 1;
}

bool AppendNumberedLine(const QString &fileName, const numberedline &line, qint64 *written, QString *error)
{
    if (!ValidSeparator(line.separator)) {
        if (error)
            *error = QStringLiteral("The field separator %1 is not one of 0 to 3.").arg(line.separator);
        return false;
    }
    qint64 seqNo = line.seqNo;
    const bool appended = Append(
        fileName,
        [&](qint64 last) {
            seqNo = NextSeqNo(line.seqNo, last, line.wroteBefore);
            return line.line(seqNo);
        },
        numbering{line.fieldDescription, SeparatorChar(line.separator)}, error);
    if (appended && written)
        *written = seqNo;
    return appended;
}

qint64 ResultsLineSeqNo(const QByteArray &line, int fieldDescription, int separator)
{
    if (!ValidSeparator(separator))
        return 0;
    return SeqNoOfLine(line.left(LineHeadBytes), SeparatorChar(separator), fieldDescription);
}

qint64 HighestSeqNo(const QString &fileName, int fieldDescription, int separator)
{
    if (!ValidSeparator(separator))
        return 0;
    const char sep = SeparatorChar(separator);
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

qint64 LastSeqNo(const QString &fileName, int fieldDescription, int separator)
{
    if (!ValidSeparator(separator))
        return 0;
    QFile file(fileName);
    if (!QFileInfo::exists(fileName) || !OpenRegularFile(file))
        return 0;
    return LastSeqNoOf(file.handle(), file.size(), SeparatorChar(separator), fieldDescription);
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
            if (mode > 0 || !ValidSeparator(separator))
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
