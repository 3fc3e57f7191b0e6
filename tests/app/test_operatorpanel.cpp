// The operator panel in the real main frame, driven as a line controller drives it: a TCP client on
// the loopback edits the sequence, starts cycles over real instruments measuring a simulated device,
// answers the operator prompts and reads every reply and push byte for byte; the results export and
// the panel's own rules (counters, clearing, time-outs, a client that goes away).
#include "Instrumenttesthelpers.h"
#include "Loopbackmodel.h"
#include "Themetesthelpers.h"

#include "audio/Siggenthread.h"
#include "dsp/Blocklevels.h"
#include "dsp/Meterblock.h"
#include "framework/Ixomessages.h"
#include "dsp/Wavfile.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/playrec/Playrec_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/tscalc/Tscalc_frm.h"
#include "platform/Filelock.h"
#include "platform/Guirequests.h"
#include "platform/Fifotesthelpers.h"
#include "platform/Loopback.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Panelserver.h"
#include "sequencer/Resultsexport.h"
#include "sequencer/Sequencer_frm.h"
#include "settings/Config.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QStyleOptionViewItem>
#include <QStyle>

#include <algorithm>
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// A reply line as the protocol frames it: the size is the body's length plus 18.
QByteArray Framed(const QByteArray &body)
{
    return "{\"cmdResponseSize\":" + QByteArray::number(body.size() + 18) + ',' + body + "}\r\n";
}
QByteArray Plain(int code, const char *detail, const QByteArray &request)
{
    return Framed("\"cmdResponseCode\":" + QByteArray::number(code) + ",\"cmdResponseDetail\":\"" + detail +
                  "\",\"cmdExecuted\":\"" + request + "\",\"dataType\":0,\"Data\":\"\"");
}
QByteArray Ok(const QByteArray &request)
{
    return Plain(0, "Complete", request);
}
QByteArray Connected(const QByteArray &lastRequest)
{
    return Framed("\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\",\"cmdExecuted\":\"" + lastRequest +
                  "\",\"dataType\":255,\"Data\":{\"sysMessage\":\"Ixo server connected\"}");
}

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Guiwait.h's Until, by the name these tests give it.
template <class Pred> bool Serve(Pred done, int limitMs = 60000)
{
    return Until(done, std::chrono::milliseconds(limitMs));
}

// The line controller: every line it reads is kept in order; onLine may answer at once, also from
// inside the station's modal prompts.
class Client
{
public:
    Client()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            while (socket.canReadLine()) {
                const QByteArray line = socket.readLine();
                lines.append(line);
                if (onLine)
                    onLine(line);
            }
        });
    }
    bool Connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return Serve([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void Send(const QByteArray &request)
    {
        socket.write(request + '\n');
        socket.flush();
    }
    // The next line, empty when none comes.
    QByteArray Next(int limitMs = 60000)
    {
        if (!Serve([&] { return !lines.isEmpty() || socket.state() == QAbstractSocket::UnconnectedState; }, limitMs) ||
            lines.isEmpty())
            return QByteArray();
        return lines.takeFirst();
    }
    QByteArray Ask(const QByteArray &request)
    {
        Send(request);
        return Next();
    }
    bool Closed(int limitMs = 60000)
    {
        return Serve([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, limitMs);
    }

    QTcpSocket socket;
    QList<QByteArray> lines;
    std::function<void(const QByteArray &)> onLine;
};

QJsonObject Json(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument d = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.constData();
    // Every line: CR LF, ASCII only, and the size of its body.
    EXPECT_TRUE(line.endsWith("\r\n"));
    const int size = d.object().value(QStringLiteral("cmdResponseSize")).toInt();
    EXPECT_EQ(size, line.size() - 2 - 3 - QByteArray::number(size).size()) << line.constData();
    for (const char c : line)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    return d.object();
}

class OperatorPanelFrame : public ThemeFrameTest
{
protected:
    void SetUp() override
    {
        ThemeFrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        const auto dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000"));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config c;
        c.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        c.WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        frame->Mset.name = QStringLiteral("Woofer W8");
        frame->Mset.manufacturer = QStringLiteral("Acme");
        frame->Mset.model = QStringLiteral("W8-\"Pro\"");
        frame->Mset.company = QStringLiteral("Line 3");

        rui->inputAnswers.push_back(QStringLiteral("Analyzer1"));
        Trigger("actAnalyzerNarrowband");
        analyzer = qobject_cast<TAnalyzerForm *>(frame->ActiveInstrument());
        ASSERT_NE(analyzer, nullptr);
        analyzer->StartMode = 0;

        ASSERT_TRUE(Enabled("actSequenceOperatorPanel"));
        Trigger("actSequenceOperatorPanel");
        panel = qobject_cast<TOperatorPanelForm *>(frame->ActiveInstrument());
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(Enabled("actSequenceOperatorPanel")) << "one panel at most";
        EXPECT_EQ(panel->Name(), QStringLiteral("OperatorPanel"));
        EXPECT_EQ(panel->windowTitle(), QStringLiteral("OperatorPanel - Operator Panel"));
    }
    void TearDown() override
    {
        // A connected client would make closing the panel ask first.
        if (panel)
            panel->Server().Stop();
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        SetLoopbackClock({});
        ThemeFrameTest::TearDown();
    }

    // The user turns the server on in the property window.
    void EnableServer()
    {
        port = FreePort();
        ActivateMdiChild(panel);
        TPropertyRow *portRow = ShownPropertyRow(*frame, QStringLiteral("TCP/IP Server port"));
        ASSERT_NE(portRow, nullptr);
        portRow->SetValueText(QString::number(port));
        portRow->CommitValue();
        TPropertyRow *server = ShownPropertyRow(*frame, QStringLiteral("TCP/IP Server"));
        ASSERT_NE(server, nullptr);
        server->SetValueText(QStringLiteral("1"));
        ASSERT_TRUE(panel->Server().IsActive());
        EXPECT_EQ(panel->Server().Port(), port);
        EXPECT_EQ(panel->StatusText(1), QStringLiteral("Listening..."));
    }
    void ConnectClient(Client &c, const QByteArray &lastRequest = QByteArray())
    {
        ASSERT_TRUE(c.Connect(port));
        EXPECT_EQ(c.Next(), Connected(lastRequest));
        EXPECT_EQ(panel->StatusText(1), QStringLiteral("Connected :127.0.0.1"));
    }
    bool CycleEnded()
    {
        return Serve([&] { return !panel->IsRunning(); });
    }
    // The analyzer started and holding a spectrum before a cycle that must pass: the cycle's own
    // start finds it running, so its short wait never ends before the first block on a slow machine.
    bool AnalyzerMeasuring()
    {
        analyzer->Start(analyzer);
        return Serve([&] { return analyzer->IsRunning() && analyzer->Data()->traceCount > 0; });
    }
    QStringList MessageBoxes() const { return Logged(TScriptedModalUi::Kind::MessageBox); }
    // What the station showed without waiting.
    QStringList Notices() const { return Logged(TScriptedModalUi::Kind::Notice); }
    // The message boxes open on the screen (the notices among them, with realNotices).
    static QList<QMessageBox *> ShownBoxes()
    {
        QList<QMessageBox *> boxes;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                boxes.append(box);
        return boxes;
    }
    // A new instrument from the ribbon, named name, in Normal start mode.
    TBaseIxoInstrumentForm *Create(const char *action, const char *name)
    {
        rui->inputAnswers.push_back(QString::fromLatin1(name));
        Trigger(action);
        TBaseIxoInstrumentForm *form = frame->ActiveInstrument();
        if (form)
            form->StartMode = 0;
        return form;
    }
    // The next cycle report the client reads, past the prompts pushed before it.
    static QJsonObject NextReport(Client &c)
    {
        for (QByteArray line = c.Next(); !line.isEmpty(); line = c.Next()) {
            const QJsonObject r = Json(line);
            if (r.value(QStringLiteral("dataType")).toInt() != 127)
                return r;
        }
        return {};
    }
    static QJsonArray MeasurementsOf(const QJsonObject &report)
    {
        return report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Measurements")).toArray();
    }
    static QStringList MeasureNames(const QJsonObject &report)
    {
        QStringList names;
        for (const QJsonValue &m : MeasurementsOf(report))
            names.append(m.toObject().value(QStringLiteral("MeasureName")).toString());
        return names;
    }
    // The panel's own entry in a report: why the run broke, what the station told meanwhile.
    static QJsonObject PanelEntry(const QJsonObject &report)
    {
        for (const QJsonValue &m : MeasurementsOf(report))
            if (m.toObject().value(QStringLiteral("MeasureName")).toString() == QStringLiteral("OperatorPanel"))
                return m.toObject();
        return {};
    }
    // The entry of the instrument called name in a report.
    static QJsonObject MeasurementOf(const QJsonObject &report, const QString &name)
    {
        for (const QJsonValue &m : MeasurementsOf(report))
            if (m.toObject().value(QStringLiteral("MeasureName")).toString() == name)
                return m.toObject();
        return {};
    }
    // A unit's tone read through a device with noise, its cycles run by a client: the generator
    // Gen1, Detached so that it plays through the cycles as a station's does, and the voltage
    // meter Meter1, whose cycle is Start, the step given, Stop.
    struct Station {
        TSignalGeneratorForm *gen = nullptr;
        TMultiMeterForm *meter = nullptr;
        std::shared_ptr<TSignalGeneratorThread> tone;
        LoopbackDut dut;
    };
    Station ToneAndMeter(const QString &step)
    {
        Station s;
        s.gen = qobject_cast<TSignalGeneratorForm *>(Create("actSignalWave", "Gen1"));
        s.meter = qobject_cast<TMultiMeterForm *>(Create("actMeterVoltage", "Meter1"));
        EXPECT_TRUE(s.gen && s.meter);
        s.dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000;noise=-60")).value_or(LoopbackDut{});
        SetLoopbackDut(s.dut);
        if (!s.gen || !s.meter)
            return s;
        s.gen->StartMode = 1;
        s.gen->Start(s.gen);
        EXPECT_TRUE(s.gen->IsRunning());
        s.tone = s.gen->GeneratorThread();
        frame->Mset.sequence = {QStringLiteral("Meter1.Start"), step, QStringLiteral("Meter1.Stop")};
        frame->Mset.commandTimeoutMs = 100000;
        return s;
    }
    static int OverallResult(const QJsonObject &report)
    {
        return report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject()
            .value(QStringLiteral("OverallResult")).toInt(-1);
    }
    // A station paused at the given moments of a cycle that judges the meter or the analyzer
    // (defined with the tests that use it, at the end).
    enum class Judged { Meter, Analyzer };
    void SweepPausedStation(Judged judged, std::initializer_list<int> momentsMs);
    // The whole program stopped at moments of a cycle that judges the meter or the analyzer
    // (defined with the tests that use it, at the end).
    void SweepStoppedProgram(Judged judged);

    TAnalyzerForm *analyzer = nullptr;
    QPointer<TOperatorPanelForm> panel;
    quint16 port = 0;
};

TEST_F(OperatorPanelFrame, AClientEditsTheSequenceAndEveryReplyIsFramedByteForByte)
{
    EXPECT_FALSE(panel->Server().IsActive()) << "the server is off until the user turns it on";
    EnableServer();
    Client c;
    ConnectClient(c);

    // One client at a time: a second one is closed without a byte; the first goes on.
    Client second;
    second.socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(second.Closed());
    EXPECT_TRUE(second.lines.isEmpty());

    c.Send("Ixo.Status");
    EXPECT_EQ(c.Ask("Sequence.ClearAll"), Ok("Sequence.ClearAll")) << "Ixo.Status has no reply";
    EXPECT_EQ(c.Ask("Sequence.Add(Analyzer1.Start)"), Ok("Sequence.Add(Analyzer1.Start)"));
    EXPECT_EQ(c.Ask("Sequence.Add(Sequence.Wait(10))"), Ok("Sequence.Add(Sequence.Wait(10))"));
    EXPECT_EQ(c.Ask("Sequence.Add(Sequence.MessageBox(\"A\";\"B\";\"Tahoma\";0;10;0))"),
              Ok("Sequence.Add(Sequence.MessageBox(\\\"A\\\";\\\"B\\\";\\\"Tahoma\\\";0;10;0))"));
    EXPECT_EQ(c.Ask("Sequence.Insert(\"// first\";0)"), Ok("Sequence.Insert(\\\"// first\\\";0)"));
    EXPECT_EQ(c.Ask("Sequence.Insert(Analyzer1.Stop;4)\r"), Ok("Sequence.Insert(Analyzer1.Stop;4)"));
    EXPECT_EQ(c.Ask("Sequence.Insert(x;9)"), Plain(2, "Missing/Incorrect Parameter", "Sequence.Insert(x;9)"));
    EXPECT_EQ(c.Ask("Sequence.Insert(x;1.5)"), Plain(2, "Missing/Incorrect Parameter", "Sequence.Insert(x;1.5)"));
    EXPECT_EQ(c.Ask("Sequence.Delete(x)"), Plain(2, "Missing/Incorrect Parameter", "Sequence.Delete(x)"));
    EXPECT_EQ(c.Ask("Sequence.Delete"), Plain(1, "Not Found", "Sequence.Delete"));
    EXPECT_EQ(c.Ask("Sequence.Delete(3)"), Ok("Sequence.Delete(3)"));
    // Lines that start programs or write files are refused until the panel allows them.
    EXPECT_EQ(c.Ask("Sequence.Add(Sequence.Execute(\"sh\";\"-c reboot\"))"),
              Plain(2, "Missing/Incorrect Parameter", "Sequence.Add(Sequence.Execute(\\\"sh\\\";\\\"-c reboot\\\"))"));
    EXPECT_EQ(c.Ask("Sequence.Insert(Sequence.Export(\"/tmp/r\";1;0;0);0)"),
              Plain(2, "Missing/Incorrect Parameter", "Sequence.Insert(Sequence.Export(\\\"/tmp/r\\\";1;0;0);0)"));
    const QStringList expected{"// first", "Analyzer1.Start", "Sequence.Wait(10)", "Analyzer1.Stop"};
    EXPECT_EQ(frame->Mset.sequence, expected);
    EXPECT_EQ(c.Ask("Sequence.Show"),
              Framed("\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\",\"cmdExecuted\":\"Sequence.Show\","
                     "\"dataType\":1,\"Data\":[\"// first\",\"Analyzer1.Start\",\"Sequence.Wait(10)\",\"Analyzer1.Stop\"]"));

    TPropertyRow *steps = ShownPropertyRow(*frame, QStringLiteral("Program steps over TCP"));
    ASSERT_NE(steps, nullptr);
    steps->SetValueText(QStringLiteral("1"));
    EXPECT_EQ(c.Ask("Sequence.Add(Sequence.Export(\"r.txt\";1;0;0))"), Ok("Sequence.Add(Sequence.Export(\\\"r.txt\\\";1;0;0))"));
    EXPECT_EQ(frame->Mset.sequence.size(), 5);

    EXPECT_EQ(c.Ask("Sequence.SetSerial(A123)"), Ok("Sequence.SetSerial(A123)"));
    EXPECT_EQ(panel->pendingSerNo, QStringLiteral("A123"));
    // Parameters keep their quotes; an empty last one clears the pending number.
    panel->pendingLotNo = QStringLiteral("L0");
    EXPECT_EQ(c.Ask("Sequence.SetLot(\"\";)"), Plain(2, "Missing/Incorrect Parameter", "Sequence.SetLot(\\\"\\\";)"));
    EXPECT_TRUE(panel->pendingLotNo.isEmpty());
    EXPECT_EQ(c.Ask("Sequence.SetLot()"), Plain(1, "Not Found", "Sequence.SetLot()"));
    EXPECT_EQ(c.Ask(""), Plain(1, "Not Found", ""));
    EXPECT_EQ(c.Ask("Nobody.Start"), Plain(1, "Not Found", "Nobody.Start"));
    EXPECT_EQ(c.Ask("Analyzer1.Bogus"), Plain(1, "Not Found", "Analyzer1.Bogus"));
    EXPECT_EQ(c.Ask("OperatorPanel.Data"), Plain(2, "Missing/Incorrect Parameter", "OperatorPanel.Data"))
        << "an instrument without a trace";
    EXPECT_EQ(c.Ask("Ixo.Reboot"), Plain(1, "Not Found", "Ixo.Reboot"));

    // A line past 64 KiB: code 2, then the connection closes; the station serves the next client,
    // whose greeting echoes the last request read.
    c.socket.write(QByteArray(70000, 'x'));
    EXPECT_EQ(c.Next(), Plain(2, "Missing/Incorrect Parameter", "Ixo.Reboot"));
    EXPECT_TRUE(c.Closed());
    EXPECT_EQ(panel->StatusText(1), QStringLiteral("Listening..."));
    Client next;
    ConnectClient(next, "Ixo.Reboot");
    EXPECT_TRUE(panel->pendingSerNo.isEmpty()) << "a new connection drops the pending serial";
    next.Send("Ixo.Disconnect");
    EXPECT_TRUE(next.Closed());
    EXPECT_TRUE(next.lines.isEmpty());
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

TEST_F(OperatorPanelFrame, ACycleOverRealInstrumentsAnswersPromptsAndReportsItsMeasurements)
{
    rui->inputAnswers.push_back(QStringLiteral("FR1"));
    Trigger("actSinusoidalFrequencyResponse");
    auto *response = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
    ASSERT_NE(response, nullptr);
    response->StartMode = 0;
    frame->Mset.sequence = {"Sequence.MessageBox(\"Check\";\"Insert the unit\";\"Tahoma\";0;10;0)",
                            "Sequence.SetSerial(\"Serial\";\"Scan the serial\";1;\"Tahoma\";0;10;0)",
                            "Analyzer1.Start",
                            "Sequence.Wait(200)",
                            "Analyzer1.Stop",
                            "FR1.Start"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    Client c;
    ConnectClient(c);
    QList<QByteArray> prompts;
    c.onLine = [&](const QByteArray &line) {
        const int type = QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt();
        if (type == 127 || type == 128)
            prompts.append(line);
        if (type == 127)
            c.Send("Sequence.UserReplay(ok)");
        if (type == 128)
            c.Send(QString::fromUtf8("Sequence.UserReplay(SN\xc3\xa9" "42)").toUtf8());
    };
    EXPECT_EQ(c.Ask("Sequence.SetLot(L7)"), Ok("Sequence.SetLot(L7)"));
    c.Send("Sequence.Start");
    ASSERT_TRUE(Serve([&] { return panel->IsRunning(); }));
    EXPECT_FALSE(panel->ToolButton1->isEnabled());
    EXPECT_TRUE(panel->ToolButton3->isEnabled());
    ASSERT_TRUE(CycleEnded());

    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0], Framed("\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\",\"cmdExecuted\":\"Sequence.Start\","
                                 "\"dataType\":127,\"Data\":{\"usrTitle\":\"Check\",\"usrMessage\":\"Insert the unit\"}"));
    EXPECT_EQ(prompts[1], Framed("\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\",\"cmdExecuted\":\"Sequence.UserReplay(ok)\","
                                 "\"dataType\":128,\"Data\":{\"usrTitle\":\"Serial\",\"usrMessage\":\"Scan the serial\"}"));
    ASSERT_TRUE(Serve([&] { return c.lines.size() == 3; })) << "two prompts and the report";
    c.lines.removeAll(prompts[0]);
    c.lines.removeAll(prompts[1]);
    const QByteArray report = c.Next();
    const QJsonObject r = Json(report);
    EXPECT_EQ(r.value(QStringLiteral("dataType")).toInt(), 2);
    EXPECT_EQ(r.value(QStringLiteral("cmdExecuted")).toString(), QString::fromUtf8("Sequence.UserReplay(SN\xc3\xa9" "42)"));
    const QJsonObject data = r.value(QStringLiteral("Data")).toObject();
    const QJsonObject seq = data.value(QStringLiteral("Sequence")).toObject();
    EXPECT_EQ(seq.keys().size(), 8);
    EXPECT_EQ(seq.value(QStringLiteral("Name")).toString(), QStringLiteral("Woofer W8"));
    EXPECT_EQ(seq.value(QStringLiteral("Model")).toString(), QStringLiteral("W8-\"Pro\""));
    EXPECT_EQ(seq.value(QStringLiteral("SeqNo")).toInt(), 1);
    EXPECT_EQ(seq.value(QStringLiteral("SerNo")).toString(), QString::fromUtf8("SN\xc3\xa9" "42"));
    EXPECT_EQ(seq.value(QStringLiteral("LotNo")).toString(), QStringLiteral("L7"));
    EXPECT_EQ(seq.value(QStringLiteral("OverallResult")).toInt(), 1);
    EXPECT_EQ(seq.value(QStringLiteral("DateTime")).toString(), panel->cycleDateTime);
    const QJsonArray measurements = data.value(QStringLiteral("Measurements")).toArray();
    ASSERT_EQ(measurements.size(), 2);
    EXPECT_EQ(measurements[0].toObject().value(QStringLiteral("MeasureName")).toString(), QStringLiteral("Analyzer1"));
    EXPECT_EQ(measurements[1].toObject().value(QStringLiteral("MeasureName")).toString(), QStringLiteral("FR1"));
    EXPECT_TRUE(report.contains("\"Sequence\":{\"Name\":\"Woofer W8\",\"Manufacturer\":\"Acme\",\"Model\":\"W8-\\\"Pro\\\"\","
                                "\"DateTime\":"))
        << "the summary's members in order";
    EXPECT_TRUE(report.contains(",\"SeqNo\":1,\"SerNo\":\"SN\\u00e942\",\"LotNo\":\"L7\",\"OverallResult\":1},\"Measurements\":[{"));

    // The panel shows the verdict and the counters; the tree holds the cycle with its rows.
    EXPECT_EQ(panel->passedCount, 1);
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("1\n100%"));
    EXPECT_EQ(panel->Label11->text(), QStringLiteral("1"));
    EXPECT_EQ(panel->Ovr_Res_Panel->text(), QStringLiteral("PASSED"));
    EXPECT_EQ(panel->Ovr_Res_Panel->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_TRUE(panel->StatusText(2).startsWith(QStringLiteral("Last cycle: ")));
    EXPECT_EQ(panel->StatusText(0), QStringLiteral("Idle"));
    ASSERT_EQ(panel->TreeView1->topLevelItemCount(), 1);
    const QTreeWidgetItem *cycle = panel->TreeView1->topLevelItem(0);
    EXPECT_EQ(cycle->text(0), QStringLiteral("Name: Woofer W8"));
    EXPECT_EQ(cycle->data(0, Qt::UserRole).toInt(), 11);
    ASSERT_EQ(cycle->childCount(), 8);
    EXPECT_EQ(cycle->child(4)->text(0), QString::fromUtf8("Ser No: SN\xc3\xa9" "42"));
    EXPECT_EQ(cycle->child(5)->text(0), QStringLiteral("Lot No: L7"));
    EXPECT_EQ(cycle->child(6)->text(0), analyzer->Title);
    EXPECT_EQ(cycle->child(7)->text(0), response->Title);
    EXPECT_TRUE(panel->TreeView1->isVisible());
    EXPECT_TRUE(panel->ToolButton1->isEnabled());

    // The swept sine's trace, and the instruments the sequence names.
    const QJsonObject xy = Json(c.Ask("FR1.Data"));
    EXPECT_EQ(xy.value(QStringLiteral("dataType")).toInt(), 3);
    EXPECT_EQ(xy.value(QStringLiteral("YMUnit")).toInt(), response->Scaling);
    const int points = response->Data()->traceCount + 1;
    EXPECT_EQ(xy.value(QStringLiteral("Data")).toObject().value(QStringLiteral("XData")).toArray().size(), points);
    EXPECT_EQ(xy.value(QStringLiteral("Data")).toObject().value(QStringLiteral("YData")).toArray().size(), points);
    EXPECT_EQ(c.Ask("Sequence.MeasureList"),
              Framed("\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\",\"cmdExecuted\":\"Sequence.MeasureList\","
                     "\"dataType\":1,\"Data\":[\"FR1\"]"));
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

TEST_F(OperatorPanelFrame, TimeOutsRefusalsAndAClientThatGoesAway)
{
    EnableServer();
    Client c;
    ConnectClient(c);

    // An empty sequence: code 2 for the client, no box on the unattended station.
    frame->Mset.sequence.clear();
    EXPECT_EQ(c.Ask("Sequence.Start"), Plain(2, "Missing/Incorrect Parameter", "Sequence.Start"));
    EXPECT_TRUE(MessageBoxes().isEmpty());
    EXPECT_EQ(panel->SeqNo, 0);

    // The watchdog ends a cycle that hangs: code 3 pushed, the cycle counted in neither column.
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(60000)"};
    frame->Mset.commandTimeoutMs = 0;
    panel->watchdogLimit = 0; // past the limit after the first tick
    c.Send("Sequence.Start");
    EXPECT_EQ(c.Next(), Plain(3, "Timeout", "Sequence.Start"));
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->StatusText(2), QStringLiteral("Timeout"));
    EXPECT_EQ(panel->SeqNo, 1);
    EXPECT_EQ(panel->passedCount + panel->failedCount, 0);
    EXPECT_TRUE(panel->ToolButton1->isEnabled()) << "the panel is ready for the next unit";
    EXPECT_FALSE(analyzer->IsRunning()) << "the abandoned cycle stopped its instruments";

    // The command time-out of a step that waits for an instrument.
    panel->watchdogLimit = 360;
    rui->inputAnswers.push_back(QStringLiteral("FR1"));
    Trigger("actSinusoidalFrequencyResponse");
    frame->ActiveInstrument()->StartMode = 0;
    frame->Mset.sequence = {"FR1.Start"};
    frame->Mset.commandTimeoutMs = 1;
    c.Send("Sequence.Start");
    EXPECT_EQ(c.Next(), Plain(3, "Timeout", "Sequence.Start"));
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->SeqNo, 2);
    EXPECT_EQ(panel->TreeView1->topLevelItemCount(), 1) << "only the watchdog's cycle stays, without verdict";

    // A run that breaks after a passed measurement fails the cycle, and the client hears of it.
    frame->Mset.commandTimeoutMs = 100000;
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(200)", "Analyzer1.Stop", "Nobody.Start"};
    c.Send("Sequence.Start");
    const QJsonObject broken = Json(c.Next());
    EXPECT_EQ(broken.value(QStringLiteral("dataType")).toInt(), 2);
    const QJsonObject summary = broken.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject();
    EXPECT_EQ(summary.value(QStringLiteral("OverallResult")).toInt(-1), 0);
    EXPECT_EQ(summary.value(QStringLiteral("SeqNo")).toInt(), 3);
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->failedCount, 1);
    EXPECT_EQ(panel->Ovr_Res_Panel->text(), QStringLiteral("FAILED"));
    EXPECT_TRUE(Notices().last().contains(QStringLiteral("Nobody"))) << "the operator is told why, without a box to click";

    // Clearing is refused while a cycle runs, and asked for otherwise.
    frame->Mset.commandTimeoutMs = 100000;
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(400)", "Analyzer1.Stop"};
    ASSERT_TRUE(AnalyzerMeasuring());
    c.Send("Sequence.Start");
    ASSERT_TRUE(Serve([&] { return panel->IsRunning(); }));
    // A start while a cycle runs gets no reply and changes nothing.
    c.Send("OperatorPanel.Start");
    EXPECT_EQ(c.Ask("Sequence.SetSerial(B2)"), Ok("Sequence.SetSerial(B2)"));
    panel->SetClearResult(panel);
    EXPECT_TRUE(MessageBoxes().last().contains(QStringLiteral("cannot be cleared"))) << MessageBoxes().join(u'|').toStdString();
    EXPECT_EQ(panel->SeqNo, 4);

    // The client leaves mid-cycle: the cycle completes and counts; the next client is served.
    c.socket.disconnectFromHost();
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->passedCount, 1);
    EXPECT_EQ(panel->StatusText(1), QStringLiteral("Listening..."));
    Client again;
    ConnectClient(again, "Sequence.SetSerial(B2)");

    ui->messageBoxAnswers.push_back(IModalUi::Yes);
    panel->SetClearResult(panel);
    EXPECT_EQ(panel->SeqNo, 0);
    EXPECT_EQ(panel->passedCount, 0);
    EXPECT_EQ(panel->TreeView1->topLevelItemCount(), 0);
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("0"));

    // Closing with a client asks first; No keeps the panel.
    ui->messageBoxAnswers.push_back(IModalUi::No);
    EXPECT_FALSE(panel->CloseForm());
    EXPECT_TRUE(MessageBoxes().last().startsWith(QStringLiteral("There is currently a client (127.0.0.1) connected")));
    ui->messageBoxAnswers.push_back(IModalUi::Yes);
    EXPECT_TRUE(panel->CloseForm());
    EXPECT_TRUE(again.Closed());
    EXPECT_TRUE(Enabled("actSequenceOperatorPanel"));
}

