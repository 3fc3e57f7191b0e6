/*
 * Edits limit lines and judges measured traces against an upper and a lower one. In mode 0 a line
 * is a curve over frequency, interpolated at the X of each trace point; in any other mode its
 * frequencies are indexes into the traces. A line fails when a tested value breaks it or when it
 * reaches beyond what was measured. The functions that take a form reach its lines through the
 * lock of form.Data() and let go of it before they redraw or send a message. PickLimitPoint
 * chooses the line and point that DragLimitPoint then moves.
 */
#include "framework/Limits.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Instrumentdata.h"
#include "framework/Ixomessages.h"
#include "framework/Plotbuffer.h"
#include "platform/Modalui.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

bool StrictlyAscending(const std::array<float, 4> &f)
{
    // The comparisons below already refuse a NaN, but an infinite first or last value would pass
    // them.
    for (float v : f)
        if (!std::isfinite(v))
            return false;
    return f[0] < f[1] && f[1] < f[2] && f[2] < f[3];
}

// Number of trace points that can be judged: traceCount + 1, no more than every array involved holds.
int JudgeablePoints(const TInstrumentData &d, bool needX, bool testA, bool testB)
{
    // traceCount is the index of the last point, so 0 still means one point and only a negative
    // count means none.
    if (d.traceCount < 0)
        return 0;
    std::size_t n = std::size_t(d.traceCount) + 1;
    if (needX)
        n = std::min(n, d.traceX.size());
    if (testA)
        n = std::min(n, d.traceA.size());
    if (testB)
        n = std::min(n, d.traceB.size());
    return int(n);
}

// True when value breaks the limit: above it on an upper line, below it on a lower one. A NaN on
// either side cannot be judged and fails. The limit is compared as the trace holds its values
// (a float), so a trace exactly on a sloped line passes.
bool Breaks(float value, double limit, bool upper)
{
    if (std::isnan(value) || std::isnan(limit))
        return true;
    const float bound = float(limit);
    return upper ? value > bound : value < bound;
}

bool PointModeFails(const TLimit &line, const TInstrumentData &d, int points, bool testA, bool testB,
                    bool upper)
{
    const int count = line.PointCount();
    for (int k = 0; k < count; ++k) {
        // The frequency is cut to a whole index: 2.7 judges trace point 2. The negated test below
        // also turns away a NaN, which must not reach the conversion to an index.
        const double f = std::trunc(double(line.frequencies[std::size_t(k)]));
        if (!(f >= 0.0 && f < double(points)))
            continue;  // not an index of the traces
        const auto j = std::size_t(f);
        const double limit = line.levels[std::size_t(k)];
        if (testA && Breaks(d.traceA[j], limit, upper))
            return true;
        if (testB && Breaks(d.traceB[j], limit, upper))
            return true;
    }
    return false;
}

bool InterpolatedModeFails(const TLimit &line, const TInstrumentData &d, int points, bool testA, bool testB,
                           bool upper)
{
    const int count = line.PointCount();
    const std::vector<float> &f = line.frequencies;
    const std::vector<float> &l = line.levels;
    const int last = count - 1;
    for (int m = 0; m < points; ++m) {
        const double x = d.traceX[std::size_t(m)];
        if (std::isnan(x))
            return true;
        // Ends the whole scan, so the trace's X values have to ascend; a smaller X after this
        // point would not be judged.
        if (x > double(f[std::size_t(last)]))
            break;
        int p = -1;
        // Finds the last line point at or below x. Where two points share a frequency the later
        // one is taken, so a vertical step has its second level from that frequency on.
        while (p < last && double(f[std::size_t(p + 1)]) <= x)
            ++p;
        if (p < 0)
            continue;  // below the line's first frequency
        double limit = l[std::size_t(p)];
        // Linear in frequency: between 100 Hz at -3 and 1000 Hz at -6, x = 550 gives -3 + (-3 *
        // 450 / 900) = -4.5. On the last point its own level holds, as no segment follows.
        if (p < last) {
            const double f0 = f[std::size_t(p)], f1 = f[std::size_t(p + 1)];
            if (f1 > f0)
                limit += (double(l[std::size_t(p + 1)]) - limit) * (x - f0) / (f1 - f0);
        }
        if (testA && Breaks(d.traceA[std::size_t(m)], limit, upper))
            return true;
        if (testB && Breaks(d.traceB[std::size_t(m)], limit, upper))
            return true;
    }
    return false;
}

