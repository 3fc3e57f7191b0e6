/*
 * Turns an open instrument window into a set record and a set record back into a window's state.
 * Saving goes through InstrumentRecord(): the block for the window's kind is filled by Fields(),
 * then SaveData() adds the measured data, then SaveHead() adds title and placement. Loading goes
 * through ApplyInstrumentRecord(): placement first, then the same Fields() run the other way, then
 * LoadData(). SaveData() must follow Fields(), because it replaces some chosen settings with those
 * the held data were measured with. FinishLoadedInstrument() and StartLoadedInstrument() work on a
 * window whose record has already been applied.
 */
#include "app/Instrumentrecords.h"

#include "app/Setfilelayout.h"
#include "app/Windowplacement.h"
#include "dsp/Sweepanalysis.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Devicechoice.h"
#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/playrec/Playrec_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/spl/Splmeas_frm.h"
#include "instruments/tscalc/Tscalc_frm.h"
#include "sequencer/Operatorpanel_frm.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>

namespace {

// One description of a block's fields serves both directions: each call names an instrument field and
// the record field that stores it, and copies the instrument's value into the record when saving or
// the record's value into the instrument when loading.
class Exchange
{
  public:
    // The direction is fixed for the life of the object, so one pass over a block cannot mix
    // saving and loading.
    explicit Exchange(bool saving) : saving_(saving) {}
    bool Saving() const { return saving_; }

    // Both parameters are references to the same T, so an instrument field and its record field
    // must have exactly the same type. A qint32 paired with a quint8 does not compile, which keeps
    // a value from being narrowed unnoticed in one of the two directions.
    template <class T> void operator()(T &field, T &stored)
    {
        if (saving_)
            stored = field;
        else
            field = stored;
    }

    // An index into a table of `size` entries; a value outside it is saved as the nearest entry.
    void Index(qint32 &field, qint32 &stored, qint32 size)
    {
        // With size 4, a field of 7 is saved as 3 and one of -1 as 0; the size must be at least 1
        // for the clamp to have a valid range. Loading copies the stored index as it stands.
        if (saving_)
            stored = std::clamp(field, 0, size - 1);
        else
            field = stored;
    }

    // The instrument keeps its output level in dBFS as a float; the block as the slider's whole number
    // and, where the record has an exact field, as it is: a set read back plays the level it was saved
    // with.
    void Dbfs(float &field, qint32 &stored, std::optional<double> *exact = nullptr)
    {
        // Loading prefers the exact level, but only when the record has one and it is a finite
        // number. A level saved as -12.3 comes back as -12.3 with the exact field and as -12.0
        // without it.
        if (!saving_) {
            const bool haveExact = exact && exact->has_value() && std::isfinite(**exact);
            field = haveExact ? float(**exact) : float(stored);
            return;
        }
        // A level that is not finite is saved as 0. The replacement and the clamp both come before
        // the cast, since converting a NaN or an out-of-range double to qint32 is undefined.
        // Halves round away from zero: -12.5 is stored as -13.
        const double value = std::isfinite(field) ? double(field) : 0.0;
        stored = qint32(std::clamp(std::round(value), double(std::numeric_limits<qint32>::min()),
                                   double(std::numeric_limits<qint32>::max())));
        // The exact field gets the value before rounding but after the test for finiteness, so
        // what is saved here passes the check made when loading.
        if (exact)
            *exact = value;
    }

    // A file name: the record's fixed-width field, which may cut it or lose characters, and its whole
    // copy among the extra fields; a set without the copy gives what the fixed field holds.
    void FileName(QString &field, QString &fixed, std::optional<QString> &whole)
    {
        // The two record fields are given the same full text here.
        if (saving_) {
            fixed = field;
            whole = field;
        } else {
            // The choice depends on whether the whole copy is present, not on what it holds: a
            // copy that is present but empty gives an empty name, and the fixed field is then not
            // consulted.
            field = whole.value_or(fixed);
        }
    }

    // Instruments name "no instrument" "None"; the file leaves the field empty.
    void Link(QString &field, QString &stored)
    {
        // Both an empty field and "None" are saved as an empty string, and an empty string is
        // loaded as "None". An instrument field that was empty therefore comes back as "None".
        static const QString None = QStringLiteral("None");
        if (saving_)
            stored = field == None ? QString() : field;
        else
            field = stored.isEmpty() ? None : stored;
    }

    // The instruments keep a font as four separate members, the record as one SetFont. Each part
    // goes through the plain exchange, so the direction and the rule of equal types hold here too;
    // style and size differ in type, so swapping them does not compile.
    void Font(QString &name, quint8 &style, qint32 &size, TColor &color, SetFont &f)
    {
        (*this)(name, f.name);
        (*this)(style, f.style);
        (*this)(size, f.size);
        (*this)(color, f.color);
    }

    // The same unpacking as Font(), for a line: style, width and colour on the instrument's side,
    // one SetLine on the record's.
    void Line(quint8 &style, qint32 &width, TColor &color, SetLine &l)
    {
        (*this)(style, l.style);
        (*this)(width, l.width);
        (*this)(color, l.color);
    }

