/*
 * Turns the finished curve of another instrument into one level and shows it in a label. The path
 * starts at WM_SOURCE_FINISHED: HandleSourceFinished checks the sender, ComputeSpl reads the
 * source's trace, and splValue keeps the result for ShowLevel and ReportResult. The property list
 * and the limits sheet are read back by row position, so the order in which their rows are added
 * is part of the contract with the methods that read them.
 */
#include "instruments/spl/Splmeas_frm.h"

#include "dsp/Spllevel.h"
#include "dsp/Utilities.h"
#include "framework/Ixomessages.h"
#include "framework/Limitsreport.h"
#include "framework/Propertyrows.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace {


// Offered as the first source choice; when picked, it is stored in linkedName like any other name.
const QString NoSource = QStringLiteral("None");

}  // namespace

TSplMeasureForm::TSplMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                 const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // It opens no device.
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = false;  // it has no page to print: Print stays grey rather than printing nothing

    Panel1 = NewReadoutPanel(this);
    ClientLayout()->addWidget(Panel1, 1);
    StatusBar1->hide();
    look = ReadReadoutLook(QStringLiteral("Spl\\Appearance"), *this);

    // The level is computed before the default handling sees the message.
    RouteMessage(WM_SOURCE_FINISHED, [this](quintptr w, qintptr l) {
        HandleSourceFinished(l);
        return DefaultHandler(WM_SOURCE_FINISHED, w, l);
    });
    RouteMessage(WM_UPDATE_STATE, [this](quintptr w, qintptr l) {
        ApplyAppearance();
        return DefaultHandler(WM_UPDATE_STATE, w, l);
    });
    RouteWindowMessages();

    // The read-out keeps no placement of its own.
    OpenInstrumentWindow(this, QString(), 400, 150);
    ApplyAppearance();
    ShowPropertiesWhenActivated(this);
    // A new window is active before the hook above exists: its properties are shown now.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub)
            ShowOwnProperties(this);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TSplMeasureForm::~TSplMeasureForm()
{
    // Called here, while this class's members still exist; by the time the base destructor runs
    // they are gone.
    Shutdown();
}

// --- properties ------------------------------------------------------------------------------------

void TSplMeasureForm::BuildPropertyList()
{
    // ApplyPropertyList finds the values by index, with the "Settings" header as row 0: 1 name, 2
    // title, 3 source, 4 method, 5 and 6 the frequencies. A row inserted among these moves the
    // indexes there.
    PropertyRows.clear();
    PropertyValues.clear();
    const auto add = [&](const char *descriptor, const QString &value = QString()) {
        AddPropertyRow(PropertyRows, PropertyValues, QString::fromLatin1(descriptor), value);
    };
    add("\"Settings\",17,0,0,0");
    add("\"Name\",5,0,0,1", QuotedText(Name()));
    add("\"Title\",3,0,1,1", QuotedText(Title));
    // The value lists the choices and ends with the current one, here the linked name itself.
    add("\"Source measurement\",2,0,1,1",
        QuotedText(NoSource) + u',' + ReadoutSourceChoices(*this) + QuotedText(linkedName));
    // Here the current choice is the trailing index: 2 selects "Level at freq.1".
    add("\"Spl measurement\",1,0,1,0",
        QStringLiteral("\"None\",\"Average all\",\"Level at freq.1\",\"Average between freq.1 and freq.2\",") +
            QString::number(splMethod));
    add("\"Freq.1 [Hz]\",0,0,0,1,2,0,0", QuotedNumber(frequency1));
    add("\"Freq.2 [Hz]\",0,0,0,1,2,0,0", QuotedNumber(frequency2));
    add("\"Options\",17,0,0,0");
    add("\"Appearance\",7,0,0,0", QStringLiteral("\"Setup\",\"SetAppearance\""));
    add("\"Limits\",7,0,0,0", QStringLiteral("\"Setup\",\"SetLimits\""));
    AddPropertyRow(PropertyRows, PropertyValues, PropertyEndRow);
}

void TSplMeasureForm::ApplyPropertyList(TPropertyRow *, int, int apply2)
{
    const QStringList lines = PropertyValues;
    if (const QString name = PropertyTextAt(lines, 1); !name.isEmpty() && name != Name())
        setObjectName(name);
    // An emptied title is accepted, whereas an emptied name or source keeps the previous one.
    if (lines.size() > 2)
        Title = PropertyTextAt(lines, 2);
    if (const QString source = PropertyTextAt(lines, 3); !source.isEmpty())
        linkedName = source;
    ReadPropertyInt(lines, 4, 0, 3, splMethod);
    ReadPropertyDouble(lines, 5, frequency1);
    ReadPropertyDouble(lines, 6, frequency2);
    // The level stays until the source's next measurement.
    UpdateSettings(apply2);
}

void TSplMeasureForm::UpdateSettings(int mode)
{
    UpdateCaption(this);
    // Any other mode renews the caption alone.
    if (mode == 1)
        ApplyAppearance();
}

// --- sheets ----------------------------------------------------------------------------------------

void TSplMeasureForm::SetAppearance(QObject *)
{
    RunReadoutAppearanceSheet(this, look);
}