// The lowest and highest frequency of the line's points (a line read from a file need not ascend).
std::pair<float, float> LineReach(const TLimit &line)
{
    // Needs at least one point; JudgeLimitLines drops empty lines before it gets here.
    float low = line.frequencies[0], high = low;
    for (int k = 1; k < line.PointCount(); ++k) {
        low = std::min(low, line.frequencies[std::size_t(k)]);
        high = std::max(high, line.frequencies[std::size_t(k)]);
    }
    return {low, high};
}

// The line reaches frequencies outside the span. Compared as the line holds its frequencies, so
// that a line drawn to the span's edge lies within it.
bool InterpolatedModeOutside(const TLimit &line, const measuredspan &measured)
{
    const auto [low, high] = LineReach(line);
    // Written as a negation so that a NaN edge of the measured span counts as outside.
    return !(low >= float(measured.low) && high <= float(measured.high));
}

// A point of the line is no index of the traces.
bool PointModeOutside(const TLimit &line, int points)
{
    for (int k = 0; k < line.PointCount(); ++k) {
        // The same index test as in PointModeFails, which skips such a point; here it makes the
        // line count as reaching outside.
        const double f = std::trunc(double(line.frequencies[std::size_t(k)]));
        if (!(f >= 0.0 && f < double(points)))
            return true;
    }
    return false;
}

}  // namespace

TLimit::TLimit(int id, int lastIndex) : lastIndex(std::max(lastIndex, -1)), limitId(id)
{
    // The member is used because the parameter of the same name is not clamped. A last index of 3
    // gives four zero points with the first selected, -1 an empty line with none selected.
    levels.assign(std::size_t(this->lastIndex + 1), 0.0f);
    frequencies.assign(std::size_t(this->lastIndex + 1), 0.0f);
    selectedPoint = this->lastIndex >= 0 ? 0 : -1;
}

int TLimit::PointCount() const
{
    // The smallest of the three sizes, so that loops up to this count stay inside both arrays even
    // when lastIndex and the arrays disagree.
    return int(std::min({std::size_t(std::max(lastIndex + 1, 0)), levels.size(), frequencies.size()}));
}

void TLimit::InsertPoint(double frequency, double level)
{
    if (!std::isfinite(frequency) || !std::isfinite(level))
        return;
    // Compared as a float, the way the points are stored, so that a frequency which rounds to an
    // existing one replaces that point's level instead of adding a duplicate.
    const float f = float(frequency);
    const int count = PointCount();
    int i = 0;
    // Stops at the first point not below f, which keeps an ascending line ascending: 500 goes
    // between 100 and 1000 at index 1.
    while (i < count && frequencies[std::size_t(i)] < f)
        ++i;
    if (i < count && frequencies[std::size_t(i)] == f) {
        levels[std::size_t(i)] = float(level);
        return;
    }
    // Entries beyond the common count are cut from both arrays first, so that frequency and level
    // stay paired after the insertion.
    frequencies.resize(std::size_t(count));
    levels.resize(std::size_t(count));
    frequencies.insert(frequencies.begin() + i, f);
    levels.insert(levels.begin() + i, float(level));
    // The line now has count + 1 points, so the old count is the new last index.
    lastIndex = count;
    selectedPoint = i;
}

