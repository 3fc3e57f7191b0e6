// The measurement set: the one workspace of the process, held by the main frame and handed by address to
// every instrument, the sequence editor and the sequencer thread. Read and changed on the GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct mset
{
    // Bits of editorFontStyle.
    enum FontStyle : quint8 { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

    // Identity texts of the device under test. The set file keeps most of them in fixed-width
    // Windows-1252 fields; in memory they have no length limit.
    QString manufacturer;
    QString model;
    QString serialNumber;
    QString lotNumber;
    QString name;  // shown as the ribbon's document name
    QString notes; // several lines
    QString date;  // free text typed by the user
    QString author;
    QString company;
    QString fileName; // full path of the set's file; empty until saved or opened

    bool modified = false; // unsaved changes
    bool isOpen = false;   // a set exists; most commands need it
    qint32 saveMemoryData = 0; // 0 "Disabled", 1 "Enabled": memory overlays go into the file
    qint32 locked = 0;         // 1 while locked by a password; locking restricts no command
    QString lockHash;          // MD5 of the lock password, 32 upper-case hex digits; empty when unlocked

    QStringList sequence;        // lines of the test sequence
    qint32 commandTimeoutMs = 0; // sequencer command time-out, ms
    qint32 triggerFftLength = 0; // FFT length of the trigger wait; 0 means 4096
    QString editorFontName;
    qint32 editorFontSize = 0;
    quint8 editorFontStyle = 0; // FontStyle bits
};
