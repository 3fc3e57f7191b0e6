#pragma once
// For the tests of failed saves: a small file system of its own (a 1 MiB tmpfs mounted on a fresh
// folder), which a test fills up or makes read-only, so that every save into it fails for the
// system's own reason while the files put there before stay. Only root may mount: elsewhere
// Mounted() is false and SkipReason() says why, for GTEST_SKIP. Unmounted when the object goes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class TSmallFileSystem
{
public:
    explicit TSmallFileSystem(int kibibytes = 1024)
    {
        if (::geteuid() != 0) {
            skip_ = QStringLiteral("a file system of its own needs root to mount");
            return;
        }
        if (!base_.isValid()) {
            skip_ = QStringLiteral("no temporary folder");
            return;
        }
        path_ = base_.filePath(QStringLiteral("fs"));
        QDir().mkpath(path_);
        options_ = "size=" + QByteArray::number(kibibytes) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", 0, options_.constData()) != 0) {
            skip_ = QStringLiteral("tmpfs cannot be mounted here: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~TSmallFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem &) = delete;
    TSmallFileSystem &operator=(const TSmallFileSystem &) = delete;

    bool Mounted() const { return mounted_; }
    QString SkipReason() const { return skip_; }
    QString Path() const { return path_; }
    QString FilePath(const QString &name) const { return path_ + QLatin1Char('/') + name; }

    // Takes every free block: from now on a write that needs room fails with "No space left on
    // device" (an empty file can still be made).
    bool Fill()
    {
        const int fd = ::open(QFile::encodeName(FilePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0)
            return false;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {
        }
        const bool full = errno == ENOSPC;
        // The last partial page too.
        while (::write(fd, block, 1) > 0) {
        }
        ::close(fd);
        return full;
    }
    // Gives the room back.
    void Unfill() { QFile::remove(FilePath(QStringLiteral("filler"))); }

    // Every write into it fails with "Read-only file system" (true), or works again (false).
    bool SetReadOnly(bool readOnly)
    {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", flags, options_.constData()) == 0;
    }

private:
    QTemporaryDir base_;
    QString path_;
    QByteArray options_;
    QString skip_;
    bool mounted_ = false;
};

// The system's texts of the reasons that failed saves give.
inline QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
