// ixo-loopcheck [device-under-test]: plays a logarithmic sweep on the loopback output through the
// simulated device under test (default "lowpass=1000"; the text form of IXO_LOOPBACK_DUT),
// records it on the loopback input and prints the gain at a few frequencies. The loopback runs
// faster than real time. Exit code 0 when the measurement ran, 1 when it failed, 2 on bad usage.
#include "audio/Meascapturethread.h"
#include "audio/Sweepthread.h"
#include "dsp/Wavfile.h"
#include "platform/Loopback.h"
#include "platform/Loopbackdut.h"
#include "platform/Regularfile.h"
#include "platform/Workerthread.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr qint32 Rate = 48000;

std::vector<double> ReadSamples(const QString &name)
{
    wavinfo info;
    if (ReadWavHeader(name, info) != 0 || info.bitsPerSample != 16 || info.channels != 1)
        return {};
    QFile f(name);
    if (!OpenRegularFile(f) || !f.seek(info.dataOffset))
        return {};
    const QByteArray bytes = f.read(info.dataBytes);
    std::vector<double> out(size_t(bytes.size()) / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        qint16 v;
        std::memcpy(&v, bytes.constData() + 2 * i, 2);
        out[i] = v;
    }
    return out;
}

std::complex<double> Dtft(const std::vector<double> &x, double f)
{
    std::complex<double> sum;
    const double w = -2 * M_PI * f / Rate;
    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar(1.0, w * double(n));
    return sum;
}

int Fail(const QString &text)
{
    std::fprintf(stderr, "ixo-loopcheck: %s\n", qPrintable(text));
    return 1;
}

// What the check cannot measure at its rate: a filter at or above half the rate, a biquad whose
// poles lie on or outside the unit circle (its output grows without bound). Empty when usable.
QString Unmeasurable(const LoopbackDut &dut)
{
    for (const LoopbackBiquad &f : dut.filters) {
        if (f.kind != LoopbackBiquad::Coefficients && f.frequency >= Rate / 2.0)
            return QStringLiteral("filter frequency %1 Hz is not below half the rate (%2 Hz)").arg(f.frequency).arg(Rate / 2);
        if (f.kind == LoopbackBiquad::Coefficients && !(std::fabs(f.a2) < 1 && std::fabs(f.a1) < 1 + f.a2))
            return QStringLiteral("biquad: the filter is unstable");
    }
    return QString();
}

int Check(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")))) {
        std::fprintf(stderr, "usage: ixo-loopcheck [device-under-test, e.g. \"lowpass=1000;gain=-6\"]\n");
        return 2;
    }
    QString error;
    const auto dut = ParseLoopbackDut(argc == 2 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("lowpass=1000"),
                                      &error);
    if (dut)
        error = Unmeasurable(*dut);
    if (!dut || !error.isEmpty()) {
        std::fprintf(stderr, "ixo-loopcheck: %s\n", qPrintable(error));
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return Fail(QStringLiteral("no temporary folder"));

    SetAudioBackends(LoopbackOnly);
    SetLoopbackClock({true, 1.0, 250});
    SetLoopbackDut(*dut);

    sweepdata sweep;
    sweep.startFrequency = 10;
    sweep.stopFrequency = 22000;
    sweep.duration = 1.0;
    sweep.postSilence = 200;
    sweep.interpolation = 1;
    sweep.level = -6;
    sweep.fileName = dir.filePath("stimulus.wav");
    streamdata out;
    out.deviceId = qint32(LoopbackOutputDeviceId());
    out.sampleRate = Rate;
    out.bitsPerSample = 16;
    out.channels = 1;
    streamdata in = out;
    in.deviceId = qint32(LoopbackInputDeviceId());

    const QString response = dir.filePath("response.wav");
    auto capture = std::make_shared<TMeasureCaptureThread>(true, in, sweep.duration, sweep.postSilence / 1000,
                                                           0, response);
    auto player = std::make_shared<TSweepThread>(true, out, sweep);
    if (capture->Failed())
        return Fail(capture->LastError());
    if (player->Failed())
        return Fail(player->LastError());
    player->ListenerThreadId = capture->ThreadID();
    capture->Start();
    player->Start();
    capture->WaitFor();
    PostThreadMessage(player->ThreadID(), WM_QUIT, 0, 0);
    player->WaitFor();
    if (capture->Failed())
        return Fail(capture->LastError());

    const std::vector<double> stimulus = ReadSamples(sweep.fileName);
    const std::vector<double> recorded = ReadSamples(response);
    if (stimulus.empty() || recorded.size() != stimulus.size())
        return Fail(QStringLiteral("the recording does not match the stimulus"));
    std::printf("device under test: %s\n", argc == 2 ? argv[1] : "lowpass=1000");
    bool measured = true;
    for (const double f : {50.0, 100.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
        const double gain = 20 * std::log10(std::abs(Dtft(recorded, f) / Dtft(stimulus, f)));
        std::printf("%8.0f Hz  %7.2f dB\n", f, gain);
        measured = measured && std::isfinite(gain);
    }
    // A silent recording (or one with no stimulus to compare) is no measurement.
    return measured ? 0 : Fail(QStringLiteral("the response has no finite gain at every frequency"));
}

}  // namespace

int main(int argc, char **argv)
{
    const int code = Check(argc, argv);
    // A thread that has ended may still be freeing itself.
    TWorkerThread::WaitForClosingThreads();
    return code;
}