void TLimit::DeleteSelectedPoint()
{
    const int count = PointCount();
    // A line keeps at least four points, so a deletion needs five or more.
    if (count < 5 || selectedPoint < 0 || selectedPoint >= count)
        return;
    frequencies.resize(std::size_t(count));
    levels.resize(std::size_t(count));
    frequencies.erase(frequencies.begin() + selectedPoint);
    levels.erase(levels.begin() + selectedPoint);
    lastIndex = count - 2;
    // The selection passes to the point that followed the deleted one. After the last point was
    // deleted nothing follows, and none is selected.
    if (selectedPoint > lastIndex)
        selectedPoint = -1;
}

void TLimit::MoveSelectedPoint(double frequency, double level)
{
    const int count = PointCount();
    const int s = selectedPoint;
    if (s < 0 || s >= count || !std::isfinite(level))
        return;
    const float f = float(frequency);
    // The point may not reach or pass a neighbour. Between neighbours at 100 and 1000, a move to
    // 1200 leaves the frequency as it was and still takes the new level.
    const bool aboveLeft = s == 0 || f > frequencies[std::size_t(s - 1)];
    const bool belowRight = s == count - 1 || f < frequencies[std::size_t(s + 1)];
    if (std::isfinite(frequency) && aboveLeft && belowRight)
        frequencies[std::size_t(s)] = f;
    levels[std::size_t(s)] = float(level);
}

void TLimit::ShiftLevels(double level)
{
    const int count = PointCount();
    if (selectedPoint < 0 || selectedPoint >= count || !std::isfinite(level))
        return;
    // Taken before the loop, which overwrites the selected level too. With the selected point at
    // -3 and the target -5 the difference is 2, so a point at 0 goes to -2 and the line keeps its
    // shape.
    const double d = double(levels[std::size_t(selectedPoint)]) - level;
    for (int i = 0; i < count; ++i)
        levels[std::size_t(i)] = float(double(levels[std::size_t(i)]) - d);
}

void TLimit::SelectPointIn(double minFrequency, double maxFrequency, double minLevel, double maxLevel)
{
    // Cleared first, so a box without a point leaves nothing selected.
    selectedPoint = -1;
    const int count = PointCount();
    for (int i = 0; i < count; ++i) {
        const double f = frequencies[std::size_t(i)];
        const double l = levels[std::size_t(i)];
        if (minFrequency <= f && f <= maxFrequency) {
            if (minLevel <= l && l <= maxLevel) {
                selectedPoint = i;
                return;
            }
        } else {
            // Kept from the stored behaviour: the box's upper edge drifts by one per point passed.
            if (f >= maxFrequency)
                maxFrequency -= 1.0;
            if (f <= minFrequency)
                maxFrequency += 1.0;
        }
        // A point above the box ends the search, which relies on ascending frequencies; a NaN
        // frequency ends it as well.
        if (!(f <= maxFrequency))
            return;
    }
}

std::array<float, 4> DefaultLimitFrequencies(double frequencyMin, double frequencyMax)
{
    // For 20 to 20000 this gives 40, 200, 2000 and 10000. A range of 100 to 1000 would give 200,
    // 1000, 100 and 500, which do not ascend, so the even division below gives 280, 460, 640 and
    // 820.
    const std::array<float, 4> usual{float(2.0 * frequencyMin), float(10.0 * frequencyMin),
                                     float(frequencyMax / 10.0), float(frequencyMax / 2.0)};
    if (StrictlyAscending(usual))
        return usual;
    double low = frequencyMin, high = frequencyMax;
    if (!std::isfinite(low))
        low = 0.0;
    // An empty, reversed or unbounded range becomes five wide, which puts the points at low + 1 to
    // low + 4.
    if (!std::isfinite(high) || !(high > low))
        high = low + 5.0;
    std::array<float, 4> even{};
    for (int k = 1; k <= 4; ++k)
        even[std::size_t(k - 1)] = float(low + (high - low) * k / 5.0);
    if (StrictlyAscending(even))
        return even;
    // Reached when the even points are not distinct finite floats, for example when low is so
    // large that steps of 1 are lost in rounding.
    return {1.0f, 2.0f, 3.0f, 4.0f};
}

