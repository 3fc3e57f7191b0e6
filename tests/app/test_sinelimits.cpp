// A verdict only on what was measured, in the real main frame on the loopback: a swept sine whose
// recording held part of the sweep and an impedance without its jig, run in test cycles from the
// operator panel with an Export step; the impulse response below its sweep and above half the rate;
// the analyzer above half the rate and past its bands.
#include "Impulseframetest.h"

#include "framework/Limits.h"
#include "framework/Measurementresult.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "sequencer/Operatorpanel_frm.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

#include <cmath>
#include <map>
#include <numbers>
#include <random>

namespace sinelimitstest {

// A line of that id over those frequencies, every point at level.
void AddLine(TBaseIxoInstrumentForm *f, int id, std::vector<float> frequencies, float level)
{
    auto line = std::make_unique<TLimit>(id, int(frequencies.size()) - 1);
    line->levels.assign(frequencies.size(), level);
    line->frequencies = std::move(frequencies);
    f->Data()->limits.push_back(std::move(line));
}

void ClearLines(TBaseIxoInstrumentForm *f)
{
    auto d = f->Data();
    d->selectedLimit = nullptr;
    d->limits.clear();
}

// The report of f alone: its rows' texts, its JSON in resultJson.
QStringList ReportRows(TBaseIxoInstrumentForm *f, int *result = nullptr)
{
    TResultNode cycle;
    const int r = f->ReportResult(&cycle, nullptr);
    if (result)
        *result = r;
    QStringList rows;
    for (const TResultNode &row : cycle.children.at(0).children)
        rows.append(row.text);
    return rows;
}

// The impulse-response frame of the impulse tests (the loopback at 48 kHz, a 4 kHz low pass), with
// the swept sine and the operator panel besides.
class SineLimitsFrame : public ImpulseFrame
{
protected:
    static void SetDut(const char *text)
    {
        const std::optional<LoopbackDut> dut = ParseLoopbackDut(QString::fromLatin1(text));
        ASSERT_TRUE(dut) << text;
        SetLoopbackDut(*dut);
    }
    TSineMeasureForm *CreateSine(const char *action, const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger(action);
        auto *f = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
        if (f)
            f->StartMode = 0;
        return f;
    }
    bool Measure(TBaseIxoInstrumentForm *f)
    {
        ActivateMdiChild(f);
        Trigger("actStart");
        return WaitUntil([f] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); });
    }
    QString StatusTip(TBaseIxoInstrumentForm *f) const
    {
        for (const QLabel *label : f->StatusBar1->findChildren<QLabel *>())
            if (label->text() == f->StatusText(2))
                return label->toolTip();
        return QString();
    }
    QStringList MessageBoxes() const { return Logged(TScriptedModalUi::Kind::MessageBox); }
};

// The operator panel's cycle as the station's Start button runs it: the cycle's node in the panel's
// tree, the instruments' JSON reports and the line its Export step appended.
struct cycleresult {
    TResultNode node;
    std::map<QString, QJsonObject> reports;  // by MeasureName
    QByteArray line;
};

