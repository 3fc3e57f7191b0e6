#pragma once
// TSplMeasureForm: the SPL read-out, instrument kind 52, subkind 0. It records nothing itself: when
// its source measurement (named by linkedName) finishes, it turns the source's frequency response
// into one sound pressure level. Start and Stop do not reach it. GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/Colorvalues.h"

class TSplMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title"; the title stays the name.
    TSplMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                    mset *measurementSet);

    qint32 splMethod = 0;  // 0 None, 1 Average all, 2 Level at freq.1, 3 Average between freq.1 and freq.2
    double frequency1 = 0; // Hz
    double frequency2 = 0; // Hz
    qint32 splCheck = 0;   // limits: 0 Disabled, 1 Enabled
    double splMin = 0;     // dB SPL
    double splMax = 0;
    double splValue = 0;  // dB SPL, the last computed level; not stored
    qint32 fontSize = 22; // points, of the read-out
    QString fontName = QStringLiteral("Tahoma");
    quint8 fontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    TColor fontColor = clWindowText;
    TColor backgroundColor = clBtnFace;
};