  private:
    bool saving_;
};

void Correction(Exchange &x, TBaseIxoInstrumentForm &f, SetCorrection &c)
{
    // The file name has a whole copy in the record besides its fixed-width field, so a long path
    // survives; the remaining correction fields are plain copies.
    x.FileName(f.correctionFileName, c.MicrophoneFRCompensationFileName, c.exactFileName);
    x(f.correctionFirstRow, c.MicrophoneFRCompensationStartingRow);
    x(f.correctionFieldSeparator, c.MicrophoneFRCompensationFieldSeparator);
    x(f.correctionDecimalSeparator, c.MicrophoneFRCompensationDecimalSeparator);
    x(f.correctionEnabled, c.MicrophoneFRCompensationStatus);
}

// Both values are table indexes, not hertz or bit counts: 0 to 3 for the rate and 0 to 2 for the
// sample width. KeepMeasuredRate() may later replace the rate index in the record.
void RateAndBits(Exchange &x, TBaseIxoInstrumentForm &f, qint32 &rate, qint32 &bits)
{
    x.Index(f.sampleRateIndex, rate, 4);
    x.Index(f.bitsPerSampleIndex, bits, 3);
}

// The type of the block's device member picks one of the three overloads at compile time. This one
// covers recording and playback; the two below cover one side each and, when loading, leave the
// instrument's device of the other side as it was.
void Devices(Exchange &x, TBaseIxoInstrumentForm &f, SetDevices &d)
{
    x(f.recordDeviceId, d.RecordDeviceID);
    x(f.recordDeviceName, d.RecordDeviceName);
    x(f.playbackDeviceId, d.PlaybackDeviceID);
    x(f.playbackDeviceName, d.PlaybackDeviceName);
    RateAndBits(x, f, d.SamplingFrequency, d.BitxSample);
}

void Devices(Exchange &x, TBaseIxoInstrumentForm &f, SetRecordDevice &d)
{
    x(f.recordDeviceId, d.RecordDeviceID);
    x(f.recordDeviceName, d.RecordDeviceName);
    RateAndBits(x, f, d.SamplingFrequency, d.BitxSample);
}

void Devices(Exchange &x, TBaseIxoInstrumentForm &f, SetPlaybackDevice &d)
{
    x(f.playbackDeviceId, d.PlaybackDeviceID);
    x(f.playbackDeviceName, d.PlaybackDeviceName);
    RateAndBits(x, f, d.SamplingFrequency, d.BitxSample);
}

void Difference(Exchange &x, caldata &c, SetChannelDifference &d)
{
    x(c.ChannelABLevelDifferenceStatus, d.ChannelABLevelDifferenceStatus);
    x(c.ChannelABLevelDifferenceValue, d.ChannelABLevelDifferenceValue);
}

// The parameter s is generic because SetCalibration and SetInputCalibration are separate types
// that share these member names. A field added here must exist in both.
void InputLevels(Exchange &x, caldata &c, auto &s)
{
    x(c.ChannelALevelCalibrationStatus, s.ChannelALevelCalibrationStatus);
    x(c.ChannelALevelCalibrationValue, s.ChannelALevelCalibrationValue);
    x(c.ChannelBLevelCalibrationStatus, s.ChannelBLevelCalibrationStatus);
    x(c.ChannelBLevelCalibrationValue, s.ChannelBLevelCalibrationValue);
    x(c.MicrophoneSensitivityValue, s.MicrophoneSensitivityValue);
    x(c.MicrophonePreampliferGain, s.MicrophonePreampliferGain);
}

// As with Devices(), the block's calibration type selects the overload. The members of caldata
// that the chosen overload does not name keep their values when a set is loaded.
void Calibration(Exchange &x, caldata &c, SetCalibration &s)
{
    x(c.OutputLevelCalibrationStatus, s.OutputLevelCalibrationStatus);
    x(c.OutputLevelCalibrationValue, s.OutputLevelCalibrationValue);
    InputLevels(x, c, s);
}

void Calibration(Exchange &x, caldata &c, SetInputCalibration &s)
{
    InputLevels(x, c, s);
}

// The two status flags are the same caldata members that InputLevels() exchanges, while the values
// are the separate Vpp ones. Loading such a block therefore switches the calibration on or off
// without touching the level calibration values.
void Calibration(Exchange &x, caldata &c, SetVppCalibration &s)
{
    x(c.ChannelALevelCalibrationStatus, s.ChannelALevelCalibrationStatus);
    x(c.ChannelAVppCalibrationValue, s.ChannelAVppCalibrationValue);
    x(c.ChannelBLevelCalibrationStatus, s.ChannelBLevelCalibrationStatus);
    x(c.ChannelBVppCalibrationValue, s.ChannelBVppCalibrationValue);
}

void Calibration(Exchange &x, caldata &c, SetOutputCalibration &s)
{
    x(c.OutputLevelCalibrationStatus, s.OutputLevelCalibrationStatus);
    x(c.OutputLevelCalibrationValue, s.OutputLevelCalibrationValue);
}

// The plot ranges kinds 1 and 2 share.
template <class B> void ImpedanceAndLevelRanges(Exchange &x, TBaseIxoInstrumentForm &f, B &b)
{
    x(f.OhmMin, b.OhmMin);
    x(f.OhmMax, b.OhmMax);
    x(f.OhmLogMin, b.OhmLogMin);
    x(f.OhmLogMax, b.OhmLogMax);
    x(f.dBMin, b.dBMin);
    x(f.dBMax, b.dBMax);
    x(f.dBSplMin, b.dBSplMin);
    x(f.dBSplMax, b.dBSplMax);
    x(f.DegMin, b.DegMin);
    x(f.DegMax, b.DegMax);
}

// Kinds 1 and 2 keep their plot appearance under the same names.
template <class S, class B> void PlotAppearance(Exchange &x, S &s, B &b)
{
    x(s.BackgroundColor, b.BackgroundColor);
    x(s.FrameColor, b.FrameColor);
    x.Line(s.XAxisLineStyle, s.XAxisLineWidth, s.XAxisLineColor, b.xAxisLine);
    x.Line(s.YAxisLineStyle, s.YAxisLineWidth, s.YAxisLineColor, b.yAxisLine);
    x.Font(s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize, s.XAxisFontColor, b.xAxisFont);
    x.Font(s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize, s.YAxisFontColor, b.yAxisFont);
    x.Font(s.TitleFontName, s.TitleFontStyle, s.TitleFontSize, s.TitleFontColor, b.titleFont);
}

template <class S, class B> void LimitPen(Exchange &x, S &s, B &b)
{
    x(s.LimitLineStyle, b.LimitLineStyle);
    x(s.LimitLineWidth, b.LimitLineWidth);
    x(s.UpperLimitLineColor, b.UpperLimitLineColor);
    x(s.LowerLimitLineColor, b.LowerLimitLineColor);
    x(s.LimitSelectionDotColor, b.LimitSelectionDotColor);
}

// Subkind 1 is the impedance measurement and subkind 2 the frequency response. Only the running
// subkind's own fields are exchanged: on saving, the others stay as the new block has them, and on
// loading, the instrument keeps its own. SaveData() may afterwards overwrite the sweep limits, the
// channel and the rate written here.
void Fields(Exchange &x, TSineMeasureForm &f, SetSineBlock &b, qint32 subkind)
{
    SineSettings &s = f.settings;
    x(s.StartFrequency, b.StartFrequency);
    x(s.StopFrequency, b.StopFrequency);
    x(s.StimulusSource, b.stimulusSource);
    x.Index(s.SweepMeasurementResolution, b.SweepMeasurementResolution, 4);
    x(f.Scaling, b.unit);
    if (subkind == 1) {
        x(s.ImpedanceOutputLevel, b.ImpedanceOutputLevel);
        x(f.ReferenceChannel, b.ReferenceChannel);
        x(s.ReferenceResistor, b.ReferenceResistor);
    } else if (subkind == 2) {
        x(f.MicrophoneChannel, b.MicrophoneChannel);
        x(s.FrequencyResponseOutputLevel, b.FrequencyResponseOutputLevel);
    }
    // No exact field is passed, so this level is kept in whole decibels: -6.4 dBFS is saved as -6
    // and comes back as -6.
    x.Dbfs(f.outputLevelDbfs, b.outputLevelDbfs);
    Correction(x, f, b.correction);
    ImpedanceAndLevelRanges(x, f, b);
    x(f.FrequencyMin, b.FrequencyMin);
    x(f.FrequencyMax, b.FrequencyMax);
    x(f.YAxisSteps, b.YAxisSteps);
    x(f.PlotMagnitude, b.PlotMagnitude);
    x(f.PlotPhase, b.PlotPhase);
    x(f.PlotMagnitudeLog, b.PlotMagnitudeLog);
    PlotAppearance(x, s, b);
    x.Line(s.CursorLineStyle, s.CursorLineWidth, s.CursorLineColor, b.cursorLine);
    x.Line(s.MagnitudeLineStyle, s.MagnitudeLineWidth, s.MagnitudeLineColor, b.magnitudeLine);
    x.Line(s.PhaseLineStyle, s.PhaseLineWidth, s.PhaseLineColor, b.phaseLine);
    LimitPen(x, s, b);
    Devices(x, f, b.devices);
    Difference(x, f.calibration, b.channelDifference);
    Calibration(x, f.calibration, b.calibration);
}

void Fields(Exchange &x, TImpulseMeasureForm &f, SetImpulseBlock &b, qint32)
{
    ImpulseSettings &s = f.settings;
    x(s.timeDomainDataHeight, b.timePanelHeight);
    x(s.stimulusSource, b.stimulusSource);
    x.Link(f.linkedName, b.linkedName);
    x(s.showTimeDomain, b.ShowTimeDomainData);
    x(s.timeDomainData, b.timeDomainData);
    x(s.timeDomainUnit, b.timeDomainUnit);
    // Seconds in the instrument, milliseconds in the file.
    if (x.Saving())
        b.impulseDelay = s.impulseDelay * 1000.0;
    else
        s.impulseDelay = b.impulseDelay / 1000.0;
    // The indexes are held to the sizes of their tables when saving: three time windows here, then
    // four FFT sizes and six smoothing steps below.
    x.Index(s.timeWindow, b.TimeDomainWindow, 3);
    x(s.timeWindowStart, b.timeWindowStart);
    x(s.timeWindowEnd, b.timeWindowEnd);
    x.Index(s.fftSizeIndex, b.FFTSize, 4);
    x(s.sampleRate, b.sampleRate);
    x(s.outputLevel, b.OutputLevel);
    x.Dbfs(f.outputLevelDbfs, b.outputLevelDbfs);
    x(f.MicrophoneChannel, b.MicrophoneChannel);
    x.Index(s.smoothing, b.FrequencyDomainSmoothing, 6);
    x(f.Scaling, b.unit);
    x(s.referenceLevel, b.levelOffset);
    Correction(x, f, b.correction);
    ImpedanceAndLevelRanges(x, f, b);
    x(s.timeDomainYMin, b.TimeDomainYMin);
    x(s.timeDomainYMax, b.TimeDomainYMax);
    x(s.timeDomainXMin, b.TimeDomainXMin);
    x(s.timeDomainXMax, b.TimeDomainXMax);
    x(f.FrequencyMin, b.FrequencyDomainXMin);
    x(f.FrequencyMax, b.FrequencyDomainXMax);
    x(f.YAxisSteps, b.YAxisSteps);
    x(f.PlotMagnitude, b.PlotMagnitude);
    x(f.PlotPhase, b.PlotPhase);
    x(f.PlotMagnitudeLog, b.PlotMagnitudeLog);
    PlotAppearance(x, s, b);
    x.Line(s.CursorLineStyle, s.CursorLineWidth, s.CursorLineColor, b.cursorLine);
    x.Line(s.TimeDataLineStyle, s.TimeDataLineWidth, s.TimeDataLineColor, b.timeDataLine);
    x.Line(s.MagnitudeLineStyle, s.MagnitudeLineWidth, s.MagnitudeLineColor, b.magnitudeLine);
    x.Line(s.PhaseLineStyle, s.PhaseLineWidth, s.PhaseLineColor, b.phaseLine);
    LimitPen(x, s, b);
    Devices(x, f, b.devices);
    Calibration(x, f.calibration, b.calibration);
}

// The analyzer's FFT length: a power of two from 1024 to 131072.
void FftLength(Exchange &x, qint32 &field, qint32 &stored)
{
    // Loading takes the stored length as it is; the search for a permitted length is needed only
    // for what the instrument holds when saving.
    if (!x.Saving()) {
        field = stored;
        return;
    }
    // The largest permitted length not above the wanted one is stored: 5000 gives 4096, 500 gives
    // 1024 and 200000 gives 131072.
    const qint32 wanted = std::clamp(field, SetAnalyzerFftSizes.front(), SetAnalyzerFftSizes.back());
    stored = SetAnalyzerFftSizes.front();
    // The last match wins, so SetAnalyzerFftSizes has to be in rising order; the clamp above also
    // relies on its first entry being the smallest and its last the largest.
    for (qint32 size : SetAnalyzerFftSizes) {
        if (size <= wanted)
            stored = size;
    }
}

void Fields(Exchange &x, TAnalyzerForm &f, SetAnalyzerBlock &b, qint32 subkind)
{
    AnalyzerSettings &s = f.settings;
    // The length stored here is read again by StoredAveragesOf(), which sizes the saved averages
    // by it, so it has to be in the block before SaveData() runs.
    FftLength(x, s.fftSize, b.FFTSize);
    x(s.averagingMode, b.Averaging);
    x(s.averageNumber, b.AverageNumber);
    x.Index(f.ChannelsMode, b.ChannelsMode, 9);
    x.Index(s.timeWindow, b.TimeWindow, 7);
    x(s.frequencyWeight, b.FrequencyWeight);
    x(f.Scaling, b.unit);
    Correction(x, f, b.correction);
    // Subkind 1 is the narrowband analyzer, with a plot mode and its own frequency and phase
    // ranges; subkind 2 is the RTA, with an octave resolution instead. The magnitude ranges
    // further down belong to both.
    if (subkind == 1) {
        x(s.plotMode, b.PlotMode);
        x(f.FrequencyMin, b.FrequencyRangeMin);
        x(f.FrequencyMax, b.FrequencyRangeMax);
        x(f.FrequencyAxisLog, b.FrequencyAxisLog);
        x(f.DegMin, b.PhaseRangeMin);
        x(f.DegMax, b.PhaseRangeMax);
    } else if (subkind == 2) {
        x.Index(s.octaveResolution, b.OctaveResolution, 2);
    }
    if (subkind == 1 || subkind == 2) {
        x(f.dBMin, b.MagnitudeRangeMindB);
        x(f.dBMax, b.MagnitudeRangeMaxdB);
        x(f.dBSplMin, b.MagnitudeRangeMindBSPL);
        x(f.dBSplMax, b.MagnitudeRangeMaxdBSPL);
    }
    x(s.frameColor, b.FrameColor);
    x(s.backgroundColor, b.BackgroundColor);
    x.Line(s.xAxisLineStyle, s.xAxisLineWidth, s.xAxisColor, b.xAxisLine);
    x.Line(s.yAxisLineStyle, s.yAxisLineWidth, s.yAxisColor, b.yAxisLine);
    x(s.yAxisDivisionSteps, b.YAxisDivisionSteps);
    x.Font(s.xAxisFontName, s.xAxisFontStyle, s.xAxisFontSize, s.xAxisFontColor, b.xAxisFont);
    x.Font(s.yAxisFontName, s.yAxisFontStyle, s.yAxisFontSize, s.yAxisFontColor, b.yAxisFont);
    x.Line(s.chALineStyle, s.chALineWidth, s.chAColor, b.chALine);
    x.Line(s.chBLineStyle, s.chBLineWidth, s.chBColor, b.chBLine);
    x.Line(s.cursorLineStyle, s.cursorLineWidth, s.cursorColor, b.cursorLine);
    x(s.rtaBandsStyle, b.RTABandsStyle);
    x(s.limitLineStyle, b.LimitLineStyle);
    x(s.limitLineWidth, b.LimitLineWidth);
    x(s.upperLimitLineColor, b.UpperLimitLineColor);
    x(s.lowerLimitLineColor, b.LowerLimitLineColor);
    x(s.limitSelectionDotColor, b.LimitSelectionDotColor);
    Devices(x, f, b.device);
    Calibration(x, f.calibration, b.calibration);
}

void Fields(Exchange &x, TOscilloscopeForm &f, SetOscilloscopeBlock &b, qint32 subkind)
{
    OscilloscopeSettings &s = f.settings;
    // The 14 entries are the ones ScreenFrames() lists as milliseconds per division, so a time
    // base added to one has to be added to the other.
    x.Index(s.timeBase, b.TimeBase, 14);
    // Trigger, channel switches, math trace and cursor mode are exchanged for the Y-T display
    // only. The inverse, level and position of the two channels follow for both Y-T and X-Y.
    if (subkind == 1) {
        x(s.triggerSource, b.TriggerSource);
        x(s.triggerSlope, b.TriggerSlope);
        x(s.triggerThreshold, b.TriggerThreshold);
        x(s.triggerLevel, b.TriggerLevel);
        x(s.positionSelect, b.positionChannel);
        x(s.chAOn, b.ChA);
        x(s.chBOn, b.ChB);
        x(s.mathOperation, b.ChMath);
        x(s.mathInverse, b.ChMathInverse);
        x.Index(s.mathLevel, b.ChMathLevel, 15);
        x(s.mathPosition, b.mathPosition);
        x(s.cursorMode, b.CursorMode);
    }
    if (subkind == 1 || subkind == 2) {
        x(s.chAInverse, b.ChAInverse);
        x.Index(s.chALevel, b.ChALevel, 15);
        x(s.chAPosition, b.chAPosition);
        x(s.chBInverse, b.ChBInverse);
        x.Index(s.chBLevel, b.ChBLevel, 15);
        x(s.chBPosition, b.chBPosition);
    }
    x(s.frameColor, b.FrameColor);
    x(s.backgroundColor, b.BackgroundColor);
    x.Line(s.gridLineStyle, s.gridLineWidth, s.gridLineColor, b.gridLine);
    x.Font(s.fontName, s.fontStyle, s.fontSize, s.fontColor, b.font);
    x.Line(s.chALineStyle, s.chALineWidth, s.chAColor, b.chALine);
    x.Line(s.chBLineStyle, s.chBLineWidth, s.chBColor, b.chBLine);
    x.Line(s.mathLineStyle, s.mathLineWidth, s.mathColor, b.mathLine);
    x.Line(s.cursorLineStyle, s.cursorLineWidth, s.cursorColor, b.cursorLine);
    Devices(x, f, b.device);
    Calibration(x, f.calibration, b.calibration);
}

// The phase meter shows 45, 90 or 180 degrees either side of 0; the file keeps the index of that choice.
void PhaseScale(Exchange &x, qint32 &degrees, qint32 &index)
{
    // The table and the choice below must keep the same order. Saving 90 gives index 1; a value
    // other than 45 and 90 gives 2, which reads back as 180. A loaded index is clamped, so 7 gives
    // 180 and -1 gives 45.
    static constexpr qint32 Scales[3] = {45, 90, 180};
    if (x.Saving())
        index = degrees == 45 ? 0 : degrees == 90 ? 1 : 2;
    else
        degrees = Scales[std::clamp(index, 0, 2)];
}

void Fields(Exchange &x, TMultiMeterForm &f, SetMultimeterBlock &b, qint32 subkind)
{
    MultimeterSettings &s = f.settings;
    x(s.unitIndex, b.unitIndex);
    x(s.prefixIndex, b.prefixIndex);
    x(s.integrationIndex, b.integrationIndex);
    x(s.sourceChannel, b.SourceChannel);
    x(s.statisticsDisplay, b.statisticsDisplay);
    x(s.barScale, b.barScale);
    x(s.highPassHz, b.highPassHz);
    x(s.lowPassHz, b.lowPassHz);
    // Subkind 50 is the phase meter and 60 the LCR meter; the other meters have no fields of their
    // own and use only the shared ones.
    if (subkind == 50) {
        PhaseScale(x, s.phaseScale, b.phaseScale);
    } else if (subkind == 60) {
        x(s.lcrFrequencyMode, b.lcrFrequencyMode);
        x(s.lcrFrequency, b.lcrFrequency);
        x(f.MicrophoneChannel, b.ImpedanceReferenceChannel); // the LCR meter's reference channel
        x(s.referenceResistor, b.ImpedanceReferenceResistor);
        x(s.lcrOutputLevel, b.LCROutputLevel);
        x.Dbfs(f.outputLevelDbfs, b.outputLevelDbfs);
    }
    x(s.valueCheck, b.valueCheck);
    x(s.lowLimit, b.lowLimit);
    x(s.highLimit, b.highLimit);
    x(s.logging, b.logging);
    x(s.logFileName, b.logFileName);
    x(s.BackgroundColor, b.BackgroundColor);
    x(s.MainBarColor, b.MainBarColor);
    x(s.StatisticBarColor, b.StatisticBarColor);
    x(s.BarGridColor, b.BarGridColor);
    x(s.DisplayFontName, b.DisplayFontName);
    x(s.DisplayFontStyle, b.DisplayFontStyle);
    x(s.DisplayFontColor, b.DisplayFontColor);
    Devices(x, f, b.devices);
    Difference(x, f.calibration, b.channelDifference);
    Calibration(x, f.calibration, b.calibration);
    // One loop index runs over the readings of the instrument and of the block, so the two counts
    // have to agree; a reading added on one side only stops the build.
    static_assert(int(MultimeterReadings::Count) == int(SetMultimeterBlock::ReadingCount));
    // The readings pass through a local copy. When saving, it is fetched from the form before the
    // loop; when loading, it starts out default-made, is filled by the loop and is handed back to
    // the form only once complete.
    MultimeterReadings readings = x.Saving() ? f.StoredReadings() : MultimeterReadings{};
    for (int i = 0; i < MultimeterReadings::Count; ++i)
        x(readings.values[std::size_t(i)], b.readings[std::size_t(i)]);
    if (!x.Saving())
        f.RestoreReadings(readings);
}

void Fields(Exchange &x, TSignalGeneratorForm &f, SetGeneratorBlock &b, qint32 subkind)
{
    GeneratorSettings &s = f.settings;
    x(s.SignalType, b.SignalType);
    // Subkind 10 is the wave generator, 20 the noise generator and 30 the sweep. A loaded set
    // changes the parameters of its own subkind and leaves the rest of the settings at what the
    // new window has.
    if (subkind == 10) {
        x(s.ChAFrequency, b.ChAFrequency);
        x(s.ChBFrequency, b.ChBFrequency);
        x(s.frequencyInterlock, b.frequencyInterlock);
        x(s.PhaseDifferance, b.PhaseDifferance);
    } else if (subkind == 20) {
        x(s.NoiseChannelsMode, b.NoiseChannelsMode);
    } else if (subkind == 30) {
        sweepdata &w = s.sweep;
        x(w.startFrequency, b.SweepStartFrequency);
        x(w.stopFrequency, b.SweepStopFrequency);
        x(w.duration, b.SweepDuration);
        x(w.interpolation, b.SweepInterpolation);
        x(w.preSilence, b.preSilence);
        x(w.postSilence, b.postSilence);
        x(w.triggerTone, b.SweepTriggerTone);
        x(w.triggerToneFrequency, b.triggerToneFrequency);
        x(w.triggerToneDuration, b.triggerToneDuration);
        x(w.triggerDelay, b.triggerDelay);
        x(w.loopMode, b.SweepLoopMode);
    }
    x(s.outputLevel, b.outputLevel);
    // Of the blocks here, only the generator's passes an exact field. A level of -12.3 dBFS is
    // kept both as -12 and as -12.3, and the second is what loading uses.
    x.Dbfs(f.outputLevelDbfs, b.outputLevelDbfs, &b.exactOutputLevelDbfs);
    x(s.balance, b.balance);
    x(s.saveToFile, b.saveToFile);
    Devices(x, f, b.device);
    Calibration(x, f.calibration, b.calibration);
}

// Subkind 1 is the player and 2 the recorder. They share the file name and the devices; the output
// level, balance and loop belong to the player, the file naming, file type and input level to the
// recorder.
void Fields(Exchange &x, TPlayRecForm &f, SetPlayRecBlock &b, qint32 subkind)
{
    x.FileName(f.audioFileName, b.fileName, b.exactFileName);
    if (subkind == 2) {
        x(f.fileNameMode, b.fileNameMode);
        x(f.fileType, b.fileType);
    }
    Devices(x, f, b.devices);
    if (subkind == 1) {
        x(f.outputLevel, b.outputLevel);
        x.Dbfs(f.outputLevelDbfs, b.outputLevelDbfs);
        x(f.balance, b.balance);
        x(f.loopMode, b.loopMode);
        x(f.loopCount, b.loopCount);
    } else if (subkind == 2) {
        x(f.inputLevel, b.inputLevel);
    }
}

// A capture fault as the calculator's block keeps it; what a file brings is held to the two
// channels and to a count of frames.
void FaultFields(Exchange &x, capturefault &fault, qint32 &overload, double &lostFrames)
{
    // The mask keeps the lowest two bits, one for each channel, so a value of 7 becomes 3. The
    // frame count is stored as a double, which is exact up to 2^53.
    if (x.Saving()) {
        overload = qint32(fault.overload & 3u);
        lostFrames = double(fault.lostFrames);
        return;
    }
    fault.overload = quint32(overload) & 3u;
    // The range test comes before the cast because converting a negative, huge or NaN double to
    // quint64 is undefined. NaN fails both comparisons and gives 0, as does 0.5; 1e18 lies well
    // inside the range of quint64.
    fault.lostFrames = lostFrames >= 1 && lostFrames < 1e18 ? quint64(lostFrames) : 0;
}

void Fields(Exchange &x, TTSCalculatorForm &f, SetTSCalculatorBlock &b, qint32)
{
    TSCalculatorSettings &s = f.settings;
    x(s.airTemperature, b.airTemperature);
    x.Link(s.baseMeasurementName, b.baseMeasurement);
    x(s.reMeasureMode, b.voiceCoilResistance);
    x.Link(s.fullMeasurementName, b.fullMeasurement);
    x(s.measurementMethod, b.method);
    x(s.methodParameter, b.methodValue);
    // The order of these pointers has to match the order of s.limits: Re, Fs, Qms, Qes, Qts, Le.
    // They are all of one type, so swapping two would compile and give one parameter the range of
    // another.
    SetTSLimit *stored[TSCalculatorSettings::LimitCount] = {&b.limitRe,  &b.limitFs,  &b.limitQms,
                                                            &b.limitQes, &b.limitQts, &b.limitLe};
    for (int i = 0; i < TSCalculatorSettings::LimitCount; ++i) {
        ParameterLimit &limit = s.limits[std::size_t(i)];
        // The switch is exchanged before the range because the test below reads its stored copy,
        // which on loading decides whether min and max are taken over.
        x(limit.enabled, stored[i]->enabled);
        // A limit that is off keeps no range in the file; the instrument keeps the one it has.
        if (x.Saving() || stored[i]->enabled != 0) {
            x(limit.min, stored[i]->min);
            x(limit.max, stored[i]->max);
        }
    }
    x.Font(s.fontName, s.fontStyle, s.fontSize, s.fontColor, b.valueListFont);
    x(s.backgroundColor, b.backgroundColor);
    x(s.selectedRow, b.selectedRow);
    // A reference, not a copy: when loading, the exchanges below write straight into the form's
    // parameters.
    TSParameters &p = f.parameters;
    x(p.Fs, b.Fs);
    x(p.fsSecond, b.fsFull);
    x(p.Zmin, b.Zmin);
    x(p.Zmax, b.Zmax);
    x(p.fLow, b.f1);
    x(p.Re, b.Re);
    x(p.r0, b.r0);
    x(p.zCross, b.zAtF1F2);
    x(p.Qms, b.Qms);
    x(p.Qes, b.Qes);
    x(p.Qts, b.Qts);
    x(p.D, b.D);
    x(p.Sd, b.Sd);
    x(p.Cms, b.Cms);
    x(p.Mms, b.Mms);
    x(p.Vas, b.Vas);
    x(p.Res, b.Res);
    x(p.Lces, b.Lces);
    x(p.Cmes, b.Cmes);
    x(p.BxL, b.BxL);
    x(p.noref, b.efficiency);
    x(p.SPL, b.spl);
    x(p.xAt1k, b.reactance1k);
    x(p.Le1K, b.Le1k);
    // The parameters come back with the capture fault they carried; a second step made once the
    // set is reopened builds on the free-air step's parameters and carries that step's fault.
    FaultFields(x, f.baseFault, b.baseFaultOverload, b.baseFaultLostFrames);
    // The form gives this fault out through a getter, so a local copy is exchanged and, when
    // loading, set back. When saving, the copy is simply dropped. baseFault above is a plain
    // member and is exchanged in place.
    capturefault carried = f.CaptureFault();
    FaultFields(x, carried, b.faultOverload, b.faultLostFrames);
    if (!x.Saving())
        f.SetCaptureFault(carried);
    // A step that failed still fails the verdict and the report once the set is reopened, and a
    // free-air step that failed gives no second step to build on.
    x(f.lastResult, b.lastResult);
    x(f.baseResult, b.baseResult);
}

// The record keeps the link to the source instrument, the check and the look, but no result;
// SaveData() and LoadData() fall back to their empty versions for this class.
void Fields(Exchange &x, TPolarityMeasureForm &f, SetPolarityBlock &b, qint32)
{
    x.Link(f.linkedName, b.sourceName);
    x(f.polarityMethod, b.method);
    x(f.levelThreshold, b.MaxLevelThreshold);
    x(f.polarityLimit, b.polarityCheck);
    x.Font(f.look.fontName, f.look.fontStyle, f.look.fontSize, f.look.fontColor, b.font);
    x(f.look.backgroundColor, b.BackgroundColor);
}

void Fields(Exchange &x, TSplMeasureForm &f, SetSplBlock &b, qint32)
{
    x.Link(f.linkedName, b.sourceName);
    x(f.splMethod, b.splMeasurement);
    x(f.frequency1, b.frequency1);
    x(f.frequency2, b.frequency2);
    x(f.splCheck, b.splCheck);
    x(f.splMin, b.splMin);
    x(f.splMax, b.splMax);
    x.Font(f.look.fontName, f.look.fontStyle, f.look.fontSize, f.look.fontColor, b.font);
    x(f.look.backgroundColor, b.BackgroundColor);
}

void Fields(Exchange &x, TOperatorPanelForm &f, SetOperatorPanelBlock &b, qint32)
{
    OperatorPanelSettings &s = f.settings;
    x(s.generalPanelWidth, b.generalPanelWidth);
    x(s.infoPanelHeight, b.infoPanelHeight);
    x(s.resultPanelHeight, b.resultPanelHeight);
    x(s.statsPanelHeight, b.statisticsPanelHeight);
    x(s.DisplayPassText, b.DisplayPassText);
    x(s.DisplayFailText, b.DisplayFailText);
    x(s.DisplayPassFontColor, b.DisplayPassFontColor);
    x(s.DisplayBackgroundPassColor, b.DisplayBackgroundPassColor);
    x(s.DisplayFailFontColor, b.DisplayFailFontColor);
    x(s.DisplayBackgroundFailColor, b.DisplayBackgroundFailColor);
    x(s.DisplayFontName, b.DisplayFontName);
    x(s.SmallFontName, b.SmallFontName);
    x(s.BigFontName, b.BigFontName);
    x(s.ListFontName, b.ListFontName);
    x(s.DisplayFontStyle, b.DisplayFontStyle);
    x(s.SmallFontStyle, b.SmallFontStyle);
    x(s.BigFontStyle, b.BigFontStyle);
    x(s.ListFontStyle, b.ListFontStyle);
    x(s.DisplayFontSize, b.DisplayFontSize);
    x(s.SmallFontSize, b.SmallFontSize);
    x(s.BigFontSize, b.BigFontSize);
    x(s.ListFontSize, b.ListFontSize);
    // Loading only puts the port and the server switch into the settings. The panel's
    // UpdateSettings() is called later, from StartLoadedInstrument().
    x(s.TcpIpServerPort, b.TcpIpServerPort);
    x(s.serverEnabled, b.tcpIpServer);
    x(s.keepResults, b.keepResults);
}

// The class that keeps each block: the one its Fields() overload takes.
template <class B, class F> F *FormTaking(void (*)(Exchange &, F &, B &, qint32));
// Given B, the compiler tries the address of each Fields() overload against FormTaking() and
// deduces F from the one that takes B. FormTaking() needs no body, as it is used only inside
// decltype. A new block therefore needs exactly one Fields() overload, and it must be declared
// above this point to be found.
template <class B> struct FormOf
{
    using type = std::remove_pointer_t<decltype(FormTaking<B>(&Fields))>;
};

// The instruments' own operations are called when their class offers them with one of the argument
// lists the program uses (with the sender first, or without it); a class without them is left alone.
template <class F, class... A> void UpdateSettingsOf(F &form, QObject *sender, A... args)
{
    // The form with the sender is tried first. A class that matches neither call compiles to
    // nothing, so changing the parameters of an UpdateSettings() can make the call disappear
    // without a compile error; check the argument lists used in the two functions at the end.
    if constexpr (requires { form.UpdateSettings(sender, args...); })
        form.UpdateSettings(sender, args...);
    else if constexpr (requires { form.UpdateSettings(args...); })
        form.UpdateSettings(args...);
}

// --- arrays, overlays and limit lines, under the data lock ----------------------------------------

template <class T> std::vector<T> Entries(const std::vector<T> &from, qint64 count)
{
    // The result has exactly count entries whatever the source holds: 3 values with a count of 5
    // give those 3 and two zeros, a longer source is cut, and a negative count gives an empty
    // vector.
    std::vector<T> to(std::size_t(std::max<qint64>(count, 0)), T{});
    std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
    return to;
}

// The arrays of a series of count p: p + 1 entries, none when p <= 0.
qint64 SeriesEntries(qint32 p)
{
    // A count is the index of the last entry: 1024 gives 1025 entries. The widening to qint64
    // happens before the addition, so the largest qint32 does not overflow.
    return p > 0 ? qint64(p) + 1 : 0;
}

// Copies one overlay into its record form. The caller holds the data lock for as long as m is
// read.
SetOverlay OverlayRecord(const TMemoryData &m)
{
    SetOverlay o;
    o.name = m.name;
    o.trace1 = {m.lineWidth1, m.lineStyle1, m.color1, quint8(m.visible1 ? 1 : 0)};
    o.trace2 = {m.lineWidth2, m.lineStyle2, m.color2, quint8(m.visible2 ? 1 : 0)};
    // pointCount is the index of the last point, so 4 gives 5 points; zero or a negative count
    // still gives one.
    const std::size_t n = std::size_t(std::max(m.pointCount, 0)) + 1;
    o.points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The three display arrays may be shorter than pointCount says; a missing entry is written
        // as 0 instead of being read past the end.
        auto at = [i](const std::vector<float> &v) { return i < v.size() ? v[i] : 0.0f; };
        o.points[i] = {at(m.displayX), at(m.displayY1), at(m.displayY2)};
    }
    return o;
}

