#include "instruments/Measuringjig.h"

QString MeasuringJigStatus()
{
    return QStringLiteral(" Needs a measuring jig on two channels");
}

QString MeasuringJigHint(int referenceChannel)
{
    const char *const channels[2] = {"Ch A", "Ch B"};
    const int reference = referenceChannel == 1 ? 1 : 0;
    return QStringLiteral("Both channels read the same voltage, so there is no impedance to measure.\n"
                          "Connect the part through a measuring jig: the reference resistor in series with the "
                          "part,\n%1 across both and %2 across the part alone.")
        .arg(QString::fromLatin1(channels[reference]), QString::fromLatin1(channels[1 - reference]));
}