// The Export step writes the serial and lot number the cycle has when the step runs: a serial the
// client sent before the start or during the cycle, a lot the sequence's own prompt asked for. After
// the set is opened again, the cycles are numbered on after the highest Seq No the appending file
// holds, in the file, the tree and the report alike; TOTAL counts the cycles run since.
TEST_F(OperatorPanelFrame, ExportLinesNameTheUnitAndNumberOnAfterTheSetIsOpenedAgain)
{
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop",
                            "Sequence.SetLot(\"Lot\";\"Scan the lot\";0;\"Tahoma\";0;10;0)",
                            "Sequence.Export(\"" + results + "\";0;0;0)"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    // One cycle: the serial sent before the start, or when the lot prompt shows; the lot typed in.
    const auto runCycle = [&](Client &c, const QByteArray &serial, bool serialDuring, const QByteArray &lot) {
        c.onLine = [&c, serial, serialDuring, lot](const QByteArray &line) {
            if (QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() != 128)
                return;
            if (serialDuring)
                c.Send("Sequence.SetSerial(" + serial + ")");
            c.Send("Sequence.UserReplay(" + lot + ")");
        };
        if (!serialDuring) {
            EXPECT_EQ(c.Ask("Sequence.SetSerial(" + serial + ")"), Ok("Sequence.SetSerial(" + serial + ")"));
        }
        EXPECT_TRUE(AnalyzerMeasuring());
        c.Send("Sequence.Start");
        QJsonObject report;
        while (report.isEmpty()) {
            const QByteArray line = c.Next();
            if (line.isEmpty())
                break;
            if (const QJsonObject o = Json(line); o.value(QStringLiteral("dataType")).toInt() == 2)
                report = o;
        }
        EXPECT_TRUE(CycleEnded());
        c.onLine = nullptr;
        return report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject();
    };
    const auto fileLines = [&] {
        QFile f(results);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\r');
        EXPECT_TRUE(lines.takeLast().isEmpty()) << "every line ends with a CR";
        return lines;
    };
    // Seq No, Ser No and Lot No after manufacturer, model and date and time.
    const auto identity = [](const QByteArray &line) { return line.split(';').mid(3, 3); };

    {
        Client c;
        ConnectClient(c);
        const QJsonObject first = runCycle(c, "U1", false, "L1");
        EXPECT_EQ(first.value(QStringLiteral("SeqNo")).toInt(), 1);
        EXPECT_EQ(first.value(QStringLiteral("SerNo")).toString(), QStringLiteral("U1"));
        const QJsonObject second = runCycle(c, "U2", true, "L2");
        EXPECT_EQ(second.value(QStringLiteral("SerNo")).toString(), QStringLiteral("U2"));
        const QList<QByteArray> lines = fileLines();
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(identity(lines[0]), QList<QByteArray>({"1", "U1", "L1"})) << lines[0].constData();
        EXPECT_EQ(identity(lines[1]), QList<QByteArray>({"2", "U2", "L2"})) << lines[1].constData();
        EXPECT_TRUE(lines[0].startsWith("Acme;W8-\"Pro\";" + panel->Results().children[0].children[2].text.mid(11).toLatin1() + ';'));
        panel->Server().Stop();
    }

    panel = SaveAndOpen<TOperatorPanelForm>(QStringLiteral("line.ixm"), QStringLiteral("OperatorPanel"));
    ASSERT_TRUE(panel);
    analyzer = frame->findChild<TAnalyzerForm *>(QStringLiteral("Analyzer1"));
    ASSERT_TRUE(analyzer);
    ASSERT_TRUE(panel->Server().IsActive()) << "the set keeps the server on";
    EXPECT_EQ(panel->SeqNo, 0);
    Client c;
    ConnectClient(c);
    const QJsonObject third = runCycle(c, "U3", false, "L3");
    EXPECT_EQ(third.value(QStringLiteral("SeqNo")).toInt(), 3);
    const QList<QByteArray> lines = fileLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(identity(lines[2]), QList<QByteArray>({"3", "U3", "L3"})) << lines[2].constData();
    ASSERT_EQ(panel->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(panel->TreeView1->topLevelItem(0)->child(3)->text(0), QStringLiteral("Seq No: 3"));
    EXPECT_EQ(panel->SeqNo, 1);
    EXPECT_EQ(panel->Label11->text(), QStringLiteral("1")) << "TOTAL counts the cycles since";
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// Stations of a line append to one results file. While another station holds the file's lock past
// the wait, a cycle's Export step writes nothing and fails the cycle: the controller hears why and
// the station shows it. A cycle that judged nothing fails and keeps the number its Export step
// wrote, so the next unit's line carries one of its own.
TEST_F(OperatorPanelFrame, AnExportIsMadeUnderTheFilesLockAndEveryLineHasANumberOfItsOwn)
{
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    const QString exportLine = "Sequence.Export(\"" + results + "\";0;0;0)";
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    Client c;
    ConnectClient(c);
    const auto seqNos = [&] {
        QFile f(results);
        QList<QByteArray> numbers;
        if (!f.open(QIODevice::ReadOnly))
            return numbers;
        for (const QByteArray &line : f.readAll().split('\r'))
            if (!line.isEmpty())
                numbers.append(line.split(';').value(3));
        return numbers;
    };
    const auto cycle = [&](const QStringList &sequence) {
        frame->Mset.sequence = sequence;
        if (sequence.size() > 1) {
            EXPECT_TRUE(AnalyzerMeasuring());
        }
        c.Send("Sequence.Start");
        const QJsonObject report = NextReport(c);
        EXPECT_TRUE(CycleEnded());
        return report;
    };
    const QStringList measured{"Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop", exportLine};

    // A cycle that judges nothing but reaches its Export step, then a unit that passes.
    EXPECT_EQ(OverallResult(cycle({exportLine})), 0);
    EXPECT_EQ(seqNos(), QList<QByteArray>({"1"}));
    EXPECT_EQ(panel->SeqNo, 1) << "TOTAL counts the cycle that judged nothing, as failed";
    EXPECT_EQ(OverallResult(cycle(measured)), 1);
    EXPECT_EQ(seqNos(), QList<QByteArray>({"1", "2"}));

    // Another station holds the lock.
    SetResultsLockWaitMs(0);
    {
        const TFileLock otherStation(results, 0);
        ASSERT_TRUE(otherStation.Locked());
        const QJsonObject report = cycle(measured);
        EXPECT_EQ(OverallResult(report), 0);
        const QString error = PanelEntry(report).value(QStringLiteral("Error")).toString();
        EXPECT_TRUE(error.contains(QStringLiteral("held by another program")) &&
                    error.contains(QStringLiteral("Nothing was written")))
            << error.toStdString();
        ASSERT_FALSE(Notices().isEmpty());
        EXPECT_EQ(Notices().last(), error) << "the station shows it";
    }
    SetResultsLockWaitMs(DefaultResultsLockWaitMs);
    EXPECT_EQ(seqNos(), QList<QByteArray>({"1", "2"}));
    EXPECT_EQ(panel->failedCount, 2);

    // Free again: the next unit's line is written under a number of its own.
    EXPECT_EQ(OverallResult(cycle(measured)), 1);
    EXPECT_EQ(seqNos(), QList<QByteArray>({"1", "2", "4"}));
    EXPECT_EQ(panel->passedCount, 2);
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A cycle that breaks before any instrument reports still tells the line controller its whole
// summary, and that it failed.
TEST_F(OperatorPanelFrame, ACycleBrokenBeforeAnyReportFailsWithItsWholeSummary)
{
    EnableServer();
    Client c;
    ConnectClient(c);
    EXPECT_EQ(c.Ask("Sequence.SetSerial(U1)"), Ok("Sequence.SetSerial(U1)"));
    frame->Mset.commandTimeoutMs = 100000;
    frame->Mset.sequence = {"Nobody.Start", "Analyzer1.Start"};
    c.Send("Sequence.Start");
    const QJsonObject report = Json(c.Next());
    ASSERT_EQ(report.value(QStringLiteral("dataType")).toInt(), 2);
    const QJsonObject summary = report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject();
    EXPECT_EQ(summary.keys().size(), 8);
    EXPECT_EQ(summary.value(QStringLiteral("SeqNo")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("SerNo")).toString(), QStringLiteral("U1"));
    EXPECT_TRUE(summary.value(QStringLiteral("LotNo")).isString());
    EXPECT_EQ(summary.value(QStringLiteral("OverallResult")).toInt(-1), 0);
    // No instrument reported; the panel's own entry says why the cycle failed.
    EXPECT_EQ(MeasureNames(report), QStringList{"OperatorPanel"});
    EXPECT_EQ(PanelEntry(report).value(QStringLiteral("Error")).toString(),
              QStringLiteral("Sequence stopped at line 1:\nno open instrument is named \"Nobody\"."));
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->failedCount, 1);
    EXPECT_EQ(panel->SeqNo, 1);
    EXPECT_EQ(panel->Ovr_Res_Panel->text(), QStringLiteral("FAILED"));
}

// A cycle that times out in a trigger wait (the meter's or the analyzer's) replies code 3 once the
// station is ready again, and leaves the instrument as a fresh cycle expects it: the Start the
// controller sends at once runs the next unit, whose instrument starts and reports.
TEST_F(OperatorPanelFrame, ATriggerWaitThatTimesOutLeavesTheStationReadyForTheNextUnit)
{
    TBaseIxoInstrumentForm *meter = Create("actMeterVoltage", "Meter1");
    ASSERT_NE(meter, nullptr);
    EnableServer();
    Client c;
    ConnectClient(c);
    for (TBaseIxoInstrumentForm *form : {meter, static_cast<TBaseIxoInstrumentForm *>(analyzer)}) {
        const QString name = form->Name();
        SCOPED_TRACE(name.toStdString());
        frame->Mset.sequence = {name + QStringLiteral(".TriggerStart(200;0;0;0;1)")};
        frame->Mset.commandTimeoutMs = 300;
        bool idleAtReply = false;
        c.onLine = [&](const QByteArray &line) {
            if (!line.contains("\"cmdResponseCode\":3"))
                return;
            idleAtReply = !panel->IsRunning();
            frame->Mset.sequence = {name + QStringLiteral(".Start"), "Sequence.Wait(50)", name + QStringLiteral(".Stop")};
            frame->Mset.commandTimeoutMs = 20000;
            c.Send("Sequence.Start");
        };
        c.Send("Sequence.Start");
        EXPECT_EQ(c.Next(), Plain(3, "Timeout", "Sequence.Start"));
        EXPECT_TRUE(idleAtReply) << "the reply waits until the next Start is taken";
        const QJsonObject report = Json(c.Next());
        c.onLine = nullptr;
        EXPECT_EQ(report.value(QStringLiteral("dataType")).toInt(), 2);
        EXPECT_EQ(MeasureNames(report), QStringList{name});
        ASSERT_TRUE(CycleEnded());
        EXPECT_FALSE(form->IsRunning());
        EXPECT_EQ(form->startedByTrigger.load(), 0);
        EXPECT_EQ(form->sequencerThreadId.load(), 0u) << "let go at the end of the run";
    }
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// Without a command time-out every Start and Stop step the editor offers goes on by itself, for
// every kind of instrument, running, idle or armed, and so do the other steps it offers without a
// prompt; a Stop goes on only once the instrument has stopped, its trigger wait included; a trigger
// wait that cannot listen and a start the instrument refuses end the cycle with their reason.
TEST_F(OperatorPanelFrame, EveryStartAndStopStepGoesOnWithoutATimeOut)
{
    TBaseIxoInstrumentForm *gen = Create("actSignalWave", "Gen1");
    TBaseIxoInstrumentForm *scope = Create("actOscilloscopeYT", "Scope1");
    TBaseIxoInstrumentForm *meter = Create("actMeterVoltage", "Meter1");
    TBaseIxoInstrumentForm *response = Create("actSinusoidalFrequencyResponse", "FR1");
    TBaseIxoInstrumentForm *impulse = Create("actImpulseResponse", "IR1");
    auto *recorder = qobject_cast<TPlayRecForm *>(Create("actRecorder", "Rec1"));
    auto *player = qobject_cast<TPlayRecForm *>(Create("actPlayer", "Play1"));
    ASSERT_TRUE(gen && scope && meter && response && impulse && recorder && player);
    recorder->audioFileName = dir.filePath(QStringLiteral("take"));
    {
        QFile wav(dir.filePath(QStringLiteral("tone.wav")));
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        wavinfo info;
        info.channels = 2;
        info.sampleRate = 48000;
        info.bitsPerSample = 16;
        info.frameCount = 24000;
        ASSERT_TRUE(WriteWavHeader(wav, info));
        wav.write(QByteArray(4 * 24000, '\0'));
    }
    player->audioFileName = dir.filePath(QStringLiteral("tone.wav"));
    const QStringList all{"Gen1", "Analyzer1", "Scope1", "Meter1", "FR1", "IR1", "Rec1", "Play1"};
    QStringList sequence;
    for (const QString &name : all)
        sequence.append(name + QStringLiteral(".Stop")); // idle
    for (const QString &name : all)
        if (name != u"FR1" && name != u"IR1")
            sequence.append(name + QStringLiteral(".Start"));
    sequence.append(QStringLiteral("Sequence.Wait(100)"));
    for (const QString &name : all)
        if (name != u"FR1" && name != u"IR1")
            sequence.append(name + QStringLiteral(".Stop")); // running
    sequence += QStringList{"FR1.Start", "FR1.Stop", "IR1.Start", "IR1.Stop"};
    for (const QString &name : {QStringLiteral("FR1"), QStringLiteral("IR1")}) // the other steps offered
        sequence += QStringList{name + QStringLiteral(".YAutoRange"), name + QStringLiteral(".MeasureToMemory(\"m\")"),
                                name + QStringLiteral(".DeleteAllMemory")};
    // Armed, never fired, stopped; a prompt after the arming and one after the Stop lets the test
    // look: armed, every instrument counts as running; once its Stop step is done it has let go of
    // its trigger thread and the thread has ended. The thread's end handler is held back until the
    // test has looked, as on a loaded machine that gets to it late: the Stop itself must end the wait.
    const auto prompt = [](const char *title, const QString &name) {
        return QStringLiteral("Sequence.MessageBox(\"%1\";\"%2\";\"Tahoma\";0;10;0)").arg(QLatin1String(title), name);
    };
    for (const QString &name : all)
        if (name != u"Gen1")
            sequence += QStringList{name + QStringLiteral(".TriggerStart(200;0;0;0;0)"), prompt("armed", name),
                                    name + QStringLiteral(".Stop"), prompt("stopped", name)};
    frame->Mset.sequence = sequence;
    frame->Mset.commandTimeoutMs = 0;
    EnableServer();
    Client c;
    ConnectClient(c);
    std::shared_ptr<TWorkerThread> listening;
    TWorkerThread::TerminateHandler heldBack;
    QStringList looked;
    c.onLine = [&](const QByteArray &line) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        if (r.value(QStringLiteral("dataType")).toInt() != 127)
            return;
        const QJsonObject data = r.value(QStringLiteral("Data")).toObject();
        const QString title = data.value(QStringLiteral("usrTitle")).toString();
        const QString name = data.value(QStringLiteral("usrMessage")).toString();
        const auto *form = frame->findChild<TBaseIxoInstrumentForm *>(name);
        if (form && title == u"armed") {
            EXPECT_TRUE(form->IsRunning()) << name.toStdString() << " listens for its trigger";
            listening = form->triggerThread;
            if (listening) {
                heldBack = listening->OnTerminate.Get();
                listening->OnTerminate = [](TWorkerThread *) {};
            }
        } else if (form && title == u"stopped") {
            EXPECT_FALSE(form->IsRunning()) << name.toStdString() << " once its Stop step is done";
            EXPECT_FALSE(form->triggerThread) << name.toStdString();
            EXPECT_TRUE(listening && listening->Finished()) << name.toStdString();
            if (listening && heldBack)
                heldBack(listening.get());
            listening.reset();
            heldBack = nullptr;
        }
        looked.append(title + u' ' + name);
        c.Send("Sequence.UserReplay(ok)");
    };
    c.Send("Sequence.Start");
    const QJsonObject report = NextReport(c);
    c.onLine = nullptr;
    EXPECT_EQ(looked.size(), 2 * (all.size() - 1)) << looked.join(u',').toStdString();
    EXPECT_EQ(report.value(QStringLiteral("dataType")).toInt(), 2);
    EXPECT_FALSE(PanelEntry(report).contains(QStringLiteral("Error")))
        << "the run went through: " << QJsonDocument(PanelEntry(report)).toJson().constData();
    const QStringList measured = MeasureNames(report);
    for (const char *name : {"Analyzer1", "Meter1", "FR1", "IR1"})
        EXPECT_TRUE(measured.contains(name)) << name << " in " << measured.join(u',').toStdString();
    ASSERT_TRUE(CycleEnded());
    for (TBaseIxoInstrumentForm *form : frame->InstrumentWindows())
        EXPECT_FALSE(form->IsRunning()) << form->Name().toStdString();
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();

    // The generator listens for no trigger; a Linked impulse measures only when its source has; a
    // player whose file is gone tells why, at the station without waiting and in the report.
    impulse->StartMode = 2;
    player->audioFileName = dir.filePath(QStringLiteral("gone.wav"));
    const struct {
        const char *line;
        const char *reason;
        const char *notice;
    } refused[] = {
        {"Gen1.TriggerStart(12.5;0;0;0;1)", "\"Gen1\" could not wait for its trigger.", nullptr},
        {"IR1.Start", "\"IR1\" did not start.", nullptr},
        {"Play1.Start", "File doesn't exist!", "File doesn't exist!"},
    };
    for (const auto &r : refused) {
        frame->Mset.sequence = {QString::fromLatin1(r.line)};
        c.Send("Sequence.Start");
        const QJsonObject broken = NextReport(c);
        EXPECT_EQ(OverallResult(broken), 0) << r.line;
        const QJsonObject entry = PanelEntry(broken);
        EXPECT_EQ(entry.value(QStringLiteral("Error")).toString(),
                  QStringLiteral("Sequence stopped at line 1:\n") + QString::fromLatin1(r.reason));
        if (r.notice) {
            EXPECT_TRUE(entry.value(QStringLiteral("Notices")).toString().contains(QString::fromLatin1(r.notice))) << r.line;
        }
        ASSERT_TRUE(CycleEnded());
    }
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A cycle judges only what it measured. A meter or an analyzer that a cycle's Stop finds running
// (started by hand) is judged on its reading; the next cycle's lone Stop finds it idle, and what the
// earlier cycle read is no pass there: nothing was measured.
TEST_F(OperatorPanelFrame, AStopJudgesOnlyWhatTheCycleMeasured)
{
    TBaseIxoInstrumentForm *gen = Create("actSignalWave", "Gen1");
    auto *meter = qobject_cast<TMultiMeterForm *>(Create("actMeterVoltage", "Meter1"));
    ASSERT_TRUE(gen && meter);
    gen->StartMode = 1;  // Detached: the tone plays on through the cycles
    gen->Start(gen);
    ASSERT_TRUE(gen->IsRunning());
    EnableServer();
    Client c;
    ConnectClient(c);
    frame->Mset.commandTimeoutMs = 0;
    const struct {
        TBaseIxoInstrumentForm *form;
        std::function<bool()> read;
        const char *key;  // what the report holds when nothing was measured
        QJsonValue nothing;
    } cases[] = {
        {meter, [&] { return meter->Data(), meter->state.blockCount > 0 && meter->signal; }, "Value", QJsonValue()},
        {analyzer, [&] { return analyzer->Data()->traceCount > 0; }, "Measurement", QJsonValue(0)},
    };
    for (const auto &k : cases) {
        const QString name = k.form->Name();
        SCOPED_TRACE(name.toStdString());
        k.form->Start(k.form);
        ASSERT_TRUE(Serve(k.read));
        frame->Mset.sequence = {name + QStringLiteral(".Stop")};
        c.Send("Sequence.Start");
        const QJsonObject judged = MeasurementOf(NextReport(c), name);
        ASSERT_TRUE(CycleEnded());
        EXPECT_EQ(judged.value(QStringLiteral("OverallResult")).toInt(-1), 1)
            << QJsonDocument(judged).toJson().constData();
        EXPECT_NE(judged.value(QString::fromLatin1(k.key)), k.nothing) << k.key;

        c.Send("Sequence.Start");
        const QJsonObject stale = MeasurementOf(NextReport(c), name);
        ASSERT_TRUE(CycleEnded());
        EXPECT_EQ(stale.value(QStringLiteral("OverallResult")).toInt(-1), 0)
            << QJsonDocument(stale).toJson().constData();
        EXPECT_EQ(stale.value(QString::fromLatin1(k.key)), k.nothing) << k.key;
    }
    gen->Stop(gen);
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A station paused in the middle of a cycle: the generator that plays the unit's tone is held, so
// its output plays silence for want of data and the meter reads the device's noise alone, far
// below the tone. The limit is one every undisturbed unit fails (the tone reads about 1.59 V) and
// a reading that low passes; the Stop step comes while the output has not played again, so no
// block the meter judged knew of the gap yet. The meter's report waits for the output's account
// of the time up to its last block: held on, the output has been silent for want of data so long
// that this is a fault itself; held with the loopback's clock after the generator goes on (its
// buffers queued, none played), the clock is let go only once the meter has stopped, and the
// frame the output then plays counts the gap. Either way the report fails with the starved
// output, however well the low reading fits the limit, and so does the cycle.
TEST_F(OperatorPanelFrame, AStationPausedMidCycleFailsTheMeterWhoseStimulusStarved)
{
    const Station station = ToneAndMeter(QStringLiteral("Sequence.MessageBox(\"Station\";\"Paused\";\"Tahoma\";0;10;0)"));
    TSignalGeneratorForm *gen = station.gen;
    TMultiMeterForm *meter = station.meter;
    ASSERT_TRUE(station.tone);
    {
        auto d = meter->Data();
        meter->settings.valueCheck = 1;
        meter->settings.lowLimit = 0;
        meter->settings.highLimit = 1.2;
    }
    EnableServer();
    Client c;
    ConnectClient(c);
    const auto reading = [&] {
        auto d = meter->Data();
        return std::pair{meter->state.blockCount, meter->signal ? meter->face.displayValue : -1.0};
    };

    enum class Pause { GeneratorHeld, ClockHeldToo };
    for (const Pause pause : {Pause::GeneratorHeld, Pause::ClockHeldToo}) {
        SCOPED_TRACE(pause == Pause::GeneratorHeld ? "generator held" : "clock held too");
        const std::shared_ptr<TSignalGeneratorThread> tone = gen->GeneratorThread();
        ASSERT_TRUE(tone);
        std::atomic<bool> released{false};
        std::thread releaser;
        // While the cycle's prompt is open: the station pauses, then the operator goes on.
        const auto pauseStation = [&] {
            if (!Serve([&] { return reading().second > 1.5; })) {
                ADD_FAILURE() << "the tone is measured";
                return;
            }
            tone->Suspend();
            // The held output is passed over once it has kept the time line waiting: silence.
            const qint32 before = reading().first;
            EXPECT_TRUE(Serve([&] {
                const auto [blocks, value] = reading();
                return blocks > before && value >= 0 && value < 0.1;
            })) << "the device's noise alone is measured";
            if (pause == Pause::GeneratorHeld)
                return;
            SetLoopbackClock({false, 1e-6, 2000});
            tone->Resume();
            // From another thread, so the clock goes on only once the Stop step has stopped the
            // meter: a request the station serves wherever it serves the workers' requests, the
            // wait of the meter's judgement among them.
            releaser = std::thread([&] {
                while (!released)
                    RunOnGuiThread([&] {
                        if (!released && !meter->IsRunning()) {
                            SetLoopbackClock({true, 1.0, 2000});
                            released = true;
                        }
                    });
            });
        };
        c.onLine = [&](const QByteArray &line) {
            if (QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() != 127)
                return;
            pauseStation();
            c.Send("Sequence.UserReplay(ok)");
        };
        c.Send("Sequence.Start");
        const QJsonObject report = NextReport(c);
        if (pause == Pause::GeneratorHeld)
            tone->Resume();
        if (releaser.joinable()) {
            ServeUntil([&] { return released.load(); });
            releaser.join();
        }
        ASSERT_TRUE(CycleEnded());
        EXPECT_EQ(OverallResult(report), 0) << "the cycle fails";
        const QJsonObject judged = MeasurementOf(report, QStringLiteral("Meter1"));
        const QByteArray shown = QJsonDocument(judged).toJson(QJsonDocument::Compact);
        EXPECT_EQ(judged.value(QStringLiteral("OverallResult")).toInt(-1), 0) << shown.constData();
        EXPECT_EQ(judged.value(QStringLiteral("Capture")).toInt(-1), 0) << shown.constData();
        EXPECT_TRUE(judged.value(QStringLiteral("CaptureFault")).toString().startsWith(QStringLiteral("Output starved of ")))
            << shown.constData();
        EXPECT_LT(judged.value(QStringLiteral("Value")).toDouble(2), 0.1) << "the low reading";
        EXPECT_EQ(judged.value(QStringLiteral("Limits")).toInt(-1), 1) << "which fits the limit";
        EXPECT_TRUE(meter->CaptureFaultStatus().startsWith(QStringLiteral("Output starved of ")))
            << meter->CaptureFaultStatus().toStdString();
        // The tone plays on for the next cycle.
        EXPECT_TRUE(gen->IsRunning() && gen->GeneratorThread() == tone);
    }
    gen->Stop(gen);
}

// A station paused at moments swept over a meter cycle (SweepPausedStation); the other moments and
// the analyzer's cycle are tests of their own further on, each bounded well within a test's time
// on a loaded machine.
TEST_F(OperatorPanelFrame, APausedStationNeverPassesAReadingHeardWhileItsStimulusStarved)
{
    SweepPausedStation(Judged::Meter, {0, 160, 320, 480, 640});
}

// The meter's report waits for the account of its last block, heard while the generator was held:
// its output has played nothing since. A request a worker brings meanwhile (an end handler that
// starts the meter, or stops and starts it) is served there, and the generator goes on. The start
// is refused with the reason; the report judges the cycle's own reading and tells the frames of
// that gap, and the meter stays idle.
TEST_F(OperatorPanelFrame, AStartServedWhileAReportWaitsChangesNothingItJudges)
{
    SetLoopbackClock({false, 1.0, 250});
    const Station station = ToneAndMeter(QStringLiteral("Sequence.MessageBox(\"Station\";\"Held\";\"Tahoma\";0;10;0)"));
    TMultiMeterForm *meter = station.meter;
    const std::shared_ptr<TSignalGeneratorThread> tone = station.tone;
    ASSERT_TRUE(tone);
    EnableServer();
    Client c;
    ConnectClient(c);
    const auto reading = [&] {
        auto d = meter->Data();
        return meter->signal ? meter->face.displayValue : -1.0;
    };
    // What the report said of the starved output: its frames, 0 when it said nothing of it.
    const auto starvedTold = [](const QJsonObject &judged) {
        static const QRegularExpression told(QStringLiteral("Output starved of (\\d+) frames"));
        const QRegularExpressionMatch m = told.match(judged.value(QStringLiteral("CaptureFault")).toString());
        return m.hasMatch() ? m.captured(1).toULongLong() : 0ull;
    };

    const struct {
        const char *name;
        std::vector<quint32> requests;
    } cases[] = {
        {"a start", {WM_INSTRUMENT_START}},
        {"a stop and a start", {WM_INSTRUMENT_STOP, WM_INSTRUMENT_START}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // The report waits at most two seconds for an output silent that long: on a loaded machine
        // the request may come only after it; the cycle is then run again.
        bool servedInTheWait = false;
        for (int take = 0; take < 5 && !servedInTheWait; ++take) {
            quint64 starvedBefore = 0;
            std::atomic<bool> done{false}, served{false}, gone{false};
            // The worker: its request does its part only inside the report, which the sequence run
            // makes while it waits on the GUI thread, once the meter has stopped.
            std::thread worker([&] {
                while (!done) {
                    RunOnGuiThread([&] {
                        const ThreadId run = meter->sequencerThreadId.load();
                        if (served || run == 0 || !IsServingRequestFrom(run) || meter->IsRunning() ||
                            meter->StatusText(0) != QStringLiteral(" Idle") || !meter->resultJson.isEmpty())
                            return;
                        served = true;
                        for (const quint32 message : k.requests)
                            Perform(meter->Handle(), message, 0, 0);
                        tone->Resume();
                    });
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                gone = true;
            });
            c.onLine = [&](const QByteArray &line) {
                if (QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() != 127)
                    return;
                EXPECT_TRUE(Serve([&] { return reading() > 1.5; })) << "the tone is measured";
                tone->Suspend();
                EXPECT_TRUE(Serve([&] { return reading() >= 0 && reading() < 0.1; })) << "a block of silence";
                starvedBefore = waveOutGetProcessStarvedFrames();
                c.Send("Sequence.UserReplay(ok)");
            };
            meter->resultJson.clear();
            rui->log.clear();
            c.Send("Sequence.Start");
            const QJsonObject report = NextReport(c);
            ASSERT_TRUE(CycleEnded());
            done = true;
            ServeUntil([&] { return gone.load(); });
            worker.join();
            tone->Resume();
            servedInTheWait = served;
            if (!served)
                continue;
            const quint64 starvedSince = waveOutGetProcessStarvedFrames() - starvedBefore;
            int reports = 0;
            for (const QJsonValue &v : MeasurementsOf(report)) {
                // A stop served in the report's wait tells the run nothing more: one report.
                const QJsonObject judged = v.toObject();
                if (judged.value(QStringLiteral("MeasureName")).toString() != QStringLiteral("Meter1"))
                    continue;
                ++reports;
                const QByteArray shown = QJsonDocument(judged).toJson(QJsonDocument::Compact);
                EXPECT_EQ(judged.value(QStringLiteral("OverallResult")).toInt(-1), 0) << shown.constData();
                EXPECT_LT(judged.value(QStringLiteral("Value")).toDouble(2), 0.1)
                    << "the silence the cycle read: " << shown.constData();
                const quint64 told = starvedTold(judged);
                EXPECT_GE(told, quint64(MeterBlockLength(meter->settings.integrationIndex, 48000)))
                    << "at least the block of silence: " << shown.constData();
                EXPECT_LE(told, starvedSince) << "no more than the outputs starved since: " << shown.constData();
            }
            EXPECT_EQ(reports, 1);
            EXPECT_FALSE(meter->IsRunning()) << "the start was refused";
            EXPECT_TRUE(Notices().join(u'|').contains(QStringLiteral("Meter1 cannot start while its measurement is being judged")))
                << Notices().join(u'|').toStdString();
        }
        EXPECT_TRUE(servedInTheWait) << "the request came while the report waited";
        meter->Stop(meter);
    }
    station.gen->Stop(station.gen);
}

// While a cycle runs no box waits for a click. A line that cannot run ends the cycle at once: the
// client gets the report with the reason, the station shows it without waiting and keeps it in the
// tree, whether the cycle was started over TCP or at the station.
TEST_F(OperatorPanelFrame, ABrokenCycleIsReportedAtOnceWithItsReason)
{
    EnableServer();
    Client c;
    ConnectClient(c);
    frame->Mset.commandTimeoutMs = 0;
    const struct {
        QString line;
        QString reason;
        bool atStation;
    } cases[] = {
        {"Nobody.Start", "no open instrument is named \"Nobody\".", false},
        {"Analyzer1.Bogus", "\"Bogus\" is not a command of the instrument \"Analyzer1\".", true},
        {"OperatorPanel.Start", "\"OperatorPanel\" is not started or stopped by sequence steps.", false},
        {"Sequence.Export(\"" + dir.filePath(QStringLiteral("none/r.txt")) + "\";1;0;0)", "r.txt", true},
    };
    bool idleAtReport = false;
    c.onLine = [&](const QByteArray &line) {
        if (line.contains("\"dataType\":2,"))
            idleAtReport = !panel->IsRunning();
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.line.toStdString());
        frame->Mset.sequence = {k.line};
        if (k.atStation)
            panel->ToolButton1->click();
        else
            c.Send("Sequence.Start");
        idleAtReport = false;
        const QJsonObject report = NextReport(c);
        EXPECT_TRUE(idleAtReport) << "the report goes out once the next Start is taken";
        EXPECT_EQ(OverallResult(report), 0);
        const QString error = PanelEntry(report).value(QStringLiteral("Error")).toString();
        EXPECT_TRUE(error.startsWith(QStringLiteral("Sequence stopped at line 1:\n")) && error.contains(k.reason))
            << error.toStdString();
        EXPECT_EQ(Notices().last(), error) << "the station shows it";
        ASSERT_TRUE(CycleEnded());
        const TResultNode &cycle = panel->Results().children.back();
        ASSERT_FALSE(cycle.children.empty());
        EXPECT_EQ(cycle.children.back().text, panel->Title);
        ASSERT_EQ(cycle.children.back().children.size(), 1u);
        EXPECT_EQ(cycle.children.back().children[0].text.toStdString(),
                  "Cycle: FAILED (" + error.simplified().toStdString() + ')');
    }
    EXPECT_EQ(panel->failedCount, 4);
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A step on a Detached instrument (the swept sine's default Start Mode) goes on at once, and the
// instrument reports to no cycle. The station tells so in the editor's words without waiting, and
// so does the report. A cycle that nothing else judged fails with it, counted in TOTAL and kept in
// the tree, where it once gave its number back and vanished as if there had been nothing to judge;
// one that another instrument judged keeps that verdict.
TEST_F(OperatorPanelFrame, ACycleTellsOfItsDetachedStepsAndFailsWhenTheyLeaveItUnjudged)
{
    rui->inputAnswers.push_back(QStringLiteral("FR1"));
    Trigger("actSinusoidalFrequencyResponse");
    TBaseIxoInstrumentForm *response = frame->ActiveInstrument();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->StartMode, 1) << "Detached unless the user says otherwise";
    TBaseIxoInstrumentForm *gen = Create("actSignalWave", "Gen1");
    ASSERT_NE(gen, nullptr);
    gen->StartMode = 1;
    EnableServer();
    Client c;
    ConnectClient(c);
    frame->Mset.commandTimeoutMs = 100000;
    const struct {
        QStringList sequence;
        const char *detached;
        bool judged; // by the analyzer, which is not Detached
    } cases[] = {
        {{"FR1.Start"}, "FR1", false},
        {{"Gen1.Start", "Analyzer1.Stop", "Gen1.Stop"}, "Gen1", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.sequence.join(u',').toStdString());
        const QString warning = QStringLiteral("Detached instruments: %1.\nThe sequence does not wait for their "
                                               "measurements.").arg(QLatin1String(k.detached));
        if (k.judged) {
            ASSERT_TRUE(AnalyzerMeasuring());
        }
        const qint32 seqNo = panel->SeqNo, passed = panel->passedCount, failed = panel->failedCount;
        frame->Mset.sequence = k.sequence;
        rui->log.clear();
        c.Send("Sequence.Start");
        const QJsonObject report = NextReport(c);
        ASSERT_EQ(report.value(QStringLiteral("dataType")).toInt(), 2);
        ASSERT_TRUE(CycleEnded());
        EXPECT_TRUE(Notices().contains(warning)) << Notices().join(u'|').toStdString();
        EXPECT_EQ(panel->SeqNo, seqNo + 1) << "TOTAL counts the cycle";
        const QJsonObject entry = PanelEntry(report);
        ASSERT_FALSE(panel->Results().children.empty()) << "the cycle stays in the tree";
        const TResultNode &cycle = panel->Results().children.back();
        ASSERT_FALSE(cycle.children.empty());
        if (k.judged) {
            EXPECT_EQ(OverallResult(report), 1);
            EXPECT_TRUE(MeasureNames(report).contains(QStringLiteral("Analyzer1")));
            EXPECT_FALSE(entry.contains(QStringLiteral("Error")));
            EXPECT_EQ(entry.value(QStringLiteral("Notices")).toString(), warning);
            EXPECT_EQ(panel->passedCount, passed + 1);
            EXPECT_TRUE(std::none_of(cycle.children.begin(), cycle.children.end(),
                                     [&](const TResultNode &n) { return n.text == panel->Title; }))
                << "what was told is no verdict";
        } else {
            EXPECT_EQ(OverallResult(report), 0);
            EXPECT_EQ(MeasureNames(report), QStringList{"OperatorPanel"});
            EXPECT_EQ(entry.value(QStringLiteral("Error")).toString(), warning);
            EXPECT_EQ(panel->failedCount, failed + 1);
            EXPECT_EQ(panel->Ovr_Res_Panel->text(), QStringLiteral("FAILED"));
            EXPECT_EQ(cycle.children.back().text, panel->Title);
            ASSERT_EQ(cycle.children.back().children.size(), 1u);
            EXPECT_EQ(cycle.children.back().children[0].text.toStdString(),
                      "Cycle: FAILED (" + warning.simplified().toStdString() + ')');
        }
        // What a Detached instrument started runs on past the cycle, unjudged.
        ASSERT_TRUE(Serve([&] { return !response->IsRunning() && !gen->IsRunning(); }));
    }
    analyzer->Stop(analyzer);
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// The calibration question before an impulse or swept-sine measurement is an operator prompt
// during a cycle: pushed to the client, answered over TCP (a text: Yes; none: No), never a box
// that waits at the station.
TEST_F(OperatorPanelFrame, TheCalibrationQuestionBeforeAMeasurementIsAnsweredOverTcp)
{
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 1);
    ASSERT_NE(Create("actImpulseResponse", "IR1"), nullptr);
    ASSERT_NE(Create("actSinusoidalFrequencyResponse", "FR1"), nullptr);
    EnableServer();
    Client c;
    ConnectClient(c);
    frame->Mset.commandTimeoutMs = 0;
    for (const QString name : {"IR1", "FR1"}) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(name.toStdString() + (yes ? " yes" : " no"));
            frame->Mset.sequence = {name + QStringLiteral(".Start")};
            QList<QJsonObject> asked;
            c.onLine = [&](const QByteArray &line) {
                const QJsonObject r = Json(line);
                if (r.value(QStringLiteral("dataType")).toInt() != 127)
                    return;
                asked.append(r.value(QStringLiteral("Data")).toObject());
                c.Send(yes ? "Sequence.UserReplay(yes)" : "Sequence.UserReplay");
            };
            c.Send("Sequence.Start");
            const QJsonObject report = NextReport(c);
            c.onLine = nullptr;
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked[0].value(QStringLiteral("usrTitle")).toString(), QStringLiteral("Ixo"));
            EXPECT_EQ(asked[0].value(QStringLiteral("usrMessage")).toString(),
                      QStringLiteral("Warning!\nYour measurement device hasn't been yet calibrated.\n"
                                     "Do you want start measuring anyway?"));
            if (yes) {
                EXPECT_EQ(MeasureNames(report), QStringList{name});
            } else {
                EXPECT_EQ(OverallResult(report), 0);
                EXPECT_EQ(PanelEntry(report).value(QStringLiteral("Error")).toString(),
                          QStringLiteral("Sequence stopped at line 1:\n\"%1\" did not start.").arg(name));
            }
            ASSERT_TRUE(CycleEnded());
            EXPECT_FALSE(panel->WatchdogRunning());
        }
    }
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A Thiele/Small calculator's warning during a cycle does not wait for a click: the station shows
// it and the client reads it in the cycle's report.
TEST_F(OperatorPanelFrame, AThieleSmallWarningIsToldInTheReport)
{
    ASSERT_NE(Create("actSinusoidalImpedance", "Z2"), nullptr);
    rui->inputAnswers.push_back(QStringLiteral("TS1"));
    Trigger("actThieleSmall");
    auto *calculator = qobject_cast<TTSCalculatorForm *>(frame->ActiveInstrument());
    ASSERT_NE(calculator, nullptr);
    calculator->settings.baseMeasurementName = QStringLiteral("Z2");
    frame->Mset.sequence = {"Z2.Start"};
    frame->Mset.commandTimeoutMs = 0;
    EnableServer();
    Client c;
    ConnectClient(c);
    c.Send("Sequence.Start");
    const QJsonObject report = NextReport(c);
    EXPECT_EQ(MeasureNames(report), QStringList({"Z2", "TS1", "OperatorPanel"}));
    const QJsonObject entry = PanelEntry(report);
    EXPECT_FALSE(entry.contains(QStringLiteral("Error"))) << "the run itself did not break";
    EXPECT_EQ(entry.value(QStringLiteral("Notices")).toString(), QStringLiteral("Warning!\nImpedance measure seems incorrect.\nRetry"));
    EXPECT_EQ(Notices(), QStringList{entry.value(QStringLiteral("Notices")).toString()});
    ASSERT_TRUE(CycleEnded());
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A client that sends requests but never reads the replies: the station holds at most the bound of
// unread replies for it, then drops it, and its memory is back where it was; the next client is
// served. The client is a plain socket with a small receive buffer that is never read.
TEST_F(OperatorPanelFrame, AClientThatDoesNotReadIsDroppedAndTheNextIsServed)
{
    frame->Mset.sequence = QStringList(100, QString(2000, u'x')); // a Show reply of about 200 kB
    EnableServer();
    ASSERT_EQ(panel->Server().PendingBytes(), 0);

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
    ASSERT_TRUE(Serve([&] { return panel->Server().HasClient(); }));

    qint64 most = 0;
    int sent = 0;
    for (; sent < 400 && panel->Server().HasClient(); ++sent) {
        const QByteArray request = "Sequence.Show(" + QByteArray::number(sent) + ")\n";
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), request.size());
        ASSERT_TRUE(Serve([&] { return panel->lastRequest == QString::fromLatin1(request.chopped(1)) || !panel->Server().HasClient(); })) << sent;
        most = std::max(most, panel->Server().PendingBytes());
    }
    EXPECT_FALSE(panel->Server().HasClient()) << "still served after " << sent << " unread replies";
    EXPECT_LE(most, PanelProtocol::MaxUnsentReplyBytes + 300000);
    EXPECT_EQ(panel->Server().PendingBytes(), 0);
    EXPECT_EQ(panel->StatusText(1), QStringLiteral("Listening..."));
    ::close(fd);

    Client next;
    ConnectClient(next, panel->lastRequest.toLatin1());
    EXPECT_EQ(Json(next.Ask("Sequence.Show")).value(QStringLiteral("Data")).toArray().size(), 100);
}

// A line controller that reconnects right after closing is greeted every time, however its close
// and its new connection reach the station.
TEST_F(OperatorPanelFrame, AControllerThatReconnectsAtOnceIsGreetedEveryTime)
{
    EnableServer();
    for (int i = 0; i < 200; ++i) {
        Client c;
        ASSERT_TRUE(c.Connect(port)) << i;
        ASSERT_EQ(c.Next(), Connected(QByteArray())) << i;
        c.socket.disconnectFromHost();
    }
    ASSERT_TRUE(Serve([&] { return !panel->Server().HasClient(); }));
    EXPECT_EQ(panel->StatusText(1), QStringLiteral("Listening..."));
}

// A line controller that stops while its kernel still answers (a child process that connects,
// starts a cycle and stops itself with SIGSTOP) keeps the panel's only connection only while it
// may: a newcomer is refused while the controller has been quiet for less than the stated time,
// and while the cycle it started runs; once that cycle has ended, the newcomer takes its place.
TEST_F(OperatorPanelFrame, AStoppedControllerGivesItsConnectionToANewcomer)
{
    frame->Mset.sequence = {"Sequence.Wait(600000)"};
    frame->Mset.commandTimeoutMs = 0;
    EnableServer();
    panel->Server().SetTakeOverIdleMs(3600 * 1000);
    const quint16 to = port;
    const pid_t controller = fork();
    ASSERT_GE(controller, 0);
    if (controller == 0) {
        // System calls only: the test program runs threads.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(to);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            ::_exit(1);
        (void)!::send(fd, "Sequence.Start\n", 15, MSG_NOSIGNAL);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(controller, &status, WUNTRACED), controller);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_TRUE(Serve([&] { return panel->IsRunning(); })) << "the controller started a cycle";
    EXPECT_TRUE(panel->Server().HasClient());

    // Refused: the connection is closed without a byte (so fast, at times, that the client never
    // sees it open).
    const auto refused = [&] {
        Client newcomer;
        newcomer.socket.connectToHost(QHostAddress::LocalHost, port);
        return newcomer.Closed() && newcomer.lines.isEmpty();
    };
    EXPECT_TRUE(refused()) << "quiet for less than the stated time";
    panel->Server().SetTakeOverIdleMs(0);
    EXPECT_TRUE(refused()) << "the cycle it started runs";

    panel->Stop(panel);
    ASSERT_TRUE(CycleEnded());
    // Quiet, with no cycle of its own: a newcomer that asks takes its place.
    Client newcomer;
    ASSERT_TRUE(newcomer.Connect(port));
    newcomer.Send("Sequence.Show");
    EXPECT_EQ(newcomer.Next(), Connected("Sequence.Start"));
    EXPECT_EQ(Json(newcomer.Next()).value(QStringLiteral("Data")).toArray().size(), 1);
    ::kill(controller, SIGKILL);
    ::waitpid(controller, &status, 0);
    EXPECT_EQ(Json(newcomer.Ask("Sequence.Show")).value(QStringLiteral("Data")).toArray().size(), 1)
        << "the stopped controller's end leaves the newcomer served";
}

// A line controller whose cycle waits on a prompt, and which then stops answering (its socket reads
// and answers nothing more) or goes away. A port check never takes its place; a newcomer that asks
// for something does once the controller has been quiet for the stated time, or at once when it has
// gone. The newcomer is asked the open prompt, answers it and receives the cycle's report.
TEST_F(OperatorPanelFrame, ANewcomerCarriesOnTheCycleOfAControllerThatStoppedOrWentAway)
{
    frame->Mset.sequence = {"Sequence.MessageBox(\"Check\";\"Insert the unit\";\"Tahoma\";0;10;0)"};
    frame->Mset.commandTimeoutMs = 0;
    EnableServer();
    const QByteArray prompt =
        Framed("\"cmdResponseCode\":0,\"cmdResponseDetail\":\"Complete\",\"cmdExecuted\":\"Sequence.Start\","
               "\"dataType\":127,\"Data\":{\"usrTitle\":\"Check\",\"usrMessage\":\"Insert the unit\"}");
    const auto asking = [&](Client &newcomer) {
        ASSERT_TRUE(newcomer.Connect(port));
        newcomer.Send("Sequence.Start");
    };
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "gone");
        panel->Server().SetTakeOverIdleMs(3600 * 1000);
        Client controller, newcomer;
        ConnectClient(controller, panel->lastRequest.toLatin1());
        // What happens while the prompt waits runs in the station's own loop, which the prompt holds.
        const auto takeOver = [&] {
            if (stopped) {
                Client early;
                early.socket.connectToHost(QHostAddress::LocalHost, port);
                EXPECT_TRUE(early.Closed() && early.lines.isEmpty()) << "quiet for less than the stated time";
                panel->Server().SetTakeOverIdleMs(0);
                for (int check = 0; check < 3; ++check) {
                    Client portCheck;
                    portCheck.socket.connectToHost(QHostAddress::LocalHost, port);
                    ASSERT_TRUE(Serve([&] { return panel->Server().HeldNewcomers() == 1; })) << check;
                    portCheck.socket.abort();
                    ASSERT_TRUE(Serve([&] { return panel->Server().HeldNewcomers() == 0; })) << check;
                    EXPECT_EQ(controller.socket.state(), QAbstractSocket::ConnectedState) << "a port check took the slot";
                }
                asking(newcomer);
                EXPECT_EQ(newcomer.Next(), Connected("Sequence.Start"));
                EXPECT_TRUE(controller.Closed()) << "the newcomer took the slot";
            } else {
                controller.socket.abort();
                ASSERT_TRUE(Serve([&] { return !panel->Server().HasClient(); }));
                asking(newcomer);
                EXPECT_EQ(newcomer.Next(), Connected("Sequence.Start"));
            }
            EXPECT_EQ(newcomer.Next(), prompt);
            EXPECT_TRUE(panel->IsRunning()) << "the newcomer's own start changed nothing";
            newcomer.Send("Sequence.UserReplay(ok)");
        };
        bool prompted = false, carried = false;
        controller.onLine = [&](const QByteArray &line) {
            // From here on the controller answers nothing.
            if (prompted)
                return;
            prompted = true;
            EXPECT_EQ(line, prompt);
            QTimer::singleShot(0, panel, [&] {
                takeOver();
                carried = true;
            });
        };
        controller.Send("Sequence.Start");
        ASSERT_TRUE(Serve([&] { return carried; }));
        const QJsonObject report = NextReport(newcomer);
        EXPECT_EQ(report.value(QStringLiteral("dataType")).toInt(), 2);
        EXPECT_EQ(report.value(QStringLiteral("cmdExecuted")).toString(), QStringLiteral("Sequence.UserReplay(ok)"));
        ASSERT_TRUE(CycleEnded());
        EXPECT_EQ(controller.lines, QList<QByteArray>{prompt}) << "the controller was told nothing more";
        newcomer.socket.disconnectFromHost();
        ASSERT_TRUE(Serve([&] { return !panel->Server().HasClient(); }));
    }
}

// A controller sets the unit's serial and lot, starts its cycle and loses its connection while the
// cycle waits on a prompt: reconnected, it carries the cycle on, and the unit's line and report keep
// what it set. A controller that comes to an idle station starts afresh.
TEST_F(OperatorPanelFrame, TheSerialAndLotSetForACycleStayWithItWhenTheControllerReconnects)
{
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    frame->Mset.sequence = {"Sequence.MessageBox(\"Check\";\"Insert the unit\";\"Tahoma\";0;10;0)",
                            "Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop",
                            "Sequence.Export(\"" + results + "\";0;0;0)"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    const auto lastLine = [&] {
        QFile f(results);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().split('\r');
        lines.removeAll(QByteArray());
        return lines.value(lines.size() - 1);
    };
    // Seq No, Ser No and Lot No after manufacturer, model and date and time.
    const auto identity = [](const QByteArray &line) { return line.split(';').mid(3, 3); };
    const auto sequenceOf = [](const QJsonObject &report) {
        return report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject();
    };

    // While the prompt waits, the controller's connection breaks and it connects again.
    Client first;
    ConnectClient(first, panel->lastRequest.toLatin1());
    EXPECT_EQ(first.Ask("Sequence.SetSerial(S-17)"), Ok("Sequence.SetSerial(S-17)"));
    EXPECT_EQ(first.Ask("Sequence.SetLot(L-4)"), Ok("Sequence.SetLot(L-4)"));
    EXPECT_TRUE(AnalyzerMeasuring());
    Client again;
    bool reconnected = false;
    first.onLine = [&](const QByteArray &line) {
        if (Json(line).value(QStringLiteral("dataType")).toInt() != 127 || reconnected)
            return;
        // The prompt holds the station's loop: the rest runs inside it.
        QTimer::singleShot(0, panel, [&] {
            first.socket.abort();
            ASSERT_TRUE(Serve([&] { return !panel->Server().HasClient(); }));
            ASSERT_TRUE(again.Connect(port));
            EXPECT_EQ(again.Next(), Connected("Sequence.Start"));
            EXPECT_EQ(Json(again.Next()).value(QStringLiteral("dataType")).toInt(), 127) << "it is asked the prompt";
            again.Send("Sequence.UserReplay(ok)");
            reconnected = true;
        });
    };
    first.Send("Sequence.Start");
    ASSERT_TRUE(Serve([&] { return reconnected; }));
    const QJsonObject report = NextReport(again);
    ASSERT_TRUE(CycleEnded());
    const QJsonObject summary = sequenceOf(report);
    EXPECT_EQ(summary.value(QStringLiteral("SerNo")).toString(), QStringLiteral("S-17"));
    EXPECT_EQ(summary.value(QStringLiteral("LotNo")).toString(), QStringLiteral("L-4"));
    EXPECT_EQ(identity(lastLine()), QList<QByteArray>({"1", "S-17", "L-4"})) << lastLine().constData();
    ASSERT_EQ(panel->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(panel->TreeView1->topLevelItem(0)->child(4)->text(0), QStringLiteral("Ser No: S-17"));
    EXPECT_EQ(panel->TreeView1->topLevelItem(0)->child(5)->text(0), QStringLiteral("Lot No: L-4"));

    // Set for a unit that was never started, by a controller that then went away: the next
    // controller's unit does not carry it.
    EXPECT_EQ(again.Ask("Sequence.SetSerial(S-18)"), Ok("Sequence.SetSerial(S-18)"));
    again.socket.abort();
    ASSERT_TRUE(Serve([&] { return !panel->Server().HasClient(); }));
    Client next;
    ConnectClient(next, "Sequence.SetSerial(S-18)");
    next.onLine = [&](const QByteArray &line) {
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() == 127)
            next.Send("Sequence.UserReplay(ok)");
    };
    EXPECT_TRUE(AnalyzerMeasuring());
    next.Send("Sequence.Start");
    const QJsonObject nextReport = NextReport(next);
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(sequenceOf(nextReport).value(QStringLiteral("SerNo")).toString(), QString());
    EXPECT_EQ(identity(lastLine()), QList<QByteArray>({"2", "", ""})) << lastLine().constData();
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// A box that tells the same thing cycle after cycle on an unattended station is one window that
// counts how many times it was told; once the operator has closed it, the next one opens again.
TEST_F(OperatorPanelFrame, ANoticeToldEveryCycleIsOneWindowThatCountsIt)
{
    rui->realNotices = true;
    frame->Mset.sequence = {"Sequence.Export(\"" + dir.filePath(QStringLiteral("missing/results.txt")) + "\";0;0;0)"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    Client c;
    ConnectClient(c);
    const auto cycle = [&] {
        c.Send("Sequence.Start");
        EXPECT_EQ(Json(c.Next()).value(QStringLiteral("dataType")).toInt(), 2);
        EXPECT_TRUE(CycleEnded());
    };
    for (int told = 1; told <= 3; ++told) {
        cycle();
        ASSERT_EQ(ShownBoxes().size(), 1) << told;
        EXPECT_EQ(ShownBoxes()[0]->text(), Notices().last());
        EXPECT_EQ(ShownBoxes()[0]->informativeText(), told == 1 ? QString() : QStringLiteral("Told %1 times.").arg(told));
    }
    EXPECT_TRUE(Notices().last().contains(QStringLiteral("missing"))) << Notices().last().toStdString();
    EXPECT_EQ(Notices().size(), 3);
    ShownBoxes()[0]->close();
    cycle();
    ASSERT_EQ(ShownBoxes().size(), 1);
    EXPECT_TRUE(ShownBoxes()[0]->informativeText().isEmpty());
    ShownBoxes()[0]->close();
}

// An unattended station whose lines fail every cycle with the unit's serial in their texts: each
// line is one window, which shows the newest unit's text and how many units it told of.
TEST_F(OperatorPanelFrame, ANoticeWhoseTextChangesEveryCycleIsOneWindowForEachLine)
{
    rui->realNotices = true;
    frame->Mset.sequence = {"Sequence.Execute(\"" + dir.filePath(QStringLiteral("missing/label-$SERNO$")) + "\";;0)",
                            "Sequence.Export(\"" + dir.filePath(QStringLiteral("missing/$SERNO$.txt")) + "\";0;0;0)"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    Client c;
    ConnectClient(c);
    constexpr int Units = 50;
    for (int unit = 1; unit <= Units; ++unit) {
        const QByteArray serial = "Sequence.SetSerial(S-" + QByteArray::number(unit) + ')';
        ASSERT_EQ(c.Ask(serial), Ok(serial));
        c.Send("Sequence.Start");
        ASSERT_EQ(Json(c.Next()).value(QStringLiteral("dataType")).toInt(), 2) << unit;
        ASSERT_TRUE(CycleEnded());
    }
    EXPECT_EQ(Notices().size(), 2 * Units);
    const QList<QMessageBox *> boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 2);
    QStringList texts;
    for (QMessageBox *box : boxes) {
        texts.append(box->text());
        EXPECT_TRUE(box->text().contains(QStringLiteral("S-50"))) << box->text().toStdString();
        EXPECT_FALSE(box->text().contains(QStringLiteral("S-49"))) << box->text().toStdString();
        EXPECT_EQ(box->informativeText(), QStringLiteral("Told 50 times."));
    }
    texts.sort();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Cannot open"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Sequence stopped at line 2:"))) << texts[1].toStdString();
    for (QMessageBox *box : boxes)
        box->close();
}

// The reason a unit failed is read whole at the panel's default size in both themes: each row of
// the tree wraps at the width the tree gives it, and every line of it has room in the row.
TEST_F(OperatorPanelFrame, AFailureReasonIsReadWholeAtTheDefaultSizeInBothThemes)
{
    frame->Mset.sequence = {"Analyzer1.Stop"};
    frame->Mset.commandTimeoutMs = 100000;
    const auto dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000;noise=10"));
    ASSERT_TRUE(dut.has_value());
    SetLoopbackDut(*dut);
    ASSERT_TRUE(AnalyzerMeasuring());
    ASSERT_TRUE(Serve([&] { return analyzer->CaptureFault().overload != 0; }));
    panel->Start(panel);
    ASSERT_TRUE(CycleEnded());
    ASSERT_EQ(panel->failedCount, 1);
    EXPECT_EQ(panel->parentWidget()->size(), QSize(580, 400)) << "the panel's default size";

    QTreeWidget *tree = panel->TreeView1;
    tree->expandAll();
    QList<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        rows.append(*it);
    const auto reason = std::find_if(rows.begin(), rows.end(), [](const QTreeWidgetItem *row) {
        return row->text(0).startsWith(QStringLiteral("Capture: FAILED (Input overload: channel"));
    });
    ASSERT_NE(reason, rows.end());
    EXPECT_TRUE((*reason)->text(0).endsWith(u')')) << (*reason)->text(0).toStdString();

    // What the style gives a row's text of the row's rectangle, and what its words need there.
    const auto cut = [&](QTreeWidgetItem *row) {
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.rect = tree->visualItemRect(row);
        option.font = tree->font();
        option.fontMetrics = QFontMetrics(option.font);
        option.text = row->text(0);
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::WrapText;
        if (!row->icon(0).isNull()) {
            option.features |= QStyleOptionViewItem::HasDecoration;
            option.icon = row->icon(0);
            option.decorationSize = tree->iconSize();
        }
        option.decorationPosition = QStyleOptionViewItem::Left;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        const QRect room = tree->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, tree);
        const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
        const int width = room.width() - 2 * margin;
        const QRect needed = option.fontMetrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20),
                                                             Qt::TextWordWrap, option.text);
        QString why;
        if (needed.width() > width || needed.height() > room.height() || option.rect.right() >= tree->viewport()->width())
            why = QStringLiteral("%1 needs %2x%3, has %4x%5 in a row of %6 of %7")
                      .arg(option.text).arg(needed.width()).arg(needed.height()).arg(width).arg(room.height())
                      .arg(option.rect.width()).arg(tree->viewport()->width());
        return why;
    };
    for (const int theme : {0, 1}) {
        SCOPED_TRACE(theme == 0 ? "dark" : "light");
        SetTheme(theme);
        panel->ApplyPanelFonts();
        QCoreApplication::processEvents();
        for (QTreeWidgetItem *row : std::as_const(rows))
            EXPECT_EQ(cut(row).toStdString(), "");
        EXPECT_GT(tree->visualItemRect(*reason).height(), tree->visualItemRect(rows.first()).height())
            << "the reason takes more than one line";
    }
    // A narrower panel: the rows wrap again at the width they have now.
    const int lines = tree->visualItemRect(*reason).height();
    panel->parentWidget()->resize(460, 400);
    QCoreApplication::processEvents();
    for (QTreeWidgetItem *row : std::as_const(rows))
        EXPECT_EQ(cut(row).toStdString(), "");
    EXPECT_GT(tree->visualItemRect(*reason).height(), lines);
}

