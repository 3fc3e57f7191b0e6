#pragma once
// What the impedance instruments (the LCR meter, the swept-sine impedance) say when both inputs read
// the same voltage (LcrVoltageAcrossComponent does not hold): the part is not in a measuring jig.
// The status text and its tooltip, the same words in both.
#include <QString>

// " Needs a measuring jig on two channels".
QString MeasuringJigStatus();
// How to connect the part: referenceChannel 0 (Ch A) or 1 (Ch B) is the channel across both the
// reference resistor and the part.
QString MeasuringJigHint(int referenceChannel);
