// Saving the measurement set: the set's header and every open instrument window gathered into a
// SetFile, and that file written. GUI thread (the main frame's file commands).
#pragma once

#include "app/Setfilerecords.h"

#include <QString>

class TIxoForm;

// The main frame's set and its instrument windows, bottom of the stack first, so that a set read back
// (each window opened on top of the ones before) stacks as it did and saves into the same bytes.
// Arrays are copied under each instrument's data lock; overlays only when saveMemoryData is 1.
SetFile GatherSetFile(TIxoForm &frame);

// Writes the set to fileName, with ".ixm" appended unless it already ends so (in any case). The file is
// replaced only when every byte was written and the bytes read back as a set. On success the set's
// fileName is the name written and modified is cleared; on failure the set is left as it was (its
// previous file name, still modified) and false is returned, with error, when given, saying why. Shows
// nothing.
bool SaveMeasurementSet(TIxoForm &frame, const QString &fileName, QString *error = nullptr);