// The reverse of OverlayRecord(); the caller gets ownership of the new overlay.
std::unique_ptr<TMemoryData> OverlayOf(const SetOverlay &o)
{
    auto m = std::make_unique<TMemoryData>(o.name);
    // Each array gets at least one entry, so a record without points gives pointCount 0 with a
    // valid entry 0. Five points give pointCount 4 and arrays of five.
    const std::size_t n = std::max<std::size_t>(o.points.size(), 1);
    m->pointCount = int(n - 1);
    m->displayX.assign(n, 0.0f);
    m->displayY1.assign(n, 0.0f);
    m->displayY2.assign(n, 0.0f);
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        m->displayX[i] = o.points[i].x;
        m->displayY1[i] = o.points[i].y1;
        m->displayY2[i] = o.points[i].y2;
    }
    m->lineWidth1 = o.trace1.width;
    m->lineStyle1 = o.trace1.style;
    m->color1 = o.trace1.color;
    m->visible1 = o.trace1.visible != 0;
    m->lineWidth2 = o.trace2.width;
    m->lineStyle2 = o.trace2.style;
    m->color2 = o.trace2.color;
    m->visible2 = o.trace2.visible != 0;
    return m;
}

// The caller passes data it has locked and a new block, since entries are appended to what the
// block holds. withOverlays governs the overlays alone; limit lines are stored either way.
template <class B> void SaveOverlaysAndLimits(const TInstrumentData &d, B &b, bool withOverlays)
{
    if (withOverlays) {
        for (const auto &m : d.overlays)
            if (m)
                b.overlays.push_back(OverlayRecord(*m));
    }
    for (const auto &l : d.limits) {
        if (!l)
            continue;
        SetLimit limit;
        limit.id = l->limitId;
        const int n = l->PointCount();
        for (int i = 0; i < n; ++i)
            limit.points.push_back({l->frequencies[std::size_t(i)], l->levels[std::size_t(i)]});
        b.limits.push_back(std::move(limit));
    }
}

