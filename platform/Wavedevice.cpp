/*
 * Provides the waveIn and waveOut calls on top of two back ends, PortAudio and an internal
 * loopback. A device id is a position in a lazily built list; opening one creates a TWaveStream,
 * attaches it to the device's back end and files both under a new handle. Later calls turn the
 * handle back into that pair, act on the stream and, where its state may have changed, tell the
 * back end. The device lists and the handle table each have their own mutex, and stream and back
 * end calls on an open handle run with neither held.
 */
#include "platform/Wavedevice.h"

#include "platform/Loopback.h"
#include "platform/Loopbackbackend.h"
#include "platform/Mixer.h"
#include "platform/Portaudiobackend.h"
#include "platform/Wavedevicebackend.h"
#include "platform/Wavedevicestream.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct Device {
    TWaveBackend *backend = nullptr;
    int index = 0;          // within the back end's list
    QByteArray name;
    int channels = 2;
    quint32 formats = 0;
};

// Guarded by mutex. An unset mode means that nobody has chosen the back ends yet; built false
// makes the next lookup list the devices again.
struct DeviceLists {
    std::mutex mutex;
    std::optional<TAudioBackends> mode;
    bool built = false;
    std::vector<Device> inputs, outputs;
};

DeviceLists &deviceLists()
{
    static DeviceLists lists;
    return lists;
}

// A test run wins over any other IXO_AUDIO value: IXO_TEST_RUN counts as set unless it is empty or
// "0". Values of IXO_AUDIO other than "loopback" have no effect.
TAudioBackends defaultBackends()
{
    // Test programs never depend on the machine's sound cards.
    const QByteArray choice = qgetenv("IXO_AUDIO").trimmed().toLower();
    const QByteArray testRun = qgetenv("IXO_TEST_RUN");
    if (choice == "loopback" || (!testRun.isEmpty() && testRun != "0"))
        return LoopbackOnly;
    return AllBackends;
}

// The caller holds lists.mutex. The result is kept until SetAudioBackends clears built, so device
// ids stay stable between those calls, and a sound card plugged in meanwhile does not appear.
void buildLists(DeviceLists &lists)
{
    if (lists.built)
        return;
    if (!lists.mode)
        lists.mode = defaultBackends();
    lists.inputs.clear();
    lists.outputs.clear();
    if (*lists.mode == NoDevices) {
        lists.built = true;
        return;
    }
    for (bool input : {true, false}) {
        std::vector<Device> &list = input ? lists.inputs : lists.outputs;
        QList<TWaveDeviceInfo> infos;
        if (*lists.mode == AllBackends)
            infos = TPortaudioBackend::Instance().Devices(input);
        QStringList raw;
        for (const TWaveDeviceInfo &info : infos)
            raw << info.name;
        // The loopback's name is reserved, so a sound card of the same name gets a suffix and the
        // two can be told apart. The names come back as plain ASCII, so toLatin1 loses nothing.
        const QStringList names = UniqueDeviceNames(raw, {LoopbackDeviceName()});
        for (int i = 0; i < infos.size(); ++i)
            list.push_back({&TPortaudioBackend::Instance(), i, names[i].toLatin1(),
                            infos[i].channels, infos[i].formats});
        // The loopback comes last: after three sound cards its id is 3, and with LoopbackOnly it
        // is 0. value(0) gives a default entry should the list be empty.
        const TWaveDeviceInfo loop = TLoopback::Instance().Devices(input).value(0);
        list.push_back({&TLoopback::Instance(), 0, LoopbackDeviceName().toLatin1(), loop.channels,
                        loop.formats});
    }
    lists.built = true;
}

// Returns a copy, which stays usable after the lock is released even if the lists are rebuilt. As
// id is unsigned, -1 arrives as the largest value and finds no device.
std::optional<Device> findDevice(bool input, UINT id)
{
    DeviceLists &lists = deviceLists();
    std::lock_guard lock(lists.mutex);
    buildLists(lists);
    const std::vector<Device> &list = input ? lists.inputs : lists.outputs;
    if (id >= list.size())
        return std::nullopt;
    return list[id];
}

UINT deviceCount(bool input)
{
    DeviceLists &lists = deviceLists();
    std::lock_guard lock(lists.mutex);
    buildLists(lists);
    return UINT((input ? lists.inputs : lists.outputs).size());
}

