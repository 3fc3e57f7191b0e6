// The analyzer worked from the mouse and its sheets inside the real main frame: the read-out cursor,
// zooming with the frame's Zoom In and Zoom Out, limit lines edited with the frame's limit tools and
// the verdict that follows, the level-axis drag, and the three property sheets, whose changes show at
// once and survive "Save settings as default" and a measurement set saved and opened again.
#include "Instrumenttesthelpers.h"

#include "framework/Limits.h"
#include "framework/Objectprop_frm.h"
#include "framework/Plotbuffer.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "framework/Subsetup_frm.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "framework/Propertyvalueline.h"
#include "platform/Guirequests.h"
#include "platform/Registrystore.h"
#include "settings/Config.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

namespace {

constexpr double Df = 48000.0 / 4096;  // bin spacing at the defaults
constexpr int ToneBin = 85;           // 996.09 Hz, the bin nearest 1 kHz

class AnalyzerFrame : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // 48000 Hz, the rate the cursor cases are worked out for.
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        // The frame is the active window, as it is for a person working in it: an instrument that
        // becomes active shows its properties.
        frame->activateWindow();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        FrameTest::TearDown();
    }

    TAnalyzerForm *Create(int subkind, const QString &name = QStringLiteral("Analyzer1"))
    {
        auto *a = qobject_cast<TAnalyzerForm *>(frame->CreateInstrument(name, 3, subkind));
        EXPECT_NE(a, nullptr);
        EXPECT_EQ(frame->ActiveInstrument(), a);
        return a;
    }

    // A stored block holding a bin-centred tone over a little noise on both channels, as a
    // measurement set brings back.
    static void Measure(TAnalyzerForm *a, double amplitude = 3000, int bin = ToneBin)
    {
        const int n = a->settings.fftSize;
        std::vector<qint32> raw(2 * std::size_t(n));
        std::minstd_rand noise(7);
        for (int k = 0; k < n; ++k) {
            const double v = amplitude * std::sin(2 * std::numbers::pi * bin * k / n);
            raw[2 * std::size_t(k)] = qint32(std::lround(v)) + int(noise() % 5) - 2;
            raw[2 * std::size_t(k) + 1] = qint32(std::lround(v / 2)) + int(noise() % 5) - 2;
        }
        a->RestoreMeasurement(raw, {}, {});
        a->Redraw();
    }

    static QPoint At(TAnalyzerForm *a, double frequency, double level)
    {
        const plotgeometry g = PrimaryPlotGeometry(*a);
        const plotaxes axes = PrimaryPlotAxes(*a);
        return QPoint(int(std::lround(XToPixel(g, axes, frequency))), int(std::lround(YToPixel(g, axes, level))));
    }

    // Turns the read-out cursor on from the plot's popup menu: the live measurement's entry.
    static void CursorOn(TAnalyzerForm *a)
    {
        a->PopupMenu1Popup();
        const QList<QAction *> items = a->mnu_Cursor->actions();
        ASSERT_GE(items.size(), 2);
        ASSERT_TRUE(items[1]->text().startsWith(QStringLiteral("[MES] ")));
        items[1]->trigger();
        ASSERT_TRUE(a->settings.cursorMode);
    }

    template <class Pred> static bool WaitUntil(Pred done) { return Until(done); }

    QColor Pixel(TAnalyzerForm *a, int x, int y) const { return a->plotBuffers.displayBitmap.pixelColor(x, y); }
};

