// The loopback device end to end through the wave calls: what is played comes back on the input
// sample for sample, through the simulated device, in either clock mode.
#include "test_wavesupport.h"
#include "Retake.h"

#include "platform/Mixer.h"

#include <QThread>

#include <thread>

using Loopback = LoopbackTest;

namespace {

const WAVEFORMATEX Stereo16 = Pcm(48000, 2, 16);

double Rms(const std::vector<qint16> &s, size_t from, size_t step = 1)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < s.size(); i += step, ++n)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Queues `samples` (16-bit stereo) on out as one header; both must outlive the play.
void Write(HWAVEOUT out, WAVEHDR &h, std::vector<qint16> &samples)
{
    h.lpData = reinterpret_cast<char *>(samples.data());
    h.dwBufferLength = quint32(samples.size() * 2);
    waveOutPrepareHeader(out, &h);
    waveOutWrite(out, &h);
}

}  // namespace

TEST_F(Loopback, PlayedSineReadsBackSampleAligned)
{
    const std::vector<qint16> sine = Sine(4800, 2, 1000.0 / 48000, 20000);
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(sine), Stereo16, 6000));
    ASSERT_EQ(got.size(), 12000u);
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(got[i], sine[i]) << "sample " << i;
    for (size_t i = sine.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << "after the end, sample " << i;
}

TEST_F(Loopback, DelayAndGainOfTheDeviceUnderTest)
{
    SetLoopbackDut(*ParseLoopbackDut("gain=-6;delay=48"));
    const std::vector<qint16> sine = Sine(2000, 2, 440.0 / 48000, 30000);
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(sine), Stereo16, 2100));
    const double g = std::pow(10.0, -6.0 / 20);
    for (size_t i = 0; i < 96; ++i)
        ASSERT_EQ(got[i], 0) << i;
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_NEAR(got[i + 96], sine[i] * g, 0.5 + 1e-9) << "frame " << i / 2;
}

// Formats and channel counts of the two sides are converted: full scale stays full scale, mono
// reaches both channels, a mono input takes channel A.
TEST_F(Loopback, ConvertsBetweenFormats)
{
    const std::vector<qint16> mono = {1, -1, 32767, -32768, 1000};
    const std::vector<qint32> wide = Samples<qint32>(PlayAndRecord(Pcm(48000, 1, 16), Bytes(mono), Pcm(48000, 2, 32), 5));
    for (size_t i = 0; i < mono.size(); ++i) {
        EXPECT_EQ(wide[2 * i], qint32(mono[i]) * 65536);
        EXPECT_EQ(wide[2 * i + 1], qint32(mono[i]) * 65536);
    }
    const std::vector<qint16> stereo = {100, -7, 200, -7, 300, -7};
    const std::vector<char> bytes = PlayAndRecord(Stereo16, Bytes(stereo), Pcm(48000, 1, 8), 3);
    EXPECT_EQ(quint8(bytes[0]), 128);   // 100 / 256 rounds to 0
    const std::vector<char> mono24 = PlayAndRecord(Stereo16, Bytes(stereo), Pcm(48000, 1, 24), 3);
    for (int i = 0; i < 3; ++i) {
        const qint32 s = qint32(quint32(quint8(mono24[3 * i])) | quint32(quint8(mono24[3 * i + 1])) << 8
                                | quint32(quint8(mono24[3 * i + 2])) << 16);
        EXPECT_EQ(s, (i + 1) * 100 * 256);
    }
}

// An input at another rate than the output captures the play converted to its rate: the tone at
// its frequency and level, with nothing else above the 16-bit floor, as a least-squares fit of a
// sine of that frequency at the input's rate shows.
TEST_F(Loopback, InputAtAnotherRateCapturesThePlayConverted)
{
    const struct {
        quint32 out, in;
        double f;
    } cases[] = {{48000, 44100, 1000}, {44100, 96000, 15000}, {96000, 48000, 440}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.out << " Hz to " << c.in << " Hz");
        const double amplitude = 20000;
        const int played = int(c.out) / 2;
        const std::vector<qint16> sine = Sine(played, 2, c.f / c.out, amplitude);
        const int frames = int(c.in) / 2;
        const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Pcm(c.out, 2, 16), Bytes(sine), Pcm(c.in, 2, 16), frames));
        // Channel A from a tenth of a second on (past the converter's delay) for a quarter second.
        const int from = int(c.in) / 10, n = int(c.in) / 4;
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        for (int i = from; i < from + n; ++i) {
            const double w = 2 * M_PI * c.f * i / c.in, y = got[2 * size_t(i)];
            ss += std::sin(w) * std::sin(w);
            sc += std::sin(w) * std::cos(w);
            cc += std::cos(w) * std::cos(w);
            ys += y * std::sin(w);
            yc += y * std::cos(w);
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        EXPECT_NEAR(20 * std::log10(std::hypot(a, b) / amplitude), 0.0, 0.05) << "level";
        double residual = 0;
        for (int i = from; i < from + n; ++i) {
            const double w = 2 * M_PI * c.f * i / c.in;
            const double e = got[2 * size_t(i)] - a * std::sin(w) - b * std::cos(w);
            residual += e * e;
        }
        EXPECT_LT(20 * std::log10(std::sqrt(residual / n) / amplitude), -70.0) << "what is not the tone";
    }
}

