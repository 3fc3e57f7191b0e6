// The oscilloscope window: its capture buffers and blocks, the sequencer's hand-shake, the marker and
// cursor drags, its property list, appearance sheet and registry settings, and graph export.
#include "test_analyzerhelpers.h"

#include "framework/Plotbuffer.h"
#include "framework/Propertyvalueline.h"
#include "framework/Subsetup_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/oscilloscope/Oscilloscopeproperties.h"

#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Counts the paints the capture path asks for.
class TCountingScope : public TOscilloscopeForm
{
public:
    using TOscilloscopeForm::TOscilloscopeForm;
    // Counts each call before passing it on, so the real paint still runs and explicit calls add
    // to the total as well as those from capture blocks.
    void Redraw() override
    {
        ++redraws;
        TOscilloscopeForm::Redraw();
    }
    // Atomic, so the count stays exact whichever thread asks for the paint.
    std::atomic<int> redraws{0};
};

class OscilloscopeTest : public AnalyzerTest
{
protected:
    // Form lets a test put in a subclass such as TCountingScope, which inherits the constructor
    // and so takes the same arguments. Subkind 1 gives the Y-T window and 2 the X-Y window. A test
    // that makes two scopes gives the second its own name.
    template <class Form = TOscilloscopeForm>
    Form *MakeScope(int subkind, const QString &name = QStringLiteral("Scope1"))
    {
        return new Form(frame.get(), nullptr, 4, subkind, name, &set);
    }

    // A filled capture buffer of 16-bit stereo frames, A and B given per frame.
    struct Block {
        // The samples lie interleaved as A0, B0, A1, B1. The header points into this vector, so it
        // must not grow once the block is built, and a copied Block would still point at the
        // samples of the one it came from.
        std::vector<qint16> samples;
        WAVEHDR header{};
        // The length of a sets the number of frames, so b must hold at least as many values; b[i]
        // is not range checked.
        Block(const std::vector<qint16> &a, const std::vector<qint16> &b)
        {
            for (std::size_t i = 0; i < a.size(); ++i) {
                samples.push_back(a[i]);
                samples.push_back(b[i]);
            }
            // Taken after the loop because push_back may move the storage and leave an earlier
            // pointer dangling.
            header.lpData = reinterpret_cast<char *>(samples.data());
            // Both lengths are in bytes: 480 frames make 960 samples and so 1920 bytes.
            header.dwBufferLength = header.dwBytesRecorded = quint32(samples.size() * sizeof(qint16));
        }
    };

    // Empties this thread's message queue and returns the sequencer's two kinds in the order they
    // came. Messages of other kinds are dropped on the way, so each call also gives the next check
    // a fresh start.
    static std::vector<Msg> SequencerMessages()
    {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            if (m.message == TM_NEXT_STEP || m.message == TM_INSTRUMENT_DONE)
                got.push_back(m);
        return got;
    }
};

