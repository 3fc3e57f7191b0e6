#pragma once
// The way a live instrument takes its captured blocks: the capture thread's callback that hands each
// filled buffer to the instrument window, and the conversion of a buffer's PCM frames into the
// normalised sample words the instruments compute with. A sample of any bit depth is placed in the
// high-order bytes of a signed 32-bit word and divided by 32767 (rounded to the nearest whole number,
// dsp/Wavfile.h), so full scale is about +-65536 whatever the depth: +32767 at 16 bits gives 65536,
// -32768 gives -65538.
#include "platform/Handles.h"
#include "platform/Wavedevice.h"

#include <QtGlobal>

#include <span>

// The callback every live instrument gives its TCaptureThread: sends WM_AUDIO_DATA (W 0, L = the
// header) to the owner's window handle, which runs the owner's block handler right here on the
// capture thread; the buffer is queued again only after it returns. A dead handle does nothing.
void CaptureBlockCallback(WAVEHDR *header, TMessageTarget *owner);

// One sample of `bytes` bytes (1 unsigned, 2, 3 or 4 signed, little-endian) as a normalised word.
qint32 NormalisedSample(const uchar *sample, int bytes);

// Converts the first `frames` frames of the buffer (interleaved, `channels` channels of
// bitsPerSample bits) into out: channel A and channel B of each frame, A, B, A, B, ... (a mono
// buffer gives B = A). Only the bytes the device recorded count. Returns the frames converted, or 0
// (out untouched) when the buffer holds fewer frames, the format is not 8, 16, 24 or 32 bits with
// at least one channel, or out has no room for 2 x frames words.
int UnpackCaptureFrames(const WAVEHDR &header, int bitsPerSample, int channels, int frames,
                        std::span<qint32> out);
