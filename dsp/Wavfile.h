// PCM WAV files: reading the header of a file, writing the canonical 44-byte header, and scaling one
// sample. Plain functions, any thread; they show nothing and report failure through their result.
#pragma once

#include <QString>
#include <QtGlobal>

#include <span>

class QIODevice;

// Format of a PCM WAV file and where its samples lie. Samples are little-endian two's-complement
// integers (8-bit ones unsigned), interleaved channel by channel.
struct wavinfo
{
    quint32 channels = 0;
    quint32 sampleRate = 0;    // frames per second, Hz
    quint32 bitsPerSample = 0; // 8, 16, 24 or 32
    quint32 byteRate = 0;      // as stored in the file, not checked
    qint32 bytesPerSample = 0; // bitsPerSample / 8
    quint32 dataBytes = 0;     // sample bytes present in the file
    quint32 dataOffset = 0;    // file position of the first sample byte
    double duration = 0;       // whole seconds: frameCount / sampleRate rounded down
    quint32 frameCount = 0;    // samples per channel: dataBytes / (channels x bytesPerSample)
    quint16 formatTag = 1;     // 1 integer PCM, 3 IEEE float (read only with WavFloatAccepted)
};

// What ReadWavHeader takes: integer PCM only, or 32-bit IEEE float samples as well.
enum WavAccept { WavPcmOnly, WavFloatAccepted };

// Reads the header of a PCM WAV file into `info` and returns 0, or returns a negative code and leaves
// `info` untouched:
//  -1  the name is empty or "0", or the file holds not one whole frame of samples;
//  -2  no such file;
//  -3  unreadable or not a regular file (a pipe or device is never opened), not RIFF/WAVE, no format chunk before the data chunk or no data chunk, a format
//      chunk shorter than 16 bytes, not integer PCM (tag 1, or extensible with the PCM sub-format),
//      no channels, a sample rate of 0, or the file ends inside the header;
//  -5  bits per sample other than 8, 16, 24, 32.
// With WavFloatAccepted a 32-bit IEEE float file (tag 3, or extensible with the float sub-format) is
// read as well, with formatTag 3; float samples of another width give -5.
// Chunks are walked by their sizes; the sample data is the data chunk, cut to what the file holds.
// A file whose data chunk is not among its first WavMaxChunks chunks gives -3: the walk reads one
// chunk header at a time, and the player walks it on the GUI thread at every settings change.
int ReadWavHeader(const QString &fileName, wavinfo &info, WavAccept accept = WavPcmOnly);
// The same walk over an open, random-access device (positions counted from its start); -3 when the
// device is closed or sequential. The name checks (-1, -2) are the file version's.
int ReadWavHeader(QIODevice &device, wavinfo &info, WavAccept accept = WavPcmOnly);

// Real files carry a handful of chunks (format, fact, list, broadcast, cue, padding) before the data.
inline constexpr int WavMaxChunks = 1024;

// Writes the canonical 44-byte header (format tag 1 at every width, or 3 when formatTag is 3) at
// position 0 of an open, seekable device and leaves it at byte 44. Uses channels, sampleRate,
// bitsPerSample, frameCount and formatTag only.
// Writers put the samples from byte 44 on and call this when the frame count is known; with a
// TAtomicFile the whole file then replaces the old one at commit. Returns false when the write fails or
// the data would not fit the 32-bit size fields; the header then describes as many whole frames as fit.
bool WriteWavHeader(QIODevice &stream, const wavinfo &info);

// A sample whose bytes stand most significant first at the start of the four (the rest zero), read as
// a signed 32-bit number and divided by 32767, rounded to the nearest whole number: full scale is
// about +-65536 at every width.
qint32 DecodeSample(std::span<const quint8, 4> bytes);

// A left-aligned sample word (the sample in the high-order bytes of a signed 32-bit number) divided
// by 32767 and rounded to the nearest whole number (32767 is odd, so there are no ties). Rounding
// keeps what the bits below the 17th carry: truncation toward zero would add an error that follows
// the sign of the sample, a distortion ten times the 16-bit one at 24 bits.
inline qint32 NormalisedSampleWord(qint64 word)
{
    constexpr qint64 Divisor = 32767;
    qint64 q = word / Divisor;
    const qint64 r = word % Divisor;
    if (2 * (r < 0 ? -r : r) > Divisor)
        q += word < 0 ? -1 : 1;
    return qint32(q);
}
