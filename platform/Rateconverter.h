#pragma once
// TRateConverter carries a two-channel signal from one sample rate to another for the loopback,
// with libsamplerate's sinc converter (medium quality: 97 dB of signal to noise, flat to 90 % of
// the lower Nyquist frequency). What it writes waits in a queue that starts with Cushion frames of
// silence, so a reader that takes, step by step, the frames that match in time what was written
// never runs short: the signal arrives Cushion frames late, and whole. Not thread-safe: the
// loopback's clock thread alone uses it.
#include <memory>
#include <vector>

class TRateConverter {
public:
    static constexpr int Cushion = 256;  // frames at the destination rate

    TRateConverter(double fromRate, double toRate);
    ~TRateConverter();
    TRateConverter(const TRateConverter &) = delete;
    TRateConverter &operator=(const TRateConverter &) = delete;

    // Converts `frames` frames of channels a and b (full-scale doubles at the source rate) into
    // the queue.
    void Write(const double *a, const double *b, int frames);
    // Adds the next `frames` frames of the queue (at the destination rate) to a and b; what the
    // queue lacks is silence. A queue left far beyond the cushion (the two sides drifted apart)
    // drops its oldest frames, so the delay stays bounded.
    void AddTo(double *a, double *b, int frames);
    // Frames waiting in the queue.
    int Queued() const { return int(queue_.size() / 2 - read_); }

private:
    struct State;
    std::unique_ptr<State> state_;
    double ratio_;
    std::vector<float> in_, out_;
    std::vector<float> queue_;  // interleaved A, B
    size_t read_ = 0;           // frames of queue_ already taken
};