TEST_F(OscilloscopeTest, StartMakesBuffersForTheTimeBaseAndTellsALinkedSequencer)
{
    // The result is ignored on purpose: this clears out whatever was queued before the scope
    // exists.
    SequencerMessages();
    TOscilloscopeForm *scope = MakeScope(1);
    // Makes the test thread play the sequencer, so the scope's messages land in the queue that
    // SequencerMessages reads.
    scope->sequencerThreadId = CurrentThreadId();
    EXPECT_EQ(scope->StatusText(0), QStringLiteral(" Idle"));

    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);
    ASSERT_TRUE(scope->IsRunning());
    EXPECT_EQ(scope->StatusText(0), QStringLiteral(" Running..."));
    // A screen is 10 divisions of 2 ms, or 960 frames at 48 kHz; two screens are 1920 frames of 4
    // bytes each, which gives 7680.
    EXPECT_EQ(scope->captureStream.bufferSize, 7680) << "48 kHz, 16 bits, 2 ms/div: two screens";
    EXPECT_EQ(scope->captureStream.lastBuffer, 1);
    EXPECT_EQ(scope->rawCapacity, 2 * 1920);
    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);  // running: answered all the same
    std::vector<Msg> got = SequencerMessages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, TM_NEXT_STEP);
    EXPECT_EQ(got[1].message, TM_NEXT_STEP);

    // A stop tells the run once until the run has taken its report (TSequencerThread clears
    // reportDue); then a stop while idle reports again.
    for (const int stops : {2, 1}) {
        // In the first round the first stop ends the run and reports, and the second stays silent
        // because reportDue is still set. In the second round the flag has been cleared, so one
        // stop of an idle scope reports again.
        for (int i = 0; i < stops; ++i)
            Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
        got = SequencerMessages();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, TM_INSTRUMENT_DONE);
        EXPECT_EQ(got[0].lParam, qintptr(scope->Handle()));
        // Does by hand what the sequencer thread would do on taking the report; without it the
        // next stop would say nothing.
        scope->reportDue = 0;
    }
    EXPECT_EQ(scope->StatusText(0), QStringLiteral(" Idle"));

    scope->startedByTrigger = 1;  // the trigger wait has told the sequencer already
    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(scope->startedByTrigger.load(), 0);
    Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    // Cleared before the detached run, so that its silent stop can be put down to StartMode and
    // not to a report still pending.
    scope->reportDue = 0;
    scope->StartMode = 1;  // Detached: neither message
    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);
    Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    got = SequencerMessages();
    // Covers both runs since the last read: the triggered start sends nothing, its stop sends the
    // one message, and the detached run adds none.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, TM_INSTRUMENT_DONE);

    // The fastest time base captures at least 10 ms a buffer, not 9 frames.
    scope->settings.timeBase = 0;
    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(scope->captureStream.bufferSize, 480 * 4);
    // Ten divisions of 0.01 ms are 4.8 frames, so two screens are 9.6, cut to 9. The capture
    // buffer is far larger than what is converted, which the next test relies on.
    EXPECT_EQ(scope->rawCapacity, 2 * 9);
    Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
}

TEST_F(OscilloscopeTest, BlocksConvertTwoScreensAndPaintAtMostSixtyTimesASecond)
{
    auto *scope = MakeScope<TCountingScope>(1);
    scope->settings.timeBase = 0;  // two screens of 9 frames at 48 kHz
    // The start sizes the raw buffers from the time base, so the time base has to be set first.
    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);
    Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    // Driven by hand from here: the buffers of the last start stay.
    std::vector<qint16> a(480, 0), b(480, 0);
    // The marked values sit at the edges: frame 0 for scaling and sign, frame 8 as the last one
    // converted, frame 9 as the first one left out.
    a[0] = 16384;
    b[0] = -32768;
    a[8] = 1;
    a[9] = 2;  // the third screen: not converted
    Block block(a, b);
    // Starting and stopping may have painted too, so the count begins again here.
    scope->redraws = 0;
    EXPECT_EQ(scope->HandleCaptureBlock(&block.header), 0);
    {
        // The braces let go of what Data() returned before the next block is handed in.
        auto d = scope->Data();
        EXPECT_EQ(d->rawSampleCount, 18);
        EXPECT_EQ(d->rawSamples[0], 32769) << "16384 x 65536 / 32767";
        // -32768 lies one step beyond -32767, so the scaled value passes -65536: -32768 x 65536 /
        // 32767 is about -65538.
        EXPECT_EQ(d->rawSamples[1], -65538);
        // Index 16 is channel A of frame 8, and 1 x 65536 / 32767 is cut to 2.
        EXPECT_EQ(d->rawSamples[16], 2);
    }
    EXPECT_EQ(scope->windowFrames, 9);
    // Counts the whole block, 480 frames of two channels, although just 18 samples were converted.
    EXPECT_EQ(scope->blockSampleCount, 960);

    // A stream of blocks far faster than the screen: the paints keep to about 60 a second.
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; i < 500; ++i)
        scope->HandleCaptureBlock(&block.header);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    // 62.5 a second is one paint per 16 ms. The 2 allows for the block handed in before the clock
    // started and for one at the start of the stream: if the loop takes 0.1 s, the limit is 2 + 6
    // = 8.
    EXPECT_LE(scope->redraws.load(), 2 + int(seconds * 62.5));
    // 501 blocks were handed in altogether, so at least one paint must have been skipped even on a
    // machine slow enough to make the time limit above meaningless.
    EXPECT_LT(scope->redraws.load(), 501);

    // A buffer shorter than two screens converts what it holds, nothing more.
    Block shortBlock(std::vector<qint16>(3, 100), std::vector<qint16>(3, 100));
    scope->HandleCaptureBlock(&shortBlock.header);
    EXPECT_EQ(scope->Data()->rawSampleCount, 6);
    // Asked for directly, because the short block's own paint may have been held back by the rate
    // limit.
    scope->Redraw();
    EXPECT_EQ(scope->Data()->traceCount, 2) << "three frames shown";
}

