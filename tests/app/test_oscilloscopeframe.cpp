// The oscilloscope as a person uses it in the main window: created from the ribbon, started and
// stopped with the ribbon's commands while a sine plays into the loopback, its time base and V/div
// changed in the property window while it runs and while it is idle, printed to PDF, saved in a
// set and opened again, and started by the sequencer's trigger wait.
#include "Instrumenttesthelpers.h"

#include "app/Filecommands.h"
#include "app/Setfile.h"
#include "audio/Siggenthread.h"
#include "framework/Ixomessages.h"
#include "framework/Objectprop_frm.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotpaintbox.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

class ScopeFrame : public FrameTest
{
  protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1); // 48 kHz
    }
    void TearDown() override
    {
        if (generator) {
            PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
            generator->WaitFor();
        }
        frame->CloseMeasurementSet();
        FrameTest::TearDown();
        SetLoopbackClock({});
    }

    TOscilloscopeForm *Create(const char *action, const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger(action);
        return qobject_cast<TOscilloscopeForm *>(frame->ActiveInstrument());
    }

    // A steady sine on both loopback channels, of the same phase when the frequencies are equal.
    void Play(double frequencyA, double frequencyB, double dbfs)
    {
        streamdata out;
        out.deviceId = qint32(LoopbackOutputDeviceId());
        out.sampleRate = 48000;
        out.bitsPerSample = 16;
        out.channels = 2;
        out.lastBuffer = 3;
        out.bufferSize = 1024;
        generator = std::make_shared<TSignalGeneratorThread>(true, out, QString());
        ASSERT_FALSE(generator->Failed());
        generator->SignalClass = 10;
        generator->SignalType = 0;
        generator->level = dbfs;
        generator->ChAFrequency = frequencyA;
        generator->ChBFrequency = frequencyB;
        ASSERT_TRUE(generator->Start());
    }

    // Serves the GUI thread until done() holds; false after the limit.
    template <class Pred> static bool WaitUntil(Pred done) { return Until(done); }
    static void Run(int ms) { Until([] { return false; }, std::chrono::milliseconds(ms)); }

    // Runs the oscilloscope from the ribbon until it has shown blocks, then stops it.
    void Measure(TOscilloscopeForm *scope)
    {
        Trigger("actStart");
        ASSERT_TRUE(scope->IsRunning());
        EXPECT_TRUE(Enabled("actStop"));
        ASSERT_TRUE(WaitUntil([&] { return scope->Data()->traceCount > 0; }));
        Run(150);
        Trigger("actStop");
        ASSERT_FALSE(scope->IsRunning());
    }

    // Sets list rows by their value, as the property window commits them.
    static void SetRows(TOscilloscopeForm *scope, std::initializer_list<std::pair<int, int>> rows, int apply1 = 0)
    {
        scope->BuildPropertyList();
        for (const auto &[row, value] : rows)
            scope->PropertyValues[row] =
                PropertyValueLine::WithValue(scope->PropertyValues[row], QString::number(value));
        scope->ApplyPropertyList(nullptr, apply1, 1);
    }

    // The row of the property window with that caption, the window showing the form's list.
    TPropertyRow *Row(TOscilloscopeForm *scope, const QString &caption)
    {
        auto *window = qobject_cast<TObjectPropForm *>(frame->PropertyWindow());
        if (!window)
            return nullptr;
        Perform(window->Handle(), WM_SHOW_PROPERTIES, 0, qintptr(scope->Handle()));
        for (int i = 0; i < 1000 && window->IsLoading(); ++i)
            QCoreApplication::processEvents();
        for (TPropertyRow *row : window->ScrollBox1->Rows())
            if (row->caption == caption)
                return row;
        return nullptr;
    }
    // Chooses item index of a choice row as a person would.
    static void Choose(TPropertyRow *row, int index)
    {
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->PropCombo, nullptr);
        row->PropCombo->setCurrentIndex(index);
        emit row->PropCombo->activated(index);
    }

    std::shared_ptr<TSignalGeneratorThread> generator;
};

