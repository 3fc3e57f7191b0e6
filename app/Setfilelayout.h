// The layout of a measurement-set file, written once: every block is one function template that walks
// its record's fields in file order through a stream, SetFileWriter when saving and SetFileReader when
// loading, so the two cannot drift apart. A stream offers Fixed, Int32, Byte, Float32, Float64, Text,
// LongText, Utf8Text, Count, Require, Index, OneOf, Body and Failed (a reading one also Ahead), and
// tells by `Reading` which way it goes.
//
// Writing walks a copy of the set, because the layout makes each array as long as the file needs (the
// data-series counts decide how many entries are written; missing ones are written as 0). Reading fills
// a fresh set: arrays are sized only after their count has been checked against the bytes left, and
// once the stream has failed no further array is sized.
#pragma once

#include "app/Setfileansi.h"
#include "app/Setfilerecords.h"

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <vector>

// The fixed widths of the file names that also have a whole copy among the extra fields.
inline constexpr qsizetype SetCorrectionNameWidth = 128;
inline constexpr qsizetype SetPlayRecNameWidth = 255;

inline constexpr char SetFileMagic[8] = {'I', 'X', 'O', ' ', 'I', 'X', 'M', '\0'};
inline constexpr qint32 SetFileVersion = 1000;

// The fewest bytes an entry can take, for checking counts before anything is allocated.
inline constexpr qint64 SetMinRecordBytes = 8 + 8 + 64; // kind, subkind, Name
inline constexpr qint64 SetMinOverlayBytes = 64 + 8 + 9 + 9 + 2 + 12;
inline constexpr qint64 SetMinLimitBytes = 8 + 4 + 8;

inline constexpr std::array<qint32, 8> SetAnalyzerFftSizes{1024,  2048,  4096,  8192,
                                                           16384, 32768, 65536, 131072};

// The kinds that have a block; a record of any other kind holds its tags and Name only.
inline constexpr std::array<qint32, 11> SetKinds{1, 2, 3, 4, 5, 6, 10, 50, 51, 52, 100};

inline bool IsSetKind(qint32 kind)
{
    return std::find(SetKinds.begin(), SetKinds.end(), kind) != SetKinds.end();
}

// The block record of a kind that IsSetKind accepts.
inline SetBlock SetBlockOfKind(qint32 kind)
{
    switch (kind) {
    case 1:
        return SetSineBlock{};
    case 2:
        return SetImpulseBlock{};
    case 3:
        return SetAnalyzerBlock{};
    case 4:
        return SetOscilloscopeBlock{};
    case 5:
        return SetMultimeterBlock{};
    case 6:
        return SetGeneratorBlock{};
    case 10:
        return SetPlayRecBlock{};
    case 50:
        return SetTSCalculatorBlock{};
    case 51:
        return SetPolarityBlock{};
    case 52:
        return SetSplBlock{};
    default:
        return SetOperatorPanelBlock{};
    }
}

// A tagged value: the two-letter tag, the int32, and "E" with a NUL.
template <class S> void SetTagged(S &s, const char (&tag)[3], qint32 &value)
{
    s.Fixed(QByteArrayView(tag, 2), "a tag that does not match");
    s.Int32(value);
    s.Fixed(QByteArrayView("E\0", 2), "a tag that does not match");
}

template <class S> void SetPair(S &s, double &a, double &b)
{
    s.Float64(a);
    s.Float64(b);
}

template <class S> void SetLayout(S &s, SetFont &f)
{
    s.Text(f.name, 32);
    s.Byte(f.style);
    s.Int32(f.size);
    s.Int32(f.color);
}

template <class S> void SetLayout(S &s, SetLine &l)
{
    s.Byte(l.style);
    s.Int32(l.width);
    s.Int32(l.color);
}

template <class S> void SetLayout(S &s, SetCorrection &c)
{
    s.Text(c.MicrophoneFRCompensationFileName, SetCorrectionNameWidth);
    s.Int32(c.MicrophoneFRCompensationStartingRow);
    s.Int32(c.MicrophoneFRCompensationFieldSeparator);
    s.Int32(c.MicrophoneFRCompensationDecimalSeparator);
    s.Int32(c.MicrophoneFRCompensationStatus);
}

template <class S> void SetRateAndBits(S &s, qint32 &rate, qint32 &bits)
{
    s.Index(rate, 4, "a sampling frequency outside its table");
    s.Index(bits, 3, "a sample width outside its table");
}

template <class S> void SetLayout(S &s, SetDevices &d)
{
    s.Int32(d.RecordDeviceID);
    s.Text(d.RecordDeviceName, 32);
    s.Int32(d.PlaybackDeviceID);
    s.Text(d.PlaybackDeviceName, 32);
    SetRateAndBits(s, d.SamplingFrequency, d.BitxSample);
}

