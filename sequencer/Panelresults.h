#pragma once
// The operator panel's results file: one line per cycle of the result tree, in tree order. A line
// holds the cycle node's item, then for each of its children the child's item when it has no rows
// (the identity rows) or the items of all its rows (an instrument's results; its title is not
// written). Every item is followed by the separator, the last one too, and the line ends with a
// single CR. An item is the node's whole text with field description 1; with 0 the text after its
// first ": ", or the whole text when it holds none. Texts are written in the ANSI code page; rows
// that only a fault adds and items that hold the separator are written as ResultFields does.
// Pure; any thread.
#include "framework/Resultnode.h"

#include <QByteArray>
#include <QString>

// The lines of every cycle under tree (the root), separator 0 ";", 1 ",", 2 tab, 3 space.
QByteArray PanelResultLines(const TResultNode &tree, int separator, int fieldDescription);

// Writes the lines: writeMode 0 appends them to the file (creating it when missing), 1 or more
// replaces it, as WriteResultsFile does: a failed write leaves the file as it was. False with
// *error when it could not be read or written or the separator is not one of the four.
bool ExportPanelResults(const QString &fileName, int writeMode, int separator, int fieldDescription,
                        const TResultNode &tree, QString *error = nullptr);
