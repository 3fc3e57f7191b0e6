// lame_enc.so: the encoder stream interface of Lameenc.h over libmp3lame.
// Streams live in a table keyed by never-reused 32-bit handles, so a stale or made-up handle is
// answered with BeInvalidHandle instead of touching freed memory. No exception leaves an entry
// point: the program calls them through C function pointers.
#include "platform/lame_enc/Lameenc.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

// Adapts libmp3lame to a small C interface that turns interleaved 16-bit PCM into MP3 data.
// beInitStream configures an encoder and puts it in a table; later calls look it up there by
// handle and keep a shared reference while they work. The table lock covers just the lookup, and
// the stream's own lock covers the encoding, flushing or tagging, so work on one stream does not
// hold up another. Flushing is a one-way step: it ends encoding and is what allows the info tag to
// be written into the finished file.
#define LAMEENC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint8_t DllMajorVersion = 1, DllMinorVersion = 0;
constexpr uint8_t ReleaseDay = 1, ReleaseMonth = 6;
constexpr uint16_t ReleaseYear = 2025;
constexpr uint32_t MaxRate = 1000000;  // Hz; keeps the input rate within the engine's int

// Owns the engine handle. lame_init can return null, so beInitStream tests gf before using it and
// the destructor skips a null one.
struct EncoderStream {
    EncoderStream() : gf(lame_init()) {}
    ~EncoderStream()
    {
        if (gf)
            lame_close(gf);
    }
    // A copy would hold the same gf and close it a second time.
    EncoderStream(const EncoderStream &) = delete;
    EncoderStream &operator=(const EncoderStream &) = delete;

    std::mutex lock;  // one call at a time on this stream
    lame_t gf;
    int channels = 2;
    // Counts the samples of all channels together: a 1152-sample frame gives 2304 for stereo and
    // 1152 for mono.
    uint32_t samplesPerChunk = 0;
    uint32_t outputBufferSize = 0;
    // Set by beDeinitStream and not cleared again. Encoding and a second flush need it false,
    // writeTag needs it true.
    bool flushed = false;
    std::vector<short> left, right;  // de-interleaving scratch, one chunk
};

// Guards both streams and lastHandle.
std::mutex tableLock;
std::unordered_map<TLameEncStream, std::shared_ptr<EncoderStream>> streams;
TLameEncStream lastHandle = 0;
// The engine fills some shared tables while it sets up a stream.
std::mutex setupLock;

// The shared_ptr is copied while the table is locked, so a stream that another thread closes right
// afterwards stays alive until this caller is done with it.
std::shared_ptr<EncoderStream> findStream(TLameEncStream handle)
{
    std::lock_guard guard(tableLock);
    auto it = streams.find(handle);
    return it == streams.end() ? nullptr : it->second;
}

// Lookup and removal happen under one lock, so of two threads closing the same handle one gets the
// stream and the other gets null. The engine is not freed in here, as the reference moves out to
// the caller.
std::shared_ptr<EncoderStream> takeStream(TLameEncStream handle)
{
    std::lock_guard guard(tableLock);
    auto it = streams.find(handle);
    if (it == streams.end())
        return nullptr;
    auto s = std::move(it->second);
    streams.erase(it);
    return s;
}

TLameEncStream addStream(std::shared_ptr<EncoderStream> s)
{
    std::lock_guard guard(tableLock);
    // After 4294967295 the counter wraps to 0, which is skipped because 0 stands for no stream; a
    // number still in the table is skipped as well.
    do
        ++lastHandle;
    while (lastHandle == 0 || streams.count(lastHandle));
    streams.emplace(lastHandle, std::move(s));
    return lastHandle;
}

// Installed for the engine's error, debug and message output, so that it prints nothing into the
// host program's console.
void silent(const char *, va_list) {}

// The MP3's sample rate when the caller leaves it to us: the input's own rate when the MPEG
// version has it, else a rate of the same family (multiples of 11025 Hz or of 8000 Hz).
int outputRate(uint32_t inputRate, uint32_t mpegVersion)
{
    static const int mpeg1[3] = {32000, 44100, 48000};
    static const int mpeg2[3] = {16000, 22050, 24000};
    const int *rates = mpegVersion == BeMpeg1 ? mpeg1 : mpeg2;
    for (int i = 0; i < 3; ++i)
        if (uint32_t(rates[i]) == inputRate)
            return rates[i];
    // For MPEG-1, 88200 Hz gives 44100, and so does 11025, which is then converted upwards.
    if (inputRate % 11025 == 0)
        return rates[1];
    // Takes the highest listed rate not above the input: for MPEG-1, 96000 gives 48000 and 37800
    // gives 32000. An input below all three, such as 8000, keeps the lowest, 32000.
    int best = rates[0];
    for (int i = 0; i < 3; ++i)
        if (uint32_t(rates[i]) <= inputRate)
            best = rates[i];
    return best;
}

