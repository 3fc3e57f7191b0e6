#pragma once
// Conversions between a stream's PCM frames and the two-channel full-scale doubles the loopback
// works in (1.0 = the largest positive sample; 8-bit samples are unsigned around 0x80), and the
// software gain applied to a stream in place. Pure functions, any thread.
#include "platform/Wavedevice.h"

// Decodes `frames` frames into channels a and b, each sample times its channel's gain; a mono
// frame feeds both channels. With add the values are added to what a and b hold.
void DecodeWaveFrames(const char *raw, const WAVEFORMATEX &format, int frames, double gainA,
                      double gainB, double *a, double *b, bool add);
// Encodes channels a and b (a mono stream takes a) times the gains, rounded to the nearest
// integer and limited to the sample range.
void EncodeWaveFrames(const double *a, const double *b, int frames, double gainA, double gainB,
                      const WAVEFORMATEX &format, char *raw);
// Multiplies the frames in place by the gains (channel A, channel B; a mono stream uses A),
// saturating; does nothing when both gains are 1.
void ScaleWaveFrames(char *raw, const WAVEFORMATEX &format, int frames, double gainA, double gainB);
// The channels of `frames` frames that were driven beyond full scale: bit c is set when channel c
// (below 32) clipped at an end of its range, the largest value (+32767 at 16 bits, 0xFF at 8 bits)
// or the most negative (-32768, 0x00), in a way a clean wave at full scale could not. At 24 and 32
// bits the largest value of every converter from 16 bits up to the word's, its samples left-aligned
// (a 16-bit card's 0x7FFF00, a 20-bit card's 0x7FFFF0 in a 24-bit stream; an 18-bit card's
// 0x7FFFC000 in a 32-bit one), is an end as well; a sample beyond an end in the stretch judged shows
// a wider converter, whose ordinary code it is. A converter driven past full scale holds the end it
// reached for as long as the signal stays beyond it, on either side alone (an offset or even-order
// distortion clips one side first).
// - An end held on two samples or more: a clean sine whose peak reaches an end rounds to it on a
//   few samples in a row, the more the slower it is (one of 10 Hz peaking at +32767 at 48 kHz on
//   up to 9), and falls away from it on either side as a peak does, by little. So such a run is a
//   clip when the signal falls from it, within as many samples on either side, further than a peak
//   that rounds to it on that many samples could; or when it is held longer than a clean sine of
//   10 Hz at the stream's rate could hold it. A sine 0.1 dB beyond full scale whose clipped
//   stretch spans two samples is told at every depth.
// - An end on a single sample: a sine faster than about a 20th of the rate clips on single samples
//   when little beyond full scale. The samples around it that are at no end (five on either side,
//   eight where those leave the sine's frequency open, as at exactly a quarter of the rate) trace
//   the sine with an offset it was; where they show its crest 0.1 dB or more beyond the end, it is
//   a clip. A clean tone whose crest is the end is traced there, with an offset too, at every phase
//   and frequency up to near half the rate; a wave those samples do not trace as such a sine
//   (harmonics near half the rate, two tones) counts by how far its crest lies beyond the end less
//   what the sine misses of them, which keeps a clean one untold. Where a clean tone gives the very
//   samples a clipped one does (at exactly a third of the rate with an offset, or a quarter or a
//   third clipped on both sides, the crest within a few degrees of a sample), the clip is told
//   only when even that clean tone's crest lies 0.1 dB beyond the end. Not read: a sample within
//   five of either end of the frames, and a tone at exactly 3/8, 2/5 or 3/7 of the rate clipped
//   6 dB deep on both sides, whose few samples off the ends are all alike; an 8-bit stream's coarse
//   steps hide a crest up to about 1 dB beyond.
// A signal that itself holds an end, a full-scale square wave, cannot be told from a clipped one
// and counts as clipped. Runs are judged within the frames given: one cut by their end is judged
// on what they hold of it.
// Judging a sample alone at an end takes sine fits, and a signal may put an end on every other
// sample, so the judgements of a channel are held to a credit: at most 256 fits at the start of the
// frames and one more for every 128 frames, and apart from those the searches of the sine's
// frequency (at most 226 fits each): two, and one more for every 65536 frames, no two within 16
// frames, and two more for crests that a sine at an angle found before reads clipped. A crest whose
// samples 8 either side repeat those of a crest judged clean a whole number of periods (of up to
// 128 frames) before takes that judgement and no credit. A sample the credit does not cover is left
// unread, which can only leave a clip untold: a steady tone clipped on single samples is told by
// the first of its crests judged, and one that starts to clip within the frames after repeating
// exactly (a tone at a simple fraction of the rate from a digital source) is told there as where
// every crest is judged in full; after crests that do not repeat exactly and took the credit (a
// tone drifting across the samples near a quarter or a third of the rate), a clip that begins
// within the frames may be told only in the next. With `fits`, the fits taken are added to *fits.
quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames, qint64 *fits = nullptr);
// The channels a recorded header holds clipped: ClippedChannels of its first `frames` recorded
// frames, and those its device found clipped before its gain (dwClippedChannels).
quint32 RecordedClippedChannels(const WAVEHDR &header, const WAVEFORMATEX &format, qint64 frames);
