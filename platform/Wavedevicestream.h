#pragma once
// One open wave stream: the queue of the caller's headers and what happens to them, the same for
// every back end. The caller side (the wave* functions, any thread) and the device side (the back
// end's thread, through Pull/Push) meet under one lock; the device touches header memory only
// inside Pull and Push, so once Stop, Reset or a back end's Detach has returned no buffer handed
// back is touched again. Headers come back strictly in the order they were queued, each with
// WHDR_DONE set before its message is posted to the notification thread.
#include "platform/Wavedevice.h"

#include <array>
#include <deque>
#include <mutex>

class TWaveStream {
public:
    // notify: the thread that receives the MM_* messages, 0 for none.
    TWaveStream(bool input, UINT deviceId, quintptr handle, const WAVEFORMATEX &format,
                ThreadId notify);

    bool IsInput() const { return input; }
    UINT DeviceId() const { return deviceId; }
    quintptr Handle() const { return handle; }
    const WAVEFORMATEX &Format() const { return format; }

    // --- caller side ---
    MMRESULT Prepare(WAVEHDR *hdr);
    MMRESULT Unprepare(WAVEHDR *hdr);
    MMRESULT Queue(WAVEHDR *hdr);   // waveInAddBuffer / waveOutWrite
    MMRESULT Start();               // input
    MMRESULT Stop();                // input: the partly filled header comes back
    MMRESULT Pause();               // output: the silence of a gap before it is no starvation
    MMRESULT Restart();             // output
    MMRESULT Reset();               // every queued header comes back
    MMRESULT Position(MMTIME *time) const;
    bool HasQueued() const;
    void PostOpened();
    void PostClosed();

