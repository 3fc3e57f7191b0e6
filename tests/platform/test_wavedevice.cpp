// The wave-device calls: device list, open failures, header bookkeeping, and the order and kind
// of the buffers handed back, run on the loopback.
#include "test_wavesupport.h"
#include "Retake.h"

#include "platform/Wavedevicesamples.h"
#include "platform/Wavedevicestream.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string_view>

using WaveDevice = LoopbackTest;

TEST_F(WaveDevice, LoopbackOnlyListsOneDeviceEachWay)
{
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    WAVEINCAPS in;
    WAVEOUTCAPS out;
    ASSERT_EQ(waveInGetDevCaps(0, &in), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetDevCaps(0, &out), MMSYSERR_NOERROR);
    EXPECT_STREQ(in.szPname, "Ixo Loopback");
    EXPECT_STREQ(out.szPname, "Ixo Loopback");
    EXPECT_EQ(in.wChannels, 2);
    EXPECT_TRUE(out.dwFormats & WAVE_FORMAT_48S16);
    EXPECT_EQ(waveInGetDevCaps(1, &in), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutGetDevCaps(0, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetDevCaps(0, &out, 4), MMSYSERR_INVALPARAM);
}

TEST_F(WaveDevice, OpenReportsEveryFailureAndLeavesNoHandle)
{
    const ThreadId self = CurrentThreadId();
    const WAVEFORMATEX good = Pcm(48000, 2, 16);
    struct Case {
        const char *what;
        std::function<void(WAVEFORMATEX &, UINT &, quintptr &, quint32 &)> change;
        MMRESULT expected;
    };
    const Case cases[] = {
        {"bad device id", [](auto &, UINT &id, auto &, auto &) { id = 1; }, MMSYSERR_BADDEVICEID},
        {"not PCM", [](WAVEFORMATEX &f, auto &, auto &, auto &) { f.wFormatTag = 3; }, WAVERR_BADFORMAT},
        {"three channels", [](WAVEFORMATEX &f, auto &, auto &, auto &) { f = Pcm(48000, 3, 16); }, WAVERR_BADFORMAT},
        {"12 bits", [](WAVEFORMATEX &f, auto &, auto &, auto &) { f = Pcm(48000, 2, 12); }, WAVERR_BADFORMAT},
        {"block align", [](WAVEFORMATEX &f, auto &, auto &, auto &) { f.nBlockAlign = 2; }, WAVERR_BADFORMAT},
        {"byte rate", [](WAVEFORMATEX &f, auto &, auto &, auto &) { f.nAvgBytesPerSec = 1; }, WAVERR_BADFORMAT},
        {"rate the loopback lacks", [](WAVEFORMATEX &f, auto &, auto &, auto &) { f = Pcm(500, 2, 16); }, WAVERR_BADFORMAT},
        {"window callback", [](auto &, auto &, auto &, quint32 &fl) { fl = CALLBACK_WINDOW; }, MMSYSERR_INVALFLAG},
        {"thread id 0", [](auto &, auto &, quintptr &cb, auto &) { cb = 0; }, MMSYSERR_INVALPARAM},
    };
    for (bool input : {true, false}) {
        for (const Case &c : cases) {
            WAVEFORMATEX f = good;
            UINT id = 0;
            quintptr callback = self;
            quint32 flags = CALLBACK_THREAD;
            c.change(f, id, callback, flags);
            quintptr h = 99;
            const MMRESULT r = input ? waveInOpen(&h, id, &f, callback, 0, flags)
                                     : waveOutOpen(&h, id, &f, callback, 0, flags);
            EXPECT_EQ(r, c.expected) << c.what << (input ? " (input)" : " (output)");
            EXPECT_EQ(h, 0u) << c.what;
        }
        const MMRESULT nullHandle = input ? waveInOpen(nullptr, 0, &good, self, CALLBACK_THREAD)
                                          : waveOutOpen(nullptr, 0, &good, self, CALLBACK_THREAD);
        EXPECT_EQ(nullHandle, MMSYSERR_INVALPARAM);
        const MMRESULT query = input ? waveInOpen(nullptr, 0, &good, 0, WAVE_FORMAT_QUERY)
                                     : waveOutOpen(nullptr, 0, &good, 0, WAVE_FORMAT_QUERY);
        EXPECT_EQ(query, MMSYSERR_NOERROR);
    }
    Msg m;
    EXPECT_FALSE(PeekMessage(m)) << "a failed open or a query posted " << m.message;
}

TEST_F(WaveDevice, ClosedAndForeignHandlesAreRefused)
{
    const WAVEFORMATEX f = Pcm(48000, 2, 16);
    HWAVEOUT first = 0, second = 0;
    ASSERT_EQ(waveOutOpen(&first, 0, &f, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&second, 0, &f, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(first, second) << "handles are never reused";

    WAVEHDR h;
    char data[4] = {};
    h.lpData = data;
    h.dwBufferLength = 4;
    EXPECT_EQ(waveOutClose(first), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPrepareHeader(first, &h), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(first), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInStart(second), MMSYSERR_INVALHANDLE) << "an output handle is no input handle";
    EXPECT_EQ(waveInClose(second), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutClose(second), MMSYSERR_NOERROR);
}

TEST_F(WaveDevice, HeadersMustBePreparedAndQueuedOnce)
{
    const WAVEFORMATEX f = Pcm(48000, 2, 16);
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    std::vector<char> data(400);
    WAVEHDR h;
    h.lpData = data.data();
    h.dwBufferLength = quint32(data.size());
    EXPECT_EQ(waveOutWrite(out, &h), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(out, &h), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED);
    EXPECT_EQ(waveOutWrite(out, &h), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(out, &h), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(out, &h), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(h.dwFlags, WHDR_PREPARED | WHDR_DONE) << "closing hands every buffer back";
    EXPECT_EQ(waveOutUnprepareHeader(out, &h), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveDevice, OutputPlaysHeadersInOrderAndReportsEach)
{
    const WAVEFORMATEX f = Pcm(48000, 2, 16);
    HWAVEOUT out = 0;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, CurrentThreadId(), CALLBACK_THREAD), MMSYSERR_NOERROR);
    Msg m;
    ASSERT_TRUE(NextMessage(m));
    EXPECT_EQ(m.message, MM_WOM_OPEN);
    EXPECT_EQ(m.wParam, out);

    // Lengths of 1000, 1 (less than a frame: comes back at once in turn), 2002 and 3 bytes.
    const quint32 lengths[] = {1000, 1, 2002, 3};
    std::vector<char> data(4000);
    WAVEHDR h[4];
    for (int i = 0; i < 4; ++i) {
        h[i].lpData = data.data();
        h[i].dwBufferLength = lengths[i];
        ASSERT_EQ(waveOutPrepareHeader(out, &h[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &h[i]), MMSYSERR_NOERROR);
    }
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(NextBufferMessage(m)) << "header " << i;
        EXPECT_EQ(m.message, MM_WOM_DONE);
        EXPECT_EQ(m.wParam, out);
        EXPECT_EQ(HeaderOf(m), &h[i]);
        EXPECT_EQ(h[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    MMTIME t;
    t.wType = TIME_BYTES;
    ASSERT_EQ(waveOutGetPosition(out, &t), MMSYSERR_NOERROR);
    EXPECT_EQ(t.wType, TIME_BYTES);
    EXPECT_EQ(t.sample, 250u + 500u);   // whole frames only
    EXPECT_EQ(t.cb, 3000u);
    EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(NextMessage(m));
    EXPECT_EQ(m.message, MM_WOM_CLOSE);
}

TEST_F(WaveDevice, InputFillsHeadersInOrder)
{
    const WAVEFORMATEX f = Pcm(44100, 1, 24);
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, 0, &f, CurrentThreadId(), CALLBACK_THREAD), MMSYSERR_NOERROR);
    Msg m;
    ASSERT_TRUE(NextMessage(m));
    EXPECT_EQ(m.message, MM_WIM_OPEN);
    std::vector<char> data(3 * 3000 + 1);
    WAVEHDR h[3];
    for (int i = 0; i < 3; ++i) {
        h[i].lpData = data.data() + i * 3000;
        h[i].dwBufferLength = i == 2 ? 3001 : 3000;   // a trailing partial frame stays unused
        h[i].dwBytesRecorded = 77;
        waveInPrepareHeader(in, &h[i]);
        ASSERT_EQ(waveInAddBuffer(in, &h[i]), MMSYSERR_NOERROR);
        EXPECT_EQ(h[i].dwBytesRecorded, 0u);
    }
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(NextBufferMessage(m));
        EXPECT_EQ(m.message, MM_WIM_DATA);
        EXPECT_EQ(m.wParam, in);
        EXPECT_EQ(HeaderOf(m), &h[i]);
        EXPECT_EQ(h[i].dwBytesRecorded, 3000u);
        EXPECT_EQ(h[i].dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

// An output that plays 300 frames and then runs dry holds the free-running time line, so the
// input has recorded exactly 300 frames of its 1000-frame buffer when it is stopped.
TEST_F(WaveDevice, StopReturnsThePartialBufferAndKeepsTheEmptyOnes)
{
    SetLoopbackClock({true, 1.0, 60000});
    const WAVEFORMATEX f = Pcm(48000, 2, 16);
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, 0, &f, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<char> inData(8000), outData(1200, 1);
    WAVEHDR r[2], p;
    for (int i = 0; i < 2; ++i) {
        r[i].lpData = inData.data() + i * 4000;
        r[i].dwBufferLength = 4000;
        waveInPrepareHeader(in, &r[i]);
        waveInAddBuffer(in, &r[i]);
    }
    waveInStart(in);
    p.lpData = outData.data();
    p.dwBufferLength = quint32(outData.size());
    waveOutPrepareHeader(out, &p);
    waveOutWrite(out, &p);
    Msg m;
    ASSERT_TRUE(NextBufferMessage(m));
    ASSERT_EQ(m.message, MM_WOM_DONE);
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(NextBufferMessage(m));
    EXPECT_EQ(m.message, MM_WIM_DATA);
    EXPECT_EQ(HeaderOf(m), &r[0]);
    EXPECT_EQ(r[0].dwBytesRecorded, 1200u);
    EXPECT_FALSE(r[1].dwFlags & WHDR_DONE) << "the empty buffer stays queued";
    EXPECT_FALSE(NextBufferMessage(m, 20));

    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    ASSERT_TRUE(NextBufferMessage(m));
    EXPECT_EQ(HeaderOf(m), &r[1]);
    EXPECT_EQ(r[1].dwBytesRecorded, 0u);
    waveOutClose(out);
    waveInClose(in);
}

TEST_F(WaveDevice, ResetReturnsEveryQueuedHeaderInOrder)
{
    const WAVEFORMATEX f = Pcm(48000, 2, 16);
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&out, 0, &f, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, 0, &f, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    waveOutPause(out);   // nothing plays, nothing records (the input is never started)
    std::vector<char> data(400);
    WAVEHDR o[3], i[3];
    for (int k = 0; k < 3; ++k) {
        o[k].lpData = i[k].lpData = data.data();
        o[k].dwBufferLength = i[k].dwBufferLength = 400;
        waveOutPrepareHeader(out, &o[k]);
        waveOutWrite(out, &o[k]);
        waveInPrepareHeader(in, &i[k]);
        waveInAddBuffer(in, &i[k]);
    }
    DrainMessages();
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    Msg m;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(NextBufferMessage(m));
        EXPECT_EQ(m.message, MM_WOM_DONE);
        EXPECT_EQ(HeaderOf(m), &o[k]);
    }
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(NextBufferMessage(m));
        EXPECT_EQ(m.message, MM_WIM_DATA);
        EXPECT_EQ(HeaderOf(m), &i[k]);
        EXPECT_EQ(i[k].dwFlags, WHDR_PREPARED | WHDR_DONE);
    }
    // Headers still queued at close come back before the close notice.
    waveOutWrite(out, &o[0]);
    DrainMessages();
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(NextMessage(m));
    EXPECT_EQ(m.message, MM_WOM_DONE);
    ASSERT_TRUE(NextMessage(m));
    EXPECT_EQ(m.message, MM_WOM_CLOSE);
    waveInClose(in);
}

TEST(WaveDeviceNames, AreShortPrintableAndUnique)
{
    const QString long40 = QStringLiteral("HDA Intel PCH: ALC892 Analog (hw:0,0)x");
    const QStringList names = UniqueDeviceNames(
        {long40, long40, QStringLiteral("Ixo Loopback"), QStringLiteral("M\u00fcller \u2013 Mic\t1"),
         QStringLiteral("  "), QStringLiteral("USB"), QStringLiteral("USB")},
        {QStringLiteral("Ixo Loopback")});
    const QStringList expected = {
        QStringLiteral("HDA Intel PCH: ALC892 Analog (h"),
        QStringLiteral("HDA Intel PCH: ALC892 Analo (2)"),   // cut shorter to fit its suffix
        QStringLiteral("Ixo Loopback (2)"),
        QStringLiteral("M?ller ? Mic?1"),
        QStringLiteral("Audio device"),
        QStringLiteral("USB"),
        QStringLiteral("USB (2)"),
    };
    EXPECT_EQ(names, expected);
    for (const QString &n : names)
        EXPECT_LE(n.toLatin1().size(), MAXPNAMELEN - 1) << n.toStdString();
}

TEST(WaveDeviceBackends, TestRunsSeeOnlyTheLoopback)
{
    // The shared test main marks test runs; sound cards are never needed there.
    ASSERT_FALSE(qgetenv("IXO_TEST_RUN").isEmpty());
    SetAudioBackends(LoopbackOnly);
    EXPECT_EQ(AudioBackends(), LoopbackOnly);
    EXPECT_EQ(LoopbackInputDeviceId(), 0u);
    EXPECT_EQ(LoopbackOutputDeviceId(), 0u);
}

// What an input counts as lost: frames it could not store while recording, and overflows its
// device told of, once a later frame is stored; what it drops after its last stored frame up to a
// stop (a capture that has all it wanted) is no loss.
TEST(WaveStreamLoss, CountsWhatWasDroppedBetweenRecordedFrames)
{
    const Retake::LossAllowed losing;
    TWaveStream s(true, 0, 0, Pcm(48000, 1, 16), 0);
    std::vector<char> a(200), b(200), c(200), src(2000, 0);
    WAVEHDR ha, hb, hc;
    for (auto [h, v] : {std::pair{&ha, &a}, {&hb, &b}, {&hc, &c}}) {
        h->lpData = v->data();
        h->dwBufferLength = quint32(v->size());  // 100 frames
        ASSERT_EQ(s.Prepare(h), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(s.Queue(&ha), MMSYSERR_NOERROR);
    EXPECT_EQ(s.Push(src.data(), 10), 0) << "not recording";
    s.Start();
    EXPECT_EQ(s.Push(src.data(), 150), 100);
    EXPECT_EQ(s.Push(src.data(), 30), 0);
    EXPECT_EQ(s.LostFrames(), 0u) << "nothing recorded after the drop yet";
    ASSERT_EQ(s.Queue(&hb), MMSYSERR_NOERROR);
    s.Overflowed(7);
    EXPECT_EQ(s.Push(src.data(), 20), 20);
    EXPECT_EQ(s.LostFrames(), 50u + 30u + 7u);
    EXPECT_EQ(s.Push(src.data(), 100), 80);
    s.Stop();
    ASSERT_EQ(s.Queue(&hc), MMSYSERR_NOERROR);
    s.Start();
    EXPECT_EQ(s.Push(src.data(), 10), 10);
    EXPECT_EQ(s.LostFrames(), 87u) << "the drop before the stop";
}

// What an output counts as starved: silence it played while running for want of queued frames
// between frames it played, once a later frame plays, and underflows its device told of. Silence
// before its first play, while paused and after the last frame of a play up to a pause or a reset
// is not. The process counts as its outputs do; a stop is counted once per output.
TEST(WaveStreamStarved, CountsSilenceBetweenPlayedFrames)
{
    TWaveStream s(false, 0, 0, Pcm(48000, 1, 16), 0);
    std::vector<char> a(200), b(200), c(200), e(200), dst(2000);
    WAVEHDR ha, hb, hc, he;
    for (auto [h, v] : {std::pair{&ha, &a}, {&hb, &b}, {&hc, &c}, {&he, &e}}) {
        h->lpData = v->data();
        h->dwBufferLength = quint32(v->size());  // 100 frames
        ASSERT_EQ(s.Prepare(h), MMSYSERR_NOERROR);
    }
    const quint64 process = TWaveStream::ProcessStarvedFrames();
    EXPECT_EQ(s.Pull(dst.data(), 40), 0) << "nothing queued yet";
    ASSERT_EQ(s.Queue(&ha), MMSYSERR_NOERROR);
    EXPECT_EQ(s.Pull(dst.data(), 150), 100);
    EXPECT_EQ(s.Pull(dst.data(), 30), 0);
    EXPECT_EQ(s.StarvedFrames(), 0u) << "nothing played after the gap yet";
    ASSERT_EQ(s.Queue(&hb), MMSYSERR_NOERROR);
    s.ReturnPlayed();
    EXPECT_EQ(s.Pull(dst.data(), 20), 20);
    EXPECT_EQ(s.StarvedFrames(), 50u + 30u);
    s.Underflowed(7);
    EXPECT_EQ(s.StarvedFrames(), 87u);
    EXPECT_EQ(s.Pull(dst.data(), 100), 80) << "the play ends";
    s.Pause();
    EXPECT_EQ(s.Pull(dst.data(), 500), 0);
    s.Restart();
    s.ReturnPlayed();
    ASSERT_EQ(s.Queue(&hc), MMSYSERR_NOERROR);
    EXPECT_EQ(s.Pull(dst.data(), 10), 10);
    EXPECT_EQ(s.StarvedFrames(), 87u) << "the silence after the play, up to its pause";
    EXPECT_EQ(s.Pull(dst.data(), 100), 90) << "the next play ends";
    s.Reset();
    ASSERT_EQ(s.Queue(&he), MMSYSERR_NOERROR);
    EXPECT_EQ(s.Pull(dst.data(), 10), 10);
    EXPECT_EQ(s.StarvedFrames(), 87u) << "the silence after the play, up to the reset";
    EXPECT_EQ(TWaveStream::ProcessStarvedFrames() - process, 87u);

    const quint64 stops = TWaveStream::ProcessOutputStops();
    s.TellStopped();
    s.Fail(MMSYSERR_NODRIVER);
    EXPECT_EQ(TWaveStream::ProcessOutputStops() - stops, 1u);
    TWaveStream idle(false, 0, 0, Pcm(48000, 1, 16), 0);
    idle.Fail(MMSYSERR_NODRIVER);
    EXPECT_EQ(TWaveStream::ProcessOutputStops() - stops, 1u) << "an output that never played";
}

// What an input header heard of an output's silence for want of data, where a back end that runs
// both in steps (the loopback) stamps every frame of a step at its share of the step's spread: a
// gap that began in the step after the header's last frame is none of the header's, one that began
// before it is, and one counted before the header's first frame ended before it. Frames 0..99 of a
// step of 100: the output plays `played` frames, then silence; the header fills up at `full`.
TEST(WaveStreamStarved, AHeaderHearsTheGapsOfItsOwnFramesInAStep)
{
    const struct {
        int played, full;
        bool heard;
    } cases[] = {{60, 40, false}, {40, 60, true}, {40, 41, true}, {40, 40, false}, {0, 100, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.played << " played, full at " << k.full);
        TWaveStream out(false, 0, 0, Pcm(48000, 1, 16), 0), in(true, 0, 0, Pcm(48000, 1, 16), 0);
        std::vector<char> first(2 * 100), tone(2 * size_t(std::max(k.played, 1))), later(2 * 100), recorded(2 * size_t(k.full)),
            dst(2 * 100), src(2 * 100, 0);
        WAVEHDR hFirst, hTone, hLater, hRecorded;
        for (auto [h, v] : {std::pair{&hFirst, &first}, {&hTone, &tone}, {&hLater, &later}, {&hRecorded, &recorded}})
            h->lpData = v->data(), h->dwBufferLength = quint32(v->size());
        hTone.dwBufferLength = quint32(2 * k.played);
        for (WAVEHDR *h : {&hFirst, &hTone, &hLater})
            ASSERT_EQ(out.Prepare(h), MMSYSERR_NOERROR);
        ASSERT_EQ(in.Prepare(&hRecorded), MMSYSERR_NOERROR);
        const auto spread = std::chrono::microseconds(10);
        WaveTime at = std::chrono::steady_clock::now();
        // A step in which the output plays through: its play has begun.
        ASSERT_EQ(out.Queue(&hFirst), MMSYSERR_NOERROR);
        ASSERT_EQ(out.Pull(dst.data(), 100, at, spread), 100);
        out.ReturnPlayed();
        // The step: the output runs dry after `played` frames, the header fills up at `full`.
        at += std::chrono::milliseconds(2);
        if (k.played > 0) {
            ASSERT_EQ(out.Queue(&hTone), MMSYSERR_NOERROR);
        }
        ASSERT_EQ(out.Pull(dst.data(), 100, at, spread), k.played);
        out.ReturnPlayed();
        in.Start();
        ASSERT_EQ(in.Queue(&hRecorded), MMSYSERR_NOERROR);
        ASSERT_EQ(in.Push(src.data(), 100, 0, at, spread), k.full);
        ASSERT_TRUE(hRecorded.dwFlags & WHDR_DONE);
        // The next step plays again: the gap is counted.
        at += std::chrono::milliseconds(2);
        const quint64 before = waveOutGetProcessStarvedFrames();
        ASSERT_EQ(out.Queue(&hLater), MMSYSERR_NOERROR);
        ASSERT_EQ(out.Pull(dst.data(), 100, at, spread), 100);
        const quint64 gap = waveOutGetProcessStarvedFrames() - before;
        EXPECT_EQ(gap, quint64(100 - k.played));
        EXPECT_EQ(waveOutGetProcessStarvedFramesHeard(hRecorded.beganStarvedFrames, hRecorded.doneTime), k.heard ? gap : 0u);
        // Counted before a header began: none of it.
        EXPECT_EQ(waveOutGetProcessStarvedFramesHeard(waveOutGetProcessStarvedFrames(), at + std::chrono::hours(1)), 0u);
        out.Reset();
        in.Reset();
    }
}

// Whether an output has accounted for its time up to a moment an input recorded: what it played
// then as silence for want of data is known. It has while in no play (before its first frame,
// paused, reset, stopped), once its device took frames for that time without a gap, and once a
// gap that began by then is counted; a gap that began later is none of that moment's. Until then
// it is missing: dry since its gap began, with the gap's frames so far, or its device silent since
// its frames ran out.
TEST(WaveStreamAccount, AnOutputAccountsForATimeOnceItsSilenceThenIsKnown)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    TWaveStream s(false, 0, 0, Pcm(48000, 1, 16), 0);
    std::vector<char> a(200), b(200), c(200), dst(2000);
    WAVEHDR ha, hb, hc;
    for (auto [h, v] : {std::pair{&ha, &a}, {&hb, &b}, {&hc, &c}}) {
        h->lpData = v->data();
        h->dwBufferLength = quint32(v->size());  // 100 frames
        ASSERT_EQ(s.Prepare(h), MMSYSERR_NOERROR);
    }
    const auto missing = [&](WaveTime until) { return s.Account(until).missing; };
    EXPECT_FALSE(missing(Clock::now() + 1h)) << "no play yet";
    ASSERT_EQ(s.Queue(&ha), MMSYSERR_NOERROR);
    EXPECT_FALSE(missing(Clock::now() + 1h)) << "queued, nothing played yet";

    const WaveTime before = Clock::now();
    EXPECT_EQ(s.Pull(dst.data(), 48), 48);  // a millisecond
    const WaveTime pulled = Clock::now();
    EXPECT_FALSE(missing(before)) << "its device took frames for that time";
    // Within the millisecond the frames last from the pull, whenever the pull ran: the moment the
    // pull returned is not, on a thread held up for a millisecond.
    EXPECT_FALSE(missing(before + 500us));
    const TWaveStream::account late = s.Account(pulled + 1h);
    EXPECT_TRUE(late.missing && !late.dry) << "not yet taken frames for that time";
    EXPECT_LE(late.since, pulled + 1ms);

    EXPECT_EQ(s.Pull(dst.data(), 100), 52);
    const WaveTime dryAt = Clock::now();
    EXPECT_FALSE(missing(before)) << "the gap began after that time";
    const TWaveStream::account dry = s.Account(dryAt);
    EXPECT_TRUE(dry.missing && dry.dry);
    EXPECT_EQ(dry.unsettledFrames, 48u);
    EXPECT_GE(dry.since, pulled);
    EXPECT_LE(dry.since, dryAt);
    EXPECT_EQ(s.Pull(dst.data(), 30), 0);
    EXPECT_EQ(s.Account(dryAt).unsettledFrames, 78u) << "the gap so far";
    EXPECT_TRUE(missing(dryAt + 1h)) << "still dry";

    ASSERT_EQ(s.Queue(&hb), MMSYSERR_NOERROR);
    EXPECT_TRUE(missing(dryAt)) << "queued, not yet played";
    EXPECT_EQ(s.Pull(dst.data(), 100), 100);
    EXPECT_FALSE(missing(dryAt)) << "a frame played: the gap is counted";
    EXPECT_EQ(s.StarvedFrames(), 78u);

    // Each way a play ends, or the output stops, settles a gap.
    for (const char *end : {"pause", "reset", "stop"}) {
        SCOPED_TRACE(end);
        s.ReturnPlayed();
        ASSERT_EQ(s.Queue(&hc), MMSYSERR_NOERROR);
        EXPECT_EQ(s.Pull(dst.data(), 150), 100);
        const WaveTime heard = Clock::now();
        ASSERT_TRUE(missing(heard));
        if (end == std::string_view("pause")) {
            s.Pause();
            EXPECT_FALSE(missing(heard));
            s.Restart();
        } else if (end == std::string_view("reset")) {
            s.Reset();
            EXPECT_FALSE(missing(heard));
        } else {
            s.TellStopped();
            EXPECT_FALSE(missing(heard));
        }
    }
    EXPECT_EQ(s.StarvedFrames(), 78u);
}

namespace {

// Little-endian words of `bits` bits, one channel after the other in each frame.
std::vector<char> PcmWords(const std::vector<std::vector<qint64>> &frames, int bits)
{
    const size_t bytes = size_t(bits) / 8;
    std::vector<char> raw;
    for (const auto &frame : frames)
        for (const qint64 v : frame) {
            const quint64 stored = quint64(bits == 8 ? v + 128 : v);
            for (size_t k = 0; k < bytes; ++k)
                raw.push_back(char(quint8(stored >> (8 * k))));
        }
    return raw;
}

}  // namespace

// A channel driven beyond full scale rests on an end of its range, the largest or the most
// negative value, and the signal falls away steeply on either side; single samples at either end
// with nothing around that traces a wave beyond it, and a value held that is not an end, are no
// clip. Every width, each end alone, and channels told apart (a third beyond the two the
// instruments use as well). At 24 and 32 bits a card whose converter has fewer bits (16, 18, 20,
// and 24 in a 32-bit word) clips at its own largest value, left-aligned below the word's, on the
// top alone as well; a value next to it is a wider converter's ordinary code, and so is that top
// itself where the samples beside it go beyond it. A block that holds an end throughout shows no
// edge: it is a clip once longer than a sine of 10 Hz could hold an end at its rate.
TEST(WaveSamples, ClippedChannelsTellAnEndHeldAsNoPeakCould)
{
    const struct {
        int bits;
        qint64 top, bottom;
        std::vector<qint64> narrowerTops;  // of 16-, 18-, 20-bit converters, and a 24-bit one at 32 bits
    } widths[] = {{8, 127, -128, {}},
                  {16, 32767, -32768, {}},
                  {24, 8388607, -8388608, {0x7FFF00, 0x7FFFC0, 0x7FFFF0}},
                  {32, 2147483647, -2147483647 - 1, {0x7FFF0000, 0x7FFFC000, 0x7FFFF000, 0x7FFFFF00}}};
    for (const auto &w : widths) {
        SCOPED_TRACE(w.bits);
        const WAVEFORMATEX f = Pcm(48000, 3, quint16(w.bits));
        const auto judge = [&](const std::vector<std::vector<qint64>> &frames, qint64 count = -1) {
            const std::vector<char> raw = PcmWords(frames, w.bits);
            return ClippedChannels(raw.data(), f, count < 0 ? qint64(frames.size()) : count);
        };
        const qint64 t = w.top, b = w.bottom;
        // Three samples at the top of A and at the bottom of C, from and back to silence.
        const std::vector<std::vector<qint64>> held = {{0, 0, 0}, {t, 0, b}, {t, 1, b}, {t, 0, b}, {0, 0, 0}};
        EXPECT_EQ(judge(held), 0b101u);
        EXPECT_EQ(judge(held, 2), 0u) << "only the frames asked for: a single sample";
        // Single samples at the ends, an end next to the other end.
        EXPECT_EQ(judge({{t, b, 0}, {0, 0, t}, {t, b, b}, {0, t, 0}, {b, 0, t}, {0, b, 0}}), 0u);
        for (const qint64 narrow : w.narrowerTops) {
            SCOPED_TRACE(narrow);
            const qint64 n = narrow;
            EXPECT_EQ(judge({{0, 0, 0}, {n, n + 1, n}, {n, n + 1, n}, {n, n + 1, n}, {0, 0, n + 1}, {0, 0, 0}}), 0b001u);
        }
        // A block wholly at the bottom of B: 4 samples could be a slow peak, 400 (8.3 ms) not.
        EXPECT_EQ(judge(std::vector<std::vector<qint64>>(4, {0, b, 0})), 0u);
        EXPECT_EQ(judge(std::vector<std::vector<qint64>>(400, {0, b, 0})), 0b010u);
    }
}

// A converter's capture of a sine, modelled as the converter makes it: the sine rounded to the
// converter's codes and held at its ends, the codes left-aligned in the stream's words. At full
// scale (the generator's amplitude, the largest value, and the loopback's, one code beyond it) a
// sine of every frequency from 10 Hz reaches an end on as many samples in a row as its slowness
// gives it, at every depth and rate and from converters of fewer bits, and is no clip; 0.1 dB
// beyond full scale, and 6 dB, at frequencies whose clipped stretch spans more than a sample
// period, it is one.
TEST(WaveSamples, AFullScaleSineIsNoClipOneBeyondItIs)
{
    struct Source {
        int word, converter;
    };
    const Source sources[] = {{16, 16}, {24, 24}, {24, 20}, {24, 18}, {24, 16}, {32, 32}, {32, 24}, {32, 20}, {32, 16}};
    const double rates[] = {44100, 48000, 96000, 192000};
    const double frequencies[] = {10, 20, 63, 100, 315, 997};
    const double phases[] = {0.37, 1.9};
    qint64 longestClean = 0;  // samples in a row at an end, of every clean sine
    for (const double rate : rates) {
        for (const double hz : frequencies) {
            for (const double phase : phases) {
                const auto frames = size_t(rate * std::max(0.12, 3 / hz));
                std::vector<double> sine(frames);
                for (size_t n = 0; n < frames; ++n)
                    sine[n] = std::sin(2 * std::numbers::pi * hz * double(n) / rate + phase);
                for (const Source &s : sources) {
                    const double top = std::ldexp(1.0, s.converter - 1) - 1;
                    const WAVEFORMATEX f = Pcm(quint32(rate), 1, quint16(s.word));
                    const struct {
                        double amplitude;
                        bool clipped;
                    } levels[] = {{top, false},
                                  {top + 1, false},
                                  {top * std::pow(10.0, 0.1 / 20), true},
                                  {top * 2, true}};
                    for (const auto &level : levels) {
                        SCOPED_TRACE(testing::Message() << s.word << " bit words from a " << s.converter
                                                        << "-bit converter, " << rate << " Hz, a sine of " << hz
                                                        << " Hz at phase " << phase << ", amplitude "
                                                        << level.amplitude);
                        std::vector<char> raw(frames * f.nBlockAlign);
                        qint64 run = 0;
                        qint64 previous = 0;
                        for (size_t n = 0; n < frames; ++n) {
                            const qint64 code = qint64(std::clamp(std::nearbyint(level.amplitude * sine[n]), -top - 1, top));
                            run = std::abs(code) >= qint64(top) && code == previous ? run + 1 : 1;
                            previous = code;
                            if (!level.clipped)
                                longestClean = std::max(longestClean, run);
                            const quint64 word = quint64(code) << (s.word - s.converter);
                            for (int k = 0; k < s.word / 8; ++k)
                                raw[n * f.nBlockAlign + size_t(k)] = char(quint8(word >> (8 * k)));
                        }
                        EXPECT_EQ(ClippedChannels(raw.data(), f, qint64(frames)), level.clipped ? 1u : 0u);
                    }
                }
            }
        }
    }
    EXPECT_GE(longestClean, 30) << "slow clean sines do rest on an end";
}

namespace {

// A converter of `width` bits whose codes come left-aligned in `word`-bit words (width <= word).
struct Converter {
    int word, width;
};
const Converter Converters[] = {{16, 16}, {24, 24}, {24, 20}, {24, 18}, {24, 16},
                                {32, 32}, {32, 24}, {32, 20}, {32, 18}, {32, 16}};

// What the converter makes of a wave given in its own codes: each sample rounded to a code and
// held at its ends, the codes left-aligned in the words of one channel. *beyond tells whether a
// sample was driven past an end.
std::vector<char> Converted(const std::vector<double> &wave, Converter k, bool *beyond = nullptr)
{
    const double top = std::ldexp(1.0, k.width - 1) - 1;
    const size_t bytes = size_t(k.word) / 8;
    std::vector<char> raw(wave.size() * bytes);
    bool past = false;
    for (size_t n = 0; n < wave.size(); ++n) {
        const double code = std::nearbyint(wave[n]);
        past = past || code > top || code < -top - 1;
        const quint64 word = quint64(qint64(std::clamp(code, -top - 1, top))) << (k.word - k.width);
        for (size_t b = 0; b < bytes; ++b)
            raw[n * bytes + b] = char(quint8(word >> (8 * b)));
    }
    if (beyond)
        *beyond = past;
    return raw;
}

}  // namespace

// A converter driven beyond full scale by 0.1 to 3 dB, on both sides or on the top or the bottom
// alone, at 16 to 32 bits in every word it may come in: a tone of 997 Hz, whose clipped stretches
// span several samples, and tones above a 20th of the rate, clipped on single samples (5 kHz, and
// about 8.4 and 6 samples a period, their peaks drifting across the samples), at three rates and two
// phases, and a sweep through that range. Every capture is told. A one-sided wave has its crest that far beyond the end and its trough 0.5 dB
// inside the other (an offset of up to a fifth of full scale); at the top alone a 18- or 20-bit
// card clips at its own largest code, below the word's.
TEST(WaveSamples, AConverterDrivenBeyondFullScaleIsToldOnSingleSamplesAndOnOneSide)
{
    enum Side { Both, TopAlone, BottomAlone };
    const double rates[] = {44100, 48000, 96000};
    const double overs[] = {0.1, 0.3, 1, 3};
    const double phases[] = {0.37, 1.9};
    for (const double rate : rates) {
        const double frequencies[] = {997, 5000, rate / 8.43, rate / 6.07};
        for (const double hz : frequencies) {
            for (const Converter &k : Converters) {
                const double top = std::ldexp(1.0, k.width - 1) - 1;
                const WAVEFORMATEX f = Pcm(quint32(rate), 1, quint16(k.word));
                for (const double overDb : overs) {
                    for (const Side side : {Both, TopAlone, BottomAlone}) {
                        // Crest and trough, and the sine with an offset between them.
                        const double crest = top * std::pow(10.0, overDb / 20);
                        const double inside = top * std::pow(10.0, -0.5 / 20);
                        const double high = side == BottomAlone ? inside : crest;
                        const double low = side == TopAlone ? inside : crest;
                        for (const double phase : phases) {
                            SCOPED_TRACE(testing::Message() << k.word << "-bit words from a " << k.width << "-bit converter, "
                                                            << rate << " Hz, a sine of " << hz << " Hz at phase " << phase
                                                            << ", " << overDb << " dB beyond, side " << side);
                            std::vector<double> wave(size_t(rate / 20));
                            for (size_t n = 0; n < wave.size(); ++n)
                                wave[n] = (high - low) / 2 + (high + low) / 2 * std::sin(2 * std::numbers::pi * hz * double(n) / rate + phase);
                            bool beyond = false;
                            const std::vector<char> raw = Converted(wave, k, &beyond);
                            ASSERT_TRUE(beyond);
                            EXPECT_EQ(ClippedChannels(raw.data(), f, qint64(wave.size())), 1u);
                        }
                    }
                }
            }
        }
    }
    // A logarithmic sweep from a 16th of the rate to a 5th in half a second: beyond full scale it is
    // clipped on single samples alone; at full scale it is clean.
    for (const double rate : rates) {
        for (const Converter &k : Converters) {
            const double top = std::ldexp(1.0, k.width - 1) - 1;
            const WAVEFORMATEX f = Pcm(quint32(rate), 1, quint16(k.word));
            const double f0 = rate / 16, f1 = rate / 5;
            const size_t frames = size_t(rate / 2);
            const double growth = double(frames) / std::log(f1 / f0);  // samples per neper
            for (const double overDb : {0.0, 0.1, 0.3}) {
                SCOPED_TRACE(testing::Message() << k.word << "-bit words from a " << k.width << "-bit converter, " << rate
                                                << " Hz, a sweep " << overDb << " dB beyond");
                std::vector<double> wave(frames);
                for (size_t n = 0; n < frames; ++n)
                    wave[n] = top * std::pow(10.0, overDb / 20) *
                              std::sin(2 * std::numbers::pi * f0 / rate * growth * std::expm1(double(n) / growth));
                const std::vector<char> raw = Converted(wave, k);
                EXPECT_EQ(ClippedChannels(raw.data(), f, qint64(frames)), overDb > 0 ? 1u : 0u);
            }
        }
    }
}

// A clean wave whose crest is full scale, its samples at that end where they fall on the crest:
// a tone at the generator's amplitude (the largest code) and at the loopback's (one code beyond),
// from 40 samples a period to near half the rate, at 44.1 to 192 kHz, its crest on a sample and
// a quarter and half a sample from one, from every converter and word. And waves that are no tone
// near their crest, whose samples around it trace no single sine: a tone with 1 or 3 % of its
// third or fifth harmonic near half the rate, two tones 1.5 kHz apart. None is a clip.
TEST(WaveSamples, ACleanWaveAtFullScaleIsNoClipUpToNearHalfTheRate)
{
    const double rates[] = {44100, 48000, 96000, 192000};
    // The crest on sample 1000, or this share of a sample before it.
    const double offsets[] = {0, 0.25, 0.5};
    const auto crestOn = [](double hz, double rate, double offset) {
        return std::numbers::pi / 2 - 2 * std::numbers::pi * hz * (1000 - offset) / rate;
    };
    for (const double rate : rates) {
        const double frequencies[] = {rate / 40, rate / 20, 5000, rate / 8.5, rate / 6, rate / 4.1, rate / 3, rate * 0.45, rate * 0.49};
        for (const double hz : frequencies) {
            for (const double offset : offsets) {
                std::vector<double> sine(2000);
                for (size_t n = 0; n < sine.size(); ++n)
                    sine[n] = std::sin(2 * std::numbers::pi * hz * double(n) / rate + crestOn(hz, rate, offset));
                for (const Converter &k : Converters) {
                    const double top = std::ldexp(1.0, k.width - 1) - 1;
                    const WAVEFORMATEX f = Pcm(quint32(rate), 1, quint16(k.word));
                    for (const double amplitude : {top, top + 1}) {
                        SCOPED_TRACE(testing::Message() << k.word << "-bit words from a " << k.width << "-bit converter, "
                                                        << rate << " Hz, a sine of " << hz << " Hz, amplitude " << amplitude
                                                        << ", its crest " << offset << " of a sample before a sample");
                        std::vector<double> wave(sine.size());
                        for (size_t n = 0; n < wave.size(); ++n)
                            wave[n] = amplitude * sine[n];
                        const std::vector<char> raw = Converted(wave, k);
                        EXPECT_EQ(ClippedChannels(raw.data(), f, qint64(wave.size())), 0u);
                    }
                }
            }
        }
    }

    // Waves at 48 kHz and 16 bits, each repeating within 32 samples, whose crest (found on a grid
    // 1024 times finer than the samples') lies on sample 1000 at an end: the largest code, or the
    // most negative where the crest is a trough.
    const WAVEFORMATEX f = Pcm(48000, 1, 16);
    const auto atFullScale = [&](const std::function<double(double)> &wave, size_t frames) {
        double at = 0, crest = 0;
        for (int m = 0; m < 32 * 1024; ++m) {
            const double t = m / 1024.0;
            if (std::abs(wave(t)) > std::abs(crest)) {
                crest = wave(t);
                at = t;
            }
        }
        const double scale = crest > 0 ? 32767 / crest : 32768 / -crest;
        std::vector<double> samples(frames);
        for (size_t n = 0; n < frames; ++n)
            samples[n] = scale * wave(double(n) - 1000 + at);
        return Converted(samples, {16, 16});
    };
    for (const int harmonic : {3, 5}) {
        for (const double share : {0.01, 0.03}) {
            // Fundamentals whose harmonic lies at 0.4 to 0.49 of the rate.
            for (const double tenths : {4.0, 4.3, 4.6, 4.9}) {
                const double hz = 48000 * tenths / 10 / harmonic;
                for (const double shift : {0.0, 0.8, 1.6, 2.4, 3.1, 3.9, 4.7, 5.5}) {
                    SCOPED_TRACE(testing::Message() << hz << " Hz with " << share * 100 << " % of harmonic " << harmonic
                                                    << " shifted by " << shift);
                    const auto wave = [&](double n) {
                        const double t = 2 * std::numbers::pi * hz * n / 48000;
                        return std::sin(t) + share * std::sin(harmonic * t + shift);
                    };
                    const std::vector<char> raw = atFullScale(wave, 4800);
                    EXPECT_EQ(ClippedChannels(raw.data(), f, 4800), 0u);
                }
            }
        }
    }
    for (const double hz : {3000.0, 9000.0, 15000.0}) {
        SCOPED_TRACE(testing::Message() << "tones of " << hz << " and " << hz + 1500 << " Hz");
        const auto wave = [&](double n) {
            return std::sin(2 * std::numbers::pi * hz * n / 48000) + std::sin(2 * std::numbers::pi * (hz + 1500) * n / 48000 + 1);
        };
        const std::vector<char> raw = atFullScale(wave, 4800);
        EXPECT_EQ(ClippedChannels(raw.data(), f, 4800), 0u);
    }
}

namespace {

// Whether the codes around every code at an end (eight either side) are also a clean tone's: the
// sine of angle w a sample with an offset, fitted to them by least squares, misses none by more than
// a code, and its crest lies less than 0.1 dB beyond that end. Such samples cannot tell a clip.
bool ACleanToneGivesThem(const std::vector<double> &codes, double top, double w)
{
    constexpr int Reach = 8;
    std::array<std::array<double, 3>, 2 * Reach + 1> g;  // 1, cos(wk), sin(wk) from k = -Reach
    for (int k = -Reach; k <= Reach; ++k)
        g[size_t(k + Reach)] = {1, std::cos(w * k), std::sin(w * k)};
    for (size_t n = Reach; n + Reach < codes.size(); ++n) {
        if (codes[n] != top && codes[n] != -top - 1)
            continue;
        // The normal equations of y = d + a cos(wk) + b sin(wk), solved by elimination.
        std::array<std::array<double, 4>, 3> m{};
        for (size_t j = 0; j < g.size(); ++j) {
            for (size_t r = 0; r < 3; ++r) {
                for (size_t c = 0; c < 3; ++c)
                    m[r][c] += g[j][r] * g[j][c];
                m[r][3] += g[j][r] * codes[n + j - Reach];
            }
        }
        for (size_t p = 0; p < 3; ++p)
            for (size_t r = p + 1; r < 3; ++r)
                for (size_t c = 4; c-- > p;)
                    m[r][c] -= m[p][c] * m[r][p] / m[p][p];
        std::array<double, 3> x{};
        for (size_t r = 3; r-- > 0;) {
            x[r] = m[r][3];
            for (size_t c = r + 1; c < 3; ++c)
                x[r] -= m[r][c] * x[c];
            x[r] /= m[r][r];
        }
        double worst = 0;
        for (size_t j = 0; j < g.size(); ++j)
            worst = std::max(worst, std::abs(x[0] + x[1] * g[j][1] + x[2] * g[j][2] - codes[n + j - Reach]));
        const double end = codes[n] > 0 ? top : top + 1;
        const double crest = (codes[n] > 0 ? x[0] : -x[0]) + std::hypot(x[1], x[2]);
        if (worst > 1 || crest >= end * std::pow(10.0, 0.1 / 20))
            return false;
    }
    return true;
}

}  // namespace

// Tones from a fifth of the rate to near half of it, at exactly a quarter and a third of it and
// between, at 48 to 192 kHz, their crest swept over a period of the samples, from converters of
// every depth. Driven 0.1 to 3 dB beyond full scale, on both sides or the top or bottom alone (the
// other side 0.5 dB inside, an offset), a tone is clipped on single samples, the same at every
// period at a quarter or a third of the rate: it is told wherever a clean tone does not give the
// very same samples (at exactly a third of the rate, or a quarter clipped on both sides, with
// the crest within a few degrees of a sample, one does). A clean tone whose crest is full scale
// or one code beyond it, or whose trough is the bottom, with an offset of up to 0.3 of full scale
// and with a code of dither, is not told.
TEST(WaveSamples, ASingleSampleClipIsToldAtAQuarterAndAThirdOfTheRateAndBetween)
{
    const Converter converters[] = {{16, 16}, {24, 24}, {24, 20}, {32, 32}, {32, 16}};
    const double shares[] = {1 / 5.0, 1 / 4.5, 1 / 4.05, 1 / 4.0, 1 / 3.95, 1 / 3.5, 1 / 3.05, 1 / 3.0, 3 / 8.0, 0.42, 0.45};
    constexpr int Phases = 12;
    constexpr size_t Frames = 600;
    // A code of dither: the sum of two uniform deviates of half a code.
    std::mt19937 random(72);
    std::uniform_real_distribution<double> half(-0.5, 0.5);
    std::vector<double> dither(Frames);
    for (double &e : dither)
        e = half(random) + half(random);
    int decidable = 0, undecidable = 0;
    for (const double rate : {48000.0, 96000.0, 192000.0}) {
        for (const double share : shares) {
            const double w = 2 * std::numbers::pi * share;
            for (int p = 0; p < Phases; ++p) {
                const double phase = 2 * std::numbers::pi * (p + 0.37) / Phases;
                std::vector<double> sine(Frames);
                for (size_t n = 0; n < Frames; ++n)
                    sine[n] = std::sin(w * double(n) + phase);
                for (const Converter &k : converters) {
                    const double top = std::ldexp(1.0, k.width - 1) - 1;
                    const WAVEFORMATEX f = Pcm(quint32(rate), 1, quint16(k.word));
                    const auto wave = [&](double high, double low, bool dithered) {
                        std::vector<double> x(Frames);
                        for (size_t n = 0; n < Frames; ++n)
                            x[n] = (high - low) / 2 + (high + low) / 2 * sine[n] + (dithered ? dither[n] : 0);
                        return x;
                    };
                    const auto judge = [&](const std::vector<double> &x) {
                        return ClippedChannels(Converted(x, k).data(), f, qint64(Frames));
                    };
                    const auto trace = [&](const char *what, double value, const char *unit) {
                        return testing::Message() << k.word << "-bit words from a " << k.width << "-bit converter, "
                                                  << rate << " Hz, a tone of " << rate * share << " Hz at phase "
                                                  << phase << ", " << what << ' ' << value << unit;
                    };
                    for (const double overDb : {0.1, 0.3, 1.0, 3.0}) {
                        const double crest = top * std::pow(10.0, overDb / 20), inside = top * std::pow(10.0, -0.5 / 20);
                        for (const auto &[high, low] : {std::pair{crest, crest}, std::pair{crest, inside}, std::pair{inside, crest}}) {
                            SCOPED_TRACE(trace(high == low ? "both sides" : high > low ? "top alone" : "bottom alone", overDb, " dB"));
                            const std::vector<double> x = wave(high, low, false);
                            std::vector<double> codes(Frames);
                            bool beyond = false;
                            for (size_t n = 0; n < Frames; ++n) {
                                codes[n] = std::nearbyint(x[n]);
                                beyond = beyond || codes[n] > top || codes[n] < -top - 1;
                                codes[n] = std::clamp(codes[n], -top - 1, top);
                            }
                            if (!beyond)
                                continue;  // its crest falls between samples: nothing clipped
                            if (ACleanToneGivesThem(codes, top, w)) {
                                ++undecidable;
                                continue;
                            }
                            EXPECT_EQ(judge(x), 1u);
                            ++decidable;
                        }
                    }
                    for (const double offset : {0.0, 0.1, 0.3}) {
                        const double d = offset * top;
                        for (const bool dithered : {false, true}) {
                            // The crest at full scale or one code beyond, the trough inside; and the
                            // trough at the bottom, the crest inside.
                            for (const double high : {top, top + 1}) {
                                SCOPED_TRACE(trace(dithered ? "clean, dithered, offset" : "clean, offset", offset, " of full scale"));
                                EXPECT_EQ(judge(wave(high, high - 2 * d, dithered)), 0u);
                            }
                            SCOPED_TRACE(trace(dithered ? "clean to the bottom, dithered, offset" : "clean to the bottom, offset",
                                               -offset, " of full scale"));
                            EXPECT_EQ(judge(wave(top + 1 - 2 * d, top + 1, dithered)), 0u);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(decidable, 20 * undecidable) << "clips that can be told";
}

namespace {

// Where the words of a block come from: a converter of `width` bits whose codes come left-aligned
// in `word`-bit words, or (fromFloats) a floating-point sound server whose samples, a float's
// 24-bit mantissa, are rounded into 32-bit words.
struct Source {
    int word, width;
    bool fromFloats;
};
const Source Sources[] = {{8, 8, false},   {16, 16, false}, {24, 24, false}, {24, 16, false},
                          {32, 32, false}, {32, 16, false}, {32, 24, false}, {32, 32, true}};

// The words a source makes of a wave given in full scale, 1 being the top code plus one, so that a
// clean full-scale crest rests on the top and its trough on the bottom.
std::vector<char> Sourced(const std::vector<double> &wave, Source s)
{
    const size_t bytes = size_t(s.word) / 8;
    const double full = std::ldexp(1.0, s.width - 1);
    std::vector<char> raw(wave.size() * bytes);
    for (size_t n = 0; n < wave.size(); ++n) {
        const double code = std::nearbyint(s.fromFloats ? double(float(wave[n])) * full : wave[n] * full);
        const auto v = qint64(std::clamp(code, -full, full - 1)) * (qint64(1) << (s.word - s.width));
        const quint64 stored = quint64(s.word == 8 ? v + 128 : v);
        for (size_t b = 0; b < bytes; ++b)
            raw[n * bytes + b] = char(quint8(stored >> (8 * b)));
    }
    return raw;
}

std::string SourceName(Source s)
{
    if (s.fromFloats)
        return "32-bit words from floats";
    return std::to_string(s.word) + "-bit words from a " + std::to_string(s.width) + "-bit converter";
}

// The signals that put the most samples alone at an end, in full scale, sample n of a block.
struct Worst {
    std::string name;
    std::function<double(int)> at;
};
std::vector<Worst> WorstSignals()
{
    constexpr double pi = std::numbers::pi;
    const double barely = std::pow(10.0, 0.05 / 20);
    return {
        {"a clean tone at a quarter of the rate, its crests on samples", [](int n) { return std::cos(pi / 2 * n); }},
        {"a clean tone at a third of the rate, its crests on samples", [](int n) { return std::cos(2 * pi / 3 * n); }},
        {"a tone at a quarter of the rate 0.05 dB beyond full scale",
         [barely](int n) { return barely * std::cos(pi / 2 * n + 0.1); }},
        {"a tone at a third of the rate 0.05 dB beyond full scale",
         [barely](int n) { return barely * std::cos(2 * pi / 3 * n + 0.1); }},
        {"a clean tone at 0.2495 of the rate", [](int n) { return std::cos(2 * pi * 0.2495 * n + 1); }},
        {"a clean tone at 0.333 of the rate", [](int n) { return std::cos(2 * pi * 0.333 * n + 1); }},
        {"a clean tone at a quarter of the rate whose phase wanders",
         [](int n) { return std::cos(pi / 2 * n + 0.02 * std::sin(2 * pi * 3 * n / 48000)); }},
    };
}

}  // namespace

// The signals that put an end on every other sample or so, each sample of it judged alone, from
// every source, in blocks of a second at 48 kHz: clean full-scale tones at exactly a quarter and a
// third of the rate with their crests on samples, and near those, and one whose phase wanders;
// tones clipped too little to be told. None is told. The same tones clipped 3 dB on both sides or
// on the top alone (the trough 0.5 dB inside, an offset), their crests 0.3 rad off the samples, are
// told from 16 bits up; so are noise clamped at the ends, a square wave and a block held at the top
// at every depth.
TEST(WaveSamples, TheWorstSignalsAreJudgedAtEveryWordSize)
{
    constexpr int Frames = 48000;
    constexpr double pi = std::numbers::pi;
    const double crest = std::pow(10.0, 3 / 20.0), inside = std::pow(10.0, -0.5 / 20);
    std::vector<Worst> clipped;
    for (const double share : {1 / 4.0, 1 / 3.0, 0.2495, 0.333}) {
        for (const bool topAlone : {false, true}) {
            const double low = topAlone ? inside : crest;
            const std::string name = topAlone ? "a tone clipped on its top" : "a tone clipped on both sides";
            clipped.push_back({name + " at " + std::to_string(share) + " of the rate", [=](int n) {
                                   return (crest - low) / 2 + (crest + low) / 2 * std::cos(2 * pi * share * n + 0.3);
                               }});
        }
    }
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0, 0.5);
    std::vector<double> noise(Frames);
    for (double &x : noise)
        x = gauss(random);
    clipped.push_back({"noise at -6 dBFS clamped at the ends", [&](int n) { return noise[size_t(n)]; }});
    clipped.push_back({"a square wave at full scale", [](int n) { return (n / 24) % 2 == 0 ? 1.0 : -1.0; }});
    clipped.push_back({"the top held", [](int) { return 1.0; }});

    for (const bool told : {false, true}) {
        for (const Worst &w : told ? clipped : WorstSignals()) {
            std::vector<double> wave(Frames);
            for (int n = 0; n < Frames; ++n)
                wave[size_t(n)] = w.at(n);
            for (const Source &s : Sources) {
                // An 8-bit stream's steps leave some open: a clean tone gives the same samples.
                if (s.word == 8 && w.name.starts_with("a tone"))
                    continue;
                SCOPED_TRACE(testing::Message() << SourceName(s) << ", " << w.name);
                const WAVEFORMATEX f = Pcm(48000, 1, quint16(s.word));
                EXPECT_EQ(ClippedChannels(Sourced(wave, s).data(), f, Frames), told ? 1u : 0u);
            }
        }
    }
}

// A clip that begins within a block is told in that block, however many clean crests judged alone
// went before it, from every source, in blocks of a sound server's period, a tenth of a second and a
// second: a clean full-scale tone at a quarter, a third or a fifth of the rate with its crests on
// samples, then from 10, 50 or 90 % of the block on the same tone 3 dB beyond full scale, its
// crests 0.3 rad off the samples (single samples at an end that only a search of the tone's
// frequency reads). The same tone going on 0.05 dB beyond full scale, clipped too little to be
// told, is told nothing.
TEST(WaveSamples, AClipThatBeginsWithinABlockIsToldInIt)
{
    constexpr double pi = std::numbers::pi;
    for (const int frames : {256, 4800, 48000}) {
        for (const auto &[share, tone] : {std::pair{1 / 4.0, "a quarter"}, {1 / 3.0, "a third"}, {1 / 5.0, "a fifth"}}) {
            for (const double from : {0.1, 0.5, 0.9}) {
                for (const double overDb : {3.0, 0.05}) {
                    const double level = std::pow(10.0, overDb / 20), offset = overDb > 1 ? 0.3 : 0.1;
                    std::vector<double> wave(static_cast<size_t>(frames));
                    for (int n = 0; n < frames; ++n)
                        wave[size_t(n)] = n < from * frames ? std::cos(2 * pi * share * n)
                                                            : level * std::cos(2 * pi * share * n + offset);
                    for (const Source &s : Sources) {
                        if (s.word == 8 && overDb < 1)
                            continue;  // an 8-bit stream's steps leave some open
                        SCOPED_TRACE(testing::Message() << frames << " frames, " << SourceName(s) << ", " << tone
                                                        << " of the rate " << overDb << " dB beyond full scale from "
                                                        << from * 100 << " % in");
                        const WAVEFORMATEX f = Pcm(48000, 1, quint16(s.word));
                        EXPECT_EQ(ClippedChannels(Sourced(wave, s).data(), f, frames), overDb > 1 ? 1u : 0u);
                    }
                }
            }
        }
    }
}

// The work of judging samples alone at an end stays within its credit for the worst signals at
// every word size and block length, the adversary among them that puts an end on every other
// sample with anything between: 256 fits and one more for every 128 frames, and four searches of
// at most 226 fits (two of them kept for crests that read clipped at an angle found before) and
// one more for every 65536 frames, on each channel.
TEST(WaveSamples, JudgingSamplesAloneAtAnEndKeepsToItsCredit)
{
    std::vector<Worst> worst = WorstSignals();
    std::mt19937 random(12);
    std::uniform_real_distribution<double> anywhere(-1, 1);
    std::vector<double> between(200001);
    for (double &x : between)
        x = anywhere(random);
    worst.push_back({"an end on every other sample", [&](int n) { return n % 2 == 0 ? 1.0 : between[size_t(n)]; }});
    for (const int frames : {600, 48000, 200000}) {
        const qint64 credit = 256 + frames / 128 + (4 + frames / 65536) * 226;
        for (const Worst &w : worst) {
            // Two channels, the second a sample ahead, their samples interleaved.
            std::vector<double> wave(size_t(frames) * 2);
            for (int n = 0; n < frames; ++n) {
                wave[2 * size_t(n)] = w.at(n);
                wave[2 * size_t(n) + 1] = w.at(n + 1);
            }
            for (const Source &s : Sources) {
                SCOPED_TRACE(testing::Message() << frames << " frames, " << SourceName(s) << ", " << w.name);
                qint64 fits = 0;
                ClippedChannels(Sourced(wave, s).data(), Pcm(48000, 2, quint16(s.word)), frames, &fits);
                EXPECT_LE(fits, 2 * credit);
            }
        }
    }
}
