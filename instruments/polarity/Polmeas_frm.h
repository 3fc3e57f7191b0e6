#pragma once
// TPolarityMeasureForm: the polarity check, instrument kind 51, subkind 0. It records nothing
// itself: when its source measurement (an impulse response or a frequency response, named by
// linkedName) finishes, it judges from the source's data whether the acoustic signal is in phase.
// Start and Stop do not reach it. GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/Colorvalues.h"

class TPolarityMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title"; the title stays the name.
    TPolarityMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                         const QString &name, mset *measurementSet);

    qint32 polarityResult = -1; // -1 undefined, 1 in phase, 2 out of phase; not stored
    qint32 polarityLimit = 0;   // 0 Disabled, 1 in phase expected, 2 out of phase expected
    double levelThreshold = 80; // percent, 50 .. 100: hysteresis of the captured-signal method
    qint32 polarityMethod = 0;  // 0 Captured signal, 1 Impulse peak
    qint32 fontSize = 22;       // points, of the result
    QString fontName = QStringLiteral("Tahoma");
    quint8 fontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    TColor fontColor = clWindowText;
    TColor backgroundColor = clBtnFace;
};
