// Shared pieces of the tests that run live instruments through the real main frame on the loopback:
// the frame with the loopback running as fast as the streams allow, a listener that records what
// the loopback plays, editing an instrument's rows through the property window as a user does,
// and the sequencer's side of the thread messages.
#pragma once

#include "Guiwait.h"
#include "Instrumenttesthelpers.h"
#include "audio/Capturethread.h"
#include "framework/Ixomessages.h"
#include "framework/Objectprop_frm.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "instruments/generator/Siggen_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "platform/Mixer.h"
#include "settings/Config.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>

#include <chrono>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <vector>

// Records 16-bit stereo frames from the loopback's input at the given rate, in buffers of
// BufferFrames. Its ring (15 buffers, 5 s at 48 kHz) holds far more than the loopback delivers at
// once after a stall (0.1 s), so a listener kept from running for a while on a busy machine still
// loses nothing; Lost() tells if it ever did.
class LoopbackListener : public TMessageTarget
{
public:
    static constexpr int BufferFrames = 16384;

    explicit LoopbackListener(int rate = 48000)
    {
        streamdata s;
        s.deviceId = qint32(LoopbackInputDeviceId());
        s.sampleRate = rate;
        s.bitsPerSample = 16;
        s.channels = 2;
        s.lastBuffer = TCaptureThread::MaxBuffers - 1;
        s.bufferSize = BufferFrames * 4;
        thread = std::make_shared<TCaptureThread>(true, 0, s, this, &Callback);
        EXPECT_FALSE(thread->Failed());
        thread->Start();
        // Recording once the first buffer is in, so that it hears what is played from now on.
        EXPECT_TRUE(Until([&] { return Frames() > 0; }));
    }
    ~LoopbackListener() override
    {
        PostThreadMessage(thread->ThreadID(), WM_QUIT, 0, 0);
        thread->WaitFor();
    }
    qintptr WndProc(quint32, quintptr, qintptr) override { return 0; }

    // Frames the capture lost for want of a free buffer.
    quint64 Lost() const { return thread->LostFrames(); }
    size_t Frames() const
    {
        std::lock_guard lock(mutex);
        return samples.size() / 2;
    }
    void Clear()
    {
        std::lock_guard lock(mutex);
        samples.clear();
    }
    // Channel ch (0 A, 1 B) of frames [from, from + count).
    std::vector<double> Channel(int ch, size_t from, size_t count) const
    {
        std::lock_guard lock(mutex);
        std::vector<double> out;
        for (size_t f = from; f < from + count && 2 * f + 1 < samples.size(); ++f)
            out.push_back(samples[2 * f + size_t(ch)] / 32767.0);
        return out;
    }
    // Waits until every frame the loopback had recorded when called is delivered: the ring may
    // hold that many frames not yet handed over, so a ring's worth more.
    bool Settle()
    {
        const size_t until = Frames() + size_t(TCaptureThread::MaxBuffers) * BufferFrames;
        return Until([&] { return Frames() >= until; });
    }
    // Waits until `count` frames past `skip` are in; then channel ch of them.
    std::vector<double> Record(int ch, size_t count, size_t skip = 4800)
    {
        EXPECT_TRUE(Until([&] { return Frames() >= skip + count; }));
        return Channel(ch, skip, count);
    }

    std::shared_ptr<TCaptureThread> thread;

private:
    static void Callback(WAVEHDR *h, TMessageTarget *owner)
    {
        auto *self = static_cast<LoopbackListener *>(owner);
        const auto *s = reinterpret_cast<const qint16 *>(h->lpData);
        std::lock_guard lock(self->mutex);
        self->samples.insert(self->samples.end(), s, s + h->dwBytesRecorded / 2);
    }
    mutable std::mutex mutex;
    std::vector<qint16> samples;
};

