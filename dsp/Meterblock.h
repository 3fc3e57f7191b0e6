#pragma once
// The multimeter's analysis of one captured two-channel block: every reading the meter can show is
// computed from every block, whatever the meter shows (RMS level, frequency of the strongest line,
// weighted sound pressure levels, Leq since Start, THD and THD+N, phase between the channels).
//
// The spectrum is the one-sided power spectrum of the Hann-windowed block divided by N: bins
// k = 0 .. N/2 at k x rate / N, each bin between 0 and N/2 counted twice (its mirror image), so the
// sum over the bins is the block's windowed mean square. The unfiltered level of a channel is
// dsp/Blocklevels' level, the one the calibration values refer to; dBV adds the channel's level
// calibration value. The high- and low-pass limits keep only the bins strictly between them, and
// the A and C weightings are the IEC 61672 curves with 0 dB at 1 kHz.
//
// The strongest line between the filters is measured by a least-squares fit of a tone and its
// harmonics (dsp/Tonefit), started from the interpolated peak, so that no reading depends on where
// the tone falls between bins. The strongest line is the strongest tone, not the strongest bin: a
// tone between two bins shows up to 1.42 dB below its level, so of the peaks that close to the
// strongest bin the one whose level, its offset from its bin undone, is highest is the
// fundamental (of tones within 0.1 dB of each other, the strongest bin's). The source's dc is no
// line: with the filters off an offset stronger than the tone leaves the tone the fundamental, and
// a block of dc alone reads 0 Hz. The frequency is the fitted fundamental's; THD is the fitted
// harmonics between the filters against the fitted fundamental; THD+N is what the fitted
// fundamental (and dc) leave over between the filters against it, the fundamental's own lobe
// taken out and nothing else. The weighted levels take each fitted component at its own frequency
// and the rest per bin. Leq is the energy mean of the samples themselves: each block counts with
// its own mean square, in the proportions its spectrum has between the filters; Leq(A) and Leq(C)
// with the energy of its samples through the weighting filters, which run on from block to block
// (dsp/Frequencyweighting).
//
// Where the fit fails (no tone to fit: a click, a burst, two tones closer than the window tells
// apart, a tone within a bin of 0 Hz or of half the rate), and where the fitted tone does not
// explain the block (its fundamental strays within the block by more than a third of its
// amplitude, as two such tones beating do), the frequency is the interpolated peak's and THD and
// THD+N are not measured (NaN, never the last block's value). Where the fit explains the block but
// shares it with something within the fundamental's lobe, in a proportion the phases decide, what
// it leaves is not the same throughout the block and THD+N is not measured. Where that is another
// tone within the window's resolution, which makes the fitted fundamental stray within the block by
// more than a tenth of its amplitude, the fundamental that THD is taken against is what the phases
// give, and THD is not measured either; a tone that only swells or drifts slowly strays less, and
// its THD is measured. meterblock tells why a reading is not measured.
//
// A silent source channel (Blocklevels' silence, or nothing left between the filters) has no
// level: the levels become -infinity and Vrms 0, and frequency, distortion and phase keep their
// last values; meterblock::signal says so.
//
// Pure; any thread (the meter calls it on its capture thread).
#include "dsp/Frequencyweighting.h"

#include <QtGlobal>

#include <array>
#include <complex>
#include <span>

// The twenty readings of the meter, in the order the measurement-set file keeps them.
struct MultimeterReadings
{
    enum Index {
        FrequencyHz,
        FrequencyRpm,
        VoltageVrms,
        LevelDbV,
        LevelDbu,
        LevelDbSpl,
        LevelDbA,
        LevelDbC,
        Leq,
        LeqA,
        LeqC,
        ThdPercent,
        ThdDb,
        ThdNPercent,
        ThdNDb,
        PhaseDegrees,
        PhaseRadians,
        ResistanceOhm,
        CapacitanceF,
        InductanceH,
        Count
    };
    std::array<double, Count> values{};
    double &operator[](Index i) { return values[std::size_t(i)]; }
    double operator[](Index i) const { return values[std::size_t(i)]; }
};

struct meterblocksettings {
    double sampleRate = 48000;  // Hz
    int sourceChannel = 0;      // 0 Ch A, 1 Ch B: level, frequency, distortion and SPL come from it
    double highPassHz = 0;      // 0 = off; bins above it take part
    double lowPassHz = 0;       // 0 = off; bins below it take part
    double calibrationA = 0;    // dB added to channel A's level (its level calibration value)
    double calibrationB = 0;
    double microphoneSensitivity = 10;  // mV/Pa
    double preampGain = 0;              // dB
};

// What runs from Start on: the Leq sums and the minimum and maximum of the shown value.
struct meterstate {
    qint32 blockCount = 0;  // blocks analysed since Start
    double leqSum = 0, leqSumA = 0, leqSumC = 0;  // sums of 10^(SPL / 10)
    qint32 statBlocks = 0;  // values seen since Start or StatsReset
    double statMin = 0, statMax = 0;
    weightingmemory weighting;  // the Leq(A) and Leq(C) filters' memory of the blocks before
};

// Why a block's THD or THD+N is not measured: nothing the fit takes for a tone, a fitted tone that
// strays within the block (THD+N alone where it only swells or drifts slowly), a second tone
// within the fundamental's lobe beside it, or (THD alone) no harmonic between the filters and below
// half the rate.
enum class notmeasured { No, NoTone, NotSteady, SecondTone, NoHarmonic };

// What a block gives beyond the readings (for the display and the LCR meter).
struct meterblock {
    bool signal = false;              // the source channel has a level
    bool signalA = false, signalB = false;
    int peakBin = 0;                  // strongest bin of the source channel (0 .. N/2)
    double binWidth = 0;              // Hz
    double frequency = 0;             // Hz, the source channel's frequency reading; 0 without signal
    std::complex<double> binA, binB;  // both channels' transforms at the peak bin
    double levelA = 0, levelB = 0;    // channel levels (Blocklevels' dB, no calibration); -inf silent
    // Why THD and THD+N are not a number; No where they are, and without signal (they keep their
    // values then).
    notmeasured thdWhy = notmeasured::No, thdnWhy = notmeasured::No;
};

// The block length of an integration choice (0 Fast, 1 Slow, 2 Slowest) at a sample rate: 8192,
// 32768 or 65536 frames at 44.1 and 48 kHz, twice that at 88.2 and 96 kHz and four times at 176.4
// and 192 kHz, so that a block lasts as long at every rate and a 20 Hz tone spans as many bins.
int MeterBlockLength(int integrationIndex, double sampleRate);
inline constexpr int MaxMeterBlockLength = 262144;

// Analyses the first n frames of interleaved A, B sample words (n a power of two, 8 ..
// MaxMeterBlockLength; the span holds at least 2 n words) and updates the readings and the running
// state. A block that does not fit changes nothing and returns a meterblock without signal.
meterblock ComputeMeterBlock(std::span<const qint32> interleaved, int n, const meterblocksettings &settings,
                             meterstate &state, MultimeterReadings &readings);

// Start: no blocks, no Leq, no statistics.
void ResetMeterState(meterstate &state);
// Minimum and maximum restart: both 0 now; the next three values set both, later values widen them.
void StatsReset(meterstate &state);
// Takes the value the display shows for this block into the minimum and maximum. Values that are
// not finite (no signal) are left out.
void UpdateMeterStatistics(meterstate &state, double shownValue);
