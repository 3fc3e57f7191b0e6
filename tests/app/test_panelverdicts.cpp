// What the operator panel says of a unit that a cycle could not judge, driven over TCP as a line
// controller drives it: an instrument whose step completed no block fails with the reason, and a
// cycle in which no step judged the unit fails with the reason, in the station's tree and counters,
// in the controller's report, and in the results lines (the Export step's and the panel's file),
// each line with its verdict where a judged unit's line has it.
#include "Instrumenttesthelpers.h"
#include "Themetesthelpers.h"

#include "instruments/Instrumentwindow.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "platform/Loopback.h"
#include "platform/Wavedevice.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Panelserver.h"
#include "settings/Config.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

#include <functional>

namespace panelverdicts {

// The controller: sends request lines and keeps every line it reads. An operator prompt is
// answered as it comes (the station's box waits meanwhile), once goOn holds.
class Controller
{
public:
    Controller()
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            while (socket.canReadLine()) {
                const QByteArray line = socket.readLine();
                if (goOn && QJsonDocument::fromJson(line).object().value(QStringLiteral("dataType")).toInt() == 127) {
                    EXPECT_TRUE(Until(goOn, std::chrono::minutes(1)));
                    Send("Sequence.UserReplay(ok)");
                }
                lines.append(line);
            }
        });
    }
    bool Connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return Until([&] { return socket.state() == QAbstractSocket::ConnectedState; }, std::chrono::minutes(1));
    }
    void Send(const QByteArray &request)
    {
        socket.write(request + '\n');
        socket.flush();
    }
    // The next line whose "dataType" is dataType, past the others; empty when none comes.
    QJsonObject Next(int dataType)
    {
        for (;;) {
            if (!Until([&] { return !lines.isEmpty(); }, std::chrono::minutes(2)))
                return {};
            const QJsonObject o = QJsonDocument::fromJson(lines.takeFirst()).object();
            if (o.value(QStringLiteral("dataType")).toInt(-1) == dataType)
                return o;
        }
    }

    QTcpSocket socket;
    QList<QByteArray> lines;
    std::function<bool()> goOn;
};

// What one cycle left where a reader finds it.
struct verdicts {
    QJsonObject report;                 // the controller's cycle report
    QList<QByteArray> exportLine;       // the Export step's line, its fields
    QList<QByteArray> panelLine;        // the panel's results file's last line, its fields
};

class PanelVerdictFrame : public ThemeFrameTest
{
protected:
    void SetUp() override
    {
        ThemeFrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        Config c;
        c.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        c.WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        frame->Mset.name = QStringLiteral("Woofer W8");
        frame->Mset.manufacturer = QStringLiteral("Acme");
        frame->Mset.model = QStringLiteral("W8");
        frame->Mset.commandTimeoutMs = 100000;
        Trigger("actSequenceOperatorPanel");
        panel = qobject_cast<TOperatorPanelForm *>(frame->ActiveInstrument());
        ASSERT_NE(panel, nullptr);

        // The user turns the server on in the property window.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        ActivateMdiChild(panel);
        TPropertyRow *portRow = ShownPropertyRow(*frame, QStringLiteral("TCP/IP Server port"));
        ASSERT_NE(portRow, nullptr);
        portRow->SetValueText(QString::number(port));
        portRow->CommitValue();
        TPropertyRow *server = ShownPropertyRow(*frame, QStringLiteral("TCP/IP Server"));
        ASSERT_NE(server, nullptr);
        server->SetValueText(QStringLiteral("1"));
        ASSERT_TRUE(panel->Server().IsActive());
        ASSERT_TRUE(controller.Connect(port));
        ASSERT_FALSE(controller.Next(255).isEmpty()) << "the greeting";
    }
    void TearDown() override
    {
        if (panel)
            panel->Server().Stop();
        frame->CloseMeasurementSet();
        SetLoopbackClock({});
        ThemeFrameTest::TearDown();
    }

    // An instrument from the ribbon, named name, started as mode says (0 Normal, 1 Detached).
    template <class Form> Form *Create(const char *action, const char *name, int mode = 0)
    {
        rui->inputAnswers.push_back(QString::fromLatin1(name));
        Trigger(action);
        auto *form = qobject_cast<Form *>(frame->ActiveInstrument());
        if (form)
            form->StartMode = mode;
        return form;
    }

