#pragma once
// Stream interface of lame_enc.so, our MP3 encoder adapter over libmp3lame. The program loads the
// library at run time (TLameLibrary) and calls these entry points through the pointer types below.
// All records are little-endian and packed; their sizes are fixed because callers fill them
// field by field and pass them across the library boundary.
//
// Call order for one file: beInitStream, beEncodeChunk per chunk, beDeinitStream once, then
// beCloseStream (or beWriteInfoTag, which also closes). Different streams may be used from
// different threads at once; calls on one stream are serialised by the library.
#include <cstdint>

extern "C" {

// 0 is never a valid stream.
typedef uint32_t TLameEncStream;

// Result of every call that can fail.
enum : uint32_t {
    BeOk = 0,
    BeInvalidFormat = 1,     // configuration refused: kind, record size or version, mode, MPEG
                             // version or sample rate
    BeInvalidHandle = 2,     // no such stream (never opened, or already closed)
    BeInvalidParameter = 3,  // a null pointer, or more samples than one chunk
    BeEncoderFailed = 4,     // the engine refused the settings or failed (also: out of memory)
    BeWrongState = 5,        // encoding after the flush, a tag before it, or a stream without tag
    BeFileError = 6,         // tag: file missing, unreadable, not this stream's output, write failed
};

inline constexpr uint32_t BeConfigLame = 256;   // dwConfig of TLameEncConfig
inline constexpr uint32_t BeConfigVersion = 1;  // dwStructVersion of TLameEncConfig

// nMode
inline constexpr int32_t BeModeStereo = 0, BeModeJointStereo = 1, BeModeDualChannel = 2,
                         BeModeMono = 3;
// nPreset; no preset takes the engine quality from nQuality (0 best .. 9 fastest).
inline constexpr int32_t BePresetNone = -1, BePresetNormal = 0, BePresetLow = 1, BePresetHigh = 2;
// dwMpegVersion
inline constexpr uint32_t BeMpeg2 = 0, BeMpeg1 = 1;

#pragma pack(push, 1)
// Encoder configuration, 331 bytes. Rates in Hz, bit rates in kbit/s. Booleans are 0 or non-zero.
struct TLameEncConfig {
    uint32_t dwConfig;         // BeConfigLame; any other kind is refused
    uint32_t dwStructVersion;  // BeConfigVersion or later
    uint32_t dwStructSize;     // sizeof(TLameEncConfig) or more
    uint32_t dwSampleRate;     // rate of the PCM passed in
    uint32_t dwReSampleRate;   // rate of the MP3; 0 picks one of the MPEG version's rates
    int32_t nMode;             // BeMode...; mono takes one channel, every other mode two, interleaved
    uint32_t dwBitrate;        // constant bit rate; the minimum when VBR is on
    uint32_t dwMaxBitrate;     // VBR only; 0 = the engine's maximum
    int32_t nPreset;           // BePreset...
    uint32_t dwMpegVersion;    // BeMpeg1 or BeMpeg2
    uint32_t dwPsyModel;       // not used
    uint32_t dwEmphasis;       // MPEG header emphasis field, 0..3
    int32_t bPrivate;          // MPEG header bits
    int32_t bCRC;
    int32_t bCopyright;
    int32_t bOriginal;
    int32_t bWriteVBRHeader;   // reserve the first frame for the info tag (see beWriteInfoTag)
    int32_t bEnableVBR;
    int32_t nVBRQuality;       // 0 best .. 9 smallest
    uint32_t dwVbrAbr_bps;     // not used
    int32_t nVbrMethod;        // not used
    int32_t bNoRes;            // no bit reservoir: every frame decodes on its own
    int32_t bStrictIso;
    uint16_t nQuality;         // engine quality when nPreset is BePresetNone
    uint8_t reserved[237];
};

// Filled by beVersion. The engine's version sits in the third and fourth bytes, which callers
// read directly.
struct TLameEncVersion {
    uint8_t byDllMajorVersion;   // this adapter
    uint8_t byDllMinorVersion;
    uint8_t byMajorVersion;      // the libmp3lame engine
    uint8_t byMinorVersion;
    uint8_t byDay;               // adapter release date
    uint8_t byMonth;
    uint16_t wYear;
    char zHomepage[129];         // engine's home page, NUL-terminated
    uint8_t reserved[127];
};
#pragma pack(pop)

static_assert(sizeof(TLameEncConfig) == 331, "the configuration record is 331 bytes");
static_assert(sizeof(TLameEncVersion) == 264, "the version record is 264 bytes");

// Opens a stream. On success fills the number of 16-bit samples (all channels, interleaved) one
// chunk holds at most, the byte size of the output buffer every later call needs, and the stream.
// Outputs are left untouched on failure.
typedef uint32_t (*TbeInitStream)(const TLameEncConfig *config, uint32_t *samplesPerChunk,
                                  uint32_t *outputBufferSize, TLameEncStream *stream);
// Encodes sampleCount interleaved 16-bit samples (at most samplesPerChunk; a trailing half frame
// of a stereo stream is dropped) into output, which must hold outputBufferSize bytes.
// *bytesWritten is 0 on failure.
typedef uint32_t (*TbeEncodeChunk)(TLameEncStream stream, uint32_t sampleCount,
                                   const int16_t *samples, uint8_t *output,
                                   uint32_t *bytesWritten);
// Encodes what is still buffered and ends the stream's audio; once only.
typedef uint32_t (*TbeDeinitStream)(TLameEncStream stream, uint8_t *output,
                                    uint32_t *bytesWritten);
// Frees the stream; the handle is invalid afterwards.
typedef uint32_t (*TbeCloseStream)(TLameEncStream stream);
// Fills the record; a null pointer is ignored.
typedef void (*TbeVersion)(TLameEncVersion *version);
// After beDeinitStream, with every byte the stream produced written to mp3FileName in order:
// overwrites the frame the stream reserved at the start of the file (after an ID3v2 tag, if any)
// with the info tag that carries the length, encoder delay and padding. The file is checked to
// start with that frame first and is left untouched when it does not. The stream stays open.
typedef uint32_t (*TbeWriteVBRHeader)(TLameEncStream stream, const char *mp3FileName);
// As beWriteVBRHeader, and then closes the stream whatever the result.
typedef uint32_t (*TbeWriteInfoTag)(TLameEncStream stream, const char *mp3FileName);

}  // extern "C"
