/*
 * Turns a client's bytes into requests and builds the lines sent back, without touching a socket.
 * Bytes enter through Append, NextLine cuts out one line at a time, and ParsePanelRequest splits
 * it, leaving the parameter text to the helpers that read numbers or Insert's pair. Outgoing lines
 * are built by PanelResponseLine, which writes the header members and lets an Add function put its
 * data behind them. Only the framer keeps state between calls: start_ and scanned_ both index
 * buffer_, so both shift when its front is cut.
 */
#include "sequencer/Panelprotocol.h"

#include "dsp/Utilities.h"
#include "framework/Measurementresult.h"

#include <algorithm>
#include <limits>

QString PanelProtocol::CodeDetail(int code)
{
    switch (code) {
    case Complete:
        return QStringLiteral("Complete");
    case NotFound:
        return QStringLiteral("Not Found");
    case BadParameter:
        return QStringLiteral("Missing/Incorrect Parameter");
    case Timeout:
        return QStringLiteral("Timeout");
    default:
        return QString();
    }
}

PanelRequest ParsePanelRequest(const QString &line)
{
    PanelRequest r;
    const qsizetype dot = line.indexOf(u'.');
    if (dot < 0)
        return r;
    r.valid = true;
    r.target = line.left(dot);
    const qsizetype open = line.indexOf(u'(', dot + 1);
    if (open < 0) {
        r.method = line.mid(dot + 1);
        return r;
    }
    r.method = line.mid(dot + 1, open - dot - 1);
    // The last ")" closes the parameters, so a ")" inside them stays; a line that lacks it keeps
    // the rest whole rather than a cut piece of it.
    const qsizetype close = line.lastIndexOf(u')');
    // "A.B(x(1))" gives "x(1)". Comparing with open also covers a ")" that stands only before the
    // "(", where the length would be negative.
    r.parameters = close > open ? line.mid(open + 1, close - open - 1) : line.mid(open + 1);
    return r;
}