TEST_F(OperatorPanelFrame, KeepLastAndTheResultsExportRow)
{
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(200)", "Analyzer1.Stop"};
    frame->Mset.commandTimeoutMs = 100000;
    // F9 on the main frame starts the panel's cycle.
    ASSERT_TRUE(AnalyzerMeasuring());
    Trigger("actStartOperator");
    ASSERT_TRUE(CycleEnded());
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->Start(panel);
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->TreeView1->topLevelItemCount(), 2);
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("2\n100%"));
    EXPECT_EQ(panel->TreeView1->topLevelItem(1)->child(3)->text(0), QStringLiteral("Seq No: 2"));

    // Restart repeats the last cycle under its number.
    ASSERT_TRUE(AnalyzerMeasuring());
    Trigger("actRestartOperator");
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->SeqNo, 2);
    EXPECT_EQ(panel->TreeView1->topLevelItemCount(), 2);
    EXPECT_EQ(panel->TreeView1->topLevelItem(1)->child(3)->text(0), QStringLiteral("Seq No: 2"));

    const QString file = dir.filePath(QStringLiteral("results.txt"));
    ActivateMdiChild(panel);
    OnPropertySheet(*frame, panel, QStringLiteral("Export Result"), [&](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Export"));
        ASSERT_EQ(sheet->PropertyValues.size(), 6);
        sheet->PropertyValues[1] = QStringLiteral("\"All files (*.*)|*.*\",\"") + file + u'"';
        sheet->PropertyValues[2] = QStringLiteral("\"Append\",\"Overwrite\",1");
        sheet->PropertyValues[4] = QStringLiteral("\"Semicolon (;)\",\"Comma (,)\",\"Tab\",\"Space\",2");
        sheet->btn_OkClick();
    });
    QByteArray expected;
    for (const TResultNode &cycle : panel->Results().children) {
        expected += cycle.text.mid(6).toLatin1() + '\t';
        for (const TResultNode &child : cycle.children) {
            if (child.children.empty())
                expected += child.text.mid(child.text.indexOf(QStringLiteral(": ")) + 2).toLatin1() + '\t';
            for (const TResultNode &row : child.children)
                expected += row.text.mid(row.text.indexOf(QStringLiteral(": ")) + 2).toLatin1() + '\t';
        }
        expected += '\r';
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    EXPECT_TRUE(expected.startsWith("Woofer W8\tAcme\tW8-\"Pro\"\t"));
    EXPECT_EQ(expected.count('\r'), 2);

    // An export that cannot write says so.
    EXPECT_FALSE(panel->ExportResultsToFile(dir.filePath(QStringLiteral("none/r.txt")), 1, 0, 0));
    EXPECT_TRUE(MessageBoxes().last().contains(QStringLiteral("not exported"))) << MessageBoxes().join(u'|').toStdString();
    // Appending to a pipe or a device is refused before anything is read from it.
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_TRUE(MakeFifo(fifo));
    const QString zero = dir.filePath(QStringLiteral("zero.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString &target : {fifo, zero}) {
        ExpectReturnsWithoutWriter(fifo, [&] { EXPECT_FALSE(panel->ExportResultsToFile(target, 0, 0, 0)); });
        EXPECT_TRUE(MessageBoxes().last().contains(QStringLiteral("Not a regular file"))) << MessageBoxes().last().toStdString();
    }

    // Keep results "Last" empties the tree when the next cycle starts.
    TPropertyRow *keep = ShownPropertyRow(*frame, QStringLiteral("Keep results"));
    ASSERT_NE(keep, nullptr);
    keep->SetValueText(QStringLiteral("1"));
    EXPECT_EQ(panel->settings.keepResults, 1);
    panel->Start(panel);
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->TreeView1->topLevelItemCount(), 1);
    EXPECT_EQ(panel->SeqNo, 3);
}