// A play at one rate heard by an input at any other rate the loopback offers arrives whole, from
// its first frame to its last, without a gap, as at the same rate: the capture matches, frame by
// frame, the tone played (a quarter of the lower rate, faded in and out over 40 frames of the
// lower rate so that it keeps within the converter's band) shifted by one constant delay. The
// output closes as soon as its play has come back.
TEST_F(Loopback, APlayAtAnyRateIsHeardWholeAtAnyOther)
{
    const quint32 rates[] = {1000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    const double amplitude = 16000;
    for (const quint32 out : rates) {
        for (const quint32 in : rates) {
            SCOPED_TRACE(testing::Message() << out << " Hz to " << in << " Hz");
            const double lower = std::min(out, in), f = lower / 4, fade = 40 / lower, seconds = 0.3;
            // The tone as a function of time: sine under a raised-cosine fade at each end.
            const auto tone = [&](double t) {
                if (t < 0 || t > seconds)
                    return 0.0;
                const double edge = std::min(t, seconds - t);
                const double w = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * edge / fade);
                return amplitude * w * std::sin(2 * M_PI * f * t);
            };
            const int played = int(std::lround(seconds * out));
            std::vector<qint16> play(2 * size_t(played));
            for (int i = 0; i < played; ++i)
                play[2 * size_t(i)] = play[2 * size_t(i) + 1] = qint16(std::lround(tone(double(i) / out)));
            // Long enough for the play behind the converter's delay (its cushion of some hundred
            // frames weighs at the lowest rates).
            const int frames = int(in * (seconds + 0.2)) + 1024;
            const std::vector<qint16> got =
                Samples<qint16>(PlayAndRecord(Pcm(out, 2, 16), Bytes(play), Pcm(in, 2, 16), frames));
            ASSERT_EQ(got.size(), 2 * size_t(frames));

            // The delay: where the tone's phase over its steady middle puts it, nearest the onset.
            size_t onset = 0;
            while (onset < size_t(frames) && std::abs(got[2 * onset]) < amplitude / 2)
                ++onset;
            ASSERT_LT(onset, size_t(frames)) << "nothing heard";
            double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
            const double w = 2 * M_PI * f / in;
            for (int i = int(onset) + int(2 * fade * in); i < int(onset) + int((seconds - 2 * fade) * in); ++i) {
                const double y = got[2 * size_t(i)];
                ss += std::sin(w * i) * std::sin(w * i);
                sc += std::sin(w * i) * std::cos(w * i);
                cc += std::cos(w * i) * std::cos(w * i);
                ys += y * std::sin(w * i);
                yc += y * std::cos(w * i);
            }
            const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
            // y = A sin(w (i - delay)): the phase gives the delay to a whole period; of the delays
            // that many periods apart near the onset, the one the faded start matches best.
            const double period = in / f;
            const double phase = std::fmod(-std::atan2(b, a) / w, period);
            EXPECT_NEAR(std::hypot(a, b), amplitude, amplitude * 0.01) << "level";
            const auto worstFrom = [&](double delay, int *at) {
                double worst = 0;
                for (int i = 0; i < frames; ++i) {
                    const double e = std::abs(got[2 * size_t(i)] - tone((i - delay) / in));
                    if (e > worst)
                        worst = e, *at = i;
                }
                return worst;
            };
            const double coarse = double(onset) - (fade * in) / 2;
            double delay = 0, worst = HUGE_VAL;
            int at = -1;
            for (int k = -3; k <= 3; ++k) {
                const double candidate = phase + period * (std::round((coarse - phase) / period) + k);
                int where = -1;
                if (const double e = worstFrom(candidate, &where); e < worst)
                    worst = e, delay = candidate, at = where;
            }
            EXPECT_LT(worst, amplitude * 0.01) << "at frame " << at << ", the play starting at frame " << delay
                                               << " and lasting " << seconds * in;
        }
    }
}