TEST_F(OscilloscopeTest, MarkersAndCursorFollowTheLeftButton)
{
    TOscilloscopeForm *yt = MakeScope(1);
    yt->resize(600, 450);
    // The plot is laid out again before its geometry is read, so the mouse positions below fit the
    // new size.
    yt->RefreshPlot();
    const int L = yt->plotLeft, T = yt->plotTop, W = yt->plotWidth, H = yt->plotHeight, strip = T / 5;
    ASSERT_GT(W, 0);
    // With channel A as the trigger source, its position and inversion both enter the level that a
    // drag of the left marker stores.
    yt->settings.triggerSource = 1;
    yt->settings.chAPosition = 10;
    yt->settings.chAInverse = 1;
    yt->settings.positionSelect = 2;

    yt->PaintBox1MouseDown(Qt::RightButton, L - 1, T + 10);
    EXPECT_EQ(yt->leftMarkerDrag, 0) << "only the left button";
    yt->PaintBox1MouseDown(Qt::LeftButton, L - strip / 2, T + 10);
    EXPECT_EQ(yt->leftMarkerDrag, 1);
    yt->PaintBox1MouseMove(Qt::LeftButton, L - strip / 2, T + H / 4);  // r = -50
    // 50 % above the middle, less channel A's 10 % position, stored before the inversion.
    EXPECT_EQ(yt->settings.triggerLevel, -40);
    yt->PaintBox1MouseMove(Qt::LeftButton, L - strip / 2, T - 5);  // above the top: r = -100
    // The mouse is held at the top edge, so the level is 100 less the position of 10, negated by
    // the inversion: -90.
    EXPECT_EQ(yt->settings.triggerLevel, -90);
    yt->PaintBox1MouseUp();
    EXPECT_EQ(yt->leftMarkerDrag, 0);

    yt->PaintBox1MouseDown(Qt::LeftButton, L + W + 1, T + H);
    EXPECT_EQ(yt->rightMarkerDrag, 1);
    // The division rounds up, so the mouse never lands short of three quarters of the height when
    // H is not a multiple of 4, and the position comes out as -50, not -49.
    yt->PaintBox1MouseMove(Qt::LeftButton, L + W + 1, T + (3 * H + 3) / 4);  // r = 50 and a hair
    EXPECT_EQ(yt->settings.chBPosition, -50);
    yt->PaintBox1MouseMove(Qt::LeftButton, L + W + 1, T + 2 * H);
    EXPECT_EQ(yt->settings.chBPosition, -100) << "held at the bottom";
    yt->PaintBox1MouseUp();
    // Checked before the cursor is dragged, so it speaks for the two marker drags alone.
    EXPECT_EQ(frame->modified, 2) << "the positions and the level are part of the set";

    yt->settings.cursorMode = 1;
    yt->PaintBox1MouseDown(Qt::LeftButton, L + W / 2, T + H / 2);
    EXPECT_EQ(yt->cursorDrag, 1);
    const int x = L + W / 4 + 1;
    yt->PaintBox1MouseMove(Qt::LeftButton, x, T + H / 2);
    const double under = double(x - L) / W * 960;  // 2 ms/div at 48 kHz: 960 frames a screen
    EXPECT_GE(yt->settings.cursorPosition, under) << "the first frame at or right of the mouse";
    // Together with the line above this pins the position to the frame rounded up. For example,
    // with W = 480 the mouse is 121 pixels in, under is 242, and 242 is the one whole number that
    // fits.
    EXPECT_LT(yt->settings.cursorPosition, under + 1);
    yt->PaintBox1MouseMove(Qt::LeftButton, L + 2 * W, T + H / 2);
    EXPECT_EQ(yt->settings.cursorPosition, 960) << "at most one screen";
    yt->PaintBox1MouseMove(Qt::LeftButton, 0, T + H / 2);
    EXPECT_EQ(yt->settings.cursorPosition, 0);
    yt->PaintBox1MouseUp();

    TOscilloscopeForm *xy = MakeScope(2, QStringLiteral("Scope2"));
    xy->resize(600, 450);
    xy->RefreshPlot();
    const int xl = xy->plotLeft, xt = xy->plotTop, xw = xy->plotWidth, xh = xy->plotHeight;
    // In the X-Y window the strip below the plot moves channel A sideways and the strip to the
    // right moves channel B up and down.
    xy->PaintBox1MouseDown(Qt::LeftButton, xl + xw / 2, xt + xh + 2);
    EXPECT_EQ(xy->bottomMarkerDrag, 1);
    xy->PaintBox1MouseMove(Qt::LeftButton, xl + (3 * xw + 3) / 4, xt + xh + 2);
    EXPECT_EQ(xy->settings.chAPosition, 50);
    xy->PaintBox1MouseUp();
    xy->PaintBox1MouseDown(Qt::LeftButton, xl + xw + 1, xt);
    xy->PaintBox1MouseMove(Qt::LeftButton, xl + xw + 1, xt + xh / 4);
    // Up is positive: a quarter of the way down is halfway from the middle to the top.
    EXPECT_EQ(xy->settings.chBPosition, 50);
    xy->PaintBox1MouseUp();

    xy->AutoPosition(nullptr);
    EXPECT_EQ(xy->settings.chAPosition, 0);
    EXPECT_EQ(xy->settings.chBPosition, 0);
    yt->AutoPosition(nullptr);
    // With both channels on, the Y-T window parts them into the upper and lower half; a channel
    // shown alone goes back to the middle, as the last check proves.
    EXPECT_EQ(yt->settings.chAPosition, 50);
    EXPECT_EQ(yt->settings.chBPosition, -50);
    yt->settings.chBOn = 0;
    yt->AutoPosition(nullptr);
    EXPECT_EQ(yt->settings.chAPosition, 0);
}

