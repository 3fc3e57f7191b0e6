#pragma once
// What the sequencer's Export line and the operator panel's results file share: the fields of a
// line, the append or replace of the lines, and the numbers that the lines already written hold.
// Pure; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct StepVariables;
struct TResultNode;

// The verdict row of a cycle that failed with no instrument's verdict to carry it (a run that
// broke, a cycle that no step judged), under the node of the form that ran it: this label, the
// fail word and why, "Cycle: FAILED (No step of the cycle judged the unit.)". Its field in a
// results line stands where an instrument's verdict stands in the line of a cycle it judged.
inline const QString CycleVerdictLabel = QStringLiteral("Cycle: ");
// True when a node under cycle carries an instrument's verdict (a report, image passed or failed).
bool CycleJudged(const TResultNode &cycle);

// One field of a results line in the ANSI code page, followed by the separator (0 ";", 1 ",",
// 2 tab, 3 space): the whole text with field description 1; with 0 the text after its first ": ",
// or the whole text when it holds none. A line break in the text becomes a blank, and a field
// that holds the separator or begins with a double quote is put in double quotes (a quote in it
// doubled), so that every line of a file has the same fields whatever the texts.
QByteArray ResultField(const QString &text, int fieldDescription, int separator);

// The fields of one child of a cycle node: its own text when withTitle or when it has no rows,
// then those of its rows, each row as its line text (TResultNode::lineText: the verdict field of a
// failed report says the fail word) or else its text. Rows that only a fault adds
// (TResultNode::fault) take no field of their own: their whole texts are added in parentheses to
// the node's last field, so that a unit's line has the same fields whether or not its measurement
// failed.
QByteArray ResultFields(const TResultNode &node, bool withTitle, int fieldDescription, int separator);

// Writes lines: writeMode 1 or more replaces the file atomically (Atomicfile.h); 0 or less
// appends them, under the file's lock (Filelock.h) so that running copies of the program
// appending to one file lose none of each other's lines. An append writes the lines at the file's
// end in one piece and costs what they cost, whatever the file's size: the file is opened for
// appending (created when missing; a pipe, a device or a folder refused as OpenRegularFile does),
// a line that a killed writer left unended is ended first, so that the lines start on a line of
// their own, and the file is flushed to the disk (its folder too when it was made) before the
// append is told done. A write that fails or falls short, or a flush that fails, takes the file
// back to the bytes it had (a file it made is removed) and fails with the system's reason. An
// append whose lock is not had within the lock wait (another copy holds it, the lock file cannot
// be made) writes nothing. False with *error when it could not be read or written.
bool WriteResultsFile(const QString &fileName, int writeMode, const QByteArray &lines, QString *error);

// One cycle's line appended as WriteResultsFile appends, numbered under the file's lock: the Seq
// No of the file's last line (LastSeqNo, read with fieldDescription and separator) is read there,
// and the line carries NextSeqNo of it. line(seqNo) gives the line that carries seqNo; *written
// (when given) is the number written. Two stations on one file so never write one number twice.
struct numberedline {
    int fieldDescription = 0;
    int separator = 0;
    qint64 seqNo = 0;          // the cycle's own number
    bool wroteBefore = false;  // the cycle has written a line of seqNo to this file already
    std::function<QByteArray(qint64 seqNo)> line;
};
bool AppendNumberedLine(const QString &fileName, const numberedline &line, qint64 *written, QString *error);

// The number a cycle's line carries in a file whose last line carries last (0: none): the cycle's
// own when it is above last, or when the last line is the cycle's own (wroteBefore: an earlier
// Export step of the cycle wrote it); else the one after last.
qint64 NextSeqNo(qint64 own, qint64 last, bool wroteBefore);

// How long an append waits for another copy's append to end before it gives up.
inline constexpr int DefaultResultsLockWaitMs = 5000;
// Sets that wait for the whole process (tests shorten it).
void SetResultsLockWaitMs(int ms);

// The Seq No that one line of an Export file holds, 0 when it holds none, never below it for every
// form the line has had: with field description 1 the field "Seq No: " and the number; with 0 the
// number alone, after the manufacturer, the model and the date and time. A line as written today
// (a text that holds the separator quoted) gives its number. A line of an earlier version, whose
// texts were written as they were (the separator, quotes and blanks in them included), may not
// show which field is its number: it gives the highest number it holds (a field of digits; with
// field description 1 the digits after a "Seq No: "), so that the next number written is none used
// before. A part of a line that a killed writer left
// counts up to its last separator.
qint64 ResultsLineSeqNo(const QByteArray &line, int fieldDescription, int separator);

// The highest Seq No in a results file written by Export lines with this field description and
// separator (0 ";", 1 ",", 2 tab, 3 space); 0 when the file is missing, cannot be read or holds
// none. Lines end with CR or LF; only the beginning of each line is looked at.
qint64 HighestSeqNo(const QString &fileName, int fieldDescription, int separator);

// The Seq No of a results file's last line that holds one, read from the file's end alone (lines
// that end in its last 256 KiB); 0 when there is none there.
qint64 LastSeqNo(const QString &fileName, int fieldDescription, int separator);

// The highest Seq No that the Export lines of steps which append (write mode 0) have written so
// far, so that a station's numbering goes on where its files end. The file names are those the
// lines give with these variables. A line whose arguments are not numbers where numbers belong is
// passed over.
qint64 HighestExportedSeqNo(const QStringList &steps, const StepVariables &variables);
