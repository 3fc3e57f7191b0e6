#pragma once
// MeasurementResult: what an instrument hands to a test cycle when its measurement in the cycle is
// complete. Every instrument that judges its measurement builds its ReportResult on it, so that all
// of them report the same way:
//
//   int TMyForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
//   {
//       MeasurementResult r(*this, cycleNode, resultTree);  // node "Title", the four identity keys
//       r.CheckMeasured(haveTrace);                           // only a missing measurement adds a row
//       r.CheckLimits(CheckLimits(0) == 0);                   // "Limits: PASSED", "Limits":1
//       return r.Finish(*this);                               // "OverallResult", resultJson, 0 / -1
//   }
//
// The result tree (Resultnode.h): the constructor appends the instrument node under the cycle node,
// captioned with the instrument's Title; each check appends its rows under the instrument node
// (image 11 passed, 10 failed, 12 a plain value); Finish gives the instrument node image 11 when
// every check passed, else 10. A null cycle node builds no tree, the JSON all the same.
//
// The JSON object (dsp/Jsonwriter.h: compact, keys in the order added, non-finite numbers as null):
//   "MeasureName"   string  the instrument's component name (how steps and TCP requests call it)
//   "MeasureTitle"  string  its Title
//   "MeasureClass"  number  its kind (1 swept sine, 2 impulse, 3 analyzer, 5 meter, 50 Thiele/Small, ...)
//   "MeasureType"   number  its subkind
//   ... the instrument's own keys, in its own order ("Measurement":0, and "MeasurementFault"
//       where it is known why, only when nothing was measured; "Capture":0 and "CaptureFault"
//       only when the capture was not faithful;
//       "Limits" 1 / 0 for the limit-line check) ...
//   "OverallResult" number  1 passed, 0 failed; always the last key
// Finish stores the text in the form's resultJson, which the sequencer appends to the cycle's
// Measurements with AppendMeasurement.
//
// The verdict: the result starts passed; any failed check fails it, and so does any number that
// was not finite (written as null): a result that holds no number is never a pass.
//
// The pass and fail words are "PASSED" and "FAILED", or the operator panel's own texts when the
// result tree's root carries them (TResultNode::passText / failText).
//
// The verdict field of a results line (Resultsexport.h): the rows that say the pass or fail word
// (CheckLimits, AddVerdictRow: the limits row of the analyzer, impulse response, swept sine and a
// multimeter or LCR meter whose value check is on; a read-out's verdict row). A report without
// one (a meter whose value check is off, a read-out without a limit, the Thiele/Small calculator)
// has its value rows (AddValueRow) stand for it. When the report fails, Finish sets the line text
// (TResultNode::lineText) of every verdict row that says the pass word to its label and the fail
// word; without verdict rows, of the value rows whose own check failed, or of every value row when
// none did (a fault, nothing measured), to the label, the fail word and the value in parentheses:
// "Value: FAILED (439.434 mVrms)". The rows' texts stay what each check found, and a line has the
// same fields either way.
//
// Threads: ReportResult runs on the GUI thread for the sequencer thread, which waits
// (TWorkerThread::Synchronize); a live instrument's report first waits for the outputs' account of
// its last block, serving the workers' requests (Capturefault.h), and a start one brings meanwhile
// is refused (TBaseIxoInstrumentForm::judging). A MeasurementResult belongs to the thread that made
// it and touches no widget. The tree it fills is plain data that the operator panel shows on the
// GUI thread afterwards.
#include "dsp/Jsonwriter.h"
#include "framework/Capturefault.h"
#include "framework/Resultnode.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TBaseIxoInstrumentForm;

// Why a live instrument (the analyzer, the meter) has no block of the judging run's own: its
// capture was no part of the run, "the instrument did not measure in this cycle"; or no block was
// completed while it ran, "no block was completed in the step: " + block + " takes 0.683 s at
// 192000 Hz", and then "and the capture ran for 0.500 s" where that was too short for one, or
// "and none came in the 0.800 s the capture ran" where the device delivered none in time (a
// station paused). block says what one is: "a block for the FFT of 131072 points". ranSeconds
// below 0: not known.
QString NoBlockReason(bool capturedInRun, const QString &block, double blockSeconds, double rate, double ranSeconds);

