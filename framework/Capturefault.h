#pragma once
// Whether a capture a measurement was made from is faithful. A capture that lost frames (no
// buffer of its owner was free, or the device overran), whose input was driven beyond full
// scale on a channel, on either side (it clipped; the one rule is ClippedChannels in
// platform/Wavedevicesamples.h, which a sound card's stream applies before the mixer level's
// gain: RecordedClippedChannels), or that was heard while an output starved or stopped (its
// stimulus was not what the measurement assumed) is not: the instrument tells it on its status bar
// (SetCaptureFault of the instrument base), its result report fails with the reason
// (MeasurementResult::CheckCapture), and its plot still shows what was measured. A reading is
// faulty only for an overload of a channel it is made from (ReadFrom): the impulse response and
// the one-channel meters for theirs, the analyzer for those it shows, the two-channel measurements
// for both; the status bar names the others as a note. The impulse,
// swept-sine, multimeter (LCR meter included) and analyzer instruments judge their captures here,
// and the calibration dialog's procedures store nothing from a faulty one. What is derived from a
// measurement (a linked impulse response, the polarity and SPL read-outs, the Thiele/Small
// calculator) carries its source's fault. Any thread; AwaitOutputAccount waits.
#include "audio/Streamdata.h"

#include <QString>
#include <QtGlobal>

#include <utility>

struct capturefault {
    quint64 lostFrames = 0;  // frames lost inside the capture
    quint32 overload = 0;    // bit 0: channel A clipped, bit 1: channel B
    // While it was captured an output played silence for want of data (these frames, as far as
    // they were counted yet), or stopped playing (how many did): the stimulus was not what the
    // measurement assumed.
    quint64 starvedFrames = 0;
    quint32 outputStops = 0;
    // An output began to play this many frames into the block: what the block heard before was
    // silence where a stimulus now is, so a reading of the block alone is no measurement of it.
    // What holds every block since the capture began (an average, the Leq, the statistics) holds
    // the time before the stimulus as well, whenever it began, and takes none of it.
    quint64 framesBeforePlay = 0;

    bool Faulty() const
    {
        return lostFrames > 0 || overload != 0 || starvedFrames > 0 || outputStops > 0 || framesBeforePlay > 0;
    }
    // What of the block's fault holds every block since the capture began.
    capturefault Held() const
    {
        capturefault held = *this;
        held.framesBeforePlay = 0;
        return held;
    }
    // The fault of a reading made from `channels` of the capture (bit 0 channel A, bit 1 B): the
    // frames lost, and the overload of those channels alone; one on a channel it does not read
    // is none of its fault.
    capturefault ReadFrom(quint32 channels) const
    {
        capturefault read = *this;
        read.overload &= channels;
        return read;
    }
    // Both faults: the losses added, the overloaded channels joined, the larger count of stopped
    // outputs (a stop is told again with every later block: OutputFaultSince).
    capturefault &operator|=(const capturefault &other);
    bool operator==(const capturefault &) const = default;
};

// The fault of one block the capture thread the caller runs on delivers (call it inside the
// owner's WM_AUDIO_DATA handler): the channels clipped in the first `frames` frames the
// header recorded, and the frames that thread lost since `lostSeen`, which is moved on. Set
// lostSeen to 0 when a new capture starts. Off a capture thread only the clipping is judged.
capturefault CaptureBlockFault(const WAVEHDR &header, const streamdata &format, int frames, quint64 &lostSeen);

// Where the outputs of the process stood when a capture began (OutputFaultMark), so that what
// they did wrong while it ran can be told apart from before.
struct outputmark {
    quint64 starvedFrames = 0;
    quint64 stops = 0;
    quint32 stopped = 0;  // outputs that stopped since the mark was made
};
outputmark OutputFaultMark();
// The output side of a capture's fault, any thread: what the outputs of the process played as
// silence for want of data since `seen`, which is moved on, and how many stopped playing since the
// mark was made: an output that stopped plays no more, so every block heard after it lacks what it
// played, until the capture starts again with a new mark. A live measurement cannot tell which
// output its input hears, so any output counts.
capturefault OutputFaultSince(outputmark &seen);

