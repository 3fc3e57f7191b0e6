/*
 * Turns the settings of the player and the recorder into property rows and reads them back, and
 * formats the times, file details and automatic names the instrument needs. Building fills two
 * lists, rows and values; reading finds a setting by its row number alone. The order in which rows
 * are added is therefore a contract with the matching reader and with PlayRecLevelRow: moving or
 * inserting a row means changing those numbers too. The functions keep no state between calls.
 */
#include "instruments/playrec/Playrecproperties.h"

#include "dsp/Utilities.h"
#include "dsp/Wavfile.h"
#include "framework/Propertyrows.h"

#include <QFileInfo>

#include <cmath>

namespace {

const QString EndRow = QStringLiteral("\"\",17,0,1");

// The cast cuts the fraction off rather than rounding, so 32767.9 gives "32767".
QString Whole(double v)
{
    return QString::number(qint64(v));
}

}  // namespace

// Counted from 0 with the "Settings" heading as row 0: the recorder has one more row before its
// level than the player.
int PlayRecLevelRow(int subkind)
{
    return subkind == 2 ? 7 : 6;
}

void BuildPlayRecList(int subkind, const PlayRecListValues &v, const QString &startModeChoices, QStringList &rows,
                      QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    // The index is appended directly, so startModeChoices has to end with a comma:
    // "Normal,Detached," and 1 give "Normal,Detached,1".
    AddPropertyRow(rows, values, QStringLiteral("\"Start Mode\",1,0,0,0"), startModeChoices + QString::number(v.startMode));
    if (subkind == 2) {
        AddPropertyRow(rows, values, QStringLiteral("\"File Name mode\",1,1,0,0"),
                       QStringLiteral("\"Manual\",\"Auto\",") + QString::number(v.fileNameMode));
        AddPropertyRow(rows, values, QStringLiteral("\"File Name \",14,0,0,1"),
                       QuotedText(QStringLiteral("WAV PCM (*.wav)|*.wav|MPEG (*.mp3)|*.mp3|All files (*.*)|*.*)")) +
                           u',' + QuotedText(v.audioFileName));
        AddPropertyRow(rows, values, QStringLiteral("\"Filte Type\",1,0,0,0"),
                       QStringLiteral("\"PCM wav\",\"MPEG mp3\",") + QString::number(v.fileType));
        AddPropertyRow(rows, values, QStringLiteral("\"Input Level [%]\",15,0,0,1,0,0,100"), Whole(v.inputLevel));
    } else {
        AddPropertyRow(rows, values, QStringLiteral("\"File Name \",13,1,0,1"),
                       QuotedText(QStringLiteral("WAV PCM (*.wav)|*.wav|All files (*.*)|*.*)")) + u',' +
                           QuotedText(v.audioFileName));
        // This row holds no setting but the name of the form's invokable method, so renaming
        // SetLoopData means changing this text too. ReadPlayRecList skips the row, number 5.
        AddPropertyRow(rows, values, QStringLiteral("\"Loop\",7,0,0,0"), QStringLiteral("\"Setup\",\"SetLoopData\""));
        AddPropertyRow(rows, values, QStringLiteral("\"Output Level [%]\",15,0,0,0,0,0,100"), Whole(v.outputLevel));
        AddPropertyRow(rows, values, QStringLiteral("\"ChA-ChB Level [%]\",8,0,0,1,0,-100,100"), FloatToText(v.balance));
    }
    AddPropertyRow(rows, values, EndRow);
}

PlayRecListValues ReadPlayRecList(int subkind, const QStringList &lines, const PlayRecListValues &current)
{
    // Starting from the current values keeps what the subkind has no row for, such as the
    // recorder's output level and balance.
    PlayRecListValues v = current;
    ReadIdentityRows(lines, v.name, v.title, v.startMode);
    if (subkind == 2) {
        ReadPropertyInt(lines, 4, 0, 1, v.fileNameMode);
        // A list that ends before this row leaves the file name as it was.
        v.audioFileName = (lines.size() > 5 ? PropertyTextAt(lines, 5) : v.audioFileName);
        ReadPropertyInt(lines, 6, 0, 1, v.fileType);
        ReadPropertyDouble(lines, 7, v.inputLevel);
        v.inputLevel = qBound(0.0, v.inputLevel, 65535.0);
    } else {
        v.audioFileName = (lines.size() > 4 ? PropertyTextAt(lines, 4) : v.audioFileName);
        ReadPropertyDouble(lines, 6, v.outputLevel);
        // The bounds are those of the mixer level, not of the percentage in the row's label: 70000
        // becomes 65535.
        v.outputLevel = qBound(0.0, v.outputLevel, 65535.0);
        ReadPropertyDouble(lines, 7, v.balance);
        v.balance = qBound(-100.0, v.balance, 100.0);
    }
    return v;
}

void BuildLoopSheet(int loopMode, int loopCount, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Loop mode\",6,1,0,0"),
                   QStringLiteral("\"Disabled\",\"Enabled\",") + QString::number(loopMode));
    AddPropertyRow(rows, values, QStringLiteral("\"Loop count (0=infinite)\",0,0,0,0,0,0,0"),
                   QuotedNumber(loopCount));
    AddPropertyRow(rows, values, QStringLiteral("\"\",17,0,1,0"));
}

void ReadLoopSheet(const QStringList &lines, int &loopMode, int &loopCount)
{
    ReadPropertyInt(lines, 1, 0, 1, loopMode);
    // Zero is allowed because it means repeating without end; the upper bound is the largest int.
    ReadPropertyInt(lines, 2, 0, 0x7FFFFFFF, loopCount);
}

// Hours are not wrapped into days and two digits are only the minimum width: 3725 gives
// "01:02:05", 360000 gives "100:00:00".
QString TimeText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TimePair(qint64 seconds, qint64 total)
{
    return TimeText(seconds) + QStringLiteral(" - ") + TimeText(total);
}

// The rate is rounded to tenths of a kilohertz: 44100 shows as 44.1, 22050 as 22.1 and 48000 as
// 48. The folder is left out of the name.
QString WavInfoText(const QString &fileName, const wavinfo &info)
{
    const QString channels = info.channels == 1 ? QStringLiteral("mono")
                             : info.channels == 2 ? QStringLiteral("stero")
                                                  : QStringLiteral("multi");
    // "#.#": one decimal at most, none for whole kilohertz.
    const QString rate = QString::number(std::round(info.sampleRate / 100.0) / 10.0, 'g', 12);
    return QFileInfo(fileName).fileName() + QStringLiteral("\nInfo: ") + rate + QStringLiteral("KHz ") +
           QString::number(info.bitsPerSample) + QStringLiteral(" bit ") + channels;
}

QString AutoRecordingName(const QDateTime &time)
{
    // The case of the letters matters: MM is the month, mm the minutes. Two times within the same
    // second give the same name, and no extension is added.
    return time.toString(QStringLiteral("ddMMyyyy_HHmmss"));
}
