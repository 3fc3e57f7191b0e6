#pragma once
// Wave devices with the semantics the audio workers are written against: numbered input and
// output devices, PCM streams opened with thread notification, buffers (wave headers) queued and
// filled or played strictly in order and handed back as MM_WIM_DATA / MM_WOM_DONE thread messages
// with the header's address in lParam and the device handle in wParam.
//
// Device ids: the real sound-card devices (PortAudio) first, then the built-in loopback, so on a
// machine without a sound card the loopback is device 0. With IXO_AUDIO=loopback in the
// environment, inside a test program (IXO_TEST_RUN set), or after SetAudioBackends(LoopbackOnly),
// only the loopback is listed. The list is built on first use and stays fixed for the process
// (or until SetAudioBackends), so ids and names stay valid while devices are open.
//
// Every function is thread-safe and may be called from any thread. Handles are never reused: a
// call with a closed or unknown handle returns MMSYSERR_INVALHANDLE and does nothing.
// The caller owns every WAVEHDR and its data; between waveInAddBuffer/waveOutWrite and the
// header's return (WHDR_DONE set, message posted) the device owns them and the caller must not
// touch or free them. Stop, reset and close return only once the device no longer touches any
// buffer it has handed back.
// A device that goes away while open (a sound card unplugged, a JACK server stopped) hands back
// every queued header at once, in order; from then on queueing a buffer, start, pause and restart
// return MMSYSERR_NODRIVER, while stop, reset and close still work.
#include "platform/Messages.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>

using MMRESULT = quint32;
using UINT = quint32;
using HWAVEIN = quintptr;   // 0 = none
using HWAVEOUT = quintptr;  // 0 = none

inline constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_ERROR = 1, MMSYSERR_BADDEVICEID = 2,
                          MMSYSERR_NOTENABLED = 3, MMSYSERR_ALLOCATED = 4, MMSYSERR_INVALHANDLE = 5,
                          MMSYSERR_NODRIVER = 6, MMSYSERR_NOMEM = 7, MMSYSERR_NOTSUPPORTED = 8,
                          MMSYSERR_INVALFLAG = 10, MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32, WAVERR_STILLPLAYING = 33, WAVERR_UNPREPARED = 34;

// fdwOpen of waveInOpen / waveOutOpen (and the callback kinds of mixerOpen).
inline constexpr quint32 CALLBACK_NULL = 0x00000000, CALLBACK_WINDOW = 0x00010000,
                         CALLBACK_THREAD = 0x00020000, CALLBACK_TYPEMASK = 0x00070000,
                         WAVE_FORMAT_QUERY = 0x0001;

inline constexpr quint16 WAVE_FORMAT_PCM = 1;

// When something happened on a device, on the one clock every back end stamps it with.
using WaveTime = std::chrono::steady_clock::time_point;

// dwFormats bits of the capability records: rate (1 = 11025, 2 = 22050, 4 = 44100, 48 = 48000,
// 96 = 96000 Hz), mono/stereo, 8/16 bits.
inline constexpr quint32 WAVE_FORMAT_1M08 = 0x1, WAVE_FORMAT_1S08 = 0x2, WAVE_FORMAT_1M16 = 0x4,
                         WAVE_FORMAT_1S16 = 0x8, WAVE_FORMAT_2M08 = 0x10, WAVE_FORMAT_2S08 = 0x20,
                         WAVE_FORMAT_2M16 = 0x40, WAVE_FORMAT_2S16 = 0x80, WAVE_FORMAT_4M08 = 0x100,
                         WAVE_FORMAT_4S08 = 0x200, WAVE_FORMAT_4M16 = 0x400, WAVE_FORMAT_4S16 = 0x800,
                         WAVE_FORMAT_48M08 = 0x1000, WAVE_FORMAT_48S08 = 0x2000,
                         WAVE_FORMAT_48M16 = 0x4000, WAVE_FORMAT_48S16 = 0x8000,
                         WAVE_FORMAT_96M08 = 0x10000, WAVE_FORMAT_96S08 = 0x20000,
                         WAVE_FORMAT_96M16 = 0x40000, WAVE_FORMAT_96S16 = 0x80000;
// dwSupport of WAVEOUTCAPS: volume control, separate left and right volume.
inline constexpr quint32 WAVECAPS_VOLUME = 0x0004, WAVECAPS_LRVOLUME = 0x0008;

