/*
 * Turns a text file into a correction table and keeps recent results, so that an unchanged file is
 * not parsed twice. ReadCorrectionFile builds a key from the name and options, looks for a cached
 * table with the same key and file stamp, and otherwise hands the opened file to
 * ReadCorrectionText. That goes line by line through ParseLine, which collects numbers field by
 * field. The cache is shared between threads under cacheMutex, which is not held while a file is
 * read.
 */
#include "framework/Correctionfile.h"

#include "dsp/Common.h"
#include "dsp/Utilities.h"
#include "framework/Impexptext.h"
#include "platform/Regularfile.h"

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <cmath>
#include <deque>
#include <mutex>
#include <optional>

#include <sys/stat.h>

const QString CorrectionFileErrorText = QStringLiteral(
    "An error has occurred while reading correction file.\n\nThe file doen't contain the expected data and "
    "will be ignored.\nPlease check file format and try again.");

namespace {

struct record {
    int numbers = 0;
    float frequency = 0.0f;
    float level = 0.0f;
};

// A field as a number the table can hold (finite as a float), or nothing.
std::optional<float> FieldNumber(const QString &field, QChar decimal)
{
    // The finiteness test follows the narrowing to float: 1e300 is finite as a double but not as a
    // float.
    const std::optional<double> value = TextToFloat(field.trimmed(), decimal);
    if (!value || !std::isfinite(float(*value)))
        return std::nullopt;
    return float(*value);
}

// A qualifier at the start is dropped, and one further on ends the field there: "12.5"x with
// double quotes becomes 12.5. Each pass shortens the text, so the loop ends.
QString WithoutQualifier(QString field, QChar qualifier)
{
    if (qualifier.isNull())
        return field;
    for (qsizetype at = field.indexOf(qualifier); at >= 0; at = field.indexOf(qualifier)) {
        if (at == 0)
            field.remove(0, 1);
        else
            field.truncate(at);
    }
    return field;
}

// The first two numbers of a line. The whole rest of the line is one field when it reads as a
// number (so "100,5" with a comma for both is one number); otherwise fields end at the separator,
// and what follows the last separator is a field too.
record ParseLine(const QString &line, QChar separator, QChar qualifier, QChar decimal)
{
    record r;
    QString rest = line;
    // With a comma as both separator and decimal sign, "100,5,3" is no number as a whole, so 100
    // is split off; the rest, "5,3", is one, which gives frequency 100 and level 5.3.
    for (bool last = false; !last;) {
        QString field;
        const qsizetype at = rest.indexOf(separator);
        if (IsNumberText(rest.trimmed(), decimal) || at < 0) {
            field = rest;
            last = true;
        } else {
            field = rest.left(at);
            rest = rest.mid(at + 1);
        }
        const std::optional<float> number = FieldNumber(WithoutQualifier(field, qualifier), decimal);
        // A field that is no number takes no place in the count, so "x;100;3" still gives
        // frequency 100 and level 3.
        if (!number)
            continue;
        ++r.numbers;
        if (r.numbers == 1)
            r.frequency = *number;
        else if (r.numbers == 2)
            r.level = *number;
    }
    return r;
}

// What identifies a file's content well enough to read it once: a change of content moves the
// modification time or the size, and a replaced file has another inode.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const struct stat &st)
{
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<FileStamp> StampOf(const QString &fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return std::nullopt;
    return StampOf(st);
}

// Holds the separator, quote and decimal sign as resolved characters, not as option indexes. A
// change of the locale's decimal sign thus makes a different key, and a table parsed under the old
// sign is not returned.
struct ReadKey {
    QString fileName;
    int skipLines;
    QChar separator, quote, decimal;
    bool reportErrors;
    bool operator==(const ReadKey &) const = default;
};

// The last few tables read, so that an instrument that loads its table at every start reads the
// file again only when it changed.
struct CacheEntry {
    ReadKey key;
    FileStamp stamp;
    correctiontable table;
};
constexpr std::size_t CacheEntries = 8;
std::mutex cacheMutex;
std::deque<CacheEntry> cache;

std::optional<correctiontable> Cached(const ReadKey &key, const FileStamp &stamp)
{
    std::lock_guard guard(cacheMutex);
    for (const CacheEntry &entry : cache)
        if (entry.key == key && entry.stamp == stamp)
            return entry.table;
    return std::nullopt;
}

// Drops the entry with the same key first, so that a changed file replaces its old table instead
// of filling another place. The ninth key pushes out the one stored longest ago; a hit in Cached
// does not move an entry forward.
correctiontable Remember(const ReadKey &key, const FileStamp &stamp, correctiontable table)
{
    std::lock_guard guard(cacheMutex);
    std::erase_if(cache, [&](const CacheEntry &entry) { return entry.key == key; });
    cache.push_front(CacheEntry{key, stamp, table});
    if (cache.size() > CacheEntries)
        cache.pop_back();
    return table;
}

QChar QualifierOf(int qualifier)
{
    return qualifier == 1 ? QChar(u'\'') : qualifier == 2 ? QChar(u'"') : QChar();
}

QChar DecimalOf(int decimalSeparator)
{
    return decimalSeparator == 1 ? QChar(u',') : decimalSeparator == 2 ? QChar(u'.') : LocaleDecimalSeparator();
}

QString CorrectionFileTooLargeText(const QString &fileName)
{
    return QStringLiteral("The correction file %1is too large.\n\nA correction file holds at most %2 bytes and %3 "
                          "lines of data; the file will be ignored.")
        .arg(fileName.isEmpty() ? QString() : QDir::toNativeSeparators(fileName) + u' ')
        .arg(MaxCorrectionFileBytes)
        .arg(MaxCorrectionRows);
}

}  // namespace

correctiontable ReadCorrectionText(QIODevice &device, int skipLines, int fieldSeparator, int qualifier,
                                   int decimalSeparator, bool reportErrors)
{
    correctiontable table;
    if (fieldSeparator < 0 || fieldSeparator >= int(FieldSeparators.size()))
        return table;
    const QChar separator = FieldSeparators[std::size_t(fieldSeparator)].front();
    const QChar quote = QualifierOf(qualifier);
    const QChar decimal = DecimalOf(decimalSeparator);
    int lineNumber = 0;
    // Starts from a fresh table, so the rows read so far are lost in either mode. Without
    // reportErrors the result is plainly empty and failed stays false.
    const auto fail = [&](const QString &error, int line = 0) {
        correctiontable failed;
        failed.failed = reportErrors;
        if (reportErrors) {
            failed.error = error;
            failed.failedLine = line;
        }
        return failed;
    };
    // A sequential device cannot tell its whole size in advance, so the row limit alone bounds
    // what is kept from it.
    if (!device.isSequential() && device.size() > MaxCorrectionFileBytes)
        return fail(CorrectionFileTooLargeText(QString()));

    bool firstLine = true;
    int skipped = 0;
    for (;;) {
        QByteArray bytes;
        const TextLineResult read = ReadTextLine(device, bytes, MaxTextLineLength);
        if (read == TextLineResult::End)
            break;
        if (read == TextLineResult::Failed)
            return correctiontable();  // unreadable: nothing, as for a missing file
        ++lineNumber;
        // Left in place, the mark would become part of the first field and keep it from reading as
        // a number.
        if (firstLine && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        firstLine = false;
        // Tested before the length and content checks, so an empty or overlong line uses up one of
        // the skipped lines and cannot fail the read.
        if (skipped < skipLines) {
            ++skipped;
            continue;
        }
        if (read == TextLineResult::TooLong) {
            // Beyond the format: a line without data.
            if (!reportErrors)
                continue;
            return fail(CorrectionFileErrorText, lineNumber);
        }
        // Latin-1 maps each byte to one character, so text in another encoding cannot make the
        // conversion fail.
        const QString line = QString::fromLatin1(bytes);
        if (line.trimmed().isEmpty())
            continue;
        const record r = ParseLine(line, separator, quote, decimal);
        if (r.numbers == 0) {
            if (!reportErrors)
                continue;
            return fail(CorrectionFileErrorText, lineNumber);
        }
        // Reached with a further data line when the table is full: exactly 65536 rows are
        // accepted, one more refuses the file.
        if (table.frequencies.size() >= MaxCorrectionRows)
            return fail(CorrectionFileTooLargeText(QString()));
        // Both vectors grow together, so an index means the same record in each.
        table.frequencies.push_back(r.frequency);
        table.levels.push_back(r.level);
    }
    return table;
}

correctiontable ReadCorrectionFile(const QString &fileName, int skipLines, int fieldSeparator, int qualifier,
                                   int decimalSeparator, bool reportErrors)
{
    if (fileName.isEmpty() || fieldSeparator < 0 || fieldSeparator >= int(FieldSeparators.size()))
        return correctiontable();
    const ReadKey key{fileName,          skipLines, FieldSeparators[std::size_t(fieldSeparator)].front(),
                      QualifierOf(qualifier), DecimalOf(decimalSeparator), reportErrors};
    // Asked by name, without opening the file, so a cache hit costs no read.
    const std::optional<FileStamp> before = StampOf(fileName);
    if (!before)
        return correctiontable();
    if (std::optional<correctiontable> cached = Cached(key, *before))
        return std::move(*cached);

    QFile file(fileName);
    struct stat st {};
    if (!OpenRegularFile(file) || ::fstat(file.handle(), &st) != 0)
        return correctiontable();
    // Taken from the open handle before reading, so it describes the file really read even if the
    // name was given to another one since the first check. A change made during the read moves the
    // file on from this stamp, and the next call reads it again.
    const FileStamp stamp = StampOf(st);
    correctiontable table =
        ReadCorrectionText(file, skipLines, fieldSeparator, qualifier, decimalSeparator, reportErrors);
    if (file.error() != QFileDevice::NoError)
        return correctiontable();  // not remembered: a later read may succeed
    // ReadCorrectionText knows no file name. Its errors are the format text or the size text, so
    // whatever is not the former is rebuilt here with the name.
    if (table.failed && table.error != CorrectionFileErrorText)
        table.error = CorrectionFileTooLargeText(fileName);
    // A failed table is remembered as well, so an unchanged malformed file gives the same error
    // without being parsed again.
    return Remember(key, stamp, std::move(table));
}