TEST_F(OscilloscopeTest, PropertyListReadsEveryRowBack)
{
    TOscilloscopeForm *yt = MakeScope(1);
    yt->BuildPropertyList();
    ASSERT_EQ(yt->PropertyRows.size(), 23);
    EXPECT_EQ(yt->PropertyRows[4], QStringLiteral("\"Time Base\",1,1,1,0"));
    // A value line holds the choices followed by the current value, here the default time base
    // index 7.
    EXPECT_EQ(yt->PropertyValues[4], ScopeTimeBaseChoices() + QStringLiteral("7"));
    EXPECT_TRUE(yt->PropertyValues[4].startsWith(QStringLiteral("\"0.01 ms\",\"0.02 ms\",")));
    EXPECT_EQ(yt->PropertyRows[7], QStringLiteral("\"Trigger Threshold\",8,0,1,0,0,1,100"));
    EXPECT_EQ(yt->PropertyValues[9], QStringLiteral("\"Auto\",\"AutoPosition\""));
    EXPECT_EQ(yt->PropertyValues[12], ScopeLevelChoices() + QStringLiteral("10"));
    EXPECT_EQ(yt->PropertyRows[22], QStringLiteral("\"\",17,0,1"));
    // Rows refer to methods by name, as row 9 does with AutoPosition, so a renamed method would
    // still compile and yet no longer be found.
    for (const char *method : {"AutoPosition", "SetAppearance", "UpdateAppearance"})
        EXPECT_TRUE(TBaseIxoForm::HasPublishedMethod(yt, QString::fromLatin1(method))) << method;

    QStringList &v = yt->PropertyValues;
    // Replaces just the value at the end of the line and leaves the choices in front of it alone.
    const auto set = [&](int row, int value) { v[row] = PropertyValueLine::WithValue(v[row], QString::number(value)); };
    v[1] = PropertyValueLine::WithValue(v[1], QStringLiteral("Probe"));
    // Indexed by row number, so the first three entries are padding and row 3, the start mode,
    // gets 2. Entry 9 is not used either: that row carries a method name, which the loop must not
    // overwrite.
    const int values[] = {0, 0, 0, 2, 3, 3, 1, 40, 2, 0, 0, 1, 12, 0, 1, 13, 6, 1, 4, 4};
    for (int row = 3; row <= 19; ++row)
        if (row != 9)
            set(row, values[row]);
    yt->ApplyPropertyList(nullptr, 0, 1);
    // A reference, so the checks after the second apply see the current settings and not a copy of
    // these.
    const OscilloscopeSettings &s = yt->settings;
    EXPECT_EQ(yt->windowTitle(), QStringLiteral("Probe - YT Oscilloscope"));
    EXPECT_EQ(yt->StartMode, 2);
    EXPECT_EQ(s.timeBase, 3);
    EXPECT_EQ(s.triggerSource, 3);
    EXPECT_EQ(s.triggerSlope, 1);
    EXPECT_EQ(s.triggerThreshold, 40);
    EXPECT_EQ(s.positionSelect, 2);
    EXPECT_EQ(s.chAOn, 0);
    EXPECT_EQ(s.chAInverse, 1);
    EXPECT_EQ(s.chALevel, 12);
    EXPECT_EQ(s.chBOn, 0);
    EXPECT_EQ(s.chBInverse, 1);
    EXPECT_EQ(s.chBLevel, 13);
    EXPECT_EQ(s.mathOperation, 6);
    EXPECT_EQ(s.mathInverse, 1);
    EXPECT_EQ(s.mathLevel, 4);
    EXPECT_EQ(s.cursorMode, 4);
    // What cannot be read keeps the setting.
    set(4, 14);
    set(7, 0);
    // With the two lines above this makes three refused values: an index past the time bases, a
    // threshold below the row's minimum of 1, and text in place of a number.
    v[16] = PropertyValueLine::WithValue(v[16], QStringLiteral("x"));
    yt->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(s.timeBase, 3);
    EXPECT_EQ(s.triggerThreshold, 40);
    EXPECT_EQ(s.mathOperation, 6);

    TOscilloscopeForm *xy = MakeScope(2, QStringLiteral("Scope2"));
    xy->BuildPropertyList();
    ASSERT_EQ(xy->PropertyRows.size(), 13);
    EXPECT_EQ(xy->PropertyRows[9], QStringLiteral("\"Ch Auto Position\",7,0,1,0"));
    QStringList &w = xy->PropertyValues;
    w[5] = PropertyValueLine::WithValue(w[5], QStringLiteral("1"));
    w[8] = PropertyValueLine::WithValue(w[8], QStringLiteral("2"));
    xy->settings.triggerSource = 2;  // not in the list: kept
    xy->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(xy->settings.chAInverse, 1);
    EXPECT_EQ(xy->settings.chBLevel, 2);
    EXPECT_EQ(xy->settings.triggerSource, 2);
}

