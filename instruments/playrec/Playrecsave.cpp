// Storing a finished recording of TPlayRecForm: the name by dialog, kept from the properties or made
// from the clock, then WAV or MP3 through the form's TRecordingSave.
#include "instruments/Recordingsave.h"
#include "instruments/playrec/Playrec_frm.h"
#include "instruments/playrec/Playrecproperties.h"
#include "platform/Modalui.h"
#include "platform/Savename.h"

#include <QDateTime>
#include <QFileInfo>

void TPlayRecForm::SaveRecording()
{
    int type = fileType + 1;  // 1 WAV, 2 MP3
    if (fileNameMode == 1) {
        // Two takes within one second never share a name.
        const QString stem = AutoRecordingName(QDateTime::currentDateTime());
        const QString extension = type == 2 ? QStringLiteral(".mp3") : QStringLiteral(".wav");
        audioFileName = stem;
        for (int n = 2; QFileInfo::exists(audioFileName + extension); ++n)
            audioFileName = stem + QStringLiteral("_%1").arg(n);
    } else if (audioFileName.isEmpty()) {
        int filter = fileType;
        for (;;) {
            const QString name = ModalUi().SaveFileName(QStringLiteral("Save as"), QString(),
                                                        QStringLiteral("WAV PCM (*.wav);;MPEG (*.mp3)"),
                                                        &filter);
            if (name.isEmpty()) {
                SetStatusText(0, QString());
                QFile::remove(tempRecordName);
                return;
            }
            type = filter == 1 ? 2 : 1;
            // A file the extension leads to is replaced only when the user says so; else another name.
            const QString target =
                WithExtension(name, type == 2 ? QStringLiteral(".mp3") : QStringLiteral(".wav"));
            if (MayReplaceGrownName(QStringLiteral("Ixo"), name, target)) {
                audioFileName = name;  // kept for the next recordings
                break;
            }
        }
    }
    if (type == 1) {
        audioFileName = WithExtension(audioFileName, QStringLiteral(".wav"));
        Saver->SaveWav(tempRecordName, audioFileName);
        SetStatusText(0, QStringLiteral("Idle"));
        return;
    }
    audioFileName = WithExtension(audioFileName, QStringLiteral(".mp3"));
    Saver->SaveMp3(tempRecordName, audioFileName);
}