    // The unit DT-1 through steps, then an Export step, started by the controller; the panel's
    // file written afterwards.
    verdicts RunCycle(const QStringList &steps, const std::function<bool()> &goOn = {})
    {
        verdicts v;
        const QString exported = dir.filePath(QStringLiteral("export.txt"));
        const QString panelFile = dir.filePath(QStringLiteral("panel.txt"));
        frame->Mset.sequence = steps;
        frame->Mset.sequence.append("Sequence.Export(\"" + exported + "\";0;0;0)");
        controller.Send("Sequence.SetSerial(DT-1)");
        controller.Send("Sequence.Start");
        controller.goOn = goOn;
        v.report = controller.Next(2);
        controller.goOn = nullptr;
        EXPECT_TRUE(Until([&] { return !panel->IsRunning(); }, std::chrono::minutes(1)));
        EXPECT_TRUE(panel->ExportResultsToFile(panelFile, 1, 0, 0));
        const auto lastLine = [](const QString &file) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                return QList<QByteArray>();
            QList<QByteArray> lines = f.readAll().split('\r');
            EXPECT_TRUE(lines.size() >= 2 && lines.takeLast().isEmpty()) << "every line ends with a CR";
            return lines.isEmpty() ? QList<QByteArray>() : lines.last().split(';');
        };
        v.exportLine = lastLine(exported);
        v.panelLine = lastLine(panelFile);
        return v;
    }

    static QJsonObject Entry(const QJsonObject &report, const QString &name)
    {
        const QJsonArray measurements =
            report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Measurements")).toArray();
        for (const QJsonValue &m : measurements)
            if (m.toObject().value(QStringLiteral("MeasureName")).toString() == name)
                return m.toObject();
        return {};
    }
    static int OverallResult(const QJsonObject &report)
    {
        return report.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Sequence")).toObject()
            .value(QStringLiteral("OverallResult")).toInt(-1);
    }

    // The cycle failed with field as its verdict, under the node called title whose first row
    // says row: in the station's tree and counters (the n-th cycle, every one failed), and in both
    // results lines, which keep the identity fields where every line has them and give the
    // verdict the one field a judged unit's line gives it.
    void ExpectFailed(const verdicts &v, int n, const QString &title, const QString &row, const QByteArray &field)
    {
        EXPECT_EQ(OverallResult(v.report), 0);
        const std::string seqNo = std::to_string(panel->CycleNumber());
        const auto text = [](const QList<QByteArray> &line, int i) { return line.value(i).toStdString(); };
        // Export: six identity fields, the node's title, its verdict, the empty end.
        EXPECT_EQ(v.exportLine.size(), 9) << v.exportLine.join(';').constData();
        EXPECT_EQ(text(v.exportLine, 3) + ';' + text(v.exportLine, 4) + ';' + text(v.exportLine, 5), seqNo + ";DT-1;");
        EXPECT_EQ(text(v.exportLine, 6), title.toStdString());
        EXPECT_EQ(text(v.exportLine, 7), field.toStdString());
        // The panel's file: the set's name, the identity fields, the verdict, the empty end.
        EXPECT_EQ(v.panelLine.size(), 9) << v.panelLine.join(';').constData();
        EXPECT_EQ(text(v.panelLine, 4) + ';' + text(v.panelLine, 5) + ';' + text(v.panelLine, 6), seqNo + ";DT-1;");
        EXPECT_EQ(text(v.panelLine, 7), field.toStdString());

        EXPECT_EQ(panel->failedCount, n);
        EXPECT_EQ(panel->Label10->text().toStdString(), std::to_string(n) + "\n100%");
        EXPECT_EQ(panel->Label11->text().toStdString(), std::to_string(n)) << "TOTAL";
        EXPECT_EQ(panel->Ovr_Res_Panel->text().toStdString(), "FAILED");
        ASSERT_EQ(panel->TreeView1->topLevelItemCount(), n);
        const QTreeWidgetItem *cycle = panel->TreeView1->topLevelItem(n - 1);
        EXPECT_EQ(cycle->data(0, Qt::UserRole).toInt(), int(TResultNode::Failed));
        ASSERT_EQ(cycle->childCount(), 7);
        const QTreeWidgetItem *node = cycle->child(6);
        EXPECT_EQ(node->text(0).toStdString(), title.toStdString());
        EXPECT_EQ(node->data(0, Qt::UserRole).toInt(), int(TResultNode::Failed));
        ASSERT_GE(node->childCount(), 1);
        EXPECT_EQ(node->child(0)->text(0).toStdString(), row.toStdString());
        EXPECT_EQ(node->child(0)->data(0, Qt::UserRole).toInt(), int(TResultNode::Failed));
    }

    QPointer<TOperatorPanelForm> panel;
    Controller controller;
};

