#pragma once
// TMemoryData: a memory overlay, a frozen copy of an instrument's display traces and spectra that
// the painters draw behind the live measurement. An instrument keeps its overlays in its data
// (TInstrumentData::overlays), in creation order, under its data lock; whoever reads or changes
// an overlay holds that lock. An overlay's Handle() is its identity for its whole life and is never
// reused; it receives no messages.
#include "dsp/Common.h"
#include "platform/Handles.h"

#include <QString>

#include <memory>
#include <vector>

class TBaseIxoInstrumentForm;
struct TInstrumentData;

class TMemoryData : public TMessageTarget {
public:
    // A new overlay shows trace 1 and hides trace 2; it holds no arrays and its counts are 0.
    explicit TMemoryData(const QString &name);

    qintptr WndProc(quint32, quintptr, qintptr) override { return 0; }

    // One count per group (time values; the four spectra; the three display arrays). Above 0: the
    // group's count becomes it and its arrays get count + 1 zeroed entries. Below 0: the group's
    // arrays are released (the point count becomes 0). 0 leaves the group alone.
    void SetSizes(int timeCount, int binCount, int pointCount);
    // Copies bins 0 .. binCount of the four spectra into the backups (the processing undo copy, as
    // an operation may change the operand too). Restore copies them back, within both lengths.
    void BackupArrays();
    void RestoreArrays();

    int timeCount = 0;   // index of the last time value
    int binCount = 0;    // index of the last spectrum bin
    int pointCount = 0;  // index of the last display point
    std::vector<float> timeValues;
    std::vector<float> spectrumReA, spectrumReB, spectrumImA, spectrumImB;
    std::vector<float> backupReA, backupReB, backupImA, backupImB;
    std::vector<float> displayX;   // Hz for spectra
    std::vector<float> displayY1;  // channel A or magnitude
    std::vector<float> displayY2;  // channel B or phase
    QString name;
    TColor color1 = 0;   // trace 1 (channel A), 0x00BBGGRR
    TColor color2 = 0;   // trace 2 (channel B)
    int lineWidth1 = 0;  // pixels; painters draw 0 as 1
    int lineWidth2 = 0;
    quint8 lineStyle1 = 0;  // pen dash style, 0 solid
    quint8 lineStyle2 = 0;
    bool visible1 = true;
    bool visible2 = false;
};

using TMemoryList = std::vector<std::unique_ptr<TMemoryData>>;

// No instrument holds more overlays than this.
inline constexpr int MaxMemoryOverlays = 11;

// The overlay with that handle, or null. The caller holds the data lock.
TMemoryData *FindMemory(const TInstrumentData &data, HWND overlay);

// The instrument's memory operations. GUI thread (the sequencer reaches them through it). Those
// that change the overlays tell the owner (the main frame) WM_SET_MODIFIED with 1.
//
// Copies the current traces (and the spectra the instrument has) into a new overlay coloured by
// its position. 0, and nothing is made, when 11 overlays exist, the name is empty or there is no
// trace.
HWND MeasureToMemory(TBaseIxoInstrumentForm &form, const QString &name);
// The same, the new overlay showing trace 1 when showFirst and trace 2 when showSecond (the main
// frame's plot flags), then a redraw.
HWND MeasureToMemory(TBaseIxoInstrumentForm &form, const QString &name, bool showFirst, bool showSecond);
// Copies an overlay back into the traces and spectra, no more values than both sides hold.
void RecallMemory(TBaseIxoInstrumentForm &form, HWND overlay);
// Destroys the overlay and redraws; an unknown handle changes nothing.
void DeleteMemory(TBaseIxoInstrumentForm &form, HWND overlay);
// Destroys every overlay, without a redraw.
void DeleteAllMemory(TBaseIxoInstrumentForm &form);
int MemoryCount(const TBaseIxoInstrumentForm &form);
// Appends a finished overlay (an import, a set file being read). Its handle, or 0 when 11
// overlays exist already or overlay is null (then it is destroyed). Does not mark the set modified
// and does not redraw: the caller does what its action needs.
HWND AddMemory(TBaseIxoInstrumentForm &form, std::unique_ptr<TMemoryData> overlay);