// A 1 kHz low-pass without the stimulus wire leaves the recording holding the sweep up to about
// 4.3 kHz, as the status says: a lower line that reaches 20 kHz fails the cycle with the reason in
// its row, whatever the measured part says, and so does an impedance whose inputs read the same.
// With the wire and in a jig both pass, the line reaching the sweep's end. The results line has the
// same fields either way.
TEST_F(SineLimitsFrame, ACycleJudgesTheLinesOnlyWhereTheSweepWasMeasuredAndAnImpedanceOnlyInItsJig)
{
    TSineMeasureForm *fr = CreateSine("actSinusoidalFrequencyResponse", QStringLiteral("FR1"));
    TSineMeasureForm *z = CreateSine("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_TRUE(fr && z);
    fr->MicrophoneChannel = 1;  // the stimulus on A
    AddLine(fr, 2, {20, 20000}, -150);
    Trigger("actSequenceOperatorPanel");
    auto *panel = qobject_cast<TOperatorPanelForm *>(frame->ActiveInstrument());
    ASSERT_NE(panel, nullptr);
    const QString results = dir.filePath(QStringLiteral("results.txt"));
    frame->Mset.sequence = {"FR1.Start", "Z1.Start", "Sequence.Export(\"" + results + "\";0;0;0)"};
    frame->Mset.commandTimeoutMs = 100000;

    const auto runCycle = [&](const char *dut) {
        SetDut(dut);
        const std::size_t before = panel->Results().children.size();
        panel->ToolButton1->click();
        cycleresult c;
        if (!WaitUntil([&] { return !panel->IsRunning() && panel->Results().children.size() == before + 1; }))
            return c;
        c.node = panel->Results().children.back();
        const QJsonDocument doc =
            QJsonDocument::fromJson(MeasurementResult::MeasurementsArray(panel->Measurements));
        for (const QJsonValue &m : doc.array())
            c.reports[m.toObject().value(QStringLiteral("MeasureName")).toString()] = m.toObject();
        QFile file(results);
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\r');
            c.line = lines.size() >= 2 ? lines[lines.size() - 2] : QByteArray();
        }
        return c;
    };
    const auto rowsOf = [](const cycleresult &c, const QString &title) {
        for (const TResultNode &child : c.node.children)
            if (child.text == title)
                return child.children;
        return std::vector<TResultNode>();
    };

    // With the wire, and the impedance read across a device between the inputs.
    const cycleresult good = runCycle("jig=ab;lowpass=1000;gainb=-6");
    EXPECT_EQ(fr->StatusText(2), QString());
    EXPECT_EQ(z->StatusText(2), QString());
    const std::vector<TResultNode> goodFr = rowsOf(good, fr->Title), goodZ = rowsOf(good, z->Title);
    ASSERT_EQ(goodFr.size(), 1u);
    EXPECT_EQ(goodFr[0].text, QStringLiteral("Limit: PASSED"));
    ASSERT_EQ(goodZ.size(), 1u);
    EXPECT_EQ(goodZ[0].text, QStringLiteral("Limits: PASSED"));
    EXPECT_EQ(good.reports.at(QStringLiteral("FR1")).value(QStringLiteral("OverallResult")).toInt(), 1);
    EXPECT_EQ(good.reports.at(QStringLiteral("Z1")).value(QStringLiteral("OverallResult")).toInt(), 1);
    EXPECT_EQ(good.node.imageIndex, TResultNode::Passed);
    EXPECT_FALSE(good.line.contains("FAILED")) << good.line.constData();

    // Without the wire; the two inputs a hair apart.
    const cycleresult bad = runCycle("lowpass=1000;gainb=-0.01");
    const QString status = fr->StatusText(2);
    ASSERT_TRUE(status.startsWith(QStringLiteral(" Measured 10.0 Hz - 4.3"))) << status.toStdString();
    const QString measured = status.mid(10, status.indexOf(QStringLiteral(" only:")) - 10);
    EXPECT_EQ(z->StatusText(2), QStringLiteral(" Needs a measuring jig on two channels"));
    EXPECT_GT(z->Data()->traceCount, 0) << "the inputs a hair apart still give a curve";

    const QString frReason = "Lower limit line spans 20.0 Hz - 20.0 kHz, measured " + measured + " only";
    const QString zReason = QStringLiteral("Needs a measuring jig on two channels");
    const std::vector<TResultNode> badFr = rowsOf(bad, fr->Title), badZ = rowsOf(bad, z->Title);
    ASSERT_EQ(badFr.size(), 1u);
    EXPECT_EQ(badFr[0].text, "Limit: FAILED (" + frReason + ")");
    EXPECT_EQ(badFr[0].imageIndex, TResultNode::Failed);
    ASSERT_EQ(badZ.size(), 1u);
    EXPECT_EQ(badZ[0].text, "Limits: FAILED (" + zReason + ")");
    for (const char *name : {"FR1", "Z1"}) {
        const QJsonObject r = bad.reports.at(QString::fromLatin1(name));
        EXPECT_EQ(r.value(QStringLiteral("Limits")).toInt(-1), 0) << name;
        EXPECT_EQ(r.value(QStringLiteral("OverallResult")).toInt(-1), 0) << name;
        EXPECT_FALSE(r.contains(QStringLiteral("Measurement"))) << name << ": a curve was measured";
    }
    EXPECT_EQ(bad.node.imageIndex, TResultNode::Failed);
    EXPECT_TRUE(bad.line.contains(";FAILED (" + frReason.toLatin1() + ");")) << bad.line.constData();
    EXPECT_TRUE(bad.line.contains(";FAILED (" + zReason.toLatin1() + ")")) << bad.line.constData();
    EXPECT_EQ(bad.line.count(';'), good.line.count(';')) << "the same fields either way";

    // Within the part measured, the same curve is judged as any other.
    ClearLines(fr);
    AddLine(fr, 2, {20, 4000}, -150);
    int result = 0;
    EXPECT_EQ(ReportRows(fr, &result), QStringList{QStringLiteral("Limit: PASSED")});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(MessageBoxes().isEmpty()) << MessageBoxes().join(u'|').toStdString();
}

