#pragma once
// The descriptor line of one property row: what the row is and how it is edited. Comma text of
// thirteen fields (caption, type, apply1, apply2, deferred, decimals, min, max, scale, dependents,
// invert, enableIndex, className); missing trailing fields take their defaults. Numbers use the
// decimal separator given (the user's locale by default). Pure; any thread.
#include "dsp/Utilities.h"

#include <QString>

#include <optional>

enum PropertyType {
    ptNumber = 0,
    ptChoice = 1,
    ptChoiceByText = 2,
    ptText = 3,
    ptComponentChoice = 4,
    ptName = 5,
    ptSwitch = 6,
    ptButton = 7,
    ptSlider = 8,
    ptColor = 9,
    ptFont = 10,
    ptLineStyle = 11,
    ptLineSize = 12,
    ptOpenFile = 13,
    ptSaveFile = 14,
    ptLevelSlider = 15,
    ptReadOnly = 16,
    ptSection = 17,
    ptMultiLine = 18,
    ptNone = 19,
    ptPassword = 20,
};

struct PropertyDescriptor {
    QString caption;
    int type = ptNumber;  // outside 0..20: a label without editor
    int apply1 = 0;       // passed to ApplyPropertyList
    int apply2 = 0;       // for a section row, 1 marks the terminating row
    int deferred = 0;     // text editors: 1 = apply only when the user confirms
    int decimals = 0;
    double min = 0.0;     // clamp (number, slider, level slider) or item offset (choices, lines)
    double max = 0.0;     // clamping only when max > min
    double scale = 0.0;   // level slider: shown value = scale x position; <= 0: percent of 65535
    int dependents = 0;   // rows directly below that this row enables and disables
    int invert = 0;
    int enableIndex = 0;
    QString className;    // component choice: the class whose components are offered

    // Reads a descriptor line. A present field of the wrong form (a decimal number where an
    // integer belongs, a non-number in min, max, scale, dependents, invert or enableIndex) gives
    // nothing, with the conversion error's text in *error.
    static std::optional<PropertyDescriptor> Parse(const QString &line, QString *error = nullptr,
                                                   QChar decimalSeparator = LocaleDecimalSeparator());
    // All thirteen fields as comma text that Parse reads back with the same separator.
    QString ToText(QChar decimalSeparator = LocaleDecimalSeparator()) const;

    // A row of this type gets an editor (ptNone and unknown types show only the label).
    bool HasEditor() const { return type >= ptNumber && type <= ptPassword && type != ptNone; }
};
