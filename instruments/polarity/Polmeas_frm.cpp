/*
 * Judges the polarity of another instrument's finished measurement and shows the answer as text in
 * a panel. WM_SOURCE_FINISHED starts the path: HandleSourceFinished checks that the sender is the
 * chosen source, ComputePolarity packs that source's data for the dsp function of the same name,
 * and polarityResult keeps the answer for ShowResult and ReportResult. The property list and the
 * limits sheet are read back by row number, so the methods that build them and those that read
 * them must agree on the row order.
 */
#include "instruments/polarity/Polmeas_frm.h"

#include "dsp/Polarity.h"
#include "framework/Ixomessages.h"
#include "framework/Limitsreport.h"
#include "framework/Propertyrows.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "settings/Config.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <span>

namespace {


const QString MainSection = QStringLiteral("Polarity");
// Also the value of linkedName while no source is chosen, so the comparisons below depend on this
// exact text.
const QString NoSource = QStringLiteral("None");
// Ends with a comma because the chosen index is appended to it: method 1 makes the line end in
// ",1".
const QString BothMethods = QStringLiteral("\"Captured signal\",\"Impulse peack\",");

}  // namespace

TPolarityMeasureForm::TPolarityMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind,
                                           int subkind, const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // It opens no device.
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = false;  // it has no page to print: Print stays grey rather than printing nothing

    Panel1 = NewReadoutPanel(this);
    ClientLayout()->addWidget(Panel1, 1);
    StatusBar1->hide();

    levelThreshold = Config().ReadFloat(QStringLiteral("Polarity\\Settings"), QStringLiteral("MaxLevelThreshold"), 80);
    look = ReadReadoutLook(QStringLiteral("Polarity\\Appearance"), *this);

    RouteMessage(WM_SOURCE_FINISHED, [this](quintptr w, qintptr l) {
        HandleSourceFinished(l);
        return DefaultHandler(WM_SOURCE_FINISHED, w, l);
    });
    RouteMessage(WM_UPDATE_STATE, [this](quintptr w, qintptr l) {
        ApplyAppearance();
        return DefaultHandler(WM_UPDATE_STATE, w, l);
    });
    RouteWindowMessages();

    OpenInstrumentWindow(this, MainSection, 400, 150);
    ApplyAppearance();
    ShowPropertiesWhenActivated(this);
    // A new window is active before the hook above exists: its properties are shown now.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        if (sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub)
            ShowOwnProperties(this);
    SendMessage(OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

TPolarityMeasureForm::~TPolarityMeasureForm()
{
    // Called from this destructor because virtual calls made in the base destructor no longer
    // reach this class's overrides.
    Shutdown();
}

// --- properties ------------------------------------------------------------------------------------

void TPolarityMeasureForm::BuildPropertyList()
{
    QString methods;
    if (linkedName == NoSource) {
        methods = QStringLiteral("None,0");
    } else {
        const TBaseIxoInstrumentForm *source = ReadoutSourceNamed(*this, linkedName);
        if (source && source->kind == 1)
            methods = QStringLiteral("\"Captured signal\",0");  // a frequency response has no impulse
        else
            methods = BothMethods + QString::number(polarityMethod);
    }
    // Both lists are emptied together: AddPropertyRow fills them side by side, and
    // ApplyPropertyList finds a value by its row number.
    PropertyRows.clear();
    PropertyValues.clear();
    const auto add = [&](const char *descriptor, const QString &value = QString()) {
        AddPropertyRow(PropertyRows, PropertyValues, QString::fromLatin1(descriptor), value);
    };
    add("\"Settings\",17,0,0,0");
    add("\"Name\",5,0,0,1", QuotedText(Name()));
    add("\"Title\",3,0,1,1", QuotedText(Title));
    // No comma is put between the choices and the current name, so ReadoutSourceChoices has to end
    // its list with one.
    add("\"Source measurement\",2,0,1,1",
        QuotedText(NoSource) + u',' + ReadoutSourceChoices(*this) + QuotedText(linkedName));
    add("\"Meas. Method\",1,0,0,0", methods);
    add("\"Level Threshold [%]\",8,0,1,0,0,50,100", QuotedNumber(levelThreshold));
    add("\"Options\",17,0,0,0");
    add("\"Appearance\",7,0,0,0", QStringLiteral("\"Setup\",\"SetAppearance\""));
    add("\"Limits\",7,0,0,0", QStringLiteral("\"Setup\",\"SetLimits\""));
    AddPropertyRow(PropertyRows, PropertyValues, PropertyEndRow);
}

// The heading "Settings" is row 0, hence 1 name, 2 title, 3 source, 4 method and 5 threshold.
// Inserting a row in BuildPropertyList shifts these numbers.
void TPolarityMeasureForm::ApplyPropertyList(TPropertyRow *, int, int apply2)
{
    // Every line is read as committed, before anything is rebuilt.
    const QStringList lines = PropertyValues;
    if (const QString name = PropertyTextAt(lines, 1); !name.isEmpty() && name != Name())
        setObjectName(name);
    // A title may be emptied by the user, so the test is whether the row exists; an empty name or
    // source keeps the old one.
    if (lines.size() > 2)
        Title = PropertyTextAt(lines, 2);
    const QString source = PropertyTextAt(lines, 3);
    // Compared before linkedName is overwritten, otherwise a change could not be seen any more.
    const bool sourceChanged = !source.isEmpty() && source != linkedName;
    if (!source.isEmpty())
        linkedName = source;
    ReadPropertyInt(lines, 4, 0, 1, polarityMethod);
    ReadPropertyDouble(lines, 5, levelThreshold);
    // Without a source, or with a frequency response, only the captured signal can be judged.
    const TBaseIxoInstrumentForm *s = ReadoutSourceNamed(*this, linkedName);
    // Comes after the method row was read, so that the forced 0 wins over the row. A named source
    // that is not found leaves the method as read.
    if (linkedName == NoSource || (s && s->kind == 1))
        polarityMethod = 0;
    // The method row offers the choices of the new source.
    if (sourceChanged)
        ShowOwnProperties(this);
    UpdateSettings(apply2);
}

void TPolarityMeasureForm::UpdateSettings(int mode)
{
    UpdateCaption(this);
    if (mode == 1)
        ApplyAppearance();
}

// --- sheets ----------------------------------------------------------------------------------------

void TPolarityMeasureForm::SetAppearance(QObject *)
{
    RunReadoutAppearanceSheet(this, look);
}

void TPolarityMeasureForm::UpdateAppearance(QObject *)
{
    if (TakeReadoutAppearanceSheet(this, look))
        UpdateSettings(1);
}

void TPolarityMeasureForm::SetLimits(QObject *)
{
    QStringList rows, values;
    AddPropertyRow(rows, values, QStringLiteral("\"Polarity\",17,0,0"));
    // The choice numbers are those of polarityLimit and match the result codes 1 and 2, which lets
    // ReportResult compare the two directly.
    AddPropertyRow(rows, values, QStringLiteral("\"Polarity Check \",1,0,1,0"),
                   QStringLiteral("\"Disabled\",\"In phase expected\",\"Out of phase expected\",") +
                       QString::number(polarityLimit));
    AddPropertyRow(rows, values, PropertyEndRow);
    RunInstrumentSheet(this, QStringLiteral("Limits"), rows, values, QStringLiteral("UpdateLimits"));
}

void TPolarityMeasureForm::UpdateLimits(QObject *)
{
    // Row 0 of the sheet is its heading, so the choice is in row 1. Without an open sheet the
    // limit stays as it is.
    if (subSetupForm)
        ReadPropertyInt(subSetupForm->PropertyValues, 1, 0, 2, polarityLimit);
}

// --- the result --------------------------------------------------------------------------------------

void TPolarityMeasureForm::ApplyAppearance()
{
    ShowReadoutLook(*Panel1, look);
    ShowResult();
}

void TPolarityMeasureForm::ShowResult()
{
    switch (polarityResult) {
    case PolarityUndefined:
        Panel1->setText(QStringLiteral("UNDEFINED"));
        break;
    case PolarityInPhase:
        Panel1->setText(QStringLiteral("IN PHASE (+)"));
        break;
    case PolarityOutOfPhase:
        Panel1->setText(QStringLiteral("OUT OF PHASE (-)"));
        break;
    default:
        break;
    }
}

int TPolarityMeasureForm::ComputePolarity(TBaseIxoInstrumentForm &source, int thresholdPercent) const
{
    // d has to live until the dsp call returns, because the impulse response is handed over as a
    // span into the source's own vector, not as a copy.
    auto d = source.Data();
    polaritysource s;
    s.rawSamples = d->rawSamples;
    // The impulse response keeps frames, the swept sine its sample values.
    s.frames = source.kind == 2 ? d->rawSampleCount : d->rawSampleCount / 2;
    // The channel the recording was measured with: one chosen while it ran is for the next one.
    s.microphoneChannel = d->rawMicrophoneChannel;
    // The stored length is held within the vector: a length of 5000 over 4096 values gives 4096, a
    // negative one gives an empty span.
    s.impulseResponse = std::span<const float>(d->impulseResponse)
                            .first(std::size_t(std::clamp<qint64>(d->impulseLength, 0, qint64(d->impulseResponse.size()))));
    // The leading :: is needed, since the member of the same name hides the free function here.
    return ::ComputePolarity(s, polarityMethod, thresholdPercent);
}

void TPolarityMeasureForm::HandleSourceFinished(qintptr sourceHandle)
{
    // Only this form's own source gives a result, and only then is a sequencer told: a report
    // never carries the result of an earlier measurement.
    if (TBaseIxoInstrumentForm *source = FinishedReadoutSource(*this, sourceHandle)) {
        // The fraction is dropped, not rounded: 79.9 percent judges with 79.
        polarityResult = ComputePolarity(*source, int(std::trunc(levelThreshold)));
        TakeReadoutSourceFault(*this, *source);
        // Comes after the result and the source's fault are stored, so that a sequencer it wakes
        // finds both in place.
        NotifyLinkThread();
    }
    // Runs for a foreign source too, and then just shows the kept result again.
    ApplyAppearance();
}

int TPolarityMeasureForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    const int result = polarityResult;
    const int limit = polarityLimit;
    std::optional<readoutverdict> verdict;
    // An undefined polarity is no verdict, unless one was expected: then it fails.
    if (result >= 0 || limit >= 1) {
        readoutverdict v;
        const QString sign = result == PolarityInPhase ? QStringLiteral("+")
                             : result == PolarityOutOfPhase ? QStringLiteral("-")
                                                             : QString();
        // With result -1 and limit 1 the node reads "Polarity []", the value is "-1", the limit
        // "1", and pass is false.
        v.nodeText = QStringLiteral("Polarity [") + sign + u']';
        v.key = QStringLiteral("Polarity");
        v.value = QString::number(result);
        v.limitKey = QStringLiteral("PolarityLimit");
        v.limit = QString::number(limit < 1 ? 0 : limit);
        v.resultKey = QStringLiteral("PolarityLimitResult");
        v.limitEnabled = limit >= 1;
        v.pass = result == limit;
        verdict = v;
    }
    // Without a verdict the call is still made, with an empty optional.
    return ReportReadoutVerdict(*this, cycleNode, verdict, resultTree);
}
