/*
 * Computes loudspeaker parameters from the impedance curves of linked instruments and lists them
 * in a table. A finished source arrives as WM_SOURCE_FINISHED; LinkedMeasurementDone passes it to
 * ComputeLinkedStep, which chooses between the free-air step and the second step with added mass
 * or a known volume. The steps share parameters, baseResult, lastResult and
 * awaitingFullMeasurement, and the second step builds on what the free-air step stored. They
 * calculate on copies and put parameters and result codes back under the Data() lock, from where
 * the list, the status text and the report take them.
 */
#include "instruments/tscalc/Tscalc_frm.h"

#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "framework/Measurementresult.h"
#include "framework/Plotkit.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/tscalc/Tscalcproperties.h"
#include "instruments/tscalc/Tscalcreport.h"
#include "platform/Modalui.h"
#include "settings/Config.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString MainSection = QStringLiteral("ThieleSmall");
const QString SettingsSection = QStringLiteral("ThieleSmall\\Settings");
const QString AppearanceSection = QStringLiteral("ThieleSmall\\Appearance");
const QString IncorrectMeasurement = QStringLiteral("Warning!\nImpedance measure seems incorrect.\nRetry");

// A stored colour; the system colours follow the program's current theme.
QColor ListColor(TColor color)
{
    // A negative value names a system colour by its low byte: 0x80000005 gives 5 and so the
    // palette's Base colour. Indexes without a case of their own fall back to the text colour.
    if (color >= 0)
        return PlotColor(color);
    const QPalette palette = QApplication::palette();
    switch (quint32(color) & 0xFFu) {
    case 5:
        return palette.color(QPalette::Base);
    case 8:
        return palette.color(QPalette::WindowText);
    case 14:
        return palette.color(QPalette::HighlightedText);
    case 15:
        return palette.color(QPalette::Window);
    default:
        return palette.color(QPalette::Text);
    }
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name that links an instrument ("None" and the empty name link none).
bool Links(const QString &name)
{
    return !name.isEmpty() && !SameName(name, QStringLiteral("None"));
}

// Instruments of the main frame whose class derives directly from the instrument base.
QList<TBaseIxoInstrumentForm *> DirectInstruments(const TBaseIxoInstrumentForm &form)
{
    // Comparing the direct superclass leaves out classes derived at a deeper level, and it is what
    // makes the static_cast below valid. Without a main frame the list is empty.
    QList<TBaseIxoInstrumentForm *> found;
    if (IMainFrame *frame = form.MainFrame())
        for (QObject *c : frame->Components())
            if (c->metaObject()->superClass() == &TBaseIxoInstrumentForm::staticMetaObject)
                found.append(static_cast<TBaseIxoInstrumentForm *>(c));
    return found;
}

// Copies the source's curve (points 0 .. traceCount) under its lock.
struct CurveCopy {
    std::vector<float> x, a, b;
    int last = 0;
    tscurve View() const { return {x, a, b, last}; }
};
CurveCopy CurveOf(const TBaseIxoInstrumentForm &source)
{
    CurveCopy c;
    // The lock ends with this function, so the calculation and any warning that waits for the user
    // run on the copy while the source stays free.
    auto d = source.Data();
    c.x = d->traceX;
    c.a = d->traceA;
    c.b = d->traceB;
    c.last = d->traceCount;
    return c;
}

}  // namespace

