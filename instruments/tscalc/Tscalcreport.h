#pragma once
// The Thiele/Small calculator's verdict for a test cycle: Re, Fs, Qms, Qes, Qts and Le1K, each
// checked against its limit, as rows of the result tree and keys of the measurement result
// (framework/Measurementresult.h). For each parameter P, in that order: the row "P: " and its value
// (image 11 passed, 10 failed, 12 no limit), and the keys "P" (the value), "PLimit" (1 checked,
// 0 not) and "PLimitResult" (1 passed or not checked, 0 failed). A limit passes from min to max,
// both included. A value that is not finite is written as null and fails its check, limit or not.
// Nothing computed (computed false) adds "Measurement: FAILED" first and fails the result; a
// source measurement whose capture was not faithful (fault) adds "Capture: FAILED (...)" next and
// fails it too. Pure; any thread.
#include "dsp/Thielesmall.h"
#include "framework/Capturefault.h"
#include "instruments/tscalc/Tscalcsettings.h"

#include <array>

class MeasurementResult;

void ReportTSParameters(MeasurementResult &result, const TSParameters &p,
                        const std::array<ParameterLimit, TSCalculatorSettings::LimitCount> &limits, bool computed,
                        const capturefault &fault);