// Results exported hold the cycles that ended with a verdict. The one that runs, its results still
// to come, and one the watchdog gave up after a measurement that passed are left out: either line
// would read as a unit that passed its test.
TEST_F(OperatorPanelFrame, AnExportHoldsOnlyTheCyclesThatEndedWithAVerdict)
{
    frame->Mset.commandTimeoutMs = 100000;
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop"};
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->Start(panel);
    ASSERT_TRUE(CycleEnded());
    ASSERT_EQ(panel->passedCount, 1);

    // The second unit hangs after its measurement; the watchdog gives the cycle up.
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop", "Sequence.Wait(600000)"};
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->Start(panel);
    const auto measured = [&] {
        const auto &cycles = panel->Results().children;
        return cycles.size() == 2 && cycles[1].children.size() > 6;
    };
    ASSERT_TRUE(Serve(measured)) << "the analyzer reported into the second cycle";
    panel->watchdogLimit = 0;
    ASSERT_TRUE(CycleEnded());
    panel->watchdogLimit = 360;
    EXPECT_EQ(panel->StatusText(2), QStringLiteral("Timeout"));
    ASSERT_EQ(panel->Results().children.size(), 2u) << "the abandoned cycle stays in the tree";
    EXPECT_EQ(panel->Results().children[1].imageIndex, -1) << "without a verdict";

    // The third unit's cycle runs.
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(60000)", "Analyzer1.Stop"};
    panel->Start(panel);
    ASSERT_TRUE(panel->IsRunning());

    const QString file = dir.filePath(QStringLiteral("results.txt"));
    EXPECT_TRUE(panel->ExportResultsToFile(file, 1, 0, 1));
    panel->Stop(panel);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray lines = f.readAll();
    EXPECT_EQ(lines.count('\r'), 1) << lines.constData();
    EXPECT_TRUE(lines.startsWith("Name: Woofer W8;Manufacturer: Acme;")) << lines.constData();
    EXPECT_TRUE(lines.contains(";Seq No: 1;")) << lines.constData();
    EXPECT_FALSE(lines.contains(";Seq No: 2;")) << lines.constData();
    EXPECT_FALSE(lines.contains(";Seq No: 3;")) << lines.constData();
}