TTSCalculatorForm::TTSCalculatorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                     const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // It opens no device.
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = false;  // it has no page to print: Print stays grey rather than printing nothing
    EnvironmentTemperature = 20;

    ValueListEditor1 = new QTableWidget(TSValueRowCount, 2, this);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->setFrameShape(QFrame::NoFrame);
    ValueListEditor1->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value")});
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValueListEditor1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
    ValueListEditor1->setShowGrid(true);
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    // The value column takes what the name column leaves.
    ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->setColumnWidth(0, 274);
    ValueListEditor1->setColumnWidth(1, 108);
    const QStringList &captions = TSValueCaptions();
    for (int row = 0; row < TSValueRowCount; ++row) {
        // Both cells of every row get their item here once; ShowParameters later writes to the
        // value items without checking for null.
        ValueListEditor1->setItem(row, 0, new QTableWidgetItem(captions[row]));
        ValueListEditor1->setItem(row, 1, new QTableWidgetItem());
    }
    // The width the user dragged the first column to is kept (in memory) for the next refresh.
    connect(ValueListEditor1->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) {
                // Size changes of the second column, or while the list is hidden, do not count as
                // the user's.
                if (section == 0 && ValueListEditor1->isVisible())
                    settings.nameColumnWidth = size;
            });
    // The stored row counts from 1; Qt reports -1 when no cell is current, which becomes 0.
    connect(ValueListEditor1, &QTableWidget::currentCellChanged, this,
            [this](int row) { settings.selectedRow = row + 1; });
    ClientLayout()->addWidget(ValueListEditor1, 1);

    // The step is computed before the default handling sees the message.
    RouteMessage(WM_SOURCE_FINISHED, [this](quintptr w, qintptr l) {
        LinkedMeasurementDone(HWND(l));
        return DefaultHandler(WM_SOURCE_FINISHED, w, l);
    });
    RouteMessage(WM_UPDATE_STATE, [this](quintptr w, qintptr l) {
        RefreshValueList();
        return DefaultHandler(WM_UPDATE_STATE, w, l);
    });
    RouteMessage(WM_REFRESH_PROPERTIES, [this](quintptr w, qintptr l) {
        ShowOwnProperties(this);
        return DefaultHandler(WM_REFRESH_PROPERTIES, w, l);
    });

    OpenInstrumentWindow(this, MainSection, 400, 570);
    ShowPropertiesWhenActivated(this);
    RefreshValueList();
}

// --- settings ----------------------------------------------------------------------------------------

void TTSCalculatorForm::LoadSettings(const QString &)
{
    const Config config;
    // Read first, because it is the default of the air temperature below: with 25 stored here and
    // no AirTemperature, the calculator starts at 25.
    EnvironmentTemperature =
        config.ReadFloat(QStringLiteral("MainOptions"), QStringLiteral("EnvironmentTemperature"), 20.0);
    settings.airTemperature = config.ReadFloat(SettingsSection, QStringLiteral("AirTemperature"), EnvironmentTemperature);
    const TSCalculatorSettings defaults;
    settings.fontName = config.ReadString(AppearanceSection, QStringLiteral("FontName"), defaults.fontName);
    settings.fontColor = config.ReadColor(AppearanceSection, QStringLiteral("FontColor"), defaults.fontColor);
    // A missing entry gives a plain font, since the default passed is the empty style set.
    settings.fontStyle =
        quint8(config.ReadFontStyle(AppearanceSection, QStringLiteral("FontStyle"), TFontStyles()).toInt());
    settings.fontSize = config.ReadInteger(AppearanceSection, QStringLiteral("FontSize"), defaults.fontSize);
    settings.backgroundColor =
        config.ReadColor(AppearanceSection, QStringLiteral("BackgroundColor"), defaults.backgroundColor);
}

void TTSCalculatorForm::UpdateSettings(int refresh)
{
    UpdateCaption(this);
    if (refresh == 1)
        RefreshValueList();
}

void TTSCalculatorForm::RefreshValueList()
{
    // The palette is set on the list alone, so the change event it causes goes to the list and not
    // to this form, whose event() would otherwise schedule another refresh.
    QPalette palette = ValueListEditor1->palette();
    const QColor background = ListColor(settings.backgroundColor);
    const QColor text = ListColor(settings.fontColor);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Text, text);
    ValueListEditor1->setPalette(palette);
    const QFont font = PlotFont(settings.fontName, settings.fontStyle, settings.fontSize);
    ValueListEditor1->setFont(font);
    // Twice the pixel size plus one, but at least 15: 12 pixels give 25, 6 pixels give 15.
    const int height = std::max(15, 2 * font.pixelSize() + 1);
    for (int row = 0; row < TSValueRowCount; ++row)
        ValueListEditor1->setRowHeight(row, height);
    // Zero or less means no width has been kept, and the column stays as it is.
    if (settings.nameColumnWidth > 0)
        ValueListEditor1->setColumnWidth(0, settings.nameColumnWidth);
    ShowParameters();
    ShowVerdict();
}

