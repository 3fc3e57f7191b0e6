// The impulse-response plots worked as a person does in the real main frame: a measurement on the
// loopback device, the time panel shown from the property list, the time plot's popup items, zoom,
// cursors and analysis window under the mouse, the wheel, the printed page in both layouts (read
// back from the PDF), and the sequencer's report with and without a limit line.
#include "Impulseframetest.h"

#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotpaintbox.h"
#include "framework/Propertyvalueline.h"
#include "framework/Resultnode.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseinteraction.h"
#include "instruments/impulse/Impulseproperties.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QWheelEvent>

#include <cmath>

namespace {

class ImpulsePlotFrame : public ImpulseFrame
{
protected:
    // A new instrument from the ribbon, measured with Start; its time panel shown when asked, as
    // the property row does it.
    TImpulseMeasureForm *Measured(bool timePanel)
    {
        ui->inputAnswers.push_back(QStringLiteral("Speaker"));
        Trigger("actImpulseResponse");
        TImpulseMeasureForm *f = Only();
        if (!f)
            return nullptr;
        Trigger("actStart");
        if (!WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }))
            return nullptr;
        // The first result was fitted into view; the tests start from the default level axis.
        f->dBMin = -50;
        f->dBMax = 0;
        f->Redraw();
        if (timePanel) {
            f->BuildPropertyList();
            f->PropertyValues[RowTimeView] = PropertyValueLine::WithValue(f->PropertyValues[RowTimeView], QStringLiteral("1"));
            f->ApplyPropertyList(nullptr, 1, 1);
            QCoreApplication::processEvents();
        }
        return f;
    }

    static void Mouse(QWidget *box, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, int x,
                      Qt::KeyboardModifiers keys = {}, int y = -1)
    {
        const QPointF at(x, y < 0 ? box->height() / 2 : y);
        QMouseEvent e(type, at, box->mapToGlobal(at), button, held, keys);
        QCoreApplication::sendEvent(box, &e);
    }
    // A left drag on the frequency plot between two points.
    static void DragXY(QWidget *box, QPoint from, QPoint to, Qt::KeyboardModifiers keys = {})
    {
        Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from.x(), keys, from.y());
        Mouse(box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to.x(), keys, to.y());
        Mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to.x(), keys, to.y());
    }
    // Paint-box pixels of a frequency and a level on the frequency plot as last painted.
    static int FX(const TImpulseMeasureForm *f, double hz)
    {
        return f->plotLeft + int(std::lround((std::log10(hz) - std::log10(f->frequencyAxisMin)) /
                                             f->frequencyAxisSpan * f->plotWidth));
    }
    static int LY(const TImpulseMeasureForm *f, double level)
    {
        return f->plotTop + f->plotHeight -
               int(std::lround((level - f->levelAxisMin) / f->levelAxisSpan * f->plotHeight));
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

TEST_F(ImpulsePlotFrame, FrequencyPlotZoomsWithTheFramesCommands)
{
    TImpulseMeasureForm *f = Measured(false);
    ASSERT_NE(f, nullptr);
    TPlotPaintBox *box = f->FrequencyDataPaintBox;
    const int top = f->plotTop + 10;
    // The logarithmic Ohm setting leaves the drawn level axis linear, and so its mouse mapping.
    f->PlotMagnitudeLog = 1;
    ASSERT_TRUE(Enabled("actZoomIn"));
    Trigger("actZoomIn");
    ASSERT_TRUE(f->zoomMode);
    // 2 x 50 pixels is no zoom: nothing changes and the zoom stays armed.
    DragXY(box, QPoint(FX(f, 1000), top), QPoint(FX(f, 1000) + 2, top + 50));
    EXPECT_TRUE(f->zoomMode);
    EXPECT_EQ(f->FrequencyMin, 10);
    EXPECT_EQ(f->zoomDepth, 0);
    // A release left of the plot ends the rectangle at its left edge.
    DragXY(box, QPoint(FX(f, 1000), top), QPoint(f->plotLeft - 30, f->plotTop + f->plotHeight / 2));
    EXPECT_FALSE(f->zoomMode);
    EXPECT_EQ(f->zoomDepth, 1);
    EXPECT_NEAR(f->FrequencyMin, 10, 1e-6);
    EXPECT_NEAR(f->FrequencyMax, 1000, 1000 * 0.02);
    EXPECT_NEAR(f->dBMax, -50.0 * 10 / f->plotHeight, 50.0 / f->plotHeight) << "the level under the press";
    EXPECT_NEAR(f->frequencyAxisMax, f->FrequencyMax, 1e-9) << "repainted with the new range";
    Trigger("actZoomOut");
    EXPECT_EQ(f->zoomDepth, 0);
    EXPECT_EQ(f->FrequencyMin, 10);
    EXPECT_EQ(f->FrequencyMax, 20000);
    EXPECT_EQ(f->dBMax, 0);

    // The popup's zoom items are the frame's commands, enabled by its rules.
    f->interaction->PopupMenu1Popup();
    EXPECT_TRUE(f->interaction->fdm_ZoomIn->isEnabled());
    f->interaction->fdm_ZoomIn->trigger();
    EXPECT_TRUE(f->zoomMode);
    // A press on the time plot disarms it.
    f->settings.showTimeDomain = 1;
    f->UpdateSettings(0, 1);
    QCoreApplication::processEvents();
    Mouse(f->TimeDataPaintBox, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 100);
    EXPECT_FALSE(f->zoomMode);
}

TEST_F(ImpulsePlotFrame, AxesDraggedByTheirMarginsInWholeUnits)
{
    TImpulseMeasureForm *f = Measured(false);
    ASSERT_NE(f, nullptr);
    TPlotPaintBox *box = f->FrequencyDataPaintBox;
    const int leftMargin = f->plotLeft / 2, rightMargin = f->plotLeft + f->plotWidth + f->plotLeft / 2;
    const double H = f->plotHeight;
    // The level or phase under a pixel row, and the row of a value.
    const auto valueAt = [&](bool phase, int y) {
        return phase ? -180 + (H - (y - f->plotTop)) / H * 360 : -50 + (H - (y - f->plotTop)) / H * 50;
    };
    const auto rowOf = [&](bool phase, double v) {
        return f->plotTop + int(H) - int(std::lround(phase ? (v + 180) / 360 * H : (v + 50) / 50 * H));
    };
    struct Case {
        const char *what;
        bool phase;
        Qt::KeyboardModifiers keys;
        double from, to;  // dB or degrees under the mouse
        bool taken;
    } cases[] = {
        {"the level axis scrolls with the mouse", false, {}, -25, -28.7, true},
        {"Ctrl moves its top alone", false, Qt::ControlModifier, -25, -21.6, true},
        {"a level span below 5 is refused", false, Qt::ControlModifier, -48, -1, false},
        {"the phase axis by the right margin", true, {}, 0, -50, true},
        {"Ctrl on the phase axis", true, Qt::ControlModifier, 0, 100, true},
        {"a phase span below 5 is refused", true, Qt::ControlModifier, -179, 179.5, false},
    };
    for (const Case &c : cases) {
        f->dBMax = 0;
        f->dBMin = -50;
        f->DegMax = 180;
        f->DegMin = -180;
        f->Redraw();
        const int x = c.phase ? rightMargin : leftMargin, y0 = rowOf(c.phase, c.from), y1 = rowOf(c.phase, c.to);
        DragXY(box, QPoint(x, y0), QPoint(x, y1), c.keys);
        // Whole units only: the value grabbed minus the value under the mouse, toward zero.
        const double step = std::trunc(valueAt(c.phase, y0) - valueAt(c.phase, y1));
        const bool ctrl = c.keys & Qt::ControlModifier;
        const double top = (c.phase ? 180 : 0) + (c.taken ? step : 0);
        const double bottom = (c.phase ? -180 : -50) + (c.taken && !ctrl ? step : 0);
        EXPECT_EQ(c.phase ? f->DegMax : f->dBMax, top) << c.what;
        EXPECT_EQ(c.phase ? f->DegMin : f->dBMin, bottom) << c.what;
        EXPECT_EQ(c.phase ? f->dBMax : f->DegMax, c.phase ? 0 : 180) << c.what << ": the other axis stays";
        EXPECT_EQ(f->interaction->levelAxisDrag + f->interaction->phaseAxisDrag, 0) << "the release ends it";
    }
    // 3.7 dB is three whole steps.
    f->dBMax = 0;
    f->dBMin = -50;
    f->Redraw();
    DragXY(box, QPoint(leftMargin, rowOf(false, -25)), QPoint(leftMargin, rowOf(false, -28.7)));
    EXPECT_EQ(f->dBMax, 3);
    EXPECT_EQ(f->dBMin, -47);
}

TEST_F(ImpulsePlotFrame, LimitLinesEditedWithTheFramesTools)
{
    TImpulseMeasureForm *f = Measured(false);
    ASSERT_NE(f, nullptr);
    TPlotPaintBox *box = f->FrequencyDataPaintBox;
    Trigger("actNewUpperLimit");
    ASSERT_EQ(f->limitMode, 2);
    std::vector<float> frequencies;
    {
        auto d = f->Data();
        ASSERT_EQ(d->limits.size(), 1u);
        frequencies = d->limits[0]->frequencies;
    }
    ASSERT_EQ(frequencies.size(), 4u);
    const auto points = [&] { return f->Data()->selectedLimit ? f->Data()->selectedLimit->PointCount() : -1; };

    // Select: a press on the line's second point selects it and reads it out.
    Trigger("actLimitSelect");
    const QPoint second(FX(f, frequencies[1]), LY(f, -25));
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, second.x(), {}, second.y());
    EXPECT_EQ(f->Data()->selectedLimit->selectedPoint, 1);
    EXPECT_TRUE(f->StatusText(2).startsWith(QStringLiteral("X :")));
    EXPECT_TRUE(f->StatusText(2).endsWith(QStringLiteral("    Y :-25.00")));
    // Dragged down, the point follows; with Shift the whole line does.
    Mouse(box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, second.x(), {}, LY(f, -35));
    Mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, second.x(), {}, LY(f, -35));
    {
        auto d = f->Data();
        EXPECT_NEAR(d->selectedLimit->levels[1], -35, 0.5);
        EXPECT_EQ(d->selectedLimit->levels[0], -25);
    }
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, second.x(), {}, LY(f, -35));
    Mouse(box, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, second.x(), Qt::ShiftModifier, LY(f, -30));
    Mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, second.x(), {}, LY(f, -30));
    {
        auto d = f->Data();
        EXPECT_NEAR(d->selectedLimit->levels[0], -20, 0.5) << "the line moved with its point";
    }

    // Draw adds a point; a right press on a point erases it (a line keeps four).
    Trigger("actLimitDraw");
    const float middle = std::sqrt(frequencies[1] * frequencies[2]);
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, FX(f, middle), {}, LY(f, -40));
    Mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, FX(f, middle), {}, LY(f, -40));
    EXPECT_EQ(points(), 5);
    float level = 0;
    {
        auto d = f->Data();
        level = d->selectedLimit->levels[2];
    }
    Mouse(box, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, FX(f, middle), {}, LY(f, level));
    EXPECT_EQ(points(), 4);
    Mouse(box, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, second.x(), {}, LY(f, -30));
    EXPECT_EQ(points(), 4) << "not below four points";

    // Outside edit mode nothing moves.
    Trigger("actLimitModeShow");
    Trigger("actLimitSelect");
    std::vector<float> before = f->Data()->selectedLimit->levels;
    DragXY(box, QPoint(second.x(), LY(f, -30)), QPoint(second.x(), LY(f, -10)));
    EXPECT_EQ(f->Data()->selectedLimit->levels, before);
}

