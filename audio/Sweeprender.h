#pragma once
// The sweep stimulus as PCM samples: pure functions over the stream and sweep records, callable
// from any thread. The sweep thread renders with them; tests and tools call them directly.
//
// Layout, in frames: pre-silence, trigger tone and trigger delay (only with triggerTone 1), the
// sweep, post-silence. Without a trigger tone the frames counted for tone and delay are still
// part of the stimulus, as silence at its very end, so the length never depends on triggerTone.
#include "audio/Streamdata.h"
#include "dsp/Sweepdata.h"

#include <QString>
#include <QtGlobal>

#include <vector>

struct SweepLayout {
    qint64 pre = 0, tone = 0, delay = 0, sweep = 0, post = 0;  // frames of each part
    qint64 Total() const { return pre + tone + delay + sweep + post; }
};

// Frame counts at sampleRate: each the whole part of sampleRate x its time (ms / 1000 or s).
// Meaningful only for a record that SweepRenderError accepts.
SweepLayout SweepFrameCounts(const sweepdata &sweep, qint32 sampleRate);

// Peak sample value of tone and sweep: the whole part of (2^bits / 2 - 1) x 10^(level / 20),
// so 32767 at 16 bits and 0 dB, 16422 at -6 dB. Above full scale the samples saturate.
double SweepAmplitude(qint32 bitsPerSample, double levelDb);

// Why the stimulus cannot be rendered in this format (the empty text when it can): a format
// that StreamFormatError refuses or of 8 bits, a time that is negative or not finite, a level or
// frequency that is not finite, or a stimulus larger than one WAV file can hold.
QString SweepRenderError(const streamdata &format, const sweepdata &sweep);

// The whole stimulus: SweepFrameCounts(...).Total() frames of format, little-endian integers of
// bitsPerSample bits. Each value goes to the first channel of its frame and, when channels is 2,
// to the second as well; further channels stay zero. The sweep's phase advances by
// 2 pi f(n) / sampleRate per frame from 0 at its first frame, f(n) linear or exponential in n
// from startFrequency towards stopFrequency. A logarithmic sweep whose start or stop frequency
// is not above 0 is rendered linear. Returns an empty vector when SweepRenderError refuses (or
// the stimulus has no frames); throws std::bad_alloc when the memory is not there.
std::vector<char> RenderSweep(const streamdata &format, const sweepdata &sweep);