template <class B> void LoadOverlaysAndLimits(TBaseIxoInstrumentForm &form, const B &b)
{
    {
        // The inner scope ends the hold on the data before AddMemory() is given the form below.
        auto d = form.Data();
        d->overlays.clear();
        // Cleared before the limits are, because they own the lines: the selection would otherwise
        // point to a line that no longer exists.
        d->selectedLimit = nullptr;
        d->limits.clear();
        for (const SetLimit &stored : b.limits) {
            // TLimit takes the index of its last point: 5 points give 4. Raising the size to at
            // least 1 first keeps an empty line from wrapping the unsigned subtraction; it gives
            // 0.
            const int last = int(std::max<std::size_t>(stored.points.size(), 1) - 1);
            auto limit = std::make_unique<TLimit>(stored.id, last);
            for (std::size_t i = 0; i < stored.points.size(); ++i) {
                limit->frequencies[i] = stored.points[i].frequency;
                limit->levels[i] = stored.points[i].level;
            }
            d->limits.push_back(std::move(limit));
        }
    }
    // More overlays than an instrument holds are dropped.
    for (const SetOverlay &o : b.overlays)
        AddMemory(form, OverlayOf(o));
    form.limitMode = 1; // lines shown, not being edited
}

// Held data are read at the rate they were measured at, which a rate chosen since for the next
// measurement must not replace in the set: reopened, they would be read at that rate (a 1 kHz tone
// shown at 2 kHz). A set holding data stores their rate; one without keeps the chosen rate.
void KeepMeasuredRate(double measuredRate, qint32 &rateIndex)
{
    // The index changes only when one of the four device rates equals the measured one exactly;
    // for another rate the chosen index stays.
    for (int i = 0; i < 4; ++i)
        if (DeviceSampleRate(i) == measuredRate)
            rateIndex = i;
}