TEST_F(Loopback, InputAloneCapturesTheDevicesNoise)
{
    SetLoopbackDut(*ParseLoopbackDut("noise=-40"));
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, CurrentThreadId(), CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    std::vector<qint16> data(2 * 48000);
    WAVEHDR h;
    h.lpData = reinterpret_cast<char *>(data.data());
    h.dwBufferLength = quint32(data.size() * 2);
    waveInPrepareHeader(in, &h);
    waveInAddBuffer(in, &h);
    waveInStart(in);
    Msg m;
    ASSERT_TRUE(NextBufferMessage(m));
    EXPECT_EQ(h.dwBytesRecorded, h.dwBufferLength);
    EXPECT_NEAR(Rms(data, 0, 2), 327.68, 20);
    EXPECT_NEAR(Rms(data, 1, 2), 327.68, 20);
    waveInClose(in);
}

// A capture that is started only after its play has begun (the start notice travels through
// another thread) still records the play from its first frame in free-running mode.
TEST_F(Loopback, CaptureStartedLateStillCatchesThePlay)
{
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> recorded(2 * 3000);
    WAVEHDR r;
    r.lpData = reinterpret_cast<char *>(recorded.data());
    r.dwBufferLength = quint32(recorded.size() * 2);
    waveInPrepareHeader(in, &r);
    waveInAddBuffer(in, &r);

    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> sine = Sine(2000, 2, 0.01, 10000);
    WAVEHDR p;
    Write(out, p, sine);
    std::thread starter([in] {
        QThread::msleep(30);
        waveInStart(in);
    });
    Msg m;
    bool full = false;
    while (!full && NextBufferMessage(m)) {
        if (m.message == MM_WOM_DONE)
            waveOutClose(out);   // the rest of the recording runs on without the output
        else
            full = HeaderOf(m) == &r;
    }
    starter.join();
    ASSERT_TRUE(full);
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(recorded[i], sine[i]) << i;
    waveInClose(in);
}

// A capture waiting for its start is passed over while a first play runs; the output's next play,
// queued right after its buffer comes back (as a player replaying a stimulus does) or a while
// later, holds the time line again until the capture is started from another thread, as by a
// notice. The capture then holds the second play from its first frame. Repeated, since the
// re-queue races the device's clock.
TEST_F(Loopback, CaptureStartedOnANoticeCatchesAPlayQueuedAgain)
{
    const struct {
        const char *name;
        int stallMs, requeueAfterMs, startAfterMs, rounds;
    } cases[] = {
        {"at once", 2000, 0, 0, 20},
        // Together longer than the stall, each well within it: a thread woken late on a loaded
        // machine still starts the capture within the stall.
        {"late", 2000, 1200, 1200, 1},
    };
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> first = Sine(500, 2, 0.013, 8000);
    std::vector<qint16> second = Sine(2000, 2, 0.01, 10000);
    std::vector<qint16> recorded(second.size());
    WAVEHDR a, b, r;
    for (auto [h, v] : {std::pair{&a, &first}, {&b, &second}}) {
        h->lpData = reinterpret_cast<char *>(v->data());
        h->dwBufferLength = quint32(v->size() * 2);
        waveOutPrepareHeader(out, h);
    }
    r.lpData = reinterpret_cast<char *>(recorded.data());
    r.dwBufferLength = quint32(recorded.size() * 2);
    waveInPrepareHeader(in, &r);

    for (const auto &c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            std::fill(recorded.begin(), recorded.end(), qint16(0x5555));
            ASSERT_EQ(waveInAddBuffer(in, &r), MMSYSERR_NOERROR);
            // The first play is queued paused, so that the capture is passed over before it
            // sounds and nothing stands between its end and the next play.
            SetLoopbackClock({true, 1.0, 10});
            waveOutPause(out);
            ASSERT_EQ(waveOutWrite(out, &a), MMSYSERR_NOERROR);
            QThread::msleep(30);
            SetLoopbackClock({true, 1.0, c.stallMs});
            waveOutRestart(out);
            Msg m;
            ASSERT_TRUE(NextBufferMessage(m));
            ASSERT_EQ(HeaderOf(m), &a);
            if (c.requeueAfterMs > 0)
                QThread::msleep(c.requeueAfterMs);
            ASSERT_EQ(waveOutWrite(out, &b), MMSYSERR_NOERROR);
            std::thread notice([&] {
                QThread::msleep(c.startAfterMs);
                waveInStart(in);
            });
            bool played = false, full = false;
            while (!(played && full) && NextBufferMessage(m)) {
                played |= HeaderOf(m) == &b;
                full |= HeaderOf(m) == &r;
            }
            notice.join();
            ASSERT_TRUE(played && full);
            for (size_t i = 0; i < second.size(); ++i)
                ASSERT_EQ(recorded[i], second[i]) << "sample " << i;
            waveInReset(in);
        }
    }
    waveOutClose(out);
    waveInClose(in);
}