    // --- device side ---
    // Output: copies up to `frames` frames from the queued headers into dst and fills the rest
    // with silence; returns the frames taken from headers. Paused: takes nothing. Silence played
    // while running for want of queued frames, after a frame was played since open or reset, is
    // counted as starved once a later frame is played (StarvedFrames). The frames taken, played
    // or silent, account for the stream's time until they have lasted from now (Account).
    // Headers played to the end come back only with ReturnPlayed, so a back end can first deliver
    // what the frames caused (the loopback stores them on its inputs) before the player hears of
    // it; by then the stream has accounted for its time up to now, the time of those inputs too.
    // `at`: when the frames' time ends on the back end's time line; `spread`: how far past `at` the
    // next call's frames may begin. A back end that runs every stream in steps (the loopback)
    // gives each step one `at` and a spread, and each frame of the step is stamped at its share of
    // the spread past it, so that a gap that began in a step is told apart from an input header
    // that came back in it, before or after it, frame by frame. Default: now, no spread.
    int Pull(char *dst, int frames, WaveTime at = {}, WaveTime::duration spread = {});
    void ReturnPlayed();
    // Input: stores up to `frames` frames into the queued headers while started; returns the
    // frames stored. The rest is lost for want of a free header and counted (LostFrames).
    // `clipped`: the channels the device found clipped in these frames before its gain, added to
    // the dwClippedChannels of every header that takes some of them.
    // `at` and `spread` as Pull's: a header that comes back is stamped (doneTime) at the share of
    // the spread its last frame has. A play that an output of the process began since the last
    // Push (its first frame since open or reset, pulled before these frames are pushed) was not
    // there to be heard by the frames the header being filled already holds: their count is its
    // framesBeforePlay.
    int Push(const char *src, int frames, quint32 clipped = 0, WaveTime at = {}, WaveTime::duration spread = {});
    // Input: the device itself lost `frames` frames before the next ones it pushes (an overflow
    // the back end was told of); counted as the frames Push could not store are.
    void Overflowed(qint64 frames);
    // Input: frames lost since open between frames that were recorded: those a started stream
    // could not store because no header was free, and device overflows. A loss is counted once a
    // later frame is stored, so what a stream drops after its owner has stopped queueing headers
    // (a capture that has all it wanted) and before a stop or reset is no loss.
    quint64 LostFrames() const;
    // Any thread: LostFrames of every input stream of the process, summed since it started.
    static quint64 ProcessLostFrames();
    // Output: the device itself played `frames` frames of silence in the stream (an underflow the
    // back end was told of); counted at once as starved when the stream has played before.
    void Underflowed(qint64 frames);
    // Output: frames played as silence for want of data since open: the gaps between frames
    // played, while running (not paused), and the device's own underflows. Silence after the last
    // frame an owner queued, up to a reset or close, is no starvation (a play that ended).
    quint64 StarvedFrames() const;
    // Any thread: StarvedFrames of every output stream of the process, summed since it started.
    static quint64 ProcessStarvedFrames();
    // Any thread: of the frames counted into ProcessStarvedFrames after it stood at
    // `countedAfter`, those of gaps that began by `beganBy` (waveOutGetProcessStarvedFramesHeard).
    static quint64 ProcessStarvedFramesHeard(quint64 countedAfter, WaveTime beganBy);
    // Output: the stream stopped playing while its owner still fed it: the device went away
    // (Fail), or the owner found it played nothing back for too long (TellStopped).
    void TellStopped();
    // Any thread: the output streams of the process that stopped so, since it started.
    static quint64 ProcessOutputStops();
    // Output: whether the stream has accounted for its time up to `until` (WAVEHDR::doneTime of
    // an input), that is whether what it played as silence for want of data up to then is
    // known. It has when it is in no play (nothing played since open or reset, paused, stopped,
    // its device gone), when a gap it began by then has been counted (a later frame played),
    // and when it has no gap and its device has taken frames for the time up to then. Otherwise
    // it is still missing: playing silence since a gap that began by then (`dry`: the frames of
    // that gap so far), or its device has taken nothing since its frames ran out (`since`).
    struct account {
        bool missing = false;
        bool dry = false;
        quint64 unsettledFrames = 0;
        WaveTime since{};  // when the gap began, or the frames taken last ran out
    };
    account Account(WaveTime until) const;
    // Output: frames queued and not yet played. Input: free frames in the queued headers.
    qint64 Frames() const;
    // Output: not paused. Input: started.
    bool Running() const;
    // Changes with every caller-side change of state.
    quint64 Serial() const;
    // Output: plays begun since open: headers queued, paused or not, while nothing was left to
    // play. Counted as they are queued, so a back end that looks only now and then still sees
    // a header queued again right after the last one came back.
    quint64 Plays() const;
    // Software gains of channels A and B: the device's mixer level and, for an output, its volume.
    std::array<double, 2> Gains() const;
    // The device is gone: every queued header comes back in order (an input's with what it had
    // recorded), and from then on queueing a header, starting, pausing and restarting return
    // `error`. Stop, reset and close still work, so the caller can tidy up as usual.
    void Fail(MMRESULT error);

private:
    void complete(WAVEHDR *hdr, WaveTime at = {});  // lock held; an input header's doneTime: at, else now
    void completeEmptyFront();          // lock held
    void completeAll();                 // lock held; stops an input
    qint64 framesLocked() const;        // lock held
    quint32 wholeBytes(const WAVEHDR *hdr) const { return hdr->dwBufferLength / format.nBlockAlign * format.nBlockAlign; }

    const bool input;
    const UINT deviceId;
    const quintptr handle;
    const WAVEFORMATEX format;
    const ThreadId notify;

    mutable std::mutex mutex;
    std::deque<WAVEHDR *> queue;
    size_t finished = 0;       // output: front headers played to the end, not yet returned
    quint32 played = 0;        // output: bytes of the first unfinished header already played
    bool started = false;      // input
    bool paused = false;       // output
    qint64 position = 0;       // frames since open or reset
    quint64 serial = 0;
    quint64 plays = 0;         // output
    quint64 lost = 0;          // input: see LostFrames
    quint64 unstoredLoss = 0;  // input: lost since the last stored frame, not yet counted
    quint64 playsSeen = 0;     // input: the process's plays begun, as the last Push saw them
    bool hasPlayed = false;    // output: a frame was played since open or reset
    quint64 starved = 0;       // output: see StarvedFrames
    quint64 unplayedGap = 0;   // output: silence since the last played frame, not yet counted
    WaveTime gapBegan{};       // output: when unplayedGap began
    WaveTime accountedUntil{}; // output: the time the frames the device took last last until
    bool stopped = false;      // output: counted as a stop
    MMRESULT failure = MMSYSERR_NOERROR;
};
