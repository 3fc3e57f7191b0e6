#pragma once
// The ring of buffers an output thread plays through: the headers and the zero-filled memory
// behind them. Only the thread that plays it touches it; the memory stays put until the next
// Assign or the end of the ring.
#include "platform/Wavedevice.h"

#include <vector>

class TOutputRing {
public:
    // count buffers of bytes each, zero-filled; the headers' other fields are zero.
    void Assign(int count, quint32 bytes);
    int Count() const { return int(headers.size()); }
    WAVEHDR &operator[](int i) { return headers[size_t(i)]; }

    // The index of one of this ring's headers; -1 for any other (a foreign MM_WOM_DONE).
    int IndexOf(const WAVEHDR *header) const;

    // Prepares the header and queues it on device: MMSYSERR_NOERROR or the device's error.
    static MMRESULT Queue(HWAVEOUT device, WAVEHDR &header);
    // Stops device, takes every header back and closes it; device is 0 afterwards. No-op on 0.
    void Close(HWAVEOUT &device);

private:
    std::vector<WAVEHDR> headers;
    std::vector<std::vector<char>> data;
};
