/*
 * Turns a measurement set file into open instrument windows on the main frame, in stages: decode,
 * weigh the opening cost, check the names, then replace the open set. Every refusal in those first
 * stages comes before CloseMeasurementSet, so a refused file leaves the open set as it was, while
 * a failure during construction leaves none open. Zero means success; any other result comes with
 * its reason in the optional problem text. ReadOperandSpectra uses the same decoder but only
 * copies spectra out and touches no window.
 */
#include "app/Loadmeasurementset.h"

#include "app/Instrumentfactory.h"
#include "app/Instrumentrecords.h"
#include "app/Ixo_frm.h"
#include "app/Setfile.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSet>

#include <variant>

namespace {

// Why a record's Name cannot become a component name once the open instruments have gone, or empty.
QString NamesProblem(TIxoForm &frame, const SetFile &set)
{
    // Names that will outlive the close. The instruments about to go are left out, so a set can be
    // loaded over itself without its own names counting as taken.
    QSet<QString> own;
    const QList<TBaseIxoInstrumentForm *> closing = frame.InstrumentWindows();
    for (QObject *component : frame.Components()) {
        auto *form = qobject_cast<TBaseIxoInstrumentForm *>(component);
        if (!(form && closing.contains(form)))
            own.insert(component->objectName().toLower());
    }
    QSet<QString> taken;
    for (const SetInstrument &record : set.instruments) {
        if (!IsValidInstrumentName(record.Name))
            return QStringLiteral("'%1' is not a valid instrument name.").arg(record.Name);
        // Names are compared in lower case: after "Scope1", a record named "SCOPE1" gives the same
        // key "scope1" and is refused as a duplicate.
        const QString key = record.Name.toLower();
        if (own.contains(key))
            return QStringLiteral("The name %1 is taken by a part of the program.").arg(record.Name);
        if (taken.contains(key))
            return QStringLiteral("Two instruments are named %1.").arg(record.Name);
        taken.insert(key);
    }
    return QString();
}

// Ties the override cursor to a scope, so an early return or an exception restores it too.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Callers may pass null when they don't want the reason.
void Tell(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
}

} // namespace

OpeningCost SetOpeningCost(const SetFile &set)
{
    OpeningCost cost;
    for (const SetInstrument &record : set.instruments) {
        // Only analyzer records carry an FFT size into the cost; all others are weighed with 0.
        const auto *analyzer = std::get_if<SetAnalyzerBlock>(&record.block);
        cost += WindowOpeningCost(record.Kind(), analyzer ? analyzer->FFTSize : 0);
    }
    return cost;
}

int LoadMeasurementSet(TIxoForm &frame, const QString &fileName, const InstrumentConstructor &construct,
                       QString *problem)
{
    Tell(problem, QString());
    std::variant<SetFile, SetFileError> read;
    {
        // The inner scope ends the wait cursor as soon as decoding is done.
        WaitCursor busy;
        read = ReadSetFile(fileName);
    }
    if (const auto *error = std::get_if<SetFileError>(&read)) {
        // The decoder's own record limit is reported with the same result as the budget check in
        // OpenDecodedSet, so callers handle both alike.
        if (error->reason == TooManyRecords) {
            Tell(problem, QStringLiteral("The set holds more instruments than the program can open; a set may take ") +
                              OpeningBudgetText() + QStringLiteral(" to open."));
            return RefusedForItsCost;
        }
        Tell(problem, SetFileErrorText(*error));
        return 1;
    }
    return OpenDecodedSet(frame, std::get<SetFile>(read), fileName, construct, problem);
}