// The shared pointer keeps a stream alive for a call that is still using it while another thread
// closes the handle.
struct OpenStream {
    std::shared_ptr<TWaveStream> stream;
    TWaveBackend *backend = nullptr;
};

struct Handles {
    std::mutex mutex;
    quintptr next = 0x10000;  // far above any device id, so a handle never reads as an id
    std::map<quintptr, OpenStream> open;
};

Handles &handles()
{
    static Handles h;
    return h;
}

// A handle of the other direction counts as unknown, so a waveOut call cannot act on an input
// stream.
std::optional<OpenStream> findStream(quintptr handle, bool input)
{
    Handles &h = handles();
    std::lock_guard lock(h.mutex);
    const auto it = h.open.find(handle);
    if (it == h.open.end() || it->second.stream->IsInput() != input)
        return std::nullopt;
    return it->second;
}

// Accepts only PCM whose derived fields agree. Stereo 16-bit at 44100 Hz needs a block of 2 * 16 /
// 8 = 4 bytes and 176400 bytes a second. The product is taken in 64 bits, since 8 * 536870912
// would wrap to 0 in 32 and match a zero byte rate.
bool saneFormat(const WAVEFORMATEX &f)
{
    const int bits = f.wBitsPerSample;
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2)
           && (bits == 8 || bits == 16 || bits == 24 || bits == 32)
           && f.nBlockAlign == f.nChannels * bits / 8 && f.nSamplesPerSec > 0
           && f.nAvgBytesPerSec == quint64(f.nBlockAlign) * f.nSamplesPerSec;
}

MMRESULT openStream(bool input, quintptr *handle, UINT deviceId, const WAVEFORMATEX *format,
                    quintptr callback, quint32 flags)
{
    // A query only asks whether the format would do, so it needs no handle and returns before a
    // stream or a handle number is made.
    const bool query = flags & WAVE_FORMAT_QUERY;
    if (!query && !handle)
        return MMSYSERR_INVALPARAM;
    // Cleared early, so that the failures below leave 0 in the caller's handle instead of an old
    // value.
    if (handle)
        *handle = 0;
    const std::optional<Device> device = findDevice(input, deviceId);
    if (!device)
        return MMSYSERR_BADDEVICEID;
    if (!format)
        return MMSYSERR_INVALPARAM;
    const quint32 kind = flags & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_THREAD)
        return MMSYSERR_INVALFLAG;
    // Thread id 0 is refused because the stream is given 0 to mean that no thread is notified. The
    // upper limit keeps the conversion to ThreadId from cutting off high bits.
    if (kind == CALLBACK_THREAD && (callback == 0 || callback > 0xFFFFFFFFu))
        return MMSYSERR_INVALPARAM;
    if (!saneFormat(*format) || format->nChannels > device->channels)
        return WAVERR_BADFORMAT;
    if (query)
        return device->backend->Query(input, device->index, *format);

    quintptr h;
    {
        Handles &hs = handles();
        std::lock_guard lock(hs.mutex);
        // The number is reserved now because the stream carries its own handle. If Attach fails
        // the number is simply skipped; numbers only count up, so a closed handle does not come to
        // mean a later stream.
        h = hs.next++;
    }
    auto stream = std::make_shared<TWaveStream>(input, deviceId, h, *format,
                                                kind == CALLBACK_THREAD ? ThreadId(callback) : 0);
    if (const MMRESULT r = device->backend->Attach(input, device->index, stream))
        return r;
    {
        Handles &hs = handles();
        std::lock_guard lock(hs.mutex);
        // Filed only after Attach succeeded, so the table holds no stream that its back end
        // refused.
        hs.open[h] = {stream, device->backend};
    }
    stream->PostOpened();
    *handle = h;
    return MMSYSERR_NOERROR;
}