// Amplitude (fraction of full scale) of the frequency f in x, sampled at rate.
inline double Amplitude(const std::vector<double> &x, double f, double rate = 48000)
{
    std::complex<double> sum = 0;
    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar(1.0, -2 * std::numbers::pi * f * double(n) / rate);
    return x.empty() ? 0 : 2 * std::abs(sum) / double(x.size());
}

inline double Rms(const std::vector<double> &x)
{
    double s = 0;
    for (double v : x)
        s += v * v;
    return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

inline double Db(double ratio)
{
    return 20 * std::log10(ratio);
}

// The main frame with live instruments on the loopback at 48000 Hz, 16 bits.
class LiveFrameTest : public FrameTest
{
protected:
    void SetUp() override
    {
        SetAudioBackends(LoopbackOnly);  // every level and volume back to unity
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
        FrameTest::SetUp();  // roots the settings in a folder of the test's own
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        Posted();  // what an earlier test left in this thread's queue
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        SetLoopbackClock({});
        SetAudioBackends(LoopbackOnly);
    }

    // Runs the ribbon command that makes an instrument, answering its name box with name.
    template <class Form> Form *Make(const char *action, const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger(action);
        auto *form = frame->findChild<Form *>(name);
        EXPECT_TRUE(form) << action;
        return form;
    }

    // The generator from the ribbon, started, playing a sine on both channels at f Hz and dbfs,
    // channel B shifted by phase degrees.
    TSignalGeneratorForm *Generate(double f, double dbfs, double phase = 0)
    {
        auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Gen"));
        if (!gen)
            return nullptr;
        Edit(gen, 5, QString::number(f, 'g', 12));
        Edit(gen, 6, QString::number(f, 'g', 12));
        Edit(gen, 8, QString::number(phase));
        Edit(gen, 9, QString::number(dbfs));
        Trigger("actStart");
        EXPECT_TRUE(gen->IsRunning());
        return gen;
    }

    // Makes form the active window, as a click on it does.
    void Activate(QWidget *form)
    {
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
    }

    TObjectPropForm *Properties() const { return static_cast<TObjectPropForm *>(frame->PropertyWindow()); }

    // The property window's row of form, once it shows form's list.
    TPropertyRow *Row(TBaseIxoForm *form, int index)
    {
        TObjectPropForm *window = Properties();
        EXPECT_TRUE(Until([&] { return window->ShownForm == form && !window->IsLoading(); }));
        return window->ScrollBox1->Row(index);
    }

    // Edits row index of form's list in the property window as a user does, and commits it.
    void Edit(TBaseIxoForm *form, int index, const QString &value)
    {
        TPropertyRow *row = Row(form, index);
        ASSERT_TRUE(row) << index;
        if (row->type == 8 || row->type == 15) {
            const double v = value.toDouble();
            row->PropBar->setValue(int(std::lround(row->type == 8 ? v * std::pow(10.0, row->decimals) : v)));
        } else if (row->type == 13 || row->type == 14) {
            row->PropText->setText(value);  // typed over the file dialog's answer
            row->CommitValue();
        } else {
            row->SetValueText(value);
            row->CommitValue();
        }
    }

    // The sequencer's side: the test's own queue, and what instruments posted to it.
    ThreadId SequencerQueue() { return CurrentThreadId(); }
    std::vector<Msg> Posted()
    {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            got.push_back(m);
        return got;
    }
    static int Count(const std::vector<Msg> &messages, quint32 message)
    {
        int n = 0;
        for (const Msg &m : messages)
            n += m.message == message;
        return n;
    }
};

// mpg123's decoding of an MP3 into wav, or false when mpg123 is missing or fails.
inline bool DecodeMp3(const QString &mp3, const QString &wav)
{
    const QString mpg123 = QStandardPaths::findExecutable(QStringLiteral("mpg123"));
    if (mpg123.isEmpty())
        return false;
    QProcess p;
    p.start(mpg123, {QStringLiteral("-q"), QStringLiteral("-w"), wav, mp3});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}
