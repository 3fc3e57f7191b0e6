#pragma once
// The operator panel's settings as the registry, the property window and its two sheets (Appearance,
// Export) hold them: reading the registry, building the rows and reading the edited value lines
// back. Every row is read back by its fixed position; a value that cannot be read keeps the current
// one. Pure apart from ReadPanelSettings (the registry); any thread.
#include "sequencer/Operatorpanelsettings.h"

#include <QString>
#include <QStringList>

// "OperatorPanel\Aspect" and "OperatorPanel\Settings" into s; fontName is what a missing font name
// falls back to (the window's own font). The result font colour is not read: it starts black.
void ReadPanelSettings(OperatorPanelSettings &s, const QString &fontName);

// What the property window edits.
struct PanelListValues {
    QString name;
    int serverEnabled = 0;
    int port = 5001;
    int keepResults = 0;
    int listenAllInterfaces = 0;
    int tcpProgramSteps = 0;
};

// Row numbers of the property list.
enum PanelRow {
    PanelRowName = 1,
    PanelRowServer = 2,
    PanelRowPort = 3,
    PanelRowKeepResults = 5,
    PanelRowAppearance = 6,
    PanelRowExport = 7,
    PanelRowClear = 8,
    PanelRowAllInterfaces = 10,
    PanelRowProgramSteps = 11,
};

// The 13 rows (0 .. 12).
void BuildPanelPropertyList(const PanelListValues &v, QStringList &rows, QStringList &values);
PanelListValues ReadPanelPropertyList(const QStringList &lines, const PanelListValues &current);
// The value line of the server switch.
QString PanelServerSwitchLine(int enabled);

// The Appearance sheet: 13 rows (texts, colours, the four fonts).
void BuildPanelAppearanceSheet(const OperatorPanelSettings &s, QStringList &rows, QStringList &values);
void ReadPanelAppearanceSheet(const QStringList &lines, OperatorPanelSettings &s);

// The Export sheet: file name, write mode (0 Append, 1 Overwrite), field description (0 No, 1 Yes),
// separator (0 ";", 1 ",", 2 tab, 3 space).
struct PanelExportChoice {
    QString fileName;
    int writeMode = 0;
    int fieldDescription = 0;
    int separator = 0;
};
void BuildPanelExportSheet(const PanelExportChoice &c, QStringList &rows, QStringList &values);
PanelExportChoice ReadPanelExportSheet(const QStringList &lines, const PanelExportChoice &current);