// The entry is erased under the lock before anything else, so of two closes racing on one handle
// only one goes on and the other gets MMSYSERR_INVALHANDLE. The copy in s keeps the stream alive
// through the remaining steps. The closed notice is posted last, after the queued buffers have
// been dealt with by Reset.
MMRESULT closeStream(quintptr handle, bool input)
{
    OpenStream s;
    {
        Handles &h = handles();
        std::lock_guard lock(h.mutex);
        const auto it = h.open.find(handle);
        if (it == h.open.end() || it->second.stream->IsInput() != input)
            return MMSYSERR_INVALHANDLE;
        s = it->second;
        h.open.erase(it);
    }
    s.backend->Detach(s.stream.get());
    // Nothing stays queued on a closed device: the caller may free its buffers right away.
    if (s.stream->HasQueued())
        s.stream->Reset();
    s.stream->PostClosed();
    return MMSYSERR_NOERROR;
}

// Runs a state change on the stream, then tells the back end so that it can follow the new state.
// Changed is called even when op reports an error, and the result returned is op's.
template <typename Op>
MMRESULT withStream(quintptr handle, bool input, Op op)
{
    const std::optional<OpenStream> s = findStream(handle, input);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    const MMRESULT r = op(*s->stream);
    s->backend->Changed(s->stream.get());
    return r;
}

MMRESULT headerCall(quintptr handle, bool input, WAVEHDR *hdr, UINT size,
                    MMRESULT (TWaveStream::*call)(WAVEHDR *))
{
    const std::optional<OpenStream> s = findStream(handle, input);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    if (!hdr || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    const MMRESULT r = ((*s->stream).*call)(hdr);
    // Of the header calls only Queue gives the stream new work, so Prepare and Unprepare leave the
    // back end alone.
    if (call == &TWaveStream::Queue)
        s->backend->Changed(s->stream.get());
    return r;
}

MMRESULT streamPosition(quintptr handle, bool input, MMTIME *time, UINT size)
{
    const std::optional<OpenStream> s = findStream(handle, input);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    if (size < sizeof(MMTIME))
        return MMSYSERR_INVALPARAM;
    return s->stream->Position(time);
}

template <typename Caps>
MMRESULT fillCaps(bool input, UINT id, Caps *caps, UINT size)
{
    const std::optional<Device> device = findDevice(input, id);
    if (!device)
        return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(Caps))
        return MMSYSERR_INVALPARAM;
    *caps = Caps{};
    // The structure was just cleared and at most MAXPNAMELEN - 1 bytes are copied, so the name
    // ends in a NUL even at full length.
    std::strncpy(caps->szPname, device->name.constData(), MAXPNAMELEN - 1);
    caps->dwFormats = device->formats;
    caps->wChannels = quint16(device->channels);
    caps->vDriverVersion = 0x0100;
    return MMSYSERR_NOERROR;
}

// The volume calls accept an open output handle or a plain device id. The handle is tried first;
// the two ranges do not meet, as handles start at 0x10000.
std::optional<UINT> outputDeviceOf(HWAVEOUT h)
{
    if (const std::optional<OpenStream> s = findStream(h, false))
        return s->stream->DeviceId();
    if (h < waveOutGetNumDevs())
        return UINT(h);
    return std::nullopt;
}

// One of a stream's frame counts (what an input lost, what an output played as silence).
MMRESULT streamFrameCount(quintptr h, bool input, quint64 (TWaveStream::*count)() const, quint64 *frames)
{
    const std::optional<OpenStream> s = findStream(h, input);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    if (!frames)
        return MMSYSERR_INVALPARAM;
    *frames = ((*s->stream).*count)();
    return MMSYSERR_NOERROR;
}

}  // namespace

// Only marks the lists as stale; the next lookup rebuilds them. Streams already open keep the back
// end stored with their handle. The mixer is reset after the lock is released, as the mutex must
// not be locked twice by one thread.
void SetAudioBackends(TAudioBackends backends)
{
    {
        DeviceLists &lists = deviceLists();
        std::lock_guard lock(lists.mutex);
        lists.mode = backends;
        lists.built = false;
    }
    MixerResetLevels();
}

TAudioBackends AudioBackends()
{
    DeviceLists &lists = deviceLists();
    std::lock_guard lock(lists.mutex);
    if (!lists.mode)
        lists.mode = defaultBackends();
    return *lists.mode;
}