template <class S> void SetLayout(S &s, SetRecordDevice &d)
{
    s.Int32(d.RecordDeviceID);
    s.Text(d.RecordDeviceName, 32);
    SetRateAndBits(s, d.SamplingFrequency, d.BitxSample);
}

template <class S> void SetLayout(S &s, SetPlaybackDevice &d)
{
    s.Int32(d.PlaybackDeviceID);
    s.Text(d.PlaybackDeviceName, 32);
    SetRateAndBits(s, d.SamplingFrequency, d.BitxSample);
}

template <class S> void SetLayout(S &s, SetChannelDifference &c)
{
    s.Int32(c.ChannelABLevelDifferenceStatus);
    s.Float64(c.ChannelABLevelDifferenceValue);
}

template <class S> void SetLayout(S &s, SetCalibration &c)
{
    s.Int32(c.OutputLevelCalibrationStatus);
    s.Float64(c.OutputLevelCalibrationValue);
    s.Int32(c.ChannelALevelCalibrationStatus);
    s.Float64(c.ChannelALevelCalibrationValue);
    s.Int32(c.ChannelBLevelCalibrationStatus);
    s.Float64(c.ChannelBLevelCalibrationValue);
    s.Float64(c.MicrophoneSensitivityValue);
    s.Float64(c.MicrophonePreampliferGain);
}

template <class S> void SetLayout(S &s, SetInputCalibration &c)
{
    s.Int32(c.ChannelALevelCalibrationStatus);
    s.Float64(c.ChannelALevelCalibrationValue);
    s.Int32(c.ChannelBLevelCalibrationStatus);
    s.Float64(c.ChannelBLevelCalibrationValue);
    s.Float64(c.MicrophoneSensitivityValue);
    s.Float64(c.MicrophonePreampliferGain);
}

template <class S> void SetLayout(S &s, SetVppCalibration &c)
{
    s.Int32(c.ChannelALevelCalibrationStatus);
    s.Float64(c.ChannelAVppCalibrationValue);
    s.Int32(c.ChannelBLevelCalibrationStatus);
    s.Float64(c.ChannelBVppCalibrationValue);
}

template <class S> void SetLayout(S &s, SetOutputCalibration &c)
{
    s.Int32(c.OutputLevelCalibrationStatus);
    s.Float64(c.OutputLevelCalibrationValue);
}

// The index of the last point of an overlay or limit line; at least one point is always stored.
template <class T> qint32 SetLastPoint(const std::vector<T> &points)
{
    return points.empty() ? 0 : static_cast<qint32>(points.size() - 1);
}

template <class S> void SetLayout(S &s, SetOverlay &o)
{
    s.Text(o.name, 64);
    qint32 last = SetLastPoint(o.points);
    SetTagged(s, "DS", last);
    for (SetOverlayTrace *t : {&o.trace1, &o.trace2}) {
        s.Int32(t->width);
        s.Byte(t->style);
        s.Int32(t->color);
    }
    s.Byte(o.trace1.visible);
    s.Byte(o.trace2.visible);
    s.Require(last >= 0, "a negative point index");
    if (!s.Count(qint64(last) + 1, 12))
        return;
    o.points.resize(qsizetype(last) + 1);
    for (SetOverlayPoint &p : o.points) {
        s.Float32(p.x);
        s.Float32(p.y1);
        s.Float32(p.y2);
    }
}

template <class S> void SetLayout(S &s, SetLimit &l)
{
    qint32 last = SetLastPoint(l.points);
    SetTagged(s, "DS", last);
    s.Int32(l.id);
    s.Require(last >= 0, "a negative point index");
    if (!s.Count(qint64(last) + 1, 8))
        return;
    l.points.resize(qsizetype(last) + 1);
    for (SetLimitPoint &p : l.points) {
        s.Float32(p.frequency);
        s.Float32(p.level);
    }
}

// The overlay block (tag "MC") and the limit-line block (tag "LC").
template <class S, class T>
void SetEntries(S &s, const char (&tag)[3], std::vector<T> &entries, qint64 minEntryBytes)
{
    auto count = static_cast<qint32>(entries.size());
    SetTagged(s, tag, count);
    if (!s.Count(count, minEntryBytes))
        return;
    entries.resize(count);
    for (T &entry : entries) {
        if (s.Failed())
            return;
        SetLayout(s, entry);
    }
}

template <class S>
void SetOverlaysAndLimits(S &s, std::vector<SetOverlay> &overlays, std::vector<SetLimit> &limits)
{
    SetEntries(s, "MC", overlays, SetMinOverlayBytes);
    SetEntries(s, "LC", limits, SetMinLimitBytes);
}

// The head of a data series: tag "DS", p, tag "E". Returns the number of entries that follow (p + 1
// when p > 0, else none), already checked against the bytes left, or -1 when the stream has failed.
template <class S> qint64 SetSeries(S &s, qint32 &p, qint64 entryBytes)
{
    SetTagged(s, "DS", p);
    const qint64 entries = p > 0 ? qint64(p) + 1 : 0;
    return s.Count(entries, entryBytes) ? entries : -1;
}

