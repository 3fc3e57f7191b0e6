#pragma once
// The MP3 encoder thread: encodes the samples of an 8-, 16-, 24- or 32-bit PCM WAV file to MP3 with
// the encoder library (TLameLibrary), the samples taken to 16 bits and the library resampling rates
// an MP3 cannot hold, one chunk per TM_ENCODE_NEXT, so that the owner stays
// responsive and can stop it with WM_QUIT. Owners hold it by std::shared_ptr, create it
// suspended, set the end handler, Start it and read Result() once it has ended: only
// TMP3EncodeResult::Done means the MP3 holds the whole WAV, so only then may a temporary WAV go.
#include "dsp/Wavfile.h"
#include "platform/Lamelibrary.h"
#include "platform/Workerthread.h"

#include <QString>

#include <atomic>
#include <mutex>

struct TMP3EncoderParams {
    QString wavFileName;
    QString mp3FileName;
    qint32 bitrateIndex = 0;   // 0..3: 128, 192, 256, 320 kbit/s; others are held to that range
    QString libraryFileName;   // empty: lame_enc.so as TLameLibrary finds it
};

enum class TMP3EncodeResult {
    Pending,         // not ended yet
    Done,            // every sample encoded; the MP3 carries its length tag
    Interrupted,     // WM_QUIT: a valid, shorter MP3 up to the last chunk (none if nothing was
                     // encoded)
    LibraryMissing,  // the encoder library or one of its entry points is missing
    WavRefused,      // ReadEncoderWavHeader refused the file, or it could not be read
    EncoderFailed,   // the library refused the configuration or failed while encoding
    OutputFailed,    // the MP3 file could not be written
};

class TMP3EncoderThread : public TWorkerThread {
public:
    static constexpr int WaitMs = 100;
    // Sample rates of WAV files the encoder takes (Hz).
    static constexpr quint32 MinEncoderRate = 8000;
    static constexpr quint32 MaxEncoderRate = 768000;

    // Loads the encoder library; when it is not usable the thread is Failed() with
    // Result() LibraryMissing and LastError() naming the file tried, and started it ends at once.
    TMP3EncoderThread(bool createSuspended, const TMP3EncoderParams &params);

    // The encoder's reading of a WAV header: 0 when accepted, else -1 (no name, "0" or no sample
    // data), -2 (no such file), -3 (not a PCM WAV file of one or two channels), -4 (sample rate
    // outside MinEncoderRate..MaxEncoderRate), -5 (samples other than 8, 16, 24 or 32 bits).
    // Chunks are walked by their sizes; `info` then says where the sample data lies.
    static int ReadEncoderWavHeader(const QString &fileName, wavinfo &info);

    // Any thread. Result() is final once the thread has ended; the MP3 file exists only for Done
    // and for an Interrupted run that encoded something, and an existing file of that name is
    // replaced only then.
    TMP3EncodeResult Result() const { return result; }
    bool Failed() const;
    QString LastError() const;
    // Full path of the encoder library loaded, or the name tried; for texts shown to the user.
    QString LibraryFileName() const { return library.fileName(); }

protected:
    void Execute() override;

private:
    TMP3EncodeResult Encode();
    void Fail(TMP3EncodeResult why, const QString &text);

    const TMP3EncoderParams params;
    TLameLibrary library;
    std::atomic<TMP3EncodeResult> result{TMP3EncodeResult::Pending};
    mutable std::mutex errorMutex;
    QString error;
};