TEST_F(AnalyzerFrame, CursorReadsTheBinNearestTheMouseOnLogAndLinearAxesAndTheBandOnAnRta)
{
    TAnalyzerForm *a = Create(1);
    Measure(a);
    CursorOn(a);
    for (const bool log : {true, false}) {
        {
            auto d = a->Data();
            a->FrequencyAxisLog = log;
            a->FrequencyMin = log ? 500 : 600;
            a->FrequencyMax = log ? 2000 : 1400;
        }
        a->Redraw();
        Click(a, At(a, 1000, -50));
        EXPECT_EQ(a->cursorIndex, ToneBin) << log;
        EXPECT_TRUE(a->StatusText(2).startsWith(QStringLiteral("Freq: 996.09 Hz "))) << qPrintable(a->StatusText(2));
    }
    // Beyond the right end the cursor stays on the end of the range.
    Click(a, QPoint(a->plotLeft + a->plotWidth, a->plotTop + 5));
    EXPECT_EQ(a->cursorIndex, int(std::lround(1400 / Df)));

    TAnalyzerForm *rta = Create(2, QStringLiteral("Rta"));
    Measure(rta);
    CursorOn(rta);
    const double slot = double(rta->plotWidth) / rta->displayBandCount;
    int band = -1;
    for (int i = 0; i < rta->displayBandCount; ++i)
        if (rta->Data()->traceX[std::size_t(i)] == 1000.0f)
            band = i;
    ASSERT_GE(band, 0);
    Click(rta, QPoint(int(rta->plotLeft + (band + 0.5) * slot), rta->plotTop + 10));
    EXPECT_EQ(rta->cursorIndex, band);
    EXPECT_TRUE(rta->StatusText(2).startsWith(QStringLiteral("1 KHz  Ch A:"))) << qPrintable(rta->StatusText(2));
}