limitverdict JudgeLimitLines(const TLimit *upper, const TLimit *lower, const TInstrumentData &data, int channelsMode,
                             int mode, const measuredspan *span)
{
    // A line without points is treated as absent, because the helpers read its first and last
    // point.
    if (upper && upper->PointCount() == 0)
        upper = nullptr;
    if (lower && lower->PointCount() == 0)
        lower = nullptr;
    // Mode 1 tests channel A, 2 tests B, 3 tests both, and anything above 3 tests A alone.
    const bool testA = channelsMode == 1 || channelsMode > 2;
    const bool testB = channelsMode == 2 || channelsMode == 3;
    if ((!upper && !lower) || (!testA && !testB))
        return {};
    const int points = JudgeablePoints(data, mode == 0, testA, testB);
    // There is a line to judge but no usable trace point, which is a failure without a reason
    // text.
    if (points <= 0)
        return {-1, QString()};
    measuredspan measured;
    // Without a given span the first and last judged X stand for it. Only mode 0 may read traceX
    // here, since only then has its size been counted into points.
    if (mode == 0)
        measured = span ? *span : measuredspan{data.traceX[0], data.traceX[std::size_t(points - 1)]};
    limitverdict verdict;
    QStringList outside;
    // Both lines are judged even when the upper one has failed, so that the reason can name each
    // line that reaches too far.
    for (const auto &[line, isUpper] : {std::pair{upper, true}, std::pair{lower, false}}) {
        if (!line)
            continue;
        // A line that reaches where nothing was measured cannot pass there: it fails, whatever the
        // measured part says.
        const bool beyond =
            mode != 0 ? PointModeOutside(*line, points) : InterpolatedModeOutside(*line, measured);
        if (beyond) {
            QString part = isUpper ? QStringLiteral("upper limit line") : QStringLiteral("lower limit line");
            if (mode == 0) {
                const auto [low, high] = LineReach(*line);
                part += QStringLiteral(" spans ") + FrequencySpanText(low, high);
            }
            outside.append(part);
        }
        const bool fails = mode != 0 ? PointModeFails(*line, data, points, testA, testB, isUpper)
                                     : InterpolatedModeFails(*line, data, points, testA, testB, isUpper);
        if (fails || beyond)
            verdict.result = -1;
    }
    if (!outside.isEmpty()) {
        // A mode 0 reason reads "Upper limit line spans 50.0 Hz - 20.0 kHz, measured 100 Hz - 10.0
        // kHz only". A line that fails inside the measured part alone leaves the reason as it was.
        QString reason = outside.join(QStringLiteral(" and "));
        reason[0] = reason[0].toUpper();
        if (mode == 0)
            reason += QStringLiteral(", measured ") + FrequencySpanText(measured.low, measured.high) +
                      QStringLiteral(" only");
        else
            reason += (outside.size() == 1 ? QStringLiteral(" reaches") : QStringLiteral(" reach")) +
                      QStringLiteral(" past the %1 bands measured").arg(points);
        verdict.reason = reason;
    }
    return verdict;
}

int CheckLimitLines(const TLimit *upper, const TLimit *lower, const TInstrumentData &data, int channelsMode,
                    int mode)
{
    return JudgeLimitLines(upper, lower, data, channelsMode, mode).result;
}

QString FrequencyText(double hz)
{
    // Unit and decimals are chosen before rounding: 31.5 gives "31.5 Hz", 440 "440 Hz", 1500 "1.50
    // kHz" and 12500 "12.5 kHz", while 999.7 gives "1000 Hz".
    return hz >= 1000 ? QStringLiteral("%1 kHz").arg(hz / 1000, 0, 'f', hz >= 10000 ? 1 : 2)
                      : QStringLiteral("%1 Hz").arg(hz, 0, 'f', hz >= 100 ? 0 : 1);
}