// An impedance input that carried no signal at all (the reference's or the part's) is a jig that
// lacked a channel: the status says so and names the silent input, and the report fails with the
// reason; a curve measured without the jig keeps failing after the set is opened again.
TEST_F(SineLimitsFrame, AnImpedanceWithoutItsJigIsToldAndFailsItsReport)
{
    TSineMeasureForm *z = CreateSine("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_NE(z, nullptr);
    const QString jig = QStringLiteral(" Needs a measuring jig on two channels");
    const QStringList failed{QStringLiteral("Measurement: FAILED"),
                             QStringLiteral("Limits: FAILED (Needs a measuring jig on two channels)")};
    const struct {
        const char *dut;
        int referenceChannel;
        const char *hint;
    } silent[] = {
        {"jig=z;rs=680;re=8;gainb=-300", 0, "Ch B carries no signal"},  // the part's input
        {"gainb=-300", 1, "Ch B carries no signal"},                    // the reference's input
    };
    for (const auto &c : silent) {
        SetDut(c.dut);
        z->ReferenceChannel = c.referenceChannel;
        ASSERT_TRUE(Measure(z)) << c.dut;
        EXPECT_EQ(z->StatusText(2), jig) << c.dut;
        EXPECT_TRUE(StatusTip(z).startsWith(QString::fromLatin1(c.hint))) << StatusTip(z).toStdString();
        EXPECT_EQ(ReportRows(z), failed) << c.dut;
    }

    z->ReferenceChannel = 0;
    SetDut("gainb=-0.01");
    ASSERT_TRUE(Measure(z));
    ASSERT_GT(z->Data()->traceCount, 0);
    const QStringList withoutJig{QStringLiteral("Limits: FAILED (Needs a measuring jig on two channels)")};
    int result = 0;
    EXPECT_EQ(ReportRows(z, &result), withoutJig);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(z->resultJson, QByteArray("{\"MeasureName\":\"Z1\",\"MeasureTitle\":\"Impedance\",\"MeasureClass\":1,"
                                        "\"MeasureType\":1,\"Limits\":0,\"OverallResult\":0}"));
    const QList<TBaseIxoInstrumentForm *> reopened = SaveAndReopen(dir.filePath(QStringLiteral("nojig.ixm")));
    ASSERT_EQ(reopened.size(), 1);
    z = qobject_cast<TSineMeasureForm *>(reopened.front());
    ASSERT_NE(z, nullptr);
    ASSERT_GT(z->Data()->traceCount, 0);
    EXPECT_EQ(ReportRows(z), withoutJig);

    SetDut("jig=z;rs=680;re=8");
    ASSERT_TRUE(Measure(z));
    EXPECT_EQ(z->StatusText(2), QString());
    EXPECT_EQ(ReportRows(z, &result), QStringList{QStringLiteral("Limits: PASSED")});
    EXPECT_EQ(result, 0);
}

// The impulse response's frequency plot runs from 0 Hz, but its sweep starts at 5 Hz and nothing
// lies above half the rate: a line that reaches below or above fails with the reason, one up to
// those ends passes, smoothed or not (a smoothed trace's last band centre lies below the end).
TEST_F(SineLimitsFrame, AnImpulseResponseJudgesItsLinesBetweenItsSweepsStartAndHalfTheRate)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Measure(f));
    ASSERT_GT(f->Data()->traceCount, 0);
    const struct {
        std::vector<float> frequencies;
        const char *row;
    } cases[] = {
        {{5, 24000}, "Limits: PASSED"},
        {{2, 1000}, "Limits: FAILED (Upper limit line spans 2.0 Hz - 1.00 kHz, measured 5.0 Hz - 24.0 kHz only)"},
        {{20, 30000}, "Limits: FAILED (Upper limit line spans 20.0 Hz - 30.0 kHz, measured 5.0 Hz - 24.0 kHz only)"},
    };
    for (int smoothing : {0, 3}) {
        f->settings.smoothing = smoothing;
        f->UpdateSettings(1, 0);
        for (const auto &c : cases) {
            ClearLines(f);
            AddLine(f, 1, c.frequencies, 200);  // far above the whole curve
            EXPECT_EQ(ReportRows(f), QStringList{QString::fromLatin1(c.row)})
                << "smoothing " << smoothing << " from " << c.frequencies.front();
        }
    }
}