TEST_F(ImpulsePlotFrame, CursorFollowsTheTraceChosenInItsSubmenu)
{
    TImpulseMeasureForm *f = Measured(false);
    ASSERT_NE(f, nullptr);
    ui->inputAnswers.push_back(QStringLiteral("First"));
    Trigger("actSetMeasurementasOverlay");
    TImpulseInteraction *in = f->interaction;
    in->PopupMenu1Popup();
    QStringList texts;
    for (QAction *a : in->fdm_Cursor->actions())
        texts.append(a->text());
    EXPECT_EQ(texts, (QStringList{"Cursor OFF", "[MES] Impulse Response", "[MEM] First"}));
    EXPECT_TRUE(in->fdm_Cursor->actions()[0]->isChecked());

    in->fdm_Cursor->actions()[1]->trigger();
    EXPECT_TRUE(in->cursorEnabled);
    TPlotPaintBox *box = f->FrequencyDataPaintBox;
    const int x = FX(f, 1000);
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, x, {}, f->plotTop + 20);
    Mouse(box, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, x, {}, f->plotTop + 20);
    // The first point at or right of the frequency under the mouse: 2.93 Hz apart at 16K and 48 kHz.
    const double under = std::pow(10.0, std::log10(10.0) + double(x - f->plotLeft) / f->plotWidth * f->frequencyAxisSpan);
    {
        auto d = f->Data();
        ASSERT_GT(in->cursorPointIndex, 0);
        EXPECT_GE(d->traceX[std::size_t(in->cursorPointIndex)], under);
        EXPECT_LT(d->traceX[std::size_t(in->cursorPointIndex - 1)], under);
    }
    EXPECT_NEAR(in->CursorFrequency(), under, 48000.0 / 16384);
    EXPECT_TRUE(f->StatusText(1).contains(QStringLiteral(" Hz | "))) << f->StatusText(1).toStdString();

    // The overlay's entry follows the overlay; once it is gone the check moves to the last entry.
    in->fdm_Cursor->actions()[2]->trigger();
    Mouse(box, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, x, {}, f->plotTop + 20);
    EXPECT_GT(in->cursorPointIndex, 0);
    f->DeleteAllMemory();
    in->PopupMenu1Popup();
    EXPECT_EQ(in->fdm_Cursor->actions().size(), 2);
    EXPECT_TRUE(in->fdm_Cursor->actions()[1]->isChecked());
    in->fdm_Cursor->actions()[0]->trigger();
    EXPECT_FALSE(in->cursorEnabled);
    EXPECT_EQ(in->CursorFrequency(), 0);
    EXPECT_TRUE(f->StatusText(1).isEmpty());
}

}  // namespace
