// The impulse-response plots worked as a person does in the real main frame: a measurement on the
// loopback device, the time panel shown from the property list, the time plot's popup items, zoom,
// cursors and analysis window under the mouse, the wheel, the printed page in both layouts (read
// back from the PDF), and the sequencer's report with and without a limit line.
#include "Instrumenttesthelpers.h"

#include "framework/Plotkitprint.h"
#include "framework/Plotpaintbox.h"
#include "framework/Propertyvalueline.h"
#include "framework/Resultnode.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseinteraction.h"
#include "instruments/impulse/Impulseproperties.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QWheelEvent>

#include <chrono>

namespace {

class ImpulsePlotFrame : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 250});
        const auto dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000"));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config c;
        c.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        c.WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("StartMode"), 0);
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        SetLoopbackClock({});
        FrameTest::TearDown();
    }

    template <typename Pred> static bool WaitUntil(Pred done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            ServeGuiRequests(1);
            QCoreApplication::processEvents();
        }
        return true;
    }

    // A new instrument from the ribbon, measured with Start; its time panel shown when asked, as
    // the property row does it.
    TImpulseMeasureForm *Measured(bool timePanel)
    {
        ui->inputAnswers.push_back(QStringLiteral("Speaker"));
        Trigger("actImpulseResponse");
        const QList<TBaseIxoInstrumentForm *> windows = frame->InstrumentWindows();
        auto *f = windows.size() == 1 ? qobject_cast<TImpulseMeasureForm *>(windows.front()) : nullptr;
        if (!f)
            return nullptr;
        Trigger("actStart");
        if (!WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }))
            return nullptr;
        if (timePanel) {
            f->BuildPropertyList();
            f->PropertyValues[RowTimeView] = PropertyValueLine::WithValue(f->PropertyValues[RowTimeView], QStringLiteral("1"));
            f->ApplyPropertyList(nullptr, 1, 1);
            QCoreApplication::processEvents();
        }
        return f;
    }

    static void Mouse(QWidget *box, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x,
                      Qt::KeyboardModifiers keys = {})
    {
        const QPointF at(x, box->height() / 2);
        QMouseEvent e(type, at, box->mapToGlobal(at), button, held, keys);
        QCoreApplication::sendEvent(box, &e);
    }
    static void Drag(QWidget *box, int from, int to, Qt::KeyboardModifiers keys = {})
    {
        Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from, keys);
        for (int step = 1; step <= 4; ++step)
            Mouse(box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + (to - from) * step / 4, keys);
        Mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to, keys);
    }
    // One notch over a plot: a plot lets the wheel pass to the form, which is where it is sent here
    // (Qt passes only the window system's own wheel events on to the parents).
    static void Wheel(TImpulseMeasureForm *f, bool up, Qt::KeyboardModifiers keys = {})
    {
        const QPointF at(f->width() / 2, f->height() / 2);
        QWheelEvent e(at, f->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton, keys,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f, &e);
        EXPECT_TRUE(e.isAccepted());
    }
    static void Enter(QWidget *box, bool enter)
    {
        if (enter) {
            QEnterEvent e(QPointF(5, 5), QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)));
            QCoreApplication::sendEvent(box, &e);
        } else {
            QEvent e(QEvent::Leave);
            QCoreApplication::sendEvent(box, &e);
        }
    }
    // The paint-box x of an impulse-response sample on the time plot.
    static int XOf(const TImpulseMeasureForm *f, double sample)
    {
        const double t = sample / f->settings.sampleRate;
        return f->timePlotLeft +
               int((t - f->settings.timeDomainXMin) / (f->settings.timeDomainXMax - f->settings.timeDomainXMin) *
                   f->timePlotWidth);
    }
    static std::vector<float> Magnitude(const TImpulseMeasureForm *f)
    {
        auto d = f->Data();
        return d->traceA;
    }
};

// The pages of a PDF and the width and height (points) of each.
std::vector<QSizeF> PdfPages(const QString &file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromLatin1(pdf.readAll());
    std::vector<QSizeF> pages;
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page\b(?!s)[^>]*?/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])"),
                                         QRegularExpression::DotMatchesEverythingOption);
    for (auto it = page.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        pages.emplace_back(m.captured(3).toDouble() - m.captured(1).toDouble(),
                           m.captured(4).toDouble() - m.captured(2).toDouble());
    }
    return pages;
}

