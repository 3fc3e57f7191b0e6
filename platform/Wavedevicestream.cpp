#include "platform/Wavedevicestream.h"

#include "platform/Mixer.h"
#include "platform/Wavedevicebackend.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {
std::atomic<quint64> processLost{0};
std::atomic<quint64> processStarved{0};  // written under gapMutex, with the log
std::atomic<quint64> processStops{0};
// Plays begun by the outputs of the process: first frames played since an open or reset.
std::atomic<quint64> processPlaysBegun{0};

// The gaps counted last, oldest first: when each began and what the process's count stood at
// once it was counted, so that a judge of a block can tell the gaps its time heard from those
// before or after it (ProcessStarvedFramesHeard).
struct countedgap {
    quint64 countedTo = 0;  // processStarved with this gap counted
    quint64 frames = 0;
    WaveTime began{};
};
constexpr std::size_t GapLogSize = 1024;
std::mutex gapMutex;
std::array<countedgap, GapLogSize> gapLog;
quint64 gapsLogged = 0;

void countStarved(quint64 frames, WaveTime began)
{
    std::lock_guard lock(gapMutex);
    const quint64 to = processStarved.load() + frames;
    gapLog[gapsLogged % GapLogSize] = {to, frames, began};
    ++gapsLogged;
    processStarved.store(to);
}
}

TWaveStream::TWaveStream(bool input, UINT deviceId, quintptr handle, const WAVEFORMATEX &format,
                         ThreadId notify)
    : input(input), deviceId(deviceId), handle(handle), format(format), notify(notify),
      playsSeen(processPlaysBegun.load())
{
}