void TSplMeasureForm::UpdateAppearance(QObject *)
{
    if (TakeReadoutAppearanceSheet(this, look))
        UpdateSettings(1);
}

void TSplMeasureForm::SetLimits(QObject *)
{
    QStringList rows, values;
    AddPropertyRow(rows, values, QStringLiteral("\"Spl\",17,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Spl Check\",6,0,0"),
                   QStringLiteral("Disabled,Enabled,") + QString::number(splCheck));
    AddPropertyRow(rows, values, QStringLiteral("\"Min Spl [dB Spl]\",0,0,1,2,1,0"), QuotedNumber(splMin));
    AddPropertyRow(rows, values, QStringLiteral("\"Max Spl [dB Spl]\",0,0,1,2,1,0"), QuotedNumber(splMax));
    AddPropertyRow(rows, values, PropertyEndRow);
    RunInstrumentSheet(this, QStringLiteral("Limits"), rows, values, QStringLiteral("UpdateLimits"));
}

void TSplMeasureForm::UpdateLimits(QObject *)
{
    if (!subSetupForm)
        return;
    const QStringList &lines = subSetupForm->PropertyValues;
    // New limits are only stored here; they take effect when ReportResult next judges the level.
    ReadPropertyInt(lines, 1, 0, 1, splCheck);
    ReadPropertyDouble(lines, 2, splMin);
    ReadPropertyDouble(lines, 3, splMax);
}

// --- the level ---------------------------------------------------------------------------------------

void TSplMeasureForm::ApplyAppearance()
{
    ShowReadoutLook(*Panel1, look);
    ShowLevel();
}

QString TSplMeasureForm::LevelText(double level)
{
    // Catches NaN, which stands for no level, as well as infinities.
    if (!std::isfinite(level))
        return QStringLiteral("--- dB Spl");
    QString text = QString::number(level, 'f', 3);
    // QString::number writes a point in every locale, so it is exchanged afterwards: 113.9786
    // becomes "113.979", or "113,979" where the comma is used.
    text.replace(u'.', LocaleDecimalSeparator());
    return text + QStringLiteral(" dB Spl");
}

void TSplMeasureForm::ShowLevel()
{
    Panel1->setText(LevelText(splValue));
}

double TSplMeasureForm::ComputeSpl(TBaseIxoInstrumentForm &source) const
{
    // Held to the end of the method, because the spans below point straight into the source's
    // vectors.
    auto d = source.Data();
    // traceCount is the last point's index: every point up to it counts.
    const std::size_t points = std::size_t(std::clamp<qint64>(qint64(d->traceCount) + 1, 0,
                                                              qint64(std::min(d->traceX.size(), d->traceA.size()))));
    // With traceCount 499 and vectors of 512 values, points is 500; a traceCount of -1 gives 0
    // points, and one beyond the vectors is cut to the shorter of them, so first() stays in
    // bounds.
    splsource s;
    s.frequencies = std::span<const float>(d->traceX).first(points);
    s.levels = std::span<const float>(d->traceA).first(points);
    s.magnitudeUnit = source.Scaling;
    s.microphoneSensitivity = source.calibration.MicrophoneSensitivityValue;
    s.preamplifierGain = source.calibration.MicrophonePreampliferGain;
    // The leading colons pick the free function over this method of the same name. An empty result
    // becomes NaN, which LevelText shows as dashes and ReportResult treats as not measured.
    return ::ComputeSpl(s, splMethod, frequency1, frequency2).value_or(std::numeric_limits<double>::quiet_NaN());
}

void TSplMeasureForm::HandleSourceFinished(qintptr sourceHandle)
{
    // Only this form's own source gives a level, and only then is a sequencer told: a report never
    // carries the level of an earlier measurement.
    if (TBaseIxoInstrumentForm *source = FinishedReadoutSource(*this, sourceHandle)) {
        // The level and the source's fault are in place before the notice goes out, because the
        // sequencer may ask for the report as soon as it has it.
        splValue = ComputeSpl(*source);
        TakeReadoutSourceFault(*this, *source);
        NotifyLinkThread();
    }
    ApplyAppearance();
}

int TSplMeasureForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    const double level = splValue;
    const bool measured = std::isfinite(level);
    // Stays empty when there is no level and the check is off; with the check on, a missing level
    // still yields a verdict, and that one fails.
    std::optional<readoutverdict> verdict;
    if (measured || splCheck == 1) {
        readoutverdict v;
        v.nodeText = QStringLiteral("Spl [") + LevelText(level) + u']';
        v.key = QStringLiteral("Spl");
        // The key's value keeps the decimal point whatever the locale, unlike the node text.
        v.value = measured ? QString::number(level, 'f', 3) : QStringLiteral("null");
        v.limitKey = QStringLiteral("SplLimit");
        v.limit = QString::number(splCheck == 1 ? 1 : 0);
        v.resultKey = QStringLiteral("SplLimitResult");
        v.limitEnabled = splCheck == 1;
        // Both bounds are included and the unrounded level is compared: with a maximum of 100, a
        // level of 100.0004 reads "100.000" and still fails.
        v.pass = measured && level >= splMin && level <= splMax;
        verdict = v;
    }
    return ReportReadoutVerdict(*this, cycleNode, verdict, resultTree);
}
