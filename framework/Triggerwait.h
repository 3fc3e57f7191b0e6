#pragma once
// The trigger wait of an instrument: armed by the sequencer's WM_START_TRIGGER_WAIT, it listens on
// the record device with a capture thread of its own, judges every block on that thread, and when a
// block meets the condition it asks the GUI thread to start the measurement: the GUI thread stops
// the wait, waits for the capture thread to end (its device closed; EndDeviceThread bounds the
// wait), waits the start-up delay on a timer, and starts the measurement unless the form is
// closing or has been armed again meanwhile.
#include "platform/Wavedevice.h"

class TBaseIxoInstrumentForm;

// GUI thread (from another thread the call is carried there). Arms the wait (startedByTrigger 1),
// stops a previous wait and ends its thread, opens the devices and starts listening
// ("Waiting..."), then tells the sequencer, if any: TM_INSTRUMENT_PENDING, and TM_NEXT_STEP at
// once when the step does not wait for the trigger. When no device can listen it disarms, says
// "Idle" and tells the sequencer TM_NEXT_STEP only, so a sequence never waits for a trigger that
// cannot come; so it does, after a notice, while StartRefusal (Devicethreads.h) refuses the
// instrument's starts.
void StartTriggerWait(TBaseIxoInstrumentForm &form);
// GUI thread (carried there from another thread). Disarms the wait (startedByTrigger 0; a firing
// whose start-up delay still runs starts nothing), and with a trigger thread running says "Idle",
// lets go of it and ends it (EndDeviceThread: waits until it has ended, or leaves it behind), so
// the instrument listens no more once this returns. The firing's own stop leaves the mark for the
// start it makes.
void StopTriggerWait(TBaseIxoInstrumentForm &form);
// The trigger capture thread's block handler (WM_TRIGGER_DATA). Judges the block with the settings
// taken when the wait was armed; fires at most once per wait. Does nothing on any other thread.
void DetectTrigger(TBaseIxoInstrumentForm &form, const WAVEHDR *header);