template <class T, class... More> void SetSize(qint64 n, std::vector<T> &first, More &...more)
{
    first.resize(static_cast<std::size_t>(n));
    (more.resize(static_cast<std::size_t>(n)), ...);
}

// The plot appearance shared by kinds 1 and 2 ends with the limit-line pen and colours.
template <class S>
void SetLimitPen(S &s, quint8 &style, qint32 &width, TColor &upper, TColor &lower, TColor &dot)
{
    s.Byte(style);
    s.Int32(width);
    s.Int32(upper);
    s.Int32(lower);
    s.Int32(dot);
}

template <class S> void SetLayout(S &s, SetSineBlock &b, qint32 subkind)
{
    SetPair(s, b.StartFrequency, b.StopFrequency);
    s.Int32(b.stimulusSource);
    s.Index(b.SweepMeasurementResolution, 4, "a sweep resolution outside its table");
    s.Int32(b.unit);
    s.Require(subkind == 1 || subkind == 2, "a swept-sine subkind other than 1 or 2");
    if (subkind == 1) {
        s.Float64(b.ImpedanceOutputLevel);
        s.Int32(b.outputLevelDbfs);
        s.Int32(b.ReferenceChannel);
        s.Float64(b.ReferenceResistor);
    } else if (subkind == 2) {
        s.Int32(b.stimulusSource);
        s.Int32(b.MicrophoneChannel);
        s.Float64(b.FrequencyResponseOutputLevel);
        s.Int32(b.outputLevelDbfs);
    }
    SetLayout(s, b.correction);
    SetPair(s, b.OhmMin, b.OhmMax);
    s.Int32(b.OhmLogMin);
    s.Int32(b.OhmLogMax);
    SetPair(s, b.dBMin, b.dBMax);
    SetPair(s, b.dBSplMin, b.dBSplMax);
    SetPair(s, b.DegMin, b.DegMax);
    SetPair(s, b.FrequencyMin, b.FrequencyMax);
    s.Int32(b.YAxisSteps);
    s.Int32(b.PlotMagnitude);
    s.Int32(b.PlotPhase);
    s.Int32(b.PlotMagnitudeLog);
    s.Int32(b.BackgroundColor);
    s.Int32(b.FrameColor);
    for (SetLine *l : {&b.xAxisLine, &b.yAxisLine})
        SetLayout(s, *l);
    for (SetFont *f : {&b.xAxisFont, &b.yAxisFont, &b.titleFont})
        SetLayout(s, *f);
    for (SetLine *l : {&b.cursorLine, &b.magnitudeLine, &b.phaseLine})
        SetLayout(s, *l);
    SetLimitPen(s, b.LimitLineStyle, b.LimitLineWidth, b.UpperLimitLineColor, b.LowerLimitLineColor,
                b.LimitSelectionDotColor);
    SetLayout(s, b.devices);
    SetLayout(s, b.channelDifference);
    SetLayout(s, b.calibration);
    SetOverlaysAndLimits(s, b.overlays, b.limits);
    const qint64 n = SetSeries(s, b.spectrumCount, 16);
    if (n < 0)
        return;
    SetSize(n, b.spectrumImA, b.spectrumImB, b.spectrumReA, b.spectrumReB);
    for (qint64 i = 0; i < n; ++i) {
        s.Float32(b.spectrumImA[i]);
        s.Float32(b.spectrumImB[i]);
        s.Float32(b.spectrumReA[i]);
        s.Float32(b.spectrumReB[i]);
    }
}

