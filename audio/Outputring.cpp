/*
 * Lends a set of equal buffers to a wave-output device and takes them back on closing; a header is
 * recognised by its address.
 */
#include "audio/Outputring.h"

void TOutputRing::Assign(int count, quint32 bytes)
{
    data.assign(size_t(count), std::vector<char>(bytes, 0));
    headers.assign(size_t(count), WAVEHDR{});
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = data[i].data();
        headers[i].dwBufferLength = bytes;
    }
}

int TOutputRing::IndexOf(const WAVEHDR *header) const
{
    for (size_t i = 0; i < headers.size(); ++i)
        if (header == &headers[i])
            return int(i);
    return -1;
}

MMRESULT TOutputRing::Queue(HWAVEOUT device, WAVEHDR &header)
{
    header.dwFlags = 0;
    MMRESULT r = waveOutPrepareHeader(device, &header);
    if (r == MMSYSERR_NOERROR)
        r = waveOutWrite(device, &header);
    return r;
}

void TOutputRing::Close(HWAVEOUT &device)
{
    if (!device)
        return;
    // The reset comes first because it makes the device give up its queued buffers, and a header
    // still queued cannot be unprepared.
    waveOutReset(device);
    for (WAVEHDR &h : headers)
        waveOutUnprepareHeader(device, &h);
    waveOutClose(device);
    device = 0;
}