// Gives each name a form that fits the caps structure and differs from the reserved names and from
// those before it, in the same order as the input. Characters outside printable ASCII become '?',
// and a blank name becomes "Audio device".
QStringList UniqueDeviceNames(const QStringList &names, const QStringList &reserved)
{
    constexpr int MaxLength = MAXPNAMELEN - 1;
    QSet<QString> taken(reserved.begin(), reserved.end());
    QStringList result;
    for (const QString &name : names) {
        QString clean;
        for (const QChar c : name)
            clean += (c.unicode() >= 0x20 && c.unicode() < 0x7F) ? c : QChar('?');
        clean = clean.trimmed();
        if (clean.isEmpty())
            clean = QStringLiteral("Audio device");
        QString candidate = clean.left(MaxLength).trimmed();
        for (int k = 2; taken.contains(candidate); ++k) {
            const QString suffix = QStringLiteral(" (%1)").arg(k);
            // The base is shortened to make room for the suffix. With a limit of 31, a second
            // device with the same 40-letter name keeps 27 letters and gets " (2)", again 31 in
            // all.
            candidate = clean.left(MaxLength - suffix.size()).trimmed() + suffix;
        }
        taken.insert(candidate);
        result << candidate;
    }
    return result;
}

// --- input ------------------------------------------------------------------------------------

UINT waveInGetNumDevs()
{
    return deviceCount(true);
}

MMRESULT waveInGetDevCaps(UINT deviceId, WAVEINCAPS *caps, UINT size)
{
    return fillCaps(true, deviceId, caps, size);
}

// The unnamed argument is ignored; the overload below leaves it out and otherwise does the same.
MMRESULT waveInOpen(HWAVEIN *handle, UINT deviceId, const WAVEFORMATEX *format,
                    quintptr dwCallback, quintptr, quint32 fdwOpen)
{
    return openStream(true, handle, deviceId, format, dwCallback, fdwOpen);
}

MMRESULT waveInOpen(HWAVEIN *handle, UINT deviceId, const WAVEFORMATEX *format,
                    quintptr dwCallback, quint32 fdwOpen)
{
    return openStream(true, handle, deviceId, format, dwCallback, fdwOpen);
}

MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR *hdr, UINT size)
{
    return headerCall(h, true, hdr, size, &TWaveStream::Prepare);
}

MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR *hdr, UINT size)
{
    return headerCall(h, true, hdr, size, &TWaveStream::Unprepare);
}

MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR *hdr, UINT size)
{
    return headerCall(h, true, hdr, size, &TWaveStream::Queue);
}

MMRESULT waveInStart(HWAVEIN h)
{
    return withStream(h, true, [](TWaveStream &s) { return s.Start(); });
}

MMRESULT waveInStop(HWAVEIN h)
{
    return withStream(h, true, [](TWaveStream &s) { return s.Stop(); });
}

MMRESULT waveInReset(HWAVEIN h)
{
    return withStream(h, true, [](TWaveStream &s) { return s.Reset(); });
}

MMRESULT waveInClose(HWAVEIN h)
{
    return closeStream(h, true);
}

MMRESULT waveInGetPosition(HWAVEIN h, MMTIME *time, UINT size)
{
    return streamPosition(h, true, time, size);
}

MMRESULT waveInGetLostFrames(HWAVEIN h, quint64 *frames)
{
    return streamFrameCount(h, true, &TWaveStream::LostFrames, frames);
}

quint64 waveInGetProcessLostFrames()
{
    return TWaveStream::ProcessLostFrames();
}

// --- output -----------------------------------------------------------------------------------

UINT waveOutGetNumDevs()
{
    return deviceCount(false);
}

MMRESULT waveOutGetDevCaps(UINT deviceId, WAVEOUTCAPS *caps, UINT size)
{
    const MMRESULT r = fillCaps(false, deviceId, caps, size);
    // Set only on success: after a failure caps may be null or too small to write to.
    if (r == MMSYSERR_NOERROR)
        caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    return r;
}

MMRESULT waveOutOpen(HWAVEOUT *handle, UINT deviceId, const WAVEFORMATEX *format,
                     quintptr dwCallback, quintptr, quint32 fdwOpen)
{
    return openStream(false, handle, deviceId, format, dwCallback, fdwOpen);
}

