#pragma once
// The instrument's operation on its microphone correction table (framework/Correctionfile reads the
// files).
#include "framework/Correctionfile.h"

#include <QString>

#include <stdexcept>

class TBaseIxoInstrumentForm;

// The instrument operation: replaces the instrument's correction table with the file's and
// returns its number of records (0 when nothing was read). GUI thread or any thread that may
// take the data lock. Throws std::runtime_error carrying the table's error text when reportErrors
// and the file is malformed or too large; the table is then empty.
int LoadCorrectionFile(TBaseIxoInstrumentForm &form, const QString &fileName, int skipLines,
                       int fieldSeparator, int qualifier, int decimalSeparator, bool reportErrors);
// Tells on the form's correction panel whether the enabled correction has a table (rows read from
// fileName) or is not applied; clears the panel when the correction is off. Any thread.
void ShowCorrectionState(TBaseIxoInstrumentForm &form, const QString &fileName, int rows);