TEST_F(OscilloscopeTest, AppearanceSheetAppliesOnlyWhatIsConfirmedAndKeepsTheFont)
{
    TOscilloscopeForm *scope = MakeScope(1);
    scope->settings.fontStyle = 3;
    scope->settings.fontSize = 11;
    bool checked = false;
    // Queued before SetAppearance because that call does not return until the sheet is closed; the
    // callback runs while it waits. A failed ASSERT in here leaves just the lambda, which is why
    // checked is tested afterwards.
    QTimer::singleShot(0, [&] {
        auto *sheet = qobject_cast<TSubSetupForm *>(scope->subSetupForm.data());
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->PropertyRows.size(), 21);
        EXPECT_EQ(sheet->PropertyValues[6], QStringLiteral("\"Arial\",3,11"));
        EXPECT_EQ(sheet->PropertyRows[9], QStringLiteral("\"Ch-A Line Size\",12,0,0,1,0,1"));
        sheet->PropertyValues[2] = QStringLiteral("255");
        sheet->PropertyValues[16] = QStringLiteral("3");
        sheet->btn_ApplyClick();  // without touching the font row
        // Changed after the last apply, so closing must throw it away: the frame colour is later
        // compared with the default.
        sheet->PropertyValues[1] = QStringLiteral("65280");
        sheet->btn_CloseClick();  // closed without applying
        checked = true;
    });
    scope->SetAppearance(nullptr);
    ASSERT_TRUE(checked);
    EXPECT_EQ(scope->settings.backgroundColor, 255);
    EXPECT_EQ(scope->settings.mathLineStyle, 3);
    EXPECT_EQ(scope->settings.frameColor, OscilloscopeSettings().frameColor);
    EXPECT_EQ(scope->settings.fontName, QStringLiteral("Arial"));
    EXPECT_EQ(scope->settings.fontStyle, 3);
    EXPECT_EQ(scope->settings.fontSize, 11);
}

