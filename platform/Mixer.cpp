/*
 * Keeps a software level for each wave device and answers the mixer API calls from that store,
 * without touching any hardware level. A call first turns its object and flags into a mixer id
 * through resolve, then splits that id into input or output plus device id, and reads or writes
 * the maps in the one shared Mixers under its mutex. Changes are compared as levels before and
 * after the store, and a real change leads to notifyWindows once the mutex is free. Streams get
 * the result through MixerGain and WaveOutVolumeForStream.
 */
#include "platform/Mixer.h"

#include "platform/Handles.h"
#include "platform/Wavedevicebackend.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace {

struct OpenMixer {
    UINT mixerId = 0;
    HWND window = 0;   // 0: no notification
};

// State shared by all the calls, guarded by its mutex. A device without an entry in the maps
// counts as full level, so clearing them is enough to reset.
struct Mixers {
    std::mutex mutex;
    std::map<UINT, quint32> inputLevels;     // wave-in device id -> level
    std::map<UINT, quint32> outputVolumes;   // wave-out device id -> volume words (low A, high B)
    quintptr next = 0x20000;                            // never reads as a device or mixer id
    std::map<HMIXER, OpenMixer> open;
};

Mixers &mixers()
{
    // Built on the first call; the language makes that first construction safe between threads.
    static Mixers m;
    return m;
}

// Mixer ids: the output devices' mixers first, then the input devices'.
std::pair<bool, UINT> deviceOf(UINT mixerId)
{
    // With 2 outputs and 3 inputs, id 1 is output 1 and id 3 is input 1. The range is not checked
    // here, so callers pass an id that has already been validated against the device counts.
    const UINT outputs = waveOutGetNumDevs();
    return mixerId < outputs ? std::pair{false, mixerId} : std::pair{true, mixerId - outputs};
}

// The mixer id meant by object and the object-type bits of flags. A mixer handle passed with
// MIXER_OBJECTF_MIXER is taken as the handle, as callers often do.
MMRESULT resolve(HMIXEROBJ object, quint32 flags, bool allowHandle, UINT &mixerId)
{
    const quint32 type = flags & MIXER_OBJECTF_TYPEMASK;
    if (type == MIXER_OBJECTF_HMIXER || (allowHandle && type == MIXER_OBJECTF_MIXER)) {
        // Held only for this block, so the device counts below are asked without the mutex.
        std::lock_guard lock(mixers().mutex);
        const auto it = mixers().open.find(object);
        if (it != mixers().open.end()) {
            mixerId = it->second.mixerId;
            return MMSYSERR_NOERROR;
        }
        // Under MIXER_OBJECTF_MIXER an unknown handle falls through and is tried as a mixer id.
        // That is unambiguous because handles start at 0x20000, far above the ids.
        if (type == MIXER_OBJECTF_HMIXER)
            return MMSYSERR_INVALHANDLE;
    }
    const UINT outputs = waveOutGetNumDevs();
    const UINT inputs = waveInGetNumDevs();
    switch (type) {
    case MIXER_OBJECTF_MIXER:
        // Compared at the full width of object, before the narrowing to UINT, so a large value
        // cannot be cut down into a valid id.
        if (object >= outputs + inputs)
            return MMSYSERR_BADDEVICEID;
        mixerId = UINT(object);
        return MMSYSERR_NOERROR;
    case MIXER_OBJECTF_WAVEOUT:
        if (object >= outputs)
            return MMSYSERR_BADDEVICEID;
        mixerId = UINT(object);
        return MMSYSERR_NOERROR;
    case MIXER_OBJECTF_WAVEIN:
        if (object >= inputs)
            return MMSYSERR_BADDEVICEID;
        // Inputs follow the outputs: with 2 outputs, wave-in device 1 becomes mixer id 3, which
        // deviceOf turns back into input 1.
        mixerId = outputs + UINT(object);
        return MMSYSERR_NOERROR;
    default:
        return MMSYSERR_INVALFLAG;
    }
}