template <class S> void SetLayout(S &s, SetImpulseBlock &b, qint32)
{
    s.Int32(b.timePanelHeight);
    s.Int32(b.stimulusSource);
    s.Text(b.linkedName, 64);
    s.Int32(b.ShowTimeDomainData);
    s.Int32(b.timeDomainData);
    s.Int32(b.timeDomainUnit);
    s.Float64(b.impulseDelay);
    s.Index(b.TimeDomainWindow, 3, "a time window outside its table");
    s.Int32(b.timeWindowStart);
    s.Int32(b.timeWindowEnd);
    s.Index(b.FFTSize, 4, "an FFT size outside its table");
    s.Float64(b.sampleRate);
    s.Float64(b.OutputLevel);
    s.Int32(b.outputLevelDbfs);
    s.Int32(b.MicrophoneChannel);
    s.Index(b.FrequencyDomainSmoothing, 6, "a smoothing resolution outside its table");
    s.Int32(b.unit);
    s.Float64(b.levelOffset);
    SetLayout(s, b.correction);
    SetPair(s, b.OhmMin, b.OhmMax);
    s.Int32(b.OhmLogMin);
    s.Int32(b.OhmLogMax);
    SetPair(s, b.dBMin, b.dBMax);
    SetPair(s, b.dBSplMin, b.dBSplMax);
    SetPair(s, b.DegMin, b.DegMax);
    SetPair(s, b.TimeDomainYMin, b.TimeDomainYMax);
    SetPair(s, b.TimeDomainYMin, b.TimeDomainYMax);
    SetPair(s, b.TimeDomainXMin, b.TimeDomainXMax);
    SetPair(s, b.FrequencyDomainXMin, b.FrequencyDomainXMax);
    s.Int32(b.YAxisSteps);
    s.Int32(b.PlotMagnitude);
    s.Int32(b.PlotPhase);
    s.Int32(b.PlotMagnitudeLog);
    s.Int32(b.BackgroundColor);
    s.Int32(b.FrameColor);
    for (SetLine *l : {&b.xAxisLine, &b.yAxisLine})
        SetLayout(s, *l);
    for (SetFont *f : {&b.xAxisFont, &b.yAxisFont, &b.titleFont})
        SetLayout(s, *f);
    for (SetLine *l : {&b.cursorLine, &b.timeDataLine, &b.magnitudeLine, &b.phaseLine})
        SetLayout(s, *l);
    SetLimitPen(s, b.LimitLineStyle, b.LimitLineWidth, b.UpperLimitLineColor, b.LowerLimitLineColor,
                b.LimitSelectionDotColor);
    SetLayout(s, b.devices);
    SetLayout(s, b.calibration);
    SetOverlaysAndLimits(s, b.overlays, b.limits);
    const qint64 n = SetSeries(s, b.impulseLength, 4);
    if (n < 0)
        return;
    SetSize(n, b.impulseResponse);
    for (float &v : b.impulseResponse)
        s.Float32(v);
    // The frequency series repeats the impulse length; the spectra are sized by it.
    qint32 frequencyLength = b.impulseLength;
    SetTagged(s, "DS", frequencyLength);
    s.Require(frequencyLength == b.impulseLength, "series of different lengths");
    if (!s.Count(n, 8))
        return;
    SetSize(n, b.spectrumImA, b.spectrumReA);
    for (qint64 i = 0; i < n; ++i) {
        s.Float32(b.spectrumImA[i]);
        s.Float32(b.spectrumReA[i]);
    }
}

template <class S> void SetLayout(S &s, SetAnalyzerBlock &b, qint32 subkind)
{
    s.OneOf(b.FFTSize, SetAnalyzerFftSizes, "an FFT size outside its table");
    s.Int32(b.Averaging);
    s.Int32(b.AverageNumber);
    s.Index(b.ChannelsMode, 9, "a channel mode outside its table");
    s.Index(b.TimeWindow, 7, "a time window outside its table");
    s.Int32(b.FrequencyWeight);
    s.Int32(b.unit);
    SetLayout(s, b.correction);
    if (subkind == 1) {
        s.Int32(b.PlotMode);
        SetPair(s, b.FrequencyRangeMin, b.FrequencyRangeMax);
        s.Int32(b.FrequencyAxisLog);
        SetPair(s, b.MagnitudeRangeMindB, b.MagnitudeRangeMaxdB);
        SetPair(s, b.MagnitudeRangeMindBSPL, b.MagnitudeRangeMaxdBSPL);
        SetPair(s, b.PhaseRangeMin, b.PhaseRangeMax);
    } else if (subkind == 2) {
        s.Index(b.OctaveResolution, 2, "an octave resolution outside its table");
        SetPair(s, b.MagnitudeRangeMindB, b.MagnitudeRangeMaxdB);
        SetPair(s, b.MagnitudeRangeMindBSPL, b.MagnitudeRangeMaxdBSPL);
    }
    s.Int32(b.FrameColor);
    s.Int32(b.BackgroundColor);
    for (SetLine *l : {&b.xAxisLine, &b.yAxisLine})
        SetLayout(s, *l);
    s.Int32(b.YAxisDivisionSteps);
    for (SetFont *f : {&b.xAxisFont, &b.yAxisFont})
        SetLayout(s, *f);
    for (SetLine *l : {&b.chALine, &b.chBLine, &b.cursorLine})
        SetLayout(s, *l);
    s.Int32(b.RTABandsStyle);
    SetLimitPen(s, b.LimitLineStyle, b.LimitLineWidth, b.UpperLimitLineColor, b.LowerLimitLineColor,
                b.LimitSelectionDotColor);
    SetLayout(s, b.device);
    SetLayout(s, b.calibration);
    SetOverlaysAndLimits(s, b.overlays, b.limits);
    const qint64 n = SetSeries(s, b.rawLastIndex, 4);
    if (n < 0)
        return;
    SetSize(n, b.rawSamples);
    for (qint32 &v : b.rawSamples)
        s.Int32(v);
    // The averages follow only a non-empty raw series; FFTSize has been checked against its table.
    const qint64 averages = n > 0 && b.AverageNumber > 1 ? qint64(std::max(b.FFTSize, 0)) + 1 : 0;
    if (!s.Count(averages, 8))
        return;
    SetSize(averages, b.averageA, b.averageB);
    for (qint64 i = 0; i < averages; ++i) {
        s.Float32(b.averageA[i]);
        s.Float32(b.averageB[i]);
    }
}

