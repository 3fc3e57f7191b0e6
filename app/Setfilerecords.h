// The records of a measurement-set file (.ixm): one plain struct per stored block, holding exactly the
// block's fields in file order, and after them the record's extra fields, which the file keeps in its
// trailing section (app/Setfilelayout.h) so that a reader of the blocks alone is not disturbed.
// Instruments copy their fields into these records before a save and out of them after a load (under
// their data lock for the arrays); the codec (app/Setfile.h) turns the records into bytes and back.
// Plain values: any thread, no Qt objects, nothing shared.
//
// Texts are Unicode here; the file keeps them as Windows-1252 fixed-width fields, so a text longer than
// its field is cut when written and characters outside the code page come back as '?'. Field names in
// CamelCase are the instruments' own (the names they also use in the registry); lower-case names are
// values the file keeps under no such name.
#pragma once

#include "dsp/Common.h"
#include "dsp/Meterblock.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <variant>
#include <vector>

// The most instrument records a file may count. What a set may cost to open is bounded by the cost of
// each of its windows (app/Instrumentfactory.h); no set of more windows than this can open within that
// bound, however cheap its kinds, so the reader refuses a larger count before it reads any record.
inline constexpr int MaxSetRecords = 400;
// The reader's reason for such a file (SetFileError).
inline constexpr char TooManyRecords[] = "more instruments than any set the program opens";

// Font record, 41 bytes.
struct SetFont
{
    QString name;     // cut to 32 bytes
    quint8 style = 0; // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    qint32 size = 0;  // points
    TColor color = 0;
    bool operator==(const SetFont &) const = default;
};

// Line record, 9 bytes.
struct SetLine
{
    quint8 style = 0; // pen style: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear
    qint32 width = 0; // pixels
    TColor color = 0;
    bool operator==(const SetLine &) const = default;
};

// Microphone frequency-response correction file, 144 bytes.
struct SetCorrection
{
    QString MicrophoneFRCompensationFileName; // cut to 128 bytes
    qint32 MicrophoneFRCompensationStartingRow = 0;
    qint32 MicrophoneFRCompensationFieldSeparator = 0;   // index: semicolon, comma, tab, space
    qint32 MicrophoneFRCompensationDecimalSeparator = 0; // index: system, comma, full stop
    qint32 MicrophoneFRCompensationStatus = 0;           // 1 = correction applied
    // Extra field: the whole file name, where the fixed field above cuts it or holds it only in part
    // (characters its code page lacks become '?'); none in a file without it.
    std::optional<QString> exactFileName;
    bool operator==(const SetCorrection &) const = default;
};

// Record and playback devices, 80 bytes. Device names are cut to 32 bytes.
struct SetDevices
{
    qint32 RecordDeviceID = 0;
    QString RecordDeviceName;
    qint32 PlaybackDeviceID = 0;
    QString PlaybackDeviceName;
    qint32 SamplingFrequency = 0; // index: 44100, 48000, 96000, 192000 Hz
    qint32 BitxSample = 0;        // index: 16, 24, 32 bits
    bool operator==(const SetDevices &) const = default;
};

// Record device only, 44 bytes.
struct SetRecordDevice
{
    qint32 RecordDeviceID = 0;
    QString RecordDeviceName;
    qint32 SamplingFrequency = 0;
    qint32 BitxSample = 0;
    bool operator==(const SetRecordDevice &) const = default;
};

// Playback device only, 44 bytes.
struct SetPlaybackDevice
{
    qint32 PlaybackDeviceID = 0;
    QString PlaybackDeviceName;
    qint32 SamplingFrequency = 0;
    qint32 BitxSample = 0;
    bool operator==(const SetPlaybackDevice &) const = default;
};

// Level difference of the two input channels, 12 bytes.
struct SetChannelDifference
{
    qint32 ChannelABLevelDifferenceStatus = 0;
    double ChannelABLevelDifferenceValue = 0; // dB
    bool operator==(const SetChannelDifference &) const = default;
};

