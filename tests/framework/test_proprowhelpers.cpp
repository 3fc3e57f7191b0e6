/*
 * Records what property rows report to their owner, so tests can compare it afterwards. A commit
 * reaches ApplyPropertyList, which stores the row's index, flags and current value line and then
 * runs the optional onApply hook. Lists are set directly on the form, while the instrument copies
 * its own in BuildPropertyList.
 */
#include "test_proprowhelpers.h"

#include <QWidget>

TRecordingForm::TRecordingForm(QWidget *owner) : TBaseIxoForm(owner)
{
    setObjectName(QStringLiteral("RecordingForm"));
}

void TRecordingForm::ApplyPropertyList(TPropertyRow *row, int apply1, int apply2)
{
    // Stored before the hook runs, because the hook may clear the box or change the lists. An
    // index outside the list gives an empty line.
    applied.push_back({row->RowIndex, apply1, apply2, PropertyValues.value(row->RowIndex)});
    if (onApply)
        onApply(row);
}

void TRecordingForm::SetTemp(QObject *sender)
{
    ++setTempCalls;
    setTempSender = sender;
}

void TRecordingForm::SetList(const std::vector<std::pair<QString, QString>> &rows)
{
    PropertyRows.clear();
    PropertyValues.clear();
    for (const auto &[descriptor, value] : rows) {
        PropertyRows.append(descriptor);
        PropertyValues.append(value);
    }
}

void TListInstrument::BuildPropertyList()
{
    ++buildCalls;
    PropertyRows.clear();
    PropertyValues.clear();
    for (const auto &[descriptor, value] : list) {
        PropertyRows.append(descriptor);
        PropertyValues.append(value);
    }
}

void TListInstrument::ApplyPropertyList(TPropertyRow *row, int apply1, int apply2)
{
    applied.push_back({row->RowIndex, apply1, apply2, PropertyValues.value(row->RowIndex)});
    if (onApply)
        onApply(row);
}

void TListInstrument::UpdateAppearance(QObject *sender)
{
    ++updateCalls;
    updateSender = sender;
    // Without an open sheet the earlier copy stays.
    if (auto *sheet = qobject_cast<TBaseIxoForm *>(subSetupForm.data()))
        updateValues = sheet->PropertyValues;
}

int CountMessages(const TFakeMainFrame &frame, quint32 message, qintptr lParam)
{
    int count = 0;
    for (const TReceived &r : frame.received)
        count += r.message == message && r.lParam == lParam ? 1 : 0;
    return count;
}