// Accepts the rates of MPEG-1, MPEG-2 and MPEG-2.5 without comparing them to dwMpegVersion, which
// affects the output rate only when dwReSampleRate is 0.
bool isMp3Rate(uint32_t rate)
{
    for (uint32_t r : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
        if (rate == r)
            return true;
    return false;
}

bool configure(lame_t gf, const TLameEncConfig &c)
{
    const int channels = c.nMode == BeModeMono ? 1 : 2;
    lame_set_errorf(gf, silent);
    lame_set_debugf(gf, silent);
    lame_set_msgf(gf, silent);
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, int(c.dwSampleRate));
    lame_set_out_samplerate(gf, c.dwReSampleRate ? int(c.dwReSampleRate)
                                                 : outputRate(c.dwSampleRate, c.dwMpegVersion));
    // The cast relies on the BeMode values having the same numbers as the engine's MPEG_mode;
    // beInitStream has already limited nMode to 0..3.
    lame_set_mode(gf, MPEG_mode(c.nMode));
    lame_set_write_id3tag_automatic(gf, 0);
    // Stays 5 for BePresetNormal and for any preset value not listed below. Without a preset only
    // the low byte of nQuality counts, capped at 9: 0x0102 gives 2, and 200 gives 9.
    int quality = 5;
    if (c.nPreset == BePresetHigh)
        quality = 2;
    else if (c.nPreset == BePresetLow)
        quality = 7;
    else if (c.nPreset == BePresetNone)
        quality = std::min<int>(c.nQuality & 0xFF, 9);
    lame_set_quality(gf, quality);
    // dwBitrate changes its meaning here: with VBR it is a lower limit, and 0 leaves that limit to
    // the engine; without VBR it is the rate itself.
    if (c.bEnableVBR) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, std::clamp(c.nVBRQuality, 0, 9));
        if (c.dwBitrate)
            lame_set_VBR_min_bitrate_kbps(gf, int(c.dwBitrate));
        if (c.dwMaxBitrate)
            lame_set_VBR_max_bitrate_kbps(gf, int(c.dwMaxBitrate));
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, int(c.dwBitrate));
    }
    lame_set_emphasis(gf, int(c.dwEmphasis));
    lame_set_extension(gf, c.bPrivate != 0);
    lame_set_error_protection(gf, c.bCRC != 0);
    lame_set_copyright(gf, c.bCopyright != 0);
    lame_set_original(gf, c.bOriginal != 0);
    lame_set_bWriteVbrTag(gf, c.bWriteVBRHeader != 0);
    lame_set_disable_reservoir(gf, c.bNoRes != 0);
    lame_set_strict_ISO(gf, c.bStrictIso != 0);
    // The setters above touch only this stream's gf, so just the final step is serialised. The
    // result is computed before the guard is released.
    std::lock_guard guard(setupLock);
    return lame_init_params(gf) >= 0;
}

// A short read counts as failure, so a file that ends too early is never compared against a partly
// filled buffer.
bool readAt(FILE *f, long offset, uint8_t *buffer, size_t size)
{
    return fseek(f, offset, SEEK_SET) == 0 && fread(buffer, 1, size, f) == size;
}

