/*
 * Turns the sample data of a WAV file into an MP3 by feeding 16-bit samples to an encoder library
 * stream. Execute runs Encode, which opens both files and the stream, then loops on messages: an
 * encoded chunk posts the request for the next one, so a quit gets its turn in between. Fail keeps
 * the first error text and its result together under errorMutex. The finish has a fixed order:
 * drain the encoder, flush the file, write the length tag into it by name, and commit it over the
 * target.
 */
#include "audio/Mp3encodethread.h"

#include "audio/Streamdata.h"
#include "platform/Atomicfile.h"
#include "platform/Regularfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Library values beyond these are taken as a broken library, not as sizes to allocate.
constexpr quint32 MaxSamplesPerChunk = 1u << 22;
constexpr quint32 MaxOutputBufferSize = 1u << 26;

// Closes the library stream on every way out unless the info tag writer has closed it.
class TStreamGuard {
public:
    TStreamGuard(const TLameEntryPoints &api, TLameEncStream stream) : api(api), stream(stream) {}
    ~TStreamGuard()
    {
        if (stream)
            api.beCloseStream(stream);
    }
    TStreamGuard(const TStreamGuard &) = delete;
    TStreamGuard &operator=(const TStreamGuard &) = delete;
    void Released() { stream = 0; }

private:
    const TLameEntryPoints &api;
    TLameEncStream stream;
};

// One little-endian PCM sample of 8 (unsigned), 16, 24 or 32 bits as 16 bits: wider samples are
// rounded to the nearest 16-bit step and held to the 16-bit range.
qint16 To16Bits(const char *p, qint64 bytesPerSample)
{
    switch (bytesPerSample) {
    case 1:
        // 8-bit samples are unsigned around 128: 128 becomes 0, 0 becomes -32768 and 255 becomes
        // 32512.
        return qint16((static_cast<quint8>(*p) - 128) * 256);
    case 2:
        return qFromLittleEndian<qint16>(p);
    default:
        break;
    }
    qint64 v;
    int shift;
    if (bytesPerSample == 3) {
        // The three bytes go into the top of a 32-bit word so that the shift back by 8 carries the
        // sign down: FF FF FF becomes FFFFFF00 and then -1.
        v = qint32(quint32(quint8(p[0])) << 8 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 24) >> 8;
        shift = 8;
    } else {
        v = qFromLittleEndian<qint32>(p);
        shift = 16;
    }
    // Adding half a step before the shift does the rounding. The 24-bit maximum 8388607 plus 128
    // shifts to 32768, one too many, which the clamp takes back to 32767. In 64 bits the addition
    // cannot overflow for a 32-bit sample either.
    v = (v + (qint64(1) << (shift - 1))) >> shift;
    return qint16(std::clamp<qint64>(v, -32768, 32767));
}

// Why a write to the MP3 failed: the reason of the first write that failed, else the file's own.
QString WriteReason(const TAtomicFile &mp3)
{
    return mp3.WriteFailure().isEmpty() ? mp3.errorString() : mp3.WriteFailure();
}

}  // namespace

TMP3EncoderThread::TMP3EncoderThread(bool createSuspended, const TMP3EncoderParams &params)
    : TWorkerThread(createSuspended), params(params),
      library(params.libraryFileName.isEmpty() ? TLameLibrary() : TLameLibrary(params.libraryFileName))
{
    if (!library.isLoaded())
        Fail(TMP3EncodeResult::LibraryMissing, library.errorText());
}

// A later call changes neither text nor result, so the two describe the same failure. The text
// doubles as the failed flag, which is why a caller must pass one that is not empty.
void TMP3EncoderThread::Fail(TMP3EncodeResult why, const QString &text)
{
    std::lock_guard lock(errorMutex);
    if (error.isEmpty()) {
        error = text;
        result = why;
    }
}

bool TMP3EncoderThread::Failed() const
{
    std::lock_guard lock(errorMutex);
    return !error.isEmpty();
}

QString TMP3EncoderThread::LastError() const
{
    std::lock_guard lock(errorMutex);
    return error;
}

int TMP3EncoderThread::ReadEncoderWavHeader(const QString &fileName, wavinfo &info)
{
    // Read into a local first, so a refused file leaves the caller's info as it was.
    wavinfo read;
    if (const int code = ReadWavHeader(fileName, read); code != 0)
        return code;
    if (read.channels > 2)
        return -3;
    // The encoder resamples to an MP3 rate (48000 Hz for 96000 and 192000 Hz, 44100 Hz for 88200 Hz).
    if (read.sampleRate < MinEncoderRate || read.sampleRate > MaxEncoderRate)
        return -4;
    // The widths To16Bits can convert: its last branch takes whatever is not 1, 2 or 3 bytes for
    // 32 bits, so another width let through here would be misread.
    if (read.bitsPerSample != 8 && read.bitsPerSample != 16 && read.bitsPerSample != 24 && read.bitsPerSample != 32)
        return -5;
    info = read;
    return 0;
}