void TTSCalculatorForm::ShowParameters()
{
    // The values are copied under the lock and formatted after it is released. Without a
    // measurement set, an empty one is passed on.
    TSParameters p;
    {
        auto d = Data();
        p = parameters;
    }
    const QStringList values = TSValueTexts(Mset ? *Mset : mset{}, p);
    for (int row = 0; row < TSValueRowCount; ++row)
        ValueListEditor1->item(row, 1)->setText(values[row]);
}

bool TTSCalculatorForm::event(QEvent *event)
{
    const bool handled = TBaseIxoInstrumentForm::event(event);
    // The system colours follow a theme switched while the window is open (the form's inherited
    // palette changes with it), once the new palette has reached every widget.
    const bool themed = event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
    // Palette events can come before the constructor has made the list. The timer is bound to this
    // form, so a pending refresh is dropped if the form is destroyed first.
    if (themed && ValueListEditor1)
        QTimer::singleShot(0, this, [this] { RefreshValueList(); });
    return handled;
}

// --- property list -----------------------------------------------------------------------------------

QStringList TTSCalculatorForm::CurveSources() const
{
    QStringList names;
    for (const TBaseIxoInstrumentForm *f : DirectInstruments(*this))
        if ((f->kind == 1 && f->subkind == 1) || f->kind == 2)
            names.append(f->Name());
    return names;
}

TSListValues TTSCalculatorForm::ListValues() const
{
    TSListValues v;
    v.name = Name();
    v.title = Title;
    v.airTemperature = settings.airTemperature;
    v.baseMeasurementName = settings.baseMeasurementName;
    v.reMeasureMode = settings.reMeasureMode;
    {
        // Re and D live in the parameters the measurement steps write, so they are read under the
        // lock, unlike the settings around them.
        auto d = Data();
        v.Re = parameters.Re;
        v.D = parameters.D;
    }
    v.fullMeasurementName = settings.fullMeasurementName;
    v.measurementMethod = settings.measurementMethod;
    v.methodParameter = settings.methodParameter;
    return v;
}

void TTSCalculatorForm::BuildPropertyList()
{
    BuildTSCalculatorList(ListValues(), CurveSources(), PropertyRows, PropertyValues);
    UpdateCaption(this);
}

void TTSCalculatorForm::ApplyPropertyList(TPropertyRow *, int, int apply2)
{
    const TSListValues current = ListValues();
    const TSListValues v = ReadTSCalculatorList(PropertyValues, current);
    setObjectName(v.name);
    Title = v.title;
    settings.airTemperature = v.airTemperature;
    settings.baseMeasurementName = v.baseMeasurementName;
    settings.reMeasureMode = v.reMeasureMode;
    {
        // Of the parameters only Re and D can be typed; the others keep their computed values.
        auto d = Data();
        parameters.Re = v.Re;
        parameters.D = v.D;
    }
    settings.fullMeasurementName = v.fullMeasurementName;
    settings.methodParameter = v.methodParameter;
    // The method is stored before the list is shown again, because ListValues takes it from the
    // settings. An unchanged method does not rebuild the list.
    if (v.measurementMethod != settings.measurementMethod) {
        // Row 12 takes the caption of the new method.
        settings.measurementMethod = v.measurementMethod;
        ShowOwnProperties(this);
    }
    // Editing never recomputes; the list only shows the values again.
    UpdateSettings(apply2);
}

// --- the measurement steps ---------------------------------------------------------------------------

void TTSCalculatorForm::Warn(const QString &text)
{
    ModalUi().MessageBox(QStringLiteral("Ixo"), text, IModalUi::OkOnly, IModalUi::Warning);
}

void TTSCalculatorForm::Store(const TSParameters &p)
{
    auto d = Data();
    parameters = p;
}