// The caller must hold s.lock, since the engine is asked for the tag here.
uint32_t writeTag(EncoderStream &s, const char *fileName)
{
    if (!fileName)
        return BeInvalidParameter;
    if (!s.flushed)
        return BeWrongState;
    std::vector<uint8_t> tag(2880);  // larger than any MPEG audio frame
    const size_t tagSize = lame_get_lametag_frame(s.gf, tag.data(), tag.size());
    // When the buffer is too small the engine returns the size it needs and writes nothing, hence
    // the second test.
    if (tagSize == 0 || tagSize > tag.size())
        return BeWrongState;  // the stream reserved no frame for it

    // This mode keeps the existing contents and fails on a missing file instead of creating one.
    FILE *f = std::fopen(fileName, "r+b");
    if (!f)
        return BeFileError;
    // Stays an error until every step below has succeeded.
    uint32_t result = BeFileError;
    long offset = 0;
    uint8_t head[10];
    if (readAt(f, 0, head, sizeof head) && std::memcmp(head, "ID3", 3) == 0) {
        // ID3v2: 10-byte header, size in four 7-bit bytes, plus a 10-byte footer when flagged.
        if ((head[6] | head[7] | head[8] | head[9]) & 0x80) {
            std::fclose(f);
            return BeFileError;
        }
        // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio starts at 267, or at 277 with
        // a footer.
        offset = 10 + ((long(head[6]) << 21) | (long(head[7]) << 14) | (long(head[8]) << 7) |
                       long(head[9]));
        if (head[5] & 0x10)
            offset += 10;
    }
    // The reserved frame carries the tag's frame header (only the joint-stereo mode extension
    // may differ); a file that does not start with it is not this stream's output and is not
    // touched.
    std::vector<uint8_t> current(tagSize);
    // The mask 0xCF drops the two mode extension bits. The second seek returns to the frame's
    // start, as reading has moved the position, and C requires a seek between reading and writing
    // the same file. The flush brings out write errors before the result turns to BeOk.
    if (readAt(f, offset, current.data(), current.size()) &&
        std::memcmp(current.data(), tag.data(), 3) == 0 &&
        (current[3] & 0xCF) == (tag[3] & 0xCF) && fseek(f, offset, SEEK_SET) == 0 &&
        std::fwrite(tag.data(), 1, tagSize, f) == tagSize && std::fflush(f) == 0)
        result = BeOk;
    if (std::fclose(f) != 0)
        result = BeFileError;
    return result;
}

}  // namespace

LAMEENC_EXPORT uint32_t beInitStream(const TLameEncConfig *config, uint32_t *samplesPerChunk,
                                     uint32_t *outputBufferSize, TLameEncStream *stream)
{
    if (!config || !samplesPerChunk || !outputBufferSize || !stream)
        return BeInvalidParameter;
    const TLameEncConfig &c = *config;
    // A larger record or a later version is accepted, but only the fields known here are read.
    if (c.dwConfig != BeConfigLame || c.dwStructVersion < BeConfigVersion ||
        c.dwStructSize < sizeof(TLameEncConfig) || c.nMode < BeModeStereo ||
        c.nMode > BeModeMono || (c.dwMpegVersion != BeMpeg1 && c.dwMpegVersion != BeMpeg2) ||
        c.dwSampleRate == 0 || c.dwSampleRate > MaxRate ||
        (c.dwReSampleRate != 0 && !isMp3Rate(c.dwReSampleRate)))
        return BeInvalidFormat;
    try {
        auto s = std::make_shared<EncoderStream>();
        lame_t gf = s->gf;
        if (!gf || !configure(gf, c))
            return BeEncoderFailed;
        s->channels = c.nMode == BeModeMono ? 1 : 2;
        // A stereo MPEG-1 stream has 1152 samples per channel, which gives chunks of 2304 samples
        // and an output buffer of 1152 + 288 + 7200 = 8640 bytes.
        const int frame = lame_get_framesize(gf);  // samples per channel in one MP3 frame
        s->samplesPerChunk = uint32_t(frame * s->channels);
        // The engine's own bound for one call: 1.25 x samples per channel + 7200 bytes.
        s->outputBufferSize = uint32_t(frame + frame / 4 + 7200);
        s->left.resize(size_t(frame));
        s->right.resize(size_t(frame));
        *samplesPerChunk = s->samplesPerChunk;
        *outputBufferSize = s->outputBufferSize;
        *stream = addStream(std::move(s));
        return BeOk;
    } catch (...) {
        return BeEncoderFailed;
    }
}

LAMEENC_EXPORT uint32_t beEncodeChunk(TLameEncStream stream, uint32_t sampleCount,
                                      const int16_t *samples, uint8_t *output,
                                      uint32_t *bytesWritten)
{
    // Cleared before any check, so every failure below reports 0 bytes.
    if (bytesWritten)
        *bytesWritten = 0;
    try {
        auto s = findStream(stream);
        if (!s)
            return BeInvalidHandle;
        if (!bytesWritten || !output || (sampleCount && !samples))
            return BeInvalidParameter;
        // Declared after s, so it unlocks before s lets go of what may be the last reference; the
        // other way round, the mutex could be destroyed while locked.
        std::lock_guard guard(s->lock);
        if (s->flushed)
            return BeWrongState;
        // Keeps the copy loops inside the scratch buffers, which hold one frame per channel.
        if (sampleCount > s->samplesPerChunk)
            return BeInvalidParameter;
        // For stereo, 2303 samples make 1151 frames and the last sample is ignored.
        const int frames = int(sampleCount) / s->channels;
        if (s->channels == 1) {
            std::copy_n(samples, frames, s->left.begin());
        } else {
            for (int i = 0; i < frames; ++i) {
                s->left[size_t(i)] = samples[2 * i];
                s->right[size_t(i)] = samples[2 * i + 1];
            }
        }
        // Can be 0 on success, while the engine is still collecting input. For mono the right
        // buffer is passed but holds no input.
        const int n = lame_encode_buffer(s->gf, s->left.data(), s->right.data(), frames, output,
                                         int(s->outputBufferSize));
        if (n < 0)
            return BeEncoderFailed;
        *bytesWritten = uint32_t(n);
        return BeOk;
    } catch (...) {
        return BeEncoderFailed;
    }
}