// One sequence runs at a time over the instruments: the editor's trial run would take the cycle's
// instruments from it (their reports go to the trial, whose end stops them), so the editor does
// not start while the panel runs a cycle...
TEST_F(OperatorPanelFrame, TheEditorDoesNotStartWhileACycleRuns)
{
    frame->Mset.commandTimeoutMs = 100000;
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(600000)", "Analyzer1.Stop"};
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->Start(panel);
    ASSERT_TRUE(Serve([&] { return analyzer->sequencerThreadId.load() != 0; })) << "the cycle drives it";
    const ThreadId cycle = analyzer->sequencerThreadId;
    bool trialRan = false;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TSequencerForm *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->activateWindow();
        QTest::keyClick(editor, Qt::Key_F9);
        trialRan = editor->IsRunning();
        if (trialRan)
            QTest::keyClick(editor, Qt::Key_Escape);
        editor->close();
    });
    Trigger("actSequenceEditor");
    EXPECT_FALSE(trialRan);
    EXPECT_EQ(MessageBoxes().value(0), QStringLiteral("The operator panel is running a test cycle.\n"
                                                    "The sequence can be started once the cycle has ended."));
    EXPECT_TRUE(Notices().isEmpty()) << "nothing goes into the unit's report";
    EXPECT_TRUE(panel->IsRunning());
    EXPECT_TRUE(analyzer->IsRunning()) << "the cycle's measurement goes on";
    EXPECT_EQ(analyzer->sequencerThreadId.load(), cycle) << "and reports to the cycle";
    panel->Stop(panel);
}