// Runs after Fields() on the same block and corrects what that wrote. The corrections are made
// only when spectra are held; without them the set keeps the settings as chosen.
void SaveData(TSineMeasureForm &f, SetSineBlock &b, bool withOverlays)
{
    auto d = f.Data();
    SaveOverlaysAndLimits(*d, b, withOverlays);
    b.spectrumCount = d->spectrumCount;
    // The four arrays get the same length, padded or cut to spectrumCount + 1, so the record stays
    // consistent even if one of them is shorter. With no spectra they are empty.
    const qint64 n = SeriesEntries(b.spectrumCount);
    b.spectrumImA = Entries(d->spectrumImA, n);
    b.spectrumImB = Entries(d->spectrumImB, n);
    b.spectrumReA = Entries(d->spectrumReA, n);
    b.spectrumReB = Entries(d->spectrumReB, n);
    if (b.spectrumCount > 0) {
        KeepMeasuredRate(f.MeasuredRate(), b.devices.SamplingFrequency);
        // Read against another sweep, the spectra would show levels off by the ratio of the two
        // sweeps' widths, and noise where the stored one never played.
        if (const auto played = f.MeasuredSweep(); played != f.SweepOfSettings(f.MeasuredRate()))
            std::tie(b.StartFrequency, b.StopFrequency) = played;
        // Read with the inputs the other way round, they would show the stimulus for the device.
        const qint32 reference = f.MeasuredReferenceChannel();
        // A frequency response stores its microphone channel, which is the other one of the two: a
        // reference of 0 is saved as microphone channel 1. An impedance measurement stores the
        // reference channel itself.
        if (reference != SweepReferenceChannel(f.subkind, f.ReferenceChannel, f.MicrophoneChannel))
            (f.subkind == 2 ? b.MicrophoneChannel : b.ReferenceChannel) = f.subkind == 2 ? 1 - reference : reference;
        b.measuredWithoutJig = f.MeasuredWithoutJig() ? 1 : 0;
        // The band is written only when it is not whole; otherwise the block keeps its initial
        // limits, and LoadData() builds the band from those.
        const sweepband band = f.MeasuredBand();
        if (!band.Whole()) {
            b.measuredLow = band.low;
            b.measuredHigh = band.high;
        }
    }
}