// Output and input calibration, 52 bytes. Statuses are 1 when calibrated.
struct SetCalibration
{
    qint32 OutputLevelCalibrationStatus = 0;
    double OutputLevelCalibrationValue = 0;
    qint32 ChannelALevelCalibrationStatus = 0;
    double ChannelALevelCalibrationValue = 0;
    qint32 ChannelBLevelCalibrationStatus = 0;
    double ChannelBLevelCalibrationValue = 0;
    double MicrophoneSensitivityValue = 0; // mV/Pa
    double MicrophonePreampliferGain = 0;  // dB
    bool operator==(const SetCalibration &) const = default;
};

// Input calibration, 40 bytes.
struct SetInputCalibration
{
    qint32 ChannelALevelCalibrationStatus = 0;
    double ChannelALevelCalibrationValue = 0;
    qint32 ChannelBLevelCalibrationStatus = 0;
    double ChannelBLevelCalibrationValue = 0;
    double MicrophoneSensitivityValue = 0;
    double MicrophonePreampliferGain = 0;
    bool operator==(const SetInputCalibration &) const = default;
};

// Peak-to-peak input calibration of the oscilloscope, 24 bytes.
struct SetVppCalibration
{
    qint32 ChannelALevelCalibrationStatus = 0;
    double ChannelAVppCalibrationValue = 0;
    qint32 ChannelBLevelCalibrationStatus = 0;
    double ChannelBVppCalibrationValue = 0;
    bool operator==(const SetVppCalibration &) const = default;
};

// Output calibration, 12 bytes.
struct SetOutputCalibration
{
    qint32 OutputLevelCalibrationStatus = 0;
    double OutputLevelCalibrationValue = 0;
    bool operator==(const SetOutputCalibration &) const = default;
};

// One trace of a memory overlay. The visibility flag lies apart from the rest in the file.
struct SetOverlayTrace
{
    qint32 width = 0;
    quint8 style = 0; // pen style
    TColor color = 0;
    quint8 visible = 0; // 1 shown
    bool operator==(const SetOverlayTrace &) const = default;
};

struct SetOverlayPoint
{
    float x = 0;
    float y1 = 0;
    float y2 = 0;
    bool operator==(const SetOverlayPoint &) const = default;
};

// A memory overlay. The file always holds at least one point: an overlay without points is written
// as one point of zeros.
struct SetOverlay
{
    QString name; // cut to 64 bytes
    SetOverlayTrace trace1;
    SetOverlayTrace trace2;
    std::vector<SetOverlayPoint> points;
    bool operator==(const SetOverlay &) const = default;
};

struct SetLimitPoint
{
    float frequency = 0; // Hz, ascending along the line
    float level = 0;
    bool operator==(const SetLimitPoint &) const = default;
};

// A limit line; like an overlay it always holds at least one point in the file.
struct SetLimit
{
    qint32 id = 1; // 1 upper, 2 lower
    std::vector<SetLimitPoint> points;
    bool operator==(const SetLimit &) const = default;
};

// Data series below: the count p is stored as the instrument keeps it. When p > 0 the file holds p + 1
// entries per array (index 0 to p); when p <= 0 it holds none. Arrays shorter than that are written
// padded with zeros and longer ones cut, so the file always agrees with its count; after a load every
// array holds exactly the stored number of entries.

