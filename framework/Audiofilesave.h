#pragma once
// The last step of saving a temporary WAV file (a rendered stimulus, a recording) under the name the
// user chose: as WAV the temporary file is moved there; as MP3 it is encoded there by an MP3 encoder
// thread and removed once the encoder has ended. Whatever happens, the temporary file does not
// outlive the save.
//
// Owned by a form; GUI thread only (the encoder's end handler runs there too).
#include "audio/Mp3encodethread.h"

#include <QString>

#include <functional>
#include <memory>

// The save dialog's types, in Qt's form: index 0 WAV, index 1 MP3.
extern const QString WavMp3Filter;

// name with ext (".wav") appended unless, in small letters, it ends with it already.
QString WithExtension(const QString &name, const QString &ext);

// Moves from onto to, replacing a file there. A rename where it can be done, else (another file
// system) a copy written atomically under the name `to` and then `from` removed. False, with the
// reason in error, when `to` could not be made; `from` is then left as it was.
bool MoveFileReplacing(const QString &from, const QString &to, QString *error);

// Whether the MP3 encoder library can be used, by its probe (not "... not found" nor "... incorrect
// version"). libraryFileName: empty for the program's own lame_enc.so.
bool Mp3EncoderUsable(const QString &libraryFileName = QString());

class TAudioFileSave {
public:
    enum class Type { Wav, Mp3 };
    enum class Outcome {
        Saved,           // the WAV file is there
        Encoding,        // the encoder runs; the handler tells how it ended
        EncoderBusy,     // an earlier MP3 is still being encoded: nothing saved
        EncoderMissing,  // the encoder library cannot be loaded: nothing saved
        Failed,          // nothing saved, Error() says why
    };
    // result: how the encoder ended (Done: the MP3 holds the whole WAV); error: why not.
    using EncodedHandler = std::function<void(TMP3EncodeResult result, const QString &error)>;

    TAudioFileSave() = default;
    TAudioFileSave(const TAudioFileSave &) = delete;
    TAudioFileSave &operator=(const TAudioFileSave &) = delete;
    // Finish().
    ~TAudioFileSave();

    // Saves tempWav under chosenName with the type's extension appended where it is missing. In
    // every outcome but Encoding the temporary file is gone when this returns; with Encoding it
    // goes when the encoder ends, before onEncoded runs. bitrateIndex: the "MPEGbitrate" option.
    Outcome Save(const QString &tempWav, const QString &chosenName, Type type, int bitrateIndex,
                 EncodedHandler onEncoded);
    bool Encoding() const { return encoder_ != nullptr; }
    // The name the last Save used (extension appended) and, after Failed, why.
    QString SavedName() const { return savedName_; }
    QString Error() const { return error_; }

    // Waits until a running encoding has finished (its handler is not called) and removes its
    // temporary file: an MP3 being written is completed, not cut short, when its owner closes.
    void Finish();

    // The encoder library for the probe and the encoder; empty: the program's own.
    QString libraryFileName;

private:
    void EncoderEnded(TWorkerThread *thread);

    std::shared_ptr<TMP3EncoderThread> encoder_;
    QString encoderTemp_;
    EncodedHandler onEncoded_;
    QString savedName_;
    QString error_;
};
