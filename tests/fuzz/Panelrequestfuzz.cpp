// Fuzz entry of the operator panel's request framing and grammar: the first byte chooses how the
// bytes arrive (pieces of 1 to 256 bytes), the rest is what a client sends. Any bytes are cut into
// lines and parsed without a fault: the framer never holds more than it was given nor hands out a
// line over the limit, every line parses consistently, and every reply echoing it is one compact
// JSON object in ASCII whose size member is its body's length plus 18, ended by CR LF.
#include "sequencer/Panelprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void CheckFrame(const QByteArray &line)
{
    const QByteArray prefix = "{\"cmdResponseSize\":";
    if (!line.startsWith(prefix) || !line.endsWith("}\r\n"))
        std::abort();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x80 || ((c == '\r' || c == '\n') && i < line.size() - 2))
            std::abort();
    }
    const qsizetype comma = line.indexOf(',');
    const QByteArray digits = line.mid(prefix.size(), comma - prefix.size());
    if (digits.toLongLong() != line.size() - 2 - 3 - digits.size())
        std::abort();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        std::abort();
}

// Lines past the first few of an input are only cut and parsed: the replies' checks cost more than
// everything else, and more inputs find more than longer ones.
constexpr int CheckedReplies = 16;

void CheckLine(const QString &line, bool replies)
{
    if (line.size() > PanelProtocol::MaxRequestBytes || line.contains(u'\n'))
        std::abort();
    const PanelRequest r = ParsePanelRequest(line);
    if (r.valid != line.contains(u'.'))
        std::abort();
    if (r.valid && (!line.startsWith(r.target + u'.' + r.method) || r.target.contains(u'.') ||
                    r.method.contains(u'(') || r.parameters.size() > line.size()))
        std::abort();
    for (const int n : {0, 1, 2})
        PanelParameter(r.parameters, n);
    PanelWholeNumber(r.parameters);
    const PanelInsertArguments insert = SplitInsertParameters(r.parameters);
    PanelWholeNumber(insert.index);
    if (!replies)
        return;
    CheckFrame(PanelPlainResponse(PanelProtocol::NotFound, line));
    CheckFrame(PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtList, line, [&](TJsonWriter &w) {
        AddListData(w, {r.target, r.method, r.parameters, insert.line});
    }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t piece = std::size_t(data[0]) + 1;
    TRequestFramer framer;
    qsizetype given = 0;
    int lines = 0;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        framer.Append(QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(n)));
        given += qsizetype(n);
        while (const std::optional<QString> line = framer.NextLine())
            CheckLine(*line, lines++ < CheckedReplies);
        if (framer.Size() > given)
            std::abort();
        if (framer.Overlong())
            break; // the server refuses the client here
    }
    return 0;
}