// An output opened and never written holds the free-running time line only for the stall time.
TEST_F(Loopback, IdleOutputDoesNotBlockCaptureForever)
{
    SetLoopbackClock({true, 1.0, 20});
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, CurrentThreadId(), CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    std::vector<char> data(4000);
    WAVEHDR h;
    h.lpData = data.data();
    h.dwBufferLength = quint32(data.size());
    waveInPrepareHeader(in, &h);
    waveInAddBuffer(in, &h);
    waveInStart(in);
    Msg m;
    EXPECT_TRUE(NextBufferMessage(m));
    waveOutClose(out);
    waveInClose(in);
}

// The paced clock: the play comes back intact (a capture buffer is always queued in time at
// twenty times real time) and every header is handed back.
TEST_F(Loopback, PacedClockPlaysAndCaptures)
{
    SetLoopbackClock({false, 20.0, 250});
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> recorded(2 * 48000);
    WAVEHDR r;
    r.lpData = reinterpret_cast<char *>(recorded.data());
    r.dwBufferLength = quint32(recorded.size() * 2);
    waveInPrepareHeader(in, &r);
    waveInAddBuffer(in, &r);
    waveInStart(in);
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> sine = Sine(4800, 2, 0.01, 10000);
    WAVEHDR p;
    Write(out, p, sine);
    Msg m;
    int returned = 0;
    while (returned < 2 && NextBufferMessage(m))
        ++returned;
    ASSERT_EQ(returned, 2);
    // Find where the play landed in the recording and compare from there.
    size_t start = 0;
    while (start < recorded.size() && recorded[start] == 0 && recorded[start + 1] == 0)
        start += 2;
    ASSERT_LE(start + sine.size(), recorded.size());
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(recorded[start + i], sine[i]) << i;
    waveOutClose(out);
    waveInClose(in);
}

// The mixer levels and the output volume are software gains in the loopback's streams; an
// output's mixer level and its channel volumes are one setting, so the volume set last holds.
TEST_F(Loopback, MixerLevelsAndVolumeScaleTheStreams)
{
    const std::vector<qint16> dc(2 * 100, 16000);
    MIXERCONTROLDETAILS_UNSIGNED value{32768};
    MIXERCONTROLDETAILS d;
    d.dwControlID = MixerLevelControlId;
    d.cChannels = 1;
    d.cbDetails = sizeof(value);
    d.paDetails = &value;
    ASSERT_EQ(mixerSetControlDetails(LoopbackOutputDeviceId(), &d, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NOERROR);
    value.dwValue = 16384;
    ASSERT_EQ(mixerSetControlDetails(LoopbackInputDeviceId(), &d, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutSetVolume(LoopbackOutputDeviceId(), 0x8000FFFF), MMSYSERR_NOERROR);   // B at half
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(dc), Stereo16, 100));
    const double a = 16000 * (16384 / 65535.0);
    EXPECT_NEAR(got[0], a, 1);
    EXPECT_NEAR(got[1], a * 0x8000 / 65535.0, 1);
}

