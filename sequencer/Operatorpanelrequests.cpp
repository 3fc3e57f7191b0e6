/*
 * Executes one text request from a TCP client against the operator panel, its measurement set or
 * another instrument. A short-lived Request object parses the line, then branches on the target:
 * the connection itself, the sequence, or else an instrument looked up by name. Replies quote the
 * request text kept in the panel, so that text is stored before anything can answer. Sequence
 * edits act directly on the set's line list and share one closing step that marks the set modified
 * and confirms. Some requests deliberately end without a reply, so a silent return is not the same
 * as an unknown method.
 */
#include "sequencer/Operatorpanelrequests.h"

#include "framework/Ixomessages.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Panelprotocol.h"
#include "sequencer/Sequencerthread.h"
#include "sequencer/Sequencestep.h"

namespace {

using namespace PanelProtocol;

// A line that would let a remote client start a program or write a file on the station.
bool IsProgramStep(const QString &line)
{
    const SequenceStep step = SplitStepLine(line);
    if (!step.runnable || step.target != u"Sequence")
        return false;
    return step.command == u"Execute" || step.command == u"OnPassExecute" || step.command == u"OnFailExecute" ||
           step.command == u"Export";
}

class Request
{
public:
    Request(TOperatorPanelForm &panel, const QString &line) : panel_(panel), line_(line) {}

    // The two fixed targets are tested before the instrument lookup, so an instrument called "Ixo"
    // or "Sequence" cannot be reached by its name.
    void Run()
    {
        // Has to come first: Reply and the data responses read lastRequest, and even an invalid
        // line is answered with its own text.
        panel_.lastRequest = line_;
        r_ = ParsePanelRequest(line_);
        if (!r_.valid)
            return Reply(NotFound);
        if (r_.target == u"Ixo")
            return Ixo();
        if (r_.target == u"Sequence")
            return Sequence();
        Instrument();
    }

private:
    void Reply(int code) { panel_.SendResponse(PanelPlainResponse(code, panel_.lastRequest)); }

    void Ixo()
    {
        if (r_.method == u"Status")
            return;
        if (r_.method == u"Disconnect")
            return panel_.DisconnectClients();
        Reply(NotFound);
    }

    // A reference to the live list, so edits need no writing back. It dereferences Mset, which
    // Sequence checks before any use.
    QStringList &Lines() { return panel_.Mset->sequence; }

    // Common end of every edit. SendMessage returns after the owner has handled the message, so
    // the set is already marked when the client reads Complete.
    void Modified()
    {
        SendMessage(panel_.OwnerHandle(), WM_SET_MODIFIED, 0, 1);
        Reply(Complete);
    }

    void Sequence()
    {
        const QString &m = r_.method;
        // Methods that need a parameter test this in their condition, so "Delete" without one
        // falls through to the final NotFound, not BadParameter.
        const bool has = !r_.parameters.isEmpty();
        if (!panel_.Mset)
            return Reply(NotFound);
        if (m == u"Start" || m == u"Restart") {
            if (!panel_.StartFromClient(m == u"Restart"))
                Reply(BadParameter); // nothing to run: no box waits for an operator on the station
            return;
        }
        if (m == u"Show") {
            const QStringList lines = Lines();
            return panel_.SendResponse(PanelResponseLine(Complete, dtList, panel_.lastRequest,
                                                         [&](TJsonWriter &w) { AddListData(w, lines); }));
        }
        if (m == u"MeasureList")
            return MeasureList();
        if (m == u"ClearAll") {
            Lines().clear();
            return Modified();
        }
        if (m == u"Delete" && has) {
            const std::optional<int> n = PanelWholeNumber(PanelParameter(r_.parameters, 0));
            // Valid indexes are 0 to size - 1: with 3 lines, 2 is accepted and 3 is refused.
            // removeAt requires an index in range.
            if (!n || *n < 0 || *n >= Lines().size())
                return Reply(BadParameter);
            Lines().removeAt(*n);
            return Modified();
        }
        if (m == u"Add" && has) {
            const QString line = r_.parameters;
            if (line.isEmpty() || Refused(line))
                return Reply(BadParameter);
            Lines().append(line);
            return Modified();
        }
        if (m == u"Insert" && has) {
            const PanelInsertArguments a = SplitInsertParameters(r_.parameters);
            const std::optional<int> n = PanelWholeNumber(a.index);
            // One more index than for Delete is allowed: with 3 lines, 3 inserts after the last
            // one. All checks come before the insert, so a refused request leaves the sequence
            // unchanged.
            if (!n || *n < 0 || *n > Lines().size() || a.line.isEmpty() || Refused(a.line))
                return Reply(BadParameter);
            Lines().insert(*n, a.line);
            return Modified();
        }
        if (m == u"UserReplay") {
            if (!panel_.PromptOpen())
                return;
            const HWND box = panel_.openPrompt.box;
            if (has) {
                // The message carries only a pointer to the characters. The local string keeps
                // them alive until SendMessage returns, so this must not become a posted message.
                const QString text = r_.parameters;
                SendMessage(box, WM_MSGBOX_ACCEPT, 0, qintptr(text.utf16()));
            } else {
                SendMessage(box, WM_MSGBOX_CANCEL, 0, 0);
            }
            return;
        }
        if ((m == u"SetSerial" || m == u"SetLot") && has) {
            const QString value = PanelParameter(r_.parameters, 0);
            (m == u"SetSerial" ? panel_.pendingSerNo : panel_.pendingLotNo) = value;
            panel_.ShowCycleIdentity();
            return Reply(value.isEmpty() ? BadParameter : Complete);
        }
        Reply(NotFound);
    }