// The caller holds the mutex, here and in levelOf, since both take the state by reference and do
// not lock.
quint32 volumeOf(const Mixers &m, UINT outputId)
{
    const auto it = m.outputVolumes.find(outputId);
    return it == m.outputVolumes.end() ? 0xFFFFFFFFu : it->second;
}

// An output's level is the louder of its two channel volumes, as the system's endpoint volume
// reads; an input's level is its own.
quint32 levelOf(const Mixers &m, std::pair<bool, UINT> device)
{
    if (!device.first) {
        const quint32 volume = volumeOf(m, device.second);
        // Volume 0x4000C000 has A = 49152 and B = 16384, so the level is 49152.
        return std::max(volume & 0xFFFF, volume >> 16);
    }
    const auto it = m.inputLevels.find(device.second);
    return it == m.inputLevels.end() ? MixerLevelMax : it->second;
}

// Queues a change notice to every window that opened mixer mixerId. Called without the lock.
void notifyWindows(UINT mixerId)
{
    std::vector<std::pair<HWND, HMIXER>> notify;
    {
        // The receivers are copied out under the lock and queued after it is released. The mutex
        // is not recursive, so a caller that still held it would deadlock here.
        std::lock_guard lock(mixers().mutex);
        for (const auto &[h, o] : mixers().open)
            if (o.mixerId == mixerId && o.window)
                notify.emplace_back(o.window, h);
    }
    // Like a posted window message: delivered later by the GUI thread's event loop, never inside
    // the setter, so a handler that reads or sets levels itself cannot re-enter it.
    if (QCoreApplication *app = QCoreApplication::instance())
        for (const auto &[window, h] : notify)
            QMetaObject::invokeMethod(
                app, [window = window, h = h] { SendMessage(window, MM_MIXM_CONTROL_CHANGE, h, MixerLevelControlId); },
                Qt::QueuedConnection);
}

MMRESULT checkDetails(const MIXERCONTROLDETAILS *details)
{
    // Null and the structure size come first, as the later checks read its fields.
    if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    if (details->dwControlID != MixerLevelControlId)
        return MIXERR_INVALCONTROL;
    // cbDetails is the distance between channel values, so it must hold at least one whole value.
    if (details->cChannels == 0 || details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED)
        || !details->paDetails)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

void copyName(char *dst, size_t size, UINT mixerId)
{
    const auto [input, id] = deviceOf(mixerId);
    // Zero-filled, so a failed capability query gives an empty name.
    char name[MAXPNAMELEN] = {};
    if (input) {
        WAVEINCAPS caps;
        if (waveInGetDevCaps(id, &caps) == MMSYSERR_NOERROR)
            std::memcpy(name, caps.szPname, sizeof(name));
    } else {
        WAVEOUTCAPS caps;
        if (waveOutGetDevCaps(id, &caps) == MMSYSERR_NOERROR)
            std::memcpy(name, caps.szPname, sizeof(name));
    }
    // Longer names are cut to size - 1 characters, and the next line ends the text even then. size
    // must be at least 1.
    std::strncpy(dst, name, size - 1);
    dst[size - 1] = 0;
}

}  // namespace

UINT mixerGetNumDevs()
{
    return waveOutGetNumDevs() + waveInGetNumDevs();
}

MMRESULT mixerGetDevCaps(UINT mixerId, MIXERCAPS *caps, UINT size)
{
    if (mixerId >= mixerGetNumDevs())
        return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(MIXERCAPS))
        return MMSYSERR_INVALPARAM;
    *caps = MIXERCAPS{};
    copyName(caps->szPname, sizeof(caps->szPname), mixerId);
    caps->vDriverVersion = 0x0100;
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetID(HMIXEROBJ object, UINT *mixerId, quint32 flags)
{
    if (!mixerId)
        return MMSYSERR_INVALPARAM;
    return resolve(object, flags, true, *mixerId);
}