int OpenDecodedSet(TIxoForm &frame, const SetFile &set, const QString &fileName,
                   const InstrumentConstructor &construct, QString *problem)
{
    Tell(problem, QString());
    // Before any window: what a set costs to open is known from its records.
    if (const OpeningCost cost = SetOpeningCost(set); !IsWithinOpeningBudget(cost)) {
        Tell(problem, QStringLiteral("Its %1 instruments would take ").arg(set.instruments.size()) +
                          OpeningCostText(cost) + QStringLiteral(" to open; a set may take ") +
                          OpeningBudgetText() + u'.');
        return RefusedForItsCost;
    }
    if (const QString names = NamesProblem(frame, set); !names.isEmpty()) {
        Tell(problem, names);
        return 1;
    }
    // An empty construct selects the regular factory.
    const InstrumentConstructor make = construct ? construct : InstrumentConstructor(ConstructInstrument);

    // Closing also clears the set's identity, so the new header must be copied in after this, and
    // before the instruments receive the address of frame.Mset.
    frame.CloseMeasurementSet();
    WaitCursor busy;
    frame.Mset = set.header;
    // Guarded pointers turn null if a window is destroyed meanwhile, hence the tests in the loops
    // below.
    QList<QPointer<TBaseIxoInstrumentForm>> made;
    QString failed;
    // A null form and an exception both end as text in failed, so one block below does the
    // cleanup.
    try {
        for (const SetInstrument &record : set.instruments) {
            TBaseIxoInstrumentForm *form =
                make(&frame, frame.PropertyWindow(), record.Kind(), record.subkind, record.Name, &frame.Mset);
            if (!form) {
                failed = QStringLiteral("The instrument %1 could not be made.").arg(record.Name);
                break;
            }
            made.append(form);
            ApplyInstrumentRecord(*form, record);
            if (auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget()))
                frame.MdiArea()->setActiveSubWindow(sub);
            FinishLoadedInstrument(*form, &frame);
        }
    } catch (const std::exception &e) {
        failed = QStringLiteral("An instrument could not be made: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        failed = QStringLiteral("An instrument could not be made.");
    }
    if (!failed.isEmpty()) {
        // What was made of the set goes again: a set is either read whole or not at all.
        frame.CloseMeasurementSet();
        frame.RefreshCommands(&frame);
        Tell(problem, failed);
        return 1;
    }

    // The set counts as open only once every record has become a window.
    frame.Mset.isOpen = true;
    frame.Mset.fileName = fileName;
    for (const QPointer<TBaseIxoInstrumentForm> &form : made) {
        if (form)
            SendMessage(form->Handle(), WM_REFRESH_PROPERTIES, 0, 0);
    }
    // A second pass, so that no instrument starts before all have been told to refresh their
    // properties.
    for (const QPointer<TBaseIxoInstrumentForm> &form : made) {
        if (form)
            StartLoadedInstrument(*form, &frame);
    }
    // Cleared last, so that a modified mark left by the building or starting steps does not
    // survive the load.
    frame.Mset.modified = false;
    frame.RefreshCommands(&frame);
    return 0;
}

// Returns nullopt when the file cannot be read, but an empty vector when it reads well and holds
// no matching spectrum.
std::optional<std::vector<TFileSpectrum>> ReadOperandSpectra(const QString &fileName, int kind, int subkind)
{
    std::variant<SetFile, SetFileError> read = ReadSetFile(fileName);
    const SetFile *set = std::get_if<SetFile>(&read);
    if (!set)
        return std::nullopt;
    std::vector<TFileSpectrum> spectra;
    for (const SetInstrument &record : set->instruments) {
        if (record.Kind() != kind || record.subkind != subkind)
            continue;
        TFileSpectrum s;
        s.setName = set->header.name;
        s.instrumentName = record.Name;
        if (const auto *impulse = std::get_if<SetImpulseBlock>(&record.block)) {
            s.binCount = impulse->impulseLength;
            s.imaginaryA = impulse->spectrumImA;
            s.realA = impulse->spectrumReA;
        } else if (const auto *sine = std::get_if<SetSineBlock>(&record.block)) {
            s.binCount = sine->spectrumCount;
            s.imaginaryA = sine->spectrumImA;
            s.realA = sine->spectrumReA;
        } else {
            // A record of the requested kind whose block is neither impulse nor sine has no
            // spectrum to offer and is passed over.
            continue;
        }
        spectra.push_back(std::move(s));
    }
    return spectra;
}