void TRequestFramer::Append(QByteArrayView bytes)
{
    // Taken lines are dropped once they are the larger part, so a burst of many short lines costs
    // time in proportion to its bytes.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.remove(0, start_);
        // After a line is taken scanned_ still points at its LF, one before start_, so the
        // difference can be -1 and is held at 0.
        scanned_ = std::max<qsizetype>(0, scanned_ - start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

qsizetype TRequestFramer::LineEnd() const
{
    const qsizetype end = buffer_.indexOf('\n', std::max(start_, scanned_));
    // On a hit scanned_ stays on the LF, so asking again, as Overlong does after NextLine, finds
    // it at once.
    scanned_ = end < 0 ? buffer_.size() : end;
    return end;
}

std::optional<QString> TRequestFramer::NextLine()
{
    const qsizetype end = LineEnd();
    // An overlong line is not skipped: start_ stays put, so each later call ends here too until
    // Clear. The limit counts a CR before the LF.
    if (end < 0 || end - start_ > PanelProtocol::MaxRequestBytes)
        return std::nullopt;
    qsizetype length = end - start_;
    if (length > 0 && buffer_[end - 1] == '\r')
        --length;
    const QString line = QString::fromUtf8(buffer_.constData() + start_, length);
    start_ = end + 1;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = scanned_ = 0;
    }
    return line;
}

bool TRequestFramer::Overlong() const
{
    const qsizetype end = LineEnd();
    // Without an LF, exactly MaxRequestBytes held is still allowed, since the next byte may be the
    // LF.
    return end < 0 ? Size() > PanelProtocol::MaxRequestBytes : end - start_ > PanelProtocol::MaxRequestBytes;
}

void TRequestFramer::Clear()
{
    buffer_.clear();
    start_ = scanned_ = 0;
}

QString PanelParameter(const QString &parameters, int n)
{
    return GetCommandArgument(parameters, n);
}

std::optional<int> PanelWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    if (i == t.size())
        return std::nullopt;
    // Only ASCII digits may follow the sign, so "+ 5" and "1.0" are refused.
    for (qsizetype k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9')
            return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    // Parsing in 64 bits lets the int range be tested before narrowing: 2147483647 passes,
    // 2147483648 does not. Digits too many even for 64 bits clear ok.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

PanelInsertArguments SplitInsertParameters(const QString &parameters)
{
    PanelInsertArguments a;
    // The last ";" splits, so the line may hold some itself: "a;b;3" gives line "a;b" and index
    // "3".
    const qsizetype semicolon = parameters.lastIndexOf(u';');
    if (semicolon < 0) {
        a.line = a.index = parameters;
    } else {
        a.line = parameters.left(semicolon);
        a.index = parameters.mid(semicolon + 1);
    }
    // The size test keeps a lone quote, which both starts and ends the text, from being cut to a
    // negative length.
    if (a.line.size() >= 2 && a.line.startsWith(u'"') && a.line.endsWith(u'"'))
        a.line = a.line.mid(1, a.line.size() - 2);
    return a;
}

QByteArray PanelResponseLine(int code, int dataType, const QString &lastRequest,
                             const std::function<void(TJsonWriter &)> &addData)
{
    TJsonWriter w;
    w.AddInteger(QStringLiteral("cmdResponseCode"), code);
    w.AddString(QStringLiteral("cmdResponseDetail"), PanelProtocol::CodeDetail(code));
    w.AddString(QStringLiteral("cmdExecuted"), lastRequest);
    w.AddInteger(QStringLiteral("dataType"), dataType);
    if (addData)
        addData(w);
    // Escaping comes before measuring, because it lengthens the text and the size must count the
    // bytes sent.
    const QByteArray object = TJsonWriter::Ascii(w.Text());
    // The outer braces come off so that the size member can be put in front of the others.
    const QByteArray body = object.mid(1, object.size() - 2);
    QByteArray line;
    line.reserve(body.size() + 32);
    line += "{\"cmdResponseSize\":";
    // A plain reply with code 0 to "A.B" has a body of 93 bytes and so announces 111.
    line += QByteArray::number(body.size() + 18);
    line += ',';
    line += body;
    line += "}\r\n";
    return line;
}

QByteArray PanelPlainResponse(int code, const QString &lastRequest)
{
    return PanelResponseLine(code, PanelProtocol::dtNone, lastRequest, AddNoData);
}

void AddNoData(TJsonWriter &w)
{
    w.AddString(QStringLiteral("Data"), QString());
}

void AddListData(TJsonWriter &w, const QStringList &items)
{
    QByteArray array = "[";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            array += ',';
        array += TJsonWriter::String(items[i]);
    }
    array += ']';
    w.AddRaw(QStringLiteral("Data"), array);
}

void AddUserMessageData(TJsonWriter &w, const QString &title, const QString &text)
{
    TJsonWriter message;
    message.AddString(QStringLiteral("usrTitle"), title);
    message.AddString(QStringLiteral("usrMessage"), text);
    // Added raw, the object nests as JSON instead of becoming a quoted string; PanelResponseLine
    // escapes its text with the rest.
    w.AddRaw(QStringLiteral("Data"), message.Text());
}

void AddSystemData(TJsonWriter &w, const QString &text)
{
    TJsonWriter message;
    message.AddString(QStringLiteral("sysMessage"), text);
    w.AddRaw(QStringLiteral("Data"), message.Text());
}

void AddXYData(TJsonWriter &w, int yUnit, const std::vector<float> &x, const std::vector<float> &y, int last)
{
    w.AddInteger(QStringLiteral("XMUnit"), 0);
    w.AddInteger(QStringLiteral("YMUnit"), yUnit);
    // last is an index, so 2 means three points and a negative one gives empty arrays. Widening
    // before the addition keeps the largest int from overflowing.
    const qsizetype count = last < 0 ? 0 : qsizetype(last) + 1;
    auto array = [count](const std::vector<float> &values) {
        QByteArray a = "[";
        a.reserve(count * 10 + 2);
        // Each array also stops at its own vector's end, so vectors of unequal length can give
        // arrays of unequal length.
        for (qsizetype i = 0; i < count && i < qsizetype(values.size()); ++i) {
            if (i > 0)
                a += ',';
            a += TJsonWriter::Number(double(values[size_t(i)]));
        }
        a += ']';
        return a;
    };
    w.AddRaw(QStringLiteral("Data"), "{\"XData\":" + array(x) + ",\"YData\":" + array(y) + '}');
}

void AddCycleReportData(TJsonWriter &w, const QByteArray &sequence, const QByteArray &measurements)
{
    w.AddRaw(QStringLiteral("Data"), "{\"Sequence\":" + sequence +
                                         ",\"Measurements\":" + MeasurementResult::MeasurementsArray(measurements) +
                                         '}');
}