TEST_F(ScopeFrame, TriggeredSineStartsAtTheLeftEdgeNearZeroAndRising)
{
    TOscilloscopeForm *scope = Create("actOscilloscopeYT", QStringLiteral("Scope1"));
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->windowTitle(), QStringLiteral("Scope1 - YT Oscilloscope"));
    // Trigger on channel A, rising, at 0 %, threshold 5 %, 5 V/div so that the sine fits.
    SetRows(scope, {{5, 1}, {6, 1}, {7, 5}, {12, 14}});
    Play(1000, 1000, -6);
    Measure(scope);

    const ScopeTrigger t = scope->LastTrigger();
    ASSERT_TRUE(t.found);
    EXPECT_LE(t.frame, 49) << "within the first period";
    const double amplitude = std::trunc(32767 * std::pow(10.0, -6 / 20.0)) * 65536 / 32767;
    const double step = amplitude * 2 * std::numbers::pi * 1000 / 48000;
    {
        auto d = scope->Data();
        ASSERT_GT(d->traceCount, t.frame + 2);
        EXPECT_LT(d->traceA[t.frame - 1], 0);
        EXPECT_GE(d->traceA[t.frame], 0);
        EXPECT_LE(d->traceA[t.frame], step * 1.01);
        EXPECT_GT(d->traceA[t.frame + 1], d->traceA[t.frame]);
    }

    // On screen: the first pixel column of channel A holds frames t + 1 and t + 2, just above the
    // middle line; the same block painted again starts at the same frame.
    QImage picture;
    double expected = 0;
    const int middle = scope->plotTop + scope->plotHeight / 2;
    {
        auto d = scope->Data();
        picture = scope->plotBuffers.displayBitmap.copy();
        expected = middle - d->traceA[t.frame + 2] / 163840.0 * (scope->plotHeight / 2.0);
    }
    const QColor chA = PlotColor(scope->settings.chAColor);
    int found = -1;
    for (int y = scope->plotTop; y < scope->plotTop + scope->plotHeight && found < 0; ++y) {
        const QColor c = picture.pixelColor(scope->plotLeft, y);
        if (std::abs(c.red() - chA.red()) + std::abs(c.green() - chA.green()) + std::abs(c.blue() - chA.blue()) < 150)
            found = y;
    }
    ASSERT_GE(found, 0);
    EXPECT_LE(found, middle);
    EXPECT_NEAR(found, expected, step / 163840.0 * scope->plotHeight / 2 + 2);
    scope->Redraw();
    EXPECT_EQ(scope->LastTrigger().frame, t.frame);
}

TEST_F(ScopeFrame, XyOfTwoIdenticalChannelsIsTheDiagonal)
{
    TOscilloscopeForm *scope = Create("actOscilloscopeXY", QStringLiteral("Lissajous"));
    ASSERT_NE(scope, nullptr);
    SetRows(scope, {{6, 14}, {8, 14}});
    Play(1000, 1000, -6);
    Measure(scope);

    auto d = scope->Data();
    ASSERT_GT(d->traceCount, 960);
    double largest = 0;
    for (int k = 0; k <= d->traceCount; ++k) {
        ASSERT_EQ(d->traceA[k], d->traceB[k]) << k;
        largest = std::max(largest, double(std::abs(d->traceA[k])));
    }
    EXPECT_GT(largest, 30000) << "a sine, not silence";
    // Every drawn pixel of the figure lies on the rising diagonal.
    const QImage &picture = scope->plotBuffers.displayBitmap;
    const int L = scope->plotLeft, T = scope->plotTop, W = scope->plotWidth, H = scope->plotHeight;
    int on = 0, off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Drawn over: tinted toward the trace's magenta.
            const QColor c = picture.pixelColor(L + x, T + y);
            if (!(c.red() > c.green() + 40 && c.blue() > c.green() + 40))
                continue;
            ++(std::abs(double(x) / W - (1 - double(y) / H)) < 0.03 ? on : off);
        }
    EXPECT_GT(on, W / 5) << "the figure spans a fifth of the width";
    EXPECT_EQ(off, 0);
}

