/*
 * Puts a finished temporary WAV under its chosen name, either by moving it or by encoding it to
 * MP3 on a worker thread. Save takes over the temporary file and starts the work; EncoderEnded
 * cleans up after an encoding and reports to the caller's handler. Finish waits for a running
 * encoding and drops its handler. The encoder pointer marks whether an encoding is in progress.
 */
#include "framework/Audiofilesave.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

const QString WavMp3Filter = QStringLiteral("WAV PCM (*.wav);;MPEG (*.mp3)");

// The test ignores case: "a.WAV" stays as it is, while "take.1" becomes "take.1.wav".
QString WithExtension(const QString &name, const QString &ext)
{
    return name.toLower().endsWith(ext.toLower()) ? name : name + ext;
}

namespace {

// Copies from into a file written atomically under the name to.
bool CopyAtomically(const QString &from, const QString &to, QString *error)
{
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = in.isOpen() ? out.errorString() : in.errorString();
        return false;
    }
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (out.write(chunk) != chunk.size())
            break;
    // The input checks come before commit, so a copy that stopped early never replaces the target.
    if (in.error() != QFileDevice::NoError || !in.atEnd() || !out.commit()) {
        if (error)
            *error = out.error() != QFileDevice::NoError ? out.errorString() : in.errorString();
        out.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace

bool MoveFileReplacing(const QString &from, const QString &to, QString *error)
{
    // rename() replaces an existing file in one step; it cannot cross file systems.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // Only a move across file systems goes on to the copy; other errors are reported at once.
    if (errno != EXDEV) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!CopyAtomically(from, to, error))
        return false;
    // The source goes only after the copy is committed, so a failed copy leaves it in place.
    QFile::remove(from);
    return true;
}

// Judges by the ending of the version text, so changes to those two messages must be matched here.
bool Mp3EncoderUsable(const QString &libraryFileName)
{
    const QString probe =
        libraryFileName.isEmpty() ? GetLameVersionText() : TLameLibrary(libraryFileName).versionText();
    return !probe.endsWith(QLatin1String(" not found")) && !probe.endsWith(QLatin1String(" incorrect version"));
}

// Waits, because the encoder's end handler captures this object.
TAudioFileSave::~TAudioFileSave()
{
    Finish();
}

TAudioFileSave::Outcome TAudioFileSave::Save(const QString &tempWav, const QString &chosenName, Type type,
                                             int bitrateIndex, EncodedHandler onEncoded)
{
    error_.clear();
    savedName_ = WithExtension(chosenName, type == Type::Wav ? QStringLiteral(".wav") : QStringLiteral(".mp3"));
    if (type == Type::Wav) {
        if (MoveFileReplacing(tempWav, savedName_, &error_))
            return Outcome::Saved;
        QFile::remove(tempWav);
        return Outcome::Failed;
    }
    // Only one encoding runs at a time; WAV saves return earlier and are not held up.
    if (encoder_) {
        QFile::remove(tempWav);
        return Outcome::EncoderBusy;
    }
    if (!Mp3EncoderUsable(libraryFileName)) {
        QFile::remove(tempWav);
        return Outcome::EncoderMissing;
    }
    TMP3EncoderParams p;
    p.wavFileName = tempWav;
    p.mp3FileName = savedName_;
    p.bitrateIndex = bitrateIndex;
    p.libraryFileName = libraryFileName;
    auto encoder = std::make_shared<TMP3EncoderThread>(true, p);
    encoder->OnTerminate = [this](TWorkerThread *t) { EncoderEnded(t); };
    // Stored before Start because EncoderEnded ignores a thread that is not the current encoder.
    encoder_ = encoder;
    encoderTemp_ = tempWav;
    onEncoded_ = std::move(onEncoded);
    if (!encoder->Start()) {
        encoder->OnTerminate = nullptr;
        encoder_.reset();
        onEncoded_ = nullptr;
        QFile::remove(tempWav);
        error_ = QStringLiteral("The MP3 encoder could not be started");
        return Outcome::Failed;
    }
    return Outcome::Encoding;
}

void TAudioFileSave::EncoderEnded(TWorkerThread *thread)
{
    if (encoder_.get() != thread)
        return;
    // The local pointer keeps the thread object alive for its result, while the members are
    // cleared before the handler runs, so the handler can call Save again.
    const std::shared_ptr<TMP3EncoderThread> ended = std::move(encoder_);
    encoder_.reset();
    QFile::remove(encoderTemp_);
    encoderTemp_.clear();
    EncodedHandler handler = std::move(onEncoded_);
    onEncoded_ = nullptr;
    if (handler)
        handler(ended->Result(), ended->LastError());
}

void TAudioFileSave::Finish()
{
    onEncoded_ = nullptr;
    // Works on a copy of the pointer, since EncoderEnded resets the member while this waits.
    if (const std::shared_ptr<TMP3EncoderThread> encoder = encoder_)
        encoder->WaitFor();  // its end handler removes the temporary file
    if (encoder_) {
        // Ended without its handler (it had run already or never will): tidy up here.
        encoder_->OnTerminate = nullptr;
        encoder_.reset();
        QFile::remove(encoderTemp_);
        encoderTemp_.clear();
    }
}