template <class S> void SetLayout(S &s, SetOscilloscopeBlock &b, qint32 subkind)
{
    static constexpr const char *BadLevel = "a volts-per-division step outside its table";
    s.Index(b.TimeBase, 14, "a time base outside its table");
    if (subkind == 1) {
        s.Int32(b.TriggerSource);
        s.Int32(b.TriggerSlope);
        s.Int32(b.TriggerThreshold);
        s.Int32(b.TriggerLevel);
        s.Int32(b.positionChannel);
        s.Int32(b.ChA);
        s.Int32(b.ChAInverse);
        s.Index(b.ChALevel, 15, BadLevel);
        s.Int32(b.chAPosition);
        s.Int32(b.ChB);
        s.Int32(b.ChBInverse);
        s.Index(b.ChBLevel, 15, BadLevel);
        s.Int32(b.chBPosition);
        s.Int32(b.ChMath);
        s.Int32(b.ChMathInverse);
        s.Index(b.ChMathLevel, 15, BadLevel);
        s.Int32(b.mathPosition);
        s.Int32(b.CursorMode);
    } else if (subkind == 2) {
        s.Int32(b.ChAInverse);
        s.Index(b.ChALevel, 15, BadLevel);
        s.Int32(b.chAPosition);
        s.Int32(b.ChBInverse);
        s.Index(b.ChBLevel, 15, BadLevel);
        s.Int32(b.chBPosition);
    }
    s.Int32(b.FrameColor);
    s.Int32(b.BackgroundColor);
    SetLayout(s, b.gridLine);
    SetLayout(s, b.font);
    for (SetLine *l : {&b.chALine, &b.chBLine, &b.mathLine, &b.cursorLine})
        SetLayout(s, *l);
    SetLayout(s, b.device);
    SetLayout(s, b.calibration);
    const qint64 n = SetSeries(s, b.rawLastIndex, 4);
    if (n < 0)
        return;
    SetSize(n, b.rawSamples);
    for (qint32 &v : b.rawSamples)
        s.Int32(v);
}

template <class S> void SetLayout(S &s, SetMultimeterBlock &b, qint32 subkind)
{
    s.Int32(b.unitIndex);
    s.Int32(b.prefixIndex);
    s.Int32(b.integrationIndex);
    s.Int32(b.SourceChannel);
    s.Int32(b.statisticsDisplay);
    s.Int32(b.barScale);
    s.Float64(b.highPassHz);
    s.Float64(b.lowPassHz);
    if (subkind == 50) {
        s.Int32(b.phaseScale);
    } else if (subkind == 60) {
        s.Int32(b.lcrFrequencyMode);
        s.Float64(b.lcrFrequency);
        s.Int32(b.ImpedanceReferenceChannel);
        s.Float64(b.ImpedanceReferenceResistor);
        s.Int32(b.LCROutputLevel);
        s.Int32(b.outputLevelDbfs);
    }
    s.Int32(b.BackgroundColor);
    s.Int32(b.MainBarColor);
    s.Int32(b.StatisticBarColor);
    s.Int32(b.BarGridColor);
    s.Text(b.DisplayFontName, 32);
    s.Byte(b.DisplayFontStyle);
    s.Int32(b.DisplayFontColor);
    SetLayout(s, b.devices);
    SetLayout(s, b.channelDifference);
    SetLayout(s, b.calibration);
    for (double &v : b.readings)
        s.Float64(v);
}

template <class S> void SetLayout(S &s, SetGeneratorBlock &b, qint32 subkind)
{
    s.Int32(b.SignalType);
    if (subkind == 10) {
        SetPair(s, b.ChAFrequency, b.ChBFrequency);
        s.Int32(b.frequencyInterlock);
        s.Float64(b.PhaseDifferance);
    } else if (subkind == 20) {
        s.Int32(b.NoiseChannelsMode);
    } else if (subkind == 30) {
        SetPair(s, b.SweepStartFrequency, b.SweepStopFrequency);
        s.Float64(b.SweepDuration);
        s.Int32(b.SweepInterpolation);
        SetPair(s, b.preSilence, b.postSilence);
        s.Int32(b.SweepTriggerTone);
        s.Float64(b.triggerToneFrequency);
        s.Float64(b.triggerToneDuration);
        s.Float64(b.triggerDelay);
        s.Int32(b.SweepLoopMode);
    }
    s.Float64(b.outputLevel);
    s.Int32(b.outputLevelDbfs);
    s.Float64(b.balance);
    s.Int32(b.saveToFile);
    qint32 reserved = 0;
    s.Int32(reserved);
    SetLayout(s, b.device);
    SetLayout(s, b.calibration);
}