// dwFlags of WAVEHDR.
inline constexpr quint32 WHDR_DONE = 0x01, WHDR_PREPARED = 0x02, WHDR_BEGINLOOP = 0x04,
                         WHDR_ENDLOOP = 0x08, WHDR_INQUEUE = 0x10;

// Longest device name in bytes; names are printable ASCII, so they fit the fixed 32-byte fields
// of the capability records and of measurement-set files in any 8-bit code page.
inline constexpr int MAXPNAMELEN = 32;

// PCM stream format. Samples are little-endian, 8-bit unsigned (silence 0x80) or 16-, 24-
// (packed) or 32-bit two's complement, frames interleaved channel by channel.
struct WAVEFORMATEX {
    quint16 wFormatTag = 0;        // WAVE_FORMAT_PCM
    quint16 nChannels = 0;         // 1 or 2
    quint32 nSamplesPerSec = 0;    // Hz
    quint32 nAvgBytesPerSec = 0;   // nBlockAlign * nSamplesPerSec
    quint16 nBlockAlign = 0;       // nChannels * wBitsPerSample / 8
    quint16 wBitsPerSample = 0;    // 8, 16, 24 or 32
    quint16 cbSize = 0;            // no extra bytes
};

struct WAVEHDR {
    char *lpData = nullptr;        // the buffer, owned by the caller
    quint32 dwBufferLength = 0;    // bytes; only whole frames are recorded or played
    quint32 dwBytesRecorded = 0;   // input: bytes filled when the header comes back
    quintptr dwUser = 0;           // the caller's own
    quint32 dwFlags = 0;           // WHDR_*
    quint32 dwLoops = 0;           // not supported: every header plays once
    WAVEHDR *lpNext = nullptr;     // reserved
    quintptr reserved = 0;
    // Input: the channels (bit 0 A, bit 1 B) the device found clipped, by ClippedChannels, in
    // what it recorded into this header before its software gain (the mixer level) scaled the
    // samples below the ends of the range. 0 when queued; the loopback applies its gain before
    // the samples are limited, so its recordings show a clip themselves and it sets nothing here.
    quint32 dwClippedChannels = 0;
    // Input: when the device handed the header back, the end of what it recorded; the time a
    // reading made from it asks the outputs to account for (waveOutGetProcessAccount). Our own
    // field: WINMM has no such stamp.
    WaveTime doneTime{};
    // Input: the frames every output of the process had played as silence for want of data by
    // then (waveOutGetProcessStarvedFrames when the header came back). A gap is counted only once
    // its output plays again, so one counted after this stamp may have been heard by the frames
    // recorded after this header's, however late its owner looks. Our own field, as doneTime.
    quint64 doneStarvedFrames = 0;
    // Input: the same count when the header's first frame was recorded. A gap counted by then
    // ended before it, so what the header heard is among the gaps counted after this stamp that
    // began before doneTime (waveOutGetProcessStarvedFramesHeard). Our own field, as doneTime.
    quint64 beganStarvedFrames = 0;
    // Input: the frames the header held when an output of the process began a play after the
    // header's first frame (played its first frame since it was opened or reset): what it recorded
    // before that play was there to be heard, the largest such count where several began. 0 when
    // none began inside it. Our own field, as doneTime.
    quint64 framesBeforePlay = 0;
};

struct WAVEINCAPS {
    quint16 wMid = 0;
    quint16 wPid = 0;
    quint32 vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};  // NUL-terminated, unique among the input devices
    quint32 dwFormats = 0;           // nominal WAVE_FORMAT_* bits; opening is the real test
    quint16 wChannels = 0;
    quint16 wReserved1 = 0;
};

struct WAVEOUTCAPS {
    quint16 wMid = 0;
    quint16 wPid = 0;
    quint32 vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};  // NUL-terminated, unique among the output devices
    quint32 dwFormats = 0;
    quint16 wChannels = 0;
    quint16 wReserved1 = 0;
    quint32 dwSupport = 0;           // WAVECAPS_VOLUME | WAVECAPS_LRVOLUME
};

// Position query: the frames (TIME_SAMPLES), bytes (TIME_BYTES) or milliseconds (TIME_MS) played
// or recorded since the device was opened or last reset.
inline constexpr quint32 TIME_MS = 0x0001, TIME_SAMPLES = 0x0002, TIME_BYTES = 0x0004;
struct MMTIME {
    quint32 wType = TIME_SAMPLES;
    quint32 ms = 0;
    quint32 sample = 0;
    quint32 cb = 0;
};

