#pragma once
// Mixers reduced to what the program uses: one mixer per wave device (the output devices' mixers
// first, in device order, then the input devices'), each with one destination line holding one
// level control, id 2, one channel, 0..65535. The level is a software gain (level / 65535) in the
// device's streams; every mixer starts at 65535 (unity) and keeps its level for the process.
//
// An output device has one setting seen two ways, as on the systems the program was designed
// for: its two channel volumes (waveOutSetVolume), whose louder one is its mixer level. Setting the
// mixer level sets both channels to it; setting the volume changes the level read back.
//
// A form that opens a mixer with CALLBACK_WINDOW and its window handle is told about every
// change of the level, made through any handle or by an output's volume: MM_MIXM_CONTROL_CHANGE with wParam = the handle
// it opened and lParam = the control id. The notice is queued to the GUI thread's event loop and
// delivered there with SendMessage, as a posted window message would be, so the handler may read
// or set mixer levels itself; a form closed in the meantime gets nothing.
//
// All functions are thread-safe. Handles are never reused; a closed or unknown handle gives
// MMSYSERR_INVALHANDLE.
#include "platform/Wavedevice.h"

using HMIXER = quintptr;     // 0 = none
using HMIXEROBJ = quintptr;  // a mixer handle, a mixer id or a wave device id, as the flags say

// How a HMIXEROBJ / mixer id argument is meant.
inline constexpr quint32 MIXER_OBJECTF_MIXER = 0x00000000, MIXER_OBJECTF_WAVEOUT = 0x10000000,
                         MIXER_OBJECTF_WAVEIN = 0x20000000, MIXER_OBJECTF_HMIXER = 0x80000000,
                         MIXER_OBJECTF_TYPEMASK = 0xF0000000;
// Query kinds; every kind describes the one line and the one control there is.
inline constexpr quint32 MIXER_GETLINEINFOF_DESTINATION = 0, MIXER_GETLINEINFOF_LINEID = 2,
                         MIXER_GETLINEINFOF_COMPONENTTYPE = 3,
                         MIXER_GETCONTROLDETAILSF_VALUE = 0, MIXER_SETCONTROLDETAILSF_VALUE = 0;
inline constexpr MMRESULT MIXERR_INVALLINE = 1024, MIXERR_INVALCONTROL = 1025,
                          MIXERR_INVALVALUE = 1026;
inline constexpr quint32 MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4,
                         MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr quint32 MIXERLINE_LINEF_ACTIVE = 1;

inline constexpr quint32 MixerLevelControlId = 2;  // the level control of every mixer
inline constexpr quint32 MixerLineId = 0;          // its line
inline constexpr quint32 MixerLevelMax = 65535;

struct MIXERCAPS {
    quint16 wMid = 0;
    quint16 wPid = 0;
    quint32 vDriverVersion = 0;
    char szPname[MAXPNAMELEN] = {};  // the wave device's name
    quint32 fdwSupport = 0;
    quint32 cDestinations = 1;
};

struct MIXERLINE {
    quint32 cbStruct = sizeof(MIXERLINE);
    quint32 dwDestination = 0;
    quint32 dwSource = 0;
    quint32 dwLineID = 0;
    quint32 fdwLine = 0;
    quintptr dwUser = 0;
    quint32 dwComponentType = 0;
    quint32 cChannels = 0;
    quint32 cConnections = 0;
    quint32 cControls = 0;
    char szShortName[16] = {};
    char szName[64] = {};
};

struct MIXERCONTROLDETAILS {
    quint32 cbStruct = sizeof(MIXERCONTROLDETAILS);
    quint32 dwControlID = 0;
    quint32 cChannels = 0;         // 1; with more every channel reads the same level
    quint32 cMultipleItems = 0;
    quint32 cbDetails = 0;         // sizeof(MIXERCONTROLDETAILS_UNSIGNED)
    void *paDetails = nullptr;     // cChannels values
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    quint32 dwValue = 0;
};

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCaps(UINT mixerId, MIXERCAPS *caps, UINT size = sizeof(MIXERCAPS));
// The mixer id of a mixer handle, a mixer id or a wave device id (flags say which).
MMRESULT mixerGetID(HMIXEROBJ object, UINT *mixerId, quint32 flags);
// id is a mixer id, or a wave device id with MIXER_OBJECTF_WAVEIN / MIXER_OBJECTF_WAVEOUT.
// fdwOpen may add CALLBACK_WINDOW with callback = the form's window handle (HWND).
// Failures: MMSYSERR_BADDEVICEID, MMSYSERR_INVALFLAG, MMSYSERR_INVALPARAM; *mixer is then 0.
MMRESULT mixerOpen(HMIXER *mixer, UINT id, quintptr callback, quintptr instance, quint32 fdwOpen);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetLineInfo(HMIXEROBJ object, MIXERLINE *line, quint32 flags);
// Reads the level (control 2) into paDetails: MIXERR_INVALCONTROL for another control,
// MMSYSERR_INVALPARAM for a short or missing detail buffer.
MMRESULT mixerGetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS *details, quint32 flags);
// Sets the level from the first value, limited to 0..65535, and notifies when it changed.
MMRESULT mixerSetControlDetails(HMIXEROBJ object, const MIXERCONTROLDETAILS *details, quint32 flags);

// The level control (id 2) of an open mixer handle, read or set in one call.
MMRESULT MixerGetLevel(HMIXER mixer, quint32 *level);
MMRESULT MixerSetLevel(HMIXER mixer, quint32 level);

// The gain level / 65535 that streams of wave device deviceId apply. Leaf lock: safe to call
// from a back end's thread.
double MixerGain(bool input, UINT deviceId);
// Every level and output volume back to 65535 (the device list was rebuilt).
void MixerResetLevels();
// The store behind waveOutSetVolume: the channel volumes of output device deviceId (low word A,
// high word B); notifies the mixer's windows when its level (the louder channel) changes.
void MixerSetOutputVolume(UINT deviceId, quint32 volume);