void TMP3EncoderThread::Execute()
{
    if (Failed()) {
        ReturnValue = 1;
        return;
    }
    const TMP3EncodeResult r = Encode();
    // For a failure Fail has already stored the result with its text, so just the two outcomes
    // without an error are stored here. An interrupted run still gives ReturnValue 1.
    if (r == TMP3EncodeResult::Done || r == TMP3EncodeResult::Interrupted)
        result = r;
    ReturnValue = r == TMP3EncodeResult::Done ? 0 : 1;
}

TMP3EncodeResult TMP3EncoderThread::Encode()
{
    const TLameEntryPoints &api = library.api();
    const QString &wavName = params.wavFileName;
    const QString &mp3Name = params.mp3FileName;

    wavinfo info;
    if (const int code = ReadEncoderWavHeader(wavName, info); code != 0) {
        Fail(TMP3EncodeResult::WavRefused, QStringLiteral("Cannot encode %1 (%2)").arg(wavName).arg(code));
        return TMP3EncodeResult::WavRefused;
    }
    QFile wav(wavName);
    QString why;
    if (!OpenRegularFile(wav, &why) || !wav.seek(info.dataOffset)) {
        Fail(TMP3EncodeResult::WavRefused, QStringLiteral("Cannot read %1: %2").arg(wavName, wav.isOpen() ? wav.errorString() : why));
        return TMP3EncodeResult::WavRefused;
    }
    // Written beside the target and renamed over it at the end, so a failed run never leaves an
    // empty or broken MP3 in place of the old one.
    // Unbuffered: a write that the disk cuts short is retried at once, which gives the system's reason.
    TAtomicFile mp3(mp3Name);
    if (mp3Name.isEmpty() || !mp3.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Fail(TMP3EncodeResult::OutputFailed, QStringLiteral("Cannot create %1: %2").arg(mp3Name, mp3.errorString()));
        return TMP3EncodeResult::OutputFailed;
    }
    mp3.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::ReadOther);

    TLameEncConfig config;
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BeConfigLame;
    config.dwStructVersion = BeConfigVersion;
    config.dwStructSize = sizeof config;
    config.dwSampleRate = info.sampleRate;
    config.nMode = info.channels == 1 ? BeModeMono : BeModeJointStereo;
    config.dwBitrate = 128 + 64 * quint32(std::clamp(params.bitrateIndex, 0, 3));
    config.nPreset = BePresetHigh;
    config.dwMpegVersion = BeMpeg1;
    config.bOriginal = 1;
    config.bWriteVBRHeader = 1;
    config.bNoRes = 1;

    quint32 samplesPerChunk = 0, outputSize = 0;
    TLameEncStream stream = 0;
    if (api.beInitStream(&config, &samplesPerChunk, &outputSize, &stream) != BeOk || !stream) {
        Fail(TMP3EncodeResult::EncoderFailed, QStringLiteral("The encoder refused the format of %1").arg(wavName));
        return TMP3EncodeResult::EncoderFailed;
    }
    TStreamGuard guard(api, stream);
    const qint64 channels = info.channels;
    const qint64 bytesPerSample = info.bitsPerSample / 8;
    const qint64 frameBytes = channels * bytesPerSample;
    // samplesPerChunk counts the channels together, so fewer samples than channels would leave a
    // chunk without a whole frame. With 2304 samples in stereo a chunk is 1152 frames, and its
    // 24-bit raw buffer 6912 bytes.
    if (samplesPerChunk < channels || samplesPerChunk > MaxSamplesPerChunk || outputSize == 0 ||
        outputSize > MaxOutputBufferSize) {
        Fail(TMP3EncodeResult::EncoderFailed, QStringLiteral("The encoder library gave unusable buffer sizes"));
        return TMP3EncodeResult::EncoderFailed;
    }
    const qint64 framesPerChunk = samplesPerChunk / channels;
    std::vector<qint16> input(size_t(framesPerChunk * channels));
    std::vector<char> raw(size_t(framesPerChunk * frameBytes));
    std::vector<quint8> output(outputSize);
    // Only the data chunk is encoded, in whole frames.
    qint64 remaining = qint64(info.dataBytes) / frameBytes * frameBytes;
    bool failed = false;

    const auto writeOutput = [&](quint32 bytes) {
        if (bytes > outputSize) {
            Fail(TMP3EncodeResult::EncoderFailed, QStringLiteral("The encoder library overran its buffer"));
            return false;
        }
        if (mp3.write(reinterpret_cast<const char *>(output.data()), bytes) != qint64(bytes)) {
            Fail(TMP3EncodeResult::OutputFailed, QStringLiteral("Cannot write %1: %2").arg(mp3Name, WriteReason(mp3)));
            return false;
        }
        return true;
    };
    // Encodes the next chunk; false at the end of the data or on a failure.
    const auto encodeChunk = [&] {
        // The last chunk is cut to what is left: with 1152 frames to a chunk, 4-byte frames and
        // 1000 bytes remaining, it reads 250 frames.
        const qint64 wanted = std::min(framesPerChunk, remaining / frameBytes) * frameBytes;
        const qint64 got = wanted > 0 ? wav.read(raw.data(), wanted) : 0;
        const qint64 frames = std::max<qint64>(got, 0) / frameBytes;
        if (frames == 0) {
            // No frame read while whole frames are still due means a file cut short or a read
            // error; with nothing due it is the normal end, and failed stays false.
            if (remaining >= frameBytes) {
                Fail(TMP3EncodeResult::WavRefused, QStringLiteral("Cannot read %1: %2").arg(wavName, wav.errorString()));
                failed = true;
            }
            return false;
        }
        remaining -= frames * frameBytes;
        const qint64 samples = frames * channels;
        for (qint64 i = 0; i < samples; ++i) {
            input[size_t(i)] = To16Bits(raw.data() + bytesPerSample * i, bytesPerSample);
        }
        quint32 bytes = 0;
        if (api.beEncodeChunk(stream, quint32(samples), input.data(), output.data(), &bytes) != BeOk) {
            Fail(TMP3EncodeResult::EncoderFailed, QStringLiteral("The encoder failed on %1").arg(wavName));
            failed = true;
            return false;
        }
        if (!writeOutput(bytes)) {
            failed = true;
            return false;
        }
        // Posted behind what the owner has queued already, and after the chunk is written, so a
        // failed chunk asks for no successor.
        PostThreadMessage(ThreadID(), TM_ENCODE_NEXT, 0, 0);
        return true;
    };

    bool interrupted = false;
    // The first chunk is encoded before a message is looked at, and its post starts the chain. The
    // end is found by one more call that has nothing to read, so a quit taken before that call
    // gives Interrupted even when the last samples are in.
    bool more = encodeChunk();
    while (more) {
        if (!MsgWaitForMessages(WaitMs)) {
            if (Terminated())
                interrupted = true, more = false;
            continue;
        }
        Msg m;
        if (!PeekMessage(m))
            continue;
        if (m.message == WM_QUIT || Terminated())
            interrupted = true, more = false;
        else if (m.message == TM_ENCODE_NEXT)
            more = encodeChunk();
    }
    // Fail has stored the reason. Leaving here skips the commit, and the guard closes the stream.
    if (failed)
        return Result();

    quint32 bytes = 0;
    // Interrupted runs pass here too: the encoder hands out what it still holds, so the shorter
    // MP3 keeps the samples already fed in.
    if (api.beDeinitStream(stream, output.data(), &bytes) != BeOk) {
        Fail(TMP3EncodeResult::EncoderFailed, QStringLiteral("The encoder failed on %1").arg(wavName));
        return TMP3EncodeResult::EncoderFailed;
    }
    if (!writeOutput(bytes))
        return Result();
    // The tag writer gets the file by its name, so the bytes have to be out of this object first.
    // A run that produced no bytes fails here and leaves the target alone.
    if (!mp3.flush() || mp3.size() == 0) {
        Fail(TMP3EncodeResult::OutputFailed, QStringLiteral("Cannot write %1: %2").arg(mp3Name, WriteReason(mp3)));
        return TMP3EncodeResult::OutputFailed;
    }
    // The info tag in the frame the stream reserved carries the length, delay and padding, so
    // players know where the audio ends.
    const QByteArray tempName = QFile::encodeName(mp3.fileName());
    quint32 tag;
    if (api.beWriteInfoTag) {
        tag = api.beWriteInfoTag(stream, tempName.constData());
        guard.Released();
    } else {
        // This entry point leaves the stream open for the guard to close.
        tag = api.beWriteVBRHeader(stream, tempName.constData());
    }
    if (tag != BeOk) {
        Fail(TMP3EncodeResult::OutputFailed, QStringLiteral("Cannot write the length tag of %1").arg(mp3Name));
        return TMP3EncodeResult::OutputFailed;
    }
    if (!mp3.commit()) {
        Fail(TMP3EncodeResult::OutputFailed, QStringLiteral("Cannot write %1: %2").arg(mp3Name, WriteReason(mp3)));
        return TMP3EncodeResult::OutputFailed;
    }
    return interrupted ? TMP3EncodeResult::Interrupted : TMP3EncodeResult::Done;
}
