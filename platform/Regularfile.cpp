#include "platform/Regularfile.h"

#include <QFile>

#include <sys/stat.h>

bool IsRegularFile(const QString &fileName)
{
    struct stat st {};
    return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0
           && S_ISREG(st.st_mode);
}

bool OpenRegularFile(QFile &file, QString *error)
{
    if (file.isOpen())
        file.close();
    const auto refuse = [&] {
        if (error)
            *error = QStringLiteral("Not a regular file");
        return false;
    };
    // Checked before the open, so that the open never waits for a pipe's writer and opening a
    // device has no side effect; checked again on the opened file against a swap meanwhile. A path
    // that cannot be examined is left to the open, which says why it fails.
    struct stat st {};
    if (::stat(QFile::encodeName(file.fileName()).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file.close();
        return refuse();
    }
    return true;
}
