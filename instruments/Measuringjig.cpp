/*
 * Builds the status text and the tooltip that explain why no impedance can be shown and how the
 * two channels have to be wired.
 */
#include "instruments/Measuringjig.h"

QString MeasuringJigStatus()
{
    return QStringLiteral(" Needs a measuring jig on two channels");
}

QString MeasuringJigHint(int referenceChannel, int silentInput)
{
    const char *const channels[2] = {"Ch A", "Ch B"};
    // Any value but 1 counts as Ch A, which keeps both channel indexes within the array: 1 puts Ch
    // B across both parts and Ch A across the part alone.
    const int reference = referenceChannel == 1 ? 1 : 0;
    const QString why = silentInput == 0 || silentInput == 1
                            ? QStringLiteral("%1 carries no signal").arg(QString::fromLatin1(channels[silentInput]))
                            : QStringLiteral("Both channels read the same voltage");
    return QStringLiteral("%1, so there is no impedance to measure.\n"
                          "Connect the part through a measuring jig: the reference resistor in series with the "
                          "part,\n%2 across both and %3 across the part alone.")
        .arg(why, QString::fromLatin1(channels[reference]), QString::fromLatin1(channels[1 - reference]));
}