void LoadData(TSineMeasureForm &f, const SetSineBlock &b)
{
    LoadOverlaysAndLimits(f, b);
    bool held = false;
    {
        // The data are released at the end of this scope, so held carries the answer out and the
        // form's own functions below are called without the lock.
        auto d = f.Data();
        d->spectrumCount = std::max(b.spectrumCount, 0);
        d->spectrumImA = b.spectrumImA;
        d->spectrumImB = b.spectrumImB;
        d->spectrumReA = b.spectrumReA;
        d->spectrumReB = b.spectrumReB;
        held = d->spectrumCount > 0;
    }
    // Only a set with spectra gets these calls. The notes on the jig and the band describe the
    // restored measurement and mean nothing without one.
    if (held) {
        f.SpectraRestored();
        f.RestoreMeasurementNotes(b.measuredWithoutJig != 0, sweepband{b.measuredLow, b.measuredHigh});
    }
}

void SaveData(TImpulseMeasureForm &f, SetImpulseBlock &b, bool withOverlays)
{
    auto d = f.Data();
    SaveOverlaysAndLimits(*d, b, withOverlays);
    b.impulseLength = d->impulseLength;
    // The response and both spectrum arrays are stored at the same length, taken from
    // impulseLength, which is the only count the block keeps for them.
    const qint64 n = SeriesEntries(b.impulseLength);
    b.impulseResponse = Entries(d->impulseResponse, n);
    b.spectrumImA = Entries(d->spectrumImA, n);
    b.spectrumReA = Entries(d->spectrumReA, n);
}

