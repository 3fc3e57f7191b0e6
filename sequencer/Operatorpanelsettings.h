#pragma once
// The operator panel's layout, texts, colours, fonts and server settings with the values a new
// panel starts from. Colours are 0x00BBGGRR; font styles the bits 1 bold, 2 italic, 4 underline,
// 8 strike-out.
#include "dsp/Common.h"

#include <QString>
#include <QtGlobal>

struct OperatorPanelSettings
{
    qint32 generalPanelWidth = 235; // pixels
    qint32 infoPanelHeight = 105;
    qint32 resultPanelHeight = 0; // 0: it fills what the other two leave
    qint32 statsPanelHeight = 60;
    QString DisplayPassText = QStringLiteral("PASSED");
    QString DisplayFailText = QStringLiteral("FAILED");
    TColor DisplayPassFontColor = 0;
    TColor DisplayBackgroundPassColor = 65280; // green
    TColor DisplayFailFontColor = 0;
    TColor DisplayBackgroundFailColor = 255; // red
    TColor resultFontColor = 0;              // the overall result's text colour
    QString DisplayFontName = QStringLiteral("Tahoma");
    QString SmallFontName = QStringLiteral("Tahoma");
    QString BigFontName = QStringLiteral("Tahoma");
    QString ListFontName = QStringLiteral("Tahoma");
    quint8 DisplayFontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    quint8 SmallFontStyle = 0;
    quint8 BigFontStyle = 0;
    quint8 ListFontStyle = 0;
    qint32 DisplayFontSize = 14;
    qint32 SmallFontSize = 9;
    qint32 BigFontSize = 11;
    qint32 ListFontSize = 9;
    qint32 TcpIpServerPort = 5001;
    qint32 serverEnabled = 0; // 0 Disabled, 1 Enabled
    qint32 keepResults = 0;   // 0 All, 1 Last
    // Remote access beyond the line controller's plain requests; both off unless the registry
    // ("OperatorPanel\\Settings") or the property window turns them on, and never stored in a set
    // file, so a set received from elsewhere cannot open the station.
    qint32 listenAllInterfaces = 0; // 0: the loopback interface only
    qint32 tcpProgramSteps = 0;     // 1: TCP clients may add Execute and Export lines
};