// Kind 1, swept-sine measurement: subkind 1 impedance, 2 frequency response. Other subkinds are
// written without subkind fields and refused when read.
struct SetSineBlock
{
    static constexpr qint32 Kind = 1;
    double StartFrequency = 0;             // Hz
    double StopFrequency = 0;              // Hz
    qint32 stimulusSource = 0;             // 0 internal, 1 external (stored twice for subkind 2)
    qint32 SweepMeasurementResolution = 0; // 0 1/12, 1 1/24, 2 1/48 octave; 3 also read
    qint32 unit = 0;                       // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl
    // Subkind 1.
    double ImpedanceOutputLevel = 0; // 0..65535
    qint32 ReferenceChannel = 0;     // 0 ChA, 1 ChB
    double ReferenceResistor = 0;    // Ohm
    // Subkind 2.
    qint32 MicrophoneChannel = 0;
    double FrequencyResponseOutputLevel = 0; // 0..65535
    // Both subkinds.
    qint32 outputLevelDbfs = 0; // the property window's output level slider
    SetCorrection correction;
    double OhmMin = 0, OhmMax = 0;
    qint32 OhmLogMin = 0, OhmLogMax = 0; // decade exponents
    double dBMin = 0, dBMax = 0;
    double dBSplMin = 0, dBSplMax = 0;
    double DegMin = 0, DegMax = 0;
    double FrequencyMin = 0, FrequencyMax = 0;
    qint32 YAxisSteps = 0;
    qint32 PlotMagnitude = 0, PlotPhase = 0, PlotMagnitudeLog = 0;
    TColor BackgroundColor = 0, FrameColor = 0;
    SetLine xAxisLine, yAxisLine;
    SetFont xAxisFont, yAxisFont, titleFont;
    SetLine cursorLine, magnitudeLine, phaseLine;
    quint8 LimitLineStyle = 0;
    qint32 LimitLineWidth = 0;
    TColor UpperLimitLineColor = 0, LowerLimitLineColor = 0, LimitSelectionDotColor = 0;
    SetDevices devices;
    SetChannelDifference channelDifference;
    SetCalibration calibration;
    std::vector<SetOverlay> overlays;
    std::vector<SetLimit> limits;
    qint32 spectrumCount = 0; // p of the spectrum series
    std::vector<float> spectrumImA, spectrumImB, spectrumReA, spectrumReB;
    // Extra fields, after the correction file's whole name: the spectra are of an impedance measured
    // without a measuring jig (1), and the part of the sweep (Hz) their recording held (0 0: all
    // of it). A file without them leaves these as they are here.
    qint32 measuredWithoutJig = 0;
    double measuredLow = 0, measuredHigh = 0;
    bool operator==(const SetSineBlock &) const = default;
};

// Kind 2, impulse response (subkind 0).
struct SetImpulseBlock
{
    static constexpr qint32 Kind = 2;
    qint32 timePanelHeight = 0; // pixels of the upper (time-domain) panel
    qint32 stimulusSource = 0;
    QString linkedName; // cut to 64 bytes; empty when not linked
    qint32 ShowTimeDomainData = 0;
    qint32 timeDomainData = 0; // 0 impulse, 1 step, 2 ETC
    qint32 timeDomainUnit = 0;
    double impulseDelay = 0;                       // ms
    qint32 TimeDomainWindow = 0;                   // 0 rectangular, 1 auto half Hann, 2 auto half Blackman
    qint32 timeWindowStart = 0, timeWindowEnd = 0; // sample indices of the gate
    qint32 FFTSize = 0;                            // index: 16K, 32K, 64K, 128K
    double sampleRate = 0;                         // Hz, of the stored measurement
    double OutputLevel = 0;                        // 0..65535
    qint32 outputLevelDbfs = 0;
    qint32 MicrophoneChannel = 0;
    qint32 FrequencyDomainSmoothing = 0; // 0 none, 1 1/48, 2 1/24, 3 1/12, 4 1/6, 5 1/3 octave
    qint32 unit = 0;                     // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl
    double levelOffset = 0;              // dB added to the frequency-response magnitudes
    SetCorrection correction;
    double OhmMin = 0, OhmMax = 0;
    qint32 OhmLogMin = 0, OhmLogMax = 0;
    double dBMin = 0, dBMax = 0;
    double dBSplMin = 0, dBSplMax = 0;
    double DegMin = 0, DegMax = 0;
    double TimeDomainYMin = 0, TimeDomainYMax = 0; // stored twice
    double TimeDomainXMin = 0, TimeDomainXMax = 0;
    double FrequencyDomainXMin = 0, FrequencyDomainXMax = 0;
    qint32 YAxisSteps = 0;
    qint32 PlotMagnitude = 0, PlotPhase = 0, PlotMagnitudeLog = 0;
    TColor BackgroundColor = 0, FrameColor = 0;
    SetLine xAxisLine, yAxisLine;
    SetFont xAxisFont, yAxisFont, titleFont;
    SetLine cursorLine, timeDataLine, magnitudeLine, phaseLine;
    quint8 LimitLineStyle = 0;
    qint32 LimitLineWidth = 0;
    TColor UpperLimitLineColor = 0, LowerLimitLineColor = 0, LimitSelectionDotColor = 0;
    SetDevices devices;
    SetCalibration calibration;
    std::vector<SetOverlay> overlays;
    std::vector<SetLimit> limits;
    qint32 impulseLength = 0; // p of both series below
    std::vector<float> impulseResponse;
    std::vector<float> spectrumImA, spectrumReA;
    bool operator==(const SetImpulseBlock &) const = default;
};