// The analyzer's spectrum ends at half the rate and its fractional-octave plot at its last band: a
// line beyond fails with the reason.
TEST_F(SineLimitsFrame, AnAnalyzerJudgesItsLinesUpToHalfTheRateAndOverItsBands)
{
    for (int subkind : {1, 2}) {
        auto *a = qobject_cast<TAnalyzerForm *>(
            frame->CreateInstrument(QStringLiteral("Analyzer%1").arg(subkind), 3, subkind));
        ASSERT_NE(a, nullptr);
        // A stored block: a 1 kHz tone over a little noise, as a measurement set brings back.
        const int n = a->settings.fftSize;
        std::vector<qint32> raw(2 * std::size_t(n));
        std::minstd_rand noise(7);
        for (int k = 0; k < n; ++k) {
            const auto v = qint32(std::lround(3000 * std::sin(2 * std::numbers::pi * 1000 * k / 48000.0)));
            raw[2 * std::size_t(k)] = v + int(noise() % 5) - 2;
            raw[2 * std::size_t(k) + 1] = v + int(noise() % 5) - 2;
        }
        a->RestoreMeasurement(raw, {}, {});
        const int last = a->Data()->traceCount;
        ASSERT_GT(last, 0);
        // Hertz on the spectrum, band indexes on the fractional-octave plot (whose two lowest bands,
        // 16 and 20 Hz, hold no bin at this resolution).
        const std::vector<float> within = subkind == 1 ? std::vector<float>{20, 24000} : std::vector<float>{2, float(last)};
        const std::vector<float> beyond =
            subkind == 1 ? std::vector<float>{20, 30000} : std::vector<float>{2, float(last + 1)};
        const QString reason = subkind == 1
                                   ? QStringLiteral("Upper limit line spans 20.0 Hz - 30.0 kHz, measured 0.0 Hz - 24.0 kHz only")
                                   : QStringLiteral("Upper limit line reaches past the %1 bands measured").arg(last + 1);
        AddLine(a, 1, within, 200);
        EXPECT_EQ(ReportRows(a), QStringList{QStringLiteral("Limits: PASSED")}) << subkind;
        ClearLines(a);
        AddLine(a, 1, beyond, 200);
        EXPECT_EQ(ReportRows(a), QStringList{"Limits: FAILED (" + reason + ")"}) << subkind;
    }
}

}  // namespace sinelimitstest
