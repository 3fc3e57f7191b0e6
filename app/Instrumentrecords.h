// Each instrument kind's fields to and from its record in a measurement-set file (app/Setfilerecords.h):
// the record head (title, start mode, window placement), the kind block with its overlays, limit lines
// and last measured data, and the operations a reader calls once a record is in.
//
// GUI thread. Arrays, overlays and limit lines are copied under the instrument's data lock. Index
// fields are kept inside their tables when saving, so a record made here always decodes again.
//
// Data-series counts: spectrumCount and impulseLength are stored as the instrument keeps them, the
// index of the last entry (a loaded array holds one entry more); rawSampleCount counts the values of
// the raw block, and the file stores the index of its last value.
#pragma once

#include "app/Setfilerecords.h"

#include <optional>

class QObject;
class TBaseIxoInstrumentForm;

// The record of an open instrument window; nullopt for a form of no stored class. Overlays are copied
// only when withOverlays is set (the set's saveMemoryData).
std::optional<SetInstrument> InstrumentRecord(TBaseIxoInstrumentForm &form, bool withOverlays);

// Writes a record into a form just constructed for its kind and subkind: title and caption, start mode,
// window placement, every block field, the overlays, the limit lines (shown afterwards) and the data
// series. A record of another class than the form's changes only the head.
void ApplyInstrumentRecord(TBaseIxoInstrumentForm &form, const SetInstrument &record);

// What a reader calls once a record is in (recomputing the display from the stored data, applying the
// settings, the registry's calibration), in the order the kind needs; sender is the main frame. Nothing
// is started here: see StartLoadedInstrument.
void FinishLoadedInstrument(TBaseIxoInstrumentForm &form, QObject *sender);

// Starts what a loaded instrument starts by itself: an analyzer, oscilloscope or multimeter in start
// mode 2 (Immediate) is sent WM_INSTRUMENT_START, the operator panel applies its settings, which starts
// its request server when they say so. Call once the whole set is in.
void StartLoadedInstrument(TBaseIxoInstrumentForm &form, QObject *sender);