// Which back ends provide devices. Call before any device is opened; the device list is rebuilt
// on the next call that needs it (mixer levels and wave volumes start over). NoDevices lists none,
// not even the loopback: how a machine whose devices all failed looks to the program (tests).
enum TAudioBackends { AllBackends, LoopbackOnly, NoDevices };
void SetAudioBackends(TAudioBackends backends);
TAudioBackends AudioBackends();

// Device names as the capability records show them: non-printable and non-ASCII characters
// become '?', each name is cut to MAXPNAMELEN - 1 bytes, and a name already taken (by `reserved`
// or by an earlier entry) gets the first free suffix " (2)", " (3)", ... within that length.
QStringList UniqueDeviceNames(const QStringList &names, const QStringList &reserved = {});

// --- input ------------------------------------------------------------------------------------
UINT waveInGetNumDevs();
// MMSYSERR_BADDEVICEID for an id not below waveInGetNumDevs(), MMSYSERR_INVALPARAM for a null
// record or a too small size.
MMRESULT waveInGetDevCaps(UINT deviceId, WAVEINCAPS *caps, UINT size = sizeof(WAVEINCAPS));
// Opens device deviceId with format. fdwOpen: CALLBACK_THREAD (dwCallback = the ThreadId that
// receives MM_WIM_OPEN at once, MM_WIM_DATA per returned header, MM_WIM_CLOSE on close) or
// CALLBACK_NULL (poll WHDR_DONE); with WAVE_FORMAT_QUERY only checks the format (handle may be
// null). Failures: MMSYSERR_BADDEVICEID, WAVERR_BADFORMAT, MMSYSERR_INVALFLAG,
// MMSYSERR_INVALPARAM, MMSYSERR_ALLOCATED or MMSYSERR_ERROR from the back end; *handle is then 0.
MMRESULT waveInOpen(HWAVEIN *handle, UINT deviceId, const WAVEFORMATEX *format,
                    quintptr dwCallback, quintptr dwInstance, quint32 fdwOpen);
// The same without the instance value, which thread notification does not use.
MMRESULT waveInOpen(HWAVEIN *handle, UINT deviceId, const WAVEFORMATEX *format,
                    quintptr dwCallback, quint32 fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR *hdr, UINT size = sizeof(WAVEHDR));
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR *hdr, UINT size = sizeof(WAVEHDR));
// Queues a prepared header (WAVERR_UNPREPARED otherwise; WAVERR_STILLPLAYING when it is already
// queued); it comes back when full or by stop/reset.
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR *hdr, UINT size = sizeof(WAVEHDR));
MMRESULT waveInStart(HWAVEIN h);
// Stops recording; the header being filled comes back with what it holds (if anything), the
// empty ones stay queued for the next start.
MMRESULT waveInStop(HWAVEIN h);
// Stops recording and returns every queued header (WHDR_DONE) in order; the position restarts.
MMRESULT waveInReset(HWAVEIN h);
// Resets first when headers are still queued, so closing never leaves the device holding a
// buffer; MM_WIM_CLOSE follows the returned headers.
MMRESULT waveInClose(HWAVEIN h);
MMRESULT waveInGetPosition(HWAVEIN h, MMTIME *time, UINT size = sizeof(MMTIME));
// Frames the device recorded but could not hand over since it was opened: while recording, no
// queued header had room for them (the owner did not give buffers back in time), or the device
// itself overran. Counted once a later frame is recorded, so frames the device drops after the
// owner stopped queueing buffers, up to a stop or reset, are not counted. Our own call: WINMM
// tells no such loss.
MMRESULT waveInGetLostFrames(HWAVEIN h, quint64 *frames);
// Frames every input of this process has lost since it started, counted as waveInGetLostFrames
// counts them, streams already closed included. Our own call, for a judge of a whole run that
// holds none of its streams: a test that takes a capture again when any capture in it lost frames.
quint64 waveInGetProcessLostFrames();

// --- output -----------------------------------------------------------------------------------
UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCaps(UINT deviceId, WAVEOUTCAPS *caps, UINT size = sizeof(WAVEOUTCAPS));
// As waveInOpen; thread notification posts MM_WOM_OPEN at once, MM_WOM_DONE per played header
// and MM_WOM_CLOSE on close.
MMRESULT waveOutOpen(HWAVEOUT *handle, UINT deviceId, const WAVEFORMATEX *format,
                     quintptr dwCallback, quintptr dwInstance, quint32 fdwOpen);