bool TTSCalculatorForm::CheckSecondStepInputs()
{
    // Needed by each calculation that goes beyond the free-air values: known moving mass, added
    // mass and known volume.
    double diameter = 0;
    {
        auto d = Data();
        diameter = parameters.D;
    }
    // Written as a negated comparison so that NaN is refused too; D <= 0 would let it through.
    if (!(diameter > 0)) {
        Warn(QStringLiteral("Warning!\ncone diameter (D) is a mandatory field"));
        return false;
    }
    if (!(settings.methodParameter > 0)) {
        Warn(QStringLiteral("Warning!\nthe mesurement parameter is a mandatory field"));
        return false;
    }
    return true;
}

void TTSCalculatorForm::LinkedMeasurementDone(HWND sender)
{
    const QString base = settings.baseMeasurementName;
    const QString full = settings.fullMeasurementName;
    // One instrument measured twice (free air, then loaded) alternates between the steps; with two
    // instruments each one's finish is its own step.
    const bool oneInstrument = Links(full) && SameName(full, base);
    // With two instruments the flag has no part in choosing the step, so one left by an earlier
    // free-air step is dropped.
    if (!oneInstrument)
        awaitingFullMeasurement = false;

    // A sequence that drove the finished instrument hears from the calculator after every finish,
    // its own measurement or not. The announcement reaches the sequencer before the instrument's
    // own report is taken (that waits for this handler to return), so a cycle never ends between
    // the two; the report closes it, whatever the computation showed meanwhile.
    const ThreadId sequencer = sequencerThreadId;
    if (sequencer != 0)
        PostThreadMessage(sequencer, TM_INSTRUMENT_PENDING, 0, qintptr(Handle()));
    ComputeLinkedStep(sender, oneInstrument);
    // Posted to the thread read before the computation, so both messages reach the same sequencer.
    // The computation may show a modal warning, in which case this waits until the user has
    // answered.
    if (sequencer != 0)
        PostThreadMessage(sequencer, TM_INSTRUMENT_DONE, 0, qintptr(Handle()));
}

void TTSCalculatorForm::ComputeLinkedStep(HWND sender, bool oneInstrument)
{
    const QString base = settings.baseMeasurementName;
    const QString full = settings.fullMeasurementName;
    const TBaseIxoInstrumentForm *source = nullptr;
    // The sender is known only by its window handle; a handle that matches no direct instrument
    // ends the step without a change.
    for (const TBaseIxoInstrumentForm *f : DirectInstruments(*this))
        if (f->Handle() == sender)
            source = f;
    if (!source)
        return;
    const bool isBase = Links(base) && SameName(source->Name(), base);
    const bool isFull = Links(full) && SameName(source->Name(), full);
    if (!isBase && !isFull)
        return; // not one of ours: nothing to compute

    bool baseUsable = false;
    {
        auto d = Data();
        // The last free-air step must have succeeded and left a resonance frequency; otherwise the
        // loaded curve has nothing to be compared with.
        baseUsable = baseResult == 0 && parameters.Fs > 0;
    }
    // With one instrument, the first finish runs the free-air step and sets the flag, the second
    // runs the second step and a success clears it, and the third starts over. With two, the base
    // instrument always runs the free-air step, and the full one needs a usable base. For method 2
    // the flag is never set, so a lone instrument repeats the free-air step.
    if (isBase && !(oneInstrument && awaitingFullMeasurement))
        FreeAirStep(*source);
    else if (isFull && (oneInstrument ? awaitingFullMeasurement : baseUsable))
        SecondStep(*source);
    // Also reached when a step returned early, so the status text follows whatever was stored
    // last.
    ShowVerdict();
}

