// The swept-sine instrument worked from the mouse, its sheets and its stimulus save inside the real
// main frame: zooming with the frame's Zoom In and Zoom Out, the magnitude and phase scale drags and
// the wheel, the read-out cursor and its submenu, limit lines edited with the frame's limit tools,
// printing a landscape page to PDF, the appearance and ranges sheets (shown at once, kept by "Save
// settings as default" and by a measurement set), and the stimulus saved as WAV and MP3.
#include "Instrumenttesthelpers.h"
#include "Smallfilesystem.h"

#include "dsp/Sweepanalysis.h"
#include "dsp/Wavfile.h"
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Objectprop_frm.h"
#include "framework/Plotbuffer.h"
#include "framework/Plotkitprint.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Recordingsave.h"
#include "instruments/sine/Sineinteraction.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <tuple>
#include <cmath>

namespace {

class SineUi : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);  // 48000 Hz
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        // Temporary files in a folder of the test's own, to see that none is left behind.
        previousTemp = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("tmp")));
        qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
        frame->activateWindow();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        FrameTest::TearDown();
        SetLoopbackClock({});
        qputenv("TMPDIR", previousTemp);
    }

    TSineMeasureForm *Create(const char *action = "actSinusoidalImpedance", const QString &name = QStringLiteral("Sine1"))
    {
        rui->inputAnswers.push_back(name);
        Trigger(action);
        auto *f = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
        EXPECT_NE(f, nullptr);
        return f;
    }

    int TempFilesLeft() const
    {
        return int(QDir(dir.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("~*")}, QDir::Files).size());
    }

    // 300 points from 10 Hz to 20 kHz: 20 Ohm with a bump, phase 30 degrees.
    static void FillTrace(TSineMeasureForm *f)
    {
        {
            auto d = f->Data();
            d->traceX.clear();
            d->traceA.clear();
            d->traceB.clear();
            for (int i = 0; i < 300; ++i) {
                const double x = 10 * std::pow(2000.0, i / 299.0);
                d->traceX.push_back(float(x));
                d->traceA.push_back(float(20 + 5 * std::exp(-std::pow(std::log10(x / 100), 2) * 20)));
                d->traceB.push_back(30);
            }
            d->traceCount = 299;
        }
        f->BuildCursorMenu();
        f->Redraw();
    }

    static QPoint At(TSineMeasureForm *f, double frequency, double magnitude)
    {
        const plotgeometry g = PrimaryPlotGeometry(*f);
        const plotaxes a = PrimaryPlotAxes(*f);
        return QPoint(int(std::lround(XToPixel(g, a, frequency))), int(std::lround(YToPixel(g, a, magnitude))));
    }
    static int PhaseY(TSineMeasureForm *f, double degrees)
    {
        return int(std::lround(f->plotTop + f->plotHeight * (f->DegMax - degrees) / (f->DegMax - f->DegMin)));
    }

    // The wheel over the plot: the paint box leaves it to the form, where it arrives here (Qt hands a
    // synthetic wheel event to no parent, so it is sent to the form as the box would pass it on).
    static void Wheel(TSineMeasureForm *f, int notches, Qt::KeyboardModifiers modifiers = {})
    {
        const QPointF at(f->width() / 2.0, f->height() / 2.0);
        QWheelEvent e(at, f->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(f, &e);
    }
    // A press, one move and the release.
    static void DragOnce(TSineMeasureForm *f, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
    {
        Send(f, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
        Send(f, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
        Send(f, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // The whole units a scale drag between the two rows moves by, on the axes as drawn.
    static double MagnitudeSteps(TSineMeasureForm *f, int fromY, int toY)
    {
        const plotgeometry g = PrimaryPlotGeometry(*f);
        const plotaxes a = PrimaryPlotAxes(*f);
        return std::trunc(PixelToY(g, a, fromY) - PixelToY(g, a, toY));
    }
    static double PhaseSteps(TSineMeasureForm *f, int fromY, int toY)
    {
        const plotgeometry g = PrimaryPlotGeometry(*f);
        return std::trunc(PixelToSecondAxis(g, fromY, f->DegMin, f->DegMax) - PixelToSecondAxis(g, toY, f->DegMin, f->DegMax));
    }

    template <class Pred> static bool WaitUntil(Pred done, int seconds = 60)
    {
        return Until(done, std::chrono::seconds(seconds));
    }

    QByteArray previousTemp;
};

TEST_F(SineUi, ZoomScaleDragsAndTheWheelChangeTheRangesInMemory)
{
    TSineMeasureForm *f = Create();
    FillTrace(f);
    ASSERT_EQ(f->OhmMax, 50);
    const QPoint from(f->plotLeft + f->plotWidth / 4, f->plotTop + f->plotHeight / 4);
    const QPoint to(f->plotLeft + f->plotWidth / 2, f->plotTop + f->plotHeight / 2);
    const double fLow = PixelToX(PrimaryPlotGeometry(*f), PrimaryPlotAxes(*f), from.x());
    const double fHigh = PixelToX(PrimaryPlotGeometry(*f), PrimaryPlotAxes(*f), to.x());

    ASSERT_TRUE(Enabled("actZoomIn"));
    Trigger("actZoomIn");
    ASSERT_TRUE(f->zoomMode);
    Drag(f, from, from + QPoint(40, 2));  // 2 pixels high: no zoom, still zooming
    EXPECT_TRUE(f->zoomMode);
    EXPECT_EQ(f->FrequencyMax, 20000);
    Drag(f, to, from);  // up and left
    EXPECT_FALSE(f->zoomMode);
    EXPECT_EQ(f->zoomDepth, 1);
    EXPECT_NEAR(f->FrequencyMin, fLow, 1e-6 * fLow);
    EXPECT_NEAR(f->FrequencyMax, fHigh, 1e-6 * fHigh);
    EXPECT_NEAR(f->OhmMax, 37.5, 0.2);
    EXPECT_NEAR(f->OhmMin, 25, 0.2);
    EXPECT_NEAR(f->DegMax, 90, 1.5);
    EXPECT_NEAR(f->DegMin, 0, 1.5);
    EXPECT_EQ(f->frequencyAxisMin, f->FrequencyMin) << "drawn at once";

    // Released left of and above the plot: the band ends at its edges.
    Trigger("actZoomIn");
    Drag(f, to, QPoint(2, 2));
    EXPECT_EQ(f->zoomDepth, 2);
    EXPECT_NEAR(f->FrequencyMin, fLow, 1e-6 * fLow);
    EXPECT_NEAR(f->OhmMax, 37.5, 0.2);
    Trigger("actZoomOut");
    Trigger("actZoomOut");
    EXPECT_EQ(f->FrequencyMin, 10);
    EXPECT_EQ(f->FrequencyMax, 20000);
    EXPECT_EQ(f->OhmMax, 50);
    EXPECT_EQ(f->DegMin, -180);
    Trigger("actZoomOut");
    EXPECT_EQ(f->FrequencyMin, 10) << "no level below the settings' ranges";
    // A second Zoom In before dragging leaves zoom mode.
    Trigger("actZoomIn");
    Trigger("actZoomIn");
    EXPECT_FALSE(f->zoomMode);

    // The magnitude scale follows the mouse in whole Ohms; Ctrl stretches the top alone.
    const int left = f->plotLeft / 2;
    const auto magnitudeDrag = [&](double fromOhm, double toOhm, Qt::KeyboardModifiers modifiers) {
        const int y0 = At(f, 10, fromOhm).y(), y1 = At(f, 10, toOhm).y();
        const double steps = MagnitudeSteps(f, y0, y1);
        DragOnce(f, QPoint(left, y0), QPoint(left, y1), modifiers);
        return steps;
    };
    double steps = magnitudeDrag(25, 19.8, {});
    EXPECT_EQ(steps, 5);
    EXPECT_EQ(f->OhmMin, 5);
    EXPECT_EQ(f->OhmMax, 55);
    EXPECT_EQ(magnitudeDrag(30, 29.7, {}), 0);
    EXPECT_EQ(f->OhmMax, 55) << "less than one unit changes nothing";
    steps = magnitudeDrag(30, 40.2, Qt::ControlModifier);
    EXPECT_EQ(f->OhmMin, 5);
    EXPECT_EQ(f->OhmMax, 55 + steps);
    EXPECT_NEAR(f->OhmMax, 45, 0.01);
    magnitudeDrag(30, 70, Qt::ControlModifier);
    EXPECT_NEAR(f->OhmMax, 45, 0.01) << "less than 5 Ohm apart is refused";
    // Also with the mouse stopping on its way: the scale follows it, the grabbed value stays under it.
    Drag(f, QPoint(left, At(f, 10, 20).y()), QPoint(left, At(f, 10, 10).y()));
    EXPECT_NEAR(f->OhmMin, 15, 1.01);
    EXPECT_NEAR(f->OhmMax - f->OhmMin, 40, 0.01);
    // The phase scale on the right.
    const int right = f->plotLeft + f->plotWidth + f->plotLeft / 2;
    const double degMin = f->DegMin, degMax = f->DegMax;
    steps = PhaseSteps(f, PhaseY(f, 0), PhaseY(f, -30.5));
    DragOnce(f, QPoint(right, PhaseY(f, 0)), QPoint(right, PhaseY(f, -30.5)));
    EXPECT_NEAR(steps, 30, 1);
    EXPECT_EQ(f->DegMin, degMin + steps);
    EXPECT_EQ(f->DegMax, degMax + steps);
    {
        auto d = f->Data();
        f->OhmMin = 5;
        f->OhmMax = 55;
    }
    f->Redraw();

    // The wheel: both ends, Shift the top, Shift and Ctrl the phase within +-180.
    Wheel(f, 1);
    EXPECT_EQ(f->OhmMin, 10);
    EXPECT_EQ(f->OhmMax, 60);
    Wheel(f, -2, Qt::ShiftModifier);
    EXPECT_EQ(f->OhmMax, 50);
    {
        auto d = f->Data();
        f->DegMin = -90;
        f->DegMax = 90;
    }
    Wheel(f, 1, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(f->DegMax, 90 + TSineMeasureForm::PhaseWheelStep);
    // On the logarithmic impedance axis the wheel does nothing.
    f->PlotMagnitudeLog = 1;
    f->Redraw();
    EXPECT_TRUE(PrimaryPlotAxes(*f).yLog);
    Wheel(f, 3);
    EXPECT_EQ(f->OhmMin, 10);
}

TEST_F(SineUi, CursorReadsThePointUnderTheMouseAndLimitLinesAreEditedWithTheFramesTools)
{
    TSineMeasureForm *f = Create();
    FillTrace(f);
    f->PopupMenu1Popup();
    QList<QAction *> items = f->mnu_Cursor->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Cursor OFF"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("[MES] Impedance"));
    items[1]->trigger();
    ASSERT_TRUE(f->CursorOn());
    Click(f, At(f, 1000, 20));
    int expected = 0;
    {
        auto d = f->Data();
        while (d->traceX[std::size_t(expected)] < PixelToX(PrimaryPlotGeometry(*f), PrimaryPlotAxes(*f), At(f, 1000, 20).x()))
            ++expected;
    }
    EXPECT_EQ(f->CursorIndex(), expected);
    EXPECT_TRUE(f->StatusText(2).startsWith(QStringLiteral("Frequency :"))) << qPrintable(f->StatusText(2));
    EXPECT_TRUE(f->StatusText(2).contains(QStringLiteral("Magnitude :20.00 Ohm    Phase :30.00 Deg")));

    // Eleven overlays: "Cursor OFF", the measurement and eleven more; the check keeps its place.
    for (int i = 0; i < 12; ++i)
        f->MeasureToMemory(QStringLiteral("M%1").arg(i), 1, 1);
    f->PopupMenu1Popup();
    items = f->mnu_Cursor->actions();
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[2]->text(), QStringLiteral("[MEM] M0"));
    EXPECT_TRUE(items[1]->isChecked());
    items[0]->trigger();
    EXPECT_FALSE(f->CursorOn());
    EXPECT_TRUE(f->StatusText(2).isEmpty()) << "the read-out goes with the cursor";
    f->DeleteAllMemory();

    // Limit lines: a new upper line is edited with the frame's tools.
    Trigger("actNewUpperLimit");
    ASSERT_EQ(f->limitMode, 2);
    const auto line = [&] { return f->Data()->limits.front().get(); };
    const int points = line()->PointCount();
    Trigger("actLimitSelect");
    Click(f, At(f, line()->frequencies[1], line()->levels[1]));
    ASSERT_EQ(f->Data()->selectedLimit, line()) << "picked with the select tool";
    Trigger("actLimitDraw");
    Click(f, At(f, 1000, 40));
    ASSERT_EQ(line()->PointCount(), points + 1);
    const auto at1k = [&] {
        for (int i = 0; i < line()->PointCount(); ++i)
            if (std::abs(line()->frequencies[std::size_t(i)] - 1000) < 30)
                return i;
        return -1;
    };
    ASSERT_GE(at1k(), 0);
    EXPECT_NEAR(line()->levels[std::size_t(at1k())], 40, 0.3);
    EXPECT_TRUE(f->StatusText(2).startsWith(QStringLiteral("X :"))) << "the picked point is named";

    Trigger("actLimitSelect");
    Drag(f, At(f, line()->frequencies[std::size_t(at1k())], 40), At(f, 1000, 10));
    EXPECT_NEAR(line()->levels[std::size_t(at1k())], 10, 0.3);
    EXPECT_EQ(f->CheckLimits(0), -1) << "the 20 Ohm trace is now above the line at 1 kHz";

    Trigger("actLimitMove");
    const double before = line()->levels[0];
    Drag(f, At(f, line()->frequencies[std::size_t(at1k())], 10), At(f, 1000, 45));
    EXPECT_NEAR(line()->levels[0] - before, 35, 0.3) << "the whole line follows";
    EXPECT_EQ(f->CheckLimits(0), 0);

    // The right button deletes the point under the mouse in edit mode, not in show mode.
    const QPoint point = At(f, line()->frequencies[std::size_t(at1k())], line()->levels[std::size_t(at1k())]);
    Trigger("actLimitModeShow");
    Click(f, point, Qt::RightButton);
    EXPECT_EQ(line()->PointCount(), points + 1);
    Trigger("actLimitModeEdit");
    Click(f, point, Qt::RightButton);
    EXPECT_EQ(line()->PointCount(), points);
    // A double click on the selected line puts a point back (the line now lies above 50 Ohm).
    Wheel(f, 8, Qt::ShiftModifier);
    ASSERT_EQ(f->OhmMax, 90);
    Trigger("actLimitSelect");
    const auto levelAt = [&](double hz) {
        const TLimit *l = line();
        for (std::size_t i = 0; i + 1 < std::size_t(l->PointCount()); ++i)
            if (l->frequencies[i] <= hz && hz <= l->frequencies[i + 1])
                return l->levels[i] + (l->levels[i + 1] - l->levels[i]) * (hz - l->frequencies[i]) /
                                          (l->frequencies[i + 1] - l->frequencies[i]);
        return 0.0;
    };
    const QPoint onLine = At(f, 700, levelAt(700));
    Send(f, QEvent::MouseButtonDblClick, onLine, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(line()->PointCount(), points + 1);
    EXPECT_TRUE(frame->Mset.modified);
}

// A limit point held names its place on the status bar, as it moves too; let go, the bar says
// again what the curve holds (here the part of the sweep the recording carried), and so it does
// after a click that picks no point. The dragged point's old place stayed there until the set was
// opened again.
TEST_F(SineUi, ALimitPointLetGoGivesTheStatusBackToTheCurvesNote)
{
    SetLoopbackDut(*ParseLoopbackDut(QStringLiteral("lowpass=1000")));
    TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse");
    ASSERT_NE(f, nullptr);
    f->MicrophoneChannel = 1;  // the stimulus on A, through the device as well
    Trigger("actStart");
    const bool measured = WaitUntil([f] { return !f->IsRunning(); });
    SetLoopbackDut({});
    ASSERT_TRUE(measured);
    const QString note = f->StatusText(2);
    ASSERT_TRUE(note.startsWith(QStringLiteral(" Measured "))) << qPrintable(note);

    Trigger("actNewUpperLimit");
    Trigger("actLimitSelect");
    const auto line = [f] { return f->Data()->limits.front().get(); };
    const auto point = [&line] { return SineLimitPointText(line()->frequencies[1], line()->levels[1]); };
    const QPoint from = At(f, line()->frequencies[1], line()->levels[1]);
    const QPoint to = from + QPoint(0, 40);
    Send(f, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(f->StatusText(2), point());
    const QString before = point();
    Send(f, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    EXPECT_NE(point(), before) << "the point moved";
    EXPECT_EQ(f->StatusText(2), point());
    Send(f, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f->StatusText(2), note);

    Click(f, to);
    EXPECT_EQ(f->StatusText(2), point()) << "a point picked is named";
    Click(f, At(f, 20, line()->levels[1]) + QPoint(0, 60));
    EXPECT_EQ(f->StatusText(2), note);
}

TEST_F(SineUi, PrintsOneLandscapePageToPdfAndTheWindowsPlotComesBack)
{
    TSineMeasureForm *f = Create();
    FillTrace(f);
    const QSize screen = f->plotBuffers.displayBitmap.size();
    QPrinter &printer = PlotPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Portrait);
    const QString declined = dir.filePath(QStringLiteral("declined.pdf"));
    printer.setOutputFileName(declined);
    rui->printAnswers = {false};
    Trigger("actPrint");
    EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::PrintDialog);
    EXPECT_FALSE(QFileInfo::exists(declined));

    const QString pdf = dir.filePath(QStringLiteral("sine.pdf"));
    printer.setOutputFileName(pdf);
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("ColorPrinting"), 1);
    rui->printAnswers = {true};
    const std::size_t calls = rui->log.size();
    Trigger("actPrint");
    EXPECT_EQ(rui->log.size(), calls + 1) << "the dialog, and no error";
    EXPECT_EQ(f->ColorPrinting, 1) << "read at every print";
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1) << "one page";
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)")).match(QString::fromLatin1(bytes));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble()) << "landscape";
    EXPECT_EQ(f->plotBuffers.displayBitmap.size(), screen) << "the window's plot again";

    // A page that cannot be written leaves the older PDF whole and says why.
    TSmallFileSystem fs(16384);
    const auto Bytes = [](const QString &path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    const QString old = fs.FilePath(QStringLiteral("sine.pdf"));
    printer.setOutputFileName(old);
    f->Print(1);
    const QByteArray before = Bytes(old);
    ASSERT_TRUE(before.trimmed().endsWith("%%EOF")) << "a whole PDF";
    const QString missing = fs.FilePath(QStringLiteral("gone/sine.pdf"));
    for (const auto &[target, reason, spoil] :
         {std::tuple{old, SystemReason(ENOSPC), std::function<bool()>([&] { return fs.Fill(); })},
          std::tuple{old, SystemReason(EROFS), std::function<bool()>([&] { fs.Unfill(); return fs.SetReadOnly(true); })},
          std::tuple{missing, SystemReason(ENOENT), std::function<bool()>([&] { return fs.SetReadOnly(false); })}}) {
        ASSERT_TRUE(spoil());
        printer.setOutputFileName(target);
        const std::size_t shown = rui->log.size();
        f->Print(1);
        ASSERT_EQ(rui->log.size(), shown + 1) << reason.toStdString();
        EXPECT_EQ(LastCall().icon, IModalUi::Error);
        EXPECT_TRUE(LastCall().text.contains(reason)) << LastCall().text.toStdString();
        EXPECT_EQ(Bytes(old), before) << reason.toStdString();
        EXPECT_EQ(QDir(fs.Path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".~ixo")), QStringList());
    }
    EXPECT_EQ(f->plotBuffers.displayBitmap.size(), screen);
}

TEST_F(SineUi, SheetsChangeThePlotAtOnceAndAreKeptByTheDefaultsAndTheSetFile)
{
    TSineMeasureForm *f = Create();
    FillTrace(f);
    OnSheet(f, QStringLiteral("Appearance"), [&](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Appearance"));
        ASSERT_EQ(sheet->PropertyValues.size(), 30);
        sheet->PropertyValues[1] = QString::number(0x0000FF);  // frame colour: red
        sheet->PropertyValues[13] = QStringLiteral("\"Arial\",3,14");
        sheet->btn_ApplyClick();
        EXPECT_EQ(f->plotBuffers.displayBitmap.pixelColor(2, 2), QColor(255, 0, 0)) << "at once";
        sheet->btn_ApplyClick();
    });
    EXPECT_EQ(f->settings.FrameColor, 0x0000FF);
    EXPECT_EQ(f->settings.TitleFontName, QStringLiteral("Arial"));
    EXPECT_EQ(f->settings.TitleFontStyle, 3);
    EXPECT_EQ(f->settings.TitleFontSize, 14);

    OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
        ASSERT_EQ(sheet->PropertyValues.size(), 19);
        EXPECT_EQ(sheet->PropertyValues[1], QStringLiteral("Disabled,Enabled,1"));
        EXPECT_EQ(sheet->PropertyValues[5], QStringLiteral("\"20000\""));
        EXPECT_EQ(sheet->PropertyValues[11], QStringLiteral("\"Lin\",\"Log\",0"));
        EXPECT_TRUE(sheet->PropertyValues[14].endsWith(QStringLiteral(",2")));
        EXPECT_TRUE(sheet->PropertyValues[15].endsWith(QStringLiteral(",1")));
        sheet->PropertyValues[4] = QStringLiteral("\"100\"");
        sheet->PropertyValues[5] = QStringLiteral("\"5000\"");
        sheet->PropertyValues[12] = QStringLiteral("\"30\"");  // Ohm 30 .. 30: refused
        sheet->PropertyValues[13] = QStringLiteral("\"30\"");
        sheet->PropertyValues[14] = QStringLiteral("10,1,0.1,0.01,0");  // log 10 .. 10 Ohm: refused
        sheet->PropertyValues[15] = QStringLiteral("10,100,1000,10000,100000,0");
        sheet->btn_OkClick();
    });
    EXPECT_EQ(f->FrequencyMin, 100);
    EXPECT_EQ(f->FrequencyMax, 5000);
    EXPECT_EQ(f->OhmMin, 0);
    EXPECT_EQ(f->OhmMax, 50);
    EXPECT_EQ(f->OhmLogMin, 2);
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("\"Ohm lin Min. [Ohm]\" must be below \"Ohm lin Max. [Ohm]\"")));
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("\"Ohm log Min. [Ohm]\"")));
    EXPECT_EQ(f->frequencyAxisMin, 100) << "drawn at once";

    // "Save settings as default": a new instrument starts from them.
    auto *window = qobject_cast<TObjectPropForm *>(frame->PropertyWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(PropertyRow(QStringLiteral("Ranges")), nullptr);
    window->mnu_SaveasDefault->trigger();
    EXPECT_EQ(Config().ReadInteger(QStringLiteral("Sinusoidal\\Settings"), QStringLiteral("ImpedanceOutputLevel"), 0), 4096);
    TSineMeasureForm *next = Create("actSinusoidalImpedance", QStringLiteral("Sine2"));
    EXPECT_EQ(next->settings.FrameColor, 0x0000FF);
    EXPECT_EQ(next->settings.TitleFontSize, 14);
    EXPECT_EQ(next->FrequencyMin, 100);
    EXPECT_EQ(next->FrequencyMax, 5000);
    next->CloseForm();

    // What the store holds that cannot be used is brought into range.
    Config().WriteFloat(QStringLiteral("Sinusoidal\\Settings"), QStringLiteral("StartFrequency"), 0.25);
    Config().WriteInteger(QStringLiteral("Sinusoidal\\Settings"), QStringLiteral("StartMode"), 7);
    TSineMeasureForm *odd = Create("actSinusoidalImpedance", QStringLiteral("Sine3"));
    EXPECT_EQ(odd->settings.StartFrequency, 1);
    EXPECT_EQ(odd->StartMode, 1);
    odd->CloseForm();

    // The measurement set keeps the sheets' values too; a start frequency below 1 Hz it may bring
    // is brought to 1 Hz as the store's is.
    f->settings.StartFrequency = 0.5;
    const QString file = dir.filePath(QStringLiteral("set.ixm"));
    rui->saveFileAnswers = {file};
    Trigger("actSaveas");
    frame->CloseMeasurementSet();
    Config().WriteInteger(QStringLiteral("Sinusoidal\\Appearance"), QStringLiteral("FrameColor"), 0x00FF00);
    Config().WriteFloat(QStringLiteral("Sinusoidal\\Ranges"), QStringLiteral("FrequencyMin"), 20);
    rui->openFileAnswers = {file};
    Trigger("actOpen");
    ASSERT_EQ(frame->InstrumentWindows().size(), 1);
    auto *back = qobject_cast<TSineMeasureForm *>(frame->InstrumentWindows().front());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->settings.FrameColor, 0x0000FF);
    EXPECT_EQ(back->settings.TitleFontName, QStringLiteral("Arial"));
    EXPECT_EQ(back->FrequencyMin, 100);
    EXPECT_EQ(back->settings.StartFrequency, 1);
    EXPECT_EQ(back->plotBuffers.displayBitmap.pixelColor(2, 2), QColor(255, 0, 0));
}

