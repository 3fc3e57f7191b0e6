#pragma once
// What the sequencer's Export line and the operator panel's results file share: the text of one
// item, the append-or-replace write of the lines, and the numbers that the lines already written
// hold. Pure; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct StepVariables;

// One item of a results line in the ANSI code page: the whole text with field description 1; with 0
// the text after its first ": ", or the whole text when it holds none.
QByteArray ResultItem(const QString &text, int fieldDescription);

// Writes lines: writeMode 0 or less appends to the file (creating it when missing), 1 or more
// replaces it. The file is replaced atomically, so a failed write leaves it as it was; an append
// reads and replaces it under its lock ("<file>.lock", Filelock.h), so that running copies of the
// program appending to one file lose none of each other's lines. False with *error when it could
// not be read or written.
bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error);

// The highest Seq No in a results file written by Export lines with this field description and
// separator (0 ";", 1 ",", 2 tab, 3 space); 0 when the file is missing, cannot be read or holds
// none. With field description 1 a line holds the field "Seq No: " and the number; with 0 the
// number alone as its field seqNoField (0-based: 3 when the texts before it hold no separator).
// Lines end with CR or LF; only the beginning of each line is looked at.
qint64 HighestSeqNo(const QString &fileName, int fieldDescription, int separator, int seqNoField);

// The highest Seq No that the Export lines of steps which append (write mode 0) have written so
// far, so that a station's numbering goes on where its files end. The file names are those the
// lines give with these variables; leadingTexts are what a line holds before its Seq No (the
// manufacturer, the model, a date and time), whose separators move it in a values-only line. A
// line whose arguments are not numbers where numbers belong is passed over.
qint64 HighestExportedSeqNo(const QStringList &steps, const StepVariables &variables,
                            const QStringList &leadingTexts);
