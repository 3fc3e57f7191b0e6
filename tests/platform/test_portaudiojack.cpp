// The wave devices on the sound-card path: the PortAudio back end on a private JACK server, its
// output ports connected to its input ports.
#include "platform/Mixer.h"
#include "tests/platform/Jacktest.h"
#include "tests/platform/test_wavesupport.h"
#include "Retake.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

// Headers with memory behind them.
struct Headers {
    Headers(int count, quint32 bytes) : data(size_t(count), std::vector<char>(bytes)), h(size_t(count))
    {
        for (size_t i = 0; i < h.size(); ++i) {
            h[i].lpData = data[i].data();
            h[i].dwBufferLength = bytes;
        }
    }
    std::vector<std::vector<char>> data;
    std::vector<WAVEHDR> h;
};

class JackWave : public JackTest {
protected:
    void TearDown() override
    {
        if (in)
            waveInClose(in);
        if (out)
            waveOutClose(out);
        JackTest::TearDown();
    }

    void Open(const WAVEFORMATEX &f)
    {
        ASSERT_EQ(waveInOpen(&in, UINT(inputId), &f, CurrentThreadId(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutOpen(&out, UINT(outputId), &f, CurrentThreadId(), 0, CALLBACK_THREAD), MMSYSERR_NOERROR);
        Connect();
    }

    // Plays `play` and records `frames` frames meanwhile, the recording started first, into 1.3 s
    // of headers: this thread, held up on a loaded machine, still finds one free.
    std::vector<char> PlayAndRecord(const WAVEFORMATEX &f, std::vector<char> play, int frames)
    {
        Headers rec(15, 4096u * f.nBlockAlign);
        for (WAVEHDR &h : rec.h) {
            waveInPrepareHeader(in, &h);
            waveInAddBuffer(in, &h);
        }
        EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
        WAVEHDR played;
        played.lpData = play.data();
        played.dwBufferLength = quint32(play.size());
        waveOutPrepareHeader(out, &played);
        EXPECT_EQ(waveOutWrite(out, &played), MMSYSERR_NOERROR);
        std::vector<char> recorded;
        const size_t wanted = size_t(frames) * f.nBlockAlign;
        Msg m;
        while (recorded.size() < wanted && NextBufferMessage(m)) {
            WAVEHDR *h = HeaderOf(m);
            if (m.message == MM_WIM_DATA && m.wParam == in) {
                recorded.insert(recorded.end(), h->lpData, h->lpData + h->dwBytesRecorded);
                clipped |= h->dwClippedChannels;
                waveInAddBuffer(in, h);
            }
        }
        EXPECT_GE(recorded.size(), wanted) << "recording stalled";
        waveInReset(in);
        waveOutReset(out);
        // The headers handed back are gone with this function: so are their messages.
        while (PeekMessage(m)) {
        }
        return recorded;
    }

    // Opens both streams, plays and records as PlayAndRecord does, at the output volume given,
    // and closes them again. A take told of a loss (the server overran on a loaded machine) is
    // taken again, on streams opened afresh: a second play on the same pair may reach the
    // input's first period twice, the connection being the client's own loop.
    std::vector<char> TakeTone(const WAVEFORMATEX &f, const std::vector<char> &play, int frames,
                               std::optional<quint32> volume = std::nullopt)
    {
        return Retake::Take([&] {
            std::vector<char> heard;
            Open(f);
            if (volume) {
                EXPECT_EQ(waveOutSetVolume(out, *volume), MMSYSERR_NOERROR);
            }
            if (!HasFatalFailure())
                heard = PlayAndRecord(f, play, frames);
            Close();
            return heard;
        });
    }

    void Close()
    {
        if (in)
            waveInClose(in);
        if (out)
            waveOutClose(out);
        in = 0;
        out = 0;
    }

    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    quint32 clipped = 0;  // the dwClippedChannels of every header recorded
};

TEST_F(JackWave, ServerIsListedInBothDirectionsBeforeTheLoopback)
{
    WAVEINCAPS ic;
    ASSERT_EQ(waveInGetDevCaps(UINT(inputId), &ic), MMSYSERR_NOERROR);
    EXPECT_STREQ(ic.szPname, "system");
    EXPECT_EQ(ic.wChannels, 2);
    WAVEOUTCAPS oc;
    ASSERT_EQ(waveOutGetDevCaps(UINT(outputId), &oc), MMSYSERR_NOERROR);
    EXPECT_STREQ(oc.szPname, "system");
    EXPECT_EQ(oc.wChannels, 2);
    EXPECT_EQ(oc.dwSupport, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME);
    EXPECT_LT(UINT(inputId), waveInGetNumDevs() - 1) << "the loopback comes last";
    EXPECT_LT(UINT(outputId), waveOutGetNumDevs() - 1);
}

TEST_F(JackWave, EveryDepthAndChannelCountOpensAtTheServersRateAndNoOtherRate)
{
    for (bool input : {true, false})
        for (quint16 channels : {1, 2})
            for (quint16 bits : {8, 16, 24, 32}) {
                SCOPED_TRACE(testing::Message() << (input ? "in " : "out ") << channels << " x " << bits);
                const WAVEFORMATEX f = Pcm(TJackServer::Rate, channels, bits);
                quintptr h = 0;
                const UINT id = UINT(input ? inputId : outputId);
                if (input) {
                    EXPECT_EQ(waveInOpen(nullptr, id, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
                    ASSERT_EQ(waveInOpen(&h, id, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
                    EXPECT_EQ(waveInClose(h), MMSYSERR_NOERROR);
                } else {
                    EXPECT_EQ(waveOutOpen(nullptr, id, &f, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
                    ASSERT_EQ(waveOutOpen(&h, id, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
                    EXPECT_EQ(waveOutClose(h), MMSYSERR_NOERROR);
                }
            }
    struct Refused {
        quint32 rate;
        quint16 channels;
    };
    for (const Refused r : {Refused{44100, 2}, Refused{96000, 2}, Refused{192000, 1}, Refused{8000, 1},
                            Refused{48000, 3}}) {
        SCOPED_TRACE(testing::Message() << r.rate << " Hz x " << r.channels);
        WAVEFORMATEX f = Pcm(r.rate, r.channels, 16);
        quintptr h = 1;
        EXPECT_EQ(waveInOpen(nullptr, UINT(inputId), &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
        EXPECT_EQ(waveInOpen(&h, UINT(inputId), &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
        EXPECT_EQ(h, 0u);
        h = 1;
        EXPECT_EQ(waveOutOpen(nullptr, UINT(outputId), &f, 0, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
        EXPECT_EQ(waveOutOpen(&h, UINT(outputId), &f, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
        EXPECT_EQ(h, 0u);
    }
}

TEST_F(JackWave, ToneComesBackAtItsFrequencyAndLevelAtEveryDepth)
{
    for (quint16 bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bits << " bits");
        const WAVEFORMATEX f = Pcm(TJackServer::Rate, 2, bits);
        // 1 kHz at half of full scale, -6.02 dBFS, for a second; a third of it recorded.
        const auto play = JackBytes(JackSine(TJackServer::Rate, 2, 1000.0 / TJackServer::Rate, 0.5), bits);
        const auto x = FromSignal(JackSamples(TakeTone(f, play, TJackServer::Rate / 3), bits), 2);
        ASSERT_GT(x.size(), 2u * TJackServer::Rate / 10) << "the tone did not come back";
        for (int c : {0, 1}) {
            const JackTone t = MeasureTone(x, 2, c, TJackServer::Rate);
            EXPECT_NEAR(t.frequency, 1000, 0.05) << "channel " << c;
            EXPECT_NEAR(t.dbfs, -6.02, bits == 8 ? 0.05 : 0.01) << "channel " << c;
        }
        // Up to 24 bits the server's float samples hold every value: what comes back is what was
        // played, sample for sample, as on the loopback (frame 0 of the sine is silence).
        if (bits <= 24) {
            const auto played = JackSamples(play, bits);
            int differ = 0;
            for (size_t i = 0; i < size_t(TJackServer::Rate / 10); ++i)
                differ += x[i] != played[i + 2];
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST_F(JackWave, OutputVolumeScalesTheToneAsOnTheLoopback)
{
    const WAVEFORMATEX f = Pcm(TJackServer::Rate, 2, 16);
    const auto play = JackBytes(JackSine(TJackServer::Rate, 2, 1000.0 / TJackServer::Rate, 0.5), 16);
    // Channel A at half, channel B at a quarter.
    const auto x = FromSignal(JackSamples(TakeTone(f, play, TJackServer::Rate / 4, 0x4000u << 16 | 0x8000u), 16), 2);
    EXPECT_NEAR(MeasureTone(x, 2, 0, TJackServer::Rate).dbfs, -12.04, 0.05);
    EXPECT_NEAR(MeasureTone(x, 2, 1, TJackServer::Rate).dbfs, -18.06, 0.05);
}

// A mixer level below full scale is a gain after the card's converter: a clip at the converter,
// on either rail and either channel, is told with the header although the samples no longer reach
// the ends of the range; a signal that stays inside them is not.
TEST_F(JackWave, ClipBeforeTheInputLevelIsToldWithTheHeader)
{
    const WAVEFORMATEX f = Pcm(TJackServer::Rate, 2, 16);
    HMIXER mixer = 0;
    ASSERT_EQ(mixerOpen(&mixer, UINT(inputId), 0, 0, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    ASSERT_EQ(MixerSetLevel(mixer, 0x8000), MMSYSERR_NOERROR);
    mixerClose(mixer);
    struct Case {
        double a, b;        // square waves from 0 to these values (of full scale), 100 Hz
        quint32 expected;   // the channels that reach an end of the 16-bit range
    };
    for (const Case c : {Case{1.0, 0.5, 1u}, Case{0.5, -1.0, 2u}, Case{-1.0, 1.0, 3u}, Case{0.9, -0.9, 0u}}) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        std::vector<double> x(size_t(TJackServer::Rate) * 2);
        for (size_t i = 0; i < x.size() / 2; ++i) {
            const bool high = i / 240 % 2 == 1;
            x[2 * i] = high ? c.a : 0;
            x[2 * i + 1] = high ? c.b : 0;
        }
        clipped = 0;
        const auto heard = JackSamples(TakeTone(f, JackBytes(x, 16), TJackServer::Rate / 3, 0xFFFFFFFFu), 16);
        EXPECT_EQ(clipped, c.expected);
        // What was recorded is the square at half its level, inside the range.
        double peakA = 0, peakB = 0;
        for (size_t i = 0; i + 1 < heard.size(); i += 2) {
            peakA = std::max(peakA, std::abs(heard[i]));
            peakB = std::max(peakB, std::abs(heard[i + 1]));
        }
        EXPECT_NEAR(peakA, std::abs(c.a) / 2, 1e-3);
        EXPECT_NEAR(peakB, std::abs(c.b) / 2, 1e-3);
    }
    MixerResetLevels();
}

// A recording whose owner keeps its only header too long loses what the card delivered meanwhile,
// and says how much once it records again; as the loopback does.
TEST_F(JackWave, InputWithoutAFreeHeaderCountsWhatItLost)
{
    const Retake::LossAllowed losing;
    const WAVEFORMATEX f = Pcm(TJackServer::Rate, 2, 16);
    Open(f);
    // The output plays silence meanwhile: its position counts the frames the server delivers, which
    // on a loaded machine are fewer than the wall clock's (the private server runs late, not faster).
    std::vector<char> silence(size_t(TJackServer::Rate) * 2 * f.nBlockAlign);
    WAVEHDR played{};
    played.lpData = silence.data();
    played.dwBufferLength = quint32(silence.size());
    ASSERT_EQ(waveOutPrepareHeader(out, &played), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &played), MMSYSERR_NOERROR);
    // The device lets go of the silence before it is freed, however the test ends.
    const struct StopPlaying {
        HWAVEOUT out;
        ~StopPlaying() { waveOutReset(out); }
    } stopPlaying{out};
    const auto playedFrames = [&] {
        MMTIME t{};
        t.wType = TIME_SAMPLES;
        waveOutGetPosition(out, &t);
        return t.sample;
    };

    Headers rec(1, 480u * f.nBlockAlign);
    ASSERT_EQ(waveInPrepareHeader(in, &rec.h[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(in, &rec.h[0]), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    Msg m;
    ASSERT_TRUE(NextBufferMessage(m));
    // On a loaded machine the private server may overrun, and the input tells that loss as well,
    // so the count is read from what it had told before.
    quint64 before = 0, lost = 0;
    ASSERT_EQ(waveInGetLostFrames(in, &before), MMSYSERR_NOERROR);
    // The header is kept until the server has delivered 4 800 more frames (a tenth of a second).
    const quint32 from = playedFrames();
    quint32 passed = 0;
    QElapsedTimer waited;
    waited.start();
    while ((passed = playedFrames() - from) < 4800u && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(passed, 4800u) << "the server stopped delivering";
    ASSERT_EQ(waveInGetLostFrames(in, &lost), MMSYSERR_NOERROR);
    EXPECT_EQ(lost, before) << "what drops now is told once a later frame is recorded";
    ASSERT_EQ(waveInAddBuffer(in, &rec.h[0]), MMSYSERR_NOERROR);
    ASSERT_TRUE(NextBufferMessage(m));
    ASSERT_EQ(waveInGetLostFrames(in, &lost), MMSYSERR_NOERROR);
    // Every frame of those server periods was lost; the count may start a period late, as the
    // output and the input are handed their periods one after the other. An overrun meanwhile
    // adds to it.
    EXPECT_GE(lost - before, quint64(passed) - TJackServer::Period);
}

TEST_F(JackWave, StopAndResetHandEveryHeaderBackInOrder)
{
    const WAVEFORMATEX f = Pcm(TJackServer::Rate, 2, 16);
    Open(f);

    // Input: the first header fills, stop hands back the one being filled, reset the rest.
    Headers rec(4, 2048u * f.nBlockAlign);
    for (WAVEHDR &h : rec.h) {
        ASSERT_EQ(waveInPrepareHeader(in, &h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(in, &h), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    Msg m;
    ASSERT_TRUE(NextBufferMessage(m));
    EXPECT_EQ(HeaderOf(m), &rec.h[0]);
    EXPECT_EQ(rec.h[0].dwBytesRecorded, rec.h[0].dwBufferLength);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_EQ(waveInStop(in), MMSYSERR_NOERROR);
    // Those filled before the stop came back whole (a busy machine may take a while to stop), the
    // one being filled with what it had; the rest only with the reset, empty.
    size_t next = 1;
    while (next < rec.h.size() && (rec.h[next].dwFlags & WHDR_DONE)) {
        ASSERT_TRUE(NextBufferMessage(m));
        EXPECT_EQ(HeaderOf(m), &rec.h[next]);
        EXPECT_GT(rec.h[next].dwBytesRecorded, 0u);
        ++next;
    }
    for (size_t i = 1; i + 1 < next; ++i)
        EXPECT_EQ(rec.h[i].dwBytesRecorded, rec.h[i].dwBufferLength) << i;
    ASSERT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    for (; next < rec.h.size(); ++next) {
        ASSERT_TRUE(NextBufferMessage(m));
        EXPECT_EQ(HeaderOf(m), &rec.h[next]);
        EXPECT_EQ(rec.h[next].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
        EXPECT_EQ(rec.h[next].dwBytesRecorded, 0u);
    }

    // Output: four headers of a tenth of a second; reset after the first hands back the rest.
    Headers play(4, quint32(TJackServer::Rate / 10) * f.nBlockAlign);
    for (WAVEHDR &h : play.h) {
        ASSERT_EQ(waveOutPrepareHeader(out, &h), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(out, &h), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(NextBufferMessage(m));
    EXPECT_EQ(HeaderOf(m), &play.h[0]);
    ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
    MMTIME before, after;
    waveOutGetPosition(out, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    waveOutGetPosition(out, &after);
    EXPECT_EQ(after.sample, before.sample) << "paused";
    EXPECT_GE(before.sample, quint32(TJackServer::Rate / 10));
    ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
    for (size_t i = 1; i < play.h.size(); ++i) {
        ASSERT_TRUE(NextBufferMessage(m));
        EXPECT_EQ(HeaderOf(m), &play.h[i]);
        EXPECT_EQ(play.h[i].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    waveOutGetPosition(out, &after);
    EXPECT_EQ(after.sample, 0u);
}

// Run in a child process of its own: a JACK stream whose server went away stays with PortAudio
// for the rest of the process.
void ServerStoppedMidStream()
{
    int failures = 0;
    auto check = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what);
            ++failures;
        }
    };
    TJackServer &server = JackServer();
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.Error()));
        std::_Exit(3);
    }
    SetAudioBackends(AllBackends);
    const int inputId = JackTest::JackDeviceId(true), outputId = JackTest::JackDeviceId(false);
    const WAVEFORMATEX f = Pcm(TJackServer::Rate, 2, 16);
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    check(waveInOpen(&in, UINT(inputId), &f, CurrentThreadId(), 0, CALLBACK_THREAD) == MMSYSERR_NOERROR, "input open");
    check(waveOutOpen(&out, UINT(outputId), &f, CurrentThreadId(), 0, CALLBACK_THREAD) == MMSYSERR_NOERROR, "output open");
    check(server.ConnectOutputsToInputs().isEmpty(), "connect");
    Headers rec(3, quint32(TJackServer::Rate / 2) * f.nBlockAlign), play(2, quint32(TJackServer::Rate) * 10 * f.nBlockAlign);
    for (WAVEHDR &h : rec.h) {
        waveInPrepareHeader(in, &h);
        waveInAddBuffer(in, &h);
    }
    waveInStart(in);
    for (WAVEHDR &h : play.h) {
        waveOutPrepareHeader(out, &h);
        waveOutWrite(out, &h);
    }
    Msg m;
    check(NextBufferMessage(m) && HeaderOf(m) == &rec.h[0], "first input buffer");
    waveInAddBuffer(in, &rec.h[0]);

    server.Stop();
    // Every queued header comes back by itself, in order: the stream hears of the server's end
    // (without that the ten seconds of output would be played out first).
    std::vector<WAVEHDR *> inputs, outputs;
    while (inputs.size() + outputs.size() < 5 && NextBufferMessage(m))
        (m.message == MM_WIM_DATA ? inputs : outputs).push_back(HeaderOf(m));
    check(inputs == std::vector<WAVEHDR *>{&rec.h[1], &rec.h[2], &rec.h[0]}, "input headers back in order");
    check(outputs == std::vector<WAVEHDR *>{&play.h[0], &play.h[1]}, "output headers back in order");
    check(waveInAddBuffer(in, &rec.h[0]) == MMSYSERR_NODRIVER, "input refuses buffers");
    check(waveInStart(in) == MMSYSERR_NODRIVER, "input refuses to start");
    check(waveOutWrite(out, &play.h[0]) == MMSYSERR_NODRIVER, "output refuses buffers");
    check((rec.h[0].dwFlags & WHDR_INQUEUE) == 0 && (play.h[0].dwFlags & WHDR_INQUEUE) == 0, "nothing queued");
    // Closing does not wait for the server, and opening again is refused; the bound only catches
    // a wait for a server that is gone.
    QElapsedTimer clock;
    clock.start();
    check(waveInReset(in) == MMSYSERR_NOERROR && waveInClose(in) == MMSYSERR_NOERROR, "input closes");
    check(waveOutClose(out) == MMSYSERR_NOERROR, "output closes");
    check(waveInOpen(&in, UINT(inputId), &f, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR, "no new stream");
    check(clock.elapsed() < 10000, "closing and opening do not wait for the server");
    std::fflush(stderr);
    std::_Exit(failures ? 1 : 0);
}

TEST(JackWaveLost, ServerStoppedMidStreamHandsEveryBufferBackAndFailsLaterCalls)
{
    if (!JackTest::StartJack())
        return;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ServerStoppedMidStream(), testing::ExitedWithCode(0), "");
}

}  // namespace
