#pragma once
// Impulse responses as WAV files, in the measuring instruments' units (the main peak of a measured
// response is +-32767). Plain functions, any thread; they show nothing and say why they failed.
//
// Written: one channel, the canonical 44-byte header; 16-bit integers (the value truncated toward
// zero and held to -32768 .. 32767), or 32-bit IEEE floats (the value / 32768, format tag 3).
// Read: 16-bit integers as they are, 24- and 32-bit integers scaled to the same full scale, 32-bit
// floats (tag 3) times 32768; the first channel of a file of several (only its samples are read,
// whatever the number of channels). Files of earlier versions that hold floats under the integer tag
// are recognised by their samples. Refused: more than ImpulseWavMaxLength frames, and a sample rate
// the program does not measure at (DeviceSampleRates), since the file's rate becomes the
// instrument's.
#include <QString>

class QIODevice;

#include <span>
#include <vector>

// The longest response read, in samples (after padding).
inline constexpr int ImpulseWavMaxLength = 1 << 20;

struct impulsewav {
    std::vector<float> response;  // padded with zeros to a power of two
    int frames = 0;               // frames in the file
    double sampleRate = 0;        // Hz
};

// Reads fileName into out and returns true; on failure returns false with the reason in why and
// out untouched. A length that is not a power of two is padded with zeros to the next one.
bool ReadImpulseWav(const QString &fileName, impulsewav &out, QString &why);
// The same from an open, random-access device holding the file's bytes.
bool ReadImpulseWav(QIODevice &device, impulsewav &out, QString &why);

// Writes response as a one-channel WAV file of bits 16 (integer) or 32 (float), replacing the
// file only when the whole file is written. False with the reason in why.
bool WriteImpulseWav(const QString &fileName, std::span<const float> response, int sampleRate, int bits,
                     QString &why);