TEST_F(AnalyzerFrame, ZoomInAndOutFromTheFrameRoundTripToTheSameRanges)
{
    TAnalyzerForm *a = Create(1);
    for (const bool log : {true, false}) {
        {
            auto d = a->Data();
            a->FrequencyAxisLog = log;
        }
        a->Redraw();
        const double fMin = a->FrequencyMin, fMax = a->FrequencyMax, dBMin = a->dBMin, dBMax = a->dBMax;
        const double degMin = a->DegMin, degMax = a->DegMax;
        const QPoint from(a->plotLeft + a->plotWidth / 4, a->plotTop + a->plotHeight / 4);
        const QPoint to(a->plotLeft + a->plotWidth / 2, a->plotTop + a->plotHeight / 2);
        const double expectMin = PixelToX(PrimaryPlotGeometry(*a), PrimaryPlotAxes(*a), from.x());
        const double expectMax = PixelToX(PrimaryPlotGeometry(*a), PrimaryPlotAxes(*a), to.x());

        ASSERT_TRUE(Enabled("actZoomIn"));
        Trigger("actZoomIn");
        EXPECT_TRUE(a->zoomMode);
        EXPECT_EQ(a->cursor().shape(), Qt::CrossCursor);
        Drag(a, from, from + QPoint(2, 40));  // 2 pixels wide: no zoom, still zooming
        EXPECT_TRUE(a->zoomMode);
        EXPECT_EQ(a->FrequencyMin, fMin);
        Drag(a, to, from);  // dragged up and left
        EXPECT_FALSE(a->zoomMode);
        EXPECT_EQ(a->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(a->zoomDepth, 1);
        EXPECT_NEAR(a->FrequencyMin, expectMin, 1e-6 * fMax) << log;
        EXPECT_NEAR(a->FrequencyMax, expectMax, 1e-6 * fMax) << log;
        EXPECT_NEAR(a->dBMax, -25, 0.5);
        EXPECT_NEAR(a->dBMin, -50, 0.5);
        EXPECT_EQ(a->frequencyAxisMin, a->FrequencyMin) << "the plot shows the new range at once";

        Trigger("actZoomIn");
        Drag(a, from, to);
        EXPECT_EQ(a->zoomDepth, 2);
        Trigger("actZoomOut");
        Trigger("actZoomOut");
        EXPECT_EQ(a->zoomDepth, 0);
        EXPECT_EQ(a->FrequencyMin, fMin);
        EXPECT_EQ(a->FrequencyMax, fMax);
        EXPECT_EQ(a->dBMin, dBMin);
        EXPECT_EQ(a->dBMax, dBMax);
        EXPECT_EQ(a->DegMin, degMin);
        EXPECT_EQ(a->DegMax, degMax);
    }

    // The popup's zoom items are the frame's commands.
    a->PopupMenu1Popup();
    ASSERT_TRUE(a->mnu_ZoomIn->isEnabled());
    a->mnu_ZoomIn->trigger();
    EXPECT_TRUE(a->zoomMode);
    a->mnu_ZoomOut->trigger();
    EXPECT_FALSE(a->zoomMode);

    // 32 zooms keep 31 on the stack; 31 Zoom Outs come back to where it started.
    const double fMin = a->FrequencyMin, fMax = a->FrequencyMax;
    for (int i = 0; i < 32; ++i) {
        Trigger("actZoomIn");
        Drag(a, QPoint(a->plotLeft + 5, a->plotTop + 5), QPoint(a->plotLeft + a->plotWidth - 5, a->plotTop + a->plotHeight - 5));
    }
    EXPECT_EQ(a->zoomDepth, 31);
    for (int i = 0; i < 31; ++i)
        Trigger("actZoomOut");
    EXPECT_EQ(a->FrequencyMin, fMin);
    EXPECT_EQ(a->FrequencyMax, fMax);
    Trigger("actZoomOut");
    EXPECT_EQ(a->FrequencyMin, fMin);

    // The fractional-octave plot tracks no rectangle: Zoom In arms, a drag changes nothing, Zoom Out
    // disarms.
    TAnalyzerForm *rta = Create(2, QStringLiteral("Rta"));
    const double rtaMax = rta->dBMax;
    Trigger("actZoomIn");
    EXPECT_TRUE(rta->zoomMode);
    Drag(rta, QPoint(rta->plotLeft + 10, rta->plotTop + 10), QPoint(rta->plotLeft + 200, rta->plotTop + 200));
    EXPECT_EQ(rta->dBMax, rtaMax);
    EXPECT_EQ(rta->zoomDepth, 0);
    Trigger("actZoomOut");
    EXPECT_FALSE(rta->zoomMode);
    rta->PopupMenu1Popup();
    EXPECT_FALSE(rta->mnu_ZoomIn->isEnabled());
    EXPECT_FALSE(rta->mnu_ZoomOut->isEnabled());
}

TEST_F(AnalyzerFrame, LimitPointsAreInsertedMovedAndDeletedWithTheFramesToolsAndTheVerdictFollows)
{
    TAnalyzerForm *a = Create(1);
    Measure(a);
    const double tone = a->Data()->traceA[ToneBin];
    ASSERT_GT(tone, -45);
    ASSERT_LT(tone, -5);
    const auto verdict = [&] { return a->ReportResult(nullptr, nullptr); };

    Trigger("actNewUpperLimit");  // 20, 100, 2000, 10000 Hz at -50 dB, in edit mode
    ASSERT_EQ(a->limitMode, 2);
    EXPECT_EQ(verdict(), -1) << "the tone is above the line";
    const auto line = [&] { return a->Data()->limits.front().get(); };

    // Move: grab the line and lift it; the whole line follows.
    Trigger("actLimitMove");
    EXPECT_EQ(a->limitTool, 3);
    Drag(a, At(a, 100, -50), At(a, 100, -5));
    EXPECT_NEAR(line()->levels[0], -5, 0.5);
    EXPECT_NEAR(line()->levels[3], -5, 0.5);
    EXPECT_EQ(verdict(), 0);
    EXPECT_TRUE(frame->Mset.modified);

    // Draw: a point under the tone.
    Trigger("actLimitDraw");
    Click(a, At(a, 1000, -60));
    ASSERT_EQ(line()->PointCount(), 5);
    EXPECT_NEAR(line()->frequencies[2], 1000, 10);
    EXPECT_EQ(verdict(), -1);

    // Select and drag that point above the tone.
    Trigger("actLimitSelect");
    Drag(a, At(a, line()->frequencies[2], line()->levels[2]), At(a, 1000, -2));
    EXPECT_NEAR(line()->levels[2], -2, 0.5);
    EXPECT_EQ(verdict(), 0);

    // Eraser: the point goes; a line of four points keeps them.
    Trigger("actLimitEraser");
    Click(a, At(a, line()->frequencies[2], line()->levels[2]));
    EXPECT_EQ(line()->PointCount(), 4);
    Click(a, At(a, line()->frequencies[1], line()->levels[1]));
    EXPECT_EQ(line()->PointCount(), 4);

    // Ctrl with the right button deletes whatever the tool; shown but not editable, nothing changes.
    Trigger("actLimitDraw");
    Click(a, At(a, 1000, -60));
    ASSERT_EQ(line()->PointCount(), 5);
    EXPECT_EQ(verdict(), -1);
    Trigger("actLimitModeShow");
    Click(a, At(a, line()->frequencies[2], line()->levels[2]), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(line()->PointCount(), 5);
    Trigger("actLimitModeEdit");
    Click(a, At(a, line()->frequencies[2], line()->levels[2]), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(line()->PointCount(), 4);
    EXPECT_EQ(verdict(), 0);

    // Hide takes the line off the plot at once.
    const QImage shown = a->plotBuffers.displayBitmap.copy();
    Trigger("actLimitModeHide");
    EXPECT_NE(a->plotBuffers.displayBitmap, shown);
}

TEST_F(AnalyzerFrame, RtaLimitPointsSitOnBandSlots)
{
    TAnalyzerForm *rta = Create(2, QStringLiteral("Rta"));
    Measure(rta);
    const int bands = rta->displayBandCount;
    ASSERT_EQ(bands, 32);
    Trigger("actNewUpperLimit");
    TLimit *line = rta->Data()->limits.front().get();
    EXPECT_EQ(line->frequencies, (std::vector<float>{6, 13, 19, 26}));
    const double slot = double(rta->plotWidth) / bands;
    const auto y = [&](double level) { return At(rta, 100, level).y(); };
    const auto slotX = [&](int n) { return int(rta->plotLeft + (n + 0.5) * slot); };

    // Select the point over slot 13 and drag it to slot 11, higher.
    Trigger("actLimitSelect");
    Drag(rta, QPoint(slotX(13), y(line->levels[1])), QPoint(slotX(11), y(-20)));
    EXPECT_EQ(line->frequencies[1], 11);
    EXPECT_NEAR(line->levels[1], -20, 0.5);

    EXPECT_EQ(rta->ReportResult(nullptr, nullptr), 0) << "every band below the line";

    // Draw a point under the tone's band: the band verdict fails there; lifted above it, passes.
    int band = 0;
    while (band < bands && rta->Data()->traceX[std::size_t(band)] != 1000.0f)
        ++band;
    ASSERT_GT(band, 13);
    ASSERT_LT(band, 19);
    const double toneLevel = rta->Data()->traceA[std::size_t(band)];
    Trigger("actLimitDraw");
    Click(rta, QPoint(slotX(band), y(toneLevel - 10)));
    ASSERT_EQ(line->PointCount(), 5);
    EXPECT_EQ(line->frequencies[2], band);
    EXPECT_EQ(rta->ReportResult(nullptr, nullptr), -1);
    Trigger("actLimitSelect");
    Drag(rta, QPoint(slotX(band), y(line->levels[2])), QPoint(slotX(band), y(toneLevel + 5)));
    EXPECT_EQ(line->frequencies[2], band);
    EXPECT_EQ(rta->ReportResult(nullptr, nullptr), 0);
}

TEST_F(AnalyzerFrame, LevelAxisDragMovesTheRangeAndRefusesASpanBelowFiveDb)
{
    TAnalyzerForm *a = Create(1);
    const int x = a->plotLeft / 2;
    const int middle = a->plotTop + a->plotHeight / 2;
    const int tenDb = a->plotHeight / 10;
    Send(a, QEvent::MouseButtonPress, QPoint(x, middle), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(a->levelAxisDrag, 1);
    EXPECT_EQ(a->PaintBox1->cursor().shape(), Qt::SizeVerCursor);
    const auto levelAt = [&](int y) { return PixelToY(PrimaryPlotGeometry(*a), PrimaryPlotAxes(*a), y); };
    const double step = std::trunc(levelAt(middle) - levelAt(middle + tenDb));  // whole dB, about 10
    Send(a, QEvent::MouseMove, QPoint(x, middle + tenDb), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(a->dBMax, step) << "the grabbed level follows the mouse down";
    EXPECT_EQ(a->dBMin, -100 + step);
    // Ctrl moves only the top; a span below 5 dB is not taken.
    Send(a, QEvent::MouseMove, QPoint(x, a->plotTop - a->plotHeight * 20), Qt::NoButton, Qt::LeftButton,
         Qt::ControlModifier);
    EXPECT_EQ(a->dBMax, step);
    EXPECT_EQ(a->dBMin, -100 + step);
    Send(a, QEvent::MouseMove, QPoint(x, middle - tenDb), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(a->dBMin, -100 + step);
    EXPECT_LT(a->dBMax, step);
    Send(a, QEvent::MouseButtonRelease, QPoint(x, middle), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(a->levelAxisDrag, 0);
    EXPECT_EQ(a->levelAxisMax, a->dBMax) << "drawn at once";
}

TEST_F(AnalyzerFrame, SheetsApplyAtOnceAndSurviveSavedDefaultsAndTheSetFile)
{
    TAnalyzerForm *a = Create(1);
    Measure(a);
    const int tone = ToneBin;
    const double level = a->Data()->traceA[tone];

    // Appearance: "Apply" repaints with the new frame colour while the sheet is still open.
    OnSheet(a, QStringLiteral("Appearance"), [&](TSubSetupForm *sheet) {
        sheet->PropertyValues[1] = QString::number(0x0000FF);  // pure red, as a Windows colour
        sheet->btn_ApplyClick();
        EXPECT_EQ(Pixel(a, 1, 1), QColor(255, 0, 0));
        EXPECT_FALSE(a->subSetupForm.isNull());
    });

    // Ranges: taken at once; a minimum above its maximum is refused with a message.
    OnSheet(a, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
        sheet->PropertyValues[3] = QStringLiteral("\"50\"");
        sheet->PropertyValues[4] = QStringLiteral("\"5000\"");
        sheet->PropertyValues[5] = QStringLiteral("\"-60\"");
        sheet->PropertyValues[6] = QStringLiteral("\"-70\"");
        sheet->btn_OkClick();
    });
    EXPECT_EQ(a->frequencyAxisMin, 50);
    EXPECT_EQ(a->frequencyAxisMax, 5000);
    EXPECT_EQ(a->dBMin, -100) << "the level pair was refused";
    EXPECT_EQ(a->dBMax, 0);
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("\"Level Min. [dB]\" must be below \"Level Max. [dB]\"")));

    // Correction: a good file corrects the stored measurement at once; a bad one is reported by its
    // line and leaves the correction as it was.
    const QString good = WriteFile(QStringLiteral("mic.txt"), "Hz;dB\n20;6\n500;6\n2000;6\n20000;6\n");
    OnSheet(a, QStringLiteral("Mic-Input correction"), [&](TSubSetupForm *sheet) {
        sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], good);
        sheet->PropertyValues[2] = QStringLiteral("\"1\"");
        sheet->PropertyValues[5] = QStringLiteral("No,Yes,1");
        sheet->btn_ApplyClick();
    });
    EXPECT_EQ(a->correctionFileName, good);
    const double corrected = a->Data()->traceA[tone];
    EXPECT_NEAR(std::abs(corrected - level), 6, 0.01) << "applied to the plot at once";
    const QString bad = WriteFile(QStringLiteral("bad.txt"), "Hz;dB\n20;6\nhello;world\n");
    OnSheet(a, QStringLiteral("Mic-Input correction"), [&](TSubSetupForm *sheet) {
        sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], bad);
        sheet->btn_OkClick();
    });
    EXPECT_TRUE(LastCall().text.endsWith(QStringLiteral("Line 3 of the file holds no number.")));
    EXPECT_EQ(a->correctionFileName, good);
    EXPECT_EQ(a->Data()->traceA[tone], corrected);

    // "Save settings as default": a new analyzer starts from them.
    auto *window = qobject_cast<TObjectPropForm *>(frame->PropertyWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_NE(PropertyRow(QStringLiteral("Ranges")), nullptr);
    ASSERT_TRUE(TRegistryStore::Shared().Flush());
    const int writes = TRegistryStore::Shared().FileWrites();
    window->mnu_SaveasDefault->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(TRegistryStore::Shared().FileWrites(), writes + 1) << "the whole burst in one file write";
    const auto stored = TRegistryStore(TRegistryStore::RegistryFile())
                            .ReadValue(Config::BasePath() + QStringLiteral("Analyzer\\Ranges"),
                                       QStringLiteral("FrequencyRangeMax"));
    ASSERT_TRUE(stored && stored->binary.size() == 8) << "in the file, not only in the store";
    EXPECT_EQ(qFromLittleEndian<double>(stored->binary.constData()), 5000);
    TAnalyzerForm *next = Create(1, QStringLiteral("Analyzer2"));
    EXPECT_EQ(next->settings.frameColor, TColor(0x0000FF));
    EXPECT_EQ(next->FrequencyMin, 50);
    EXPECT_EQ(next->FrequencyMax, 5000);
    next->CloseForm();

    // The measurement set keeps them too.
    const QString file = dir.filePath(QStringLiteral("set.ixm"));
    rui->saveFileAnswers = {file};
    Trigger("actSaveas");
    ASSERT_FALSE(frame->Mset.modified);
    frame->CloseMeasurementSet();
    ASSERT_TRUE(frame->InstrumentWindows().isEmpty());
    // Other defaults by now: what comes back comes from the file.
    Config().WriteInteger(QStringLiteral("Analyzer\\Appearance"), QStringLiteral("FrameColor"), 0x00FF00);
    Config().WriteFloat(QStringLiteral("Analyzer\\Ranges"), QStringLiteral("FrequencyRangeMin"), 20);
    rui->openFileAnswers = {file};
    Trigger("actOpen");
    ASSERT_EQ(frame->InstrumentWindows().size(), 1);
    auto *back = qobject_cast<TAnalyzerForm *>(frame->InstrumentWindows().front());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->settings.frameColor, TColor(0x0000FF));
    EXPECT_EQ(back->FrequencyMin, 50);
    EXPECT_EQ(back->FrequencyMax, 5000);
    EXPECT_EQ(back->correctionFileName, good);
    EXPECT_EQ(back->correctionEnabled, 1);
    EXPECT_NEAR(back->Data()->traceA[tone], corrected, 0.01);
    EXPECT_EQ(back->plotBuffers.displayBitmap.pixelColor(1, 1), QColor(255, 0, 0));
}