void TTSCalculatorForm::FreeAirStep(const TBaseIxoInstrumentForm &source)
{
    TSParameters p;
    {
        auto d = Data();
        p = parameters;
    }
    // A new free-air step forgets every result; Re, D, Sd and the intermediates stay.
    for (double *v : {&p.Fs, &p.Zmin, &p.Zmax, &p.Qms, &p.Qes, &p.Qts, &p.Le1K, &p.Vas, &p.Mms, &p.Cms, &p.Res,
                      &p.Lces, &p.Cmes, &p.BxL, &p.noref, &p.SPL})
        *v = 0;
    // Re is measured again when the mode asks for it, when there is none, or when it still equals
    // the value computed last time. If 5.8 was computed and left alone, it is renewed; if the user
    // typed 6.0 over it, the two differ and 6.0 is kept.
    const bool measureRe = settings.reMeasureMode == 1 || p.Re <= 0 || p.Re == computedRe;
    if (measureRe)
        p.Re = 0;
    const CurveCopy curve = CurveOf(source);
    // Kept for the second step, whose result rests on this capture as well.
    baseFault = source.CaptureFault();
    SetCaptureFault(baseFault);
    const int result = CalcFreeAirParameters(p, curve.View(), settings.reMeasureMode);
    // Remembers a measured Re for the comparison at the next free-air step; 0 marks one that was
    // typed.
    computedRe = measureRe ? p.Re : 0;
    {
        // Values and result codes change under one lock, so a report cannot pair new values with
        // an old code.
        auto d = Data();
        parameters = p;
        baseResult = lastResult = result;
    }
    // A failed free-air step also ends the waiting, so the next finish of a lone instrument is
    // taken as free air again.
    if (result != 0) {
        awaitingFullMeasurement = false;
        Warn(IncorrectMeasurement);
        return;
    }
    // Methods 0 and 1 need a second curve: the free-air values are shown and the rest waits for
    // it.
    if (settings.measurementMethod != 2) {
        awaitingFullMeasurement = true;
        ShowParameters();
        return;
    }
    // Known Mms: the typed moving mass gives the rest at once.
    awaitingFullMeasurement = false;
    // Without the diameter or the mass the free-air values already stored are still shown.
    if (!CheckSecondStepInputs()) {
        ShowParameters();
        return;
    }
    // Continues on the local p, which holds the free-air results. Only lastResult takes this
    // outcome; baseResult keeps that of the free-air step.
    const int mms = CalcKnownMmsParameters(p, settings.methodParameter, settings.airTemperature);
    {
        auto d = Data();
        parameters = p;
        lastResult = mms;
    }
    if (mms != 0)
        Warn(IncorrectMeasurement);
    else
        ShowParameters();
}

// Completes the stored free-air parameters from the curve measured with the added mass or the
// known volume.
void TTSCalculatorForm::SecondStep(const TBaseIxoInstrumentForm &source)
{
    // A missing input or a failed step keeps waiting for the next finish.
    if (!CheckSecondStepInputs())
        return;
    // There must be a good free-air step to build on, and method 2 has already finished in that
    // step.
    if (baseResult != 0 || settings.measurementMethod == 2)
        return;
    TSParameters p;
    {
        auto d = Data();
        p = parameters;
    }
    const CurveCopy curve = CurveOf(source);
    // A fault in either capture marks the result. baseFault itself is not changed, so a repeated
    // second step does not inherit the fault of the previous attempt.
    capturefault fault = baseFault;
    fault |= source.CaptureFault();
    SetCaptureFault(fault);
    // Method 0 takes methodParameter as the added mass, otherwise it is the known volume.
    const bool mass = settings.measurementMethod == 0;
    const int result = mass ? CalcAddedMassParameters(p, curve.View(), settings.methodParameter, settings.airTemperature)
                            : CalcKnownVolumeParameters(p, curve.View(), settings.methodParameter,
                                                        settings.airTemperature);
    {
        auto d = Data();
        parameters = p;
        lastResult = result;
    }
    // Success ends the waiting. After a failure the flag stays as it was, so a lone instrument can
    // be measured again with another mass or volume without repeating the free-air step.
    if (result == 0) {
        awaitingFullMeasurement = false;
        ShowParameters();
    } else if (result == 2) {
        // An added mass must lower the resonance and an added volume must raise it: with 40 Hz in
        // free air, the first has to come out below 40 Hz and the second above.
        Warn(mass ? QStringLiteral("Warning!\nMeasured resonance frequency with added mass, must be lower than free "
                                   "air resonance frequency.\nTry adding more mass.")
                  : QStringLiteral("Warning!\nMeasured resonance frequency with added volume must be grater than "
                                   "free air resonance frequency.\nTry adding a smaller volume."));
    } else {
        Warn(IncorrectMeasurement);
    }
}

