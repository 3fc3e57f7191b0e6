#pragma once
// The analyzer's three property sheets, opened by the "Setup" buttons of its property list:
// "Appearance", "Ranges" and "Mic-Input correction". Analyzersheets.cpp holds TAnalyzerForm's Set...
// methods, which fill a TSubSetupForm and show it modally, and the Update... methods the sheet's
// Ok and Apply call, which take the edited values back, refuse what the plot cannot show, and
// show the result at once (recomputing the stored block and redrawing while idle). GUI thread.
#include "instruments/analyzer/Analyzerproperties.h"

#include <QStringList>

// The ranges an edited ranges sheet may give the plot. A pair whose minimum is not below its
// maximum (or that is not a number) keeps the current values; so does the whole frequency axis
// (type, minimum and maximum) when its minimum is not above 0 on a logarithmic axis. One line per
// refused group is added to refused. The fractional-octave analyzer (subkind 2) has only the level
// pairs.
AnalyzerRanges CheckedRanges(int subkind, const AnalyzerRanges &edited, const AnalyzerRanges &current,
                             QStringList &refused);
