#include "platform/Regularfile.h"

#include <QFile>

#include <sys/stat.h>

bool IsRegularFile(const QString &fileName)
{
    struct stat st {};
    return !fileName.isEmpty() && ::stat(QFile::encodeName(fileName).constData(), &st) == 0
           && S_ISREG(st.st_mode);
}

bool OpenRegularFile(QFile &file)
{
    if (file.isOpen())
        file.close();
    // Checked before the open, so that the open never waits for a pipe's writer and opening a
    // device has no side effect; checked again on the opened file against a swap meanwhile.
    if (!IsRegularFile(file.fileName()) || !file.open(QIODevice::ReadOnly))
        return false;
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file.close();
        return false;
    }
    return true;
}