// An analyzer whose long FFT needs more than the step measured, and a meter whose step ran while
// the station's device delivered nothing (a station paused): neither completed a block. An LCR
// meter with no part in a jig completed blocks and read none. Each fails with why, "Measurement":0
// and "MeasurementFault" in the report, the row in the tree, and the reason joined to its verdict
// field in the lines, which keep the fields of a unit measured.
TEST_F(PanelVerdictFrame, AnInstrumentThatMeasuredNothingFailsWithTheReason)
{
    auto *analyzer = Create<TAnalyzerForm>("actAnalyzerNarrowband", "Analyzer1");
    auto *meter = Create<TMultiMeterForm>("actMeterVoltage", "Meter1");
    auto *lcr = Create<TMultiMeterForm>("actMeterLCR", "Lcr1");
    ASSERT_TRUE(analyzer && meter && lcr);
    ChooseDeviceRate(analyzer, 3);
    analyzer->settings.fftSize = 131072;
    lcr->settings.lcrFrequencyMode = 1;  // at the set frequency at once
    lcr->settings.lcrFrequency = 1000;
    const auto waiting = [&] { return lcr->Data(), lcr->state.blockCount >= 2 && !lcr->dataReady; };
    const struct {
        TBaseIxoInstrumentForm *form;
        TLoopbackClock device;
        QString step;
        std::function<bool()> goOn; // when the operator answers the step's prompt
        const char *why;            // the reason, as a pattern
        const char *value;          // what the verdict field says before the reason
    } cases[] = {
        // A block of 131072 frames lasts 0.683 s at 192 kHz; the device runs at a twentieth of
        // real time, so that the step's half second of it never holds one, however loaded.
        {analyzer, {false, 0.05, 250}, QStringLiteral("Sequence.Wait(500)"), {},
         "no block was completed in the step: a block for the FFT of 131072 points takes 0\\.683 s at 192000 Hz "
         "and (the capture ran for 0\\.\\d{3} s|none came in the \\d+\\.\\d{3} s the capture ran)",
         "FAILED"},
        // A block of 8192 frames lasts 0.171 s at 48 kHz; the device stands still for the step.
        {meter, {false, 1e-6, 250}, QStringLiteral("Sequence.Wait(300)"), {},
         "no block was completed in the step: a block of 8192 frames takes 0\\.171 s at 48000 Hz and none "
         "came in the \\d+\\.\\d{3} s the capture ran",
         "FAILED (no data)"},
        // Both inputs read the same: no part between them. The step lasts until blocks came, on a
        // device in real time.
        {lcr, {false, 1.0, 250}, QStringLiteral("Sequence.MessageBox(\"Station\";\"Part\";\"Tahoma\";0;10;0)"), waiting,
         "no block of the step gave a reading: needs a measuring jig on two channels", "FAILED (no data)"},
    };
    int n = 0;
    for (const auto &k : cases) {
        const QString name = k.form->Name();
        SCOPED_TRACE(name.toStdString());
        SetLoopbackClock(k.device);
        const verdicts v = RunCycle({name + ".Start", k.step, name + ".Stop"}, k.goOn);
        SetLoopbackClock({true, 1.0, 2000});
        const QJsonObject judged = Entry(v.report, name);
        const QString why = judged.value(QStringLiteral("MeasurementFault")).toString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(%1)$").arg(QLatin1String(k.why))).match(why).hasMatch())
            << why.toStdString();
        EXPECT_EQ(judged.value(QStringLiteral("Measurement")).toInt(-1), 0);
        EXPECT_EQ(judged.value(QStringLiteral("OverallResult")).toInt(-1), 0);
        const QString row = QStringLiteral("Measurement: FAILED (") + why + u')';
        ExpectFailed(v, ++n, k.form->Title, row, QByteArray(k.value) + " (" + row.toLatin1() + ')');
    }
}

// A cycle that no step judged: its only instrument Detached (it reports to no sequence), or a
// generator alone (it judges nothing). It fails and counts, where it once gave an empty line, an
// empty tree and TOTAL 0 (or, Detached, a line without a verdict): the panel's node carries the
// verdict and why, in the tree, the report and both lines.
TEST_F(PanelVerdictFrame, ACycleThatJudgedNothingFailsWithTheReason)
{
    auto *analyzer = Create<TAnalyzerForm>("actAnalyzerNarrowband", "Analyzer1", 1);
    ASSERT_TRUE(analyzer);
    ASSERT_TRUE(Create<TBaseIxoInstrumentForm>("actSignalWave", "Gen1"));
    const struct {
        const char *target;
        QString why;
    } cases[] = {
        {"Analyzer1", QStringLiteral("Detached instruments: Analyzer1.\nThe sequence does not wait for their measurements.")},
        {"Gen1", QStringLiteral("No step of the cycle judged the unit.")},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.target);
        const QString target = QString::fromLatin1(k.target);
        const verdicts v = RunCycle({target + ".Start", QStringLiteral("Sequence.Wait(100)"), target + ".Stop"});
        EXPECT_EQ(Entry(v.report, QStringLiteral("OperatorPanel")).value(QStringLiteral("Error")).toString().toStdString(),
                  k.why.toStdString());
        const QString row = QStringLiteral("Cycle: FAILED (") + k.why.simplified() + u')';
        ExpectFailed(v, ++n, panel->Title, row, "FAILED (" + k.why.simplified().toLatin1() + ')');
    }
}

} // namespace panelverdicts
