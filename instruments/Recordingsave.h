#pragma once
// Storing a finished recording: the temporary WAV file a generator or recorder has written is moved
// to the name the user chose, or encoded into an MP3 file of that name. Nothing is ever lost: when
// a move fails the temporary file stays and the user is told where it is; when the encoder library
// is unusable, refuses the recording, fails, or the encoding is cancelled or cut short by closing
// the window, the recording is kept as a WAV file beside the chosen name and the user is told.
// Encodings run one at a time; a recording finished while another encodes waits its turn. A file
// that can be made again (a rendered stimulus, Disposable) is removed instead of kept.
//
// GUI thread only. The owner (the instrument form) keeps one TRecordingSave for its life and calls
// Close before its window goes.
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class TMP3EncoderThread;
class TWorkerThread;

// name with extension (".wav", ".mp3") appended unless the name already ends in it, in any case.
QString WithExtension(const QString &name, const QString &extension);
// Where a recording meant for mp3Name is kept as WAV: the name without ".mp3", with ".wav", made
// unique with " (2)", " (3)", ... when such a file exists already.
QString KeptWavName(const QString &mp3Name);
// Moves the file from to the name to, replacing a file there: renamed when both lie on one file
// system, else copied (the copy replacing the target only when whole) and the original removed;
// done once the file is on the disk under its new name (synced). The empty text when done, else
// why not; the original then stays where it was.
QString MoveRecording(const QString &from, const QString &to);

class TRecordingSave : public QObject {
    Q_OBJECT

public:
    explicit TRecordingSave(QObject *parent = nullptr);
    ~TRecordingSave() override;

    // Told "Encoding..." when an encoding starts and "Idle" when the last one has ended.
    std::function<void(const QString &)> OnStatus;
    // The encoder library to probe and use; empty: lame_enc.so as the program finds it.
    QString LibraryFileName;
    // What is saved, as the messages name it.
    QString What = QStringLiteral("recording");
    // A file that can be made again (a rendered stimulus): what cannot be stored as asked is
    // removed instead of kept, and the user is told it was not saved.
    bool Disposable = false;

    // Moves tempWav to wavName (replacing). On failure shows the error and the temporary file's
    // path, which stays. True when stored.
    bool SaveWav(const QString &tempWav, const QString &wavName);
    // Probes the encoder library; when usable, encodes tempWav into mp3Name at the bit rate of the
    // "MainOptions" setting "MPEGbitrate" (now or after the encodings before it) and deletes
    // tempWav when done. When unusable, keeps the recording as WAV (KeptWavName) with the warning
    // "Waring!\nUnable to load lame_enc.dll".
    void SaveMp3(const QString &tempWav, const QString &mp3Name);

    // Asks under title where tempWav goes ("WAV PCM (*.wav);;MPEG (*.mp3)") and stores it there
    // as the chosen type (SaveWav or SaveMp3), the type's extension appended where it is missing;
    // a file that name then leads to is replaced only when the user says Yes, else the dialog asks
    // again.
    // The name it goes to; empty when the user cancelled, and tempWav is then removed.
    QString AskAndSave(const QString &tempWav, const QString &title);

    bool IsEncoding() const { return encoder_ != nullptr; }
    // Encodings waiting behind the running one.
    int Waiting() const { return int(queue_.size()); }
    // Stops the running encoding and keeps its recording as WAV, telling the user; the next
    // waiting one starts. Nothing when none runs.
    void CancelEncoding();
    // Stops the running encoding and keeps it and every waiting one as WAV, telling the user once
    // (Disposable: the running encoding is let finish, the waiting ones are removed). Nothing more
    // is encoded afterwards.
    void Close();

    // The name the last recording was finally stored under (MP3, WAV or kept WAV); empty when it
    // stayed in its temporary file.
    QString LastStoredName() const { return lastStored_; }

private:
    struct Job {
        QString wav;      // the temporary recording
        QString mp3;      // the chosen name
        QString partial;  // the encoder's output, moved onto mp3 when whole
        int bitrate = 0;
    };
    void StartNext();
    void EncodingFinished(TWorkerThread *thread);
    // Keeps the job's recording as WAV; the text for the user, starting with why.
    QString KeepAsWav(const Job &job, const QString &why);
    void Status(const QString &text);

    std::deque<Job> queue_;
    std::shared_ptr<TMP3EncoderThread> encoder_;
    Job running_;
    bool closed_ = false;
    QString lastStored_;
};
