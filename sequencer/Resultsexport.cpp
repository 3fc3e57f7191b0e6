#include "sequencer/Resultsexport.h"

#include "framework/Impexptext.h"
#include "platform/Atomicfile.h"
#include "platform/Regularfile.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 CopyChunkBytes = 1 << 20;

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
    if (out.write(lines) != lines.size() || !out.commit())
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, out.errorString()));
    return true;
}