// --- report ----------------------------------------------------------------------------------------------

int TTSCalculatorForm::ReportResult(TResultNode *cycleNode, TResultNode *resultTree)
{
    TSParameters p;
    std::array<ParameterLimit, TSCalculatorSettings::LimitCount> limits;
    bool computed = false;
    {
        auto d = Data();
        p = parameters;
        limits = settings.limits;
        // A result code of 0 is not enough, since Fs is still 0 before anything has been computed.
        computed = lastResult == 0 && p.Fs > 0;
    }
    // Parameters, limits and the flag were copied under one lock, so the report is built from
    // values that belong together and without holding it.
    MeasurementResult r(*this, cycleNode, resultTree);
    ReportTSParameters(r, p, limits, computed, CaptureFault());
    return r.Finish(*this);
}

void TTSCalculatorForm::ShowVerdict()
{
    TSParameters p;
    std::array<ParameterLimit, TSCalculatorSettings::LimitCount> limits;
    int result = 0;
    {
        auto d = Data();
        p = parameters;
        limits = settings.limits;
        result = lastResult;
    }
    // Nothing computed and nothing failed: the status is cleared rather than judged. A nonzero
    // code goes on and is shown as a verdict.
    if (result == 0 && !(p.Fs > 0)) {
        SetStatusText(1, QString());
        return;
    }
    // The report is built into a throwaway tree by the same function ReportResult uses, so the
    // status text and the report judge by the same rules.
    TResultNode cycle;
    MeasurementResult r(MeasurementResult::Identity{Name(), Title, kind, subkind}, &cycle);
    ReportTSParameters(r, p, limits, result == 0, CaptureFault());
    QStringList failed;
    // The first child is the node this report added to the cycle, and its children are the
    // parameter rows. The text before the first colon is the name, so a row "Qts: 0.45"
    // contributes "Qts".
    for (const TResultNode &row : cycle.children.front().children)
        if (row.imageIndex == TResultNode::Failed)
            failed.append(row.text.section(u':', 0, 0));
    // A failure lists the names after the fail word, as in ": Fs, Qts".
    SetStatusText(1, r.Finish() == 0 ? r.PassWord() : r.FailWord() + QStringLiteral(": ") + failed.join(QStringLiteral(", ")));
}

// --- sheets ----------------------------------------------------------------------------------------------

void TTSCalculatorForm::SetLimits(QObject *)
{
    RunPropertySheet(*this, QStringLiteral("Limits"), QStringLiteral("UpdateLimits"), [this](QStringList &rows, QStringList &values) {
        BuildTSLimitsSheet(settings.limits, rows, values);
    });
}

void TTSCalculatorForm::UpdateLimits(QObject *)
{
    if (!subSetupForm)
        return;
    {
        // ReportResult and ShowVerdict copy the limits under the same lock, so neither sees a
        // half-read sheet.
        auto d = Data();
        ReadTSLimitsSheet(subSetupForm->PropertyValues, settings.limits);
    }
    subSetupForm->close();
    // The stored parameters are judged again by the new limits; nothing is computed anew.
    ShowVerdict();
}

void TTSCalculatorForm::SetAppearance(QObject *)
{
    RunPropertySheet(*this, QString(), QStringLiteral("UpdateAppearance"), [this](QStringList &rows, QStringList &values) {
        BuildTSAppearanceSheet(settings, rows, values);
    });
}

void TTSCalculatorForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    ReadTSAppearanceSheet(subSetupForm->PropertyValues, settings);
    subSetupForm->close();
    // Mode 1 refreshes the list, which applies the new font and colours at once.
    UpdateSettings(1);
}