template <class S> void SetLayout(S &s, SetPlayRecBlock &b, qint32 subkind)
{
    s.Text(b.fileName, SetPlayRecNameWidth);
    if (subkind == 2) {
        s.Int32(b.fileNameMode);
        s.Int32(b.fileType);
    }
    SetLayout(s, b.devices);
    if (subkind == 1) {
        s.Float64(b.outputLevel);
        s.Int32(b.outputLevelDbfs);
        s.Float64(b.balance);
    } else if (subkind == 2) {
        s.Float64(b.inputLevel);
    }
}

template <class S> void SetLayout(S &s, SetTSLimit &l)
{
    s.Int32(l.enabled);
    if (l.enabled != 0)
        SetPair(s, l.min, l.max);
}

template <class S> void SetLayout(S &s, SetTSCalculatorBlock &b, qint32)
{
    s.Float64(b.airTemperature);
    s.Text(b.baseMeasurement, 64);
    s.Int32(b.voiceCoilResistance);
    s.Text(b.fullMeasurement, 64);
    s.Int32(b.method);
    s.Float64(b.methodValue);
    for (SetTSLimit *l : {&b.limitRe, &b.limitFs, &b.limitQms, &b.limitQes, &b.limitQts, &b.limitLe})
        SetLayout(s, *l);
    SetLayout(s, b.valueListFont);
    s.Int32(b.backgroundColor);
    s.Int32(b.selectedRow);
    for (double *v :
         {&b.Fs, &b.fsFull, &b.Zmin, &b.Zmax, &b.f1, &b.f1, &b.Re, &b.r0, &b.zAtF1F2, &b.Qms, &b.Qes, &b.Qts})
        s.Float64(*v);
    qint32 reservedInt = 0;
    double reservedFloat = 0;
    s.Int32(reservedInt);
    s.Float64(reservedFloat);
    for (double *v : {&b.D, &b.Sd, &b.Cms, &b.Mms, &b.Vas, &b.Res, &b.Lces, &b.Cmes, &b.BxL, &b.efficiency,
                      &b.spl, &b.reactance1k, &b.Le1k})
        s.Float64(*v);
}

template <class S> void SetLayout(S &s, SetPolarityBlock &b, qint32)
{
    s.Text(b.sourceName, 64);
    s.Int32(b.method);
    s.Float64(b.MaxLevelThreshold);
    s.Int32(b.polarityCheck);
    SetLayout(s, b.font);
    s.Int32(b.BackgroundColor);
}

template <class S> void SetLayout(S &s, SetSplBlock &b, qint32)
{
    s.Text(b.sourceName, 64);
    s.Int32(b.splMeasurement);
    SetPair(s, b.frequency1, b.frequency2);
    s.Int32(b.splCheck);
    SetPair(s, b.splMin, b.splMax);
    SetLayout(s, b.font);
    s.Int32(b.BackgroundColor);
}

template <class S> void SetLayout(S &s, SetOperatorPanelBlock &b, qint32)
{
    for (qint32 *v :
         {&b.generalPanelWidth, &b.infoPanelHeight, &b.resultPanelHeight, &b.statisticsPanelHeight})
        s.Int32(*v);
    s.Text(b.DisplayPassText, 64);
    s.Text(b.DisplayFailText, 64);
    for (TColor *c : {&b.DisplayPassFontColor, &b.DisplayBackgroundPassColor, &b.DisplayFailFontColor,
                      &b.DisplayBackgroundFailColor})
        s.Int32(*c);
    for (QString *name : {&b.DisplayFontName, &b.SmallFontName, &b.BigFontName, &b.ListFontName})
        s.Text(*name, 32);
    for (quint8 *style : {&b.DisplayFontStyle, &b.SmallFontStyle, &b.BigFontStyle, &b.ListFontStyle})
        s.Byte(*style);
    for (qint32 *v : {&b.DisplayFontSize, &b.SmallFontSize, &b.BigFontSize, &b.ListFontSize,
                      &b.TcpIpServerPort, &b.tcpIpServer, &b.keepResults})
        s.Int32(*v);
}

// --- the trailing section ------------------------------------------------------------------------
// Settings the blocks above have no field for follow the last instrument record, where a reader of
// the blocks alone stops, so such a reader (an earlier version of the program) reads the set as it
// always did. The section: tag "XS", the number of entries, tag "E"; each entry: tag "XI", the
// index of its record in file order, tag "E", then the record's extra fields as a body (int32 byte
// length, then the fields), so that fields can be added at the end of a body later. A set whose
// records have no extra fields is written without the section; a file without it, or without an
// entry for a record, leaves that record's extra fields at their defaults.

inline constexpr qint64 SetMinExtraBytes = 8 + 4; // tag "XI" and index, body length

