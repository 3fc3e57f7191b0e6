#pragma once
// The trigger wait of an instrument: armed by the sequencer's WM_START_TRIGGER_WAIT, it listens on
// the record device with a capture thread of its own, judges every block on that thread, and when a
// block meets the condition it asks the GUI thread to start the measurement: the GUI thread stops
// the wait, waits for the capture thread to end (its device closed; EndTriggerThread bounds the
// wait), waits the start-up delay on a timer, and starts the measurement unless the form is
// closing or has been armed again meanwhile.
#include "platform/Wavedevice.h"

#include <QString>

#include <memory>

class TBaseIxoInstrumentForm;
class TWorkerThread;

// GUI thread (from another thread the call is carried there). Arms the wait (startedByTrigger 1),
// stops a previous wait and ends its thread, opens the devices and starts listening
// ("Waiting..."), then tells the sequencer, if any: TM_INSTRUMENT_PENDING, and TM_NEXT_STEP at
// once when the step does not wait for the trigger. When no device can listen it disarms, says
// "Idle" and tells the sequencer TM_NEXT_STEP only, so a sequence never waits for a trigger that
// cannot come; so it does, after a notice, while StartRefusal refuses the instrument's starts.
void StartTriggerWait(TBaseIxoInstrumentForm &form);
// GUI thread (carried there from another thread). Disarms the wait (startedByTrigger 0; a firing
// whose start-up delay still runs starts nothing), and with a trigger thread running says "Idle",
// lets go of it and ends it (EndTriggerThread: waits until it has ended, or leaves it behind), so
// the instrument listens no more once this returns. The firing's own stop leaves the mark for the
// start it makes.
void StopTriggerWait(TBaseIxoInstrumentForm &form);
// The trigger capture thread's block handler (WM_TRIGGER_DATA). Judges the block with the settings
// taken when the wait was armed; fires at most once per wait. Does nothing on any other thread.
void DetectTrigger(TBaseIxoInstrumentForm &form, const WAVEHDR *header);
// GUI thread. Tells a trigger thread the form let go of to end and waits for it, serving the
// GUI requests, for TWorkerThread::EndWait at most: true when it ended. A thread still running
// then (its device hangs as it closes) is left behind: no block of it reaches the form any more,
// the form keeps it as triggerLeftBehind, and a notice names it, its device and the instrument.
bool EndTriggerThread(TBaseIxoInstrumentForm &form, const std::shared_ptr<TWorkerThread> &thread);
// Why the form cannot start now, empty when it can: a trigger thread left behind that has not
// ended holds the record device, and another capture or wait on it would be a second stream of
// the instrument on a device that hangs. GUI thread.
QString StartRefusal(const TBaseIxoInstrumentForm &form);
// With a StartRefusal, tells it in a notice and returns true; false when the form can start.
bool RefuseStartWhileLeftBehind(const TBaseIxoInstrumentForm &form);
