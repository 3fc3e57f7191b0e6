// One swept-sine measurement's whole analysis, as the instrument runs it on the GUI thread after the
// recording: the capture file read and trimmed, the sweep's play found in it and transformed (two
// FFTs of N points), the part of the sweep its reference carried read, then the display traces
// formed. BM_SweepAnalysis/r for the resolutions 0, 1, 2 (N = 131072, 262144, 524288) of a 16-bit
// stereo recording at 48000 Hz of a 10 Hz - 20 kHz sweep: channel A the sweep, channel B the sweep
// through a divider.
// Writing the capture file again before each run is not timed.
//
// Beside it, in interleaved rounds (bench/Sidebyside.h), the reference: the same analysis with its
// two transforms made by FFTW r2c plans (FFTW_ESTIMATE: measuring at these lengths takes minutes).
// Its time is that of our analysis less our two real transforms of N points plus FFTW's two, the
// three timed in the same rounds and taken at their minima (and medians), so both sides share every
// other step.
#include "audio/Sweeprender.h"
#include "bench/Sidebyside.h"
#include "dsp/Fourier.h"
#include "dsp/Sweepanalysis.h"
#include "dsp/Wavfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>

namespace {

// The recording of the second play: the sweep plus 50 ms, 16-bit stereo.
QByteArray Recording(int n)
{
    streamdata format;
    format.sampleRate = 48000;
    format.bitsPerSample = 16;
    format.channels = 1;
    sweepdata sweep;
    sweep.startFrequency = 10;
    sweep.stopFrequency = 20000;
    sweep.duration = double(n) / format.sampleRate;
    sweep.level = -6;
    const std::vector<char> mono = RenderSweep(format, sweep);
    const std::size_t frames = mono.size() / 2 + 2400;
    QByteArray data(int(frames * 4), '\0');
    for (std::size_t f = 0; f < mono.size() / 2; ++f) {
        qint16 a;
        std::memcpy(&a, &mono[2 * f], 2);
        const qint16 b = qint16(a / 10);
        std::memcpy(data.data() + 4 * f, &a, 2);
        std::memcpy(data.data() + 4 * f + 2, &b, 2);
    }
    return data;
}

bool WriteCapture(const QString &name, const QByteArray &data)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    wavinfo info;
    info.channels = 2;
    info.sampleRate = 48000;
    info.bitsPerSample = 16;
    info.frameCount = quint32(data.size() / 4);
    return WriteWavHeader(file, info) && file.write(data) == data.size();
}

void BM_SweepAnalysis(benchmark::State &state)
{
    const int resolution = int(state.range(0));
    const int n = SweepResolution(resolution).sweepLength;
    const QByteArray data = Recording(n);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("capture.wav"));
    sweeptraceparams p;
    p.resolution = resolution;
    p.sweepStart = 10;
    p.sweepStop = 20000;
    p.referenceResistor = 680;

    const std::size_t size = std::size_t(n);
    std::vector<float> x(size, 0.25f), re(size / 2 + 1), im(size / 2 + 1);
    float *in = fftwf_alloc_real(size);
    fftwf_complex *out = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::copy(x.begin(), x.end(), in);
    bool written = true;
    std::vector<double> ours, ourTransforms, fftwTransforms;
    for (auto _ : state) {
        written = written && WriteCapture(name, data);
        const double whole = bench::Seconds([&] {
            sweepspectra spectra;
            AnalyzeCaptureFile(name, n, 0, spectra, {10, 20000, 48000});
            sweeptraces traces;
            benchmark::DoNotOptimize(
                ComputeSweepTraces(spectra.reA, spectra.imA, spectra.reB, spectra.imB, p, traces));
        });
        const double part = bench::Seconds([&] {
            fft_real_float(uint32_t(n), x.data(), re.data(), im.data());
            fft_real_float(uint32_t(n), x.data(), re.data(), im.data());
        });
        const double fftw = bench::Seconds([&] {
            fftwf_execute(plan);
            fftwf_execute(plan);
        });
        ours.push_back(whole);
        ourTransforms.push_back(part);
        fftwTransforms.push_back(fftw);
    }
    bench::ReportReplaced(state, ours, ourTransforms, fftwTransforms);
    if (!written)
        state.SkipWithError("the capture file cannot be written");
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

}  // namespace

BENCHMARK(BM_SweepAnalysis)->Arg(0)->Arg(1)->Arg(2)->Iterations(15)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
