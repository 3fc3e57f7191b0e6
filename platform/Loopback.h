#pragma once
// Settings of the built-in loopback wave device: what is played on its output is captured on its
// input, sample-aligned, through an optional simulated device under test (Loopbackdut.h).
// Callable from any thread; changes apply to running streams within one clock step.
//
// All streams share one time line, as on a duplex device behind a sound server: an input
// captures, frame by frame, the sum of the outputs running (mono output reaches both channels, a
// mono input takes channel A), so an output and an input of the same rate started at the same
// position line up sample for sample (plus the device's delay). Outputs of another rate reach it
// converted to its rate (Rateconverter.h), a constant delay later and whole, without a gap, to the
// last frame played (also when the output closes right after its play). The device under
// test works at the input's rate. Sample formats are converted (full scale maps to full scale).
// Several outputs and inputs may be open at once.
#include "platform/Loopbackdut.h"
#include "platform/Wavedevice.h"

#include <QString>

struct TLoopbackClock {
    // false: paced by a clock at `speed` times real time; an output that runs dry plays silence
    // and an input without a free buffer loses what it would have captured (and counts it, see
    // waveInGetLostFrames), as on a real device. After a stall of the clock it runs at most one
    // device buffer (0.1 s of the streams' time) at once and skips the rest of the stalled time
    // on every stream alike, as a device that overran does, so a capture owner with buffers free
    // for 0.1 s loses nothing.
    // true: no pacing at all. The time line advances as fast as the streams allow and waits for
    // them: for an output that is running dry, for a started input without a free buffer, and for
    // an input that has buffers queued but is not yet started (so a capture started right after a
    // play begins still catches it from its first frame). Nothing is lost. A stream that keeps
    // the time line waiting for stallMs of real time in one state is passed over (silence, or
    // frames not captured and counted as lost) until its state changes or, for a waiting input,
    // a new play begins; the stall is timed per stream from that change or play, so a capture
    // started within
    // stallMs of a play beginning always catches it. A play begins when an output with nothing
    // left to play is given frames, however soon after its last buffer came back.
    bool freeRunning = false;
    double speed = 1.0;
    int stallMs = 250;
};
void SetLoopbackClock(const TLoopbackClock &clock);
TLoopbackClock LoopbackClock();

// The device under test; at start-up the one described by IXO_LOOPBACK_DUT (a text that does not
// parse is reported with qWarning and ignored). Replacing it restarts the filters' state.
void SetLoopbackDut(const LoopbackDut &dut);
LoopbackDut CurrentLoopbackDut();

// For tests, standing in for a device that hangs as it closes: while held, every close of a
// loopback stream (waveInClose, waveOutClose) waits until the hold is let go. The streams still
// open run on, and new ones open as usual.
void HoldLoopbackClose(bool hold);
// The closes waiting for the hold now.
int HeldLoopbackCloses();

// The loopback's device name, the same for its input and its output.
QString LoopbackDeviceName();
// Ids of the loopback's input and output in the current device list (the last ids).
UINT LoopbackInputDeviceId();
UINT LoopbackOutputDeviceId();
