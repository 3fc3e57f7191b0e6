/*
 * Works out what went wrong while a block was captured, on the input side and on the process's
 * outputs, and words it for the user. The outputs are known only through running process-wide
 * totals, so each function compares them with a mark its caller keeps and moves on. An
 * outputaccount is started with the capture, fed each block, and recounted later, because silence
 * may be counted only after the block that heard it.
 */
#include "framework/Capturefault.h"

#include "audio/Capturethread.h"
#include "platform/Guirequests.h"
#include "platform/Wavedevicesamples.h"

#include <algorithm>
#include <thread>

// Lost and starved frames must be new in each operand, since they are added; joining the same
// fault twice would double them. The block's lead before play is a position rather than an amount,
// so the larger one stands.
capturefault &capturefault::operator|=(const capturefault &other)
{
    lostFrames += other.lostFrames;
    overload |= other.overload;
    starvedFrames += other.starvedFrames;
    framesBeforePlay = std::max(framesBeforePlay, other.framesBeforePlay);
    outputStops = std::max(outputStops, other.outputStops);
    return *this;
}

capturefault CaptureBlockFault(const WAVEHDR &header, const streamdata &format, int frames, quint64 &lostSeen)
{
    capturefault fault;
    const WAVEFORMATEX pcm = PcmFormat(format);
    if (pcm.nBlockAlign > 0 && header.lpData && frames > 0) {
        fault.overload = RecordedClippedChannels(header, pcm, frames) & 3u;
        // A mono capture's one channel stands for both, as its samples do.
        if (format.channels == 1 && fault.overload)
            fault.overload = 3u;
    }
    if (const TCaptureThread *thread = TCaptureThread::Current()) {
        // The thread's count is a running total: with 100 already seen and 300 now, this block
        // reports 200.
        const quint64 lost = thread->LostFrames();
        if (lost > lostSeen)
            fault.lostFrames = lost - lostSeen;
        // The mark never moves back, so a lower total cannot make old losses count again.
        lostSeen = std::max(lostSeen, lost);
    }
    return fault;
}

outputmark OutputFaultMark()
{
    return {waveOutGetProcessStarvedFrames(), waveOutGetProcessStops()};
}

capturefault OutputFaultSince(outputmark &seen)
{
    const outputmark now = OutputFaultMark();
    capturefault fault;
    // The counters are unsigned; without this comparison a smaller total would wrap round to a
    // huge difference.
    if (now.starvedFrames > seen.starvedFrames)
        fault.starvedFrames = now.starvedFrames - seen.starvedFrames;
    // New stops are added to the mark's own sum, held at the 32-bit limit. The fault reports that
    // sum, so one stop shows in every later result, unlike starved frames, which are told once.
    if (now.stops > seen.stops)
        seen.stopped = quint32(std::min<quint64>(seen.stopped + (now.stops - seen.stops), 0xFFFFFFFFu));
    fault.outputStops = seen.stopped;
    seen.starvedFrames = std::max(seen.starvedFrames, now.starvedFrames);
    seen.stops = std::max(seen.stops, now.stops);
    return fault;
}

capturefault AwaitOutputAccount(WaveTime until)
{
    if (until == WaveTime{})
        return {};
    for (;;) {
        WAVEOUTACCOUNT account;
        waveOutGetProcessAccount(until, &account);
        if (account.pendingOutputs == 0)
            return {};
        // Time runs out by the output that has been missing longest, not by the time spent in this
        // call, so the wait can end at once if that output was already overdue.
        if (account.longestMs >= OutputAccountPatienceMs) {
            capturefault fault;
            fault.starvedFrames = account.unsettledFrames;
            fault.outputStops = account.silentDevices;
            return fault;
        }
        // Waits at most 10 ms between looks and no longer than the patience left: at 500 ms
        // missing it is 10, at 1995 ms it is 5.
        const int ms = int(std::clamp<qint64>(OutputAccountPatienceMs - account.longestMs, 1, 10));
        if (IsGuiThread())
            ServeGuiRequests(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// Must run before the first block of each capture. The cleared blockTime is what marks that next
// block as the first one, and what makes Recount add no starved frames until then.
void outputaccount::Start()
{
    seen = OutputFaultMark();
    heardFrom = blockBegan = seen.starvedFrames;
    heardSoFar = 0;
    blockTime = {};
    late = {};
}

outputaccount::heard outputaccount::Block(const WAVEHDR &header)
{
    // The capture heard nothing before its first block began.
    if (blockTime == WaveTime{})
        heardFrom = std::max(heardFrom, header.beganStarvedFrames);
    // The block's start and end are kept, because Recount asks about the same block again after
    // its handler has returned.
    blockBegan = header.beganStarvedFrames;
    blockTime = header.doneTime;
    late = {};
    heard h;
    h.added.outputStops = OutputFaultSince(seen).outputStops;
    h.block.outputStops = h.added.outputStops;
    h.block.starvedFrames = waveOutGetProcessStarvedFramesHeard(blockBegan, blockTime);
    h.block.framesBeforePlay = header.framesBeforePlay;
    const quint64 sinceStart = waveOutGetProcessStarvedFramesHeard(heardFrom, blockTime);
    // Only the growth of the capture's total is new: 700 frames now against 480 before adds 220.
    // These may include gaps of earlier blocks counted late, so this can differ from the block's
    // own number.
    h.added.starvedFrames = sinceStart > heardSoFar ? sinceStart - heardSoFar : 0;
    heardSoFar = std::max(heardSoFar, sinceStart);
    return h;
}

// Repeats the count for the block already judged, without moving on to another. A second call
// right after finds no starved frames unless more were counted in between, but it tells the
// stopped outputs again in full.
capturefault outputaccount::Recount()
{
    capturefault counted;
    counted.outputStops = OutputFaultSince(seen).outputStops;
    if (blockTime == WaveTime{})
        return counted;
    const quint64 sinceStart = waveOutGetProcessStarvedFramesHeard(heardFrom, blockTime);
    counted.starvedFrames = sinceStart > heardSoFar ? sinceStart - heardSoFar : 0;
    heardSoFar = std::max(heardSoFar, sinceStart);
    return counted;
}

// Each part is added only for its own kind of fault, in a fixed order, so a fault with nothing set
// joins to an empty text.
QString CaptureFaultText(const capturefault &fault)
{
    QStringList parts;
    switch (fault.overload & 3u) {
    case 1:
        parts << QStringLiteral("Input overload: channel A");
        break;
    case 2:
        parts << QStringLiteral("Input overload: channel B");
        break;
    case 3:
        parts << QStringLiteral("Input overload: channels A and B");
        break;
    default:
        break;
    }
    if (fault.lostFrames > 0)
        parts << QStringLiteral("Capture lost %1 frames").arg(fault.lostFrames);
    if (fault.starvedFrames > 0)
        parts << QStringLiteral("Output starved of %1 frames").arg(fault.starvedFrames);
    if (fault.outputStops > 0)
        parts << QStringLiteral("Output stopped playing");
    if (fault.framesBeforePlay > 0)
        parts << QStringLiteral("Output began playing %1 frames into the block").arg(fault.framesBeforePlay);
    return parts.join(QStringLiteral("; "));
}