// Kind 3, spectrum analyzer: subkind 1 narrowband, 2 RTA.
struct SetAnalyzerBlock
{
    static constexpr qint32 Kind = 3;
    qint32 FFTSize = 4096;    // points: a power of two from 1024 to 131072
    qint32 Averaging = 0;     // 0 exponential, 1 linear
    qint32 AverageNumber = 1; // 1 = no averaging
    qint32 ChannelsMode = 0;  // 0 None .. 8 ChB/ChA
    qint32 TimeWindow = 0;    // 0 Rectangular .. 6 Flat-Top
    qint32 FrequencyWeight = 0;
    qint32 unit = 0;
    SetCorrection correction;
    // Subkind 1.
    qint32 PlotMode = 0; // 0 magnitude, 1 phase
    double FrequencyRangeMin = 0, FrequencyRangeMax = 0;
    qint32 FrequencyAxisLog = 0;
    double PhaseRangeMin = 0, PhaseRangeMax = 0;
    // Subkind 2.
    qint32 OctaveResolution = 0; // 0 1/1, 1 1/3 octave
    // Subkinds 1 and 2.
    double MagnitudeRangeMindB = 0, MagnitudeRangeMaxdB = 0;
    double MagnitudeRangeMindBSPL = 0, MagnitudeRangeMaxdBSPL = 0;
    TColor FrameColor = 0, BackgroundColor = 0;
    SetLine xAxisLine, yAxisLine; // colours XAxisColor, YAxisColor
    qint32 YAxisDivisionSteps = 0;
    SetFont xAxisFont, yAxisFont;
    SetLine chALine, chBLine, cursorLine;
    qint32 RTABandsStyle = 0; // 0 lines, 1 bands
    quint8 LimitLineStyle = 0;
    qint32 LimitLineWidth = 0;
    TColor UpperLimitLineColor = 0, LowerLimitLineColor = 0, LimitSelectionDotColor = 0;
    SetRecordDevice device;
    SetInputCalibration calibration;
    std::vector<SetOverlay> overlays;
    std::vector<SetLimit> limits;
    qint32 rawLastIndex = 0;        // p: index of the last raw sample of the last block
    std::vector<qint32> rawSamples; // channels A and B interleaved
    // Running averages of the display traces: FFTSize + 1 entries each, stored only when there are raw
    // samples and AverageNumber > 1 (otherwise written as nothing and read back empty).
    std::vector<float> averageA, averageB;
    bool operator==(const SetAnalyzerBlock &) const = default;
};

