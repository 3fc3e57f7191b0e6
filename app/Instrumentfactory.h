// The instrument kinds the main frame creates: for every kind and subkind the class, the ribbon
// command, the word of default names and the texts of the name box; the construction of a class by
// kind; and the rule for instrument names. The main frame's CreateInstrument and its creation
// commands use them; the measurement-set reader constructs instruments through the same call.
#pragma once

#include "framework/Componentname.h"

#include <QString>

#include <span>

class QWidget;
class TBaseIxoForm;
class TBaseIxoInstrumentForm;
struct mset;

struct InstrumentKind
{
    int kind;
    int subkind;
    const char *className;
    const char *action;   // the creation command
    const char *word;     // default names are word1, word2, ...; null: the name is fixed
    const char *boxTitle; // the name box; null: no name is asked
    const char *boxPrompt;
};

// Every kind and subkind the main frame creates, in ribbon order.
std::span<const InstrumentKind> InstrumentKinds();
// The row of the creation command, or null.
const InstrumentKind *InstrumentKindOfAction(const QString &action);

// Constructs the class of kind with the common argument order; the subkind is passed on unchanged.
// Null, and nothing constructed, for a kind the factory does not know. Whatever the constructor
// throws passes through. GUI thread.
TBaseIxoInstrumentForm *ConstructInstrument(QWidget *owner, TBaseIxoForm *propertyWindow, int kind,
                                            int subkind, const QString &name, mset *measurementSet);

// Instrument names are component names (Componentname.h), stored in fixed 64-byte fields.
inline bool IsValidInstrumentName(const QString &name)
{
    return IsValidComponentName(name);
}
