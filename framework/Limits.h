#pragma once
// TLimit: an upper (id 1) or lower (id 2) limit line, a polyline of (frequency, level) points that a
// frequency trace is judged against. An instrument keeps its lines in its data
// (TInstrumentData::limits, in creation order, with selectedLimit the line being edited) under its
// data lock; whoever reads or changes a line holds that lock. Levels are in the unit of the
// instrument's Y axis; frequencies are Hz, or band indexes on a fractional-octave plot.
#include <QString>

#include <array>
#include <memory>
#include <vector>

class TBaseIxoInstrumentForm;
struct TInstrumentData;

class TLimit {
public:
    // lastIndex + 1 points, all zero; point 0 selected. A negative lastIndex makes an empty line.
    TLimit(int id, int lastIndex);

    // A point at exactly that frequency takes the level (nothing inserted, selection unchanged);
    // otherwise the point is inserted in frequency order and becomes the selected point.
    void InsertPoint(double frequency, double level);
    // Removes the selected point, unless the line has fewer than five points. The selection keeps
    // its index while a point is there, else it becomes -1.
    void DeleteSelectedPoint();
    // Sets the selected point's level, and its frequency when that lies strictly between the
    // neighbours' frequencies.
    void MoveSelectedPoint(double frequency, double level);
    // Shifts the whole line so that the selected point lies at level.
    void ShiftLevels(double level);
    // Selects the first point inside the box, scanning in frequency order; -1 when none.
    void SelectPointIn(double minFrequency, double maxFrequency, double minLevel, double maxLevel);
    // Points the line really has (both arrays, at most lastIndex + 1).
    int PointCount() const;

    int lastIndex = -1;     // points 0 .. lastIndex
    int limitId = 0;        // 1 upper, 2 lower
    int selectedPoint = 0;  // -1 none
    std::vector<float> levels;
    std::vector<float> frequencies;  // strictly ascending
    QString name;
};

using TLimitList = std::vector<std::unique_ptr<TLimit>>;

// The four frequencies of a new line: 2 x min, 10 x min, max / 10, max / 2 when those ascend
// strictly (as floats), else evenly spaced inside the range, so they always ascend strictly.
std::array<float, 4> DefaultLimitFrequencies(double frequencyMin, double frequencyMax);

// The frequencies (Hz) a trace holds a measurement for, low to high, both included.
struct measuredspan {
    double low = 0, high = 0;
};

// A verdict of limit lines, and why it failed when a line reaches where nothing was measured.
struct limitverdict {
    int result = 0;  // 0 pass, -1 fail
    // The lines that reach outside the measurement, joined by " and ", and the part measured
    // ("Lower limit line spans 100 Hz - 20.0 kHz, measured 10.0 Hz - 4.34 kHz only"; on band
    // indexes "Upper limit line reaches past the 31 bands measured"); empty when every line lies
    // within it (a fail then lies in what was measured). Holds no ';', the results files' separator.
    QString reason;
};

// The verdict of the instrument's traces against an upper and a lower line (either null).
// channelsMode: channel A is judged for 1 and above 2, channel B for 2 and 3. mode 0: every trace
// point between a line's first and last frequency against the line interpolated linearly at
// traceX; otherwise each line point's frequency is an index into the traces. A trace exactly on a
// line passes; a judged NaN fails; lines without any judgeable trace data fail. No line (both
// null): pass. The caller holds the data lock.
// A line is judged only on what was measured: one that reaches outside it fails, with the reason.
// In mode 0 that is the span given (the frequencies the instrument's measurement covers), or
// without one the traces' first to last frequency; otherwise it is the indexes the traces hold.
limitverdict JudgeLimitLines(const TLimit *upper, const TLimit *lower, const TInstrumentData &data, int channelsMode,
                             int mode, const measuredspan *span = nullptr);
// Its result: 0 pass, -1 fail.
int CheckLimitLines(const TLimit *upper, const TLimit *lower, const TInstrumentData &data, int channelsMode,
                    int mode);

// A frequency as the program tells a measured span: "10.0 Hz", "100 Hz", "4.34 kHz", "20.0 kHz";
// and a span of two: "10.0 Hz - 4.34 kHz".
QString FrequencyText(double hz);
QString FrequencySpanText(double low, double high);

// The first line with that id (0: any line), or null. The caller holds the data lock.
TLimit *FindLimit(const TInstrumentData &data, int id);

// The instrument's limit operations. GUI thread, except CheckLimits and JudgeLimits (any thread,
// the sequencer's too). Those that add, remove or copy lines tell the owner (the main frame)
// WM_SET_MODIFIED 1.
//
// Destroys the first line with that id and redraws; none: nothing happens.
void DeleteLimit(TBaseIxoInstrumentForm &form, int id);
bool HasLimit(const TBaseIxoInstrumentForm &form, int id);  // id 0: any line
int LimitCount(const TBaseIxoInstrumentForm &form);
// Makes a four-point line at the middle of the Y range of the current Scaling; replaces a line
// with that id only after the user agreed; switches the limit display to Edit and redraws.
void NewDefaultLimit(TBaseIxoInstrumentForm &form, int id);
// Adds a copy of the first line sourceId as newId, levels shifted by levelOffset; 1 when there is
// no source line, else 0.
int CopyLimit(TBaseIxoInstrumentForm &form, int sourceId, int newId, double levelOffset);
int CheckLimits(const TBaseIxoInstrumentForm &form, int mode);
// The verdict of the instrument's first upper and first lower line (JudgeLimitLines), judged only
// on span when given.
limitverdict JudgeLimits(const TBaseIxoInstrumentForm &form, int mode, const measuredspan *span = nullptr);
// Makes the first line with that id the selected line and redraws; none: nothing changes.
void SelectLimit(TBaseIxoInstrumentForm &form, int id);
// Selects the last line that passes within a thirtieth of the level span of the mouse point, and
// on it the segment's first point; none: no line selected. x is a paint-box pixel, or already the
// X value when xIsIndex (band indexes of a fractional-octave plot); y is a pixel.
void PickLimitPoint(TBaseIxoInstrumentForm &form, double x, double y, bool xIsIndex);
// Moves the selected line up or down so that its selected point lies at the mouse level.
void DragLimitPoint(TBaseIxoInstrumentForm &form, int x, int y);