TEST_F(ScopeFrame, TimeBaseAndLevelChangeLiveAndTheTimeBaseWhileIdle)
{
    TOscilloscopeForm *scope = Create("actOscilloscopeYT", QStringLiteral("Scope1"));
    ASSERT_NE(scope, nullptr);
    Play(1000, 1000, -6);
    Trigger("actStart");
    ASSERT_TRUE(WaitUntil([&] { return scope->Data()->traceCount > 0; }));

    // 0.01 ms/div restarts the capture with 10 ms buffers of which 9 frames are shown, and the
    // window keeps answering while blocks pour in.
    Choose(Row(scope, QStringLiteral("Time Base")), 0);
    ASSERT_TRUE(scope->IsRunning());
    EXPECT_EQ(scope->settings.timeBase, 0);
    EXPECT_EQ(scope->captureStream.bufferSize, 480 * 4);
    ASSERT_TRUE(WaitUntil([&] { return scope->windowFrames == 9 && scope->Data()->traceCount == 8; }));
    // A timer of the window's event loop keeps its turns among the blocks: eight of them come,
    // however long a loaded machine takes for them, while the capture runs on.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 8; }));
    timer.stop();
    EXPECT_TRUE(scope->IsRunning());

    // V/div takes effect with the next block, without a restart.
    Choose(Row(scope, QStringLiteral("Ch A Level [V/div]")), 14);
    EXPECT_TRUE(scope->IsRunning());
    EXPECT_EQ(scope->settings.chALevel, 14);
    EXPECT_EQ(scope->captureStream.bufferSize, 480 * 4);
    Trigger("actStop");

    // Idle: 200 ms/div repaints the 9 stored frames (never more) and starts nothing.
    Choose(Row(scope, QStringLiteral("Time Base")), 13);
    EXPECT_FALSE(scope->IsRunning());
    EXPECT_EQ(scope->settings.timeBase, 13);
    EXPECT_EQ(scope->Data()->traceCount, 8);
    scope->settings.triggerSource = 1;
    scope->settings.cursorMode = 4;
    scope->settings.cursorPosition = 5000;
    scope->Redraw();
    EXPECT_FALSE(scope->LastTrigger().found);
    Trigger("actStart");
    EXPECT_EQ(scope->captureStream.bufferSize, 4 * 48000 * 0.2 * 20) << "two screens at 16 bits";
    Trigger("actStop");
}

