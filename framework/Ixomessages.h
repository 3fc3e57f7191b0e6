#pragma once
// The program's own window messages and the thread messages instruments post to the sequencer.
// Window messages are always delivered synchronously to the receiving form (Perform, or SendMessage
// from another thread); none is posted to a window queue. WM_TRIGGER_DATA and WM_AUDIO_DATA run on
// the sending worker's thread, every other window message on the GUI thread (platform/Handles.h).
// The mixer notification MM_MIXM_CONTROL_CHANGE (977) lives with the other system messages in
// platform/Messages.h.
#include <QtGlobal>

// --- window messages (W = wParam, L = lParam) -------------------------------------------------
// 224..239 lie below the system's user range; they only ever travel by Perform/SendMessage.
inline constexpr quint32 WM_STOP_TRIGGER_WAIT = 224;   // W 0, L 0
inline constexpr quint32 WM_SOURCE_FINISHED = 226;     // W 0, L = the finished instrument's handle
inline constexpr quint32 WM_START_TRIGGER_WAIT = 234;  // W 0, L 0
inline constexpr quint32 WM_INSTRUMENT_STOP = 237;     // W 0, L 0
inline constexpr quint32 WM_INSTRUMENT_START = 239;    // W 0, L 0
inline constexpr quint32 WM_SEQUENCE_STEP = 1184;      // W = step index, L 0 (to the sequence editor)
inline constexpr quint32 WM_MSGBOX_ACCEPT = 1187;      // W 0, L = const char16_t *, NUL-terminated reply
inline constexpr quint32 WM_MSGBOX_CANCEL = 1188;      // W 0, L 0
inline constexpr quint32 WM_PLOT_MOUSE = 1200;         // W = PLOT_MOUSE_*, L 0 (an instrument to itself)
inline constexpr quint32 PLOT_MOUSE_DOWN = 1201;
inline constexpr quint32 PLOT_MOUSE_MOVE = 1202;
inline constexpr quint32 PLOT_MOUSE_UP = 1203;
inline constexpr quint32 WM_UPDATE_STATE = 1204;       // W 0, L 0: refresh commands and status
inline constexpr quint32 WM_SHOW_PROPERTIES = 1205;    // W 0, L = form handle, 0 = show none
inline constexpr quint32 WM_UPDATE_PROPERTY_ROW = 1206; // W = row index, L = owner form handle
inline constexpr quint32 WM_REFRESH_PROPERTIES = 1227; // W 0, L 0: rebuild and re-show the list
inline constexpr quint32 WM_SET_MODIFIED = 3584;       // W 0, L 1 set / 0 clear the set's modified flag
inline constexpr quint32 WM_TRIGGER_DATA = 64000;      // W 0, L = WAVEHDR * (trigger capture thread)
inline constexpr quint32 WM_AUDIO_DATA = 65280;        // capture: W 0, L = WAVEHDR *; player: W = total
                                                       // seconds, L = byte offset (both 0 at the end)

// --- thread messages posted to the sequencer thread (its id is the instrument's sequencerThreadId)
// 1184 is also a window message number above; thread and window messages never meet.
inline constexpr quint32 TM_INSTRUMENT_PENDING = 225;  // W 0, L = the instrument's handle
inline constexpr quint32 TM_NEXT_STEP = 1184;          // W 0, L 0
inline constexpr quint32 TM_INSTRUMENT_DONE = 3745;    // W 0, L = the instrument's handle
