#include "instruments/Recordingsave.h"

#include "audio/Mp3encodethread.h"
#include "platform/Atomicfile.h"
#include "platform/Errnotext.h"
#include "platform/Filesync.h"
#include "platform/Lamelibrary.h"
#include "platform/Modalui.h"
#include "platform/Regularfile.h"
#include "platform/Savename.h"
#include "settings/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const QString Title = QStringLiteral("Ixo");
const QString EncoderMissingText = QStringLiteral("Waring!\nUnable to load lame_enc.dll");

// Copies from onto to through a file written beside to and renamed over it when whole.
QString CopyReplacing(const QString &from, const QString &to)
{
    QFile source(from);
    QString why;
    if (!OpenRegularFile(source, &why))
        return why;
    TAtomicFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return target.errorString();
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return target.errorString();
        }
    }
    if (source.error() != QFileDevice::NoError) {
        target.cancelWriting();
        return source.errorString();
    }
    if (!target.commit())
        return target.errorString();
    return QString();
}

}  // namespace

QString WithExtension(const QString &name, const QString &extension)
{
    return name.endsWith(extension, Qt::CaseInsensitive) ? name : name + extension;
}

QString KeptWavName(const QString &mp3Name)
{
    QString stem = mp3Name;
    if (stem.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        stem.chop(4);
    QString name = stem + QLatin1String(".wav");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral(" (%1).wav").arg(n);
    return name;
}

QString MoveRecording(const QString &from, const QString &to)
{
    if (from.isEmpty() || to.isEmpty())
        return QStringLiteral("No file name");
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(QFileInfo(to).absoluteFilePath());
    // The recording was written without a sync (a take streams to its temporary file): its bytes
    // reach the disk before its new name does, else a power cut could leave the name on a file
    // that lacks them.
    {
        QFile recording(from);
        QString why;
        if (!recording.open(QIODevice::ReadOnly))
            return recording.errorString();
        if (!SyncFileData(recording.handle(), &why))
            return why;
    }
    // rename replaces the target in one step; across file systems it cannot, and a copy serves.
    if (std::rename(source.constData(), target.constData()) == 0) {
        // The new name lasts only once its folder is on the disk. When that cannot be had the
        // recording goes back where it was, as a move that failed leaves it.
        if (QString why; !SyncFolderOf(QFile::decodeName(target), &why)) {
            std::rename(target.constData(), source.constData());
            return why;
        }
        return QString();
    }
    const int why = errno;
    if (why != EXDEV)
        return ErrnoText(why);
    if (const QString error = CopyReplacing(from, to); !error.isEmpty())
        return error;
    QFile::remove(from);
    return QString();
}

TRecordingSave::TRecordingSave(QObject *parent) : QObject(parent) {}

TRecordingSave::~TRecordingSave()
{
    if (encoder_)
        encoder_->OnTerminate = nullptr;
}

void TRecordingSave::Status(const QString &text)
{
    if (OnStatus)
        OnStatus(text);
}

bool TRecordingSave::SaveWav(const QString &tempWav, const QString &wavName)
{
    const QString error = MoveRecording(tempWav, wavName);
    if (error.isEmpty()) {
        lastStored_ = wavName;
        return true;
    }
    lastStored_.clear();
    QString text = QStringLiteral("Unable to save the %1 as %2:\n%3").arg(What, QDir::toNativeSeparators(wavName), error);
    if (Disposable)
        QFile::remove(tempWav);
    else
        text += QStringLiteral("\n\nIt is kept in %1").arg(QDir::toNativeSeparators(tempWav));
    ModalUi().MessageBox(Title, text, IModalUi::OkOnly, IModalUi::Warning);
    return false;
}

QString TRecordingSave::AskAndSave(const QString &tempWav, const QString &title)
{
    int filter = 0;
    for (;;) {
        const QString chosen =
            ModalUi().SaveFileName(title, QString(), QStringLiteral("WAV PCM (*.wav);;MPEG (*.mp3)"),
                                   &filter);
        if (chosen.isEmpty()) {
            QFile::remove(tempWav);
            return QString();
        }
        const bool mp3 = filter == 1;
        const QString name = WithExtension(chosen, mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav"));
        // A file the extension leads to is replaced only when the user says so; else another name.
        if (!MayReplaceGrownName(Title, chosen, name))
            continue;
        if (mp3)
            SaveMp3(tempWav, name);
        else
            SaveWav(tempWav, name);
        return name;
    }
}

QString TRecordingSave::KeepAsWav(const Job &job, const QString &why)
{
    if (!job.partial.isEmpty())
        QFile::remove(job.partial);
    lastStored_.clear();
    if (Disposable) {
        QFile::remove(job.wav);
        return why + QStringLiteral("\nThe %1 was not saved.").arg(What);
    }
    const QString wavName = KeptWavName(job.mp3);
    const QString error = MoveRecording(job.wav, wavName);
    if (error.isEmpty()) {
        lastStored_ = wavName;
        return why + QStringLiteral("\nThe %1 was saved as %2").arg(What, QDir::toNativeSeparators(wavName));
    }
    return why + QStringLiteral("\nThe %1 could not be saved as %2 (%3); it is kept in %4")
                     .arg(What, QDir::toNativeSeparators(wavName), error, QDir::toNativeSeparators(job.wav));
}

void TRecordingSave::SaveMp3(const QString &tempWav, const QString &mp3Name)
{
    Job job;
    job.wav = tempWav;
    job.mp3 = mp3Name;
    job.bitrate = Config().ReadInteger(QStringLiteral("MainOptions"), QStringLiteral("MPEGbitrate"), 0);
    // The library is probed before every encoding, so a recording never waits for an encoder
    // that cannot run.
    const TLameLibrary library = LibraryFileName.isEmpty() ? TLameLibrary() : TLameLibrary(LibraryFileName);
    if (!library.isLoaded() || closed_) {
        const QString text = KeepAsWav(job, EncoderMissingText);
        // A file that can be made again goes with the warning alone.
        ModalUi().MessageBox(Title, Disposable ? EncoderMissingText : text, IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    queue_.push_back(job);
    if (!encoder_)
        StartNext();
}

void TRecordingSave::StartNext()
{
    while (!encoder_ && !queue_.empty() && !closed_) {
        Job job = queue_.front();
        queue_.pop_front();
        // The encoder writes beside the chosen name; the chosen file is replaced only by a whole MP3.
        // The name is short, so that any name the file system takes can be chosen.
        QTemporaryFile partial(QFileInfo(job.mp3).absolutePath() + QLatin1String("/.~ixo-mp3-XXXXXX"));
        partial.setAutoRemove(false);
        if (!partial.open()) {
            const QString why = QStringLiteral("Unable to write %1: %2")
                                    .arg(QDir::toNativeSeparators(job.mp3), partial.errorString());
            ModalUi().MessageBox(Title, KeepAsWav(job, why), IModalUi::OkOnly, IModalUi::Warning);
            continue;
        }
        job.partial = partial.fileName();
        partial.close();
        TMP3EncoderParams params;
        params.wavFileName = job.wav;
        params.mp3FileName = job.partial;
        params.bitrateIndex = job.bitrate;
        params.libraryFileName = LibraryFileName;
        auto thread = std::make_shared<TMP3EncoderThread>(true, params);
        thread->FreeOnTerminate = false;
        thread->OnTerminate = [this](TWorkerThread *t) { EncodingFinished(t); };
        encoder_ = thread;
        running_ = job;
        Status(QStringLiteral("Encoding..."));
        if (!thread->Start()) {
            thread->OnTerminate = nullptr;
            encoder_.reset();
            ModalUi().MessageBox(Title, KeepAsWav(job, QStringLiteral("The encoder could not start.")),
                                 IModalUi::OkOnly, IModalUi::Warning);
        }
    }
    if (!encoder_)
        Status(QStringLiteral("Idle"));
}

void TRecordingSave::EncodingFinished(TWorkerThread *thread)
{
    if (encoder_.get() != thread)
        return;
    const std::shared_ptr<TMP3EncoderThread> ended = std::move(encoder_);
    encoder_.reset();
    const Job job = running_;
    running_ = Job{};
    const TMP3EncodeResult result = ended->Result();
    QString text;
    if (result == TMP3EncodeResult::Done) {
        const QString error = MoveRecording(job.partial, job.mp3);
        if (error.isEmpty()) {
            QFile::remove(job.wav);
            lastStored_ = job.mp3;
        } else {
            text = KeepAsWav(job, QStringLiteral("Unable to save %1: %2").arg(QDir::toNativeSeparators(job.mp3), error));
        }
    } else if (result == TMP3EncodeResult::Interrupted) {
        text = KeepAsWav(job, QStringLiteral("The encoding of %1 was cancelled.").arg(QDir::toNativeSeparators(job.mp3)));
    } else if (result == TMP3EncodeResult::LibraryMissing) {
        text = KeepAsWav(job, EncoderMissingText);
    } else {
        text = KeepAsWav(job, QStringLiteral("Unable to save the %1 as %2:\n%3")
                                  .arg(What, QDir::toNativeSeparators(job.mp3), ended->LastError()));
    }
    if (!text.isEmpty())
        ModalUi().MessageBox(Title, text, IModalUi::OkOnly, IModalUi::Warning);
    StartNext();
}

void TRecordingSave::CancelEncoding()
{
    const std::shared_ptr<TMP3EncoderThread> thread = encoder_;
    if (!thread)
        return;
    // The end handler keeps the recording and starts the next one.
    PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
    thread->WaitFor();
}

void TRecordingSave::Close()
{
    if (closed_)
        return;
    closed_ = true;
    QStringList texts;
    if (const std::shared_ptr<TMP3EncoderThread> thread = std::move(encoder_)) {
        encoder_.reset();
        thread->OnTerminate = nullptr;
        // A recording's encoding may be long and is stopped (the recording is kept as WAV); a
        // rendered file is short and is let finish, so the file asked for is whole.
        if (!Disposable)
            PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
        if (thread->Result() == TMP3EncodeResult::Done && MoveRecording(running_.partial, running_.mp3).isEmpty()) {
            QFile::remove(running_.wav);
        } else {
            texts << KeepAsWav(running_, QStringLiteral("The encoding of %1 was stopped.")
                                             .arg(QDir::toNativeSeparators(running_.mp3)));
        }
        running_ = Job{};
    }
    for (const Job &job : queue_)
        texts << KeepAsWav(job, QStringLiteral("%1 was not encoded.").arg(QDir::toNativeSeparators(job.mp3)));
    queue_.clear();
    if (!texts.isEmpty())
        ModalUi().MessageBox(Title, texts.join(QStringLiteral("\n\n")), IModalUi::OkOnly, IModalUi::Warning);
}