namespace {

// Frame n of a numbered play: A = n % 30000 + 1, B = -(n / 30000) - 1; never silent.
std::vector<qint16> Numbered(int frames)
{
    std::vector<qint16> s(2 * size_t(frames));
    for (int n = 0; n < frames; ++n) {
        s[2 * size_t(n)] = qint16(n % 30000 + 1);
        s[2 * size_t(n) + 1] = qint16(-(n / 30000) - 1);
    }
    return s;
}

struct Heard {
    std::vector<qint64> numbers;  // the numbered frames recorded, silence left out
    quint64 lost = 0;             // what the input says it lost
    quint64 gaps = 0;             // frames missing between the first and the last number
};

// True when the recorded header holds any numbered frame.
bool HoldsPlay(const WAVEHDR *h)
{
    const auto *s = reinterpret_cast<const qint16 *>(h->lpData);
    for (size_t i = 0; i + 1 < h->dwBytesRecorded / 2; i += 2)
        if (s[i] != 0)
            return true;
    return false;
}

// Plays `frames` numbered frames and records them with `buffers` headers of `bufferFrames`
// frames, given back as soon as they return, except that the first one with any of the play in it
// is kept for holdMs before it or any later one is given back: a consumer that stalls once. A
// free-running clock passes the stalled consumer over after 20 ms of its stall, and waits as long
// as the clock says for the rest.
Heard PlayNumbered(int frames, int buffers, int bufferFrames, int holdMs)
{
    const TLoopbackClock clock = LoopbackClock();
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    EXPECT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<std::vector<qint16>> data(size_t(buffers), std::vector<qint16>(2 * size_t(bufferFrames)));
    std::vector<WAVEHDR> headers(static_cast<size_t>(buffers));
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = reinterpret_cast<char *>(data[i].data());
        headers[i].dwBufferLength = quint32(data[i].size() * 2);
        waveInPrepareHeader(in, &headers[i]);
        waveInAddBuffer(in, &headers[i]);
    }
    waveInStart(in);
    EXPECT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> play = Numbered(frames);
    WAVEHDR p;
    Write(out, p, play);

    Heard heard;
    const auto take = [&](const WAVEHDR *h) {
        const auto *s = reinterpret_cast<const qint16 *>(h->lpData);
        for (size_t i = 0; i + 1 < h->dwBytesRecorded / 2; i += 2)
            if (s[i] != 0)
                heard.numbers.push_back(qint64(-s[i + 1] - 1) * 30000 + s[i] - 1);
    };
    // Two headers more after the play: a loss is told once a later frame is recorded.
    bool held = false, played = false;
    int after = 0;
    Msg m;
    while (after < 2 && NextBufferMessage(m)) {
        if (m.message == MM_WOM_DONE) {
            played = true;
            continue;
        }
        WAVEHDR *h = HeaderOf(m);
        // The stall comes with the first header that holds any of the play: the input may have
        // recorded silence before the play began (a free-running clock fills its buffers at once),
        // and a stall then would let the play pass unheard.
        if (!held && HoldsPlay(h)) {
            held = true;
            if (holdMs > 0 && clock.freeRunning)
                SetLoopbackClock({true, clock.speed, 20});
            QThread::msleep(holdMs);
            SetLoopbackClock(clock);
        }
        take(h);
        waveInAddBuffer(in, h);
        after += played;
    }
    EXPECT_TRUE(played);
    // Whatever the play left in the headers comes back with the stop.
    waveInStop(in);
    waveInReset(in);
    while (NextMessage(m, 100))
        if (m.message == MM_WIM_DATA)
            take(HeaderOf(m));
    EXPECT_EQ(waveInGetLostFrames(in, &heard.lost), MMSYSERR_NOERROR);
    waveInClose(in);
    waveOutClose(out);
    DrainMessages();
    for (size_t i = 1; i < heard.numbers.size(); ++i)
        heard.gaps += quint64(heard.numbers[i] - heard.numbers[i - 1] - 1);
    return heard;
}

}  // namespace

// A consumer that keeps its buffers too long is told how many frames it lost, on either clock;
// one with buffers enough gets every frame of the play, in order, and is told of no loss.
TEST_F(Loopback, LostFramesAreCountedForAStalledConsumerOnly)
{
    // Paced, the play goes on while the consumer is stalled and loses its middle; free running,
    // the stalled consumer holds the time line until it is passed over, and the play then races
    // to its end unheard.
    const struct {
        const char *name;
        TLoopbackClock clock;
        bool gap;
    } clocks[] = {{"paced", {false, 4.0, 2000}, true}, {"free running", {true, 1.0, 2000}, false}};
    for (const auto &c : clocks) {
        SCOPED_TRACE(c.name);
        SetLoopbackClock(c.clock);
        const Heard stalled = [] {
            const Retake::LossAllowed losing;
            return PlayNumbered(96000, 2, 480, 300);
        }();
        ASSERT_FALSE(stalled.numbers.empty());
        EXPECT_GT(stalled.lost, 0u);
        if (c.gap) {
            EXPECT_GT(stalled.gaps, 0u);
        }
        // Every frame missing from the play is counted (a loss in the silence after it may be too).
        EXPECT_GE(stalled.lost, stalled.gaps);

        const Heard healthy = PlayNumbered(96000, 15, 4096, 0);
        EXPECT_EQ(healthy.lost, 0u);
        ASSERT_EQ(healthy.numbers.size(), 96000u);
        for (size_t i = 0; i < healthy.numbers.size(); ++i)
            ASSERT_EQ(healthy.numbers[i], qint64(i));
    }
}

