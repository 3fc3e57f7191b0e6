// The operator panel's request grammar and reply lines: how a line is cut into target, method and
// parameters, how Insert reads its line and index, and the framing whose size field a line
// controller checks byte for byte.
#include "sequencer/Panelprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The size a client reads back: the line without CR LF, less the 3 + digits of the size member's
// own framing, as the protocol defines it.
int SizeField(const QByteArray &line)
{
    const QByteArray prefix = "{\"cmdResponseSize\":";
    EXPECT_TRUE(line.startsWith(prefix));
    const qsizetype comma = line.indexOf(',');
    return line.mid(prefix.size(), comma - prefix.size()).toInt();
}

} // namespace

TEST(PanelProtocol, RequestLinesAreCutAtTheFirstDotAndTheLastParenthesis)
{
    struct Case {
        const char *line;
        bool valid;
        const char *target, *method, *parameters;
    };
    const Case cases[] = {
        {"Sequence.Add(Sine1.Start)", true, "Sequence", "Add", "Sine1.Start"},
        {"Sequence.Add(Sine1.SetOutputLevel(\"Level\";\"dB\"))", true, "Sequence", "Add",
         "Sine1.SetOutputLevel(\"Level\";\"dB\")"},
        {"Sequence.Show", true, "Sequence", "Show", ""},
        {"Sequence.SetSerial(A123", true, "Sequence", "SetSerial", "A123"},
        {"Ixo.Status()", true, "Ixo", "Status", ""},
        {"", false, "", "", ""},
        {"no dot here", false, "", "", ""},
        {"FR1.Data", true, "FR1", "Data", ""},
    };
    for (const Case &c : cases) {
        const PanelRequest r = ParsePanelRequest(QString::fromUtf8(c.line));
        EXPECT_EQ(r.valid, c.valid) << c.line;
        EXPECT_EQ(r.target, QString::fromUtf8(c.target)) << c.line;
        EXPECT_EQ(r.method, QString::fromUtf8(c.method)) << c.line;
        EXPECT_EQ(r.parameters, QString::fromUtf8(c.parameters)) << c.line;
    }
    // A parameter missing its ")" is kept whole, however long.
    const QString longSerial(500, u'7');
    EXPECT_EQ(ParsePanelRequest(QStringLiteral("Sequence.SetLot(") + longSerial).parameters, longSerial);
}

