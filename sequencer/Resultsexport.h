#pragma once
// What the sequencer's Export line and the operator panel's results file share: the text of one
// item and the append-or-replace write of the lines. Pure; any thread.
#include <QByteArray>
#include <QString>

// One item of a results line in the ANSI code page: the whole text with field description 1; with 0
// the text after its first ": ", or the whole text when it holds none.
QByteArray ResultItem(const QString &text, int fieldDescription);

// Writes lines: writeMode 0 or less appends to the file (creating it when missing), 1 or more
// replaces it. The file is replaced atomically, so a failed write leaves it as it was. False with
// *error when it could not be read or written.
bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error);