// ... and a line controller's Start is refused while the editor's trial runs: code 2, no cycle.
TEST_F(OperatorPanelFrame, AClientsStartIsRefusedWhileTheEditorRunsTheSequence)
{
    EnableServer();
    Client c;
    ConnectClient(c);
    frame->Mset.commandTimeoutMs = 100000;
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(600000)", "Analyzer1.Stop"};
    bool trialRan = false, cycleRan = false;
    QByteArray reply;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TSequencerForm *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->activateWindow();
        QTest::keyClick(editor, Qt::Key_F9);
        trialRan = editor->IsRunning();
        c.Send("Sequence.Start");
        Serve([&] { return panel->IsRunning() || !c.lines.isEmpty(); });
        cycleRan = panel->IsRunning();
        if (!c.lines.isEmpty())
            reply = c.lines.takeFirst();
        if (cycleRan)
            panel->Stop(panel);
        QTest::keyClick(editor, Qt::Key_Escape);
        editor->close();
    });
    Trigger("actSequenceEditor");
    EXPECT_TRUE(trialRan);
    EXPECT_FALSE(cycleRan);
    EXPECT_EQ(reply, Plain(2, "Missing/Incorrect Parameter", "Sequence.Start"));
    EXPECT_EQ(panel->SeqNo, 0) << "no unit counted";
    EXPECT_TRUE(MessageBoxes().isEmpty()) << "no box waits on the unattended station";
}

// A Thiele/Small calculator whose full measurement is an instrument the sequence never runs does
// not hold the cycle open (there is no command time-out to end it): the client gets the cycle
// report. A measurement the cycle runs is followed by the calculator's report, its own or not.
TEST_F(OperatorPanelFrame, ACalculatorLinkedToAnInstrumentTheCycleNeverRunsLetsTheCycleEnd)
{
    rui->inputAnswers.push_back(QStringLiteral("Z2"));
    Trigger("actSinusoidalImpedance");
    ASSERT_NE(qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument()), nullptr);
    rui->inputAnswers.push_back(QStringLiteral("FR1"));
    Trigger("actSinusoidalFrequencyResponse");
    auto *response = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
    ASSERT_NE(response, nullptr);
    response->StartMode = 0;
    rui->inputAnswers.push_back(QStringLiteral("TS1"));
    Trigger("actThieleSmall");
    auto *calculator = qobject_cast<TTSCalculatorForm *>(frame->ActiveInstrument());
    ASSERT_NE(calculator, nullptr);
    TPropertyRow *full = ShownPropertyRow(*frame, QStringLiteral("Full meas.data"));
    ASSERT_NE(full, nullptr);
    full->SetValueText(QStringLiteral("Z2"));
    full->CommitValue();
    ASSERT_EQ(calculator->settings.fullMeasurementName, QStringLiteral("Z2"));

    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(200)", "Analyzer1.Stop"};
    frame->Mset.commandTimeoutMs = 0;
    EnableServer();
    Client c;
    ConnectClient(c);
    const auto measured = [&](const QByteArray &report) {
        QStringList names;
        const QJsonObject r = Json(report);
        EXPECT_EQ(r.value(QStringLiteral("dataType")).toInt(), 2) << report.constData();
        const QJsonObject data = r.value(QStringLiteral("Data")).toObject();
        for (const QJsonValue &m : data.value(QStringLiteral("Measurements")).toArray())
            names.append(m.toObject().value(QStringLiteral("MeasureName")).toString());
        return names;
    };
    ASSERT_TRUE(AnalyzerMeasuring());
    c.Send("Sequence.Start");
    EXPECT_EQ(measured(c.Next()), QStringList{"Analyzer1"});
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->passedCount, 1);

    frame->Mset.sequence = {"FR1.Start"};
    c.Send("Sequence.Start");
    EXPECT_EQ(measured(c.Next()), QStringList({"FR1", "TS1"}));
    ASSERT_TRUE(CycleEnded());
    const QTreeWidgetItem *cycle = panel->TreeView1->topLevelItem(1);
    ASSERT_NE(cycle, nullptr);
    ASSERT_EQ(cycle->childCount(), 8);
    EXPECT_EQ(cycle->child(7)->text(0), calculator->Title);
}

