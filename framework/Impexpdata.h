#pragma once
// impexpdata: the layout of one trace export or import, filled afresh from the import/export
// dialog's controls for each run. Plain data; any thread.
#include <QString>
#include <QtGlobal>

struct impexpdata {
    QString extension;   // file extension without its dot; may be empty
    QString headerText;  // lines separated by LF
    qint32 destination = 0;       // 0 file, 1 clipboard
    qint32 fieldType = 0;         // 0 separated fields, 1 fixed fields
    qint32 fieldSeparator = 0;    // index into FieldSeparators: 0 ';', 1 ',', 2 tab, 3 blank
    quint32 separatorCount = 1;   // separator characters between two fields
    qint32 decimalSeparator = 0;  // index into DecimalSeparators: 0 the locale's, 1 ',', 2 '.'
    qint32 header = 0;            // 1: the export writes headerText, the import skips headerRows
    quint32 headerRows = 0;
    qint32 dataX = 0;  // 1 when the column is present; sizes are widths in characters
    quint32 sizeX = 0;
    qint32 dataYa = 0;
    quint32 sizeYa = 0;
    qint32 dataYb = 0;
    quint32 sizeYb = 0;
};
