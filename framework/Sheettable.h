#pragma once
// A property sheet (or property list) described once, as a table: each row its descriptor and the
// field it shows (a font row: the name, style and size fields). Filling the sheet and reading the
// edited sheet back walk the same table, so a row is added in one line. A table binds the fields of
// one record for the call that uses it; an update reads the sheet into a copy of the record, checks
// it, and only then takes it.
//
// The checks every ranges sheet makes live here too: an axis range is taken only when its minimum
// lies below its maximum, and what is refused is shown in one warning. GUI thread for the warning;
// the rest is pure.
#include <QString>
#include <QStringList>

class QWidget;

#include <climits>
#include <span>
#include <variant>

struct sheetrow {
    enum class Kind {
        Header,  // a section header or the closing row: no value
        Whole,   // choices (may be empty) followed by the field as a whole number
        Number,  // the field as a quoted number
        Font,    // the quoted font name, the style bits and the size in points
    };
    QString descriptor;
    Kind kind = Kind::Header;
    QString choices;  // Whole: the texts before the value, each followed by a comma
    int lo = 0, hi = 0;  // Whole: the values that are taken back
    std::variant<std::monostate, qint32 *, quint8 *, double *> field;
    QString *fontName = nullptr;
    quint8 *fontStyle = nullptr;
    qint32 *fontSize = nullptr;
};

sheetrow SheetHeader(const QString &descriptor);
// A colour (any stored colour value, system colours included).
sheetrow SheetColour(const QString &descriptor, qint32 &field);
// A pen style 0 .. 5 and a pen width 0 .. 100 pixels.
sheetrow SheetPenStyle(const QString &descriptor, quint8 &field);
sheetrow SheetPenWidth(const QString &descriptor, qint32 &field);
// "Disabled,Enabled," and 0 or 1.
sheetrow SheetSwitch(const QString &descriptor, qint32 &field);
// choices followed by the index; indexes 0 .. (number of choices - 1) are taken back.
sheetrow SheetChoice(const QString &descriptor, const QString &choices, qint32 &field);
sheetrow SheetNumber(const QString &descriptor, double &field);
sheetrow SheetFont(const QString &descriptor, QString &name, quint8 &style, qint32 &size);

// One descriptor and value line per row.
void BuildSheet(std::span<const sheetrow> table, QStringList &rows, QStringList &values);
// Each row's field from its value line at the same position; a value that cannot be read (not a
// number, outside its range) leaves its field as it is.
void ReadSheet(std::span<const sheetrow> table, const QStringList &values);

// Takes the pair [min, max] a sheet gave only when both are finite and min < max; otherwise puts
// the current pair back and adds a line naming the two rows to refused.
void KeepOrderedPair(double &min, double &max, double currentMin, double currentMax, const QString &minCaption,
                     const QString &maxCaption, QStringList &refused);
// The warning that lists the refused lines and says the previous values are kept; nothing when
// refused is empty. The sheet (the instrument's open property sheet, may be null) then stays open
// after Ok with every edit, and the field the first line names is selected for correction.
void ShowRefusedRanges(const QStringList &refused, QWidget *sheet);