// The counters always add up: a cycle the operator stops counts in TOTAL and is shown below it as
// stopped; Restart takes the repeated cycle's count back, so a repeat never counts twice.
TEST_F(OperatorPanelFrame, TheCountersAddUpOverStopsAndRestarts)
{
    frame->Mset.commandTimeoutMs = 100000;
    const QStringList quick{"Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop"};
    frame->Mset.sequence = quick;
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->ToolButton1->click();
    ASSERT_TRUE(CycleEnded());
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(60000)", "Analyzer1.Stop"};
    panel->ToolButton1->click();
    ASSERT_TRUE(Serve([&] { return panel->IsRunning(); }));
    EXPECT_EQ(panel->Label11->text(), QStringLiteral("2")) << "the running cycle is not a stopped one";
    panel->ToolButton3->click();
    ASSERT_FALSE(panel->IsRunning());
    EXPECT_EQ(panel->passedCount, 1);
    EXPECT_EQ(panel->stoppedCount, 1);
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("1\n50%"));
    EXPECT_EQ(panel->Label10->text(), QStringLiteral("0\n0%"));
    EXPECT_EQ(panel->Label11->text(), QStringLiteral("2\n1 stopped"));

    // The stopped cycle repeated: it passes under its own number and is stopped no more.
    frame->Mset.sequence = quick;
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->ToolButton2->click();
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->SeqNo, 2);
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("2\n100%"));
    EXPECT_EQ(panel->Label11->text(), QStringLiteral("2"));
    // A passed cycle repeated counts once.
    ASSERT_TRUE(AnalyzerMeasuring());
    panel->ToolButton2->click();
    ASSERT_TRUE(CycleEnded());
    EXPECT_EQ(panel->passedCount, 2);
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("2\n100%"));
    EXPECT_EQ(panel->TreeView1->topLevelItemCount(), 2);
}

// A unit whose capture was not faithful (its inputs driven far beyond full scale) fails every
// report made from it, and its results line says so where each instrument's verdict stands: the
// panel's own fail word in the limits field of the analyzer and of a meter whose value check is on,
// in the value field of a meter whose check is off, the reason beside it. The line has the fields
// of a unit that passed, the controller hears the failure, and the panel's tree still shows what
// each check found.
TEST_F(OperatorPanelFrame, AFailedUnitsLineSaysSoWhereEachVerdictStands)
{
    auto *checked = qobject_cast<TMultiMeterForm *>(Create("actMeterVoltage", "Meter1"));
    auto *unchecked = qobject_cast<TMultiMeterForm *>(Create("actMeterVoltage", "Meter2"));
    ASSERT_TRUE(checked && unchecked);
    checked->settings.valueCheck = 1;
    checked->settings.lowLimit = 0;
    checked->settings.highLimit = 1e9;
    panel->settings.DisplayPassText = QStringLiteral("GOOD");
    panel->settings.DisplayFailText = QStringLiteral("REJECT");
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    frame->Mset.sequence = {"Meter1.Stop", "Meter2.Stop", "Analyzer1.Stop", "Sequence.Export(\"" + results + "\";0;0;0)"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    Client c;
    ConnectClient(c);
    const auto reading = [](TMultiMeterForm *meter) { return meter->Data(), meter->state.blockCount > 0 && meter->signal; };
    const struct {
        const char *dut;
        bool clips;
    } cases[] = {{"delay=24;lowpass=4000;noise=-20", false}, {"delay=24;lowpass=4000;noise=10", true}};
    QList<QList<QByteArray>> lines;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.dut);
        const auto dut = ParseLoopbackDut(QString::fromLatin1(k.dut));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        checked->Start(checked);
        unchecked->Start(unchecked);
        ASSERT_TRUE(AnalyzerMeasuring());
        ASSERT_TRUE(Serve([&] {
            const auto clipped = [](const TBaseIxoInstrumentForm *form) { return form->CaptureFault().overload != 0; };
            return reading(checked) && reading(unchecked) &&
                   (!k.clips || (clipped(checked) && clipped(unchecked) && clipped(analyzer)));
        }));
        c.Send("Sequence.Start");
        const QJsonObject report = NextReport(c);
        ASSERT_TRUE(CycleEnded());
        EXPECT_EQ(OverallResult(report), k.clips ? 0 : 1);
        QHash<QString, QJsonObject> reported;
        for (const QJsonValue &m : MeasurementsOf(report))
            reported.insert(m.toObject().value(QStringLiteral("MeasureName")).toString(), m.toObject());
        for (const QString name : {"Meter1", "Meter2", "Analyzer1"}) {
            EXPECT_EQ(reported.value(name).value(QStringLiteral("OverallResult")).toInt(-1), k.clips ? 0 : 1)
                << name.toStdString();
            EXPECT_EQ(reported.value(name).contains(QStringLiteral("CaptureFault")), k.clips) << name.toStdString();
        }
        EXPECT_EQ(reported.value(QStringLiteral("Meter1")).value(QStringLiteral("Limits")).toInt(-1), 1)
            << "the value check itself passed";

        QFile f(results);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> written = f.readAll().split('\r');
        ASSERT_EQ(written.size(), lines.size() + 2);
        lines.append(written[written.size() - 2].split(';'));
        const QList<QByteArray> &l = lines.last();
        SCOPED_TRACE(written[written.size() - 2].constData());
        // Six identity fields; the checked meter's title, verdict and value; the unchecked meter's
        // title and value; the analyzer's title and verdict; the empty end.
        ASSERT_EQ(l.size(), 14);
        EXPECT_EQ(l[6], checked->Title.toLatin1());
        EXPECT_EQ(l[9], unchecked->Title.toLatin1());
        EXPECT_EQ(l[11], analyzer->Title.toLatin1());
        if (!k.clips) {
            EXPECT_EQ(l[7], "GOOD");
            EXPECT_TRUE(l[8].startsWith("Value ") && !l[8].contains('(')) << l[8].constData();
            EXPECT_TRUE(l[10].startsWith("Value ") && !l[10].contains('(')) << l[10].constData();
            EXPECT_EQ(l[12], "GOOD");
            continue;
        }
        EXPECT_EQ(l[7], "REJECT");
        EXPECT_TRUE(l[8].startsWith("Value ") && l[8].contains("(Capture: REJECT (Input overload")) << l[8].constData();
        EXPECT_TRUE(l[10].startsWith("REJECT (") && l[10].contains(") (Capture: REJECT (Input overload")) << l[10].constData();
        EXPECT_TRUE(l[12].startsWith("REJECT (Capture: REJECT (Input overload")) << l[12].constData();
        EXPECT_EQ(panel->failedCount, 1);

        // The tree: the fault's row failed, the limits rows as their checks found them.
        const QTreeWidgetItem *cycle = panel->TreeView1->topLevelItem(panel->TreeView1->topLevelItemCount() - 1);
        ASSERT_EQ(cycle->childCount(), 9);
        for (const int i : {6, 8}) {
            const QTreeWidgetItem *instrument = cycle->child(i);
            EXPECT_EQ(instrument->data(0, Qt::UserRole).toInt(), int(TResultNode::Failed));
            ASSERT_GE(instrument->childCount(), 2);
            EXPECT_TRUE(instrument->child(0)->text(0).startsWith(QStringLiteral("Capture: REJECT (Input overload")));
            EXPECT_EQ(instrument->child(1)->text(0), QStringLiteral("Limits: GOOD"));
            EXPECT_EQ(instrument->child(1)->data(0, Qt::UserRole).toInt(), int(TResultNode::Passed));
        }
        EXPECT_TRUE(cycle->child(7)->child(1)->text(0).startsWith(QStringLiteral("Value "))) << "the meter's reading";
    }
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// Stations of a line append to one results file, whose first lines an earlier version wrote
// before fields were quoted (values only, separated by blanks, so that the date and time span
// several fields). The station numbers on after the file's last line; where another station took
// the number meanwhile, before the cycle or while it ran, the line takes the next free one. Every
// number in the file is its own, and the line, the cycle's row in the tree, the panel's number and
// the report the controller gets all tell the same one; TOTAL counts this station's cycles.
TEST_F(OperatorPanelFrame, TwoStationsOnOneFileNeverWriteOneNumberTwice)
{
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    {
        // As the writer before quoting wrote them, a capture fault's row a field of its own.
        QFile f(results);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Acme W8-\"Pro\" 14 Dec 2026 18:00:00 UTC 2000002 U1 L1 Analyzer PASSED \r"
                "Acme W8-\"Pro\" 14 Dec 2026 18:01:00 UTC 2000003 U2 L1 Analyzer FAILED FAILED (Capture lost 12 frames) PASSED \r");
    }
    // The other station's line as it appends it: the number after the file's last.
    const auto otherStation = [&](int seqNo) {
        QFile f(results);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("Acme W8-\"Pro\" \"15 Dec 2026 06:00:00 UTC\" " + QByteArray::number(seqNo) + " X L2 Analyzer PASSED \r");
    };
    const auto numbers = [&] {
        QFile f(results);
        QList<int> found;
        if (!f.open(QIODevice::ReadOnly))
            return found;
        static const QRegularExpression seqNo(QStringLiteral("(?:^| )(200\\d{4}) "));
        for (const QByteArray &line : f.readAll().split('\r'))
            if (!line.isEmpty())
                found.append(seqNo.match(QString::fromLatin1(line)).captured(1).toInt());
        return found;
    };
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(100)", "Analyzer1.Stop",
                            "Sequence.MessageBox(\"Check\";\"Insert the unit\";\"Tahoma\";0;10;0)",
                            "Sequence.Export(\"" + results + "\";0;0;3)"};
    frame->Mset.commandTimeoutMs = 100000;
    EnableServer();
    Client c;
    ConnectClient(c);
    std::function<void()> whilePrompted;
    c.onLine = [&](const QByteArray &line) {
        if (QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() != 127)
            return;
        if (whilePrompted)
            whilePrompted();
        c.Send("Sequence.UserReplay(ok)");
    };
    const auto cycle = [&] {
        EXPECT_TRUE(AnalyzerMeasuring());
        c.Send("Sequence.Start");
        const QJsonObject report = NextReport(c);
        EXPECT_TRUE(CycleEnded());
        EXPECT_EQ(OverallResult(report), 1);
        const int seqNo = report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject()
                              .value(QStringLiteral("SeqNo")).toInt();
        EXPECT_EQ(numbers().last(), seqNo) << "the report tells the number of the line";
        const QTreeWidgetItem *node = panel->TreeView1->topLevelItem(panel->TreeView1->topLevelItemCount() - 1);
        EXPECT_EQ(node->child(3)->text(0), QStringLiteral("Seq No: %1").arg(seqNo));
        EXPECT_EQ(panel->Results().children.back().children[3].text, QStringLiteral("Seq No: %1").arg(seqNo));
        EXPECT_EQ(panel->CycleNumber(), seqNo);
        return seqNo;
    };

    EXPECT_EQ(cycle(), 2000004) << "on after the earlier version's last line";
    // The other station appends while this one's unit waits for the operator.
    whilePrompted = [&] { otherStation(2000005); };
    EXPECT_EQ(cycle(), 2000006);
    whilePrompted = nullptr;
    // Two more of its units between this station's.
    otherStation(2000007);
    otherStation(2000008);
    EXPECT_EQ(cycle(), 2000009);

    const QList<int> all = numbers();
    EXPECT_EQ(all, QList<int>({2000002, 2000003, 2000004, 2000005, 2000006, 2000007, 2000008, 2000009}));
    EXPECT_EQ(panel->SeqNo, 3);
    EXPECT_EQ(panel->Label11->text(), QStringLiteral("3")) << "TOTAL counts this station's cycles";
    EXPECT_EQ(panel->Label9->text(), QStringLiteral("3\n100%"));
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

} // namespace

// A station paused at a moment of a cycle (Start, a wait, Stop) that judges the meter or the
// analyzer, on a device that runs on in real time meanwhile: the station's threads stall (the judged
// instrument's capture at its next block, the generator), the device plays silence for want of data
// for a few blocks, and the station comes back in the worst order: the generator first, so the gap
// is counted while the capture has not yet looked at the blocks heard in it, then the capture. The
// device is held from then until the report, so the report judges a block heard in the silence
// wherever the pause fell while the instrument measured. A report that passes has read the tone as
// it is (the meter its closed form, the analyzer the peak of an undisturbed cycle); whatever read
// low failed with the starved output. Every wait has a bound and says what it waited for.
void OperatorPanelFrame::SweepPausedStation(Judged judged, std::initializer_list<int> momentsMs)
{
    const TLoopbackClock device{false, 1.0, 250};
    SetLoopbackClock(device);
    const Station station = ToneAndMeter(QStringLiteral("Sequence.Wait(600)"));
    TMultiMeterForm *meter = station.meter;
    const std::shared_ptr<TSignalGeneratorThread> tone = station.tone;
    ASSERT_TRUE(tone);
    const bool byMeter = judged == Judged::Meter;
    TBaseIxoInstrumentForm *form = byMeter ? static_cast<TBaseIxoInstrumentForm *>(meter) : analyzer;
    const QString name = form->Name();
    if (!byMeter)
        frame->Mset.sequence = {name + QStringLiteral(".Start"), QStringLiteral("Sequence.Wait(600)"), name + QStringLiteral(".Stop")};
    {
        auto d = meter->Data();
        meter->settings.valueCheck = 1;
        meter->settings.lowLimit = 0;
        meter->settings.highLimit = 10;
    }
    const double toneVrms = std::pow(10.0, (FullScaleSineBlockLevelDb + tone->level) / 20) *
                            std::abs(LoopbackDutResponse(tone->ChAFrequency, station.dut, 48000));
    const int block = byMeter ? MeterBlockLength(meter->settings.integrationIndex, 48000) : analyzer->settings.fftSize;
    // The analyzer's level at the tone: the peak of the bins about it.
    const int toneBin = int(std::lround(tone->ChAFrequency * analyzer->settings.fftSize / 48000.0));
    const auto analyzerPeak = [&] {
        auto d = analyzer->Data();
        double peak = -1000;
        for (int bin = std::max(1, toneBin - 3); bin <= toneBin + 3 && bin <= d->traceCount; ++bin)
            peak = std::max(peak, double(d->traceA[std::size_t(bin)]));
        return peak;
    };
    EnableServer();
    Client c;
    ConnectClient(c);

    double reference = 0;  // the analyzer's peak in an undisturbed cycle
    if (!byMeter) {
        c.Send("Sequence.Start");
        const QJsonObject report = NextReport(c);
        ASSERT_TRUE(CycleEnded());
        ASSERT_EQ(MeasurementOf(report, name).value(QStringLiteral("OverallResult")).toInt(-1), 1)
            << QJsonDocument(MeasurementOf(report, name)).toJson(QJsonDocument::Compact).constData();
        reference = analyzerPeak();
    }

    // Waits without serving anything: the station is stopped. A wait that ends unmet (it says
    // what it waited for) ends the sweep, so that a failing test ends well within its time.
    std::atomic<bool> stuck{false};
    const auto stalled = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stuck = stuck || !done();
        return done();
    };
    const auto silence = [] {
        WAVEOUTACCOUNT a;
        waveOutGetProcessAccount(std::chrono::steady_clock::now(), &a);
        return a.unsettledFrames;
    };
    const auto pause = [&] {
        const bool capturing = form->IsRunning();
        qint32 judgedBlocks = 0;
        {
            auto d = form->Data();
            judgedBlocks = meter->state.blockCount;
            tone->Suspend();
            EXPECT_TRUE(stalled([&] { return silence() >= quint64(3 * block); })) << "the device plays silence";
            const quint64 starved = waveOutGetProcessStarvedFrames();
            // The tone comes back on a device slowed down twentyfold, so that a few hundred of its
            // frames at most are heard before the device is held, however late this thread is let
            // look again on a loaded machine: the blocks after the gap stay silent.
            SetLoopbackClock({false, 0.05, 250});
            tone->Resume();
            EXPECT_TRUE(stalled([&] { return waveOutGetProcessStarvedFrames() > starved; })) << "the gap is counted";
            SetLoopbackClock({false, 1e-6, 250});
        }
        if (capturing) {
            EXPECT_TRUE(stalled([&] {
                if (byMeter)
                    return meter->Data(), meter->state.blockCount >= judgedBlocks + 2;
                return analyzerPeak() < reference - 20;
            })) << "the capture takes the blocks heard meanwhile";
        }
    };

    int lowReadings = 0;
    for (const int ms : momentsMs) {
        SCOPED_TRACE(ms);
        std::atomic<bool> paused{false};
        const auto start = std::chrono::steady_clock::now();
        c.Send("Sequence.Start");
        std::thread pauser([&] {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            RunOnGuiThread(pause);
            paused = true;
        });
        const QJsonObject report = NextReport(c);
        ServeUntil([&] { return paused.load(); });
        pauser.join();
        SetLoopbackClock(device);
        ASSERT_FALSE(stuck.load()) << "the station came back as it was told to";
        ASSERT_TRUE(CycleEnded()) << "the cycle ends";
        const QJsonObject judgedReport = MeasurementOf(report, name);
        const QByteArray shown = QJsonDocument(judgedReport).toJson(QJsonDocument::Compact);
        ASSERT_FALSE(judgedReport.isEmpty()) << "the report judges " << name.toStdString();
        const bool passed = judgedReport.value(QStringLiteral("OverallResult")).toInt(-1) == 1;
        bool low = false;
        if (byMeter) {
            const double value = judgedReport.value(QStringLiteral("Value")).toDouble(0);
            low = judgedReport.value(QStringLiteral("Value")).isDouble() && value < 0.95 * toneVrms;
            if (passed) {
                EXPECT_NEAR(value, toneVrms, 0.01 * toneVrms) << "a pass reads the tone: " << shown.constData();
            }
        } else {
            const double peak = analyzerPeak();
            low = peak < reference - 1;
            if (passed) {
                EXPECT_NEAR(peak, reference, 0.2) << "a pass reads the tone: " << shown.constData();
            }
        }
        if (!passed) {
            // Why: the starved output, or nothing measured (the pause came before the first block).
            const bool nothing = byMeter ? !judgedReport.value(QStringLiteral("Value")).isDouble()
                                         : judgedReport.value(QStringLiteral("Measurement")).toInt(-1) == 0;
            EXPECT_FALSE(judgedReport.value(QStringLiteral("CaptureFault")).toString().isEmpty() && !nothing)
                << "a fail says why: " << shown.constData();
        }
        lowReadings += low ? 1 : 0;
    }
    EXPECT_GE(lowReadings, 1) << "the pauses reached what the reports judged";
    station.gen->Stop(station.gen);
}