TEST_F(ImpulsePlotFrame, TimePlotZoomCursorsAndAnalysisWindowUnderTheMouse)
{
    TImpulseMeasureForm *f = Measured(true);
    ASSERT_NE(f, nullptr);
    TPlotPaintBox *box = f->TimeDataPaintBox;
    ASSERT_TRUE(box->isVisible());
    ASSERT_GT(f->timePlotWidth, 100);
    TImpulseInteraction *in = f->interaction;
    const std::vector<float> whole = Magnitude(f);
    EXPECT_EQ(f->settings.timeWindowEnd, 16384);

    // Zoom In from the popup, then a band dragged right to left over the first 10 ms.
    in->tdm_ZoomIn->trigger();
    EXPECT_TRUE(in->time.timeZoomMode);
    Drag(box, XOf(f, 480), f->timePlotLeft);
    EXPECT_FALSE(in->time.timeZoomMode);
    EXPECT_EQ(in->time.timeZoomDepth, 1);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainXMin, 0.0);
    EXPECT_NEAR(f->settings.timeDomainXMax, 0.01, 0.3 / f->timePlotWidth) << "within a pixel";

    // The window from just before the peak (sample 144) to 5 ms.
    in->tdm_Timewindowcursor->trigger();
    EXPECT_EQ(in->time.timeCursorMode, 3);
    Drag(box, XOf(f, 120), XOf(f, 240));
    EXPECT_NEAR(f->settings.timeWindowStart, 120, 2);
    EXPECT_NEAR(f->settings.timeWindowEnd, 240, 2);
    EXPECT_NE(Magnitude(f), whole) << "the frequency response is computed from the window";
    EXPECT_TRUE(f->StatusBar2[0]->text().contains(QStringLiteral(" ms | ")));
    EXPECT_TRUE(f->StatusBar2[1]->text().startsWith(QStringLiteral("Xa=")));

    // Ctrl drags the start; past the end it stops one sample before it.
    Drag(box, XOf(f, 130), XOf(f, 400), Qt::ControlModifier);
    EXPECT_EQ(f->settings.timeWindowStart, f->settings.timeWindowEnd - 1);
    // The end dragged beyond the plot and the response stays inside the response.
    Drag(box, XOf(f, 100), box->width() + 500);
    EXPECT_LE(f->settings.timeWindowEnd, 16384);

    in->tdm_Resettimewindow->trigger();
    EXPECT_EQ(f->settings.timeWindowStart, 0);
    EXPECT_EQ(f->settings.timeWindowEnd, 16384);
    EXPECT_EQ(Magnitude(f), whole) << "the whole response again";

    // Delta cursors: 10 ms apart read 3.4342 m at 20 degrees.
    in->tdm_ZoomOut->trigger();
    EXPECT_EQ(in->time.timeZoomDepth, 0);
    EXPECT_NEAR(f->settings.timeDomainXMax, 16384 / 48000.0, 1e-12) << "Zoom Out at depth 0: the whole response";
    in->tdm_Deltacursor->trigger();
    Drag(box, XOf(f, 4800), XOf(f, 4800 + 480));
    EXPECT_NEAR(in->time.cursorBTime - in->time.cursorATime, 0.01, 0.0005);
    EXPECT_TRUE(f->StatusBar2[1]->text().contains(QStringLiteral("delta="))) << f->StatusBar2[1]->text().toStdString();
    in->PopupMenu2Popup();
    EXPECT_TRUE(in->tdm_Deltacursor->isChecked());

    // A right press cancels an armed zoom.
    in->tdm_ZoomIn->trigger();
    Mouse(box, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, XOf(f, 100));
    EXPECT_FALSE(in->time.timeZoomMode);
}