// A refused range keeps the sheet open with every edit and its field selected for correction; the
// entries it took are applied, and Ok with the range corrected takes it and closes the sheet.
TEST_F(SineUi, ARefusedRangeKeepsTheSheetOpenWithItsEdits)
{
    TSineMeasureForm *f = Create();
    FillTrace(f);
    ASSERT_EQ(f->PlotPhase, 1);
    const double dbMin = f->dBMin, dbMax = f->dBMax;
    OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
        const auto type = [&](int index, const QString &text) {
            TPropertyRow *row = sheet->ScrollBox1->Row(index);
            ASSERT_NE(row, nullptr);
            row->SetValueText(text);
            row->CommitValue();
        };
        ASSERT_EQ(sheet->ScrollBox1->Row(7)->caption, QStringLiteral("dBv/dBu Min. [dB]"));
        type(7, QStringLiteral("40"));
        type(8, QStringLiteral("10"));
        type(2, QStringLiteral("0"));  // Plot Phase off
        for (const bool ok : {true, false}) {
            if (ok)
                sheet->btn_OkClick();
            else
                sheet->btn_ApplyClick();
            EXPECT_EQ(LastCall().icon, IModalUi::Warning);
            EXPECT_TRUE(LastCall().text.contains(QStringLiteral("\"dBv/dBu Min. [dB]\" must be below")));
            ASSERT_FALSE(f->subSetupForm.isNull()) << "still open";
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(sheet->PropertyValues[7], QStringLiteral("\"40.00\""));
            EXPECT_EQ(sheet->PropertyValues[8], QStringLiteral("\"10.00\""));
            TPropertyRow *refused = sheet->ScrollBox1->Row(7);
            EXPECT_EQ(sheet->focusWidget(), refused->FocusEditor());
            ASSERT_NE(refused->PropText, nullptr);
            EXPECT_EQ(refused->PropText->selectedText(), QStringLiteral("40.00"));
            EXPECT_EQ(f->dBMin, dbMin);
            EXPECT_EQ(f->dBMax, dbMax);
            EXPECT_EQ(f->PlotPhase, 0) << "the other entries are taken";
        }
        type(8, QStringLiteral("60"));
        const std::size_t calls = rui->log.size();
        sheet->btn_OkClick();
        EXPECT_EQ(rui->log.size(), calls) << "no warning";
        EXPECT_FALSE(sheet->isVisible()) << "closed";
    });
    EXPECT_EQ(f->dBMin, 40);
    EXPECT_EQ(f->dBMax, 60);
}

