#include "platform/Portaudiobackend.h"

#include "platform/Wavedevicesamples.h"
#include "platform/Wavedevicestream.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// ALSA and PortAudio print probing errors for every device they cannot open; those are expected
// and mean nothing to the user, so stderr points at /dev/null while PortAudio probes.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (saved >= 0) {
            dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
    }
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved = -1;
};

PaSampleFormat sampleFormat(int bits)
{
    switch (bits) {
    case 8:
        return paUInt8;
    case 16:
        return paInt16;
    case 24:
        return paInt24;
    default:
        return paInt32;
    }
}

MMRESULT result(PaError e)
{
    switch (e) {
    case paNoError:
        return MMSYSERR_NOERROR;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount:
    case paBadIODeviceCombination:
        return WAVERR_BADFORMAT;
    case paDeviceUnavailable:
        return MMSYSERR_ALLOCATED;
    case paInsufficientMemory:
        return MMSYSERR_NOMEM;
    case paInvalidDevice:
        return MMSYSERR_BADDEVICEID;
    default:
        return MMSYSERR_ERROR;
    }
}

bool onJack(int device)
{
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo *api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    return api && api->type == paJACK;
}

// What an input asks PortAudio for, when not the stream's own format. PortAudio's conversions to
// integers cut the fraction off, so every sample would come out up to a step nearer zero than
// the loopback stores it: samples of a float device (JACK) are taken as they are and rounded here,
// and 8-bit samples of other devices are rounded here from 16 bits.
PaSampleFormat inputConversion(int device, int bits)
{
    if (onJack(device))
        return paFloat32;
    return bits == 8 ? paInt16 : 0;
}

PaStreamParameters parameters(int device, bool input, const WAVEFORMATEX &format)
{
    const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
    PaStreamParameters p{};
    p.device = device;
    p.channelCount = format.nChannels;
    const PaSampleFormat converted = input ? inputConversion(device, format.wBitsPerSample) : 0;
    p.sampleFormat = converted ? converted : sampleFormat(format.wBitsPerSample);
    p.suggestedLatency = info ? (input ? info->defaultHighInputLatency : info->defaultHighOutputLatency)
                              : 0.1;
    return p;
}

// samples of `from` (paFloat32 or paInt16) to PCM of `bits`, rounded and clipped.
void convertInput(const void *src, PaSampleFormat from, char *dst, size_t samples, int bits)
{
    const double full = std::ldexp(1.0, bits - 1);
    const int width = bits / 8;
    for (size_t i = 0; i < samples; ++i) {
        const double x = from == paFloat32 ? double(static_cast<const float *>(src)[i])
                                           : static_cast<const qint16 *>(src)[i] / 32768.0;
        const qint64 v = std::clamp<qint64>(std::llround(x * full), qint64(-full), qint64(full) - 1);
        if (bits == 8) {
            dst[i] = char(quint8(v + 128));
            continue;
        }
        for (int k = 0; k < width; ++k)
            dst[i * size_t(width) + size_t(k)] = char(quint8(quint64(v) >> (8 * k)));
    }
}

}  // namespace

struct TPortaudioBackend::Open {
    PaStream *pa = nullptr;
    std::shared_ptr<TWaveStream> stream;
    std::vector<char> buffer;   // input frames before they are scaled and stored
    bool jack = false;          // on the JACK host API
    PaSampleFormat conversion = 0;  // input: what PortAudio delivers, when not the stream's format
    bool failed = false;        // the device went away; the stream has been failed
    double nextAdcTime = 0;     // input: when the frame after the last callback's was sampled
    double nextDacTime = 0;     // output: when the frame after the last callback's was to sound

    // Frames the device lost before this callback's, as far as its clock tells: the gap between
    // where the last callback ended and where this one begins, and at least one frame when the
    // host gives no usable times (JACK says 0).
    static qint64 gapFrames(double begins, double expected, double rate)
    {
        if (!(begins > 0) || !(expected > 0))
            return 1;
        return std::max<qint64>(1, std::llround((begins - expected) * rate));
    }
    qint64 overflowFrames(const PaStreamCallbackTimeInfo *time, double rate) const
    {
        return gapFrames(time ? time->inputBufferAdcTime : 0, nextAdcTime, rate);
    }

    static int callback(const void *in, void *out, unsigned long frames,
                        const PaStreamCallbackTimeInfo *time, PaStreamCallbackFlags flags, void *user)
    {
        auto *self = static_cast<Open *>(user);
        TWaveStream &s = *self->stream;
        const WAVEFORMATEX &f = s.Format();
        const int n = int(frames);
        const auto gains = s.Gains();
        if (out) {
            // Silence the device played for want of our data is a starved output, as a gap
            // between the buffers its owner queued is.
            if (flags & paOutputUnderflow)
                s.Underflowed(gapFrames(time ? time->outputBufferDacTime : 0, self->nextDacTime, f.nSamplesPerSec));
            if (time && time->outputBufferDacTime > 0)
                self->nextDacTime = time->outputBufferDacTime + double(n) / f.nSamplesPerSec;
            s.Pull(static_cast<char *>(out), n);
            s.ReturnPlayed();
            ScaleWaveFrames(static_cast<char *>(out), f, n, gains[0], gains[1]);
        } else if (in) {
            const size_t bytes = size_t(n) * f.nBlockAlign;
            if (self->buffer.size() < bytes)
                self->buffer.resize(bytes);
            if (self->conversion)
                convertInput(in, self->conversion, self->buffer.data(), size_t(n) * f.nChannels,
                             f.wBitsPerSample);
            else
                std::copy_n(static_cast<const char *>(in), bytes, self->buffer.data());
            // A mixer level below full scales a clip at the converter away from the ends of the
            // range, where the recording could no longer tell it: it is judged before the gain.
            const quint32 clipped =
                gains[0] < 1.0 || gains[1] < 1.0 ? ClippedChannels(self->buffer.data(), f, n) : 0u;
            ScaleWaveFrames(self->buffer.data(), f, n, gains[0], gains[1]);
            // An overrun of the device is a loss in the recording, told as one of our own is.
            if (flags & paInputOverflow)
                s.Overflowed(self->overflowFrames(time, f.nSamplesPerSec));
            s.Push(self->buffer.data(), n, clipped);
            if (time && time->inputBufferAdcTime > 0)
                self->nextAdcTime = time->inputBufferAdcTime + double(n) / f.nSamplesPerSec;
        }
        return paContinue;
    }
};