// The set keeps a correction file's whole name, where its fixed field cannot (characters outside
// its code page, a path past its 128 bytes). Reopened where the file is missing, the analyzer tells
// that its readings are not corrected, until the correction is turned off.
TEST_F(AnalyzerFrame, ACorrectionFileKeepsItsWholeNameAndItsAbsenceIsTold)
{
    TAnalyzerForm *a = Create(1);
    Measure(a);
    const double level = a->Data()->traceA[ToneBin];
    const QString folder = QStringLiteral("\u041c\u0438\u043a\u0440\u043e\u0444\u043e\u043d\u044b ") + QString(120, u'x');
    ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    const QString name = folder + QStringLiteral("/\u0441\u0435\u0440\u0438\u044f 7.txt");
    const QString mic = WriteFile(name, "Hz;dB\n20;6\n500;6\n2000;6\n20000;6\n");
    ASSERT_GT(mic.toUtf8().size(), 128);
    const auto setCorrection = [&](TAnalyzerForm *f, bool on) {
        OnSheet(f, QStringLiteral("Mic-Input correction"), [&](TSubSetupForm *sheet) {
            sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], mic);
            sheet->PropertyValues[2] = QStringLiteral("\"1\"");
            sheet->PropertyValues[5] = on ? QStringLiteral("No,Yes,1") : QStringLiteral("No,Yes,0");
            sheet->btn_OkClick();
        });
    };
    setCorrection(a, true);
    EXPECT_NEAR(std::abs(a->Data()->traceA[ToneBin] - level), 6, 0.01);
    EXPECT_EQ(a->CorrectionWarningStatus(), QString());

    const QString file = dir.filePath(QStringLiteral("set.ixm"));
    const auto reopen = [&] {
        frame->CloseMeasurementSet();
        rui->openFileAnswers = {file};
        Trigger("actOpen");
        EXPECT_EQ(frame->InstrumentWindows().size(), 1);
        return frame->InstrumentWindows().isEmpty() ? nullptr
                                                    : qobject_cast<TAnalyzerForm *>(frame->InstrumentWindows().front());
    };
    rui->saveFileAnswers = {file};
    Trigger("actSaveas");
    TAnalyzerForm *back = reopen();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->correctionFileName, mic);
    EXPECT_NEAR(std::abs(back->Data()->traceA[ToneBin] - level), 6, 0.01);
    EXPECT_EQ(back->CorrectionWarningStatus(), QString());

    ASSERT_TRUE(QFile::rename(mic, mic + QStringLiteral(".moved")));
    back = reopen();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->correctionEnabled, 1);
    EXPECT_EQ(back->CorrectionWarningStatus(),
              QStringLiteral("Correction not applied: \"\u0441\u0435\u0440\u0438\u044f 7.txt\" cannot be found"));
    setCorrection(back, false);
    EXPECT_EQ(back->CorrectionWarningStatus(), QString());
}