TEST(PanelProtocol, InsertSplitsAtTheLastSemicolonAndIndexesMustBeWhole)
{
    struct Case {
        const char *parameters, *line, *index;
    };
    const Case cases[] = {
        {"Sequence.MessageBox(\"a\";\"b\");2", "Sequence.MessageBox(\"a\";\"b\")", "2"},
        {"\"Sine1.Start\";0", "Sine1.Start", "0"},
        {"3", "3", "3"},
        {"\"x\";", "x", ""},
    };
    for (const Case &c : cases) {
        const PanelInsertArguments a = SplitInsertParameters(QString::fromUtf8(c.parameters));
        EXPECT_EQ(a.line, QString::fromUtf8(c.line)) << c.parameters;
        EXPECT_EQ(a.index, QString::fromUtf8(c.index)) << c.parameters;
    }
    EXPECT_EQ(PanelWholeNumber(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(PanelWholeNumber(QStringLiteral("-1")), -1);
    for (const char *bad : {"", "x", "1.5", "1e3", "2x", "99999999999", "+"})
        EXPECT_FALSE(PanelWholeNumber(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(PanelProtocol, ReplyLinesCarryTheBodyLengthPlusEighteen)
{
    const QByteArray clearAll = PanelPlainResponse(PanelProtocol::Complete, QStringLiteral("Sequence.ClearAll"));
    EXPECT_EQ(clearAll, QByteArray("{\"cmdResponseSize\":125,\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\","
                                   "\"cmdExecuted\":\"Sequence.ClearAll\",\"dataType\":0,\"Data\":\"\"}\r\n"));
    EXPECT_EQ(clearAll.size() - 2, 131);

    // Quotes, backslashes and characters beyond ASCII in the echoed request, a list with an empty
    // and a non-ASCII line: the size still counts the bytes written.
    const QString request = QString::fromUtf8("Sequence.SetSerial(\"S\\1\xc3\xa9\")");
    const QByteArray list = PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtList, request, [](TJsonWriter &w) {
        AddListData(w, {QStringLiteral("A.Start"), QString(), QString::fromUtf8("\xe2\x82\xac")});
    });
    EXPECT_EQ(list, QByteArray("{\"cmdResponseSize\":163,\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\","
                               "\"cmdExecuted\":\"Sequence.SetSerial(\\\"S\\\\1\\u00e9\\\")\",\"dataType\":1,"
                               "\"Data\":[\"A.Start\",\"\",\"\\u20ac\"]}\r\n"));
    for (const QByteArray &line : {clearAll, list}) {
        const int size = SizeField(line);
        const QByteArray head = "{\"cmdResponseSize\":" + QByteArray::number(size) + ',';
        EXPECT_EQ(size, line.size() - 2 - head.size() - 1 + 18);
        EXPECT_EQ(line.size() - 2 - 3 - QByteArray::number(size).size(), size);
        QJsonParseError error;
        QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
    }
}

TEST(PanelProtocol, DataMembersOfEachType)
{
    const QByteArray message = PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtMessageBox, QString(),
                                                 [](TJsonWriter &w) { AddUserMessageData(w, "Check", "Insert\nDUT"); });
    EXPECT_TRUE(message.endsWith("\"dataType\":127,\"Data\":{\"usrTitle\":\"Check\",\"usrMessage\":\"Insert\\nDUT\"}}\r\n"))
        << message.constData();
    const QByteArray timeout = PanelPlainResponse(PanelProtocol::Timeout, QStringLiteral("Sequence.Start"));
    EXPECT_TRUE(timeout.contains("\"cmdResponseCode\":3,\"cmdResponseDetail\":\"Timeout\""));

    const std::vector<float> x{20.0f, 1000.0f, 20000.0f}, y{1.5f, -0.25f, 3.0f, 99.0f};
    const QByteArray xy = PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtXYData, "FR1.Data",
                                            [&](TJsonWriter &w) { AddXYData(w, 1, x, y, 2); });
    EXPECT_TRUE(xy.endsWith("\"dataType\":3,\"XMUnit\":0,\"YMUnit\":1,\"Data\":{\"XData\":[20,1000,20000],"
                            "\"YData\":[1.5,-0.25,3]}}\r\n"))
        << xy.constData();

    const QByteArray report = PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtCycleReport, "Sequence.Start",
                                                [](TJsonWriter &w) {
                                                    AddCycleReportData(w, "{\"Name\":\"N\"}", "{\"a\":1},{\"b\":0}");
                                                });
    EXPECT_TRUE(report.endsWith("\"Data\":{\"Sequence\":{\"Name\":\"N\"},\"Measurements\":[{\"a\":1},{\"b\":0}]}}\r\n"));
    const QByteArray none = PanelResponseLine(PanelProtocol::Complete, PanelProtocol::dtCycleReport, "",
                                              [](TJsonWriter &w) { AddCycleReportData(w, "{}", ""); });
    EXPECT_TRUE(none.endsWith("\"Measurements\":[]}}\r\n"));
}

TEST(PanelProtocol, TheFramerCutsLinesWhereverTheBytesArriveAndRefusesOverlongOnes)
{
    // Lines split across arrivals, a CR before the LF dropped (only there), UTF-8 cut in the middle
    // of a character, an empty line.
    TRequestFramer framer;
    const QByteArray bytes = "Sequence.Add(A)\r\nIxo.Status\n\nSequence.SetSerial(SN\xc3\xa9)\r\nx\ry\n";
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        framer.Clear();
        QStringList lines;
        for (const QByteArray &piece : {bytes.left(cut), bytes.mid(cut)}) {
            framer.Append(piece);
            while (const std::optional<QString> line = framer.NextLine())
                lines.append(*line);
        }
        EXPECT_EQ(lines, QStringList({"Sequence.Add(A)", "Ixo.Status", "", QString::fromUtf8("Sequence.SetSerial(SN\xc3\xa9)"),
                                      "x\ry"}))
            << cut;
        EXPECT_EQ(framer.Size(), 0);
        EXPECT_FALSE(framer.Overlong());
    }

    // The longest line is taken whole; one byte more is refused, with or without its LF, and no
    // line after it is handed out.
    const qsizetype max = PanelProtocol::MaxRequestBytes;
    struct Case {
        QByteArray bytes;
        bool overlong;
    };
    for (const Case &c : {Case{QByteArray(max, 'a') + '\n', false}, Case{QByteArray(max, 'a') + "\r\n", true},
                          Case{QByteArray(max + 1, 'a') + "\nIxo.Status\n", true}, Case{QByteArray(max + 1, 'a'), true},
                          Case{QByteArray(max, 'a'), false}}) {
        framer.Clear();
        framer.Append(c.bytes);
        const std::optional<QString> line = framer.NextLine();
        EXPECT_EQ(framer.Overlong(), c.overlong) << c.bytes.size();
        EXPECT_EQ(line.has_value(), !c.overlong && c.bytes.endsWith('\n')) << c.bytes.size();
    }

    // Many short lines in one arrival cost time in proportion to their bytes (the front is dropped
    // in halves, never line by line), and all come out in order.
    framer.Clear();
    QByteArray burst;
    for (int i = 0; i < 20000; ++i)
        burst += "Ixo.Status(" + QByteArray::number(i) + ")\n";
    framer.Append(burst.left(burst.size() / 2));
    int n = 0;
    while (const std::optional<QString> line = framer.NextLine())
        ASSERT_EQ(*line, QStringLiteral("Ixo.Status(%1)").arg(n++));
    framer.Append(burst.mid(burst.size() / 2));
    while (const std::optional<QString> line = framer.NextLine())
        ASSERT_EQ(*line, QStringLiteral("Ixo.Status(%1)").arg(n++));
    EXPECT_EQ(n, 20000);
    EXPECT_EQ(framer.Size(), 0);
}
