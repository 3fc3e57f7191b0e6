#pragma once
// The end of an instrument's threads that hold a sound device (its trigger wait, its live capture,
// its stimulus): a stop waits for such a thread on the GUI thread, but never longer than
// TWorkerThread::EndWait, so a sound card that hangs as it closes cannot freeze the window. A
// thread still running then is left behind, and the instrument refuses to start until it has ended.
#include <QString>

#include <memory>

class TBaseIxoInstrumentForm;
class TWorkerThread;

// What a thread of the form's is called where it is told as left behind: "the <role> of <name> on
// "<device>"", the record device's name for an input, the playback device's for an output. Set it
// (TWorkerThread::SetName) before the thread starts.
QString DeviceThreadName(const TBaseIxoInstrumentForm &form, const QString &role, bool input);

// GUI thread. Tells a thread the form has let go of (its end handler cleared) to end, WM_QUIT, and
// waits for it, serving the GUI requests, for TWorkerThread::EndWait at most: true when it ended. A
// thread still running then (its device hangs as it closes) is left behind: a capture thread hands
// no block to the form any more (TCaptureThread::LetGoOfOwner), the form keeps it as leftBehind, and
// a notice names it, its device and the instrument.
bool EndDeviceThread(TBaseIxoInstrumentForm &form, const std::shared_ptr<TWorkerThread> &thread);

// A sequence run's report of the form's measurement is due (TBaseIxoInstrumentForm::reportDue, the
// run still driving the form) or being made (judging). GUI thread.
bool AwaitingReport(const TBaseIxoInstrumentForm &form);
// Why the form cannot start now, empty when it can: a report of its measurement is due or being
// made (AwaitingReport; a start would change what it judges), or a thread left
// behind that has not ended holds one of its devices, and another stream on it would be a second
// stream of the instrument on a device that hangs. GUI thread.
QString StartRefusal(const TBaseIxoInstrumentForm &form);
// With a StartRefusal, tells it in a notice and returns true; false when the form can start.
bool RefuseStartWhileLeftBehind(const TBaseIxoInstrumentForm &form);