MMRESULT waveOutOpen(HWAVEOUT *handle, UINT deviceId, const WAVEFORMATEX *format,
                     quintptr dwCallback, quint32 fdwOpen)
{
    return openStream(false, handle, deviceId, format, dwCallback, fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT h, WAVEHDR *hdr, UINT size)
{
    return headerCall(h, false, hdr, size, &TWaveStream::Prepare);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT h, WAVEHDR *hdr, UINT size)
{
    return headerCall(h, false, hdr, size, &TWaveStream::Unprepare);
}

MMRESULT waveOutWrite(HWAVEOUT h, WAVEHDR *hdr, UINT size)
{
    return headerCall(h, false, hdr, size, &TWaveStream::Queue);
}

MMRESULT waveOutPause(HWAVEOUT h)
{
    return withStream(h, false, [](TWaveStream &s) { return s.Pause(); });
}

MMRESULT waveOutRestart(HWAVEOUT h)
{
    return withStream(h, false, [](TWaveStream &s) { return s.Restart(); });
}

MMRESULT waveOutReset(HWAVEOUT h)
{
    return withStream(h, false, [](TWaveStream &s) { return s.Reset(); });
}

MMRESULT waveOutClose(HWAVEOUT h)
{
    return closeStream(h, false);
}

MMRESULT waveOutGetStarvedFrames(HWAVEOUT h, quint64 *frames)
{
    return streamFrameCount(h, false, &TWaveStream::StarvedFrames, frames);
}

quint64 waveOutGetProcessStarvedFrames()
{
    return TWaveStream::ProcessStarvedFrames();
}

quint64 waveOutGetProcessStarvedFramesHeard(quint64 countedAfter, WaveTime beganBy)
{
    return TWaveStream::ProcessStarvedFramesHeard(countedAfter, beganBy);
}

MMRESULT waveOutTellStopped(HWAVEOUT h)
{
    const std::optional<OpenStream> s = findStream(h, false);
    if (!s)
        return MMSYSERR_INVALHANDLE;
    // Unlike the calls that go through withStream, this one does not notify the back end.
    s->stream->TellStopped();
    return MMSYSERR_NOERROR;
}

quint64 waveOutGetProcessStops()
{
    return TWaveStream::ProcessOutputStops();
}

// Sums up the outputs whose account up to until reports something missing. Each counts once in
// pendingOutputs and then as either dry or silent; only dry ones add to unsettledFrames.
MMRESULT waveOutGetProcessAccount(WaveTime until, WAVEOUTACCOUNT *account)
{
    if (!account)
        return MMSYSERR_INVALPARAM;
    // The streams are copied out under the lock and examined after it, so Account never runs with
    // the handle table locked. An output closed in between is still counted.
    std::vector<std::shared_ptr<TWaveStream>> outputs;
    {
        Handles &h = handles();
        std::lock_guard lock(h.mutex);
        for (const auto &[handle, open] : h.open)
            if (!open.stream->IsInput())
                outputs.push_back(open.stream);
    }
    *account = WAVEOUTACCOUNT{};
    // Read once, so all outputs are measured against the same moment. Waits of 40 and 250 ms give
    // a longestMs of 250, and a start later than now gives a negative value that cannot raise it.
    const WaveTime now = std::chrono::steady_clock::now();
    for (const std::shared_ptr<TWaveStream> &stream : outputs) {
        const TWaveStream::account a = stream->Account(until);
        if (!a.missing)
            continue;
        ++account->pendingOutputs;
        if (a.dry) {
            ++account->dryOutputs;
            account->unsettledFrames += a.unsettledFrames;
        } else {
            ++account->silentDevices;
        }
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - a.since).count();
        account->longestMs = std::max(account->longestMs, ms);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT h, MMTIME *time, UINT size)
{
    return streamPosition(h, false, time, size);
}

MMRESULT waveOutGetVolume(HWAVEOUT h, quint32 *volume)
{
    const std::optional<UINT> id = outputDeviceOf(h);
    if (!id)
        return MMSYSERR_INVALHANDLE;
    if (!volume)
        return MMSYSERR_INVALPARAM;
    *volume = WaveOutVolumeForStream(*id);
    return MMSYSERR_NOERROR;
}

// The level belongs to the device, not the stream: a handle is reduced to its device id, so two
// streams open on device 0 change the same volume.
MMRESULT waveOutSetVolume(HWAVEOUT h, quint32 volume)
{
    const std::optional<UINT> id = outputDeviceOf(h);
    if (!id)
        return MMSYSERR_INVALHANDLE;
    MixerSetOutputVolume(*id, volume);
    return MMSYSERR_NOERROR;
}