TEST_F(OscilloscopeTest, FreshDefaultsAndSavedSettingsReachTheNextOscilloscope)
{
    TOscilloscopeForm *first = MakeScope(1);
    const OscilloscopeSettings &s = first->settings;
    EXPECT_EQ(s.chAOn, 1);
    EXPECT_EQ(s.chBOn, 1);
    EXPECT_EQ(s.mathOperation, 0);
    EXPECT_EQ(s.chALevel, 10);
    EXPECT_EQ(s.timeBase, 7);
    EXPECT_EQ(s.triggerSource, 0);
    EXPECT_EQ(s.triggerThreshold, 1);
    EXPECT_EQ(s.cursorMode, 0);
    EXPECT_EQ(s.gridLineStyle, 2);
    EXPECT_EQ(s.backgroundColor, 0xC8C8C8);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Scope1 - YT Oscilloscope"));

    // Each value differs from its default, so finding it in the next window proves that it was
    // saved and loaded.
    first->settings.timeBase = 12;
    first->settings.trigger = 5;
    first->settings.triggerLevel = -30;
    first->settings.chBColor = 0x123456;
    first->settings.fontName = QStringLiteral("Courier");
    first->settings.fontStyle = 2;
    first->settings.mathLineStyle = 4;
    first->settings.chAPosition = 40;  // not a default: never saved
    first->StartMode = 2;
    first->SaveSettings();
    // The width saved is that of the parent widget, not of the form itself.
    EXPECT_EQ(Config().ReadInteger(QStringLiteral("Oscilloscope"), QStringLiteral("LastWidth"), 0),
              first->parentWidget()->width());

    // Saved by a Y-T window and loaded by an X-Y one: the two kinds share their stored settings.
    TOscilloscopeForm *next = MakeScope(2, QStringLiteral("Scope2"));
    EXPECT_EQ(next->windowTitle(), QStringLiteral("Scope2 - XY Oscilloscope"));
    EXPECT_EQ(next->settings.timeBase, 12);
    EXPECT_EQ(next->settings.trigger, 5);
    EXPECT_EQ(next->settings.triggerLevel, -30);
    EXPECT_EQ(next->settings.chBColor, 0x123456);
    EXPECT_EQ(next->settings.fontName, QStringLiteral("Courier"));
    EXPECT_EQ(next->settings.fontStyle, 2);
    EXPECT_EQ(next->settings.mathLineStyle, 4);
    EXPECT_EQ(next->settings.chAPosition, 0);
    EXPECT_EQ(next->StartMode, 2);
    // One section at a time.
    Config().WriteInteger(QStringLiteral("Oscilloscope\\Settings"), QStringLiteral("TimeBase"), 2);
    // The stored time base is now 2, but loading the appearance must leave the 12 in place until
    // the Settings section itself is loaded.
    next->LoadSettings(QStringLiteral("Appearance"));
    EXPECT_EQ(next->settings.timeBase, 12);
    next->LoadSettings(QStringLiteral("Settings"));
    EXPECT_EQ(next->settings.timeBase, 2);
}

TEST_F(OscilloscopeTest, ExportPaintsWhileIdleOnly)
{
    TOscilloscopeForm *scope = MakeScope(1);
    // Interleaved like a capture; the loop fills the even entries, so channel B stays at zero.
    std::vector<qint32> block(2 * 1920);
    for (std::size_t k = 0; k < 1920; ++k)
        block[2 * k] = qint32(5000 * std::sin(double(k) / 5));
    // Set by hand because no capture block has come in to set it.
    scope->windowFrames = 1920;
    scope->SetSamples(block, int(block.size()));
    QImage image(1000, 700, QImage::Format_ARGB32_Premultiplied);
    // Black marks pixels nobody painted, which is how the second export below shows that nothing
    // was drawn.
    image.fill(Qt::black);
    {
        // The painter ends at the closing brace, before the pixels are read.
        QPainter canvas(&image);
        scope->PaintToCanvas(&canvas, 1000, 700, false);
    }
    EXPECT_EQ(QColor(image.pixel(3, 3)), PlotColor(scope->settings.frameColor));
    // One point fewer than the 1920 frames, as with the short block above, where three frames gave
    // two.
    EXPECT_EQ(scope->Data()->traceCount, 1919);
    // 480 frames at 48 kHz are 0.01 s.
    EXPECT_FLOAT_EQ(scope->Data()->traceX[480], 0.01f) << "seconds from the window's start";

    Perform(scope->Handle(), WM_INSTRUMENT_START, 0, 0);
    image.fill(Qt::black);
    {
        QPainter canvas(&image);
        scope->PaintToCanvas(&canvas, 1000, 700, false);
    }
    EXPECT_EQ(QColor(image.pixel(3, 3)), QColor(Qt::black)) << "nothing while running";
    Perform(scope->Handle(), WM_INSTRUMENT_STOP, 0, 0);
}

}  // namespace
