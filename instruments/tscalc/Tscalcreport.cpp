/*
 * Turns the computed parameters into rows, keys and a pass or fail on the MeasurementResult it is
 * given. The two general checks run first, then one loop handles the six parameters.
 */
#include "instruments/tscalc/Tscalcreport.h"

#include "dsp/Utilities.h"
#include "framework/Measurementresult.h"
#include "framework/Plotkit.h"

#include <cmath>

void ReportTSParameters(MeasurementResult &result, const TSParameters &p,
                        const std::array<ParameterLimit, TSCalculatorSettings::LimitCount> &limits, bool computed,
                        const capturefault &fault)
{
    result.CheckMeasured(computed);
    result.CheckCapture(fault);
    // Paired with limits by index, so the order must match LimitCaptions. A further limit needs an
    // entry here, or its key stays null.
    const struct {
        const char *key;
        double value;
        const char16_t *picture;
    } checks[TSCalculatorSettings::LimitCount] = {
        {"Re", p.Re, u"#0.000 Ohm"},  {"Fs", p.Fs, u"#0.0000 Hz"},  {"Qms", p.Qms, u"#0.0000 "},
        {"Qes", p.Qes, u"#0.0000 "}, {"Qts", p.Qts, u"#0.0000 "}, {"Le1K", p.Le1K, u"#0.000 mH"},
    };
    const QChar separator = LocaleDecimalSeparator();
    for (int i = 0; i < TSCalculatorSettings::LimitCount; ++i) {
        const auto &c = checks[i];
        const ParameterLimit &limit = limits[std::size_t(i)];
        const QString key = QLatin1String(c.key);
        const bool finite = std::isfinite(c.value);
        const bool checked = limit.enabled != 0;
        // With limits 5 to 7 enabled, 7 passes and 7.01 fails; disabled, both pass. The finite
        // test also catches infinity and NaN when no limit is checked.
        const bool pass = finite && (!checked || (limit.min <= c.value && c.value <= limit.max));
        result.AddValueRow(key + QStringLiteral(": "), FormatPicture(c.value, QStringView(c.picture), separator),
                           !pass ? TResultNode::Failed : checked ? TResultNode::Passed : TResultNode::Information);
        result.Json().AddNumber(key, c.value);
        result.Json().AddInteger(key + QStringLiteral("Limit"), checked ? limit.enabled : 0);
        result.Json().AddInteger(key + QStringLiteral("LimitResult"), pass ? 1 : 0);
        // The loop goes on after a failure, so the remaining parameters are still reported.
        if (!pass)
            result.Fail();
    }
}