TEST_F(ScopeFrame, PrintsToPdfAndComesBackFromASet)
{
    TOscilloscopeForm *scope = Create("actOscilloscopeYT", QStringLiteral("Scope1"));
    ASSERT_NE(scope, nullptr);
    SetRows(scope, {{5, 1}, {6, 1}, {7, 5}, {8, 2}, {12, 14}, {19, 1}});
    scope->settings.chBPosition = -40;
    scope->settings.cursorPosition = 12;
    Play(1000, 1000, -6);
    Measure(scope);

    QPrinter &printer = PlotPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = dir.filePath(QStringLiteral("scope.pdf"));
    printer.setOutputFileName(pdf);
    rui->printAnswers.push_back(true);
    Trigger("actPrint");
    EXPECT_EQ(LastCall().kind, TScriptedModalUi::Kind::PrintDialog);
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    EXPECT_EQ(scope->plotBuffers.displayBitmap.size(), scope->PaintBox1->size()) << "the window's plot again";

    const QString file = dir.filePath(QStringLiteral("scope.ixm"));
    rui->saveFileAnswers.push_back(file);
    Trigger("actSaveas");
    ASSERT_TRUE(QFileInfo::exists(file));
    std::vector<qint32> samples;
    {
        auto d = scope->Data();
        samples.assign(d->rawSamples.begin(), d->rawSamples.begin() + d->rawSampleCount);
    }
    ASSERT_EQ(samples.size(), 2u * 1920);
    const ScopeTrigger trigger = scope->LastTrigger();
    const OscilloscopeSettings stored = scope->settings;

    frame->CloseMeasurementSet();
    auto *commands = frame->findChild<TFileCommands *>();
    ASSERT_NE(commands, nullptr);
    commands->OpenCommandLineFile({file});
    auto *back = qobject_cast<TOscilloscopeForm *>(frame->ActiveInstrument());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Name(), QStringLiteral("Scope1"));
    EXPECT_FALSE(back->IsRunning());
    EXPECT_EQ(back->settings.triggerSource, 1);
    EXPECT_EQ(back->settings.triggerThreshold, 5);
    EXPECT_EQ(back->settings.positionSelect, 2);
    EXPECT_EQ(back->settings.chALevel, 14);
    EXPECT_EQ(back->settings.cursorMode, 1);
    EXPECT_EQ(back->settings.chBPosition, stored.chBPosition);
    EXPECT_EQ(back->settings.cursorPosition, 0) << "not part of the set";
    EXPECT_EQ(back->windowFrames, 1920);
    {
        auto d = back->Data();
        ASSERT_EQ(d->rawSampleCount, int(samples.size()));
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), d->rawSamples.begin()));
    }
    EXPECT_EQ(back->LastTrigger().frame, trigger.frame) << "the stored block shown as it was";

    // A set whose block is shorter than its time base and rate call for shows what it holds.
    SetFile set;
    set.header.name = QStringLiteral("Short");
    SetInstrument r;
    r.subkind = 1;
    r.Name = QStringLiteral("Short");
    r.Title = QStringLiteral("YT Oscilloscope");
    r.Width = 600;
    r.Height = 450;
    SetOscilloscopeBlock b;
    b.TimeBase = 13;
    b.ChA = b.ChB = 1;
    b.ChMath = 5;
    b.TriggerSource = 3;
    b.TriggerThreshold = 100;
    b.CursorMode = 4;
    b.ChALevel = b.ChBLevel = b.ChMathLevel = 10;
    b.device.RecordDeviceName = LoopbackDeviceName();
    b.device.SamplingFrequency = 3;  // 192 kHz
    b.rawSamples = {100, 200, -300, 400, 500, -600, 700, 800, 900, 1000};
    b.rawLastIndex = 9;
    r.block = b;
    set.instruments.push_back(r);
    const QString shortFile = WriteFile(QStringLiteral("short.ixm"), Encode(set));
    frame->CloseMeasurementSet();
    commands->OpenCommandLineFile({shortFile});
    auto *shortScope = qobject_cast<TOscilloscopeForm *>(frame->ActiveInstrument());
    ASSERT_NE(shortScope, nullptr);
    EXPECT_EQ(shortScope->windowFrames, 768000);
    EXPECT_EQ(shortScope->Data()->traceCount, 4) << "five frames stored, five shown";
}

TEST_F(ScopeFrame, TriggerWaitStartsTheOscilloscopeAndStopEndsIt)
{
    TOscilloscopeForm *scope = Create("actOscilloscopeYT", QStringLiteral("Scope1"));
    ASSERT_NE(scope, nullptr);
    scope->triggerChannel = 2;
    scope->triggerLevel = 50.0;  // -48 dB
    scope->triggerFrequency = 0;
    scope->waitForTrigger = 1;

    Perform(scope->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
    ASSERT_TRUE(scope->triggerThread);
    EXPECT_EQ(scope->StatusText(0), QStringLiteral("Waiting..."));
    EXPECT_TRUE(scope->IsRunning()) << "listening counts as running";
    Play(1000, 1000, -6);
    ASSERT_TRUE(WaitUntil([&] { return scope->Measuring(); })) << "the tone fires the trigger";
    EXPECT_EQ(scope->startedByTrigger.load(), 0);
    EXPECT_FALSE(scope->triggerThread);
    ASSERT_TRUE(WaitUntil([&] { return scope->Data()->traceCount > 0; }));
    Trigger("actStop");
    EXPECT_FALSE(scope->IsRunning());

    // Armed again, the sequencer's stop ends the wait.
    PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
    generator->WaitFor();
    generator.reset();
    Perform(scope->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
    ASSERT_TRUE(scope->triggerThread);
    const std::weak_ptr<TWorkerThread> listening = scope->triggerThread;
    Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_FALSE(scope->triggerThread);
    EXPECT_TRUE(listening.expired() || listening.lock()->Finished()) << "the stop returns once the wait's thread has ended";
    EXPECT_FALSE(scope->IsRunning());
    EXPECT_EQ(scope->StatusText(0), QStringLiteral(" Idle"));
}

} // namespace