TPortaudioBackend &TPortaudioBackend::Instance()
{
    static TPortaudioBackend *instance = new TPortaudioBackend;
    return *instance;
}

bool TPortaudioBackend::initialise()
{
    if (!tried) {
        tried = true;
        QuietStderr quiet;
        ready = Pa_Initialize() == paNoError;
    }
    return ready;
}

QList<TWaveDeviceInfo> TPortaudioBackend::Devices(bool input)
{
    std::lock_guard lock(mutex);
    std::vector<int> &list = input ? inputs : outputs;
    list.clear();
    QList<TWaveDeviceInfo> result;
    if (!initialise())
        return result;
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
        const int channels = info ? (input ? info->maxInputChannels : info->maxOutputChannels) : 0;
        if (channels <= 0)
            continue;
        TWaveDeviceInfo d;
        d.name = QString::fromUtf8(info->name);
        d.channels = qMin(channels, 2);
        // Nominal: every standard rate at 8 and 16 bits for the channels the device has.
        d.formats = d.channels >= 2 ? 0xFFFFF : 0x55555;
        result << d;
        list.push_back(i);
    }
    return result;
}

int TPortaudioBackend::paDevice(bool input, int index)
{
    const std::vector<int> &list = input ? inputs : outputs;
    return index >= 0 && size_t(index) < list.size() ? list[size_t(index)] : -1;
}

MMRESULT TPortaudioBackend::Query(bool input, int index, const WAVEFORMATEX &format)
{
    std::lock_guard lock(mutex);
    const int device = paDevice(input, index);
    if (!ready || device < 0)
        return MMSYSERR_BADDEVICEID;
    const PaStreamParameters p = parameters(device, input, format);
    QuietStderr quiet;
    return Pa_IsFormatSupported(input ? &p : nullptr, input ? nullptr : &p, format.nSamplesPerSec)
                   == paFormatIsSupported
               ? MMSYSERR_NOERROR
               : WAVERR_BADFORMAT;
}

MMRESULT TPortaudioBackend::Attach(bool input, int index, const std::shared_ptr<TWaveStream> &stream)
{
    std::lock_guard lock(mutex);
    const int device = paDevice(input, index);
    if (!ready || device < 0)
        return MMSYSERR_BADDEVICEID;
    const WAVEFORMATEX &format = stream->Format();
    const PaStreamParameters p = parameters(device, input, format);
    auto o = std::make_unique<Open>();
    o->stream = stream;
    o->jack = onJack(device);
    o->conversion = input ? inputConversion(device, format.wBitsPerSample) : 0;
    o->buffer.resize(size_t(8192) * format.nBlockAlign);
    PaError e;
    {
        QuietStderr quiet;
        e = Pa_OpenStream(&o->pa, input ? &p : nullptr, input ? nullptr : &p, format.nSamplesPerSec,
                          paFramesPerBufferUnspecified, paDitherOff, &Open::callback, o.get());
        if (e == paNoError) {
            e = Pa_StartStream(o->pa);
            if (e != paNoError)
                Pa_CloseStream(o->pa);
        }
    }
    if (e != paNoError)
        return result(e);
    open[stream.get()] = std::move(o);
    if (!watching) {
        watching = true;
        std::thread([this] { watch(); }).detach();
    }
    changed.notify_all();
    return MMSYSERR_NOERROR;
}

void TPortaudioBackend::Detach(TWaveStream *stream)
{
    std::unique_ptr<Open> o;
    {
        std::lock_guard lock(mutex);
        const auto it = open.find(stream);
        if (it == open.end())
            return;
        o = std::move(it->second);
        open.erase(it);
        if (lost(*o) && o->jack) {
            // Stopping it would wait for a server cycle that never comes.
            abandoned.push_back(std::move(o));
            return;
        }
    }
    // Abort returns once the callback has run for the last time.
    Pa_AbortStream(o->pa);
    Pa_CloseStream(o->pa);
}

bool TPortaudioBackend::lost(Open &o)
{
    // Every stream here was started and is stopped only by Detach: one that no longer runs lost
    // its device.
    if (!o.failed && Pa_IsStreamActive(o.pa) != 1) {
        o.failed = true;
        o.stream->Fail(MMSYSERR_NODRIVER);
    }
    return o.failed;
}

void TPortaudioBackend::watch()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (open.empty())
            changed.wait(lock, [this] { return !open.empty(); });
        else
            changed.wait_for(lock, std::chrono::milliseconds(WatchMs));
        for (auto &entry : open)
            lost(*entry.second);
    }
}