TEST_F(ImpulsePlotFrame, TheWheelMovesTheRangeOfThePlotUnderTheMouse)
{
    TImpulseMeasureForm *f = Measured(true);
    ASSERT_NE(f, nullptr);
    Enter(f->TimeDataPaintBox, true);
    Wheel(f, true);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainYMax, 1.01);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainYMin, -0.99);
    f->settings.timeDomainYMax = 0.015;
    Wheel(f, true, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainYMax, 0.01);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainYMin, -0.01);
    Wheel(f, true, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainYMax, 0.01) << "and stays there";
    Enter(f->TimeDataPaintBox, false);

    Enter(f->FrequencyDataPaintBox, true);
    Wheel(f, false);
    EXPECT_EQ(f->dBMax, -1);
    EXPECT_EQ(f->dBMin, -51);
    EXPECT_EQ(f->levelAxisMax, -1) << "repainted with the new range";
    f->Scaling = 0;
    Wheel(f, true);
    EXPECT_EQ(f->OhmMax, 50) << "no wheel on an Ohm axis";
    EXPECT_EQ(f->levelAxisMax, 50) << "but a repaint";
}

TEST_F(ImpulsePlotFrame, PrintsBothLayoutsOnOnePage)
{
    TImpulseMeasureForm *f = Measured(false);
    ASSERT_NE(f, nullptr);
    QPrinter &printer = PlotPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    struct Case {
        const char *what;
        int timePanel;
        bool direct;
        bool portrait;
    } cases[] = {
        {"frequency plot from the Print command", 0, false, false},
        {"both plots from the Print command", 1, false, true},
        {"frequency plot printed directly", 0, true, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        f->settings.showTimeDomain = c.timePanel;
        f->UpdateSettings(0, 1);
        QCoreApplication::processEvents();
        const QString pdf = dir.filePath(QStringLiteral("page%1.pdf").arg(++n));
        printer.setOutputFileName(pdf);
        if (c.direct) {
            f->Print(1);
        } else {
            rui->printAnswers.push_back(true);
            Trigger("actPrint");
            EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::PrintDialog) << c.what;
        }
        const std::vector<QSizeF> pages = PdfPages(pdf);
        ASSERT_EQ(pages.size(), 1u) << c.what;
        EXPECT_EQ(pages[0].height() > pages[0].width(), c.portrait) << c.what;
        EXPECT_EQ(f->plotBuffers.displayBitmap.size(), f->FrequencyDataPaintBox->size()) << c.what << ": the window's plot again";
    }
    // A cancelled dialog prints nothing.
    const QString cancelled = dir.filePath(QStringLiteral("cancelled.pdf"));
    printer.setOutputFileName(cancelled);
    rui->printAnswers.push_back(false);
    Trigger("actPrint");
    EXPECT_FALSE(QFileInfo::exists(cancelled));
    EXPECT_EQ(f->plotBuffers.displayBitmap.size(), f->FrequencyDataPaintBox->size());
}

TEST_F(ImpulsePlotFrame, TheSequencerReportCarriesTheLimitVerdict)
{
    TImpulseMeasureForm *f = Measured(false);
    ASSERT_NE(f, nullptr);
    TResultNode cycle;
    EXPECT_EQ(f->ReportResult(&cycle, nullptr), 0);
    EXPECT_EQ(f->resultJson, QByteArray("{\"MeasureName\":\"Speaker\",\"MeasureTitle\":\"Impulse Response\","
                                        "\"MeasureClass\":2,\"MeasureType\":0,\"Limits\":1,\"OverallResult\":1}"));
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].text, QStringLiteral("Impulse Response"));
    EXPECT_EQ(cycle.children[0].imageIndex, TResultNode::Passed);
    ASSERT_EQ(cycle.children[0].children.size(), 1u);
    EXPECT_EQ(cycle.children[0].children[0].text, QStringLiteral("Limits: PASSED"));

    // A new upper line lies in the middle of the -50 .. 0 dB range, below the measured 0 dB.
    Trigger("actNewUpperLimit");
    ASSERT_TRUE(f->HasLimit(1));
    TResultNode again;
    EXPECT_EQ(f->ReportResult(&again, nullptr), -1);
    EXPECT_EQ(f->resultJson, QByteArray("{\"MeasureName\":\"Speaker\",\"MeasureTitle\":\"Impulse Response\","
                                        "\"MeasureClass\":2,\"MeasureType\":0,\"Limits\":0,\"OverallResult\":0}"));
    ASSERT_EQ(again.children.size(), 1u);
    EXPECT_EQ(again.children[0].imageIndex, TResultNode::Failed);
    EXPECT_EQ(again.children[0].children[0].text, QStringLiteral("Limits: FAILED"));
}

}  // namespace