TEST_F(OperatorPanelFrame, APausedStationNeverPassesAReadingHeardWhileItsStimulusStarvedBetweenItsMoments)
{
    SweepPausedStation(Judged::Meter, {80, 240, 400, 560, 720});
}

// The analyzer's cycle, the pause swept over it as over the meter's.
TEST_F(OperatorPanelFrame, APausedStationNeverPassesASpectrumHeardWhileItsStimulusStarved)
{
    SweepPausedStation(Judged::Analyzer, {0, 160, 320, 480, 640});
}

TEST_F(OperatorPanelFrame, APausedStationNeverPassesASpectrumHeardWhileItsStimulusStarvedBetweenItsMoments)
{
    SweepPausedStation(Judged::Analyzer, {80, 240, 400, 560, 720});
}

// A stop tells the run that the meter's measurement ended, and the run reports it. Here the meter
// is stopped at the station while the cycle's prompt holds the run, so the report comes only once
// the prompt is answered; a request served before it (at the prompt, right after the stop) or
// inside it (the report waits for the account of a last block heard while the generator was held,
// serving the workers' requests) is not served into what is judged: a stop tells the run nothing
// more, so the report lists the measurement once and the Export line has the fields of an
// undisturbed cycle's; a start is refused with the reason, and the report tells the reading the
// cycle measured.
TEST_F(OperatorPanelFrame, AStopOrStartServedBeforeOrInsideAReportLeavesWhatItJudgesAlone)
{
    SetLoopbackClock({false, 1.0, 250});
    const Station station = ToneAndMeter(QStringLiteral("Sequence.MessageBox(\"Station\";\"Held\";\"Tahoma\";0;10;0)"));
    TMultiMeterForm *meter = station.meter;
    const std::shared_ptr<TSignalGeneratorThread> tone = station.tone;
    ASSERT_TRUE(tone);
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    frame->Mset.sequence = {QStringLiteral("Meter1.Start"), frame->Mset.sequence.at(1),
                            QStringLiteral("Sequence.Export(\"") + results + QStringLiteral("\";0;0;0)")};
    const double toneVrms = std::pow(10.0, (FullScaleSineBlockLevelDb + tone->level) / 20) *
                            std::abs(LoopbackDutResponse(tone->ChAFrequency, station.dut, 48000));
    EnableServer();
    Client c;
    ConnectClient(c);
    // The reading of a block this run's capture took (the face keeps an earlier run's until then).
    const auto reading = [&] {
        auto d = meter->Data();
        return meter->signal && meter->state.blockCount > 0 ? meter->face.displayValue : -1.0;
    };
    const auto lastLine = [&] {
        QFile f(results);
        if (!f.open(QIODevice::ReadOnly))
            return QList<QByteArray>();
        const QList<QByteArray> written = f.readAll().split('\r');
        return written.size() >= 2 ? written[written.size() - 2].split(';') : QList<QByteArray>();
    };

    enum class When { Never, BeforeTheReport, InsideTheReport };
    const struct {
        const char *name;
        When when;
        quint32 request;
    } cases[] = {
        {"undisturbed", When::Never, 0},
        {"a stop before the report", When::BeforeTheReport, WM_INSTRUMENT_STOP},
        {"a start before the report", When::BeforeTheReport, WM_INSTRUMENT_START},
        {"a stop inside the report", When::InsideTheReport, WM_INSTRUMENT_STOP},
    };
    qsizetype fields = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const bool held = k.when == When::InsideTheReport;
        // The report waits at most two seconds for an output silent that long: on a loaded machine
        // a worker's request may come only after it. The cycle is then run again.
        bool servedWhereMeant = k.when != When::InsideTheReport;
        for (int take = 0; take < 5 && !(servedWhereMeant && take > 0); ++take) {
            std::atomic<bool> done{false}, served{false}, gone{false};
            std::thread worker([&] {
                while (!done && held) {
                    RunOnGuiThread([&] {
                        const ThreadId run = meter->sequencerThreadId.load();
                        if (served || run == 0 || !IsServingRequestFrom(run) || meter->IsRunning() ||
                            !meter->resultJson.isEmpty())
                            return;
                        served = true;
                        Perform(meter->Handle(), k.request, 0, 0);
                        tone->Resume();
                    });
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                gone = true;
            });
            c.onLine = [&](const QByteArray &line) {
                if (QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() != 127)
                    return;
                EXPECT_TRUE(Serve([&] { return reading() > 1.5; })) << "the tone is measured";
                if (held) {
                    tone->Suspend();
                    EXPECT_TRUE(Serve([&] { return reading() >= 0 && reading() < 0.1; })) << "a block of silence";
                }
                Perform(meter->Handle(), WM_INSTRUMENT_STOP, 0, 0);
                if (k.when == When::BeforeTheReport)
                    Perform(meter->Handle(), k.request, 0, 0);
                c.Send("Sequence.UserReplay(ok)");
            };
            meter->resultJson.clear();
            rui->log.clear();
            c.Send("Sequence.Start");
            const QJsonObject report = NextReport(c);
            ASSERT_TRUE(CycleEnded());
            done = true;
            ServeUntil([&] { return gone.load(); });
            worker.join();
            tone->Resume();
            if (held)
                servedWhereMeant = served;
            if (!servedWhereMeant)
                continue;
            const QList<QByteArray> line = lastLine();
            if (k.when == When::Never) {
                fields = line.size();
                EXPECT_GT(fields, 8) << "six identity fields, the meter's and the empty end";
            } else {
                EXPECT_EQ(line.size(), fields) << line.join(';').constData();
            }
            EXPECT_EQ(MeasureNames(report).count(QStringLiteral("Meter1")), 1) << MeasureNames(report).join(u',').toStdString();
            const QJsonObject judged = MeasurementOf(report, QStringLiteral("Meter1"));
            const QByteArray shown = QJsonDocument(judged).toJson(QJsonDocument::Compact);
            if (held) {
                EXPECT_LT(judged.value(QStringLiteral("Value")).toDouble(2), 0.1) << "the silence the cycle read: " << shown.constData();
                EXPECT_EQ(judged.value(QStringLiteral("OverallResult")).toInt(-1), 0) << shown.constData();
            } else {
                EXPECT_NEAR(judged.value(QStringLiteral("Value")).toDouble(0), toneVrms, 0.01 * toneVrms)
                    << "the tone the cycle read: " << shown.constData();
            }
            if (k.request == WM_INSTRUMENT_START) {
                EXPECT_FALSE(meter->IsRunning()) << "the start was refused";
                EXPECT_TRUE(Notices().join(u'|').contains(QStringLiteral("Meter1 cannot start while its measurement is being judged")))
                    << Notices().join(u'|').toStdString();
            }
        }
        EXPECT_TRUE(servedWhereMeant) << "the request came while the report waited";
        meter->Stop(meter);
    }
    station.gen->Stop(station.gen);
}

// The whole program stopped (SIGSTOP, as a station's operating system may stop it, then SIGCONT):
// every thread and the loopback's clock stand still, and on the way back the clock runs on by one
// device buffer and skips the rest, while the cycle's Wait, timed by the wall clock, has ended
// meanwhile. So the Stop step comes at once and the instrument is judged on what its capture held
// when the program stopped. The cycle starts the instrument, then after a part of a block the
// generator, whose play thus begins inside one of the instrument's blocks: the block heard
// silence for the part before it. The program is stopped once the instrument has shown that
// block (it hears the tone), or the next one (it reads the tone whole), its blocks longer than the
// device buffer, so that no later block comes before the Stop. A report that passes has read the
// tone as it is (the closed form of its level through the device); one that read it low failed
// with the output that had not yet played; a sweep judges such a block at least once. Every
// wait has a bound and says what it waited for.
void OperatorPanelFrame::SweepStoppedProgram(Judged judged)
{
    SetLoopbackClock({false, 1.0, 250});
    const LoopbackDut dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000;noise=-60")).value_or(LoopbackDut{});
    SetLoopbackDut(dut);
    auto *gen = qobject_cast<TSignalGeneratorForm *>(Create("actSignalWave", "Gen1"));
    auto *meter = qobject_cast<TMultiMeterForm *>(Create("actMeterVoltage", "Meter1"));
    ASSERT_TRUE(gen && meter);
    const bool byMeter = judged == Judged::Meter;
    TBaseIxoInstrumentForm *form = byMeter ? static_cast<TBaseIxoInstrumentForm *>(meter) : analyzer;
    const QString name = form->Name();
    // Blocks of 32768 frames at 48 kHz (683 ms) at both, the tone on a bin of the analyzer's
    // rectangular window, where it reads its level exactly.
    constexpr int Block = 32768;
    constexpr int BlockMs = Block * 1000 / 48000;
    analyzer->settings.fftSize = Block;
    analyzer->settings.timeWindow = 0;
    analyzer->settings.averageNumber = 1;
    analyzer->AllocateBuffers();
    {
        auto d = meter->Data();
        meter->settings.integrationIndex = 1;
        meter->settings.valueCheck = 1;
        meter->settings.lowLimit = 0;
        meter->settings.highLimit = 10;
    }
    ASSERT_EQ(MeterBlockLength(meter->settings.integrationIndex, 48000), Block);
    constexpr int ToneBin = 683;
    const double frequency = 48000.0 * ToneBin / Block;
    gen->settings.ChAFrequency = gen->settings.ChBFrequency = frequency;
    gen->outputLevelDbfs = -6.0f;
    const double toneVrms = std::pow(10.0, (FullScaleSineBlockLevelDb - 6.0) / 20) *
                            std::abs(LoopbackDutResponse(frequency, dut, 48000));
    const double toneDb = 20 * std::log10(toneVrms);
    // What the instrument shows now, in dB below the tone.
    const auto shown = [&] {
        auto d = form->Data();
        if (byMeter)
            return meter->state.blockCount > 0 && meter->face.displayValue > 0
                       ? 20 * std::log10(meter->face.displayValue / toneVrms) : -1000.0;
        double peak = -1000;
        for (int bin = ToneBin - 2; bin <= ToneBin + 2 && bin <= d->traceCount; ++bin)
            peak = std::max(peak, double(d->traceA[std::size_t(bin)]));
        return peak - toneDb;
    };
    // The Wait after the generator's start outlasts the blocks the instrument takes to show the
    // moment; the program stays stopped longer than that Wait.
    const int waitMs = 4 * BlockMs;
    const int stopMs = waitMs + 500;
    EnableServer();
    Client c;
    ConnectClient(c);

    enum class Moment { HeardBegin, ReadWhole };
    int lowReadings = 0;
    // On a loaded machine a later block may come before the program stops, so that no report of a
    // sweep judges the block that heard the generator begin: the sweep is taken again then, three
    // times at most.
    for (int take = 1; take <= 3 && lowReadings == 0; ++take) {
        SCOPED_TRACE(testing::Message() << "take " << take);
        for (const int leadMs : {BlockMs / 4, BlockMs / 2, 3 * BlockMs / 4}) {
            for (const Moment moment : {Moment::HeardBegin, Moment::ReadWhole}) {
                SCOPED_TRACE(testing::Message() << "the generator " << leadMs << " ms after the instrument, stopped once it "
                                                << (moment == Moment::HeardBegin ? "heard the tone" : "read the tone whole"));
                frame->Mset.sequence = {name + QStringLiteral(".Start"), QStringLiteral("Sequence.Wait(%1)").arg(leadMs),
                                        QStringLiteral("Gen1.Start"), QStringLiteral("Sequence.Wait(%1)").arg(waitMs),
                                        name + QStringLiteral(".Stop"), QStringLiteral("Gen1.Stop")};
                c.Send("Sequence.Start");
                // The instrument measures this cycle before its blocks are looked at.
                ASSERT_TRUE(Serve([&] { return form->IsRunning() || !c.lines.isEmpty(); })) << "the instrument starts";
                const double from = moment == Moment::HeardBegin ? -40.0 : -0.5;
                // On a loaded machine the cycle may end before the instrument shows the moment (its
                // blocks late, or its stimulus starved): its report is judged all the same, the
                // program left running.
                const bool reached = Serve([&] { return shown() > from || !c.lines.isEmpty(); }) && c.lines.isEmpty();
                pid_t stopper = 0;
                if (reached) {
                    const pid_t self = getpid();
                    stopper = fork();
                    if (stopper == 0) {
                        kill(self, SIGSTOP);
                        timespec rest{stopMs / 1000, long(stopMs % 1000) * 1000000L};
                        while (nanosleep(&rest, &rest) != 0) {
                        }
                        kill(self, SIGCONT);
                        _exit(0);
                    }
                    ASSERT_GT(stopper, 0) << "the program is stopped";
                }
                const QJsonObject report = NextReport(c);
                if (stopper > 0) {
                    ASSERT_EQ(waitpid(stopper, nullptr, 0), stopper);
                }
                ASSERT_TRUE(CycleEnded()) << "the cycle ends";
                const QJsonObject judgedReport = MeasurementOf(report, name);
                const QByteArray text = QJsonDocument(judgedReport).toJson(QJsonDocument::Compact);
                ASSERT_FALSE(judgedReport.isEmpty()) << "the report judges " << name.toStdString();
                const bool passed = judgedReport.value(QStringLiteral("OverallResult")).toInt(-1) == 1;
                const bool measured = byMeter ? judgedReport.value(QStringLiteral("Value")).isDouble()
                                              : judgedReport.value(QStringLiteral("Measurement")).toInt(-1) != 0;
                const double below = byMeter ? 20 * std::log10(judgedReport.value(QStringLiteral("Value")).toDouble(1e-9) / toneVrms)
                                             : shown();
                if (passed) {
                    EXPECT_NEAR(below, 0, 0.05) << "a pass reads the tone: " << text.constData();
                } else {
                    EXPECT_TRUE(!measured || !judgedReport.value(QStringLiteral("CaptureFault")).toString().isEmpty())
                        << "a fail says why: " << text.constData();
                }
                lowReadings += measured && below < -0.2 ? 1 : 0;
            }
        }
    }
    EXPECT_GE(lowReadings, 1) << "a report judged a block that heard the generator begin";
}

TEST_F(OperatorPanelFrame, AStoppedProgramNeverPassesAReadingHeardBeforeItsStimulusBegan)
{
    SweepStoppedProgram(Judged::Meter);
}

TEST_F(OperatorPanelFrame, AStoppedProgramNeverPassesASpectrumHeardBeforeItsStimulusBegan)
{
    SweepStoppedProgram(Judged::Analyzer);
}