class MeasurementResult
{
public:
    struct Identity {
        QString name;
        QString title;
        int kind = 0;
        int subkind = 0;
    };

    // Starts the report: the instrument node under cycleNode and the four identity keys. The words
    // come from resultTree's root texts when they are set.
    MeasurementResult(const Identity &identity, TResultNode *cycleNode, const TResultNode *resultTree = nullptr);
    // The identity of form (Name, Title, kind, subkind).
    MeasurementResult(const TBaseIxoInstrumentForm &form, TResultNode *cycleNode,
                      const TResultNode *resultTree = nullptr);

    const QString &PassWord() const { return passWord_; }
    const QString &FailWord() const { return failWord_; }

    // A row under the instrument node (nothing without a tree).
    void AddRow(const QString &text, int image);
    // A verdict row: label + the pass or fail word (image 11 or 10), and after a fail word the
    // reason in parentheses when one is given. Fails nothing by itself. Returns pass.
    bool AddVerdictRow(const QString &label, bool pass, const QString &failReason = QString());
    // A row of a value (label + value, image as given) that stands for the verdict of a report
    // without verdict rows. Fails nothing by itself.
    void AddValueRow(const QString &label, const QString &value, int image);
    // The object, for an instrument's own keys.
    TJsonWriter &Json() { return json_; }
    // Fails the result (a check of the instrument's own failed).
    void Fail() { passed_ = false; }
    // So far: no check failed and every number was finite.
    bool Passed() const { return passed_ && json_.Finite(); }

    // Nothing was measured (no trace, a failed computation): the row "Measurement: " and the fail
    // word (image 10), "Measurement":0, and the result fails. Why, when given, follows the fail
    // word in parentheses, "Measurement: FAILED (no block was completed in the step: ...)", and is
    // "MeasurementFault". A measurement adds nothing. Returns measured.
    bool CheckMeasured(bool measured, const QString &why = QString());
    // The capture's check: a capture that lost frames or reached full scale (Capturefault.h)
    // adds the row "Capture: " + the fail word + " (" + the reason + ")" (image 10),
    // "Capture":0 and "CaptureFault": the reason, and fails the result. A faithful capture adds
    // nothing. Returns whether it was faithful.
    bool CheckCapture(const capturefault &fault);
    // The limit-line check: the verdict row label + the pass or fail word (image 11 or 10) and
    // "Limits" 1 or 0; a fail fails the result. A fail's reason, when given, follows the fail word
    // in the same row: "Limit: FAILED (...)". Returns pass.
    bool CheckLimits(bool pass, const QString &label = QStringLiteral("Limits: "), const QString &failReason = QString());

    // Ends the report: the instrument node's image, the verdict field's line text of a failed
    // report, and "OverallResult" as the last key. 0 passed, -1 failed. Call it once.
    int Finish();
    // Finish, then form.resultJson := Text().
    int Finish(TBaseIxoInstrumentForm &form);
    // The object's text (complete after Finish).
    QByteArray Text() const { return json_.Text(); }

    // The cycle's Measurements: json appended after a ',' when measurements already holds text; an
    // empty json adds nothing. MeasurementsArray gives the JSON array of them ("[]" when empty).
    static void AppendMeasurement(QByteArray &measurements, const QByteArray &json);
    static QByteArray MeasurementsArray(const QByteArray &measurements) { return '[' + measurements + ']'; }

private:
    TResultNode *Node();
    // A failed row that only a fault adds (TResultNode::fault).
    void AddFaultRow(const QString &text);

    // A row of the instrument node that carries its verdict in a results line.
    struct verdictrow {
        std::size_t row = 0;  // among the instrument node's children
        QString label;
        QString value;        // a value row's value; empty for a verdict row
    };
    // The verdict field of a failed report says the fail word (the header's rule).
    void FailVerdictField(TResultNode &node) const;

    TResultNode *cycleNode_ = nullptr;
    std::size_t nodeIndex_ = 0;  // the instrument node among cycleNode_'s children
    std::vector<verdictrow> verdictRows_, valueRows_;
    QString passWord_ = QStringLiteral("PASSED");
    QString failWord_ = QStringLiteral("FAILED");
    TJsonWriter json_;
    bool passed_ = true;
};
