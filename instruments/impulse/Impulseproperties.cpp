/*
 * Turns the instrument's values into text rows for the property window and turns the edited text
 * back into values. Building appends one descriptor and one value per row, and reading looks
 * values up by row position, so the order of the add calls has to match the row enum in the
 * header. Reading starts from a copy of the current values and overwrites what the lines supply,
 * so fields without a row pass through unchanged. Neither direction keeps state between calls.
 */
#include "instruments/impulse/Impulseproperties.h"

#include "dsp/Utilities.h"
#include "framework/Propertyrows.h"

#include <cmath>

namespace {

// The choices text must end in a comma, because the index is appended directly:
// "Internal,External," with 1 gives "Internal,External,1".
QString Choice(const QString &choices, int value)
{
    return choices + QString::number(value);
}

// The value holds the button's caption first, then the name of the method it stands for.
QString Button(const char *text, const char *method)
{
    return QuotedText(QString::fromLatin1(text)) + u',' + QuotedText(QString::fromLatin1(method));
}

}  // namespace

void BuildImpulseList(const ImpulseListValues &v, const QString &startModeChoices, QStringList &rows,
                      QStringList &values)
{
    // Both lists are emptied first, so that row numbers count from 0 even when the caller reuses
    // its lists.
    rows.clear();
    values.clear();
    const auto add = [&](const QString &descriptor, const QString &value = QString()) {
        AddPropertyRow(rows, values, descriptor, value);
    };
    // Headings take a row number too: this one is row 0, which puts the name at row 1.
    add(QStringLiteral("\"Settings\",17,0,0,0"));
    add(QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    add(QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    add(QStringLiteral("\"Start Mode\",1,0,0,0"), Choice(startModeChoices, v.startMode));
    add(QStringLiteral("\"Stimulus Source\",1,0,0,0"), Choice(QStringLiteral("Internal,External,"), v.stimulusSource));
    // Unlike the index choices, this value ends with the selected name itself, after "None" and
    // the candidates, so reading it back does not depend on their order.
    QString linked = QStringLiteral("\"None\",");
    for (const QString &name : v.linkCandidates)
        linked += QuotedText(name) + u',';
    add(QStringLiteral("\"Linked Intrument\",2,0,1,1"), linked + QuotedText(v.linkedName));
    add(QStringLiteral("\"Time domain view\",6,1,1,0"), Choice(QStringLiteral("Hide,Show,"), v.showTimeDomain));
    add(QStringLiteral("\"Time domain data\",1,0,1,0"),
        Choice(QStringLiteral("\"Impulse response\",\"Step response\",ETC,"), v.timeDomainData));
    // The list has a single entry, whose text follows the chosen data, so 0 is the one index that
    // reading accepts.
    add(QStringLiteral("\"Time domain Unit of meas.\",1,1,1,0"),
        Choice(v.timeDomainData == 2 ? QStringLiteral("dB,") : QStringLiteral("unity,"), v.timeDomainUnit));
    // min 5 above max 0: the number is not held to a range.
    add(QStringLiteral("\"Impulse delay [ms]\",0,0,1,1,5,5,0"), QuotedNumber(v.impulseDelay * 1000));
    add(QStringLiteral("\"Calculate Impulse delay\",7,0,0,0"), Button("Calculate", "SetDelay"));
    add(QStringLiteral("\"Time window\",1,1,1,0"),
        Choice(QStringLiteral("Rectangular,\"Auto half Hann\",\"Auto hafl Blackman\","), v.timeWindow));
    add(QStringLiteral("\"FFT size\",1,0,0,0"), Choice(QStringLiteral("16K,32K,64K,128K,"), v.fftSizeIndex));
    // Both branches add exactly one row, which keeps the microphone channel at row 14 in either
    // form.
    if (v.outputCalibrated)
        add(QStringLiteral("\"Output Level [Vrms]\",15,1,0,1,3,0,5,") + QuotedNumber(v.outputCalibrationValue),
            QuotedNumber(v.outputLevel));
    else
        add(QStringLiteral("\"Output Level [dBFS]\",8,0,0,1,0,-100,0"), QuotedNumber(v.outputLevelDbfs));
    add(QStringLiteral("\"Mic-Input Ch\",1,0,0,0"), Choice(QStringLiteral("ChA,ChB,"), v.microphoneChannel));
    add(QStringLiteral("\"Mic-Input Correction\",7,0,0,0"), Button("Setup", "SetCompensation"));
    add(QStringLiteral("\"Freq. domain smoothing [oct]\",1,1,1,0"),
        Choice(QStringLiteral("Unsmoothed,1/48,1/24,1/12,1/6,1/3,"), v.smoothing));
    add(QStringLiteral("\"Freq. domain Unit\",1,1,1,0"), Choice(QStringLiteral("Ohm,dBV,dBu,dBSpl,"), v.magnitudeUnit));
    add(QStringLiteral("\"Options\",17,0,0,0"));
    add(QStringLiteral("\"Save stimulus\",7,0,0,0"), Button("Save stimulus to file", "SetSaveStimulus"));
    add(QStringLiteral("\"Import IR\",7,0,0,0"), Button("Import IR from file", "SetImportImpulse"));
    add(QStringLiteral("\"Export IR\",7,0,0,0"), Button("Export IR to file", "SetExportImpulse"));
    add(QStringLiteral("\"Appearance\",7,0,0,0"), Button("Setup Appearance", "SetAppearance"));
    add(QStringLiteral("\"Ranges\",7,0,0,0"), Button("Setup Ranges", "SetRanges"));
    add(QStringLiteral("\"\",17,0,1"));
}

ImpulseListValues ReadImpulseList(const QStringList &lines, const ImpulseListValues &current)
{
    ImpulseListValues v = current;
    // An empty name keeps the current one, so the instrument cannot lose its name here.
    if (const QString name = PropertyTextAt(lines, RowName); !name.isEmpty())
        v.name = name;
    // An empty title is a legal edit, so the test is whether the row exists, not whether it has
    // text.
    if (lines.size() > RowTitle)
        v.title = PropertyTextAt(lines, RowTitle);
    ReadPropertyInt(lines, RowStartMode, 0, 2, v.startMode);
    ReadPropertyInt(lines, RowStimulusSource, 0, 1, v.stimulusSource);
    if (const QString linked = PropertyTextAt(lines, RowLinked); !linked.isEmpty())
        v.linkedName = linked;
    ReadPropertyInt(lines, RowTimeView, 0, 1, v.showTimeDomain);
    ReadPropertyInt(lines, RowTimeData, 0, 2, v.timeDomainData);
    ReadPropertyInt(lines, RowTimeUnit, 0, 0, v.timeDomainUnit);
    // The row shows milliseconds and the field holds seconds: 5 is stored as 0.005.
    if (const std::optional<double> ms = PropertyNumberAt(lines, RowDelay))
        v.impulseDelay = *ms / 1000;
    ReadPropertyInt(lines, RowWindow, 0, 2, v.timeWindow);
    ReadPropertyInt(lines, RowFftSize, 0, 3, v.fftSizeIndex);
    // The flag comes from the current values, so it must be the same as when the list was built;
    // otherwise a Vrms number would land in the dBFS field, or the reverse.
    ReadPropertyDouble(lines, RowOutputLevel, v.outputCalibrated ? v.outputLevel : v.outputLevelDbfs);
    ReadPropertyInt(lines, RowMicChannel, 0, 1, v.microphoneChannel);
    ReadPropertyInt(lines, RowSmoothing, 0, 5, v.smoothing);
    ReadPropertyInt(lines, RowUnit, 0, 3, v.magnitudeUnit);
    return v;
}