// Kind 4, oscilloscope: subkind 1 Y-T, 2 X-Y.
struct SetOscilloscopeBlock
{
    static constexpr qint32 Kind = 4;
    qint32 TimeBase = 0; // index: 0.01 ms .. 200 ms per division (14 steps)
    // Subkind 1.
    qint32 TriggerSource = 0; // 0 off, 1 Ch A, 2 Ch B, 3 math
    qint32 TriggerSlope = 0;  // 0 falling, 1 rising
    qint32 TriggerThreshold = 0, TriggerLevel = 0;
    qint32 positionChannel = 0; // channel the position control moves: 0 off, 1 A, 2 B, 3 math
    qint32 ChA = 0;
    qint32 ChB = 0;
    qint32 ChMath = 0; // 0 off, 1 A+B, 2 B+A, 3 A-B, 4 B-A, 5 A*B, 6 B*A
    qint32 ChMathInverse = 0, ChMathLevel = 0, mathPosition = 0;
    qint32 CursorMode = 0;
    // Subkinds 1 and 2. Levels are volts-per-division indexes: 0.1 mV .. 5 V in 1-2-5 steps (0..14);
    // positions are percent.
    qint32 ChAInverse = 0, ChALevel = 0, chAPosition = 0;
    qint32 ChBInverse = 0, ChBLevel = 0, chBPosition = 0;
    TColor FrameColor = 0, BackgroundColor = 0;
    SetLine gridLine;
    SetFont font;
    SetLine chALine, chBLine, mathLine, cursorLine;
    SetRecordDevice device;
    SetVppCalibration calibration;
    qint32 rawLastIndex = 0;        // p: index of the last captured raw sample
    std::vector<qint32> rawSamples; // channels interleaved
    bool operator==(const SetOscilloscopeBlock &) const = default;
};

// Kind 5, multimeter: subkind 10 frequency, 20 voltage, 30 pressure, 40 distortion, 50 phase, 60 LCR.
struct SetMultimeterBlock
{
    static constexpr qint32 Kind = 5;
    // The twenty last readings, in file order (MultimeterReadings::Index).
    static constexpr int ReadingCount = MultimeterReadings::Count;
    qint32 unitIndex = 0;        // index into the subkind's unit list
    qint32 prefixIndex = 0;      // 0 Auto, 1 M, 2 K, 3 none, 4 m, 5 u, 6 n, 7 p
    qint32 integrationIndex = 0; // 0 fast, 1 slow, 2 slowest
    qint32 SourceChannel = 0;
    qint32 statisticsDisplay = 0;
    qint32 barScale = 0; // 0 linear, 1 logarithmic
    double highPassHz = 0;
    double lowPassHz = 0;
    // Subkind 50.
    qint32 phaseScale = 0; // index: 45, 90, 180 degrees
    // Subkind 60.
    qint32 lcrFrequencyMode = 0; // 0 auto, 1 manual, 2 off
    double lcrFrequency = 0;     // Hz
    qint32 ImpedanceReferenceChannel = 0;
    double ImpedanceReferenceResistor = 0; // Ohm
    qint32 LCROutputLevel = 0;             // 0..65535
    qint32 outputLevelDbfs = 0;
    // Every subkind.
    TColor BackgroundColor = 0, MainBarColor = 0, StatisticBarColor = 0, BarGridColor = 0;
    QString DisplayFontName; // cut to 32 bytes
    quint8 DisplayFontStyle = 0;
    TColor DisplayFontColor = 0;
    SetDevices devices;
    SetChannelDifference channelDifference;
    SetCalibration calibration;
    std::array<double, ReadingCount> readings{};
    // Extra fields: a file without them leaves these as they are here.
    qint32 valueCheck = 0;              // limits on the reading: 0 off, 1 on
    double lowLimit = 0, highLimit = 0; // in the reading's base unit
    qint32 logging = 0;                 // kept only: 0 disabled, 1 enabled
    qint32 logFileName = 0;             // kept only: 0 auto, 1 manual
    bool operator==(const SetMultimeterBlock &) const = default;
};