// Which records have extra fields, and the fields of each.
template <class B> bool SetHasExtras(const B &, qint32)
{
    return false;
}
inline bool SetHasExtras(const SetMultimeterBlock &, qint32)
{
    return true;
}
inline bool SetHasExtras(const SetGeneratorBlock &, qint32)
{
    return true;
}
// The calculator's parameters keep the capture fault of what they were computed from, and a step
// that failed its failure; a set of parameters from faithful captures that computed is what it
// always was.
inline bool SetHasExtras(const SetTSCalculatorBlock &b, qint32)
{
    return b.faultOverload != 0 || b.baseFaultOverload != 0 || b.faultLostFrames != 0 ||
           b.baseFaultLostFrames != 0 || b.lastResult != 0 || b.baseResult != 0;
}
// A file name's whole copy is stored only where its fixed-width field cannot hold it (too long, or
// with characters the code page lacks), so that a set of ordinary names is what it always was.
inline bool SetNeedsWholeName(const std::optional<QString> &whole, qsizetype width)
{
    if (!whole)
        return false;
    const QByteArray fixed = ToAnsi(*whole);
    return fixed.size() > width || FromAnsi(fixed) != *whole;
}
inline bool SetHasExtras(const SetPlayRecBlock &b, qint32 subkind)
{
    return subkind == 1 || SetNeedsWholeName(b.exactFileName, SetPlayRecNameWidth);
}
template <class B>
    requires requires(B b) { b.correction; }
bool SetHasExtras(const B &b, qint32)
{
    return SetNeedsWholeName(b.correction.exactFileName, SetCorrectionNameWidth);
}
// A swept-sine curve stores what it says about its own measurement only where there is something
// to say, so that a set of curves measured as they should be is what it always was.
inline bool SetHasMeasurementNotes(const SetSineBlock &b)
{
    return b.measuredWithoutJig != 0 || b.measuredHigh > 0;
}
inline bool SetHasExtras(const SetSineBlock &b, qint32)
{
    return SetHasMeasurementNotes(b) || SetNeedsWholeName(b.correction.exactFileName, SetCorrectionNameWidth);
}

template <class S, class B> void SetExtras(S &, B &, qint32) {}

template <class S> void SetExtras(S &s, SetMultimeterBlock &b, qint32)
{
    s.Int32(b.valueCheck);
    s.Float64(b.lowLimit);
    s.Float64(b.highLimit);
    s.Int32(b.logging);
    s.Int32(b.logFileName);
}

template <class S> void SetExtras(S &s, SetTSCalculatorBlock &b, qint32)
{
    s.Int32(b.faultOverload);
    s.Float64(b.faultLostFrames);
    s.Int32(b.baseFaultOverload);
    s.Float64(b.baseFaultLostFrames);
    s.Int32(b.lastResult);
    s.Int32(b.baseResult);
}

template <class S> void SetExtras(S &s, SetGeneratorBlock &b, qint32)
{
    double exact = b.exactOutputLevelDbfs.value_or(b.outputLevelDbfs);
    s.Float64(exact);
    if (!s.Failed())
        b.exactOutputLevelDbfs = exact;
}

// A file name's whole copy, last in its body: written where the fixed field cannot hold the name,
// read where the body holds it.
template <class S> void SetWholeName(S &s, std::optional<QString> &whole, qsizetype width)
{
    if constexpr (!S::Reading) {
        if (!SetNeedsWholeName(whole, width))
            return;
    }
    QString name = whole.value_or(QString());
    s.Utf8Text(name);
    if (!s.Failed())
        whole = name;
}

template <class S> void SetExtras(S &s, SetPlayRecBlock &b, qint32 subkind)
{
    if (subkind == 1) {
        s.Int32(b.loopMode);
        s.Int32(b.loopCount);
    }
    SetWholeName(s, b.exactFileName, SetPlayRecNameWidth);
}

template <class S, class B>
    requires requires(B b) { b.correction; }
void SetExtras(S &s, B &b, qint32)
{
    SetWholeName(s, b.correction.exactFileName, SetCorrectionNameWidth);
}

// The correction file's whole name first, as every block with a correction has it; where notes
// follow, the name is there in any case (the fixed field's name when that holds it whole), so that
// the notes come after it.
template <class S> void SetExtras(S &s, SetSineBlock &b, qint32)
{
    if constexpr (!S::Reading) {
        if (!SetHasMeasurementNotes(b)) {
            SetWholeName(s, b.correction.exactFileName, SetCorrectionNameWidth);
            return;
        }
        QString name = b.correction.exactFileName.value_or(b.correction.MicrophoneFRCompensationFileName);
        s.Utf8Text(name);
    } else {
        QString name;
        s.Utf8Text(name);
        if (s.Failed())
            return;
        if (SetNeedsWholeName(name, SetCorrectionNameWidth))
            b.correction.exactFileName = name;
    }
    s.Int32(b.measuredWithoutJig);
    s.Float64(b.measuredLow);
    s.Float64(b.measuredHigh);
}

inline bool SetHasExtras(const SetInstrument &r)
{
    return std::visit([&](const auto &b) { return SetHasExtras(b, r.subkind); }, r.block);
}