// An output's silence for want of data is counted only once it plays a later frame, so what
// outputs did while a block was heard is known only once each has accounted for the time up to
// the block's end (WAVEHDR::doneTime; waveOutGetProcessAccount). A reading given a verdict waits
// for that, then takes what the block heard (outputaccount::Recount): this waits while an output in a play has not accounted
// for `until` yet, and returns at once when every output has (keeping up, they have). An output
// still missing after OutputAccountPatienceMs (silent for want of data, or its device taking
// nothing, that long) is a fault itself: returned as its silence so far (starved frames, not yet
// counted by the process) or a stopped output. On the GUI thread the wait serves the workers'
// requests, as waiting for a worker does. A default `until` (nothing recorded) waits for nothing.
inline constexpr int OutputAccountPatienceMs = 2000;
capturefault AwaitOutputAccount(WaveTime until);

// What a live capture keeps of the outputs for the blocks it judges, under its owner's lock.
// A block heard what the outputs played as silence for want of data from its first frame to its
// last: of the gaps counted since the block began (a gap is counted when its output plays again,
// which may be long after, however late the block's handler looks), those that began before its end
// (WAVEHDR::beganStarvedFrames and doneTime; waveOutGetProcessStarvedFramesHeard). Silence that
// ended before the capture's first frame or began after the block ended, counted while the block
// is judged or its report waits, is none of it.
struct outputaccount {
    outputmark seen;           // the outputs' stops, told up to the last look
    quint64 heardFrom = 0;     // the starved count when the capture's first block began
    quint64 heardSoFar = 0;    // frames of it heard by the blocks up to the last, at the last look
    quint64 blockBegan = 0;    // the starved count when the last block began
    WaveTime blockTime{};      // when the last block came back; none before one
    capturefault late;         // what the last verdict found an output still missing for that block
    // When the capture starts.
    void Start();
    // In the block handler: what the outputs did wrong while the block was heard (`block`, with
    // the frames it heard before an output began its play: WAVEHDR::framesBeforePlay), and
    // what of it is new to a fault that holds every block since the first (`added`). The block's
    // time is kept and what an earlier verdict found missing is the block's no longer.
    struct heard {
        capturefault block;  // the block's own
        capturefault added;  // new since the last look
    };
    heard Block(const WAVEHDR &header);
    // What the last block heard that was counted since the last look: new to the block and to
    // every fault that holds it.
    capturefault Recount();
};

// Before a verdict on a live capture's last block, GUI thread: reads the block's time under the
// owner's lock (`lock()` takes it), waits for the outputs' account of that time with the lock
// released (AwaitOutputAccount; what is still missing then is kept as `late`, told as it stands,
// not added up again by the next verdict) and takes the lock again; a capture still running may
// have judged a later block meanwhile, whose time is then awaited in turn. Returned: the lock,
// held, so the verdict reads the block whose account it has, and what the outputs were counted
// doing wrong since the block was judged that the block heard (Recount), for the caller to add
// to what holds the block. Before a block: nothing, at once.
template <class Lock> auto SettleOutputAccount(outputaccount &account, Lock lock)
{
    WaveTime until;
    {
        auto held = lock();
        until = account.blockTime;
    }
    for (;;) {
        const capturefault late = AwaitOutputAccount(until);
        auto held = lock();
        if (account.blockTime != until) {
            until = account.blockTime;
            continue;
        }
        if (until == WaveTime{})
            return std::pair{std::move(held), capturefault{}};
        account.late = late;
        return std::pair{std::move(held), account.Recount()};
    }
}

// The status text: empty for a faithful capture, else "Input overload: channel A" (or
// "channel B", "channels A and B"), "Capture lost N frames", "Output starved of N frames" and
// "Output stopped playing", joined by "; ".
QString CaptureFaultText(const capturefault &fault);
