// Opening a measurement set: a file decoded whole, then the open set replaced by it. GUI thread (the
// main frame's file commands).
#pragma once

#include "app/Instrumentfactory.h"
#include "app/Setfilerecords.h"
#include "framework/Processing_frm.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;
class TBaseIxoForm;
class TBaseIxoInstrumentForm;
class TIxoForm;

// How instruments are made; the factory's ConstructInstrument unless a caller brings its own.
using InstrumentConstructor = std::function<TBaseIxoInstrumentForm *(
    QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name, mset *set)>;

// What LoadMeasurementSet and OpenDecodedSet return for a set refused for its cost.
inline constexpr int RefusedForItsCost = 2;

// Reads fileName (used as given) into the main frame: 0 when the set was read, 1 when it was not,
// 2 when it was refused for what its windows would cost to open (RefusedForItsCost).
// The file is decoded and checked whole first (its bytes; every instrument name valid and unique
// among the instruments and the frame's own components; what its windows cost to open within
// SetOpeningBudget, app/Instrumentfactory.h); a file refused there changes nothing, the open set
// included. Only then the open set is closed, the header taken over and every instrument window made,
// filled from its record and brought up to date, in file order, each on top of the ones before.
// Immediate-mode instruments and the operator panel's server start once every window is in. If
// making a window fails, everything made so far is closed again and no set is left open (result 1).
// On success the set is open, unmodified and named by fileName. Shows nothing: problem, when given,
// is set to why the set was not read (one or two sentences for the user), or emptied.
int LoadMeasurementSet(TIxoForm &frame, const QString &fileName, const InstrumentConstructor &construct = {},
                       QString *problem = nullptr);

// The same for a set already decoded.
int OpenDecodedSet(TIxoForm &frame, const SetFile &set, const QString &fileName,
                   const InstrumentConstructor &construct = {}, QString *problem = nullptr);

// What opening the set's windows costs: each record's kind, an analyzer's by its FFT length.
OpeningCost SetOpeningCost(const SetFile &set);

// The processing operands a set file offers an instrument of kind and subkind: the channel-A spectrum
// of every impulse-response or swept-sine record of that kind and subkind, in file order, named with
// the set's name. nullopt when the file is not a readable set. Touches no window; any thread.
std::optional<std::vector<TFileSpectrum>> ReadOperandSpectra(const QString &fileName, int kind, int subkind);
