#pragma once
// TRateConverter carries a two-channel signal from one sample rate to another for the loopback,
// with libsamplerate's sinc converter (medium quality: 97 dB of signal to noise, flat to 90 % of
// the lower Nyquist frequency). What it writes waits in a queue, so a reader that takes, step by
// step, the frames that match in time what was written never runs short: the signal arrives a
// constant delay late (the cushion and the run-in below), and whole, from its first frame to its
// last.
//
// Two things would cut into it otherwise. The converter's filter holds back the frames of its
// half length (about 46 frames at the lower rate) until later input arrives: so the converter is
// run in with that much silence first, and the queue starts with Cushion frames of silence more
// (and two source frames, for the rounding of the steps). And when the source goes, the frames the
// filter still holds are pushed out by Finish with silence behind them.
//
// Not thread-safe: the loopback's clock thread alone uses it.
#include <memory>
#include <vector>

class TRateConverter {
public:
    static constexpr int Cushion = 256;  // frames at the destination rate
    // Frames at the lower of the two rates that run the converter's filter in; beyond its reach.
    static constexpr int RunIn = 64;

    TRateConverter(double fromRate, double toRate);
    ~TRateConverter();
    TRateConverter(const TRateConverter &) = delete;
    TRateConverter &operator=(const TRateConverter &) = delete;

    // Converts `frames` frames of channels a and b (full-scale doubles at the source rate) into
    // the queue. Nothing after Finish.
    void Write(const double *a, const double *b, int frames);
    // The source has ended: what the converter still holds goes into the queue.
    void Finish();
    // Adds the next `frames` frames of the queue (at the destination rate) to a and b; what the
    // queue lacks is silence. A queue left far beyond its level (the two sides drifted apart)
    // drops its oldest frames, so the delay stays bounded.
    void AddTo(double *a, double *b, int frames);
    // Frames waiting in the queue.
    int Queued() const { return int(queue_.size() / 2 - read_); }

private:
    void Convert(const float *interleaved, int frames);

    struct State;
    std::unique_ptr<State> state_;
    double ratio_;
    int runIn_ = 0;             // source frames of silence run in (and pushed out by Finish)
    int level_ = 0;             // frames the queue holds between steps
    bool finished_ = false;
    std::vector<float> in_, out_;
    std::vector<float> queue_;  // interleaved A, B
    size_t read_ = 0;           // frames of queue_ already taken
};