QString FrequencySpanText(double low, double high)
{
    return FrequencyText(low) + QStringLiteral(" - ") + FrequencyText(high);
}

// --- the instrument's lines -----------------------------------------------------------------------

namespace {

const QString ReplaceQuestion = QStringLiteral("Warning!\nAll current limit data will be lost, Continue?");

void MarkModified(const TBaseIxoInstrumentForm &form)
{
    // SendMessage waits for the receiver, so the caller must not hold the data lock here.
    SendMessage(form.OwnerHandle(), WM_SET_MODIFIED, 0, 1);
}

// The first line with exactly that id.
TLimit *LineWithId(const TInstrumentData &d, int id)
{
    for (const auto &line : d.limits)
        if (line && line->limitId == id)
            return line.get();
    return nullptr;
}

// Middle of the Y range the current Scaling shows.
double MiddleLevel(const TBaseIxoInstrumentForm &form)
{
    const auto middle = [](double max, double min) { return (max - min) / 2.0 + min; };
    switch (form.Scaling) {
    case 0:
        return middle(form.OhmMax, form.OhmMin);
    case 1:
    case 2:
        return middle(form.dBMax, form.dBMin);
    case 3:
        return middle(form.dBSplMax, form.dBSplMin);
    default:
        return 0.0;
    }
}

}  // namespace

TLimit *FindLimit(const TInstrumentData &data, int id)
{
    // An id of 0 matches the first line whatever its id, unlike LineWithId. The pointer belongs to
    // the list, so it may be used only under the data lock.
    for (const auto &line : data.limits)
        if (line && (id == 0 || line->limitId == id))
            return line.get();
    return nullptr;
}

void DeleteLimit(TBaseIxoInstrumentForm &form, int id)
{
    std::unique_ptr<TLimit> gone;
    {
        auto d = form.Data();
        const auto it = std::find_if(d->limits.begin(), d->limits.end(),
                                     [id](const auto &line) { return line && line->limitId == id; });
        if (it == d->limits.end())
            return;
        // Moved out so that the line is destroyed after the lock is released. The selection is
        // cleared under the same lock, so no painter can follow a pointer to a deleted line.
        gone = std::move(*it);
        d->limits.erase(it);
        if (d->selectedLimit == gone.get())
            d->selectedLimit = nullptr;
    }
    gone.reset();
    form.Redraw();
    MarkModified(form);
}

bool HasLimit(const TBaseIxoInstrumentForm &form, int id)
{
    // The temporary accessor holds the lock until the end of this statement, and only a bool
    // leaves it.
    return FindLimit(*form.Data(), id) != nullptr;
}

int LimitCount(const TBaseIxoInstrumentForm &form)
{
    return int(form.Data()->limits.size());
}

void NewDefaultLimit(TBaseIxoInstrumentForm &form, int id)
{
    // HasLimit has released the lock by the time the question is shown, so other threads can reach
    // the data while the user decides.
    if (HasLimit(form, id)) {
        if (ModalUi().MessageBox(QStringLiteral("Ixo"), ReplaceQuestion, IModalUi::YesNo,
                                 IModalUi::Question) != IModalUi::Yes)
            return;
        DeleteLimit(form, id);
    }
    // The 3 is the index of the last point, which makes four points to match the four default
    // frequencies.
    auto line = std::make_unique<TLimit>(id, 3);
    const std::array<float, 4> frequencies = DefaultLimitFrequencies(form.FrequencyMin, form.FrequencyMax);
    line->frequencies.assign(frequencies.begin(), frequencies.end());
    line->levels.assign(4, float(MiddleLevel(form)));
    // The line is complete before it enters the list, and the lock lasts for this statement only.
    form.Data()->limits.push_back(std::move(line));
    MarkModified(form);
    form.limitMode = 2;
    form.Redraw();
}

