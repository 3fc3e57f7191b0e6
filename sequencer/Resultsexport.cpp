#include "sequencer/Resultsexport.h"

#include "framework/Impexptext.h"

#include <QFile>
#include <QSaveFile>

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
    QByteArray bytes;
    if (writeMode <= 0) {
        QFile old(fileName);
        if (old.exists()) {
            if (!old.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("Cannot read \"%1\": %2").arg(fileName, old.errorString()));
            bytes = old.readAll();
        }
    }
    bytes += lines;
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return fail(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, out.errorString()));
    return true;
}