void LoadData(TImpulseMeasureForm &f, const SetImpulseBlock &b)
{
    // Called before the data are taken below, because it takes and releases them itself.
    LoadOverlaysAndLimits(f, b);
    auto d = f.Data();
    // Both series have the impulse length; the spectra are sized by it.
    d->impulseLength = std::max(b.impulseLength, 0);
    d->impulseResponse = b.impulseResponse;
    d->spectrumCount = d->impulseLength;
    d->spectrumImA = b.spectrumImA;
    d->spectrumReA = b.spectrumReA;
}

// A raw block is kept as its number of values; the file stores the index of the last one.
qint32 LastRawIndex(int count)
{
    // Index 0 stands for no block: a count of 4096 is stored as 4095, while 0 and 1 both give 0.
    return count > 0 ? count - 1 : 0;
}

// The reverse of LastRawIndex(): 4095 gives 4096 values, and 0 or a negative index gives none.
int RawCount(qint32 lastIndex)
{
    return lastIndex > 0 ? lastIndex + 1 : 0;
}

template <class B> void SaveRaw(const TInstrumentData &d, B &b)
{
    // The index is worked out first and the samples are then sized from it, so a block with index
    // 0 stores no samples at all.
    b.rawLastIndex = LastRawIndex(d.rawSampleCount);
    b.rawSamples = Entries(d.rawSamples, SeriesEntries(b.rawLastIndex));
}

template <class B> void LoadRaw(TInstrumentData &d, const B &b)
{
    d.rawSampleCount = RawCount(b.rawLastIndex);
    d.rawSamples = b.rawSamples;
}

// The analyzer's per-bin average, when its class keeps one to store.
template <class F> void StoredAveragesOf([[maybe_unused]] F &f, SetAnalyzerBlock &b)
{
    // If the class offers no StoredAverages(), both vectors stay empty and Entries() turns them
    // into zeros, so the stored arrays have the right length either way.
    std::vector<float> averageA, averageB;
    if constexpr (requires { f.StoredAverages(averageA, averageB); })
        f.StoredAverages(averageA, averageB);
    // One entry more than the FFT length: 4096 gives 4097. FFTSize is the value Fields() has
    // already fitted to the permitted lengths.
    const qint64 n = qint64(b.FFTSize) + 1;
    b.averageA = Entries(averageA, n);
    b.averageB = Entries(averageB, n);
}

// The analyzer forms its traces from a restored block and average itself; a class that cannot only
// gets the block back.
template <class F> void RestoreAnalyzerBlock(F &f, const SetAnalyzerBlock &b)
{
    // The call with three empty spans is only a compile-time question of whether F has such a
    // function; it is not run. The real call passes the block's vectors, which convert to spans.
    if constexpr (requires {
                      f.RestoreMeasurement(std::span<const qint32>(), std::span<const float>(),
                                           std::span<const float>());
                  }) {
        f.RestoreMeasurement(b.rawSamples, b.averageA, b.averageB);
    } else {
        // The object returned by Data() lives to the end of the statement, so the data stay held
        // throughout the copy.
        LoadRaw(*f.Data(), b);
    }
}

void SaveData(TAnalyzerForm &f, SetAnalyzerBlock &b, bool withOverlays)
{
    {
        // The data are released before the form is asked for its averages and its measured rate
        // below.
        auto d = f.Data();
        SaveOverlaysAndLimits(*d, b, withOverlays);
        SaveRaw(*d, b);
    }
    // The averages are stored only along with a raw block and only when more than one measurement
    // is averaged; otherwise the arrays stay as the new block has them.
    if (b.rawLastIndex > 0 && b.AverageNumber > 1)
        StoredAveragesOf(f, b);
    if (b.rawLastIndex > 0)
        KeepMeasuredRate(f.MeasuredRate(), b.device.SamplingFrequency);
}

void LoadData(TAnalyzerForm &f, const SetAnalyzerBlock &b)
{
    LoadOverlaysAndLimits(f, b);
    RestoreAnalyzerBlock(f, b);
}

// The last parameter is unused, as this block is given no overlays or limit lines.
void SaveData(TOscilloscopeForm &f, SetOscilloscopeBlock &b, bool)
{
    SaveRaw(*f.Data(), b);
    if (b.rawLastIndex > 0)
        KeepMeasuredRate(f.MeasuredRate(), b.device.SamplingFrequency);
}

// Frames on one screen: ten divisions of the time base, twice over, at the stored rate.
[[maybe_unused]] int ScreenFrames(int rateIndex, int timeBase)
{
    // Both tables are indexed by the stored settings, so their order must not change. A rate index
    // of 1 and a time base of 6 give 48000 x 0.001 s x 20 = 960 frames. The result is cut to a
    // whole number: 44100 Hz at 0.01 ms gives 8, from 8.82. Indexes out of range use the nearest
    // entry.
    static constexpr double Rates[4] = {44100, 48000, 96000, 192000};
    static constexpr double MsPerDivision[14] = {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1,
                                                 2,    5,    10,   20,  50,  100, 200};
    const double rate = Rates[std::clamp(rateIndex, 0, 3)];
    const double seconds = MsPerDivision[std::clamp(timeBase, 0, 13)] / 1000.0;
    return int(rate * seconds * 10 * 2);
}

template <class F> void SetScreenFrames([[maybe_unused]] F &f)
{
    // Applies only to a class that has windowFrames. The rate and time base are read from the
    // form, so Fields() must already have loaded them.
    if constexpr (requires { f.windowFrames = 0; })
        f.windowFrames = ScreenFrames(f.sampleRateIndex, f.settings.timeBase);
}

void LoadData(TOscilloscopeForm &f, const SetOscilloscopeBlock &b)
{
    SetScreenFrames(f);
    LoadRaw(*f.Data(), b);
}

// The versions for instruments without measured data to keep. The overloads above are not
// templates and win for their own classes; a new kind that holds data needs its own pair, or its
// data are left out with no compile error.
template <class F, class B> void SaveData(F &, B &, bool) {}
template <class F, class B> void LoadData(F &, const B &) {}