    // Shared by Add and Insert. The setting is read on every call, so a change applies from the
    // next request; lines already in the sequence are not checked again.
    bool Refused(const QString &line) const
    {
        return panel_.settings.tcpProgramSteps != 1 && IsProgramStep(line);
    }

    // Searches all lines as one text; the line breaks keep a name from matching across two lines.
    // The result follows the order of the instrument list, not that of the sequence.
    void MeasureList()
    {
        const QString text = Lines().join(u'\n');
        QStringList names;
        for (TBaseIxoInstrumentForm *form : TSequencerThread::Instruments(panel_.Owner()))
            if (qobject_cast<TSineMeasureForm *>(form) && text.contains(form->Name()))
                names.append(form->Name());
        panel_.SendResponse(PanelResponseLine(Complete, dtList, panel_.lastRequest,
                                              [&](TJsonWriter &w) { AddListData(w, names); }));
    }

    void Instrument()
    {
        TBaseIxoInstrumentForm *form = TSequencerThread::FindInstrument(panel_.Owner(), r_.target);
        if (!form)
            return Reply(NotFound);
        if (r_.method == u"Start") {
            // The panel can be found as an instrument itself; its start then takes the same route
            // as Sequence.Start and can answer BadParameter.
            if (form == &panel_) {
                if (!panel_.StartFromClient(false))
                    Reply(BadParameter);
                return;
            }
            SendMessage(form->Handle(), WM_INSTRUMENT_START, 0, 0);
            return;
        }
        if (r_.method == u"Data")
            return Data(*form);
        Reply(NotFound);
    }

    // Copies the trace inside the inner block, so d is gone before the reply is built and sent.
    void Data(const TBaseIxoInstrumentForm &form)
    {
        std::vector<float> x, y;
        int last = 0;
        {
            auto d = form.Data();
            // This is the highest point index, not the number of values: 3 means points 0 to 3, so
            // both arrays need at least 4 entries and 4 are copied. With 0 or too short an array,
            // x stays empty and the client gets BadParameter.
            last = d->traceCount;
            // A trace is points 0 .. traceCount, held by both arrays.
            if (last > 0 && qsizetype(d->traceX.size()) > last && qsizetype(d->traceA.size()) > last) {
                x.assign(d->traceX.begin(), d->traceX.begin() + last + 1);
                y.assign(d->traceA.begin(), d->traceA.begin() + last + 1);
            }
        }
        if (x.empty())
            return Reply(BadParameter);
        const int unit = form.Scaling;
        panel_.SendResponse(PanelResponseLine(Complete, dtXYData, panel_.lastRequest,
                                              [&](TJsonWriter &w) { AddXYData(w, unit, x, y, last); }));
    }

    TOperatorPanelForm &panel_;
    const QString line_;
    // Filled by Run before any handler reads it.
    PanelRequest r_;
};

} // namespace

// The Request lives only for this call and holds the panel by reference; whatever must last
// between requests is kept in the panel.
void HandlePanelRequest(TOperatorPanelForm &panel, const QString &line)
{
    Request(panel, line).Run();
}
