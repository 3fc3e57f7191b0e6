#pragma once
// TPlayRecForm: the WAV player (instrument kind 10, subkind 1 "Player") and recorder (subkind 2
// "Recorder"). The player plays a PCM WAV file on the playback device; the recorder records the
// record device into a WAV or MP3 file. GUI thread.
#include "framework/Baseixoinstr_frm.h"

class TPlayRecForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TPlayRecForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                 mset *measurementSet);

    // Full path of the file the player plays (WAV or MP3), or of the file the recorder records to.
    // The main frame sets it when a WAV file is dropped on it.
    QString playFileName;
    qint32 fileNameMode = 0; // recorder: 0 Manual, 1 Auto (named from the date and time)
    qint32 fileType = 0;     // recorder: 0 PCM wav, 1 MPEG mp3
    double outputLevel = 0;  // player: playback mixer level 0 .. 65535
    double inputLevel = 0;   // recorder: record mixer level 0 .. 65535
    double balance = 0;      // player: percent, -100 .. 100; a positive value attenuates channel A
    qint32 loopMode = 0;     // player: 0 Disabled, 1 Enabled
    qint32 loopCount = 0;    // player: 0 = without end
};
