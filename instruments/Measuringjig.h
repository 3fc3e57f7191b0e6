#pragma once
// What the impedance instruments (the LCR meter, the swept-sine impedance) say when both inputs read
// the same voltage (LcrVoltageAcrossComponent does not hold), or an input carries no signal at all
// (the swept sine): the part is not in a measuring jig. The status text and its tooltip, the same
// words in both.
#include <QString>

// " Needs a measuring jig on two channels".
QString MeasuringJigStatus();
// Why there is no impedance and how to connect the part: referenceChannel 0 (Ch A) or 1 (Ch B) is
// the channel across both the reference resistor and the part. silentInput 0 (Ch A) or 1 (Ch B) is
// an input that carried no signal; -1: both read the same voltage.
QString MeasuringJigHint(int referenceChannel, int silentInput = -1);
