#pragma once
// The operator panel's request protocol, apart from any socket: cutting a request line into target,
// method and parameter text, reading its parameters, and writing every reply and push line.
//
// A request is one line "Target.Method(parameters)"; the first "." ends the target, the first "("
// after it ends the method, and the parameter text runs to the last ")" (to the end of the line when
// there is none). Targets and methods are compared exactly.
//
// A reply or push is one compact JSON object in 7-bit ASCII followed by CR LF:
//   {"cmdResponseSize":N,"cmdResponseCode":c,"cmdResponseDetail":"...","cmdExecuted":"...",
//    "dataType":t,<data members>}
// N is the length of everything between the "," after N and the closing brace, plus 18; every
// character beyond ASCII is written as \uXXXX, so N counts bytes on the wire as well.
// Pure; any thread.
#include "dsp/Jsonwriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace PanelProtocol {

enum Code { Complete = 0, NotFound = 1, BadParameter = 2, Timeout = 3 };
enum DataType {
    dtNone = 0,
    dtList = 1,
    dtCycleReport = 2,
    dtXYData = 3,
    dtMessageBox = 127,
    dtInputBox = 128,
    dtSystem = 255,
};

// The longest request line the server reads, without its LF.
inline constexpr qsizetype MaxRequestBytes = 64 * 1024;
// What the server holds for one client at most: bytes it sent that wait to be read (while a
// request's handler runs, say, in a station message box), and replies it has not read yet (beyond
// the reply being written). Past either, the client is refused.
inline constexpr qint64 MaxUnreadRequestBytes = 1 << 20;
inline constexpr qint64 MaxUnsentReplyBytes = 1 << 20;
inline constexpr quint16 DefaultPort = 5001;

// "Complete", "Not Found", "Missing/Incorrect Parameter", "Timeout"; empty for another code.
QString CodeDetail(int code);

} // namespace PanelProtocol

struct PanelRequest {
    bool valid = false; // the line holds a "."
    QString target;
    QString method;
    QString parameters; // empty without "("
};

PanelRequest ParsePanelRequest(const QString &line);

// Cuts the bytes a client sends into request lines, apart from any socket: a line ends with LF, a
// CR just before the LF is dropped, and its bytes are read as UTF-8. A line longer than
// MaxRequestBytes is never taken: once one is seen, Overlong() holds and no line follows it.
class TRequestFramer
{
public:
    void Append(QByteArrayView bytes);
    // The next whole line, or nullopt while none is complete (or the next one is overlong).
    std::optional<QString> NextLine();
    bool Overlong() const;
    // Bytes held: the lines not taken yet and the unfinished one.
    qsizetype Size() const { return buffer_.size() - start_; }
    void Clear();

private:
    // The LF that ends the next line, or -1. Each byte is searched once however it arrives, so a
    // long line sent a byte at a time costs no more than one sent whole.
    qsizetype LineEnd() const;

    QByteArray buffer_;
    qsizetype start_ = 0;           // the first byte not taken; the front is dropped now and then
    mutable qsizetype scanned_ = 0; // from start_ up to here the bytes hold no LF
};

// Parameter n of a parameter text, as a step's argument is cut (quotes kept): 1 the first, 0 the last.
QString PanelParameter(const QString &parameters, int n);
// A whole number: optional blanks, an optional sign and decimal digits that fit an int.
std::optional<int> PanelWholeNumber(const QString &text);

// Insert's parameters: the line before the last ";" and the index after it; without ";" the whole
// text is both. One pair of double quotes around the line is removed.
struct PanelInsertArguments {
    QString line;
    QString index;
};
PanelInsertArguments SplitInsertParameters(const QString &parameters);

// The whole line (CR LF included) of a reply: the header members, then what addData adds (the data
// members of the data type). lastRequest is echoed as "cmdExecuted".
QByteArray PanelResponseLine(int code, int dataType, const QString &lastRequest,
                             const std::function<void(TJsonWriter &)> &addData);
// A reply without data: the data type 0 and "Data":"".
QByteArray PanelPlainResponse(int code, const QString &lastRequest);

// Data members, added after "dataType".
void AddNoData(TJsonWriter &w);
void AddListData(TJsonWriter &w, const QStringList &items);
void AddUserMessageData(TJsonWriter &w, const QString &title, const QString &text);
void AddSystemData(TJsonWriter &w, const QString &message);
// "XMUnit":0, "YMUnit":yUnit and "Data":{"XData":[...],"YData":[...]} of points 0 .. last.
void AddXYData(TJsonWriter &w, int yUnit, const std::vector<float> &x, const std::vector<float> &y, int last);
// "Data":{"Sequence":sequence,"Measurements":[measurements]}; sequence is a JSON object text and
// measurements the comma-joined objects of the cycle (possibly empty).
void AddCycleReportData(TJsonWriter &w, const QByteArray &sequence, const QByteArray &measurements);