MMRESULT mixerOpen(HMIXER *mixer, UINT id, quintptr callback, quintptr, quint32 fdwOpen)
{
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    *mixer = 0;
    // Only no callback or a window is accepted; other callback kinds fail before a handle is made.
    const quint32 kind = fdwOpen & CALLBACK_TYPEMASK;
    if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW)
        return MMSYSERR_INVALFLAG;
    if (kind == CALLBACK_WINDOW && callback == 0)
        return MMSYSERR_INVALPARAM;
    if ((fdwOpen & MIXER_OBJECTF_TYPEMASK) == MIXER_OBJECTF_HMIXER)
        return MMSYSERR_INVALFLAG;
    UINT mixerId = 0;
    // Handles are not accepted here, so id is read purely as a mixer or wave device id.
    if (const MMRESULT r = resolve(id, fdwOpen, false, mixerId))
        return r;
    Mixers &m = mixers();
    std::lock_guard lock(m.mutex);
    // The counter only goes up, so a closed handle's number is not given out again.
    const HMIXER h = m.next++;
    m.open[h] = {mixerId, kind == CALLBACK_WINDOW ? HWND(callback) : 0};
    *mixer = h;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer)
{
    Mixers &m = mixers();
    std::lock_guard lock(m.mutex);
    // erase returns how many entries it removed, so closing the same handle twice fails the second
    // time.
    return m.open.erase(mixer) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfo(HMIXEROBJ object, MIXERLINE *line, quint32 flags)
{
    UINT mixerId = 0;
    if (const MMRESULT r = resolve(object, flags, true, mixerId))
        return r;
    if (!line || line->cbStruct < sizeof(MIXERLINE))
        return MMSYSERR_INVALPARAM;
    const bool input = deviceOf(mixerId).first;
    const quint32 componentType = input ? MIXERLINE_COMPONENTTYPE_DST_WAVEIN
                                        : MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    // The low four bits choose which field of line the caller filled in as the search key. It has
    // to be checked before line is cleared below.
    switch (flags & 0x0000000F) {
    case MIXER_GETLINEINFOF_DESTINATION:
        if (line->dwDestination != 0)
            return MIXERR_INVALLINE;
        break;
    case MIXER_GETLINEINFOF_LINEID:
        if (line->dwLineID != MixerLineId)
            return MIXERR_INVALLINE;
        break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE:
        if (line->dwComponentType != componentType)
            return MIXERR_INVALLINE;
        break;
    default:
        return MMSYSERR_INVALFLAG;
    }
    // Saved across the reset, which would otherwise replace the caller's structure size with the
    // default.
    const quint32 cb = line->cbStruct;
    *line = MIXERLINE{};
    line->cbStruct = cb;
    line->dwLineID = MixerLineId;
    line->fdwLine = MIXERLINE_LINEF_ACTIVE;
    line->dwComponentType = componentType;
    line->cChannels = 1;
    line->cControls = 1;
    copyName(line->szName, sizeof(line->szName), mixerId);
    // The short name has room for 15 characters and the terminator.
    copyName(line->szShortName, sizeof(line->szShortName), mixerId);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS *details, quint32 flags)
{
    UINT mixerId = 0;
    if (const MMRESULT r = resolve(object, flags, true, mixerId))
        return r;
    if (const MMRESULT r = checkDetails(details))
        return r;
    const auto device = deviceOf(mixerId);
    quint32 level;
    {
        std::lock_guard lock(mixers().mutex);
        level = levelOf(mixers(), device);
    }
    auto *bytes = static_cast<char *>(details->paDetails);
    // With 2 channels and cbDetails 8 the level lands at offsets 0 and 8. memcpy allows a buffer
    // of any alignment.
    for (quint32 c = 0; c < details->cChannels; ++c)
        std::memcpy(bytes + size_t(c) * details->cbDetails, &level, sizeof(level));
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, const MIXERCONTROLDETAILS *details, quint32 flags)
{
    UINT mixerId = 0;
    if (const MMRESULT r = resolve(object, flags, true, mixerId))
        return r;
    if (const MMRESULT r = checkDetails(details))
        return r;
    quint32 value;
    std::memcpy(&value, details->paDetails, sizeof(value));
    // 70000 becomes 65535. The limit also keeps the value within one 16-bit word, which the
    // packing of output volumes below relies on: 32768 is stored as 0x80008000.
    value = std::min(value, MixerLevelMax);

    const auto device = deviceOf(mixerId);
    {
        Mixers &m = mixers();
        std::lock_guard lock(m.mutex);
        const quint32 before = levelOf(m, device);
        // One value sets every channel alike: an output's balance goes with it.
        if (device.first)
            m.inputLevels[device.second] = value;
        else
            m.outputVolumes[device.second] = value | (value << 16);
        // Tested after the store, because equal levels can still mean a new volume: 0x4000C000 set
        // to level 49152 becomes 0xC000C000, without a notice. Leaving the block releases the
        // mutex, which notifyWindows takes itself.
        if (before == value)
            return MMSYSERR_NOERROR;
    }
    notifyWindows(mixerId);
    return MMSYSERR_NOERROR;
}

MMRESULT MixerGetLevel(HMIXER mixer, quint32 *level)
{
    if (!level)
        return MMSYSERR_INVALPARAM;
    MIXERCONTROLDETAILS_UNSIGNED value;
    MIXERCONTROLDETAILS details;
    details.dwControlID = MixerLevelControlId;
    details.cChannels = 1;
    details.cbDetails = sizeof(value);
    details.paDetails = &value;
    // Asking for a handle explicitly makes a number that is not an open handle fail instead of
    // being tried as a mixer id.
    const MMRESULT r = mixerGetControlDetails(mixer, &details, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE);
    // On failure *level keeps what the caller had in it.
    if (r == MMSYSERR_NOERROR)
        *level = value.dwValue;
    return r;
}

MMRESULT MixerSetLevel(HMIXER mixer, quint32 level)
{
    MIXERCONTROLDETAILS_UNSIGNED value{level};
    MIXERCONTROLDETAILS details;
    details.dwControlID = MixerLevelControlId;
    details.cChannels = 1;
    details.cbDetails = sizeof(value);
    details.paDetails = &value;
    return mixerSetControlDetails(mixer, &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
}

double MixerGain(bool input, UINT deviceId)
{
    std::lock_guard lock(mixers().mutex);
    // Level 49152 gives about 0.75. An output's gain follows its louder channel alone, and a
    // device id without a stored level gives 1.0.
    return levelOf(mixers(), {input, deviceId}) / double(MixerLevelMax);
}

void MixerResetLevels()
{
    // Open handles stay valid, and no window is notified of the reset.
    std::lock_guard lock(mixers().mutex);
    mixers().inputLevels.clear();
    mixers().outputVolumes.clear();
}

void MixerSetOutputVolume(UINT deviceId, quint32 volume)
{
    bool changed;
    {
        Mixers &m = mixers();
        std::lock_guard lock(m.mutex);
        const quint32 before = levelOf(m, {false, deviceId});
        m.outputVolumes[deviceId] = volume;
        // Levels are compared, not volume words: going from 0x4000C000 to 0xC0004000 swaps the
        // channels but leaves the level at 49152, so no notice goes out.
        changed = levelOf(m, {false, deviceId}) != before;
    }
    // Output mixers come first, so the mixer id is the device id.
    if (changed)
        notifyWindows(deviceId);
}

quint32 WaveOutVolumeForStream(UINT deviceId)
{
    std::lock_guard lock(mixers().mutex);
    // Gives both channel words, so the balance that MixerGain leaves out is kept; 0xFFFFFFFF if
    // none was stored.
    return volumeOf(mixers(), deviceId);
}