// On the loopback's one time line an output accounts for the time of every block an input records
// with it: one it played through is accounted for the moment the block comes back, even with the
// clock held right after. Once its play ran dry, a block heard in the silence is not: the output is
// missing until it plays again (the gap is then counted as starved) or its owner resets it (a play
// that ended: nothing is counted).
TEST_F(Loopback, AnOutputAccountsForTheTimeOfEveryBlockHeardWithIt)
{
    SetLoopbackClock({true, 1.0, 250});
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<std::vector<char>> data(4, std::vector<char>(4800 * 4));
    std::vector<WAVEHDR> blocks(data.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].lpData = data[i].data();
        blocks[i].dwBufferLength = quint32(data[i].size());
        waveInPrepareHeader(in, &blocks[i]);
        waveInAddBuffer(in, &blocks[i]);
    }
    waveInStart(in);
    std::vector<qint16> tone = Sine(48000, 2, 0.01, 10000), shortTone = Sine(480, 2, 0.01, 10000),
                        again = Sine(480, 2, 0.01, 10000);
    WAVEHDR toneHeader, shortHeader, againHeader;
    Write(out, toneHeader, tone);
    // The next block's end, or the next play's return; every block goes back to the input at once,
    // so the input never holds the time line.
    const auto next = [&](const WAVEHDR *played, WaveTime *heard) {
        Msg m;
        while (NextBufferMessage(m)) {
            if (m.message == MM_WIM_DATA) {
                WAVEHDR *h = HeaderOf(m);
                if (heard) {
                    *heard = h->doneTime;
                    waveInAddBuffer(in, h);
                    return true;
                }
                waveInAddBuffer(in, h);
            } else if (played && HeaderOf(m) == played) {
                return true;
            }
        }
        return false;
    };
    const auto account = [](WaveTime until) {
        WAVEOUTACCOUNT a;
        EXPECT_EQ(waveOutGetProcessAccount(until, &a), MMSYSERR_NOERROR);
        return a;
    };

    WaveTime heard;
    ASSERT_TRUE(next(nullptr, &heard));
    SetLoopbackClock({false, 1e-6, 250});
    EXPECT_EQ(account(heard).pendingOutputs, 0u) << "played through the block";
    const WAVEOUTACCOUNT ahead = account(std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(ahead.pendingOutputs, 1u) << "the held device has not played that far";
    EXPECT_EQ(ahead.silentDevices, 1u);
    EXPECT_EQ(ahead.dryOutputs, 0u);
    SetLoopbackClock({true, 1.0, 250});

    // A short play, then silence for want of data.
    waveOutReset(out);
    Write(out, shortHeader, shortTone);
    ASSERT_TRUE(next(&shortHeader, nullptr));
    ASSERT_TRUE(next(nullptr, &heard));
    const WAVEOUTACCOUNT dry = account(heard);
    EXPECT_EQ(dry.pendingOutputs, 1u);
    EXPECT_EQ(dry.dryOutputs, 1u);
    EXPECT_GT(dry.unsettledFrames, 0u);
    quint64 starved = 0;
    ASSERT_EQ(waveOutGetStarvedFrames(out, &starved), MMSYSERR_NOERROR);
    EXPECT_EQ(starved, 0u) << "not yet counted";

    Write(out, againHeader, again);
    ASSERT_TRUE(next(&againHeader, nullptr));
    EXPECT_EQ(account(heard).pendingOutputs, 0u) << "the output played again";
    ASSERT_EQ(waveOutGetStarvedFrames(out, &starved), MMSYSERR_NOERROR);
    EXPECT_GE(starved, dry.unsettledFrames) << "the gap is counted";

    ASSERT_TRUE(next(nullptr, &heard));
    EXPECT_EQ(account(heard).dryOutputs, 1u) << "dry again after the second play";
    waveOutReset(out);
    EXPECT_EQ(account(heard).pendingOutputs, 0u) << "its owner ended the play";
    quint64 after = 0;
    ASSERT_EQ(waveOutGetStarvedFrames(out, &after), MMSYSERR_NOERROR);
    EXPECT_EQ(after, starved);
    waveOutClose(out);
    waveInReset(in);
    waveInClose(in);
}