// recordAt: for each record of the file in order, its index in f.instruments, -1 for a record that
// was dropped (reading only).
template <class S> void SetExtraSection(S &s, SetFile &f, const std::vector<qint32> &recordAt)
{
    auto extras = [](SetInstrument *r) {
        return [r](auto &body) {
            if (r)
                std::visit([&](auto &block) { SetExtras(body, block, r->subkind); }, r->block);
        };
    };
    if constexpr (S::Reading) {
        // The section begins with its tag; a file cut after the tag's first letter is refused.
        if (s.Failed() || !s.Ahead("X"))
            return;
        qint32 count = 0;
        SetTagged(s, "XS", count);
        if (!s.Count(count, SetMinExtraBytes))
            return;
        for (qint32 i = 0; i < count && !s.Failed(); ++i) {
            qint32 index = -1;
            SetTagged(s, "XI", index);
            // An entry for a record that was dropped or is not in the file is passed over.
            const qint32 at = index >= 0 && std::size_t(index) < recordAt.size() ? recordAt[std::size_t(index)] : -1;
            s.Body(extras(at >= 0 ? &f.instruments[std::size_t(at)] : nullptr));
        }
    } else {
        auto count = static_cast<qint32>(std::count_if(
            f.instruments.begin(), f.instruments.end(), [](const SetInstrument &r) { return SetHasExtras(r); }));
        if (count == 0)
            return;
        SetTagged(s, "XS", count);
        for (std::size_t i = 0; i < f.instruments.size(); ++i) {
            if (!SetHasExtras(f.instruments[i]))
                continue;
            auto index = static_cast<qint32>(i);
            SetTagged(s, "XI", index);
            s.Body(extras(&f.instruments[i]));
        }
    }
}

// One instrument record. `kind` is the record's kind (the block's when writing); a record of a kind
// that has no block ends after its Name when read, and the caller drops it.
template <class S> void SetLayout(S &s, SetInstrument &r, qint32 &kind)
{
    SetTagged(s, "IT", kind);
    SetTagged(s, "IS", r.subkind);
    s.Text(r.Name, 64);
    if (s.Failed() || !IsSetKind(kind))
        return;
    if constexpr (S::Reading)
        r.block = SetBlockOfKind(kind);
    s.Text(r.Title, 64);
    for (qint32 *v : {&r.StartMode, &r.WindowState, &r.Width, &r.Height, &r.Left, &r.Top})
        s.Int32(*v);
    std::visit([&](auto &block) { SetLayout(s, block, r.subkind); }, r.block);
}

template <class S> void SetLayout(S &s, SetFile &f)
{
    mset &h = f.header;
    s.Fixed(QByteArrayView(SetFileMagic, sizeof SetFileMagic), "not a measurement-set file");
    qint32 version = SetFileVersion; // any version is read
    s.Int32(version);
    s.Text(h.name, 64);
    s.Text(h.model, 64);
    s.Text(h.manufacturer, 64);
    s.Text(h.serialNumber, 32);
    s.Text(h.lotNumber, 32);
    s.Text(h.date, 10);
    s.Text(h.author, 64);
    s.Text(h.company, 64);
    s.Int32(h.saveMemoryData);
    s.LongText(h.notes);
    s.Int32(h.commandTimeoutMs);
    s.Int32(h.triggerFftLength);
    s.Text(h.editorFontName, 32);
    s.Byte(h.editorFontStyle);
    s.Int32(h.editorFontSize);
    auto lines = static_cast<qint32>(h.sequence.size());
    s.Int32(lines);
    if (!s.Count(lines, 4))
        return;
    h.sequence.resize(lines);
    for (QString &line : h.sequence) {
        if (s.Failed())
            return;
        s.LongText(line);
    }
    s.Int32(h.locked);
    if (h.locked != 0) {
        s.Text(h.lockHash, 32);
    } else {
        QString none; // 32 NUL bytes when written, ignored when read
        s.Text(none, 32);
    }
    auto count = static_cast<qint32>(f.instruments.size());
    SetTagged(s, "IC", count);
    if (!s.Count(count, SetMinRecordBytes))
        return;
    if constexpr (S::Reading) {
        s.Require(count <= MaxSetRecords, TooManyRecords);
        if (s.Failed())
            return;
    }
    std::vector<qint32> recordAt;
    if constexpr (S::Reading) {
        for (qint32 i = 0; i < count && !s.Failed(); ++i) {
            SetInstrument record;
            qint32 kind = 0;
            SetLayout(s, record, kind);
            const bool kept = !s.Failed() && IsSetKind(kind);
            recordAt.push_back(kept ? static_cast<qint32>(f.instruments.size()) : -1);
            if (kept)
                f.instruments.push_back(std::move(record));
        }
    } else {
        for (SetInstrument &record : f.instruments) {
            qint32 kind = record.Kind();
            SetLayout(s, record, kind);
        }
    }
    SetExtraSection(s, f, recordAt);
}
