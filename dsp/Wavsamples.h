#pragma once
// Reading the samples of a PCM WAV file whole, as the normalised sample words the measuring
// instruments compute with: each sample's bytes in the high-order bytes of a signed 32-bit word (8-bit
// samples made signed first), the word divided by 32767 and rounded, so full scale is about +-65536
// at every bit depth (Wavfile.h DecodeSample). Any thread; shows nothing.
#include "dsp/Wavfile.h"

#include <QString>

#include <cstdint>
#include <vector>

// Reads every frame of the file into words (channels interleaved as in the file) and its format into
// info. Returns 0, or ReadWavHeader's negative code, or -4 when the file cannot be opened or holds
// fewer sample bytes than its header promised; on failure words is empty and info untouched.
// maxFrames > 0 refuses (-4) a file of more frames, before anything is allocated.
int ReadWavSampleWords(const QString &fileName, wavinfo &info, std::vector<int32_t> &words,
                       quint32 maxFrames = 0);