// The microphone correction table is read along the straight line between neighbouring rows. With
// the rows (100 Hz, 0 dB), (200 Hz, 6 dB), (400 Hz, 12 dB), (800 Hz, 12 dB) a tone at f between
// 100 and 200 Hz loses 0.06 dB/Hz x (f - 100), 3 dB at 150 Hz; the reading by the line through the
// 200 and 400 Hz rows would take 6 + 0.03 dB/Hz x (f - 200), 4.5 dB at 150 Hz.
TEST_F(AnalyzerFrame, MicrophoneCorrectionFollowsTheLineBetweenNeighbouringRows)
{
    TAnalyzerForm *a = Create(1);
    const double df = 48000.0 / a->settings.fftSize;
    const int bins[] = {int(std::lround(150 / df)), int(std::lround(300 / df))};
    for (const int bin : bins) {
        Measure(a, 3000, bin);
        const float f = a->Data()->traceX[std::size_t(bin)];
        ASSERT_NEAR(f, bin * df, 1e-3);
        const double plain = a->Data()->traceA[std::size_t(bin)];
        const QString table = WriteFile(QStringLiteral("mic.txt"), "Hz;dB\n100;0\n200;6\n400;12\n800;12\n");
        OnSheet(a, QStringLiteral("Mic-Input correction"), [&](TSubSetupForm *sheet) {
            sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], table);
            sheet->PropertyValues[2] = QStringLiteral("\"1\"");
            sheet->PropertyValues[5] = QStringLiteral("No,Yes,1");
            sheet->btn_OkClick();
        });
        const double loss = plain - a->Data()->traceA[std::size_t(bin)];
        const double neighbours = f < 200 ? 0.06 * (f - 100) : 6 + 0.03 * (f - 200);
        EXPECT_NEAR(loss, neighbours, 0.01) << f << " Hz";
        if (f < 200) {
            EXPECT_GT(6 + 0.03 * (f - 200) - loss, 1.3) << "the other reading takes about 1.5 dB more";
        }
        OnSheet(a, QStringLiteral("Mic-Input correction"), [&](TSubSetupForm *sheet) {
            sheet->PropertyValues[5] = QStringLiteral("No,Yes,0");
            sheet->btn_OkClick();
        });
    }
}

}  // namespace
