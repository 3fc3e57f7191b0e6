#pragma once
// The swept-sine plot's two property sheets, opened by the "Setup" buttons of the property list's
// "Appearance" and "Ranges" rows. Sinesheets.cpp holds TSineMeasureForm's Set... methods, which
// fill a TSubSetupForm from the sheet tables (Sinesettings.h) and show it modally, and the
// Update... methods the sheet's Ok and Apply call, which take the edited values back (the ranges
// only as far as the plot can show them) and redraw at once. GUI thread.