MMRESULT TWaveStream::Prepare(WAVEHDR *hdr)
{
    if (!hdr || (!hdr->lpData && hdr->dwBufferLength > 0))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Unprepare(WAVEHDR *hdr)
{
    if (!hdr)
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex);
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Queue(WAVEHDR *hdr)
{
    if (!hdr || (!hdr->lpData && hdr->dwBufferLength > 0))
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex);
    if (!(hdr->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (hdr->dwFlags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    if (failure)
        return failure;
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    if (input) {
        hdr->dwBytesRecorded = 0;
        hdr->dwClippedChannels = 0;
        hdr->framesBeforePlay = 0;
    }
    const bool idle = !input && framesLocked() == 0;
    queue.push_back(hdr);
    if (finished == 0)
        completeEmptyFront();
    if (idle && framesLocked() > 0)
        ++plays;
    ++serial;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Start()
{
    std::lock_guard lock(mutex);
    if (failure)
        return failure;
    started = true;
    ++serial;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Stop()
{
    std::lock_guard lock(mutex);
    started = false;
    unstoredLoss = 0;
    if (!queue.empty() && queue.front()->dwBytesRecorded > 0) {
        WAVEHDR *hdr = queue.front();
        queue.pop_front();
        complete(hdr);
        completeEmptyFront();
    }
    ++serial;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Pause()
{
    std::lock_guard lock(mutex);
    if (failure)
        return failure;
    paused = true;
    // A play its owner paused ended there, as one it reset does: the silence after its last frame
    // is no gap between frames.
    unplayedGap = 0;
    ++serial;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Restart()
{
    std::lock_guard lock(mutex);
    if (failure)
        return failure;
    paused = false;
    ++serial;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Reset()
{
    std::lock_guard lock(mutex);
    completeAll();
    position = 0;
    hasPlayed = false;
    unplayedGap = 0;
    ++serial;
    return MMSYSERR_NOERROR;
}

MMRESULT TWaveStream::Position(MMTIME *time) const
{
    if (!time)
        return MMSYSERR_INVALPARAM;
    std::lock_guard lock(mutex);
    // The 32-bit fields wrap like the position counters of the original calls.
    time->sample = quint32(position);
    time->cb = quint32(position * format.nBlockAlign);
    time->ms = quint32(position * 1000 / format.nSamplesPerSec);
    if (time->wType != TIME_MS && time->wType != TIME_BYTES)
        time->wType = TIME_SAMPLES;
    return MMSYSERR_NOERROR;
}

bool TWaveStream::HasQueued() const
{
    std::lock_guard lock(mutex);
    return !queue.empty();
}

void TWaveStream::PostOpened()
{
    if (notify)
        PostThreadMessage(notify, input ? MM_WIM_OPEN : MM_WOM_OPEN, handle, 0);
}

void TWaveStream::PostClosed()
{
    if (notify)
        PostThreadMessage(notify, input ? MM_WIM_CLOSE : MM_WOM_CLOSE, handle, 0);
}

namespace {
// When frame `frame` of `frames` is, in a step whose time is `at` and spreads `spread` beyond.
WaveTime frameTime(WaveTime at, WaveTime::duration spread, qint64 frame, qint64 frames)
{
    if (frames <= 0)
        return at;
    return at + WaveTime::duration(spread.count() * frame / frames);
}
}  // namespace

int TWaveStream::Pull(char *dst, int frames, WaveTime at, WaveTime::duration spread)
{
    const int align = format.nBlockAlign;
    const WaveTime now = at == WaveTime{} ? std::chrono::steady_clock::now() : at;
    int done = 0;
    {
        std::lock_guard lock(mutex);
        while (!paused && done < frames && finished < queue.size()) {
            WAVEHDR *hdr = queue[finished];
            const qint64 avail = (wholeBytes(hdr) - played) / align;
            const int take = int(qMin<qint64>(avail, frames - done));
            std::memcpy(dst + qint64(done) * align, hdr->lpData + played, size_t(take) * align);
            played += quint32(take) * align;
            done += take;
            position += take;
            if (played >= wholeBytes(hdr)) {
                played = 0;
                ++finished;
                // Headers too short for a frame behind it are done as well.
                while (finished < queue.size() && wholeBytes(queue[finished]) == 0)
                    ++finished;
            }
        }
        if (!paused) {
            // A gap between frames played: the owner did not queue the later ones in time.
            if (done > 0 && unplayedGap > 0) {
                starved += unplayedGap;
                countStarved(unplayedGap, gapBegan);
                unplayedGap = 0;
            }
            if (!hasPlayed && done > 0)
                ++processPlaysBegun;
            hasPlayed = hasPlayed || done > 0;
            if (hasPlayed && done < frames) {
                if (unplayedGap == 0)
                    gapBegan = frameTime(now, spread, done, frames);
                unplayedGap += quint64(frames - done);
            }
        }
        const auto lasts = std::chrono::duration_cast<WaveTime::duration>(
            std::chrono::duration<double>(double(frames) / format.nSamplesPerSec));
        accountedUntil = std::max(accountedUntil, now + spread + lasts);
    }
    if (done < frames)
        std::memset(dst + qint64(done) * align, format.wBitsPerSample == 8 ? 0x80 : 0,
                    size_t(frames - done) * align);
    return done;
}

void TWaveStream::ReturnPlayed()
{
    const WaveTime now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex);
    accountedUntil = std::max(accountedUntil, now);
    for (; finished > 0; --finished) {
        WAVEHDR *hdr = queue.front();
        queue.pop_front();
        complete(hdr);
    }
    completeEmptyFront();
}

int TWaveStream::Push(const char *src, int frames, quint32 clipped, WaveTime at, WaveTime::duration spread)
{
    const int align = format.nBlockAlign;
    std::lock_guard lock(mutex);
    // A play begun since the last frames came began before these: what the header being filled
    // holds was recorded before it.
    if (const quint64 begun = processPlaysBegun.load(); begun != playsSeen) {
        playsSeen = begun;
        if (started && !queue.empty())
            queue.front()->framesBeforePlay =
                std::max<quint64>(queue.front()->framesBeforePlay, queue.front()->dwBytesRecorded / quint32(align));
    }
    int done = 0;
    while (started && done < frames && !queue.empty()) {
        WAVEHDR *hdr = queue.front();
        const qint64 room = (wholeBytes(hdr) - hdr->dwBytesRecorded) / align;
        const int take = int(qMin<qint64>(room, frames - done));
        if (hdr->dwBytesRecorded == 0 && take > 0)
            hdr->beganStarvedFrames = processStarved.load();
        std::memcpy(hdr->lpData + hdr->dwBytesRecorded, src + qint64(done) * align,
                    size_t(take) * align);
        hdr->dwBytesRecorded += quint32(take) * align;
        if (take > 0)
            hdr->dwClippedChannels |= clipped;
        done += take;
        position += take;
        if (hdr->dwBytesRecorded >= wholeBytes(hdr)) {
            queue.pop_front();
            complete(hdr, at == WaveTime{} ? at : frameTime(at, spread, done, frames));
            completeEmptyFront();
        }
    }
    if (!started)
        return done;
    if (done > 0 && unstoredLoss > 0) {
        lost += unstoredLoss;
        processLost += unstoredLoss;
        unstoredLoss = 0;
    }
    unstoredLoss += quint64(frames - done);
    return done;
}

void TWaveStream::Overflowed(qint64 frames)
{
    std::lock_guard lock(mutex);
    if (started && frames > 0)
        unstoredLoss += quint64(frames);
}

void TWaveStream::Underflowed(qint64 frames)
{
    std::lock_guard lock(mutex);
    if (!input && hasPlayed && frames > 0) {
        starved += quint64(frames);
        // Told after the device played it: the silence began that long before.
        const auto lasted = std::chrono::duration_cast<WaveTime::duration>(
            std::chrono::duration<double>(double(frames) / format.nSamplesPerSec));
        countStarved(quint64(frames), std::chrono::steady_clock::now() - lasted);
    }
}

quint64 TWaveStream::StarvedFrames() const
{
    std::lock_guard lock(mutex);
    return starved;
}

quint64 TWaveStream::ProcessStarvedFrames()
{
    return processStarved.load();
}

quint64 TWaveStream::ProcessStarvedFramesHeard(quint64 countedAfter, WaveTime beganBy)
{
    std::lock_guard lock(gapMutex);
    quint64 heard = 0;
    // Where the gaps looked at begin: below it, the log may have let go of gaps still after
    // `countedAfter`, whose times are gone; they are told as heard.
    quint64 from = processStarved.load();
    for (quint64 i = gapsLogged; i > 0 && gapsLogged - i < GapLogSize; --i) {
        const countedgap &gap = gapLog[(i - 1) % GapLogSize];
        if (gap.countedTo <= countedAfter) {
            from = countedAfter;
            break;
        }
        if (gap.began < beganBy)
            heard += gap.frames;
        from = gap.countedTo - gap.frames;
    }
    if (from > countedAfter)
        heard += from - countedAfter;
    return heard;
}

void TWaveStream::TellStopped()
{
    std::lock_guard lock(mutex);
    if (!input && !stopped) {
        stopped = true;
        ++processStops;
    }
}

quint64 TWaveStream::ProcessOutputStops()
{
    return processStops.load();
}

TWaveStream::account TWaveStream::Account(WaveTime until) const
{
    std::lock_guard lock(mutex);
    account a;
    if (input || !hasPlayed || paused || stopped || failure)
        return a;
    if (unplayedGap > 0) {
        // A gap that began at `until` or after is none of that time's; one before it is not known
        // yet.
        if (gapBegan >= until)
            return a;
        a.missing = a.dry = true;
        a.unsettledFrames = unplayedGap;
        a.since = gapBegan;
        return a;
    }
    if (accountedUntil >= until)
        return a;
    a.missing = true;
    a.since = accountedUntil;
    return a;
}

quint64 TWaveStream::LostFrames() const
{
    std::lock_guard lock(mutex);
    return lost;
}

quint64 TWaveStream::ProcessLostFrames()
{
    return processLost.load();
}

qint64 TWaveStream::Frames() const
{
    std::lock_guard lock(mutex);
    return framesLocked();
}

qint64 TWaveStream::framesLocked() const
{
    qint64 bytes = 0;
    for (size_t i = input ? 0 : finished; i < queue.size(); ++i)
        bytes += wholeBytes(queue[i]) - (input ? queue[i]->dwBytesRecorded : 0);
    if (!input)
        bytes -= played;
    return bytes / format.nBlockAlign;
}

bool TWaveStream::Running() const
{
    std::lock_guard lock(mutex);
    return input ? started : !paused;
}

quint64 TWaveStream::Serial() const
{
    std::lock_guard lock(mutex);
    return serial;
}

quint64 TWaveStream::Plays() const
{
    std::lock_guard lock(mutex);
    return plays;
}

std::array<double, 2> TWaveStream::Gains() const
{
    if (input) {
        const double level = MixerGain(true, deviceId);
        return {level, level};
    }
    // An output's mixer level and its volume are one setting: the channel volumes.
    const quint32 volume = WaveOutVolumeForStream(deviceId);
    return {(volume & 0xFFFF) / 65535.0, (volume >> 16) / 65535.0};
}

void TWaveStream::Fail(MMRESULT error)
{
    std::lock_guard lock(mutex);
    if (failure)
        return;
    failure = error ? error : MMSYSERR_ERROR;
    // An output that was playing, or had frames to play, stopped with its device.
    if (!input && !stopped && (hasPlayed || !queue.empty())) {
        stopped = true;
        ++processStops;
    }
    completeAll();
    ++serial;
}

void TWaveStream::completeAll()
{
    started = false;
    unstoredLoss = 0;
    while (!queue.empty()) {
        WAVEHDR *hdr = queue.front();
        queue.pop_front();
        complete(hdr);
    }
    finished = 0;
    played = 0;
}

void TWaveStream::complete(WAVEHDR *hdr, WaveTime at)
{
    if (input) {
        hdr->doneTime = at == WaveTime{} ? std::chrono::steady_clock::now() : at;
        hdr->doneStarvedFrames = processStarved.load();
    }
    hdr->dwFlags = (hdr->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    if (notify)
        PostThreadMessage(notify, input ? MM_WIM_DATA : MM_WOM_DONE, handle,
                          qintptr(reinterpret_cast<quintptr>(hdr)));
}

// A header too short for one frame would never fill or play; it comes back as soon as it is in
// front, so it cannot stall the stream.
void TWaveStream::completeEmptyFront()
{
    while (!queue.empty() && wholeBytes(queue.front()) == 0) {
        WAVEHDR *hdr = queue.front();
        queue.pop_front();
        complete(hdr);
    }
}