// Kind 6, signal generator: subkind 10 wave, 20 noise, 30 sweep. Other subkinds hold only SignalType
// before the common fields.
struct SetGeneratorBlock
{
    static constexpr qint32 Kind = 6;
    qint32 SignalType = 0;
    // Subkind 10.
    double ChAFrequency = 0, ChBFrequency = 0; // Hz
    qint32 frequencyInterlock = 0;
    double PhaseDifferance = 0; // degrees, channel B against A
    // Subkind 20.
    qint32 NoiseChannelsMode = 0; // 0 monophonic, 1 dual channel
    // Subkind 30: the sweep record.
    double SweepStartFrequency = 0, SweepStopFrequency = 0; // Hz
    double SweepDuration = 0;                               // s
    qint32 SweepInterpolation = 0;                          // 0 linear, 1 logarithmic
    double preSilence = 0, postSilence = 0;                 // ms
    qint32 SweepTriggerTone = 0;
    double triggerToneFrequency = 0; // Hz
    double triggerToneDuration = 0;  // ms
    double triggerDelay = 0;         // ms
    qint32 SweepLoopMode = 0;
    // Every subkind.
    double outputLevel = 0; // 0..65535
    qint32 outputLevelDbfs = 0;
    double balance = 0; // ChA-ChB level, percent
    qint32 saveToFile = 0;
    SetPlaybackDevice device;
    SetOutputCalibration calibration;
    // Extra field: the output level in dBFS as the instrument keeps it (outputLevelDbfs is the
    // whole dB a reader of the blocks alone plays); none in a file without it.
    std::optional<double> exactOutputLevelDbfs;
    bool operator==(const SetGeneratorBlock &) const = default;
};

// Kind 10, player (subkind 1) and recorder (subkind 2).
struct SetPlayRecBlock
{
    static constexpr qint32 Kind = 10;
    QString fileName; // cut to 255 bytes
    // Extra field: the whole file name, as for the correction file; none in a file without it.
    std::optional<QString> exactFileName;
    // Subkind 2.
    qint32 fileNameMode = 0; // 0 manual, 1 auto
    qint32 fileType = 0;     // 0 PCM wav, 1 MPEG mp3
    SetDevices devices;
    // Subkind 1.
    double outputLevel = 0; // 0..65535
    qint32 outputLevelDbfs = 0;
    double balance = 0;
    // Subkind 2.
    double inputLevel = 0; // 0..65535
    // Extra fields of subkind 1.
    qint32 loopMode = 0;  // 0 disabled, 1 enabled
    qint32 loopCount = 0; // repeats after the first play, 0 = without end
    bool operator==(const SetPlayRecBlock &) const = default;
};

// A limit of the Thiele/Small calculator: min and max are stored only when the limit is on.
struct SetTSLimit
{
    qint32 enabled = 0;
    double min = 0;
    double max = 0;
    bool operator==(const SetTSLimit &) const = default;
};

// Kind 50, Thiele/Small calculator (subkind 0).
struct SetTSCalculatorBlock
{
    static constexpr qint32 Kind = 50;
    double airTemperature = 0;      // deg C
    QString baseMeasurement;        // Name of the impedance measurement of the base parameters
    qint32 voiceCoilResistance = 0; // 0 only when not provided, 1 always
    QString fullMeasurement;        // Name of the second impedance measurement
    qint32 method = 0;              // 0 added mass, 1 known volume, 2 known Mms
    double methodValue = 0;         // g, l or g, as the method says
    SetTSLimit limitRe, limitFs, limitQms, limitQes, limitQts, limitLe;
    SetFont valueListFont;
    TColor backgroundColor = 0;
    qint32 selectedRow = 0;
    // Computed parameters. f1 is stored twice and f2 not at all.
    double Fs = 0;             // Hz
    double fsFull = 0;         // Hz, resonance of the full measurement
    double Zmin = 0, Zmax = 0; // Ohm
    double f1 = 0;             // Hz
    double Re = 0;             // Ohm
    double r0 = 0;             // Zmax / Re
    double zAtF1F2 = 0;        // Ohm, Re x sqrt(r0)
    double Qms = 0, Qes = 0, Qts = 0;
    double D = 0; // mm
    double Sd = 0;
    double Cms = 0;  // mm/N
    double Mms = 0;  // g
    double Vas = 0;  // l
    double Res = 0;  // Ohm
    double Lces = 0; // mH
    double Cmes = 0;
    double BxL = 0;         // T m
    double efficiency = 0;  // %
    double spl = 0;         // dB at 1 W / 1 m
    double reactance1k = 0; // Ohm
    double Le1k = 0;        // mH
    // Extra fields: the capture fault the parameters carry (of every measurement they were computed
    // from) and that of the free-air step's measurement alone; overload bit 0 channel A, bit 1
    // channel B. None in a file without them: faithful captures.
    qint32 faultOverload = 0, baseFaultOverload = 0;
    double faultLostFrames = 0, baseFaultLostFrames = 0;
    // Extra fields: the result codes of the last computation of any step and of the last free-air
    // one (0 usable); none in a file without them: both usable.
    qint32 lastResult = 0, baseResult = 0;
    bool operator==(const SetTSCalculatorBlock &) const = default;
};