// Hands the stored block to the oscilloscope's display.
template <class F> void ShowStoredSamples([[maybe_unused]] F &f)
{
    // The samples are copied while the data are held and handed over after the release, so
    // SetSamples() is not called with the lock taken.
    if constexpr (requires { f.SetSamples(std::vector<qint32>(), 0); }) {
        std::vector<qint32> samples;
        int count = 0;
        {
            auto d = f.Data();
            samples = d->rawSamples;
            count = d->rawSampleCount;
        }
        f.SetSamples(samples, count);
    }
}

// --- the record head ---------------------------------------------------------------------------

QWidget *PlacedWindow(TBaseIxoInstrumentForm &form)
{
    // Inside the main window the form sits in an MDI sub-window, and place and state belong to
    // that frame; a form with another parent, or none, is placed itself.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(form.parentWidget()))
        return sub;
    return &form;
}

void SaveHead(TBaseIxoInstrumentForm &form, SetInstrument &r)
{
    r.subkind = form.subkind;
    r.Name = form.Name();
    r.Title = form.Title;
    r.StartMode = form.StartMode;
    const QWidget *window = PlacedWindow(form);
    // Minimised is tested first, so a window that is both minimised and maximised is stored as 1.
    // LoadHead() reads the same codes.
    r.WindowState = window->isMinimized() ? 1 : window->isMaximized() ? 2 : 0;
    // A minimised or maximised window keeps the place a restore returns it to.
    const QRect normal = NormalGeometry(window);
    r.Width = normal.width();
    r.Height = normal.height();
    r.Left = normal.x();
    r.Top = normal.y();
}

void LoadHead(TBaseIxoInstrumentForm &form, const SetInstrument &r)
{
    form.Title = r.Title;
    form.StartMode = r.StartMode;
    UpdateCaption(&form);
    // The normal placement first, so that a restored window comes back where it was. The class's own
    // stored window state gives way to the record's.
    QWidget *window = PlacedWindow(form);
    // Some classes may already have set a state of their own; the geometry set below has to apply
    // to the normal window, not to a minimised or maximised one.
    if (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        window->showNormal();
    QRect placed = RestoredGeometry(r.Left, r.Top, r.Width, r.Height);
    // Stored on a larger screen or in a larger main window, it is cut to the workspace it opens in.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window); sub && sub->mdiArea())
        placed = FitInside(placed, WorkspaceArea(sub->mdiArea()->viewport()));
    window->setGeometry(placed);
    // Only the lowest byte counts: 0x102 is read as 2, maximised. Another value than 1 or 2 leaves
    // the window as placed.
    switch (r.WindowState & 0xff) {
    case 1:
        window->showMinimized();
        break;
    case 2:
        window->showMaximized();
        break;
    default:
        break;
    }
}

} // namespace

// Gives no record for a kind that sets do not keep, or when the form is not of the class its
// kind's block belongs to.
std::optional<SetInstrument> InstrumentRecord(TBaseIxoInstrumentForm &form, bool withOverlays)
{
    if (!IsSetKind(form.kind))
        return std::nullopt;
    SetInstrument record;
    // The kind decides which alternative the variant holds, and that type in turn decides the form
    // class and the overloads used in the visit.
    record.block = SetBlockOfKind(form.kind);
    bool stored = false;
    std::visit(
        [&](auto &block) {
            using Form = typename FormOf<std::decay_t<decltype(block)>>::type;
            auto *f = qobject_cast<Form *>(&form);
            if (!f)
                return;
            Exchange saving(true);
            // Fields() has to come first: SaveData() reads the FFT length and average number it
            // stored, and overwrites the rate, sweep and channel where the held data need it.
            Fields(saving, *f, block, form.subkind);
            SaveData(*f, block, withOverlays);
            stored = true;
        },
        record.block);
    if (!stored)
        return std::nullopt;
    SaveHead(form, record);
    return record;
}

// When the form's class does not match the block, only the head is applied: title, start mode and
// placement change and the settings stay as they are.
void ApplyInstrumentRecord(TBaseIxoInstrumentForm &form, const SetInstrument &record)
{
    LoadHead(form, record);
    std::visit(
        [&](const auto &block) {
            using Form = typename FormOf<std::decay_t<decltype(block)>>::type;
            auto *f = qobject_cast<Form *>(&form);
            if (!f)
                return;
            // Fields() walks both ways, so it is given a copy it may write to.
            auto copy = block;
            // The copy serves Fields() alone; LoadData() below reads the original block. The
            // subkind is the record's, so the fields taken are the ones the record was saved with.
            Exchange loading(false);
            Fields(loading, *f, copy, record.subkind);
            LoadData(*f, block);
        },
        record.block);
}

// Makes a window act on what ApplyInstrumentRecord() put into its fields. The first four classes
// and the meter update their settings before loading the calibrations; the generator and the
// player or recorder do it the other way round. The operator panel has no branch here and is
// updated when it is started.
void FinishLoadedInstrument(TBaseIxoInstrumentForm &form, QObject *sender)
{
    if (auto *f = qobject_cast<TSineMeasureForm *>(&form)) {
        UpdateSettingsOf(*f, sender, 1, 1);
        f->LoadCalibrations();
    } else if (auto *f = qobject_cast<TImpulseMeasureForm *>(&form)) {
        UpdateSettingsOf(*f, sender, 1, 1);
        f->LoadCalibrations();
    } else if (auto *f = qobject_cast<TAnalyzerForm *>(&form)) {
        UpdateSettingsOf(*f, sender, 1, 1);
        f->LoadCalibrations();
    } else if (auto *f = qobject_cast<TOscilloscopeForm *>(&form)) {
        // The restored block goes to the display before the settings are updated, unlike the
        // analyzer, whose block went in through LoadData().
        ShowStoredSamples(*f);
        UpdateSettingsOf(*f, sender, 1, 1);
        f->LoadCalibrations();
    } else if (auto *f = qobject_cast<TMultiMeterForm *>(&form)) {
        UpdateSettingsOf(*f, sender, 1);
        f->LoadCalibrations();
    } else if (auto *f = qobject_cast<TSignalGeneratorForm *>(&form)) {
        f->LoadCalibrations();
        UpdateSettingsOf(*f, sender);
    } else if (auto *f = qobject_cast<TPlayRecForm *>(&form)) {
        f->LoadCalibrations();
        UpdateSettingsOf(*f, sender);
    } else if (qobject_cast<TTSCalculatorForm *>(&form)) {
        // The calculator has no settings call here; it is sent a message to bring its state up to
        // date with the loaded parameters.
        Perform(form.Handle(), WM_UPDATE_STATE, 0, 0);
    } else if (auto *f = qobject_cast<TPolarityMeasureForm *>(&form)) {
        f->ApplyAppearance();  // the stored look; the result stays undefined until the source finishes
    } else if (auto *f = qobject_cast<TSplMeasureForm *>(&form)) {
        f->ApplyAppearance();
    }
}

void StartLoadedInstrument(TBaseIxoInstrumentForm &form, QObject *sender)
{
    // For the panel, starting means updating its settings; its start mode is not looked at.
    if (auto *panel = qobject_cast<TOperatorPanelForm *>(&form)) {
        UpdateSettingsOf(*panel, sender, 1);
        return;
    }
    const bool immediateKind = qobject_cast<TAnalyzerForm *>(&form) ||
                               qobject_cast<TOscilloscopeForm *>(&form) ||
                               qobject_cast<TMultiMeterForm *>(&form);
    // Only analyzers, oscilloscopes and meters start by themselves, and only with start mode 2.
    // The other instruments stay idle after loading, whatever their start mode.
    if (immediateKind && form.StartMode == 2)
        SendMessage(form.Handle(), WM_INSTRUMENT_START, 0, 0);
}
