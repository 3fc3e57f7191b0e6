#pragma once
// What the read-outs that follow a source measurement share (the polarity check and the SPL
// read-out): the look of their one panel with its registry defaults and appearance sheet, the
// source measurements they offer, and finding the source that has just finished. GUI thread,
// except where a function says otherwise.
#include "dsp/Common.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QLabel;
class QWidget;
class TBaseIxoInstrumentForm;

// The panel's font and colours. Negative colours are the system's: the theme's text and window
// colours.
struct readoutlook {
    QString fontName = QStringLiteral("Tahoma");
    quint8 fontStyle = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    qint32 fontSize = 22;  // points
    TColor fontColor = TColor(0xFF000008u);        // the window text colour
    TColor backgroundColor = TColor(0xFF00000Fu);  // the window face colour
};

// The look from the registry section's "FontName", "FontColor", "FontStyle", "FontSize" and
// "BackgroundColor"; missing values take the form's own font, 22 points and the system colours.
// The registry is only read.
readoutlook ReadReadoutLook(const QString &section, const QWidget &form);
// The panel that fills a read-out form: one border, the text centred.
QLabel *NewReadoutPanel(QWidget *form);
void ShowReadoutLook(QLabel &panel, const readoutlook &look);

// The appearance sheet (rows "Apparence", "Font Type", "Font Color", "Background Color", end) and
// its reading back. Pure; any thread.
void BuildReadoutAppearanceSheet(const readoutlook &look, QStringList &rows, QStringList &values);
void ReadReadoutAppearanceSheet(const QStringList &lines, readoutlook &look);
// Runs the appearance sheet of form modally; Ok and Apply call its "UpdateAppearance".
void RunReadoutAppearanceSheet(TBaseIxoInstrumentForm *form, const readoutlook &look);
// For UpdateAppearance: the look read back from form's open sheet, which is then closed (Apply
// closes it as Ok does). False, and nothing changes, without an open sheet.
bool TakeReadoutAppearanceSheet(TBaseIxoInstrumentForm *form, readoutlook &look);

// The measurements a read-out can follow: the impulse responses (kind 2) and the swept-sine
// frequency responses (kind 1, subkind 2) of the main frame, in component order, each name quoted
// and followed by a comma. May run on the property window's row thread: reads names only.
QString ReadoutSourceChoices(const TBaseIxoInstrumentForm &form);
// The main frame's instrument of that name, or null.
TBaseIxoInstrumentForm *ReadoutSourceNamed(const TBaseIxoInstrumentForm &form, const QString &name);
// The instrument whose handle WM_SOURCE_FINISHED carries when it is the form's own source (named
// by linkedName), else null.
TBaseIxoInstrumentForm *FinishedReadoutSource(const TBaseIxoInstrumentForm &form, qintptr sourceHandle);
// For a result just taken from source: the read-out carries the capture fault of the source's
// measurement (Capturefault.h) until its next result, told on its status bar, which shows only
// while there is one; its report fails with it (ReportReadoutVerdict).
void TakeReadoutSourceFault(TBaseIxoInstrumentForm &form, const TBaseIxoInstrumentForm &source);
