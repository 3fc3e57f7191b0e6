/*
 * Stateless arithmetic that chains by unit: a level becomes dBV, dBV becomes dBu or Vrms, and Vrms
 * becomes sound pressure.
 */
#include "dsp/Calrules.h"

#include <cmath>
#include <limits>

double DbvOfLevel(double level, double levelCalibrationValue)
{
    return level + levelCalibrationValue;
}

double VrmsOfDbv(double dbv)
{
    return std::pow(10.0, dbv / 20.0);
}

double DbuOfDbv(double dbv)
{
    return dbv + DbuOffset;
}

double DbSplOfVrms(double vrms, double sensitivityMvPerPa, double preampGainDb)
{
    // 0.01 Vrms with 20 dB gain and 10 mV/Pa gives 10 / 10 / 10 = 0.1 Pa, about 74 dB.
    const double pascal = vrms * 1000.0 / std::pow(10.0, preampGainDb / 20.0) / sensitivityMvPerPa;
    // The negated test also catches NaN; isfinite catches the infinity from a zero sensitivity.
    if (!(pascal > 0) || !std::isfinite(pascal))
        return std::numeric_limits<double>::quiet_NaN();
    return 20.0 * std::log10(pascal / ReferencePressurePa);
}

double OutputVrms(double outputCalibrationValue, double volumePosition)
{
    return outputCalibrationValue * volumePosition;
}

double LevelDifferenceShiftDb(int channel, double levelDifferenceDb)
{
    // Shift one channel only; shifting both would reverse the difference.
    return channel == 1 ? levelDifferenceDb : -levelDifferenceDb;
}

double VppOfSpan(double vppCalibrationValue, double sampleSpan)
{
    return vppCalibrationValue * sampleSpan;
}