MMRESULT waveOutOpen(HWAVEOUT *handle, UINT deviceId, const WAVEFORMATEX *format,
                     quintptr dwCallback, quint32 fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR *hdr, UINT size = sizeof(WAVEHDR));
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR *hdr, UINT size = sizeof(WAVEHDR));
// Queues a prepared header for playing after those already queued; playing starts at once
// unless the device is paused.
MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR *hdr, UINT size = sizeof(WAVEHDR));
// Pause holds the position; restart resumes. Reset leaves the pause state as it is.
MMRESULT waveOutPause(HWAVEOUT h);
MMRESULT waveOutRestart(HWAVEOUT h);
// Stops playing and returns every queued header (WHDR_DONE) in order; the position restarts.
MMRESULT waveOutReset(HWAVEOUT h);
// Resets first when headers are still queued (see waveInClose).
MMRESULT waveOutClose(HWAVEOUT h);
// Frames the device played as silence for want of data since the output was opened: gaps
// between frames it played while not paused (a buffer queued too late) and underflows the device
// itself told. Counted once a later frame is played, so the silence after the last buffer of a
// play, up to a reset, pause or close, is not counted. Our own call, as waveInGetLostFrames.
MMRESULT waveOutGetStarvedFrames(HWAVEOUT h, quint64 *frames);
// Frames every output of this process has played so since it started, streams already closed
// included (see waveInGetProcessLostFrames).
quint64 waveOutGetProcessStarvedFrames();
// Of the frames counted into waveOutGetProcessStarvedFrames after it stood at `countedAfter`,
// those of gaps that began before `beganBy`: what an input recording from the time of that count up
// to `beganBy` (WAVEHDR::beganStarvedFrames and doneTime of a header) may have heard, leaving out
// the silence that ended before it began and the one that began after it ended. A gap told by
// the device (an underflow) began the silence's length before it was told. Where the process
// has counted more gaps since than it keeps the times of, the older ones count as heard. Our own
// call.
quint64 waveOutGetProcessStarvedFramesHeard(quint64 countedAfter, WaveTime beganBy);
// Tells that the output stopped playing while its owner still fed it (it played no buffer back
// for far longer than it should): counted once per output with those whose device went away.
MMRESULT waveOutTellStopped(HWAVEOUT h);
// The outputs of this process that stopped playing so since it started.
quint64 waveOutGetProcessStops();
// Where the outputs of this process stand in accounting for their time up to `until` (when an
// input header came back, WAVEHDR::doneTime), for a judge of what was recorded by then. An output
// in a play has accounted for it once its silence for want of data up to then is known: it has
// played a frame since a gap that began by then (the gap is counted as starved), or had no gap and
// its device has taken frames for the time up to then, or its play ended (reset, paused, closed
// or never begun), or it stopped (waveOutTellStopped, its device gone). Any other output is
// still to account for it: counted here, with how long it has been missing. Our own call.
struct WAVEOUTACCOUNT {
    quint32 pendingOutputs = 0;  // outputs that have not yet accounted for the time up to `until`
    quint32 dryOutputs = 0;      // of them, those playing silence for want of data since a gap began by then
    quint64 unsettledFrames = 0; // the frames of those gaps so far, not yet counted as starved
    quint32 silentDevices = 0;   // of them, those whose device has taken no frames since before then
    qint64 longestMs = 0;        // how long the oldest of those gaps or silences has lasted
};
MMRESULT waveOutGetProcessAccount(WaveTime until, WAVEOUTACCOUNT *account);
MMRESULT waveOutGetPosition(HWAVEOUT h, MMTIME *time, UINT size = sizeof(MMTIME));
// Volume of an output device as a software gain in its stream: low word left (channel A), high
// word right (channel B), 0..0xFFFF each, 0xFFFF = unity. h is an open handle or an output
// device id. Applies to the device's streams at once and is kept for the process. The louder
// channel is the device's mixer level (Mixer.h): a change of it notifies the mixer's windows.
MMRESULT waveOutGetVolume(HWAVEOUT h, quint32 *volume);
MMRESULT waveOutSetVolume(HWAVEOUT h, quint32 volume);
