/*
 * Converts a set between its records and bytes, and carries those bytes to and from disk. Encode
 * and Decode run the same SetLayout templates, one with a writer and one with a reader.
 * WriteSetFile and ReadSetFile add the file access around them; a refused read travels as a
 * SetFileError, which SetFileErrorText turns into a sentence.
 */
#include "app/Setfile.h"

#include "app/Setfilelayout.h"
#include "app/Setfilereader.h"
#include "app/Setfilewriter.h"
#include "platform/Atomicfile.h"
#include "platform/Regularfile.h"

#include <QFile>

namespace {

// SetFileErrorText recognises these two reasons by address, so an error must carry these very
// arrays; equal text stored elsewhere need not match.
const char CannotOpen[] = "cannot be opened";
const char CannotRead[] = "cannot be read";

// Characters of code 32 and below at either end, the way the notes are stored.
QString TrimmedNotes(const QString &notes)
{
    qsizetype first = 0;
    qsizetype end = notes.size();
    while (first < end && notes.at(first).unicode() <= 32)
        ++first;
    // For notes of blanks only, first has already reached end, so this loop does not run and the
    // result is empty.
    while (end > first && notes.at(end - 1).unicode() <= 32)
        --end;
    return notes.mid(first, end - first);
}

std::vector<SetOverlay> *OverlaysOf(SetBlock &block)
{
    if (auto *b = std::get_if<SetSineBlock>(&block))
        return &b->overlays;
    if (auto *b = std::get_if<SetImpulseBlock>(&block))
        return &b->overlays;
    if (auto *b = std::get_if<SetAnalyzerBlock>(&block))
        return &b->overlays;
    return nullptr;
}

} // namespace

QByteArray Encode(const SetFile &set)
{
    SetFile copy = set;
    copy.header.notes = TrimmedNotes(copy.header.notes);
    // An emptied list still writes its "MC" block with a count of 0, which the reader expects to
    // find.
    if (copy.header.saveMemoryData != 1) {
        for (SetInstrument &instrument : copy.instruments)
            if (std::vector<SetOverlay> *overlays = OverlaysOf(instrument.block))
                overlays->clear();
    }
    SetFileWriter writer;
    SetLayout(writer, copy);
    return writer.Bytes();
}

std::variant<SetFile, SetFileError> Decode(QByteArrayView bytes)
{
    SetFileReader reader(bytes);
    SetFile set;
    SetLayout(reader, set);
    if (reader.Failed())
        return SetFileError{reader.Failure(), reader.FailureOffset(), {}};
    return set;
}

bool WriteSetFile(const QString &fileName, const SetFile &set, QString *error)
{
    return TAtomicFile::Write(fileName, Encode(set), error);
}

std::variant<SetFile, SetFileError> ReadSetFile(const QString &fileName)
{
    QFile file(fileName);
    QString why;
    if (!OpenRegularFile(file, &why))
        return SetFileError{CannotOpen, 0, why};
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and reports no failure itself, so a broken read shows only
    // here.
    if (file.error() != QFileDevice::NoError)
        return SetFileError{CannotRead, 0, file.errorString()};
    return Decode(bytes);
}

QString SetFileErrorText(const SetFileError &error)
{
    const QString reason = QString::fromLatin1(error.reason);
    // Tested before the offset, because these errors carry offset 0 too.
    if (error.reason == CannotOpen || error.reason == CannotRead)
        return error.system.isEmpty() ? QStringLiteral("The file %1.").arg(reason)
                                      : QStringLiteral("The file %1: %2.").arg(reason, error.system);
    // Nothing of the layout was found: not even the magic is whole.
    if (error.offset == 0)
        return QStringLiteral("The file is not a measurement set.");
    return QStringLiteral("The file is damaged at byte %1: %2.").arg(error.offset).arg(reason);
}

QString WithSetFileExtension(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // With neither slash nor dot both positions are -1 and the test fails: "run" becomes
    // "run.ixm", "run.v2" becomes "run.v2.ixm", and "RUN.IXM" stays.
    const bool hasIxm =
        dot > slash && fileName.mid(dot).compare(QLatin1String(".ixm"), Qt::CaseInsensitive) == 0;
    return hasIxm ? fileName : fileName + QLatin1String(".ixm");
}
