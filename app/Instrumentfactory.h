// The instrument kinds the main frame creates: for every kind and subkind the class, the ribbon
// command, the word of default names and the texts of the name box; the construction of a class by
// kind; and the rule for instrument names. The main frame's CreateInstrument and its creation
// commands use them; the measurement-set reader constructs instruments through the same call.
#pragma once

#include "framework/Componentname.h"

#include <QList>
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

// What a window costs to open from a set: the memory it holds once open and the time it takes to be
// made, filled from its record and shown.
struct OpeningCost
{
    double megabytes = 0;
    double seconds = 0;
    OpeningCost &operator+=(const OpeningCost &other)
    {
        megabytes += other.megabytes;
        seconds += other.seconds;
        return *this;
    }
};

// The most a set may cost to open: about fifty of the heaviest windows. A set that costs more is not
// opened, and no window is created that would make the open ones cost more.
inline constexpr OpeningCost SetOpeningBudget{200, 4};
bool IsWithinOpeningBudget(const OpeningCost &cost);

// A window of kind (nothing for a kind the factory does not know); an analyzer's by its FFT length,
// which sizes its buffers.
OpeningCost WindowOpeningCost(int kind, int analyzerFftSize);
// An open window as it stands.
OpeningCost WindowOpeningCost(const TBaseIxoInstrumentForm &form);
// "about 212 MB and 2.9 s"; "at most 200 MB and 4 s" for the budget.
QString OpeningCostText(const OpeningCost &cost);
QString OpeningBudgetText();

// Why no window of kind can be added to the open ones, or empty when it can: with it they would cost
// more to open again than a set may. A new analyzer counts at its largest FFT length, which its saved
// settings may bring.
QString NewWindowRefusal(const QList<TBaseIxoInstrumentForm *> &open, int kind);
// Why window, one of the open ones, cannot take an FFT length of fftSize, or empty when it can: at
// that length they would cost more to open again than a set may.
QString FftLengthRefusal(const QList<TBaseIxoInstrumentForm *> &open, const TBaseIxoInstrumentForm &window,
                         int fftSize);

// Instrument names are component names (Componentname.h), stored in fixed 64-byte fields.
inline bool IsValidInstrumentName(const QString &name)
{
    return IsValidComponentName(name);
}