LAMEENC_EXPORT uint32_t beDeinitStream(TLameEncStream stream, uint8_t *output,
                                       uint32_t *bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    try {
        auto s = findStream(stream);
        if (!s)
            return BeInvalidHandle;
        if (!bytesWritten || !output)
            return BeInvalidParameter;
        std::lock_guard guard(s->lock);
        if (s->flushed)
            return BeWrongState;
        const int n = lame_encode_flush(s->gf, output, int(s->outputBufferSize));
        // Set even when the flush failed, so a repeated call gets BeWrongState instead of flushing
        // the engine twice.
        s->flushed = true;
        if (n < 0)
            return BeEncoderFailed;
        *bytesWritten = uint32_t(n);
        return BeOk;
    } catch (...) {
        return BeEncoderFailed;
    }
}

// Does not flush: audio still buffered in the engine is lost unless beDeinitStream ran first. It
// does not take the stream's lock either, so it returns without waiting for a running call.
LAMEENC_EXPORT uint32_t beCloseStream(TLameEncStream stream)
{
    try {
        auto s = takeStream(stream);
        if (!s)
            return BeInvalidHandle;
        // A call still running on another thread holds its own reference; the engine is
        // released when the last one lets go.
        return BeOk;
    } catch (...) {
        return BeEncoderFailed;
    }
}

LAMEENC_EXPORT void beVersion(TLameEncVersion *version)
{
    if (!version)
        return;
    // Leaves the reserved bytes zero, and the home page an empty string if the engine names none.
    std::memset(version, 0, sizeof *version);
    lame_version_t engine;
    get_lame_version_numerical(&engine);
    version->byDllMajorVersion = DllMajorVersion;
    version->byDllMinorVersion = DllMinorVersion;
    version->byMajorVersion = uint8_t(engine.major);
    version->byMinorVersion = uint8_t(engine.minor);
    version->byDay = ReleaseDay;
    version->byMonth = ReleaseMonth;
    version->wYear = ReleaseYear;
    if (const char *url = get_lame_url())
        std::snprintf(version->zHomepage, sizeof version->zHomepage, "%s", url);
}

// The handle stays valid, so the call can be repeated after a file error.
LAMEENC_EXPORT uint32_t beWriteVBRHeader(TLameEncStream stream, const char *mp3FileName)
{
    try {
        auto s = findStream(stream);
        if (!s)
            return BeInvalidHandle;
        std::lock_guard guard(s->lock);
        return writeTag(*s, mp3FileName);
    } catch (...) {
        return BeEncoderFailed;
    }
}

LAMEENC_EXPORT uint32_t beWriteInfoTag(TLameEncStream stream, const char *mp3FileName)
{
    try {
        // Removed from the table before the tag is tried, so the handle is gone even when writeTag
        // fails and there is no second attempt. A call already running on the stream is still
        // waited for at the lock.
        auto s = takeStream(stream);
        if (!s)
            return BeInvalidHandle;
        std::lock_guard guard(s->lock);
        return writeTag(*s, mp3FileName);
    } catch (...) {
        return BeEncoderFailed;
    }
}

// Callers reach these functions through the header's pointer types, where a mismatch would go
// unnoticed until run time; here it stops the build.
static_assert(std::is_same_v<decltype(&beInitStream), TbeInitStream>);
static_assert(std::is_same_v<decltype(&beEncodeChunk), TbeEncodeChunk>);
static_assert(std::is_same_v<decltype(&beDeinitStream), TbeDeinitStream>);
static_assert(std::is_same_v<decltype(&beCloseStream), TbeCloseStream>);
static_assert(std::is_same_v<decltype(&beVersion), TbeVersion>);
static_assert(std::is_same_v<decltype(&beWriteVBRHeader), TbeWriteVBRHeader>);
static_assert(std::is_same_v<decltype(&beWriteInfoTag), TbeWriteInfoTag>);
