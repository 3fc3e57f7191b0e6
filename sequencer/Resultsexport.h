#pragma once
// What the sequencer's Export line and the operator panel's results file share: the fields of a
// line, the append-or-replace write of the lines, and the numbers that the lines already written
// hold. Pure; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct StepVariables;
struct TResultNode;

// One field of a results line in the ANSI code page, followed by the separator (0 ";", 1 ",",
// 2 tab, 3 space): the whole text with field description 1; with 0 the text after its first ": ",
// or the whole text when it holds none. A line break in the text becomes a blank, and a field
// that holds the separator or begins with a double quote is put in double quotes (a quote in it
// doubled), so that every line of a file has the same fields whatever the texts.
QByteArray ResultField(const QString &text, int fieldDescription, int separator);

// The fields of one child of a cycle node: its own text when withTitle or when it has no rows,
// then those of its rows. Rows that only a fault adds (TResultNode::fault) take no field of their
// own: their whole texts are added in parentheses to the node's last field, so that a unit's line
// has the same fields whether or not its measurement failed.
QByteArray ResultFields(const TResultNode &node, bool withTitle, int fieldDescription, int separator);

// Writes lines: writeMode 0 or less appends to the file (creating it when missing), 1 or more
// replaces it. The file is replaced atomically, so a failed write leaves it as it was; an append
// reads and replaces it under its lock (Filelock.h), so that running copies of the program
// appending to one file lose none of each other's lines. An append whose lock is not had within
// the lock wait (another copy holds it, the lock file cannot be made) writes nothing. False with
// *error when it could not be read or written.
bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error);

// How long an append waits for another copy's append to end before it gives up.
inline constexpr int DefaultResultsLockWaitMs = 5000;
// Sets that wait for the whole process (tests shorten it).
void SetResultsLockWaitMs(int ms);

// The highest Seq No in a results file written by Export lines with this field description and
// separator (0 ";", 1 ",", 2 tab, 3 space); 0 when the file is missing, cannot be read or holds
// none. With field description 1 a line holds the field "Seq No: " and the number; with 0 the
// number alone as its fourth field (after the manufacturer, the model and the date and time).
// Lines end with CR or LF; only the beginning of each line is looked at.
qint64 HighestSeqNo(const QString &fileName, int fieldDescription, int separator);

// The highest Seq No that the Export lines of steps which append (write mode 0) have written so
// far, so that a station's numbering goes on where its files end. The file names are those the
// lines give with these variables. A line whose arguments are not numbers where numbers belong is
// passed over.
qint64 HighestExportedSeqNo(const QStringList &steps, const StepVariables &variables);
