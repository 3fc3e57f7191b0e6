/*
 * Describes property sheet rows as data and moves values both ways between the sheet's text lines
 * and the fields the rows point to. The Sheet functions make the rows, BuildSheet writes the lines
 * and ReadSheet parses the edited ones by position, so both need a table with the same rows in the
 * same order. Range pairs then go through KeepOrderedPair, which collects refusals in a list that
 * ShowRefusedRanges shows at the end.
 */
#include "framework/Sheettable.h"

#include "framework/Propertyrows.h"
#include "framework/Subsetup_frm.h"
#include "platform/Modalui.h"

#include <cmath>

namespace {

// The pointer type held in field, qint32 or quint8, later decides how the row is written and read;
// lo and hi are both allowed values.
sheetrow Whole(const QString &descriptor, const QString &choices, int lo, int hi,
               decltype(sheetrow::field) field)
{
    sheetrow r;
    r.descriptor = descriptor;
    r.kind = sheetrow::Kind::Whole;
    r.choices = choices;
    r.lo = lo;
    r.hi = hi;
    r.field = field;
    return r;
}

}  // namespace

// The kind keeps its default, Header, and no field is bound.
sheetrow SheetHeader(const QString &descriptor)
{
    sheetrow r;
    r.descriptor = descriptor;
    return r;
}

// The full int range is let through because system colours are negative numbers.
sheetrow SheetColour(const QString &descriptor, qint32 &field)
{
    return Whole(descriptor, QString(), INT_MIN, INT_MAX, &field);
}

sheetrow SheetPenStyle(const QString &descriptor, quint8 &field)
{
    return Whole(descriptor, QString(), 0, 5, &field);
}

sheetrow SheetPenWidth(const QString &descriptor, qint32 &field)
{
    return Whole(descriptor, QString(), 0, 100, &field);
}

sheetrow SheetSwitch(const QString &descriptor, qint32 &field)
{
    return Whole(descriptor, QStringLiteral("Disabled,Enabled,"), 0, 1, &field);
}

// Each choice ends with a comma, so commas count choices: "Off,Low,High," has three and allows 0
// to 2. Without the last comma the highest index would be refused.
sheetrow SheetChoice(const QString &descriptor, const QString &choices, qint32 &field)
{
    return Whole(descriptor, choices, 0, int(choices.count(u',')) - 1, &field);
}

sheetrow SheetNumber(const QString &descriptor, double &field)
{
    sheetrow r;
    r.descriptor = descriptor;
    r.kind = sheetrow::Kind::Number;
    r.field = &field;
    return r;
}

// A font fills three fields, so it uses its own pointers and leaves the variant empty; all three
// must be set, since they are dereferenced unchecked.
sheetrow SheetFont(const QString &descriptor, QString &name, quint8 &style, qint32 &size)
{
    sheetrow r;
    r.descriptor = descriptor;
    r.kind = sheetrow::Kind::Font;
    r.fontName = &name;
    r.fontStyle = &style;
    r.fontSize = &size;
    return r;
}

void BuildSheet(std::span<const sheetrow> table, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    for (const sheetrow &r : table) {
        QString value;
        switch (r.kind) {
        case sheetrow::Kind::Header:
            break;
        case sheetrow::Kind::Whole:
            // The index follows the choices directly: "Off,Low,High," with a field of 1 gives
            // "Off,Low,High,1".
            if (const auto *v = std::get_if<qint32 *>(&r.field))
                value = r.choices + QString::number(**v);
            else if (const auto *b = std::get_if<quint8 *>(&r.field))
                value = r.choices + QString::number(**b);
            break;
        case sheetrow::Kind::Number:
            value = QuotedNumber(*std::get<double *>(r.field));
            break;
        case sheetrow::Kind::Font:
            value = FontPropertyLine(*r.fontName, *r.fontStyle, *r.fontSize);
            break;
        }
        // Headers add a line too, with an empty value, which keeps line numbers equal to table
        // indexes for ReadSheet.
        AddPropertyRow(rows, values, r.descriptor, value);
    }
}

void ReadSheet(std::span<const sheetrow> table, const QStringList &values)
{
    // The row number doubles as the index into values, so header rows are counted although nothing
    // is read for them.
    for (int row = 0; row < int(table.size()); ++row) {
        const sheetrow &r = table[std::size_t(row)];
        switch (r.kind) {
        case sheetrow::Kind::Header:
            break;
        case sheetrow::Kind::Whole:
            if (auto *v = std::get_if<qint32 *>(&r.field))
                ReadPropertyInt(values, row, r.lo, r.hi, **v);
            else if (auto *b = std::get_if<quint8 *>(&r.field))
                ReadPropertySmall(values, row, r.lo, r.hi, **b);
            break;
        case sheetrow::Kind::Number:
            ReadPropertyDouble(values, row, *std::get<double *>(r.field));
            break;
        case sheetrow::Kind::Font:
            ReadPropertyFont(values, row, *r.fontName, *r.fontStyle, *r.fontSize);
            break;
        }
    }
}

// Both ends go back together, even if only one was edited: 5 and 5 over a current 0 and 10
// restores 0 and 10. The finite test is needed because minus infinity would pass min < max.
void KeepOrderedPair(double &min, double &max, double currentMin, double currentMax, const QString &minCaption,
                     const QString &maxCaption, QStringList &refused)
{
    if (std::isfinite(min) && std::isfinite(max) && min < max)
        return;
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the first caption
    // is left alone.
    refused.append(QStringLiteral("\"%1\" must be below \"%2\".").arg(minCaption, maxCaption));
    min = currentMin;
    max = currentMax;
}

void ShowRefusedRanges(const QStringList &refused, QWidget *sheet)
{
    if (refused.isEmpty())
        return;
    ModalUi().MessageBox(QStringLiteral("Ixo"),
                         QStringLiteral("Warning!\n") + refused.join(u'\n') + QStringLiteral("\nThe previous values are kept."),
                         IModalUi::OkOnly, IModalUi::Warning);
    // Every refused line begins with the quoted caption of the field to correct.
    const QString &first = refused.first();
    // The search starts at 1 to skip the opening quote. For a line starting with "Min" in quotes,
    // end is 4 and mid(1, 3) gives Min.
    const qsizetype end = first.indexOf(u'"', 1);
    // The cast gives null for a null sheet or another kind of widget, and then only the warning is
    // shown.
    if (auto *form = qobject_cast<TSubSetupForm *>(sheet); form && first.startsWith(u'"') && end > 0)
        form->RefuseEntry(first.mid(1, end - 1));
}