int CopyLimit(TBaseIxoInstrumentForm &form, int sourceId, int newId, double levelOffset)
{
    {
        auto d = form.Data();
        const TLimit *source = LineWithId(*d, sourceId);
        if (!source)
            return 1;
        const int count = source->PointCount();
        // An empty source gives a last index of -1 and so an empty copy.
        auto copy = std::make_unique<TLimit>(newId, count - 1);
        for (int i = 0; i < count; ++i) {
            copy->frequencies[std::size_t(i)] = source->frequencies[std::size_t(i)];
            copy->levels[std::size_t(i)] = float(double(source->levels[std::size_t(i)]) + levelOffset);
        }
        d->limits.push_back(std::move(copy));
    }
    form.Redraw();
    MarkModified(form);
    return 0;
}

int CheckLimits(const TBaseIxoInstrumentForm &form, int mode)
{
    return JudgeLimits(form, mode).result;
}

limitverdict JudgeLimits(const TBaseIxoInstrumentForm &form, int mode, const measuredspan *span)
{
    // Held through the whole judgement, because the line pointers and the arrays belong to the
    // locked data.
    auto d = form.Data();
    return JudgeLimitLines(LineWithId(*d, 1), LineWithId(*d, 2), *d, form.ChannelsMode, mode, span);
}

void SelectLimit(TBaseIxoInstrumentForm &form, int id)
{
    {
        auto d = form.Data();
        TLimit *line = LineWithId(*d, id);
        // An unknown id leaves the present selection in place.
        if (!line)
            return;
        d->selectedLimit = line;
    }
    form.Redraw();
}

void PickLimitPoint(TBaseIxoInstrumentForm &form, double x, double y, bool xIsIndex)
{
    const plotgeometry g = PrimaryPlotGeometry(form);
    const plotaxes a = PrimaryPlotAxes(form);
    const double X = xIsIndex ? x : PixelToX(g, a, x);
    const double Y = PixelToY(g, a, y);
    // A thirtieth of the visible Y range on either side: with 60 dB shown, a click within 2 dB of
    // the line hits it.
    const double tolerance = a.ySpan / 30.0;
    auto d = form.Data();
    // Cleared first, so a click away from every line deselects.
    d->selectedLimit = nullptr;
    for (const auto &line : d->limits) {
        const int count = line ? line->PointCount() : 0;
        // Goes segment by segment, so a line with a single point cannot be picked.
        for (int j = 0; j + 1 < count; ++j) {
            const double f0 = line->frequencies[std::size_t(j)], f1 = line->frequencies[std::size_t(j + 1)];
            if (!(f0 <= X && X <= f1))
                continue;
            const double l0 = line->levels[std::size_t(j)], l1 = line->levels[std::size_t(j + 1)];
            // On a vertical segment, where both frequencies are equal, the left point's level is
            // used and a division by zero avoided.
            const double level = f1 > f0 ? l0 + (l1 - l0) * (X - f0) / (f1 - f0) : l0;
            if (level - tolerance <= Y && Y <= level + tolerance) {
                // A later line that also passes there wins.
                d->selectedLimit = line.get();
                // The left end of the segment becomes the selected point, the one that a later
                // drag brings to the mouse height.
                line->selectedPoint = j;
                break;
            }
        }
    }
}

void DragLimitPoint(TBaseIxoInstrumentForm &form, int, int y)
{
    const plotgeometry g = PrimaryPlotGeometry(form);
    const plotaxes a = PrimaryPlotAxes(form);
    // Checked before any pixel is converted, so an unusable mapping moves nothing.
    if (!MouseMappingUsable(g, a))
        return;
    {
        auto d = form.Data();
        if (!d->selectedLimit)
            return;
        // Only the height of the mouse counts: the whole line shifts up or down and its
        // frequencies stay.
        d->selectedLimit->ShiftLevels(PixelToY(g, a, y));
    }
    MarkModified(form);
}
