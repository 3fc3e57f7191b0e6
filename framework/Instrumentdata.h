#pragma once
// The measurement arrays of one instrument, shared between the capture threads that write them and
// the GUI thread that paints them. They are reached only through TLocked (the instrument's Data()),
// which holds the instrument's data lock for as long as it lives: a reader never sees a torn or
// freed array. Keep the accessor short-lived and never send a message, Synchronize or wait for a
// thread while holding it (the GUI thread might be waiting for the lock).
#include "framework/Limits.h"
#include "framework/Memdata.h"

#include <QtGlobal>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

struct TInstrumentData {
    // Display trace: X (Hz for spectra), channel A or magnitude, channel B or phase.
    // traceCount is the index of the last point: the arrays hold traceCount + 1 entries.
    std::vector<float> traceX, traceA, traceB;
    int traceCount = 0;

    // Complex spectra of both channels, spectrumCount + 1 bins.
    std::vector<float> spectrumReA, spectrumImA, spectrumReB, spectrumImB;
    int spectrumCount = 0;

    // Last captured block as A, B pairs; rawSampleCount as the owning instrument counts it.
    std::vector<qint32> rawSamples;
    int rawSampleCount = 0;
    // The channel of rawSamples that carries the microphone (0 A, 1 B) as the measurement that
    // recorded them took it: one chosen since is for the next measurement.
    int rawMicrophoneChannel = 0;

    std::vector<float> impulseResponse;
    int impulseLength = 0;

    std::vector<float> correctionGain;         // per bin or band, built by the analyzer
    std::vector<float> correctionFrequencies;  // the table read from a correction file
    std::vector<float> correctionLevels;

    // Copies kept while a data processing is pending (undo).
    std::array<std::vector<float>, 4> processingBackup;

    // Memory overlays in creation order (Memdata.h) and limit lines with the line being edited
    // (Limits.h); painters on any thread read them under the lock.
    TMemoryList overlays;
    TLimitList limits;
    TLimit *selectedLimit = nullptr;  // one of limits, or null

    // Frees every array and zeroes every count.
    void Release() { *this = TInstrumentData(); }
};

// Holds a recursive mutex for its lifetime and gives access to the data it guards. Move-only.
template <class T>
class TLocked {
public:
    TLocked(std::recursive_mutex &mutex, T &data) : lock_(mutex), data_(&data) {}
    T *operator->() const { return data_; }
    T &operator*() const { return *data_; }

private:
    std::unique_lock<std::recursive_mutex> lock_;
    T *data_;
};
