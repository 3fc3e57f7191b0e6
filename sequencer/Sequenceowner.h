#pragma once
// What a form that runs production test cycles (the operator panel) gives the sequence
// interpreter beyond a plain run. The interpreter finds it with dynamic_cast on its owner form; a
// form without it (the sequence editor) gets a trial run: the variables SERNO, SEQNO and LOTNO stand
// for themselves and no operator is told anything.
//
// Every call comes on the GUI thread, while the sequencer thread waits for it to return.
#include "platform/Handles.h"

#include <QByteArray>
#include <QString>

class ISequenceOwner
{
public:
    virtual ~ISequenceOwner() = default;

    // The current cycle's identity: the values of $SERNO$, $LOTNO$ and $SEQNO$.
    virtual QString SerialNumber() const = 0;
    virtual QString LotNumber() const = 0;
    virtual int SequenceNumber() const = 0;
    // What the operator entered at a SetSerial or SetLot step (possibly empty).
    virtual void SetSerialNumber(const QString &serial) = 0;
    virtual void SetLotNumber(const QString &lot) = 0;

    // A prompt is about to be shown: box is its handle, which may be answered with WM_MSGBOX_ACCEPT
    // or WM_MSGBOX_CANCEL while it is open; dataType 127 for a message, 128 for an input. The
    // panel pauses its timers and pushes a UserMessage with title and text to its clients.
    virtual void OperatorPromptOpened(HWND box, const QString &title, const QString &text, int dataType) = 0;
    // 100 ms after the prompt closed, or at once when its answer stopped the run: timers on again.
    virtual void OperatorPromptClosed() = 0;
    // A required answer was empty, so the run stops: the panel pushes a UserMessage with empty
    // title and text and dataType 0.
    virtual void OperatorInputRefused() = 0;

    // The run begins: the cycle's collected measurement results are emptied.
    virtual void ClearMeasurements() = 0;
    // An instrument reported into the cycle; json is its resultJson, never empty. The panel adds
    // it to the collected results, after a "," when they hold text already.
    virtual void AppendMeasurement(const QByteArray &json) = 0;
    // The command time-out ended the run. The panel sends its time-out reply from the run's end
    // handler, once the cycle has wound down and the next Start is taken.
    virtual void CommandTimedOut() = 0;
    // TM_DROP_RESULT: the cycle's node is to be deleted; the interpreter reports nothing more into it.
    virtual void DropCycle() = 0;
    // An Export step's file held the cycle's number already (another station wrote it, or a higher
    // one): the line carries seqNo, the next free one, and so does the cycle from now on. The run
    // has written it into the cycle node's "Seq No: " row.
    virtual void SequenceNumberTaken(int seqNo) { (void)seqNo; }
};