// Kind 51, polarity (subkind 0).
struct SetPolarityBlock
{
    static constexpr qint32 Kind = 51;
    QString sourceName;           // Name of the analysed instrument, cut to 64 bytes
    qint32 method = 0;            // 0 captured signal, 1 impulse peak
    double MaxLevelThreshold = 0; // percent
    qint32 polarityCheck = 0;     // 0 disabled, 1 in phase, 2 out of phase expected
    SetFont font;
    TColor BackgroundColor = 0;
    bool operator==(const SetPolarityBlock &) const = default;
};

// Kind 52, SPL (subkind 0).
struct SetSplBlock
{
    static constexpr qint32 Kind = 52;
    QString sourceName;
    qint32 splMeasurement = 0; // 0 none, 1 average all, 2 level at freq.1, 3 average freq.1 to freq.2
    double frequency1 = 0, frequency2 = 0; // Hz
    qint32 splCheck = 0;
    double splMin = 0, splMax = 0; // dB SPL
    SetFont font;
    TColor BackgroundColor = 0;
    bool operator==(const SetSplBlock &) const = default;
};

// Kind 100, operator panel (subkind 0).
struct SetOperatorPanelBlock
{
    static constexpr qint32 Kind = 100;
    qint32 generalPanelWidth = 0;
    qint32 infoPanelHeight = 0, resultPanelHeight = 0, statisticsPanelHeight = 0;
    QString DisplayPassText, DisplayFailText; // cut to 64 bytes
    TColor DisplayPassFontColor = 0, DisplayBackgroundPassColor = 0;
    TColor DisplayFailFontColor = 0, DisplayBackgroundFailColor = 0;
    QString DisplayFontName, SmallFontName, BigFontName, ListFontName; // cut to 32 bytes
    quint8 DisplayFontStyle = 0, SmallFontStyle = 0, BigFontStyle = 0, ListFontStyle = 0;
    qint32 DisplayFontSize = 0, SmallFontSize = 0, BigFontSize = 0, ListFontSize = 0;
    qint32 TcpIpServerPort = 0;
    qint32 tcpIpServer = 0; // 0 disabled, 1 enabled
    qint32 keepResults = 0; // 0 all, 1 last
    bool operator==(const SetOperatorPanelBlock &) const = default;
};

using SetBlock = std::variant<SetSineBlock, SetImpulseBlock, SetAnalyzerBlock, SetOscilloscopeBlock,
                              SetMultimeterBlock, SetGeneratorBlock, SetPlayRecBlock, SetTSCalculatorBlock,
                              SetPolarityBlock, SetSplBlock, SetOperatorPanelBlock>;

// One instrument window. Its kind is that of the block it holds.
struct SetInstrument
{
    qint32 subkind = 0;
    QString Name;           // component name, cut to 64 bytes
    QString Title;          // cut to 64 bytes
    qint32 StartMode = 0;   // 0 normal, 1 detached, 2 linked or immediate
    qint32 WindowState = 0; // 0 normal, 1 minimised, 2 maximised (low byte significant)
    qint32 Width = 0, Height = 0, Left = 0, Top = 0; // pixels, in the main window's client area
    SetBlock block;

    qint32 Kind() const
    {
        return std::visit([](const auto &b) { return std::decay_t<decltype(b)>::Kind; }, block);
    }
    bool operator==(const SetInstrument &) const = default;
};

// A whole set. Of the header the file keeps every field but fileName, modified and isOpen, which a
// decoded set leaves at their defaults. Instruments are in the main frame's MDI child order.
struct SetFile
{
    mset header;
    std::vector<SetInstrument> instruments;
};
