#include "platform/Rateconverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

struct TRateConverter::State {
    SRC_STATE *src = nullptr;
    ~State()
    {
        if (src)
            src_delete(src);
    }
};

TRateConverter::TRateConverter(double fromRate, double toRate)
    : state_(std::make_unique<State>()), ratio_(toRate / fromRate)
{
    int error = 0;
    state_->src = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
    if (!state_->src)
        throw std::runtime_error(src_strerror(error));
    // The cushion, and two source frames for the rounding of the two sides' steps.
    const int cushion = Cushion + 2 * int(std::ceil(ratio_));
    queue_.assign(2 * size_t(cushion), 0.0f);
    // Silence runs the filter in: from now on a frame written comes out at once.
    runIn_ = int(std::ceil(RunIn * std::max(1.0, 1.0 / ratio_)));
    const std::vector<float> silence(2 * size_t(runIn_), 0.0f);
    Convert(silence.data(), runIn_);
    level_ = Queued();
}

TRateConverter::~TRateConverter() = default;

void TRateConverter::Convert(const float *interleaved, int frames)
{
    out_.resize(2 * size_t(std::ceil(frames * ratio_) + 64));
    SRC_DATA d{};
    d.data_in = interleaved;
    d.input_frames = frames;
    d.src_ratio = ratio_;
    while (d.input_frames > 0) {
        d.data_out = out_.data();
        d.output_frames = long(out_.size() / 2);
        if (src_process(state_->src, &d) != 0)
            return;
        queue_.insert(queue_.end(), out_.begin(), out_.begin() + 2 * d.output_frames_gen);
        if (d.input_frames_used == 0 && d.output_frames_gen == 0)
            break;
        d.data_in += 2 * d.input_frames_used;
        d.input_frames -= d.input_frames_used;
    }
}

void TRateConverter::Write(const double *a, const double *b, int frames)
{
    if (frames <= 0 || finished_)
        return;
    in_.resize(2 * size_t(frames));
    for (int i = 0; i < frames; ++i) {
        in_[2 * size_t(i)] = float(a[i]);
        in_[2 * size_t(i) + 1] = float(b[i]);
    }
    Convert(in_.data(), frames);
}

void TRateConverter::Finish()
{
    if (finished_)
        return;
    // As much silence as ran the filter in pushes the last frames written out of it.
    const std::vector<float> silence(2 * size_t(runIn_), 0.0f);
    Convert(silence.data(), runIn_);
    finished_ = true;
}

void TRateConverter::AddTo(double *a, double *b, int frames)
{
    const int n = std::min(frames, Queued());
    const float *q = queue_.data() + 2 * read_;
    for (int i = 0; i < n; ++i) {
        a[i] += q[2 * size_t(i)];
        b[i] += q[2 * size_t(i) + 1];
    }
    read_ += size_t(n);
    // Far more than the level between steps means the sides drifted apart, and the oldest frames
    // go. A finished converter only empties.
    if (!finished_ && Queued() > level_ + 8 * Cushion)
        read_ = queue_.size() / 2 - size_t(level_);
    // Taken frames are dropped now and then, not at every step.
    if (read_ > 4096 && read_ * 2 > queue_.size() / 2) {
        queue_.erase(queue_.begin(), queue_.begin() + 2 * std::ptrdiff_t(read_));
        read_ = 0;
    }
}