TEST_F(SineUi, TheStimulusIsSavedAsWavOrMp3AndNoTemporaryFileIsLeft)
{
    TSineMeasureForm *f = Create();
    const int n = SweepResolution(0).sweepLength;
    const auto save = [&](auto edit, const QString &name, int type) {
        rui->saveFileAnswers.push_back(name);
        rui->saveFilterAnswers.push_back(type);
        OnSheet(f, QStringLiteral("Save stimulus"), [&](TSubSetupForm *sheet) {
            EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Stimulus properties"));
            edit(sheet);
            sheet->btn_OkClick();
        });
        EXPECT_TRUE(WaitUntil([&] { return !f->StimulusBusy() && !f->StimulusSaver().IsEncoding(); }));
    };
    const auto none = [](TSubSetupForm *) {};
    const auto header = [](const QString &file) {
        wavinfo info;
        EXPECT_EQ(ReadWavHeader(file, info), 0) << qPrintable(file);
        return info;
    };

    save(none, dir.filePath(QStringLiteral("one")), 0);
    EXPECT_EQ(LastCall().title, QStringLiteral("Save Stimuls as"));
    wavinfo info = header(dir.filePath(QStringLiteral("one.wav")));
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.frameCount, quint32(n));
    EXPECT_EQ(TempFilesLeft(), 0);

    // Two channels with a trigger tone: the tone, the delay, the sweep and nothing else.
    save([](TSubSetupForm *sheet) {
             sheet->PropertyValues[1] = QStringLiteral("\"1-Channel\",\"2-Channels\",1");
             sheet->PropertyValues[2] = QStringLiteral("Disabled,Enabled,1");
             sheet->PropertyValues[4] = QStringLiteral("\"100\"");
             sheet->PropertyValues[5] = QStringLiteral("\"50\"");
         },
         dir.filePath(QStringLiteral("test.WAV")), 0);
    info = header(dir.filePath(QStringLiteral("test.WAV")));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frameCount, quint32(n + 4800 + 2400));
    save(none, dir.filePath(QStringLiteral("test.mp3")), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("test.mp3.wav"))));

    // MP3: encoded, "Encoding..." until it is done.
    save(none, dir.filePath(QStringLiteral("stimulus")), 1);
    const QString mp3 = dir.filePath(QStringLiteral("stimulus.mp3"));
    EXPECT_GT(QFileInfo(mp3).size(), 10000);
    EXPECT_EQ(f->StatusText(2), QStringLiteral("Idle"));
    EXPECT_EQ(TempFilesLeft(), 0);

    // No encoder: the warning, no file, no temporary file.
    f->StimulusSaver().LibraryFileName = dir.filePath(QStringLiteral("nowhere/lame_enc.so"));
    save(none, dir.filePath(QStringLiteral("missing")), 1);
    EXPECT_EQ(LastCall().text, QStringLiteral("Waring!\nUnable to load lame_enc.dll"));
    EXPECT_EQ(LastCall().icon, IModalUi::Warning);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing.mp3"))));
    EXPECT_EQ(TempFilesLeft(), 0);

    // Cancelled: nothing written, nothing left.
    save(none, QString(), 0);
    EXPECT_EQ(TempFilesLeft(), 0);
    EXPECT_TRUE(f->StatusText(2).isEmpty());

    // Start while the stimulus waits for its name is refused.
    rui->saveFileAnswers.push_back(QString());
    OnSheet(f, QStringLiteral("Save stimulus"), [&](TSubSetupForm *sheet) {
        sheet->btn_ApplyClick();
        ASSERT_TRUE(f->StimulusBusy());
        Trigger("actStart");
        EXPECT_FALSE(f->IsRunning());
        EXPECT_TRUE(LastCall().text.startsWith(QStringLiteral("Warning!\nThe stimulus is being saved.")));
    });
    EXPECT_TRUE(WaitUntil([&] { return !f->StimulusBusy(); }));

    // And the stimulus is not saved while a measurement runs.
    Trigger("actStart");
    ASSERT_TRUE(f->IsRunning());
    TPropertyRow *row = PropertyRow(QStringLiteral("Save stimulus"));
    ASSERT_NE(row, nullptr);
    row->Activate();
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("cannot be saved while a measurement runs")));
    EXPECT_TRUE(f->subSetupForm.isNull());
    Trigger("actStop");
    EXPECT_EQ(TempFilesLeft(), 0);
}

}  // namespace
